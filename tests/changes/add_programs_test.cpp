// Adding programs over the fake: the file dialog, drops with and without Shift, the accepted
// files, shortcuts resolved, unique names against existing and held ones, the Run value or the
// Startup shortcut, and the messages.
#include "changes/add_programs.h"

#include "changes/changes_fixture.h"
#include "changes/command_flows.h"
#include "platform/desktop_shell.h"
#include "support/fake/fake_desktop_shell.h"
#include "test_bytes.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;
using platform::fake::FakeShortcut;
namespace reg_type = platform::reg_type;

const Text kRunKeyKey = u"0||software\\microsoft\\windows\\currentversion\\run|";

class AddProgramsTest : public ChangesTest {
 protected:
  AddProgramsTest() {
    fake->AddFile(u"C:\\Apps\\App.exe");
    fake->AddFile(u"C:\\Apps\\notes.txt");
    fake->AddFolder(u"C:\\Apps\\Folder.exe");  // a folder, whatever its name says
  }
  platform::fake::FakeDesktopShell& desktop() { return fake->desktop(); }
  void Drop(std::vector<Text> paths) { HandleDroppedFiles(host, desktop().AddDrop(std::move(paths))); }
  // The command of an HKCU Run value, or nullopt when there is none.
  std::optional<Text> RunCommand(const Text& name) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!RunValue(EntrySource::HkcuRun, name, &type, &data)) return std::nullopt;
    EXPECT_EQ(type, reg_type::kString);
    Text text;
    EXPECT_TRUE(test::StoredString(data, &text)) << "stored with its NUL";
    return text;
  }
};

TEST_F(AddProgramsTest, SameProgramDroppedTwiceGetsTwoNames) {
  Drop({u"C:\\Apps\\App.exe", u"c:\\apps\\app.exe"});
  EXPECT_EQ(RunCommand(u"App"), Text(u"\"C:\\Apps\\App.exe\""));
  EXPECT_EQ(RunCommand(u"app (2)"), Text(u"\"c:\\apps\\app.exe\""));
  EXPECT_EQ(RunCommand(u"App (3)"), std::nullopt);
  EXPECT_EQ(desktop().OpenDropCount(), 0u) << "the drop is finished";
  ASSERT_EQ(host.selectedKeys.size(), 1u);
  EXPECT_EQ(host.selectedKeys[0], (std::vector<Text>{kRunKeyKey + u"app", kRunKeyKey + u"app (2)"}));
  ASSERT_EQ(host.selected.size(), 2u) << "the refreshed list holds both";
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Added to HKCU Run"});
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.menus.empty());
}

TEST_F(AddProgramsTest, ShortcutAddsItsExpandedTargetAndArguments) {
  FakeShortcut shortcut;
  shortcut.rawPath = u"%ProgramFiles%\\App\\app.exe";
  shortcut.arguments = u"-min";
  fake->SetShortcut(u"C:\\Links\\App.lnk", shortcut);
  Drop({u"C:\\Links\\App.lnk"});
  EXPECT_EQ(RunCommand(u"App"), Text(u"\"C:\\Program Files\\App\\app.exe\" -min"));
}

// A program whose path Windows reads as another name (a device, a name losing its last dot) is
// not added, nor a shortcut that runs one: the message says why, and nothing is written.
TEST_F(AddProgramsTest, APathWindowsReadsAsAnotherNameIsNotAddedAndSaysWhy) {
  FakeShortcut toDevice;
  toDevice.rawPath = u"C:\\Apps\\aux.exe";
  fake->SetShortcut(u"C:\\Links\\Helper.lnk", toDevice);
  fake->AddFile(u"C:\\Apps\\App.exe");
  struct Case {
    const char* label;
    Text path;
    Text why;
  } const cases[] = {
      {"a file named as a device", u"C:\\Apps\\nul.exe",
       u"\u201Cnul.exe\u201D: C:\\Apps\\nul.exe names the device nul, not a file: Windows keeps "
       u"that name for the device, with any extension. It was not added."},
      {"a shortcut to a device name", u"C:\\Links\\Helper.lnk",
       u"\u201CHelper.lnk\u201D: C:\\Apps\\aux.exe names the device aux, not a file: Windows keeps "
       u"that name for the device, with any extension. It was not added."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    host.messages.clear();
    for (AddTarget target : {AddTarget::RunKey, AddTarget::StartupFolder}) {
      host.messages.clear();
      AddPrograms(host, {c.path}, target);
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.messages[0].title, u"Could not add");
      EXPECT_EQ(ToUtf8(host.messages[0].text), ToUtf8(c.why));
      EXPECT_EQ(RunCommand(u"Helper"), std::nullopt);
      EXPECT_EQ(RunCommand(u"nul"), std::nullopt);
      uint32_t attributes = 0;
      EXPECT_NE(fake->GetFileAttributes(kUserStartup + u"\\Helper.lnk", &attributes), 0u);
    }
  }
  // Beside a sound program, only the sound one is added.
  host.messages.clear();
  host.transientMessages.clear();
  AddPrograms(host, {u"C:\\Links\\Helper.lnk", u"C:\\Apps\\App.exe"}, AddTarget::RunKey);
  EXPECT_EQ(RunCommand(u"App"), Text(u"\"C:\\Apps\\App.exe\""));
  EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(AddProgramsTest, ShortcutThatDoesNotResolveStartsItself) {
  fake->AddFile(u"C:\\Links\\Broken.lnk");  // no shortcut data: does not load
  Drop({u"C:\\Links\\Broken.lnk"});
  EXPECT_EQ(RunCommand(u"Broken"), Text(u"\"C:\\Links\\Broken.lnk\""));
}

TEST_F(AddProgramsTest, NameHeldByADisabledEntryStaysReserved) {
  StartupEntry& held = Keep(CreateEntry(EntrySource::HkcuRun));
  held.name = u"app";
  held.valueName = u"app";
  held.location = Text(RunKeyPath(EntrySource::HkcuRun));
  held.enabled = 0;
  held.removedThisSession = 1;
  Drop({u"C:\\Apps\\App.exe"});
  EXPECT_EQ(RunCommand(u"App"), std::nullopt);
  EXPECT_EQ(RunCommand(u"App (2)"), Text(u"\"C:\\Apps\\App.exe\""));
}

TEST_F(AddProgramsTest, AllNamesTakenRefusesWithoutOverwriting) {
  AddRunCommand(EntrySource::HkcuRun, u"App", u"original");
  for (int n = 2; n <= 999; ++n)
    AddRunCommand(EntrySource::HkcuRun, FormatText(u"App (%d)", {n}), u"original");
  Drop({u"C:\\Apps\\App.exe"});
  EXPECT_EQ(RunCommand(u"App"), Text(u"original"));
  EXPECT_EQ(RunCommand(u"App (999)"), Text(u"original"));
  EXPECT_EQ(RunCommand(u"App (1000)"), std::nullopt);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, u"Could not add");
  EXPECT_EQ(host.messages[0].text,
            u"App.exe: every name it could be given is taken; nothing was overwritten.");
  EXPECT_TRUE(host.transientMessages.empty());
}

TEST_F(AddProgramsTest, FoldersAndUnsupportedFilesAreCounted) {
  struct Case {
    const char* label;
    std::vector<Text> paths;
    std::vector<Text> messages;
    bool added;
  };
  const Case cases[] = {
      {"a folder and a text file", {u"C:\\Apps\\Folder.exe", u"C:\\Apps\\notes.txt"},
       {u"2 items ignored (folders and unsupported files)"}, false},
      {"one missing file", {u"C:\\Apps\\gone.exe"},
       {u"1 item ignored (folders and unsupported files)"}, false},
      {"one supported, one not", {u"C:\\Apps\\App.exe", u"C:\\Apps\\notes.txt"},
       {u"1 item ignored (folders and unsupported files)"}, true},
      {"no extension", {u"C:\\Apps\\README"}, {u"1 item ignored (folders and unsupported files)"},
       false},
  };
  fake->AddFile(u"C:\\Apps\\README");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    host.transientMessages.clear();
    (void)fake->DeleteRegistryKey(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)));
    Drop(c.paths);
    EXPECT_EQ(host.transientMessages, c.messages);
    EXPECT_EQ(RunCommand(u"App").has_value(), c.added);
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST_F(AddProgramsTest, AcceptedExtensions) {
  for (TextView path : {u"a.exe", u"a.COM", u"a.bat", u"a.cmd", u"a.lnk", u"a.vbs", u"a.js",
                        u"a.WSF", u"C:\\x.y\\a.exe"})
    EXPECT_TRUE(IsAcceptedExtension(path)) << ToUtf8(path);
  for (TextView path : {u"a.txt", u"a", u"a.exe.txt", u"C:\\x.exe\\a", u"a.ps1", u"a.msi", u"a."})
    EXPECT_FALSE(IsAcceptedExtension(path)) << ToUtf8(path);
}

TEST_F(AddProgramsTest, FirstFailureIsShownAfterTheRest) {
  fake->AddFile(u"C:\\Apps\\Other.exe");
  fake->FailCall(Call::RegSetValue, platform::error::kAccessDenied, 1);
  Drop({u"C:\\Apps\\App.exe", u"C:\\Apps\\Other.exe"});
  EXPECT_EQ(RunCommand(u"App"), std::nullopt);
  EXPECT_EQ(RunCommand(u"Other"), Text(u"\"C:\\Apps\\Other.exe\""));
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Added to HKCU Run"});
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, u"Could not add");
  EXPECT_EQ(host.messages[0].text, u"App.exe: Access is denied.");
}

TEST_F(AddProgramsTest, AStartupFolderThatIsMissingOrCannotBeMadeIsSaidSo) {
  fake->SetKnownFolder(platform::known_folder::kStartup, u"");
  host.menuAnswer = kMenuAddToStartupFolder;
  AddPrograms(host, {u"C:\\Apps\\App.exe"}, AddTarget::StartupFolder);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            u"App.exe: the Startup folder of this user does not exist and could not be made.");

  fake->SetKnownFolder(platform::known_folder::kStartup, u"Q:\\Nowhere\\Startup");
  host.messages.clear();
  AddPrograms(host, {u"C:\\Apps\\App.exe"}, AddTarget::StartupFolder);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            u"App.exe: the Startup folder of this user does not exist and could not be made.");
  EXPECT_TRUE(host.transientMessages.empty());
}

TEST_F(AddProgramsTest, ShiftOffersTheStartupFolder) {
  desktop().SetShiftDown(true);
  desktop().SetCursorPosition(640, 480);
  host.menuAnswer = kMenuAddToStartupFolder;
  fake->AddFile(StartupPath(u"App.lnk"));  // taken: the new one is App (2).lnk
  Drop({u"C:\\Apps\\App.exe"});

  ASSERT_EQ(host.menus.size(), 1u);
  const RecordingHost::Menu& menu = host.menus[0];
  EXPECT_EQ(menu.x, 640);
  EXPECT_EQ(menu.y, 480);
  ASSERT_EQ(menu.items.size(), 4u);
  EXPECT_EQ(menu.items[0].id, kMenuAddToRunKey);
  EXPECT_EQ(menu.items[0].text, u"Add to Run (current user)");
  EXPECT_EQ(menu.items[1].id, kMenuAddToStartupFolder);
  EXPECT_EQ(menu.items[1].text, u"Add to Startup folder (current user)");
  EXPECT_TRUE(menu.items[2].isSeparator);
  EXPECT_EQ(menu.items[3].id, kMenuCancel);
  EXPECT_EQ(menu.items[3].text, u"Cancel");

  int32_t result = -1;
  std::unique_ptr<platform::ShellLink> link =
      platform::Shortcuts().Load(StartupPath(u"App (2).lnk"), &result);
  ASSERT_NE(link, nullptr);
  char16_t buffer[512];
  ASSERT_EQ(link->GetRawPath(buffer, 512), platform::hresult::kOk);
  EXPECT_EQ(Text(buffer), u"C:\\Apps\\App.exe");
  ASSERT_EQ(link->GetWorkingDirectory(buffer, 512), platform::hresult::kOk);
  EXPECT_EQ(Text(buffer), u"C:\\Apps");
  EXPECT_EQ(RunCommand(u"App"), std::nullopt);
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Added to Startup folder"});
  ASSERT_EQ(host.selectedKeys.size(), 1u);
  EXPECT_EQ(host.selectedKeys[0], std::vector<Text>{u"6||" + ToLower(StartupPath(u"App (2).lnk")) + u"|"});
}

TEST_F(AddProgramsTest, StartupShortcutKeepsTheDroppedShortcutsFolderAndArguments) {
  FakeShortcut shortcut;
  shortcut.rawPath = u"%ProgramFiles%\\App\\app.exe";
  shortcut.arguments = u"-min";
  shortcut.workingDirectory = u"%APPDATA%\\App";
  fake->SetShortcut(u"C:\\Links\\App.lnk", shortcut);
  desktop().SetShiftDown(true);
  host.menuAnswer = kMenuAddToStartupFolder;
  Drop({u"C:\\Links\\App.lnk"});
  int32_t result = -1;
  std::unique_ptr<platform::ShellLink> link =
      platform::Shortcuts().Load(StartupPath(u"App.lnk"), &result);
  ASSERT_NE(link, nullptr);
  char16_t buffer[512];
  ASSERT_EQ(link->GetRawPath(buffer, 512), platform::hresult::kOk);
  EXPECT_EQ(Text(buffer), u"C:\\Program Files\\App\\app.exe");
  ASSERT_EQ(link->GetArguments(buffer, 512), platform::hresult::kOk);
  EXPECT_EQ(Text(buffer), u"-min");
  ASSERT_EQ(link->GetWorkingDirectory(buffer, 512), platform::hresult::kOk);
  EXPECT_EQ(Text(buffer), u"C:\\Users\\user\\AppData\\Roaming\\App");
}

TEST_F(AddProgramsTest, ShiftMenuChoices) {
  desktop().SetShiftDown(true);
  for (int32_t answer : {0, kMenuCancel}) {
    host.menuAnswer = answer;
    const int scans = host.jobs.fullScans;
    Drop({u"C:\\Apps\\App.exe"});
    EXPECT_EQ(host.jobs.fullScans, scans) << "nothing added, nothing refreshed";
  }
  EXPECT_EQ(RunCommand(u"App"), std::nullopt);
  host.menuAnswer = kMenuAddToRunKey;
  Drop({u"C:\\Apps\\App.exe"});
  EXPECT_EQ(RunCommand(u"App"), Text(u"\"C:\\Apps\\App.exe\""));
}

TEST_F(AddProgramsTest, FileDialogAddsToTheRunKey) {
  desktop().SetFileDialogAnswer(platform::hresult::kOk, {u"C:\\Apps\\App.exe"});
  AddProgramFromDialog(host);
  const std::vector<platform::FileDialogRequest> requests = desktop().FileDialogRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].owner, host.mainWindow);
  EXPECT_EQ(requests[0].title, u"Add program to startup");
  ASSERT_EQ(requests[0].filters.size(), 2u);
  EXPECT_EQ(requests[0].filters[0].name, u"Programs and shortcuts");
  EXPECT_EQ(requests[0].filters[0].pattern, u"*.exe;*.lnk;*.bat;*.cmd;*.com;*.vbs;*.js;*.wsf");
  EXPECT_EQ(requests[0].filters[1].name, u"All files");
  EXPECT_EQ(requests[0].filters[1].pattern, u"*.*");
  EXPECT_EQ(requests[0].addedOptions, 0x40u | 0x200u | 0x1000u | 0x100000u | 0x2000000u);
  EXPECT_EQ(RunCommand(u"App"), Text(u"\"C:\\Apps\\App.exe\""));
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Added to HKCU Run"});
}

TEST_F(AddProgramsTest, CancelledDialogStillRefreshesAndSaysNothing) {
  const int scans = host.jobs.fullScans;
  AddProgramFromDialog(host);  // the fake's dialog is cancelled
  EXPECT_EQ(host.jobs.fullScans, scans + 1);
  EXPECT_TRUE(host.transientMessages.empty());
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.selectedKeys.empty());
}

TEST_F(AddProgramsTest, NothingIsAddedDuringAnOfflineAnalysis) {
  host.scan.SetOfflineTarget(std::make_shared<OfflineTarget>());
  desktop().SetFileDialogAnswer(platform::hresult::kOk, {u"C:\\Apps\\App.exe"});
  AddProgramFromDialog(host);
  EXPECT_TRUE(desktop().FileDialogRequests().empty());
  const uintptr_t drop = desktop().AddDrop({u"C:\\Apps\\App.exe"});
  HandleDroppedFiles(host, drop);
  EXPECT_EQ(desktop().OpenDropCount(), 0u);
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Offline analysis is read-only"});
  EXPECT_EQ(RunCommand(u"App"), std::nullopt);
}

TEST(FirstFreeNameTest, NumbersFromTwoUpTo999) {
  std::vector<Text> taken;
  auto isTaken = [&](const Text& name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  EXPECT_EQ(FirstFreeName(u"App", u".lnk", isTaken), u"App.lnk");
  taken = {u"App.lnk", u"App (2).lnk"};
  EXPECT_EQ(FirstFreeName(u"App", u".lnk", isTaken), u"App (3).lnk");
  taken = {u"App"};
  for (int n = 2; n <= 998; ++n) taken.push_back(FormatText(u"App (%d)", {n}));
  EXPECT_EQ(FirstFreeName(u"App", u"", isTaken), u"App (999)");
  taken.push_back(u"App (999)");
  EXPECT_EQ(FirstFreeName(u"App", u"", isTaken), u"");
}

}  // namespace
}  // namespace wisp::changes::testing
