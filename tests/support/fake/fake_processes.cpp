/*
 * Answers program starts and process questions from memory, so that a test can look at what would
 * have been started. A start takes the mutex, counts the call and lets an injected failure win,
 * then tests the target and only then records the request; a refused start therefore leaves a
 * count but no record. The module path and the SID are plain values that the set-up calls replace
 * under the same mutex.
 */
#include "support/fake/fake_processes.h"

#include <cstring>

#include "support/fake/fake_case.h"
#include "support/fake/fake_files.h"

namespace wisp::platform::fake {

namespace {

bool StartsWithAsciiIgnoringCase(const std::u16string& text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (ToUpperChar(text[i]) != ToUpperChar(prefix[i])) return false;
  return true;
}

constexpr intptr_t kStartedInstance = 42;  // any value above 32
constexpr intptr_t kShellFileNotFound = 2;  // SE_ERR_FNF

}  // namespace

void FakeProcesses::SetModulePath(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  modulePath_ = path;
}

std::vector<ShellStart> FakeProcesses::ShellStarts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

// Runs with mutex_ already held by the start methods and must not lock it again, since std::mutex
// is not recursive. Web addresses are tested first, because their ':' and '/' would otherwise send
// them to the file check.
bool FakeProcesses::Startable(const std::u16string& file) const {
  if (StartsWithAsciiIgnoringCase(file, u"http://") ||
      StartsWithAsciiIgnoringCase(file, u"https://"))
    return true;
  if (file.empty()) return false;
  // A bare name ("cmd.exe") is looked for as the shell looks for it: the default search order.
  if (file.find_first_of(u"\\/:") == std::u16string::npos) {
    char16_t found[1024];
    // What counts is whether the result is zero; the path found is dropped.
    return const_cast<FakeFiles&>(files_).SearchPath(nullptr, file, nullptr, found, 1024) != 0;
  }
  return files_.PathExists(file);
}

intptr_t FakeProcesses::ShellExecute(uintptr_t parent, const std::u16string& verb,
                                     const std::u16string& file, const std::u16string& parameters,
                                     const std::u16string& folder, int32_t show) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::ShellExecute))
    return static_cast<intptr_t>(failure);
  if (!Startable(file)) return kShellFileNotFound;
  ShellStart start;
  start.request = ShellExecuteRequest{0, parent, verb, file, parameters, folder, show};
  starts_.push_back(std::move(start));
  return kStartedInstance;
}

uint32_t FakeProcesses::ShellExecuteEx(const ShellExecuteRequest& request) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::ShellExecuteEx)) return failure;
  if (!Startable(request.file)) return error::kFileNotFound;
  starts_.push_back(ShellStart{true, request});
  return error::kSuccess;
}

void FakeProcesses::SetUserSid(const std::u16string& sid) {
  std::lock_guard lock(mutex_);
  userSid_ = sid;
}

uint32_t FakeProcesses::GetCurrentUserSid(std::u16string* sid) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::GetTokenInformation)) return failure;
  *sid = userSid_;
  return error::kSuccess;
}

uint32_t FakeProcesses::GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::GetModuleFileName)) {
    (void)failure;
    return 0;
  }
  // Zero has to leave here, because capacity - 1 below would wrap round.
  if (capacity == 0) return 0;
  const auto length = static_cast<uint32_t>(modulePath_.size());
  // Equal lengths count as too small because the NUL needs a place. The initial path has 16
  // characters: capacity 16 stores 15 of them and returns 16, capacity 17 stores all and returns
  // 16 too. A caller tells a cut path by comparing the result with its capacity.
  if (length >= capacity) {
    // The system cuts the path, ends it with a NUL and reports the whole capacity.
    std::memcpy(buffer, modulePath_.data(), (capacity - 1) * sizeof(char16_t));
    buffer[capacity - 1] = u'\0';
    return capacity;
  }
  std::memcpy(buffer, modulePath_.data(), length * sizeof(char16_t));
  buffer[length] = u'\0';
  return length;
}

}  // namespace wisp::platform::fake
