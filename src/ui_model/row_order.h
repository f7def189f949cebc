// Which entries the list shows, in which order, and which of them count as problems. Works on
// indices into the entry list and on the view state; draws nothing and needs no window.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "model/offline_target.h"
#include "model/path_variables.h"
#include "util/text.h"

namespace wisp::ui {

inline constexpr int32_t kSortBySource = -1;
inline constexpr int32_t kSortByName = 0;
inline constexpr int32_t kSortByPublisher = 1;

// What the order reads of one entry, made when the entries are sorted anew: the fields that
// decide whether it is flagged (kept to tell whether the entry changed since), its id and source,
// the first code units of its name upper-cased, and the ranks of its user name and publisher
// text among the distinct ones. A change of the sort column or direction sorts keys made of
// these alone, without reading the entries again.
inline constexpr size_t kSortNameUnits = 26;
struct EntrySortFacts {
  const StartupEntry* entry = nullptr;
  uint32_t id = 0;
  EntrySource source = EntrySource::HkcuRun;
  uint8_t enabled = 0;
  uint8_t accessDenied = 0;
  uint8_t outsideInstallation = 0;
  HostPayload payload = HostPayload::None;
  FileState fileState = FileState::NoFile;
  TrustStatus trustStatus = TrustStatus::Pending;
  bool flagged = false;
  bool nameHasNul = false;
  uint32_t nameLength = 0;
  uint32_t namePlainUnits = 0;  // bit i: the name's unit i is below U+0080 (or past its end)
  uint32_t userNameRank = 0;
  uint32_t publisherRank = 0;
  uint8_t nameUnits[kSortNameUnits] = {};  // 7 bits each, a-z as A-Z; 0 past the end
};

// One entry's sort key: the first words of its order (row_order.cpp says how they are made).
struct RowSortKey {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint32_t index = 0;  // into the entries
  uint32_t tie = 0;
};

// The sort's working memory, kept from sort to sort: a re-sort then neither allocates nor
// touches fresh pages.
struct RowSortMemory {
  std::vector<EntrySortFacts> facts;  // one per entry, as of the last sort anew
  uint32_t largestUserNameRank = 0;
  uint32_t largestPublisherRank = 0;
  std::vector<RowSortKey> keys;
  std::vector<uint64_t> tails;
  std::vector<uint8_t> passes;
};

// What narrows and orders the rows, and the rows themselves.
struct RowView {
  int32_t sortColumn = kSortBySource;
  int32_t sortDirection = 1;  // 1 ascending, -1 descending
  bool showPrograms = true;
  bool showTasks = true;
  bool showServices = true;
  bool showSystem = true;  // the registry places beyond the Run keys
  bool hideMicrosoft = true;
  bool showOnlyProblems = false;
  Text filterText;                    // lower-cased
  std::vector<uint32_t> sortedOrder;  // every entry, in display order
  std::vector<uint32_t> shownRows;    // the shown entries, in display order
  RowSortMemory sortMemory;
};

// The groups the toolbar's toggles show and hide: the Run keys and Startup folders, the tasks,
// the services, and the other places where Windows starts programs.
enum class EntryCategory { Programs, Tasks, Services, System };
EntryCategory CategoryOf(EntrySource source);

// A missing file, a file that is unsigned or badly signed, or an entry of a place that is a
// problem in itself (a replaced Winlogon program, a debugger in place of a program): sorted
// before everything else.
bool IsFlagged(const StartupEntry& entry);

// The folders under which an unsigned file counts as a problem: on this system the Windows
// folder and the two Program Files folders, asked once; offline those of the installation,
// made on every call. Each prefix is lower-cased and ends in a backslash.
class ProblemFolders {
 public:
  const std::vector<Text>& PrefixesFor(const OfflineTarget* offline);

 private:
  bool runningKnown_ = false;
  std::vector<Text> running_;
  std::vector<Text> offline_;
};

bool countsAsProblem(const StartupEntry& entry, const std::vector<Text>& folderPrefixes);

// True when `a` goes before `b`: flagged entries first, then the sort column in the sort
// direction, then names, then the order the entries entered the list. A total order.
bool compareEntries(const StartupEntry& a, const StartupEntry& b, int32_t sortColumn,
                    int32_t sortDirection);

// Recomputes `sortedOrder` when `resort` is set or it does not cover every entry, then
// `shownRows` by the toggles, the Microsoft filter, the problem filter and the filter text.
void computeShownRows(const std::vector<EntryPtr>& entries, RowView& view, bool resort,
                      const std::vector<Text>& folderPrefixes);

// The same after a change of the sort column or direction alone: sorts by what the last sort
// anew read of the entries. Reads each entry's flag fields, id and name's length to make sure
// they are the same entries unchanged; when any differs (or the entry or the count), sorts anew.
// A change of an entry's texts alone (a name of the same length, a user name, a publisher) is
// not seen: after one, computeShownRows.
void resortShownRows(const std::vector<EntryPtr>& entries, RowView& view,
                     const std::vector<Text>& folderPrefixes);

}  // namespace wisp::ui
