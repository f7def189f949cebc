// Command-line analysis and the entry check against the real file system, SearchPathW and
// GetFileAttributesW under Wine, and wispc analyze as a user runs it.
#include <gtest/gtest.h>

#include "analysis/command_line.h"
#include "analysis/entry_check.h"
#include "platform/system_text.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

class AnalysisWineTest : public testing::Test {
 protected:
  ScopedWin32Platform platform_;
  ScratchTree tree{u"C:\\wisp analysis test"};
  const Text system = RealSystemDirectory();
  const PathVariables running;
};

TEST_F(AnalysisWineTest, SystemProgramsAreFoundThroughTheSystemFolder) {
  struct Case {
    const char16_t* command;
    Text program;
    Text target;
  } cases[] = {
      {u"notepad", system + u"\\notepad.exe", system + u"\\notepad.exe"},
      {u"cmd.exe /c echo hi", system + u"\\cmd.exe", system + u"\\cmd.exe"},
      {u"rundll32.exe shell32.dll,Control_RunDLL", system + u"\\rundll32.exe",
       system + u"\\shell32.dll"},
      {u"rundll32 shell32,Control_RunDLL", system + u"\\rundll32.exe", system + u"\\shell32.dll"},
      {u"%SystemRoot%\\system32\\cmd.exe /k notepad", system + u"\\cmd.exe",
       system + u"\\notepad.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    const CommandTarget result = AnalyzeCommandLine(c.command, running);
    EXPECT_TRUE(EqualsIgnoreCase(result.programPath, c.program)) << ToUtf8(result.programPath);
    EXPECT_TRUE(EqualsIgnoreCase(result.targetPath, c.target)) << ToUtf8(result.targetPath);
  }
}

TEST_F(AnalysisWineTest, PathsWithBlanksAreSplitWhereTheFileExists) {
  const Text app = tree.AddFile(u"App Folder\\my app.exe");
  const Text library = tree.AddFile(u"Lib Folder\\helper.dll");
  const Text script = tree.AddFile(u"Scripts\\run it.ps1");
  ASSERT_FALSE(app.empty() || library.empty() || script.empty());
  const Text root = tree.root();
  struct Case {
    Text command;
    Text program;
    const char16_t* arguments;
    Text target;
  } cases[] = {
      {app + u" -min", app, u"-min", app},
      {root + u"\\App Folder\\my app -min", app, u"-min", app},
      {Quoted(app) + u"  /tray ", app, u"/tray", app},
      {u"cmd.exe /c start \"\" /min " + Quoted(app) + u" --flag", system + u"\\cmd.exe",
       nullptr, app},
      {u"rundll32.exe " + Quoted(root + u"\\Lib Folder\\helper") + u",Run",
       system + u"\\rundll32.exe", nullptr, library},
      {u"regsvr32 /s " + Quoted(library), system + u"\\regsvr32.exe", nullptr, library},
      {u"powershell.exe -NoProfile -File " + Quoted(script), Text(), nullptr, script},
      // Absent: the fallback splits after ".exe".
      {root + u"\\Gone Folder\\gone.exe -q", root + u"\\Gone Folder\\gone.exe", u"-q",
       root + u"\\Gone Folder\\gone.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    const CommandTarget result = AnalyzeCommandLine(c.command, running);
    if (!c.program.empty()) {
      EXPECT_TRUE(EqualsIgnoreCase(result.programPath, c.program)) << ToUtf8(result.programPath);
    }
    if (c.arguments != nullptr) {
      EXPECT_EQ(result.arguments, c.arguments);
    }
    EXPECT_TRUE(EqualsIgnoreCase(result.targetPath, c.target)) << ToUtf8(result.targetPath);
  }
}

// cmd's reading of its quotes and of start, against real files: the outer quotes are kept only
// around an existing program whose path holds a blank, and start drops its switches and title.
TEST_F(AnalysisWineTest, CmdRunsWhatItsOwnQuotingRuleGives) {
  const Text tool = tree.AddFile(u"Tools\\y.exe");
  const Text spaced = tree.AddFile(u"A B\\x.exe");
  const Text prefix = tree.AddFile(u"A.exe");  // what cmd runs when the quotes go
  const Text app = tree.AddFile(u"App Folder\\app.exe");
  ASSERT_FALSE(tool.empty() || spaced.empty() || prefix.empty() || app.empty());
  const Text cmd = system + u"\\cmd.exe";
  const struct {
    Text command;
    Text target;
  } cases[] = {
      {u"cmd.exe /c \"start \"\" " + Quoted(tool) + u"\"", tool},
      {u"cmd.exe /c \"" + tool + u" --hidden\"", tool},
      {u"cmd /c \"start /min " + tool + u"\"", tool},
      {u"cmd /c " + Quoted(spaced), spaced},
      {u"cmd /s /c " + Quoted(spaced), prefix},
      {u"cmd /c start /d " + Quoted(tree.root() + u"\\App Folder") + u" app.exe", app},
      {u"cmd /c start /min \"\" " + Quoted(tool) + u" -a", tool},
      {u"cmd /c echo hi", cmd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    const CommandTarget result = AnalyzeCommandLine(c.command, running);
    EXPECT_TRUE(EqualsIgnoreCase(result.targetPath, c.target)) << ToUtf8(result.targetPath);
  }
}

// Hosts whose payload is text of the command line stay the target, and say what they run.
TEST_F(AnalysisWineTest, InlinePayloadsAreNamed) {
  const struct {
    const char16_t* command;
    HostPayload payload;
  } cases[] = {
      {u"mshta.exe vbscript:Execute(\"CreateObject(\"\"WScript.Shell\"\").Run \"\"calc\"\"\")", HostPayload::Inline},
      {u"mshta.exe javascript:close()", HostPayload::Inline},
      {u"mshta.exe https://example.invalid/a.hta", HostPayload::WebAddress},
      {u"cmd /c echo hi", HostPayload::Inline},
      {u"rundll32.exe javascript:\"\\..\\mshtml,RunHTMLApplication \";close()", HostPayload::Inline},
      {u"notepad", HostPayload::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    const CommandTarget result = AnalyzeCommandLine(c.command, running);
    EXPECT_EQ(result.payload, c.payload);
    if (c.payload != HostPayload::None) {
      EXPECT_TRUE(EqualsIgnoreCase(result.targetPath, result.programPath))
          << ToUtf8(result.targetPath);
    }
  }
}

TEST_F(AnalysisWineTest, LocateFileAgainstRealFiles) {
  const Text file = tree.AddFile(u"Tools\\tool.exe");
  const Text folder = tree.AddFolder(u"Tools\\folder.exe");
  ASSERT_FALSE(file.empty() || folder.empty());
  EXPECT_TRUE(EqualsIgnoreCase(LocateFile(tree.root() + u"\\Tools\\tool", running, TextView(u".exe")), file));
  EXPECT_EQ(LocateFile(folder, running, TextView(u".exe")), u"");
  EXPECT_EQ(LocateFile(tree.root() + u"\\Tools\\tool", running, std::nullopt), u"");
  EXPECT_EQ(LocateFile(u"no-such-program-wisp", running, TextView(u".exe")), u"");
  EXPECT_TRUE(EqualsIgnoreCase(LocateFile(u"shell32", running, TextView(u".dll")), system + u"\\shell32.dll"));
}

TEST_F(AnalysisWineTest, EntryCheckAgainstRealFiles) {
  const Text file = tree.AddFile(u"present.exe");
  struct Case {
    Text target;
    FileState file;
    TrustStatus trust;
  } cases[] = {
      {file, FileState::Present, TrustStatus::Pending},
      {tree.root(), FileState::Present, TrustStatus::Unavailable},
      {tree.root() + u"\\absent.exe", FileState::Missing, TrustStatus::Unavailable},
      {system + u"\\notepad.exe", FileState::Present, TrustStatus::Pending},
      {u"\\\\wisp-no-server\\share\\a.exe", FileState::ProbePending, TrustStatus::Pending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.target));
    EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
    entry->targetPath = c.target;
    CheckEntryFile(*entry);
    EXPECT_EQ(entry->fileState, c.file);
    EXPECT_EQ(entry->trustStatus, c.trust);
  }
}

TEST_F(AnalysisWineTest, ErrorTextComesFromTheSystem) {
  const Text text = ErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), u'.');
  EXPECT_FALSE(text.starts_with(u"Error 0x"));
  EXPECT_EQ(ErrorText(0x2000FFFFu), u"Error 0x2000FFFF");
}

class WispcWineTest : public AnalysisWineTest {
 protected:
  const Text wispc = ExecutableFolder() + u"\\wispc.exe";
};

TEST_F(WispcWineTest, AnalyzeJsonIsUtf8WhenRedirected) {
  const Text app = tree.AddFile(u"Ünïcödé 中文\\app.exe");
  ASSERT_FALSE(app.empty());
  const ProcessResult run = RunProcess(wispc, {u"analyze", u"--json", app + u" -a", u"notepad"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  const std::string appJson = ToUtf8(Text(u"C:\\\\wisp analysis test\\\\Ünïcödé 中文\\\\app.exe"));
  EXPECT_NE(run.output.find("\"programPath\": \"" + appJson + "\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\"arguments\": \"-a\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("notepad.exe\"}"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.front(), '[');
}

TEST_F(WispcWineTest, AnalyzeReadableRecords) {
  const ProcessResult run = RunProcess(wispc, {u"analyze", u"rundll32.exe shell32.dll,Control_RunDLL"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u);
  const std::string target = "targetPath:  " + ToUtf8(system) + "\\shell32.dll";
  EXPECT_NE(ToUtf8(ToLower(FromUtf8(run.output))).find(ToUtf8(ToLower(FromUtf8(target)))), std::string::npos)
      << run.output;
}

TEST_F(WispcWineTest, AnalyzeSaysThatAnEncodedCommandIsInline) {
  const ProcessResult run =
      RunProcess(wispc, {u"analyze", u"--json", u"cmd /c powershell -nop -w hidden -enc SQBFAFgA"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  EXPECT_NE(run.output.find("\"payload\": \"Inline\""), std::string::npos) << run.output;
  const ProcessResult readable = RunProcess(wispc, {u"analyze", u"mshta.exe vbscript:Close()"});
  EXPECT_NE(readable.output.find("payload:     inline"), std::string::npos) << readable.output;
}

TEST_F(WispcWineTest, BadArgumentsExitWithTwo) {
  for (const std::vector<Text>& arguments :
       {std::vector<Text>{}, std::vector<Text>{u"analyze"}, std::vector<Text>{u"bogus"}}) {
    const ProcessResult run = RunProcess(wispc, arguments);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_NE(run.errors.find("Usage:"), std::string::npos);
    EXPECT_TRUE(run.output.empty());
  }
}

}  // namespace
}  // namespace wisp::wine
