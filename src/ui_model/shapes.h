// The geometry of what the window draws anti-aliased: rounded rectangles, the status dot and
// the ten vector icons, as figures and point lists in device pixels. The Win32 side hands these
// to GDI+ unchanged.
#pragma once

#include <array>
#include <vector>

#include "ui_model/geometry.h"

namespace wisp::ui {

// A quarter arc: the ellipse in `box`, from `startAngle` degrees clockwise (y grows downward)
// over `sweepAngle` degrees.
struct Arc {
  RectF box;
  float startAngle = 0;
  float sweepAngle = 0;
  bool operator==(const Arc&) const = default;
};

// A closed figure: a plain rectangle when the corners are too small to round, else four 90°
// arcs joined and closed (top-left, top-right, bottom-right, bottom-left).
struct RoundedRectangleFigure {
  bool plain = true;
  RectF rectangle;          // plain: the rectangle
  std::array<Arc, 4> arcs;  // rounded: the four corners
};

RoundedRectangleFigure AddRoundedRectangle(float x, float y, float width, float height,
                                           float radius);

// The icons of the toolbar, menus, filter box and header, by number.
enum class VectorIcon : int {
  Add = 0,
  Delete = 1,
  Toggle = 2,
  Refresh = 3,
  Clock = 4,
  More = 5,
  Shield = 6,
  Search = 7,
  ChevronUp = 8,
  ChevronDown = 9,
};
inline constexpr int kVectorIconCount = 10;

enum class IconShapeKind {
  Line,            // points[0] to points[1], stroked
  Polyline,        // points, stroked
  Arc,             // arc, stroked
  Ellipse,         // the ellipse in box, stroked
  FilledEllipse,   // the ellipse in box, filled
  FilledPolygon,   // points, filled with the alternate rule
  RoundedOutline,  // figure, stroked
  FilledPath,      // segments joined into one closed figure, filled
};

// One piece of a filled path: a line (2 points) or a cubic Bézier (start, two control points,
// end).
struct PathSegment {
  bool bezier = false;
  std::vector<PointF> points;
};

struct IconShape {
  IconShapeKind kind = IconShapeKind::Line;
  std::vector<PointF> points;
  RectF box;
  Arc arc;
  RoundedRectangleFigure figure;
  std::vector<PathSegment> segments;
};

// The shapes of `icon` drawn in the square at (x, y) with side `size`, in the order they are
// drawn; empty for a number outside 0 to 9. The design grid is 16 units across.
std::vector<IconShape> VectorIconShapes(int icon, float x, float y, float size);

// The stroke width of an icon of side `size` with stroke factor `factor`.
inline float IconStrokeWidth(float size, float factor) { return size / 16.0f * factor; }

// The status dot: an anti-aliased circle rendered once per colour and DPI into a square
// bitmap, then blended where it is needed.
struct StatusDotGeometry {
  int side = 0;   // the bitmap's side in pixels
  RectF circle;   // the circle's box inside the bitmap
};
StatusDotGeometry StatusDotFor(int dpi);
// Where the dot's bitmap goes for a dot centred at (cx, cy).
Rect StatusDotDestination(const StatusDotGeometry& dot, int cx, int cy);

}  // namespace wisp::ui
