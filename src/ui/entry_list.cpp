#include "ui/entry_list.h"

#include <windowsx.h>

#include <algorithm>

#include "scan/scan.h"
#include "startup/hold_store.h"
#include "ui/gdi_owners.h"
#include "ui/graphics.h"
#include "ui/window_base.h"
#include "ui/window_owners.h"
#include "ui_model/approval_text.h"
#include "ui_model/entry_rows.h"
#include "ui_model/list_scroll.h"
#include "ui_model/shapes.h"
#include "ui_model/work_progress.h"

namespace wisp::ui {

// The list's own state: nothing outside entry_list.cpp reads or writes it.
struct EntryListRoom {
  explicit EntryListRoom(WindowServices& services)
      : window(services), rows(services.Rows()) {}

  WindowServices& window;
  RowView& rows;  // the window's: the band's toggles and filter set them
  HWND mainWindow = nullptr;
  HWND listView = nullptr;
  HWND header = nullptr;
  HWND listTooltip = nullptr;
  UniqueImageList rowHeightImages;  // only sets the row height
  int hotRow = -1;
  int tooltipRow = -2;
  int tooltipColumn = -2;
  Text listTooltipText;
  bool columnFitBusy = false;
  bool headerNotifyBusy = false;
  // Set while the selection is put back row by row: the bands are invalidated once after.
  bool selectionRestoreBusy = false;
  uint64_t rowsSignature = 0;  // RowSequenceSignature of the shown rows
  int focusMarkRow = -1;       // the row last painted with the focus bar's state
  int switchPressRow = -1;     // a press on this row's switch waits for its release
  int trackedColumn = -1;      // the column whose divider is being dragged
};

namespace {

StartupEntry* entryAtRow(EntryListRoom& app, int row);
std::vector<StartupEntry*> selectedEntries(EntryListRoom& app);
StartupEntry* currentEntry(EntryListRoom& app);
SelectionSnapshot captureSelection(EntryListRoom& app);
void rebuildShownRows(EntryListRoom& app, bool resort);
void reorderShownRows(EntryListRoom& app);
void restoreSelection(EntryListRoom& app, const SelectionSnapshot& snapshot, bool ensureVisible);
void selectAllRows(EntryListRoom& app);
void fitNameColumn(EntryListRoom& app);
void fitColumns(EntryListRoom& app, int dragged);
void updateRowHeight(EntryListRoom& app);
void applyListColours(EntryListRoom& app);

constexpr UINT kListTooltipTool = 1;
// Posted to the list at the end of a divider drag: fit the columns (wParam: the dragged one).
constexpr UINT kFitColumnsMessage = WM_APP + 1;
constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | LVS_REPORT |
                             LVS_SHOWSELALWAYS | LVS_OWNERDATA;  // 0x54011009

int RowCount(const EntryListRoom& app) { return static_cast<int>(app.rows.shownRows.size()); }

bool ItemBounds(HWND list, int row, RECT* bounds) {
  bounds->left = LVIR_BOUNDS;
  return row >= 0 && SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(bounds));
}

// The header item edges of the three columns.
std::array<ColumnEdges, kListColumnCount> HeaderEdges(HWND header) {
  std::array<ColumnEdges, kListColumnCount> edges = {};
  for (int i = 0; i < kListColumnCount; ++i) {
    RECT item = {};
    if (SendMessageW(header, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&item)))
      edges[i] = {item.left, item.right};
  }
  return edges;
}

void RepaintRow(HWND list, int row) {
  RECT bounds;
  if (!ItemBounds(list, row, &bounds)) return;
  RECT client;
  GetClientRect(list, &client);
  bounds.left = client.left;
  bounds.right = std::max(bounds.right, client.right);
  InvalidateRect(list, &bounds, FALSE);
}

int RowHeight(EntryListRoom& app) {
  RECT first;
  return RowCount(app) > 0 && ItemBounds(app.listView, 0, &first) ? first.bottom - first.top
                                                                         : Scale(kRowHeight);
}

// Scrolls the list so that `top` is its top row.
void ScrollTopTo(EntryListRoom& app, int top) {
  HWND list = app.listView;
  const int current = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
  if (top != current) SendMessageW(list, LVM_SCROLL, 0, (top - current) * RowHeight(app));
}

// The focus bar is painted by the program at the row's left edge, where the list view's own
// invalidation of a focus change does not reach: the row that lost it and the one that gained
// it are repainted whole.
void RepaintFocusMark(EntryListRoom& app) {
  EntryListRoom& s = app;
  const int focused = static_cast<int>(
      SendMessageW(s.listView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (focused == s.focusMarkRow) return;
  if (s.focusMarkRow >= 0) RepaintRow(s.listView, s.focusMarkRow);
  if (focused >= 0) RepaintRow(s.listView, focused);
  s.focusMarkRow = focused;
}

void PaintRow(EntryListRoom& app, NMLVCUSTOMDRAW* draw) {
  EntryListRoom& s = app;
  const int row = static_cast<int>(draw->nmcd.dwItemSpec);
  StartupEntry* entry = entryAtRow(app, row);
  RECT bounds;
  if (entry == nullptr || !ItemBounds(s.listView, row, &bounds)) return;
  RECT client;
  GetClientRect(s.listView, &client);
  HDC dc = draw->nmcd.hdc;
  const int dpi = CurrentDpi();
  const RowGeometry g = ComputeRowGeometry(FromRECT(bounds), client.left, client.right,
                                           HeaderEdges(s.header), entry->enabled != 0, dpi);
  const UINT itemState = static_cast<UINT>(
      SendMessageW(s.listView, LVM_GETITEMSTATE, row, LVIS_SELECTED | LVIS_FOCUSED));
  RowState rowState;
  rowState.selected = (itemState & LVIS_SELECTED) != 0;
  rowState.focused = (itemState & LVIS_FOCUSED) != 0;
  rowState.listHasFocus = GetFocus() == s.listView;
  rowState.hot = row == s.hotRow;
  RowColours colours = ColoursOfRow(*entry, rowState);
  if (HighContrastActive())
    colours = HighContrastRowColours(colours, rowState, entry->enabled != 0, CurrentSystemColours());

  FillSolid(dc, g.row, colours.background);
  if (colours.selectionFrame != kNoColour) {
    const Rect& r = g.row;
    FillSolid(dc, {r.left, r.top, r.right, r.top + 1}, colours.selectionFrame);
    FillSolid(dc, {r.left, r.bottom - 1, r.right, r.bottom}, colours.selectionFrame);
    FillSolid(dc, {r.left, r.top, r.left + 1, r.bottom}, colours.selectionFrame);
    FillSolid(dc, {r.right - 1, r.top, r.right, r.bottom}, colours.selectionFrame);
  }
  if (colours.focusBar) FillSolid(dc, g.focusBar, colours.focusBarColour);
  constexpr UINT kCellText = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_LEFT;
  for (int column = 0; column < kListColumnCount; ++column) {
    const CellGeometry& cell = g.cells[column];
    if (!cell.visible) continue;
    if (column == kNameColumn) {
      if (colours.dot != kNoColour) DrawStatusDot(dc, g.dotX, g.dotY, colours.dot);
      DrawTextLine(dc, entry->name, cell.text, colours.name, UiFont(), kCellText);
    } else if (column == kPublisherColumn) {
      DrawTextLine(dc, ColumnText(*entry, column), cell.text, colours.publisher, UiFont(), kCellText);
    } else {
      DrawRoundedRectangle(dc, g.toggle.track, g.toggle.radius, colours.trackFill,
                           colours.trackBorder);
      FillCircle(dc, g.toggle.knobCentre.x, g.toggle.knobCentre.y, g.toggle.knobRadius,
                 colours.knob);
    }
  }
  ++app.window.Counters().rowsPainted;
  if (app.window.Counters().firstRowPaintTick == 0) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    app.window.Counters().firstRowPaintTick = static_cast<uint64_t>(now.QuadPart);
  }
}

// Below the last row, or the whole list when no row is shown.
void PaintEmptySpace(EntryListRoom& app, HDC dc) {
  EntryListRoom& s = app;
  RECT client;
  GetClientRect(s.listView, &client);
  const int rows = RowCount(app);
  if (rows > 0) {
    RECT last;
    if (ItemBounds(s.listView, rows - 1, &last) && last.bottom < client.bottom)
      FillSolid(dc, {client.left, last.bottom, client.right, client.bottom},
                palette::kWindowBackground);
    return;
  }
  RECT header = {};
  GetWindowRect(s.header, &header);
  const Rect area = {client.left, client.top + (header.bottom - header.top), client.right,
                     client.bottom};
  FillSolid(dc, area, palette::kWindowBackground);
  DrawTextLine(dc, app.window.Scan().entries().empty() ? kEmptyListText : kNoMatchText, area,
               palette::kDimText, UiFont(), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT CustomDraw(EntryListRoom& app, NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT:
      PaintRow(app, draw);
      return CDRF_SKIPDEFAULT;
    case CDDS_POSTPAINT:
      PaintEmptySpace(app, draw->nmcd.hdc);
      return 0;
    default:
      return 0;
  }
}

void PaintHeader(EntryListRoom& app, HWND header, HDC dc, const RECT& client) {
  FillSolid(dc, FromRECT(client), palette::kBand);
  const int count = std::min(static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)),
                             kListColumnCount);
  const int dpi = CurrentDpi();
  for (int i = 0; i < count; ++i) {
    RECT item = {};
    if (!SendMessageW(header, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&item))) continue;
    const HeaderItemGeometry h = ComputeHeaderItem(i, FromRECT(item), app.rows.sortColumn,
                                                   app.rows.sortDirection, dpi);
    DrawTextLine(dc, kListColumns[i].headerText, h.text, h.textColour, UiSemiboldFont(),
                 DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_LEFT);
    if (h.sortMark)
      DrawVectorIcon(dc, h.sortIcon, h.markX, h.markY, h.markSize, palette::kDimText, 1.5f);
    if (h.divider) FillSolid(dc, h.dividerLine, palette::kDivider);
  }
  FillSolid(dc, {client.left, client.bottom - 1, client.right, client.bottom}, palette::kDivider);
}

LRESULT HeaderProc(HWND header, UINT message, WPARAM wParam, LPARAM lParam, void* data) {
  EntryListRoom& app = *static_cast<EntryListRoom*>(data);
  switch (message) {
    case HDM_LAYOUT: {
      const LRESULT result = DefSubclassProc(header, message, wParam, lParam);
      auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
      if (layout != nullptr && layout->prc != nullptr && layout->pwpos != nullptr) {
        layout->pwpos->cy = Scale(kHeaderHeight);
        layout->prc->top = layout->pwpos->y + Scale(kHeaderHeight);
      }
      return result;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC target = BeginPaint(header, &paint);
      RECT client;
      GetClientRect(header, &client);
      {
        const PaintBuffer buffer(target, client.right, client.bottom);
        PaintHeader(app, header, buffer.dc(), client);
        BitBlt(target, 0, 0, client.right, client.bottom, buffer.dc(), 0, 0, SRCCOPY);
      }
      EndPaint(header, &paint);
      return 0;
    }
    default:
      return DefSubclassProc(header, message, wParam, lParam);
  }
}

// Which cell the point is over: (row, column), (-1, -1) for the empty area below the rows, or
// (-3, -1) elsewhere.
POINT CellAt(EntryListRoom& app, int x, int y) {
  LVHITTESTINFO hit = {};
  hit.pt = {x, y};
  const int row = static_cast<int>(
      SendMessageW(app.listView, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (row >= 0 && hit.iItem >= 0) return {hit.iItem, hit.iSubItem};
  const int rows = RowCount(app);
  RECT last;
  if (rows == 0 || (ItemBounds(app.listView, rows - 1, &last) && y >= last.bottom))
    return {-1, -1};
  return {-3, -1};
}

void UpdateListTooltip(EntryListRoom& app, int x, int y);

// The tooltip's cell and text are forgotten and a shown tip is taken down; when the pointer is
// over the list, the cell under it is looked at again.
void ResetListTooltip(EntryListRoom& app) {
  EntryListRoom& s = app;
  s.tooltipRow = s.tooltipColumn = -2;
  s.listTooltipText.clear();
  if (s.listTooltip == nullptr) return;
  SendMessageW(s.listTooltip, TTM_POP, 0, 0);
  POINT point;
  if (!GetCursorPos(&point) || WindowFromPoint(point) != s.listView) return;
  ScreenToClient(s.listView, &point);
  UpdateListTooltip(app, point.x, point.y);
}

void UpdateListTooltip(EntryListRoom& app, int x, int y) {
  EntryListRoom& s = app;
  const POINT cell = CellAt(app, x, y);
  if (cell.x == s.tooltipRow && cell.y == s.tooltipColumn) return;
  s.listTooltipText.clear();
  s.tooltipRow = cell.x;
  s.tooltipColumn = cell.y;
  if (cell.x == -1 && cell.y == -1) {
    // Nothing can be added to an installation analysed offline: no invitation to drop.
    if (!app.window.Scan().offlineTarget()) s.listTooltipText = kEmptyListText;
  } else if (cell.x >= 0 && cell.y >= 0 && cell.y < kListColumnCount) {
    StartupEntry* entry = entryAtRow(app, cell.x);
    RECT bounds;
    if (entry != nullptr && ItemBounds(s.listView, cell.x, &bounds)) {
      const Text text = ColumnText(*entry, cell.y);
      RECT item = {};
      SendMessageW(s.header, HDM_GETITEMRECT, cell.y, reinterpret_cast<LPARAM>(&item));
      const WindowDc dc(s.listView);
      const int width = text.empty() ? 0 : TextWidth(dc.get(), text, UiFont());
      const bool cut =
          !text.empty() && CellTextIsCut(cell.y, width, item.right - item.left, CurrentDpi());
      // What the place says of its entry, then what Windows' own switch holds, over each cell.
      s.listTooltipText = RowTooltipText(*entry, CellTooltipText(*entry, cell.y, cut),
                                         HoldKeyText(HoldPlaceFor(*entry)));
    }
  }
  SendMessageW(s.listTooltip, TTM_UPDATE, 0, 0);
}

// The rows the list shows as selected now, in row order. The count ends the walk at the last
// selected row: each step scans the rows after it.
std::vector<int> SelectedRows(HWND list) {
  std::vector<int> rows;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0));
  rows.reserve(static_cast<size_t>(std::max(count, 0)));
  int row = -1;
  for (int found = 0; found < count; ++found) {
    row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED));
    if (row < 0) break;
    rows.push_back(row);
  }
  return rows;
}

int FocusedRow(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

// Moves the list's selection and focus to the plan's, asking only the rows that change.
void ApplySelectionPlan(HWND list, const SelectionRestorePlan& plan) {
  for (const RowStateChange& change : PlanRowStateChanges(SelectedRows(list), FocusedRow(list), plan)) {
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = (change.selected ? LVIS_SELECTED : 0u) | (change.focused ? LVIS_FOCUSED : 0u);
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(change.row), reinterpret_cast<LPARAM>(&item));
  }
  if (plan.focusRow >= 0) SendMessageW(list, LVM_SETSELECTIONMARK, 0, plan.focusRow);
}

// The row whose switch is at the point; -1 elsewhere.
int SwitchRowAt(EntryListRoom& app, int x, int y) {
  LVHITTESTINFO hit = {};
  hit.pt = {x, y};
  SendMessageW(app.listView, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  return hit.iItem >= 0 && hit.iSubItem == kSwitchColumn ? hit.iItem : -1;
}

// A press on the switch selects only that row; the switch acts on the release over the same
// switch (PressOnSwitch, ReleaseOnSwitch).
bool PressOnSwitch(EntryListRoom& app, int x, int y) {
  EntryListRoom& s = app;
  const int row = SwitchRowAt(app, x, y);
  if (row < 0) return false;
  SetFocus(s.listView);
  SelectionRestorePlan only;
  only.selectedRows = {row};
  only.focusRow = row;
  ApplySelectionPlan(s.listView, only);
  s.switchPressRow = row;
  SetCapture(s.listView);
  return true;
}

// A press that moved off its switch does nothing.
void ReleaseOnSwitch(EntryListRoom& app, int x, int y) {
  EntryListRoom& s = app;
  const int pressed = s.switchPressRow;
  s.switchPressRow = -1;
  if (GetCapture() == s.listView) ReleaseCapture();
  if (pressed >= 0 && SwitchRowAt(app, x, y) == pressed) app.window.DispatchCommand(kCommandToggle);
}

// Widths after a change of the header's items: the columns fill the list again. While the
// Name divider is dragged, Publisher (right of it) follows at once; while another divider is
// dragged, Name (left of it) must keep still, or the divider would run ahead of the pointer:
// the fit waits for the end of the drag, posted so that the header has set its last width.
void FitColumnsAfterHeaderChange(EntryListRoom& app, const NMHDR* notification) {
  EntryListRoom& s = app;
  const int item = reinterpret_cast<const NMHEADERW*>(notification)->iItem;
  switch (notification->code) {
    case HDN_BEGINTRACKW:
    case HDN_BEGINTRACKA:
      s.trackedColumn = item;
      return;
    case HDN_ENDTRACKW:
    case HDN_ENDTRACKA:
      s.trackedColumn = -1;
      PostMessageW(s.listView, kFitColumnsMessage, static_cast<WPARAM>(item), 0);
      return;
    case HDN_ITEMCHANGEDW:
    case HDN_ITEMCHANGEDA:
      if (s.trackedColumn >= 0 && s.trackedColumn != kNameColumn) return;
      break;
    default:
      return;
  }
  if (s.headerNotifyBusy) return;
  s.headerNotifyBusy = true;
  fitColumns(app, item);
  InvalidateRect(s.listView, nullptr, FALSE);
  s.headerNotifyBusy = false;
}

LRESULT ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, void* data) {
  EntryListRoom& app = *static_cast<EntryListRoom*>(data);
  EntryListRoom& s = app;
  switch (message) {
    case WM_SIZE: {
      const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
      TOOLINFOW tool = {};
      tool.cbSize = sizeof tool;
      tool.hwnd = list;
      tool.uId = kListTooltipTool;
      GetClientRect(list, &tool.rect);
      SendMessageW(s.listTooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
      // A drag that widens the columns past the list brings a horizontal scroll bar, and so a
      // resize: the fit at the drag's end covers it.
      if (s.trackedColumn < 0) fitNameColumn(app);
      return result;
    }
    case WM_SETFOCUS:
      app.window.ListTookFocus();
      InvalidateRect(list, nullptr, FALSE);
      break;
    case WM_KILLFOCUS:
      InvalidateRect(list, nullptr, FALSE);
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->hwndFrom == s.listTooltip && header->code == TTN_GETDISPINFOW) {
        reinterpret_cast<NMTTDISPINFOW*>(lParam)->lpszText =
            const_cast<wchar_t*>(Wide(s.listTooltipText));
        return 0;
      }
      // The header's notifications come to the list, its parent, not to the main window.
      if (header->hwndFrom == s.header) {
        const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
        FitColumnsAfterHeaderChange(app, header);
        return result;
      }
      break;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        app.window.DispatchCommand(kCommandToggle);
        return 0;
      }
      if (wParam == VK_DELETE) {
        app.window.DispatchCommand(kCommandDelete);
        return 0;
      }
      if (wParam == VK_TAB) {
        app.window.TabFrom((GetKeyState(VK_SHIFT) & 0x8000) == 0);
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        // Escape clears the filter, whose box tells the rows (EN_CHANGE).
        app.window.ClearFilter();
        return 0;
      }
      if (wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) != 0) {
        selectAllRows(app);
        return 0;
      }
      if (wParam == VK_APPS) {
        app.window.ShowListContextMenu(-1, -1, true);
        return 0;
      }
      break;
    case WM_CHAR:
      // Ctrl+A arrives as 1 and Escape as 27: neither is type-ahead.
      if (wParam == L' ' || wParam == L'\t' || wParam == 1 || wParam == 0x1B) return 0;
      break;
    // The context-menu key and Shift+F10 open the row menu here, at the focused row, whatever
    // the control and the default processing would make of them; their releases are swallowed so
    // that the menu is not asked for a second time.
    case WM_KEYUP:
      if (wParam == VK_APPS) return 0;
      break;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) != 0) {
        app.window.ShowListContextMenu(-1, -1, true);
        return 0;
      }
      break;
    case WM_SYSKEYUP:
      if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) != 0) return 0;
      break;
    case WM_MOUSEMOVE: {
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      LVHITTESTINFO hit = {};
      hit.pt = {x, y};
      const int row =
          static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
      if (row != s.hotRow) {
        const int old = s.hotRow;
        s.hotRow = row;
        if (old >= 0) RepaintRow(list, old);
        if (row >= 0) RepaintRow(list, row);
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, list, 0};
        TrackMouseEvent(&track);
      }
      UpdateListTooltip(app, x, y);
      break;
    }
    case WM_LBUTTONDOWN:
      if ((wParam & (MK_SHIFT | MK_CONTROL)) == 0 &&
          PressOnSwitch(app, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))
        return 0;
      break;
    // The second press of a double-click on a switch is swallowed: the first click switched,
    // and the row is not activated (no "Properties").
    case WM_LBUTTONDBLCLK:
      if ((wParam & (MK_SHIFT | MK_CONTROL)) == 0 &&
          SwitchRowAt(app, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) >= 0)
        return 0;
      break;
    case WM_LBUTTONUP:
      if (s.switchPressRow >= 0) {
        ReleaseOnSwitch(app, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != list) s.switchPressRow = -1;
      break;
    case WM_GETOBJECT:
      if (const LRESULT object = app.window.AnswerListObject(wParam, lParam)) return object;
      break;
    case kSwitchRowMessage: {
      // As a click on the row's switch: that row alone, switched.
      const int row = static_cast<int>(wParam);
      if (entryAtRow(app, row) == nullptr) return 0;
      SelectionRestorePlan only;
      only.selectedRows = {row};
      only.focusRow = row;
      ApplySelectionPlan(list, only);
      app.window.DispatchCommand(kCommandToggle);
      return 0;
    }
    case kFitColumnsMessage:
      fitColumns(app, static_cast<int>(wParam));
      InvalidateRect(list, nullptr, FALSE);
      return 0;
    case WM_MOUSELEAVE:
      if (s.hotRow >= 0) {
        const int old = s.hotRow;
        s.hotRow = -1;
        RepaintRow(list, old);
      }
      s.tooltipRow = s.tooltipColumn = -2;
      s.listTooltipText.clear();
      break;
    default:
      break;
  }
  return DefSubclassProc(list, message, wParam, lParam);
}

void CreateListTooltip(EntryListRoom& app) {
  EntryListRoom& s = app;
  s.listTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                  WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0, s.listView,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
  ApplyControlTheme(s.listTooltip, L"DarkMode_Explorer");
  TOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = s.listView;
  tool.uId = kListTooltipTool;
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(s.listTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(s.listTooltip, TTM_SETMAXTIPWIDTH, 0, Scale(640));
  SendMessageW(s.listTooltip, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), FALSE);
}

void createEntryList(EntryListRoom& app) {
  EntryListRoom& s = app;
  s.listView = CreateWindowExW(0, WC_LISTVIEWW, L"", kListStyle, 0, 0, 0, 0, s.mainWindow,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListViewId)),
                               GetModuleHandleW(nullptr), nullptr);
  SendMessageW(s.listView, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  ApplyControlTheme(s.listView, L"DarkMode_Explorer");
  applyListColours(app);
  SendMessageW(s.listView, LVM_SETTEXTCOLOR, 0, palette::kText);
  SendMessageW(s.listView, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), FALSE);
  for (int i = 0; i < kListColumnCount; ++i) {
    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = Scale(kListColumns[i].startWidth);
    column.pszText = const_cast<wchar_t*>(Wide(kListColumns[i].headerText));
    column.iSubItem = i;
    SendMessageW(s.listView, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  s.header = reinterpret_cast<HWND>(SendMessageW(s.listView, LVM_GETHEADER, 0, 0));
  ApplyControlTheme(s.header, L"DarkMode_ItemsView");
  SendMessageW(s.header, WM_SETFONT, reinterpret_cast<WPARAM>(UiSemiboldFont()), FALSE);
  (void)SubclassControl(s.header, HeaderProc, &app);
  (void)SubclassControl(s.listView, ListProc, &app);
  updateRowHeight(app);
  CreateListTooltip(app);
}

void applyListColours(EntryListRoom& app) {
  EntryListRoom& s = app;
  SendMessageW(s.listView, LVM_SETBKCOLOR, 0, Themed(palette::kWindowBackground));
  SendMessageW(s.listView, LVM_SETTEXTBKCOLOR, 0, Themed(palette::kWindowBackground));
  SendMessageW(s.listView, LVM_SETTEXTCOLOR, 0, Themed(palette::kText));
}

void updateRowHeight(EntryListRoom& app) {
  EntryListRoom& s = app;
  UniqueImageList images(ImageList_Create(1, Scale(kRowHeight), ILC_COLOR32, 1, 0));
  SendMessageW(s.listView, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images.get()));
  s.rowHeightImages = std::move(images);
}

void applyListFonts(EntryListRoom& app) {
  EntryListRoom& s = app;
  SendMessageW(s.listView, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE);
  SendMessageW(s.header, WM_SETFONT, reinterpret_cast<WPARAM>(UiSemiboldFont()), TRUE);
  SendMessageW(s.listTooltip, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE);
  SendMessageW(s.listTooltip, TTM_SETMAXTIPWIDTH, 0, Scale(640));
}

StartupEntry* entryAtRow(EntryListRoom& app, int row) {
  const std::vector<uint32_t>& rows = app.rows.shownRows;
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
  const uint32_t index = rows[static_cast<size_t>(row)];
  if (index >= app.window.Scan().entries().size()) return nullptr;
  return app.window.Scan().entries()[index].get();
}

std::vector<StartupEntry*> selectedEntries(EntryListRoom& app) {
  std::vector<StartupEntry*> entries;
  for (int row : SelectedRows(app.listView))
    if (StartupEntry* entry = entryAtRow(app, row)) entries.push_back(entry);
  return entries;
}

StartupEntry* currentEntry(EntryListRoom& app) {
  HWND list = app.listView;
  const int focused =
      static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (focused >= 0 && (SendMessageW(list, LVM_GETITEMSTATE, focused, LVIS_SELECTED) & LVIS_SELECTED))
    return entryAtRow(app, focused);
  const std::vector<StartupEntry*> selected = selectedEntries(app);
  return selected.empty() ? nullptr : selected.front();
}

SelectionSnapshot captureSelection(EntryListRoom& app) {
  SelectionSnapshot snapshot;
  HWND list = app.listView;
  if (list == nullptr) return snapshot;
  for (StartupEntry* entry : selectedEntries(app)) snapshot.selectedKeys.push_back(EntryKeyText(*entry));
  const int focused =
      static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (StartupEntry* entry = entryAtRow(app, focused)) snapshot.focusedKey = EntryKeyText(*entry);
  const int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
  if (StartupEntry* entry = entryAtRow(app, top)) snapshot.topKey = EntryKeyText(*entry);
  ListViewport& viewport = snapshot.viewport;
  viewport.known = true;
  viewport.rowCount = RowCount(app);
  viewport.topRow = viewport.rowCount > 0 ? top : -1;
  viewport.focusRow = focused;
  viewport.rowsPerPage = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
  viewport.rowsSignature = app.rowsSignature;
  return snapshot;
}

enum class RowsSort { Keep, Reorder, Anew };

void rebuildRows(EntryListRoom& app, RowsSort sort) {
  EntryListRoom& s = app;
  // A rebuild of many entries takes a moment: the pointer says so meanwhile.
  const bool wait = RebuildShowsWaitCursor(app.window.Scan().entries().size());
  HCURSOR previous = wait ? SetCursor(LoadCursorW(nullptr, IDC_WAIT)) : nullptr;
  if (wait) ++app.window.Counters().waitCursors;
  // Results that wait for the deferred rebuild have changed entries in place: sort anew.
  if (sort == RowsSort::Reorder && !app.window.refreshPending()) {
    resortShownRows(app.window.Scan().entries(), s.rows, app.window.ProblemFolderPrefixes());
  } else {
    computeShownRows(app.window.Scan().entries(), s.rows, sort != RowsSort::Keep,
                     app.window.ProblemFolderPrefixes());
  }
  s.rowsSignature = RowSequenceSignature(
      RowCount(app), [&](int row) -> const Text& { return EntryKeyText(*entryAtRow(app, row)); });
  if (wait) SetCursor(previous);
  s.hotRow = -1;
  ++app.window.Counters().rebuilds;
  if (s.listView == nullptr) return;
  SendMessageW(s.listView, LVM_SETITEMCOUNT, s.rows.shownRows.size(),
               LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  InvalidateRect(s.listView, nullptr, FALSE);
  // Another entry may stand under the pointer now.
  ResetListTooltip(app);
}

void rebuildShownRows(EntryListRoom& app, bool resort) {
  rebuildRows(app, resort ? RowsSort::Anew : RowsSort::Keep);
}

// After the sort column or direction changed alone: sorts by what the last sort read of the
// entries (resortShownRows), or anew while results wait to be shown.
void reorderShownRows(EntryListRoom& app) { rebuildRows(app, RowsSort::Reorder); }

void restoreSelection(EntryListRoom& app, const SelectionSnapshot& snapshot, bool ensureVisible) {
  HWND list = app.listView;
  if (list == nullptr) return;
  // Each row's change is notified; one invalidation of the bands after the whole restore is
  // enough.
  app.selectionRestoreBusy = true;
  const SelectionRestorePlan plan =
      PlanSelectionRestore(snapshot, RowCount(app), [&](int row) -> const Text& {
        return EntryKeyText(*entryAtRow(app, row));
      });
  ApplySelectionPlan(list, plan);
  if (snapshot.viewport.known) {
    // The focused entry itself, not the selected row that stands in for it.
    const int focusedEntryRow =
        plan.focusRow >= 0 && !snapshot.focusedKey.empty() &&
                EntryKeyText(*entryAtRow(app, plan.focusRow)) == snapshot.focusedKey
            ? plan.focusRow
            : -1;
    ScrollTopTo(app, TopRowAfterRebuild(
                         snapshot.viewport, RowCount(app), app.rowsSignature, focusedEntryRow,
                         static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0))));
  }
  if (ensureVisible && plan.focusRow >= 0) SendMessageW(list, LVM_ENSUREVISIBLE, plan.focusRow, FALSE);
  app.selectionRestoreBusy = false;
  RepaintFocusMark(app);
  app.window.updateDetails();
  app.window.InvalidateBands();
}

void selectAllRows(EntryListRoom& app) {
  HWND list = app.listView;
  if (RowCount(app) == 0) return;
  LVITEMW all = {};
  all.stateMask = LVIS_SELECTED;
  all.state = LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&all));
  // The focus stays where it was; with none, the first row takes it.
  if (SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) < 0) {
    LVITEMW focus = {};
    focus.stateMask = LVIS_FOCUSED;
    focus.state = LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&focus));
  }
}

void selectEntriesByKey(EntryListRoom& app, const std::vector<Text>& keys) {
  SelectionSnapshot snapshot;
  snapshot.selectedKeys = keys;
  if (!keys.empty()) snapshot.focusedKey = keys.front();
  restoreSelection(app, snapshot, true);
}

void fitNameColumn(EntryListRoom& app) { fitColumns(app, -1); }

void fitColumns(EntryListRoom& app, int dragged) {
  EntryListRoom& s = app;
  if (s.listView == nullptr || s.columnFitBusy) return;
  s.columnFitBusy = true;
  RECT client;
  GetClientRect(s.listView, &client);
  ColumnWidths widths = {};
  for (int column = 0; column < kListColumnCount; ++column)
    widths[column] = static_cast<int>(SendMessageW(s.listView, LVM_GETCOLUMNWIDTH, column, 0));
  const ColumnWidths fitted =
      FitColumnWidths(client.right - client.left, widths, dragged, CurrentDpi());
  for (int column = 0; column < kListColumnCount; ++column) {
    if (fitted[column] != widths[column])
      SendMessageW(s.listView, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(fitted[column], 0));
  }
  s.columnFitBusy = false;
}

LRESULT handleListNotify(EntryListRoom& app, NMHDR* notification) {
  EntryListRoom& s = app;
  switch (notification->code) {
    case LVN_ODFINDITEMW: {
      auto* find = reinterpret_cast<NMLVFINDITEMW*>(notification);
      if ((find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || find->lvfi.psz == nullptr)
        return -1;
      const TextView prefix(reinterpret_cast<const char16_t*>(find->lvfi.psz));
      return FindRowByNamePrefix(RowCount(app), find->iStart, prefix,
                                 [&](int row) -> const Text& { return entryAtRow(app, row)->name; });
    }
    case LVN_GETDISPINFOW: {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(notification);
      ++app.window.Counters().textRequests;
      LVITEMW& item = info->item;
      if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) return 0;
      StartupEntry* entry = entryAtRow(app, item.iItem);
      const Text text = entry != nullptr ? ColumnText(*entry, item.iSubItem) : Text();
      const size_t length = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
      std::copy_n(text.data(), length, reinterpret_cast<char16_t*>(item.pszText));
      item.pszText[length] = L'\0';
      return 0;
    }
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:
      if (!s.selectionRestoreBusy) {
        RepaintFocusMark(app);
        app.window.updateDetails();
        app.window.InvalidateBands();
      }
      return 0;
    case LVN_ITEMACTIVATE:
      app.window.DispatchCommand(kCommandProperties);
      return 0;
    case LVN_COLUMNCLICK: {
      const int column = reinterpret_cast<NMLISTVIEW*>(notification)->iSubItem;
      if (column != kNameColumn && column != kPublisherColumn) return 0;
      if (s.rows.sortColumn == column) {
        s.rows.sortDirection = -s.rows.sortDirection;
      } else {
        s.rows.sortColumn = column;
        s.rows.sortDirection = 1;
      }
      // The new order starts at its top, or keeps the focused row where it was on screen.
      const SelectionSnapshot snapshot = captureSelection(app);
      reorderShownRows(app);
      restoreSelection(app, snapshot, false);
      InvalidateRect(s.header, nullptr, TRUE);
      return 0;
    }
    case NM_CUSTOMDRAW:
      return CustomDraw(app, reinterpret_cast<NMLVCUSTOMDRAW*>(notification));
    default:
      return 0;
  }
}

}  // namespace

EntryList::EntryList(WindowServices& window) : room_(std::make_unique<EntryListRoom>(window)) {}
EntryList::~EntryList() = default;

void EntryList::Create(HWND mainWindow) {
  room_->mainWindow = mainWindow;
  createEntryList(*room_);
}

LRESULT EntryList::HandleNotify(NMHDR* notification) {
  return handleListNotify(*room_, notification);
}

StartupEntry* EntryList::EntryAtRow(int row) { return entryAtRow(*room_, row); }
std::vector<StartupEntry*> EntryList::SelectedEntries() { return selectedEntries(*room_); }
StartupEntry* EntryList::CurrentEntry() { return currentEntry(*room_); }
SelectionSnapshot EntryList::CaptureSelection() { return captureSelection(*room_); }
void EntryList::RebuildShownRows(bool resort) { rebuildShownRows(*room_, resort); }
void EntryList::RestoreSelection(const SelectionSnapshot& snapshot, bool ensureVisible) {
  restoreSelection(*room_, snapshot, ensureVisible);
}
void EntryList::SelectEntriesByKey(const std::vector<Text>& keys) {
  selectEntriesByKey(*room_, keys);
}
void EntryList::SelectAllRows() { selectAllRows(*room_); }
void EntryList::FitNameColumn() { fitNameColumn(*room_); }
void EntryList::FitColumns(int dragged) { fitColumns(*room_, dragged); }
void EntryList::ApplyColours() { applyListColours(*room_); }

void EntryList::ApplyDpi(int oldDpi, int newDpi) {
  EntryListRoom& s = *room_;
  applyListFonts(s);
  for (int column = 0; column < kListColumnCount; ++column) {
    const int width = static_cast<int>(SendMessageW(s.listView, LVM_GETCOLUMNWIDTH, column, 0));
    SendMessageW(s.listView, LVM_SETCOLUMNWIDTH, column,
                 MAKELPARAM(ColumnWidthAtDpi(width, oldDpi, newDpi), 0));
  }
  updateRowHeight(s);
  fitNameColumn(s);
}

HWND EntryList::window() const { return room_->listView; }
HWND EntryList::header() const { return room_->header; }
int EntryList::hotRow() const { return room_->hotRow; }
int EntryList::tooltipRow() const { return room_->tooltipRow; }
const Text& EntryList::tooltipText() const { return room_->listTooltipText; }

}  // namespace wisp::ui
