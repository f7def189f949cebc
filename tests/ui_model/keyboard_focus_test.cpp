#include "ui_model/keyboard_focus.h"

#include <gtest/gtest.h>

namespace wisp::ui {
namespace {

TEST(NextFocusPartTest, TabWalksThePartsInScreenOrderAndSkipsAHiddenBand) {
  using P = FocusPart;
  const struct {
    P from;
    bool forward;
    bool details;
    P to;
  } cases[] = {
      {P::Toolbar, true, true, P::Filter},   {P::Filter, true, true, P::List},
      {P::List, true, true, P::Details},     {P::Details, true, true, P::Problems},
      {P::Problems, true, true, P::Toolbar}, {P::List, true, false, P::Problems},
      {P::Problems, false, false, P::List},  {P::Problems, false, true, P::Details},
      {P::Toolbar, false, true, P::Problems}, {P::Filter, false, true, P::Toolbar},
      {P::List, false, true, P::Filter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.from) * 10 + c.forward);
    EXPECT_EQ(NextFocusPart(c.from, c.forward, c.details), c.to);
  }
}

TEST(NextToolbarFocusTest, ArrowsSkipTheSeparatorAndWrap) {
  const ToolbarButtons& b = kToolbarTable;
  EXPECT_EQ(NextToolbarFocus(b, 4, 1), kFirstToggleButton) << "over the separator";
  EXPECT_EQ(NextToolbarFocus(b, kFirstToggleButton, -1), 4);
  EXPECT_EQ(NextToolbarFocus(b, kMoreButton, 1), 0) << "past More to the first";
  EXPECT_EQ(NextToolbarFocus(b, 0, -1), kMoreButton);
  EXPECT_EQ(NextToolbarFocus(b, -1, 1), 0);
  EXPECT_EQ(NextToolbarFocus(b, -1, -1), kMoreButton);
  EXPECT_EQ(NextToolbarFocus(b, kToolbarSeparator, 1), 0);
  EXPECT_EQ(FirstToolbarFocus(b), 0);
  EXPECT_EQ(LastToolbarFocus(b), kMoreButton);
  // Every button but the separator is one stop: a walk to the right meets each once.
  int stops = 0;
  for (int at = NextToolbarFocus(b, kMoreButton, 1); at != kMoreButton; at = NextToolbarFocus(b, at, 1))
    ++stops;
  EXPECT_EQ(stops + 1, kToolbarButtonCount - 1);
}

}  // namespace
}  // namespace wisp::ui
