// The restart elevated over the fake: the dialogs with the held count, where the held entries
// are kept, the start with "runas", what a declined prompt leaves, and the question before
// closing, which only entries held in memory alone still need.
#include "changes/administrator.h"

#include "changes/changes_fixture.h"
#include "changes/command_flows.h"
#include "startup/hold_store.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;

class AdministratorTest : public ChangesTest {
 protected:
  // Holds `count` Run values, disabled in this session.
  void HoldEntries(int32_t count) {
    for (int32_t i = 0; i < count; ++i)
      AddRunCommand(EntrySource::HkcuRun, FormatText(u"Held %d", {i}), u"C:\\h.exe");
    Refresh();
    host.selected.clear();
    for (const EntryPtr& entry : host.scan.entries()) host.selected.push_back(entry.get());
    host.focused = host.selected.empty() ? nullptr : host.selected.front();
    ToggleSelectedEntries(host);
    ASSERT_EQ(HeldEntryCount(host), count);
    host.dialogs.clear();
    host.transientMessages.clear();
  }
  // Makes the first `count` held entries ones that only this process holds, as if their records
  // had gone from the hold.
  void LoseRecords(int32_t count) {
    for (const EntryPtr& entry : host.scan.entries()) {
      if (count == 0) return;
      if (!entry->removedThisSession || entry->heldRecord.empty()) continue;
      ASSERT_EQ(RemoveHeldRecord(entry->heldRecord), 0u);
      entry->heldRecord.clear();
      --count;
    }
  }
  std::vector<platform::fake::ShellStart> Starts() { return fake->processes().ShellStarts(); }
};

void ExpectRestartStart(const platform::fake::ShellStart& start, uintptr_t window) {
  EXPECT_TRUE(start.extended);
  EXPECT_EQ(start.request.verb, u"runas");
  EXPECT_EQ(start.request.file, u"C:\\Wisp\\wisp.exe");
  // The new instance keeps this user's hold, also when elevation runs under another account.
  EXPECT_EQ(start.request.parameters, u"--hold-of S-1-5-21-1000-2000-3000-1001");
  EXPECT_TRUE(start.request.folder.empty());
  EXPECT_EQ(start.request.mask, platform::shell_execute::kMaskNoAsync);
  EXPECT_EQ(start.request.parent, window);
  EXPECT_EQ(start.request.show, platform::shell_execute::kShowNormal);
}

TEST_F(AdministratorTest, AHeldEntryIsSaidToBeKeptAndTheRestartFollowsWithoutASecondQuestion) {
  HoldEntries(1);
  host.dialogAnswers = {1};
  ShowAdministratorRequired(host);
  ASSERT_EQ(host.dialogs.size(), 1u);
  const DialogRequest& first = host.dialogs[0];
  EXPECT_EQ(first.title, u"Administrator rights required");
  EXPECT_EQ(first.mainText, u"Some of the selected entries can only be changed by an administrator.");
  EXPECT_EQ(first.noteText,
            u"1 entry switched off here is kept in HKEY_CURRENT_USER\\Software\\Wisp and will be "
            u"listed again after the restart.");
  EXPECT_TRUE(first.warningText.empty());  // nothing is lost
  ASSERT_EQ(first.buttons.size(), 2u);
  EXPECT_EQ(first.buttons[0].label, u"Restart as administrator");
  EXPECT_EQ(first.buttons[0].style, ButtonStyle::Accent);
  EXPECT_EQ(first.buttons[1].label, u"Cancel");
  EXPECT_EQ(first.defaultId, 1);
  EXPECT_EQ(first.cancelId, 2);
  ASSERT_EQ(Starts().size(), 1u);
  ExpectRestartStart(Starts()[0], host.mainWindow);
  EXPECT_EQ(host.destroyRequests, 1);
  EXPECT_EQ(HoldRecords().size(), 1u);  // what the new instance lists
}

TEST_F(AdministratorTest, OnlyEntriesHeldInMemoryAloneAreWarnedAboutTwiceInThePlural) {
  HoldEntries(4);
  LoseRecords(3);
  host.dialogAnswers = {1, 2};
  ShowAdministratorRequired(host);
  ASSERT_EQ(host.dialogs.size(), 2u);
  EXPECT_EQ(host.dialogs[0].noteText,
            u"1 entry switched off here is kept in HKEY_CURRENT_USER\\Software\\Wisp and will be "
            u"listed again after the restart.");
  EXPECT_EQ(host.dialogs[0].warningText,
            u"Restarting loses 3 entries switched off here that could not be kept in the hold "
            u"(their command lines were copied to the clipboard).");
  const DialogRequest& second = host.dialogs[1];
  EXPECT_EQ(second.title, u"Restart as administrator");
  EXPECT_EQ(second.mainText, u"Wisp will restart with administrator rights.");
  EXPECT_EQ(second.warningText,
            u"3 entries switched off here could not be kept in the hold and will be lost. Their "
            u"command lines were copied to the clipboard when you disabled them.");
  EXPECT_EQ(second.buttons.at(0).label, u"Restart");
  EXPECT_EQ(second.buttons.at(0).style, ButtonStyle::Accent);
  EXPECT_EQ(second.defaultId, 1);
  EXPECT_TRUE(Starts().empty());  // cancelled at the second question
  EXPECT_EQ(host.destroyRequests, 0);

  LoseRecords(1);
  host.dialogs.clear();
  host.dialogAnswers = {1, 1};
  ShowAdministratorRequired(host);
  ASSERT_EQ(host.dialogs.size(), 2u);
  EXPECT_TRUE(host.dialogs[0].noteText.empty());
  EXPECT_EQ(host.dialogs[1].warningText,
            u"4 entries switched off here could not be kept in the hold and will be lost. Their "
            u"command lines were copied to the clipboard when you disabled them.");
  ASSERT_EQ(Starts().size(), 1u);
  EXPECT_EQ(host.destroyRequests, 1);
}

TEST_F(AdministratorTest, WithNothingHeldTheRestartFollowsAtOnceAndTheMenuAsksOnce) {
  AddService(u"Switched");
  SelectNamed({u"Switched service"});
  ToggleSelectedEntries(host);  // a disabled service is kept by the system, not held
  host.dialogs.clear();
  host.dialogAnswers = {1};
  ShowAdministratorRequired(host);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_TRUE(host.dialogs[0].warningText.empty());
  EXPECT_EQ(Starts().size(), 1u);

  host.dialogs.clear();
  host.dialogAnswers = {1};
  RunAsAdministrator(host);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].title, u"Restart as administrator");
  EXPECT_TRUE(host.dialogs[0].warningText.empty());
  ASSERT_EQ(Starts().size(), 2u);
  ExpectRestartStart(Starts()[1], host.mainWindow);
  EXPECT_EQ(host.destroyRequests, 2);
}

TEST_F(AdministratorTest, ADeclinedPromptLeavesEverythingAsItWas) {
  HoldEntries(2);
  fake->FailCall(Call::ShellExecuteEx, platform::error::kCancelled);
  host.dialogAnswers = {1};
  RunAsAdministrator(host);
  EXPECT_EQ(host.destroyRequests, 0);
  EXPECT_EQ(HeldEntryCount(host), 2);
  for (const EntryPtr& entry : host.scan.entries()) EXPECT_FALSE(entry->savedData.empty());
  EXPECT_TRUE(host.messages.empty());  // silent
}

TEST_F(AdministratorTest, AnAccountWhoseSidCannotBeReadIsStillRestartedWithoutIt) {
  fake->FailCall(Call::GetTokenInformation, platform::error::kAccessDenied);
  host.dialogAnswers = {1};
  RunAsAdministrator(host);
  ASSERT_EQ(Starts().size(), 1u);
  EXPECT_TRUE(Starts()[0].request.parameters.empty());
  EXPECT_EQ(host.destroyRequests, 1);
}

TEST_F(AdministratorTest, AFailedStartOrACutOwnPathIsSaidAndChangesNothing) {
  struct Case {
    const char* label;
    Call call;
    uint32_t code;
    Text text;
  };
  const Case cases[] = {
      {"the start fails", Call::ShellExecuteEx, platform::error::kFileNotFound,
       u"Wisp could not be started with administrator rights: " +
           ErrorText(platform::error::kFileNotFound) + u". Nothing was changed."},
      {"no own path", Call::GetModuleFileName, platform::error::kInsufficientBuffer,
       u"Wisp could not read the full path of its own program file, so it cannot start it "
       u"again. Nothing was changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    host.messages.clear();
    fake->FailCall(c.call, c.code);
    host.dialogAnswers = {1};
    RunAsAdministrator(host);
    fake->ClearFailures();
    EXPECT_EQ(host.destroyRequests, 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, u"Could not restart");
    EXPECT_EQ(ToUtf8(host.messages[0].text), ToUtf8(c.text));
  }
  fake->processes().SetModulePath(u"C:\\" + Text(40000, u'a') + u".exe");
  host.messages.clear();
  host.dialogAnswers = {1};
  RunAsAdministrator(host);
  EXPECT_TRUE(Starts().empty());
  ASSERT_EQ(host.messages.size(), 1u);  // a path cut to the buffer is never started
}

TEST_F(AdministratorTest, AnAdministratorIsNotRestarted) {
  host.administrator = true;
  host.dialogAnswers = {1};
  RunAsAdministrator(host);
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_TRUE(Starts().empty());
}

TEST_F(AdministratorTest, ClosingLosesNothingHeldAndAsksOnlyForWhatTheHoldDoesNotKeep) {
  EXPECT_TRUE(ConfirmClose(host));
  EXPECT_TRUE(host.dialogs.empty());

  HoldEntries(3);
  EXPECT_TRUE(ConfirmClose(host));  // all three are in the hold
  EXPECT_TRUE(host.dialogs.empty());

  LoseRecords(2);
  EXPECT_FALSE(ConfirmClose(host));  // answered with Cancel
  ASSERT_EQ(host.dialogs.size(), 1u);
  const DialogRequest& request = host.dialogs[0];
  EXPECT_EQ(request.title, u"Close Wisp");
  EXPECT_EQ(request.mainText, u"Close Wisp and lose the entries that could not be kept in the hold?");
  EXPECT_EQ(request.warningText,
            u"2 entries switched off here could not be kept in the hold and will be lost. Their "
            u"command lines were copied to the clipboard when you disabled them.");
  ASSERT_EQ(request.buttons.size(), 2u);
  EXPECT_EQ(request.buttons[0].id, 1);
  EXPECT_EQ(request.buttons[0].label, u"Close");
  EXPECT_EQ(request.buttons[1].id, 2);
  EXPECT_EQ(request.buttons[1].label, u"Cancel");
  EXPECT_EQ(request.defaultId, 2);
  EXPECT_EQ(request.cancelId, 2);
  host.dialogAnswers = {1};
  EXPECT_TRUE(ConfirmClose(host));
}

}  // namespace
}  // namespace wisp::changes::testing
