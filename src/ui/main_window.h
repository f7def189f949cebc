// The program's one top-level window and the state of its interface: start-up, layout,
// double-buffered painting, DPI changes, the timers, the worker's results and shutdown. The
// entry list inside it is entry_list.h's. Main thread only.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "changes/change_host.h"
#include "startup/scan/scan.h"
#include "ui/accessible_object.h"
#include "ui/window_host.h"
#include "ui_model/commands.h"
#include "ui_model/entry_details.h"
#include "ui_model/geometry.h"
#include "ui_model/keyboard_focus.h"
#include "ui_model/layout.h"
#include "ui_model/row_order.h"
#include "ui_model/work_progress.h"
#include "util/text.h"
#include "worker/worker.h"

namespace wisp::ui {

inline constexpr wchar_t kMainWindowClass[] = L"Wisp.MainWindow";
inline constexpr UINT_PTR kRebuildTimer = 2;    // one rebuild after a burst of worker results
inline constexpr UINT kRebuildDelayMs = 80;
inline constexpr UINT_PTR kTransientTimer = 3;  // clears the status line's short message
inline constexpr UINT kTransientMessageMs = 4000;
// Posted once the window is shown: the message about a refused offline folder.
inline constexpr UINT kStartupMessage = WM_APP + 10;
// Posted by assistive technology's default actions: open the "More" menu; switch the problem
// filter; (to the list) switch the entry of row wParam.
inline constexpr UINT kShowMoreMenuMessage = WM_APP + 11;
inline constexpr UINT kToggleProblemsMessage = WM_APP + 12;
inline constexpr UINT kSwitchRowMessage = WM_APP + 13;
inline constexpr int kListViewId = 1;
inline constexpr int kFilterBoxId = 2;
inline constexpr int kDetailsBoxId = 3;

// The single record of interface state; the rows' order and filters are in `rows`.
struct MainWindowState {
  HWND mainWindow = nullptr;
  HWND listView = nullptr;
  HWND header = nullptr;
  HWND filterBox = nullptr;
  HWND detailsBox = nullptr;  // the details band's read-only text, under the list
  HWND toolbarTooltip = nullptr;
  HWND listTooltip = nullptr;
  HACCEL accelerators = nullptr;
  HIMAGELIST rowHeightImages = nullptr;  // only sets the row height
  bool isAdministrator = false;
  RowView rows;
  int hotRow = -1;
  int tooltipRow = -2;
  int tooltipColumn = -2;
  Text listTooltipText;
  int hotButton = -1;
  int pressedButton = -1;
  bool cursorInProblemsArea = false;  // which of its two texts the status tooltip shows
  Text toolbarTooltipText;
  Text transientMessage;
  bool refreshPending = false;
  Rect toolbarBand, filterFrame, offlineBanner, statusBar, problemsArea;
  MainLayout layout;
  int flowModalDepth = 0;              // dialogs and menus of a flow being shown
  std::vector<LPARAM> heldScanResults;  // the worker's ScanResult records, in arrival order
  bool columnFitBusy = false;
  bool headerNotifyBusy = false;
  // Set while the selection is put back row by row: the bands are invalidated once after.
  bool selectionRestoreBusy = false;
  uint64_t rowsSignature = 0;  // RowSequenceSignature of the shown rows
  int focusMarkRow = -1;       // the row last painted with the focus bar's state
  int switchPressRow = -1;     // a press on this row's switch waits for its release
  int trackedColumn = -1;      // the column whose divider is being dragged
  bool showDetails = true;     // the details band is shown
  // While the main window itself has the keyboard focus: the painted part it stands for, the
  // toolbar (its button `focusedButton`) or the problem filter; List when neither.
  FocusPart bandFocus = FocusPart::List;
  int focusedButton = 0;
  std::vector<DetailLine> detailLines;  // of the current entry; empty without one
  Text detailsText;                     // what the band shows now
};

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

// The change layer's entry points, as the dispatcher calls them; tests put recorders here.
struct ChangeEntryPoints {
  using Flow = void (*)(changes::ChangeHost&);
  // By command id - kFirstCommand; null for the commands the window carries out itself.
  std::array<Flow, kLastCommand - kFirstCommand + 1> flows = {};
  void (*dropFiles)(changes::ChangeHost&, uintptr_t) = nullptr;
  bool (*confirmClose)(changes::ChangeHost&) = nullptr;
  bool (*hasDonationPage)() = nullptr;

  Flow FlowOf(int command) const {
    return command >= kFirstCommand && command <= kLastCommand ? flows[command - kFirstCommand]
                                                               : nullptr;
  }
};
// Every change command's entry point in src/changes/commands.h.
ChangeEntryPoints DefaultChangeEntryPoints();

// Where a slow worker is not waited for beyond this at shutdown.
inline constexpr uint32_t kWorkerStopWaitMs = 500;

// The window, its state, the worker and the scan. One exists at a time.
class Application final : public ScanView {
 public:
  Application();
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  MainWindowState state;
  WindowCounters counters;
  BackgroundWorker worker;
  ScanState scan;
  ProblemFolders problemFolders;
  bool workerStopped = false;  // the stop at WM_DESTROY ended the thread in time
  WindowHost host{*this};
  ChangeEntryPoints changeEntryPoints = DefaultChangeEntryPoints();
  Text startupMessage;  // said over the window once it is shown; empty: none
  // What assistive technology asks the window and the list (window_accessibility.h); the roots
  // go first, so that objects still held elsewhere are disconnected before the trees go.
  std::unique_ptr<AccessibleTree> windowTree, listTree;
  std::unique_ptr<AccessibleRoot> windowAccessible, listAccessible;

  // While a flow waits in a dialog or menu, the worker's full-scan results are held: a merge
  // would free task and service entries the flow still points at. They are merged after.
  void BeginFlowModal();
  void EndFlowModal();

  // ScanView: the scan has the list show what it changed.
  SelectionSnapshot TakeSelectionSnapshot() override;
  void RebuildShownRows(bool sort) override;
  void RestoreSelectionSnapshot(const SelectionSnapshot& snapshot) override;
  void SelectEntriesByKey(const std::vector<Text>& keys) override;
  void InvalidateBands() override;
  void RequestDeferredRebuild() override;

  // Keeps the selection across a rebuild of the shown rows, without scrolling.
  void refreshListView(bool resort);
  void layoutMainWindow();
  void updateWindowTitle();
  void DispatchCommand(int command);
  void showTransientMessage(const Text& text);
  // What the command rules look at now: the selection, offline, elevated.
  CommandContext commandContext();
  // The list's context menu for the current selection; the caller destroys it.
  HMENU BuildEntryMenu();
  // The menu of the list's empty space (Add, Refresh); the caller destroys it.
  HMENU BuildEmptyListMenu();
  // The background work still running, for the status line.
  WorkProgress workProgress() const;
  // The system's colours again (high contrast on or off), and everything repainted.
  void onSystemColoursChanged();
  // The "More" menu; the caller destroys it.
  HMENU BuildMoreMenu();
  // The list's context menu at a screen point, or below the focused row when asked for by
  // keyboard; the choice is dispatched.
  void ShowListContextMenu(int x, int y, bool byKeyboard);
  // The "More" menu under its button; the choice is dispatched.
  void ShowMoreMenu();
  // The details band's copy menu at a screen point (-1, -1: under the band's top left corner).
  void ShowDetailsMenu(int x, int y);
  // The band shows the current entry's details; called whenever the selection or the rows
  // change.
  void updateDetails();
  // Tracks a popup menu owned by the main window; the chosen id or 0.
  int TrackMenu(HMENU menu, UINT flags, int x, int y);
  // The folder prefixes that decide which unsigned files count as problems.
  const std::vector<Text>& ProblemFolderPrefixes();

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Paint();
  void OnDpiChanged(int newDpi, const RECT* suggested);
  void OnTimer(UINT_PTR id);
};

// What the start-up is given besides the show command.
struct StartOptions {
  std::wstring offlineWindowsFolder;  // a Windows folder to analyse offline; empty: this system
  void (*reportRejection)(const Text& reason) = nullptr;  // told when that folder is refused
  // The SID of the user whose hold to keep, passed by the restart elevated (which may run under
  // another account); empty, or one that is refused: this account's own.
  std::wstring holdUserSid;
};

// The process preparation and the window up to its first refresh, shown: the start-up
// sequence up to the message loop. Null when the main window cannot be created.
std::unique_ptr<Application> StartApplication(HINSTANCE instance, int showCommand,
                                              const StartOptions& options);
// Runs the message loop until the window is gone; the accelerators see every message first.
int RunMessageLoop(Application& application);

// The outer rectangle of the main window for `dpi` in `workArea`.
Rect MainWindowPlacement(int dpi, const Rect& workArea);

}  // namespace wisp::ui
