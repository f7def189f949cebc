#include "ui_model/scaling.h"

#include <gtest/gtest.h>

namespace wisp::ui {
namespace {

struct ScaleCase {
  int n;
  int dpi;
  int expected;
};

TEST(ScaleTest, RoundsHalvesAwayFromZeroAsMulDiv) {
  const ScaleCase cases[] = {
      {1, 144, 2},     // 1.5
      {640, 120, 800}, {640, 144, 960}, {600, 144, 900}, {28, 96, 28},
      {3, 120, 4},     // 3.75
      {5, 120, 6},     // 6.25
      {7, 144, 11},    // 10.5
      {-1, 144, -2},   // -1.5, away from zero
      {0, 192, 0},     {26, 168, 46},  // 45.5
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " at " << c.dpi);
    EXPECT_EQ(Scale(c.n, c.dpi), c.expected);
  }
  EXPECT_EQ(MulDivRounded(5, 1, 0), -1);
  EXPECT_EQ(MulDivRounded(3, 1, -2), -2);  // -1.5
}

TEST(ScaleTest, InterfaceFontIsNinePoint) {
  EXPECT_EQ(UiFontHeight(96), -12);
  EXPECT_EQ(UiFontHeight(120), -15);
  EXPECT_EQ(UiFontHeight(144), -18);
  EXPECT_EQ(UiFontHeight(192), -24);
}

struct BlendCase {
  Colour from;
  Colour to;
  float t;
  Colour expected;
};

TEST(BlendColourTest, BlendsEachByteAndTruncatesAfterTheHalf) {
  const BlendCase cases[] = {
      {0x151515, 0xF2F2F2, 0.4f, 0x6D6D6D},  // 221 × 0.4 + 21 + 0.5 = 109.9
      {0x151515, 0xF2F2F2, 0.0f, 0x151515},
      {0x151515, 0xF2F2F2, 1.0f, 0xF2F2F2},
      {0x0000FF, 0xFF0000, 0.5f, 0x800080},  // 127.5 + 0.5 up, 127.5 + 0.5 up
      {0x3AFFD4, 0x111111, 0.25f, 0x30C4A3},  // 48.25, 196, 163.75
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.from << " " << c.to << " " << c.t);
    EXPECT_EQ(BlendColour(c.from, c.to, c.t), c.expected);
  }
}

TEST(PaletteTest, GdiplusTakesOpaqueArgb) {
  EXPECT_EQ(OpaqueArgb(palette::kAccent), 0xFFD4FF3Au);
  EXPECT_EQ(OpaqueArgb(palette::kDanger), 0xFFE8938Au);
}

}  // namespace
}  // namespace wisp::ui
