#include "ui_model/row_order.h"

#include <algorithm>
#include <bit>
#include <memory>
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

// The first words of the order for one entry (a RowSortKey), made for each sort from the
// entries' facts so that the sort compares integers side by side in memory: flagged entries
// first (bit 63 of `major` clear), then the sort column's fields in their direction, names as
// upper-cased code units of 7 bits, the user names and publishers as their ranks among the
// distinct ones. Words that differ decide when both keys are exact (every packed code unit below
// U+0080); equal words decide by id when both names are whole in the words; anything else is
// left to the full comparison.
static_assert(sizeof(RowSortKey) == 24);

constexpr uint32_t kExact = 1u << 31;
constexpr uint32_t kWhole = 1u << 30;
constexpr uint32_t kIdFits = 1u << 29;
constexpr uint32_t kIdMask = kIdFits - 1;

// Packs `count` code units of the name from `from` (from + count <= kSortNameUnits), 7 bits
// each, the first the highest, into the low 7 * count bits of the result; the units past the
// name's end are 0. False when a packed unit is not below U+0080.
bool PackUnits(const EntrySortFacts& facts, size_t from, size_t count, uint64_t& bits) {
  bits = 0;
  for (size_t i = 0; i < count; ++i) bits = (bits << 7) | facts.nameUnits[from + i];
  const uint32_t range = ((uint32_t{1} << count) - 1) << from;
  return (facts.namePlainUnits & range) == range;
}

// The next eight code units of a name whose packed units tie, beside the keys (read only for
// ties): the units in the high 56 bits, kTailExact and kTailWhole below them.
constexpr uint64_t kTailExact = 2;
constexpr uint64_t kTailWhole = 1;
constexpr size_t kTailUnits = 8;

// Whole: nothing past the first `units` code units, and no U+0000 that the padding could stand for.
bool WholeWithin(const EntrySortFacts& facts, size_t units) {
  return facts.nameLength <= units && !facts.nameHasNul;
}

uint64_t Turned(uint64_t bits, size_t units, int32_t direction) {
  return direction < 0 ? ~bits & ((uint64_t{1} << (7 * units)) - 1) : bits;
}

// The names' part: `headUnits` code units in the low bits of `major`, the next nine in `minor`
// (shifted up by one, bit 0 clear), and the eight after them as the tail. Sets the name's
// exactness and wholeness into `tie`.
void PackName(const EntrySortFacts& facts, size_t headUnits, int32_t direction, RowSortKey& key,
              uint64_t& tail) {
  uint64_t head = 0, rest = 0, next = 0;
  // Both parts are packed whatever the first gives.
  const bool headPlain = PackUnits(facts, 0, headUnits, head);
  const bool restPlain = PackUnits(facts, headUnits, 9, rest);
  const bool plain = headPlain && restPlain;
  const size_t packed = headUnits + 9;
  key.major |= Turned(head, headUnits, direction);
  key.minor = Turned(rest, 9, direction) << 1;
  if (plain) key.tie |= kExact;
  if (plain && WholeWithin(facts, packed)) key.tie |= kWhole;
  // A whole name's tail is the padding: it goes before any longer name with the same start.
  tail = (key.tie & kWhole) != 0 ? Turned(0, kTailUnits, direction) << 8 | kTailExact | kTailWhole
                                 : 0;
  if (facts.nameLength > packed) {
    const bool tailPlain = PackUnits(facts, packed, kTailUnits, next);
    tail = Turned(next, kTailUnits, direction) << 8;
    if (tailPlain) tail |= kTailExact;
    if (tailPlain && WholeWithin(facts, packed + kTailUnits)) tail |= kTailWhole;
  }
}

// The distinct texts of one field, each entry's text given a slot as the entries are read (the
// text is in the cache then), and at the end each slot's rank among the distinct texts: equal
// under the order's comparison, equal rank; ascending.
class TextRanks {
 public:
  uint32_t SlotOf(TextView text) {
    if (texts_.empty() || text != last_) {
      const auto [found, added] = slots_.try_emplace(text, static_cast<uint32_t>(texts_.size()));
      if (added) texts_.push_back(text);
      last_ = text;
      lastSlot_ = found->second;
    }
    return lastSlot_;
  }

  // Each slot's rank, and the largest rank.
  uint32_t RankSlots(std::vector<uint32_t>& rankOfSlot) const {
    std::vector<uint32_t> order(texts_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return CompareTexts(texts_[a], texts_[b]) < 0;
    });
    rankOfSlot.assign(texts_.size(), 0);
    uint32_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && CompareTexts(texts_[order[i - 1]], texts_[order[i]]) != 0) ++rank;
      rankOfSlot[order[i]] = rank;
    }
    return rank;
  }

 private:
  std::unordered_map<TextView, uint32_t> slots_;
  std::vector<TextView> texts_;
  TextView last_;
  uint32_t lastSlot_ = 0;
};

// The fields of an entry that decide whether it is flagged, its id, source and name's length,
// as the facts hold them: equal when the entry has not changed in them since the facts were made.
bool SameFlagFields(const EntrySortFacts& facts, const StartupEntry& entry) {
  return facts.id == entry.id && facts.source == entry.source && facts.enabled == entry.enabled &&
         facts.nameLength == entry.name.size() &&
         facts.accessDenied == entry.accessDenied &&
         facts.outsideInstallation == entry.outsideInstallation && facts.payload == entry.payload &&
         facts.fileState == entry.fileState && facts.trustStatus == entry.trustStatus;
}

// The facts of every entry, read once: what every column's sort needs.
void ReadFacts(const std::vector<EntryPtr>& entries, RowSortMemory& memory) {
  std::vector<EntrySortFacts>& facts = memory.facts;
  facts.assign(entries.size(), EntrySortFacts());
  TextRanks userNames, publishers;
  // The publisher column's texts are mostly the entries' own or constants; the few made of parts
  // (a host's payload) are kept until they are ranked, each in a block of its own.
  std::vector<std::unique_ptr<Text>> made;
  Text built;
  // Each entry's work is long enough that the memory system would wait for every record in
  // turn: the records some entries ahead are asked for early, and their texts once they are there.
  constexpr size_t kRecordsAhead = 16;
  constexpr size_t kTextsAhead = 8;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + kRecordsAhead < entries.size()) {
      const StartupEntry* ahead = entries[i + kRecordsAhead].get();
      __builtin_prefetch(ahead);
      __builtin_prefetch(&ahead->publisher);
      __builtin_prefetch(&ahead->userName);
    }
    if (i + kTextsAhead < entries.size()) {
      const StartupEntry& ahead = *entries[i + kTextsAhead];
      __builtin_prefetch(ahead.name.data());
      __builtin_prefetch(ahead.publisher.data());
      __builtin_prefetch(ahead.userName.data());
    }
    const StartupEntry& entry = *entries[i];
    EntrySortFacts& f = facts[i];
    f.entry = &entry;
    f.id = entry.id;
    f.source = entry.source;
    f.enabled = entry.enabled;
    f.accessDenied = entry.accessDenied;
    f.outsideInstallation = entry.outsideInstallation;
    f.payload = entry.payload;
    f.fileState = entry.fileState;
    f.trustStatus = entry.trustStatus;
    f.flagged = IsFlagged(entry);
    const TextView name = entry.name;
    f.nameLength = static_cast<uint32_t>(name.size());
    f.nameHasNul = name.find(u'\0') != TextView::npos;
    f.namePlainUnits = ~uint32_t{0};  // the units past the end are plain
    const size_t present = std::min(name.size(), kSortNameUnits);
    for (size_t u = 0; u < present; ++u) {
      const uint32_t c = name[u];
      // a-z to A-Z without a branch
      const uint32_t upper = c - (static_cast<uint32_t>(c - u'a' < 26u) << 5);
      f.nameUnits[u] = static_cast<uint8_t>(upper & 0x7F);
      if (c >= 0x80) f.namePlainUnits &= ~(uint32_t{1} << u);
    }
    f.userNameRank = userNames.SlotOf(entry.userName);
    TextView publisher = publisherTextIn(entry, built);
    if (!built.empty() && publisher.data() == built.data()) {
      made.push_back(std::make_unique<Text>(std::move(built)));
      publisher = *made.back();
      built.clear();
    }
    f.publisherRank = publishers.SlotOf(publisher);
  }
  std::vector<uint32_t> userNameRankOf, publisherRankOf;
  memory.largestUserNameRank = userNames.RankSlots(userNameRankOf);
  memory.largestPublisherRank = publishers.RankSlots(publisherRankOf);
  for (EntrySortFacts& f : facts) {
    f.userNameRank = userNameRankOf[f.userNameRank];
    f.publisherRank = publisherRankOf[f.publisherRank];
  }
}

// True when the facts are those of these entries, none changed in its flag fields.
bool FactsCurrent(const std::vector<EntryPtr>& entries, const RowSortMemory& memory) {
  if (memory.facts.size() != entries.size()) return false;
  constexpr size_t kRecordsAhead = 16;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + kRecordsAhead < entries.size()) __builtin_prefetch(entries[i + kRecordsAhead].get());
    const EntrySortFacts& f = memory.facts[i];
    if (f.entry != entries[i].get() || !SameFlagFields(f, *entries[i])) return false;
  }
  return true;
}

// Sorts every entry by the facts read last (and, for the few ties and names that the keys cannot
// tell apart, by their names).
void SortByFacts(const std::vector<EntryPtr>& entries, RowView& view) {
  RowSortMemory& memory = view.sortMemory;
  const std::vector<EntrySortFacts>& facts = memory.facts;
  const int32_t column = view.sortColumn;
  const int32_t direction = view.sortDirection;
  const bool byPublisher = column == kSortByPublisher;
  const bool bySource = column != kSortByName && !byPublisher;
  // Below the flag (bit 63): the source's five bits when sorting by source, then the rank in as
  // few bits as the largest rank needs, turned for a descending sort; the name's first units
  // take the rest.
  const uint32_t largestRank = byPublisher ? memory.largestPublisherRank
                               : bySource  ? memory.largestUserNameRank
                                           : 0;
  const int rankWidth = std::bit_width(largestRank);
  const int sourceWidth = bySource ? 5 : 0;
  const size_t headUnits =
      std::min<size_t>(9, static_cast<size_t>(63 - sourceWidth - rankWidth) / 7);
  const int rankShift = static_cast<int>(7 * headUnits);
  const int sourceShift = rankShift + rankWidth;
  const uint64_t rankMask = rankWidth == 0 ? 0 : (uint64_t{1} << rankWidth) - 1;

  std::vector<RowSortKey>& keys = memory.keys;
  std::vector<uint64_t>& tails = memory.tails;
  keys.assign(facts.size(), RowSortKey());
  tails.assign(facts.size(), 0);
  for (size_t i = 0; i < facts.size(); ++i) {
    const EntrySortFacts& f = facts[i];
    RowSortKey& key = keys[i];
    key.index = static_cast<uint32_t>(i);
    key.major = f.flagged ? 0 : uint64_t{1} << 63;
    if (column == kSortByName) {
      PackName(f, headUnits, direction, key, tails[i]);
    } else {
      if (bySource) {
        static_assert(kSourceCount <= 32, "the source takes five bits of the key");
        const uint64_t source = static_cast<uint64_t>(f.source) & 0x1F;
        key.major |= (direction < 0 ? 31 - source : source) << sourceShift;
      }
      if (rankWidth > 0) {
        const uint64_t rank = byPublisher ? f.publisherRank : f.userNameRank;
        key.major |= (direction < 0 ? rankMask - rank : rank) << rankShift;
      }
      // Names go up within these columns whatever the direction.
      PackName(f, headUnits, 1, key, tails[i]);
    }
    if (f.id <= kIdMask) key.tie |= kIdFits | f.id;
    else key.tie &= ~kWhole;
  }

  // Ties and keys that could not be packed: the full comparison, the ranks standing for the
  // texts they rank.
  const auto fullGoesFirst = [&](uint32_t a, uint32_t b) {
    const EntrySortFacts& x = facts[a];
    const EntrySortFacts& y = facts[b];
    if (x.flagged != y.flagged) return x.flagged;
    if (byPublisher) {
      if (x.publisherRank != y.publisherRank)
        return InDirection(x.publisherRank < y.publisherRank ? -1 : 1, direction);
    } else if (bySource) {
      if (x.source != y.source) return InDirection(x.source < y.source ? -1 : 1, direction);
      if (x.userNameRank != y.userNameRank)
        return InDirection(x.userNameRank < y.userNameRank ? -1 : 1, direction);
    }
    const int names = CompareKeys(KeyOfText(entries[a]->name), KeyOfText(entries[b]->name));
    if (names == 0) return x.id < y.id;
    return column == kSortByName ? InDirection(names, direction) : names < 0;
  };
  std::sort(keys.begin(), keys.end(), [&](const RowSortKey& a, const RowSortKey& b) {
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
  view.sortedOrder.resize(keys.size());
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

namespace {

// The shown rows in the sorted order: the entries that pass the toggles and filters.
void ShowRows(const std::vector<EntryPtr>& entries, RowView& view,
              const std::vector<Text>& folderPrefixes) {
  // Which entries pass the filters, decided in memory order (the records are read one after the
  // other, asked for some entries ahead), then collected in display order from that table alone.
  std::vector<uint8_t>& passes = view.sortMemory.passes;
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

}  // namespace

void computeShownRows(const std::vector<EntryPtr>& entries, RowView& view, bool resort,
                      const std::vector<Text>& folderPrefixes) {
  if (resort || view.sortedOrder.size() != entries.size()) {
    ReadFacts(entries, view.sortMemory);
    SortByFacts(entries, view);
  }
  ShowRows(entries, view, folderPrefixes);
}

void resortShownRows(const std::vector<EntryPtr>& entries, RowView& view,
                     const std::vector<Text>& folderPrefixes) {
  if (!FactsCurrent(entries, view.sortMemory)) ReadFacts(entries, view.sortMemory);
  SortByFacts(entries, view);
  ShowRows(entries, view, folderPrefixes);
}

}  // namespace wisp::ui
