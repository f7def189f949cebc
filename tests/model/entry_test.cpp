#include "model/entry.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "support/fake/fake_system.h"

namespace wisp {
namespace {

using platform::fake::ScopedFake;

class EntryTest : public testing::Test {
 protected:
  ScopedFake fake;
};

static_assert(!std::is_copy_constructible_v<StartupEntry>, "entries are moved, never copied");
static_assert(static_cast<int>(EntrySource::Services) == 9 &&
              static_cast<int>(EntrySource::UserStartupFolder) == 6);

TEST_F(EntryTest, NewEntryIsEnabledWithNoFileAndPendingTrust) {
  const EntryPtr entry = CreateEntry(EntrySource::HklmRun);
  EXPECT_EQ(entry->source, EntrySource::HklmRun);
  EXPECT_EQ(entry->enabled, 1);
  EXPECT_EQ(entry->fileState, FileState::NoFile);
  EXPECT_EQ(entry->trustStatus, TrustStatus::Pending);
  EXPECT_EQ(entry->id, 0u);
  EXPECT_FALSE(entry->rootKey);
  EXPECT_TRUE(entry->name.empty() && entry->keyText.empty() && entry->savedData.empty());
}

TEST_F(EntryTest, SourceLabels) {
  const char16_t* expected[] = {u"HKCU Run",          u"HKCU RunOnce",
                                u"HKLM Run",          u"HKLM RunOnce",
                                u"HKLM Run (32-bit)", u"HKLM RunOnce (32-bit)",
                                u"User Startup folder", u"Common Startup folder",
                                u"Task Scheduler",    u"Services"};
  for (uint8_t source = 0; source < 10; ++source) {
    SCOPED_TRACE(source);
    EXPECT_EQ(SourceLabel(source, u""), expected[source]);
  }
  EXPECT_EQ(SourceLabel(EntrySource::HkcuRun, u"user1"), u"HKCU Run (user1)");
  EXPECT_EQ(SourceLabel(EntrySource::HkcuPolicyRun, u"user1"), u"HKCU Policies Run (user1)");
  EXPECT_EQ(SourceLabel(EntrySource::BootExecute, u""), u"BootExecute");
  EXPECT_EQ(SourceLabel(kSourceCount, u""), u"");
  EXPECT_EQ(SourceLabel(200, u"user1"), u" (user1)");
}

TEST_F(EntryTest, RunKeyTable) {
  EXPECT_EQ(RunKeyPath(EntrySource::HkcuRun), RunKeyPath(EntrySource::HklmRun));
  EXPECT_EQ(RunKeyPath(EntrySource::HkcuRunOnce), RunKeyPath(EntrySource::HklmRunOnce));
  EXPECT_EQ(RunKeyPath(EntrySource::HklmRunOnce32),
            u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
  EXPECT_EQ(RunKeyPath(EntrySource::Services), u"");
  EXPECT_EQ(RunKeyRoot(EntrySource::HkcuRunOnce), platform::kCurrentUser);
  EXPECT_EQ(RunKeyRoot(EntrySource::HklmRun32), platform::kLocalMachine);
  EXPECT_FALSE(RunKeyRoot(EntrySource::TaskScheduler));
}

TEST_F(EntryTest, KeyTextIsLowerCasedAndCached) {
  EntryPtr run = CreateEntry(EntrySource::HklmRun);
  run->location = Text(RunKeyPath(EntrySource::HklmRun));
  run->valueName = u"Tool";
  EXPECT_EQ(EntryKeyText(*run), u"2||software\\microsoft\\windows\\currentversion\\run|tool");

  EntryPtr service = CreateEntry(EntrySource::Services);
  service->location = u"Spooler";
  EXPECT_EQ(EntryKeyText(*service), u"9||spooler|");

  EntryPtr unnamed = CreateEntry(EntrySource::HkcuRun);
  unnamed->userName = u"User1";
  unnamed->location = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  EXPECT_EQ(EntryKeyText(*unnamed), u"0|user1|software\\microsoft\\windows\\currentversion\\run|");

  fake->ResetCallCounts();
  unnamed->location = u"changed";  // never happens in use; shows the cache is returned
  EXPECT_EQ(EntryKeyText(*unnamed), u"0|user1|software\\microsoft\\windows\\currentversion\\run|");
  EXPECT_EQ(fake->CallCount(platform::fake::Call::LowerCase), 0u);
}

TEST_F(EntryTest, EntriesDifferingOnlyInCaseShareTheirKeyText) {
  EntryPtr a = CreateEntry(EntrySource::UserStartupFolder);
  EntryPtr b = CreateEntry(EntrySource::UserStartupFolder);
  a->location = u"C:\\Users\\U\\Startup\\Tool.LNK";
  b->location = u"c:\\users\\u\\startup\\tool.lnk";
  EXPECT_EQ(EntryKeyText(*a), EntryKeyText(*b));
}

TEST_F(EntryTest, ListOwnsWhatIsAppendedInOrder) {
  EntryList list;
  EntryPtr first = CreateEntry(EntrySource::HkcuRun);
  StartupEntry* raw = first.get();
  list.Append(std::move(first));
  list.Append(CreateEntry(EntrySource::Services));
  list.AppendError(u"HKLM Run: Access is denied");
  EXPECT_EQ(first, nullptr);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].get(), raw);
  EXPECT_EQ(list.entries[1]->source, EntrySource::Services);
  EXPECT_EQ(list.errors, std::vector<Text>{u"HKLM Run: Access is denied"});
}

}  // namespace
}  // namespace wisp
