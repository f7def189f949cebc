#include "ui_model/toolbar.h"

#include <gtest/gtest.h>

#include <string>

#include "model/registry_places.h"

#include "ui_model/layout.h"
#include "ui_model/scaling.h"
#include "ui_model/ui_printers.h"

namespace wisp::ui {
namespace {

struct BandCase {
  int dpi;
  int width;
  std::array<int, kToggleButtonCount> labelWidths;  // as the caller measures them
  int fontHeight;
  Rect buttons[kToolbarButtonCount];
  Rect filterFrame;
  Rect filterBox;
};

const BandCase kBandCases[] = {
    {96, 720, {52, 31, 46, 42, 48}, 15,
     {{8, 8, 36, 36}, {36, 8, 64, 36}, {64, 8, 92, 36}, {92, 8, 120, 36}, {120, 8, 148, 36}, {},
      {158, 8, 232, 36}, {238, 8, 291, 36}, {297, 8, 365, 36}, {371, 8, 435, 36},
      {441, 8, 511, 36}, {684, 8, 712, 36}},
     {525, 8, 676, 36}, {555, 13, 668, 30}},
    // Everything but the measured label widths and font height scales by 1.5.
    {144, 1080, {78, 47, 69, 63, 72}, 23,
     {{12, 12, 54, 54}, {54, 12, 96, 54}, {96, 12, 138, 54}, {138, 12, 180, 54},
      {180, 12, 222, 54}, {}, {237, 12, 348, 54}, {357, 12, 437, 54}, {446, 12, 548, 54},
      {557, 12, 653, 54}, {662, 12, 767, 54}, {1026, 12, 1068, 54}},
     {788, 12, 1014, 54}, {833, 20, 1002, 46}},
};

class BandLayoutTest : public testing::TestWithParam<BandCase> {};

TEST_P(BandLayoutTest, IconButtonsTouchTogglesFitTheirLabelsMoreAtTheRightFilterBetween) {
  const BandCase& c = GetParam();
  const ToolbarLayout layout = LayoutToolbar(c.width, c.dpi, c.labelWidths, c.fontHeight);
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(layout.buttons[i].rect, c.buttons[i]);
    EXPECT_EQ(layout.buttons[i].commandId, kToolbarTable[i].commandId);
  }
  EXPECT_EQ(layout.filterFrame, c.filterFrame);
  EXPECT_EQ(layout.filterBox, c.filterBox);
  // Each toggle is 22 (scaled) wider than its label.
  for (int i = 0; i < kToggleButtonCount; ++i)
    EXPECT_EQ(layout.buttons[kFirstToggleButton + i].rect.width(),
              Scale(22, c.dpi) + c.labelWidths[i]);
}

INSTANTIATE_TEST_SUITE_P(Dpi, BandLayoutTest, testing::ValuesIn(kBandCases),
                         [](const testing::TestParamInfo<BandCase>& info) {
                           return std::to_string(info.param.dpi);
                         });

TEST(ToolbarTableTest, CommandsIconsAndLabelsInBandOrder) {
  const int ids[] = {100, 101, 102, 103, 104, 0, 106, 107, 108, 119, 109, 110};
  const int icons[] = {0, 1, 2, 3, 4, -1, -1, -1, -1, -1, -1, 5};
  const char16_t* labels[] = {nullptr,  nullptr,    nullptr,  nullptr, nullptr,
                              nullptr,  u"Programs", u"Tasks", u"Services", u"System",
                              u"Hide MS", nullptr};
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kToolbarTable[i].commandId, ids[i]);
    EXPECT_EQ(kToolbarTable[i].icon, icons[i]);
    if (labels[i] == nullptr) EXPECT_EQ(kToolbarTable[i].label, nullptr);
    else EXPECT_EQ(Text(kToolbarTable[i].label), labels[i]);
  }
}

TEST(ToolbarTooltipTest, TextsOfEveryToolAndTheDeleteButtonOnAMicrosoftService) {
  EntryPtr run = CreateEntry(EntrySource::HkcuRun);
  EntryPtr msService = CreateEntry(EntrySource::Services);
  msService->isMicrosoft = 1;
  EntryPtr otherService = CreateEntry(EntrySource::Services);
  CommandContext none;
  const Text expected[kToolbarButtonCount] = {
      u"Add program to startup (Ctrl+N)",
      u"Delete selected entries (Del)",
      u"Enable or disable selected entries (Space)",
      u"Refresh (F5)",
      u"Delay startup of selected entry",
      u"",
      u"Show programs (Run keys and Startup folders)",
      u"Show scheduled tasks",
      u"Show services",
      u"Show the other places where Windows starts programs (policies, Winlogon, RunOnceEx, "
      u"Active Setup, debuggers, BootExecute)",
      u"Hide Microsoft entries",
      u"More",
  };
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ToolbarTooltipText(i, none), expected[i]);
  }
  EXPECT_EQ(ToolbarTooltipText(-1, none), u"");
  EXPECT_EQ(ToolbarTooltipText(kToolbarButtonCount, none), u"");
  EXPECT_EQ(ToolbarTooltipText(kStatusLineTool, none), u"");

  CommandContext withMs;
  withMs.selected = {run.get(), msService.get()};
  EXPECT_EQ(ToolbarTooltipText(kDeleteButton, withMs),
            u"Microsoft services can be disabled but not deleted.");
  EXPECT_EQ(ToolbarTooltipText(2, withMs), expected[2]);
  CommandContext withService;
  withService.selected = {otherService.get()};
  EXPECT_EQ(ToolbarTooltipText(kDeleteButton, withService), expected[1]);
}

// The switch and delete buttons of an entry whose place forbids the change say why; offline,
// where nothing changes anyway, they keep their own texts.
TEST(ToolbarTooltipTest, ReadOnlyPlacesSayWhyTheButtonsAreGreyed) {
  EntryPtr boot = CreateEntry(EntrySource::BootExecute);
  EntryPtr onceEx = CreateEntry(EntrySource::HklmRunOnceEx);
  CommandContext context;
  context.selected = {boot.get()};
  EXPECT_EQ(ToolbarTooltipText(kDeleteButton, context), DeleteRefusal(EntrySource::BootExecute));
  EXPECT_EQ(ToolbarTooltipText(kToggleButton, context), SwitchOffRefusal(EntrySource::BootExecute));
  context.selected = {onceEx.get()};
  EXPECT_EQ(ToolbarTooltipText(kDeleteButton, context), u"Delete selected entries (Del)");
  EXPECT_EQ(ToolbarTooltipText(kToggleButton, context),
            u"This entry runs once and is then removed by Windows: it can be deleted, not "
            u"switched off.");
  context.offline = true;
  EXPECT_EQ(ToolbarTooltipText(kToggleButton, context),
            u"Enable or disable selected entries (Space)");
}

TEST(ToolbarHitTest, FirstButtonUnderThePointNeverTheGap) {
  const ToolbarLayout layout = LayoutToolbar(720, 96, {52, 31, 46, 42, 48}, 15);
  EXPECT_EQ(ToolbarButtonAt(layout.buttons, 8, 8), 0);
  EXPECT_EQ(ToolbarButtonAt(layout.buttons, 35, 35), 0);
  EXPECT_EQ(ToolbarButtonAt(layout.buttons, 36, 20), 1);  // the buttons touch
  EXPECT_EQ(ToolbarButtonAt(layout.buttons, 150, 20), -1);  // the gap
  EXPECT_EQ(ToolbarButtonAt(layout.buttons, 160, 20), 6);
  EXPECT_EQ(ToolbarButtonAt(layout.buttons, 234, 20), -1);  // between two toggles
  EXPECT_EQ(ToolbarButtonAt(layout.buttons, 700, 20), kMoreButton);
  EXPECT_EQ(ToolbarButtonAt(layout.buttons, 20, 7), -1);
  EXPECT_EQ(ToolbarButtonAt(layout.buttons, 20, 36), -1);
  EXPECT_EQ(ToolbarButtonAt(layout.buttons, 600, 20), -1);  // the filter is no button
}

TEST(ToolbarLookTest, TogglesByStateAndIconButtonsGreyedWithoutHover) {
  ToolbarButton toggle = kToolbarTable[kFirstToggleButton];
  toggle.rect = {158, 8, 232, 36};
  struct ToggleCase {
    bool on, hot, pressed;
    Colour background, label;
  } toggles[] = {
      {true, false, false, palette::kAccentDark, palette::kAccent},
      {true, true, false, palette::kAccentDarkHot, palette::kAccent},
      {true, true, true, palette::kAccentDarkPressed, palette::kAccent},
      {true, false, true, palette::kAccentDark, palette::kAccent},  // pressed, moved off
      {false, false, false, kNoColour, palette::kDimText},
      {false, true, false, palette::kHot, palette::kText},
      {false, true, true, palette::kPressed, palette::kText},
  };
  for (const ToggleCase& c : toggles) {
    SCOPED_TRACE(testing::Message() << c.on << c.hot << c.pressed);
    const ToolbarButtonLook look = LookOfToolbarButton(toggle, true, c.hot, c.pressed, c.on, false, 96);
    EXPECT_EQ(look.background, c.background);
    EXPECT_EQ(look.foreground, c.label);
  }

  ToolbarButton remove = kToolbarTable[kDeleteButton];
  remove.rect = {36, 8, 64, 36};
  ToolbarButtonLook look = LookOfToolbarButton(remove, true, true, true, false, true, 96);
  EXPECT_EQ(look.background, palette::kPressed);
  EXPECT_EQ(look.foreground, palette::kText);
  EXPECT_EQ(look.icon, (Rect{41, 13, 59, 31}));
  EXPECT_TRUE(look.shield);
  EXPECT_EQ(look.shieldIcon, (Rect{53, 25, 62, 34}));
  look = LookOfToolbarButton(remove, true, true, false, false, false, 96);
  EXPECT_EQ(look.background, palette::kHot);
  EXPECT_FALSE(look.shield);
  // Unavailable: never hot or pressed, greyed, no shield.
  look = LookOfToolbarButton(remove, false, true, true, false, true, 96);
  EXPECT_EQ(look.background, kNoColour);
  EXPECT_EQ(look.foreground, 0x6D6D6Du);
  EXPECT_FALSE(look.shield);
  // At 144 DPI the icon is 27 across; the shield, 14 wide, starts 17 in from the corner.
  remove.rect = {54, 12, 96, 54};
  look = LookOfToolbarButton(remove, true, false, false, false, true, 144);
  EXPECT_EQ(look.icon, (Rect{61, 19, 88, 46}));
  EXPECT_EQ(look.shieldIcon, (Rect{79, 37, 93, 51}));
}

}  // namespace
}  // namespace wisp::ui
