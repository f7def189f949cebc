// What the conformance suites cannot show: the fake's own observation and set-up features.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/fake/fake_system.h"

namespace wisp::platform::fake {
namespace {

TEST(FakeSystemTest, CountsEachCall) {
  auto system = FakeSystem::TypicalWindows();
  uint32_t attributes = 0;
  char16_t buffer[260];
  std::u16string text;
  system->GetFileAttributes(u"C:\\Windows", &attributes);
  system->GetFileAttributes(u"C:\\Missing", &attributes);
  system->SearchPath(nullptr, u"cmd.exe", nullptr, buffer, 260);
  system->GetDriveType(u"C:\\");
  system->GetSystemDirectory(buffer, 260);
  system->ExpandEnvironmentStrings(u"%windir%", buffer, 260);
  system->FormatSystemMessage(2, 0x409, &text);
  system->GetKnownFolderPath(known_folder::kStartup, 0, &text);
  uint32_t size = 0;
  system->GetValue(kCurrentUser, u"Software", u"x", reg_flag::kTypeAny, nullptr, nullptr, &size);

  EXPECT_EQ(system->CallCount(Call::GetFileAttributes), 2u);
  EXPECT_EQ(system->CallCount(Call::SearchPath), 1u);
  EXPECT_EQ(system->CallCount(Call::GetDriveType), 1u);
  EXPECT_EQ(system->FileSystemCallCount(), 4u);  // the system folder query touches no file
  EXPECT_EQ(system->CallCount(Call::GetSystemDirectory), 1u);
  EXPECT_EQ(system->CallCount(Call::ExpandEnvironmentStrings), 1u);
  EXPECT_EQ(system->CallCount(Call::FormatSystemMessage), 1u);
  EXPECT_EQ(system->CallCount(Call::GetKnownFolderPath), 1u);
  EXPECT_EQ(system->CallCount(Call::RegGetValue), 1u);
  EXPECT_EQ(system->CallCount(Call::LowerCase), 0u);

  system->ResetCallCounts();
  EXPECT_EQ(system->FileSystemCallCount(), 0u);
  EXPECT_EQ(system->CallCount(Call::RegGetValue), 0u);
}

TEST(FakeSystemTest, SetUpDoesNotCount) {
  auto system = FakeSystem::TypicalWindows();
  system->AddFile(u"C:\\x\\y.exe");
  system->SetRegistryDword(kCurrentUser, u"Software\\X", u"v", 1);
  EXPECT_EQ(system->FileSystemCallCount(), 0u);
  EXPECT_EQ(system->CallCount(Call::RegGetValue), 0u);
}

TEST(FakeSystemTest, ConcurrentCallsAreSafeAndAllCounted) {
  auto system = FakeSystem::TypicalWindows();
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  std::atomic<int> wrongAnswers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&system, &wrongAnswers, t] {
      for (int i = 0; i < kRounds; ++i) {
        uint32_t attributes = 0;
        if (system->GetFileAttributes(u"C:\\Windows\\System32\\cmd.exe", &attributes) != 0)
          ++wrongAnswers;
        char16_t buffer[64];
        if (system->ExpandEnvironmentStrings(u"%SystemRoot%", buffer, 64) != 11) ++wrongAnswers;
        // Writers run alongside the readers.
        system->SetEnvironmentVariable(u"WISP_T" + std::u16string(1, u'a' + t), u"v");
        system->AddFile(u"C:\\Scratch\\f" + std::u16string(1, u'a' + t) + u".txt");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_EQ(system->CallCount(Call::GetFileAttributes), uint64_t{kThreads} * kRounds);
  EXPECT_EQ(system->CallCount(Call::ExpandEnvironmentStrings), uint64_t{kThreads} * kRounds);
}

TEST(FakeSystemTest, ScopedFakeInstallsAndRestores) {
  Services before = Current();
  {
    ScopedFake outer;
    EXPECT_EQ(Current().files, static_cast<FileSystem*>(&*outer));
    {
      ScopedFake inner(std::make_unique<FakeSystem>());
      EXPECT_EQ(Current().registry, static_cast<Registry*>(&*inner));
      EXPECT_EQ(Files().GetDriveType(u"C:\\"), DriveType::NoRootDirectory);  // empty machine
    }
    EXPECT_EQ(Current().files, static_cast<FileSystem*>(&*outer));
    EXPECT_EQ(Files().GetDriveType(u"C:\\"), DriveType::Fixed);
  }
  EXPECT_EQ(Current().files, before.files);
  EXPECT_EQ(Current().registry, before.registry);
}

TEST(FakeSystemTest, RemovedPathsAndKeysAreGone) {
  auto system = FakeSystem::TypicalWindows();
  system->AddFile(u"C:\\Tools\\a.exe");
  system->AddFile(u"C:\\Tools2\\b.exe");
  system->RemovePath(u"c:\\tools");
  uint32_t attributes = 0;
  EXPECT_EQ(system->GetFileAttributes(u"C:\\Tools\\a.exe", &attributes), error::kPathNotFound);
  EXPECT_EQ(system->GetFileAttributes(u"C:\\Tools2\\b.exe", &attributes), error::kSuccess);

  system->SetRegistryString(kLocalMachine, u"Software\\A\\B", u"v", u"x");
  system->SetRegistryString(kLocalMachine, u"Software\\AB", u"v", u"y");
  system->DeleteRegistryKey(kLocalMachine, u"SOFTWARE\\a");
  uint32_t size = 0;
  EXPECT_EQ(system->GetValue(kLocalMachine, u"Software\\A\\B", u"v", reg_flag::kTypeAny, nullptr,
                             nullptr, &size),
            error::kFileNotFound);
  EXPECT_EQ(system->GetValue(kLocalMachine, u"Software\\AB", u"v", reg_flag::kTypeAny, nullptr,
                             nullptr, &size),
            error::kSuccess);
}

TEST(FakeSystemTest, DefaultSearchOrder) {
  auto system = FakeSystem::TypicalWindows();
  struct {
    const char* label;
    std::u16string plant;  // a file that only this case adds
    std::u16string name;
    std::u16string expected;
  } const cases[] = {
      {"application folder first", u"C:\\Wisp\\notepad.exe", u"notepad.exe",
       u"C:\\Wisp\\notepad.exe"},
      {"system folder before Windows folder", u"", u"notepad.exe",
       u"C:\\Windows\\system32\\notepad.exe"},
      {"current folder after the system folders", u"C:\\Users\\user\\explorer.exe",
       u"explorer.exe", u"C:\\Windows\\explorer.exe"},
      {"current folder", u"C:\\Users\\user\\mine.exe", u"mine.exe", u"C:\\Users\\user\\mine.exe"},
      {"PATH last", u"C:\\Windows\\System32\\Wbem\\wmic.exe", u"wmic.exe",
       u"C:\\Windows\\System32\\Wbem\\wmic.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.plant.empty()) system->AddFile(c.plant);
    char16_t buffer[260];
    uint32_t length = system->SearchPath(nullptr, c.name, nullptr, buffer, 260);
    EXPECT_EQ(std::u16string(buffer, length), c.expected);
    if (!c.plant.empty()) system->RemovePath(c.plant);
  }
}

TEST(FakeSystemTest, CaseTableRoundTrips) {
  for (char32_t c = 0; c < 0x10000; ++c) {
    auto unit = static_cast<char16_t>(c);
    char16_t lower = FakeSystem::ToLowerChar(unit);
    if (lower != unit) {
      EXPECT_EQ(FakeSystem::ToUpperChar(lower), unit) << std::hex << static_cast<uint32_t>(c);
    }
  }
}

}  // namespace
}  // namespace wisp::platform::fake
