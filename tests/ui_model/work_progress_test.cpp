/*
 * Checks which stage of the background work the progress text names, and from how many entries a
 * rebuild shows the wait cursor.
 */
#include "ui_model/work_progress.h"

#include <gtest/gtest.h>

namespace wisp::ui {
namespace {

TEST(ProgressTextTest, CountsTheOpenChecksThenTheProbesThenTheScan) {
  // The first unfinished stage wins: open signatures are reported even when the leading flag is
  // false. With both counts complete, that flag alone chooses between the reading text and an
  // empty one.
  const struct {
    WorkProgress progress;
    const char16_t* text;
  } cases[] = {
      {{true, 120, 312, 0, 2}, u"Checking signatures: 120 of 312"},
      {{false, 0, 1, 0, 0}, u"Checking signatures: 0 of 1"},
      {{true, 312, 312, 1, 3}, u"Looking at network files: 1 of 3"},
      {{true, 312, 312, 3, 3}, u"Reading tasks and services\u2026"},
      {{false, 312, 312, 3, 3}, u""},
      {{false, 0, 0, 0, 0}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.progress.signaturesDone));
    EXPECT_EQ(ProgressText(c.progress), c.text);
  }
}

TEST(WaitCursorTest, OnlyLargeRebuildsShowIt) {
  EXPECT_FALSE(RebuildShowsWaitCursor(312));
  EXPECT_FALSE(RebuildShowsWaitCursor(kWaitCursorEntries - 1));
  EXPECT_TRUE(RebuildShowsWaitCursor(kWaitCursorEntries));
  EXPECT_TRUE(RebuildShowsWaitCursor(10312));
}

}  // namespace
}  // namespace wisp::ui
