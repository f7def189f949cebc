// The status texts of switching off and deleting name the clipboard only when it took the
// command lines: a clipboard that another program holds gives a text that says so, for one
// entry and for several, and the change itself still happens.
#include "changes/changes_fixture.h"
#include "changes/command_flows.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;

struct ClipboardCase {
  const char* label;
  bool deleting;
  int entries;
  Call refusedCall;  // the clipboard call that fails
  Text expected;
};

class ClipboardMessagesTest : public ChangesTest,
                              public ::testing::WithParamInterface<ClipboardCase> {};

const ClipboardCase kCases[] = {
    {"one disabled, clipboard held elsewhere", false, 1, Call::OpenClipboard,
     u"Disabled. The command could not be copied to the clipboard"},
    {"three disabled, clipboard refuses the data", false, 3, Call::SetClipboardData,
     u"3 entries disabled. The commands could not be copied to the clipboard"},
    {"one deleted, clipboard held elsewhere", true, 1, Call::OpenClipboard,
     u"Deleted. The command could not be copied to the clipboard"},
    {"two deleted, clipboard cannot be emptied", true, 2, Call::EmptyClipboard,
     u"2 entries deleted. The commands could not be copied to the clipboard"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardMessagesTest, ::testing::ValuesIn(kCases));

TEST_P(ClipboardMessagesTest, TheTextSaysWhatTheClipboardDid) {
  const ClipboardCase& c = GetParam();
  SCOPED_TRACE(c.label);
  for (int i = 0; i < c.entries; ++i)
    AddRunCommand(EntrySource::HkcuRun, FormatText(u"Tool %d", {i}), u"C:\\tool.exe");
  Refresh();
  host.selected.clear();
  for (const EntryPtr& entry : host.scan.entries()) host.selected.push_back(entry.get());
  host.focused = host.selected.front();
  fake->clipboard().SetClipboardText(u"what was there");
  fake->FailCall(c.refusedCall, platform::error::kAccessDenied);
  if (c.deleting) {
    host.dialogAnswers = {1};
    DeleteSelectedEntries(host);
  } else {
    ToggleSelectedEntries(host);
  }
  EXPECT_EQ(host.transientMessages, std::vector<Text>{c.expected});
  for (int i = 0; i < c.entries; ++i)
    EXPECT_FALSE(RunValue(EntrySource::HkcuRun, FormatText(u"Tool %d", {i})));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.dialogs.size() == (c.deleting ? 1u : 0u));
}

TEST_F(ClipboardMessagesTest, EntriesWithoutACommandDoNotNameTheClipboard) {
  AddRunCommand(EntrySource::HkcuRun, u"Empty", u"");
  Refresh();
  SelectNamed({u"Empty"});
  ToggleSelectedEntries(host);
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Disabled"});
  EXPECT_EQ(fake->CallCount(Call::OpenClipboard), 0u);
}

}  // namespace
}  // namespace wisp::changes::testing
