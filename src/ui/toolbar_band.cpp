#include "ui/toolbar_band.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/system_text.h"
#include "scan/scan.h"
#include "ui/gdi_owners.h"
#include "ui/graphics.h"
#include "ui/window_base.h"
#include "ui_model/contrast.h"
#include "ui_model/shapes.h"
#include "ui_model/status_line.h"
#include "ui_model/work_progress.h"

namespace wisp::ui {

// The band's own state: nothing outside toolbar_band.cpp reads or writes it.
struct ToolbarBandRoom {
  explicit ToolbarBandRoom(WindowServices& services)
      : window(services), rows(services.Rows()), layout(services.Layout()) {}

  WindowServices& window;
  RowView& rows;              // the window's: the toggles and the filter set them
  const MainLayout& layout;  // the window's, laid out again at each resize
  HWND mainWindow = nullptr;
  HWND filterBox = nullptr;
  HWND toolbarTooltip = nullptr;
  int hotButton = -1;
  int pressedButton = -1;
  bool cursorInProblemsArea = false;  // which of its two texts the status tooltip shows
  Text toolbarTooltipText;
  Rect problemsArea;
  // While the main window itself has the keyboard focus: the painted part it stands for, the
  // toolbar (its button `focusedButton`) or the problem filter; List when neither.
  FocusPart bandFocus = FocusPart::List;
  int focusedButton = 0;
};

namespace {

void focusFilterBox(ToolbarBandRoom& app);
void tabFrom(ToolbarBandRoom& app, bool forward);
void toggleProblemFilter(ToolbarBandRoom& app);
void setBandCursor(ToolbarBandRoom& app, int x, int y);

constexpr UINT kLine = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP;

bool Contains(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void InvalidateToolbar(ToolbarBandRoom& app) {
  const RECT band = ToRECT(app.layout.toolbarBand);
  InvalidateRect(app.mainWindow, &band, FALSE);
}

const ToolbarButtons& Buttons(const ToolbarBandRoom& app) { return app.layout.toolbar.buttons; }

}  // namespace

bool* ToggleFlag(RowView& rows, int command) {
  switch (command) {
    case kCommandShowPrograms: return &rows.showPrograms;
    case kCommandShowTasks: return &rows.showTasks;
    case kCommandShowServices: return &rows.showServices;
    case kCommandShowSystem: return &rows.showSystem;
    case kCommandHideMicrosoft: return &rows.hideMicrosoft;
    default: return nullptr;
  }
}

namespace {

// The keyboard focus on a painted part: an accent ring just inside its rectangle.
void PaintFocusRing(HDC dc, const Rect& rect, float radius) {
  DrawRoundedRectangle(dc, rect, radius, kNoColour, palette::kAccent);
}

bool BandHasFocus(ToolbarBandRoom& app, FocusPart part) {
  return app.bandFocus == part && GetFocus() == app.mainWindow;
}

void PaintButtons(ToolbarBandRoom& app, HDC dc, const CommandContext& context) {
  const ToolbarBandRoom& s = app;
  const int dpi = CurrentDpi();
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    if (i == kToolbarSeparator) continue;
    const ToolbarButton& button = Buttons(app)[static_cast<size_t>(i)];
    const bool available = isCommandAvailable(button.commandId, context);
    const bool* flag = ToggleFlag(app.rows, button.commandId);
    ToolbarButtonLook look =
        LookOfToolbarButton(button, available, i == s.hotButton, i == s.pressedButton,
                            flag != nullptr && *flag, needsAdministrator(button.commandId, context), dpi);
    // On the highlight, a toggle that is on is labelled in the highlight's text colour.
    if (HighContrastActive() && flag != nullptr && *flag)
      look.foreground = CurrentSystemColours().highlightText;
    if (look.background != kNoColour)
      DrawRoundedRectangle(dc, button.rect, static_cast<float>(Scale(6)), look.background, kNoColour);
    if (i == s.focusedButton && BandHasFocus(app, FocusPart::Toolbar))
      PaintFocusRing(dc, button.rect, static_cast<float>(Scale(6)));
    if (button.label != nullptr) {
      DrawTextLine(dc, button.label, button.rect, look.foreground, UiFont(), kLine | DT_CENTER);
      continue;
    }
    DrawVectorIcon(dc, button.icon, static_cast<float>(look.icon.left),
                   static_cast<float>(look.icon.top), static_cast<float>(look.icon.width()),
                   look.foreground, 1.3f);
    if (look.shield)
      DrawVectorIcon(dc, static_cast<int>(VectorIcon::Shield), static_cast<float>(look.shieldIcon.left),
                     static_cast<float>(look.shieldIcon.top),
                     static_cast<float>(look.shieldIcon.width()), palette::kWarning, 1.5f);
  }
}

void PaintFilterFrame(ToolbarBandRoom& app, HDC dc) {
  const ToolbarBandRoom& s = app;
  if (s.layout.toolbar.filterFrame.empty()) return;
  const bool focused = GetFocus() == s.filterBox;
  DrawRoundedRectangle(dc, s.layout.toolbar.filterFrame, static_cast<float>(Scale(6)), palette::kField,
                       focused ? palette::kAccent : palette::kDivider);
  const int icon = Scale(14);
  DrawVectorIcon(dc, static_cast<int>(VectorIcon::Search),
                 static_cast<float>(s.layout.toolbar.filterFrame.left + Scale(10)),
                 static_cast<float>((s.layout.toolbar.filterFrame.top + s.layout.toolbar.filterFrame.bottom - icon) / 2),
                 static_cast<float>(icon), palette::kDimText, 1.5f);
}

void PaintOfflineBanner(ToolbarBandRoom& app, HDC dc) {
  const ToolbarBandRoom& s = app;
  const OfflineTargetRef& target = app.window.Scan().offlineTarget();
  if (s.layout.offlineBanner.empty() || !target) return;
  FillSolid(dc, s.layout.offlineBanner, palette::kAccentDark);
  Rect text = s.layout.offlineBanner;
  text.left += Scale(12);
  DrawTextLine(dc, OfflineBannerText(target->windowsFolder), text, palette::kAccent,
               UiSemiboldFont(), DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
}

void PaintStatusLine(ToolbarBandRoom& app, HDC dc) {
  ToolbarBandRoom& s = app;
  const Rect& bar = s.layout.statusBar;
  FillSolid(dc, bar, palette::kBand);
  FillSolid(dc, s.layout.bottomDivider, palette::kDivider);
  const StatusCounts counts = CountEntries(app.window.Scan().entries(), app.window.ProblemFolderPrefixes());
  const StatusTexts texts = StatusLineTexts(
      counts, static_cast<int32_t>(s.rows.shownRows.size()), IsListNarrowed(s.rows));
  const bool notice = !app.window.Scan().mainSourceErrors().empty() || !app.window.Scan().workerSourceErrors().empty();
  const StatusLineGeometry g = LayoutStatusLine(
      bar, s.layout.toolbarBand.width(), TextWidth(dc, texts.counts, UiFont()),
      TextWidth(dc, texts.problems, UiFont()), TextWidth(dc, texts.shown, UiFont()),
      notice ? TextWidth(dc, kSourcesUnreadableNotice, UiFont()) : 0, CurrentDpi());
  s.problemsArea = g.problemsArea;
  const auto at = [&](int x) { return Rect{x, bar.top, bar.right, bar.bottom}; };
  DrawTextLine(dc, texts.counts, at(g.countsX), palette::kDimText, UiFont(), kLine | DT_LEFT);
  if (s.rows.showOnlyProblems)
    DrawRoundedRectangle(dc, g.problemsArea, static_cast<float>(Scale(4)),
                         ProblemPillColour(counts.problems), kNoColour);
  DrawTextLine(dc, texts.problems, at(g.problemsX), ProblemCountColour(counts.problems), UiFont(),
               kLine | DT_LEFT);
  if (BandHasFocus(app, FocusPart::Problems))
    PaintFocusRing(dc, g.problemsArea, static_cast<float>(Scale(4)));
  if (!texts.shown.empty())
    DrawTextLine(dc, texts.shown, at(g.shownX), palette::kDimText, UiFont(), kLine | DT_LEFT);
  const Text progress = ProgressText(app.window.workProgress());
  if (!s.window.TransientMessage().empty()) {
    if (!g.message.empty())
      DrawTextLine(dc, s.window.TransientMessage(), g.message, palette::kText, UiFont(),
                   DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_END_ELLIPSIS);
  } else if (!progress.empty()) {
    // The background work, counted, where the messages go.
    if (!g.message.empty())
      DrawTextLine(dc, progress, g.message, palette::kDimText, UiFont(),
                   DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_END_ELLIPSIS);
  } else if (notice && !g.notice.empty()) {
    DrawTextLine(dc, kSourcesUnreadableNotice, g.notice, palette::kDimText, UiFont(),
                 DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    FillCircle(dc, g.noticeDotX, g.noticeDotY, g.noticeDotRadius, palette::kWarning);
  }
}

// The tooltip of the status line shows one of two texts inside the problem count and another
// outside: crossing its edge asks the tooltip for the text again.
void TrackProblemsArea(ToolbarBandRoom& app, int x, int y) {
  ToolbarBandRoom& s = app;
  const bool inside = Contains(s.problemsArea, x, y);
  if (inside == s.cursorInProblemsArea) return;
  s.cursorInProblemsArea = inside;
  if (s.toolbarTooltip != nullptr) SendMessageW(s.toolbarTooltip, TTM_UPDATE, 0, 0);
}

// Tab, Enter or Down in the filter box: into the list, on its first row when none has the
// focus yet.
void FocusList(ToolbarBandRoom& app) {
  HWND list = app.window.ListWindow();
  SetFocus(list);
  const int focused =
      static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (focused >= 0 || SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) <= 0) return;
  LVITEMW item = {};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
  SendMessageW(list, LVM_SETSELECTIONMARK, 0, 0);
}

LRESULT FilterBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, void* data) {
  ToolbarBandRoom& app = *static_cast<ToolbarBandRoom*>(data);
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      const RECT frame = ToRECT(app.layout.toolbar.filterFrame);
      InvalidateRect(app.mainWindow, &frame, FALSE);
      break;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        SetWindowTextW(box, L"");  // its EN_CHANGE clears the filter
        return 0;
      }
      if (wParam == VK_TAB && (GetKeyState(VK_SHIFT) & 0x8000) != 0) {
        tabFrom(app, false);
        return 0;
      }
      if (wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) != 0) {
        SendMessageW(box, EM_SETSEL, 0, -1);
        return 0;
      }
      if (wParam == VK_TAB || wParam == VK_RETURN || wParam == VK_DOWN) {
        FocusList(app);
        return 0;
      }
      break;
    case WM_CHAR:
      // No beep; Ctrl+A arrives as 1.
      if (wParam == L'\t' || wParam == L'\r' || wParam == 0x1B || wParam == 1) return 0;
      break;
    default:
      break;
  }
  return DefSubclassProc(box, message, wParam, lParam);
}


void paintBands(ToolbarBandRoom& app, HDC dc) {
  ToolbarBandRoom& s = app;
  FillSolid(dc, s.layout.toolbarBand, palette::kBand);
  FillSolid(dc, s.layout.topDivider, palette::kDivider);
  PaintButtons(app, dc, app.window.commandContext());
  PaintFilterFrame(app, dc);
  PaintOfflineBanner(app, dc);
  PaintStatusLine(app, dc);
}

void onBandMouseMove(ToolbarBandRoom& app, int x, int y) {
  ToolbarBandRoom& s = app;
  const int hot = ToolbarButtonAt(Buttons(app), x, y);
  if (hot != s.hotButton) {
    s.hotButton = hot;
    InvalidateToolbar(app);
    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, s.mainWindow, 0};
    TrackMouseEvent(&track);
  }
  TrackProblemsArea(app, x, y);
  setBandCursor(app, x, y);
}

void onBandButtonDown(ToolbarBandRoom& app, int x, int y) {
  ToolbarBandRoom& s = app;
  const int index = ToolbarButtonAt(Buttons(app), x, y);
  if (index >= 0) {
    if (!isCommandAvailable(Buttons(app)[static_cast<size_t>(index)].commandId, app.window.commandContext()))
      return;
    s.pressedButton = index;
    SetCapture(s.mainWindow);
    InvalidateToolbar(app);
    return;
  }
  // The frame around the box, with its search icon, is part of the filter too.
  if (Contains(s.layout.toolbar.filterFrame, x, y)) focusFilterBox(app);
}

void onBandButtonUp(ToolbarBandRoom& app, int x, int y) {
  ToolbarBandRoom& s = app;
  const int pressed = s.pressedButton;
  s.pressedButton = -1;
  if (GetCapture() == s.mainWindow) ReleaseCapture();
  InvalidateToolbar(app);
  if (pressed < 0) {
    if (Contains(s.problemsArea, x, y)) toggleProblemFilter(app);
    return;
  }
  // A press released over another button, or off the buttons, runs nothing.
  if (ToolbarButtonAt(Buttons(app), x, y) != pressed) return;
  if (pressed == kMoreButton) app.window.ShowMoreMenu();
  else app.window.DispatchCommand(Buttons(app)[static_cast<size_t>(pressed)].commandId);
}

void onBandMouseLeave(ToolbarBandRoom& app) {
  ToolbarBandRoom& s = app;
  s.cursorInProblemsArea = false;
  if (s.hotButton < 0) return;
  s.hotButton = -1;
  InvalidateToolbar(app);
}

void setBandCursor(ToolbarBandRoom& app, int x, int y) {
  const bool hand =
      ToolbarButtonAt(Buttons(app), x, y) >= 0 || Contains(app.problemsArea, x, y);
  SetCursor(LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
}

const Text& toolbarTooltipTextFor(ToolbarBandRoom& app, UINT toolId) {
  ToolbarBandRoom& s = app;
  if (toolId == static_cast<UINT>(kStatusLineTool)) {
    POINT point;
    GetCursorPos(&point);
    ScreenToClient(s.mainWindow, &point);
    s.toolbarTooltipText =
        StatusTooltipText(Contains(s.problemsArea, point.x, point.y), s.rows.showOnlyProblems,
                          app.window.Scan().mainSourceErrors(), app.window.Scan().workerSourceErrors());
  } else {
    s.toolbarTooltipText = ToolbarTooltipText(static_cast<int>(toolId), app.window.commandContext());
  }
  return s.toolbarTooltipText;
}

void subclassFilterBox(ToolbarBandRoom& app) {
  (void)SubclassControl(app.filterBox, FilterBoxProc, &app);
}

void onFilterChanged(ToolbarBandRoom& app) {
  ToolbarBandRoom& s = app;
  const int length = GetWindowTextLengthW(s.filterBox);
  std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
  const int copied = GetWindowTextW(s.filterBox, text.data(), static_cast<int>(text.size()));
  s.rows.filterText = ToLower(TextView(reinterpret_cast<const char16_t*>(text.data()),
                                       static_cast<size_t>(std::max(copied, 0))));
  app.window.refreshListView(false);
}

void focusFilterBox(ToolbarBandRoom& app) {
  SetFocus(app.filterBox);
  SendMessageW(app.filterBox, EM_SETSEL, 0, -1);
  app.window.InvalidateBands();
}

FocusPart currentFocusPart(ToolbarBandRoom& app) {
  const ToolbarBandRoom& s = app;
  HWND focus = GetFocus();
  if (focus == s.filterBox) return FocusPart::Filter;
  if (focus == s.window.DetailsBox() && s.window.DetailsBox() != nullptr) return FocusPart::Details;
  if (focus == s.mainWindow && s.bandFocus != FocusPart::List) return s.bandFocus;
  return FocusPart::List;
}

void moveFocusTo(ToolbarBandRoom& app, FocusPart part) {
  ToolbarBandRoom& s = app;
  switch (part) {
    case FocusPart::Toolbar:
    case FocusPart::Problems:
      s.bandFocus = part;
      if (part == FocusPart::Toolbar &&
          (s.focusedButton < 0 || Buttons(app)[static_cast<size_t>(s.focusedButton)].commandId == 0))
        s.focusedButton = FirstToolbarFocus(Buttons(app));
      SetFocus(s.mainWindow);
      app.window.NotifyBandFocus();
      break;
    case FocusPart::Filter:
      s.bandFocus = FocusPart::List;
      focusFilterBox(app);
      break;
    case FocusPart::Details:
      s.bandFocus = FocusPart::List;
      if (s.window.DetailsBox() != nullptr && IsWindowVisible(s.window.DetailsBox())) {
        SetFocus(s.window.DetailsBox());
        break;
      }
      [[fallthrough]];
    case FocusPart::List:
      s.bandFocus = FocusPart::List;
      SetFocus(s.window.ListWindow());
      break;
  }
  app.window.InvalidateBands();
}

void tabFrom(ToolbarBandRoom& app, bool forward) {
  const bool details = app.window.DetailsBox() != nullptr && IsWindowVisible(app.window.DetailsBox());
  moveFocusTo(app, NextFocusPart(currentFocusPart(app), forward, details));
}

void toggleProblemFilter(ToolbarBandRoom& app) {
  ToolbarBandRoom& s = app;
  s.rows.showOnlyProblems = !s.rows.showOnlyProblems;
  app.window.refreshListView(false);
  if (s.toolbarTooltip != nullptr) SendMessageW(s.toolbarTooltip, TTM_UPDATE, 0, 0);
}

bool onBandKey(ToolbarBandRoom& app, WPARAM key) {
  ToolbarBandRoom& s = app;
  const FocusPart part = currentFocusPart(app);
  if (part != FocusPart::Toolbar && part != FocusPart::Problems) return false;
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  switch (key) {
    case VK_TAB:
      tabFrom(app, !shift);
      return true;
    case VK_ESCAPE:
      moveFocusTo(app, FocusPart::List);
      return true;
    case VK_SPACE:
    case VK_RETURN:
      if (part == FocusPart::Problems) {
        toggleProblemFilter(app);
      } else if (s.focusedButton == kMoreButton) {
        app.window.ShowMoreMenu();
      } else if (s.focusedButton >= 0) {
        app.window.DispatchCommand(Buttons(app)[static_cast<size_t>(s.focusedButton)].commandId);
      }
      app.window.InvalidateBands();
      return true;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
      if (part != FocusPart::Toolbar) return true;
      s.focusedButton = key == VK_HOME  ? FirstToolbarFocus(Buttons(app))
                        : key == VK_END ? LastToolbarFocus(Buttons(app))
                                        : NextToolbarFocus(Buttons(app), s.focusedButton,
                                                           key == VK_LEFT ? -1 : 1);
      InvalidateToolbar(app);
      app.window.NotifyBandFocus();
      return true;
    default:
      return false;
  }
}

HWND CreateTooltip(HWND owner) {
  return CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                         WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0, owner, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

void CreateFilterBox(ToolbarBandRoom& s) {
  s.filterBox = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                                0, 0, 10, 10, s.mainWindow,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFilterBoxId)),
                                GetModuleHandleW(nullptr), nullptr);
  SendMessageW(s.filterBox, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), FALSE);
  SendMessageW(s.filterBox, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"Search"));
  ApplyControlTheme(s.filterBox, L"DarkMode_Explorer");
  subclassFilterBox(s);
}

void CreateToolbarTooltip(ToolbarBandRoom& s) {
  s.toolbarTooltip = CreateTooltip(s.mainWindow);
  ApplyControlTheme(s.toolbarTooltip, L"DarkMode_Explorer");
  SendMessageW(s.toolbarTooltip, TTM_SETMAXTIPWIDTH, 0, Scale(520));
  SendMessageW(s.toolbarTooltip, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), FALSE);
}

// Updates a tool's rectangle, adding the tool when it does not exist yet.
void PlaceTool(HWND tooltip, HWND window, UINT id, const Rect& rect) {
  TOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.hwnd = window;
  tool.uId = id;
  tool.rect = ToRECT(rect);
  TOOLINFOW existing = tool;
  if (SendMessageW(tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&existing))) {
    SendMessageW(tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    return;
  }
  tool.uFlags = TTF_SUBCLASS;
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace

ToolbarBand::ToolbarBand(WindowServices& window)
    : room_(std::make_unique<ToolbarBandRoom>(window)) {}
ToolbarBand::~ToolbarBand() = default;

void ToolbarBand::CreateFilterBox(HWND mainWindow) {
  room_->mainWindow = mainWindow;
  ui::CreateFilterBox(*room_);
}

void ToolbarBand::CreateTooltip() { CreateToolbarTooltip(*room_); }

void ToolbarBand::PlaceFilterBox() {
  const Rect& box = room_->layout.toolbar.filterBox;
  MoveWindow(room_->filterBox, box.left, box.top, box.width(), box.height(), TRUE);
}

void ToolbarBand::PlaceTools() {
  ToolbarBandRoom& s = *room_;
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    if (i != kToolbarSeparator)
      PlaceTool(s.toolbarTooltip, s.mainWindow, static_cast<UINT>(i),
                s.layout.toolbar.buttons[i].rect);
  }
  PlaceTool(s.toolbarTooltip, s.mainWindow, kStatusLineTool, s.layout.statusBar);
}

void ToolbarBand::ApplyFonts() {
  SendMessageW(room_->filterBox, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE);
}
void ToolbarBand::ApplyTooltipFont() {
  SendMessageW(room_->toolbarTooltip, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE);
}

void ToolbarBand::Paint(HDC dc) { paintBands(*room_, dc); }
void ToolbarBand::OnMouseMove(int x, int y) { onBandMouseMove(*room_, x, y); }
void ToolbarBand::OnButtonDown(int x, int y) { onBandButtonDown(*room_, x, y); }
void ToolbarBand::OnButtonUp(int x, int y) { onBandButtonUp(*room_, x, y); }
void ToolbarBand::OnMouseLeave() { onBandMouseLeave(*room_); }
void ToolbarBand::SetCursorAt(int x, int y) { setBandCursor(*room_, x, y); }

bool ToolbarBand::AnswerTooltip(NMHDR* notification) {
  if (notification->hwndFrom != room_->toolbarTooltip || notification->code != TTN_GETDISPINFOW)
    return false;
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(notification);
  info->szText[0] = L'\0';
  info->lpszText = const_cast<wchar_t*>(
      Wide(toolbarTooltipTextFor(*room_, static_cast<UINT>(info->hdr.idFrom))));
  return true;
}

void ToolbarBand::OnFilterChanged() { onFilterChanged(*room_); }
void ToolbarBand::FocusFilterBox() { focusFilterBox(*room_); }
void ToolbarBand::ClearFilter() {
  if (GetWindowTextLengthW(room_->filterBox) > 0) SetWindowTextW(room_->filterBox, L"");
}
FocusPart ToolbarBand::CurrentFocusPart() { return currentFocusPart(*room_); }
void ToolbarBand::MoveFocusTo(FocusPart part) { moveFocusTo(*room_, part); }
void ToolbarBand::TabFrom(bool forward) { tabFrom(*room_, forward); }
bool ToolbarBand::OnKey(WPARAM key) { return onBandKey(*room_, key); }
void ToolbarBand::ToggleProblemFilter() { toggleProblemFilter(*room_); }
void ToolbarBand::ChildTookFocus() { room_->bandFocus = FocusPart::List; }

FocusPart ToolbarBand::focus() const { return room_->bandFocus; }
int ToolbarBand::focusedButton() const { return room_->focusedButton; }
HWND ToolbarBand::filterBox() const { return room_->filterBox; }
HWND ToolbarBand::tooltip() const { return room_->toolbarTooltip; }
int ToolbarBand::hotButton() const { return room_->hotButton; }
int ToolbarBand::pressedButton() const { return room_->pressedButton; }
const Rect& ToolbarBand::problemsArea() const { return room_->problemsArea; }

}  // namespace wisp::ui
