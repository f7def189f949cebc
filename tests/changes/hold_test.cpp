// The hold over the fake: a switched-off value or file is in the hold before it leaves the
// system and leaves the hold only after it is back, so that an injected failure at any step
// leaves it in one place or the other; a new start lists what the hold keeps, switched off,
// with its collisions; services switched off here stay listed; deleting drops the record.
#include <algorithm>
#include <memory>

#include "changes/changes_fixture.h"
#include "changes/command_flows.h"
#include "changes/system_changes.h"
#include "startup/hold_store.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;
namespace attribute = platform::attribute;
namespace nt_status = platform::nt_status;
namespace reg_type = platform::reg_type;

constexpr uint32_t kDenied = platform::error::kAccessDenied;

class HoldTest : public ChangesTest {
 protected:
  // What the hold keeps now: the entries it would list at a start.
  std::vector<EntryPtr> HeldEntries() {
    HoldContents hold;
    ReadHold(&hold);
    EXPECT_TRUE(hold.errors.empty());
    return std::move(hold.entries);
  }
  // True when the bytes exist as the Run value or as a record of it in the hold.
  bool ValueOrRecord(const Text& name, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> data;
    if (RunValue(EntrySource::HkcuRun, name, nullptr, &data) && data == bytes) return true;
    for (const EntryPtr& entry : HeldEntries())
      if (entry->valueName == name && entry->savedData == bytes) return true;
    return false;
  }
  bool FileOrRecord(const Text& path, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> data;
    if (fake->FileContentsOf(path, &data) && data == bytes) return true;
    for (const EntryPtr& entry : HeldEntries())
      if (entry->location == path && entry->savedData == bytes) return true;
    return false;
  }
  // A new instance of the program over the same system: its first refresh.
  std::unique_ptr<RecordingHost> Restart() {
    auto restarted = std::make_unique<RecordingHost>();
    restarted->scan.Refresh();
    return restarted;
  }
  static std::vector<StartupEntry*> Held(RecordingHost& in) {
    std::vector<StartupEntry*> held;
    for (const EntryPtr& entry : in.scan.entries())
      if (entry->removedThisSession) held.push_back(entry.get());
    return held;
  }
  static void Select(RecordingHost& in, StartupEntry* entry) {
    in.selected = {entry};
    in.focused = entry;
  }
};

const std::vector<uint8_t> kToolBytes = StringBytes(u"C:\\Program Files\\Tool\\tool.exe /x");

// --- Write-ahead order ---

struct Step {
  const char* label;
  Call call;
  uint64_t nth;  // 0: every call
};

// Each call of switching a Run value off, failed in turn: the value stays or the hold has it.
TEST_F(HoldTest, AFailureAtAnyStepOfSwitchingAValueOffLosesNothing) {
  const Step steps[] = {
      {"reading the value", Call::NtQueryValueKey, 1},
      {"creating the hold's key", Call::RegCreateKey, 1},
      {"looking for a free record name", Call::NtQueryValueKey, 2},
      {"writing the record", Call::NtSetValueKey, 1},
      {"flushing the record", Call::RegFlushKey, 1},
      {"deleting the value", Call::NtDeleteValueKey, 1},
      {"deleting the value, and then the unused record too", Call::NtDeleteValueKey, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    AddRunValue(EntrySource::HkcuRun, u"Tool", reg_type::kString, kToolBytes);
    ForgetEntries();
    Refresh();
    SelectNamed({u"Tool"});
    fake->FailCall(step.call, step.call == Call::RegCreateKey || step.call == Call::RegFlushKey
                                  ? kDenied
                                  : nt_status::kAccessDenied,
                   step.nth);
    EXPECT_NE(DisableEntry(*Named(u"Tool")), 0u);
    fake->ClearFailures();
    EXPECT_TRUE(ValueOrRecord(u"Tool", kToolBytes));
    EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool"));  // nothing left the system
    EXPECT_TRUE(Named(u"Tool")->enabled);
    EXPECT_TRUE(Named(u"Tool")->heldRecord.empty());
    // A record is left behind only where its own removal failed.
    EXPECT_EQ(HeldEntries().size(), step.nth == 0 ? 1u : 0u);
    for (EntryPtr& held : HeldEntries()) ASSERT_EQ(RemoveHeldRecord(held->heldRecord), 0u);
  }
}

TEST_F(HoldTest, AFailureAtAnyStepOfSwitchingAFileOffLosesNothing) {
  const Text path = StartupPath(u"Tool.cmd");
  const std::vector<uint8_t> bytes = {'@', 'e', 'c', 'h', 'o', ' ', 'x', '\r', '\n'};
  const Step steps[] = {
      {"opening the file", Call::CreateFile, 1},
      {"reading the file", Call::ReadFile, 1},
      {"creating the hold's key", Call::RegCreateKey, 1},
      {"writing the record", Call::NtSetValueKey, 1},
      {"flushing the record", Call::RegFlushKey, 1},
      {"clearing the read-only bit", Call::SetFileAttributes, 1},
      {"deleting the file", Call::DeleteFile, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    AddStartupFile(u"Tool.cmd", bytes, attribute::kReadOnly | attribute::kArchive);
    ForgetEntries();
    Refresh();
    SelectNamed({u"Tool.cmd"});
    fake->FailCall(step.call, step.call == Call::NtSetValueKey ? nt_status::kAccessDenied : kDenied,
                   step.nth);
    EXPECT_NE(DisableEntry(*Named(u"Tool.cmd")), 0u);
    fake->ClearFailures();
    EXPECT_TRUE(FileOrRecord(path, bytes));
    std::vector<uint8_t> left;
    EXPECT_TRUE(fake->FileContentsOf(path, &left));
    uint32_t attributes = 0;
    EXPECT_EQ(platform::Files().GetFileAttributes(path, &attributes), 0u);
    EXPECT_EQ(attributes, attribute::kReadOnly | attribute::kArchive);
    EXPECT_TRUE(HeldEntries().empty());
  }
}

TEST_F(HoldTest, SwitchingOffWritesTheRecordBeforeTheValueGoesAndOnAgainRemovesItAfter) {
  AddRunValue(EntrySource::HkcuRun, u"Tool", reg_type::kExpandString, kToolBytes);
  Refresh();
  SelectNamed({u"Tool"});
  // The value's delete fails once the record is written: the record was there first.
  fake->FailCall(Call::NtDeleteValueKey, nt_status::kAccessDenied, 1);
  fake->FailCall(Call::NtDeleteValueKey, nt_status::kAccessDenied, 2);  // and stays
  EXPECT_EQ(DisableEntry(*Named(u"Tool")), kDenied);
  EXPECT_EQ(HeldEntries().size(), 1u);
  fake->ClearFailures();
  for (EntryPtr& held : HeldEntries()) ASSERT_EQ(RemoveHeldRecord(held->heldRecord), 0u);

  ASSERT_EQ(DisableEntry(*Named(u"Tool")), 0u);
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"Tool"));
  ASSERT_EQ(HoldRecords().size(), 1u);
  EXPECT_EQ(HoldRecords()[0], Named(u"Tool")->heldRecord);
  // Putting the value back fails: the record stays, and so does the entry's hold.
  fake->FailCall(Call::NtSetValueKey, nt_status::kAccessDenied, 1);
  EXPECT_EQ(EnableEntry(*Named(u"Tool")), kDenied);
  fake->ClearFailures();
  EXPECT_EQ(HoldRecords().size(), 1u);
  EXPECT_TRUE(ValueOrRecord(u"Tool", kToolBytes));
  // Removing the record fails after the value is back: both exist; nothing is lost.
  fake->FailCall(Call::NtDeleteValueKey, nt_status::kAccessDenied, 1);
  EXPECT_EQ(EnableEntry(*Named(u"Tool")), 0u);
  fake->ClearFailures();
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool", &type, &data));
  EXPECT_EQ(type, reg_type::kExpandString);
  EXPECT_EQ(data, kToolBytes);
  EXPECT_EQ(HoldRecords().size(), 1u);
}

TEST_F(HoldTest, AHoldThatRefusesTheRecordSaysSoAndIsNoDenialOfTheChange) {
  AddRunCommand(EntrySource::HklmRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe");
  Refresh();
  SelectNamed({u"Tool"});
  fake->FailCall(Call::NtSetValueKey, nt_status::kAccessDenied);
  ToggleSelectedEntries(host);
  fake->ClearFailures();
  EXPECT_TRUE(RunValue(EntrySource::HklmRun, u"Tool"));
  EXPECT_TRUE(host.transientMessages.empty());
  ASSERT_EQ(host.messages.size(), 1u);  // not the offer to restart as administrator
  EXPECT_EQ(ToUtf8(host.messages[0].title), "Could not change entry");
  EXPECT_EQ(ToUtf8(host.messages[0].text),
            "Tool: not switched off, because its copy could not be saved (" +
                ToUtf8(ErrorText(kDenied)) + "). Nothing was changed.");
  EXPECT_TRUE(host.dialogs.empty());
}

// --- Restored at start ---

TEST_F(HoldTest, ANewStartListsEveryHeldEntrySwitchedOffAndPutsItBackByteForByte) {
  const Text filePath = StartupPath(u"Tool.lnk", EntrySource::CommonStartupFolder);
  const std::vector<uint8_t> fileBytes = {'L', 0, 0, 0, 1, 2, 3};
  const uint32_t fileAttributes = attribute::kReadOnly | attribute::kHidden | attribute::kArchive;
  AddRunCommand(EntrySource::HklmRunOnce32, u"Odd", u"C:\\Program Files\\Tool\\tool.exe");
  AddRunValue(EntrySource::HkcuRun, u"", reg_type::kString, kToolBytes);  // the unnamed value
  AddStartupFile(u"Tool.lnk", fileBytes, fileAttributes, EntrySource::CommonStartupFolder);
  fake->SetFileTimes(filePath, 0x01D5000000000001ull, 0x01D7000000000002ull);
  Refresh();
  // Another program gives the value an odd type between the refresh and the click: the value
  // as it is at the click is what is held.
  AddRunValue(EntrySource::HklmRunOnce32, u"Odd", 0x00BADCAF, {5, 4, 3});
  host.selected.clear();
  for (const EntryPtr& entry : host.scan.entries()) host.selected.push_back(entry.get());
  ASSERT_EQ(host.selected.size(), 3u);
  host.focused = host.selected.front();
  ToggleSelectedEntries(host);
  ASSERT_EQ(host.transientMessages.size(), 1u);
  std::vector<Text> keys;
  for (StartupEntry* held : Held(host)) keys.push_back(EntryKeyText(*held));
  ASSERT_EQ(keys.size(), 3u);

  // The process ends here, however it ends: nothing of it is kept but the hold.
  std::unique_ptr<RecordingHost> next = Restart();
  ASSERT_EQ(Held(*next).size(), 3u);
  std::vector<Text> restoredKeys;
  for (StartupEntry* held : Held(*next)) {
    EXPECT_FALSE(held->enabled);
    EXPECT_NE(held->id, 0u);
    restoredKeys.push_back(EntryKeyText(*held));
  }
  std::sort(keys.begin(), keys.end());
  std::sort(restoredKeys.begin(), restoredKeys.end());
  EXPECT_EQ(restoredKeys, keys);
  EXPECT_EQ(next->scan.entries().size(), 3u);  // nothing else: the system holds none of them
  // A refresh keeps them, as it keeps what this run switched off.
  next->scan.Refresh();
  EXPECT_EQ(Held(*next).size(), 3u);

  next->selected = Held(*next);
  next->focused = next->selected.front();
  ToggleSelectedEntries(*next);
  EXPECT_EQ(next->transientMessages, std::vector<Text>{u"3 entries enabled"});
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_TRUE(RunValue(EntrySource::HklmRunOnce32, u"Odd", &type, &data));
  EXPECT_EQ(type, 0x00BADCAFu);
  EXPECT_EQ(data, (std::vector<uint8_t>{5, 4, 3}));
  ASSERT_TRUE(RunValue(EntrySource::HkcuRun, u"", &type, &data));
  EXPECT_EQ(data, kToolBytes);
  ASSERT_TRUE(fake->FileContentsOf(filePath, &data));
  EXPECT_EQ(data, fileBytes);
  uint32_t attributes = 0;
  EXPECT_EQ(platform::Files().GetFileAttributes(filePath, &attributes), 0u);
  EXPECT_EQ(attributes, fileAttributes);
  uint64_t creation = 0;
  uint64_t lastWrite = 0;
  ASSERT_TRUE(fake->FileTimesOf(filePath, &creation, &lastWrite));
  EXPECT_EQ(creation, 0x01D5000000000001ull);
  EXPECT_EQ(lastWrite, 0x01D7000000000002ull);
  EXPECT_TRUE(HoldRecords().empty());  // nothing held, nothing kept
  std::unique_ptr<RecordingHost> third = Restart();
  EXPECT_TRUE(Held(*third).empty());
  EXPECT_EQ(third->scan.entries().size(), 2u);  // the odd type is no command the reader lists
}

// A held host that runs script text is listed after a new start as what it is, not as the
// host's publisher's entry.
TEST_F(HoldTest, AHeldHostKeepsWhatItRunsAcrossARestart) {
  AddRunCommand(EntrySource::HkcuRun, u"Encoded", u"powershell.exe -nop -enc SQBFAFgA");
  Refresh();
  host.selected.clear();
  for (const EntryPtr& entry : host.scan.entries()) host.selected.push_back(entry.get());
  ASSERT_EQ(host.selected.size(), 1u);
  EXPECT_EQ(host.selected[0]->payload, HostPayload::Inline);
  host.focused = host.selected.front();
  ToggleSelectedEntries(host);
  std::unique_ptr<RecordingHost> next = Restart();
  ASSERT_EQ(Held(*next).size(), 1u);
  EXPECT_EQ(Held(*next)[0]->payload, HostPayload::Inline);
  EXPECT_EQ(Held(*next)[0]->isMicrosoft, 0);
}

TEST_F(HoldTest, AHeldValueThatCameBackStaysHeldAndRefusesToOverwriteIt) {
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe /old");
  Refresh();
  SelectNamed({u"Tool"});
  ToggleSelectedEntries(host);
  // An installer puts a value of that name back.
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe /new");

  std::unique_ptr<RecordingHost> next = Restart();
  ASSERT_EQ(next->scan.entries().size(), 2u);
  ASSERT_EQ(Held(*next).size(), 1u);
  StartupEntry* held = Held(*next)[0];
  EXPECT_EQ(held->command, u"C:\\Program Files\\Tool\\tool.exe /old");
  Select(*next, held);
  ToggleSelectedEntries(*next);
  ASSERT_EQ(next->messages.size(), 1u);
  EXPECT_EQ(ToUtf8(next->messages[0].text),
            "Tool: " + ToUtf8(ErrorText(platform::error::kAlreadyExists)) + ".");
  std::vector<uint8_t> data;
  ASSERT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool", nullptr, &data));
  EXPECT_EQ(data, StringBytes(u"C:\\Program Files\\Tool\\tool.exe /new"));
  EXPECT_EQ(HoldRecords().size(), 1u);
  EXPECT_EQ(Held(*next).size(), 1u);
  // Switching the new one off too holds both, under names of their own.
  for (const EntryPtr& entry : next->scan.entries())
    if (!entry->removedThisSession) Select(*next, entry.get());
  ToggleSelectedEntries(*next);
  EXPECT_EQ(HoldRecords().size(), 2u);
  EXPECT_EQ(Held(*Restart()).size(), 2u);
}

TEST_F(HoldTest, DeletingAHeldEntryDropsItsRecordAndAFailedDropKeepsItHeld) {
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe");
  Refresh();
  SelectNamed({u"Tool"});
  ToggleSelectedEntries(host);
  std::unique_ptr<RecordingHost> next = Restart();
  ASSERT_EQ(Held(*next).size(), 1u);
  Select(*next, Held(*next)[0]);
  fake->FailCall(Call::NtDeleteValueKey, nt_status::kAccessDenied, 1);
  next->dialogAnswers = {1};
  DeleteSelectedEntries(*next);
  fake->ClearFailures();
  EXPECT_EQ(HoldRecords().size(), 1u);
  EXPECT_EQ(Held(*next).size(), 1u);
  ASSERT_EQ(next->messages.size(), 1u);  // no offer to restart: an administrator cannot help
  EXPECT_EQ(ToUtf8(next->messages[0].title), "Could not delete entry");
  EXPECT_EQ(ToUtf8(next->messages[0].text),
            "Tool: not deleted, because its copy in the hold could not be removed (" +
                ToUtf8(ErrorText(kDenied)) + "). It stays switched off.");

  Select(*next, Held(*next)[0]);
  next->dialogAnswers = {1};
  DeleteSelectedEntries(*next);
  EXPECT_TRUE(HoldRecords().empty());
  EXPECT_TRUE(Held(*next).empty());
  EXPECT_TRUE(Restart()->scan.entries().empty());
}

TEST_F(HoldTest, ADamagedRecordIsLeftInPlaceAndNamedAmongTheErrors) {
  fake->SetRegistryValue(platform::kCurrentUser, u"Software\\Wisp", u"Entry 0000000000000001",
                         reg_type::kBinary, {'W', 'H', 'L', 'D', 1, 0});
  std::unique_ptr<RecordingHost> next = Restart();
  EXPECT_TRUE(next->scan.entries().empty());
  ASSERT_EQ(next->scan.mainSourceErrors().size(), 1u);
  EXPECT_EQ(ToUtf8(next->scan.mainSourceErrors()[0]),
            "Held entries: \"Entry 0000000000000001\" is not a whole record and was left as it is");
  next->scan.Refresh();
  EXPECT_EQ(next->scan.mainSourceErrors().size(), 1u);
  EXPECT_EQ(HoldRecords().size(), 1u);
}

TEST_F(HoldTest, AnOfflineAnalysisNeitherListsNorTouchesTheHold) {
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe");
  Refresh();
  SelectNamed({u"Tool"});
  ToggleSelectedEntries(host);
  ASSERT_EQ(HoldRecords().size(), 1u);
  // The restore belongs to the running system's first refresh only.
  ForgetEntries();
  host.scan.Refresh();
  EXPECT_TRUE(Held(host).empty());
}

// --- Services ---

TEST_F(HoldTest, AServiceSwitchedOffHereIsListedAfterARestartAndGetsItsDelayedStartBack) {
  AddService(u"ToolSvc", /*delayed=*/true);
  SelectNamed({u"ToolSvc service"});
  ToggleSelectedEntries(host);
  ASSERT_FALSE(Named(u"ToolSvc service")->enabled);
  ASSERT_EQ(HoldRecords(), std::vector<Text>{u"Service toolsvc"});

  std::unique_ptr<RecordingHost> next = Restart();
  EXPECT_EQ(next->jobs.lastDisabledServices, std::vector<Text>{u"toolsvc"});
  ASSERT_EQ(next->scan.disabledServiceTable().count(u"toolsvc"), 1u);
  EXPECT_TRUE(next->scan.disabledServiceTable().at(u"toolsvc"));
  // The worker lists it disabled; switching it on gives it its delayed start again.
  EntryPtr listed = CreateEntry(EntrySource::Services);
  listed->name = u"ToolSvc service";
  listed->location = u"ToolSvc";
  listed->enabled = 0;
  listed->delayedStart = 0;
  next->scan.AppendEntry(std::move(listed));
  Select(*next, next->scan.entries().back().get());
  ToggleSelectedEntries(*next);
  EXPECT_EQ(next->transientMessages, std::vector<Text>{u"Enabled"});
  platform::fake::FakeService service;
  ASSERT_TRUE(fake->serviceManager().ServiceOf(u"ToolSvc", &service));
  EXPECT_EQ(service.startType, platform::service_start::kAuto);
  EXPECT_TRUE(service.delayedAutoStart);
  EXPECT_TRUE(HoldRecords().empty());
  EXPECT_TRUE(Restart()->scan.disabledServiceTable().empty());
}

TEST_F(HoldTest, AServiceSwitchedOnWithoutItsDelayIsReportedAsHalfDone) {
  AddService(u"ToolSvc", /*delayed=*/true);
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe");
  Refresh();
  SelectNamed({u"ToolSvc service"});
  ToggleSelectedEntries(host);
  ASSERT_FALSE(Named(u"ToolSvc service")->enabled);
  host.transientMessages.clear();
  SelectNamed({u"ToolSvc service"});
  fake->FailCall(Call::ChangeServiceConfig2, 124);  // ERROR_INVALID_LEVEL, as under Wine
  ToggleSelectedEntries(host);
  fake->ClearFailures();
  platform::fake::FakeService service;
  ASSERT_TRUE(fake->serviceManager().ServiceOf(u"ToolSvc", &service));
  EXPECT_EQ(service.startType, platform::service_start::kAuto);
  EXPECT_TRUE(Named(u"ToolSvc service")->enabled);
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Enabled"});
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(ToUtf8(host.messages[0].text),
            "ToolSvc service: switched on, but without its delayed start (" +
                ToUtf8(ErrorText(124)) + ").");
  EXPECT_TRUE(HoldRecords().empty());  // it is on: nothing left to list as switched off
}

TEST_F(HoldTest, AHeldServiceThatNoLongerExistsIsDroppedAndAFailedSwitchHoldsNothing) {
  AddService(u"GoneSvc");
  AddService(u"StuckSvc");
  SelectNamed({u"GoneSvc service"});
  ToggleSelectedEntries(host);
  ASSERT_EQ(HoldRecords().size(), 1u);
  fake->serviceManager().RemoveService(u"GoneSvc");
  EXPECT_TRUE(Restart()->scan.disabledServiceTable().empty());
  EXPECT_TRUE(HoldRecords().empty());

  SelectNamed({u"StuckSvc service"});
  fake->FailCall(Call::ChangeServiceConfig, platform::error::kInvalidParameter);
  ToggleSelectedEntries(host);
  fake->ClearFailures();
  EXPECT_TRUE(Named(u"StuckSvc service")->enabled);
  EXPECT_TRUE(HoldRecords().empty());
}

// --- Another account's elevation ---

TEST(HoldSidText, OnlyTheStringFormOfASidIsTaken) {
  struct Case {
    const char16_t* text;
    bool sid;
  };
  const Case cases[] = {
      {u"S-1-5-21-1004336348-1177238915-682003330-512", true},
      {u"S-1-5-18", true},
      {u"S-1-5", false},                         // no sub-authority
      {u"s-1-5-18", false},                      // as ConvertSidToStringSidW never writes it
      {u"S-1-5-18-", false},
      {u"S-1-5--18", false},
      {u"S-1-5-18\\Software", false},           // no path may ride along
      {u"S-1-5-+18", false},
      {u"S-1-5-12345678901", false},             // more than 32 bits
      {u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15", true},
      {u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", false},
      {u"", false},
      {u"..\\..\\S-1-5-18", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(IsSidText(c.text), c.sid);
  }
}

// The key the window names as the place of a held entry.
TEST_F(HoldTest, TheHoldsKeyIsNamedAsRegistryEditorNamesIt) {
  EXPECT_EQ(HoldKeyText(OwnHoldPlace()), u"HKEY_CURRENT_USER\\Software\\Wisp");
  const HoldPlace users{platform::kUsers, u"S-1-5-21-7-8-9-1001\\Software\\Wisp",
                        u"S-1-5-21-7-8-9-1001"};
  EXPECT_EQ(HoldKeyText(users), u"HKEY_USERS\\S-1-5-21-7-8-9-1001\\Software\\Wisp");
}

class OtherAccountHoldTest : public HoldTest {
 protected:
  static constexpr char16_t kSid[] = u"S-1-5-21-7-8-9-1002";
  ~OtherAccountHoldTest() override { SetHoldPlace(OwnHoldPlace()); }
  Text UserRunKey() const { return Text(kSid) + u"\\" + Text(RunKeyPath(EntrySource::HkcuRun)); }
};

TEST_F(OtherAccountHoldTest, ASidThatIsMalformedOrNotLoadedIsRefusedAndTheOwnHoldStays) {
  EXPECT_FALSE(UseHoldOfUser(u"S-1-5-21-7-8-9-1002\\Software"));
  EXPECT_FALSE(UseHoldOfUser(kSid));  // no such user's hive under HKEY_USERS
  EXPECT_TRUE(CurrentHoldPlace().userSid.empty());
  EXPECT_TRUE(UseHoldOfUser(u"S-1-5-21-1000-2000-3000-1001"));  // this account itself
  EXPECT_TRUE(CurrentHoldPlace().userSid.empty());
  EXPECT_EQ(CurrentHoldPlace().root, platform::kCurrentUser);
}

TEST_F(OtherAccountHoldTest, TheElevatedInstanceKeepsTheUsersHoldAndPutsTheUsersValueBack) {
  // The user who asked for the restart switched a value of their own HKCU Run key off.
  EntryPtr held = CreateEntry(EntrySource::HkcuRun);
  held->rootKey = platform::kCurrentUser;
  held->location = Text(RunKeyPath(EntrySource::HkcuRun));
  held->valueName = u"Mine";
  held->name = u"Mine";
  held->valueType = reg_type::kString;
  held->command = u"C:\\Program Files\\Tool\\tool.exe /x";
  fake->SetRegistryValue(platform::kUsers, Text(kSid) + u"\\Software\\Wisp",
                         u"Entry 0000000000000001", reg_type::kBinary,
                         EncodeHeldEntry(*held, kToolBytes));
  // The administrator's own HKCU Run key has a value of its own.
  AddRunCommand(EntrySource::HkcuRun, u"Admin's", u"C:\\Program Files\\Tool\\tool.exe");
  ASSERT_TRUE(UseHoldOfUser(kSid));

  std::unique_ptr<RecordingHost> next = Restart();
  ASSERT_EQ(Held(*next).size(), 1u);
  StartupEntry* mine = Held(*next)[0];
  EXPECT_EQ(mine->rootKey, platform::kUsers);
  EXPECT_EQ(mine->location, UserRunKey());
  Select(*next, mine);
  ToggleSelectedEntries(*next);
  std::vector<uint8_t> data;
  ASSERT_TRUE(fake->RegistryValueOf(platform::kUsers, UserRunKey(), u"Mine", nullptr, &data))
      << "back in the user's key, not the administrator's";
  EXPECT_EQ(data, kToolBytes);
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"Mine"));
  EXPECT_FALSE(fake->RegistryValueOf(platform::kUsers, Text(kSid) + u"\\Software\\Wisp",
                                     u"Entry 0000000000000001", nullptr, nullptr));

  // This instance lists no other user's keys, so the value leaves its list once it is back.
  // Switched off again by an entry of that key: recorded in the user's hold as the user's own
  // HKCU value, which is how that user's next start reads it.
  EntryPtr again = CreateEntry(EntrySource::HkcuRun);
  again->rootKey = platform::kUsers;
  again->location = UserRunKey();
  again->valueName = u"Mine";
  again->name = u"Mine";
  ASSERT_EQ(DisableEntry(*again), 0u);
  EXPECT_FALSE(fake->RegistryValueOf(platform::kUsers, UserRunKey(), u"Mine", nullptr, nullptr));
  SetHoldPlace(OwnHoldPlace());
  HoldContents own;
  ReadHold(&own);
  EXPECT_TRUE(own.entries.empty()) << "nothing of the user's in the administrator's hold";
  ASSERT_TRUE(UseHoldOfUser(kSid));
  HoldContents users;
  ReadHold(&users);
  ASSERT_EQ(users.entries.size(), 1u);
  EXPECT_EQ(users.entries[0]->location, UserRunKey());  // read below HKEY_USERS again
  EXPECT_EQ(users.entries[0]->savedData, kToolBytes);
  SetHoldPlace(OwnHoldPlace());
  HoldContents asTheUserReadsIt;  // the user's own start: HKEY_USERS\<SID> is its HKCU
  ASSERT_TRUE(UseHoldOfUser(kSid));
  const HoldPlace usersPlace = CurrentHoldPlace();
  SetHoldPlace({platform::kUsers, usersPlace.keyPath, Text()});
  ReadHold(&asTheUserReadsIt);
  ASSERT_EQ(asTheUserReadsIt.entries.size(), 1u);
  EXPECT_EQ(asTheUserReadsIt.entries[0]->rootKey, platform::kCurrentUser);
  EXPECT_EQ(asTheUserReadsIt.entries[0]->location, Text(RunKeyPath(EntrySource::HkcuRun)));
  ASSERT_TRUE(UseHoldOfUser(kSid));

  // The administrator's own value goes to the administrator's own hold.
  for (const EntryPtr& entry : next->scan.entries())
    if (entry->name == u"Admin's") Select(*next, entry.get());
  ToggleSelectedEntries(*next);
  EXPECT_EQ(HoldRecords().size(), 1u);
  SetHoldPlace(OwnHoldPlace());
  std::unique_ptr<RecordingHost> own2 = Restart();
  ASSERT_EQ(Held(*own2).size(), 1u);
  EXPECT_EQ(Held(*own2)[0]->name, u"Admin's");
}

}  // namespace
}  // namespace wisp::changes::testing
