#include "ui_model/shapes.h"

#include <gtest/gtest.h>

#include "ui_model/ui_printers.h"

namespace wisp::ui {
namespace {

TEST(RoundedRectangleTest, SmallCornersOrSidesGiveAPlainRectangle) {
  const struct {
    float width, height, radius;
  } plain[] = {{20, 10, 0}, {0.5f, 10, 4}, {20, 0.5f, 4}, {20, 10, 0.25f}};
  for (const auto& c : plain) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " r " << c.radius);
    const RoundedRectangleFigure figure = AddRoundedRectangle(3, 4, c.width, c.height, c.radius);
    EXPECT_TRUE(figure.plain);
    EXPECT_EQ(figure.rectangle, (RectF{3, 4, c.width, c.height}));
  }
}

TEST(RoundedRectangleTest, CornersAreFourQuarterArcsClockwise) {
  const RoundedRectangleFigure figure = AddRoundedRectangle(10, 20, 100, 40, 6);
  ASSERT_FALSE(figure.plain);
  EXPECT_EQ(figure.arcs[0], (Arc{{10, 20, 12, 12}, 180, 90}));
  EXPECT_EQ(figure.arcs[1], (Arc{{98, 20, 12, 12}, 270, 90}));
  EXPECT_EQ(figure.arcs[2], (Arc{{98, 48, 12, 12}, 0, 90}));
  EXPECT_EQ(figure.arcs[3], (Arc{{10, 48, 12, 12}, 90, 90}));
}

TEST(RoundedRectangleTest, ARadiusOfHalfTheHeightMakesAPill) {
  // The switch track: 26 x 14 with radius 7, and a larger radius is cut to the height.
  for (float radius : {7.0f, 30.0f}) {
    SCOPED_TRACE(radius);
    const RoundedRectangleFigure figure = AddRoundedRectangle(0, 0, 26, 14, radius);
    ASSERT_FALSE(figure.plain);
    for (const Arc& arc : figure.arcs) {
      EXPECT_EQ(arc.box.width, 14);
      EXPECT_EQ(arc.box.height, 14);
    }
    // The two arcs of each end share their box: the ends are half circles.
    EXPECT_EQ(figure.arcs[0].box, figure.arcs[3].box);
    EXPECT_EQ(figure.arcs[1].box, figure.arcs[2].box);
  }
}

// Every point an icon uses, boxes by their corners.
std::vector<PointF> PointsOf(const std::vector<IconShape>& shapes) {
  std::vector<PointF> points;
  const auto addBox = [&](const RectF& box) {
    points.push_back({box.x, box.y});
    points.push_back({box.x + box.width, box.y + box.height});
  };
  for (const IconShape& shape : shapes) {
    points.insert(points.end(), shape.points.begin(), shape.points.end());
    for (const PathSegment& segment : shape.segments)
      points.insert(points.end(), segment.points.begin(), segment.points.end());
    switch (shape.kind) {
      case IconShapeKind::Ellipse:
      case IconShapeKind::FilledEllipse: addBox(shape.box); break;
      case IconShapeKind::Arc: addBox(shape.arc.box); break;
      case IconShapeKind::RoundedOutline:
        for (const Arc& arc : shape.figure.arcs) addBox(arc.box);
        break;
      default: break;
    }
  }
  return points;
}

TEST(VectorIconTest, EveryIconStaysInsideItsSquareAtAnySize) {
  for (int icon = 0; icon < kVectorIconCount; ++icon) {
    for (float size : {12.0f, 16.0f, 24.0f}) {
      SCOPED_TRACE(testing::Message() << "icon " << icon << " size " << size);
      const std::vector<PointF> points = PointsOf(VectorIconShapes(icon, 100, 50, size));
      ASSERT_FALSE(points.empty());
      for (const PointF& p : points) {
        EXPECT_GE(p.x, 100);
        EXPECT_LE(p.x, 100 + size);
        EXPECT_GE(p.y, 50);
        EXPECT_LE(p.y, 50 + size);
      }
    }
  }
}

TEST(VectorIconTest, GridUnitsScaleWithTheSize) {
  const std::vector<IconShape> add = VectorIconShapes(static_cast<int>(VectorIcon::Add), 4, 8, 32);
  ASSERT_EQ(add.size(), 2u);
  EXPECT_EQ(add[0].points, (std::vector<PointF>{{20, 13}, {20, 35}}));
  EXPECT_EQ(add[1].points, (std::vector<PointF>{{9, 24}, {31, 24}}));

  const std::vector<IconShape> up = VectorIconShapes(static_cast<int>(VectorIcon::ChevronUp), 0, 0, 16);
  const std::vector<IconShape> down =
      VectorIconShapes(static_cast<int>(VectorIcon::ChevronDown), 0, 0, 16);
  ASSERT_EQ(up.size(), 1u);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_LT(up[0].points[1].y, up[0].points[0].y);      // the tip points up
  EXPECT_GT(down[0].points[1].y, down[0].points[0].y);  // and down
}

TEST(VectorIconTest, ShapesOfTheFilledAndCurvedIcons) {
  const auto refresh = VectorIconShapes(static_cast<int>(VectorIcon::Refresh), 0, 0, 16);
  ASSERT_EQ(refresh.size(), 2u);
  EXPECT_EQ(refresh[0].kind, IconShapeKind::Arc);
  EXPECT_EQ(refresh[0].arc, (Arc{{3, 3, 10, 10}, -50, 290}));
  EXPECT_EQ(refresh[1].kind, IconShapeKind::FilledPolygon);
  EXPECT_EQ(refresh[1].points.size(), 3u);

  const auto toggle = VectorIconShapes(static_cast<int>(VectorIcon::Toggle), 0, 0, 16);
  ASSERT_EQ(toggle.size(), 2u);
  EXPECT_FALSE(toggle[0].figure.plain);  // a pill: radius 3.5 on a height of 7
  EXPECT_EQ(toggle[0].figure.arcs[0].box.height, 7);
  EXPECT_EQ(toggle[1].box, (RectF{9, 6, 4, 4}));  // the knob on the right

  const auto shield = VectorIconShapes(static_cast<int>(VectorIcon::Shield), 0, 0, 16);
  ASSERT_EQ(shield.size(), 1u);
  ASSERT_EQ(shield[0].segments.size(), 5u);
  EXPECT_TRUE(shield[0].segments[2].bezier);
  EXPECT_TRUE(shield[0].segments[3].bezier);
  // One closed outline: each piece starts where the one before ended.
  for (size_t i = 1; i < shield[0].segments.size(); ++i)
    EXPECT_EQ(shield[0].segments[i].points.front(), shield[0].segments[i - 1].points.back());

  EXPECT_EQ(VectorIconShapes(static_cast<int>(VectorIcon::More), 0, 0, 16).size(), 3u);
}

TEST(VectorIconTest, NumbersOutsideTheTableDrawNothing) {
  EXPECT_TRUE(VectorIconShapes(10, 0, 0, 16).empty());
  EXPECT_TRUE(VectorIconShapes(-1, 0, 0, 16).empty());
}

TEST(StatusDotTest, EightPixelsAcrossInATenPixelBitmapAt96Dpi) {
  const StatusDotGeometry at96 = StatusDotFor(96);
  EXPECT_EQ(at96.side, 10);
  EXPECT_EQ(at96.circle, (RectF{1, 1, 8, 8}));
  EXPECT_EQ(StatusDotDestination(at96, 16, 70), (Rect{11, 65, 21, 75}));

  const StatusDotGeometry at144 = StatusDotFor(144);
  EXPECT_EQ(at144.side, 15);
  EXPECT_EQ(at144.circle, (RectF{1.5f, 1.5f, 12, 12}));
  EXPECT_EQ(StatusDotDestination(at144, 24, 21), (Rect{17, 14, 32, 29}));
}

}  // namespace
}  // namespace wisp::ui
