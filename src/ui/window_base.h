// The procedure set-up every window of the program shares. The object that answers a window's
// messages is handed to CreateWindowExW as its creation parameter, stashed in the window's user
// data at WM_NCCREATE and forgotten at WM_NCDESTROY, so that no message reaches an object whose
// window is gone, nor a window whose object is gone. Controls the program subclasses go through
// one trampoline that removes itself when the control is destroyed. Main thread only.
#pragma once

#include <windows.h>

namespace wisp::ui {

class WindowBase {
 public:
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  // The window from WM_NCCREATE to WM_NCDESTROY; null before and after.
  HWND window() const { return window_; }

  // The window class's procedure: every message goes to the object in the user data.
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // CreateWindowExW's last argument for a window of this object.
  void* CreationParameter() { return this; }
  // The object of a window of such a class; null before WM_NCCREATE and after WM_NCDESTROY.
  static WindowBase* ObjectOf(HWND window);
  // The window detached (its last messages go to DefWindowProcW) and destroyed now, as the
  // destructor would: for an owner whose members the window's children still use, or that
  // must see it gone before it goes on.
  void DestroyOwnWindow();

 protected:
  WindowBase() = default;
  // A window still there is detached first (its messages go to DefWindowProcW) and destroyed.
  ~WindowBase();

  // Every message of the window after the stash, WM_NCCREATE and WM_NCDESTROY included; what
  // it does not answer goes to DefWindowProcW.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 private:
  HWND window_ = nullptr;
};

// A subclassed control's handler: the control's messages with the data given to SubclassControl;
// what it does not answer goes to DefSubclassProc.
using ControlHandler = LRESULT (*)(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                   void* data);
// The control's messages go to `handler` first until the control is destroyed.
bool SubclassControl(HWND control, ControlHandler handler, void* data);

// The colours of an edit control (WM_CTLCOLOREDIT, and WM_CTLCOLORSTATIC of a read-only one):
// its text on `background`, and the brush to fill with.
LRESULT ColourEditControl(WPARAM dc, COLORREF text, COLORREF background);

}  // namespace wisp::ui
