// Every user of the running system at once (wispc list --all-users): another user's Run keys,
// Startup folder and Windows' own switch, read from that user's hive and analysed under that
// user's profile, each entry carrying the user's name and SID.
#include <gtest/gtest.h>

#include "offline/hive_registry.h"
#include "offline/hive_writer.h"
#include "scan/scan.h"
#include "startup/approval_cases.h"
#include "support/fake/fake_system.h"

namespace wisp {
namespace {

using platform::fake::ScopedFake;

constexpr char16_t kAliceProfile[] = u"C:\\Users\\alice";
constexpr char16_t kAliceStartup[] =
    u"C:\\Users\\alice\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";

class OtherUsersTest : public ::testing::Test {
 protected:
  OtherUsersTest() {
    // The process user's own Run value, read through HKEY_CURRENT_USER as always.
    fake->SetRegistryString(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)),
                            u"Mine", u"C:\\Tools\\mine.exe");
    fake->AddFile(u"C:\\Tools\\mine.exe");
    fake->AddFile(Text(kAliceProfile) + u"\\AppData\\Roaming\\Sync\\sync.exe");
    fake->AddFile(Text(kAliceStartup) + u"\\Notes.exe");

    test::HiveKey root;
    root.Key(RunKeyPath(EntrySource::HkcuRun))
        .SetString(u"Sync", u"%APPDATA%\\Sync\\sync.exe /tray", platform::reg_type::kExpandString);
    root.Key(RunKeyPath(EntrySource::HkcuRunOnce)).SetString(u"Once", u"C:\\Tools\\once.exe");
    root.Key(u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run")
        .SetValue(u"Sync", platform::reg_type::kBinary,
                  test::ApprovalBytes(3, test::kSwitchTime));
    OfflineUser alice;
    alice.name = u"alice";
    alice.sid = u"S-1-5-21-9-9-9-1002";
    alice.profileFolder = kAliceProfile;
    EXPECT_EQ(offline::LoadHiveImage(test::WriteHive(root), alice.hive.put()), 0u);
    users.push_back(std::move(alice));
  }

  const StartupEntry* Find(TextView name) const {
    for (const EntryPtr& entry : list.entries) {
      if (entry->name == name) return entry.get();
    }
    return nullptr;
  }

  ScopedFake fake;
  std::vector<OfflineUser> users;
  EntryList list;
};

TEST_F(OtherUsersTest, AnotherUsersPlacesAreReadFromTheirHiveAndProfile) {
  ReadMainThreadSources(nullptr, list, kWindowFileWaitMs, &users);

  const StartupEntry* mine = Find(u"Mine");
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->userName.empty());
  EXPECT_TRUE(mine->userSid.empty());

  const StartupEntry* sync = Find(u"Sync");
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->source, EntrySource::HkcuRun);
  EXPECT_EQ(sync->userName, u"alice");
  EXPECT_EQ(sync->userSid, u"S-1-5-21-9-9-9-1002");
  // Her %APPDATA%, not the process user's; her file is there.
  EXPECT_EQ(sync->targetPath, u"C:\\Users\\alice\\AppData\\Roaming\\Sync\\sync.exe");
  EXPECT_EQ(sync->fileState, FileState::Present);
  // Windows' own switch of her hive holds it off.
  EXPECT_EQ(sync->enabled, 0);
  EXPECT_EQ(sync->approval.state, ApprovalState::Disabled);

  const StartupEntry* once = Find(u"Once");
  ASSERT_NE(once, nullptr);
  EXPECT_EQ(once->source, EntrySource::HkcuRunOnce);
  EXPECT_EQ(once->userSid, u"S-1-5-21-9-9-9-1002");
  EXPECT_EQ(once->fileState, FileState::Missing);

  const StartupEntry* notes = Find(u"Notes.exe");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->source, EntrySource::UserStartupFolder);
  EXPECT_EQ(notes->userName, u"alice");
  EXPECT_EQ(notes->userSid, u"S-1-5-21-9-9-9-1002");
  EXPECT_EQ(SourceLabel(notes->source, notes->userName), u"User Startup folder (alice)");
}

// Without other users the running system is read as before: the hive is never looked at.
TEST_F(OtherUsersTest, WithoutOtherUsersOnlyTheProcessUsersPlacesAreRead) {
  ReadMainThreadSources(nullptr, list);
  EXPECT_NE(Find(u"Mine"), nullptr);
  EXPECT_EQ(Find(u"Sync"), nullptr);
  EXPECT_EQ(Find(u"Notes.exe"), nullptr);
}

}  // namespace
}  // namespace wisp
