// Opening an offline installation written onto disk, through the Win32 platform. Wine has no
// \REGISTRY\A namespace and cannot load binary hives at all, so there the program's own hive
// reader loads them; on Windows NtLoadKeyEx does. Either way the folder must stay untouched.
#include <gtest/gtest.h>

#include <winternl.h>

#include <cstdio>
#include <map>

#include "analysis/command_line.h"
#include "analysis/entry_check.h"
#include "offline/hive_writer.h"
#include "offline/offline_installation.h"
#include "offline/offline_loader.h"
#include "platform/hive_loading.h"
#include "platform/system_text.h"
#include "platform/win32/handle_owners.h"
#include "startup/registry_place_readers.h"
#include "startup/run_keys.h"
#include "startup/scheduled_tasks.h"
#include "startup/services_source.h"
#include "startup/startup_folders.h"
#include "ui/dialog.h"
#include "ui/main_window.h"
#include "ui_model/entry_rows.h"
#include "ui_model/publisher_text.h"
#include "wine/csv_rows.h"
#include "wine/drop_files.h"
#include "wine/window_fixture.h"
#include "wine/wine_support.h"
#include "wine/wisp_process.h"

extern "C" NTSTATUS NTAPI NtOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                                    POBJECT_ATTRIBUTES objectAttributes);

namespace wisp::wine {
namespace {

const Text kSkipped = u" (skipped; the offline system was not modified)";

// What a folder holds, file by file: bytes, attributes and last-write time.
struct FileRecord {
  std::vector<uint8_t> bytes;
  DWORD attributes = 0;
  uint64_t lastWriteTime = 0;
  friend bool operator==(const FileRecord&, const FileRecord&) = default;
};
using FolderSnapshot = std::map<Text, FileRecord>;

std::vector<uint8_t> ReadWholeFile(const Text& path) {
  std::vector<uint8_t> bytes;
  platform::win32::UniqueFile file(CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr));
  if (!file) return bytes;
  uint8_t buffer[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  return bytes;
}

void Snapshot(const Text& folder, FolderSnapshot& into) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Wide(folder + u"\\*"), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const Text name(Utf16(data.cFileName));
    if (name == u"." || name == u"..") continue;
    const Text path = folder + u"\\" + name;
    FileRecord& record = into[path];
    record.attributes = data.dwFileAttributes;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Snapshot(path, into);
    } else {
      record.lastWriteTime = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                             data.ftLastWriteTime.dwLowDateTime;
      record.bytes = ReadWholeFile(path);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

FolderSnapshot SnapshotOf(const Text& folder) {
  FolderSnapshot snapshot;
  Snapshot(folder, snapshot);
  return snapshot;
}

// NtOpenKey of \REGISTRY\A, as the Win32 backend asks it.
uint32_t ApplicationHiveRootStatus() {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"\\REGISTRY\\A");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE key = nullptr;
  const NTSTATUS status = NtOpenKey(&key, KEY_READ, &attributes);
  if (NT_SUCCESS(status) && key != nullptr) NtClose(key);
  return static_cast<uint32_t>(status);
}

class OfflineTargetWineTest : public testing::Test {
 protected:
  // Writes the test installation into the scratch folder.
  void WriteInstallation(bool dirtySoftware = false) {
    const Text& root = tree_.root();
    test::InstallationWriter writer{
        [&](const Text& path, const std::vector<uint8_t>& bytes) {
          if (tree_.AddFolder(ParentFolder(path).substr(root.size() + 1)).empty()) return false;
          platform::win32::UniqueFile file(CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                       nullptr));
          DWORD written = 0;
          return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                   &written, nullptr) &&
                 written == bytes.size();
        },
        [&](const Text& path) { return !tree_.AddFolder(path.substr(root.size() + 1)).empty(); }};
    ASSERT_TRUE(test::WriteOfflineInstallation(root + u"\\", writer, &installation_, dirtySoftware));
  }

  void ExpectEntries(const EntryList& list, const std::vector<test::ExpectedEntry>& expected) {
    EXPECT_TRUE(list.errors.empty()) << (list.errors.empty() ? "" : ToUtf8(list.errors[0]));
    ASSERT_EQ(list.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const StartupEntry& entry = *list.entries[i];
      SCOPED_TRACE(ToUtf8(expected[i].name));
      EXPECT_EQ(SourceLabel(entry.source, entry.userName), expected[i].label);
      EXPECT_EQ(entry.name, expected[i].name);
      EXPECT_EQ(entry.command, expected[i].command);
      EXPECT_TRUE(EqualsIgnoreCase(entry.targetPath, expected[i].targetPath))
          << ToUtf8(entry.targetPath);
      EXPECT_EQ(entry.fileState, FileState::Present);
    }
  }

  ScopedWin32Platform platform_;
  ScratchTree tree_{u"C:\\wisp-offline-target"};
  test::OfflineInstallation installation_;
};

TEST_F(OfflineTargetWineTest, TheApplicationHiveNamespaceDecidesTheLoader) {
  const uint32_t probe = ApplicationHiveRootStatus();
  std::printf("NtOpenKey(\\REGISTRY\\A, KEY_READ) = 0x%08X\n", static_cast<unsigned>(probe));
  RecordProperty("ApplicationHiveRootStatus", static_cast<int>(probe));
  const bool supported = platform::Hives().SupportsApplicationHives();
  EXPECT_EQ(supported, probe != platform::nt_status::kObjectNameNotFound &&
                           probe != platform::nt_status::kObjectPathNotFound);
  if (IsWine()) {
    // Wine 8 keeps no \REGISTRY\A key, so the program's own reader must be chosen there.
    EXPECT_FALSE(supported);
  } else {
    EXPECT_TRUE(supported);  // every Windows 10 has the namespace
  }

  // What NtLoadKeyEx itself answers for a well-formed hive file. Wine 8 refuses an existing
  // file with STATUS_PRIVILEGE_NOT_HELD (0xC0000061) unless SeRestorePrivilege is enabled, and
  // then fails with STATUS_OBJECT_NAME_NOT_FOUND because \REGISTRY\A does not exist.
  WriteInstallation();
  const Text software = installation_.windowsFolder + u"\\System32\\config\\SOFTWARE";
  platform::Guid guid;
  ASSERT_EQ(platform::Hives().CreateGuid(&guid), 0);
  platform::UniqueRegistryKey root;
  const uint32_t status = platform::Hives().LoadKey(
      HiveMountName(guid), NativeFileName(software),
      platform::hive_flag::kAppHive | platform::hive_flag::kOpenReadOnly, KEY_READ, root.put());
  std::printf("NtLoadKeyEx(REG_APP_HIVE | REG_OPEN_READ_ONLY) = 0x%08X, handle %s\n",
              static_cast<unsigned>(status), root ? "returned" : "none");
  RecordProperty("LoadKeyStatus", static_cast<int>(status));
  root.reset();
  EXPECT_EQ(platform::nt_status::Succeeded(status), supported);
}

TEST_F(OfflineTargetWineTest, AWrittenInstallationOpensAndIsReadWithoutBeingChanged) {
  WriteInstallation();
  const FolderSnapshot before = SnapshotOf(tree_.root());
  ASSERT_FALSE(before.empty());
  {
    const OfflineOpenResult result = OpenOfflineTarget(installation_.windowsFolder + u"\\");
    ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
    EXPECT_TRUE(result.rejection.empty());
    const OfflineTarget& target = *result.target;
    EXPECT_EQ(target.windowsFolder, installation_.windowsFolder);
    EXPECT_EQ(target.installRoot, installation_.root);
    EXPECT_TRUE(target.messages.empty()) << ToUtf8(target.messages.front());
    EXPECT_TRUE(target.systemHive);
    ASSERT_EQ(target.users.size(), 1u);
    EXPECT_EQ(target.users[0].name, u"user1");
    EXPECT_EQ(target.users[0].profileFolder, installation_.profileFolder);
    EXPECT_TRUE(target.users[0].hive);

    {
      SCOPED_TRACE("Run keys");
      EntryList list;
      ReadOfflineMachineRunKeys(target, list);
      for (const OfflineUser& user : target.users) ReadOfflineUserRunKeys(target, user, list);
      ExpectEntries(list, installation_.runEntries);
      ASSERT_EQ(list.entries.size(), 4u);
      EXPECT_EQ(SourceLabel(list.entries[3]->source, list.entries[3]->userName),
                u"HKCU Run (user1)");
    }
    {
      SCOPED_TRACE("Startup folders");
      EntryList list;
      RunInMultithreadedApartment([&] {
        for (const OfflineUser& user : target.users)
          ReadStartupFolder(OfflineUserStartupFolder(target, user), list);
        ReadStartupFolder(OfflineCommonStartupFolder(target), list);
      });
      ExpectEntries(list, installation_.startupEntries);
    }
    {
      SCOPED_TRACE("Services");
      EntryList list;
      ReadOfflineServices(list, target);
      ExpectEntries(list, installation_.serviceEntries);
    }
    {
      SCOPED_TRACE("Tasks");
      EntryList list;
      RunInMultithreadedApartment([&] { ReadOfflineTasks(list, target); });
      ExpectEntries(list, installation_.taskEntries);
    }
    {
      // Read by the program's own hive reader: Wine loads no binary hives.
      SCOPED_TRACE("Other registry places");
      EntryList list;
      ReadOfflineMachinePlaces(target, list);
      for (const OfflineUser& user : target.users) ReadOfflineUserPlaces(target, user, list);
      ExpectEntries(list, installation_.placeEntries);
      for (size_t i = 0; i < list.entries.size() && i < installation_.placeEntries.size(); ++i)
        EXPECT_EQ(list.entries[i]->location, installation_.placeEntries[i].location);
    }
  }  // the target, and with it every loaded hive, is released here
  EXPECT_TRUE(SnapshotOf(tree_.root()) == before) << "the offline folder was changed";
}

// wispc as a user runs it on the installation: every entry with its label and key path, and
// the folder untouched afterwards.
TEST_F(OfflineTargetWineTest, WispcListsTheInstallationWithoutChangingIt) {
  WriteInstallation();
  const FolderSnapshot before = SnapshotOf(tree_.root());
  const ProcessResult run = RunProcess(ExecutableFolder() + u"\\wispc.exe",
                                       {u"list", u"--csv", u"--offline", installation_.windowsFolder + u"\\"},
                                       60000);
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exitCode, 0u) << run.errors;
  // Nothing failed to load, so standard error holds no message.
  EXPECT_TRUE(run.errors.empty()) << run.errors;
  const CsvTable table = ParseCsv(run.output);
  EXPECT_EQ(table.rows.size(), installation_.AllEntries().size()) << run.output;
  for (const test::ExpectedEntry& expected : installation_.AllEntries()) {
    SCOPED_TRACE(ToUtf8(expected.name));
    const auto* row = table.Find("name", ToUtf8(expected.name));
    ASSERT_NE(row, nullptr) << run.output;
    EXPECT_EQ(row->at("sourceLabel"), ToUtf8(expected.label));
    EXPECT_EQ(row->at("userName"), ToUtf8(expected.userName));
    EXPECT_EQ(row->at("fileState"), "Present");
    EXPECT_TRUE(SameIgnoringCase(row->at("targetPath"), ToUtf8(expected.targetPath)))
        << row->at("targetPath");
    // Windows' own switch as the installation's hives hold it, read through the program's own
    // hive reader.
    EXPECT_EQ(row->at("enabled"), expected.enabled() ? "true" : "false");
    EXPECT_EQ(row->at("approvalState"), ToUtf8(ApprovalStateName(expected.approval)));
    EXPECT_EQ(row->at("approvalTime"),
              expected.approvalTime == 0 ? "" : ToUtf8(FileTimeIsoUtcText(expected.approvalTime)));
    if (!expected.location.empty()) {
      EXPECT_EQ(row->at("valueName"), ToUtf8(expected.valueName));
      EXPECT_EQ(row->at("location"), ToUtf8(expected.location));
      EXPECT_EQ(row->at("category"), ToUtf8(Text(SourceCategory(expected.source))));
    }
    if (IsRunKeySource(expected.source)) {
      EXPECT_EQ(row->at("valueName"), ToUtf8(expected.valueName));
      // Offline Run keys are named by their path inside the hive: SOFTWARE has no "Software\".
      const Text path(RunKeyPath(expected.source));
      const Text inHive = expected.source <= EntrySource::HkcuRunOnce ? path : path.substr(9);
      EXPECT_EQ(row->at("location"), ToUtf8(inHive));
    }
  }
  EXPECT_TRUE(SnapshotOf(tree_.root()) == before) << "the offline folder was changed";
}

// wisp.exe given the installation's Windows folder: the window says it analyses that
// installation read-only, closes cleanly, and the folder stays as it was.
TEST_F(OfflineTargetWineTest, TheWindowProgramOpensTheInstallationReadOnly) {
  const std::wstring wisp = WispPath();
  ASSERT_FALSE(wisp.empty()) << "WISP_WISP must name wisp.exe";
  WriteInstallation();
  const FolderSnapshot before = SnapshotOf(tree_.root());
  WispProcess process;
  // A trailing separator is allowed (not before the closing quote, which it would escape).
  ASSERT_TRUE(process.Start(wisp, L"\"" + std::wstring(Wide(installation_.windowsFolder)) + L"\\/\""));
  HWND window = process.WaitForMainWindow(10000);
  ASSERT_NE(window, nullptr);
  wchar_t title[512] = {};
  GetWindowTextW(window, title, ARRAYSIZE(title));
  EXPECT_EQ(Text(Utf16(title)), Text(Utf16(ExpectedTitleStart().c_str())) + u" - OFFLINE: " +
                                    installation_.windowsFolder + u" (read-only)");
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  ASSERT_TRUE(process.WaitForExit(10000));
  EXPECT_EQ(process.ExitCode(), 0u);
  EXPECT_EQ(process.Errors(), "");
  EXPECT_TRUE(SnapshotOf(tree_.root()) == before) << "the offline folder was changed";
}

TEST_F(OfflineTargetWineTest, WispcReportsTheDirtyHiveWarning) {
  WriteInstallation(true);
  const ProcessResult run = RunProcess(ExecutableFolder() + u"\\wispc.exe",
                                       {u"list", u"--offline", installation_.windowsFolder},
                                       60000);
  ASSERT_EQ(run.exitCode, 0u) << run.errors;
  EXPECT_EQ(run.errors.find("SOFTWARE hive: has unsaved changes in its log files; showing its "
                            "last saved state"),
            0u)
      << run.errors;
}

// Damage inside the SOFTWARE hive is read past, as before, but no longer silently.
TEST_F(OfflineTargetWineTest, WispcSaysHowMuchOfADamagedHiveWasSkipped) {
  WriteInstallation();
  const Text software = installation_.windowsFolder + u"\\System32\\config\\SOFTWARE";
  std::vector<uint8_t> image = ReadWholeFile(software);
  const size_t run = test::FindKeyCell(image, "Run");
  ASSERT_NE(run, 0u);
  test::WriteLe32(image, run + test::kKeyCellValueList, 0x7FFFFFF0);  // the list is elsewhere
  {
    platform::win32::UniqueFile file(CreateFileW(Wide(software), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(file && WriteFile(file.get(), image.data(), static_cast<DWORD>(image.size()),
                                  &written, nullptr) &&
                written == image.size());
  }
  const ProcessResult listed = RunProcess(ExecutableFolder() + u"\\wispc.exe",
                                         {u"list", u"--offline", installation_.windowsFolder},
                                         60000);
  ASSERT_EQ(listed.exitCode, 0u) << listed.errors;
  if (!IsWine()) GTEST_SKIP() << "Windows loads the hive itself and repairs or refuses damage";
  EXPECT_NE(listed.errors.find("SOFTWARE hive: 1 damaged record skipped; some entries may be "
                              "missing\r\n"),
            std::string::npos)
      << listed.errors;
}

// The installation lies in a folder below the drive's root: %SystemDrive% stays inside it,
// where C:\ is moved to as well.
TEST_F(OfflineTargetWineTest, WispcAnalyzeKeepsSystemDriveInsideTheInstallation) {
  WriteInstallation();
  const ProcessResult run =
      RunProcess(ExecutableFolder() + u"\\wispc.exe",
                 {u"analyze", u"--json", u"--offline", installation_.windowsFolder,
                  u"%SystemDrive%\\wisp-x.exe", u"C:\\wisp-x.exe"},
                 60000);
  ASSERT_EQ(run.exitCode, 0u) << run.errors;
  const std::string inside = ToUtf8(installation_.root) + "wisp-x.exe";
  std::string escaped;
  for (char c : inside) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  size_t found = 0;
  for (size_t at = run.output.find("\"targetPath\": \"" + escaped + "\""); at != std::string::npos;
       at = run.output.find("\"targetPath\": \"" + escaped + "\"", at + 1))
    ++found;
  EXPECT_EQ(found, 2u) << run.output;
}

// The names of the values in the running system's HKCU Run key.
std::vector<Text> CurrentUserRunValueNames() {
  std::vector<Text> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    DWORD chars = ARRAYSIZE(name);
    if (RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.emplace_back(reinterpret_cast<const char16_t*>(name), chars);
  }
  RegCloseKey(key);
  std::sort(names.begin(), names.end());
  return names;
}

// Every way a user asks for a change reaches the window of an offline analysis: each change
// command as a menu sends it, Space, Delete and a click on a switch in the list, and a drop.
// Any dialog that comes up would be answered with its first button. Neither the installation
// nor the running system's Run key may change, and no question may be asked.
TEST_F(OfflineTargetWineTest, NoChangeReachesTheInstallationFromTheWindow) {
  WriteInstallation();
  const FolderSnapshot before = SnapshotOf(tree_.root());
  const std::vector<Text> runValuesBefore = CurrentUserRunValueNames();

  ui::StartOptions options;
  options.offlineWindowsFolder = Wide(installation_.windowsFolder);
  std::unique_ptr<ui::Application> app =
      ui::StartApplication(GetModuleHandleW(nullptr), SW_SHOWNORMAL, options);
  ASSERT_NE(app, nullptr);
  ASSERT_NE(app->scan().offlineTarget(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return app->scan().IsSettled() && !app->refreshPending(); }, kSettleMs));
  HWND window = app->mainWindow();
  HWND list = app->list().window();
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  ASSERT_GT(rows, 0);

  static int dialogsShown = 0;
  dialogsShown = 0;
  const UINT_PTR answerer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    if (HWND dialog = FindWindowW(ui::kDialogClass, nullptr); dialog != nullptr) {
      ++dialogsShown;
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    }
    EndMenu();
  });

  const auto selectAll = [&] {
    LVITEMW item = {};
    item.state = LVIS_SELECTED;
    item.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
  };
  // Add, delete, enable or disable, delay, the registry jump (it writes Registry Editor's
  // key), copy path and the restart; the actions that only start other programs are left out.
  for (int command : {100, 101, 102, 104, 113, 115, 117}) {
    selectAll();
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    PumpFor(30);
  }
  selectAll();
  SetFocus(list);
  PostKey(list, VK_SPACE);
  PostKey(list, VK_DELETE);
  PumpFor(100);
  RECT cell = {LVIR_BOUNDS, ui::kSwitchColumn, 0, 0};
  ASSERT_TRUE(SendMessageW(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell)));
  const LPARAM onSwitch = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, onSwitch);
  PostMessageW(list, WM_LBUTTONUP, 0, onSwitch);
  PumpFor(100);
  const Text program = installation_.runEntries.front().targetPath;
  PostMessageW(window, WM_DROPFILES, MakeDropHandle({program, tree_.root()}), 0);
  PumpFor(200);
  EXPECT_EQ(app->transientMessage(), u"Offline analysis is read-only");
  KillTimer(nullptr, answerer);

  EXPECT_EQ(dialogsShown, 0) << "a change was asked about during an offline analysis";
  bool quit = false;
  PostMessageW(window, WM_CLOSE, 0, 0);
  PumpUntil([&] { return quit; }, 5000, &quit);
  app.reset();
  PumpFor(20);
  EXPECT_TRUE(SnapshotOf(tree_.root()) == before) << "the offline folder was changed";
  EXPECT_EQ(CurrentUserRunValueNames(), runValuesBefore) << "the running system was changed";
}

// The current folder of this process while it lives; the programs started meanwhile inherit it.
class CurrentFolder {
 public:
  explicit CurrentFolder(const Text& folder) {
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    previous_ = Utf16(previous);
    changed_ = SetCurrentDirectoryW(Wide(folder)) != 0;
  }
  ~CurrentFolder() { SetCurrentDirectoryW(Wide(previous_)); }
  bool changed() const { return changed_; }

 private:
  Text previous_;
  bool changed_ = false;
};

// The volume name (\\?\Volume{...}\) of drive C:, or empty where the system has none.
Text VolumeOfDriveC() {
  wchar_t name[64] = {};
  if (!GetVolumeNameForVolumeMountPointW(L"C:\\", name, ARRAYSIZE(name))) return Text();
  return Text(Utf16(name));
}

// wispc given the installation's folder in each form a user may type: relative to the current
// folder, relative to the current drive's root, and the \\?\ forms. Each lists the same
// entries, every one inside the installation and present.
TEST_F(OfflineTargetWineTest, WispcListsTheInstallationGivenInAnyForm) {
  WriteInstallation();
  const Text windows = installation_.windowsFolder;  // C:\wisp-offline-target\Windows
  ASSERT_TRUE(windows.size() > 3 && windows[1] == u':');
  const Text volume = VolumeOfDriveC();
  struct Form {
    const char* what;
    Text folder;
    Text prefix;  // what stands in place of C:\ in the listed paths
  };
  std::vector<Form> forms = {
      {"relative", u"Windows", u"C:\\"},
      {"relative with dots", u".\\Windows\\..\\Windows\\", u"C:\\"},
      {"root-relative", windows.substr(2), u"C:\\"},
      {"literal", u"\\\\?\\" + windows, u"\\\\?\\C:\\"},
  };
  const bool volumeReadable =
      !volume.empty() &&
      GetFileAttributesW(Wide(volume + windows.substr(3))) != INVALID_FILE_ATTRIBUTES;
  if (volumeReadable) forms.push_back({"volume", volume + windows.substr(3), volume});
  CurrentFolder current(tree_.root());
  ASSERT_TRUE(current.changed());
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    const ProcessResult run = RunProcess(ExecutableFolder() + u"\\wispc.exe",
                                         {u"list", u"--csv", u"--offline", form.folder}, 60000);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    const CsvTable table = ParseCsv(run.output);
    EXPECT_EQ(table.rows.size(), installation_.AllEntries().size()) << run.output;
    for (const test::ExpectedEntry& expected : installation_.AllEntries()) {
      SCOPED_TRACE(ToUtf8(expected.name));
      const auto* row = table.Find("name", ToUtf8(expected.name));
      ASSERT_NE(row, nullptr) << run.output;
      EXPECT_EQ(row->at("fileState"), "Present");
      EXPECT_TRUE(SameIgnoringCase(row->at("targetPath"),
                                   ToUtf8(form.prefix + expected.targetPath.substr(3))))
          << row->at("targetPath");
    }
  }
  if (!volumeReadable)
    GTEST_SKIP() << "Wine gives drive C: no volume name that opens (\\\\?\\Volume{...}\\): "
                 << ToUtf8(volume);
}

// wisp.exe given a relative folder opens the installation it names, and says which, in full.
TEST_F(OfflineTargetWineTest, TheWindowProgramOpensARelativeFolder) {
  const std::wstring wisp = WispPath();
  ASSERT_FALSE(wisp.empty()) << "WISP_WISP must name wisp.exe";
  WriteInstallation();
  CurrentFolder current(tree_.root());
  ASSERT_TRUE(current.changed());
  WispProcess process;
  ASSERT_TRUE(process.Start(wisp, L"Windows"));
  HWND window = process.WaitForMainWindow(10000);
  ASSERT_NE(window, nullptr);
  wchar_t title[512] = {};
  GetWindowTextW(window, title, ARRAYSIZE(title));
  EXPECT_EQ(Text(Utf16(title)), Text(Utf16(ExpectedTitleStart().c_str())) + u" - OFFLINE: " +
                                    installation_.windowsFolder + u" (read-only)");
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  ASSERT_TRUE(process.WaitForExit(10000));
  EXPECT_EQ(process.ExitCode(), 0u);
}

// Offline data that names another drive, or climbs out of the installation with .., is never
// judged by this machine's files.
TEST_F(OfflineTargetWineTest, PathsOutsideTheInstallationAreNotChecked) {
  WriteInstallation();
  const OfflineOpenResult opened = OpenOfflineTarget(installation_.windowsFolder);
  ASSERT_NE(opened.target, nullptr) << ToUtf8(opened.rejection);
  const PathVariables vars = OfflineVariables(*opened.target);
  // This machine's own notepad, reached by climbing out of the installation's folder, and the
  // installation's C:\ climbed above, which stays its own C:\.
  const Text climbing = u"%SystemRoot%\\..\\..\\windows\\system32\\notepad.exe";
  ASSERT_NE(GetFileAttributesW(Wide(installation_.windowsFolder + u"\\..\\..\\windows\\system32\\notepad.exe")),
            INVALID_FILE_ATTRIBUTES);
  EntryPtr climbed = CreateEntry(EntrySource::HklmRun);
  const CommandTarget analysed = AnalyzeCommandLine(climbing, vars);
  climbed->targetPath = analysed.targetPath;
  CheckEntryFile(*climbed, vars);
  EXPECT_EQ(climbed->outsideInstallation, 1) << ToUtf8(climbed->targetPath);
  EXPECT_EQ(climbed->fileState, FileState::Unknown);
  const CommandTarget fromC = AnalyzeCommandLine(u"C:\\..\\windows\\system32\\notepad.exe", vars);
  EXPECT_TRUE(EqualsIgnoreCase(fromC.targetPath,
                               installation_.root + u"windows\\system32\\notepad.exe"))
      << ToUtf8(fromC.targetPath);
  // Another drive that exists here.
  Text other;
  const DWORD drives = GetLogicalDrives();
  for (char16_t letter = u'D'; letter <= u'Z' && other.empty(); ++letter) {
    if ((drives & (1u << (letter - u'A'))) == 0) continue;
    const Text root = Text(1, letter) + u":\\";
    if (GetDriveTypeW(Wide(root)) == DRIVE_FIXED) other = root;
  }
  if (other.empty()) GTEST_SKIP() << "no fixed drive besides C: here";
  EntryPtr entry = CreateEntry(EntrySource::HklmRun);
  entry->targetPath = other;
  CheckEntryFile(*entry, vars);
  EXPECT_EQ(entry->outsideInstallation, 1);
  EXPECT_EQ(entry->fileState, FileState::Unknown);
  EXPECT_EQ(publisherText(*entry), u"outside the analysed installation: not checked");
  CheckEntryFile(*entry);  // the running system's own drive
  EXPECT_EQ(entry->fileState, FileState::Present);
}

// A real SYSTEM hive with a service whose ImagePath is longer than what is shown of it: the
// service is listed with the start of its command, cut and marked, not with an empty one.
TEST_F(OfflineTargetWineTest, ALongImagePathIsListedCutAndMarked) {
  const Text program = tree_.AddFile(u"Program Files\\Wisp Long\\long.exe");
  ASSERT_FALSE(program.empty());
  test::HiveKey software{u"ROOT", {}, {}};
  software.Key(u"Microsoft\\Windows\\CurrentVersion");
  test::HiveKey system{u"ROOT", {}, {}};
  system.Key(u"Select").SetDword(u"Current", 1);
  const Text image = u"\"C:\\Program Files\\Wisp Long\\long.exe\" -run " + Text(6000, u'x');
  system.Key(u"ControlSet001\\Services\\WispLong")
      .SetDword(u"Type", 0x10)
      .SetDword(u"Start", 2)
      .SetString(u"ImagePath", image, 2);
  const auto write = [&](const Text& relative, const std::vector<uint8_t>& bytes) {
    const Text path = tree_.AddFile(relative);
    platform::win32::UniqueFile file(CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                             nullptr) &&
           written == bytes.size();
  };
  ASSERT_TRUE(write(u"Windows\\System32\\config\\SOFTWARE", test::WriteHive(software)));
  ASSERT_TRUE(write(u"Windows\\System32\\config\\SYSTEM", test::WriteHive(system)));
  const OfflineOpenResult opened = OpenOfflineTarget(tree_.root() + u"\\Windows");
  ASSERT_NE(opened.target, nullptr) << ToUtf8(opened.rejection);
  EntryList list;
  ReadOfflineServices(list, *opened.target);
  ASSERT_EQ(list.entries.size(), 1u);
  const StartupEntry& entry = *list.entries[0];
  const uint32_t bytes = static_cast<uint32_t>((image.size() + 1) * sizeof(char16_t));
  EXPECT_EQ(entry.command, image.substr(0, 4096) +
                               FormatText(u" \x2026 (cut: the value holds %u bytes)", {bytes}));
  EXPECT_TRUE(EqualsIgnoreCase(entry.targetPath, program)) << ToUtf8(entry.targetPath);
  EXPECT_EQ(entry.fileState, FileState::Present);
}

// A real task file run by a user of the installation: its %APPDATA% is that user's, found by
// the name the task gives, and not that of Users\\Default.
TEST_F(OfflineTargetWineTest, AnOfflineTaskUsesItsOwnUsersPaths) {
  const Text program = tree_.AddFile(u"Users\\anna\\AppData\\Roaming\\Wisp\\tool.exe");
  ASSERT_FALSE(program.empty());
  const auto write = [&](const Text& relative, const std::vector<uint8_t>& bytes) {
    const Text path = tree_.AddFile(relative);
    platform::win32::UniqueFile file(CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                             nullptr) &&
           written == bytes.size();
  };
  const test::HiveKey empty{u"ROOT", {}, {}};
  ASSERT_TRUE(write(u"Windows\\System32\\config\\SOFTWARE", test::WriteHive(empty)));
  ASSERT_TRUE(write(u"Users\\anna\\NTUSER.DAT", test::WriteHive(empty)));
  const Text task =
      u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      u"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
      u"  <Principals><Principal id=\"Author\"><UserId>PC01\\anna</UserId></Principal></Principals>\r\n"
      u"  <Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>\r\n"
      u"  <Actions Context=\"Author\"><Exec><Command>%APPDATA%\\Wisp\\tool.exe</Command></Exec></Actions>\r\n"
      u"</Task>\r\n";
  const std::string utf8 = ToUtf8(task);
  ASSERT_TRUE(write(u"Windows\\System32\\Tasks\\WispAnnaTask",
                    std::vector<uint8_t>(utf8.begin(), utf8.end())));
  const OfflineOpenResult opened = OpenOfflineTarget(tree_.root() + u"\\Windows");
  ASSERT_NE(opened.target, nullptr) << ToUtf8(opened.rejection);
  ASSERT_EQ(opened.target->users.size(), 1u);
  EntryList list;
  RunInMultithreadedApartment([&] { ReadOfflineTasks(list, *opened.target); });
  ASSERT_EQ(list.entries.size(), 1u) << (list.errors.empty() ? "" : ToUtf8(list.errors[0]));
  EXPECT_TRUE(EqualsIgnoreCase(list.entries[0]->targetPath, program))
      << ToUtf8(list.entries[0]->targetPath);
  EXPECT_EQ(list.entries[0]->fileState, FileState::Present);
}

TEST_F(OfflineTargetWineTest, AFolderWithoutASoftwareHiveIsNotAWindowsFolder) {
  ASSERT_FALSE(tree_.AddFile(u"Windows\\System32\\config\\SYSTEM").empty());
  const OfflineOpenResult result = OpenOfflineTarget(tree_.root() + u"\\Windows");
  EXPECT_EQ(result.target, nullptr);
  EXPECT_EQ(result.rejection, kNotAWindowsFolderText);
}

TEST_F(OfflineTargetWineTest, TheRunningWindowsFolderIsRejected) {
  const Text windows = WindowsDirectory();
  ASSERT_FALSE(windows.empty());
  const Text config = windows + u"\\System32\\config";
  const Text software = config + u"\\SOFTWARE";
  // Wine keeps its registry elsewhere and has no config folder; a stand-in file is made there
  // for the test and removed again. Windows always has the real hive.
  bool madeFolder = false;
  bool madeFile = false;
  if (IsWine() && GetFileAttributesW(Wide(software)) == INVALID_FILE_ATTRIBUTES) {
    madeFolder = CreateDirectoryW(Wide(config), nullptr) != 0;
    HANDLE file = CreateFileW(Wide(software), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    madeFile = file != INVALID_HANDLE_VALUE;
    if (madeFile) CloseHandle(file);
  }
  Text upper = windows;
  for (char16_t& c : upper) c = UpperAscii(c);
  const OfflineOpenResult result = OpenOfflineTarget(upper + u"\\");
  if (madeFile) DeleteFileW(Wide(software));
  if (madeFolder) RemoveDirectoryW(Wide(config));
  EXPECT_EQ(result.target, nullptr);
  EXPECT_EQ(result.rejection, kRunningInstallationText);
}

}  // namespace
}  // namespace wisp::wine
