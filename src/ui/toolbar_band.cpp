#include "ui/toolbar_band.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/system_text.h"
#include "ui/entry_list.h"
#include "ui/gdi_owners.h"
#include "ui/graphics.h"
#include "ui/window_accessibility.h"
#include "ui_model/shapes.h"
#include "ui_model/contrast.h"
#include "ui_model/status_line.h"
#include "ui_model/work_progress.h"

namespace wisp::ui {

namespace {

constexpr UINT_PTR kFilterSubclassId = 1;
constexpr UINT kLine = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP;

bool Contains(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void InvalidateToolbar(Application& app) {
  const RECT band = ToRECT(app.state.toolbarBand);
  InvalidateRect(app.state.mainWindow, &band, FALSE);
}

const ToolbarButtons& Buttons(const Application& app) { return app.state.layout.toolbar.buttons; }

}  // namespace

bool* toggleFlag(Application& app, int command) {
  RowView& rows = app.state.rows;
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

bool BandHasFocus(Application& app, FocusPart part) {
  return app.state.bandFocus == part && GetFocus() == app.state.mainWindow;
}

void PaintButtons(Application& app, HDC dc, const CommandContext& context) {
  const MainWindowState& s = app.state;
  const int dpi = CurrentDpi();
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    if (i == kToolbarSeparator) continue;
    const ToolbarButton& button = Buttons(app)[static_cast<size_t>(i)];
    const bool available = isCommandAvailable(button.commandId, context);
    const bool* flag = toggleFlag(app, button.commandId);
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

void PaintFilterFrame(Application& app, HDC dc) {
  const MainWindowState& s = app.state;
  if (s.filterFrame.empty()) return;
  const bool focused = GetFocus() == s.filterBox;
  DrawRoundedRectangle(dc, s.filterFrame, static_cast<float>(Scale(6)), palette::kField,
                       focused ? palette::kAccent : palette::kDivider);
  const int icon = Scale(14);
  DrawVectorIcon(dc, static_cast<int>(VectorIcon::Search),
                 static_cast<float>(s.filterFrame.left + Scale(10)),
                 static_cast<float>((s.filterFrame.top + s.filterFrame.bottom - icon) / 2),
                 static_cast<float>(icon), palette::kDimText, 1.5f);
}

void PaintOfflineBanner(Application& app, HDC dc) {
  const MainWindowState& s = app.state;
  const OfflineTargetRef& target = app.scan.offlineTarget();
  if (s.offlineBanner.empty() || !target) return;
  FillSolid(dc, s.offlineBanner, palette::kAccentDark);
  Rect text = s.offlineBanner;
  text.left += Scale(12);
  DrawTextLine(dc, OfflineBannerText(target->windowsFolder), text, palette::kAccent,
               UiSemiboldFont(), DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
}

void PaintStatusLine(Application& app, HDC dc) {
  MainWindowState& s = app.state;
  const Rect& bar = s.statusBar;
  FillSolid(dc, bar, palette::kBand);
  FillSolid(dc, s.layout.bottomDivider, palette::kDivider);
  const StatusCounts counts = CountEntries(app.scan.entries, app.ProblemFolderPrefixes());
  const StatusTexts texts = StatusLineTexts(
      counts, static_cast<int32_t>(s.rows.shownRows.size()), IsListNarrowed(s.rows));
  const bool notice = !app.scan.mainSourceErrors.empty() || !app.scan.workerSourceErrors.empty();
  const StatusLineGeometry g = LayoutStatusLine(
      bar, s.toolbarBand.width(), TextWidth(dc, texts.counts, UiFont()),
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
  const Text progress = ProgressText(app.workProgress());
  if (!s.transientMessage.empty()) {
    if (!g.message.empty())
      DrawTextLine(dc, s.transientMessage, g.message, palette::kText, UiFont(),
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
void TrackProblemsArea(Application& app, int x, int y) {
  MainWindowState& s = app.state;
  const bool inside = Contains(s.problemsArea, x, y);
  if (inside == s.cursorInProblemsArea) return;
  s.cursorInProblemsArea = inside;
  if (s.toolbarTooltip != nullptr) SendMessageW(s.toolbarTooltip, TTM_UPDATE, 0, 0);
}

// Tab, Enter or Down in the filter box: into the list, on its first row when none has the
// focus yet.
void FocusList(Application& app) {
  HWND list = app.state.listView;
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

LRESULT CALLBACK FilterBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR data) {
  Application& app = *reinterpret_cast<Application*>(data);
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      const RECT frame = ToRECT(app.state.filterFrame);
      InvalidateRect(app.state.mainWindow, &frame, FALSE);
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
    case WM_NCDESTROY:
      RemoveWindowSubclass(box, FilterBoxProc, kFilterSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(box, message, wParam, lParam);
}

}  // namespace

void paintBands(Application& app, HDC dc) {
  MainWindowState& s = app.state;
  FillSolid(dc, s.toolbarBand, palette::kBand);
  FillSolid(dc, s.layout.topDivider, palette::kDivider);
  PaintButtons(app, dc, app.commandContext());
  PaintFilterFrame(app, dc);
  PaintOfflineBanner(app, dc);
  PaintStatusLine(app, dc);
}

void onBandMouseMove(Application& app, int x, int y) {
  MainWindowState& s = app.state;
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

void onBandButtonDown(Application& app, int x, int y) {
  MainWindowState& s = app.state;
  const int index = ToolbarButtonAt(Buttons(app), x, y);
  if (index >= 0) {
    if (!isCommandAvailable(Buttons(app)[static_cast<size_t>(index)].commandId, app.commandContext()))
      return;
    s.pressedButton = index;
    SetCapture(s.mainWindow);
    InvalidateToolbar(app);
    return;
  }
  // The frame around the box, with its search icon, is part of the filter too.
  if (Contains(s.filterFrame, x, y)) focusFilterBox(app);
}

void onBandButtonUp(Application& app, int x, int y) {
  MainWindowState& s = app.state;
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
  if (pressed == kMoreButton) app.ShowMoreMenu();
  else app.DispatchCommand(Buttons(app)[static_cast<size_t>(pressed)].commandId);
}

void onBandMouseLeave(Application& app) {
  MainWindowState& s = app.state;
  s.cursorInProblemsArea = false;
  if (s.hotButton < 0) return;
  s.hotButton = -1;
  InvalidateToolbar(app);
}

void setBandCursor(Application& app, int x, int y) {
  const bool hand =
      ToolbarButtonAt(Buttons(app), x, y) >= 0 || Contains(app.state.problemsArea, x, y);
  SetCursor(LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
}

const Text& toolbarTooltipTextFor(Application& app, UINT toolId) {
  MainWindowState& s = app.state;
  if (toolId == static_cast<UINT>(kStatusLineTool)) {
    POINT point;
    GetCursorPos(&point);
    ScreenToClient(s.mainWindow, &point);
    s.toolbarTooltipText =
        StatusTooltipText(Contains(s.problemsArea, point.x, point.y), s.rows.showOnlyProblems,
                          app.scan.mainSourceErrors, app.scan.workerSourceErrors);
  } else {
    s.toolbarTooltipText = ToolbarTooltipText(static_cast<int>(toolId), app.commandContext());
  }
  return s.toolbarTooltipText;
}

void subclassFilterBox(Application& app) {
  SetWindowSubclass(app.state.filterBox, FilterBoxProc, kFilterSubclassId,
                    reinterpret_cast<DWORD_PTR>(&app));
}

void onFilterChanged(Application& app) {
  MainWindowState& s = app.state;
  const int length = GetWindowTextLengthW(s.filterBox);
  std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
  const int copied = GetWindowTextW(s.filterBox, text.data(), static_cast<int>(text.size()));
  s.rows.filterText = ToLower(TextView(reinterpret_cast<const char16_t*>(text.data()),
                                       static_cast<size_t>(std::max(copied, 0))));
  app.refreshListView(false);
}

void focusFilterBox(Application& app) {
  SetFocus(app.state.filterBox);
  SendMessageW(app.state.filterBox, EM_SETSEL, 0, -1);
  app.InvalidateBands();
}

FocusPart currentFocusPart(Application& app) {
  const MainWindowState& s = app.state;
  HWND focus = GetFocus();
  if (focus == s.filterBox) return FocusPart::Filter;
  if (focus == s.detailsBox && s.detailsBox != nullptr) return FocusPart::Details;
  if (focus == s.mainWindow && s.bandFocus != FocusPart::List) return s.bandFocus;
  return FocusPart::List;
}

void moveFocusTo(Application& app, FocusPart part) {
  MainWindowState& s = app.state;
  switch (part) {
    case FocusPart::Toolbar:
    case FocusPart::Problems:
      s.bandFocus = part;
      if (part == FocusPart::Toolbar &&
          (s.focusedButton < 0 || Buttons(app)[static_cast<size_t>(s.focusedButton)].commandId == 0))
        s.focusedButton = FirstToolbarFocus(Buttons(app));
      SetFocus(s.mainWindow);
      notifyBandFocus(app);
      break;
    case FocusPart::Filter:
      s.bandFocus = FocusPart::List;
      focusFilterBox(app);
      break;
    case FocusPart::Details:
      s.bandFocus = FocusPart::List;
      if (s.detailsBox != nullptr && IsWindowVisible(s.detailsBox)) {
        SetFocus(s.detailsBox);
        break;
      }
      [[fallthrough]];
    case FocusPart::List:
      s.bandFocus = FocusPart::List;
      SetFocus(s.listView);
      break;
  }
  app.InvalidateBands();
}

void tabFrom(Application& app, bool forward) {
  const bool details = app.state.detailsBox != nullptr && IsWindowVisible(app.state.detailsBox);
  moveFocusTo(app, NextFocusPart(currentFocusPart(app), forward, details));
}

void toggleProblemFilter(Application& app) {
  MainWindowState& s = app.state;
  s.rows.showOnlyProblems = !s.rows.showOnlyProblems;
  app.refreshListView(false);
  if (s.toolbarTooltip != nullptr) SendMessageW(s.toolbarTooltip, TTM_UPDATE, 0, 0);
}

bool onBandKey(Application& app, WPARAM key) {
  MainWindowState& s = app.state;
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
        app.ShowMoreMenu();
      } else if (s.focusedButton >= 0) {
        app.DispatchCommand(Buttons(app)[static_cast<size_t>(s.focusedButton)].commandId);
      }
      app.InvalidateBands();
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
      notifyBandFocus(app);
      return true;
    default:
      return false;
  }
}

}  // namespace wisp::ui
