// The calls of the in-memory system that tests may count, and their counters, shared by the
// parts of the fake (paths, files, registry) and read through FakeSystem. Thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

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
  LocalFileTime,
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
  // The writes and launches of the change flows.
  RegCreateKey,
  NtQueryValueKey,
  NtSetValueKey,
  RegSetValue,
  RegDeleteValue,
  CreateFile,
  GetFileSize,
  ReadFile,
  WriteFile,
  GetFileTime,
  SetFileTime,
  CloseFile,
  DeleteFile,
  SetFileAttributes,
  ChangeServiceConfig,
  ChangeServiceConfig2,
  DeleteService,
  GetTask,
  PutTaskEnabled,
  DeleteTask,
  OpenClipboard,
  EmptyClipboard,
  SetClipboardData,
  CloseClipboard,
  ShellExecute,
  ShellExecuteEx,
  GetModuleFileName,
  NtDeleteValueKey,
  // The shortcuts and the desktop of the change commands.
  SaveShellLink,
  // The hold of switched-off entries.
  RegFlushKey,
  RegDeleteKey,
  MoveFile,
  GetTokenInformation,
  GetFullPathName,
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

  // --- Failures on demand ---
  // Makes `call` fail with `code` (a Win32 code, an HRESULT or an NTSTATUS as the call returns
  // it): every call from now on when `nth` is 0, else only the nth call counted from now. The
  // failing call changes nothing, as a call the system refuses.
  void FailCall(Call call, uint32_t code, uint64_t nth = 0) {
    std::lock_guard lock(failureMutex_);
    failures_.push_back({call, code, nth == 0 ? 0 : CallCount(call) + nth});
  }
  void ClearFailures() {
    std::lock_guard lock(failureMutex_);
    failures_.clear();
  }
  // Counts the call; the code it must fail with, or 0 when it goes ahead.
  uint32_t CountAndCheck(Call call) {
    const uint64_t number = counts_[Index(call)].fetch_add(1, std::memory_order_relaxed) + 1;
    std::lock_guard lock(failureMutex_);
    for (const Failure& failure : failures_) {
      if (failure.call == call && (failure.callNumber == 0 || failure.callNumber == number))
        return failure.code;
    }
    return 0;
  }

 private:
  struct Failure {
    Call call;
    uint32_t code;
    uint64_t callNumber;  // the call's count when it fails; 0: every call
  };
  static constexpr size_t Index(Call call) { return static_cast<size_t>(call); }
  std::array<std::atomic<uint64_t>, static_cast<size_t>(Call::Count)> counts_{};
  std::mutex failureMutex_;
  std::vector<Failure> failures_;
};

}  // namespace wisp::platform::fake
