// What a command over several entries says, over the fake: all changed, some, none, for each
// command; a partial change is told as "N of M", with the first failure's own reason after it.
// The entries that failed are as they were.
#include "changes/command_flows.h"

#include "changes/changes_fixture.h"
#include "changes/system_changes.h"
#include "platform/system_text.h"
#include "startup/exact_value.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;

enum class Verb { Disable, Enable, Delete };
enum class Failing { None, Last, All };

struct OutcomeCase {
  const char* label;
  Verb verb;
  Failing failing;
  Text status;   // the status line, empty for none
  Text message;  // the message after it, before the failure's own text; "-" for none
};

// STATUS_INSUFFICIENT_RESOURCES, as the registry's native calls give it.
constexpr uint32_t kNoResources = 0xC000009Au;

const OutcomeCase kCases[] = {
    {"disable all", Verb::Disable, Failing::None,
     u"3 entries disabled. Commands copied to clipboard", u"-"},
    {"disable some", Verb::Disable, Failing::Last,
     u"Disabled 2 of 3 entries. Commands copied to clipboard", u"Disabled 2 of 3 entries. "},
    {"disable none", Verb::Disable, Failing::All, u"", u"None of the 3 entries was disabled. "},
    {"enable all", Verb::Enable, Failing::None, u"3 entries enabled", u"-"},
    {"enable some", Verb::Enable, Failing::Last, u"Enabled 2 of 3 entries",
     u"Enabled 2 of 3 entries. "},
    {"enable none", Verb::Enable, Failing::All, u"", u"None of the 3 entries was enabled. "},
    {"delete all", Verb::Delete, Failing::None, u"3 entries deleted", u"-"},
    {"delete some", Verb::Delete, Failing::Last, u"Deleted 2 of 3 entries",
     u"Deleted 2 of 3 entries. "},
    {"delete none", Verb::Delete, Failing::All, u"", u"None of the 3 entries was deleted. "},
};

class ChangeOutcomeTest : public ChangesTest, public ::testing::WithParamInterface<OutcomeCase> {};

INSTANTIATE_TEST_SUITE_P(Commands, ChangeOutcomeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OutcomeCase>& info) {
                           std::string name = info.param.label;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

TEST_P(ChangeOutcomeTest, SaysHowManyOfTheSelectionChangedAndWhyTheFirstDidNot) {
  const OutcomeCase& c = GetParam();
  const std::vector<Text> names = {u"A", u"B", u"C"};
  for (const Text& name : names)
    AddRunCommand(EntrySource::HkcuRun, name, u"C:\\Program Files\\Tool\\" + name + u".exe");
  Refresh();
  SelectNamed({u"A", u"B", u"C"});
  if (c.verb == Verb::Enable) {
    ToggleSelectedEntries(host);  // all three switched off first
    ASSERT_TRUE(host.messages.empty());
    host.transientMessages.clear();
  }
  // The value's write (enabling) or its deletion (switching off, deleting) fails: for the
  // third entry only, or for every one. Each entry makes one such call; a switch-off that
  // fails makes one more, which drops the record it wrote, and goes ahead.
  const Call call = c.verb == Verb::Enable ? Call::NtSetValueKey : Call::NtDeleteValueKey;
  const uint64_t callsPerFailure = c.verb == Verb::Disable ? 2 : 1;
  if (c.failing == Failing::Last) fake->FailCall(call, kNoResources, 3);
  if (c.failing == Failing::All) {
    for (uint64_t entry = 0; entry < 3; ++entry)
      fake->FailCall(call, kNoResources, 1 + entry * callsPerFailure);
  }
  fake->clipboard().SetClipboardText(u"before");

  if (c.verb == Verb::Delete) {
    host.dialogAnswers = {1};
    DeleteSelectedEntries(host);
  } else {
    ToggleSelectedEntries(host);
  }

  EXPECT_EQ(host.transientMessages,
            c.status.empty() ? std::vector<Text>{} : std::vector<Text>{c.status});
  if (c.message == u"-") {
    EXPECT_TRUE(host.messages.empty());
  } else {
    const Text failed = c.failing == Failing::All ? u"A" : u"C";
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(ToUtf8(host.messages[0].text),
              ToUtf8(c.message + failed + u": " + ErrorText(Win32CodeOfStatus(kNoResources)) + u"."));
  }
  // The changed ones changed; those that failed are as they were, or restorable from the hold.
  fake->ClearFailures();
  const size_t changed = c.failing == Failing::None ? 3 : c.failing == Failing::Last ? 2 : 0;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(ToUtf8(names[i]));
    const bool thisChanged = i < changed;
    const bool inRunKey = RunValue(EntrySource::HkcuRun, names[i]);
    if (c.verb == Verb::Enable) {
      EXPECT_EQ(inRunKey, thisChanged);
      StartupEntry* entry = Named(names[i]);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->removedThisSession != 0, !thisChanged) << "still held when not back";
    } else {
      EXPECT_EQ(inRunKey, !thisChanged);
    }
  }
  if (c.verb == Verb::Disable) {
    EXPECT_EQ(HoldRecords().size(), changed) << "a record only for what left the Run key";
    const Text expected = changed == 0 ? Text(u"before")
                          : changed == 2
                              ? Text(u"C:\\Program Files\\Tool\\A.exe\r\nC:\\Program Files\\Tool\\B.exe")
                              : Text(u"C:\\Program Files\\Tool\\A.exe\r\nC:\\Program Files\\Tool\\B.exe"
                                     u"\r\nC:\\Program Files\\Tool\\C.exe");
    EXPECT_EQ(Clipboard(), expected);
  }
}

// A delay is of one entry: its three outcomes, each said as what it is.
class DelayOutcomeTest : public ChangesTest {};

TEST_F(DelayOutcomeTest, ADelayThatWorkedHalfOrNotAtAllSaysSoAndLeavesTheValue) {
  struct DelayCase {
    const char* label;
    void (*fail)(platform::fake::FakeSystem&);
    bool valueStays;
    Text title;  // of the message; empty: the status line says it
    Text text;
  } const cases[] = {
      {"all", [](platform::fake::FakeSystem&) {}, false, u"",
       u"Delayed by 30 s: task \u201CWisp - Delayed - Tool\u201D created"},
      {"half: the value stays, so the task goes again",
       [](platform::fake::FakeSystem& fake) { fake.FailCall(Call::NtDeleteValueKey, kNoResources); },
       true, u"Could not delay entry",
       u"The original entry could not be removed (" + ErrorText(Win32CodeOfStatus(kNoResources)) +
           u"), so the task was removed again. Nothing was changed."},
      {"none: the task is refused",
       [](platform::fake::FakeSystem& fake) {
         fake.taskScheduler().SetCreationFailure(platform::fake::TaskCreationStep::Register,
                                                 static_cast<int32_t>(0x800705AAu));
       },
       true, u"Could not create task", ErrorText(1450) + u". Nothing was changed."},
  };
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.label);
    ForgetEntries();
    host.messages.clear();
    host.transientMessages.clear();
    fake->ClearFailures();
    fake->taskScheduler().SetCreationFailure(platform::fake::TaskCreationStep::Register, 0);
    AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe");
    Refresh();
    SelectNamed({u"Tool"});
    c.fail(*fake);
    host.dialogAnswers = {1};
    DelaySelectedEntry(host);
    if (c.title.empty()) {
      EXPECT_TRUE(host.messages.empty());
      EXPECT_EQ(host.transientMessages, std::vector<Text>{c.text});
    } else {
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.messages[0].title, c.title);
      EXPECT_EQ(ToUtf8(host.messages[0].text), ToUtf8(c.text));
      EXPECT_TRUE(host.transientMessages.empty());
    }
    EXPECT_EQ(RunValue(EntrySource::HkcuRun, u"Tool"), c.valueStays);
    platform::fake::FakeTask task;
    EXPECT_EQ(fake->taskScheduler().TaskOf(u"\\Wisp - Delayed - Tool", &task), !c.valueStays)
        << "a task only beside no value: the program never starts twice";
    fake->ClearFailures();
    if (!c.valueStays) {
      EXPECT_EQ(DeleteTask(u"\\Wisp - Delayed - Tool"), 0);
    }
  }
}

}  // namespace
}  // namespace wisp::changes::testing
