#include "ui_model/list_scroll.h"

#include <gtest/gtest.h>

#include <vector>

namespace wisp::ui {
namespace {

uint64_t SignatureOf(const std::vector<Text>& keys) {
  return RowSequenceSignature(static_cast<int>(keys.size()),
                              [&](int row) -> const Text& { return keys[static_cast<size_t>(row)]; });
}

TEST(RowSequenceSignatureTest, SameKeysInTheSameOrderOnlyGiveTheSameSignature) {
  const std::vector<Text> rows = {u"0|a|run", u"0|b|run", u"2|c|run"};
  EXPECT_EQ(SignatureOf(rows), SignatureOf(std::vector<Text>(rows)));
  EXPECT_EQ(SignatureOf({}), 0u);
  EXPECT_NE(SignatureOf(rows), 0u);
  const std::vector<std::vector<Text>> others = {
      {u"0|b|run", u"0|a|run", u"2|c|run"},             // two rows swapped
      {u"0|a|run", u"0|b|run"},                         // one row gone
      {u"0|a|run", u"0|b|run", u"2|c|run", u"3|d|x"},   // one row more
      {u"0|a|run", u"0|b|run", u"2|c|rum"},             // one key changed
      {u"0|a|run0|b|run", u"2|c|run"},                  // the same units, cut elsewhere
  };
  for (const std::vector<Text>& other : others) EXPECT_NE(SignatureOf(other), SignatureOf(rows));
}

struct ScrollCase {
  const char* label;
  ListViewport before;
  int rowCount;
  bool sameRows;  // the new rows carry the signature of the old ones
  int newFocusRow;
  int rowsPerPage;
  int top;
};

class TopRowAfterRebuildTest : public testing::TestWithParam<ScrollCase> {};

TEST_P(TopRowAfterRebuildTest, ShowsTheTopUnlessTheRowsStayOrTheFocusWasInView) {
  const ScrollCase& c = GetParam();
  const uint64_t signature = c.sameRows ? c.before.rowsSignature : c.before.rowsSignature + 1;
  EXPECT_EQ(TopRowAfterRebuild(c.before, c.rowCount, signature, c.newFocusRow, c.rowsPerPage),
            c.top);
}

const ScrollCase kScrollCases[] = {
    // The first fill, whatever rows it brings, shows the first row.
    {"FirstFill", {0, -1, -1, 0, 0}, 312, false, -1, 17, 0},
    {"FirstFillOfAHugeList", {0, -1, -1, 0, 0}, 10312, false, -1, 17, 0},
    // The worker's rows arrive: more rows, a new order, nothing focused: the top.
    {"MoreRowsArriveWithoutFocus", {200, 0, -1, 17, 7}, 312, false, -1, 17, 0},
    {"MoreRowsArriveWhileScrolled", {200, 40, -1, 17, 7}, 312, false, -1, 17, 0},
    // A header click re-sorts: the top, or the focused row where it was on screen.
    {"ResortWithFocusOutOfView", {312, 0, 120, 17, 7}, 312, false, 200, 17, 0},
    {"ResortWithFocusInView", {312, 0, 5, 17, 7}, 312, false, 200, 17, 195},
    {"ResortWithFocusOnTheLastWholeRow", {312, 10, 26, 17, 7}, 312, false, 100, 17, 84},
    {"FocusJustBelowThePageIsNotInView", {312, 10, 27, 17, 7}, 312, false, 100, 17, 0},
    {"FocusAboveTheTopIsNotInView", {312, 10, 9, 17, 7}, 312, false, 100, 17, 0},
    // A filter typed at the end of the list: its matches from the first.
    {"FilterNarrowsWhileAtTheEnd", {10312, 10295, -1, 17, 7}, 80, false, -1, 17, 0},
    {"FilterNarrowsWithTheFocusGone", {10312, 10295, 10300, 17, 7}, 80, false, -1, 17, 0},
    // The focused row in view near the end of fewer rows: as far as the list scrolls.
    {"FocusNearTheEndOfFewerRows", {312, 0, 16, 17, 7}, 80, false, 79, 17, 63},
    // The focused row near the top moved up: no row above the first.
    {"FocusMovedAboveItsOffset", {312, 100, 110, 17, 7}, 312, false, 3, 17, 0},
    // A refresh that finds the same rows in the same order keeps the scroll position.
    {"SameRowsKeepTheirPosition", {10312, 5000, -1, 17, 7}, 10312, true, -1, 17, 5000},
    {"SameRowsKeepItWithTheFocusAway", {312, 120, 3, 17, 7}, 312, true, 3, 17, 120},
    // Rows that all fit: always from the top.
    {"FewRowsAllFit", {5, 0, 2, 17, 7}, 5, true, 2, 17, 0},
    {"EmptyList", {5, 0, 2, 17, 7}, 0, false, -1, 17, 0},
    // A list too small for one whole row still scrolls row by row.
    {"NoWholeRowFits", {312, 50, 50, 0, 7}, 312, false, 60, 0, 60},
};
INSTANTIATE_TEST_SUITE_P(Cases, TopRowAfterRebuildTest, testing::ValuesIn(kScrollCases),
                         [](const testing::TestParamInfo<ScrollCase>& info) { return info.param.label; });

TEST(FocusWasInViewTest, FromTheTopRowThroughTheLastWholeRow) {
  EXPECT_TRUE(FocusWasInView({100, 10, 10, 5, 1}));
  EXPECT_TRUE(FocusWasInView({100, 10, 14, 5, 1}));
  EXPECT_FALSE(FocusWasInView({100, 10, 15, 5, 1}));
  EXPECT_FALSE(FocusWasInView({100, 10, 9, 5, 1}));
  EXPECT_FALSE(FocusWasInView({100, 10, -1, 5, 1}));
  EXPECT_FALSE(FocusWasInView({0, -1, -1, 5, 1}));
}

}  // namespace
}  // namespace wisp::ui
