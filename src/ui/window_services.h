// What the parts of the main window (the entry list, the toolbar band, the accessibility trees,
// the change flows' host) ask of the window that holds them. The window implements it; a part
// sees this and its own state, never the window's other fields. Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "ui_model/commands.h"
#include "ui_model/layout.h"
#include "ui_model/row_order.h"
#include "ui_model/work_progress.h"
#include "util/text.h"

namespace wisp {
class ScanState;
}

namespace wisp::ui {

// Posted by assistive technology's default actions: open the "More" menu; switch the problem
// filter; (to the list) switch the entry of row wParam.
inline constexpr UINT kShowMoreMenuMessage = WM_APP + 11;
inline constexpr UINT kToggleProblemsMessage = WM_APP + 12;
inline constexpr UINT kSwitchRowMessage = WM_APP + 13;
inline constexpr int kListViewId = 1;
inline constexpr int kFilterBoxId = 2;
inline constexpr int kDetailsBoxId = 3;

// What the window counts of its own work, for tests and benchmarks.
struct WindowCounters {
  uint32_t rebuilds = 0;       // rebuilds of the shown rows
  uint32_t rowsPainted = 0;    // rows painted by the custom draw
  uint32_t textRequests = 0;   // LVN_GETDISPINFOW answered
  uint64_t firstPaintTick = 0;     // QueryPerformanceCounter at the first WM_PAINT
  uint64_t firstRowPaintTick = 0;  // and at the first painted row
  uint32_t waitCursors = 0;        // rebuilds that showed the wait cursor
  uint32_t menusTracked = 0;       // popup menus shown
  POINT lastMenuPoint = {};        // the screen point the last one was shown at
  UINT lastMenuFlags = 0;
};

class WindowServices {
 public:
  virtual HWND MainWindow() const = 0;
  virtual ScanState& Scan() = 0;
  // The rows' order and filters: the list shows them, the band's toggles and filter set them.
  virtual RowView& Rows() = 0;
  virtual const MainLayout& Layout() const = 0;
  virtual WindowCounters& Counters() = 0;
  virtual bool IsAdministrator() const = 0;
  virtual const std::vector<Text>& ProblemFolderPrefixes() = 0;
  virtual CommandContext commandContext() = 0;
  virtual WorkProgress workProgress() const = 0;
  virtual const Text& TransientMessage() const = 0;

  virtual void DispatchCommand(int command) = 0;
  virtual void ShowMoreMenu() = 0;
  virtual void ShowListContextMenu(int x, int y, bool byKeyboard) = 0;
  virtual void showTransientMessage(const Text& text) = 0;
  // Tracks a popup menu owned by the main window; the chosen id or 0.
  virtual int TrackMenu(HMENU menu, UINT flags, int x, int y) = 0;
  // Keeps the selection across a rebuild of the shown rows, without scrolling.
  virtual void refreshListView(bool resort) = 0;
  // Results have changed entries in place and wait for the deferred rebuild.
  virtual bool refreshPending() const = 0;
  // The toolbar band and the status line.
  virtual void InvalidateBands() = 0;
  // The selection or the rows changed: the details band follows.
  virtual void updateDetails() = 0;

  // The keyboard between the parts: Tab or Shift+Tab from the part that has the focus; the
  // list took the focus; Escape in the list clears the filter.
  virtual void TabFrom(bool forward) = 0;
  virtual void ListTookFocus() = 0;
  virtual void ClearFilter() = 0;
  // The list view and the details band's read-only box (null before they exist).
  virtual HWND ListWindow() const = 0;
  virtual HWND DetailsBox() const = 0;
  // Assistive technology: the focus of a band part told; the list's WM_GETOBJECT answered (0:
  // not by the program).
  virtual void NotifyBandFocus() = 0;
  virtual LRESULT AnswerListObject(WPARAM wParam, LPARAM lParam) = 0;

  // While a flow waits in a dialog or menu, the worker's full-scan results are held.
  virtual void BeginFlowModal() = 0;
  virtual void EndFlowModal() = 0;

 protected:
  ~WindowServices() = default;
};

}  // namespace wisp::ui
