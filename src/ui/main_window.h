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
#include "scan/scan.h"
#include "ui/entry_list.h"
#include "ui/toolbar_band.h"
#include "ui/window_accessibility.h"
#include "ui/window_base.h"
#include "ui/window_change_host.h"
#include "ui/window_owners.h"
#include "ui/window_services.h"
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

// What the window itself keeps; the list's and the band's state is theirs (entry_list.h,
// toolbar_band.h). The rows' order and filters are in `rows`.
struct MainWindowState {
  HWND detailsBox = nullptr;  // the details band's read-only text, under the list
  UniqueAccelerators accelerators;
  bool isAdministrator = false;
  RowView rows;
  Text transientMessage;
  bool refreshPending = false;
  MainLayout layout;
  int flowModalDepth = 0;              // dialogs and menus of a flow being shown
  std::vector<LPARAM> heldScanResults;  // the worker's ScanResult records, in arrival order
  bool showDetails = true;              // the details band is shown
  std::vector<DetailLine> detailLines;  // of the current entry; empty without one
  Text detailsText;                     // what the band shows now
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
// Every change command's entry point in src/changes/command_flows.h.
ChangeEntryPoints DefaultChangeEntryPoints();

// Where a slow worker is not waited for beyond this at shutdown.
inline constexpr uint32_t kWorkerStopWaitMs = 500;

struct StartOptions;
class Application;
std::unique_ptr<Application> StartApplication(HINSTANCE instance, int showCommand,
                                              const StartOptions& options);

// The window, its layout, timers and worker plumbing, and the parts inside it. One exists at a
// time.
class Application final : public WindowBase, public ScanView, private WindowServices {
 public:
  Application();
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  ChangeEntryPoints changeEntryPoints = DefaultChangeEntryPoints();

  // What the message loop, the tests and the benchmarks read.
  HWND mainWindow() const { return window(); }
  HACCEL accelerators() const { return state_.accelerators.get(); }
  ScanState& scan() { return scan_; }
  changes::ChangeHost& host() { return host_; }
  const WindowCounters& counters() const { return counters_; }
  const EntryList& list() const { return list_; }
  const ToolbarBand& band() const { return band_; }
  // The parts' own operations, for the tests and benchmarks that drive them directly.
  EntryList& list() { return list_; }
  ToolbarBand& band() { return band_; }
  const MainLayout& layout() const { return state_.layout; }
  const RowView& rows() const { return state_.rows; }
  // The view's toggles and filter, set directly (as the band does) before a refreshListView.
  RowView& rows() { return state_.rows; }
  bool showDetails() const { return state_.showDetails; }
  HWND detailsBox() const { return state_.detailsBox; }
  const Text& transientMessage() const { return state_.transientMessage; }
  bool refreshPending() const override { return state_.refreshPending; }
  size_t heldScanResultCount() const { return state_.heldScanResults.size(); }
  bool workerStopped() const { return workerStopped_; }
  // Whether the window takes the process for elevated; tests pretend either.
  void SetAdministrator(bool isAdministrator) { state_.isAdministrator = isAdministrator; }

  // While a flow waits in a dialog or menu, the worker's full-scan results are held: a merge
  // would free task and service entries the flow still points at. They are merged after.
  void BeginFlowModal() override;
  void EndFlowModal() override;

  // ScanView: around the scan's replacement of its entries, the list keeps its selection and
  // shows the new rows, once; answers that arrive arm one deferred rebuild (a failure among
  // them repaints the notice at once).
  void ReplaceEntries(const std::function<void()>& replace,
                      const std::vector<Text>& selectKeys) override;
  void ResultsArrived(bool failureNoted) override;
  void InvalidateBands() override;

  // Keeps the selection across a rebuild of the shown rows, without scrolling.
  void refreshListView(bool resort) override;
  void layoutMainWindow();
  void updateWindowTitle();
  void DispatchCommand(int command) override;
  void showTransientMessage(const Text& text) override;
  // What the command rules look at now: the selection, offline, elevated.
  CommandContext commandContext() override;
  // The list's context menu for the current selection; the caller destroys it.
  HMENU BuildEntryMenu();
  // The menu of the list's empty space (Add, Refresh); the caller destroys it.
  HMENU BuildEmptyListMenu();
  // The background work still running, for the status line.
  WorkProgress workProgress() const override;
  // The system's colours again (high contrast on or off), and everything repainted.
  void onSystemColoursChanged();
  // The "More" menu; the caller destroys it.
  HMENU BuildMoreMenu();
  // The list's context menu at a screen point, or below the focused row when asked for by
  // keyboard; the choice is dispatched.
  void ShowListContextMenu(int x, int y, bool byKeyboard) override;
  // The "More" menu under its button; the choice is dispatched.
  void ShowMoreMenu() override;
  // The details band's copy menu at a screen point (-1, -1: under the band's top left corner).
  void ShowDetailsMenu(int x, int y);
  // The band shows the current entry's details; called whenever the selection or the rows
  // change.
  void updateDetails() override;
  // Tracks a popup menu owned by the main window; the chosen id or 0.
  int TrackMenu(HMENU menu, UINT flags, int x, int y) override;
  // The folder prefixes that decide which unsigned files count as problems.
  const std::vector<Text>& ProblemFolderPrefixes() override;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend std::unique_ptr<Application> StartApplication(HINSTANCE, int, const StartOptions&);
  static LRESULT DetailsBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, void* data);

  // WindowServices: what the parts ask of the window.
  HWND MainWindow() const override { return window(); }
  ScanState& Scan() override { return scan_; }
  RowView& Rows() override { return state_.rows; }
  const MainLayout& Layout() const override { return state_.layout; }
  WindowCounters& Counters() override { return counters_; }
  bool IsAdministrator() const override { return state_.isAdministrator; }
  const Text& TransientMessage() const override { return state_.transientMessage; }
  void TabFrom(bool forward) override { band_.TabFrom(forward); }
  void ListTookFocus() override;
  void ClearFilter() override { band_.ClearFilter(); }
  HWND ListWindow() const override { return list_.window(); }
  HWND DetailsBox() const override { return state_.detailsBox; }
  void NotifyBandFocus() override;
  LRESULT AnswerListObject(WPARAM wParam, LPARAM lParam) override;

  // The dispatcher's context: commandContext with the current entry and the donation page.
  CommandContext runContext();
  // The commands the window carries out itself (CommandRunner::Window).
  void RunWindowCommand(int command);
  void CreateDetailsBox();
  void Paint();
  void OnDpiChanged(int newDpi, const RECT* suggested);
  void OnTimer(UINT_PTR id);
  WindowParts Parts() { return {*this, list_, band_}; }

  MainWindowState state_;
  WindowCounters counters_;
  BackgroundWorker worker_;
  ScanState scan_;
  ProblemFolders problemFolders_;
  EntryList list_{*this};
  ToolbarBand band_{*this};
  WindowChangeHost host_{*this, list_};
  bool workerStopped_ = false;  // the stop at WM_DESTROY ended the thread in time
  Text startupMessage_;  // said over the window once it is shown; empty: none
  // What assistive technology asks the window and the list.
  WindowAccessibility accessibility_;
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
// Runs the message loop until the window is gone; the accelerators see every message first.
int RunMessageLoop(Application& application);

// The outer rectangle of the main window for `dpi` in `workArea`.
Rect MainWindowPlacement(int dpi, const Rect& workArea);

}  // namespace wisp::ui
