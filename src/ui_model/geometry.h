// Plain rectangles and points of the window's geometry: integers in client pixels, floats where
// the drawing is anti-aliased.
#pragma once

namespace wisp::ui {

// Left, top, right, bottom in pixels; right and bottom lie just outside.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

struct PointF {
  float x = 0;
  float y = 0;
  bool operator==(const PointF&) const = default;
};

// Position and size, as GDI+ takes them.
struct RectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const RectF&) const = default;
};

}  // namespace wisp::ui
