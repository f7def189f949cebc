#include "ui_model/row_order.h"

#include <algorithm>

#include "model/registry_places.h"
#include "platform/system_text.h"
#include "ui_model/publisher_text.h"

namespace wisp::ui {

EntryCategory CategoryOf(EntrySource source) {
  if (source == EntrySource::TaskScheduler) return EntryCategory::Tasks;
  if (source == EntrySource::Services) return EntryCategory::Services;
  if (IsPlaceSource(source)) return EntryCategory::System;
  return EntryCategory::Programs;
}

namespace {

// An entry of a problem place counts while it is in force; once switched off it is held.
bool IsActiveProblemPlace(const StartupEntry& entry) {
  return IsProblemPlace(entry.source) && entry.enabled;
}

}  // namespace

bool IsFlagged(const StartupEntry& entry) {
  return IsActiveProblemPlace(entry) || entry.fileState == FileState::Missing || entry.trustStatus == TrustStatus::NotSigned ||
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
  if (entry.fileState == FileState::Missing || IsActiveProblemPlace(entry)) return true;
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

constexpr char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? c - 0x20 : c; }

// The system's ordinal comparison ignoring case. Below U+0080 the system's upper-casing table
// maps exactly a-z to A-Z, so texts that differ (or end) before any other character are
// compared here; the system is asked only about the rest. A sort makes millions of these.
int CompareTexts(TextView a, TextView b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char16_t x = a[i], y = b[i];
    if (x >= 0x80 || y >= 0x80) return platform::Text().CompareOrdinalIgnoreCase(a, b);
    const char16_t upperX = UpperAscii(x), upperY = UpperAscii(y);
    if (upperX != upperY) return upperX < upperY ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// A difference of the sort key, in the sort direction.
bool InDirection(int difference, int32_t sortDirection) {
  return sortDirection > 0 ? difference < 0 : difference > 0;
}

// A text for sorting: its first 16 code units upper-cased and packed into two integers whose
// order is the texts' order, valid when those code units are all below U+0080. Two such keys
// that differ decide the comparison without reading the texts, which lie all over memory.
constexpr size_t kPackedLength = 16;

struct TextKey {
  uint64_t high = 0;
  uint64_t low = 0;
  bool packed = false;
  TextView text;
};

TextKey KeyOfText(TextView text) {
  TextKey key;
  key.text = text;
  key.packed = true;
  for (size_t i = 0; i < kPackedLength && i < text.size(); ++i) {
    if (text[i] >= 0x80) {
      key.packed = false;
      break;
    }
    uint64_t& half = i < 8 ? key.high : key.low;
    half |= uint64_t{UpperAscii(text[i])} << (8 * (7 - i % 8));
  }
  return key;
}

int CompareKeys(const TextKey& a, const TextKey& b) {
  if (!a.packed || !b.packed) return CompareTexts(a.text, b.text);
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  // The first 16 code units are the same and plain: the rest decides.
  const size_t shorter = std::min(a.text.size(), b.text.size());
  if (shorter <= kPackedLength) {
    if (a.text.size() == b.text.size()) return 0;
    return a.text.size() < b.text.size() ? -1 : 1;
  }
  return CompareTexts(a.text.substr(kPackedLength), b.text.substr(kPackedLength));
}

// What the order reads of one entry, side by side so that a sort touches little memory.
struct SortKey {
  uint32_t index;  // into the entries
  bool flagged;
  EntrySource source;
  uint32_t id;
  TextKey userName;
  TextKey name;
  TextKey publisher;  // only when sorting by publisher
};

SortKey KeyOf(uint32_t index, const StartupEntry& entry, TextView publisher) {
  return {index, IsFlagged(entry), entry.source, entry.id, KeyOfText(entry.userName),
          KeyOfText(entry.name), KeyOfText(publisher)};
}

bool KeyGoesFirst(const SortKey& a, const SortKey& b, int32_t sortColumn, int32_t sortDirection) {
  if (a.flagged != b.flagged) return a.flagged;
  if (sortColumn == kSortByPublisher) {
    const int difference = CompareKeys(a.publisher, b.publisher);
    if (difference != 0) return InDirection(difference, sortDirection);
  } else if (sortColumn != kSortByName) {
    if (a.source != b.source) {
      return InDirection(a.source < b.source ? -1 : 1, sortDirection);
    }
    const int difference = CompareKeys(a.userName, b.userName);
    if (difference != 0) return InDirection(difference, sortDirection);
  }
  const int names = CompareKeys(a.name, b.name);
  if (names == 0) return a.id < b.id;
  return sortColumn == kSortByName ? InDirection(names, sortDirection) : names < 0;
}

}  // namespace

bool compareEntries(const StartupEntry& a, const StartupEntry& b, int32_t sortColumn,
                    int32_t sortDirection) {
  const bool byPublisher = sortColumn == kSortByPublisher;
  const Text publisherA = byPublisher ? publisherText(a) : Text();
  const Text publisherB = byPublisher ? publisherText(b) : Text();
  return KeyGoesFirst(KeyOf(0, a, publisherA), KeyOf(0, b, publisherB), sortColumn, sortDirection);
}

namespace {

void SortAll(const std::vector<EntryPtr>& entries, RowView& view) {
  std::vector<Text> publishers;
  if (view.sortColumn == kSortByPublisher) {
    publishers.reserve(entries.size());
    for (const EntryPtr& entry : entries) publishers.push_back(publisherText(*entry));
  }
  // The keys themselves are sorted, not indices to them: the sort then reads memory in order.
  std::vector<SortKey> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    keys.push_back(KeyOf(static_cast<uint32_t>(i), *entries[i],
                         publishers.empty() ? TextView() : TextView(publishers[i])));
  }
  std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    return KeyGoesFirst(a, b, view.sortColumn, view.sortDirection);
  });
  view.sortedOrder.resize(entries.size());
  for (size_t i = 0; i < keys.size(); ++i) view.sortedOrder[i] = keys[i].index;
}

bool CategoryShown(const RowView& view, EntryCategory category) {
  switch (category) {
    case EntryCategory::Programs: return view.showPrograms;
    case EntryCategory::Tasks: return view.showTasks;
    case EntryCategory::Services: return view.showServices;
    case EntryCategory::System: return view.showSystem;
  }
  return true;
}

// A task, service or system place not yet verified may still turn out to be Microsoft's. A
// problem place is never hidden: a Microsoft program in place of another is the hijack itself.
bool HiddenAsMicrosoft(const StartupEntry& entry, EntryCategory category) {
  if (IsProblemPlace(entry.source)) return false;
  if (entry.isMicrosoft) return true;
  return category != EntryCategory::Programs &&
         (entry.trustStatus == TrustStatus::Pending || entry.fileState == FileState::ProbePending);
}

}  // namespace

void computeShownRows(const std::vector<EntryPtr>& entries, RowView& view, bool resort,
                      const std::vector<Text>& folderPrefixes) {
  if (resort || view.sortedOrder.size() != entries.size()) SortAll(entries, view);
  view.shownRows.clear();
  const std::vector<uint32_t>& order = view.sortedOrder;
  // The walk goes through the entries in display order, not memory order: ask for the records
  // some rows ahead early, and for their search texts once the records are there, so that the
  // memory is in the cache when it is looked at.
  constexpr size_t kPointersAhead = 32;
  constexpr size_t kRecordsAhead = 16;
  constexpr size_t kTextsAhead = 8;
  const bool filtering = !view.filterText.empty();
  for (size_t position = 0; position < order.size(); ++position) {
    if (position + kPointersAhead < order.size() && order[position + kPointersAhead] < entries.size())
      __builtin_prefetch(&entries[order[position + kPointersAhead]]);
    if (position + kRecordsAhead < order.size() && order[position + kRecordsAhead] < entries.size()) {
      const StartupEntry* ahead = entries[order[position + kRecordsAhead]].get();
      __builtin_prefetch(ahead);
      if (filtering) __builtin_prefetch(&ahead->searchText);
    }
    if (filtering && position + kTextsAhead < order.size() &&
        order[position + kTextsAhead] < entries.size()) {
      __builtin_prefetch(entries[order[position + kTextsAhead]]->searchText.data());
    }
    const uint32_t index = order[position];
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
