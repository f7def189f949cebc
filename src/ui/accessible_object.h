// Active Accessibility for what a window paints itself: a client object whose children are the
// owner's simple elements (AccessibleItem) and, where the owner says so, its real child
// windows. The window answers WM_GETOBJECT with it. Main thread only.
#pragma once

#include <windows.h>

#include <memory>

#include "ui_model/accessibility.h"

namespace wisp::ui {

// One child of the client object: a simple element, or a child window (then only `window`
// counts; its own object answers for it).
struct AccessibleChild {
  AccessibleItem item;
  HWND window = nullptr;
};

// What the owner of a window answers; child indices run from 0 to Count() - 1 (child ids from
// 1). Asked afresh on every request, so that names and states are always current.
class AccessibleTree {
 public:
  virtual ~AccessibleTree() = default;
  virtual AccessibleItem Self() = 0;
  virtual int Count() = 0;
  virtual AccessibleChild Child(int index) = 0;
  // The child with the keyboard focus, or -1.
  virtual int FocusedChild() { return -1; }
  // The child at a client point, or -1 (the default asks every child's location).
  virtual int ChildAt(POINT client);
  // Carries out the child's default action; false when it has none.
  virtual bool DoDefaultAction(int index) {
    (void)index;
    return false;
  }
};

// The interface identifier of IAccessible, defined here: taken from the import library it can
// resolve to a thunk, depending on the order of the libraries.
extern const IID kIidAccessible;

// Owns the link between a window and its tree. The objects handed out may outlive both: once
// this is destroyed they answer that they are disconnected.
class AccessibleRoot {
 public:
  AccessibleRoot(HWND window, AccessibleTree* tree);
  ~AccessibleRoot();
  AccessibleRoot(const AccessibleRoot&) = delete;
  AccessibleRoot& operator=(const AccessibleRoot&) = delete;

  // WM_GETOBJECT: the client object for OBJID_CLIENT; 0 otherwise, for the default handling.
  LRESULT Answer(WPARAM wParam, LPARAM lParam);

  struct Link {
    HWND window = nullptr;
    AccessibleTree* tree = nullptr;  // null once disconnected
  };

 private:
  std::shared_ptr<Link> link_;
};

// Tells assistive technology that the focus moved to a child (its index) of the window's
// client object, or that a child's state changed.
void NotifyAccessibleFocus(HWND window, int index);
void NotifyAccessibleStateChange(HWND window, int index);

}  // namespace wisp::ui
