// The calls of the in-memory system that tests may count, and their counters, shared by the
// parts of the fake (paths, files, registry) and read through FakeSystem. Thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace wisp::platform::fake {

// Calls that tests may count.
enum class Call : uint8_t {
  LowerCase,
  CompareOrdinalIgnoreCase,
  ExpandEnvironmentStrings,
  GetFileAttributes,
  SearchPath,
  GetDriveType,
  GetSystemDirectory,
  GetSystemWindowsDirectory,
  ReadFileBytes,
  GetFileType,
  MapFileReadOnly,
  FormatSystemMessage,
  GetKnownFolderPath,
  RegGetValue,
  RegOpenKey,
  RegEnumValue,
  RegEnumKey,
  RegCloseKey,
  FindFirstFile,
  FindNextFile,
  FindClose,
  LoadShellLink,
  // The shortcuts and the desktop of the change commands.
  SaveShellLink,
  Count
};

class FakeCallCounts {
 public:
  FakeCallCounts() = default;
  FakeCallCounts(const FakeCallCounts&) = delete;
  FakeCallCounts& operator=(const FakeCallCounts&) = delete;

  void Count(Call call) { counts_[Index(call)].fetch_add(1, std::memory_order_relaxed); }

  uint64_t CallCount(Call call) const {
    return counts_[Index(call)].load(std::memory_order_relaxed);
  }
  // Calls that touch files or drives: GetFileAttributes, SearchPath, GetDriveType.
  uint64_t FileSystemCallCount() const {
    return CallCount(Call::GetFileAttributes) + CallCount(Call::SearchPath) +
           CallCount(Call::GetDriveType);
  }
  void ResetCallCounts() {
    for (std::atomic<uint64_t>& count : counts_) count.store(0, std::memory_order_relaxed);
  }

 private:
  static constexpr size_t Index(Call call) { return static_cast<size_t>(call); }
  std::array<std::atomic<uint64_t>, static_cast<size_t>(Call::Count)> counts_{};
};

}  // namespace wisp::platform::fake
