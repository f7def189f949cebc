// FileHandles over kernel32. The handle crosses the interface as its value; the caller owns it
// (UniqueFileHandle) and closes it through CloseFile.
#include <windows.h>

#include "platform/win32/plain_names.h"

#include "platform/file_handles.h"
#include "platform/win32/wide_text.h"

namespace wisp::platform {

namespace {

using win32::Wide;

HANDLE Native(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }

FILETIME ToFiletime(uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

uint64_t FromFiletime(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

uint32_t LastErrorUnless(BOOL succeeded) { return succeeded ? ERROR_SUCCESS : ::GetLastError(); }

class Win32FileHandlesImpl final : public FileHandles {
 public:
  uint32_t OpenFile(const std::u16string& path, uint32_t access, uint32_t share,
                    uint32_t disposition, uint32_t attributes, FileHandle* file) override {
    HANDLE handle = ::CreateFileW(Wide(path), access, share, nullptr, disposition, attributes,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
    file->value = reinterpret_cast<uintptr_t>(handle);
    return ERROR_SUCCESS;
  }

  uint32_t GetFileSize(FileHandle file, uint64_t* size) override {
    LARGE_INTEGER value = {};
    if (!::GetFileSizeEx(Native(file), &value)) return ::GetLastError();
    *size = static_cast<uint64_t>(value.QuadPart);
    return ERROR_SUCCESS;
  }

  uint32_t ReadFile(FileHandle file, uint8_t* buffer, uint32_t bytes, uint32_t* read) override {
    DWORD count = 0;
    const uint32_t result =
        LastErrorUnless(::ReadFile(Native(file), buffer, bytes, &count, nullptr));
    *read = count;
    return result;
  }

  uint32_t ReadFileAt(FileHandle file, uint64_t offset, uint8_t* buffer, uint32_t bytes,
                      uint32_t* read) override {
    // On a handle opened without FILE_FLAG_OVERLAPPED the call completes before it returns, so
    // the OVERLAPPED needs no event and may live on the stack.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    uint32_t result = LastErrorUnless(::ReadFile(Native(file), buffer, bytes, &count, &at));
    if (result == ERROR_HANDLE_EOF) {  // at or past the end: nothing there, not a fault
      result = ERROR_SUCCESS;
      count = 0;
    }
    *read = count;
    return result;
  }

  uint32_t WriteFile(FileHandle file, const uint8_t* data, uint32_t bytes,
                     uint32_t* written) override {
    DWORD count = 0;
    const uint32_t result =
        LastErrorUnless(::WriteFile(Native(file), data, bytes, &count, nullptr));
    *written = count;
    return result;
  }

  uint32_t GetFileTime(FileHandle file, uint64_t* creation, uint64_t* lastAccess,
                       uint64_t* lastWrite) override {
    FILETIME times[3] = {};
    if (!::GetFileTime(Native(file), &times[0], &times[1], &times[2])) return ::GetLastError();
    if (creation != nullptr) *creation = FromFiletime(times[0]);
    if (lastAccess != nullptr) *lastAccess = FromFiletime(times[1]);
    if (lastWrite != nullptr) *lastWrite = FromFiletime(times[2]);
    return ERROR_SUCCESS;
  }

  uint32_t SetFileTime(FileHandle file, const uint64_t* creation, const uint64_t* lastAccess,
                       const uint64_t* lastWrite) override {
    FILETIME times[3] = {ToFiletime(creation ? *creation : 0),
                         ToFiletime(lastAccess ? *lastAccess : 0),
                         ToFiletime(lastWrite ? *lastWrite : 0)};
    return LastErrorUnless(::SetFileTime(Native(file), creation ? &times[0] : nullptr,
                                         lastAccess ? &times[1] : nullptr,
                                         lastWrite ? &times[2] : nullptr));
  }

  uint32_t CloseFile(FileHandle file) override {
    return LastErrorUnless(::CloseHandle(Native(file)));
  }

  uint32_t MoveFile(const std::u16string& from, const std::u16string& to) override {
    return LastErrorUnless(
        ::MoveFileExW(Wide(from), Wide(to), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
  }

  uint32_t DeleteFile(const std::u16string& path) override {
    return LastErrorUnless(::DeleteFileW(Wide(path)));
  }

  uint32_t SetFileAttributes(const std::u16string& path, uint32_t attributes) override {
    return LastErrorUnless(::SetFileAttributesW(Wide(path), attributes));
  }
};

}  // namespace

FileHandles& Win32FileHandles() {
  static Win32FileHandlesImpl handles;
  return handles;
}

}  // namespace wisp::platform
