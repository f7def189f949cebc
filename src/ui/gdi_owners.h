// Owners of the GDI objects the window makes while it paints and measures: each is deleted,
// released or deselected exactly once, on every path.
#pragma once

#include <windows.h>

#include <utility>

#include "util/owner.h"

namespace wisp::ui {

inline void DeleteGdiObject(HGDIOBJ object) { ::DeleteObject(object); }
inline void DeleteMemoryDc(HDC dc) { ::DeleteDC(dc); }

using UniqueGdiObject = Owner<HGDIOBJ, DeleteGdiObject>;
using UniqueMemoryDc = Owner<HDC, DeleteMemoryDc>;

inline void DeleteFontObject(HFONT font) { ::DeleteObject(font); }
using UniqueFont = Owner<HFONT, DeleteFontObject>;

// A window's device context from GetDC (its client area) or GetWindowDC (the whole window, its
// frame included), released to that window.
class WindowDc {
 public:
  enum Area { kClient, kWholeWindow };
  explicit WindowDc(HWND window, Area area = kClient)
      : window_(window), dc_(area == kWholeWindow ? GetWindowDC(window) : GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// An object selected into a device context for a scope; the previous one is put back.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~SelectedObject() {
    if (previous_ != nullptr) SelectObject(dc_, previous_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A memory bitmap of a given size compatible with `target`, selected into its own memory
// context: what the double-buffered painting draws into.
class PaintBuffer {
 public:
  PaintBuffer(HDC target, int width, int height)
      : dc_(CreateCompatibleDC(target)),
        bitmap_(CreateCompatibleBitmap(target, width > 0 ? width : 1, height > 0 ? height : 1)),
        selected_(dc_.get(), bitmap_.get()) {}
  HDC dc() const { return dc_.get(); }

 private:
  UniqueMemoryDc dc_;
  UniqueGdiObject bitmap_;
  SelectedObject selected_;  // deselected before the bitmap and the context go
};

}  // namespace wisp::ui
