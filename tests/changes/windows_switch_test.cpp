// Switching on an entry that Windows' own switch holds off, over the fake: exactly the enabled
// form Task Manager writes, into the same value, and nothing else; the machine's keys through
// the denial flow; and a disable from here never deletes such an entry.
#include "changes/command_flows.h"

#include "changes/changes_fixture.h"
#include "changes/windows_switch.h"
#include "startup/approval_cases.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;
namespace error = platform::error;
namespace reg_type = platform::reg_type;

const std::vector<uint8_t> kEnabledForm(std::begin(kEnabledApproval), std::end(kEnabledApproval));

class WindowsSwitchTest : public ChangesTest {
 protected:
  // The entry of `source` named `name` (a Run value, or a Startup file with that file name).
  void AddEntry(EntrySource source, const Text& name) {
    if (IsFolderSource(source)) {
      AddStartupFile(name, {'@'}, platform::attribute::kArchive, source);
    } else {
      AddRunCommand(source, name, u"\"C:\\Program Files\\Tool\\tool.exe\" /" + name);
    }
  }
  void SetApproval(EntrySource source, const Text& name, uint32_t type,
                   const std::vector<uint8_t>& data) {
    fake->SetRegistryValue(ApprovalKeyRoot(source), Text(ApprovalKeyPath(source)), name, type,
                           data);
  }
  bool Approval(EntrySource source, const Text& name, uint32_t* type,
                std::vector<uint8_t>* data) {
    return fake->RegistryValueOf(ApprovalKeyRoot(source), Text(ApprovalKeyPath(source)), name,
                                 type, data);
  }
  // Every write and delete the change flows can make.
  uint64_t WriteCalls() {
    uint64_t calls = 0;
    for (const Call call : {Call::NtSetValueKey, Call::RegSetValue, Call::RegDeleteValue,
                            Call::NtDeleteValueKey, Call::RegCreateKey, Call::CreateFile,
                            Call::DeleteFile, Call::SetFileAttributes, Call::ChangeServiceConfig,
                            Call::PutTaskEnabled})
      calls += fake->CallCount(call);
    return calls;
  }
};

struct SwitchCase {
  EntrySource source;
  Text name;  // the entry's name in the list
  Text valueName;  // its approval value's name
};

TEST_F(WindowsSwitchTest, SwitchingOnWritesTheEnabledFormIntoTheSameValueAndNothingElse) {
  const SwitchCase cases[] = {
      {EntrySource::HkcuRun, u"UserTool", u"UserTool"},
      {EntrySource::HklmRun, u"MachineTool", u"MachineTool"},
      {EntrySource::HklmRun32, u"LegacyTool", u"LegacyTool"},
      {EntrySource::UserStartupFolder, u"user.cmd", u"user.cmd"},
      {EntrySource::CommonStartupFolder, u"common.cmd", u"common.cmd"},
  };
  const std::vector<uint8_t> off = test::ApprovalBytes(7, test::kSwitchTime);
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    AddEntry(c.source, c.valueName);
    SetApproval(c.source, c.valueName, reg_type::kBinary, off);
    // A neighbour switched off too, which must stay off.
    AddEntry(c.source, u"Other" + c.valueName);
    SetApproval(c.source, u"Other" + c.valueName, reg_type::kBinary, off);
    Refresh();
    uint32_t runType = 0;
    std::vector<uint8_t> runBytes;
    const bool isRun = IsRunKeySource(c.source);
    if (isRun) {
      ASSERT_TRUE(RunValue(c.source, c.valueName, &runType, &runBytes));
    }
    ASSERT_EQ(Named(c.name)->enabled, 0);
    SelectNamed({c.name});
    fake->ResetCallCounts();
    host.transientMessages.clear();

    ToggleSelectedEntries(host);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Enabled"});
    // One write: the value of that name, 12 bytes, REG_BINARY.
    EXPECT_EQ(WriteCalls(), 1u);
    EXPECT_EQ(fake->CallCount(Call::NtSetValueKey), 1u);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(Approval(c.source, c.valueName, &type, &data));
    EXPECT_EQ(type, reg_type::kBinary);
    EXPECT_EQ(data, kEnabledForm);
    ASSERT_TRUE(Approval(c.source, u"Other" + c.valueName, &type, &data));
    EXPECT_EQ(data, off);
    // The entry itself is as it was.
    if (isRun) {
      uint32_t afterType = 0;
      std::vector<uint8_t> afterBytes;
      ASSERT_TRUE(RunValue(c.source, c.valueName, &afterType, &afterBytes));
      EXPECT_EQ(afterType, runType);
      EXPECT_EQ(afterBytes, runBytes);
    } else {
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(fake->FileContentsOf(StartupPath(c.valueName, c.source), &bytes));
      EXPECT_EQ(bytes, std::vector<uint8_t>{'@'});
    }
    // The refresh reads it back switched on, and selects it again.
    const StartupEntry* entry = Named(c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->enabled, 1);
    EXPECT_EQ(entry->approval.state, ApprovalState::Enabled);
    EXPECT_FALSE(entry->removedThisSession);
    ASSERT_EQ(host.selected.size(), 1u);
    EXPECT_EQ(host.selected[0], entry);
    EXPECT_EQ(Named(u"Other" + c.name)->enabled, 0);
  }
  EXPECT_FALSE(Clipboard().has_value()) << "switching on copies nothing";
}

TEST_F(WindowsSwitchTest, AShortcutIsSwitchedOnByItsWholeFileName) {
  AddEntry(EntrySource::UserStartupFolder, u"App.lnk");
  SetApproval(EntrySource::UserStartupFolder, u"App.lnk", reg_type::kBinary,
              test::ApprovalBytes(3, test::kSwitchTime));
  SetApproval(EntrySource::UserStartupFolder, u"App", reg_type::kBinary,
              test::ApprovalBytes(3, test::kSwitchTime));
  Refresh();
  SelectNamed({u"App"});
  ToggleSelectedEntries(host);
  std::vector<uint8_t> data;
  uint32_t type = 0;
  ASSERT_TRUE(Approval(EntrySource::UserStartupFolder, u"App.lnk", &type, &data));
  EXPECT_EQ(data, kEnabledForm);
  ASSERT_TRUE(Approval(EntrySource::UserStartupFolder, u"App", &type, &data));
  EXPECT_EQ(data, test::ApprovalBytes(3, test::kSwitchTime));
}

TEST_F(WindowsSwitchTest, TheMachineKeysNeedAdministratorRights) {
  AddEntry(EntrySource::HklmRun, u"MachineTool");
  const std::vector<uint8_t> off = test::ApprovalBytes(3, test::kSwitchTime);
  SetApproval(EntrySource::HklmRun, u"MachineTool", reg_type::kBinary, off);
  Refresh();
  SelectNamed({u"MachineTool"});
  // Without the rights Windows refuses to open the machine's key for writing.
  fake->FailCall(Call::RegOpenKey, error::kAccessDenied, 1);
  ToggleSelectedEntries(host);
  EXPECT_TRUE(host.messages.empty());
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].title, u"Administrator rights required");
  EXPECT_TRUE(host.transientMessages.empty());
  std::vector<uint8_t> data;
  uint32_t type = 0;
  ASSERT_TRUE(Approval(EntrySource::HklmRun, u"MachineTool", &type, &data));
  EXPECT_EQ(data, off);
  EXPECT_EQ(Named(u"MachineTool")->enabled, 0);

  // As administrator, a write that is refused says so.
  host.dialogs.clear();
  host.administrator = true;
  SelectNamed({u"MachineTool"});
  fake->FailCall(Call::NtSetValueKey, platform::nt_status::kAccessDenied, 1);
  ToggleSelectedEntries(host);
  EXPECT_TRUE(host.dialogs.empty());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"Access is denied.");
  ASSERT_TRUE(Approval(EntrySource::HklmRun, u"MachineTool", &type, &data));
  EXPECT_EQ(data, off);

  // Then it goes through.
  host.messages.clear();
  SelectNamed({u"MachineTool"});
  ToggleSelectedEntries(host);
  EXPECT_TRUE(host.messages.empty());
  ASSERT_TRUE(Approval(EntrySource::HklmRun, u"MachineTool", &type, &data));
  EXPECT_EQ(data, kEnabledForm);
}

TEST_F(WindowsSwitchTest, AValueThatChangedSinceTheListWasReadIsNotWritten) {
  for (const Text name : {u"Gone", u"OnAgain"}) {
    AddEntry(EntrySource::HkcuRun, name);
    SetApproval(EntrySource::HkcuRun, name, reg_type::kBinary, test::ApprovalBytes(3, 0));
  }
  Refresh();
  SelectNamed({u"Gone", u"OnAgain"});
  // Something else switched both on meanwhile: one value deleted, one written enabled.
  const Text key(ApprovalKeyPath(EntrySource::HkcuRun));
  fake->DeleteRegistryKey(platform::kCurrentUser, key);
  const std::vector<uint8_t> onAgain = test::ApprovalBytes(6, 0);
  SetApproval(EntrySource::HkcuRun, u"OnAgain", reg_type::kBinary, onAgain);
  fake->ResetCallCounts();
  ToggleSelectedEntries(host);
  EXPECT_EQ(WriteCalls(), 0u);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"2 entries enabled"});
  std::vector<uint8_t> data;
  uint32_t type = 0;
  EXPECT_FALSE(Approval(EntrySource::HkcuRun, u"Gone", &type, &data));
  ASSERT_TRUE(Approval(EntrySource::HkcuRun, u"OnAgain", &type, &data));
  EXPECT_EQ(data, onAgain);

  // A key that has gone altogether: nothing to switch, nothing made.
  fake->DeleteRegistryKey(platform::kCurrentUser, key);
  EntryPtr orphan = CreateEntry(EntrySource::HkcuRun);
  orphan->valueName = u"Orphan";
  orphan->approval = DecodeApproval(reg_type::kBinary, test::ApprovalBytes(3, 0), 12);
  orphan->enabled = 0;
  fake->ResetCallCounts();
  EXPECT_EQ(EnableInWindowsSettings(*orphan), error::kSuccess);
  EXPECT_EQ(orphan->enabled, 1);
  EXPECT_EQ(orphan->approval.state, ApprovalState::None);
  EXPECT_EQ(WriteCalls(), 0u);
}

TEST_F(WindowsSwitchTest, ADisableFromHereNeverDeletesAnEntryWindowsHoldsOff) {
  AddEntry(EntrySource::HkcuRun, u"Running");
  AddEntry(EntrySource::HkcuRun, u"HeldOff");
  AddEntry(EntrySource::UserStartupFolder, u"file.cmd");
  SetApproval(EntrySource::HkcuRun, u"HeldOff", reg_type::kBinary, test::ApprovalBytes(3, 0));
  SetApproval(EntrySource::UserStartupFolder, u"file.cmd", reg_type::kBinary,
              test::ApprovalBytes(3, 0));
  Refresh();
  // The running one decides: it is switched off here; the two Windows holds off are left alone.
  SelectNamed({u"Running", u"HeldOff", u"file.cmd"});
  ToggleSelectedEntries(host);
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Disabled. Command copied to clipboard"});
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"Running"));
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"HeldOff"));
  std::vector<uint8_t> fileBytes;
  EXPECT_TRUE(fake->FileContentsOf(StartupPath(u"file.cmd"), &fileBytes));
  // The one switched off here is held by this program; the others by Windows.
  EXPECT_TRUE(Named(u"Running")->removedThisSession);
  EXPECT_FALSE(IsSwitchedOffInWindows(*Named(u"Running")));
  EXPECT_FALSE(Named(u"HeldOff")->removedThisSession);
  EXPECT_TRUE(IsSwitchedOffInWindows(*Named(u"HeldOff")));

  // Switching all three on: the held value comes back, the other two are switched on in place.
  SelectNamed({u"HeldOff", u"Running", u"file.cmd"});
  ToggleSelectedEntries(host);
  EXPECT_EQ(host.transientMessages.back(), u"3 entries enabled");
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"Running"));
  for (const Text name : {u"Running", u"HeldOff", u"file.cmd"}) {
    SCOPED_TRACE(ToUtf8(name));
    ASSERT_NE(Named(name), nullptr);
    EXPECT_EQ(Named(name)->enabled, 1);
  }
}

TEST_F(WindowsSwitchTest, SourcesWithoutApprovalsAreNotSwitchedThisWay) {
  EntryPtr once = CreateEntry(EntrySource::HkcuRunOnce);
  once->approval = DecodeApproval(reg_type::kBinary, test::ApprovalBytes(3, 0), 12);
  EXPECT_EQ(EnableInWindowsSettings(*once), error::kNotSupported);
  EXPECT_EQ(once->approval.state, ApprovalState::Disabled);
}

}  // namespace
}  // namespace wisp::changes::testing
