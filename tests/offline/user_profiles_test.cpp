/*
 * Checks how OpenOtherUserProfiles turns the ProfileList registry key into a list of users and a
 * list of errors. The fixture fills a fake system with profile keys, hive files and loaded hives,
 * and the function takes no arguments, so all of this must be in place before the call. Each user
 * found is then checked by reading a Run value through the hive it carries.
 */
#include "offline/user_profiles.h"

#include <gtest/gtest.h>

#include "offline/hive_registry.h"
#include "offline/hive_writer.h"
#include "platform/system_text.h"
#include "support/fake/fake_system.h"

namespace wisp {
namespace {

using platform::fake::ScopedFake;

constexpr char16_t kProfileList[] =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// The first test lists this SID without giving it a hive file, and expects it among neither the
// users nor the errors.
constexpr char16_t kOwnSid[] = u"S-1-5-21-1000-2000-3000-1001";
constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class UserProfilesTest : public ::testing::Test {
 protected:
  void AddProfile(const Text& sid, const Text& imagePath) {
    // The expandable string type lets a path hold a variable: %SystemDrive%\Users\alice has to
    // come back as C:\Users\alice.
    fake->SetRegistryString(platform::kLocalMachine, Text(kProfileList) + u"\\" + sid,
                            u"ProfileImagePath", imagePath, platform::reg_type::kExpandString);
  }
  // An NTUSER.DAT whose Run key holds one value naming its user.
  void AddHiveFile(const Text& folder, const Text& user) {
    test::HiveKey root;
    root.Key(kRunKey).SetString(u"Tool", u"C:\\Tools\\" + user + u".exe");
    fake->SetFileContents(folder + u"\\NTUSER.DAT", test::WriteHive(root));
  }
  static Text RunValue(const OfflineUser& user) {
    // The same read serves a hive opened from a file and one loaded below HKEY_USERS.
    return ReadRegistryString(user.hive.get(), kRunKey, u"Tool");
  }

  // GoogleTest builds a new fixture for each test, so registry keys and files do not carry over.
  ScopedFake fake;
};

TEST_F(UserProfilesTest, LoadedHivesAndProfileFilesOfEveryOtherUser) {
  fake->SetEnvironmentVariable(u"SystemDrive", u"C:");
  AddProfile(kOwnSid, u"C:\\Users\\user");  // read through HKEY_CURRENT_USER, as always
  AddProfile(u"S-1-5-21-9-9-9-1002", u"%SystemDrive%\\Users\\alice");
  AddHiveFile(u"C:\\Users\\alice", u"alice");
  // Bob is logged on: his hive is loaded below HKEY_USERS, and his file is not read.
  AddProfile(u"S-1-5-21-9-9-9-1003", u"C:\\Users\\bob\\");
  fake->SetRegistryString(platform::kUsers, Text(u"S-1-5-21-9-9-9-1003\\") + kRunKey, u"Tool",
                          u"C:\\Tools\\bob.exe");
  // A profile the system keeps while repairing another, and one without a folder.
  AddProfile(u"S-1-5-21-9-9-9-1002.bak", u"C:\\Users\\alice");
  // The key exists but has no ProfileImagePath; it must be skipped without an error.
  fake->CreateRegistryKey(platform::kLocalMachine, Text(kProfileList) + u"\\S-1-5-21-9-9-9-1004");

  const UserProfiles profiles = OpenOtherUserProfiles();
  EXPECT_TRUE(profiles.errors.empty()) << ToUtf8(profiles.errors.front());
  // Five keys are listed; the own SID, the .bak key and the key without a folder drop out, leaving
  // two. ASSERT stops the test before the indexing below could run past the end.
  ASSERT_EQ(profiles.users.size(), 2u);
  EXPECT_EQ(profiles.users[0].name, u"alice");
  EXPECT_EQ(profiles.users[0].sid, u"S-1-5-21-9-9-9-1002");
  EXPECT_EQ(profiles.users[0].profileFolder, u"C:\\Users\\alice");
  EXPECT_EQ(RunValue(profiles.users[0]), u"C:\\Tools\\alice.exe");
  EXPECT_EQ(profiles.users[1].name, u"bob");
  // The registry holds this path with a trailing backslash, which must be gone here.
  EXPECT_EQ(profiles.users[1].profileFolder, u"C:\\Users\\bob");
  EXPECT_EQ(RunValue(profiles.users[1]), u"C:\\Tools\\bob.exe");
}

TEST_F(UserProfilesTest, AProfileThatCannotBeReadIsSaid) {
  AddProfile(u"S-1-5-21-9-9-9-1005", u"C:\\Users\\carol");
  fake->AddFolder(u"C:\\Users\\carol");  // no NTUSER.DAT
  AddProfile(u"S-1-5-21-9-9-9-1006", u"C:\\Users\\dave");
  // Three bytes are too few for a hive header, so the file is found but rejected as a bad
  // database.
  fake->SetFileContents(u"C:\\Users\\dave\\NTUSER.DAT", {'n', 'o', 't'});
  const UserProfiles profiles = OpenOtherUserProfiles();
  EXPECT_TRUE(profiles.users.empty());
  ASSERT_EQ(profiles.errors.size(), 2u);
  EXPECT_EQ(profiles.errors[0], u"User profile carol could not be read: " +
                                    ErrorText(platform::error::kFileNotFound));
  EXPECT_EQ(profiles.errors[1], u"User profile dave could not be read: " +
                                    ErrorText(offline::kBadDatabase));

  // Without a ProfileList nothing can be listed, and that is said too.
  fake->DeleteRegistryKey(platform::kLocalMachine, kProfileList);
  const UserProfiles none = OpenOtherUserProfiles();
  ASSERT_EQ(none.errors.size(), 1u);
  EXPECT_TRUE(none.errors[0].starts_with(u"User profiles could not be listed: "));
}

}  // namespace
}  // namespace wisp
