#include "ui_model/row_order.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "model/registry_places.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/text_services.h"
#include "platform/vocabulary.h"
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

// The first words of the order for one entry, made once per sort so that the sort compares
// integers side by side in memory: flagged entries first (bit 63 of `major` clear), then the sort
// column's fields in their direction, names as upper-cased code units of 7 bits, the user names
// and publishers as their ranks among the distinct ones. Words that differ decide when both keys
// are exact (every packed code unit below U+0080); equal words decide by id when both names are
// whole in the words; anything else is left to the full comparison.
struct CompactKey {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint32_t index = 0;  // into the entries
  uint32_t tie = 0;    // kExact, kWhole, kIdFits and the id when it fits
};
static_assert(sizeof(CompactKey) == 24);

constexpr uint32_t kExact = 1u << 31;
constexpr uint32_t kWhole = 1u << 30;
constexpr uint32_t kIdFits = 1u << 29;
constexpr uint32_t kIdMask = kIdFits - 1;

// Packs `count` code units of `text` from `from`, 7 bits each, the first the highest, into the
// low 7 * count bits of the result; the units past the text's end are 0. False when a packed
// unit is not below U+0080.
bool PackUnits(TextView text, size_t from, size_t count, uint64_t& bits) {
  bits = 0;
  const size_t present = from < text.size() ? std::min(count, text.size() - from) : 0;
  const char16_t* units = text.data() + from;
  uint32_t seen = 0;
  for (size_t i = 0; i < present; ++i) {
    const uint32_t c = units[i];
    seen |= c;
    // a-z to A-Z without a branch
    const uint32_t upper = c - (static_cast<uint32_t>(c - u'a' < 26u) << 5);
    bits = (bits << 7) | (upper & 0x7F);
  }
  bits <<= 7 * (count - present);  // the units past the end are 0
  return seen < 0x80;
}

// The next eight code units of a name whose packed units tie, beside the keys (read only for
// ties): the units in the high 56 bits, kTailExact and kTailWhole below them.
constexpr uint64_t kTailExact = 2;
constexpr uint64_t kTailWhole = 1;
constexpr size_t kTailUnits = 8;

// Whole: nothing past the first `units` code units, and no U+0000 that the padding could stand for.
bool WholeWithin(TextView name, size_t units) {
  return name.size() <= units && name.find(u'\0') == TextView::npos;
}

uint64_t Turned(uint64_t bits, size_t units, int32_t direction) {
  return direction < 0 ? ~bits & ((uint64_t{1} << (7 * units)) - 1) : bits;
}

// The names' part: `headUnits` code units in the low bits of `major`, the next nine in `minor`
// (shifted up by one, bit 0 clear), and the eight after them as the tail. Sets the name's
// exactness and wholeness into `tie`.
void PackName(TextView name, size_t headUnits, int32_t direction, CompactKey& key, uint64_t& tail) {
  uint64_t head = 0, rest = 0, next = 0;
  // Both parts are packed whatever the first gives.
  const bool headPlain = PackUnits(name, 0, headUnits, head);
  const bool restPlain = PackUnits(name, headUnits, 9, rest);
  const bool plain = headPlain && restPlain;
  const size_t packed = headUnits + 9;
  key.major |= Turned(head, headUnits, direction);
  key.minor = Turned(rest, 9, direction) << 1;
  if (plain) key.tie |= kExact;
  if (plain && WholeWithin(name, packed)) key.tie |= kWhole;
  // A whole name's tail is the padding: it goes before any longer name with the same start.
  tail = (key.tie & kWhole) != 0 ? Turned(0, kTailUnits, direction) << 8 | kTailExact | kTailWhole
                                 : 0;
  if (name.size() > packed) {
    const bool tailPlain = PackUnits(name, packed, kTailUnits, next);
    tail = Turned(next, kTailUnits, direction) << 8;
    if (tailPlain) tail |= kTailExact;
    if (tailPlain && WholeWithin(name, packed + kTailUnits)) tail |= kTailWhole;
  }
}

// The rank of each entry's text among the distinct texts (equal under the order's comparison,
// equal rank), ascending.
template <typename TextOf>
std::vector<uint32_t> RanksOf(const std::vector<EntryPtr>& entries, TextOf textOf) {
  std::unordered_map<TextView, uint32_t> distinct;
  std::vector<uint32_t> slot(entries.size());
  std::vector<TextView> texts;
  TextView last;
  uint32_t lastSlot = 0;
  constexpr size_t kRecordsAhead = 16;
  constexpr size_t kTextsAhead = 8;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + kRecordsAhead < entries.size()) __builtin_prefetch(entries[i + kRecordsAhead].get());
    if (i + kTextsAhead < entries.size())
      __builtin_prefetch(textOf(*entries[i + kTextsAhead], i + kTextsAhead).data());
    const TextView text = textOf(*entries[i], i);
    if (i == 0 || text != last) {
      const auto [found, added] = distinct.try_emplace(text, static_cast<uint32_t>(texts.size()));
      if (added) texts.push_back(text);
      last = text;
      lastSlot = found->second;
    }
    slot[i] = lastSlot;
  }
  std::vector<uint32_t> order(texts.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return CompareTexts(texts[a], texts[b]) < 0;
  });
  std::vector<uint32_t> rankOfSlot(texts.size());
  uint32_t rank = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && CompareTexts(texts[order[i - 1]], texts[order[i]]) != 0) ++rank;
    rankOfSlot[order[i]] = rank;
  }
  for (uint32_t& s : slot) s = rankOfSlot[s];
  return slot;
}

void SortAll(const std::vector<EntryPtr>& entries, RowView& view) {
  const int32_t column = view.sortColumn;
  const int32_t direction = view.sortDirection;
  const bool byPublisher = column == kSortByPublisher;
  const bool bySource = column != kSortByName && !byPublisher;
  std::vector<Text> publishers;
  if (byPublisher) {
    publishers.reserve(entries.size());
    for (const EntryPtr& entry : entries) publishers.push_back(publisherText(*entry));
  }
  std::vector<uint32_t> ranks;
  if (byPublisher) ranks = RanksOf(entries, [&](const StartupEntry&, size_t i) { return TextView(publishers[i]); });
  if (bySource) ranks = RanksOf(entries, [](const StartupEntry& e, size_t) { return TextView(e.userName); });
  // Below the flag (bit 63): the source's five bits when sorting by source, then the rank in as
  // few bits as the largest rank needs, turned for a descending sort; the name's first units
  // take the rest.
  uint32_t largestRank = 0;
  for (const uint32_t rank : ranks) largestRank = std::max(largestRank, rank);
  const int rankWidth = std::bit_width(largestRank);
  const int sourceWidth = bySource ? 5 : 0;
  const size_t headUnits =
      std::min<size_t>(9, static_cast<size_t>(63 - sourceWidth - rankWidth) / 7);
  const int rankShift = static_cast<int>(7 * headUnits);
  const int sourceShift = rankShift + rankWidth;
  const uint64_t rankMask = rankWidth == 0 ? 0 : (uint64_t{1} << rankWidth) - 1;

  // Kept from sort to sort: a re-sort then neither allocates nor touches fresh pages.
  thread_local std::vector<CompactKey> keys;
  thread_local std::vector<uint64_t> tails;
  keys.assign(entries.size(), CompactKey());
  tails.assign(entries.size(), 0);
  // Each key's work is long enough that the memory system would wait for every record in turn:
  // the records some entries ahead are asked for early, and their names once they are there.
  constexpr size_t kRecordsAhead = 16;
  constexpr size_t kNamesAhead = 8;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + kRecordsAhead < entries.size()) __builtin_prefetch(entries[i + kRecordsAhead].get());
    if (i + kNamesAhead < entries.size()) __builtin_prefetch(entries[i + kNamesAhead]->name.data());
    const StartupEntry& entry = *entries[i];
    CompactKey& key = keys[i];
    key.index = static_cast<uint32_t>(i);
    key.major = IsFlagged(entry) ? 0 : uint64_t{1} << 63;
    if (column == kSortByName) {
      PackName(entry.name, headUnits, direction, key, tails[i]);
    } else {
      if (bySource) {
        static_assert(kSourceCount <= 32, "the source takes five bits of the key");
        const uint64_t source = static_cast<uint64_t>(entry.source) & 0x1F;
        key.major |= (direction < 0 ? 31 - source : source) << sourceShift;
      }
      if (rankWidth > 0) {
        const uint64_t rank = ranks[i];
        key.major |= (direction < 0 ? rankMask - rank : rank) << rankShift;
      }
      // Names go up within these columns whatever the direction.
      PackName(entry.name, headUnits, 1, key, tails[i]);
    }
    if (entry.id <= kIdMask) key.tie |= kIdFits | entry.id;
    else key.tie &= ~kWhole;
  }

  // Ties and keys that could not be packed: the full comparison of the two entries.
  const auto fullGoesFirst = [&](uint32_t a, uint32_t b) {
    const StartupEntry& x = *entries[a];
    const StartupEntry& y = *entries[b];
    return KeyGoesFirst(KeyOf(a, x, byPublisher ? TextView(publishers[a]) : TextView()),
                        KeyOf(b, y, byPublisher ? TextView(publishers[b]) : TextView()), column,
                        direction);
  };
  std::sort(keys.begin(), keys.end(), [&](const CompactKey& a, const CompactKey& b) {
    const uint32_t both = a.tie & b.tie;
    if (a.major != b.major || a.minor != b.minor) {
      if (both & kExact) return a.major != b.major ? a.major < b.major : a.minor < b.minor;
    } else if (both & kWhole) {
      return (a.tie & kIdMask) < (b.tie & kIdMask);
    } else if (both & kExact) {
      // The same packed start, and a name longer than it: the next units.
      const uint64_t x = tails[a.index], y = tails[b.index];
      const uint64_t tailsBoth = x & y;
      if ((x >> 8) != (y >> 8)) {
        if (tailsBoth & kTailExact) return (x >> 8) < (y >> 8);
      } else if ((tailsBoth & kTailWhole) && (both & kIdFits)) {
        return (a.tie & kIdMask) < (b.tie & kIdMask);
      }
    }
    return fullGoesFirst(a.index, b.index);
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
  // Which entries pass the filters, decided in memory order (the records are read one after the
  // other, asked for some entries ahead), then collected in display order from that table alone.
  thread_local std::vector<uint8_t> passes;
  passes.assign(entries.size(), 0);
  constexpr size_t kRecordsAhead = 16;
  constexpr size_t kTextsAhead = 8;
  const bool filtering = !view.filterText.empty();
  for (size_t index = 0; index < entries.size(); ++index) {
    if (index + kRecordsAhead < entries.size()) {
      const StartupEntry* ahead = entries[index + kRecordsAhead].get();
      __builtin_prefetch(ahead);
      if (filtering) __builtin_prefetch(&ahead->searchText);
    }
    if (filtering && index + kTextsAhead < entries.size())
      __builtin_prefetch(entries[index + kTextsAhead]->searchText.data());
    const StartupEntry& entry = *entries[index];
    const EntryCategory category = CategoryOf(entry.source);
    if (!CategoryShown(view, category)) continue;
    if (view.hideMicrosoft && HiddenAsMicrosoft(entry, category)) continue;
    if (view.showOnlyProblems && !countsAsProblem(entry, folderPrefixes)) continue;
    if (filtering && entry.searchText.find(view.filterText) == Text::npos) continue;
    passes[index] = 1;
  }
  view.shownRows.clear();
  for (const uint32_t index : view.sortedOrder) {
    if (index < entries.size() && passes[index]) view.shownRows.push_back(index);
  }
}

}  // namespace wisp::ui
