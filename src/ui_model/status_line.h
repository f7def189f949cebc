// The status line at the bottom of the window: its counts, where the clickable problem count
// and the message go, its tooltip, and the offline banner's text.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "ui_model/geometry.h"
#include "ui_model/palette.h"
#include "ui_model/row_order.h"
#include "util/text.h"

namespace wisp::ui {

struct StatusCounts {
  int32_t total = 0;
  int32_t enabled = 0;
  int32_t disabled = 0;
  int32_t problems = 0;
};
// Over all entries, not only the shown rows: one pass.
StatusCounts CountEntries(const std::vector<EntryPtr>& entries,
                          const std::vector<Text>& folderPrefixes);

// Anything that narrows the list: a filter text, the problem filter, "Hide MS", a category
// toggle that is off.
bool IsListNarrowed(const RowView& view);

// "Total: %d | Enabled: %d | Disabled: %d | ", "Problems: %d", and " | Shown: %d" (empty unless
// the list is narrowed).
struct StatusTexts {
  Text counts;
  Text problems;
  Text shown;
};
StatusTexts StatusLineTexts(const StatusCounts& counts, int32_t shownRows, bool narrowed);

inline constexpr char16_t kSourcesUnreadableNotice[] = u"Some sources could not be read";

// Where the parts of the status line go, for the widths of the three texts (`counts`,
// `problems`, `shown`) and of the notice, measured by the caller in the interface font.
struct StatusLineGeometry {
  int countsX = 0;
  int problemsX = 0;
  int shownX = 0;
  Rect problemsArea;  // the clickable count; also the pill of the problem filter
  Rect message;       // the transient message, right-aligned, cut with an ellipsis
  Rect notice;        // "Some sources could not be read", ending at the right margin and
                      // starting after the counts, cut with an ellipsis; empty: no room
  float noticeDotX = 0, noticeDotY = 0, noticeDotRadius = 0;
};
StatusLineGeometry LayoutStatusLine(const Rect& statusBar, int clientWidth, int countsWidth,
                                    int problemsWidth, int shownWidth, int noticeWidth, int dpi);

// The problem count's colour, and the pill's fill while the problem filter is on.
Colour ProblemCountColour(int32_t problems);
Colour ProblemPillColour(int32_t problems);

// The status line's tooltip: inside the problem count, what a click does; elsewhere the
// source errors of the main thread and then of the worker, one per line (empty: no tooltip).
Text StatusTooltipText(bool inProblemsArea, bool showOnlyProblems,
                       const std::vector<Text>& mainErrors, const std::vector<Text>& workerErrors);

// "OFFLINE: " + the Windows folder + " (read-only)".
Text OfflineBannerText(TextView windowsFolder);

}  // namespace wisp::ui
