// What the entry list shows of each row, decided without a window: the columns, the status
// kind and colours of a row, where its dot, texts and switch go, the header's marks, the
// selection restored by key text, type-ahead and which cells need a tooltip.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/entry.h"
#include "model/selection_snapshot.h"
#include "ui_model/contrast.h"
#include "ui_model/geometry.h"
#include "ui_model/palette.h"
#include "util/text.h"

namespace wisp::ui {

// The three columns: the table that both the column creation and the header painting read.
struct ListColumn {
  const char16_t* headerText;
  int startWidth;  // at 96 DPI
};
inline constexpr int kListColumnCount = 3;
inline constexpr int kNameColumn = 0;
inline constexpr int kPublisherColumn = 1;
inline constexpr int kSwitchColumn = 2;
inline constexpr std::array<ListColumn, kListColumnCount> kListColumns = {{
    {u"Name", 300},
    {u"Publisher", 200},
    {u"", 52},
}};

inline constexpr int kRowHeight = 28;     // at 96 DPI
inline constexpr int kHeaderHeight = 30;  // at 96 DPI

inline constexpr char16_t kEmptyListText[] = u"Drop .exe or shortcut here to add to startup";
inline constexpr char16_t kNoMatchText[] = u"No entries match the filter";

// The text of a column: the name, the publisher text, nothing for the switch.
Text ColumnText(const StartupEntry& entry, int column);

// The colour rule of a row, first that applies: a missing file, a disabled entry, a doubt
// about the file, nothing known yet, a good signature.
enum class StatusKind { None, Red, Grey, Amber, Accent };
StatusKind StatusKindOf(const StartupEntry& entry);
// The dot's colour; kNoColour for None, which has no dot.
Colour DotColour(StatusKind kind);

// The row's state in the list view.
struct RowState {
  bool selected = false;
  bool focused = false;
  bool listHasFocus = false;
  bool hot = false;
};

struct RowColours {
  Colour background = palette::kWindowBackground;
  bool focusBar = false;
  StatusKind status = StatusKind::None;
  Colour dot = kNoColour;
  Colour name = palette::kText;
  Colour publisher = palette::kText;
  // The switch: track fill and border (kNoColour for none), knob.
  Colour trackFill = palette::kAccentDarkHot;
  Colour trackBorder = kNoColour;
  Colour knob = palette::kAccent;
  Colour selectionFrame = kNoColour;  // a 1-pixel frame around a selected row
  Colour focusBarColour = palette::kAccent;
};
RowColours ColoursOfRow(const StartupEntry& entry, const RowState& state);
// The same row in the system's high-contrast colours: a selected row in the highlight with the
// highlight text, the switch's knob standing out of its track.
RowColours HighContrastRowColours(const RowColours& dark, const RowState& state, bool enabled,
                                  const SystemColours& system);

// The left and right edges of one header item, in list client pixels before scrolling.
struct ColumnEdges {
  int left = 0;
  int right = 0;
};

struct CellGeometry {
  bool visible = false;  // false when the cell lies wholly outside the client area
  Rect cell;
  Rect text;             // where its text goes (none for the switch column)
};

struct SwitchGeometry {
  Rect track;
  float radius = 0;  // of the track's ends
  PointF knobCentre;
  float knobRadius = 0;
};

struct RowGeometry {
  Rect row;       // the full client width
  Rect focusBar;  // the accent bar at the left edge of the focused row
  std::array<CellGeometry, kListColumnCount> cells;
  int dotX = 0;  // the dot's centre in the name cell
  int dotY = 0;
  SwitchGeometry toggle;
};

// `bounds` are the row's bounds from the list view (their left moves with horizontal
// scrolling); `clientLeft` and `clientRight` the list's client edges.
RowGeometry ComputeRowGeometry(const Rect& bounds, int clientLeft, int clientRight,
                               const std::array<ColumnEdges, kListColumnCount>& columns,
                               bool enabled, int dpi);

// One header item: where its text goes, whether it carries the sort mark and where, and its
// divider.
struct HeaderItemGeometry {
  Rect text;
  Colour textColour = palette::kDimText;
  bool sortMark = false;
  int sortIcon = 0;  // VectorIcon ChevronUp or ChevronDown
  float markX = 0, markY = 0, markSize = 0;
  bool divider = false;
  Rect dividerLine;
};
HeaderItemGeometry ComputeHeaderItem(int index, const Rect& item, int sortColumn,
                                     int sortDirection, int dpi);

// The rows to select and focus again and the row to scroll back to the top, given the shown
// rows' key texts. Keys that match nothing are dropped; when the focused entry is gone the
// first selected row takes the focus.
struct SelectionRestorePlan {
  std::vector<int> selectedRows;
  int focusRow = -1;
  int topRow = -1;
};
SelectionRestorePlan PlanSelectionRestore(const SelectionSnapshot& snapshot, int rowCount,
                                          const std::function<const Text&(int)>& keyAt);

// A row's state after a restore. Only rows whose state changes are asked of the list: a change
// of every row at once (index -1) makes the list repaint and measure every row.
struct RowStateChange {
  int row = -1;
  bool selected = false;
  bool focused = false;
  bool operator==(const RowStateChange&) const = default;
};
// From the rows selected now and the focused row (-1: none) to the plan's: each row whose
// selection or focus differs, once: first those that only lose a state, then those that gain
// one, each part in row order.
std::vector<RowStateChange> PlanRowStateChanges(std::vector<int> selectedNow, int focusedNow,
                                                const SelectionRestorePlan& plan);

// Type-ahead: from `start`, wrapping, the first row whose name begins with `prefix` (case
// ignored); -1 when none does.
int FindRowByNamePrefix(int rowCount, int start, TextView prefix,
                        const std::function<const Text&(int)>& nameAt);

// Only a cut text gets a tooltip: one wider than its cell leaves room for it.
bool CellTextIsCut(int column, int textWidth, int cellWidth, int dpi);

// The tooltip of a cell, given whether its text is cut: the cut text; for the name of an
// entry with a note (what its place makes of it), the note after it; for the switch of an
// entry that cannot be switched off, the reason. Empty for no tooltip.
Text CellTooltipText(const StartupEntry& entry, int column, bool cut);

// The name column takes the width the other two leave, but at least 120 (scaled).
int FittedNameColumnWidth(int listClientWidth, int publisherWidth, int switchWidth, int dpi);
// The three columns' widths after the user has set `dragged`'s width (in `widths`), or after
// the list's width changed (`dragged` -1): they fill `listClientWidth` again. A drag of the
// Name column's divider takes its difference from Publisher; any other change is taken up by
// Name. Name keeps at least 120, Publisher 60 and the switch 52 (scaled); only when these do
// not fit do the columns run past the list's width.
using ColumnWidths = std::array<int, kListColumnCount>;
ColumnWidths FitColumnWidths(int listClientWidth, ColumnWidths widths, int dragged, int dpi);
// A column's width carried from one DPI to another.
int ColumnWidthAtDpi(int width, int oldDpi, int newDpi);

}  // namespace wisp::ui
