// Disabling and enabling over the fake: values and files held byte for byte and put back, the
// services' start types with their delayed start, tasks, the clipboard, the status texts, and
// every failure path with the one message it shows.
#include "changes/command_flows.h"

#include "changes/changes_fixture.h"
#include "changes/system_changes.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;
namespace attribute = platform::attribute;
namespace reg_type = platform::reg_type;

// Runs ToggleSelectedEntries, and in places DisableEntry and EnableEntry directly, against the
// fake system. Disabling a Run value or Startup file removes it and keeps its bytes in the entry's
// savedData and in a hold record; enabling writes them back and gives the backup up once that has
// worked. Tasks and services stay where they are and have their state switched, with a table in
// the scan remembering a service's delayed start. The focused entry decides the direction, so two
// toggles in a row switch off and on again. The failure tests set their fault just before the step
// that should meet it.
class EnableDisableTest : public ChangesTest {};

// Requires exactly one message, so a second one fails the test even if the first is right. The
// texts are compared as UTF-8, which the test output prints readably.
void ExpectMessage(const RecordingHost& host, const Text& title, const Text& text) {
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(ToUtf8(host.messages[0].title), ToUtf8(title));
  EXPECT_EQ(ToUtf8(host.messages[0].text), ToUtf8(text));
}

// --- Run values, byte for byte in each of the six keys ---

struct HeldValue {
  // Goes into SCOPED_TRACE, so a failure inside the loops tells which of the values it concerns.
  const char* label;
  Text name;
  uint32_t type;
  // Raw bytes as stored in the registry, for strings as well, so that a missing terminator is part
  // of the comparison.
  std::vector<uint8_t> data;
};

// Values that a string-based copy would damage. The first has no terminator, and text handling
// would tend to add one. The binary value has seven bytes, an odd number, so handling it as
// two-byte characters would lose the last. The type 0x00BADCAF is not one that Windows defines, so
// it has to be carried as a plain number. The empty name is the key's default value.
std::vector<HeldValue> HeldValues() {
  return {
      {"REG_SZ without its NUL", u"Unterminated", reg_type::kString,
       StringBytes(u"C:\\Program Files\\Tool\\tool.exe /a", false)},
      {"REG_EXPAND_SZ", u"Expanding", reg_type::kExpandString,
       StringBytes(u"%ProgramFiles%\\Tool\\tool.exe")},
      {"REG_BINARY", u"Binary", reg_type::kBinary, {0x43, 0, 0x3A, 0, 0xFF, 0x00, 0x01}},
      {"an unusual type", u"Odd", 0x00BADCAF, {1, 2, 3, 4, 5}},
      {"the unnamed value", u"", reg_type::kString, StringBytes(u"C:\\Program Files\\Tool\\tool.exe")},
  };
}

// The parameter is the Run key under test; each TEST_P below runs once per source listed in the
// instantiation.
class RunKeyTest : public EnableDisableTest, public ::testing::WithParamInterface<EntrySource> {};

INSTANTIATE_TEST_SUITE_P(EverySource, RunKeyTest,
                         ::testing::Values(EntrySource::HkcuRun, EntrySource::HkcuRunOnce,
                                           EntrySource::HklmRun, EntrySource::HklmRunOnce,
                                           EntrySource::HklmRun32, EntrySource::HklmRunOnce32));

TEST_P(RunKeyTest, ValuesComeBackWithTheirTypeAndBytes) {
  const EntrySource source = GetParam();
  // Each value is listed as a command first; the binary and odd ones are written over with
  // their real type afterwards, as another program may do between a refresh and a click.
  for (const HeldValue& value : HeldValues())
    AddRunCommand(source, value.name, u"C:\\Program Files\\Tool\\tool.exe");
  Refresh();
  // The listing is stale from here on: it still shows the command read by the refresh. The bytes
  // can come back right just if disabling reads the value again from the registry.
  for (const HeldValue& value : HeldValues()) AddRunValue(source, value.name, value.type, value.data);
  host.selected.clear();
  for (const EntryPtr& entry : host.scan.entries()) host.selected.push_back(entry.get());
  // Guards the counts below: an entry that was not listed would otherwise go unnoticed until the
  // texts are compared.
  ASSERT_EQ(host.selected.size(), HeldValues().size());
  host.focused = host.selected.front();

  ToggleSelectedEntries(host);
  EXPECT_EQ(host.transientMessages,
            std::vector<Text>{u"5 entries disabled. Commands copied to clipboard"});
  for (const HeldValue& value : HeldValues()) {
    SCOPED_TRACE(value.label);
    EXPECT_FALSE(RunValue(source, value.name));
  }
  ASSERT_EQ(host.scan.entries().size(), 5u);  // held across the refresh
  for (const EntryPtr& entry : host.scan.entries()) {
    EXPECT_TRUE(entry->removedThisSession);
    EXPECT_FALSE(entry->enabled);
  }

  // Works on the selection left by the first toggle. The focused entry is off now, so this call
  // enables.
  ToggleSelectedEntries(host);
  EXPECT_EQ(host.transientMessages.back(), u"5 entries enabled");
  for (const HeldValue& value : HeldValues()) {
    SCOPED_TRACE(value.label);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // RunValue fills type and data from the fake registry; both start out empty, so nothing from
    // the previous round can pass for a match.
    ASSERT_TRUE(RunValue(source, value.name, &type, &data));
    EXPECT_EQ(type, value.type);
    EXPECT_EQ(data, value.data);
  }
  EXPECT_TRUE(host.messages.empty());
  // Both toggles must have closed the registry keys they opened.
  EXPECT_EQ(fake->OpenRegistryKeyCount(), 0u);
}

// A held Startup file whose folder went meanwhile: the folder is made again and the file put
// back; where even that cannot be, it stays held and the message says why in its own words.
TEST_F(EnableDisableTest, AHeldFileWhoseStartupFolderWentComesBackOrSaysWhyNot) {
  const std::vector<uint8_t> bytes = {'@', 'e', 'c', 'h', 'o'};
  AddStartupFile(u"Tool.cmd", bytes);
  Refresh();
  SelectNamed({u"Tool.cmd"});
  ToggleSelectedEntries(host);
  ASSERT_TRUE(host.messages.empty());
  // Takes the Startup folder away while the file is held, so enabling has to make the folder
  // before it can write the file.
  fake->RemovePath(kUserStartup);
  SelectNamed({u"Tool.cmd"});
  ToggleSelectedEntries(host);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.transientMessages.back(), u"Enabled");
  std::vector<uint8_t> back;
  // The limit of 1 << 20 is 1,048,576 bytes, far more than the five bytes expected.
  ASSERT_EQ(fake->ReadFileBytes(StartupPath(u"Tool.cmd"), 1 << 20, &back), 0u);
  EXPECT_EQ(back, bytes);
  // Once the file is back its record has to go, or the entry would count as held while its file is
  // in place.
  EXPECT_TRUE(HoldRecords().empty());

  // Switched off again; now the folder above the Startup folder goes too.
  Refresh();
  SelectNamed({u"Tool.cmd"});
  ToggleSelectedEntries(host);
  ASSERT_EQ(HoldRecords().size(), 1u);
  // Cuts at the last backslash to get the parent folder: A\B\C becomes A\B.
  const Text programs = kUserStartup.substr(0, kUserStartup.rfind(u'\\'));
  fake->RemovePath(programs);
  SelectNamed({u"Tool.cmd"});
  ToggleSelectedEntries(host);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(ToUtf8(host.messages[0].text),
            ToUtf8(u"\u201CTool.cmd\u201D: its Startup folder " + kUserStartup +
                   u" does not exist and could not be made. It stays switched off."));
  EXPECT_EQ(HoldRecords().size(), 1u) << "still held, byte for byte";
  StartupEntry* held = Named(u"Tool.cmd");
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->removedThisSession);
  // The failed attempt must not use up the backup, since it holds the content of a file that is no
  // longer in the folder.
  EXPECT_EQ(held->savedData, bytes);
  uint32_t attributes = 0;
  EXPECT_EQ(fake->GetFileAttributes(programs, &attributes), platform::error::kFileNotFound)
      << "nothing above the Startup folder is made";
}

// Calls the two functions directly. No command refreshes the list in between, so the same pointer
// shows how one entry's backup is filled and emptied.
TEST_F(EnableDisableTest, TheBackupIsFilledAndReleased) {
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"\"C:\\Program Files\\Tool\\tool.exe\" -q");
  Refresh();
  SelectNamed({u"Tool"});
  StartupEntry* entry = host.selected[0];
  ASSERT_EQ(DisableEntry(*entry), 0u);
  EXPECT_EQ(entry->valueType, reg_type::kString);
  // The saved bytes are the value's data as stored, with the quotes and the argument, and not a
  // parsed path.
  EXPECT_EQ(entry->savedData, StringBytes(u"\"C:\\Program Files\\Tool\\tool.exe\" -q"));
  EXPECT_EQ(EnableEntry(*entry), 0u);
  EXPECT_TRUE(entry->savedData.empty());
  // clear() alone would leave the capacity as it was; zero shows that the memory itself was given
  // back.
  EXPECT_EQ(entry->savedData.capacity(), 0u);
  EXPECT_TRUE(entry->enabled);
  EXPECT_FALSE(entry->removedThisSession);
  // Enabling what holds nothing changes nothing.
  EXPECT_EQ(EnableEntry(*entry), 0u);
}

TEST_F(EnableDisableTest, ExactReadsGrowTheirBufferForLargeValues) {
  std::vector<uint8_t> big(5000);
  // The pattern repeats every 256 bytes, since the cast keeps the low byte: index 256 holds 0
  // again. A lost or shifted part would show in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  AddRunValue(EntrySource::HkcuRun, u"Big", reg_type::kBinary, big);
  platform::UniqueRegistryKey key;
  ASSERT_EQ(platform::Reg().OpenKey(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)),
                                    platform::key_access::kQueryValue, key.put()),
            0u);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  fake->ResetCallCounts();
  ASSERT_EQ(ReadValueExact(key.get(), u"Big", &type, &data), 0u);
  EXPECT_EQ(data, big);
  // The first call finds its buffer too small for 5000 bytes, and the second reads the value with
  // a larger one.
  EXPECT_EQ(fake->CallCount(Call::NtQueryValueKey), 2u);
  // A value that keeps outgrowing the buffer: four calls, then ERROR_MORE_DATA.
  fake->FailCall(Call::NtQueryValueKey, platform::nt_status::kBufferOverflow);
  fake->ResetCallCounts();
  // The limit on attempts matters here: without it, a value that grows between calls could keep
  // the loop running for ever.
  EXPECT_EQ(ReadValueExact(key.get(), u"Big", &type, &data), platform::error::kMoreData);
  EXPECT_EQ(fake->CallCount(Call::NtQueryValueKey), 4u);
}

// A name with a NUL inside (which only the native calls can write) is its own value: switching
// it off and on leaves the value of the shorter name alone.
TEST_F(EnableDisableTest, ANameWithANulInsideIsSwitchedAndDeletedByItsWholeLength) {
  // The explicit length counts 4 characters, the NUL and 6 more, 11 in all. Without it the
  // constructor would stop at the NUL and give plain "Tool".
  const Text hidden(u"Tool\0hidden", 11);
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\tool.exe");
  AddRunCommand(EntrySource::HkcuRun, hidden, u"C:\\hidden.exe");
  Refresh();
  StartupEntry* entry = nullptr;
  // Compares valueName over its full length, NUL included, so the entry of the shorter name cannot
  // match.
  for (const EntryPtr& listed : host.scan.entries())
    if (listed->valueName == hidden) entry = listed.get();
  ASSERT_NE(entry, nullptr);
  host.selected = {entry};
  host.focused = entry;
  ToggleSelectedEntries(host);
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, hidden));
  std::vector<uint8_t> data;
  // Had the name been cut at its NUL on the way to the registry, this value would have been
  // removed in place of the hidden one.
  ASSERT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool", nullptr, &data));
  EXPECT_EQ(data, StringBytes(u"C:\\tool.exe"));
  ToggleSelectedEntries(host);
  ASSERT_TRUE(RunValue(EntrySource::HkcuRun, hidden, nullptr, &data));
  EXPECT_EQ(data, StringBytes(u"C:\\hidden.exe"));

  Refresh();
  // The refresh has built a new listing, so the entry is looked up again before it is selected.
  entry = nullptr;
  for (const EntryPtr& listed : host.scan.entries())
    if (listed->valueName == hidden) entry = listed.get();
  ASSERT_NE(entry, nullptr);
  host.selected = {entry};
  host.focused = entry;
  // Queues the Delete button for the confirmation; the entry is on, so this deletes the value
  // itself and not a held record.
  host.dialogAnswers = {1};
  DeleteSelectedEntries(host);
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, hidden));
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool"));
}

TEST_F(EnableDisableTest, AValueRecreatedMeanwhileKeepsTheBackupUntilItIsGone) {
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe");
  Refresh();
  SelectNamed({u"Tool"});
  ToggleSelectedEntries(host);
  // Registry value names ignore case, so TOOL takes the place that the held Tool would return to.
  // The fake system is changed behind the list's back, without a refresh.
  AddRunCommand(EntrySource::HkcuRun, u"TOOL", u"C:\\other.exe");
  // Finds the entry by its key, in which path and name are in lower case. A search by name could
  // not tell a held entry from a recreated one.
  StartupEntry* held = host.Find(u"0||software\\microsoft\\windows\\currentversion\\run|tool");
  ASSERT_NE(held, nullptr);
  host.selected = {held};
  host.focused = held;
  ToggleSelectedEntries(host);
  ExpectMessage(host, u"Could not change entry",
                u"Tool: Cannot create a file when that file already exists.");
  std::vector<uint8_t> data;
  ASSERT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool", nullptr, &data));
  EXPECT_EQ(data, StringBytes(u"C:\\other.exe"));  // not overwritten
  EXPECT_TRUE(held->removedThisSession);
  // The backup is still the original command, so a later attempt can succeed once the name is
  // free.
  EXPECT_EQ(held->savedData, StringBytes(u"C:\\Program Files\\Tool\\tool.exe"));

  // Removes the whole Run key, and with it the value in the way. Enabling now finds neither a
  // conflict nor a key to write to.
  fake->DeleteRegistryKey(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)));
  host.messages.clear();
  ASSERT_EQ(EnableEntry(*held), 0u);  // the key is created again too
  ASSERT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool", nullptr, &data));
  EXPECT_EQ(data, StringBytes(u"C:\\Program Files\\Tool\\tool.exe"));
}

TEST_F(EnableDisableTest, AFailedValueWriteKeepsTheBackup) {
  AddRunCommand(EntrySource::HklmRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe");
  Refresh();
  SelectNamed({u"Tool"});
  ToggleSelectedEntries(host);
  StartupEntry* held = Named(u"Tool");
  host.selected = {held};
  host.focused = held;
  // Set after the disable has gone through, so the failure meets the enabling. At this point the
  // backup is the one copy left of the value.
  fake->FailCall(Call::NtSetValueKey, 0xC000009A);  // STATUS_INSUFFICIENT_RESOURCES
  ToggleSelectedEntries(host);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, u"Could not change entry");
  EXPECT_TRUE(held->removedThisSession);
  // Flag and bytes have to stay together: an entry marked as removed but without its data could
  // not be restored.
  EXPECT_FALSE(held->savedData.empty());
  EXPECT_FALSE(RunValue(EntrySource::HklmRun, u"Tool"));
}

// --- Startup files ---

TEST_F(EnableDisableTest, AReadOnlyHiddenFileComesBackWithItsBytesAttributesAndTimes) {
  const std::vector<uint8_t> bytes = {'L', 0, 0, 0, 1, 2, 3, 0xFE};
  // Read-only needs care in both directions: it hinders deleting the file, and it has to be set
  // again on the restored one.
  const uint32_t attributes = attribute::kReadOnly | attribute::kHidden | attribute::kArchive;
  AddStartupFile(u"Tool.lnk", bytes, attributes);
  // The two times differ, so swapping them or using one for both would be caught at the end.
  fake->SetFileTimes(StartupPath(u"Tool.lnk"), 0x01D5000000000001ull, 0x01D7000000000002ull);
  Refresh();
  SelectNamed({u"Tool"});
  ToggleSelectedEntries(host);
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Disabled. Command copied to clipboard"});
  uint32_t found = 0;
  EXPECT_EQ(fake->GetFileAttributes(StartupPath(u"Tool.lnk"), &found),
            platform::error::kFileNotFound);
  StartupEntry* held = Named(u"Tool");
  ASSERT_NE(held, nullptr);
  // The read-only bit is recorded as it was found, before it is cleared for the delete.
  EXPECT_EQ(held->fileAttributes, attributes);
  EXPECT_EQ(held->savedData, bytes);

  host.selected = {held};
  host.focused = held;
  ToggleSelectedEntries(host);
  EXPECT_EQ(host.transientMessages.back(), u"Enabled");
  std::vector<uint8_t> back;
  // Looked up as tool.LNK on purpose: file names ignore case.
  ASSERT_TRUE(fake->FileContentsOf(StartupPath(u"tool.LNK"), &back));
  EXPECT_EQ(back, bytes);
  ASSERT_EQ(fake->GetFileAttributes(StartupPath(u"Tool.lnk"), &found), 0u);
  EXPECT_EQ(found, attributes);
  uint64_t creation = 0, lastWrite = 0;
  ASSERT_TRUE(fake->FileTimesOf(StartupPath(u"Tool.lnk"), &creation, &lastWrite));
  EXPECT_EQ(creation, 0x01D5000000000001ull);
  EXPECT_EQ(lastWrite, 0x01D7000000000002ull);
  // Neither reading the file for the backup nor writing it back may leave a handle open.
  EXPECT_EQ(fake->OpenFileCount(), 0u);
}

TEST_F(EnableDisableTest, AFileThatCannotBeDeletedGetsItsReadOnlyBitBack) {
  AddStartupFile(u"Tool.lnk", {1, 2, 3}, attribute::kReadOnly | attribute::kArchive);
  Refresh();
  SelectNamed({u"Tool"});
  // Disabling has read the file and cleared its read-only bit by the time the delete fails, so
  // this step has to be undone.
  fake->FailCall(Call::DeleteFile, platform::error::kSharingViolation);
  ToggleSelectedEntries(host);
  ExpectMessage(host, u"Could not change entry",
                u"Tool: The process cannot access the file because it is being used by another "
                u"process.");
  uint32_t found = 0;
  ASSERT_EQ(fake->GetFileAttributes(StartupPath(u"Tool.lnk"), &found), 0u);
  EXPECT_EQ(found, attribute::kReadOnly | attribute::kArchive);
  // Nothing was switched off, so there is no status text; the message alone reports the outcome.
  EXPECT_TRUE(host.transientMessages.empty());
  StartupEntry* entry = Named(u"Tool");
  ASSERT_NE(entry, nullptr);
  // The file is still in place, so the entry must count as enabled. Marked as removed, it would
  // later be written over an existing file.
  EXPECT_TRUE(entry->enabled);
  EXPECT_FALSE(entry->removedThisSession);
}

TEST_F(EnableDisableTest, AWriteThatFailsHalfWayLeavesNoPartialFile) {
  AddStartupFile(u"Tool.lnk", {1, 2, 3, 4});
  Refresh();
  SelectNamed({u"Tool"});
  ToggleSelectedEntries(host);
  StartupEntry* held = Named(u"Tool");
  host.selected = {held};
  host.focused = held;
  // 112 is 0x70, which is why the message below reads "Error 0x00000070.": a code without a text
  // is shown as eight hexadecimal digits.
  constexpr uint32_t kDiskFull = 112;
  fake->FailCall(Call::WriteFile, kDiskFull);
  ToggleSelectedEntries(host);
  ExpectMessage(host, u"Could not change entry", u"Tool: Error 0x00000070.");
  uint32_t found = 0;
  // The file had been created when the write failed, so it has to be removed again. A partial file
  // left behind would also block the next attempt, because enabling refuses to replace an existing
  // file.
  EXPECT_EQ(fake->GetFileAttributes(StartupPath(u"Tool.lnk"), &found),
            platform::error::kFileNotFound);
  EXPECT_TRUE(held->removedThisSession);
  // The extra parentheses are needed: the preprocessor would take the commas inside the braces as
  // separators between macro arguments.
  EXPECT_EQ(held->savedData, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(fake->OpenFileCount(), 0u);
}

TEST_F(EnableDisableTest, AFileRecreatedMeanwhileIsNotOverwritten) {
  AddStartupFile(u"Tool.lnk", {1, 2, 3});
  Refresh();
  SelectNamed({u"Tool"});
  ToggleSelectedEntries(host);
  StartupEntry* held = Named(u"Tool");
  // Another file takes the name while the first one is held; the list does not know about it when
  // the toggle runs.
  AddStartupFile(u"Tool.lnk", {9});
  host.selected = {held};
  host.focused = held;
  ToggleSelectedEntries(host);
  ExpectMessage(host, u"Could not change entry", u"Tool: The file exists.");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(fake->FileContentsOf(StartupPath(u"Tool.lnk"), &bytes));
  // The newcomer keeps its single byte. The held file stays held, so neither content is lost.
  EXPECT_EQ(bytes, std::vector<uint8_t>{9});
  EXPECT_TRUE(held->removedThisSession);
}

TEST_F(EnableDisableTest, AFileOverTheLimitIsRefusedAndStays) {
  // One byte above the limit is the smallest size that has to be refused.
  AddStartupFile(u"Huge.exe", std::vector<uint8_t>(kMaxHeldFileBytes + 1, 0x90));
  Refresh();
  SelectNamed({u"Huge.exe"});
  ToggleSelectedEntries(host);
  ExpectMessage(host, u"Could not change entry",
                u"Huge.exe: The file size exceeds the limit allowed and cannot be saved.");
  uint32_t found = 0;
  EXPECT_EQ(fake->GetFileAttributes(StartupPath(u"Huge.exe"), &found), 0u);
  // The size is checked before any reading, so an oversized file is not loaded just to be turned
  // down.
  EXPECT_EQ(fake->CallCount(Call::ReadFile), 0u);
}

// --- The selection, the status line and the clipboard ---

TEST_F(EnableDisableTest, OnlyEntriesInTheFocusedEntrysStateAreSwitched) {
  AddRunCommand(EntrySource::HkcuRun, u"On", u"C:\\on.exe");
  AddRunCommand(EntrySource::HkcuRun, u"Off", u"C:\\off.exe");
  Refresh();
  SelectNamed({u"Off"});
  ToggleSelectedEntries(host);
  // The first name gets the focus. "On" is enabled, so the toggle disables, and "Off", which is
  // already disabled, is left out.
  SelectNamed({u"On", u"Off"});
  host.transientMessages.clear();
  ToggleSelectedEntries(host);
  // The count and the singular "Command" go by the entries switched, one here, and not by the two
  // selected.
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Disabled. Command copied to clipboard"});
  EXPECT_EQ(Clipboard(), Text(u"C:\\on.exe"));
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"On"));
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"Off"));
  // The focused entry decides: focusing the disabled one enables both.
  SelectNamed({u"Off", u"On"});
  ToggleSelectedEntries(host);
  EXPECT_EQ(host.transientMessages.back(), u"2 entries enabled");
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"On"));
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"Off"));
}

TEST_F(EnableDisableTest, ThreeCommandsGoToTheClipboardJoinedByCrLf) {
  AddRunCommand(EntrySource::HkcuRun, u"A", u"C:\\a.exe -x");
  AddStartupFile(u"B.exe", {1});
  // The task is added with its own command, which is compared below as the last of the three.
  StartupEntry& task = AddTask(u"\\Vendor", u"C");
  Refresh();
  SelectNamed({u"A", u"B.exe", u"C"});
  const Text fileCommand = Named(u"B.exe")->command;
  ToggleSelectedEntries(host);
  // The commands follow the order of the selection, with a line break between them and none after
  // the last.
  EXPECT_EQ(Clipboard(), u"C:\\a.exe -x\r\n" + fileCommand + u"\r\n" + task.command);
  EXPECT_EQ(fake->clipboard().LastClipboardOwner(), host.mainWindow);
  EXPECT_FALSE(fake->clipboard().IsClipboardOpen());
  EXPECT_EQ(host.transientMessages,
            std::vector<Text>{u"3 entries disabled. Commands copied to clipboard"});
  // The selection is restored by key after the refresh, the first focused.
  ASSERT_EQ(host.selectedKeys.size(), 1u);
  EXPECT_EQ(host.selectedKeys[0].size(), 3u);
  // One scan from Refresh() and one from the toggle: the command refreshes once, not once per
  // entry.
  EXPECT_EQ(host.jobs.fullScans, 2);
}

TEST_F(EnableDisableTest, AClipboardThatAnotherWindowHoldsIsNamedAsNotTaken) {
  AddRunCommand(EntrySource::HkcuRun, u"A", u"C:\\a.exe");
  Refresh();
  SelectNamed({u"A"});
  // The clipboard is taken before the toggle starts, so the copy is bound to fail.
  fake->clipboard().HoldClipboard(0x999);
  ToggleSelectedEntries(host);
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"A"));  // switched off all the same
  EXPECT_EQ(host.transientMessages,
            std::vector<Text>{u"Disabled. The command could not be copied to the clipboard"});
  // A failed copy changes the status text but raises no message, since switching off itself has
  // worked.
  EXPECT_TRUE(host.messages.empty());
  EXPECT_FALSE(Clipboard().has_value());
}

// --- Tasks and services ---

TEST_F(EnableDisableTest, TasksAreSwitchedInPlace) {
  AddTask(u"\\", u"Root task");
  AddTask(u"\\Vendor\\Deep", u"Deep task", false);
  SelectNamed({u"Root task"});
  ToggleSelectedEntries(host);
  platform::fake::FakeTask task;
  ASSERT_TRUE(fake->taskScheduler().TaskOf(u"\\Root task", &task));
  // The task still exists and just its state has changed, unlike a Run value, which leaves its key
  // when disabled.
  EXPECT_FALSE(task.enabled);
  EXPECT_FALSE(Named(u"Root task")->enabled);
  SelectNamed({u"Deep task"});
  // This task was added as disabled, so with it focused the same command enables.
  ToggleSelectedEntries(host);
  ASSERT_TRUE(fake->taskScheduler().TaskOf(u"\\Vendor\\Deep\\Deep task", &task));
  EXPECT_TRUE(task.enabled);
  EXPECT_EQ(host.transientMessages.back(), u"Enabled");
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(EnableDisableTest, DelayedStartComesBackAfterARefreshForgotIt) {
  AddService(u"Delayed", /*delayed=*/true);
  SelectNamed({u"Delayed service"});
  ToggleSelectedEntries(host);
  platform::fake::FakeService service;
  // Asked for in lower case although it was added as "Delayed": service names ignore case.
  ASSERT_TRUE(fake->serviceManager().ServiceOf(u"delayed", &service));
  EXPECT_EQ(service.startType, platform::service_start::kDisabled);
  EXPECT_TRUE(service.delayedAutoStart);  // disabling leaves it alone
  // The table is keyed by the lower-case service name, and its value is the delayed flag as it was
  // when the service was disabled.
  EXPECT_EQ(host.scan.disabledServiceTable().at(u"delayed"), true);
  // The names in the table are handed on with the scan, here the one service just disabled.
  EXPECT_EQ(host.jobs.lastDisabledServices, std::vector<Text>{u"delayed"});
  // The services reader lists the now disabled service without its delayed flag, and
  // something else cleared the system's flag meanwhile.
  StartupEntry* entry = Named(u"Delayed service");
  // From here neither the entry nor the system knows about the delayed start; the table is the one
  // place that still does.
  entry->delayedStart = 0;
  fake->serviceManager().AddService([&] {
    platform::fake::FakeService cleared = service;
    cleared.delayedAutoStart = false;
    return cleared;
  }());
  // A second disable keeps the first flag.
  entry->enabled = 1;
  // The entry was marked as enabled, so this disables again with a delayed flag of 0. Were the
  // table overwritten, true would turn to false and the delayed start would be lost.
  ToggleSelectedEntries(host);
  EXPECT_EQ(host.scan.disabledServiceTable().at(u"delayed"), true);

  ToggleSelectedEntries(host);
  ASSERT_TRUE(fake->serviceManager().ServiceOf(u"delayed", &service));
  EXPECT_EQ(service.startType, platform::service_start::kAuto);
  // The system's flag was cleared above, so it can be set again just because enabling writes the
  // value from the table.
  EXPECT_TRUE(service.delayedAutoStart);
  EXPECT_EQ(host.scan.disabledServiceTable().count(u"delayed"), 1u);  // never removed
  EXPECT_EQ(fake->serviceManager().OpenHandleCount(), 0u);
}

TEST_F(EnableDisableTest, AServiceNotInTheTableIsEnabledWithItsOwnDelayedFlag) {
  AddService(u"Plain", /*delayed=*/false);
  StartupEntry& entry = AddService(u"Late", /*delayed=*/true);
  // Marks the entry as disabled without going through the command, so the table gets no record of
  // it.
  entry.enabled = 0;
  SelectNamed({u"Late service"});
  ToggleSelectedEntries(host);
  platform::fake::FakeService service;
  ASSERT_TRUE(fake->serviceManager().ServiceOf(u"Late", &service));
  EXPECT_EQ(service.startType, platform::service_start::kAuto);
  // With no record in the table the entry's own delayed flag decides, and it was added as true.
  EXPECT_TRUE(service.delayedAutoStart);
  // Enabling does not add a record either; the table is filled by disabling.
  EXPECT_TRUE(host.scan.disabledServiceTable().empty());
}

// --- Denials and failures ---

TEST_F(EnableDisableTest, ATaskRefusedWithEAccessDeniedCountsAsDenied) {
  AddTask(u"\\", u"Guarded", true, platform::hresult::kAccessDenied);
  SelectNamed({u"Guarded"});
  ToggleSelectedEntries(host);
  // The task scheduler reports an HRESULT and not a Win32 code. It still has to be recognised as a
  // denial and lead to the restart offer, not to a message.
  EXPECT_TRUE(host.messages.empty());
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].title, u"Administrator rights required");
  // The denied call changed nothing, so the entry keeps its state and no status text appears.
  EXPECT_TRUE(Named(u"Guarded")->enabled);
  EXPECT_TRUE(host.transientMessages.empty());

  host.dialogs.clear();
  host.administrator = true;
  ToggleSelectedEntries(host);
  EXPECT_TRUE(host.dialogs.empty());
  // An administrator gets no restart offer, so the denial becomes the message.
  ExpectMessage(host, u"Could not change entry", u"Access is denied.");
}

TEST_F(EnableDisableTest, OnlyTheFirstFailureIsShownAndADenialWinsOverFailures) {
  AddService(u"Missing");
  AddService(u"Locked");
  AddService(u"Denied");
  AddRunCommand(EntrySource::HkcuRun, u"Fine", u"C:\\fine.exe");
  Refresh();
  // Removed after the refresh, so the entry is still listed and the failure comes from the attempt
  // to open the service.
  fake->serviceManager().RemoveService(u"Missing");  // ERROR_SERVICE_DOES_NOT_EXIST
  platform::fake::FakeService locked = platform::fake::AutoStartService(u"Locked", u"", u"x");
  locked.openError = platform::error::kSharingViolation;
  fake->serviceManager().AddService(locked);
  // Two failures come before one success: the toggle goes on after a failed entry, and the first
  // failure is the one reported.
  SelectNamed({u"Missing service", u"Locked service", u"Fine"});
  ToggleSelectedEntries(host);
  // One of the three was switched off: the texts say so, and the first failure says why.
  ExpectMessage(host, u"Could not change entry",
                u"Disabled 1 of 3 entries. Missing service: The specified service does not exist "
                u"as an installed service.");
  EXPECT_EQ(host.transientMessages,
            std::vector<Text>{u"Disabled 1 of 3 entries. Command copied to clipboard"});
  // The commands of the two services that failed are not copied.
  EXPECT_EQ(Clipboard(), Text(u"C:\\fine.exe"));

  host.messages.clear();
  platform::fake::FakeService denied = platform::fake::AutoStartService(u"Denied", u"", u"x");
  denied.openError = platform::error::kAccessDenied;
  fake->serviceManager().AddService(denied);
  // "Locked" fails first with a sharing violation and "Denied" second with a denial. The denial is
  // shown, so the order does not decide here.
  SelectNamed({u"Locked service", u"Denied service"});
  host.administrator = true;
  ToggleSelectedEntries(host);
  // With no success out of two the text begins with "None of the 2 entries" instead of a count
  // such as "1 of 3".
  ExpectMessage(host, u"Could not change entry",
                u"None of the 2 entries was disabled. Access is denied.");
}

TEST_F(EnableDisableTest, NothingSelectedDoesNothing) {
  AddRunCommand(EntrySource::HkcuRun, u"A", u"C:\\a.exe");
  Refresh();
  host.selected.clear();
  ToggleSelectedEntries(host);
  // Still the scan from Refresh() alone: an empty selection ends the command before it does any
  // work.
  EXPECT_EQ(host.jobs.fullScans, 1);
  EXPECT_TRUE(RunValue(EntrySource::HkcuRun, u"A"));
  EXPECT_TRUE(host.transientMessages.empty());
}

TEST_F(EnableDisableTest, OtherSourcesAreNotHeld) {
  StartupEntry& task = AddTask(u"\\", u"T");
  // The three direct functions work on Run values and Startup files. For a task they return
  // kNotSupported and leave the entry as it was; the commands switch and delete tasks by another
  // path.
  EXPECT_EQ(DisableEntry(task), platform::error::kNotSupported);
  EXPECT_EQ(EnableEntry(task), platform::error::kNotSupported);
  EXPECT_EQ(DeleteEntry(task), platform::error::kNotSupported);
  EXPECT_TRUE(task.enabled);
}

}  // namespace
}  // namespace wisp::changes::testing
