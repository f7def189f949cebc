// Bounded file questions over the real system: answered questions give what the system gives,
// and a drive whose look-ups never answer (set up outside the test, see below) holds neither
// the caller nor wispc list past its bounds.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/services.h"
#include "platform/vocabulary.h"
#include "ui/dialog.h"
#include "wine/csv_rows.h"
#include "wine/prefix_entries.h"
#include "wine/window_fixture.h"
#include "wine/wine_support.h"
#include "worker/bounded_files.h"

namespace wisp::wine {
namespace {

Text Wispc() { return ExecutableFolder() + u"\\wispc.exe"; }

// A drive letter ("W:") whose look-ups never answer while the root itself does: scripts/bench
// maps one over the FUSE mount of scripts/hung-share. The shared test run has none, since
// Wine's own desktop would hang on it as well.
Text HungDrive() {
  // getenv gives null when the variable is unset, and that is turned into an empty Text, as is a
  // variable set to nothing. The tests that need the drive check for that empty Text and skip
  // themselves.
  const char* drive = std::getenv("WISP_HUNG_DRIVE");
  return drive == nullptr ? Text() : FromUtf8(drive);
}

constexpr const char* kNoHungDrive =
    "needs a drive whose look-ups never answer: set WISP_HUNG_DRIVE to a drive letter mapped "
    "to the mount of scripts/hung-share (the shared test run has none: Wine's desktop would "
    "hang on it too)";

// The same set of questions is asked twice, first of the plain file system and then with the
// bounded layer in place, and the two sets of answers are compared. The layer may limit how long a
// question takes, but it must not alter an answer that arrives in time.
TEST(BoundedWaitsWineTest, AnsweredQuestionsGiveWhatTheSystemGives) {
  ScopedWin32Platform platform;
  ScratchTree tree(u"C:\\wisp-bounded-test");
  const Text file = tree.AddFile(u"tool.exe");
  ASSERT_FALSE(file.empty());
  const Text system = RealSystemDirectory();

  struct Answers {
    uint32_t fileError = 0, fileAttributes = 0, goneError = 0, folderError = 0,
             folderAttributes = 0, search = 0, driveType = 0, readError = 0;
    Text found;
    std::vector<uint8_t> bytes;
  };
  auto ask = [&](Answers& a) {
    // Fetched anew on each call of the lambda, so the second round goes through whatever file
    // system is in place while the layer lives. A reference taken once outside could pass the
    // layer by.
    platform::FileSystem& files = platform::Files();
    a.fileError = files.GetFileAttributes(file, &a.fileAttributes);
    uint32_t ignored = 0;
    a.goneError = files.GetFileAttributes(tree.root() + u"\\gone.exe", &ignored);
    a.folderError = files.GetFileAttributes(tree.root(), &a.folderAttributes);
    char16_t buffer[MAX_PATH] = {};
    a.search = files.SearchPath(&system, u"notepad.exe", nullptr, buffer, MAX_PATH);
    // SearchPath returns 0 when nothing is found, and a size of MAX_PATH or more when the path
    // does not fit. Neither leaves a usable path, so both give an empty text here.
    a.found = Text(buffer, a.search < MAX_PATH ? a.search : 0);
    a.driveType = static_cast<uint32_t>(files.GetDriveType(u"C:\\"));
    a.readError = files.ReadFileBytes(file, 16, &a.bytes);
  };
  Answers direct, bounded;
  ask(direct);
  {
    // The layer lives only for this block: it covers the second round of questions and is gone
    // before the answers are compared.
    const BoundedFileLayer layer(kWorkerFileWaitMs);
    ask(bounded);
  }
  EXPECT_EQ(bounded.fileError, direct.fileError);
  EXPECT_EQ(bounded.fileAttributes, direct.fileAttributes);
  // Checked against the fixed code as well as the direct answer, since two rounds that failed
  // alike would otherwise pass as equal.
  EXPECT_EQ(bounded.goneError, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(bounded.goneError, direct.goneError);
  EXPECT_EQ(bounded.folderError, direct.folderError);
  EXPECT_NE(bounded.folderAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_GT(bounded.search, 0u);
  EXPECT_EQ(bounded.found, direct.found);
  EXPECT_EQ(bounded.driveType, static_cast<uint32_t>(DRIVE_FIXED));
  EXPECT_EQ(bounded.readError, direct.readError);
  EXPECT_EQ(bounded.bytes, direct.bytes);
  // Questions that were answered, even with "not found", must not mark the drive as one that does
  // not answer.
  EXPECT_FALSE(IsNotAnswering(u"c:"));
}

TEST(BoundedWaitsWineTest, ADriveThatNeverAnswersTimesOutAndIsNotAskedAgain) {
  const Text drive = HungDrive();
  if (drive.empty()) GTEST_SKIP() << kNoHungDrive;
  ScopedWin32Platform platform;
  // Wine calls the mount a fixed disk: it says it is local.
  EXPECT_EQ(GetDriveTypeW(Wide(drive + u"\\")), static_cast<UINT>(DRIVE_FIXED));
  const BoundedFileLayer layer(200);
  uint32_t attributes = 0;
  EXPECT_EQ(platform::Files().GetFileAttributes(drive + u"\\tool.exe", &attributes),
            platform::error::kTimeout);
  EXPECT_TRUE(IsNotAnswering(AnswerRootOf(drive)));
  // Another file name on the same drive gives the same error, so the refusal belongs to the drive
  // and not to the one path that timed out before.
  EXPECT_EQ(platform::Files().GetFileAttributes(drive + u"\\other.exe", &attributes),
            platform::error::kTimeout);
  // The text counts in whole seconds: a wait of 200 ms is told as 1 s and not as 0 s.
  EXPECT_EQ(NotAnsweringFolderText(drive + u"\\Windows", 200),
            u"This folder does not answer: no answer within 1 s.");
}

TEST(BoundedWaitsWineTest, WispcListsARunValueOnADriveThatNeverAnswers) {
  const Text drive = HungDrive();
  if (drive.empty()) GTEST_SKIP() << kNoHungDrive;
  ScopedRunValue hung(L"WispBoundedHung", drive + u"\\Agent\\agent.exe /tray");
  // A second value on a drive that answers, listed in the same run. It shows that one silent drive
  // does not turn the other rows to Unknown.
  ScopedRunValue local(L"WispBoundedLocal", RealSystemDirectory() + u"\\notepad.exe");
  ASSERT_TRUE(hung.stored() && local.stored());
  // Every wait is bounded: the window's half second, the probe's 3 s.
  const ProcessResult run = RunProcess(Wispc(), {u"list", u"--csv"}, 60000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  const CsvTable table = ParseCsv(run.output);
  const auto* row = table.Find("name", "WispBoundedHung");
  ASSERT_NE(row, nullptr) << run.output;
  // Without an answer the file can be called neither present nor missing, so the row stays in the
  // list with a state of its own.
  EXPECT_EQ(row->at("fileState"), "Unknown");
  EXPECT_EQ(row->at("publisherText"), "Unavailable");
  const auto* other = table.Find("name", "WispBoundedLocal");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->at("fileState"), "Present");
}

TEST(BoundedWaitsWineTest, WispcRejectsAnOfflineFolderThatNeverAnswers) {
  const Text drive = HungDrive();
  if (drive.empty()) GTEST_SKIP() << kNoHungDrive;
  const ProcessResult run =
      RunProcess(Wispc(), {u"list", u"--offline", drive + u"\\Windows"}, 60000);
  ASSERT_TRUE(run.started);
  // A folder that does not answer ends with 3, apart from the 2 that unusable arguments give in
  // the --wait cases below.
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_NE(run.errors.find("This folder does not answer: no answer within 3 s."),
            std::string::npos)
      << run.errors;
}

TEST(BoundedWaitsWineTest, WispcTakesItsWaitFromTheUser) {
  struct Case {
    std::vector<Text> arguments;
    DWORD exitCode;
  };
  // A wait of 0, a missing number and 90000 are all refused with exit code 2, while 60 is accepted
  // and the listing runs.
  for (const Case& c : {Case{{u"list", u"--wait", u"0"}, 2}, Case{{u"list", u"--wait"}, 2},
                        Case{{u"list", u"--wait", u"90000"}, 2},
                        Case{{u"list", u"--json", u"--wait", u"60"}, 0}}) {
    const ProcessResult run = RunProcess(Wispc(), c.arguments, 60000);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    if (c.exitCode == 0) {
      // rfind with position 0 can match only at the very start, so this demands that the JSON
      // object comes first with no other text before it.
      EXPECT_EQ(run.output.rfind("{", 0), 0u);
    }
  }
}

class BoundedWaitsWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp before the base fixture prepares anything, and gtest then
    // leaves the test body out. The tests of this fixture can therefore use HungDrive() without
    // checking it again.
    if (HungDrive().empty()) GTEST_SKIP() << kNoHungDrive;
    WindowTest::SetUp();
  }
};

// The window comes up with a Run value on the drive that never answers: its thread waits half a
// second at most, once, and the probe that follows gives up on the drive at once.
TEST_F(BoundedWaitsWindowTest, TheWindowShowsARunValueOnADriveThatNeverAnswers) {
  const Text drive = HungDrive();
  AddRunValue(u"Hung", drive + u"\\Agent\\agent.exe");
  AddRunValue(u"Signed", SignedCommand());
  Start();
  const int hung = RowNamed(u"Hung");
  ASSERT_GE(hung, 0);
  EXPECT_EQ(CellText(hung, 1), u"Unavailable");
  // The row on the answering drive still gets its signer: giving up on one drive must not end the
  // look-ups for the others.
  const int local = RowNamed(u"Signed");
  ASSERT_GE(local, 0);
  EXPECT_EQ(CellText(local, 1), u"Wisp Test Signer");
  // The window still answers.
  DWORD_PTR answer = 0;
  // WM_NULL asks nothing of the window, so the result tells only whether the message was handled.
  // Zero would mean a failure or no answer within the second.
  EXPECT_NE(SendMessageTimeoutW(window(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer), 0);
}

TEST_F(BoundedWaitsWindowTest, AnOfflineFolderThatNeverAnswersIsSaidOverTheShownWindow) {
  const Text drive = HungDrive();
  // The lambda below captures nothing and reaches the local text through this static pointer. The
  // pointer is good only while this test runs, so it has to be set before the application starts.
  static Text* sink = nullptr;
  Text reported;
  sink = &reported;
  const Text folder = drive + u"\\Windows";
  ui::StartOptions options;
  options.offlineWindowsFolder = Wide(folder);
  options.reportRejection = [](const Text& text) { *sink = text; };
  {
    // The step that presses Return is in place before the application starts, so the dialog finds
    // its answer waiting whenever it opens.
    ScriptedSteps steps(ui::kDialogClass, {[&](HWND) { PostKey(GetFocus(), VK_RETURN); }});
    app_ = ui::StartApplication(GetModuleHandleW(nullptr), SW_SHOWNORMAL, options);
    ASSERT_NE(app_, nullptr);
    // Both conditions are needed: the step counts as done once the key is posted, while the dialog
    // may still be open until that key is handled.
    PumpUntil([&] { return steps.done() == 1 && FindWindowW(ui::kDialogClass, nullptr) == nullptr; },
              5000);
  }
  EXPECT_EQ(reported, u"This folder does not answer: no answer within 3 s.");
  EXPECT_EQ(app_->scan().offlineTarget(), nullptr) << "the running system is shown instead";
  Settle();
}

}  // namespace
}  // namespace wisp::wine
