// The other registry places where Windows starts programs, in the prefix's real registry:
// values written with RegSetValueExW (in both views where the place has two), read by the
// readers through the real platform, listed by wispc --json with their category, and shown
// by the window under its System toggle with the change rules of each place.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/registry_places.h"
#include "platform/system_text.h"
#include "startup/registry_place_readers.h"
#include "ui_model/toolbar.h"
#include "wine/window_fixture.h"

namespace wisp::wine {
namespace {

using platform::win32::UniqueKey;

// Writes startup commands into ten registry places, checks them through the readers, the wispc
// command line and the window, and restores the registry afterwards. WritePlaces stores the values
// through WrittenValues and then fills expected_ with the entry that each place must produce, so
// it has to run before a reader, the child process or Start() looks at the registry. The tests
// walk that one table and compare names, locations, labels, categories or rows. Cleanup rests on
// the fixture's destruction: values_ undoes its writes in reverse order, including the value that
// the window test deletes and puts back.
constexpr wchar_t kPolicyRun[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
constexpr wchar_t kWindows[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
constexpr wchar_t kWinlogon[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
// The path ends in a section subkey, not in RunOnceEx itself. The readers put that last part in
// front of the value name, so the entry is called 0001\WispPlaceOnceEx.
constexpr wchar_t kOnceEx[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx\\0001";
constexpr wchar_t kTerminalRun[] =
    L"System\\CurrentControlSet\\Control\\Terminal Server\\Install\\Software\\Microsoft\\Windows\\"
    L"CurrentVersion\\Run";
// One component is one subkey with two values: its unnamed value gives the entry's name and
// StubPath gives the command.
constexpr wchar_t kComponent[] =
    L"Software\\Microsoft\\Active Setup\\Installed Components\\{0E5E7A51-0000-4000-8000-00000000AB01}";
// The last path component is the program whose start is redirected, and the expected entry name
// begins with it.
constexpr wchar_t kDebugged[] =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\wispplacehost.exe";
constexpr wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";

// The cast relies on wchar_t being 16 bits wide on Windows, the same size as char16_t.
Text TextOf(const wchar_t* text) { return Text(reinterpret_cast<const char16_t*>(text)); }

// The terminating NUL belongs to the data, because RegSetValueExW wants it counted in the size of
// a string value.
std::vector<uint8_t> StringData(const Text& text) { return test::Utf16Bytes(text, 1); }

// Values written into the real registry for the object's lifetime. A value that was there
// before gets its old type and bytes back; keys the object created are removed again.
class WrittenValues {
 public:
  WrittenValues() = default;
  WrittenValues(const WrittenValues&) = delete;
  WrittenValues& operator=(const WrittenValues&) = delete;
  // Undoes the writes last to first. If one value was set twice, the later record holds the
  // earlier test data and the earlier record holds the original, so only this order ends with the
  // original. It also leaves the record that created a key until the other values written to that
  // key are gone.
  ~WrittenValues() {
    for (auto it = written_.rbegin(); it != written_.rend(); ++it) {
      UniqueKey key;
      if (::RegOpenKeyExW(it->root, it->path.c_str(), 0, KEY_SET_VALUE | it->view, key.put()) ==
          ERROR_SUCCESS) {
        // Tests whether a value existed, not whether it had bytes: an old value of zero length is
        // written back as such, while an absent one is deleted.
        if (it->previous) {
          ::RegSetValueExW(key.get(), it->name.c_str(), 0, it->previousType,
                           it->previous->data(), static_cast<DWORD>(it->previous->size()));
        } else {
          ::RegDeleteValueW(key.get(), it->name.c_str());
        }
      }
      // The view has to be passed again, since the same path can mean a different key in the
      // 32-bit view.
      if (it->createdKey) ::RegDeleteKeyExW(it->root, it->path.c_str(), it->view, 0);
    }
  }

  // Saves the present state of the value before overwriting it. Returns false if the key cannot be
  // opened or created, in which case nothing is recorded, or if the value cannot be written.
  bool Set(HKEY root, const wchar_t* path, const wchar_t* name, DWORD type,
           const std::vector<uint8_t>& data, REGSAM view = KEY_WOW64_64KEY) {
    Written w;
    w.root = root;
    w.path = path;
    w.name = name;
    w.view = view;
    UniqueKey key;
    DWORD disposition = 0;
    // Query access is needed besides set access, because the old value is read through this same
    // handle.
    if (::RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE | view,
                          nullptr, key.put(), &disposition) != ERROR_SUCCESS)
      return false;
    // The disposition tells a new key from an existing one; an existing key must survive the
    // cleanup. For kComponent the first of its two writes creates the key and the second finds it
    // there.
    w.createdKey = disposition == REG_CREATED_NEW_KEY;
    DWORD size = 0;
    // The first call gives type and size, the second the bytes. If either fails, previous stays
    // empty and the destructor deletes the value instead of restoring it.
    if (::RegQueryValueExW(key.get(), name, nullptr, &w.previousType, nullptr, &size) ==
        ERROR_SUCCESS) {
      std::vector<uint8_t> bytes(size, 0);
      if (::RegQueryValueExW(key.get(), name, nullptr, &w.previousType, bytes.data(), &size) ==
          ERROR_SUCCESS)
        w.previous = std::move(bytes);
    }
    const bool stored = ::RegSetValueExW(key.get(), name, 0, type, data.data(),
                                         static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    // Recorded even when the write failed, so that a key created just above is still removed.
    written_.push_back(std::move(w));
    return stored;
  }

 private:
  struct Written {
    HKEY root = nullptr;
    std::wstring path;
    std::wstring name;
    REGSAM view = 0;
    bool createdKey = false;
    DWORD previousType = 0;
    // Empty when there was no value before; previousType has a meaning only when this is set.
    std::optional<std::vector<uint8_t>> previous;
  };
  std::vector<Written> written_;
};

// Looks in the 64-bit view, which is the default view of WrittenValues::Set. With `data` it also
// returns the raw bytes, terminator included, so that two readings can be compared exactly.
bool ValuePresent(HKEY root, const wchar_t* path, const wchar_t* name, std::vector<uint8_t>* data = nullptr) {
  UniqueKey key;
  if (::RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
    return false;
  DWORD size = 0;
  if (::RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return false;
  if (data != nullptr) {
    data->assign(size, 0);
    if (::RegQueryValueExW(key.get(), name, nullptr, nullptr, data->data(), &size) != ERROR_SUCCESS)
      return false;
    // The second query reports the size it really wrote, which may be smaller than the buffer.
    data->resize(size);
  }
  return true;
}

// One entry the places must show.
struct Expected {
  EntrySource source;
  Text name;
  // The key path without its root; the root is checked separately against PlaceRoot.
  Text location;
  Text valueName;
  bool present;  // its file is on disk
};

class RegistryPlacesWineTest : public WindowTest {
 protected:
  // Stores a value for each place and then describes the resulting entries. The commands differ in
  // their arguments, but those that start tool_ must all resolve to that one path.
  void WritePlaces() {
    tool_ = signed_->path();
    const Text command = u"\"" + tool_ + u"\"";
    ASSERT_TRUE(values_.Set(HKEY_CURRENT_USER, kPolicyRun, L"WispPlaceUserPolicy", REG_SZ,
                            StringData(command + u" /u")));
    ASSERT_TRUE(values_.Set(HKEY_LOCAL_MACHINE, kPolicyRun, L"WispPlacePolicy", REG_SZ,
                            StringData(command + u" /m")));
    ASSERT_TRUE(values_.Set(HKEY_CURRENT_USER, kWindows, L"Load", REG_SZ, StringData(command)));
    ASSERT_TRUE(values_.Set(HKEY_CURRENT_USER, kWinlogon, L"Shell", REG_SZ, StringData(command)));
    // The leading bars are part of the stored command, not of the program path: the entry's target
    // is still expected to be tool_.
    ASSERT_TRUE(values_.Set(HKEY_LOCAL_MACHINE, kOnceEx, L"WispPlaceOnceEx", REG_SZ,
                            StringData(u"||" + command + u" /ex")));
    // The 32-bit view, as a 32-bit installer writes it: below WOW6432Node.
    ASSERT_TRUE(values_.Set(HKEY_LOCAL_MACHINE, kOnceEx, L"WispPlaceOnceEx32", REG_SZ,
                            StringData(command + u" /ex32"), KEY_WOW64_32KEY));
    ASSERT_TRUE(values_.Set(HKEY_LOCAL_MACHINE, kTerminalRun, L"WispPlaceTerminal", REG_SZ,
                            StringData(command + u" /ts")));
    ASSERT_TRUE(values_.Set(HKEY_LOCAL_MACHINE, kComponent, L"", REG_SZ,
                            StringData(u"WispPlace Active Setup")));
    ASSERT_TRUE(values_.Set(HKEY_LOCAL_MACHINE, kComponent, L"StubPath", REG_EXPAND_SZ,
                            StringData(command + u" /stub")));
    ASSERT_TRUE(values_.Set(HKEY_LOCAL_MACHINE, kDebugged, L"Debugger", REG_SZ, StringData(command)));
    // BootExecute keeps what the prefix has and gets one program more.
    Text items = u"autocheck autochk *";
    // A REG_MULTI_SZ is a run of NUL-terminated strings closed by one more NUL. Each item gets its
    // own NUL here, and Utf16Bytes adds the closing one.
    items += u'\0';
    items += u"wispplacenative /x";
    items += u'\0';
    ASSERT_TRUE(values_.Set(HKEY_LOCAL_MACHINE, kSessionManager, L"BootExecute", REG_MULTI_SZ,
                            test::Utf16Bytes(items, 1)));

    const Text once = TextOf(kOnceEx);
    // For the 32-bit RunOnceEx value the location spells out WOW6432Node, although the value was
    // written through kOnceEx with the 32-bit view. BootExecute expects the added item alone,
    // under its own text, and as a program without a file on disk.
    expected_ = {
        {EntrySource::HkcuPolicyRun, u"WispPlaceUserPolicy", TextOf(kPolicyRun), u"WispPlaceUserPolicy", true},
        {EntrySource::HklmPolicyRun, u"WispPlacePolicy", TextOf(kPolicyRun), u"WispPlacePolicy", true},
        {EntrySource::HkcuWindowsLoadRun, u"Load", TextOf(kWindows), u"Load", true},
        {EntrySource::HkcuWinlogon, u"Shell", TextOf(kWinlogon), u"Shell", true},
        {EntrySource::HklmRunOnceEx, u"0001\\WispPlaceOnceEx", once, u"WispPlaceOnceEx", true},
        {EntrySource::HklmRunOnceEx32, u"0001\\WispPlaceOnceEx32",
         u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx\\0001",
         u"WispPlaceOnceEx32", true},
        {EntrySource::TerminalServerRun, u"WispPlaceTerminal", TextOf(kTerminalRun), u"WispPlaceTerminal", true},
        {EntrySource::HklmActiveSetup, u"WispPlace Active Setup", TextOf(kComponent), u"StubPath", true},
        {EntrySource::HklmDebugger, u"wispplacehost.exe is replaced by " + command,
         TextOf(kDebugged), u"Debugger", true},
        {EntrySource::BootExecute, u"wispplacenative /x", TextOf(kSessionManager), u"BootExecute", false},
    };
  }

  // Needs the table that WritePlaces fills, and a source that is in it: an unlisted source gets
  // the first row.
  const Expected& ExpectedOf(EntrySource source) const {
    for (const Expected& e : expected_)
      if (e.source == source) return e;
    return expected_.front();
  }
  // Compares the text of column 0 and returns the first match, or -1 when no row shows the name.
  // Row numbers change when rows are hidden or shown, so callers look them up again after each
  // change.
  int RowOfName(const Text& name) const {
    for (int row = 0; row < RowCount(); ++row)
      if (CellText(row, 0) == name) return row;
    return -1;
  }
  // Searches the scan's entries rather than the visible rows. The pointer belongs to the scan, so
  // the tests fetch it again after an action.
  const StartupEntry* EntryOf(const Text& name) const {
    for (const EntryPtr& entry : app_->scan().entries())
      if (entry->name == name) return entry.get();
    return nullptr;
  }

  // GoogleTest builds a new fixture for each test, so each one writes the places afresh and has
  // them restored when this member is destroyed.
  WrittenValues values_;
  Text tool_;
  std::vector<Expected> expected_;
};

TEST_F(RegistryPlacesWineTest, TheReadersFindEveryPlaceInTheRealRegistry) {
  WritePlaces();
  EntryList list;
  ReadRegistryPlaces(list);
  EXPECT_TRUE(list.errors.empty()) << ToUtf8(list.errors.front());
  for (const Expected& want : expected_) {
    SCOPED_TRACE(ToUtf8(want.name));
    const StartupEntry* found = nullptr;
    // Source and name must both match, because a command may be listed under more than one source.
    for (const EntryPtr& entry : list.entries)
      if (entry->source == want.source && entry->name == want.name) found = entry.get();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->location, want.location);
    EXPECT_EQ(found->valueName, want.valueName);
    EXPECT_EQ(found->rootKey, PlaceRoot(want.source));
    if (want.present) {
      EXPECT_TRUE(EqualsIgnoreCase(found->targetPath, tool_)) << ToUtf8(found->targetPath);
      EXPECT_EQ(found->fileState, FileState::Present);
    }
  }
  // Under Wine the 32-bit policy key and Image File Execution Options are the 64-bit keys
  // themselves: their values are listed once.
  const Text debugged = ExpectedOf(EntrySource::HklmDebugger).name;
  for (const EntryPtr& entry : list.entries) {
    EXPECT_FALSE(entry->source == EntrySource::HklmPolicyRun32 && entry->name == u"WispPlacePolicy");
    EXPECT_FALSE(entry->source == EntrySource::HklmDebugger32 && entry->name == debugged);
  }
}

TEST_F(RegistryPlacesWineTest, WispcListsEveryPlaceWithItsCategory) {
  WritePlaces();
  const ProcessResult run = RunProcess(ExecutableFolder() + u"\\wispc.exe", {u"list", u"--json"}, 60000);
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exitCode, 0u) << run.errors;
  for (const Expected& want : expected_) {
    SCOPED_TRACE(ToUtf8(want.name));
    // One entry object per line.
    std::string name = ToUtf8(want.name);
    std::string escaped;
    // The names are searched for in their JSON form: 0001\WispPlaceOnceEx appears with a doubled
    // backslash, and the quotes in the debugger's name appear as \".
    for (char c : name) {
      if (c == '\\' || c == '"') escaped += '\\';
      escaped += c;
    }
    const size_t at = run.output.find("\"name\": \"" + escaped + "\"");
    ASSERT_NE(at, std::string::npos) << run.output;
    // Cuts out the line around the match. With newlines at 10 and 50 it takes 39 characters from
    // 11. On a first line rfind gives npos, and start + 1 wraps round to 0.
    const size_t start = run.output.rfind('\n', at);
    const std::string line = run.output.substr(start + 1, run.output.find('\n', at) - start - 1);
    EXPECT_NE(line.find("\"sourceLabel\": \"" + ToUtf8(SourceLabel(want.source, u"")) + "\""),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"category\": \"" + ToUtf8(Text(SourceCategory(want.source))) + "\""),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"valueName\": \"" + ToUtf8(want.valueName) + "\""), std::string::npos)
        << line;
  }
}

TEST_F(RegistryPlacesWineTest, TheWindowShowsThemUnderSystemWithTheirChangeRules) {
  WritePlaces();
  // Started after the places are written, so that they are there for the window's scan.
  Start();
  for (const Expected& want : expected_) {
    SCOPED_TRACE(ToUtf8(want.name));
    EXPECT_GE(RowOfName(want.name), 0);
  }
  // The System toggle hides them all and shows them again.
  int systemButton = -1;
  // The button is found by its command, so the test does not depend on its position in the
  // toolbar.
  for (int i = 0; i < ui::kToolbarButtonCount; ++i)
    if (ui::kToolbarTable[i].commandId == ui::kCommandShowSystem) systemButton = i;
  ASSERT_GE(systemButton, 0);
  Click(Button(systemButton));
  EXPECT_FALSE(app_->rows().showSystem);
  for (const Expected& want : expected_) EXPECT_LT(RowOfName(want.name), 0) << ToUtf8(want.name);
  Click(Button(systemButton));
  EXPECT_TRUE(app_->rows().showSystem);
  ASSERT_GE(RowOfName(u"Shell"), 0);

  // A changed Winlogon value is a problem that is never switched off here: Space does nothing
  // and the toolbar says why.
  SetFocus(list());
  SelectOnly(RowOfName(u"Shell"));
  // Taken after the selection, since the context describes the selected entry.
  ui::CommandContext context = app_->commandContext();
  EXPECT_FALSE(ui::isCommandAvailable(ui::kCommandToggle, context));
  EXPECT_FALSE(ui::isCommandAvailable(ui::kCommandDelete, context));
  EXPECT_EQ(ui::ToolbarTooltipText(ui::kToggleButton, context),
            Text(SwitchOffRefusal(EntrySource::HkcuWinlogon)));
  PostKey(list(), VK_SPACE);
  PostKey(list(), VK_DELETE);
  // Nothing is expected to happen, so there is no condition to wait for; the pause gives the
  // posted keys time to be handled before the value is checked.
  PumpFor(200);
  EXPECT_TRUE(ValuePresent(HKEY_CURRENT_USER, kWinlogon, L"Shell"));
  ASSERT_NE(EntryOf(u"Shell"), nullptr);
  EXPECT_TRUE(EntryOf(u"Shell")->enabled);

  // A debugger is switched off and back on byte for byte.
  const Text debugged = ExpectedOf(EntrySource::HklmDebugger).name;
  // The stored bytes are kept before switching off, because that deletes the value and switching
  // on must bring back exactly these.
  std::vector<uint8_t> before;
  ASSERT_TRUE(ValuePresent(HKEY_LOCAL_MACHINE, kDebugged, L"Debugger", &before));
  SelectOnly(RowOfName(debugged));
  PostKey(list(), VK_SPACE);
  PumpUntil([&] { return !ValuePresent(HKEY_LOCAL_MACHINE, kDebugged, L"Debugger"); }, 3000);
  EXPECT_FALSE(ValuePresent(HKEY_LOCAL_MACHINE, kDebugged, L"Debugger"));
  Settle();
  ASSERT_NE(EntryOf(debugged), nullptr);
  // The entry stays in the scan after its value is gone, which is what gives the next click a row
  // to switch back on.
  EXPECT_TRUE(EntryOf(debugged)->removedThisSession);
  ClickSwitch(RowOfName(debugged));
  PumpUntil([&] { return ValuePresent(HKEY_LOCAL_MACHINE, kDebugged, L"Debugger"); }, 3000);
  std::vector<uint8_t> after;
  ASSERT_TRUE(ValuePresent(HKEY_LOCAL_MACHINE, kDebugged, L"Debugger", &after));
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace wisp::wine
