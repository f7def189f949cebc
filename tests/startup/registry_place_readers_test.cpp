#include "startup/registry_place_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake/fake_system.h"
#include "test_bytes.h"

namespace wisp {
namespace {

using platform::kCurrentUser;
using platform::kLocalMachine;
using platform::RegistryKey;
using platform::fake::FakeSystem;
using platform::fake::ScopedFake;
namespace reg_type = platform::reg_type;

const Text kPolicyRun = u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
const Text kPolicyRun32 =
    u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
const Text kWindows = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
const Text kWinlogon = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const Text kRunOnceEx = u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
const Text kRunOnceEx32 = u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
const Text kRunOnceSetup = u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Setup";
const Text kTerminalServer =
    u"System\\CurrentControlSet\\Control\\Terminal Server\\Install\\Software\\Microsoft\\Windows"
    u"\\CurrentVersion\\";
const Text kActiveSetup = u"Software\\Microsoft\\Active Setup\\Installed Components";
const Text kActiveSetup32 = u"Software\\WOW6432Node\\Microsoft\\Active Setup\\Installed Components";
const Text kDebugger = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
const Text kDebugger32 =
    u"Software\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
const Text kSessionManager = u"System\\CurrentControlSet\\Control\\Session Manager";

const Text kTool = u"C:\\Tools\\tool.exe";
const Text kOther = u"C:\\Tools\\other.exe";
const Text kLibrary = u"C:\\Tools\\lib.dll";
const Text kNative = u"C:\\Windows\\System32\\native.exe";

// One value the case writes before the read.
struct Write {
  RegistryKey root;
  Text path;
  Text name;
  uint32_t type;
  std::vector<uint8_t> data;
};

// A string value with its terminator, as RegSetValueExW stores it.
Write Sz(RegistryKey root, Text path, Text name, TextView text,
         uint32_t type = reg_type::kString) {
  return {root, std::move(path), std::move(name), type, test::Utf16Bytes(text, 1)};
}
Write Dword(RegistryKey root, Text path, Text name, uint32_t value) {
  std::vector<uint8_t> data(4, 0);
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
  return {root, std::move(path), std::move(name), reg_type::kDword, std::move(data)};
}
// A REG_MULTI_SZ of the items, each ended by a NUL, and the final NUL.
Write Multi(RegistryKey root, Text path, Text name, std::vector<Text> items) {
  Text joined;
  for (const Text& item : items) joined += item + u'\0';
  return {root, std::move(path), std::move(name), reg_type::kMultiString,
          test::Utf16Bytes(joined, 1)};
}

// One entry the read must list. An empty targetPath is not compared.
struct Want {
  EntrySource source;
  Text name;
  Text location;
  Text valueName;
  Text command;
  Text targetPath;
  uint8_t enabled = 1;
};

struct PlaceCase {
  const char* name;
  std::vector<Write> writes;
  std::vector<Want> entries;  // in reading order
  std::vector<Text> errors;
  // Keys whose opening is refused with access denied.
  std::vector<std::pair<RegistryKey, Text>> deniedKeys = {};
};

class RegistryPlacesTest : public testing::TestWithParam<PlaceCase> {
 protected:
  RegistryPlacesTest() {
    for (const Text& file : {kTool, kOther, kLibrary, kNative}) fake->AddFile(file);
  }
  ScopedFake fake;
};

TEST_P(RegistryPlacesTest, ListsWhatWindowsStartsAndNothingElse) {
  const PlaceCase& c = GetParam();
  for (const Write& w : c.writes) fake->SetRegistryValue(w.root, w.path, w.name, w.type, w.data);
  for (const auto& [root, path] : c.deniedKeys)
    fake->SetRegistryKeyFailure(root, path, platform::error::kAccessDenied);
  EntryList list;
  ReadRegistryPlaces(list);

  ASSERT_EQ(list.entries.size(), c.entries.size());
  for (size_t i = 0; i < c.entries.size(); ++i) {
    SCOPED_TRACE(i);
    const StartupEntry& got = *list.entries[i];
    const Want& want = c.entries[i];
    EXPECT_EQ(got.source, want.source);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.location, want.location);
    EXPECT_EQ(got.valueName, want.valueName);
    EXPECT_EQ(got.command, want.command);
    EXPECT_EQ(got.enabled, want.enabled);
    EXPECT_EQ(got.rootKey, PlaceRoot(want.source));
    EXPECT_TRUE(got.userName.empty());
    if (!want.targetPath.empty()) {
      EXPECT_EQ(got.targetPath, want.targetPath);
      EXPECT_EQ(got.fileState, FileState::Present);
    }
  }
  EXPECT_EQ(list.errors, c.errors);
}

std::string CaseName(const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; }

const PlaceCase kPolicyRunCases[] = {
    {"EveryStringValueOfEachForm",
     {Sz(kCurrentUser, kPolicyRun, u"User", kTool),
      Sz(kLocalMachine, kPolicyRun, u"Machine", u"\"" + kTool + u"\" /m"),
      Sz(kLocalMachine, kPolicyRun32, u"Legacy", kOther, reg_type::kExpandString)},
     {{EntrySource::HkcuPolicyRun, u"User", kPolicyRun, u"User", kTool, kTool},
      {EntrySource::HklmPolicyRun, u"Machine", kPolicyRun, u"Machine", u"\"" + kTool + u"\" /m",
       kTool},
      {EntrySource::HklmPolicyRun32, u"Legacy", kPolicyRun32, u"Legacy", kOther, kOther}},
     {}},
    {"WrongTypesAreSkipped",
     {Dword(kLocalMachine, kPolicyRun, u"Number", 1),
      Multi(kLocalMachine, kPolicyRun, u"Multi", {kTool}),
      {kLocalMachine, kPolicyRun, u"Blob", reg_type::kBinary, {1, 2, 3}}},
     {},
     {}},
    // Where the 32-bit policy key is the 64-bit key under another name, its values are listed
    // once; a value only the 32-bit key holds is its own.
    {"AValueBothFormsShowAlikeIsListedOnce",
     {Sz(kLocalMachine, kPolicyRun, u"Same", kTool), Sz(kLocalMachine, kPolicyRun32, u"SAME", kTool),
      Sz(kLocalMachine, kPolicyRun32, u"Same2", kOther)},
     {{EntrySource::HklmPolicyRun, u"Same", kPolicyRun, u"Same", kTool, kTool},
      {EntrySource::HklmPolicyRun32, u"Same2", kPolicyRun32, u"Same2", kOther, kOther}},
     {}},
    {"ADeniedKeyIsSaidAndTheOthersAreRead",
     {Sz(kCurrentUser, kPolicyRun, u"User", kTool)},
     {{EntrySource::HkcuPolicyRun, u"User", kPolicyRun, u"User", kTool, kTool}},
     {u"HKLM Policies Run: Access is denied"},
     {{kLocalMachine, kPolicyRun}}},
};
INSTANTIATE_TEST_SUITE_P(PolicyRun, RegistryPlacesTest, testing::ValuesIn(kPolicyRunCases),
                         CaseName);

const PlaceCase kLoadRunCases[] = {
    {"LoadAndRunOnlyEachOneEntry",
     {Sz(kCurrentUser, kWindows, u"Load", kTool), Sz(kCurrentUser, kWindows, u"run", kOther + u",x.exe"),
      Sz(kCurrentUser, kWindows, u"Device", u"printer,winspool,Ne00:")},
     {{EntrySource::HkcuWindowsLoadRun, u"Load", kWindows, u"Load", kTool, kTool},
      {EntrySource::HkcuWindowsLoadRun, u"Run", kWindows, u"Run", kOther + u",x.exe", kOther}},
     {}},
    {"BlankAndWrongTypesAreNotListed",
     {Sz(kCurrentUser, kWindows, u"Load", u"  "), Dword(kCurrentUser, kWindows, u"Run", 1)},
     {},
     {}},
    {"TheMachinesWindowsKeyIsNotRead", {Sz(kLocalMachine, kWindows, u"Load", kTool)}, {}, {}},
};
INSTANTIATE_TEST_SUITE_P(LoadAndRun, RegistryPlacesTest, testing::ValuesIn(kLoadRunCases),
                         CaseName);

const PlaceCase kWinlogonCases[] = {
    {"WindowsDefaultsAreNotListed",
     {Sz(kLocalMachine, kWinlogon, u"Shell", u"explorer.exe"),
      Sz(kLocalMachine, kWinlogon, u"Userinit", u"C:\\WINDOWS\\system32\\userinit.exe,"),
      Sz(kCurrentUser, kWinlogon, u"Shell", u" Explorer.exe ")},
     {},
     {}},
    {"AChangedShellUserinitAndAnyTaskmanAreProblems",
     {Sz(kLocalMachine, kWinlogon, u"Shell", u"explorer.exe, " + kTool),
      Sz(kLocalMachine, kWinlogon, u"Userinit",
         u"C:\\Windows\\system32\\userinit.exe," + kOther + u","),
      Sz(kLocalMachine, kWinlogon, u"Taskman", kTool),
      Sz(kCurrentUser, kWinlogon, u"Shell", kOther, reg_type::kExpandString)},
     {{EntrySource::HklmWinlogon, u"Shell", kWinlogon, u"Shell", u"explorer.exe, " + kTool, kTool},
      {EntrySource::HklmWinlogon, u"Userinit", kWinlogon, u"Userinit",
       u"C:\\Windows\\system32\\userinit.exe," + kOther + u",", kOther},
      {EntrySource::HklmWinlogon, u"Taskman", kWinlogon, u"Taskman", kTool, kTool},
      {EntrySource::HkcuWinlogon, u"Shell", kWinlogon, u"Shell", kOther, kOther}},
     {}},
    // Windows writes its trailing comma; without it the text is not Windows' own.
    {"UserinitWithoutItsCommaIsListed",
     {Sz(kLocalMachine, kWinlogon, u"Userinit", u"C:\\Windows\\system32\\userinit.exe")},
     {{EntrySource::HklmWinlogon, u"Userinit", kWinlogon, u"Userinit",
       u"C:\\Windows\\system32\\userinit.exe", {}}},
     {}},
    {"OtherValuesAndTypesAreNotListed",
     {Sz(kLocalMachine, kWinlogon, u"DefaultUserName", u"me"),
      Dword(kLocalMachine, kWinlogon, u"Shell", 1),
      Multi(kLocalMachine, kWinlogon, u"Taskman", {kTool})},
     {},
     {}},
};
INSTANTIATE_TEST_SUITE_P(Winlogon, RegistryPlacesTest, testing::ValuesIn(kWinlogonCases),
                         CaseName);

const PlaceCase kRunOnceExCases[] = {
    {"NamedValuesOfNumberedSubkeys",
     {Sz(kLocalMachine, kRunOnceEx, u"Title", u"Installing"),
      Dword(kLocalMachine, kRunOnceEx, u"Flags", 0x20),
      Sz(kLocalMachine, kRunOnceEx + u"\\0001", u"", u"Step one"),
      Sz(kLocalMachine, kRunOnceEx + u"\\0001", u"1", u"||\"" + kTool + u"\" /x"),
      Sz(kLocalMachine, kRunOnceEx + u"\\0001", u"2", kLibrary + u"|DllInstall"),
      Sz(kCurrentUser, kRunOnceEx + u"\\0002", u"Run", kOther),
      Sz(kLocalMachine, kRunOnceEx32 + u"\\005", u"x", kTool)},
     {{EntrySource::HklmRunOnceEx, u"0001\\1", kRunOnceEx + u"\\0001", u"1",
       u"||\"" + kTool + u"\" /x", kTool},
      {EntrySource::HklmRunOnceEx, u"0001\\2", kRunOnceEx + u"\\0001", u"2",
       kLibrary + u"|DllInstall", kLibrary},
      {EntrySource::HkcuRunOnceEx, u"0002\\Run", kRunOnceEx + u"\\0002", u"Run", kOther, kOther},
      {EntrySource::HklmRunOnceEx32, u"005\\x", kRunOnceEx32 + u"\\005", u"x", kTool, kTool}},
     {}},
    {"RunOnceSetupValuesAndSubkeys",
     {Sz(kCurrentUser, kRunOnceSetup, u"Finish setup", kTool),
      Sz(kCurrentUser, kRunOnceSetup + u"\\10", u"a", kOther)},
     {{EntrySource::HkcuRunOnceSetup, u"Finish setup", kRunOnceSetup, u"Finish setup", kTool,
       kTool},
      {EntrySource::HkcuRunOnceSetup, u"10\\a", kRunOnceSetup + u"\\10", u"a", kOther, kOther}},
     {}},
    {"ADeniedSubkeyIsSaidAndTheRestRead",
     {Sz(kLocalMachine, kRunOnceEx + u"\\0001", u"1", kTool),
      Sz(kLocalMachine, kRunOnceEx + u"\\0002", u"1", kOther)},
     {{EntrySource::HklmRunOnceEx, u"0002\\1", kRunOnceEx + u"\\0002", u"1", kOther, kOther}},
     {u"HKLM RunOnceEx: Access is denied"},
     {{kLocalMachine, kRunOnceEx + u"\\0001"}}},
};
INSTANTIATE_TEST_SUITE_P(RunOnceEx, RegistryPlacesTest, testing::ValuesIn(kRunOnceExCases),
                         CaseName);

const PlaceCase kTerminalServerCases[] = {
    {"RunRunonceAndRunonceEx",
     {Sz(kLocalMachine, kTerminalServer + u"Run", u"App", kTool),
      Sz(kLocalMachine, kTerminalServer + u"Runonce", u"Once", kOther),
      Sz(kLocalMachine, kTerminalServer + u"RunonceEx\\0001", u"1", kTool)},
     {{EntrySource::TerminalServerRun, u"App", kTerminalServer + u"Run", u"App", kTool, kTool},
      {EntrySource::TerminalServerRunOnce, u"Once", kTerminalServer + u"Runonce", u"Once", kOther,
       kOther},
      {EntrySource::TerminalServerRunOnceEx, u"0001\\1", kTerminalServer + u"RunonceEx\\0001",
       u"1", kTool, kTool}},
     {}},
};
INSTANTIATE_TEST_SUITE_P(TerminalServer, RegistryPlacesTest,
                         testing::ValuesIn(kTerminalServerCases), CaseName);

const Text kComponent = u"{11111111-2222-3333-4444-555555555555}";
const PlaceCase kActiveSetupCases[] = {
    {"EachComponentWithAStubPath",
     {Sz(kLocalMachine, kActiveSetup + u"\\" + kComponent, u"", u"Tool setup"),
      Sz(kLocalMachine, kActiveSetup + u"\\" + kComponent, u"StubPath", u"\"" + kTool + u"\" /u"),
      Sz(kLocalMachine, kActiveSetup + u"\\Unnamed", u"StubPath", kOther, reg_type::kExpandString),
      Sz(kLocalMachine, kActiveSetup + u"\\NoStub", u"", u"Nothing to run"),
      Sz(kLocalMachine, kActiveSetup + u"\\Blank", u"StubPath", u""),
      Sz(kLocalMachine, kActiveSetup32 + u"\\Old", u"StubPath", kTool),
      Dword(kLocalMachine, kActiveSetup32 + u"\\Old", u"IsInstalled", 0)},
     // Subkeys come in the registry's order: by upper-cased name, "U" before "{".
     {{EntrySource::HklmActiveSetup, u"Unnamed", kActiveSetup + u"\\Unnamed", u"StubPath", kOther,
       kOther},
      {EntrySource::HklmActiveSetup, u"Tool setup", kActiveSetup + u"\\" + kComponent,
       u"StubPath", u"\"" + kTool + u"\" /u", kTool},
      {EntrySource::HklmActiveSetup32, u"Old", kActiveSetup32 + u"\\Old", u"StubPath", kTool,
       kTool, 0}},
     {}},
};
INSTANTIATE_TEST_SUITE_P(ActiveSetup, RegistryPlacesTest, testing::ValuesIn(kActiveSetupCases),
                         CaseName);

const PlaceCase kDebuggerCases[] = {
    {"EachProgramWithADebugger",
     {Sz(kLocalMachine, kDebugger + u"\\sethc.exe", u"Debugger", u"\"" + kTool + u"\" -z"),
      Dword(kLocalMachine, kDebugger + u"\\calc.exe", u"GlobalFlag", 0x200),
      Dword(kLocalMachine, kDebugger + u"\\notepad.exe", u"Debugger", 1),
      Sz(kLocalMachine, kDebugger + u"\\blank.exe", u"Debugger", u" "),
      Sz(kLocalMachine, kDebugger32 + u"\\app.exe", u"debugger", kOther)},
     {{EntrySource::HklmDebugger, u"sethc.exe is replaced by \"" + kTool + u"\" -z",
       kDebugger + u"\\sethc.exe", u"Debugger", u"\"" + kTool + u"\" -z", kTool},
      {EntrySource::HklmDebugger32, u"app.exe is replaced by " + kOther, kDebugger32 + u"\\app.exe",
       u"Debugger", kOther, kOther}},
     {}},
    // Where the 32-bit key is the 64-bit key under another name, its values show in both:
    // listed once. A value of the 32-bit key alone, or another command there, is its own.
    {"AProgramBothFormsShowAlikeIsListedOnce",
     {Sz(kLocalMachine, kDebugger + u"\\same.exe", u"Debugger", kTool),
      Sz(kLocalMachine, kDebugger32 + u"\\same.exe", u"Debugger", kTool),
      Sz(kLocalMachine, kDebugger32 + u"\\other.exe", u"Debugger", kTool),
      Sz(kLocalMachine, kDebugger + u"\\differs.exe", u"Debugger", kTool),
      Sz(kLocalMachine, kDebugger32 + u"\\differs.exe", u"Debugger", kOther)},
     {{EntrySource::HklmDebugger, u"differs.exe is replaced by " + kTool,
       kDebugger + u"\\differs.exe", u"Debugger", kTool, kTool},
      {EntrySource::HklmDebugger, u"same.exe is replaced by " + kTool, kDebugger + u"\\same.exe",
       u"Debugger", kTool, kTool},
      {EntrySource::HklmDebugger32, u"differs.exe is replaced by " + kOther,
       kDebugger32 + u"\\differs.exe", u"Debugger", kOther, kOther},
      {EntrySource::HklmDebugger32, u"other.exe is replaced by " + kTool,
       kDebugger32 + u"\\other.exe", u"Debugger", kTool, kTool}},
     {}},
    {"ADeniedProgramKeyIsSaid",
     {Sz(kLocalMachine, kDebugger + u"\\a.exe", u"Debugger", kTool)},
     {},
     {u"Image File Execution Options: Access is denied"},
     {{kLocalMachine, kDebugger + u"\\a.exe"}}},
};
INSTANTIATE_TEST_SUITE_P(Debugger, RegistryPlacesTest, testing::ValuesIn(kDebuggerCases),
                         CaseName);

const PlaceCase kBootExecuteCases[] = {
    {"TheDiskCheckAloneListsNothing",
     {Multi(kLocalMachine, kSessionManager, u"BootExecute", {u"autocheck autochk *"})},
     {},
     {}},
    {"EveryOtherItem",
     {Multi(kLocalMachine, kSessionManager, u"BootExecute",
            {u"autocheck  AUTOCHK *", u"native /boot", u"autocheck autochk /k:C *"})},
     {{EntrySource::BootExecute, u"native /boot", kSessionManager, u"BootExecute",
       u"native /boot", kNative},
      {EntrySource::BootExecute, u"autocheck autochk /k:C *", kSessionManager, u"BootExecute",
       u"autocheck autochk /k:C *", {}}},
     {}},
    {"AStringValueIsOneItem",
     {Sz(kLocalMachine, kSessionManager, u"BootExecute", u"native")},
     {{EntrySource::BootExecute, u"native", kSessionManager, u"BootExecute", u"native", kNative}},
     {}},
    {"OtherTypesAreNotRead",
     {{kLocalMachine, kSessionManager, u"BootExecute", reg_type::kBinary, {1, 0, 2, 0}}},
     {},
     {}},
    {"ADeniedKeyIsSaid", {}, {}, {u"BootExecute: Access is denied"}, {{kLocalMachine, kSessionManager}}},
};
INSTANTIATE_TEST_SUITE_P(BootExecute, RegistryPlacesTest, testing::ValuesIn(kBootExecuteCases),
                         CaseName);

TEST(RegistryPlacesEmpty, MissingKeysAreSilent) {
  ScopedFake fake;
  EntryList list;
  ReadRegistryPlaces(list);
  EXPECT_TRUE(list.entries.empty());
  EXPECT_TRUE(list.errors.empty());
}

// The items of one BootExecute value share the value's name: each keeps an identity of its own.
TEST(RegistryPlacesIdentity, EveryBootExecuteItemHasItsOwnKeyText) {
  ScopedFake fake;
  const Write w = Multi(kLocalMachine, kSessionManager, u"BootExecute", {u"one", u"two"});
  fake->SetRegistryValue(w.root, w.path, w.name, w.type, w.data);
  EntryList list;
  ReadRegistryPlaces(list);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_NE(EntryKeyText(*list.entries[0]), EntryKeyText(*list.entries[1]));
  EXPECT_EQ(EntryKeyText(*list.entries[0]),
            u"29||system\\currentcontrolset\\control\\session manager|bootexecute|one");
}

TEST(RegistryPlacesNotes, WinlogonAndDebuggerEntriesSayWhatTheyReplace) {
  ScopedFake fake;
  fake->SetRegistryString(kLocalMachine, kWinlogon, u"Shell", kTool);
  fake->SetRegistryString(kLocalMachine, kWinlogon, u"Userinit", kTool);
  fake->SetRegistryString(kLocalMachine, kDebugger + u"\\sethc.exe", u"Debugger", kTool);
  EntryList list;
  ReadRegistryPlaces(list);
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0]->note, u"Changed from the Windows default: explorer.exe");
  EXPECT_EQ(list.entries[1]->note,
            u"Changed from the Windows default: C:\\Windows\\system32\\userinit.exe, (with its "
            u"trailing comma)");
  EXPECT_EQ(list.entries[2]->note,
            u"Whenever sethc.exe is started, Windows starts C:\\Tools\\tool.exe instead");
}

// Offline, the SOFTWARE hive's places lose their "Software\", the SYSTEM hive's are in the
// current control set, and the user's keep their path.
TEST(RegistryPlacesOffline, KeyPathsInTheHives) {
  EXPECT_EQ(OfflinePlacePath(*PlaceOf(EntrySource::HklmWinlogon), 1),
            u"Microsoft\\Windows NT\\CurrentVersion\\Winlogon");
  EXPECT_EQ(OfflinePlacePath(*PlaceOf(EntrySource::BootExecute), 2),
            u"ControlSet002\\Control\\Session Manager");
  EXPECT_EQ(OfflinePlacePath(*PlaceOf(EntrySource::HkcuPolicyRun), 1), kPolicyRun);
}

}  // namespace
}  // namespace wisp
