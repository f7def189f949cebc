/*
 * Runs the console commands on argument lists and compares the exit code and the text sent to
 * standard output and standard error. The fixture's two captured streams keep growing, so a test
 * that runs more than one command clears them in between. A second kind of stream refuses what it
 * is given, to show how a failed output changes the exit code. The listing's exit code and the
 * JSON escaping are called directly, without a command.
 */
#include "console/format/console_commands.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/fake/fake_system.h"

namespace wisp::console {
namespace {

using platform::fake::ScopedFake;

class CapturedStream final : public OutputStream {
 public:
  // Appends, so a command may print in several writes and the tests still compare one text.
  void Write(TextView text) override { text_ += text; }
  Text text_;
};

class ConsoleCommandsTest : public testing::Test {
 protected:
  // Calls the form without a backend, which is enough for analyze, help, version and bad
  // arguments.
  int Run(std::vector<Text> arguments) { return RunConsoleCommand(arguments, out, err); }
  ScopedFake fake;
  CapturedStream out;
  CapturedStream err;
};

TEST_F(ConsoleCommandsTest, BadArgumentsExitWithTwoAndTheUsage) {
  // No command, an unknown one, analyze without a command line, the same with an option, and an
  // option that analyze does not take.
  const std::vector<std::vector<Text>> cases = {
      {}, {u"frobnicate"}, {u"analyze"}, {u"analyze", u"--json"}, {u"analyze", u"--csv", u"x"}};
  for (const auto& arguments : cases) {
    // The check for an empty list comes first because back() on an empty vector is undefined.
    SCOPED_TRACE(arguments.empty() ? std::string("(none)") : ToUtf8(arguments.back()));
    out.text_.clear();
    err.text_.clear();
    EXPECT_EQ(Run(arguments), kExitBadArguments);
    // Usage after a mistake goes to standard error, so a script reading standard output does not
    // take it for a result. Help that was asked for goes to standard output instead, as the next
    // test shows.
    EXPECT_TRUE(out.text_.empty());
    EXPECT_NE(err.text_.find(u"Usage:"), Text::npos);
  }
}

TEST_F(ConsoleCommandsTest, HelpGoesToStandardOutput) {
  EXPECT_EQ(Run({u"--help"}), kExitSuccess);
  EXPECT_EQ(out.text_, kUsageText);
}

TEST_F(ConsoleCommandsTest, VersionIsTheProgramsNameAndThreeNumbers) {
  EXPECT_EQ(Run({u"--version"}), kExitSuccess);
  const std::string printed = ToUtf8(out.text_);
  // regex_match must cover the whole text, so a fourth number or a second line would fail.
  EXPECT_TRUE(std::regex_match(printed, std::regex("wispc [0-9]+\\.[0-9]+\\.[0-9]+\r\n")))
      << printed;
  EXPECT_TRUE(err.text_.empty());
}

TEST_F(ConsoleCommandsTest, AnalyzePrintsOneRecordPerCommandLine) {
  // Each argument after the command is one whole command line. The first has rundll32 as its
  // program and the DLL as its target; the second has no such host, so program and target are the
  // same. The blank line stands between records, not after the last.
  EXPECT_EQ(Run({u"analyze", u"rundll32.exe shell32.dll,Control_RunDLL", u"\\\\srv\\s\\é.exe -x"}),
            kExitSuccess);
  EXPECT_EQ(out.text_,
            u"command:     rundll32.exe shell32.dll,Control_RunDLL\r\n"
            u"programPath: C:\\Windows\\system32\\rundll32.exe\r\n"
            u"arguments:   shell32.dll,Control_RunDLL\r\n"
            u"targetPath:  C:\\Windows\\system32\\shell32.dll\r\n"
            u"\r\n"
            u"command:     \\\\srv\\s\\é.exe -x\r\n"
            u"programPath: \\\\srv\\s\\é.exe\r\n"
            u"arguments:   -x\r\n"
            u"targetPath:  \\\\srv\\s\\é.exe\r\n");
  EXPECT_TRUE(err.text_.empty());
}

TEST_F(ConsoleCommandsTest, AnalyzeJson) {
  // The "--" ends the options, so the second "--json" is analyzed as a command line. It resolves
  // to no file and is printed unchanged as program and target.
  EXPECT_EQ(Run({u"analyze", u"--json", u"notepad \"a b\"", u"--", u"--json"}), kExitSuccess);
  EXPECT_EQ(out.text_,
            u"[\r\n"
            u"  {\"command\": \"notepad \\\"a b\\\"\", "
            u"\"programPath\": \"C:\\\\Windows\\\\system32\\\\notepad.exe\", "
            u"\"arguments\": \"\\\"a b\\\"\", "
            u"\"targetPath\": \"C:\\\\Windows\\\\system32\\\\notepad.exe\"},\r\n"
            u"  {\"command\": \"--json\", \"programPath\": \"--json\", \"arguments\": \"\", "
            u"\"targetPath\": \"--json\"}\r\n"
            u"]\r\n");
}

// A listing with error lines is printed, and its exit code says that it is not complete.
TEST(ListExitCodeTest, APlaceThatWasNotReadMakesTheListingIncomplete) {
  EXPECT_EQ(ListExitCode({}), kExitSuccess);
  for (const char16_t* gap : {u"Tasks folder could not be read: Access is denied",
                              u"Tasks folder \\Vendor could not be read: Access is denied",
                              u"Users folder could not be read: Access is denied",
                              u"User profile user2 could not be read: Access is denied"}) {
    SCOPED_TRACE(ToUtf8(gap));
    // The gap comes second, behind an error that does not count by itself, so the whole list has
    // to be searched. The last check of this test has that same HKCU error and still expects
    // success.
    EXPECT_EQ(ListExitCode({u"HKCU Run: Access is denied", gap}), kExitIncomplete);
  }
  // A place read in part says so, and the listing still counts as done.
  EXPECT_EQ(ListExitCode({u"SOFTWARE hive: has unsaved changes in its log files; showing its "
                          u"last saved state",
                          u"HKCU Run: Access is denied"}),
            kExitSuccess);
}

// A host that runs script text stays the target, and the record says what it runs.
TEST_F(ConsoleCommandsTest, AnalyzeNamesAnInlinePayload) {
  // The payload line appears for an inline payload; the records of the earlier tests have none.
  // The readable form explains it in a sentence, while the JSON form below has the short word
  // "Inline" under a key that is likewise left out elsewhere.
  EXPECT_EQ(Run({u"analyze", u"mshta vbscript:Execute(\"x\")"}), kExitSuccess);
  EXPECT_EQ(out.text_,
            u"command:     mshta vbscript:Execute(\"x\")\r\n"
            u"programPath: C:\\Windows\\system32\\mshta.exe\r\n"
            u"arguments:   vbscript:Execute(\"x\")\r\n"
            u"targetPath:  C:\\Windows\\system32\\mshta.exe\r\n"
            u"payload:     inline: the host runs script or command text from its own command "
            u"line, which no signature covers\r\n");
  out.text_.clear();
  EXPECT_EQ(Run({u"analyze", u"--json", u"C:\\PS\\powershell.exe -enc SQBFAFgA"}), kExitSuccess);
  EXPECT_EQ(out.text_,
            u"[\r\n"
            u"  {\"command\": \"C:\\\\PS\\\\powershell.exe -enc SQBFAFgA\", "
            u"\"programPath\": \"C:\\\\PS\\\\powershell.exe\", "
            u"\"arguments\": \"-enc SQBFAFgA\", "
            u"\"targetPath\": \"C:\\\\PS\\\\powershell.exe\", "
            u"\"payload\": \"Inline\"}\r\n"
            u"]\r\n");
}

// A command line cannot forge a second record, nor send escape sequences to the terminal:
// control characters are blanks in the readable form, and kept (escaped) in the JSON form.
TEST_F(ConsoleCommandsTest, AnalyzeShowsControlCharactersAsBlanks) {
  // CR LF becomes the two blanks before the second "command:", the escape character the one before
  // "[2J", and the two C1 controls the two before "1m". The literal is split so that the 1 is not
  // read as part of the hex escape.
  const Text forged = u"C:\\x.exe\r\ncommand:     C:\\forged.exe\x1B[2J\x0085\x009B" u"1m";
  EXPECT_EQ(Run({u"analyze", forged}), kExitSuccess);
  EXPECT_EQ(out.text_,
            u"command:     C:\\x.exe  command:     C:\\forged.exe [2J  1m\r\n"
            u"programPath: C:\\x.exe\r\n"
            u"arguments:   command:     C:\\forged.exe [2J  1m\r\n"
            u"targetPath:  C:\\x.exe\r\n");
  out.text_.clear();
  EXPECT_EQ(Run({u"analyze", u"--json", forged}), kExitSuccess);
  EXPECT_NE(out.text_.find(u"\"command\": \"C:\\\\x.exe\\r\\ncommand:     C:\\\\forged.exe\\u001b[2J"),
            Text::npos)
      << ToUtf8(out.text_);
}

// A stream that, like a full disk, takes nothing.
class FullStream final : public OutputStream {
 public:
  void Write(TextView text) override { attempted_ += text; }
  // Write returns nothing, so a failure shows up only when the caller asks here after writing. It
  // stays 0 until something was attempted, which the last check of the next test relies on.
  uint32_t WriteError() const override { return attempted_.empty() ? 0 : 112; }
  Text attempted_;
};

TEST_F(ConsoleCommandsTest, AnOutputThatCannotBeWrittenExitsWithFourAndSaysSo) {
  // The system's text ends in a full stop and a line break. The expected message has neither of
  // these, just the line break the program adds itself.
  fake->SetMessage(112, u"There is not enough space on the disk.\r\n");
  for (const std::vector<Text>& arguments :
       {std::vector<Text>{u"analyze", u"notepad"}, std::vector<Text>{u"analyze", u"--json", u"x"},
        std::vector<Text>{u"--help"}}) {
    SCOPED_TRACE(ToUtf8(arguments[0]));
    FullStream full;
    err.text_.clear();
    // The failed output replaces the success code of the readable form, the JSON form and the help
    // alike.
    EXPECT_EQ(RunConsoleCommand(arguments, full, err), kExitOutputFailed);
    EXPECT_FALSE(full.attempted_.empty());
    EXPECT_EQ(err.text_,
              u"wispc: standard output could not be written: There is not enough space on the "
              u"disk\r\n");
  }
  // Nothing written, nothing failed: bad arguments still say so with 2.
  FullStream untouched;
  EXPECT_EQ(RunConsoleCommand({u"analyze"}, untouched, err), kExitBadArguments);
}

TEST(JsonStringTest, Escapes) {
  EXPECT_EQ(JsonString(u""), u"\"\"");
  EXPECT_EQ(JsonString(u"a\"b\\c/"), u"\"a\\\"b\\\\c/\"");
  EXPECT_EQ(JsonString(u"\t\n\r\b\f\x0001\x001F"), u"\"\\t\\n\\r\\b\\f\\u0001\\u001f\"");
  EXPECT_EQ(JsonString(u"é\U0001F600"), u"\"é\U0001F600\"");
  // The x between the two halves keeps them from forming a pair, so both are escaped. The pair in
  // the row above is kept as it is.
  EXPECT_EQ(JsonString(u"\xD800x\xDC00"), u"\"\\ud800x\\udc00\"");
}

}  // namespace
}  // namespace wisp::console
