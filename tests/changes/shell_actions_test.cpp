// The shell actions over the fake, proven by what the fake's shell, desktop and clipboard were
// asked: Explorer, the prompt, the property sheet, the copied path, the web search, the jump
// into Registry Editor with its "LastKey" rules and its refusal, and the donation page.
#include "changes/shell_actions.h"

#include "changes/changes_fixture.h"
#include "changes/command_flows.h"
#include "support/fake/fake_desktop_shell.h"
#include "test_bytes.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;
using platform::fake::ShellStart;

// Default target of the entries made by Current. Its folder has a blank in its name, and the
// command prompt test expects that folder whole and without a closing backslash.
const Text kTool = u"C:\\Program Files\\Tool\\tool.exe";

// Every test here puts one entry in front of the host, calls an action, and then reads what the
// fake recorded. The fake's records add up within a test, so a test that calls actions more than
// once compares counts.
class ShellActionsTest : public ChangesTest {
 protected:
  // An entry of `source` with the tool as its target, listed, selected and focused.
  StartupEntry& Current(EntrySource source, Text name = u"Tool", Text target = kTool) {
    EntryPtr made = CreateEntry(source);
    made->name = std::move(name);
    made->targetPath = std::move(target);
    // The state follows from the target text alone and no file is looked up, so an entry whose
    // file does not exist still counts as Present here. A test that wants Missing sets it on the
    // returned reference.
    made->fileState = made->targetPath.empty() ? FileState::NoFile : FileState::Present;
    // Only Run key entries get a root and a location. For other sources the location stays as
    // CreateEntry left it, so a test that needs one, such as the service jump, sets it itself.
    if (IsRunKeySource(source)) {
      made->rootKey = RunKeyRoot(source);
      made->location = Text(RunKeyPath(source));
    }
    StartupEntry& entry = Keep(std::move(made));
    // The selection is replaced, not extended, so the next action sees just this entry even when
    // Current is called several times in a test. The host takes the focused entry as current only
    // if it is also in the selection, which is why both are set.
    host.selected = {&entry};
    host.focused = &entry;
    return entry;
  }
  std::vector<ShellStart> Starts() { return fake->processes().ShellStarts(); }
  // Reads back what a jump stored, or nullopt when the value does not exist. A wrong type or a
  // missing NUL is reported as a failure here, so each test that reads a stored value checks these
  // as well.
  std::optional<Text> LastKey() {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!fake->RegistryValueOf(platform::kCurrentUser, kRegistryEditorKey, u"LastKey", &type,
                               &data))
      return std::nullopt;
    EXPECT_EQ(type, platform::reg_type::kString);
    Text text;
    EXPECT_TRUE(test::StoredString(data, &text)) << "stored with its NUL";
    return text;
  }
};

TEST_F(ShellActionsTest, OpenFileLocationSelectsTheFileInExplorer) {
  Current(EntrySource::HkcuRun);
  OpenFileLocation(host);
  EXPECT_EQ(fake->desktop().OpenedFolders(), std::vector<Text>{kTool});
  EXPECT_EQ(fake->desktop().LiveItemIdListCount(), 0) << "the item list is freed";
  // A target that is gone gives no item list, and nothing opens.
  Current(EntrySource::HkcuRun, u"Gone", u"C:\\Gone\\gone.exe");
  // Current marked this entry Present because its target text is not empty, so its file state
  // cannot be what stops the action.
  OpenFileLocation(host);
  Current(EntrySource::HkcuRun, u"None", u"");
  OpenFileLocation(host);
  // The one folder is from the first call; neither the missing file nor the empty target added
  // another.
  EXPECT_EQ(fake->desktop().OpenedFolders().size(), 1u);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ShellActionsTest, CommandPromptOpensInTheTargetsFolder) {
  Current(EntrySource::UserStartupFolder);
  OpenCommandPromptHere(host);
  const std::vector<ShellStart> starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  // The prompt is recorded as a plain start, while the jump to Registry Editor is expected as an
  // extended one.
  EXPECT_FALSE(starts[0].extended);
  EXPECT_EQ(starts[0].request.parent, host.mainWindow);
  EXPECT_EQ(starts[0].request.verb, u"open");
  EXPECT_TRUE(EqualsIgnoreCase(starts[0].request.file, u"C:\\Windows\\System32\\cmd.exe"))
      << "by its full path: " << ToUtf8(starts[0].request.file);
  EXPECT_EQ(starts[0].request.parameters, u"");
  // The folder is the target up to its last backslash: C:\Program Files\Tool\tool.exe gives
  // C:\Program Files\Tool.
  EXPECT_EQ(starts[0].request.folder, u"C:\\Program Files\\Tool");
  EXPECT_EQ(starts[0].request.show, platform::shell_execute::kShowNormal);
}

TEST_F(ShellActionsTest, PropertiesOfAPresentFile) {
  StartupEntry& entry = Current(EntrySource::Services, u"Svc");
  ShowFileProperties(host);
  const auto sheets = fake->desktop().PropertySheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].window, host.mainWindow);
  EXPECT_EQ(sheets[0].type, 2u);  // SHOP_FILEPATH
  EXPECT_EQ(sheets[0].name, kTool);
  // The selection points at this same entry, so the change is seen by the next call without
  // selecting again. The sheet count must then stay at one.
  entry.fileState = FileState::Missing;
  ShowFileProperties(host);
  EXPECT_EQ(fake->desktop().PropertySheets().size(), 1u);
}

TEST_F(ShellActionsTest, CopyPathPutsTheTargetOnTheClipboard) {
  Current(EntrySource::TaskScheduler);
  CopyEntryPath(host);
  EXPECT_EQ(Clipboard(), kTool);
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Path copied to clipboard"});

  fake->FailCall(Call::OpenClipboard, platform::error::kAccessDenied);
  Current(EntrySource::TaskScheduler, u"Other", u"C:\\Other\\other.exe");
  CopyEntryPath(host);
  EXPECT_EQ(Clipboard(), kTool);
  EXPECT_EQ(host.transientMessages,
            (std::vector<Text>{u"Path copied to clipboard",
                               u"The path could not be copied to the clipboard"}));
}

TEST_F(ShellActionsTest, WebSearchForTheFileNameElseTheEntrysName) {
  struct Case {
    const char* label;
    Text name;
    Text target;
    Text address;
  };
  // The search term is the part of the target after its last backslash, the whole target if it has
  // none, or the entry's name if there is no target. In the second case the blank becomes +, the
  // letter Ü becomes its two UTF-8 bytes %C3%9C, and a real + becomes %2B so that it is not read
  // as a blank.
  const Case cases[] = {
      {"file name of the target", u"My App", u"C:\\Program Files\\My App\\app.exe",
       u"https://www.google.com/search?q=app.exe"},
      {"no target: the name, blanks and letters encoded", u"Mein Übel+Tool", u"",
       u"https://www.google.com/search?q=Mein+%C3%9Cbel%2BTool"},
      {"a target without a folder", u"X", u"shell:startup", u"https://www.google.com/search?q=shell%3Astartup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Current(EntrySource::HkcuRun, c.name, c.target);
    // Starts from earlier cases are still in the list, so each case checks that exactly one was
    // added.
    const size_t before = Starts().size();
    SearchWeb(host);
    const std::vector<ShellStart> starts = Starts();
    ASSERT_EQ(starts.size(), before + 1);
    EXPECT_EQ(starts.back().request.verb, u"open");
    EXPECT_EQ(ToUtf8(starts.back().request.file), ToUtf8(c.address));
    EXPECT_EQ(starts.back().request.folder, u"");
    EXPECT_EQ(starts.back().request.show, platform::shell_execute::kShowNormal);
  }
}

TEST_F(ShellActionsTest, ThisBuildHasNoDonationPage) {
  EXPECT_EQ(SearchBaseAddress(), u"https://www.google.com");
  EXPECT_EQ(DonationPageAddress(), u"");
  EXPECT_FALSE(HasDonationPage());
  OpenDonationPage(host);
  EXPECT_TRUE(Starts().empty());
}

TEST_F(ShellActionsTest, JumpWritesLastKeyAndStartsRegistryEditor) {
  // A 32-bit machine Run entry, so the expected path goes through WOW6432Node. No LastKey was
  // stored by this test, and the path therefore begins with the default root node name, Computer.
  Current(EntrySource::HklmRun32);
  JumpToRegistryEntry(host);
  EXPECT_EQ(LastKey(), Text(u"Computer\\HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\"
                            u"Windows\\CurrentVersion\\Run"));
  const std::vector<ShellStart> starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(starts[0].extended);
  EXPECT_EQ(starts[0].request.verb, u"");
  EXPECT_EQ(starts[0].request.file, u"C:\\Windows\\regedit.exe") << "by its full path";
  EXPECT_EQ(starts[0].request.parameters, u"");
  EXPECT_EQ(starts[0].request.parent, host.mainWindow);
  EXPECT_EQ(starts[0].request.show, platform::shell_execute::kShowNormal);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ShellActionsTest, JumpKeepsTheRootNodeNameRegistryEditorStored) {
  struct Case {
    const char* label;
    std::optional<Text> stored;
    bool storedAsDword;
    Text expected;
  };
  const Text key = u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // The name kept is what stands before the first "\HKEY_" of the stored text: "Mein
  // PC\HKEY_USERS\x\HKEY_y" gives "Mein PC". A stored path that begins directly with a root key
  // has no such name, and the new path is then written without one too. In the other cases,
  // including an empty name before the marker, the result falls back to Computer.
  const Case cases[] = {
      {"another root-node name", Text(u"Computador\\HKEY_LOCAL_MACHINE\\SOFTWARE"), false,
       u"Computador\\" + key},
      {"a name with blanks before the first root", Text(u"Mein PC\\HKEY_USERS\\x\\HKEY_y"), false,
       u"Mein PC\\" + key},
      {"a bare root path", Text(u"hkey_local_machine\\SOFTWARE"), false, key},
      {"the root only at the start", Text(u"\\HKEY_LOCAL_MACHINE\\SOFTWARE"), false,
       u"Computer\\" + key},
      {"case of the marker matters", Text(u"Computer\\hkey_local_machine"), false,
       u"Computer\\" + key},
      {"something else", Text(u"Elsewhere"), false, u"Computer\\" + key},
      {"none present", std::nullopt, false, u"Computer\\" + key},
      {"not a string", std::nullopt, true, u"Computer\\" + key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The jump of the previous case left its own LastKey behind. Without this the two cases that
    // store no string would read that one.
    fake->DeleteRegistryKey(platform::kCurrentUser, kRegistryEditorKey);
    if (c.stored) fake->SetRegistryString(platform::kCurrentUser, kRegistryEditorKey, u"LastKey", *c.stored);
    // After the jump LastKey() expects a string, so this case also shows that a value of another
    // type is replaced.
    if (c.storedAsDword) fake->SetRegistryDword(platform::kCurrentUser, kRegistryEditorKey, u"LastKey", 7);
    Current(EntrySource::HkcuRun);
    JumpToRegistryEntry(host);
    EXPECT_EQ(LastKey(), c.expected);
  }
}

TEST_F(ShellActionsTest, JumpToAServiceKey) {
  // A service entry's location is just the service name; the jump puts the path of the Services
  // key in front of it.
  Current(EntrySource::Services).location = u"Spooler";
  JumpToRegistryEntry(host);
  EXPECT_EQ(LastKey(), Text(u"Computer\\HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Spooler"));
}

TEST_F(ShellActionsTest, JumpIsRefusedWhileRegistryEditorRuns) {
  fake->SetRegistryString(platform::kCurrentUser, kRegistryEditorKey, u"LastKey", u"Computer\\HKEY_USERS");
  // A window of Registry Editor's class is how the action learns that the program is running.
  fake->desktop().SetWindowOfClass(u"RegEdit_RegEdit", true);
  Current(EntrySource::HkcuRun);
  JumpToRegistryEntry(host);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, u"Registry Editor is open");
  EXPECT_EQ(host.messages[0].text,
            u"Close Registry Editor, then choose Jump to registry entry again. Wisp does not "
            u"close it for you.");
  // The stored value is the one set at the top of the test, so the check for a running editor must
  // come before the write. Registry Editor stores LastKey itself when it closes, so a value
  // written while it runs would be lost.
  EXPECT_EQ(LastKey(), Text(u"Computer\\HKEY_USERS"));
  EXPECT_TRUE(Starts().empty());
}

TEST_F(ShellActionsTest, NoJumpForTasksFilesOrOfflineEntries) {
  for (EntrySource source : {EntrySource::TaskScheduler, EntrySource::UserStartupFolder,
                             EntrySource::CommonStartupFolder}) {
    Current(source);
    JumpToRegistryEntry(host);
  }
  // The same HKCU Run entry does jump in the tests above; the offline target set in the scan is
  // what stops it here.
  host.scan.SetOfflineTarget(std::make_shared<OfflineTarget>());
  Current(EntrySource::HkcuRun);
  JumpToRegistryEntry(host);
  // Nothing was reset in between, so these checks cover all four jumps. Unlike the refusal for a
  // running editor, no message is shown.
  EXPECT_EQ(LastKey(), std::nullopt);
  EXPECT_TRUE(Starts().empty());
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ShellActionsTest, NothingHappensWithoutACurrentEntry) {
  // With an empty selection the host's CurrentEntry returns null, and each action has to cope with
  // that.
  host.selected.clear();
  host.focused = nullptr;
  // All six actions take just the host and return nothing, so one loop over function pointers can
  // call them in turn.
  for (void (*action)(ChangeHost&) : {OpenFileLocation, OpenCommandPromptHere, JumpToRegistryEntry,
                                      ShowFileProperties, CopyEntryPath, SearchWeb})
    action(host);
  EXPECT_TRUE(Starts().empty());
  EXPECT_TRUE(fake->desktop().OpenedFolders().empty());
  EXPECT_TRUE(host.transientMessages.empty());
}

}  // namespace
}  // namespace wisp::changes::testing
