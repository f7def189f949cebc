// Windows' own switch read over the fake: every form of approval value in each of the five
// StartupApproved keys, values without an entry, names shared between the user and the machine,
// RunOnce keys (which have no approvals), and a key that cannot be read.
#include "startup/startup_approvals.h"

#include <gtest/gtest.h>

#include "scan/scan.h"
#include "startup/approval_cases.h"
#include "support/fake/fake_system.h"
#include "test_bytes.h"

namespace wisp {
namespace {

using platform::fake::ScopedFake;
namespace reg_type = platform::reg_type;

const Text kUserStartup =
    u"C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
const Text kCommonStartup = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";

class StartupApprovalsTest : public testing::Test {
 protected:
  StartupApprovalsTest() { fake->AddFile(u"C:\\Program Files\\Tool\\tool.exe"); }

  // The entry itself: a Run value or a Startup file of that name.
  void AddEntry(EntrySource source, const Text& name) {
    if (IsFolderSource(source)) {
      fake->AddFile((source == EntrySource::UserStartupFolder ? kUserStartup : kCommonStartup) +
                    u"\\" + name);
      return;
    }
    fake->SetRegistryString(RunKeyRoot(source), Text(RunKeyPath(source)), name,
                            u"\"C:\\Program Files\\Tool\\tool.exe\" /" + name);
  }
  void AddApproval(EntrySource source, const Text& name, uint32_t type,
                   const std::vector<uint8_t>& data) {
    fake->SetRegistryValue(ApprovalKeyRoot(source), Text(ApprovalKeyPath(source)), name, type,
                           data);
  }
  void AddSwitchedOff(EntrySource source, const Text& name) {
    AddApproval(source, name, reg_type::kBinary, test::ApprovalBytes(3, test::kSwitchTime));
  }

  void Read() {
    list = EntryList{};
    ReadMainThreadSources(nullptr, list);
  }
  const StartupEntry* Find(EntrySource source, TextView name) const {
    for (const EntryPtr& entry : list.entries) {
      if (entry->source == source && entry->name == name) return entry.get();
    }
    return nullptr;
  }

  ScopedFake fake;
  EntryList list;
};

TEST_F(StartupApprovalsTest, EveryFormInEveryKeyIsReadAsWindowsReadsIt) {
  const std::vector<test::ApprovalForm> forms = test::ApprovalForms();
  for (const test::ApprovalPlace& place : test::kApprovalPlaces) {
    for (const test::ApprovalForm& form : forms) {
      const Text name = test::ApprovalCaseName(place, form);
      AddEntry(place.source, name);
      if (form.present) AddApproval(place.source, name, form.type, form.data);
    }
  }
  Read();
  EXPECT_TRUE(list.errors.empty()) << ToUtf8(list.errors.front());
  ASSERT_EQ(list.entries.size(), std::size(test::kApprovalPlaces) * forms.size());
  for (const test::ApprovalPlace& place : test::kApprovalPlaces) {
    for (const test::ApprovalForm& form : forms) {
      const Text name = test::ApprovalCaseName(place, form);
      SCOPED_TRACE(ToUtf8(SourceLabel(place.source, u"") + u" " + name));
      const StartupEntry* entry = Find(place.source, name);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->approval.state, form.state);
      EXPECT_EQ(entry->enabled != 0, form.enabled);
      EXPECT_EQ(IsSwitchedOffInWindows(*entry), form.state == ApprovalState::Disabled);
      EXPECT_EQ(entry->approval.time, form.time);
      EXPECT_EQ(entry->approval.data, form.data);
      EXPECT_EQ(entry->approval.valueType, form.type);
      EXPECT_EQ(entry->approval.dataBytes, form.data.size());
      // Windows' switch holds nothing of the entry: the program holds nothing either.
      EXPECT_FALSE(entry->removedThisSession);
      EXPECT_TRUE(entry->savedData.empty());
    }
  }
}

TEST_F(StartupApprovalsTest, EachKeyBelongsToItsOwnSource) {
  // One name in the user's Run key and both machine keys; only the user's is switched off.
  for (const EntrySource source : {EntrySource::HkcuRun, EntrySource::HklmRun, EntrySource::HklmRun32})
    AddEntry(source, u"Shared");
  AddSwitchedOff(EntrySource::HkcuRun, u"Shared");
  // Switched off in the machine's 64-bit key: not the 32-bit key's entry of that name.
  AddEntry(EntrySource::HklmRun32, u"Legacy");
  AddSwitchedOff(EntrySource::HklmRun, u"Legacy");
  // RunOnce keys have no approvals: a value of the same name in the Run approvals is not theirs.
  for (const EntrySource source : {EntrySource::HkcuRunOnce, EntrySource::HklmRunOnce,
                                   EntrySource::HklmRunOnce32})
    AddEntry(source, u"Once");
  AddSwitchedOff(EntrySource::HkcuRun, u"Once");
  AddSwitchedOff(EntrySource::HklmRun, u"Once");
  AddSwitchedOff(EntrySource::HklmRun32, u"Once");
  // A file of one name in both folders: each folder has its key.
  AddEntry(EntrySource::UserStartupFolder, u"Both.cmd");
  AddEntry(EntrySource::CommonStartupFolder, u"Both.cmd");
  AddSwitchedOff(EntrySource::CommonStartupFolder, u"Both.cmd");
  // A file's approval is not a Run value's, nor the other way round.
  AddEntry(EntrySource::HkcuRun, u"Crossed.cmd");
  AddSwitchedOff(EntrySource::UserStartupFolder, u"Crossed.cmd");
  Read();

  EXPECT_EQ(Find(EntrySource::HkcuRun, u"Shared")->enabled, 0);
  EXPECT_EQ(Find(EntrySource::HklmRun, u"Shared")->enabled, 1);
  EXPECT_EQ(Find(EntrySource::HklmRun32, u"Shared")->enabled, 1);
  EXPECT_EQ(Find(EntrySource::HklmRun32, u"Shared")->approval.state, ApprovalState::None);
  EXPECT_EQ(Find(EntrySource::HklmRun32, u"Legacy")->enabled, 1);
  for (const EntrySource source : {EntrySource::HkcuRunOnce, EntrySource::HklmRunOnce,
                                   EntrySource::HklmRunOnce32}) {
    SCOPED_TRACE(ToUtf8(SourceLabel(source, u"")));
    EXPECT_EQ(Find(source, u"Once")->enabled, 1);
    EXPECT_EQ(Find(source, u"Once")->approval.state, ApprovalState::None);
  }
  EXPECT_EQ(Find(EntrySource::UserStartupFolder, u"Both.cmd")->enabled, 1);
  EXPECT_EQ(Find(EntrySource::CommonStartupFolder, u"Both.cmd")->enabled, 0);
  EXPECT_EQ(Find(EntrySource::HkcuRun, u"Crossed.cmd")->enabled, 1);
}

TEST_F(StartupApprovalsTest, ValuesWithoutAnEntryMakeNoneAndTakeNoOther) {
  AddEntry(EntrySource::HkcuRun, u"Present");
  // Switched off, then its Run value deleted: the value stays behind and shows nothing.
  AddSwitchedOff(EntrySource::HkcuRun, u"Vanished");
  AddSwitchedOff(EntrySource::UserStartupFolder, u"Vanished.lnk");
  AddSwitchedOff(EntrySource::HklmRun32, u"Present");  // the name, in a key of another source
  Read();
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0]->name, u"Present");
  EXPECT_EQ(list.entries[0]->enabled, 1);
  EXPECT_EQ(list.entries[0]->approval.state, ApprovalState::None);

  // The value is written again: the old switch still holds it off.
  AddEntry(EntrySource::HkcuRun, u"Vanished");
  Read();
  const StartupEntry* back = Find(EntrySource::HkcuRun, u"Vanished");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->enabled, 0);
  EXPECT_EQ(back->approval.time, test::kSwitchTime);
}

TEST_F(StartupApprovalsTest, NamesAreFoundIgnoringCaseAndShortcutsByTheirWholeFileName) {
  AddEntry(EntrySource::HkcuRun, u"MixedCase");
  AddSwitchedOff(EntrySource::HkcuRun, u"MIXEDcase");
  // A shortcut is listed without its extension; its approval value keeps it.
  AddEntry(EntrySource::UserStartupFolder, u"App.lnk");
  AddSwitchedOff(EntrySource::UserStartupFolder, u"App.lnk");
  AddEntry(EntrySource::CommonStartupFolder, u"Site.lnk");
  AddSwitchedOff(EntrySource::CommonStartupFolder, u"Site");  // not its name: no extension
  // The unnamed value of a Run key and the unnamed approval value.
  AddEntry(EntrySource::HklmRun, u"");
  AddSwitchedOff(EntrySource::HklmRun, u"");
  Read();
  EXPECT_EQ(Find(EntrySource::HkcuRun, u"MixedCase")->enabled, 0);
  const StartupEntry* app = Find(EntrySource::UserStartupFolder, u"App");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->enabled, 0);
  EXPECT_EQ(Find(EntrySource::CommonStartupFolder, u"Site")->enabled, 1);
  EXPECT_EQ(Find(EntrySource::HklmRun, u"(Default)")->enabled, 0);
}

TEST_F(StartupApprovalsTest, AKeyThatCannotBeReadIsNamedAndTheEntriesKeepWhatWasRead) {
  AddEntry(EntrySource::HklmRun, u"Tool");
  AddEntry(EntrySource::HkcuRun, u"First");
  AddEntry(EntrySource::HkcuRun, u"Second");
  AddSwitchedOff(EntrySource::HkcuRun, u"First");
  AddSwitchedOff(EntrySource::HkcuRun, u"Second");
  const Text machineKey(ApprovalKeyPath(EntrySource::HklmRun));
  const Text userKey(ApprovalKeyPath(EntrySource::HkcuRun));
  fake->SetRegistryKeyFailure(platform::kLocalMachine, machineKey, platform::error::kAccessDenied);
  // The user's key fails after its first value; the fake lists values in creation order.
  fake->SetRegistryKeyFailure(platform::kCurrentUser, userKey, 0, platform::error::kInvalidHandle,
                              1);
  fake->SetMessage(platform::error::kAccessDenied, u"Access is denied.\r\n");
  fake->SetMessage(platform::error::kInvalidHandle, u"The handle is invalid.\r\n");
  Read();
  EXPECT_EQ(list.errors, (std::vector<Text>{u"HKCU Run (Windows settings): The handle is invalid",
                                            u"HKLM Run (Windows settings): Access is denied"}));
  EXPECT_EQ(Find(EntrySource::HklmRun, u"Tool")->enabled, 1);
  EXPECT_EQ(Find(EntrySource::HkcuRun, u"First")->enabled, 0);
  EXPECT_EQ(Find(EntrySource::HkcuRun, u"Second")->enabled, 1);
  EXPECT_EQ(fake->OpenRegistryKeyCount(), 0u);
}

TEST_F(StartupApprovalsTest, AValueTooLongToKeepIsNamedBySizeAndReadAsNoApproval) {
  AddEntry(EntrySource::HkcuRun, u"Huge");
  std::vector<uint8_t> huge(kMaxApprovalBytes + 1, 0);
  huge[0] = 3;
  AddApproval(EntrySource::HkcuRun, u"Huge", reg_type::kBinary, huge);
  AddEntry(EntrySource::HkcuRun, u"After");
  AddSwitchedOff(EntrySource::HkcuRun, u"After");
  Read();
  const StartupEntry* entry = Find(EntrySource::HkcuRun, u"Huge");
  EXPECT_EQ(entry->approval.state, ApprovalState::NotAnApproval);
  EXPECT_EQ(entry->approval.dataBytes, kMaxApprovalBytes + 1);
  EXPECT_TRUE(entry->approval.data.empty());
  EXPECT_EQ(entry->enabled, 1);
  EXPECT_EQ(Find(EntrySource::HkcuRun, u"After")->enabled, 0);
}

}  // namespace
}  // namespace wisp
