#include "ui_model/entry_rows.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model/registry_places.h"

#include "support/fake/fake_system.h"
#include "ui_model/shapes.h"
#include "ui_model/ui_printers.h"

namespace wisp::ui {
namespace {

struct StatusCase {
  const char* label;
  FileState fileState;
  TrustStatus trust;
  bool enabled;
  bool accessDenied;
  StatusKind kind;
  Colour dot;
  Colour name;
  Colour publisher;
};

class RowStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(RowStatusTest, FirstRuleThatAppliesGivesTheColours) {
  const StatusCase& c = GetParam();
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->fileState = c.fileState;
  entry->trustStatus = c.trust;
  entry->enabled = c.enabled;
  entry->accessDenied = c.accessDenied;
  EXPECT_EQ(StatusKindOf(*entry), c.kind);
  const RowColours colours = ColoursOfRow(*entry, {});
  EXPECT_EQ(colours.status, c.kind);
  EXPECT_EQ(colours.dot, c.dot);
  EXPECT_EQ(colours.name, c.name);
  EXPECT_EQ(colours.publisher, c.publisher);
}

using namespace palette;
const StatusCase kStatusCases[] = {
    {"MissingIsRedEvenWhenDisabled", FileState::Missing, TrustStatus::Signed, false, false,
     StatusKind::Red, kDanger, kDanger, kDimText},
    {"DisabledIsGrey", FileState::Present, TrustStatus::Signed, false, false, StatusKind::Grey,
     kMuted, kDimText, kDimText},
    {"AccessDeniedIsAmber", FileState::NoFile, TrustStatus::Signed, true, true, StatusKind::Amber,
     kWarning, kText, kDimText},
    {"PendingHasNoDot", FileState::Present, TrustStatus::Pending, true, false, StatusKind::None,
     kNoColour, kText, kDimText},
    {"ProbePendingHasNoDot", FileState::ProbePending, TrustStatus::Signed, true, false,
     StatusKind::None, kNoColour, kText, kText},
    {"SignedIsAccent", FileState::Present, TrustStatus::Signed, true, false, StatusKind::Accent,
     kAccent, kText, kText},
    {"NotSignedIsAmber", FileState::Present, TrustStatus::NotSigned, true, false,
     StatusKind::Amber, kWarning, kText, kDimText},
    {"InvalidIsAmber", FileState::Present, TrustStatus::InvalidSignature, true, false,
     StatusKind::Amber, kWarning, kText, kDimText},
    {"UnavailableIsAmber", FileState::Unknown, TrustStatus::Unavailable, true, false,
     StatusKind::Amber, kWarning, kText, kDimText},
};

INSTANTIATE_TEST_SUITE_P(Cases, RowStatusTest, testing::ValuesIn(kStatusCases),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(RowColoursTest, BackgroundFollowsSelectionFocusAndHover) {
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  const struct {
    RowState state;
    Colour background;
    bool focusBar;
  } cases[] = {
      {{false, false, false, false}, kWindowBackground, false},
      {{false, false, true, true}, kRowHot, false},
      {{true, true, true, false}, kAccentDark, true},
      {{true, true, false, true}, kRowSelected, false},
      {{false, true, true, false}, kWindowBackground, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state.selected << c.state.focused << c.state.listHasFocus
                                    << c.state.hot);
    const RowColours colours = ColoursOfRow(*entry, c.state);
    EXPECT_EQ(colours.background, c.background);
    EXPECT_EQ(colours.focusBar, c.focusBar);
  }
  EXPECT_EQ(ColoursOfRow(*entry, {}).knob, kAccent);
  entry->enabled = 0;
  const RowColours off = ColoursOfRow(*entry, {});
  EXPECT_EQ(off.trackFill, kField);
  EXPECT_EQ(off.trackBorder, kFieldBorder);
  EXPECT_EQ(off.knob, kMuted);
}

constexpr std::array<ColumnEdges, kListColumnCount> kColumnsAt96 = {{{0, 300}, {300, 500}, {500, 552}}};

TEST(RowGeometryTest, CellsDotAndSwitchAt96Dpi) {
  const RowGeometry on = ComputeRowGeometry({0, 56, 552, 84}, 0, 552, kColumnsAt96, true, 96);
  EXPECT_EQ(on.row, (Rect{0, 56, 552, 84}));
  EXPECT_EQ(on.focusBar, (Rect{0, 60, 2, 80}));
  EXPECT_EQ(on.cells[0].text, (Rect{30, 56, 294, 84}));
  EXPECT_EQ(on.cells[1].text, (Rect{310, 56, 494, 84}));
  EXPECT_EQ(on.dotX, 16);
  EXPECT_EQ(on.dotY, 70);
  EXPECT_EQ(on.toggle.track, (Rect{510, 63, 536, 77}));
  EXPECT_EQ(on.toggle.radius, 7);
  EXPECT_EQ(on.toggle.knobCentre, (PointF{529, 70}));
  EXPECT_EQ(on.toggle.knobRadius, 5);
  const RowGeometry off = ComputeRowGeometry({0, 56, 552, 84}, 0, 552, kColumnsAt96, false, 96);
  EXPECT_EQ(off.toggle.track, on.toggle.track);
  EXPECT_EQ(off.toggle.knobCentre, (PointF{517, 70}));
}

TEST(RowGeometryTest, KnobSidesAt144Dpi) {
  constexpr std::array<ColumnEdges, kListColumnCount> columns = {{{0, 450}, {450, 750}, {750, 828}}};
  const RowGeometry on = ComputeRowGeometry({0, 0, 828, 42}, 0, 828, columns, true, 144);
  EXPECT_EQ(on.toggle.track, (Rect{765, 10, 804, 31}));
  EXPECT_EQ(on.toggle.knobCentre, (PointF{793, 20.5f}));
  EXPECT_EQ(on.toggle.knobRadius, 8);
  EXPECT_EQ(ComputeRowGeometry({0, 0, 828, 42}, 0, 828, columns, false, 144).toggle.knobCentre,
            (PointF{776, 20.5f}));
  EXPECT_EQ(on.dotX, 24);
}

TEST(RowGeometryTest, HorizontalScrollingMovesCellsAndHidesThoseOutside) {
  // Scrolled 320 to the right: the name column is gone, the others moved left; the row still
  // spans the client.
  const RowGeometry g = ComputeRowGeometry({-320, 0, 232, 28}, 0, 400, kColumnsAt96, true, 96);
  EXPECT_EQ(g.row, (Rect{0, 0, 400, 28}));
  EXPECT_FALSE(g.cells[0].visible);
  EXPECT_TRUE(g.cells[1].visible);
  EXPECT_EQ(g.cells[1].cell, (Rect{-20, 0, 180, 28}));
  EXPECT_TRUE(g.cells[2].visible);
  // A narrow client: the switch lies wholly to the right.
  EXPECT_FALSE(ComputeRowGeometry({0, 0, 552, 28}, 0, 500, kColumnsAt96, true, 96).cells[2].visible);
}

TEST(HeaderItemTest, SortMarkOnlyOnTheSortColumnAndNoDividerAfterTheLast) {
  const HeaderItemGeometry unsorted = ComputeHeaderItem(0, {0, 0, 300, 30}, -1, 1, 96);
  EXPECT_EQ(unsorted.text, (Rect{30, 0, 294, 30}));
  EXPECT_EQ(unsorted.textColour, kDimText);
  EXPECT_FALSE(unsorted.sortMark);
  EXPECT_TRUE(unsorted.divider);
  EXPECT_EQ(unsorted.dividerLine, (Rect{299, 7, 300, 23}));

  const HeaderItemGeometry ascending = ComputeHeaderItem(1, {300, 0, 500, 30}, 1, 1, 96);
  EXPECT_EQ(ascending.text, (Rect{310, 0, 478, 30}));
  EXPECT_EQ(ascending.textColour, kText);
  EXPECT_TRUE(ascending.sortMark);
  EXPECT_EQ(ascending.sortIcon, static_cast<int>(VectorIcon::ChevronUp));
  EXPECT_EQ(ascending.markX, 480);
  EXPECT_EQ(ascending.markY, 9);
  EXPECT_EQ(ascending.markSize, 12);
  EXPECT_EQ(ComputeHeaderItem(1, {300, 0, 500, 30}, 1, -1, 96).sortIcon,
            static_cast<int>(VectorIcon::ChevronDown));
  EXPECT_EQ(ComputeHeaderItem(0, {0, 0, 450, 45}, 0, 1, 144).markSize, 18);

  EXPECT_FALSE(ComputeHeaderItem(2, {500, 0, 552, 30}, -1, 1, 96).divider);
}

class SelectionRestoreTest : public testing::Test {
 protected:
  SelectionRestorePlan Plan(const SelectionSnapshot& snapshot) {
    return PlanSelectionRestore(snapshot, static_cast<int>(rows_.size()),
                                [&](int row) -> const Text& { return rows_[row]; });
  }
  std::vector<Text> rows_ = {u"0|a", u"0|b", u"0|c", u"0|d", u"0|e"};
};

TEST_F(SelectionRestoreTest, FindsTheKeysWhereverTheRowsMoved) {
  SelectionRestorePlan plan = Plan({{u"0|d", u"0|b", u"9|gone"}, u"0|d", u"0|c"});
  EXPECT_EQ(plan.selectedRows, (std::vector<int>{1, 3}));
  EXPECT_EQ(plan.focusRow, 3);
  EXPECT_EQ(plan.topRow, 2);
  // The rows move: the same entries are found in their new places.
  rows_ = {u"0|new", u"0|e", u"0|d", u"0|c", u"0|b", u"0|a"};
  plan = Plan({{u"0|d", u"0|b"}, u"0|d", u"0|c"});
  EXPECT_EQ(plan.selectedRows, (std::vector<int>{2, 4}));
  EXPECT_EQ(plan.focusRow, 2);
  EXPECT_EQ(plan.topRow, 3);
}

TEST_F(SelectionRestoreTest, GoneEntriesAreDropped) {
  // The focused entry is gone: the first re-selected row takes the focus.
  SelectionRestorePlan plan = Plan({{u"0|e", u"0|c"}, u"9|gone", u""});
  EXPECT_EQ(plan.selectedRows, (std::vector<int>{2, 4}));
  EXPECT_EQ(plan.focusRow, 2);
  EXPECT_EQ(plan.topRow, -1);
  // Nothing left: nothing selected, nothing focused.
  plan = Plan({{u"9|x"}, u"9|x", u"9|y"});
  EXPECT_TRUE(plan.selectedRows.empty());
  EXPECT_EQ(plan.focusRow, -1);
  EXPECT_EQ(plan.topRow, -1);
  // A focused row need not be selected; the top row alone is kept too.
  plan = Plan({{}, u"0|b", u"0|d"});
  EXPECT_TRUE(plan.selectedRows.empty());
  EXPECT_EQ(plan.focusRow, 1);
  EXPECT_EQ(plan.topRow, 3);
}

// The list's row states, as the list view keeps them: setting the focus on a row takes it from
// the row that had it.
struct ListStates {
  std::set<int> selected;
  int focused = -1;
  void Apply(const RowStateChange& change) {
    if (change.selected) selected.insert(change.row);
    else selected.erase(change.row);
    if (change.focused) focused = change.row;
    else if (focused == change.row) focused = -1;
  }
};

TEST_F(SelectionRestoreTest, TheRestoreKeepsExactlyTheRowsItShouldAt0_1_64And65Selected) {
  rows_.clear();
  for (int row = 0; row < 300; ++row) rows_.push_back(u"0|row " + Ascii(std::to_string(row)));
  for (int count : {0, 1, 64, 65}) {
    for (int step : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << count << " selected, the kept keys every " << step
                                      << " rows");
      // Selected now: every third row, the focus on the last of them (or row 5 when none is).
      ListStates list;
      std::vector<int> selectedNow;
      for (int i = 0; i < count; ++i) selectedNow.push_back(3 * i);
      list.selected.insert(selectedNow.begin(), selectedNow.end());
      list.focused = count > 0 ? selectedNow.back() : 5;
      // The snapshot: as many keys, every `step` rows (every third: the same rows), focus on
      // the first; and a key that is gone.
      SelectionSnapshot snapshot;
      for (int i = 0; i < count; ++i) snapshot.selectedKeys.push_back(rows_[static_cast<size_t>(step * i)]);
      snapshot.selectedKeys.push_back(u"9|gone");
      if (count > 0) snapshot.focusedKey = snapshot.selectedKeys.front();
      const SelectionRestorePlan plan = Plan(snapshot);
      ASSERT_EQ(plan.selectedRows.size(), static_cast<size_t>(count));

      const std::vector<RowStateChange> changes =
          PlanRowStateChanges(selectedNow, list.focused, plan);
      const ListStates before = list;
      std::set<int> touched;
      for (const RowStateChange& change : changes) {
        EXPECT_TRUE(touched.insert(change.row).second) << "row " << change.row << " asked twice";
        const bool wasSelected = before.selected.count(change.row) != 0;
        const bool wasFocused = before.focused == change.row;
        EXPECT_TRUE(wasSelected != change.selected || wasFocused != change.focused)
            << "row " << change.row << " keeps its state and is asked anyway";
        list.Apply(change);
      }
      EXPECT_EQ(list.selected, std::set<int>(plan.selectedRows.begin(), plan.selectedRows.end()));
      EXPECT_EQ(list.focused, plan.focusRow);
      // Every row whose state differs is asked, and no other.
      std::set<int> differing;
      for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
        if (before.selected.count(row) != list.selected.count(row) ||
            (before.focused == row) != (list.focused == row))
          differing.insert(row);
      EXPECT_EQ(touched, differing);
      // The same rows kept: only the focus moves (from the last to the first, or off row 5).
      if (step == 3) {
        EXPECT_EQ(changes.size(), count == 0 ? 1u : count == 1 ? 0u : 2u);
      }
    }
  }
}

TEST_F(SelectionRestoreTest, RowsThatOnlyLoseAStateComeFirst) {
  SelectionRestorePlan plan;
  plan.selectedRows = {1, 4};
  plan.focusRow = 4;
  EXPECT_EQ(PlanRowStateChanges({4, 2, 0}, 2, plan),
            (std::vector<RowStateChange>{{0, false, false}, {2, false, false}, {1, true, false},
                                         {4, true, true}}));
  // Nothing selected or focused, nothing to restore: nothing asked.
  EXPECT_TRUE(PlanRowStateChanges({}, -1, SelectionRestorePlan()).empty());
}

TEST(TypeAheadTest, FromTheStartRowWrappingToTheTop) {
  platform::fake::ScopedFake fake;
  const std::vector<Text> names = {u"Alpha", u"beta", u"Bravo", u"charlie", u"Al"};
  const auto find = [&](int start, TextView prefix) {
    return FindRowByNamePrefix(static_cast<int>(names.size()), start, prefix,
                               [&](int row) -> const Text& { return names[row]; });
  };
  EXPECT_EQ(find(0, u"b"), 1);
  EXPECT_EQ(find(2, u"B"), 2);
  EXPECT_EQ(find(3, u"b"), 1);      // wraps
  EXPECT_EQ(find(1, u"al"), 4);
  EXPECT_EQ(find(1, u"ALP"), 0);    // wraps
  EXPECT_EQ(find(0, u"alphabet"), -1);  // a shorter name does not match
  EXPECT_EQ(find(0, u"x"), -1);
  EXPECT_EQ(find(7, u"c"), 3);      // a start past the end wraps too
  EXPECT_EQ(find(-1, u"al"), 0);    // no start row: from the top
  EXPECT_EQ(FindRowByNamePrefix(0, 0, u"a", [&](int) -> const Text& { return names[0]; }), -1);
}

TEST(CellTooltipTest, OnlyTextsWiderThanTheirRoom) {
  EXPECT_FALSE(CellTextIsCut(kNameColumn, 264, 300, 96));
  EXPECT_TRUE(CellTextIsCut(kNameColumn, 265, 300, 96));
  EXPECT_FALSE(CellTextIsCut(kPublisherColumn, 184, 200, 96));
  EXPECT_TRUE(CellTextIsCut(kPublisherColumn, 185, 200, 96));
  EXPECT_TRUE(CellTextIsCut(kNameColumn, 397, 450, 144));  // room 450 - 45 - 9
}

TEST(ColumnWidthTest, NameColumnTakesTheRestAndWidthsKeepProportions) {
  EXPECT_EQ(FittedNameColumnWidth(552, 200, 52, 96), 300);
  EXPECT_EQ(FittedNameColumnWidth(300, 200, 52, 96), 120);
  EXPECT_EQ(FittedNameColumnWidth(300, 200, 52, 144), 180);
  EXPECT_EQ(ColumnWidthAtDpi(300, 96, 144), 450);
  EXPECT_EQ(ColumnWidthAtDpi(201, 96, 144), 302);  // 301.5
  EXPECT_EQ(ColumnWidthAtDpi(450, 144, 96), 300);
}

struct FitCase {
  const char* label;
  int clientWidth;
  ColumnWidths widths;
  int dragged;
  int dpi;
  ColumnWidths fitted;
};

class FitColumnWidthsTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitColumnWidthsTest, ColumnsFillTheListAfterEveryDrag) {
  const FitCase& c = GetParam();
  const ColumnWidths fitted = FitColumnWidths(c.clientWidth, c.widths, c.dragged, c.dpi);
  EXPECT_EQ(fitted, c.fitted);
}

const FitCase kFitCases[] = {
    // The list's width changed: Name takes the rest.
    {"ResizeGivesNameTheRest", 761, {300, 200, 52}, -1, 96, {509, 200, 52}},
    {"ResizeKeepsNameAtItsMinimum", 300, {300, 200, 52}, -1, 96, {120, 200, 52}},
    // Name|Publisher dragged left by 99: Publisher takes the 99 and the columns fill 761.
    {"NameDividerDraggedLeft", 761, {410, 200, 52}, kNameColumn, 96, {410, 299, 52}},
    {"NameDividerDraggedRight", 761, {600, 200, 52}, kNameColumn, 96, {600, 109, 52}},
    {"NameDividerStopsAtPublishersMinimum", 761, {700, 200, 52}, kNameColumn, 96, {649, 60, 52}},
    {"NameDividerStopsAtNamesMinimum", 761, {40, 200, 52}, kNameColumn, 96, {120, 589, 52}},
    // Publisher|switch dragged: Name gives or takes the difference.
    {"PublisherDividerDragged", 761, {509, 300, 52}, kPublisherColumn, 96, {409, 300, 52}},
    {"PublisherDividerStopsAtNamesMinimum", 761, {509, 700, 52}, kPublisherColumn, 96,
     {120, 589, 52}},
    {"PublisherBelowItsMinimum", 761, {509, 10, 52}, kPublisherColumn, 96, {649, 60, 52}},
    {"SwitchDividerDragged", 761, {509, 200, 90}, kSwitchColumn, 96, {471, 200, 90}},
    {"SwitchKeepsItsMinimum", 761, {509, 200, 20}, kSwitchColumn, 96, {509, 200, 52}},
    // At 144 DPI the minimums scale.
    {"MinimumsAt144Dpi", 1000, {1000, 300, 78}, kNameColumn, 144, {832, 90, 78}},
    // Too narrow for the minimums: each keeps its own and the columns run past the list.
    {"TooNarrowForAll", 200, {300, 200, 52}, kNameColumn, 96, {120, 60, 52}},
};
INSTANTIATE_TEST_SUITE_P(Cases, FitColumnWidthsTest, testing::ValuesIn(kFitCases),
                         [](const testing::TestParamInfo<FitCase>& info) { return info.param.label; });

TEST(ColumnTextTest, NamePublisherAndNothingForTheSwitch) {
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->name = u"Tool";
  entry->trustStatus = TrustStatus::NotSigned;
  EXPECT_EQ(ColumnText(*entry, kNameColumn), u"Tool");
  EXPECT_EQ(ColumnText(*entry, kPublisherColumn), u"Not signed");
  EXPECT_EQ(ColumnText(*entry, kSwitchColumn), u"");
}

// A note is the name's tooltip even when the name fits; a place that is never switched off
// says so over the switch; any other cell only when its text is cut.
TEST(CellTooltipTest, NotesAndRefusalsAndCutTexts) {
  EntryPtr shell = CreateEntry(EntrySource::HklmWinlogon);
  shell->name = u"Shell";
  shell->note = u"Changed from the Windows default: explorer.exe";
  EXPECT_EQ(CellTooltipText(*shell, kNameColumn, false), shell->note);
  EXPECT_EQ(CellTooltipText(*shell, kNameColumn, true), u"Shell\n" + shell->note);
  EXPECT_EQ(CellTooltipText(*shell, kSwitchColumn, false),
            Text(SwitchOffRefusal(EntrySource::HklmWinlogon)));
  EntryPtr run = CreateEntry(EntrySource::HkcuRun);
  run->name = u"Tool";
  EXPECT_EQ(CellTooltipText(*run, kNameColumn, false), u"");
  EXPECT_EQ(CellTooltipText(*run, kNameColumn, true), u"Tool");
  EXPECT_EQ(CellTooltipText(*run, kSwitchColumn, false), u"");
}

}  // namespace
}  // namespace wisp::ui
