#include "ui/window_base.h"

#include <commctrl.h>

namespace wisp::ui {

LRESULT CALLBACK WindowBase::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<WindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    if (self != nullptr) {
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  }
  WindowBase* self = ObjectOf(window);
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    const LRESULT result = self->HandleMessage(message, wParam, lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return result;
  }
  return self->HandleMessage(message, wParam, lParam);
}

WindowBase* WindowBase::ObjectOf(HWND window) {
  return window != nullptr ? reinterpret_cast<WindowBase*>(GetWindowLongPtrW(window, GWLP_USERDATA))
                           : nullptr;
}

WindowBase::~WindowBase() { DestroyOwnWindow(); }

void WindowBase::DestroyOwnWindow() {
  if (window_ == nullptr) return;
  HWND window = window_;
  window_ = nullptr;
  if (!IsWindow(window)) return;
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

namespace {

LRESULT CALLBACK ControlTrampoline(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR data) {
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(control, ControlTrampoline, id);
    return DefSubclassProc(control, message, wParam, lParam);
  }
  const auto handler = reinterpret_cast<ControlHandler>(id);
  return handler(control, message, wParam, lParam, reinterpret_cast<void*>(data));
}

}  // namespace

bool SubclassControl(HWND control, ControlHandler handler, void* data) {
  // The handler is the subclass's id: one control can carry several handlers, each once.
  return SetWindowSubclass(control, ControlTrampoline, reinterpret_cast<UINT_PTR>(handler),
                           reinterpret_cast<DWORD_PTR>(data)) != FALSE;
}

LRESULT ColourEditControl(WPARAM dc, COLORREF text, COLORREF background) {
  HDC context = reinterpret_cast<HDC>(dc);
  SetTextColor(context, text);
  SetBkColor(context, background);
  SetDCBrushColor(context, background);
  return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
}

}  // namespace wisp::ui
