// The read memo over the fake: every answer equals the system's, output and error code
// included; each distinct question reaches the system once; the memo goes with its scope and
// never reaches another thread.
#include "platform/read_memo.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/fake/fake_system.h"
#include "util/text.h"

namespace wisp::platform {
namespace {

using fake::Call;
using fake::ScopedFake;

struct AttributesCase {
  const char* label;
  std::u16string asked;       // as the memo is asked, second
  std::u16string askedFirst;  // the same question asked first, in another letter case
};

class ReadMemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_->AddFile(u"C:\\Tools\\tool.exe");
    fake_->AddFile(u"C:\\Данные\\программа.exe");
    fake_->AddFile(u"C:\\Tools\\locked.exe");
    fake_->SetAttributesFailure(u"C:\\Tools\\locked.exe", error::kAccessDenied);
    fake_->AddFile(u"C:\\Tools\\i.exe");
    fake_->SetDriveType(u'Z', DriveType::Remote);
    fake_->ResetCallCounts();
  }

  // What the system itself answers, asked past any memo.
  static std::pair<uint32_t, uint32_t> SystemAttributes(const std::u16string& path) {
    uint32_t attributes = 0;
    const uint32_t error = Current().files->GetFileAttributes(path, &attributes);
    return {error, attributes};
  }
  static std::pair<uint32_t, uint32_t> ThreadAttributes(const std::u16string& path) {
    uint32_t attributes = 0;
    const uint32_t error = Files().GetFileAttributes(path, &attributes);
    return {error, attributes};
  }

  ScopedFake fake_;
};

TEST_F(ReadMemoTest, AttributesAreAskedOncePerPathWhateverItsCaseWithTheSystemsAnswer) {
  const AttributesCase cases[] = {
      {"file", u"C:\\Tools\\tool.exe", u"c:\\TOOLS\\Tool.EXE"},
      {"folder", u"C:\\Tools", u"C:\\tools"},
      {"missing file", u"C:\\Tools\\absent.exe", u"C:\\TOOLS\\ABSENT.EXE"},
      {"missing folder", u"C:\\Nowhere\\a.exe", u"c:\\nowhere\\A.exe"},
      {"access denied is not missing", u"C:\\Tools\\locked.exe", u"C:\\Tools\\LOCKED.exe"},
      {"Cyrillic folded by the system", u"C:\\Данные\\программа.exe", u"C:\\ДАННЫЕ\\ПРОГРАММА.EXE"},
  };
  for (const AttributesCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto expected = SystemAttributes(c.asked);
    fake_->ResetCallCounts();
    const ReadMemo memo;
    EXPECT_EQ(ThreadAttributes(c.askedFirst), expected);
    EXPECT_EQ(ThreadAttributes(c.asked), expected);
    EXPECT_EQ(ThreadAttributes(c.asked), expected);
    EXPECT_EQ(fake_->CallCount(Call::GetFileAttributes), 1u);
  }
}

TEST_F(ReadMemoTest, PathsTheSystemsCaseMappingKeepsApartStayApart) {
  // Capital I with a dot has no small form in the system's invariant mapping (a linguistic
  // mapping would make it "i"), so C:\Tools\İ.exe is another file than C:\Tools\i.exe.
  const std::u16string dotted = u"C:\\Tools\\\u0130.exe";
  ASSERT_NE(SystemAttributes(dotted), SystemAttributes(u"C:\\Tools\\i.exe"));
  const ReadMemo memo;
  EXPECT_EQ(ThreadAttributes(u"C:\\Tools\\i.exe").first, error::kSuccess);
  EXPECT_EQ(ThreadAttributes(dotted).first, error::kFileNotFound);
  EXPECT_EQ(fake_->CallCount(Call::GetFileAttributes), 4u);  // two outside the memo
}

struct SearchCase {
  const char* label;
  bool systemFolder;  // search the system folder, else the default order
  std::u16string name;
  const char16_t* extension;  // null: none
  uint32_t capacity;
};

TEST_F(ReadMemoTest, SearchesAreAskedOncePerQuestionAndReplayedExactly) {
  const std::u16string system = u"C:\\Windows\\System32";
  const SearchCase cases[] = {
      {"found with extension", true, u"notepad", u".exe", 520},
      {"the same name in other letters is another question", true, u"NOTEPAD", u".exe", 520},
      {"found in the default order", false, u"cmd.exe", nullptr, 520},
      {"not found", true, u"wisp-absent", u".exe", 520},
      {"too small a buffer", true, u"notepad", u".exe", 8},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::u16string extension = c.extension != nullptr ? c.extension : u"";
    const std::u16string* searchPath = c.systemFolder ? &system : nullptr;
    const std::u16string* extensionPointer = c.extension != nullptr ? &extension : nullptr;
    std::vector<char16_t> expected(c.capacity + 1, u'#');
    const uint32_t expectedLength = Current().files->SearchPath(
        searchPath, c.name, extensionPointer, expected.data(), c.capacity);
    fake_->ResetCallCounts();
    const ReadMemo memo;
    for (int round = 0; round < 3; ++round) {
      std::vector<char16_t> buffer(c.capacity + 1, u'#');
      EXPECT_EQ(Files().SearchPath(searchPath, c.name, extensionPointer, buffer.data(), c.capacity),
                expectedLength);
      EXPECT_EQ(buffer, expected);  // the same text written, or nothing at all
    }
    EXPECT_EQ(fake_->CallCount(Call::SearchPath), 1u);
  }
}

TEST_F(ReadMemoTest, DriveTypesAreAskedOncePerRoot) {
  const ReadMemo memo;
  EXPECT_EQ(Files().GetDriveType(u"C:\\"), DriveType::Fixed);
  EXPECT_EQ(Files().GetDriveType(u"c:\\"), DriveType::Fixed);
  EXPECT_EQ(Files().GetDriveType(u"Z:\\"), DriveType::Remote);
  EXPECT_EQ(Files().GetDriveType(u"z:\\"), DriveType::Remote);
  EXPECT_EQ(Files().GetDriveType(u"Q:\\"), DriveType::NoRootDirectory);
  EXPECT_EQ(fake_->CallCount(Call::GetDriveType), 3u);
}

TEST_F(ReadMemoTest, ExpansionsAreAskedOncePerTextAndCapacity) {
  const std::u16string text = u"%SystemRoot%\\System32\\a.exe";
  const uint32_t needed = Current().environment->ExpandEnvironmentStrings(text, nullptr, 0);
  ASSERT_GT(needed, 1u);
  fake_->ResetCallCounts();
  const ReadMemo memo;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Env().ExpandEnvironmentStrings(text, nullptr, 0), needed);
    std::vector<char16_t> buffer(needed, u'#');
    EXPECT_EQ(Env().ExpandEnvironmentStrings(text, buffer.data(), needed), needed);
    EXPECT_EQ(std::u16string(buffer.data()), u"C:\\Windows\\System32\\a.exe");
  }
  EXPECT_EQ(fake_->CallCount(Call::ExpandEnvironmentStrings), 2u);
}

TEST_F(ReadMemoTest, EachReadSeesTheSystemAnew) {
  {
    const ReadMemo memo;
    EXPECT_EQ(ThreadAttributes(u"C:\\Later\\new.exe").first, error::kPathNotFound);
    fake_->AddFile(u"C:\\Later\\new.exe");
    // Within one read the answer stays the one the read got.
    EXPECT_EQ(ThreadAttributes(u"C:\\Later\\new.exe").first, error::kPathNotFound);
  }
  EXPECT_EQ(&Files(), Current().files);
  EXPECT_EQ(&Env(), Current().environment);
  const ReadMemo next;
  EXPECT_EQ(ThreadAttributes(u"C:\\Later\\new.exe").first, error::kSuccess);
}

TEST_F(ReadMemoTest, NestedMemosRestoreTheOuterOne) {
  const ReadMemo outer;
  FileSystem* outerFiles = &Files();
  ThreadAttributes(u"C:\\Tools\\tool.exe");
  {
    const ReadMemo inner;
    EXPECT_NE(&Files(), outerFiles);
    ThreadAttributes(u"C:\\Tools\\tool.exe");  // the inner memo asks the outer one
  }
  EXPECT_EQ(&Files(), outerFiles);
  EXPECT_EQ(fake_->CallCount(Call::GetFileAttributes), 1u);
}

TEST_F(ReadMemoTest, AMemoBelongsToItsThreadAlone) {
  const ReadMemo memo;
  ThreadAttributes(u"C:\\Tools\\tool.exe");
  ASSERT_NE(&Files(), Current().files);
  // Another thread reading at the same time sees the system, or a memo of its own.
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      if (&Files() != Current().files || &Env() != Current().environment) ++wrong[t];
      const ReadMemo own;
      for (int i = 0; i < kRounds; ++i) {
        uint32_t attributes = 0;
        if (Files().GetFileAttributes(u"C:\\Tools\\tool.exe", &attributes) != error::kSuccess)
          ++wrong[t];
        if (Files().GetDriveType(u"C:\\") != DriveType::Fixed) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  // One question per memo: this thread's and each other thread's.
  EXPECT_EQ(fake_->CallCount(Call::GetFileAttributes), 1u + kThreads);
  EXPECT_EQ(fake_->CallCount(Call::GetDriveType), uint64_t{kThreads});
}

// Questions below one folder that find nothing: after kListAfterMisses of them the folder is
// listed once, and every further path that is not among its names is answered without a call;
// what is there is still asked.
TEST_F(ReadMemoTest, AFolderBelowWhichManyQuestionsFindNothingIsListedOnce) {
  for (int i = 0; i < 100; i += 2) fake_->AddFile(u"C:\\Many\\f" + Ascii(std::to_string(i)) + u".exe");
  fake_->ResetCallCounts();
  const ReadMemo memo;
  const auto file = [](int i) { return u"C:\\Many\\f" + Ascii(std::to_string(i)) + u".exe"; };
  int odd = 1;
  for (; fake_->CallCount(Call::FindFirstFile) == 0 && odd < 200; odd += 2)
    EXPECT_EQ(ThreadAttributes(file(odd)).first, error::kFileNotFound);
  EXPECT_EQ(odd, 1 + 2 * static_cast<int>(FileSystemMemo::kListAfterMisses));
  const uint64_t askedBefore = fake_->CallCount(Call::GetFileAttributes);
  for (; odd < 100; odd += 2) EXPECT_EQ(ThreadAttributes(file(odd)).first, error::kFileNotFound);
  EXPECT_EQ(ThreadAttributes(u"C:\\MANY\\Gone\\x.exe").first, error::kPathNotFound);
  EXPECT_EQ(fake_->CallCount(Call::GetFileAttributes), askedBefore);
  for (int even = 0; even < 100; even += 2) EXPECT_EQ(ThreadAttributes(file(even)).first, error::kSuccess);
  EXPECT_EQ(fake_->CallCount(Call::GetFileAttributes), askedBefore + 50);
  // C:\ itself was listed on the way; each folder once.
  EXPECT_EQ(fake_->CallCount(Call::FindFirstFile), 2u);
}

TEST_F(ReadMemoTest, NoFolderIsListedOnADriveThatIsNotFixedOrWhenTheListingFails) {
  fake_->AddFolder(u"Z:\\Share");
  fake_->AddFolder(u"C:\\Locked");
  fake_->SetFolderListingFailure(u"C:\\Locked", error::kAccessDenied);
  fake_->ResetCallCounts();
  const ReadMemo memo;
  constexpr int kQuestions = 3 * FileSystemMemo::kListAfterMisses;
  for (int i = 0; i < kQuestions; ++i) {
    const std::u16string name = u"\\m" + Ascii(std::to_string(i)) + u".exe";
    EXPECT_EQ(ThreadAttributes(u"Z:\\Share" + name).first, error::kFileNotFound);
    EXPECT_EQ(ThreadAttributes(u"C:\\Locked" + name).first, error::kFileNotFound);
  }
  EXPECT_EQ(fake_->CallCount(Call::GetFileAttributes), 2u * kQuestions);
  // C:\ and C:\Locked were listed once each, the second in vain; Z: never.
  EXPECT_EQ(fake_->CallCount(Call::FindFirstFile), 2u);
}

}  // namespace
}  // namespace wisp::platform
