// The change flows against the real registry and folders under Wine, with another process
// changing the entry between the scan and the click: reg.exe writes or deletes the Run value;
// and a Startup file written again after the scan. Deleting refuses what changed and leaves it as it is
// now; switching off holds the value as it is at the click and gives it back byte for byte.
// A Startup file that only a literal path can name (NUL.lnk, "tool.") is refused with its own
// text and left in place, and a program named NUL.exe is not added.
#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include <vector>

#include "changes/add_programs.h"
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

const Text kRunKey = u"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class AsListedWineTest : public testing::Test {
 protected:
  AsListedWineTest() {
    window_.reset(::CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr));
    host.mainWindow = reinterpret_cast<uintptr_t>(window_.get());
  }

  StartupEntry* Find(TextView name) {
    for (const EntryPtr& entry : host.scan.entries())
      if (entry->name == name) return entry.get();
    return nullptr;
  }
  StartupEntry* FindPath(TextView location) {
    for (const EntryPtr& entry : host.scan.entries())
      if (EqualsIgnoreCase(entry->location, location)) return entry.get();
    return nullptr;
  }
  void Select(StartupEntry* entry) {
    host.selected = {entry};
    host.focused = entry;
    host.messages.clear();
    host.transientMessages.clear();
  }
  // Another process, as another program would: reg.exe of the prefix.
  static void Reg(const std::vector<Text>& arguments) {
    const Text reg = RealSystemDirectory() + u"\\reg.exe";
    ProcessResult result = RunProcess(reg, arguments);
    // Wine has been seen to refuse a process start now and then; a second start tells that
    // apart from a reg.exe that cannot run at all.
    if (!result.started) result = RunProcess(reg, arguments);
    ASSERT_TRUE(result.started) << ToUtf8(reg) << ": " << ::GetLastError();
    ASSERT_EQ(result.exitCode, 0u) << result.output << result.errors;
  }
  void ExpectOnlyMessage(const Text& title, const Text& text) {
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(ToUtf8(host.messages[0].title), ToUtf8(title));
    EXPECT_EQ(ToUtf8(host.messages[0].text), ToUtf8(text));
  }

  static void DestroyWindowNow(HWND window) { ::DestroyWindow(window); }
  ScopedWin32Platform platform_;
  Owner<HWND, DestroyWindowNow> window_;
  RecordingHost host;
};

TEST_F(AsListedWineTest, AValueAnotherProcessRewritesIsNotDeletedButHeldAsItIsWhenSwitchedOff) {
  const Text name = u"WispWineAsListed";
  WrittenRunValues written;
  ASSERT_TRUE(written.SetString(kRunKeyPlaces[0], name, u"C:\\windows\\notepad.exe"));
  host.scan.Refresh();
  ASSERT_NE(Find(name), nullptr);
  Select(Find(name));
  const Text now = u"%SystemRoot%\\regedit.exe /now";
  Reg({u"add", kRunKey, u"/v",
       name, u"/t", u"REG_EXPAND_SZ", u"/d", now, u"/f"});
  DWORD type = 0;
  std::vector<uint8_t> written_by_reg;
  ASSERT_TRUE(ReadRunValue(kRunKeyPlaces[0], name, &type, &written_by_reg));
  ASSERT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));

  // The list still shows notepad: deleting refuses, and the value stays as reg.exe wrote it.
  host.dialogAnswers = {1};
  DeleteSelectedEntries(host);
  ExpectOnlyMessage(u"Could not delete entry",
                    u"\u201C" + name +
                        u"\u201D was changed since it was listed; refresh (F5) to see it as it "
                        u"is now. It was not deleted.");
  std::vector<uint8_t> after;
  ASSERT_TRUE(ReadRunValue(kRunKeyPlaces[0], name, &type, &after));
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(after, written_by_reg);

  // Switched off from the same stale row: what is held is the value of the click.
  host.scan.ClearEntries();
  host.selected.clear();
  host.focused = nullptr;
  host.scan.Refresh();
  StartupEntry* listed = Find(name);
  ASSERT_NE(listed, nullptr);
  Select(listed);
  Reg({u"add", kRunKey, u"/v",
       name, u"/t", u"REG_SZ", u"/d", u"C:\\windows\\write.exe /click", u"/f"});
  std::vector<uint8_t> atClick;
  ASSERT_TRUE(ReadRunValue(kRunKeyPlaces[0], name, &type, &atClick));
  ToggleSelectedEntries(host);
  ASSERT_TRUE(host.messages.empty()) << ToUtf8(host.messages[0].text);
  EXPECT_FALSE(ReadRunValue(kRunKeyPlaces[0], name, &type, &after));
  StartupEntry* held = Find(name);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->removedThisSession);
  EXPECT_EQ(held->command, u"C:\\windows\\write.exe /click");
  Select(held);
  ToggleSelectedEntries(host);
  ASSERT_TRUE(host.messages.empty()) << ToUtf8(host.messages[0].text);
  ASSERT_TRUE(ReadRunValue(kRunKeyPlaces[0], name, &type, &after));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(after, atClick);

  // Deleted by another process after the scan: nothing to delete, and it says so.
  host.scan.Refresh();
  Select(Find(name));
  Reg({u"delete", kRunKey, u"/v",
       name, u"/f"});
  host.dialogAnswers = {1};
  DeleteSelectedEntries(host);
  ExpectOnlyMessage(u"Could not delete entry",
                    u"\u201C" + name + u"\u201D is no longer in its Run key. It was not deleted.");
  EXPECT_TRUE(host.transientMessages.empty());
}

TEST_F(AsListedWineTest, AStartupFileWrittenAgainAfterTheScanIsNotDeleted) {
  const Text folder = KnownFolder(platform::known_folder::kStartup);
  ASSERT_FALSE(folder.empty());
  ::SHCreateDirectoryExW(nullptr, Wide(folder), nullptr);
  const Text path = folder + u"\\Wisp Wine Rewritten.cmd";
  struct Cleanup {
    Text path;
    ~Cleanup() { ::DeleteFileW(Wide(path)); }
  } cleanup{path};
  {
    platform::win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    const char listed[] = "@echo listed\r\n";
    DWORD done = 0;
    ASSERT_TRUE(::WriteFile(file.get(), listed, sizeof listed - 1, &done, nullptr));
    const FILETIME old{0x22222222u, 0x01D70000u};
    ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &old));
  }
  host.scan.Refresh();
  StartupEntry* entry = FindPath(path);
  ASSERT_NE(entry, nullptr);
  Select(entry);
  // Written again after the scan, as an installer would: other bytes, a new time.
  {
    platform::win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    const char written[] = "@echo written again by another program\r\n";
    DWORD done = 0;
    ASSERT_TRUE(::WriteFile(file.get(), written, sizeof written - 1, &done, nullptr));
  }
  const Text name = entry->name;  // the entry goes with the refresh after the command
  host.dialogAnswers = {1};
  DeleteSelectedEntries(host);
  ExpectOnlyMessage(u"Could not delete entry",
                    u"\u201C" + name +
                        u"\u201D was changed since it was listed; refresh (F5) to see it as it "
                        u"is now. It was not deleted.");
  EXPECT_NE(::GetFileAttributesW(Wide(path)), INVALID_FILE_ATTRIBUTES) << "still there";
}

// A file made through a literal path under a name that the ordinary path of it does not reach.
TEST_F(AsListedWineTest, AStartupFileNamedAsADeviceOrWithATrailingDotIsRefusedAndStays) {
  const Text folder = KnownFolder(platform::known_folder::kStartup);
  ASSERT_FALSE(folder.empty());
  ::SHCreateDirectoryExW(nullptr, Wide(folder), nullptr);
  struct Case {
    Text fileName;
    Text why;
  } const cases[] = {
      {u"NUL.lnk", u"names the device NUL, not a file: Windows keeps that name for the device, "
                   u"with any extension."},
      {u"Wisp Wine tool.", u"cannot be reached by its name: Windows drops the dot or blank at "
                           u"the end of \u201CWisp Wine tool.\u201D and looks for another name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.fileName));
    const Text literal = u"\\\\?\\" + folder + u"\\" + c.fileName;
    platform::win32::UniqueFile file(::CreateFileW(Wide(literal), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      GTEST_SKIP() << "Wine could not create " << ToUtf8(literal) << " (" << ::GetLastError()
                   << "); the refusal is shown against the fake";
    }
    file.reset();
    struct Cleanup {
      Text path;
      ~Cleanup() { ::DeleteFileW(Wide(path)); }
    } cleanup{literal};
    host.scan.ClearEntries();
    host.scan.Refresh();
    const Text path = folder + u"\\" + c.fileName;
    StartupEntry* entry = FindPath(path);
    if (entry == nullptr) {
      GTEST_SKIP() << "Wine's folder listing does not give " << ToUtf8(c.fileName)
                   << " by that name; the refusal is shown against the fake";
    }
    const Text expected = u"\u201C" + entry->name + u"\u201D: " + path + u" " + c.why;
    Select(entry);
    host.dialogAnswers = {1};
    DeleteSelectedEntries(host);
    ExpectOnlyMessage(u"Could not delete entry", expected + u" It was not deleted.");
    host.scan.Refresh();
    entry = FindPath(path);
    ASSERT_NE(entry, nullptr) << "still listed";
    Select(entry);
    ToggleSelectedEntries(host);
    ExpectOnlyMessage(u"Could not change entry", expected + u" It was not switched off.");
    host.scan.Refresh();
    entry = FindPath(path);
    ASSERT_NE(entry, nullptr) << "still listed";
    Select(entry);
    host.dialogAnswers = {1};
    DelaySelectedEntry(host);
    ExpectOnlyMessage(u"Could not delay entry", expected + u" Nothing was changed.");
    EXPECT_NE(::GetFileAttributesW(Wide(literal)), INVALID_FILE_ATTRIBUTES) << "still there";
  }
}

// The user's Startup folder removed while a file of it is held: switching it on makes the
// folder again and puts the file back.
TEST_F(AsListedWineTest, AHeldFileWhoseStartupFolderWentComesBackIntoItMadeAgain) {
  const Text folder = KnownFolder(platform::known_folder::kStartup);
  ASSERT_FALSE(folder.empty());
  ::SHCreateDirectoryExW(nullptr, Wide(folder), nullptr);
  const Text path = folder + u"\\Wisp Wine Refolded.cmd";
  struct Cleanup {
    Text path;
    ~Cleanup() {
      ::DeleteFileW(Wide(path));
      ::SHCreateDirectoryExW(nullptr, Wide(ParentFolder(path)), nullptr);
    }
  } cleanup{path};
  const std::vector<uint8_t> bytes = {'@', 'e', 'c', 'h', 'o', ' ', 'b', 'a', 'c', 'k'};
  {
    platform::win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD done = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done,
                            nullptr));
  }
  host.scan.Refresh();
  ASSERT_NE(FindPath(path), nullptr);
  Select(FindPath(path));
  ToggleSelectedEntries(host);
  ASSERT_TRUE(host.messages.empty()) << ToUtf8(host.messages[0].text);
  if (!::RemoveDirectoryW(Wide(folder))) {
    const DWORD error = ::GetLastError();
    Select(FindPath(path));
    ToggleSelectedEntries(host);  // given back before the skip
    GTEST_SKIP() << "the Startup folder of the prefix holds other files (" << error
                 << "); the folder made again is shown against the fake";
  }
  Select(FindPath(path));
  ToggleSelectedEntries(host);
  ASSERT_TRUE(host.messages.empty()) << ToUtf8(host.messages[0].text);
  EXPECT_EQ(host.transientMessages.back(), u"Enabled");
  platform::win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << "put back into its folder, made again";
  std::vector<uint8_t> back(64);
  DWORD read = 0;
  ASSERT_TRUE(::ReadFile(file.get(), back.data(), static_cast<DWORD>(back.size()), &read, nullptr));
  back.resize(read);
  EXPECT_EQ(back, bytes);
}

// A program dropped on the window whose name is a device's is not added to startup.
TEST_F(AsListedWineTest, AProgramNamedAsADeviceIsNotAdded) {
  const Text folder = u"C:\\wisp-wine-reserved";
  ::CreateDirectoryW(Wide(folder), nullptr);
  const Text literal = u"\\\\?\\" + folder + u"\\NUL.exe";
  platform::win32::UniqueFile file(::CreateFileW(Wide(literal), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) GTEST_SKIP() << "Wine could not create " << ToUtf8(literal) << " (" << ::GetLastError() << ")";
  file.reset();
  struct Cleanup {
    Text path, folder;
    ~Cleanup() {
      ::DeleteFileW(Wide(path));
      ::RemoveDirectoryW(Wide(folder));
    }
  } cleanup{literal, folder};
  const Text path = folder + u"\\NUL.exe";
  if (::GetFileAttributesW(Wide(path)) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "Wine gives no attributes for " << ToUtf8(path)
                 << ", so the drop counts it as a missing file; the refusal is shown against the "
                    "fake";
  }
  changes::AddPrograms(host, {path}, changes::AddTarget::RunKey);
  ExpectOnlyMessage(u"Could not add",
                    u"\u201CNUL.exe\u201D: " + path +
                        u" names the device NUL, not a file: Windows keeps that name for the "
                        u"device, with any extension. It was not added.");
  DWORD type = 0;
  std::vector<uint8_t> data;
  EXPECT_FALSE(ReadRunValue(kRunKeyPlaces[0], u"NUL", &type, &data));
}

}  // namespace
}  // namespace wisp::wine
