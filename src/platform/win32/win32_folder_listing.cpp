// FolderListing over FindFirstFileExW, FindNextFileW and FindClose.
#include <windows.h>

#include "platform/folder_listing.h"
#include "platform/win32/plain_names.h"

namespace wisp::platform {

namespace {

// Joins the two 32-bit halves into one count of 100-nanosecond ticks since 1601 UTC. A high half
// of 1 and a low half of 2 give 0x100000002.
uint64_t TimeOf(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void CopyItem(const WIN32_FIND_DATAW& data, FoundItem* item) {
  item->name.assign(reinterpret_cast<const char16_t*>(data.cFileName));
  item->attributes = data.dwFileAttributes;
  item->creationTime = TimeOf(data.ftCreationTime);
  item->lastWriteTime = TimeOf(data.ftLastWriteTime);
  // The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
  // undefined. A high half of 1 with a low half of 0 is 4 GiB.
  item->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

HANDLE ToHandle(FindHandle handle) { return reinterpret_cast<HANDLE>(handle.value); }

class Win32FolderListing final : public FolderListing {
 public:
  uint32_t FindFirst(const std::u16string& pattern, FindHandle* handle,
                     FoundItem* item) override {
    *handle = FindHandle{};
    WIN32_FIND_DATAW data;
    // FindExInfoBasic leaves out the short 8.3 name, which CopyItem does not read.
    HANDLE found = ::FindFirstFileExW(reinterpret_cast<const wchar_t*>(pattern.c_str()),
                                      FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    // On failure the handle stays reset and the item is left as it was.
    if (found == INVALID_HANDLE_VALUE) return ::GetLastError();
    CopyItem(data, item);
    handle->value = reinterpret_cast<uintptr_t>(found);
    return ERROR_SUCCESS;
  }

  uint32_t FindNext(FindHandle handle, FoundItem* item) override {
    WIN32_FIND_DATAW data;
    // The end of the listing arrives here too, as ERROR_NO_MORE_FILES. The search handle stays
    // open until FindClose is called.
    if (!::FindNextFileW(ToHandle(handle), &data)) return ::GetLastError();
    CopyItem(data, item);
    return ERROR_SUCCESS;
  }

  uint32_t FindClose(FindHandle handle) override {
    return ::FindClose(ToHandle(handle)) ? ERROR_SUCCESS : ::GetLastError();
  }
};

}  // namespace

FolderListing& Win32Folders() {
  static Win32FolderListing listing;
  return listing;
}

}  // namespace wisp::platform
