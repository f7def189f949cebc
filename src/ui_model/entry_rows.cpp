#include "ui_model/entry_rows.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "model/registry_places.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/text_services.h"
#include "ui_model/publisher_text.h"
#include "ui_model/scaling.h"
#include "ui_model/shapes.h"

namespace wisp::ui {

Text ColumnText(const StartupEntry& entry, int column) {
  switch (column) {
    case kNameColumn: return entry.name;
    case kPublisherColumn: return publisherText(entry);
    default: return Text();
  }
}

StatusKind StatusKindOf(const StartupEntry& entry) {
  if (entry.fileState == FileState::Missing) return StatusKind::Red;
  if (!entry.enabled) return StatusKind::Grey;
  if (IsProblemPlace(entry.source)) return StatusKind::Red;
  if (entry.accessDenied) return StatusKind::Amber;
  if (entry.trustStatus == TrustStatus::Pending || entry.fileState == FileState::ProbePending)
    return StatusKind::None;
  if (entry.trustStatus == TrustStatus::Signed) return StatusKind::Accent;
  return StatusKind::Amber;  // not signed, badly signed, or not verifiable
}

Colour DotColour(StatusKind kind) {
  switch (kind) {
    case StatusKind::Red: return palette::kDanger;
    case StatusKind::Grey: return palette::kMuted;
    case StatusKind::Amber: return palette::kWarning;
    case StatusKind::Accent: return palette::kAccent;
    case StatusKind::None: break;
  }
  return kNoColour;
}

RowColours ColoursOfRow(const StartupEntry& entry, const RowState& state) {
  RowColours colours;
  if (state.selected) {
    colours.background = state.listHasFocus ? palette::kAccentDark : palette::kRowSelected;
    colours.selectionFrame =
        state.listHasFocus ? palette::kFocusedSelectionFrame : palette::kSelectionFrame;
  } else {
    colours.background = state.hot ? palette::kRowHot : palette::kWindowBackground;
  }
  colours.focusBar = state.listHasFocus && state.focused;
  colours.status = StatusKindOf(entry);
  colours.dot = DotColour(colours.status);
  const Colour text = entry.enabled ? palette::kText : palette::kDimText;
  colours.name = colours.status == StatusKind::Red ? palette::kDanger : text;
  const bool doubtful = entry.trustStatus != TrustStatus::Signed || entry.accessDenied ||
                        entry.fileState == FileState::Missing;
  colours.publisher = doubtful ? palette::kDimText : text;
  if (entry.enabled) {
    colours.trackFill = palette::kAccentDarkHot;
    colours.trackBorder = kNoColour;
    colours.knob = palette::kAccent;
  } else {
    colours.trackFill = palette::kField;
    colours.trackBorder = palette::kFieldBorder;
    colours.knob = palette::kMuted;
  }
  return colours;
}

RowColours HighContrastRowColours(const RowColours& dark, const RowState& state, bool enabled,
                                  const SystemColours& s) {
  RowColours c = dark;
  const bool selected = state.selected;
  const Colour text = selected ? s.highlightText : s.windowText;
  c.background = selected ? s.highlight : s.window;
  c.focusBarColour = selected ? s.highlightText : s.highlight;
  c.selectionFrame = selected ? s.windowText : kNoColour;
  c.name = text;
  c.publisher = enabled || selected ? text : s.grayText;
  if (!enabled && !selected) c.name = s.grayText;
  if (c.dot != kNoColour) c.dot = selected ? s.highlightText : HighContrastColour(dark.dot, s);
  if (enabled) {
    c.trackFill = selected ? s.highlightText : s.highlight;
    c.trackBorder = kNoColour;
    c.knob = selected ? s.highlight : s.highlightText;
  } else {
    c.trackFill = selected ? s.highlight : s.window;
    c.trackBorder = text;
    c.knob = selected ? s.highlightText : s.grayText;
  }
  return c;
}

RowGeometry ComputeRowGeometry(const Rect& bounds, int clientLeft, int clientRight,
                               const std::array<ColumnEdges, kListColumnCount>& columns,
                               bool enabled, int dpi) {
  RowGeometry g;
  g.row = {clientLeft, bounds.top, std::max(bounds.right, clientRight), bounds.bottom};
  g.focusBar = {g.row.left, g.row.top + Scale(4, dpi), g.row.left + Scale(2, dpi),
                g.row.bottom - Scale(4, dpi)};
  for (int i = 0; i < kListColumnCount; ++i) {
    CellGeometry& cell = g.cells[i];
    // Header edges are those of the unscrolled list; the row's left carries the scrolling.
    cell.cell = {columns[i].left + bounds.left, bounds.top, columns[i].right + bounds.left,
                 bounds.bottom};
    cell.visible = cell.cell.right > clientLeft && cell.cell.left < clientRight;
    const int textLeft = i == kNameColumn ? Scale(30, dpi) : Scale(10, dpi);
    cell.text = {cell.cell.left + textLeft, bounds.top, cell.cell.right - Scale(6, dpi),
                 bounds.bottom};
  }
  g.dotX = g.cells[kNameColumn].cell.left + Scale(16, dpi);
  g.dotY = (bounds.top + bounds.bottom) / 2;

  const Rect& cell = g.cells[kSwitchColumn].cell;
  const int trackHeight = Scale(14, dpi);
  const int trackRight = cell.right - Scale(16, dpi);
  const int trackTop = (cell.top + cell.bottom - trackHeight) / 2;
  g.toggle.track = {trackRight - Scale(26, dpi), trackTop, trackRight, trackTop + trackHeight};
  const int half = Scale(7, dpi);
  g.toggle.radius = static_cast<float>(half);
  const float knobX = static_cast<float>(enabled ? trackRight - half : g.toggle.track.left + half);
  g.toggle.knobCentre = {knobX, static_cast<float>(trackTop) + trackHeight / 2.0f};
  g.toggle.knobRadius = static_cast<float>(half) - static_cast<float>(dpi) * 2.0f / 96.0f;
  return g;
}

HeaderItemGeometry ComputeHeaderItem(int index, const Rect& item, int sortColumn,
                                     int sortDirection, int dpi) {
  HeaderItemGeometry h;
  const bool sorted = index == sortColumn;
  h.text = {item.left + (index == kNameColumn ? Scale(30, dpi) : Scale(10, dpi)), item.top,
            item.right - (sorted ? Scale(22, dpi) : Scale(6, dpi)), item.bottom};
  h.textColour = sorted ? palette::kText : palette::kDimText;
  if (sorted) {
    h.sortMark = true;
    h.sortIcon = static_cast<int>(sortDirection > 0 ? VectorIcon::ChevronUp : VectorIcon::ChevronDown);
    h.markSize = static_cast<float>(dpi) * 12.0f / 96.0f;
    h.markX = static_cast<float>(item.right - Scale(20, dpi));
    h.markY = (static_cast<float>(item.top + item.bottom) - h.markSize) / 2.0f;
  }
  if (index < kListColumnCount - 1) {
    h.divider = true;
    h.dividerLine = {item.right - 1, item.top + Scale(7, dpi), item.right,
                     item.bottom - Scale(7, dpi)};
  }
  return h;
}

SelectionRestorePlan PlanSelectionRestore(const SelectionSnapshot& snapshot, int rowCount,
                                          const std::function<const Text&(int)>& keyAt) {
  SelectionRestorePlan plan;
  if (snapshot.selectedKeys.empty() && snapshot.focusedKey.empty() && snapshot.topKey.empty())
    return plan;
  const std::unordered_set<Text> selected(snapshot.selectedKeys.begin(),
                                          snapshot.selectedKeys.end());
  int focusRow = -1;
  for (int row = 0; row < rowCount; ++row) {
    const Text& key = keyAt(row);
    if (selected.count(key)) plan.selectedRows.push_back(row);
    if (focusRow < 0 && !snapshot.focusedKey.empty() && key == snapshot.focusedKey) focusRow = row;
    if (plan.topRow < 0 && !snapshot.topKey.empty() && key == snapshot.topKey) plan.topRow = row;
  }
  plan.focusRow = focusRow >= 0 ? focusRow
                                : (plan.selectedRows.empty() ? -1 : plan.selectedRows.front());
  return plan;
}

std::vector<RowStateChange> PlanRowStateChanges(std::vector<int> selectedNow, int focusedNow,
                                                const SelectionRestorePlan& plan) {
  std::vector<int> selectedThen = plan.selectedRows;
  std::sort(selectedNow.begin(), selectedNow.end());
  std::sort(selectedThen.begin(), selectedThen.end());
  // Every row that is or will be selected or focused, once each.
  std::vector<int> rows;
  rows.reserve(selectedNow.size() + selectedThen.size() + 2);
  std::set_union(selectedNow.begin(), selectedNow.end(), selectedThen.begin(), selectedThen.end(),
                 std::back_inserter(rows));
  for (int row : {focusedNow, plan.focusRow})
    if (row >= 0) rows.insert(std::lower_bound(rows.begin(), rows.end(), row), row);
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

  std::vector<RowStateChange> losing, gaining;
  for (int row : rows) {
    const bool wasSelected = std::binary_search(selectedNow.begin(), selectedNow.end(), row);
    const bool selected = std::binary_search(selectedThen.begin(), selectedThen.end(), row);
    const bool wasFocused = row == focusedNow, focused = row == plan.focusRow;
    if (wasSelected == selected && wasFocused == focused) continue;
    const bool gains = (selected && !wasSelected) || (focused && !wasFocused);
    (gains ? gaining : losing).push_back({row, selected, focused});
  }
  losing.insert(losing.end(), gaining.begin(), gaining.end());
  return losing;
}

int FindRowByNamePrefix(int rowCount, int start, TextView prefix,
                        const std::function<const Text&(int)>& nameAt) {
  if (rowCount <= 0 || prefix.empty()) return -1;
  // No row (-1 asks for the top) starts at the top; past the end wraps.
  start = start < 0 ? 0 : start % rowCount;
  for (int i = 0; i < rowCount; ++i) {
    const int row = (start + i) % rowCount;
    const Text& name = nameAt(row);
    if (name.size() < prefix.size()) continue;
    if (platform::Text().CompareOrdinalIgnoreCase(TextView(name).substr(0, prefix.size()),
                                                  prefix) == 0)
      return row;
  }
  return -1;
}

bool CellTextIsCut(int column, int textWidth, int cellWidth, int dpi) {
  const int padding = (column == kNameColumn ? Scale(30, dpi) : Scale(10, dpi)) + Scale(6, dpi);
  return textWidth > cellWidth - padding;
}

int FittedNameColumnWidth(int listClientWidth, int publisherWidth, int switchWidth, int dpi) {
  return std::max(listClientWidth - publisherWidth - switchWidth, Scale(120, dpi));
}

ColumnWidths FitColumnWidths(int listClientWidth, ColumnWidths widths, int dragged, int dpi) {
  const ColumnWidths minimum = {Scale(120, dpi), Scale(60, dpi), Scale(52, dpi)};
  if (dragged < 0 || dragged >= kListColumnCount) {
    widths[kNameColumn] = FittedNameColumnWidth(listClientWidth, widths[kPublisherColumn],
                                                widths[kSwitchColumn], dpi);
    return widths;
  }
  const int giver = dragged == kNameColumn ? kPublisherColumn : kNameColumn;
  int others = 0;
  for (int column = 0; column < kListColumnCount; ++column)
    if (column != giver && column != dragged) others += widths[column];
  // The dragged column stops where the giver would fall below its minimum.
  widths[dragged] = std::max(std::min(widths[dragged], listClientWidth - others - minimum[giver]),
                             minimum[dragged]);
  widths[giver] = std::max(listClientWidth - others - widths[dragged], minimum[giver]);
  return widths;
}

int ColumnWidthAtDpi(int width, int oldDpi, int newDpi) {
  return MulDivRounded(width, newDpi, oldDpi);
}

Text CellTooltipText(const StartupEntry& entry, int column, bool cut) {
  const Text text = ColumnText(entry, column);
  if (column == kNameColumn && !entry.note.empty())
    return cut ? text + u"\n" + entry.note : entry.note;
  if (column == kSwitchColumn) return Text(SwitchOffRefusal(entry.source));
  return cut ? text : Text();
}

}  // namespace wisp::ui
