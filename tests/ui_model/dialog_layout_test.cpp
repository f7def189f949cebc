#include "ui_model/dialog_layout.h"

#include <gtest/gtest.h>

#include "ui_model/ui_printers.h"

namespace wisp::ui {
namespace {

// A pretend font: 16 pixels a line, 7 pixels a character, lines broken at the width.
int Height(TextView text, int width) {
  if (text.empty()) return 0;
  const int perLine = std::max(width / 7, 1);
  return 16 * ((static_cast<int>(text.size()) + perLine - 1) / perLine);
}
int Width(TextView text) { return 7 * static_cast<int>(text.size()); }

DialogLayout Layout(const DialogRequest& request, int dpi) {
  return LayoutDialog(request, DialogButtonsOf(request), dpi, Height, Width, 15);
}

TEST(DialogLayoutTest, MessageWithoutButtonsGetsOneOkButton) {
  DialogRequest request;
  request.mainText = u"Short";
  const std::vector<DialogButton> buttons = DialogButtonsOf(request);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].id, 1);
  EXPECT_EQ(buttons[0].label, u"OK");
  EXPECT_EQ(buttons[0].style, ButtonStyle::Accent);
  const DialogLayout layout = Layout(request, 96);
  EXPECT_EQ(layout.mainText, (Rect{20, 20, 400, 36}));
  EXPECT_TRUE(layout.noteText.empty());
  EXPECT_TRUE(layout.fieldFrame.empty());
  EXPECT_TRUE(layout.warningText.empty());
  ASSERT_EQ(layout.buttons.size(), 1u);
  EXPECT_EQ(layout.buttons[0], (Rect{312, 58, 400, 90}));  // at least 88 wide
  EXPECT_EQ(layout.client, (Size{420, 110}));
}

TEST(DialogLayoutTest, EveryPartStackedWithItsGapsAndButtonsRightAligned) {
  DialogRequest request;
  request.mainText = Text(100, u'm');  // 380 / 7 = 54 a line: two lines
  request.noteText = u"note";
  request.inputKind = InputKind::WholeNumber;
  request.inputLabel = u"Delay in seconds:";
  request.warningText = u"warn";
  request.buttons = {{1, u"Delay", ButtonStyle::Accent},
                     {2, u"Cancel", ButtonStyle::Normal},
                     {3, u"A much longer label here", ButtonStyle::Danger}};
  const DialogLayout l = Layout(request, 96);
  EXPECT_EQ(l.mainText, (Rect{20, 20, 400, 52}));
  EXPECT_EQ(l.noteText, (Rect{32, 62, 400, 78}));
  EXPECT_EQ(l.noteBar, (Rect{20, 62, 22, 78}));
  EXPECT_EQ(l.inputLabel, (Rect{20, 92, 400, 108}));
  EXPECT_EQ(l.fieldFrame, (Rect{20, 114, 400, 146}));
  EXPECT_EQ(l.edit, (Rect{30, 121, 390, 138}));
  EXPECT_EQ(l.errorLine, (Rect{20, 150, 400, 166}));
  EXPECT_EQ(l.warningText, (Rect{34, 178, 400, 194}));
  EXPECT_EQ(l.warningBar, (Rect{20, 180, 23, 192}));
  ASSERT_EQ(l.buttons.size(), 3u);
  // 88, 88 and 24 * 7 + 32 = 200 wide, 8 apart, ending at 400.
  EXPECT_EQ(l.buttons[0], (Rect{8, 216, 96, 248}));
  EXPECT_EQ(l.buttons[1], (Rect{104, 216, 192, 248}));
  EXPECT_EQ(l.buttons[2], (Rect{200, 216, 400, 248}));
  EXPECT_EQ(l.client, (Size{420, 268}));
}

TEST(DialogLayoutTest, LongTextWrapsWithin380AndTheDialogGrows) {
  DialogRequest one, many;
  one.mainText = Text(54, u'x');
  many.mainText = Text(54 * 5, u'x');
  EXPECT_EQ(Layout(one, 96).mainText.height(), 16);
  EXPECT_EQ(Layout(many, 96).mainText.height(), 80);
  EXPECT_EQ(Layout(many, 96).client.width, 420);
  EXPECT_EQ(Layout(many, 96).client.height - Layout(one, 96).client.height, 64);
}

TEST(DialogLayoutTest, ScaledAt144) {
  DialogRequest request;
  request.mainText = u"Short";
  request.inputKind = InputKind::WholeNumber;
  request.inputLabel = u"Seconds";
  const DialogLayout l = LayoutDialog(request, DialogButtonsOf(request), 144, Height, Width, 23);
  EXPECT_EQ(l.mainText, (Rect{30, 30, 600, 46}));
  EXPECT_EQ(l.inputLabel, (Rect{30, 67, 600, 83}));
  EXPECT_EQ(l.fieldFrame, (Rect{30, 92, 600, 140}));
  EXPECT_EQ(l.edit, (Rect{45, 103, 585, 129}));
  EXPECT_EQ(l.errorLine, (Rect{30, 146, 600, 162}));
  EXPECT_EQ(l.buttons[0], (Rect{468, 195, 600, 243}));
  EXPECT_EQ(l.client, (Size{630, 273}));
}

TEST(DialogPlacementTest, CentredAcrossAThirdDown) {
  EXPECT_EQ(PlaceDialog({100, 50, 740, 650}, {436, 200}), (Point2{202, 183}));
  EXPECT_EQ(PlaceDialog({0, 0, 1280, 760}, {436, 201}), (Point2{422, 186}));
}

TEST(DialogButtonColoursTest, ByStyleAndStatePressedWins) {
  struct Case {
    ButtonStyle style;
    bool hovered, pressed, focused;
    Colour label, fill, border;
  } cases[] = {
      {ButtonStyle::Normal, false, false, false, 0xF2F2F2, 0x1C1C1C, 0x272727},
      {ButtonStyle::Normal, true, false, false, 0xF2F2F2, 0x242424, 0x272727},
      {ButtonStyle::Normal, true, true, false, 0xF2F2F2, 0x2A2A2A, 0x272727},
      {ButtonStyle::Normal, false, false, true, 0xF2F2F2, 0x1C1C1C, 0x3AFFD4},
      {ButtonStyle::Accent, false, false, false, 0x3AFFD4, 0x1E2C29, kNoColour},
      {ButtonStyle::Accent, true, false, false, 0x3AFFD4, 0x1F3530, kNoColour},
      {ButtonStyle::Accent, true, true, true, 0x3AFFD4, 0x1E2725, 0x3AFFD4},
      {ButtonStyle::Danger, false, false, false, 0x8A93E8, 0x1C1E2A, kNoColour},
      {ButtonStyle::Danger, true, false, false, 0x8A93E8, 0x292C41, kNoColour},  // RGB(65,44,41)
      {ButtonStyle::Danger, true, true, false, 0x8A93E8, 0x191A22, kNoColour},   // RGB(34,26,25)
      {ButtonStyle::Danger, false, false, true, 0x8A93E8, 0x1C1E2A, 0x8A93E8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.style) << c.hovered << c.pressed << c.focused);
    const DialogButtonColours colours = ColoursOfDialogButton(c.style, c.hovered, c.pressed, c.focused);
    EXPECT_EQ(colours.label, c.label);
    EXPECT_EQ(colours.fill, c.fill);
    EXPECT_EQ(colours.border, c.border);
  }
}

TEST(WholeNumberTest, DigitsWithinTheRangeAndAtMostSixOfThem) {
  struct Case {
    const char16_t* text;
    int32_t min, max;
    bool valid;
  } cases[] = {
      {u"", 1, 3600, false},       {u"0", 1, 3600, false},      {u"1", 1, 3600, true},
      {u"3600", 1, 3600, true},    {u"3601", 1, 3600, false},   {u"0030", 1, 3600, true},
      {u"999999", 0, 999999, true}, {u"0000001", 0, 999999, false},  // seven characters
      {u"12a", 1, 3600, false},    {u" 12", 1, 3600, false},    {u"-5", -10, 10, false},
      {u"\uFF11", 0, 9, false},  // a full-width digit is no decimal digit here
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(IsValidWholeNumber(c.text, c.min, c.max), c.valid);
  }
  EXPECT_EQ(WholeNumberMessage(1, 3600), u"Enter a whole number from 1 to 3600.");
}

}  // namespace
}  // namespace wisp::ui
