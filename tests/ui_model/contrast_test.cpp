/*
 * Checks the contrast arithmetic and then applies it to the palette: the first test pins
 * ContrastRatio to known results, and the second relies on it to hold the selection frames to a
 * minimum ratio. The last test covers a separate step, the swap of palette colours for system
 * colours in high contrast mode.
 */
#include "ui_model/contrast.h"

#include <gtest/gtest.h>

#include "ui_model/entry_rows.h"

namespace wisp::ui {
namespace {

TEST(ContrastRatioTest, FromBlackAndWhiteToTheOldUnfocusedSelection) {
  // Swapping the two colours must not change the ratio: (1.0 + 0.05) / (0 + 0.05) = 21 either way.
  EXPECT_NEAR(ContrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(0xFFFFFF, 0x000000), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(0x777777, 0x777777), 1.0, 1e-9);
  // The selection of an unfocused list used to be only its fill: #222222 on #111111.
  EXPECT_LT(ContrastRatio(palette::kRowSelected, palette::kWindowBackground), 1.3);
}

TEST(ContrastRatioTest, SelectedRowsCarryAFrameOfAtLeastThreeToOne) {
  for (const Colour frame : {palette::kSelectionFrame, palette::kFocusedSelectionFrame}) {
    SCOPED_TRACE(frame);
    EXPECT_GE(ContrastRatio(frame, palette::kWindowBackground), 3.0);
    EXPECT_GE(ContrastRatio(frame, palette::kRowHot), 3.0);
  }
  // Each frame is also held against the fill it surrounds: kRowSelected in a list without the
  // focus, kAccentDark in one with it.
  EXPECT_GE(ContrastRatio(palette::kSelectionFrame, palette::kRowSelected), 3.0);
  EXPECT_GE(ContrastRatio(palette::kFocusedSelectionFrame, palette::kAccentDark), 3.0);
}

TEST(HighContrastColourTest, EveryPaletteColourStandsForASystemColour) {
  SystemColours system;
  // The values all differ, so a palette colour mapped to the wrong field shows up as a wrong
  // number.
  system.window = 0x000000;
  system.windowText = 0xFFFFFF;
  system.highlight = 0xFFEB1A;
  system.highlightText = 0x000001;
  system.grayText = 0x3FF23F;
  system.buttonFace = 0x000002;
  system.buttonText = 0xFFFFFE;
  system.hotLight = 0xFFFF00;
  using namespace palette;
  const struct {
    Colour dark, system;
  } cases[] = {
      {kWindowBackground, system.window}, {kField, system.window},
      {kBand, system.buttonFace},        {kMenu, system.buttonFace},
      {kText, system.windowText},        {kDimText, system.windowText},
      {kDanger, system.windowText},      {kWarning, system.windowText},
      {kDivider, system.grayText},       {kMuted, system.grayText},
      {kAccent, system.highlight},       {kAccentDark, system.highlight},
      {kRowSelected, system.highlight},  {kSelectionFrame, system.highlight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dark);
    EXPECT_EQ(HighContrastColour(c.dark, system), c.system);
  }
  EXPECT_EQ(HighContrastColour(0x123456, system), 0x123456u) << "not a palette colour";
  EXPECT_EQ(HighContrastColour(kNoColour, system), kNoColour);
}

}  // namespace
}  // namespace wisp::ui
