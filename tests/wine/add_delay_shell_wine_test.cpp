// The delay, add and shell-action flows in this process against the real system under Wine:
// files dropped through a real drop handle become real Run values and a real Startup
// shortcut, Registry Editor's "LastKey" is written in the real registry and refused while a
// window of its class exists, a path reaches the real clipboard, and a delay whose logon task
// Wine cannot make leaves the Run value exactly as it was. Programs the flows would start
// (Registry Editor) are recorded here instead of run.
#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include "platform/win32/plain_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "changes/add_programs.h"
#include "changes/command_flows.h"
#include "changes/delay.h"
#include "changes/recording_host.h"
#include "changes/shell_actions.h"
#include "platform/desktop_shell.h"
#include "platform/file_handles.h"
#include "platform/processes.h"
#include "platform/shell_links.h"
#include "platform/system_text.h"
#include "platform/win32/handle_owners.h"
#include "wine/drop_files.h"
#include "wine/prefix_entries.h"
#include "wine/wine_support.h"

namespace wisp::changes {
namespace {

using testing::RecordingHost;
using wine::Utf16;
using wine::Wide;

// The tests set up real input in the user's registry, the Startup folder or a scratch tree, hand
// it to a flow through a RecordingHost, and read the outcome back with direct Win32 calls. The
// Changes2WineTest fixture installs the real platform services with the process service swapped
// for RecordedStarts, so a flow changes the real system but starts nothing. Tests note the values
// and files they create in runValues_ and startupFiles_, and the fixture's destructor removes them
// even when an assertion ended the test early. The file dialog tests stand apart: a second thread
// shows a modal dialog while the test thread finds it by polling and drives it with window
// messages.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const Text kScratch = u"C:\\wisp-add-delay-shell-wine";

// Shell starts, recorded rather than run: a real Registry Editor would stay open and refuse
// every later jump.
class RecordedStarts final : public platform::Processes {
 public:
  // Keeps only a reference, so the real service must outlive this object.
  explicit RecordedStarts(platform::Processes& real) : real_(real) {}
  intptr_t ShellExecute(uintptr_t, const std::u16string& verb, const std::u16string& file,
                        const std::u16string&, const std::u16string&, int32_t) override {
    // Verb and file are joined by one blank, so a start with an empty verb is recorded with a
    // leading blank, as in " C:\windows\regedit.exe".
    starts.push_back(verb + u" " + file);
    // ShellExecute reports success by a value above 32, so the calling flow goes on as if the
    // program had started.
    return 42;
  }
  uint32_t ShellExecuteEx(const platform::ShellExecuteRequest& request) override {
    starts.push_back(request.verb + u" " + request.file);
    return 0;
  }
  uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) override {
    // Queries go to the real service, since they start nothing and the flows need true answers.
    return real_.GetModuleFileName(buffer, capacity);
  }
  uint32_t GetCurrentUserSid(std::u16string* sid) override { return real_.GetCurrentUserSid(sid); }
  std::vector<Text> starts;

 private:
  platform::Processes& real_;
};

// A string value of HKCU's Run key as stored (its bytes), or nullopt.
std::optional<std::vector<uint8_t>> RunValueBytes(const Text& name, DWORD* type = nullptr) {
  // Two calls are made: the first passes no buffer and only learns the size, the second fetches
  // the data.
  DWORD size = 0;
  DWORD kind = 0;
  // RRF_NOEXPAND returns a REG_EXPAND_SZ value with its variables as stored; without it the bytes
  // compared would be those of the expanded text.
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, Wide(name), RRF_RT_ANY | RRF_NOEXPAND, &kind,
                     nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<uint8_t> data(size);
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, Wide(name), RRF_RT_ANY | RRF_NOEXPAND, &kind,
                     data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The second call may report fewer bytes than the first asked for, so the rest is cut off and
  // cannot show up as extra zeros in a comparison.
  data.resize(size);
  // Written only on success; after nullopt the caller's variable still holds what it held before.
  if (type != nullptr) *type = kind;
  return data;
}

// The stored bytes read as UTF-16 text, two bytes to a character. Nullopt means that the value
// could not be read, while a value of no bytes gives an empty text.
std::optional<Text> RunCommand(const Text& name) {
  std::optional<std::vector<uint8_t>> bytes = RunValueBytes(name);
  if (!bytes) return std::nullopt;
  Text text(reinterpret_cast<const char16_t*>(bytes->data()), bytes->size() / 2);
  // At most one terminator is dropped, so a second one would stay in the text and fail a
  // comparison.
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// Failures are ignored, so this can clear leftovers before a test as well as tidy up after it,
// whether or not the value exists.
void DeleteRunValue(const Text& name) {
  platform::win32::UniqueKey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                      key.put()) == ERROR_SUCCESS)
    ::RegDeleteValueW(key.get(), Wide(name));
}

class Changes2WineTest : public ::testing::Test {
 protected:
  // The initializers run in the order the members are declared, so platform_ is already built when
  // starts_ asks for the current process service.
  Changes2WineTest() : scratch_(kScratch), starts_(*platform::Current().processes) {
    platform::Services services = platform::Current();
    services.processes = &starts_;
    // Taken before Install, while the current set still holds the real process service. Taken
    // afterwards, it would make the destructor put back a set that points at starts_, which is
    // about to go.
    previous_ = platform::Current();
    platform::Install(services);
    host.mainWindow = 0;  // the clipboard opens for this task; shell windows have no parent
  }
  // The body runs before the members are destroyed, so starts_ is out of the installed services
  // before it ceases to exist.
  ~Changes2WineTest() override {
    for (const Text& name : runValues_) DeleteRunValue(name);
    for (const Text& path : startupFiles_) ::DeleteFileW(Wide(path));
    platform::Install(previous_);
  }
  // Only notes the names for the destructor. A test that needs the values absent at its start must
  // also call DeleteRunValue.
  void ForgetRunValues(std::initializer_list<Text> names) { runValues_.insert(runValues_.end(), names); }

  // Must stay the first member: the ones below are built after it and destroyed before it, and
  // starts_ refers to a service that was current once it was built.
  wine::ScopedWin32Platform platform_;
  wine::ScratchTree scratch_;
  RecordedStarts starts_;
  platform::Services previous_;
  RecordingHost host;
  std::vector<Text> runValues_;
  // Full paths to delete at the end. A path with no file is harmless, so both the old and the new
  // place of a moved file may be listed.
  std::vector<Text> startupFiles_;
};

// Five dropped items give three values. The program dropped twice gets a second name ending in "
// (2)", the shortcut is stored as its target and arguments under the link's own name, and the
// folder and the text file are only counted.
TEST_F(Changes2WineTest, DroppedFilesBecomeRunValues) {
  const Text app = scratch_.AddFile(u"WispDropApp.exe");
  const Text folder = scratch_.AddFolder(u"WispDropFolder");
  const Text text = scratch_.AddFile(u"notes.txt");
  const Text tool = scratch_.AddFile(u"Tool Dir\\tool.exe");
  ASSERT_FALSE(app.empty() || folder.empty() || text.empty() || tool.empty());
  const Text link = kScratch + u"\\WispDropLink.lnk";
  // The target's folder has a blank in its name, so the command must quote the path and put the
  // arguments after the closing quote: "C:\wisp-add-delay-shell-wine\Tool Dir\tool.exe" -min --x.
  ASSERT_EQ(platform::Shortcuts().Save(link, tool, u"-min --x", u""), platform::hresult::kOk);
  ForgetRunValues({u"WispDropApp", u"WispDropApp (2)", u"WispDropLink"});
  // Values left by an interrupted run would change the names given out: with WispDropApp already
  // taken, the first drop could not have the plain name.
  for (const Text& name : runValues_) DeleteRunValue(name);

  HandleDroppedFiles(host, MakeDropHandle({app, app, link, folder, text}));

  EXPECT_EQ(RunCommand(u"WispDropApp"), Quoted(app));
  EXPECT_EQ(RunCommand(u"WispDropApp (2)"), Quoted(app));
  EXPECT_EQ(RunCommand(u"WispDropLink"), Quoted(tool) + u" -min --x");
  // One message covers both refused items, rather than one for each.
  EXPECT_EQ(host.transientMessages,
            std::vector<Text>{u"2 items ignored (folders and unsupported files)"});
  EXPECT_TRUE(host.messages.empty());
  // The three new entries are selected together in one step, not one after another as they are
  // added.
  ASSERT_EQ(host.selectedKeys.size(), 1u);
  EXPECT_EQ(host.selectedKeys[0].size(), 3u);
}

TEST_F(Changes2WineTest, DroppedShortcutWithAVariableInItsTarget) {
  const Text link = kScratch + u"\\WispDropVariable.lnk";
  ASSERT_EQ(platform::Shortcuts().Save(link, u"%ProgramFiles%\\Wisp Tool\\tool.exe", u"-min", u""),
            platform::hresult::kOk);
  int32_t result = -1;
  // The link is read back first, because what was really stored decides whether the rest of the
  // test means anything.
  std::unique_ptr<platform::ShellLink> loaded = platform::Shortcuts().Load(link, &result);
  ASSERT_NE(loaded, nullptr);
  char16_t raw[1024] = {};
  (void)loaded->GetRawPath(raw, 1024);
  // Only a target stored with its variable intact can show that the drop expands it; a path
  // already altered on saving would test something else.
  if (Text(raw) != u"%ProgramFiles%\\Wisp Tool\\tool.exe")
    GTEST_SKIP() << "Wine stores a %VARIABLE% target as a path below the current folder: "
                 << ToUtf8(raw);
  ForgetRunValues({u"WispDropVariable"});
  DeleteRunValue(u"WispDropVariable");
  HandleDroppedFiles(host, MakeDropHandle({link}));
  Text programFiles;
  // The expected path is expanded here at run time, so the test does not depend on where Program
  // Files lies.
  ASSERT_TRUE(ExpandEnvironment(u"%ProgramFiles%", &programFiles));
  // With %ProgramFiles% as C:\Program Files, the value is "C:\Program Files\Wisp Tool\tool.exe"
  // -min. The test never creates that program, so the value is expected without the target
  // existing.
  EXPECT_EQ(RunCommand(u"WispDropVariable"), Quoted(programFiles + u"\\Wisp Tool\\tool.exe") + u" -min");
}

TEST_F(Changes2WineTest, StartupFolderVariantWritesARealShortcut) {
  const Text app = scratch_.AddFile(u"App Dir\\WispStartupApp.exe");
  ASSERT_FALSE(app.empty());
  const Text startup = KnownFolder(platform::known_folder::kStartup);
  ASSERT_FALSE(startup.empty());
  const Text shortcut = startup + u"\\WispStartupApp.lnk";
  ::DeleteFileW(Wide(shortcut));
  // Noted before the drop, so that a failed assertion further down still leads to its removal.
  startupFiles_.push_back(shortcut);

  // Shift held as the drop is handled, and the Startup folder chosen from the menu.
  BYTE keys[256] = {};
  // SetKeyboardState replaces the whole table of 256 keys for this thread, so the present state is
  // read first and only one byte of it is changed.
  ASSERT_TRUE(::GetKeyboardState(keys));
  // The high bit of a key's byte marks the key as held down.
  keys[VK_SHIFT] = 0x80;
  ASSERT_TRUE(::SetKeyboardState(keys));
  // Set before the drop, because the flow asks for the menu choice while HandleDroppedFiles is
  // still running.
  host.menuAnswer = kMenuAddToStartupFolder;
  HandleDroppedFiles(host, MakeDropHandle({app}));
  // Released before the next assertion, which may leave the test: the key state belongs to the
  // thread, and later tests run on the same one.
  keys[VK_SHIFT] = 0;
  ::SetKeyboardState(keys);
  ASSERT_EQ(host.menus.size(), 1u) << "Shift offers the choice";

  // The shortcut is read with the shell's own object instead of platform::Shortcuts, so an error
  // shared by that service's saving and loading could not hide here.
  platform::win32::ComPtr<IShellLinkW> link;
  ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, link.putVoid())));
  platform::win32::ComPtr<IPersistFile> file;
  ASSERT_TRUE(SUCCEEDED(link.As(&file)));
  // Loading also proves that the file stands in the Startup folder under the expected name.
  ASSERT_TRUE(SUCCEEDED(file->Load(Wide(shortcut), STGM_READ)));
  wchar_t text[MAX_PATH] = {};
  // SLGP_RAWPATH gives the path as stored, without expanding variables in it.
  ASSERT_TRUE(SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)));
  // Compared in lower case, since Windows paths ignore case and the shell may return other letters
  // than were saved.
  EXPECT_EQ(ToLower(Utf16(text)), ToLower(app));
  ASSERT_TRUE(SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)));
  // The shortcut starts the program in the program's own folder, here the scratch tree's "App
  // Dir".
  EXPECT_EQ(ToLower(Utf16(text)), ToLower(ParentFolder(app)));
  ASSERT_TRUE(SUCCEEDED(link->GetArguments(text, MAX_PATH)));
  EXPECT_EQ(Text(Utf16(text)), u"");
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Added to Startup folder"});
}

// Adds care for one real value, LastKey, which belongs to the user: it is read when the fixture is
// built and put back when it ends, so the tests may write or delete it freely.
class LastKeyWineTest : public Changes2WineTest {
 protected:
  LastKeyWineTest() { saved_ = Read(); }
  ~LastKeyWineTest() override {
    // Absent and empty are different states, so a value that did not exist at the start is deleted
    // again rather than written as empty text.
    if (saved_) {
      Write(*saved_);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, Wide(Text(kRegistryEditorKey)), L"LastKey");
    }
  }
  static std::optional<Text> Read() {
    wchar_t buffer[2048] = {};
    // The size is given in bytes, 4096 for the 2048 characters. RegGetValueW terminates the text
    // it returns, so the buffer can be read as a string.
    DWORD bytes = sizeof(buffer);
    if (::RegGetValueW(HKEY_CURRENT_USER, Wide(Text(kRegistryEditorKey)), L"LastKey",
                       RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS)
      return std::nullopt;
    return Text(Utf16(buffer));
  }
  // The byte count includes the terminator: "Computer\HKEY_USERS" has 19 characters and is stored
  // as (19 + 1) * 2 = 40 bytes.
  static void Write(const Text& value) {
    ::RegSetKeyValueW(HKEY_CURRENT_USER, Wide(Text(kRegistryEditorKey)), L"LastKey", REG_SZ,
                      Wide(value), static_cast<DWORD>((value.size() + 1) * 2));
  }
  // A 32-bit HKLM Run entry, current.
  void SelectHklm32Entry() {
    // The entry exists only in the host's list and no such value is put in the registry; the jump
    // works from its root key and location.
    EntryPtr entry = CreateEntry(EntrySource::HklmRun32);
    entry->name = u"Tool";
    entry->rootKey = platform::kLocalMachine;
    entry->location = Text(RunKeyPath(EntrySource::HklmRun32));
    // The list takes the entry over, so its fields must be set before this and the local pointer
    // must not be used after it.
    host.scan.AppendEntry(std::move(entry));
    host.Select({host.scan.entries().size() - 1});
  }
  std::optional<Text> saved_;
};

TEST_F(LastKeyWineTest, JumpWritesTheRealLastKey) {
  // The entry comes from the 32-bit view, which the full registry tree shows as the WOW6432Node
  // branch, so the jump must spell the path that way.
  const Text key =
      u"HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
  struct Case {
    const char* label;
    std::optional<Text> stored;
    Text expected;
  };
  // The jump keeps whatever stands before the root key in the old value. "Mon
  // ordinateur\HKEY_CURRENT_USER\Software" supplies "Mon ordinateur\", a value that begins with
  // HKEY_CURRENT_USER supplies nothing, and without an old value "Computer\" is used.
  const Case cases[] = {
      {"none present", std::nullopt, u"Computer\\" + key},
      {"another root-node name kept", Text(u"Mon ordinateur\\HKEY_CURRENT_USER\\Software"),
       u"Mon ordinateur\\" + key},
      {"a bare root path", Text(u"HKEY_CURRENT_USER\\Software"), key},
  };
  SelectHklm32Entry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, Wide(Text(kRegistryEditorKey)), L"LastKey");
    // The delete above removes what the previous case's jump wrote, so a case without a stored
    // text really begins with no value.
    if (c.stored) Write(*c.stored);
    // Cleared for each case, because the comparison below expects exactly one start.
    starts_.starts.clear();
    JumpToRegistryEntry(host);
    EXPECT_EQ(Read(), c.expected);
    EXPECT_EQ(starts_.starts, std::vector<Text>{u" " + WindowsDirectory() + u"\\regedit.exe"});
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(LastKeyWineTest, JumpIsRefusedWhileARegistryEditorWindowExists) {
  Write(u"Computer\\HKEY_USERS");
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  // The jump recognises Registry Editor by this window class, so a plain window of the test's own
  // can stand in for it.
  windowClass.lpszClassName = L"RegEdit_RegEdit";
  ASSERT_NE(::RegisterClassW(&windowClass), 0);
  // Created without WS_VISIBLE, so nothing appears on screen; the jump is refused because the
  // window exists, not because it can be seen.
  HWND window = ::CreateWindowExW(0, L"RegEdit_RegEdit", L"Registry Editor", WS_POPUP, 0, 0, 10,
                                  10, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  SelectHklm32Entry();
  JumpToRegistryEntry(host);
  ::DestroyWindow(window);
  ::UnregisterClassW(L"RegEdit_RegEdit", ::GetModuleHandleW(nullptr));

  // Checked only once the window and its class are gone. A failed ASSERT returns at once, and a
  // window left behind would make later jumps refuse too.
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, u"Registry Editor is open");
  // The old value must survive, which shows that the refusal comes before anything is written.
  EXPECT_EQ(Read(), Text(u"Computer\\HKEY_USERS"));
  EXPECT_TRUE(starts_.starts.empty());
}

TEST_F(Changes2WineTest, CopyPathReachesTheRealClipboard) {
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->name = u"Tool";
  // The path holds blanks and a letter outside ASCII, so a copy through a narrow code page could
  // show as a difference.
  entry->targetPath = u"C:\\Program Files\\Wisp \u00e9 Tool\\tool.exe";
  host.scan.AppendEntry(std::move(entry));
  host.Select({0});
  CopyEntryPath(host);
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Path copied to clipboard"});
  ASSERT_TRUE(::OpenClipboard(nullptr));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  Text copied;
  // Without Unicode text on the clipboard, copied stays empty and the comparison fails instead of
  // a null pointer being read.
  if (data != nullptr) {
    // The clipboard keeps ownership of the memory, so the text is copied out while it is locked
    // and before the clipboard is closed.
    copied = Utf16(static_cast<const wchar_t*>(::GlobalLock(data)));
    ::GlobalUnlock(data);
  }
  ::CloseClipboard();
  EXPECT_EQ(ToUtf8(copied), ToUtf8(u"C:\\Program Files\\Wisp \u00e9 Tool\\tool.exe"));
}

TEST_F(Changes2WineTest, DelayWhoseTaskCannotBeMadeLeavesTheValueAsItWas) {
  // An unterminated REG_EXPAND_SZ: any rewrite would show in its bytes.
  const Text command = u"\"%SystemRoot%\\notepad.exe\" /wisp";
  platform::win32::UniqueKey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  std::vector<uint8_t> padded(reinterpret_cast<const uint8_t*>(command.data()),
                              reinterpret_cast<const uint8_t*>(command.data() + command.size()));
  // Copied before the padding is added: these are the exact bytes the value should hold, and their
  // count is the size passed on writing.
  const std::vector<uint8_t> stored = padded;
  // RegSetValueExW takes in a zero character that directly follows string data, even when the
  // given size leaves it out. A nonzero character placed there keeps the stored value
  // unterminated.
  padded.insert(padded.end(), {0xFF, 0xFF});
  ASSERT_EQ(::RegSetValueExW(key.get(), L"WispDelayWine", 0, REG_EXPAND_SZ, padded.data(),
                             static_cast<DWORD>(stored.size())),
            ERROR_SUCCESS);
  ForgetRunValues({u"WispDelayWine"});

  // The scan reads the registry, so it must run after the value has been written.
  host.scan.Refresh();
  StartupEntry* entry = nullptr;
  for (const EntryPtr& listed : host.scan.entries())
    if (listed->name == u"WispDelayWine") entry = listed.get();
  ASSERT_NE(entry, nullptr);
  // The pointer is borrowed from the scan's list, so the list must not be rebuilt between here and
  // the flow that uses the selection.
  host.selected = {entry};
  host.focused = entry;
  // What the creation itself answers here; nothing may have been registered by it.
  Text path;
  // The creation is called once directly to learn which error this system gives; the message the
  // flow shows is then checked against that code.
  const int32_t created = CreateDelayedTask(*entry, 30, &path);
  if (!wine::IsWine() && platform::hresult::Succeeded(created))
    GTEST_SKIP() << "this system makes logon tasks; the failure path is Wine's";
  ASSERT_FALSE(platform::hresult::Succeeded(created))
      << "Wine's Task Scheduler makes no logon trigger";

  // Supplied ahead of the call, because the flow asks its question while DelaySelectedEntry is
  // running.
  host.dialogAnswers = {1};
  DelaySelectedEntry(host);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, u"Could not create task");
  EXPECT_EQ(ToUtf8(host.messages[0].text),
            ToUtf8(ErrorText(ReduceWin32Hresult(static_cast<uint32_t>(created))) +
                   u". Nothing was changed."));
  DWORD type = 0;
  // Bytes and type are both compared: a rewrite as REG_SZ with the same text would show in the
  // type alone.
  EXPECT_EQ(RunValueBytes(u"WispDelayWine", &type), stored);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_TRUE(host.transientMessages.empty());
}

// The exit code of `script` run by the system's command interpreter, or -1.
int RunScript(const Text& script) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  // The script's path is quoted because the Startup folder's path has a blank in it, in "Start
  // Menu"; unquoted, cmd would take the part before the blank as the command.
  std::wstring commandLine = L"\"" + std::wstring(system) + L"\\cmd.exe\" /c \"" +
                             std::wstring(Wide(script)) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
  // constant.
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info))
    return -1;
  ::CloseHandle(info.hThread);
  DWORD code = 0;
  // The exit code is read only if the process ended within 20 seconds; from a running process it
  // would be 259, STILL_ACTIVE, and look like a result.
  const bool ended = ::WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

// A file that cannot be opened gives no bytes, just as an empty file does. The callers compare
// with a script that has content, so a missing file still fails them.
std::vector<uint8_t> FileBytes(const Text& path) {
  std::vector<uint8_t> bytes;
  platform::win32::UniqueFile file;
  file.reset(::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr));
  if (!file) return bytes;
  uint8_t buffer[4096];
  DWORD read = 0;
  // At the end of a file ReadFile succeeds with zero bytes read, so success alone would not end
  // the loop.
  while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
    bytes.insert(bytes.end(), buffer, buffer + read);
  return bytes;
}

// A script in the user's Startup folder is the program itself: delaying it moves it into
// Wisp's own folder, where it still runs; a task that cannot be made (as under Wine) puts it
// back, byte for byte and runnable.
TEST_F(Changes2WineTest, DelayingAScriptKeepsItsBytesRunnable) {
  // A known folder can have a path without being on disk, so it is created next; if it is already
  // there, that call simply fails and nothing changes.
  const Text startup = wine::KnownFolderPath(FOLDERID_Startup);
  ASSERT_FALSE(startup.empty());
  ::CreateDirectoryW(Wide(startup), nullptr);
  const Text script = startup + u"\\WispDelayed.cmd";
  // The unusual exit code 7 proves that this script ran to its end, which a plain 0 or cmd's usual
  // 1 for an error would not.
  const std::string text = "@echo off\r\nexit /b 7\r\n";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  {
    // The inner scope closes the file before the script runs; opened with no sharing, it could not
    // be read by cmd while this handle lives.
    platform::win32::UniqueFile file;
    // CREATE_NEW fails if a file of that name is already there, so the test stops rather than
    // overwriting it.
    file.reset(::CreateFileW(Wide(script), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                            nullptr));
  }
  startupFiles_.push_back(script);
  // A first run in the original place gives the result that the later runs are measured against.
  ASSERT_EQ(RunScript(script), 7);

  host.scan.Refresh();
  StartupEntry* entry = nullptr;
  for (const EntryPtr& listed : host.scan.entries())
    if (listed->location == script) entry = listed.get();
  ASSERT_NE(entry, nullptr);

  // The move itself, for real: into Wisp's folder, where the script runs as it ran, and back.
  Text moved;
  ASSERT_EQ(MoveIntoDelayedFolder(*entry, &moved), 0u);
  // Noted as soon as the new path is known, so a failure in the checks below does not leave the
  // script in Wisp's folder.
  startupFiles_.push_back(moved);
  EXPECT_EQ(ToUtf8(moved), ToUtf8(DelayedFilesFolder(EntrySource::UserStartupFolder) +
                                  u"\\WispDelayed.cmd"));
  EXPECT_EQ(::GetFileAttributesW(Wide(script)), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(FileBytes(moved), bytes);
  EXPECT_EQ(RunScript(moved), 7);
  // Moved back by hand, because the entry must again describe a script that lies where the scan
  // found it when the whole flow runs below.
  ASSERT_EQ(platform::FileIo().MoveFile(moved, script), 0u);

  host.selected = {entry};
  host.focused = entry;
  Text path;
  const int32_t created = CreateDelayedTask(*entry, 30, &path);
  if (!wine::IsWine() && platform::hresult::Succeeded(created))
    GTEST_SKIP() << "this system makes logon tasks; the failure path is Wine's";
  ASSERT_FALSE(platform::hresult::Succeeded(created))
      << "Wine's Task Scheduler makes no logon trigger";
  host.dialogAnswers = {1};
  DelaySelectedEntry(host);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, u"Could not create task");
  EXPECT_EQ(ToUtf8(host.messages[0].text),
            ToUtf8(ErrorText(ReduceWin32Hresult(static_cast<uint32_t>(created))) +
                   u". Nothing was changed."));
  // The checks above covered the move itself; these cover its undoing inside the flow, which must
  // restore the script and leave no copy behind.
  EXPECT_EQ(FileBytes(script), bytes) << "put back where it was";
  EXPECT_EQ(::GetFileAttributesW(Wide(moved)), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(RunScript(script), 7);
}

// A caller may reach these shell functions by name or by number; equal addresses show that both
// ways lead to the same code.
TEST(ShellOrdinalsWineTest, NamedExportsAreTheOrdinalFunctions) {
  HMODULE shell = ::GetModuleHandleW(L"shell32.dll");
  if (shell == nullptr) shell = ::LoadLibraryW(L"shell32.dll");
  ASSERT_NE(shell, nullptr);
  struct Export {
    const char* name;
    WORD ordinal;
  };
  for (const Export& e : {Export{"ILCreateFromPathW", 190}, Export{"ILFree", 155},
                          Export{"SHObjectProperties", 178}}) {
    SCOPED_TRACE(e.name);
    FARPROC byName = ::GetProcAddress(shell, e.name);
    // MAKEINTRESOURCEA puts the number where the name pointer would be, which GetProcAddress reads
    // as an ordinal.
    FARPROC byOrdinal = ::GetProcAddress(shell, MAKEINTRESOURCEA(e.ordinal));
    // Checked before the comparison, because two failed lookups would both be null and count as
    // equal.
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
  }
}

}  // namespace
}  // namespace wisp::changes

namespace wisp::changes {
namespace {

// The first top-level dialog of this process that is visible, or null.
HWND VisibleDialogOfThisProcess() {
  // EnumWindows passes a single value to its callback, so the process to look for and the window
  // found travel together behind one pointer.
  struct Search {
    DWORD process;
    HWND found;
  } search{::GetCurrentProcessId(), nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        wchar_t name[16] = {};
        ::GetClassNameW(window, name, 16);
        // EnumWindows lists windows of other programs too, so the process is compared; otherwise
        // the tests could send their commands to a stranger's dialog. "#32770" is the system's
        // window class for dialog boxes.
        if (process == s->process && ::IsWindowVisible(window) &&
            std::wstring(name) == L"#32770") {
          s->found = window;
          // Stops at the first match. EnumWindows then returns FALSE as well, so its result says
          // nothing about failure and is not used.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(FileDialogWineTest, CancelledDialogGivesNoPaths) {
  wine::ScopedWin32Platform platform;
  // Shared with the dialog's thread, which may outlive the test if the dialog never closes.
  struct Shared {
    int32_t result = 0;
    // A marker text, so the last check can tell a list left alone from one that was cleared or
    // filled.
    std::vector<Text> paths = {u"untouched"};
    std::atomic<bool> finished{false};
  };
  auto shared = std::make_shared<Shared>();
  // The dialog belongs to a thread of its own apartment, as the window's thread would be; this
  // thread cancels it once it is up, as the user would.
  std::thread owner([shared] {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    platform::FileDialogRequest request;
    request.title = u"Add program to startup";
    request.filters = {{u"Programs and shortcuts", u"*.exe;*.lnk"}, {u"All files", u"*.*"}};
    request.addedOptions = platform::file_dialog_option::kAllowMultiSelect |
                           platform::file_dialog_option::kFileMustExist;
    shared->result = platform::Desktop().PickFiles(request, &shared->paths);
    ::CoUninitialize();
    // Set last, once the result and the paths are in place.
    shared->finished = true;
  });
  bool shown = false;
  Text title;
  // Up to 200 rounds with a pause of 50 ms, so the dialog has about ten seconds to appear and
  // close.
  for (int i = 0; i < 200 && !shared->finished; ++i) {
    if (HWND dialog = VisibleDialogOfThisProcess()) {
      // The title is read only on the first sighting, before any cancel has been posted; in later
      // rounds the window may already be closing.
      if (!shown) {
        wchar_t text[64] = {};
        ::GetWindowTextW(dialog, text, 64);
        title = Utf16(text);
      }
      // The cancel is posted again in each round that still finds the dialog, in case an early one
      // came before it was ready. Posting, unlike sending, never makes this thread wait for the
      // dialog's.
      shown = true;
      ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    ::Sleep(50);
  }
  if (!shared->finished) {
    // FAIL returns from the test, and destroying a thread that is still joinable would end the
    // whole process.
    owner.detach();  // a dialog that does not close must not hang the run
    FAIL() << "the dialog did not close";
  }
  owner.join();
  ASSERT_TRUE(shown) << "the dialog came up";
  EXPECT_EQ(ToUtf8(title), "Add program to startup");
  EXPECT_EQ(shared->result, platform::kDialogCancelled);
  EXPECT_EQ(shared->paths, std::vector<Text>{u"untouched"});
}


// The save dialog, with a name typed into its file-name box and accepted, gives that path; the
// default extension is added to a name typed without one.
TEST(FileDialogWineTest, SaveDialogGivesTheTypedPathWithItsExtension) {
  wine::ScopedWin32Platform platform;
  // Provides the folder that the typed path names, and a fresh one, so no existing file brings up
  // the overwrite question.
  wine::ScratchTree tree(u"C:\\wisp-save-dialog");
  struct Shared {
    int32_t result = 0;
    Text path = u"untouched";
    std::atomic<bool> finished{false};
  };
  auto shared = std::make_shared<Shared>();
  std::thread owner([shared] {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    platform::FileSaveRequest request;
    request.title = u"Save list";
    request.filters = {{u"Startup list (*.json)", u"*.json"}};
    // Differs from the name typed later, so the result shows whether the typed text or this
    // suggestion was used.
    request.fileName = u"Startup entries.json";
    request.defaultExtension = u"json";
    request.addedOptions = platform::file_dialog_option::kOverwritePrompt;
    shared->result = platform::Desktop().PickSaveFile(request, &shared->path);
    ::CoUninitialize();
    shared->finished = true;
  });
  bool typed = false;
  Text title;
  for (int i = 0; i < 200 && !shared->finished; ++i) {
    // Unlike the cancelling loop, this one acts once: after the name has been accepted, later
    // rounds only wait for the thread to finish.
    if (HWND dialog = VisibleDialogOfThisProcess(); dialog != nullptr && !typed) {
      wchar_t text[64] = {};
      ::GetWindowTextW(dialog, text, 64);
      title = Utf16(text);
      // EnumChildWindows also visits children of children, so the box is found even when it sits
      // inside another control.
      HWND edit = nullptr;
      ::EnumChildWindows(
          dialog,
          [](HWND child, LPARAM found) -> BOOL {
            wchar_t name[16] = {};
            ::GetClassNameW(child, name, 16);
            // Hidden edit controls are passed over, and the first visible one is taken as the
            // file-name box.
            if (_wcsicmp(name, L"Edit") != 0 || !::IsWindowVisible(child)) return TRUE;
            *reinterpret_cast<HWND*>(found) = child;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&edit));
      // The box may not exist yet in an early round, and then the next round tries again. The text
      // is sent, which waits until it is set, and only then is OK posted, so the dialog cannot
      // accept the old name.
      if (edit != nullptr) {
        ::SendMessageW(edit, WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(L"C:\\wisp-save-dialog\\before"));
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        typed = true;
      }
    }
    ::Sleep(50);
  }
  if (!shared->finished) {
    owner.detach();  // a dialog that does not close must not hang the run
    FAIL() << "the dialog did not close";
  }
  owner.join();
  ASSERT_TRUE(typed) << "the dialog came up with a file-name box";
  EXPECT_EQ(ToUtf8(title), "Save list");
  EXPECT_EQ(shared->result, 0);
  // The typed "before" has no extension, so the default "json" is added and gives "before.json".
  EXPECT_EQ(ToUtf8(shared->path), "C:\\wisp-save-dialog\\before.json");
}

}  // namespace
}  // namespace wisp::changes
