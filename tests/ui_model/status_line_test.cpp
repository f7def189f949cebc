#include "ui_model/status_line.h"

#include <gtest/gtest.h>

#include "support/fake/fake_system.h"
#include "ui_model/ui_printers.h"

namespace wisp::ui {
namespace {

EntryPtr Entry(bool enabled, FileState state) {
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->enabled = enabled ? 1 : 0;
  entry->fileState = state;
  entry->targetPath = u"C:\\Tools\\x.exe";
  entry->trustStatus = TrustStatus::Signed;
  return entry;
}

TEST(StatusCountsTest, CountsEveryEntryNotOnlyTheShownRows) {
  platform::fake::ScopedFake fake;
  std::vector<EntryPtr> entries;
  entries.push_back(Entry(true, FileState::Present));
  entries.push_back(Entry(true, FileState::Missing));
  entries.push_back(Entry(false, FileState::Missing));  // a missing file counts even when off
  entries.push_back(Entry(false, FileState::Present));
  EntryPtr unsignedInWindows = Entry(true, FileState::Present);
  unsignedInWindows->trustStatus = TrustStatus::NotSigned;
  unsignedInWindows->targetPath = u"C:\\Windows\\bad.exe";
  entries.push_back(std::move(unsignedInWindows));
  const StatusCounts counts = CountEntries(entries, {u"c:\\windows\\"});
  EXPECT_EQ(counts.total, 5);
  EXPECT_EQ(counts.enabled, 3);
  EXPECT_EQ(counts.disabled, 2);
  EXPECT_EQ(counts.problems, 3);
}

TEST(StatusTextsTest, CountsProblemsAndTheShownPartOnlyWhenNarrowed) {
  const StatusCounts counts{12, 9, 3, 2};
  StatusTexts texts = StatusLineTexts(counts, 7, true);
  EXPECT_EQ(texts.counts, u"Total: 12 | Enabled: 9 | Disabled: 3 | ");
  EXPECT_EQ(texts.problems, u"Problems: 2");
  EXPECT_EQ(texts.shown, u" | Shown: 7");
  texts = StatusLineTexts(StatusCounts{}, 0, false);
  EXPECT_EQ(texts.counts, u"Total: 0 | Enabled: 0 | Disabled: 0 | ");
  EXPECT_EQ(texts.problems, u"Problems: 0");
  EXPECT_EQ(texts.shown, u"");
}

TEST(StatusTextsTest, WhatNarrowsTheList) {
  RowView view;  // as at start: "Hide MS" is on
  EXPECT_TRUE(IsListNarrowed(view));
  view.hideMicrosoft = false;
  EXPECT_FALSE(IsListNarrowed(view));
  struct Change {
    const char* name;
    void (*apply)(RowView&);
  } changes[] = {
      {"filter", [](RowView& v) { v.filterText = u"x"; }},
      {"problems", [](RowView& v) { v.showOnlyProblems = true; }},
      {"programs", [](RowView& v) { v.showPrograms = false; }},
      {"tasks", [](RowView& v) { v.showTasks = false; }},
      {"services", [](RowView& v) { v.showServices = false; }},
      {"hideMs", [](RowView& v) { v.hideMicrosoft = true; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    RowView changed;
    changed.hideMicrosoft = false;
    c.apply(changed);
    EXPECT_TRUE(IsListNarrowed(changed));
  }
}

TEST(StatusLineLayoutTest, ProblemAreaFollowsTheMeasuredWidths) {
  const Rect bar = {0, 574, 640, 600};
  StatusLineGeometry g = LayoutStatusLine(bar, 640, 200, 70, 60, 180, 96);
  EXPECT_EQ(g.countsX, 10);
  EXPECT_EQ(g.problemsX, 210);
  EXPECT_EQ(g.shownX, 280);
  EXPECT_EQ(g.problemsArea, (Rect{206, 577, 284, 597}));
  EXPECT_EQ(g.message, (Rect{358, 574, 630, 600}));
  EXPECT_EQ(g.notice, (Rect{450, 574, 630, 600}));
  EXPECT_FLOAT_EQ(g.noticeDotX, 441.0f);
  EXPECT_FLOAT_EQ(g.noticeDotY, 587.0f);
  EXPECT_FLOAT_EQ(g.noticeDotRadius, 3.5f);
  // Without the shown part the message starts closer; at 144 DPI every margin scales.
  g = LayoutStatusLine({0, 861, 960, 900}, 960, 300, 105, 0, 270, 144);
  EXPECT_EQ(g.countsX, 15);
  EXPECT_EQ(g.problemsArea, (Rect{309, 866, 426, 895}));
  EXPECT_EQ(g.message, (Rect{447, 861, 945, 900}));
  EXPECT_FLOAT_EQ(g.noticeDotRadius, 5.25f);
}

TEST(StatusLineLayoutTest, TheNoticeStartsAfterTheCountsAndIsCutOrLeftOut) {
  const Rect bar = {0, 574, 640, 600};
  struct Case {
    int countsWidth, problemsWidth, shownWidth;
    Rect notice;
  };
  const Case cases[] = {
      // Room enough: right-aligned at its own width.
      {200, 70, 0, {450, 574, 630, 600}},
      // "Total: 10312 | ... | Shown: 10312": after the counts' end (532) and the dot's room.
      {330, 90, 100, {560, 574, 630, 600}},
      // Room for little more than an ellipsis: still shown from the counts' end.
      {330, 90, 140, {600, 574, 630, 600}},
      // No room: no notice and no dot.
      {330, 90, 180, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shownWidth);
    const StatusLineGeometry g =
        LayoutStatusLine(bar, 640, c.countsWidth, c.problemsWidth, c.shownWidth, 180, 96);
    EXPECT_EQ(g.notice, c.notice);
    const int countsEnd = g.shownX + c.shownWidth;
    if (!g.notice.empty()) {
      EXPECT_GT(g.noticeDotX - g.noticeDotRadius, countsEnd);
    }
  }
}

TEST(StatusLineLookTest, ProblemCountRedOnlyWithProblems) {
  EXPECT_EQ(ProblemCountColour(3), palette::kDanger);
  EXPECT_EQ(ProblemCountColour(0), palette::kDimText);
  EXPECT_EQ(ProblemPillColour(3), palette::kDangerDark);
  EXPECT_EQ(ProblemPillColour(0), palette::kHot);
}

TEST(StatusTooltipTest, ClickHintInsideTheCountSourceErrorsElsewhere) {
  const std::vector<Text> main = {u"HKLM Run: Access is denied", u"Startup (common): The system cannot find the path specified"};
  const std::vector<Text> worker = {u"Task Scheduler: Class not registered"};
  EXPECT_EQ(StatusTooltipText(true, false, main, worker), u"Click to show only problems");
  EXPECT_EQ(StatusTooltipText(true, true, main, worker), u"Click to show all entries");
  EXPECT_EQ(StatusTooltipText(false, false, main, worker),
            u"HKLM Run: Access is denied\nStartup (common): The system cannot find the path "
            u"specified\nTask Scheduler: Class not registered");
  EXPECT_EQ(StatusTooltipText(false, true, {}, worker), u"Task Scheduler: Class not registered");
  EXPECT_EQ(StatusTooltipText(false, false, {}, {}), u"");  // no tooltip at all
}

TEST(OfflineBannerTest, FolderBetweenTheMarks) {
  EXPECT_EQ(OfflineBannerText(u"D:\\Windows"), u"OFFLINE: D:\\Windows (read-only)");
}

}  // namespace
}  // namespace wisp::ui
