#include "startup/run_keys.h"

#include <gtest/gtest.h>

#include "support/fake/fake_system.h"
#include "test_bytes.h"

namespace wisp {
namespace {

using platform::kCurrentUser;
using platform::kLocalMachine;
using platform::fake::ScopedFake;
namespace reg_type = platform::reg_type;

// The code units alone: no terminator is added.
std::vector<uint8_t> Bytes(std::u16string_view text) { return test::Utf16Bytes(text); }

const Text kRun = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Each test gets a new fixture, so neither the fake registry nor the list carries anything over to
// the next one.
class RunKeysTest : public testing::Test {
 protected:
  // The one program file added for all tests. Its path contains a blank, so an unquoted command
  // has to be tried at more than one end before the file is found.
  RunKeysTest() {
    fake->AddFile(u"C:\\Program Files\\Tool\\tool.exe");
  }
  // Reads the one key kRun, by default as HKLM Run, with no user name and no path variables of its
  // own. Entries are appended, so a second call in the same test would add to the first.
  void Read(EntrySource source = EntrySource::HklmRun, platform::RegistryKey root = kLocalMachine) {
    ReadRunKey(root, root, kRun, source, u"", PathVariables{}, list);
  }
  // Looks up an entry by the name of its registry value and returns null when there is none. The
  // pointer belongs to the list and is valid only as long as the entry stays in it.
  const StartupEntry* Find(TextView valueName) const {
    for (const EntryPtr& entry : list.entries) {
      if (entry->valueName == valueName) return entry.get();
    }
    return nullptr;
  }
  ScopedFake fake;
  EntryList list;
};

TEST_F(RunKeysTest, OnlyStringValuesBecomeEntries) {
  fake->SetRegistryString(kLocalMachine, kRun, u"Plain", u"C:\\Program Files\\Tool\\tool.exe /tray");
  fake->SetRegistryString(kLocalMachine, kRun, u"Expand", u"%ProgramFiles%\\Tool\\tool.exe",
                          reg_type::kExpandString);
  fake->SetRegistryDword(kLocalMachine, kRun, u"Number", 1);
  // The length of 5 is given because the text contains NULs: a, NUL, b, NUL, NUL. Without it the
  // view would end after the first letter.
  fake->SetRegistryValue(kLocalMachine, kRun, u"Multi", reg_type::kMultiString,
                         Bytes(std::u16string_view(u"a\0b\0\0", 5)));
  fake->SetRegistryValue(kLocalMachine, kRun, u"Blob", reg_type::kBinary, {1, 2});
  Read();
  // Of five values the two strings remain. The number, the multi-string and the binary value are
  // passed over, and the empty error list shows that this is no failure.
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_TRUE(list.errors.empty());

  const StartupEntry* plain = Find(u"Plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->source, EntrySource::HklmRun);
  EXPECT_EQ(plain->name, u"Plain");
  EXPECT_EQ(plain->rootKey, kLocalMachine);
  EXPECT_EQ(plain->location, kRun);
  EXPECT_EQ(plain->valueType, reg_type::kString);
  EXPECT_EQ(plain->command, u"C:\\Program Files\\Tool\\tool.exe /tray");
  // The command has no quotes, so the reader must find out that the program ends after "tool.exe"
  // and not at the blank in "Program Files"; what follows becomes the arguments.
  EXPECT_EQ(plain->programPath, u"C:\\Program Files\\Tool\\tool.exe");
  EXPECT_EQ(plain->arguments, u"/tray");
  EXPECT_EQ(plain->targetPath, u"C:\\Program Files\\Tool\\tool.exe");
  EXPECT_EQ(plain->fileState, FileState::Present);
  // Reading a key does not settle the trust of a file that exists; the status is still open
  // afterwards.
  EXPECT_EQ(plain->trustStatus, TrustStatus::Pending);
  EXPECT_EQ(plain->enabled, 1);

  const StartupEntry* expand = Find(u"Expand");
  ASSERT_NE(expand, nullptr);
  EXPECT_EQ(expand->valueType, reg_type::kExpandString);
  EXPECT_EQ(expand->command, u"%ProgramFiles%\\Tool\\tool.exe");  // stored unexpanded
  // The variable is expanded only for the path that is looked up, so the command above can still
  // be compared with what the registry holds.
  EXPECT_EQ(expand->targetPath, u"C:\\Program Files\\Tool\\tool.exe");
}

// The placeholder is for display only. valueName stays empty, since that is the name by which the
// registry knows the value.
TEST_F(RunKeysTest, UnnamedValueIsTheDefault) {
  fake->SetRegistryString(kCurrentUser, kRun, u"", u"notepad");
  Read(EntrySource::HkcuRun, kCurrentUser);
  ASSERT_EQ(list.entries.size(), 1u);
  StartupEntry& entry = *list.entries[0];
  EXPECT_EQ(entry.name, u"(Default)");
  EXPECT_EQ(entry.valueName, u"");
  // The parts are joined by bars and the key path is in lower case. The unnamed value leaves the
  // last part empty, so the text ends with a bar.
  EXPECT_EQ(EntryKeyText(entry), u"0||software\\microsoft\\windows\\currentversion\\run|");
  // A bare name is searched for like a command typed without a path: the folder and the extension
  // are added.
  EXPECT_EQ(entry.targetPath, u"C:\\Windows\\system32\\notepad.exe");
}

TEST_F(RunKeysTest, DataIsCutAtItsFirstNulAndTakenWholeWithoutOne) {
  // Eight characters, 16 bytes and no terminator: the reader must stop at the end of the data and
  // not look for a NUL beyond it.
  fake->SetRegistryValue(kLocalMachine, kRun, u"Unterminated", reg_type::kString,
                         Bytes(u"C:\\a.exe"));
  // The 16 units are 8 for the path, a NUL, 6 for "hidden" and a last NUL. Only the first 8 may
  // reach the command.
  fake->SetRegistryValue(kLocalMachine, kRun, u"Embedded", reg_type::kString,
                         Bytes(std::u16string_view(u"C:\\b.exe\0hidden\0", 16)));
  // Five bytes make two whole units, C and the colon; the single byte left over is no character
  // and is dropped.
  fake->SetRegistryValue(kLocalMachine, kRun, u"OddLength", reg_type::kString,
                         {'C', 0, ':', 0, 'x'});
  fake->SetRegistryValue(kLocalMachine, kRun, u"Empty", reg_type::kString, {});
  Read();
  ASSERT_EQ(list.entries.size(), 4u);
  EXPECT_EQ(Find(u"Unterminated")->command, u"C:\\a.exe");
  EXPECT_EQ(Find(u"Embedded")->command, u"C:\\b.exe");
  EXPECT_EQ(Find(u"OddLength")->command, u"C:");
  EXPECT_EQ(Find(u"Empty")->command, u"");
  // An empty command still gives an entry, but one without a file, which is not the same as a file
  // that is missing.
  EXPECT_EQ(Find(u"Empty")->fileState, FileState::NoFile);
}

// Data of any length up to 1 MiB are read whole, the first try with 32768 bytes and a larger
// buffer only when that is too small; a longer value is listed by its size. Padding never
// hides a value that Windows runs.
TEST_F(RunKeysTest, ValuesOfAnyLengthAreListed) {
  constexpr uint32_t kMiB = 1024 * 1024;
  // 16383 characters and a NUL: exactly 32768 bytes.
  const Text fits = Text(u"C:\\") + Text(16380, u'a');
  fake->SetRegistryString(kLocalMachine, kRun, u"Fits", fits);
  // A program followed by 17,000 blanks, as Windows runs it.
  const Text padded = u"C:\\Program Files\\Tool\\tool.exe" + Text(17000, u' ') + u"/x";
  // 30 characters of path, 17000 blanks, 2 characters and the NUL make 17033 units or 34066 bytes,
  // more than the first buffer of 32768. The blanks must not hide the program or the argument
  // behind them.
  fake->SetRegistryString(kLocalMachine, kRun, u"Padded", padded);
  // One byte beyond the first buffer. It comes after the padded value on purpose: the buffer has
  // grown to at least 34066 bytes by then, which the call count at the end relies on.
  fake->SetRegistryValue(kLocalMachine, kRun, u"OneByteMore", reg_type::kString,
                         std::vector<uint8_t>(32769, 'a'));
  // Exactly at the limit, so it is still read whole.
  fake->SetRegistryValue(kLocalMachine, kRun, u"Mebibyte", reg_type::kExpandString,
                         std::vector<uint8_t>(kMiB, 'b'));
  // Two bytes above the limit: 1048576 + 2 = 1048578, the number that the listed text shows.
  fake->SetRegistryValue(kLocalMachine, kRun, u"TooLong", reg_type::kString,
                         std::vector<uint8_t>(kMiB + 2, 'c'));
  // As long as the value before it but not a string, so its length must not bring it into the
  // list.
  fake->SetRegistryValue(kLocalMachine, kRun, u"LongBinary", reg_type::kBinary,
                         std::vector<uint8_t>(kMiB + 2, 'd'));
  // Stands last to show that the reader goes on after values that are too long or of another type.
  fake->SetRegistryString(kLocalMachine, kRun, u"After", u"notepad");
  // From here on the counts cover the calls of Read alone.
  fake->ResetCallCounts();
  Read();
  EXPECT_TRUE(list.errors.empty());
  ASSERT_EQ(list.entries.size(), 6u) << "every string value, and only those";

  EXPECT_EQ(Find(u"Fits")->command, fits);
  const StartupEntry* tool = Find(u"Padded");
  EXPECT_EQ(tool->command, padded);
  EXPECT_EQ(tool->targetPath, u"C:\\Program Files\\Tool\\tool.exe");
  EXPECT_EQ(tool->fileState, FileState::Present);
  // 32769 bytes are 16384 units and one byte over. Two bytes of 0x61 make one unit 0x6161.
  EXPECT_EQ(Find(u"OneByteMore")->command, Text(16384, u'\x6161'));  // the odd byte is dropped
  // 1048576 bytes at two bytes a character give 524288 characters: nothing is cut at the limit.
  EXPECT_EQ(Find(u"Mebibyte")->command.size(), kMiB / 2);
  const StartupEntry* tooLong = Find(u"TooLong");
  EXPECT_EQ(tooLong->command, u"(value too long: 1048578 bytes)");
  EXPECT_EQ(tooLong->valueType, reg_type::kString);
  EXPECT_TRUE(tooLong->targetPath.empty()) << "a size is no command to analyse";
  EXPECT_EQ(tooLong->fileState, FileState::NoFile);
  // With no file there is nothing to check, so the trust is settled as unavailable instead of
  // staying pending.
  EXPECT_EQ(tooLong->trustStatus, TrustStatus::Unavailable);
  EXPECT_NE(Find(u"After"), nullptr);
  // The key was closed again although several values needed a second or third call.
  EXPECT_EQ(fake->OpenRegistryKeyCount(), 0u);
  // Seven values and the end of the key; the five longer than 32768 bytes once more for their
  // size, except the 32769 bytes, which fit the buffer grown for the padded one; the padded one
  // and the mebibyte again with a grown buffer.
  EXPECT_EQ(fake->CallCount(platform::fake::Call::RegEnumValue), 8u + 4u + 2u);
}

// Each blank of a command gives a prefix to look for, but a prefix whose last part is longer
// than a file name can be cannot name the program: a mebibyte of "a " costs no more searches
// than its first 255 characters.
TEST_F(RunKeysTest, APaddedCommandIsLookedForOnlyWhereANameCouldEnd) {
  Text padded;
  // 500000 characters, or 1000002 bytes with the NUL, stay below the limit of 1048576. A longer
  // text would be listed by its size only and would never be searched.
  for (int i = 0; i < 250000; ++i) padded += u"a ";  // just under a mebibyte
  fake->SetRegistryString(kLocalMachine, kRun, u"Padded", padded);
  fake->ResetCallCounts();
  Read();
  ASSERT_EQ(list.entries.size(), 1u);
  // No prefix names a file, so the program falls back to the text before the first blank.
  EXPECT_EQ(list.entries[0]->programPath, u"a");
  const uint64_t searches = fake->CallCount(platform::fake::Call::SearchPath);
  // Guards the upper limit below, which would also hold if nothing had been searched at all.
  EXPECT_GT(searches, 0u);
  // Among the first 255 characters the letters stand at every second place, which gives 128
  // prefixes ending in one. The limit allows two searches for each, against 250000 blanks in the
  // whole text.
  EXPECT_LE(searches, 2u * 128u);
}

TEST_F(RunKeysTest, TheLongestValueNameIsRead) {
  const Text longest(platform::kMaxValueNameChars, u'n');  // 16383 characters and the NUL
  fake->SetRegistryString(kLocalMachine, kRun, longest, u"notepad");
  Read();
  // A name buffer without room for the terminator would lose this value, so its presence and full
  // length are what counts here.
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0]->valueName, longest);
  EXPECT_EQ(list.entries[0]->name, longest);
}

// Nothing is put into the registry of the fake. An absent key is a normal state, unlike one that
// exists but cannot be read.
TEST_F(RunKeysTest, MissingKeyIsSilent) {
  Read();
  EXPECT_TRUE(list.entries.empty());
  EXPECT_TRUE(list.errors.empty());
}

TEST_F(RunKeysTest, UnreadableKeysGiveOneErrorText) {
  const Text run32 = u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
  // This key fails when it is opened, the next one only while its values are enumerated, so both
  // ways of failing are covered in one run.
  fake->SetRegistryKeyFailure(kLocalMachine, run32, platform::error::kAccessDenied);
  fake->SetRegistryString(kLocalMachine, kRun, u"First", u"notepad");
  fake->SetRegistryString(kLocalMachine, kRun, u"Second", u"notepad");
  // The 0 lets the key open normally. Index 0 is still delivered, so "First" is read and "Second"
  // is not.
  fake->SetRegistryKeyFailure(kLocalMachine, kRun, 0, 1009, 1);  // ERROR_BADDB at index 1
  fake->SetMessage(1009, u"The configuration registry database is corrupt.\r\n");
  ReadRunKeys(list);
  ASSERT_EQ(list.entries.size(), 1u);  // what was read before the failure stays
  EXPECT_EQ(list.entries[0]->valueName, u"First");
  // One text for each failed key, in the order the keys are read. The full stop and the line break
  // at the end of the system message are removed. The four other keys do not exist and add
  // nothing.
  EXPECT_EQ(list.errors, (std::vector<Text>{u"HKLM Run: The configuration registry database is corrupt",
                                             u"HKLM Run (32-bit): Access is denied"}));
  // Leaving the enumeration early must close the key as well.
  EXPECT_EQ(fake->OpenRegistryKeyCount(), 0u);
}

// The table serves twice: it says where the values are put, and its order is the order in which
// the entries must come out.
TEST_F(RunKeysTest, TheSixKeysOfTheRunningSystem) {
  struct Key {
    platform::RegistryKey root;
    EntrySource source;
  } const keys[] = {
      {kCurrentUser, EntrySource::HkcuRun},       {kCurrentUser, EntrySource::HkcuRunOnce},
      {kLocalMachine, EntrySource::HklmRun},      {kLocalMachine, EntrySource::HklmRunOnce},
      {kLocalMachine, EntrySource::HklmRun32},    {kLocalMachine, EntrySource::HklmRunOnce32},
  };
  for (const Key& key : keys) {
    // The same name and command go into all six keys, so entries that were merged or dropped as
    // duplicates would show in the count.
    fake->SetRegistryString(key.root, Text(RunKeyPath(key.source)), u"Wisp", u"notepad");
  }
  ReadRunKeys(list);
  ASSERT_EQ(list.entries.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.entries[i]->source, keys[i].source);  // in source order
    EXPECT_EQ(list.entries[i]->rootKey, keys[i].root);
    EXPECT_EQ(list.entries[i]->location, RunKeyPath(keys[i].source));
  }
  // Begins with 5 for the last source, while HKCU Run begins with 0 in the test of the unnamed
  // value. The value name is in lower case too, so the spelling "Wisp" does not matter for the
  // comparison.
  EXPECT_EQ(EntryKeyText(*list.entries[5]),
            u"5||software\\wow6432node\\microsoft\\windows\\currentversion\\runonce|wisp");
  EXPECT_EQ(fake->OpenRegistryKeyCount(), 0u);
}

// Covers an installation that is not running. Its machine values lie below the root of the
// software hive and its user values below the root of each user's hive, and drive letters and
// variables in the commands must be turned into paths of that installation.
TEST_F(RunKeysTest, OfflineKeysAreReadBelowTheLoadedHives) {
  // Stand-ins for loaded hives: keys of the fake, opened as the hive roots would be.
  fake->SetRegistryString(kLocalMachine, u"OfflineSoftware\\Microsoft\\Windows\\CurrentVersion\\Run",
                          u"Machine", u"C:\\Vendor\\m.exe");
  fake->SetRegistryString(kLocalMachine, u"OfflineUser1\\" + kRun, u"Mine",
                          u"%APPDATA%\\Mine\\mine.exe -x");
  fake->SetRegistryString(
      kLocalMachine, u"OfflineSoftware\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
      u"Legacy", u"C:\\Vendor\\old.exe");
  fake->SetRegistryString(kLocalMachine,
                          u"OfflineUser1\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                          u"Once", u"notepad");
  // The command names drive C, but the file exists on D only: it is found only if the path is
  // moved to the install root.
  fake->AddFile(u"D:\\Vendor\\m.exe");
  OfflineTarget target;
  target.windowsFolder = u"D:\\Windows";
  target.installRoot = u"D:\\";
  // The key opened here plays the root of the hive, so the paths read below it do not begin with
  // "Software".
  ASSERT_EQ(platform::Reg().OpenKey(kLocalMachine, u"OfflineSoftware", platform::key_access::kRead,
                                    target.softwareHive.put()),
            0u);
  OfflineUser user1{u"user1", u"D:\\Users\\user1", {}};
  ASSERT_EQ(platform::Reg().OpenKey(kLocalMachine, u"OfflineUser1", platform::key_access::kRead,
                                    user1.hive.put()),
            0u);
  // The user is moved because the object owns the open key of the hive.
  target.users.push_back(std::move(user1));
  // Adds no entry: the four counted below are two of the machine and two of user1.
  target.users.push_back(OfflineUser{u"user2", u"D:\\Users\\user2", {}});  // hive not loaded

  // As the scan reads them: the machine-wide keys, then each user's.
  ReadOfflineMachineRunKeys(target, list);
  for (const OfflineUser& user : target.users) ReadOfflineUserRunKeys(target, user, list);
  ASSERT_EQ(list.entries.size(), 4u);
  // Machine-wide sources first, in source order, then each user's.
  EXPECT_EQ(list.entries[1]->source, EntrySource::HklmRunOnce32);
  // Relative to the software hive, so it starts with WOW6432Node. The location of a user's key,
  // checked below, keeps its "Software" because a user hive starts one level higher.
  EXPECT_EQ(list.entries[1]->location, u"WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
  EXPECT_EQ(list.entries[3]->source, EntrySource::HkcuRunOnce);
  EXPECT_EQ(list.entries[3]->location, u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
  EXPECT_EQ(list.entries[3]->userName, u"user1");
  // Bare names are searched in the installation only: not found there.
  EXPECT_EQ(list.entries[3]->fileState, FileState::Missing);
  const StartupEntry& machine = *list.entries[0];
  EXPECT_EQ(machine.source, EntrySource::HklmRun);
  EXPECT_EQ(machine.location, u"Microsoft\\Windows\\CurrentVersion\\Run");
  // No root of the running registry belongs to an entry from a loaded hive.
  EXPECT_FALSE(machine.rootKey);
  EXPECT_EQ(machine.userName, u"");
  EXPECT_EQ(machine.targetPath, u"D:\\Vendor\\m.exe");
  EXPECT_EQ(machine.fileState, FileState::Present);

  const StartupEntry& mine = *list.entries[2];
  EXPECT_EQ(mine.source, EntrySource::HkcuRun);
  EXPECT_EQ(mine.location, kRun);
  EXPECT_EQ(mine.userName, u"user1");
  EXPECT_FALSE(mine.rootKey);
  // %APPDATA% is derived from the profile folder of that user, not from the account that runs the
  // scan, and "-x" is no longer part of the path.
  EXPECT_EQ(mine.programPath, u"D:\\Users\\user1\\AppData\\Roaming\\Mine\\mine.exe");
  EXPECT_EQ(mine.fileState, FileState::Missing);
  // The user name is added to the label, since several users can each have such a key.
  EXPECT_EQ(SourceLabel(mine.source, mine.userName), u"HKCU Run (user1)");
}

TEST_F(RunKeysTest, ValuesPastTheLimitAreSaidNotDroppedSilently) {
  struct LimitCase {
    int values;
    bool said;
  };
  for (const LimitCase c : {LimitCase{2, false}, LimitCase{3, false}, LimitCase{4, true}}) {
    SCOPED_TRACE(c.values);
    fake->DeleteRegistryKey(kCurrentUser, kRun);
    for (int i = 0; i < c.values; ++i) {
      fake->SetRegistryString(kCurrentUser, kRun, u"Value" + Ascii(std::to_string(i)),
                              u"C:\\Program Files\\Tool\\tool.exe");
    }
    list = EntryList{};
    ReadRunKey(kCurrentUser, kCurrentUser, kRun, EntrySource::HkcuRun, u"", PathVariables{}, list,
               3);
    EXPECT_EQ(list.entries.size(), static_cast<size_t>(std::min(c.values, 3)));
    if (c.said) {
      EXPECT_EQ(list.errors, std::vector<Text>{u"HKCU Run: only the first 3 values are listed"});
    } else {
      EXPECT_TRUE(list.errors.empty());
    }
  }
}

}  // namespace
}  // namespace wisp
