// The hold through the window, against the prefix's real registry: a Run value switched off in
// a wisp.exe that is then killed, or in a window closed cleanly or ended with the session, is
// listed switched off at the next start and comes back with its name, type and bytes; and a
// clipboard that another process holds gives a status text that says so.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <vector>

#include "test_bytes.h"
#include "ui/dialog.h"
#include "wine/window_fixture.h"
#include "wine/wisp_process.h"

namespace wisp::wine {
namespace {

constexpr wchar_t kHoldKey[] = L"Software\\Wisp";
constexpr DWORD kChangeWaitMs = 5000;

struct StoredValue {
  bool present = false;
  DWORD type = 0;
  std::vector<uint8_t> bytes;
  friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

StoredValue RunValue(const Text& name) {
  StoredValue value;
  value.present = ReadRunValue(kRunKeyPlaces[0], kPrefix + name, &value.type, &value.bytes);
  if (!value.present) value = StoredValue();
  return value;
}

// The number of records in the hold (values of HKCU\Software\Wisp).
DWORD HoldRecordCount() {
  platform::win32::UniqueKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kHoldKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    key.put()) != ERROR_SUCCESS)
    return 0;
  DWORD values = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return values;
}

// Selects and focuses row `row` of a list view of another process: the item record goes through
// memory of that process, as the list view reads it there.
bool SelectRemoteRow(HWND list, int row) {
  DWORD processId = 0;
  GetWindowThreadProcessId(list, &processId);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
  if (process == nullptr) return false;
  void* remote = VirtualAllocEx(process, nullptr, sizeof(LVITEMW), MEM_COMMIT, PAGE_READWRITE);
  bool selected = false;
  if (remote != nullptr) {
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    selected = WriteProcessMemory(process, remote, &item, sizeof item, nullptr) &&
               SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(remote));
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return selected;
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(20);
  }
  return true;
}

class HoldWineTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    RegDeleteTreeW(HKEY_CURRENT_USER, kHoldKey);  // nothing held by earlier tests
  }
  void TearDown() override {
    WindowTest::TearDown();
    RegDeleteTreeW(HKEY_CURRENT_USER, kHoldKey);
  }
  // A Run value of odd bytes: REG_EXPAND_SZ without its NUL, as some installers write it.
  StoredValue AddOddValue(const Text& name) {
    EXPECT_TRUE(written_.Set(kRunKeyPlaces[0], kPrefix + name, REG_EXPAND_SZ,
                            test::Utf16Bytes(u"\"" + signedPath() + u"\" /odd", 0)));
    return RunValue(name);
  }
  Text signedPath() const { return SignedCommand().substr(1, SignedCommand().find(u'"', 1) - 1); }
  const StartupEntry* EntryNamed(const Text& name) const {
    for (const EntryPtr& entry : app_->scan().entries())
      if (entry->name == kPrefix + name) return entry.get();
    return nullptr;
  }
  // Starts the window again, finds the held row and switches it on with a click.
  void ExpectHeldAndSwitchOn(const Text& name, const StoredValue& before) {
    Start();
    const int row = RowNamed(name);
    ASSERT_GE(row, 0) << "the held entry is listed at the next start";
    ASSERT_NE(EntryNamed(name), nullptr);
    EXPECT_FALSE(EntryNamed(name)->enabled);
    EXPECT_TRUE(EntryNamed(name)->removedThisSession);
    EXPECT_FALSE(RunValue(name).present);
    ClickSwitch(row);
    PumpUntil([&] { return RunValue(name).present; }, kChangeWaitMs);
    EXPECT_EQ(RunValue(name), before) << "name, type and bytes as they were";
    EXPECT_EQ(HoldRecordCount(), 0u) << "the record goes once the value is back";
    EXPECT_EQ(app_->transientMessage(), u"Enabled");
  }
  // Space on the row: switched off, the record in the hold.
  void SwitchOffWithSpace(const Text& name) {
    SetFocus(list());
    SelectOnly(RowNamed(name));
    PostKey(list(), VK_SPACE);
    PumpUntil([&] { return !RunValue(name).present; }, kChangeWaitMs);
    ASSERT_FALSE(RunValue(name).present);
    EXPECT_EQ(HoldRecordCount(), 1u);
    Settle();
  }

  WrittenRunValues written_;
};

TEST_F(HoldWineTest, AValueSwitchedOffInAKilledWispIsListedAtTheNextStartAndComesBackByteForByte) {
  const StoredValue before = AddOddValue(u"Killed");
  ASSERT_TRUE(before.present);
  const std::wstring path = WispPath();
  ASSERT_FALSE(path.empty()) << "WISP_WISP must name wisp.exe";
  {
    WispProcess wisp;
    ASSERT_TRUE(wisp.Start(path, L"")) << "CreateProcessW: " << GetLastError();
    HWND window = wisp.WaitForMainWindow(10000);
    ASSERT_NE(window, nullptr);
    HWND filter = FindWindowExW(window, nullptr, L"Edit", nullptr);
    HWND remoteList = FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr);
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(remoteList, nullptr);
    const Text filterText = kPrefix + Text(u"Killed");
    SendMessageW(filter, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(filterText)));
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(remoteList, LVM_GETITEMCOUNT, 0, 0) == 1; },
                        10000))
        << "the filter leaves the one row";
    ASSERT_TRUE(SelectRemoteRow(remoteList, 0));
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(102, 0), 0);  // switch off, as the menu does
    ASSERT_TRUE(WaitFor([&] { return !RunValue(u"Killed").present; }, kChangeWaitMs));
    EXPECT_EQ(HoldRecordCount(), 1u);
    // The process ends here without a chance to do anything more: TerminateProcess.
  }
  ExpectHeldAndSwitchOn(u"Killed", before);
}

struct WayOut {
  const char* name;
  bool endSession;  // logoff: WM_QUERYENDSESSION, then WM_ENDSESSION, before the window goes
};

class HoldWayOutTest : public HoldWineTest, public testing::WithParamInterface<WayOut> {};

const WayOut kWaysOut[] = {{"CleanClose", false}, {"EndOfSession", true}};
INSTANTIATE_TEST_SUITE_P(WaysOut, HoldWayOutTest, testing::ValuesIn(kWaysOut),
                         [](const testing::TestParamInfo<WayOut>& info) {
                           return std::string(info.param.name);
                         });

TEST_P(HoldWayOutTest, NothingHeldIsLostAndNoQuestionHoldsTheWayOut) {
  const StoredValue before = AddOddValue(u"Way out");
  ASSERT_TRUE(before.present);
  Start();
  SwitchOffWithSpace(u"Way out");
  if (GetParam().endSession) {
    EXPECT_EQ(SendMessageW(window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE)
        << "the session may end";
    EXPECT_EQ(FindWindowW(ui::kDialogClass, nullptr), nullptr) << "without a question";
    SendMessageW(window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  }
  // Closing asks nothing: no dialog is answered here, and the window goes at once.
  bool quit = false;
  PostMessageW(window(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return quit; }, 5000, &quit)) << "closed without a question";
  EXPECT_EQ(FindWindowW(ui::kDialogClass, nullptr), nullptr);
  app_.reset();
  EXPECT_EQ(HoldRecordCount(), 1u);
  ExpectHeldAndSwitchOn(u"Way out", before);
}

// Another process has the clipboard open while the entry is switched off: the entry is
// switched off all the same, and the status line does not claim a copy. The other process is
// this test program started again as the clipboard's holder.
TEST_F(HoldWineTest, AClipboardHeldByAnotherProcessGivesAnHonestText) {
  AddRunValue(u"Clipboard", SignedCommand());
  Start();
  const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
  const std::wstring heldName = L"WispClipboardHeld" + suffix;
  const std::wstring releaseName = L"WispClipboardRelease" + suffix;
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, heldName.c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(release, nullptr);
  wchar_t self[MAX_PATH * 4];
  const DWORD selfLength = GetModuleFileNameW(nullptr, self, ARRAYSIZE(self));
  ASSERT_GT(selfLength, 0u);
  WispProcess holder;
  ASSERT_TRUE(holder.Start(std::wstring(self, selfLength),
                           L"--hold-clipboard " + heldName + L" " + releaseName))
      << "CreateProcessW: " << GetLastError();
  ASSERT_EQ(WaitForSingleObject(opened, 10000), WAIT_OBJECT_0) << "the holder did not start";
  // Its exit code (below) says whether it opened the clipboard; the window that has it open
  // is another process's.
  if (HWND clipboardWindow = GetOpenClipboardWindow()) {
    DWORD owner = 0;
    GetWindowThreadProcessId(clipboardWindow, &owner);
    EXPECT_NE(owner, GetCurrentProcessId());
  }

  SetFocus(list());
  SelectOnly(RowNamed(u"Clipboard"));
  PostKey(list(), VK_SPACE);
  PumpUntil([&] { return !app_->transientMessage().empty(); }, kChangeWaitMs);
  SetEvent(release);
  EXPECT_TRUE(holder.WaitForExit(5000));
  EXPECT_EQ(holder.ExitCode(), 0u) << "the holder had the clipboard open all along";
  CloseHandle(opened);
  CloseHandle(release);
  EXPECT_EQ(app_->transientMessage(),
            u"Disabled. The command could not be copied to the clipboard");
  Settle();
  ASSERT_NE(EntryNamed(u"Clipboard"), nullptr);
  EXPECT_TRUE(EntryNamed(u"Clipboard")->removedThisSession);
  // Switched on again, so that the value the fixture wrote is its own to delete.
  ClickSwitch(RowNamed(u"Clipboard"));
  PumpFor(200);
}

}  // namespace
}  // namespace wisp::wine
