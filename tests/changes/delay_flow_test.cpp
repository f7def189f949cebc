// The delay command over the fake: the dialog, the task made for the entry, the entry taken out
// of its Run key or Startup folder, the selection of the new task, and every message.
#include "changes/commands.h"

#include "changes/changes_fixture.h"
#include "changes/delay.h"
#include "platform/fake/fake_task_scheduler.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;
using platform::fake::FakeRegisteredDefinition;
namespace hresult = platform::hresult;

class DelayFlowTest : public ChangesTest {
 protected:
  // An HKCU Run value listed and selected.
  void SelectRunValue(const Text& name, const Text& command,
                      EntrySource source = EntrySource::HkcuRun) {
    AddRunCommand(source, name, command);
    Refresh();
    SelectNamed({name});
  }
  std::vector<FakeRegisteredDefinition> Tasks() { return fake->taskScheduler().Registrations(); }
  void ExpectOnlyMessage(const Text& title, const Text& text) {
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(ToUtf8(host.messages[0].title), ToUtf8(title));
    EXPECT_EQ(ToUtf8(host.messages[0].text), ToUtf8(text));
  }
};

TEST_F(DelayFlowTest, AsksForTheDelayInItsDialog) {
  SelectRunValue(u"My App", u"\"C:\\Program Files\\Tool\\tool.exe\" -min");
  DelaySelectedEntry(host);  // cancelled: no answer scripted
  ASSERT_EQ(host.dialogs.size(), 1u);
  const DialogRequest& dialog = host.dialogs[0];
  EXPECT_EQ(dialog.title, u"Delay startup");
  EXPECT_EQ(dialog.mainText, u"Start \u201CMy App\u201D a while after logon instead of immediately.");
  EXPECT_EQ(dialog.inputKind, InputKind::WholeNumber);
  EXPECT_EQ(dialog.inputLabel, u"Delay (seconds)");
  EXPECT_EQ(dialog.inputText, u"30");
  EXPECT_EQ(dialog.inputMin, 1);
  EXPECT_EQ(dialog.inputMax, 3600);
  EXPECT_EQ(dialog.warningText,
            u"A task will be created in Windows Task Scheduler. This change will persist after "
            u"the application is closed.");
  ASSERT_EQ(dialog.buttons.size(), 2u);
  EXPECT_EQ(dialog.buttons[0].id, 1);
  EXPECT_EQ(dialog.buttons[0].label, u"Create task");
  EXPECT_EQ(dialog.buttons[0].style, ButtonStyle::Accent);
  EXPECT_EQ(dialog.buttons[1].id, 2);
  EXPECT_EQ(dialog.buttons[1].label, u"Cancel");
  EXPECT_EQ(dialog.buttons[1].style, ButtonStyle::Normal);
  EXPECT_EQ(dialog.defaultId, 1);
  EXPECT_EQ(dialog.cancelId, 2);
  // Cancelled: nothing changed.
  EXPECT_TRUE(Tasks().empty());
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"My App"));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.transientMessages.empty());
}

TEST_F(DelayFlowTest, MovesTheRunValueIntoADelayedTask) {
  SelectRunValue(u"My App", u"\"C:\\Program Files\\Tool\\tool.exe\" -min");
  host.dialogAnswers = {1};
  host.inputAnswers = {u"45"};
  DelaySelectedEntry(host);

  const std::vector<FakeRegisteredDefinition> tasks = Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].name, u"Wisp - Delayed - My App");
  EXPECT_EQ(tasks[0].triggers.at(0).delay, Text(u"PT45S"));
  EXPECT_EQ(tasks[0].actions.at(0).path, Text(u"C:\\Program Files\\Tool\\tool.exe"));
  EXPECT_EQ(tasks[0].actions.at(0).arguments, Text(u"-min"));
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"My App"));
  EXPECT_EQ(Named(u"My App"), nullptr) << "the refresh no longer lists the value";
  EXPECT_EQ(host.jobs.fullScans, 2);
  EXPECT_EQ(host.scan.pendingSelectionKey, u"8||\\wisp - delayed - my app|");
  EXPECT_TRUE(host.messages.empty());
  ASSERT_EQ(host.transientMessages.size(), 1u);
  EXPECT_EQ(host.transientMessages[0], u"Delayed by 45 s: task \u201CWisp - Delayed - My App\u201D created");
}

TEST_F(DelayFlowTest, MovesAStartupShortcutWithItsWorkingFolder) {
  platform::fake::FakeShortcut shortcut;
  shortcut.rawPath = u"C:\\Program Files\\Tool\\tool.exe";
  shortcut.arguments = u"--tray";
  shortcut.workingDirectory = u"C:\\Data";
  fake->SetShortcut(StartupPath(u"Tool.lnk"), shortcut);
  Refresh();
  SelectNamed({u"Tool"});
  host.dialogAnswers = {1};
  DelaySelectedEntry(host);
  const std::vector<FakeRegisteredDefinition> tasks = Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].triggers.at(0).delay, Text(u"PT30S"));
  EXPECT_EQ(tasks[0].actions.at(0).workingDirectory, Text(u"C:\\Data"));
  EXPECT_EQ(tasks[0].principalUserId, Text(u"user"));
  EXPECT_FALSE(fake->PathExists(StartupPath(u"Tool.lnk")));
}

TEST_F(DelayFlowTest, CommandWithoutAProgramChangesNothing) {
  SelectRunValue(u"Empty", u"   ");
  ASSERT_TRUE(Named(u"Empty")->programPath.empty() && Named(u"Empty")->targetPath.empty());
  host.dialogAnswers = {1};
  DelaySelectedEntry(host);
  ExpectOnlyMessage(u"Could not create task",
                    u"The system cannot find the file specified. Nothing was changed.");
  EXPECT_TRUE(Tasks().empty());
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"Empty"));
  EXPECT_TRUE(host.transientMessages.empty());
}

TEST_F(DelayFlowTest, DenialOffersTheRestartUnlessAdministrator) {
  for (bool administrator : {false, true}) {
    SCOPED_TRACE(administrator);
    host.messages.clear();
    host.dialogs.clear();
    host.administrator = administrator;
    fake->taskScheduler().SetCreationFailure(platform::fake::TaskCreationStep::Register,
                                             hresult::kAccessDenied);
    SelectRunValue(u"Tool", u"C:\\Program Files\\Tool\\tool.exe", EntrySource::HklmRun);
    host.dialogAnswers = {1};
    DelaySelectedEntry(host);
    if (administrator) {
      ExpectOnlyMessage(u"Could not create task", u"Access is denied. Nothing was changed.");
      EXPECT_EQ(host.dialogs.size(), 1u);
    } else {
      EXPECT_TRUE(host.messages.empty());
      ASSERT_EQ(host.dialogs.size(), 2u);
      EXPECT_EQ(host.dialogs[1].title, u"Administrator rights required");
    }
    EXPECT_TRUE(RunValue(EntrySource::HklmRun, u"Tool"));
  }
}

TEST_F(DelayFlowTest, TaskMadeButTheValueStaysGivesTheCombinedMessage) {
  SelectRunValue(u"My App", u"C:\\Program Files\\Tool\\tool.exe");
  fake->FailCall(Call::NtDeleteValueKey, 0xC0000022u);  // STATUS_ACCESS_DENIED
  host.dialogAnswers = {1};
  DelaySelectedEntry(host);
  EXPECT_EQ(Tasks().size(), 1u);
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"My App"));
  ExpectOnlyMessage(u"Task created",
                    u"The delayed task was created, but the original entry could not be removed: "
                    u"Access is denied.");
  EXPECT_TRUE(host.transientMessages.empty());
}

TEST_F(DelayFlowTest, DelayingAgainAfterTheValueCameBackFailsOnTheExistingTask) {
  SelectRunValue(u"My App", u"C:\\Program Files\\Tool\\tool.exe");
  host.dialogAnswers = {1, 1};
  DelaySelectedEntry(host);
  ASSERT_FALSE(RunValue(EntrySource::HkcuRun, u"My App"));

  SelectRunValue(u"My App", u"C:\\Program Files\\Tool\\tool.exe");
  DelaySelectedEntry(host);
  ExpectOnlyMessage(u"Could not create task",
                    ErrorText(183) + u". Nothing was changed.");
  EXPECT_EQ(Tasks().size(), 1u);
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"My App"));
}

TEST_F(DelayFlowTest, OnlyOneEnabledRunValueOrStartupFileCanBeDelayed) {
  AddRunCommand(EntrySource::HkcuRun, u"A", u"C:\\Program Files\\Tool\\tool.exe");
  AddRunCommand(EntrySource::HkcuRun, u"B", u"C:\\Program Files\\Tool\\tool.exe");
  Refresh();
  AddTask(u"\\", u"Task");
  AddService(u"Svc");
  StartupEntry& held = Keep(CreateEntry(EntrySource::HkcuRun));
  held.name = u"Held";
  held.enabled = 0;
  held.removedThisSession = 1;
  host.dialogAnswers = {1};

  for (std::initializer_list<TextView> selection :
       {std::initializer_list<TextView>{u"A", u"B"}, {u"Task"}, {u"Svc service"}, {u"Held"}, {}}) {
    SelectNamed(selection);
    DelaySelectedEntry(host);
  }
  EXPECT_TRUE(host.dialogs.empty());

  auto target = std::make_shared<OfflineTarget>();
  host.scan.SetOfflineTarget(target);
  SelectNamed({u"A"});
  DelaySelectedEntry(host);
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_TRUE(Tasks().empty());
}

}  // namespace
}  // namespace wisp::changes::testing
