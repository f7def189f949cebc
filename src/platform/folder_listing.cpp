#include "platform/folder_listing.h"

#include "platform/vocabulary.h"

namespace wisp::platform {

uint32_t ListFolderNamesOf(FolderListing& folders, const std::u16string& folder, size_t limit,
                           std::vector<std::u16string>* names) {
  names->clear();
  FindHandle handle;
  FoundItem item;
  uint32_t result = folders.FindFirst(folder + u"\\*", &handle, &item);
  if (result != error::kSuccess) return result;
  do {
    if (item.name != u"." && item.name != u"..") {
      if (names->size() == limit) {
        result = error::kMoreData;
        break;
      }
      names->push_back(std::move(item.name));
    }
    item = FoundItem{};
  } while ((result = folders.FindNext(handle, &item)) == error::kSuccess);
  // Closed through the listing that opened it, which need not be the installed one.
  (void)folders.FindClose(handle);
  if (result == error::kNoMoreFiles) return error::kSuccess;
  names->clear();
  return result;
}

}  // namespace wisp::platform
