/*
 * Runs a modal dialog from a state object on RunDialog's stack. RunDialog creates the window and
 * its controls, lays them out, disables the owner and then pumps messages until `done` is set. A
 * click or Enter goes through WM_COMMAND to Choose, which may refuse the choice after checking the
 * number field; Escape and the close box end the dialog without that check. The texts are painted
 * by the window itself from `layout`, which painting, focus repaints and the accessibility tree
 * share, so LayOutAndPlace has to run before the window is shown.
 */
#include "ui/dialog.h"

#include <commctrl.h>

#include <memory>
#include <vector>

#include "ui/accessible_object.h"
#include "ui/gdi_owners.h"
#include "ui/graphics.h"
#include "ui/window_base.h"
#include "ui_model/dialog_layout.h"

namespace wisp::ui {

namespace {

// Window creation and AdjustWindowRectExForDpi must use the same styles, or the client area would
// not come out at the size the layout asked for. WS_CLIPCHILDREN keeps the copy at the end of
// Paint off the edit field and the buttons.
constexpr DWORD kStyle = WS_POPUPWINDOW | WS_CLIPCHILDREN | WS_DLGFRAME;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;
constexpr WORD kIconResource = 1;

// What one shown dialog keeps; lives on RunDialog's stack. Its window's messages come to
// HandleMessage.
struct DialogRun final : WindowBase {
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The caller's object, not owned; Validate writes the accepted number text back into it.
  DialogRequest* request = nullptr;
  // Index i here, in `buttonWindows` and in `layout.buttons` means the same button.
  std::vector<DialogButton> buttons;
  // Null when the request has no number field or its creation failed; painting, validation and the
  // accessibility tree then all leave the field out.
  HWND edit = nullptr;
  // A button whose window could not be created still gets a null entry, which keeps the indices in
  // step with `buttons`.
  std::vector<HWND> buttonWindows;  // in request order
  HWND hovered = nullptr;
  DialogLayout layout;
  // Set by a failed Validate and cleared by the next edit of the field; empty means no message is
  // painted.
  Text error;
  int32_t result = 0;
  // Ends the loop in RunDialog; whatever sets it sets `result` as well.
  bool done = false;
  // Declared before `accessible`, so it is destroyed after it: the root holds a plain pointer to
  // this tree.
  std::unique_ptr<AccessibleTree> accessibleTree;
  std::unique_ptr<AccessibleRoot> accessible;  // what a screen reader reads of the texts
};

// The painted texts as static texts, in reading order, with the edit field and the buttons
// (real windows) where they stand.
class DialogTree final : public AccessibleTree {
 public:
  explicit DialogTree(DialogRun& run) : run_(run) {}

  AccessibleItem Self() override {
    AccessibleItem item;
    item.name = run_.request->title;
    item.role = msaa::kRoleDialog;
    return item;
  }
  int Count() override { return static_cast<int>(Children().size()); }
  // An index past the end gives an empty child. That can happen when the list shrank since the
  // caller asked Count, for instance because the error text went away.
  AccessibleChild Child(int index) override {
    const std::vector<AccessibleChild> children = Children();
    return index >= 0 && index < static_cast<int>(children.size())
               ? children[static_cast<size_t>(index)]
               : AccessibleChild();
  }

 private:
  // The order of the calls is both the reading order and the child index. Empty texts are skipped,
  // so indices shift: with a main text, an input label and two buttons, the children are text 0,
  // label 1, field 2, buttons 3 and 4; once an error shows, it takes 3 and the buttons become 4
  // and 5.
  std::vector<AccessibleChild> Children() const {
    const DialogRequest& request = *run_.request;
    const DialogLayout& l = run_.layout;
    std::vector<AccessibleChild> children;
    const auto text = [&](const Text& value, const Rect& where) {
      if (value.empty()) return;
      AccessibleChild child;
      child.item.name = value;
      child.item.role = msaa::kRoleStaticText;
      child.item.state = msaa::kStateReadOnly;
      child.item.location = where;
      children.push_back(child);
    };
    text(request.mainText, l.mainText);
    text(request.noteText, l.noteText);
    if (run_.edit != nullptr) {
      text(request.inputLabel, l.inputLabel);
      children.push_back({{}, run_.edit});
      text(run_.error, l.errorLine);
    }
    text(request.warningText, l.warningText);
    for (HWND button : run_.buttonWindows)
      if (button != nullptr) children.push_back({{}, button});
    return children;
  }
  DialogRun& run_;
};

// The cast is unchecked: the window must be one that RunDialog created. The result is null when no
// object belongs to the window.
DialogRun* RunOf(HWND window) {
  WindowBase* object = WindowBase::ObjectOf(window);
  return object != nullptr ? static_cast<DialogRun*>(object) : nullptr;
}

// Control ids are 16 bits wide; the button ids they stand for are 32.
const DialogButton* ButtonWithControlId(const DialogRun& run, UINT controlId) {
  // Only the low 16 bits are compared: a button with id 70000 has control id 4464 (70000 - 65536)
  // and is still found. If two ids share their low word, the first button wins.
  for (const DialogButton& button : run.buttons)
    if (static_cast<WORD>(button.id) == static_cast<WORD>(controlId)) return &button;
  return nullptr;
}

// An id without a button is sign-extended from 16 bits, so a defaultId of -1, sent as 65535 by the
// Enter key, comes back as -1.
int32_t IdOfControl(const DialogRun& run, UINT controlId) {
  const DialogButton* button = ButtonWithControlId(run, controlId);
  return button != nullptr ? button->id : static_cast<int16_t>(controlId);
}

// `grow` widens the rectangle by that many pixels on each side: 10 to 50 with a grow of 2 becomes
// 8 to 52.
void InvalidateRectOf(HWND window, const Rect& rect, int grow) {
  const RECT r = {rect.left - grow, rect.top - grow, rect.right + grow, rect.bottom + grow};
  InvalidateRect(window, &r, FALSE);
}

// The buffer has one place more than the reported length, for the terminator: "123" needs 4. The
// reported length may be larger than the real one, so the count that GetWindowTextW returns
// decides the size of the result.
Text WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return Text(reinterpret_cast<const char16_t*>(text.data()), static_cast<size_t>(copied > 0 ? copied : 0));
}

// Every choice but cancel passes the number field's check first.
bool Validate(DialogRun& run) {
  if (run.edit == nullptr) return true;
  const Text text = WindowText(run.edit);
  const DialogRequest& request = *run.request;
  if (!IsValidWholeNumber(text, request.inputMin, request.inputMax)) {
    // The message is set before the repaint is requested and stays until the text changes. The
    // focus goes back to the field, because the click may have moved it to a button.
    run.error = WholeNumberMessage(request.inputMin, request.inputMax);
    InvalidateRect(run.window(), nullptr, FALSE);
    SetFocus(run.edit);
    return false;
  }
  // Reached only with a valid number, so a cancelled or refused choice leaves the caller's
  // `inputText` as it was.
  run.request->inputText = text;
  return true;
}

// When the check fails `done` stays false, and the loop in RunDialog keeps the dialog open for
// another try.
void Choose(DialogRun& run, int id) {
  if (id != run.request->cancelId && !Validate(run)) return;
  run.result = id;
  run.done = true;
}

// Draws the whole client area into an off-screen buffer and copies only the dirty part to the
// screen. Since the background is part of the buffer, WM_ERASEBKGND has nothing to do and answers
// 1.
void Paint(DialogRun& run) {
  PAINTSTRUCT paint;
  HDC target = BeginPaint(run.window(), &paint);
  RECT client;
  GetClientRect(run.window(), &client);
  {
    // The inner block ends the buffer's life before EndPaint gives back the device context it was
    // made from.
    const PaintBuffer buffer(target, client.right, client.bottom);
    HDC dc = buffer.dc();
    const DialogRequest& request = *run.request;
    const DialogLayout& l = run.layout;
    FillSolid(dc, FromRECT(client), dialog_colours::kBackground);
    constexpr UINT kWrapped = DT_WORDBREAK | DT_LEFT | DT_TOP;
    DrawTextLine(dc, request.mainText, l.mainText, dialog_colours::kText, UiFont(), kWrapped);
    if (!request.noteText.empty()) {
      FillSolid(dc, l.noteBar, dialog_colours::kNoteBar);
      DrawTextLine(dc, request.noteText, l.noteText, dialog_colours::kNote, UiFont(), kWrapped);
    }
    if (run.edit != nullptr) {
      DrawTextLine(dc, request.inputLabel, l.inputLabel, dialog_colours::kNote, UiFont(), kWrapped);
      // The border colour depends on the focus at paint time; EditProc asks for the repaint when
      // the focus comes or goes.
      const bool focused = GetFocus() == run.edit;
      DrawRoundedRectangle(dc, l.fieldFrame, static_cast<float>(Scale(6)), dialog_colours::kField,
                           focused ? dialog_colours::kFocus : dialog_colours::kFieldBorder);
      if (!run.error.empty())
        DrawTextLine(dc, run.error, l.errorLine, dialog_colours::kError, UiFont(),
                     DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_END_ELLIPSIS);
    }
    if (!request.warningText.empty()) {
      FillSolid(dc, l.warningBar, dialog_colours::kWarningBar);
      DrawTextLine(dc, request.warningText, l.warningText, dialog_colours::kText, UiFont(), kWrapped);
    }
    const RECT& dirty = paint.rcPaint;
    BitBlt(target, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, dc,
           dirty.left, dirty.top, SRCCOPY);
  }
  EndPaint(run.window(), &paint);
}

void DrawButton(DialogRun& run, const DRAWITEMSTRUCT* draw) {
  const DialogButton* button = ButtonWithControlId(run, draw->CtlID);
  if (button == nullptr) return;
  HDC dc = draw->hDC;
  const Rect r = FromRECT(draw->rcItem);
  const DialogButtonColours colours =
      ColoursOfDialogButton(button->style, draw->hwndItem == run.hovered,
                            (draw->itemState & ODS_SELECTED) != 0, GetFocus() == draw->hwndItem);
  // The button is rectangular but its shape is rounded, so the corners need the dialog's
  // background first.
  FillSolid(dc, r, dialog_colours::kBackground);
  DrawRoundedRectangle(dc, r, static_cast<float>(Scale(6)), colours.fill, colours.border);
  DrawTextLine(dc, button->label, r, colours.label, UiFont(), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, void* data) {
  DialogRun& run = *static_cast<DialogRun*>(data);
  if (message == WM_MOUSEMOVE && run.hovered != button) {
    // Both buttons are repainted, as the old one loses its hover colours and the new one gains
    // them.
    HWND previous = run.hovered;
    run.hovered = button;
    if (previous != nullptr) InvalidateRect(previous, nullptr, FALSE);
    InvalidateRect(button, nullptr, FALSE);
    // A leave request is used up once WM_MOUSELEAVE has come, so it is made anew each time the
    // hover enters a button.
    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, button, 0};
    TrackMouseEvent(&track);
  } else if (message == WM_MOUSELEAVE && run.hovered == button) {
    // Only the button that still counts as hovered clears the field. A late leave message from the
    // previous button must not wipe out the new one.
    run.hovered = nullptr;
    InvalidateRect(button, nullptr, FALSE);
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

// The frame around the field belongs to the dialog's own painting, so the edit control's repaint
// does not touch it. The repaint runs later, when GetFocus already gives the new answer.
LRESULT EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, void* data) {
  DialogRun& run = *static_cast<DialogRun*>(data);
  if (message == WM_SETFOCUS || message == WM_KILLFOCUS)
    InvalidateRectOf(run.window(), run.layout.fieldFrame, 2);
  return DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace

LRESULT DialogRun::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = this->window();
  DialogRun* run = this;
  switch (message) {
    case WM_PAINT:
      Paint(*run);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_DRAWITEM:
      DrawButton(*run, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CLOSE:
      // Only marks the end. The default handling would destroy the window at once, while RunDialog
      // must first enable the owner again.
      run->result = run->request->cancelId;
      run->done = true;
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE) {
        if (!run->error.empty()) {
          run->error.clear();
          InvalidateRectOf(window, run->layout.errorLine, 0);
        }
      } else if (HIWORD(wParam) == BN_CLICKED) {
        // Real clicks and the message HandleKey sends for Enter both arrive here, with the id cut
        // to 16 bits.
        Choose(*run, IdOfControl(*run, LOWORD(wParam)));
      }
      return 0;
    case WM_CTLCOLOREDIT:
      return ColourEditControl(wParam, dialog_colours::kText, dialog_colours::kField);
    case WM_GETOBJECT:
      // Null until RunDialog has built the controls; earlier requests get the default answer, as
      // does a request for which Answer returns 0.
      if (run->accessible != nullptr) {
        if (const LRESULT object = run->accessible->Answer(wParam, lParam)) return object;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

namespace {

bool RegisterDialogClass() {
  // Runs once and remembers the outcome, a failure too: then each later RunDialog returns its
  // cancelId without showing anything.
  static const bool registered = [] {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowBase::Procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = CreateSolidBrush(dialog_colours::kBackground);  // process's life
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
    windowClass.lpszClassName = kDialogClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// Position and size are placeholders until LayOutAndPlace moves the control. The font has to be
// sent, since a new control starts with the system font. Returns null on failure.
HWND CreateChild(DialogRun& run, const wchar_t* windowClass, TextView text, DWORD style, int id) {
  HWND child = CreateWindowExW(0, windowClass, Wide(Text(text)), WS_CHILD | WS_VISIBLE | style, 0, 0,
                               10, 10, run.window(),
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
  if (child != nullptr) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), FALSE);
  return child;
}

// Lays the dialog out at the current DPI and places it over `owner`.
void LayOutAndPlace(DialogRun& run, HWND owner) {
  {
    const WindowDc dc(run.window());
    TEXTMETRICW metrics = {};
    {
      // The font must be selected before the metrics are read, or tmHeight would describe the
      // device context's default font.
      const SelectedObject font(dc.get(), UiFont());
      GetTextMetricsW(dc.get(), &metrics);
    }
    run.layout = LayoutDialog(
        *run.request, run.buttons, CurrentDpi(),
        [&](TextView text, int width) { return WrappedTextHeight(dc.get(), text, UiFont(), width); },
        [&](TextView text) { return TextWidth(dc.get(), text, UiFont()); }, metrics.tmHeight);
  }
  const DialogLayout& l = run.layout;
  if (run.edit != nullptr) MoveWindow(run.edit, l.edit.left, l.edit.top, l.edit.width(), l.edit.height(), FALSE);
  for (size_t i = 0; i < run.buttonWindows.size(); ++i) {
    const Rect& b = l.buttons[i];
    MoveWindow(run.buttonWindows[i], b.left, b.top, b.width(), b.height(), FALSE);
  }
  // The client size is turned into the outer size. The left and top edges become negative, so the
  // size is a difference: with borders of 8 and a caption of 31, a client of 400 by 200 gives {-8,
  // -31, 408, 208}, which is 416 by 239.
  RECT frame = {0, 0, l.client.width, l.client.height};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, static_cast<UINT>(CurrentDpi()));
  const Size size = {frame.right - frame.left, frame.bottom - frame.top};
  // A minimised owner stands far off the screen: then the work area is the reference.
  RECT around = {};
  // The condition itself fills `around` through GetWindowRect; a failure of that call leads to the
  // work area as well.
  if (owner == nullptr || IsIconic(owner) || !GetWindowRect(owner, &around))
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  const Point2 at = PlaceDialog(FromRECT(around), size);
  SetWindowPos(run.window(), nullptr, at.x, at.y, size.width, size.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsDialogMessageTarget(const DialogRun& run, HWND target) {
  return target == run.window() || (target != nullptr && IsChild(run.window(), target));
}

// Enter, Escape and Tab of the dialog's own loop; false for any other message.
bool HandleKey(DialogRun& run, const MSG& message) {
  // The loop receives messages for all windows of the thread, so keys aimed at a window outside
  // this dialog are left alone.
  if (message.message != WM_KEYDOWN || !IsDialogMessageTarget(run, message.hwnd)) return false;
  switch (message.wParam) {
    case VK_ESCAPE:
      run.result = run.request->cancelId;
      run.done = true;
      return true;
    case VK_RETURN: {
      // A focused button beats the default one; with the focus in the number field, Enter means
      // defaultId.
      HWND focus = GetFocus();
      int32_t id = run.request->defaultId;
      for (size_t i = 0; i < run.buttonWindows.size(); ++i)
        if (run.buttonWindows[i] == focus) id = run.buttons[i].id;
      // Sent as a click so that Enter takes the same way through Choose and the number check as
      // the mouse does.
      SendMessageW(run.window(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
      return true;
    }
    case VK_TAB: {
      // Handled even if there is no next control: returning true keeps the loop from translating
      // the key into a tab character.
      const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      if (HWND next = GetNextDlgTabItem(run.window(), GetFocus(), back)) SetFocus(next);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// A failure before the window exists is reported as cancelId, so the caller sees a cancelled
// dialog. `request` and `buttons` are filled first because messages reach HandleMessage while
// CreateWindowExW is still running.
int32_t RunDialog(HWND owner, DialogRequest& request) {
  DialogRun run;
  run.request = &request;
  run.buttons = DialogButtonsOf(request);
  if (!RegisterDialogClass()) return request.cancelId;
  HWND window = CreateWindowExW(kExStyle, kDialogClass, Wide(request.title), kStyle, 0, 0, 100, 100,
                                owner, nullptr, GetModuleHandleW(nullptr), run.CreationParameter());
  if (window == nullptr) return request.cancelId;
  ApplyDarkTitleBar(window);
  if (request.inputKind == InputKind::WholeNumber) {
    run.edit = CreateChild(run, L"EDIT", request.inputText, WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER,
                           kDialogEditId);
    if (run.edit != nullptr) {
      // The limit of 6 characters applies to what the user types, not to a text the control
      // already holds.
      SendMessageW(run.edit, EM_SETLIMITTEXT, 6, 0);
      (void)SubclassControl(run.edit, EditProc, &run);
    }
  }
  for (const DialogButton& button : run.buttons) {
    HWND child = CreateChild(run, L"BUTTON", button.label, WS_TABSTOP | BS_OWNERDRAW, button.id);
    if (child != nullptr)
      (void)SubclassControl(child, ButtonProc, &run);
    run.buttonWindows.push_back(child);
  }
  // Needs all controls to exist, as it moves them, and runs before ShowWindow so that they are
  // never seen at their placeholder positions.
  LayOutAndPlace(run, owner);
  run.accessibleTree = std::make_unique<DialogTree>(run);
  run.accessible = std::make_unique<AccessibleRoot>(window, run.accessibleTree.get());

  // A dialog over another one leaves the owner disabled for the outer one.
  const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (owner != nullptr) EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  // In the number field the whole text is selected, so that typing replaces it. Without a field,
  // the default button gets the focus if its window exists.
  if (run.edit != nullptr) {
    SetFocus(run.edit);
    SendMessageW(run.edit, EM_SETSEL, 0, -1);
  } else {
    for (size_t i = 0; i < run.buttons.size(); ++i)
      if (run.buttons[i].id == request.defaultId && run.buttonWindows[i] != nullptr)
        SetFocus(run.buttonWindows[i]);
  }

  MSG message;
  while (!run.done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // The application is quitting: so must the loop that waits outside this one.
      PostQuitMessage(static_cast<int>(message.wParam));
      run.result = 2;
      break;
    }
    if (got < 0) {
      // An error from GetMessageW ends the dialog with the same result as a quit, but posts no
      // quit message.
      run.result = 2;
      break;
    }
    if (HandleKey(run, message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  // The owner is enabled before the dialog goes; otherwise Windows would find it disabled and
  // might activate another program's window. DestroyOwnWindow must come before `run` goes out of
  // scope, because the control procedures hold a pointer to it.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  run.DestroyOwnWindow();
  if (ownerWasEnabled) SetForegroundWindow(owner);
  return run.result;
}

Text DialogErrorText(HWND dialog) {
  const DialogRun* run = RunOf(dialog);
  return run != nullptr ? run->error : Text();
}

// Button, default and cancel share the id 1, so every way of closing gives the same result and it
// can be ignored.
void ShowMessage(HWND owner, const Text& title, const Text& text) {
  DialogRequest request;
  request.title = title;
  request.mainText = text;
  request.buttons = {{1, u"OK", ButtonStyle::Accent}};
  request.defaultId = 1;
  request.cancelId = 1;
  (void)RunDialog(owner, request);
}

}  // namespace wisp::ui
