// An entry that Windows' own switch holds off: its words in the details and the tooltip, and
// how the row, the counts, the problem rules, the filter and the order treat it.
#include "ui_model/approval_text.h"

#include <gtest/gtest.h>

#include "analysis/entry_check.h"
#include "support/fake/fake_system.h"
#include "startup/approval_cases.h"
#include "ui_model/entry_rows.h"
#include "ui_model/row_order.h"
#include "ui_model/status_line.h"

namespace wisp {
namespace {

using platform::fake::ScopedFake;
constexpr uint32_t kBinary = platform::reg_type::kBinary;

// An HKCU Run entry whose program under Program Files is present and unsigned, with the
// approval value `data` of `type`, as the reader leaves it.
EntryPtr EntryWithApproval(const char16_t* name, uint32_t type, std::vector<uint8_t> data) {
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->name = name;
  entry->valueName = name;
  entry->location = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  entry->command = u"\"C:\\Program Files\\Tool\\tool.exe\"";
  entry->targetPath = u"C:\\Program Files\\Tool\\tool.exe";
  entry->fileState = FileState::Present;
  entry->trustStatus = TrustStatus::NotSigned;
  const auto size = static_cast<uint32_t>(data.size());
  entry->approval = DecodeApproval(type, std::move(data), size);
  if (entry->approval.state == ApprovalState::Disabled) entry->enabled = 0;
  BuildSearchText(*entry);
  return entry;
}

TEST(ApprovalTextTest, TheSwitchIsToldWithItsLocalTime) {
  ScopedFake fake;
  fake->SetLocalTimeOffset(90);
  struct Case {
    const char* label;
    uint32_t type;
    std::vector<uint8_t> data;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"off with time", kBinary, test::ApprovalBytes(3, test::kSwitchTime),
       u"Disabled in Windows settings on 2024-03-01 14:04"},
      {"off from 06", kBinary, test::ApprovalBytes(7, test::kSwitchTime),
       u"Disabled in Windows settings on 2024-03-01 14:04"},
      {"off without time", kBinary, test::ApprovalBytes(3, 0), u"Disabled in Windows settings"},
      {"flags only", kBinary, {3, 0, 0, 0}, u"Disabled in Windows settings"},
      {"on", kBinary, test::ApprovalBytes(2, 0), u""},
      {"on with time", kBinary, test::ApprovalBytes(6, test::kSwitchTime), u""},
      {"dword", 4, {3, 0, 0, 0},
       u"Unrecognised Windows settings value (REG_DWORD, 4 bytes); the entry counts as enabled"},
      {"short", kBinary, {3, 0},
       u"Unrecognised Windows settings value (REG_BINARY, 2 bytes); the entry counts as "
       u"enabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WindowsSwitchText(*EntryWithApproval(u"Tool", c.type, c.data)), c.expected);
  }
  EXPECT_EQ(WindowsSwitchText(*CreateEntry(EntrySource::HkcuRun)), u"");
}

TEST(ApprovalTextTest, ATimeTheSystemCannotMakeLocalIsShownInUtc) {
  ScopedFake fake;
  fake->SetLocalTimeOffset(-24 * 60);
  // A day before 1601 does not exist locally.
  EXPECT_EQ(WindowsSwitchText(*EntryWithApproval(u"Tool", kBinary, test::ApprovalBytes(3, 1))),
            u"Disabled in Windows settings on 1601-01-01 00:00 UTC");
}

TEST(ApprovalTextTest, TheTooltipAddsTheSwitchToACutText) {
  ScopedFake fake;
  EntryPtr off = EntryWithApproval(u"Tool", kBinary, test::ApprovalBytes(3, 0));
  EntryPtr on = EntryWithApproval(u"Tool", kBinary, test::ApprovalBytes(2, 0));
  EXPECT_EQ(RowTooltipText(*off, u""), u"Disabled in Windows settings");
  EXPECT_EQ(RowTooltipText(*off, u"A long name"), u"A long name\nDisabled in Windows settings");
  EXPECT_EQ(RowTooltipText(*on, u"A long name"), u"A long name");
  EXPECT_EQ(RowTooltipText(*on, u""), u"");
}

// A held entry's row says where it is kept, in the key of its own hold.
TEST(ApprovalTextTest, TheTooltipOfAHeldEntrySaysWhereItIsKept) {
  ScopedFake fake;
  EntryPtr held = CreateEntry(EntrySource::HkcuRun);
  held->enabled = 0;
  held->removedThisSession = 1;
  const Text own = u"Switched off here; kept in HKEY_CURRENT_USER\\Software\\Wisp until switched on";
  EXPECT_EQ(HeldEntryText(*held), own);
  EXPECT_EQ(RowTooltipText(*held, u""), own);
  EXPECT_EQ(RowTooltipText(*held, u"A long name"), u"A long name\n" + own);
  const Text otherUsers = u"HKEY_USERS\\S-1-5-21-1-2-3-1001\\Software\\Wisp";
  EXPECT_EQ(RowTooltipText(*held, u"", otherUsers),
            u"Switched off here; kept in " + otherUsers + u" until switched on");
  // Switched on again, or never switched off here: nothing is kept, nothing is said.
  held->removedThisSession = 0;
  held->enabled = 1;
  EXPECT_EQ(HeldEntryText(*held), u"");
  EXPECT_EQ(RowTooltipText(*held, u""), u"");
  EntryPtr offInWindows = EntryWithApproval(u"Tool", kBinary, test::ApprovalBytes(3, 0));
  EXPECT_EQ(HeldEntryText(*offInWindows), u"");
  // Held, and switched off in Windows' settings as well (the approval stays behind): both.
  offInWindows->enabled = 0;
  offInWindows->removedThisSession = 1;
  EXPECT_EQ(RowTooltipText(*offInWindows, u"Cut"), u"Cut\n" + own + u"\nDisabled in Windows settings");
}

TEST(ApprovalRowsTest, SwitchedOffInWindowsIsADisabledEntryEverywhere) {
  ScopedFake fake;
  std::vector<EntryPtr> entries;
  entries.push_back(EntryWithApproval(u"Off", kBinary, test::ApprovalBytes(3, test::kSwitchTime)));
  entries.push_back(EntryWithApproval(u"On", kBinary, test::ApprovalBytes(2, 0)));
  entries.push_back(EntryWithApproval(u"Odd", 4, {3, 0, 0, 0}));
  const std::vector<Text> folders = {u"c:\\program files\\"};

  const StartupEntry& off = *entries[0];
  EXPECT_EQ(ui::StatusKindOf(off), ui::StatusKind::Grey);
  const ui::RowColours colours = ui::ColoursOfRow(off, {});
  EXPECT_EQ(colours.knob, ui::palette::kMuted);  // the switch shows off
  EXPECT_EQ(colours.trackFill, ui::palette::kField);
  // An unsigned program under Program Files is a problem only while it runs.
  EXPECT_FALSE(ui::countsAsProblem(off, folders));
  EXPECT_TRUE(ui::countsAsProblem(*entries[1], folders));
  EXPECT_TRUE(ui::countsAsProblem(*entries[2], folders));  // an odd value does not switch it off
  const ui::StatusCounts counts = ui::CountEntries(entries, folders);
  EXPECT_EQ(counts.total, 3);
  EXPECT_EQ(counts.enabled, 2);
  EXPECT_EQ(counts.disabled, 1);
  EXPECT_EQ(counts.problems, 2);

  // The filter finds it by the words of its details; the problem filter leaves it out.
  ui::RowView view;
  view.hideMicrosoft = false;
  view.filterText = u"disabled in windows";
  ui::computeShownRows(entries, view, true, folders);
  EXPECT_EQ(view.shownRows, std::vector<uint32_t>{0});
  view.filterText.clear();
  view.showOnlyProblems = true;
  ui::computeShownRows(entries, view, false, folders);
  EXPECT_EQ(view.shownRows, (std::vector<uint32_t>{2, 1}));  // "Odd" before "On"
}

TEST(ApprovalRowsTest, HideMicrosoftAndTheOrderTakeTheEntryAsItIs) {
  ScopedFake fake;
  std::vector<EntryPtr> entries;
  entries.push_back(EntryWithApproval(u"B signed", kBinary, test::ApprovalBytes(3, 0)));
  entries[0]->trustStatus = TrustStatus::Signed;
  entries[0]->publisher = u"Microsoft Windows";
  entries[0]->isMicrosoft = 1;
  entries.push_back(EntryWithApproval(u"C unsigned", kBinary, test::ApprovalBytes(3, 0)));
  entries.push_back(EntryWithApproval(u"A signed", kBinary, {}));
  entries[2]->trustStatus = TrustStatus::Signed;
  entries[2]->publisher = u"Contoso";
  for (uint32_t i = 0; i < entries.size(); ++i) entries[i]->id = i + 1;
  ui::RowView view;  // Hide MS on
  ui::computeShownRows(entries, view, true, {});
  // The unsigned one is flagged and first, off or not; the Microsoft one is hidden.
  EXPECT_EQ(view.shownRows, (std::vector<uint32_t>{1, 2}));
  view.hideMicrosoft = false;
  ui::computeShownRows(entries, view, true, {});
  EXPECT_EQ(view.shownRows, (std::vector<uint32_t>{1, 2, 0}));
}

}  // namespace
}  // namespace wisp
