#include "ui_model/layout.h"

#include <gtest/gtest.h>

#include "ui_model/entry_details.h"
#include "ui_model/ui_printers.h"

namespace wisp::ui {
namespace {

struct DpiCase {
  int dpi;
  Size start;
  Size minimum;
  Rect band;
  Rect status;
  Rect list;
  Rect bottomDivider;
};

class MainLayoutTest : public testing::TestWithParam<DpiCase> {};

TEST_P(MainLayoutTest, WindowSizesAndRegionsScaleWithTheDpi) {
  const DpiCase& c = GetParam();
  EXPECT_EQ(StartClientSize(c.dpi), c.start);
  EXPECT_EQ(MinimumClientSize(c.dpi), c.minimum);
  const MainLayout layout =
      LayoutMainWindow(c.start.width, c.start.height, c.dpi, false, {50, 30, 45, 40, 47}, 15);
  EXPECT_EQ(layout.toolbarBand, c.band);
  EXPECT_TRUE(layout.offlineBanner.empty());
  EXPECT_EQ(layout.statusBar, c.status);
  EXPECT_EQ(layout.list, c.list);
  EXPECT_EQ(layout.topDivider, (Rect{0, c.band.bottom, c.start.width, c.band.bottom + 1}));
  EXPECT_EQ(layout.bottomDivider, c.bottomDivider);
  // Nothing overlaps: band, divider, list, divider, status line.
  EXPECT_EQ(layout.list.top, layout.topDivider.bottom);
  EXPECT_EQ(layout.list.bottom, layout.bottomDivider.top);
  EXPECT_EQ(layout.bottomDivider.bottom, layout.statusBar.top);
}

const DpiCase kDpiCases[] = {
    {96, {720, 600}, {720, 360}, {0, 0, 720, 44}, {0, 574, 720, 600}, {0, 45, 720, 573},
     {0, 573, 720, 574}},
    {120, {900, 750}, {900, 450}, {0, 0, 900, 55}, {0, 717, 900, 750}, {0, 56, 900, 716},
     {0, 716, 900, 717}},
    {144, {1080, 900}, {1080, 540}, {0, 0, 1080, 66}, {0, 861, 1080, 900}, {0, 67, 1080, 860},
     {0, 860, 1080, 861}},
};

INSTANTIATE_TEST_SUITE_P(Dpi, MainLayoutTest, testing::ValuesIn(kDpiCases),
                         [](const testing::TestParamInfo<DpiCase>& info) {
                           return std::to_string(info.param.dpi);
                         });

TEST(MainLayoutTest, OfflineBannerMovesTheListDown) {
  const MainLayout layout = LayoutMainWindow(640, 600, 96, true, {50, 30, 45, 40, 47}, 15);
  EXPECT_EQ(layout.offlineBanner, (Rect{0, 44, 640, 70}));
  EXPECT_EQ(layout.topDivider.top, 70);
  EXPECT_EQ(layout.list, (Rect{0, 71, 640, 573}));
}

TEST(MainLayoutTest, TheDetailsBandTakesFromTheListAndScalesWithTheFont) {
  const int band96 = DetailsBandHeight(15, 96);
  EXPECT_EQ(band96, 72);
  MainLayout layout = LayoutMainWindow(640, 600, 96, false, {50, 30, 45, 47}, 15, band96);
  EXPECT_EQ(layout.list, (Rect{0, 45, 640, 500}));
  EXPECT_EQ(layout.detailsDivider, (Rect{0, 500, 640, 501}));
  EXPECT_EQ(layout.details, (Rect{0, 501, 640, 573}));
  EXPECT_EQ(layout.details.bottom, layout.bottomDivider.top);
  // At 144 DPI the font's line and the margins grow.
  const int band144 = DetailsBandHeight(22, 144);
  EXPECT_EQ(band144, 4 * 22 + 18);
  layout = LayoutMainWindow(960, 900, 144, false, {75, 45, 68, 70}, 22, band144);
  EXPECT_EQ(layout.details, (Rect{0, 860 - band144, 960, 860}));
  EXPECT_EQ(layout.list.bottom, layout.detailsDivider.top);
  // Hidden: no band and the list reaches the status line.
  layout = LayoutMainWindow(640, 600, 96, false, {50, 30, 45, 47}, 15, 0);
  EXPECT_TRUE(layout.details.empty());
  EXPECT_EQ(layout.list, (Rect{0, 45, 640, 573}));
  // Where it would leave the list less than its header and three rows, the band gives way.
  layout = LayoutMainWindow(640, 250, 96, false, {50, 30, 45, 47}, 15, band96);
  EXPECT_TRUE(layout.details.empty());
  EXPECT_EQ(layout.list.bottom, layout.bottomDivider.top);
}

TEST(PlaceMainWindowTest, CentredInTheWorkAreaOrAsLargeAsIt) {
  const struct {
    const char* label;
    Rect work;
    Size outer;
    Rect expected;
  } cases[] = {
      {"Centred", {0, 0, 1280, 800}, {656, 639}, {312, 80, 968, 719}},
      {"OddRoomTruncates", {0, 0, 1281, 801}, {656, 639}, {312, 81, 968, 720}},
      {"WorkAreaOffset", {100, 30, 1380, 830}, {656, 639}, {412, 110, 1068, 749}},
      {"SmallerWorkArea", {0, 0, 600, 500}, {656, 639}, {0, 0, 600, 500}},
      {"SmallerOffsetWorkArea", {50, 20, 650, 520}, {656, 639}, {50, 20, 650, 520}},
      {"NarrowerOnly", {0, 0, 600, 800}, {656, 639}, {0, 80, 600, 719}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PlaceMainWindow(c.work, c.outer), c.expected);
  }
}

TEST(ToolbarLayoutTest, ButtonsFromTheLeftMoreAtTheRightFilterBetween) {
  const ToolbarLayout layout = LayoutToolbar(720, 96, {50, 30, 45, 40, 47}, 15);
  const Rect expected[kToolbarButtonCount] = {
      {8, 8, 36, 36},    {36, 8, 64, 36},   {64, 8, 92, 36},   {92, 8, 120, 36},
      {120, 8, 148, 36}, {},                {158, 8, 230, 36}, {236, 8, 288, 36},
      {294, 8, 361, 36}, {367, 8, 429, 36}, {435, 8, 504, 36}, {684, 8, 712, 36},
  };
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(layout.buttons[i].rect, expected[i]);
  }
  EXPECT_EQ(layout.filterFrame, (Rect{518, 8, 676, 36}));
  EXPECT_EQ(layout.filterBox, (Rect{548, 13, 668, 30}));
}

TEST(ToolbarLayoutTest, FilterFrameBetween120And240Wide) {
  // Wide: capped at 240. Narrow: 120 even though it then overlaps the toggles.
  EXPECT_EQ(LayoutToolbar(1200, 96, {50, 30, 45, 40, 47}, 15).filterFrame, (Rect{916, 8, 1156, 36}));
  EXPECT_EQ(LayoutToolbar(500, 96, {50, 30, 45, 40, 47}, 15).filterFrame, (Rect{336, 8, 456, 36}));
  const ToolbarLayout at144 = LayoutToolbar(1600, 144, {75, 45, 68, 60, 71}, 23);
  EXPECT_EQ(at144.filterFrame.width(), 360);
  EXPECT_EQ(at144.buttons[0].rect, (Rect{12, 12, 54, 54}));
  EXPECT_EQ(at144.filterBox.height(), 26);
}

}  // namespace
}  // namespace wisp::ui
