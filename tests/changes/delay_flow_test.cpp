// The delay command over the fake: the dialog, the task made for the entry, the entry taken out
// of its Run key or Startup folder, the selection of the new task, and every message.
#include "changes/command_flows.h"

#include "changes/changes_fixture.h"
#include "changes/delay.h"
#include "support/fake/fake_task_scheduler.h"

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
  EXPECT_EQ(host.scan.pendingSelectionKey(), u"8||\\wisp - delayed - my app|");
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

TEST_F(DelayFlowTest, AValueThatCannotGoAfterAllTakesItsTaskWithIt) {
  SelectRunValue(u"My App", u"C:\\Program Files\\Tool\\tool.exe");
  fake->FailCall(Call::NtDeleteValueKey, 0xC0000022u, 1);  // STATUS_ACCESS_DENIED
  host.dialogAnswers = {1};
  DelaySelectedEntry(host);
  EXPECT_EQ(Tasks().size(), 1u);  // it was registered ...
  EXPECT_EQ(fake->CallCount(Call::DeleteTask), 1u);  // ... and removed again
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"My App"));
  ExpectOnlyMessage(u"Could not delay entry",
                    u"The original entry could not be removed (Access is denied), so the task was "
                    u"removed again. Nothing was changed.");
  EXPECT_TRUE(host.transientMessages.empty());
  EXPECT_TRUE(host.scan.pendingSelectionKey().empty());
  // The task is really gone: the same entry can be delayed now.
  fake->ClearFailures();
  SelectNamed({u"My App"});
  host.dialogAnswers = {1};
  host.messages.clear();
  DelaySelectedEntry(host);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"My App"));
}

TEST_F(DelayFlowTest, TaskThatCannotBeRemovedAgainIsReportedWithBothInPlace) {
  SelectRunValue(u"My App", u"C:\\Program Files\\Tool\\tool.exe");
  fake->FailCall(Call::NtDeleteValueKey, 0xC0000022u);
  fake->FailCall(Call::DeleteTask, 0x80070005u);
  host.dialogAnswers = {1};
  DelaySelectedEntry(host);
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"My App"));
  ExpectOnlyMessage(u"Task created",
                    u"The delayed task was created, but the original entry could not be removed: "
                    u"Access is denied. Neither could the task be removed again, so both start "
                    u"the program at logon.");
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

// --- The entry as it is at the click ---

TEST_F(DelayFlowTest, AValueChangedOrGoneSinceItWasListedIsNotDelayed) {
  struct Case {
    const char* label;
    bool remove;
    std::vector<uint8_t> data;
    uint32_t type;
    Text why;
  };
  const Case cases[] = {
      {"another command", false, StringBytes(u"C:\\Other\\other.exe"), platform::reg_type::kString,
       u"\u201CMy App\u201D was changed since it was listed; refresh (F5) to see it as it is now."},
      {"no longer a string", false, {1, 2, 3}, platform::reg_type::kBinary,
       u"\u201CMy App\u201D was changed since it was listed; refresh (F5) to see it as it is now."},
      {"gone", true, {}, 0, u"\u201CMy App\u201D is no longer in its Run key."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ForgetEntries();
    host.messages.clear();
    SelectRunValue(u"My App", u"C:\\Program Files\\Tool\\tool.exe");
    if (c.remove) {
      fake->DeleteRegistryKey(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)));
    } else {
      AddRunValue(EntrySource::HkcuRun, u"My App", c.type, c.data);
    }
    host.dialogAnswers = {1};
    DelaySelectedEntry(host);
    ExpectOnlyMessage(u"Could not delay entry", c.why + u" Nothing was changed.");
    EXPECT_TRUE(Tasks().empty());
    std::vector<uint8_t> data;
    EXPECT_EQ(RunValue(EntrySource::HkcuRun, u"My App", nullptr, &data), !c.remove);
    if (!c.remove) {
      EXPECT_EQ(data, c.data);
    }
  }
}

TEST_F(DelayFlowTest, ARunOnceValueIsNotDelayed) {
  for (EntrySource source :
       {EntrySource::HkcuRunOnce, EntrySource::HklmRunOnce, EntrySource::HklmRunOnce32}) {
    ForgetEntries();
    SelectRunValue(u"Once", u"C:\\Program Files\\Tool\\tool.exe", source);
    host.dialogAnswers = {1};
    DelaySelectedEntry(host);
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_TRUE(Tasks().empty());
    EXPECT_TRUE(RunValue(source, u"Once"));
  }
}

// --- A Startup file that is the program itself ---

const std::vector<uint8_t> kScript = {'@', 'e', 'c', 'h', 'o', ' ', 'o', 'n', '\r', '\n'};

TEST_F(DelayFlowTest, AScriptInTheStartupFolderIsMovedToWispsFolderAndItsTaskRunsItThere) {
  struct Case {
    EntrySource source;
    Text fileName;
    Text movedTo;
  };
  const Case cases[] = {
      {EntrySource::UserStartupFolder, u"Tool.cmd",
       u"C:\\Users\\user\\AppData\\Local\\Wisp\\Delayed\\Tool.cmd"},
      {EntrySource::CommonStartupFolder, u"Shared.bat", u"C:\\ProgramData\\Wisp\\Delayed\\Shared.bat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.source));
    const Text original = StartupPath(c.fileName, c.source);
    AddStartupFile(c.fileName, kScript, platform::attribute::kReadOnly | platform::attribute::kArchive,
                   c.source);
    fake->SetFileTimes(original, 0x01D5000000000001ull, 0x01D7000000000002ull);
    ForgetEntries();
    Refresh();
    StartupEntry* entry = nullptr;
    for (const EntryPtr& e : host.scan.entries())
      if (e->source == c.source) entry = e.get();
    ASSERT_NE(entry, nullptr);
    host.selected = {entry};
    host.focused = entry;
    host.dialogAnswers = {1};
    const size_t before = Tasks().size();
    DelaySelectedEntry(host);
    ASSERT_EQ(Tasks().size(), before + 1);
    const FakeRegisteredDefinition task = Tasks().back();
    EXPECT_EQ(task.actions.at(0).path, c.movedTo);
    EXPECT_FALSE(task.actions.at(0).arguments.has_value());
    EXPECT_EQ(task.actions.at(0).workingDirectory, ParentFolder(original));
    EXPECT_FALSE(fake->PathExists(original));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(fake->FileContentsOf(c.movedTo, &bytes)) << "the program is kept, not deleted";
    EXPECT_EQ(bytes, kScript);
    uint32_t attributes = 0;
    EXPECT_EQ(platform::Files().GetFileAttributes(c.movedTo, &attributes), 0u);
    EXPECT_EQ(attributes, platform::attribute::kReadOnly | platform::attribute::kArchive);
    uint64_t creation = 0;
    uint64_t lastWrite = 0;
    ASSERT_TRUE(fake->FileTimesOf(c.movedTo, &creation, &lastWrite));
    EXPECT_EQ(lastWrite, 0x01D7000000000002ull);
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST_F(DelayFlowTest, AScriptWhoseTaskFailsIsPutBackAndOneThatCannotMoveStays) {
  const Text original = StartupPath(u"Tool.cmd");
  AddStartupFile(u"Tool.cmd", kScript);
  Refresh();
  SelectNamed({u"Tool.cmd"});
  fake->taskScheduler().SetCreationFailure(platform::fake::TaskCreationStep::Register,
                                           static_cast<int32_t>(0x80004001u));  // E_NOTIMPL
  host.dialogAnswers = {1};
  DelaySelectedEntry(host);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(fake->FileContentsOf(original, &bytes));
  EXPECT_EQ(bytes, kScript);
  EXPECT_FALSE(fake->PathExists(u"C:\\Users\\user\\AppData\\Local\\Wisp\\Delayed\\Tool.cmd"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(ToUtf8(host.messages[0].title), "Could not create task");
  EXPECT_EQ(ToUtf8(host.messages[0].text),
            ToUtf8(ErrorText(0x80004001u) + u". Nothing was changed."));

  // The move itself refused: nothing is registered, nothing moves.
  fake->taskScheduler().SetCreationFailure(platform::fake::TaskCreationStep::Register, 0);
  host.messages.clear();
  SelectNamed({u"Tool.cmd"});
  fake->FailCall(Call::MoveFile, platform::error::kSharingViolation);
  host.dialogAnswers = {1};
  DelaySelectedEntry(host);
  fake->ClearFailures();
  ASSERT_TRUE(fake->FileContentsOf(original, &bytes));
  EXPECT_EQ(bytes, kScript);
  EXPECT_TRUE(Tasks().empty());
  ExpectOnlyMessage(u"Could not delay entry",
                    u"\u201CTool.cmd\u201D could not be moved to "
                    u"C:\\Users\\user\\AppData\\Local\\Wisp\\Delayed: " +
                        ErrorText(platform::error::kSharingViolation) + u". Nothing was changed.");
}

TEST_F(DelayFlowTest, AMovedScriptTakesTheNextFreeNameInWispsFolder) {
  fake->AddFile(u"C:\\Users\\user\\AppData\\Local\\Wisp\\Delayed\\Tool.cmd");
  AddStartupFile(u"Tool.cmd", kScript);
  Refresh();
  SelectNamed({u"Tool.cmd"});
  host.dialogAnswers = {1};
  DelaySelectedEntry(host);
  ASSERT_EQ(Tasks().size(), 1u);
  EXPECT_EQ(Tasks()[0].actions.at(0).path,
            Text(u"C:\\Users\\user\\AppData\\Local\\Wisp\\Delayed\\Tool (2).cmd"));
}

}  // namespace
}  // namespace wisp::changes::testing
