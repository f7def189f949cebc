// Deleting over the fake: the two confirmations with their texts, what each source deletes,
// held entries dropped without touching the system, Microsoft services refused, and the
// messages after.
#include "changes/command_flows.h"

#include "changes/changes_fixture.h"
#include "startup/startup_approvals.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;
namespace attribute = platform::attribute;

class DeleteEntriesTest : public ChangesTest {
 protected:
  // Answers the next dialogs with these ids.
  void Answer(std::initializer_list<int32_t> ids) { host.dialogAnswers.assign(ids); }
};

void ExpectButtons(const DialogRequest& request, const Text& first) {
  ASSERT_EQ(request.buttons.size(), 2u);
  EXPECT_EQ(request.buttons[0].id, 1);
  EXPECT_EQ(request.buttons[0].label, first);
  EXPECT_EQ(request.buttons[0].style, ButtonStyle::Danger);
  EXPECT_EQ(request.buttons[1].id, 2);
  EXPECT_EQ(request.buttons[1].label, u"Cancel");
  EXPECT_EQ(request.buttons[1].style, ButtonStyle::Normal);
  EXPECT_EQ(request.defaultId, 2);  // Enter without moving the focus cancels
  EXPECT_EQ(request.cancelId, 2);
}

TEST_F(DeleteEntriesTest, TwelveEntriesListTenNamesAndHowManyMore) {
  for (int i = 1; i <= 12; ++i)
    AddRunCommand(EntrySource::HkcuRun, FormatText(u"Entry %02d", {i}), u"C:\\e.exe");
  Refresh();
  host.selected.clear();
  for (const EntryPtr& entry : host.scan.entries()) host.selected.push_back(entry.get());
  host.focused = host.selected.front();
  DeleteSelectedEntries(host);  // answered with Cancel

  ASSERT_EQ(host.dialogs.size(), 1u);
  const DialogRequest& request = host.dialogs[0];
  EXPECT_EQ(request.title, u"Delete from startup");
  EXPECT_EQ(request.mainText, u"Delete 12 entries from startup?");
  EXPECT_EQ(ToUtf8(request.noteText),
            "Entry 01\nEntry 02\nEntry 03\nEntry 04\nEntry 05\nEntry 06\nEntry 07\nEntry 08\n"
            "Entry 09\nEntry 10\nand 2 more");
  EXPECT_EQ(request.warningText,
            u"The program files on disk are not touched. Deleting cannot be undone; the command "
            u"lines are copied to the clipboard.");
  ExpectButtons(request, u"Delete");
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"Entry 01"));
  EXPECT_EQ(host.jobs.fullScans, 1);  // cancelled before anything happened

  Answer({1});
  DeleteSelectedEntries(host);
  for (int i = 1; i <= 12; ++i)
    EXPECT_FALSE(RunValue(EntrySource::HkcuRun, FormatText(u"Entry %02d", {i})));
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"12 entries deleted"});
  EXPECT_TRUE(host.scan.entries().empty());
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(DeleteEntriesTest, OneEntryIsAskedForAsOneAndItsCommandCopied) {
  AddStartupFile(u"Tool.lnk", {1, 2}, attribute::kReadOnly | attribute::kArchive);
  Refresh();
  SelectNamed({u"Tool"});
  const Text command = Named(u"Tool")->command;
  Answer({1});
  DeleteSelectedEntries(host);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].mainText, u"Delete this entry from startup?");
  EXPECT_EQ(host.dialogs[0].noteText, u"Tool");
  uint32_t found = 0;
  EXPECT_EQ(fake->GetFileAttributes(StartupPath(u"Tool.lnk"), &found),
            platform::error::kFileNotFound);  // read-only does not stop it
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Deleted. Command copied to clipboard"});
  EXPECT_EQ(Clipboard(), command);
}

TEST_F(DeleteEntriesTest, AServiceAsksASecondTimeAndItsCancelDeletesNothing) {
  AddService(u"Vendor");
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\tool.exe");
  Refresh();
  SelectNamed({u"Tool", u"Vendor service"});
  Answer({1, 2});
  DeleteSelectedEntries(host);
  ASSERT_EQ(host.dialogs.size(), 2u);
  const DialogRequest& second = host.dialogs[1];
  EXPECT_EQ(second.title, u"Delete services");
  EXPECT_EQ(second.mainText, u"You are about to delete a Windows service.");
  EXPECT_EQ(second.warningText,
            u"A deleted service is removed from Windows permanently and cannot be restored by "
            u"Wisp. The program that provides it may stop working. Disabling is usually the "
            u"safer choice.");
  ExpectButtons(second, u"Delete service");
  platform::fake::FakeService service;
  EXPECT_TRUE(fake->serviceManager().ServiceOf(u"Vendor", &service));
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool"));
  EXPECT_TRUE(host.transientMessages.empty());
  EXPECT_FALSE(Clipboard().has_value());

  Answer({1, 1});
  DeleteSelectedEntries(host);
  EXPECT_FALSE(fake->serviceManager().ServiceOf(u"Vendor", &service));
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"Tool"));
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"2 entries deleted"});
  EXPECT_EQ(fake->serviceManager().OpenHandleCount(), 0u);
}

TEST_F(DeleteEntriesTest, TwoServicesAreNamedInThePlural) {
  AddService(u"One");
  AddService(u"Two");
  SelectNamed({u"One service", u"Two service"});
  Answer({1});
  DeleteSelectedEntries(host);
  ASSERT_EQ(host.dialogs.size(), 2u);
  EXPECT_EQ(host.dialogs[1].mainText, u"You are about to delete 2 Windows services.");
  EXPECT_EQ(host.dialogs[1].buttons.at(0).label, u"Delete services");
}

TEST_F(DeleteEntriesTest, AHeldEntryIsDroppedWithoutTouchingTheSystem) {
  AddRunCommand(EntrySource::HkcuRun, u"Held", u"C:\\held.exe /x");
  AddStartupFile(u"Kept.exe", {1});
  Refresh();
  SelectNamed({u"Held", u"Kept.exe"});
  ToggleSelectedEntries(host);
  ASSERT_TRUE(Named(u"Held")->removedThisSession);
  const Text fileCommand = Named(u"Kept.exe")->command;
  // Something else puts a value of the same name back: it is not the held entry's to delete.
  AddRunCommand(EntrySource::HkcuRun, u"Held", u"C:\\other.exe");
  // The keys one refresh opens, as the system stands.
  fake->ResetCallCounts();
  Refresh();
  const auto refreshOpens = fake->CallCount(Call::RegOpenKey);
  ASSERT_GE(refreshOpens, kRunKeySourceCount);
  fake->ResetCallCounts();
  StartupEntry* held = nullptr;
  for (const EntryPtr& entry : host.scan.entries())
    if (entry->removedThisSession && entry->name == u"Held") held = entry.get();
  StartupEntry* keptFile = nullptr;
  for (const EntryPtr& entry : host.scan.entries())
    if (entry->name == u"Kept.exe") keptFile = entry.get();
  host.selected = {held, keptFile};
  host.focused = held;
  host.transientMessages.clear();
  Answer({1});
  DeleteSelectedEntries(host);
  EXPECT_EQ(fake->CallCount(Call::RegDeleteValue), 0u);
  // The two deletes are those of the entries' records in the hold; the Run key is not touched.
  EXPECT_EQ(fake->CallCount(Call::NtDeleteValueKey), 2u);
  // The hold's key for each record, then the refresh's reads: the Run keys, the keys of
  // Windows' own switch and the other registry places.
  EXPECT_EQ(fake->CallCount(Call::RegOpenKey), 2 + refreshOpens);
  EXPECT_TRUE(HoldRecords().empty());
  EXPECT_EQ(fake->CallCount(Call::DeleteFile), 0u);
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"Held"));
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"2 entries deleted"});
  EXPECT_EQ(Clipboard(), u"C:\\held.exe /x\r\n" + fileCommand);
  // Only the value that exists in the system is listed now.
  ASSERT_EQ(host.scan.entries().size(), 1u);
  EXPECT_FALSE(host.scan.entries()[0]->removedThisSession);
  EXPECT_EQ(host.scan.entries()[0]->command, u"C:\\other.exe");
}

TEST_F(DeleteEntriesTest, TasksAreFoundInTheRootAndInSubfolders) {
  AddTask(u"\\", u"Root");
  AddTask(u"\\Vendor\\Deep", u"Deep");
  StartupEntry& bare = AddTask(u"\\", u"Bare");
  bare.location = u"Bare";  // a path without any backslash names a task of the root
  SelectNamed({u"Root", u"Deep", u"Bare"});
  Answer({1});
  DeleteSelectedEntries(host);
  platform::fake::FakeTask task;
  EXPECT_FALSE(fake->taskScheduler().TaskOf(u"\\Root", &task));
  EXPECT_FALSE(fake->taskScheduler().TaskOf(u"\\Vendor\\Deep\\Deep", &task));
  EXPECT_FALSE(fake->taskScheduler().TaskOf(u"\\Bare", &task));
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"3 entries deleted"});
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(DeleteEntriesTest, AMicrosoftServiceInTheSelectionStopsTheCommand) {
  AddService(u"Windows", false, /*microsoft=*/true);
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\tool.exe");
  Refresh();
  SelectNamed({u"Tool", u"Windows service"});
  Answer({1, 1});
  DeleteSelectedEntries(host);
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool"));
  platform::fake::FakeService service;
  EXPECT_TRUE(fake->serviceManager().ServiceOf(u"Windows", &service));
}

TEST_F(DeleteEntriesTest, AReadOnlyFileThatStaysGetsItsBitBackAndTheFailureIsShown) {
  AddStartupFile(u"Stuck.lnk", {1}, attribute::kReadOnly | attribute::kHidden);
  AddRunCommand(EntrySource::HkcuRun, u"Gone", u"C:\\gone.exe");
  Refresh();
  SelectNamed({u"Stuck", u"Gone"});
  fake->FailCall(Call::DeleteFile, platform::error::kSharingViolation);
  Answer({1});
  DeleteSelectedEntries(host);
  uint32_t found = 0;
  ASSERT_EQ(fake->GetFileAttributes(StartupPath(u"Stuck.lnk"), &found), 0u);
  EXPECT_EQ(found, attribute::kReadOnly | attribute::kHidden);
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"Gone"));
  EXPECT_EQ(host.transientMessages,
            std::vector<Text>{u"Deleted 1 of 2 entries. Command copied to clipboard"});
  EXPECT_EQ(Clipboard(), Text(u"C:\\gone.exe"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, u"Could not delete entry");
  EXPECT_EQ(host.messages[0].text,
            u"Deleted 1 of 2 entries. Stuck: The process cannot access the file because it is being used by another "
            u"process.");
}

TEST_F(DeleteEntriesTest, ADenialOffersTheRestartOrSaysAccessIsDenied) {
  AddTask(u"\\", u"Guarded", true, platform::hresult::kAccessDenied);
  AddRunCommand(EntrySource::HklmRun, u"Machine", u"C:\\m.exe");
  Refresh();
  fake->SetRegistryKeyFailure(platform::kLocalMachine, Text(RunKeyPath(EntrySource::HklmRun)),
                              platform::error::kAccessDenied);
  SelectNamed({u"Guarded", u"Machine"});
  Answer({1, 2});  // delete, then cancel the restart
  DeleteSelectedEntries(host);
  ASSERT_EQ(host.dialogs.size(), 2u);
  EXPECT_EQ(host.dialogs[1].title, u"Administrator rights required");
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.transientMessages.empty());
  EXPECT_FALSE(Clipboard().has_value());

  // The refresh could not read the machine's Run key: only the task is listed still.
  EXPECT_EQ(Named(u"Machine"), nullptr);
  host.administrator = true;
  host.dialogs.clear();
  SelectNamed({u"Guarded"});
  Answer({1});
  DeleteSelectedEntries(host);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, u"Could not delete entry");
  EXPECT_EQ(host.messages[0].text, u"Access is denied.");
}

}  // namespace
}  // namespace wisp::changes::testing
