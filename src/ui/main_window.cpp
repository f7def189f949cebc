/*
 * Builds the main window and connects its parts: the toolbar band, the entry list, the details
 * box, the scan and the worker. StartApplication sets up process, theme, window and controls in an
 * order where later steps use earlier ones, then starts the first scan. RunMessageLoop feeds
 * HandleMessage, which passes messages to the parts, while menu choices and accelerators meet in
 * DispatchCommand. Worker results come back as messages, and ResultsArrived gathers them into one
 * delayed list rebuild. The parts share `state_`; scan results that arrive during a flow's modal
 * dialog are held there until EndFlowModal.
 */
#include "ui/main_window.h"

#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <algorithm>

#include "offline/offline_loader.h"
#include "startup/hold_store.h"
#include "platform/system_text.h"
#include "startup/full_scan.h"
#include "worker/bounded_files.h"
#include <windowsx.h>

#include "changes/command_flows.h"
#include "changes/copy_to_clipboard.h"
#include "changes/save_list.h"
#include "ui/entry_list.h"
#include "ui/gdi_owners.h"
#include "ui/graphics.h"
#include "ui/popup_menu.h"
#include "ui/toolbar_band.h"
#include "ui/window_accessibility.h"
#include "ui_model/entry_rows.h"
#include "ui_model/menus.h"
#include "ui_model/contrast.h"
#include "ui_model/shapes.h"

namespace wisp::ui {

namespace {

constexpr WORD kIconResource = 1;
// Used both to create the window and to compute its outer size, which must agree or the client
// area comes out with the wrong size.
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

// In the counter's own units, not milliseconds: a difference has to be divided by
// QueryPerformanceFrequency to give seconds.
uint64_t PerformanceTick() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

// Membership of the token, not of the account: the filtered token of an administrator
// account is not an administrator's.
bool TokenIsAdministrator() {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  UniqueSid administrators;
  // Builds the SID of the built-in Administrators group, S-1-5-32-544. It has two sub-authorities,
  // so the six zeros after them are not used.
  if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, administrators.put()))
    return false;
  BOOL member = FALSE;
  // A null token means the one the calling thread runs under. In a filtered token the group is
  // present for denying only and `member` stays FALSE. If the check itself fails, the answer is
  // also no.
  const BOOL checked = CheckTokenMembership(nullptr, administrators.get(), &member);
  return checked && member;
}

// Registered once per process; a second start-up in the same process (the tests) finds it.
[[nodiscard]] bool RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowBase::Procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The class brush lives as long as the process.
  windowClass.hbrBackground = CreateSolidBrush(palette::kWindowBackground);
  // Both icons are loaded at the sizes the system asks for, so the large one need not be shrunk
  // for the title bar.
  windowClass.hIcon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                 GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  windowClass.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  windowClass.lpszClassName = kMainWindowClass;
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Lets the frame grow outward from a client area at 0,0, so left and top turn negative. If 800 by
// 600 becomes -8, -31, 808, 608, the outer size is 816 by 639.
Size OuterSize(Size client, int dpi) {
  RECT frame = {0, 0, client.width, client.height};
  AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, 0, static_cast<UINT>(dpi));
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// The details band's keys: Tab and Shift+Tab go on, Escape back to the list; its context menu
// is the program's copy menu.
}  // namespace

// Sees the edit control's messages before the control does. A case that returns 0 keeps the
// message from it; the rest goes on to DefSubclassProc. `data` is the Application handed over in
// CreateDetailsBox.
LRESULT Application::DetailsBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                    void* data) {
  Application& app = *static_cast<Application*>(data);
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        // The high bit of GetKeyState says the key is down, so the argument is true, meaning
        // forward, when Shift is up.
        app.band_.TabFrom((GetKeyState(VK_SHIFT) & 0x8000) == 0);
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        app.band_.MoveFocusTo(FocusPart::List);
        return 0;
      }
      if (wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) != 0) {
        SendMessageW(box, EM_SETSEL, 0, -1);
        return 0;
      }
      break;
    case WM_CHAR:
      // The characters that TranslateMessage makes from the keys handled above: Tab, Escape and,
      // as 1, Ctrl+A. They are swallowed because the edit control would otherwise get them as
      // input.
      if (wParam == L'\t' || wParam == 0x1B || wParam == 1) return 0;
      break;
    case WM_CONTEXTMENU:
      app.ShowDetailsMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    default:
      break;
  }
  return DefSubclassProc(box, message, wParam, lParam);
}

// The details band: a read-only text that can be selected and copied, and read by assistive
// technology as the real edit control it is.
void Application::CreateDetailsBox() {
  MainWindowState& s = state_;
  // Created hidden and with a token size: layoutMainWindow places it and shows it. ES_AUTOHSCROLL
  // keeps long lines, such as paths, from being wrapped.
  s.detailsBox = CreateWindowExW(
      0, L"EDIT", L"", WS_CHILD | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL,
      0, 0, 10, 10, window(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDetailsBoxId)),
      GetModuleHandleW(nullptr), nullptr);
  SendMessageW(s.detailsBox, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), FALSE);
  ApplyControlTheme(s.detailsBox, L"DarkMode_Explorer");
  SetWindowTextW(s.detailsBox, Wide(Text(kNoEntryDetailsText)));
  // Kept equal to what the box shows, since updateDetails compares with it to decide whether to
  // set the text.
  s.detailsText = kNoEntryDetailsText;
  (void)SubclassControl(s.detailsBox, DetailsBoxProc, this);
}

namespace {


// The caller owns the table. Letters are given as capitals because these are virtual-key codes,
// which do not depend on Shift or Caps Lock.
HACCEL CreateAccelerators() {
  ACCEL keys[] = {
      {FVIRTKEY | FCONTROL, 'N', kCommandAdd},
      {FVIRTKEY | FCONTROL, 'D', kCommandDelay},
      {FVIRTKEY | FCONTROL, 'F', kCommandFocusFilter},
      {FVIRTKEY, VK_F5, kCommandRefresh},
      {FVIRTKEY | FCONTROL, 'I', kCommandToggleDetails},
  };
  return CreateAcceleratorTableW(keys, ARRAYSIZE(keys));
}

}  // namespace

Rect MainWindowPlacement(int dpi, const Rect& workArea) {
  return PlaceMainWindow(workArea, OuterSize(StartClientSize(dpi), dpi));
}

// The worker only learns here what to read. Its thread starts in StartApplication, once there is a
// window to receive its results.
Application::Application() : worker_(&ReadTasksAndServices), scan_(worker_, *this) {}

Application::~Application() {
  // Results held for a flow that never returned are released with their entries, unmerged.
  for (LPARAM record : state_.heldScanResults) DestroyWorkerMessage(kScanResultMessage, record);
  // Emptied, so that a released record cannot be reached again by messages that still arrive while
  // the window is destroyed.
  state_.heldScanResults.clear();
  // Before the parts go: their controls' handlers point at them.
  DestroyOwnWindow();
}

void Application::ListTookFocus() {
  band_.ChildTookFocus();
  InvalidateBands();
}

void Application::NotifyBandFocus() { ui::NotifyBandFocus(Parts()); }

// Zero means there is no object to offer, as before CreateWindowAccessibility has run.
LRESULT Application::AnswerListObject(WPARAM wParam, LPARAM lParam) {
  return accessibility_.listAccessible != nullptr
             ? accessibility_.listAccessible->Answer(wParam, lParam)
             : 0;
}

// Runs `replace` between saving and restoring the selection, because the change can remove or move
// the rows it is read from. Entries named in `selectKeys` are selected last; an empty list leaves
// the restored selection alone.
void Application::ReplaceEntries(const std::function<void()>& replace,
                                 const std::vector<Text>& selectKeys) {
  const SelectionSnapshot snapshot = list_.CaptureSelection();
  replace();
  // A refresh or a merge can move an entry between the flagged and the other rows: sorted.
  list_.RebuildShownRows(true);
  list_.RestoreSelection(snapshot, false);
  if (!selectKeys.empty()) list_.SelectEntriesByKey(selectKeys);
  InvalidateBands();
}

// Marks the toolbar and the status bar alone for repainting, without the list or the details.
// Without a window there is nothing to mark.
void Application::InvalidateBands() {
  if (window() == nullptr) return;
  const RECT band = ToRECT(state_.layout.toolbarBand);
  const RECT status = ToRECT(state_.layout.statusBar);
  InvalidateRect(window(), &band, FALSE);
  InvalidateRect(window(), &status, FALSE);
}

// Gathers many results into one rebuild. The first starts the timer, and the next return early
// until it fires: 50 results within kRebuildDelayMs cost one rebuild. The timer is not restarted,
// so a steady stream cannot put the rebuild off forever.
void Application::ResultsArrived(bool failureNoted) {
  if (failureNoted) InvalidateBands();
  if (state_.refreshPending) return;
  state_.refreshPending = true;
  SetTimer(window(), kRebuildTimer, kRebuildDelayMs, nullptr);
}

void Application::refreshListView(bool resort) {
  const SelectionSnapshot snapshot = list_.CaptureSelection();
  list_.RebuildShownRows(resort);
  list_.RestoreSelection(snapshot, false);
  InvalidateBands();
}

const std::vector<Text>& Application::ProblemFolderPrefixes() {
  return problemFolders_.PrefixesFor(scan_.offlineTarget().get());
}

// Has to be called again when the target changes. An administrator looking at D:\Windows gets
// "Wisp (Administrator) - OFFLINE: D:\Windows (read-only)".
void Application::updateWindowTitle() {
  Text title = u"Wisp";
  if (state_.isAdministrator) title += u" (Administrator)";
  if (const OfflineTargetRef& target = scan_.offlineTarget())
    title += u" - OFFLINE: " + target->windowsFolder + u" (read-only)";
  SetWindowTextW(window(), Wide(title));
}

// Measures the labels and the font, computes every rectangle into `state_.layout`, then moves the
// controls to match. Painting and menu placement read that layout, so this must follow a change of
// size, DPI, details band or offline target.
void Application::layoutMainWindow() {
  MainWindowState& s = state_;
  RECT client = {};
  GetClientRect(window(), &client);
  std::array<int, kToggleButtonCount> labelWidths = {};
  TEXTMETRICW metrics = {};
  {
    const WindowDc dc(window());
    for (int i = 0; i < kToggleButtonCount; ++i)
      labelWidths[i] = TextWidth(dc.get(), kToolbarTable[kFirstToggleButton + i].label, UiFont());
    // TextWidth selects the font for itself and puts the old one back, so it is selected again
    // here for the metrics.
    const SelectedObject font(dc.get(), UiFont());
    GetTextMetricsW(dc.get(), &metrics);
  }

  // A height of 0 stands for hidden details. The layout then has an empty band, which hides the
  // box below.
  const int detailsHeight =
      s.showDetails ? DetailsBandHeight(metrics.tmHeight, CurrentDpi()) : 0;
  s.layout = LayoutMainWindow(client.right, client.bottom, CurrentDpi(),
                              scan_.offlineTarget() != nullptr, labelWidths, metrics.tmHeight,
                              detailsHeight);
  band_.PlaceFilterBox();
  const Rect& list = s.layout.list;
  MoveWindow(list_.window(), list.left, list.top, list.width(), list.height(), TRUE);
  // The list is created before the details box, so a size message in between finds the list but no
  // box yet.
  if (s.detailsBox != nullptr) {
    const Rect& band = s.layout.details;
    // The margin counts on both sides: at 96 DPI a band of 800 by 100 leaves 780 by 88 for the
    // box.
    const int margin = Scale(10), top = Scale(6);
    MoveWindow(s.detailsBox, band.left + margin, band.top + top, band.width() - 2 * margin,
               band.height() - 2 * top, TRUE);
    // SW_SHOWNA shows the box without activating it, so a new layout does not take the focus away.
    ShowWindow(s.detailsBox, band.empty() ? SW_HIDE : SW_SHOWNA);
  }
  // Comes after the list has been moved, as the column is fitted to the list's new width.
  list_.FitNameColumn();
  band_.PlaceTools();
  InvalidateRect(window(), nullptr, FALSE);
}

void Application::showTransientMessage(const Text& text) {
  state_.transientMessage = text;
  // Setting a timer that is already running starts it afresh, so a second message gets its full
  // time and is not cleared by the first one's timer.
  SetTimer(window(), kTransientTimer, kTransientMessageMs, nullptr);
  const RECT status = ToRECT(state_.layout.statusBar);
  InvalidateRect(window(), &status, FALSE);
}

// Fills the table through which commands reach the change flows. Commands that are not set here
// have no flow, among them those that RunWindowCommand carries out.
ChangeEntryPoints DefaultChangeEntryPoints() {
  ChangeEntryPoints points;
  const auto set = [&](int command, ChangeEntryPoints::Flow flow) {
    // The slot is the distance from kFirstCommand: command kFirstCommand + 3 uses slot 3. A
    // command below kFirstCommand would wrap to a huge index.
    points.flows[static_cast<size_t>(command - kFirstCommand)] = flow;
  };
  set(kCommandAdd, &changes::AddProgramFromDialog);
  set(kCommandDelete, &changes::DeleteSelectedEntries);
  set(kCommandToggle, &changes::ToggleSelectedEntries);
  set(kCommandDelay, &changes::DelaySelectedEntry);
  set(kCommandOpenFileLocation, &changes::OpenFileLocation);
  set(kCommandCommandPrompt, &changes::OpenCommandPromptHere);
  set(kCommandJumpToRegistry, &changes::JumpToRegistryEntry);
  set(kCommandProperties, &changes::ShowFileProperties);
  set(kCommandCopyPath, &changes::CopyEntryPath);
  set(kCommandSearchWeb, &changes::SearchWeb);
  set(kCommandRunAsAdministrator, &changes::RunAsAdministrator);
  set(kCommandDonate, &changes::OpenDonationPage);
  set(kCommandSaveList, &changes::SaveListToFile);
  points.dropFiles = &changes::HandleDroppedFiles;
  points.confirmClose = &changes::ConfirmClose;
  points.hasDonationPage = &changes::HasDonationPage;
  return points;
}

// What the menus need to know to offer their items. The list may not exist yet, and the selection
// is then empty. The pointers belong to the entry store and should not outlive the next
// replacement of entries.
CommandContext Application::commandContext() {
  CommandContext context;
  if (list_.window() != nullptr) {
    const std::vector<StartupEntry*> selected = list_.SelectedEntries();
    context.selected.assign(selected.begin(), selected.end());
  }
  context.offline = scan_.offlineTarget() != nullptr;
  context.isAdministrator = state_.isAdministrator;
  return context;
}

// Menu choices, toolbar commands sent as WM_COMMAND and accelerators end here. The rule is checked
// again at this point, because an accelerator arrives whether or not its button looks enabled. An
// unknown number does nothing but repaint the bands.
void Application::DispatchCommand(int command) {
  const CommandRow* row = FindCommand(command);
  if (row != nullptr && (row->run == RunRule::Always || CanRunCommand(command, runContext()))) {
    switch (row->runner) {
      case CommandRunner::Flow:
        if (const ChangeEntryPoints::Flow flow = changeEntryPoints.FlowOf(command)) flow(host_);
        break;
      case CommandRunner::Window:
        RunWindowCommand(command);
        break;
      case CommandRunner::Menu:
        break;  // "More" opens its menu at its button
    }
  }
  // The buttons' states and the counts may have changed.
  InvalidateBands();
}

// Adds to commandContext what the run rules also look at: the current entry and whether there is a
// donation page.
CommandContext Application::runContext() {
  CommandContext context = commandContext();
  if (list_.window() != nullptr) context.current = list_.CurrentEntry();
  context.hasDonationPage =
      changeEntryPoints.hasDonationPage != nullptr && changeEntryPoints.hasDonationPage();
  return context;
}

void Application::RunWindowCommand(int command) {
  // Toggle commands have a flag in `state_.rows`, and ToggleFlag gives null for all others.
  // Flipping one changes which rows are shown, so the list is rebuilt without sorting again.
  if (bool* toggle = ToggleFlag(state_.rows, command)) {
    *toggle = !*toggle;
    refreshListView(false);
    return;
  }
  switch (command) {
    case kCommandRefresh:
      scan_.Refresh();
      showTransientMessage(u"Refreshed");
      break;
    case kCommandFocusFilter:
      band_.FocusFilterBox();
      break;
    case kCommandToggleDetails:
      state_.showDetails = !state_.showDetails;
      // The focus leaves the box before the layout hides it, since a hidden window would go on
      // receiving the keys.
      if (!state_.showDetails && GetFocus() == state_.detailsBox) SetFocus(list_.window());
      layoutMainWindow();
      break;
    default:
      break;
  }
}

// The callers pass TPM_RETURNCMD, so the chosen number is returned and no WM_COMMAND follows; they
// dispatch it themselves. Zero means that the menu was dismissed or could not be shown. The
// counters record how it was opened.
int Application::TrackMenu(HMENU menu, UINT flags, int x, int y) {
  ++counters_.menusTracked;
  counters_.lastMenuPoint = {x, y};
  counters_.lastMenuFlags = flags;
  return static_cast<int>(TrackPopupMenuEx(menu, flags, x, y, window(), nullptr));
}

// `x` and `y` are screen coordinates and are ignored for the keyboard, where the menu opens at the
// focused row. With rows in the list, the keyboard always gets the entry menu.
void Application::ShowListContextMenu(int x, int y, bool byKeyboard) {
  if (byKeyboard) {
    const int focused = static_cast<int>(
        SendMessageW(list_.window(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    // The message reads the wanted part of the row from `left` before it overwrites the rectangle,
    // so LVIR_BOUNDS is input here.
    RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
    const bool known =
        focused >= 0 && SendMessageW(list_.window(), LVM_GETITEMRECT, focused, reinterpret_cast<LPARAM>(&bounds));
    const Rect row = FromRECT(bounds);
    const PointI at = KeyboardMenuPoint(known ? &row : nullptr, CurrentDpi());
    POINT point = {at.x, at.y};
    ClientToScreen(list_.window(), &point);
    x = point.x;
    y = point.y;
  }
  // Off the rows, what makes sense there: adding a program, refreshing.
  bool onEmptySpace = SendMessageW(list_.window(), LVM_GETITEMCOUNT, 0, 0) == 0;
  if (!byKeyboard && !onEmptySpace) {
    LVHITTESTINFO hit = {};
    hit.pt = {x, y};
    ScreenToClient(list_.window(), &hit.pt);
    RECT client;
    GetClientRect(list_.window(), &client);
    // The header covers the top of the list's client area, and no row is hit there either. With a
    // header 24 pixels high, a click at 10 is on the header and gets the entry menu, while one at
    // 30 below the last row gets the short menu.
    RECT header = {};
    GetWindowRect(list_.header(), &header);
    onEmptySpace = PtInRect(&client, hit.pt) && hit.pt.y >= header.bottom - header.top &&
                   SendMessageW(list_.window(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0;
  }
  const UniqueMenu menu(onEmptySpace ? BuildEmptyListMenu() : BuildEntryMenu());
  if (!menu) return;
  const int chosen = TrackMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y);
  if (chosen != 0) DispatchCommand(chosen);
}

HMENU Application::BuildEmptyListMenu() {
  return BuildDarkPopupMenu(EmptyListMenuItems(commandContext()));
}

// Looks up each requested path among the results, so a result for a path that is no longer
// requested does not count. Three requests with two answers give 2 of 3.
WorkProgress Application::workProgress() const {
  WorkProgress progress;
  progress.scanPending = !scan_.HasMergedLatestScan();
  progress.signaturesTotal = scan_.requestedSignatureChecks().size();
  for (const Text& path : scan_.requestedSignatureChecks())
    progress.signaturesDone += scan_.signatureResults().count(path);
  progress.probesTotal = scan_.requestedProbes().size();
  for (const Text& path : scan_.requestedProbes()) progress.probesDone += scan_.probeResults().count(path);
  return progress;
}

void Application::onSystemColoursChanged() {
  SystemColours colours;
  // While contrast is off, before and after, a change in the system's colours does not matter,
  // because the palette is drawn as it is.
  const bool on = ReadHighContrast(&colours);
  // Settings change often (the work area, the wallpaper): only a change of colours repaints.
  if (on == HighContrastActive() && (!on || colours == CurrentSystemColours())) return;
  // Set before the list is told, as ApplyColours and the repaint need the new colours.
  UseSystemColours(on, colours);
  if (list_.window() != nullptr) list_.ApplyColours();
  RedrawWindow(window(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

HMENU Application::BuildEntryMenu() {
  return BuildDarkPopupMenu(EntryMenuItems(commandContext(), list_.CurrentEntry()));
}

HMENU Application::BuildMoreMenu() {
  const bool donation =
      changeEntryPoints.hasDonationPage != nullptr && changeEntryPoints.hasDonationPage();
  return BuildDarkPopupMenu(MoreMenuItems(state_.isAdministrator, donation, state_.showDetails));
}

void Application::ShowMoreMenu() {
  const UniqueMenu menu(BuildMoreMenu());
  if (!menu) return;
  const Rect& button = state_.layout.toolbar.buttons[kMoreButton].rect;
  // With TPM_RIGHTALIGN the point is the menu's top right corner, so the menu hangs below the
  // button with their right edges in line.
  POINT corner = {button.right, button.bottom + Scale(2)};
  ClientToScreen(window(), &corner);
  const int chosen =
      TrackMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_RIGHTBUTTON, corner.x, corner.y);
  if (chosen != 0) DispatchCommand(chosen);
}

void Application::updateDetails() {
  MainWindowState& s = state_;
  if (s.detailsBox == nullptr) return;
  StartupEntry* entry = list_.window() != nullptr ? list_.CurrentEntry() : nullptr;
  s.detailLines = entry != nullptr ? EntryDetailLines(*entry, ProblemFolderPrefixes(),
                                                      HoldKeyText(HoldPlaceFor(*entry)))
                                   : std::vector<DetailLine>();
  Text text = DetailsText(s.detailLines);
  // Setting the text again would drop the user's selection and scroll position in the box, so the
  // same text is left alone. `detailLines` has been renewed by then in any case.
  if (text == s.detailsText) return;
  s.detailsText = std::move(text);
  SetWindowTextW(s.detailsBox, Wide(s.detailsText));
}

// The position -1, -1 means that the keyboard asked for the menu. It then opens a little inside
// the top left corner of the band.
void Application::ShowDetailsMenu(int x, int y) {
  MainWindowState& s = state_;
  if (x == -1 && y == -1) {
    POINT corner = {s.layout.details.left + Scale(24), s.layout.details.top + Scale(8)};
    ClientToScreen(window(), &corner);
    x = corner.x;
    y = corner.y;
  }
  // A copy, because the menu runs its own message loop: a timer or a result can renew
  // `detailLines` while it is open, and the chosen number must still match the lines it was built
  // from.
  const std::vector<DetailLine> lines = s.detailLines;
  const UniqueMenu menu(BuildDarkPopupMenu(DetailsCopyMenuItems(lines)));
  if (!menu) return;
  const int chosen = TrackMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y);
  const Text copied = DetailsCopyText(lines, chosen);
  if (!copied.empty() && changes::CopyTextToClipboard(host_, copied))
    showTransientMessage(u"Copied");
}

// Draws the whole client area into a memory bitmap and copies just the part that needs repainting,
// so no half-drawn state is seen. The child controls paint themselves, and WS_CLIPCHILDREN keeps
// this copy off them.
void Application::Paint() {
  MainWindowState& s = state_;
  PAINTSTRUCT paint;
  HDC target = BeginPaint(window(), &paint);
  // Zero stands for "not painted yet", so only the first paint is noted.
  if (counters_.firstPaintTick == 0) counters_.firstPaintTick = PerformanceTick();
  RECT client = {};
  GetClientRect(window(), &client);
  const PaintBuffer buffer(target, client.right, client.bottom);
  HDC dc = buffer.dc();
  FillSolid(dc, FromRECT(client), palette::kWindowBackground);

  band_.Paint(dc);
  if (!s.layout.details.empty()) {
    FillSolid(dc, s.layout.detailsDivider, palette::kDivider);
    FillSolid(dc, s.layout.details, palette::kBand);
  }

  const RECT& dirty = paint.rcPaint;
  BitBlt(target, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, dc,
         dirty.left, dirty.top, SRCCOPY);
  EndPaint(window(), &paint);
}

// The DPI is set first because the steps after it read it. CreateFonts deletes the old fonts, so
// the controls get the new ones right after it, and the layout comes last, when everything can be
// measured.
void Application::OnDpiChanged(int newDpi, const RECT* suggested) {
  MainWindowState& s = state_;
  const int oldDpi = CurrentDpi();
  SetCurrentDpi(newDpi);
  CreateFonts(newDpi);
  band_.ApplyFonts();
  SendMessageW(s.detailsBox, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE);
  band_.ApplyTooltipFont();
  list_.ApplyDpi(oldDpi, newDpi);
  // The system's proposal for the new size and place. Taking it keeps the window under the pointer
  // while it is dragged between monitors.
  if (suggested != nullptr) {
    SetWindowPos(window(), nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Called even though SetWindowPos may already have led to WM_SIZE, which does not come when the
  // size stays the same.
  layoutMainWindow();
}

void Application::OnTimer(UINT_PTR id) {
  if (id == kRebuildTimer) {
    // Windows timers repeat until they are stopped, and both of these are meant to fire once.
    KillTimer(window(), kRebuildTimer);
    // Cleared before the rebuild, so that a result arriving from now on starts a new timer.
    state_.refreshPending = false;
    // A result can move an entry between the flagged and the other rows: sort again.
    refreshListView(true);
  } else if (id == kTransientTimer) {
    KillTimer(window(), kTransientTimer);
    state_.transientMessage.clear();
    const RECT status = ToRECT(state_.layout.statusBar);
    InvalidateRect(window(), &status, FALSE);
  }
}

void Application::BeginFlowModal() { ++state_.flowModalDepth; }

// Only the outermost end releases the held results: a depth of 2 becomes 1 and returns, and 1
// becomes 0 and goes on. It must be called once for each BeginFlowModal.
void Application::EndFlowModal() {
  if (--state_.flowModalDepth > 0) return;
  std::vector<LPARAM> held;
  // Moved to a local list first, so that results held by a flow that begins meanwhile do not
  // change the list being walked.
  held.swap(state_.heldScanResults);
  for (LPARAM record : held) {
    // In order, after what is queued now; merged here when it cannot be posted.
    if (window() == nullptr || !IsWindow(window()) ||
        !PostMessageW(window(), kScanResultMessage, 0, record))
      (void)scan_.HandleWorkerMessage(kScanResultMessage, record);
  }
}

// Returning a value ends the handling; `break` goes on to DefWindowProcW. Worker messages are
// looked at before the switch.
LRESULT Application::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  MainWindowState& s = state_;
  HWND window = this->window();
  // A modal dialog delivers this window's messages too, and merging a scan then could change the
  // entries the flow is working with. The record stays owned by the held list until it is posted,
  // merged or destroyed.
  if (message == kScanResultMessage && s.flowModalDepth > 0) {
    s.heldScanResults.push_back(lParam);
    return 0;
  }
  if (scan_.HandleWorkerMessage(message, lParam)) return 0;
  switch (message) {
    case WM_DESTROY:
      // The worker is stopped while the window that receives its results still exists. The wait
      // has a limit, and its outcome is kept in `workerStopped_`.
      workerStopped_ = worker_.StopWorker(kWorkerStopWaitMs);
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // Size messages come during creation too, before there is a list to lay out.
      if (list_.window() != nullptr) layoutMainWindow();
      return 0;
    case WM_ACTIVATE:
      // Goes on to the default handling, which gives the window the focus; WM_SETFOCUS then hands
      // it to the list.
      if (list_.window() != nullptr) InvalidateRect(list_.window(), nullptr, FALSE);
      break;
    case WM_SETFOCUS:
      // The window itself keeps the focus only for the toolbar or the problem filter.
      if (band_.focus() != FocusPart::List) {
        InvalidateBands();
        return 0;
      }
      if (list_.window() != nullptr) SetFocus(list_.window());
      return 0;
    case WM_KILLFOCUS:
      if (band_.focus() != FocusPart::List) InvalidateBands();
      return 0;
    case WM_KEYDOWN:
      if (band_.OnKey(wParam)) return 0;
      break;
    case WM_CHAR:
      if (band_.focus() != FocusPart::List && (wParam == L' ' || wParam == L'\r' || wParam == L'\t'))
        return 0;  // used as keys; no beep
      break;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_QUERYENDSESSION:
      // Logoff or shutdown: everything switched off is in the hold already, so the session may
      // end at once, without a question that nobody might be there to answer.
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended any time after this returns; nothing is left to save.
      return 0;
    case WM_CLOSE:
      // Only what the hold does not keep would be lost; the flow asks about that alone.
      if (changeEntryPoints.confirmClose == nullptr || changeEntryPoints.confirmClose(host_))
        DestroyWindow(window);
      return 0;
    case WM_ERASEBKGND:
      // Claims that the background is erased. Paint covers the whole area, and erasing before it
      // would flicker.
      return 1;
    case WM_GETMINMAXINFO: {
      // The system wants the size with the frame, while the minimum is defined for the client
      // area.
      const Size minimum = OuterSize(MinimumClientSize(CurrentDpi()), CurrentDpi());
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = {minimum.width, minimum.height};
      return 0;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->hwndFrom == list_.window()) return list_.HandleNotify(header);
      if (band_.AnswerTooltip(header)) return 0;
      // The header's own notifications go to the list view, its parent (entry_list.cpp).
      return 0;
    }
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) == list_.window()) {
        // These macros keep the sign, so a point on a monitor left of or above the primary one
        // stays correct.
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        ShowListContextMenu(x, y, x == -1 && y == -1);
        return 0;
      }
      if (reinterpret_cast<HWND>(wParam) == s.detailsBox) {
        ShowDetailsMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
      }
      break;
    case WM_MEASUREITEM:
      if (reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlType == ODT_MENU &&
          measureMenuItem(window, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)))
        return TRUE;
      break;
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
      onSystemColoursChanged();
      break;
    case WM_MENUCHAR:
      // Owner-drawn items have no text that Windows could match with a typed letter, so the choice
      // is made here.
      return answerMenuChar(reinterpret_cast<HMENU>(lParam), LOWORD(wParam));
    case WM_DRAWITEM:
      if (reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->CtlType == ODT_MENU &&
          paintMenuItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)))
        return TRUE;
      break;
    case WM_SETCURSOR:
      // Child windows offer this message to their parent first, with their own handle in wParam.
      // They and the frame keep their own cursors.
      if (reinterpret_cast<HWND>(wParam) == window && LOWORD(lParam) == HTCLIENT) {
        POINT point;
        GetCursorPos(&point);
        ScreenToClient(window, &point);
        band_.SetCursorAt(point.x, point.y);
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE:
      band_.OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONDOWN:
      band_.OnButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      band_.OnButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSELEAVE:
      band_.OnMouseLeave();
      return 0;
    case WM_COMMAND:
      // The edit boxes' notifications are sorted out first. What remains counts as a command only
      // with a high word of 0, from a menu, or 1, from an accelerator: F5 arrives as
      // kCommandRefresh with 1.
      if (LOWORD(wParam) == kFilterBoxId && HIWORD(wParam) == EN_CHANGE) {
        band_.OnFilterChanged();
      } else if ((LOWORD(wParam) == kFilterBoxId || LOWORD(wParam) == kDetailsBoxId) &&
                 HIWORD(wParam) == EN_SETFOCUS) {
        band_.ChildTookFocus();  // a child has the focus now
        InvalidateBands();
      } else if (LOWORD(wParam) == kDetailsBoxId || LOWORD(wParam) == kFilterBoxId) {
        // other notifications of the two edit boxes
      } else if (HIWORD(wParam) == 0 || HIWORD(wParam) == 1) {
        DispatchCommand(LOWORD(wParam));
      }
      return 0;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_CTLCOLORSTATIC:
      // A read-only edit control asks for its colours with this message, not with WM_CTLCOLOREDIT.
      if (reinterpret_cast<HWND>(lParam) == s.detailsBox)
        return ColourEditControl(wParam, Themed(palette::kText), Themed(palette::kBand));
      break;
    case WM_CTLCOLOREDIT:
      return ColourEditControl(wParam, Themed(palette::kText), Themed(palette::kField));
    case WM_DROPFILES:
      // The flow releases the drop handle.
      if (changeEntryPoints.dropFiles != nullptr)
        changeEntryPoints.dropFiles(host_, static_cast<uintptr_t>(wParam));
      else
        DragFinish(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_GETOBJECT:
      if (accessibility_.windowAccessible != nullptr) {
        if (const LRESULT object = accessibility_.windowAccessible->Answer(wParam, lParam)) return object;
      }
      break;
    case kShowMoreMenuMessage:
      ShowMoreMenu();
      return 0;
    case kToggleProblemsMessage:
      band_.ToggleProblemFilter();
      return 0;
    case kStartupMessage:
      if (!startupMessage_.empty()) {
        // Taken out and cleared before the box opens, because the box delivers messages as well
        // and a second request must find nothing to show.
        const Text text = std::move(startupMessage_);
        startupMessage_.clear();
        host_.ShowMessage(u"Wisp", text);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Returns null when the window class or the window cannot be made. Most other failures are
// tolerated and leave the window with less to show.
std::unique_ptr<Application> StartApplication(HINSTANCE instance, int showCommand,
                                              const StartOptions& options) {
  // No system error boxes for missing media or unreadable files while entries are checked.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HeapSetInformation(nullptr, HeapEnableTerminationOnCorruption, nullptr, 0);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls = {sizeof controls,
                                   ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  auto app = std::make_unique<Application>();
  MainWindowState& s = app->state_;
  s.isAdministrator = TokenIsAdministrator();
  StartGraphics();
  {
    SystemColours colours;
    // Read before the window exists, so that its first painting already has the right colours.
    const bool highContrast = ReadHighContrast(&colours);
    UseSystemColours(highContrast, colours);
  }
  ChooseFontFace();
  InitDarkMode();

  HMONITOR monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT dpiX = 0, dpiY = 0;
  // The primary monitor's DPI is a first assumption for sizing the window. Where the window really
  // is becomes known after its creation, and the DPI is corrected there.
  SetCurrentDpi(SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX != 0
                    ? static_cast<int>(dpiX)
                    : kDefaultDpi);
  MONITORINFO monitorInfo = {};
  monitorInfo.cbSize = sizeof monitorInfo;
  Rect work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(monitor, &monitorInfo)) work = FromRECT(monitorInfo.rcWork);
  CreateFonts(CurrentDpi());

  if (!RegisterMainWindowClass(instance)) return nullptr;
  const Rect place = MainWindowPlacement(CurrentDpi(), work);
  HWND window = CreateWindowExW(WS_EX_ACCEPTFILES, kMainWindowClass, L"Wisp",
                                kWindowStyle | WS_CLIPCHILDREN, place.left, place.top,
                                place.width(), place.height(), nullptr, nullptr, instance,
                                app->CreationParameter());
  if (window == nullptr) return nullptr;
  const UINT windowDpi = GetDpiForWindow(window);
  // No control exists yet, so the fonts can be replaced here without any control still using the
  // old ones.
  if (windowDpi != 0 && static_cast<int>(windowDpi) != CurrentDpi()) {
    SetCurrentDpi(static_cast<int>(windowDpi));
    CreateFonts(CurrentDpi());
  }
  ApplyDarkTitleBar(window);
  app->updateWindowTitle();

  app->band_.CreateFilterBox(window);
  app->list_.Create(window);
  app->CreateDetailsBox();
  // Comes after the list and the edit boxes, which it is given through Parts().
  CreateWindowAccessibility(app->accessibility_, app->Parts());
  app->band_.CreateTooltip();
  DragAcceptFiles(window, TRUE);
  if (s.isAdministrator) {
    // Files dragged from an Explorer that is not elevated still arrive.
    for (UINT allowed : {UINT{WM_DROPFILES}, UINT{WM_COPYDATA}, UINT{0x0049} /* WM_COPYGLOBALDATA */})
      ChangeWindowMessageFilterEx(window, allowed, MSGFLT_ALLOW, nullptr);
  }
  s.accelerators.reset(CreateAccelerators());

  // Without a worker the window still lists what this thread reads; the tasks, services and
  // signatures stay pending.
  (void)app->worker_.StartWorker(platform::WindowHandle{reinterpret_cast<uintptr_t>(window)});
  if (!options.offlineWindowsFolder.empty()) {
    const Text folder(reinterpret_cast<const char16_t*>(options.offlineWindowsFolder.c_str()));
    // A folder on a drive or share that does not answer is rejected before it is opened.
    OfflineOpenResult opened;
    // An empty rejection means the folder may be opened, so the opening is skipped for one that
    // does not answer.
    opened.rejection = NotAnsweringFolderText(folder);
    if (opened.rejection.empty()) opened = OpenOfflineTarget(folder);
    if (opened.target) {
      // Set before the layout and the first Refresh, so that the layout knows of the target and
      // the first scan reads it instead of the running system.
      app->scan_.SetOfflineTarget(std::move(opened.target));
      app->updateWindowTitle();
    } else {
      app->startupMessage_ = opened.rejection;
      if (options.reportRejection != nullptr) options.reportRejection(opened.rejection);
    }
  }
  if (!options.holdUserSid.empty())
    (void)UseHoldOfUser(reinterpret_cast<const char16_t*>(options.holdUserSid.c_str()));
  app->layoutMainWindow();
  app->scan_.Refresh();

  // Started hidden or minimised without activation, say by a shortcut, the window would never
  // be seen: it is shown normally then.
  if (showCommand == SW_HIDE || showCommand == SW_SHOWMINNOACTIVE) showCommand = SW_SHOWNORMAL;
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  SetFocus(app->list_.window());
  // Posted rather than shown here, so that the message box opens from the message loop, over a
  // window that is already visible.
  if (!app->startupMessage_.empty()) PostMessageW(window, kStartupMessage, 0, 0);
  return app;
}

// There is no dialog handling of keys in this loop, so Tab and Escape reach the controls as plain
// key messages.
int RunMessageLoop(Application& application) {
  MSG message;
  BOOL result;
  while ((result = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    // A key that matches an accelerator is used up here, so the focused edit box does not see it.
    if (TranslateAcceleratorW(application.mainWindow(), application.accelerators(), &message))
      continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Zero is the end through WM_QUIT, whose value becomes the exit code. GetMessageW gives -1 on an
  // error, which also leaves the loop and returns 1.
  return result == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace wisp::ui
