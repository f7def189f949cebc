// Files through their handles (CreateFileW and the calls on the handle it returns) and the
// writes that take a path (DeleteFileW, SetFileAttributesW). The change flows hold a file
// whole in memory and put it back byte for byte with its times and attributes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/services.h"
#include "platform/vocabulary.h"
#include "util/owner.h"

namespace wisp::platform {

// An open file (a CreateFileW handle); zero means none.
struct FileHandle {
  uintptr_t value = 0;
  friend bool operator==(FileHandle, FileHandle) = default;
  explicit operator bool() const { return value != 0; }
};

// CreateFileW's access, sharing and disposition.
namespace file_access {
inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
}  // namespace file_access
namespace file_share {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kRead = 0x1;
inline constexpr uint32_t kWrite = 0x2;
inline constexpr uint32_t kDelete = 0x4;
}  // namespace file_share
namespace file_disposition {
inline constexpr uint32_t kCreateNew = 1;
inline constexpr uint32_t kCreateAlways = 2;
inline constexpr uint32_t kOpenExisting = 3;
}  // namespace file_disposition
// What OpenFile's `attributes` may carry besides the attribute::k* of a new file; CreateFileW
// takes both in one word (dwFlagsAndAttributes).
namespace file_flag {
inline constexpr uint32_t kAttributeTemporary = attribute::kTemporary;  // FILE_ATTRIBUTE_TEMPORARY
// FILE_FLAG_DELETE_ON_CLOSE: the file goes once this handle and every other handle to it are
// closed. It asks for delete access: the open fails with error::kSharingViolation while another
// handle does not share delete, and while it is open every other open must share delete.
inline constexpr uint32_t kDeleteOnClose = 0x04000000;
}  // namespace file_flag

class FileHandles {
 public:
  virtual ~FileHandles() = default;

  // CreateFileW(path, access, share, null, disposition, attributes, null), `attributes` being
  // the attribute::k* of a new file and any file_flag::k*: error::kSuccess with
  // `*file`, or the error code (GetLastError). kCreateNew of an existing file gives
  // error::kFileExists; opening a read-only file for writing, or a folder, gives
  // error::kAccessDenied; an open that conflicts with another handle's sharing gives
  // error::kSharingViolation. Close the handle with CloseFile.
  [[nodiscard]] virtual uint32_t OpenFile(const std::u16string& path, uint32_t access,
                                          uint32_t share, uint32_t disposition,
                                          uint32_t attributes, FileHandle* file) = 0;
  // GetFileSizeEx.
  [[nodiscard]] virtual uint32_t GetFileSize(FileHandle file, uint64_t* size) = 0;
  // ReadFile at the handle's position: `*read` bytes (0 at the end).
  [[nodiscard]] virtual uint32_t ReadFile(FileHandle file, uint8_t* buffer, uint32_t bytes,
                                          uint32_t* read) = 0;
  // ReadFile with an OVERLAPPED that gives `offset`, on this synchronous handle: `*read` bytes
  // from there, fewer where the file ends before. Reading at or past the end succeeds with 0
  // read (ReadFile itself fails there with ERROR_HANDLE_EOF, which this maps to success). A
  // read that gets bytes moves the handle's position to just after them, as ReadFile does.
  [[nodiscard]] virtual uint32_t ReadFileAt(FileHandle file, uint64_t offset, uint8_t* buffer,
                                            uint32_t bytes, uint32_t* read) = 0;
  // WriteFile at the handle's position: `*written` bytes.
  [[nodiscard]] virtual uint32_t WriteFile(FileHandle file, const uint8_t* data, uint32_t bytes,
                                           uint32_t* written) = 0;
  // GetFileTime: FILETIMEs; each output may be null.
  [[nodiscard]] virtual uint32_t GetFileTime(FileHandle file, uint64_t* creation,
                                             uint64_t* lastAccess, uint64_t* lastWrite) = 0;
  // SetFileTime: a null time is left as it is. The handle needs write access.
  [[nodiscard]] virtual uint32_t SetFileTime(FileHandle file, const uint64_t* creation,
                                             const uint64_t* lastAccess,
                                             const uint64_t* lastWrite) = 0;
  // CloseHandle.
  [[nodiscard]] virtual uint32_t CloseFile(FileHandle file) = 0;
  // DeleteFileW: a read-only file gives error::kAccessDenied, a missing one
  // error::kFileNotFound, a file open without delete sharing error::kSharingViolation.
  [[nodiscard]] virtual uint32_t DeleteFile(const std::u16string& path) = 0;
  // SetFileAttributesW.
  [[nodiscard]] virtual uint32_t SetFileAttributes(const std::u16string& path,
                                                   uint32_t attributes) = 0;
  // MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH): the file with its
  // bytes, attributes and times, also to another volume; returns once it is on disk. Never
  // replaces: an existing `to` gives error::kAlreadyExists, a missing `from`
  // error::kFileNotFound, a missing folder of `to` error::kPathNotFound.
  [[nodiscard]] virtual uint32_t MoveFile(const std::u16string& from, const std::u16string& to) = 0;
};

inline FileHandles& FileIo() { return *Current().fileHandles; }

// Closes a file opened through FileIo() when its owner lets go of it.
inline void CloseFileHandle(FileHandle file) { (void)FileIo().CloseFile(file); }
using UniqueFileHandle = Owner<FileHandle, CloseFileHandle>;

}  // namespace wisp::platform
