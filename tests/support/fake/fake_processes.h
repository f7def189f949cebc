// Program starts through the shell of the in-memory system: each start is recorded, not run.
// A file that does not exist gives the system's "not found"; web addresses always start.
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake/fake_calls.h"
#include "platform/processes.h"

namespace wisp::platform::fake {

class FakeFiles;

// One start, as ShellExecuteW or ShellExecuteExW was given it.
struct ShellStart {
  bool extended = false;  // ShellExecuteExW
  ShellExecuteRequest request;
};

class FakeProcesses final : public Processes {
 public:
  FakeProcesses(FakeCallCounts& counts, const FakeFiles& files) : counts_(counts), files_(files) {}

  // --- Set-up ---
  // The path GetModuleFileNameW reports (at first C:\Wisp\wisp.exe, in the application folder).
  void SetModulePath(const std::u16string& path);
  // The SID GetCurrentUserSid reports (at first S-1-5-21-1000-2000-3000-1001).
  void SetUserSid(const std::u16string& sid);

  // --- Observation ---
  std::vector<ShellStart> ShellStarts() const;

  // --- Processes ---
  intptr_t ShellExecute(uintptr_t parent, const std::u16string& verb, const std::u16string& file,
                        const std::u16string& parameters, const std::u16string& folder,
                        int32_t show) override;
  uint32_t ShellExecuteEx(const ShellExecuteRequest& request) override;
  uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) override;
  uint32_t GetCurrentUserSid(std::u16string* sid) override;

 private:
  // Whether the shell finds something to start at `file`.
  bool Startable(const std::u16string& file) const;

  FakeCallCounts& counts_;
  const FakeFiles& files_;
  mutable std::mutex mutex_;
  std::u16string modulePath_ = u"C:\\Wisp\\wisp.exe";
  std::u16string userSid_ = u"S-1-5-21-1000-2000-3000-1001";
  std::vector<ShellStart> starts_;
};

}  // namespace wisp::platform::fake
