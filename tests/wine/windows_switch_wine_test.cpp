// Windows' own switch against the real registry: the table of approval values written into the
// five StartupApproved keys (by RegSetValueExW, and one by reg.exe as a user would) and read back
// by wispc list --json; and the window switching such entries on, which writes exactly the
// enabled form into the same value and leaves the Run value byte for byte.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "startup/approval_cases.h"
#include "ui_model/entry_rows.h"
#include "wine/json_rows.h"
#include "wine/prefix_entries.h"
#include "wine/window_fixture.h"

namespace wisp::wine {
namespace {

// Ends in a backslash so that adjacent literals complete it: followed by L"Run32" it becomes the
// full path of that key. It is a wide literal, so the reg.exe command line further down casts it
// to char16_t before joining it to other text.
#define WISP_APPROVED L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\"

// The five StartupApproved keys, as a program writes them (64-bit view).
const RunKeyPlace kApprovalKeys[] = {
    {EntrySource::HkcuRun, HKEY_CURRENT_USER, WISP_APPROVED L"Run", KEY_WOW64_64KEY},
    {EntrySource::HklmRun, HKEY_LOCAL_MACHINE, WISP_APPROVED L"Run", KEY_WOW64_64KEY},
    {EntrySource::HklmRun32, HKEY_LOCAL_MACHINE, WISP_APPROVED L"Run32", KEY_WOW64_64KEY},
    {EntrySource::UserStartupFolder, HKEY_CURRENT_USER, WISP_APPROVED L"StartupFolder", KEY_WOW64_64KEY},
    {EntrySource::CommonStartupFolder, HKEY_LOCAL_MACHINE, WISP_APPROVED L"StartupFolder", KEY_WOW64_64KEY},
};

// Searches by source, so the order of the table does not matter. A source that is not in the table
// falls through to the first entry, the user's Run key.
const RunKeyPlace& ApprovalKeyOf(EntrySource source) {
  for (const RunKeyPlace& place : kApprovalKeys)
    if (place.source == source) return place;
  return kApprovalKeys[0];
}
// Indexes by the enum's numeric value with no bounds check, unlike the search above. The order of
// kRunKeyPlaces must therefore match EntrySource, and callers here pass only Run key sources,
// never a startup folder.
const RunKeyPlace& RunKeyOf(EntrySource source) {
  return kRunKeyPlaces[static_cast<size_t>(source)];
}

// Anything other than the user's folder gives the common one, so callers check IsFolderSource
// first.
Text StartupFolderOf(EntrySource source) {
  return KnownFolderPath(source == EntrySource::UserStartupFolder ? FOLDERID_Startup
                                                                  : FOLDERID_CommonStartup);
}

// Files made for the lifetime of the object.
class MadeFiles {
 public:
  MadeFiles() = default;
  // Not copyable, because each copy would delete the same files when destroyed.
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;
  ~MadeFiles() {
    // The result is ignored: a file already gone needs no deleting. This also runs when an ASSERT
    // leaves the test early.
    for (const Text& path : paths_) DeleteFileW(Wide(path));
  }
  bool Make(const Text& path) {
    // Creates just the last folder of the path. The result is ignored because the folder usually
    // exists; if it really is missing, CreateFileW fails next and Make returns false.
    CreateDirectoryW(Wide(ParentFolder(path)), nullptr);
    // CREATE_ALWAYS empties a file left from an earlier run. The handle is closed when Make
    // returns, so nothing here holds the file open when wispc reads the folder or the destructor
    // deletes it.
    platform::win32::UniqueFile file(CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // Recorded before the write, so a file whose write fails is still deleted.
    paths_.push_back(path);
    DWORD written = 0;
    // Nine characters of text plus CR and LF make the 11 bytes; a short write counts as failure.
    return WriteFile(file.get(), "@echo off\r\n", 11, &written, nullptr) && written == 11;
  }

 private:
  std::vector<Text> paths_;
};

// The hexadecimal form the list prints of value bytes.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Two digits and the terminating null.
  char pair[3];
  for (const uint8_t b : bytes) {
    // The zero padding keeps two digits for each byte: 7 gives "07" and 0xDA gives "DA". No bytes
    // give an empty string, which is what a form without data is compared with.
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
  }
  return text;
}

// The local wall-clock minute of a UTC FILETIME, as the real system converts it.
Text LocalMinute(uint64_t utc) {
  // FILETIME holds the low 32 bits first, then the high 32 bits.
  FILETIME time{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
  SYSTEMTIME parts;
  SYSTEMTIME local;
  // A null time zone means the one currently set on the machine, so the expected text follows the
  // machine the test runs on. If either conversion fails the result is empty.
  if (!FileTimeToSystemTime(&time, &parts) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &parts, &local))
    return {};
  wchar_t text[32];
  std::swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u", local.wYear, local.wMonth, local.wDay,
                local.wHour, local.wMinute);
  // wchar_t is 16 bits wide on Windows, so the buffer can be read as UTF-16 text.
  return reinterpret_cast<const char16_t*>(text);
}

// Works in two passes over the same places and forms: the first writes each combination to the
// registry or a startup folder, then wispc runs once, and the second looks up each row.
// ApprovalCaseName builds the name in both passes, which is what ties a row to its form.
TEST(WindowsSwitchWineTest, TheTableOfFormsIsReadFromTheRealRegistryByWispcList) {
  const std::vector<test::ApprovalForm> forms = test::ApprovalForms();
  WrittenRunValues values;
  MadeFiles files;
  const Text command = u"C:\\wisp-approval-absent\\tool.exe /start";
  for (const test::ApprovalPlace& place : test::kApprovalPlaces) {
    for (const test::ApprovalForm& form : forms) {
      const Text name = test::ApprovalCaseName(place, form);
      // In a startup folder the entry is a file, and its approval value carries the file's name;
      // for a Run key both values share the value name.
      if (IsFolderSource(place.source)) {
        ASSERT_TRUE(files.Make(StartupFolderOf(place.source) + u"\\" + name)) << ToUtf8(name);
      } else {
        ASSERT_TRUE(values.SetString(RunKeyOf(place.source), name, command)) << ToUtf8(name);
      }
      // A form that is not present leaves the entry without an approval value, and the second pass
      // then expects an empty approvalType.
      if (form.present) {
        ASSERT_TRUE(values.Set(ApprovalKeyOf(place.source), name, form.type, form.data))
            << ToUtf8(name);
      }
    }
  }
  // One name in the user's and the machine's Run key, switched off for the user only.
  ASSERT_TRUE(values.SetString(RunKeyOf(EntrySource::HkcuRun), u"WispApprovalShared", command));
  // No approval value is written for this one, so a reader that matched approvals by name alone
  // would wrongly show it as switched off.
  ASSERT_TRUE(values.SetString(RunKeyOf(EntrySource::HklmRun), u"WispApprovalShared", command));
  ASSERT_TRUE(values.Set(ApprovalKeyOf(EntrySource::HkcuRun), u"WispApprovalShared", REG_BINARY,
                         test::ApprovalBytes(3, test::kSwitchTime)));
  // Switched off, and its Run value deleted since: nothing to list.
  ASSERT_TRUE(values.Set(ApprovalKeyOf(EntrySource::HkcuRun), u"WispApprovalVanished", REG_BINARY,
                         test::ApprovalBytes(3, test::kSwitchTime)));
  // A value written by reg.exe, as a user or a script would.
  ASSERT_TRUE(values.SetString(RunKeyOf(EntrySource::HkcuRun), u"WispApprovalRegAdd", command));
  // The data is 24 hex digits, 12 bytes, and must carry the same moment as kSwitchTimeIso, which
  // the last check compares it with. /f overwrites an existing value without asking, which would
  // otherwise wait for input.
  const ProcessResult reg = RunProcess(
      RealSystemDirectory() + u"\\reg.exe",
      {u"add", u"HKCU\\" + Text(reinterpret_cast<const char16_t*>(WISP_APPROVED)) + u"Run", u"/v",
       u"WispApprovalRegAdd", u"/t", u"REG_BINARY", u"/d", u"0700000000D8D7DDD46BDA01", u"/f"},
      30000);
  ASSERT_TRUE(reg.started);
  ASSERT_EQ(reg.exitCode, 0u) << reg.output << reg.errors;

  const ProcessResult run = RunProcess(ExecutableFolder() + u"\\wispc.exe", {u"list", u"--json"}, 60000);
  // reg.exe wrote this value, not the values object, so it is removed by hand. This comes before
  // the checks on wispc's run, so that their failure does not leave it behind.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, WISP_APPROVED L"Run", L"WispApprovalRegAdd");
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exitCode, 0u) << run.errors;
  const std::vector<JsonRow> rows = ParseJsonEntries(run.output);
  ASSERT_FALSE(rows.empty()) << run.output;

  // Matches on name and source label together, because WispApprovalShared occurs under two
  // sources. The pointer refers into rows, which stays unchanged for the rest of the test.
  const auto rowOf = [&](EntrySource source, const Text& name) -> const JsonRow* {
    for (const JsonRow& row : rows) {
      if (row.at("name") == ToUtf8(name) && row.at("sourceLabel") == ToUtf8(SourceLabel(source, u"")))
        return &row;
    }
    return nullptr;
  };
  for (const test::ApprovalPlace& place : test::kApprovalPlaces) {
    for (const test::ApprovalForm& form : forms) {
      const Text name = test::ApprovalCaseName(place, form);
      SCOPED_TRACE(ToUtf8(SourceLabel(place.source, u"") + u" " + name));
      const JsonRow* row = rowOf(place.source, name);
      ASSERT_NE(row, nullptr) << run.output;
      EXPECT_EQ(row->at("enabled"), form.enabled ? "true" : "false");
      EXPECT_EQ(row->at("approvalState"), ToUtf8(ApprovalStateName(form.state)));
      EXPECT_EQ(row->at("approval"), Hex(form.data));
      EXPECT_EQ(row->at("approvalType"), form.present ? ToUtf8(RegistryTypeName(form.type)) : "");
      // A form time of 0 stands for no time, and the list is then expected to print an empty
      // string.
      EXPECT_EQ(row->at("approvalTime"), form.time == 0 ? "" : test::kSwitchTimeIso);
    }
  }
  const JsonRow* userShared = rowOf(EntrySource::HkcuRun, u"WispApprovalShared");
  const JsonRow* machineShared = rowOf(EntrySource::HklmRun, u"WispApprovalShared");
  ASSERT_NE(userShared, nullptr);
  ASSERT_NE(machineShared, nullptr);
  EXPECT_EQ(userShared->at("enabled"), "false");
  EXPECT_EQ(machineShared->at("enabled"), "true");
  EXPECT_EQ(machineShared->at("approvalState"), "None");
  // Searched by name alone, so the deleted entry may not appear under any source.
  EXPECT_EQ(FindJsonRow(rows, "name", "WispApprovalVanished"), nullptr);
  const JsonRow* regAdd = rowOf(EntrySource::HkcuRun, u"WispApprovalRegAdd");
  ASSERT_NE(regAdd, nullptr);
  EXPECT_EQ(regAdd->at("enabled"), "false");
  EXPECT_EQ(regAdd->at("approval"), "0700000000D8D7DDD46BDA01");
  EXPECT_EQ(regAdd->at("approvalTime"), test::kSwitchTimeIso);
}

// --- The window switches them on ---

struct ApprovalValue {
  bool present = false;
  DWORD type = 0;
  std::vector<uint8_t> bytes;
  // Compares presence, type and bytes together, so one comparison covers the whole registry value.
  friend bool operator==(const ApprovalValue&, const ApprovalValue&) = default;
};

ApprovalValue ReadApproval(EntrySource source, const Text& name) {
  ApprovalValue value;
  value.present = ReadRunValue(ApprovalKeyOf(source), name, &value.type, &value.bytes);
  // Clears whatever a failed read may have left in type and bytes, so that all absent values
  // compare equal.
  if (!value.present) value = ApprovalValue();
  return value;
}

class WindowsSwitchWindowTest : public WindowTest {
 protected:
  // Takes the name without kPrefix. The entry belongs to the app's scan, so the tests look it up
  // again after each switch instead of keeping the pointer.
  const StartupEntry* EntryNamed(const Text& name) const {
    for (const EntryPtr& entry : app_->scan().entries())
      if (entry->name == kPrefix + name) return entry.get();
    return nullptr;
  }
  // The list tooltip's text over a cell of the row.
  Text HoverText(int row, int column) {
    // LVM_GETSUBITEMRECT takes its input in the rectangle itself: left holds the part wanted and
    // top the column index.
    RECT cell = {LVIR_BOUNDS, column, 0, 0};
    SendMessageW(list(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
    RECT item = {};
    // The horizontal extent comes from the header, because for column 0 the list's bounds cover
    // the whole row.
    SendMessageW(app_->list().header(), HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&item));
    // Points at the middle of the cell: left 100, right 140, top 20 and bottom 40 give (120, 30).
    // The message is sent, not posted, so it has been handled before the tooltip text is read.
    SendMessageW(list(), WM_MOUSEMOVE, 0,
                 MAKELPARAM((item.left + item.right) / 2, (cell.top + cell.bottom) / 2));
    return app_->list().tooltipText();
  }
  WrittenRunValues written_;
};

// Follows two entries that Windows has switched off: the user's is switched on by a click and the
// machine's by Space, then the user's is switched off and on again from the window. The steps
// build on each other, so their order matters.
TEST_F(WindowsSwitchWindowTest, SwitchingOnWritesTheEnabledFormAndLeavesTheRunValueAsItWas) {
  const Text user = kPrefix + Text(u"UserSwitched");
  const Text machine = kPrefix + Text(u"MachineSwitched");
  AddRunValue(u"UserSwitched", SignedCommand());
  ASSERT_TRUE(written_.SetString(RunKeyOf(EntrySource::HklmRun), machine, SignedCommand()));
  const std::vector<uint8_t> off = test::ApprovalBytes(7, test::kSwitchTime);
  ASSERT_TRUE(written_.Set(ApprovalKeyOf(EntrySource::HkcuRun), user, REG_BINARY, off));
  ASSERT_TRUE(written_.Set(ApprovalKeyOf(EntrySource::HklmRun), machine, REG_BINARY, off));
  // The Run values are captured before the window starts, as the reference for every later
  // comparison.
  DWORD userType = 0, machineType = 0;
  std::vector<uint8_t> userBytes, machineBytes;
  ASSERT_TRUE(ReadRunValue(RunKeyOf(EntrySource::HkcuRun), user, &userType, &userBytes));
  ASSERT_TRUE(ReadRunValue(RunKeyOf(EntrySource::HklmRun), machine, &machineType, &machineBytes));
  Start();

  const int row = RowNamed(u"UserSwitched");
  ASSERT_GE(row, 0);
  ASSERT_NE(EntryNamed(u"UserSwitched"), nullptr);
  EXPECT_EQ(EntryNamed(u"UserSwitched")->enabled, 0) << "its switch shows off";
  // Tells an entry switched off by its approval value from one the window itself has taken out of
  // the Run key, which is checked near the end.
  EXPECT_FALSE(EntryNamed(u"UserSwitched")->removedThisSession);
  const Text said = u"Disabled in Windows settings on " + LocalMinute(test::kSwitchTime);
  EXPECT_EQ(HoverText(row, ui::kSwitchColumn), said);
  EXPECT_EQ(HoverText(row, ui::kPublisherColumn), said);

  const ApprovalValue enabled{true, REG_BINARY,
                              std::vector<uint8_t>(std::begin(kEnabledApproval),
                                                   std::end(kEnabledApproval))};
  ClickSwitch(row);
  // The write happens while messages are pumped, so the registry is polled for up to 3 seconds.
  // The EXPECT after it repeats the comparison to report the difference if the wait ran out.
  PumpUntil([&] { return ReadApproval(EntrySource::HkcuRun, user) == enabled; }, 3000);
  EXPECT_EQ(ReadApproval(EntrySource::HkcuRun, user), enabled) << "the enabled form, 12 bytes";
  EXPECT_EQ(app_->transientMessage(), u"Enabled");
  Settle();
  DWORD type = 0;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadRunValue(RunKeyOf(EntrySource::HkcuRun), user, &type, &bytes));
  EXPECT_EQ(type, userType);
  EXPECT_EQ(bytes, userBytes) << "the Run value is as it was";
  ASSERT_NE(EntryNamed(u"UserSwitched"), nullptr);
  EXPECT_EQ(EntryNamed(u"UserSwitched")->enabled, 1);
  EXPECT_EQ(ReadApproval(EntrySource::HklmRun, machine).bytes, off) << "only the one clicked";

  // The machine's entry by Space (Wine runs as administrator, so the write goes through).
  SetFocus(list());
  // Space acts on the selection, so the row is selected first; its index is looked up again
  // instead of being assumed unchanged.
  SelectOnly(RowNamed(u"MachineSwitched"));
  PostKey(list(), VK_SPACE);
  PumpUntil([&] { return ReadApproval(EntrySource::HklmRun, machine) == enabled; }, 3000);
  EXPECT_EQ(ReadApproval(EntrySource::HklmRun, machine), enabled);
  Settle();
  ASSERT_TRUE(ReadRunValue(RunKeyOf(EntrySource::HklmRun), machine, &type, &bytes));
  EXPECT_EQ(type, machineType);
  EXPECT_EQ(bytes, machineBytes);

  // Switched off from here it is held as every entry is, and Windows' switch stays on.
  SelectOnly(RowNamed(u"UserSwitched"));
  PostKey(list(), VK_SPACE);
  // Switching off from the window removes the Run value, so the wait ends when reading it fails.
  PumpUntil([&] { return !ReadRunValue(RunKeyOf(EntrySource::HkcuRun), user, &type, &bytes); },
            3000);
  Settle();
  ASSERT_NE(EntryNamed(u"UserSwitched"), nullptr);
  EXPECT_TRUE(EntryNamed(u"UserSwitched")->removedThisSession);
  // The approval value must keep its enabled form: this way of switching off works on the Run
  // value alone.
  EXPECT_EQ(ReadApproval(EntrySource::HkcuRun, user), enabled);
  EXPECT_EQ(HoverText(RowNamed(u"UserSwitched"), ui::kSwitchColumn),
            u"Switched off here; kept in HKEY_CURRENT_USER\\Software\\Wisp until switched on")
      << "held here, not by Windows";
  ClickSwitch(RowNamed(u"UserSwitched"));
  // The successful read fills bytes, which the next check compares with the bytes captured at the
  // start, so the restored command must be identical.
  PumpUntil([&] { return ReadRunValue(RunKeyOf(EntrySource::HkcuRun), user, &type, &bytes); },
            3000);
  EXPECT_EQ(bytes, userBytes);
  Settle();
}

}  // namespace
}  // namespace wisp::wine
