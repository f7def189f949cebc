/*
 * Keeps the installed set of backends for the whole process and lets each thread put its own file
 * system and environment in front of it. Install stores the set and raises the generation; Env and
 * Files take the calling thread's layer if there is one, else the installed backend. Neither tests
 * the installed pointer for null, so Install has to run first.
 */
#include "platform/platform.h"

#include "platform/folder_listing.h"

namespace wisp::platform {

namespace {
Services g_services;
uint64_t g_generation = 0;
}  // namespace

void Install(const Services& services) {
  g_services = services;
  ++g_generation;
}
const Services& Current() { return g_services; }
uint64_t InstallGeneration() { return g_generation; }

// A thread starts with both layers null. The reference leads to the thread's own object, so
// assigning through it changes the layers.
ThreadLayers& CurrentThreadLayers() {
  thread_local ThreadLayers layers;
  return layers;
}

Environment& Env() {
  Environment* layer = CurrentThreadLayers().environment;
  return layer != nullptr ? *layer : *g_services.environment;
}

FileSystem& Files() {
  FileSystem* layer = CurrentThreadLayers().files;
  return layer != nullptr ? *layer : *g_services.files;
}

// Gives the whole list or none: after a failure midway the names gathered so far are dropped.
uint32_t ListFolderNamesOf(FolderListing& folders, const std::u16string& folder, size_t limit,
                           std::vector<std::u16string>* names) {
  names->clear();
  FindHandle handle;
  FoundItem item;
  uint32_t result = folders.FindFirst(folder + u"\\*", &handle, &item);
  if (result != error::kSuccess) return result;
  do {
    if (item.name != u"." && item.name != u"..") {
      // Tested before adding: with a limit of 2, two items succeed and a third gives kMoreData.
      if (names->size() == limit) {
        result = error::kMoreData;
        break;
      }
      names->push_back(std::move(item.name));
    }
    // The name was moved out, so the next call gets a fresh item.
    item = FoundItem{};
  } while ((result = folders.FindNext(handle, &item)) == error::kSuccess);
  // Closed through the listing that opened it, which need not be the installed one.
  (void)folders.FindClose(handle);
  if (result == error::kNoMoreFiles) return error::kSuccess;
  names->clear();
  return result;
}

namespace known_folder {
// Values from the platform's KnownFolders.h.
const Guid kStartup{0xB97D20BB, 0xF46A, 0x4C97, {0xBA, 0x10, 0x5E, 0x36, 0x08, 0x43, 0x08, 0x54}};
const Guid kCommonStartup{0x82A5EA35, 0xD9CD, 0x47C5, {0x96, 0x29, 0xE1, 0x5D, 0x2F, 0x71, 0x4E, 0x6E}};
const Guid kProgramFiles{0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
const Guid kProgramFilesX86{0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}};
const Guid kWindows{0xF38BF404, 0x1D43, 0x42F2, {0x93, 0x05, 0x67, 0xDE, 0x0B, 0x28, 0xFC, 0x23}};
const Guid kSystem{0x1AC14E77, 0x02E7, 0x4E5D, {0xB7, 0x44, 0x2E, 0xB1, 0xAE, 0x51, 0x98, 0xB7}};
const Guid kRoamingAppData{0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
const Guid kLocalAppData{0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
const Guid kProgramData{0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
}  // namespace known_folder

}  // namespace wisp::platform
