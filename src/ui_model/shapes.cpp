#include "ui_model/shapes.h"

#include <algorithm>

#include "ui_model/scaling.h"

namespace wisp::ui {

RoundedRectangleFigure AddRoundedRectangle(float x, float y, float width, float height,
                                           float radius) {
  RoundedRectangleFigure figure;
  const float d = std::min({width, height, 2 * radius});
  if (d <= 0.5f) {
    figure.plain = true;
    figure.rectangle = {x, y, width, height};
    return figure;
  }
  figure.plain = false;
  figure.arcs = {{
      {{x, y, d, d}, 180, 90},
      {{x + width - d, y, d, d}, 270, 90},
      {{x + width - d, y + height - d, d, d}, 0, 90},
      {{x, y + height - d, d, d}, 90, 90},
  }};
  return figure;
}

namespace {

// Maps the 16-unit design grid onto the icon's square.
struct Grid {
  float x, y, unit;
  PointF operator()(float a, float b) const { return {x + a * unit, y + b * unit}; }
  RectF Box(float a, float b, float w, float h) const {
    return {x + a * unit, y + b * unit, w * unit, h * unit};
  }
};

IconShape Line(PointF from, PointF to) {
  IconShape shape;
  shape.kind = IconShapeKind::Line;
  shape.points = {from, to};
  return shape;
}

IconShape Polyline(std::vector<PointF> points) {
  IconShape shape;
  shape.kind = IconShapeKind::Polyline;
  shape.points = std::move(points);
  return shape;
}

IconShape BoxShape(IconShapeKind kind, RectF box) {
  IconShape shape;
  shape.kind = kind;
  shape.box = box;
  return shape;
}

// A filled circle of diameter `d` units centred at (a, b).
IconShape Dot(const Grid& g, float a, float b, float d) {
  return BoxShape(IconShapeKind::FilledEllipse, g.Box(a - d / 2, b - d / 2, d, d));
}

PathSegment Segment(std::vector<PointF> points) {
  return {points.size() == 4, std::move(points)};
}

}  // namespace

std::vector<IconShape> VectorIconShapes(int icon, float x, float y, float size) {
  const Grid g{x, y, size / 16.0f};
  switch (static_cast<VectorIcon>(icon)) {
    case VectorIcon::Add:
      return {Line(g(8, 2.5f), g(8, 13.5f)), Line(g(2.5f, 8), g(13.5f, 8))};
    case VectorIcon::Delete:
      return {Line(g(2.5f, 4.5f), g(13.5f, 4.5f)),
              Polyline({g(6, 4.5f), g(6.5f, 2.5f), g(9.5f, 2.5f), g(10, 4.5f)}),
              Polyline({g(4, 4.5f), g(4.8f, 13.5f), g(11.2f, 13.5f), g(12, 4.5f)}),
              Line(g(6.8f, 7), g(6.8f, 11)), Line(g(9.2f, 7), g(9.2f, 11))};
    case VectorIcon::Toggle: {
      IconShape track;
      track.kind = IconShapeKind::RoundedOutline;
      const RectF box = g.Box(1.5f, 4.5f, 13, 7);
      track.figure = AddRoundedRectangle(box.x, box.y, box.width, box.height, 3.5f * g.unit);
      return {track, BoxShape(IconShapeKind::FilledEllipse, g.Box(9, 6, 4, 4))};
    }
    case VectorIcon::Refresh: {
      IconShape arc;
      arc.kind = IconShapeKind::Arc;
      arc.arc = {g.Box(3, 3, 10, 10), -50, 290};
      IconShape head;
      head.kind = IconShapeKind::FilledPolygon;
      head.points = {g(7.751666f, 2.369873f), g(4.4f, 1.7646173f), g(6.6f, 5.575129f)};
      return {arc, head};
    }
    case VectorIcon::Clock:
      return {BoxShape(IconShapeKind::Ellipse, g.Box(2, 2, 12, 12)), Line(g(8, 8), g(8, 4.8f)),
              Line(g(8, 8), g(10.4f, 9.4f))};
    case VectorIcon::More:
      return {Dot(g, 3.5f, 8, 2.6f), Dot(g, 8, 8, 2.6f), Dot(g, 12.5f, 8, 2.6f)};
    case VectorIcon::Shield: {
      IconShape shield;
      shield.kind = IconShapeKind::FilledPath;
      shield.segments = {
          Segment({g(8, 1.2f), g(14, 3.4f)}),
          Segment({g(14, 3.4f), g(14, 7.6f)}),
          Segment({g(14, 7.6f), g(14, 11.2f), g(11.4f, 13.7f), g(8, 14.8f)}),
          Segment({g(8, 14.8f), g(4.6f, 13.7f), g(2, 11.2f), g(2, 7.6f)}),
          Segment({g(2, 7.6f), g(2, 3.4f)}),
      };
      return {shield};
    }
    case VectorIcon::Search:
      return {BoxShape(IconShapeKind::Ellipse, g.Box(2.5f, 2.5f, 8.5f, 8.5f)),
              Line(g(9.8f, 9.8f), g(13.5f, 13.5f))};
    case VectorIcon::ChevronUp:
      return {Polyline({g(4.5f, 10), g(8, 6.5f), g(11.5f, 10)})};
    case VectorIcon::ChevronDown:
      return {Polyline({g(4.5f, 6.5f), g(8, 10), g(11.5f, 6.5f)})};
  }
  return {};
}

StatusDotGeometry StatusDotFor(int dpi) {
  StatusDotGeometry dot;
  dot.side = Scale(10, dpi);
  const float radius = static_cast<float>(dpi) * 4.0f / 96.0f;
  const float centre = static_cast<float>(dot.side) * 0.5f;
  dot.circle = {centre - radius, centre - radius, 2 * radius, 2 * radius};
  return dot;
}

Rect StatusDotDestination(const StatusDotGeometry& dot, int cx, int cy) {
  const int left = cx - dot.side / 2;
  const int top = cy - dot.side / 2;
  return {left, top, left + dot.side, top + dot.side};
}

}  // namespace wisp::ui
