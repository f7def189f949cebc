// Files, folders and drives (FileSystem), and a file mapped read-only (FileView).
// Mirrors the Win32 calls it stands for (the same arguments, capacity rules and error codes), so
// that the logic behaves the same over the Win32 backend and over the fake. Text is UTF-16; every
// method may be called from several threads at once. platform/services.h reaches the backend
// installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vocabulary.h"

namespace wisp::platform {

// A file's bytes mapped into memory read-only, and the file held open so that nobody writes
// it while the view lives. Unmapped and closed when destroyed.
class FileView {
 public:
  virtual ~FileView() = default;
  virtual const uint8_t* data() const = 0;  // null for an empty file
  virtual size_t size() const = 0;
};

// Files, folders and drives.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // GetFileAttributesW: error::kSuccess with `*attributes` set, or the error code
  // (GetLastError) with `*attributes` = attribute::kInvalid.
  [[nodiscard]] virtual uint32_t GetFileAttributes(const std::u16string& path,
                                                   uint32_t* attributes) = 0;
  // SearchPathW. `searchPath` null: the system's default search order; `extension` null: none.
  // Returns as SearchPathW does: the length without NUL when the result fits `capacity`,
  // else the size needed with its NUL; 0 when nothing was found.
  [[nodiscard]] virtual uint32_t SearchPath(const std::u16string* searchPath,
                                            const std::u16string& name,
                                            const std::u16string* extension, char16_t* buffer,
                                            uint32_t capacity) = 0;
  // GetFullPathNameW: error::kSuccess with `*full` the full path (relative, root-relative and
  // drive-relative paths made absolute against the current folders, . and .. applied, '/' read
  // as '\'), or the error code (GetLastError) with `*full` untouched.
  [[nodiscard]] virtual uint32_t GetFullPathName(const std::u16string& path,
                                                 std::u16string* full) = 0;
  // GetDriveTypeW of a root such as C:\ .
  [[nodiscard]] virtual DriveType GetDriveType(const std::u16string& root) = 0;
  // GetSystemDirectoryW / GetSystemWindowsDirectoryW: the length without NUL when it fits
  // `capacity`, else the size needed with its NUL; 0 on failure.
  [[nodiscard]] virtual uint32_t GetSystemDirectory(char16_t* buffer, uint32_t capacity) = 0;
  [[nodiscard]] virtual uint32_t GetSystemWindowsDirectory(char16_t* buffer, uint32_t capacity) = 0;
  // CreateFileW(path, GENERIC_READ, share read/write/delete, OPEN_EXISTING) and ReadFile until
  // `maxBytes` are read or the file ends: error::kSuccess with the bytes read in `*bytes` (at
  // most `maxBytes`; ask for one more than the limit to tell an over-long file), or the error
  // code (GetLastError) with `*bytes` empty. A folder gives error::kAccessDenied. What opens
  // as anything but a disk file (GetFileType, a device or a pipe, whose read could wait for
  // ever) is closed unread with error::kOpenFailed.
  [[nodiscard]] virtual uint32_t ReadFileBytes(const std::u16string& path, uint32_t maxBytes,
                                               std::vector<uint8_t>* bytes) = 0;
  // CreateFileW as ReadFileBytes opens, GetFileType of the handle, CloseHandle; nothing is
  // read. error::kSuccess with `*type`, or the error code of the open with `*type` untouched.
  [[nodiscard]] virtual uint32_t GetFileType(const std::u16string& path, FileType* type) = 0;
  // CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), CreateFileMappingW
  // (PAGE_READONLY) and MapViewOfFile(FILE_MAP_READ) of the whole file: error::kSuccess with
  // `*view`, or the error code (GetLastError) with `*view` empty. As it shares the file with
  // readers only, a file that another program has open for writing gives error 32
  // (ERROR_SHARING_VIOLATION), and nobody can open it for writing while the view lives. A
  // folder gives error::kAccessDenied; an empty file gives an empty view (the system maps none).
  [[nodiscard]] virtual uint32_t MapFileReadOnly(const std::u16string& path,
                                                 std::unique_ptr<FileView>* view) = 0;
  // The names of the items in `folder` (a path without a trailing separator), as a listing of
  // folder\* gives them, without "." and "..": error::kSuccess with `*names`, or the listing's
  // error (error::kPathNotFound, error::kAccessDenied, ...) with `*names` empty. A folder of
  // more than `limit` items gives error::kMoreData with `*names` empty. The backends list with
  // their folder listing (ListFolderNamesOf in folder_listing.h).
  [[nodiscard]] virtual uint32_t ListFolderNames(const std::u16string& folder, size_t limit,
                                                 std::vector<std::u16string>* names) = 0;

  // --- Folders the change commands make ---
  // CreateDirectoryW(path, null): error::kSuccess, or the error code (183 when a file or folder
  // of that name exists, error::kPathNotFound when the parent does not).
  [[nodiscard]] virtual uint32_t CreateFolder(const std::u16string& path) = 0;
};

}  // namespace wisp::platform
