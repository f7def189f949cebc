// Which entries the list shows, in which order, and which of them count as problems. Works on
// indices into the entry list and on the view state; draws nothing and needs no window.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "model/path_variables.h"
#include "util/text.h"

namespace wisp::ui {

inline constexpr int32_t kSortBySource = -1;
inline constexpr int32_t kSortByName = 0;
inline constexpr int32_t kSortByPublisher = 1;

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

}  // namespace wisp::ui
