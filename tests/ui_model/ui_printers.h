// Readable failure messages for the geometry of the window.
#pragma once

#include <ostream>

#include "ui_model/geometry.h"

namespace wisp::ui {

inline void PrintTo(const Rect& r, std::ostream* out) {
  *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline void PrintTo(const RectF& r, std::ostream* out) {
  *out << "(" << r.x << ", " << r.y << " " << r.width << " x " << r.height << ")";
}
inline void PrintTo(const PointF& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }

}  // namespace wisp::ui
