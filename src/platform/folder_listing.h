// Listing the items of a folder (FindFirstFileExW, FindNextFileW, FindClose).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"
#include "util/owner.h"

namespace wisp::platform {

namespace error {
inline constexpr uint32_t kNoMoreFiles = 18;  // ERROR_NO_MORE_FILES
inline constexpr uint32_t kDirectoryName = 267;  // ERROR_DIRECTORY: the name is not a folder
}  // namespace error

// A search started by FolderListing::FindFirst. Opaque to the logic; zero means "no search".
struct FindHandle {
  uintptr_t value = 0;
  friend bool operator==(FindHandle, FindHandle) = default;
  explicit operator bool() const { return value != 0; }
};

// One item of a listing, as WIN32_FIND_DATAW reports it at the basic information level (no
// short name).
struct FoundItem {
  std::u16string name;         // cFileName
  uint32_t attributes = 0;     // dwFileAttributes
  uint64_t creationTime = 0;   // ftCreationTime: 100 ns since 1601-01-01
  uint64_t lastWriteTime = 0;  // ftLastWriteTime
  uint64_t size = 0;           // nFileSizeHigh:nFileSizeLow
};

class FolderListing {
 public:
  virtual ~FolderListing() = default;
  // FindFirstFileExW(pattern, FindExInfoBasic, &data, FindExSearchNameMatch, null,
  // FIND_FIRST_EX_LARGE_FETCH). error::kSuccess with `*handle` and the first item, or the
  // error code (GetLastError) with `*handle` none: error::kFileNotFound when nothing matches
  // in an existing folder, error::kPathNotFound when the folder does not exist. A listing of a
  // folder other than a drive's root begins with "." and "..".
  [[nodiscard]] virtual uint32_t FindFirst(const std::u16string& pattern, FindHandle* handle,
                                           FoundItem* item) = 0;
  // FindNextFileW: error::kSuccess with the next item, error::kNoMoreFiles past the last one,
  // or another error code.
  [[nodiscard]] virtual uint32_t FindNext(FindHandle handle, FoundItem* item) = 0;
  // FindClose: error::kSuccess, or the error code (error::kInvalidHandle for a handle that is
  // not open).
  [[nodiscard]] virtual uint32_t FindClose(FindHandle handle) = 0;
};

inline FolderListing& Folders() { return *Current().folders; }

// FileSystem::ListFolderNames made of `folders`: a listing of folder\* without "." and "..".
[[nodiscard]] uint32_t ListFolderNamesOf(FolderListing& folders, const std::u16string& folder,
                                         size_t limit, std::vector<std::u16string>* names);

// Ends a search through the installed listing. A search that fails to close leaves its holder
// nothing to do, so the result is not looked at.
inline void CloseFind(FindHandle handle) { (void)Folders().FindClose(handle); }
using UniqueFindHandle = Owner<FindHandle, CloseFind>;

}  // namespace wisp::platform
