#include "ui_model/row_order.h"

#include <algorithm>
#include <numeric>

#include "platform/system_text.h"
#include "ui_model/publisher_text.h"

namespace wisp::ui {

EntryCategory CategoryOf(EntrySource source) {
  if (source == EntrySource::TaskScheduler) return EntryCategory::Tasks;
  if (source == EntrySource::Services) return EntryCategory::Services;
  return EntryCategory::Programs;
}

bool IsFlagged(const StartupEntry& entry) {
  return entry.fileState == FileState::Missing || entry.trustStatus == TrustStatus::NotSigned ||
         entry.trustStatus == TrustStatus::InvalidSignature;
}

namespace {

// A folder prefix, or nothing when the folder is unknown (a prefix of one character or less
// would match far too much).
void AddPrefix(std::vector<Text>& prefixes, Text folder) {
  folder += u'\\';
  if (folder.size() <= 1) return;
  ToLowerInPlace(folder);
  prefixes.push_back(std::move(folder));
}

}  // namespace

const std::vector<Text>& ProblemFolders::PrefixesFor(const OfflineTarget* offline) {
  if (offline != nullptr) {
    offline_.clear();
    AddPrefix(offline_, offline->windowsFolder);
    // installRoot ends in its backslash.
    AddPrefix(offline_, offline->installRoot + u"program files");
    AddPrefix(offline_, offline->installRoot + u"program files (x86)");
    return offline_;
  }
  if (!runningKnown_) {
    runningKnown_ = true;
    AddPrefix(running_, WindowsDirectory());
    AddPrefix(running_, KnownFolder(platform::known_folder::kProgramFiles));
    AddPrefix(running_, KnownFolder(platform::known_folder::kProgramFilesX86));
  }
  return running_;
}

bool countsAsProblem(const StartupEntry& entry, const std::vector<Text>& folderPrefixes) {
  if (entry.fileState == FileState::Missing) return true;
  if (!entry.enabled || entry.accessDenied) return false;
  if (entry.trustStatus == TrustStatus::Pending || entry.trustStatus == TrustStatus::Signed ||
      entry.fileState == FileState::ProbePending)
    return false;
  if (entry.targetPath.empty()) return false;
  const Text target = ToLower(entry.targetPath);
  for (const Text& prefix : folderPrefixes) {
    if (TextView(target).starts_with(prefix)) return true;
  }
  return false;
}

namespace {

// The system's ordinal comparison ignoring case; two empty texts are equal without asking.
int CompareTexts(TextView a, TextView b) {
  if (a.empty() && b.empty()) return 0;
  return platform::Text().CompareOrdinalIgnoreCase(a, b);
}

// A difference of the sort key, in the sort direction.
bool InDirection(int difference, int32_t sortDirection) {
  return sortDirection > 0 ? difference < 0 : difference > 0;
}

// The order itself. The publisher texts are passed in, so that a sort can make each once.
bool EntryGoesFirst(const StartupEntry& a, TextView publisherA, const StartupEntry& b,
                    TextView publisherB, int32_t sortColumn, int32_t sortDirection) {
  const bool flaggedA = IsFlagged(a);
  if (flaggedA != IsFlagged(b)) return flaggedA;
  if (sortColumn == kSortByPublisher) {
    const int difference = CompareTexts(publisherA, publisherB);
    if (difference != 0) return InDirection(difference, sortDirection);
  } else if (sortColumn != kSortByName) {
    if (a.source != b.source) {
      return InDirection(a.source < b.source ? -1 : 1, sortDirection);
    }
    const int difference = CompareTexts(a.userName, b.userName);
    if (difference != 0) return InDirection(difference, sortDirection);
  }
  const int names = CompareTexts(a.name, b.name);
  if (names == 0) return a.id < b.id;
  return sortColumn == kSortByName ? InDirection(names, sortDirection) : names < 0;
}

}  // namespace

bool compareEntries(const StartupEntry& a, const StartupEntry& b, int32_t sortColumn,
                    int32_t sortDirection) {
  const bool byPublisher = sortColumn == kSortByPublisher;
  return EntryGoesFirst(a, byPublisher ? publisherText(a) : Text(), b,
                        byPublisher ? publisherText(b) : Text(), sortColumn, sortDirection);
}

namespace {

void SortAll(const std::vector<EntryPtr>& entries, RowView& view) {
  view.sortedOrder.resize(entries.size());
  std::iota(view.sortedOrder.begin(), view.sortedOrder.end(), 0u);
  std::vector<Text> publishers;
  if (view.sortColumn == kSortByPublisher) {
    publishers.reserve(entries.size());
    for (const EntryPtr& entry : entries) publishers.push_back(publisherText(*entry));
  }
  const auto publisherOf = [&](uint32_t i) {
    return publishers.empty() ? TextView() : TextView(publishers[i]);
  };
  std::sort(view.sortedOrder.begin(), view.sortedOrder.end(), [&](uint32_t i, uint32_t j) {
    return EntryGoesFirst(*entries[i], publisherOf(i), *entries[j], publisherOf(j),
                          view.sortColumn, view.sortDirection);
  });
}

bool CategoryShown(const RowView& view, EntryCategory category) {
  switch (category) {
    case EntryCategory::Programs: return view.showPrograms;
    case EntryCategory::Tasks: return view.showTasks;
    case EntryCategory::Services: return view.showServices;
  }
  return true;
}

// A task or service not yet verified may still turn out to be Microsoft's.
bool HiddenAsMicrosoft(const StartupEntry& entry, EntryCategory category) {
  if (entry.isMicrosoft) return true;
  return category != EntryCategory::Programs &&
         (entry.trustStatus == TrustStatus::Pending || entry.fileState == FileState::ProbePending);
}

}  // namespace

void computeShownRows(const std::vector<EntryPtr>& entries, RowView& view, bool resort,
                      const std::vector<Text>& folderPrefixes) {
  if (resort || view.sortedOrder.size() != entries.size()) SortAll(entries, view);
  view.shownRows.clear();
  for (uint32_t index : view.sortedOrder) {
    if (index >= entries.size()) continue;
    const StartupEntry& entry = *entries[index];
    const EntryCategory category = CategoryOf(entry.source);
    if (!CategoryShown(view, category)) continue;
    if (view.hideMicrosoft && HiddenAsMicrosoft(entry, category)) continue;
    if (view.showOnlyProblems && !countsAsProblem(entry, folderPrefixes)) continue;
    if (!view.filterText.empty() && entry.searchText.find(view.filterText) == Text::npos)
      continue;
    view.shownRows.push_back(index);
  }
}

}  // namespace wisp::ui
