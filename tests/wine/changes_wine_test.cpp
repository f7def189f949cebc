// The change flows over the real system under Wine, in this process: Run values disabled and
// enabled byte for byte in each of the six keys, a read-only hidden Startup file with its times,
// a real service switched and deleted (or kept when the second question is cancelled), and the
// clipboard after three entries were disabled. Everything a test writes is taken away again.
// What Wine cannot do (delayed automatic start, task enumeration and enabling, denials) is
// proven against the fake and named here in skipped cases.
#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include <vector>

#include "changes/command_flows.h"
#include "changes/recording_host.h"
#include "platform/system_text.h"
#include "platform/win32/handle_owners.h"
#include "test_bytes.h"
#include "wine/prefix_entries.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

using changes::testing::RecordingHost;

class ChangesWineTest : public testing::Test {
 protected:
  ChangesWineTest() {
    window_.reset(::CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr));
    host.mainWindow = reinterpret_cast<uintptr_t>(window_.get());
  }

  StartupEntry* Find(EntrySource source, TextView valueName) {
    for (const EntryPtr& entry : host.scan.entries()) {
      if (entry->source == source && entry->valueName == valueName && !entry->name.empty() &&
          IsRunKeySource(entry->source))
        return entry.get();
    }
    return nullptr;
  }
  StartupEntry* FindPath(TextView location) {
    for (const EntryPtr& entry : host.scan.entries()) {
      if (EqualsIgnoreCase(entry->location, location)) return entry.get();
    }
    return nullptr;
  }
  void Select(std::vector<StartupEntry*> entries) {
    host.selected = std::move(entries);
    host.focused = host.selected.empty() ? nullptr : host.selected.front();
  }

  static void DestroyWindowNow(HWND window) { ::DestroyWindow(window); }
  ScopedWin32Platform platform_;
  Owner<HWND, DestroyWindowNow> window_;
  RecordingHost host;
};

struct HeldValue {
  const char* label;
  Text name;
  DWORD type;
  std::vector<uint8_t> data;
};

TEST_F(ChangesWineTest, RunValuesComeBackByteForByteInEachOfTheSixKeys) {
  const std::vector<HeldValue> values = {
      {"REG_SZ without its NUL", u"WispWineUnterminated", REG_SZ,
       test::Utf16Bytes(u"C:\\windows\\notepad.exe /a", 0)},
      {"REG_EXPAND_SZ", u"WispWineExpanding", REG_EXPAND_SZ,
       test::Utf16Bytes(u"%SystemRoot%\\notepad.exe", 1)},
      {"REG_BINARY", u"WispWineBinary", REG_BINARY, {0x43, 0, 0x3A, 0, 0xFF, 0, 1}},
      {"an unusual type", u"WispWineOdd", 0x00BADCAF, {1, 2, 3, 4, 5}},
      {"the unnamed value", u"", REG_SZ, test::Utf16Bytes(u"C:\\windows\\notepad.exe", 1)},
  };
  WrittenRunValues written;
  for (const RunKeyPlace& where : kRunKeyPlaces) {
    for (const HeldValue& value : values)
      ASSERT_TRUE(written.SetString(where, value.name, u"C:\\windows\\notepad.exe"));
  }
  host.scan.Refresh();
  std::vector<StartupEntry*> selection;
  for (const RunKeyPlace& where : kRunKeyPlaces) {
    for (const HeldValue& value : values) {
      StartupEntry* entry = Find(where.source, value.name);
      ASSERT_NE(entry, nullptr) << value.label;
      selection.push_back(entry);
      // The binary and odd values are written over with their real type after the refresh, as
      // another program may do between a refresh and a click.
      ASSERT_TRUE(written.Set(where, value.name, value.type, value.data));
    }
  }
  Select(selection);

  ToggleSelectedEntries(host);
  EXPECT_TRUE(host.messages.empty()) << (host.messages.empty() ? "" : ToUtf8(host.messages[0].text));
  EXPECT_EQ(host.transientMessages,
            std::vector<Text>{u"30 entries disabled. Commands copied to clipboard"});
  for (const RunKeyPlace& where : kRunKeyPlaces) {
    for (const HeldValue& value : values) {
      SCOPED_TRACE(ToUtf8(SourceLabel(where.source, u"")) + ": " + value.label);
      DWORD type = 0;
      std::vector<uint8_t> data;
      EXPECT_FALSE(ReadRunValue(where, value.name, &type, &data));
    }
  }

  selection.clear();
  for (const EntryPtr& entry : host.scan.entries())
    if (entry->removedThisSession) selection.push_back(entry.get());
  ASSERT_EQ(selection.size(), 30u);
  Select(selection);
  ToggleSelectedEntries(host);
  EXPECT_EQ(host.transientMessages.back(), u"30 entries enabled");
  EXPECT_TRUE(host.messages.empty());
  for (const RunKeyPlace& where : kRunKeyPlaces) {
    for (const HeldValue& value : values) {
      SCOPED_TRACE(ToUtf8(SourceLabel(where.source, u"")) + ": " + value.label);
      DWORD type = 0;
      std::vector<uint8_t> data;
      ASSERT_TRUE(ReadRunValue(where, value.name, &type, &data));
      EXPECT_EQ(type, value.type);
      EXPECT_EQ(data, value.data);
    }
  }
}

TEST_F(ChangesWineTest, AReadOnlyHiddenStartupFileComesBackWithItsBytesAttributesAndTime) {
  const Text folder = KnownFolder(platform::known_folder::kStartup);
  ASSERT_FALSE(folder.empty());
  ::SHCreateDirectoryExW(nullptr, Wide(folder), nullptr);
  const Text path = folder + u"\\Wisp Wine Held.lnk";
  const std::vector<uint8_t> bytes = {'L', 0, 0, 0, 0x01, 0x14, 0x02, 0, 0xFE, 0x00, 0x7F};
  {
    platform::win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                            nullptr));
    const FILETIME creation{0x11111111u, 0x01D50000u};
    const FILETIME lastWrite{0x22222222u, 0x01D70000u};
    ASSERT_TRUE(::SetFileTime(file.get(), &creation, nullptr, &lastWrite));
  }
  struct Cleanup {
    Text path;
    ~Cleanup() {
      ::SetFileAttributesW(Wide(path), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(Wide(path));
    }
  } cleanup{path};
  ASSERT_TRUE(::SetFileAttributesW(Wide(path), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  WIN32_FILE_ATTRIBUTE_DATA before = {};
  ASSERT_TRUE(::GetFileAttributesExW(Wide(path), GetFileExInfoStandard, &before));
  ASSERT_NE(before.dwFileAttributes & FILE_ATTRIBUTE_READONLY, 0u);

  host.scan.Refresh();
  StartupEntry* entry = FindPath(path);
  ASSERT_NE(entry, nullptr);
  Select({entry});
  ToggleSelectedEntries(host);
  ASSERT_TRUE(host.messages.empty()) << ToUtf8(host.messages[0].text);
  EXPECT_EQ(::GetFileAttributesW(Wide(path)), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  entry = FindPath(path);
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->removedThisSession);
  Select({entry});
  ToggleSelectedEntries(host);
  ASSERT_TRUE(host.messages.empty()) << ToUtf8(host.messages[0].text);
  WIN32_FILE_ATTRIBUTE_DATA after = {};
  ASSERT_TRUE(::GetFileAttributesExW(Wide(path), GetFileExInfoStandard, &after));
  EXPECT_EQ(after.dwFileAttributes, before.dwFileAttributes);
  EXPECT_NE(after.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "Wine kept no hidden bit";
  EXPECT_EQ(after.ftLastWriteTime.dwLowDateTime, before.ftLastWriteTime.dwLowDateTime);
  EXPECT_EQ(after.ftLastWriteTime.dwHighDateTime, before.ftLastWriteTime.dwHighDateTime);
  // Wine keeps no creation time of its own (it reports the last change of the file's status),
  // so the one given back cannot be read back here; the fake proves it.
  std::vector<uint8_t> read;
  {
    platform::win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    read.resize(64);
    DWORD count = 0;
    ASSERT_TRUE(::ReadFile(file.get(), read.data(), 64, &count, nullptr));
    read.resize(count);
  }
  EXPECT_EQ(read, bytes);
}

DWORD StartTypeOf(const std::wstring& name) {
  platform::win32::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  platform::win32::UniqueService service(
      ::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
  if (!service) return ::GetLastError() | 0x80000000u;
  std::vector<uint8_t> buffer(8192);
  DWORD needed = 0;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!::QueryServiceConfigW(service.get(), config, 8192, &needed)) return 0xFFFFFFFF;
  return config->dwStartType;
}

TEST_F(ChangesWineTest, ARealServiceIsSwitchedAndDeletedOnlyAfterTheSecondYes) {
  const std::wstring notepad = L"\"" + std::wstring(Wide(RealSystemDirectory())) +
                               L"\\notepad.exe\" -service";
  ScopedService service(L"WispWineChanged", L"Wisp Wine Changed", SERVICE_WIN32_OWN_PROCESS,
                        SERVICE_AUTO_START, notepad);
  ASSERT_EQ(service.error(), 0u);
  EntryPtr created = CreateEntry(EntrySource::Services);
  created->name = u"Wisp Wine Changed";
  created->location = u"WispWineChanged";
  created->command = Utf16(notepad.c_str());
  created->id = host.scan.TakeEntryId();
  host.scan.AppendEntry(std::move(created));
  StartupEntry* entry = host.scan.entries().back().get();

  Select({entry});
  ToggleSelectedEntries(host);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(StartTypeOf(L"WispWineChanged"), static_cast<DWORD>(SERVICE_DISABLED));
  EXPECT_EQ(host.scan.disabledServiceTable().count(u"wispwinechanged"), 1u);
  ToggleSelectedEntries(host);
  EXPECT_EQ(StartTypeOf(L"WispWineChanged"), static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(host.transientMessages.back(), u"Enabled");

  WrittenRunValues written;
  ASSERT_TRUE(written.SetString(kRunKeyPlaces[0], u"WispWineBesideService", u"C:\\windows\\notepad.exe"));
  host.scan.Refresh();
  StartupEntry* value = Find(EntrySource::HkcuRun, u"WispWineBesideService");
  ASSERT_NE(value, nullptr);
  Select({value, entry});
  host.dialogAnswers = {1, 2};  // delete, then cancel at the service warning
  DeleteSelectedEntries(host);
  ASSERT_EQ(host.dialogs.size(), 2u);
  EXPECT_EQ(host.dialogs[1].title, u"Delete services");
  EXPECT_EQ(StartTypeOf(L"WispWineChanged"), static_cast<DWORD>(SERVICE_AUTO_START));
  DWORD type = 0;
  std::vector<uint8_t> data;
  EXPECT_TRUE(ReadRunValue(kRunKeyPlaces[0], u"WispWineBesideService", &type, &data));

  host.dialogAnswers = {1, 1};
  DeleteSelectedEntries(host);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.transientMessages.back(), u"2 entries deleted");
  EXPECT_EQ(StartTypeOf(L"WispWineChanged"), ERROR_SERVICE_DOES_NOT_EXIST | 0x80000000u);
  EXPECT_FALSE(ReadRunValue(kRunKeyPlaces[0], u"WispWineBesideService", &type, &data));
}

Text RealClipboardText() {
  if (!::OpenClipboard(nullptr)) return u"(clipboard not opened)";
  Text text = u"(no text)";
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* locked = static_cast<const char16_t*>(::GlobalLock(data))) {
      text = locked;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

TEST_F(ChangesWineTest, ThreeDisabledCommandsAreOnTheRealClipboardJoinedByCrLf) {
  WrittenRunValues written;
  ASSERT_TRUE(written.SetString(kRunKeyPlaces[0], u"WispWineClipA", u"C:\\windows\\notepad.exe /a"));
  ASSERT_TRUE(written.SetString(kRunKeyPlaces[0], u"WispWineClipB", u"\"C:\\Program Files\\b.exe\""));
  ASSERT_TRUE(written.SetString(kRunKeyPlaces[2], u"WispWineClipC", u"c.exe -c"));
  host.scan.Refresh();
  StartupEntry* a = Find(EntrySource::HkcuRun, u"WispWineClipA");
  StartupEntry* b = Find(EntrySource::HkcuRun, u"WispWineClipB");
  StartupEntry* c = Find(EntrySource::HklmRun, u"WispWineClipC");
  ASSERT_TRUE(a && b && c);
  Select({a, b, c});
  ToggleSelectedEntries(host);
  EXPECT_EQ(ToUtf8(RealClipboardText()),
            "C:\\windows\\notepad.exe /a\r\n\"C:\\Program Files\\b.exe\"\r\nc.exe -c");
  // Given back, so that the values are there for the clean-up to find.
  std::vector<StartupEntry*> held;
  for (const EntryPtr& entry : host.scan.entries())
    if (entry->removedThisSession) held.push_back(entry.get());
  Select(held);
  ToggleSelectedEntries(host);
  EXPECT_EQ(host.transientMessages.back(), u"3 entries enabled");
}

// --- What Wine cannot show ---

bool DelayedAutoStartOf(const std::wstring& name) {
  platform::win32::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  platform::win32::UniqueService service(
      ::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
  SERVICE_DELAYED_AUTO_START_INFO info = {};
  DWORD needed = 0;
  return service &&
         ::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                                reinterpret_cast<BYTE*>(&info), sizeof(info), &needed) &&
         info.fDelayedAutostart;
}

TEST_F(ChangesWineTest, DelayedStartComesBackAcrossARefresh) {
  ScopedService service(L"WispWineDelayed", L"Wisp Wine Delayed", SERVICE_WIN32_OWN_PROCESS,
                        SERVICE_AUTO_START, L"C:\\windows\\notepad.exe");
  ASSERT_EQ(service.error(), 0u);
  if (service.SetDelayedAutoStart() == ERROR_INVALID_LEVEL)
    GTEST_SKIP() << "Wine has no delayed automatic start (SERVICE_CONFIG_DELAYED_AUTO_START_INFO "
                    "gives 124); EnableDisableTest.DelayedStartComesBackAfterARefreshForgotIt "
                    "proves it against the fake";
  EntryPtr created = CreateEntry(EntrySource::Services);
  created->name = u"Wisp Wine Delayed";
  created->location = u"WispWineDelayed";
  created->delayedStart = 1;
  host.scan.AppendEntry(std::move(created));
  StartupEntry* entry = host.scan.entries().back().get();
  Select({entry});
  ToggleSelectedEntries(host);
  ASSERT_EQ(StartTypeOf(L"WispWineDelayed"), static_cast<DWORD>(SERVICE_DISABLED));
  entry->delayedStart = 0;  // as the services reader lists a disabled service
  ToggleSelectedEntries(host);
  EXPECT_EQ(StartTypeOf(L"WispWineDelayed"), static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_TRUE(DelayedAutoStartOf(L"WispWineDelayed"));
}

TEST_F(ChangesWineTest, TasksSwitchedAndDeletedThroughTheFlows) {
  if (IsWine())
    GTEST_SKIP() << "Wine's task folders list no tasks (GetTasks is always empty) and its "
                    "put_Enabled changes nothing, so no task entry reaches the flows; "
                    "EnableDisableTest and DeleteEntriesTest prove them against the fake, and "
                    "TaskChangesConformance the calls themselves";
  GTEST_SKIP() << "not written for Windows yet: TaskChangesConformance covers the calls";
}

TEST_F(ChangesWineTest, ADenialOffersTheRestart) {
  if (::IsUserAnAdmin())
    GTEST_SKIP() << (IsWine() ? "Wine runs as administrator with a full token: "
                              : "this process runs as administrator: ")
                 << "no change is denied; the denial flows and the restart dialogs are proven "
                    "against the fake";
  // A standard user may not open the machine's Run key for writing.
  EntryPtr created = CreateEntry(EntrySource::HklmRun);
  created->name = u"WispWineDenied";
  created->rootKey = platform::kLocalMachine;
  created->location = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  created->valueName = u"WispWineDenied";
  host.scan.AppendEntry(std::move(created));
  Select({host.scan.entries().back().get()});
  ToggleSelectedEntries(host);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].title, u"Administrator rights required");
}

}  // namespace
}  // namespace wisp::wine
