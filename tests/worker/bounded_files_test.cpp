// File questions with a time limit, against the fake's calls that hang until released.
#include "worker/bounded_files.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake/fake_system.h"
#include "support/fake/fake_threading.h"

namespace wisp {
namespace {

using platform::fake::Call;

// Milliseconds that a question may take before the bounded layer gives up on it, passed to
// BoundedFileLayer or NotAnsweringFolderText.
constexpr uint32_t kShort = 20;     // a bound that a hung call surely overruns
constexpr uint32_t kLong = 10000;   // one that an answering call surely meets

// The layers under test are locals of the test bodies, so they are gone before TearDown runs,
// while the fake, a member, outlives both.
class BoundedFilesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The release has to come first: a helper thread that is still inside a hung call cannot end,
    // and the wait would run out. The threads must be gone here because fake_, which their calls
    // use, is destroyed after TearDown.
    fake_->ReleaseHungCalls();
    EXPECT_TRUE(fake_->threading().WaitForAllThreads(kLong));
  }

  // Goes through platform::Files(), so the question reaches whichever layer is installed at that
  // moment: a BoundedFileLayer in scope, or the fake itself.
  static uint32_t Attributes(const Text& path, uint32_t* attributes) {
    return platform::Files().GetFileAttributes(path, attributes);
  }

  platform::fake::ScopedFake fake_;
};

struct RootCase {
  const char16_t* path;
  // Expected in lower case and with backslashes; empty for a path that names neither a drive nor a
  // share.
  const char16_t* root;
};

// A drive that hangs is looked up by this root, so each spelling has to fold to the same text:
// "y:/agent.exe" and "\\?\Y:\agent.exe" both give "y:". A server without a share stands for
// itself, and a volume path keeps its prefix.
TEST_F(BoundedFilesTest, TheAnswerRootIsTheDriveOrTheShareInEveryForm) {
  const std::vector<RootCase> cases = {
      {u"Y:\\Agent\\agent.exe", u"y:"},
      {u"y:/agent.exe", u"y:"},
      {u"\\\\?\\Y:\\agent.exe", u"y:"},
      {u"\\\\.\\y:\\agent.exe", u"y:"},
      {u"\\\\Server\\Share\\tools\\a.exe", u"\\\\server\\share"},
      {u"//server/share/a.exe", u"\\\\server\\share"},
      {u"\\\\?\\UNC\\Server\\Share\\a.exe", u"\\\\server\\share"},
      {u"\\\\.\\UNC\\server\\share\\a.exe", u"\\\\server\\share"},
      {u"\\\\server", u"\\\\server"},
      {u"\\\\?\\Volume{0A1B}\\x.exe", u"\\\\?\\volume{0a1b}"},
      {u"tools\\a.exe", u""},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(AnswerRootOf(c.path), Text(c.root));
  }
}

// One hung file is enough to mark its whole drive: agent.exe overruns the 20 ms, "y:" is noted as
// not answering, and later questions about Y: are refused without being passed on.
TEST_F(BoundedFilesTest, AQuestionThatDoesNotAnswerTimesOutAndItsDriveIsNotAskedAgain) {
  fake_->AddFolder(u"Y:\\Agent");
  fake_->AddFile(u"Y:\\Agent\\agent.exe");
  fake_->AddFile(u"Y:\\Agent\\other.exe");
  fake_->SetAttributesHang(u"Y:\\Agent\\agent.exe");
  {
    const BoundedFileLayer bounded(kShort);
    uint32_t attributes = 0;
    EXPECT_EQ(Attributes(u"Y:\\Agent\\agent.exe", &attributes), platform::error::kTimeout);
    // The output is overwritten on a time-out too, so a caller that looks only at the attributes
    // does not take the initial 0 for an answer.
    EXPECT_EQ(attributes, platform::attribute::kInvalid);
    EXPECT_TRUE(IsNotAnswering(u"y:"));

    // The drive's other files are not asked while the call hangs; other drives are.
    fake_->ResetCallCounts();
    EXPECT_EQ(Attributes(u"y:\\agent\\OTHER.exe", &attributes), platform::error::kTimeout);
    // Calls that return no error code report the refusal in their own terms: Unknown for the drive
    // type, a length of 0 for the search.
    EXPECT_EQ(platform::Files().GetDriveType(u"Y:\\"), platform::DriveType::Unknown);
    char16_t found[260];
    const std::u16string folder = u"Y:\\Agent";
    EXPECT_EQ(platform::Files().SearchPath(&folder, u"other.exe", nullptr, found, 260), 0u);
    // The counts were reset after the hang, so zero means that none of the three questions about
    // Y: got through to the fake.
    EXPECT_EQ(fake_->FileSystemCallCount(), 0u);
    EXPECT_EQ(Attributes(u"C:\\Windows\\notepad.exe", &attributes), platform::error::kSuccess);
    EXPECT_EQ(fake_->CallCount(Call::GetFileAttributes), 1u);
  }
  // Once the hung call has returned, the drive answers again.
  ASSERT_TRUE(fake_->ReleaseHungCalls());
  // Without this wait the check below could run before the helper thread has dealt with its
  // returned call.
  ASSERT_TRUE(fake_->threading().WaitForAllThreads(kLong));
  EXPECT_FALSE(IsNotAnswering(u"y:"));
  const BoundedFileLayer bounded(kShort);
  uint32_t attributes = 0;
  EXPECT_EQ(Attributes(u"Y:\\Agent\\other.exe", &attributes), platform::error::kSuccess);
}

TEST_F(BoundedFilesTest, AnsweredQuestionsGiveWhatTheSystemGives) {
  fake_->AddFolder(u"C:\\Tools");
  fake_->AddFile(u"C:\\Tools\\tool.exe");
  const BoundedFileLayer bounded(kLong);
  uint32_t attributes = 0;
  EXPECT_EQ(Attributes(u"C:\\Tools\\tool.exe", &attributes), platform::error::kSuccess);
  EXPECT_NE(attributes, platform::attribute::kInvalid);
  EXPECT_EQ(Attributes(u"C:\\Tools\\gone.exe", &attributes), platform::error::kFileNotFound);
  EXPECT_EQ(attributes, platform::attribute::kInvalid);
  EXPECT_EQ(platform::Files().GetDriveType(u"C:\\"), platform::DriveType::Fixed);

  const std::u16string folder = u"C:\\Tools";
  char16_t found[260];
  // The result joins the folder with the name as it was asked for, so the caller's "TOOL.exe"
  // comes back although the file was added as "tool.exe".
  const uint32_t length = platform::Files().SearchPath(&folder, u"TOOL.exe", nullptr, found, 260);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(Text(found, length), u"C:\\Tools\\TOOL.exe");
  // Too small a buffer: the size needed, nothing written.
  char16_t small[4] = {u'x', u'x', u'x', u'x'};
  // As with the Windows call, a successful length leaves out the terminating null and a needed
  // size includes it: the path has 17 characters, so a buffer of 4 gets 18.
  EXPECT_EQ(platform::Files().SearchPath(&folder, u"tool.exe", nullptr, small, 4), length + 1);
  EXPECT_EQ(small[0], u'x');

  std::vector<uint8_t> bytes;
  EXPECT_EQ(platform::Files().ReadFileBytes(u"C:\\Tools\\gone.exe", 16, &bytes),
            platform::error::kFileNotFound);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(BoundedFilesTest, TheLayerGoesWithItsObject) {
  // Comparing addresses shows the swap itself: the constructor changes what platform::Files()
  // returns and the destructor puts the earlier object back.
  platform::FileSystem* before = &platform::Files();
  {
    const BoundedFileLayer bounded(kLong);
    EXPECT_NE(&platform::Files(), before);
  }
  EXPECT_EQ(&platform::Files(), before);
  // Its idle helper thread has ended with it.
  EXPECT_EQ(fake_->threading().RunningThreadCount(), 0u);
}

TEST_F(BoundedFilesTest, AFolderToAnalyseThatDoesNotAnswerIsRejectedWithItsBound) {
  fake_->AddFolder(u"D:\\Windows");
  const Text share = u"\\\\server\\share\\Windows";
  fake_->SetAttributesHang(share);
  // No layer is installed here, as the function takes its own limit. The text gives whole seconds:
  // 20 ms reads as 1 s rather than 0 s, and 3000 ms as 3 s.
  EXPECT_EQ(NotAnsweringFolderText(share, kShort), u"This folder does not answer: no answer within 1 s.");
  EXPECT_EQ(NotAnsweringFolderText(share, 3000), u"This folder does not answer: no answer within 3 s.");
  // Folders that answer, even that they do not exist, are left to the usual checks.
  EXPECT_EQ(NotAnsweringFolderText(u"D:\\Windows", kLong), u"");
  EXPECT_EQ(NotAnsweringFolderText(u"D:\\Nowhere", kLong), u"");
}

TEST_F(BoundedFilesTest, WithoutAHelperThreadQuestionsAreStillAnswered) {
  fake_->AddFolder(u"C:\\Tools");
  fake_->AddFile(u"C:\\Tools\\tool.exe");
  // Set before the layer exists, so that no helper can start at any point. Both questions still
  // reach the fake, which the count of 2 confirms.
  fake_->threading().SetThreadStartFailure(true);
  const BoundedFileLayer bounded(kShort);
  uint32_t attributes = 0;
  EXPECT_EQ(Attributes(u"C:\\Tools\\tool.exe", &attributes), platform::error::kSuccess);
  EXPECT_EQ(Attributes(u"C:\\Tools\\gone.exe", &attributes), platform::error::kFileNotFound);
  EXPECT_EQ(fake_->CallCount(Call::GetFileAttributes), 2u);
}

TEST_F(BoundedFilesTest, AfterATimeOutTheNextQuestionGetsAFreshHelper) {
  fake_->AddFolder(u"Y:\\Agent");
  fake_->AddFile(u"Y:\\Agent\\agent.exe");
  fake_->SetAttributesHang(u"Y:\\Agent\\agent.exe");
  fake_->AddFolder(u"C:\\Tools");
  fake_->AddFile(u"C:\\Tools\\tool.exe");
  const BoundedFileLayer bounded(kShort);
  uint32_t attributes = 0;
  EXPECT_EQ(Attributes(u"Y:\\Agent\\agent.exe", &attributes), platform::error::kTimeout);
  // The stuck helper still holds its call; another answers the next question in time.
  EXPECT_EQ(Attributes(u"C:\\Tools\\tool.exe", &attributes), platform::error::kSuccess);
  // One thread is stuck on agent.exe and the other has answered for tool.exe. The layer is
  // destroyed with the first still stuck, so its destructor must not wait for that thread; only
  // TearDown releases it.
  EXPECT_EQ(fake_->threading().RunningThreadCount(), 2u);
}

}  // namespace
}  // namespace wisp
