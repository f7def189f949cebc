#include "offline/offline_loader.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "analysis/command_line.h"
#include "offline/hive_registry.h"
#include "offline/hive_writer.h"
#include "offline/hostile_hives.h"
#include "offline/offline_installation.h"
#include "platform/hive_loading.h"
#include "platform/system_text.h"
#include "scan/scan.h"
#include "startup/registry_place_readers.h"
#include "startup/run_keys.h"
#include "startup/scheduled_tasks.h"
#include "startup/services_source.h"
#include "startup/startup_folders.h"
#include "support/fake/fake_hive_loading.h"
#include "support/fake/fake_system.h"

namespace wisp {
namespace {

using platform::kLocalMachine;
using platform::RegistryKey;
using platform::fake::Call;
using platform::fake::FakeHiveLoading;
using platform::fake::ScopedFake;
namespace nt_status = platform::nt_status;

const Text kWindows = u"D:\\Windows";
const Text kConfig = u"D:\\Windows\\System32\\config\\";
const Text kSoftware = kConfig + u"SOFTWARE";
const Text kSystem = kConfig + u"SYSTEM";
const Text kUsers = u"D:\\Users\\";
const Text kSkipped = u" (skipped; the offline system was not modified)";
const Text kDirty = u": has unsaved changes in its log files; showing its last saved state";
const Text kCorruptText = u"The configuration registry database is corrupt";

Text UserHive(const Text& name) { return kUsers + name + u"\\NTUSER.DAT"; }

class OfflineTargetTest : public testing::Test {
 protected:
  OfflineTargetTest() {
    fake->SetDriveType(u'D', platform::DriveType::Fixed);
    fake->SetDriveType(u'E', platform::DriveType::Fixed);
    fake->SetMessage(1009, kCorruptText + u".\r\n");
  }

  FakeHiveLoading& hives() { return fake->hiveLoading(); }
  void UseApplicationHives(bool on) { hives().SetSupportsApplicationHives(on); }
  bool applicationHives() { return hives().SupportsApplicationHives(); }

  // A hive file whose root holds Wisp\Marker = `marker`. With application hives the loader
  // opens a stand-in key of the registry that holds the same marker.
  void Hive(const Text& path, const Text& marker, bool dirty = false) {
    test::HiveKey root{u"ROOT", {}, {}};
    root.Key(u"Wisp").SetString(u"Marker", marker);
    fake->SetFileContents(path, test::WriteHive(root, test::HiveWriteOptions{.dirty = dirty}));
    const Text standIn = u"StandIn\\" + marker;
    fake->SetRegistryString(kLocalMachine, standIn + u"\\Wisp", u"Marker", marker);
    hives().SetHive(NativeFileName(path), kLocalMachine, standIn);
  }
  // A file that is no hive; the system's loader reports it as a corrupt registry.
  void Corrupt(const Text& path, std::vector<uint8_t> bytes = {'n', 'o', 't', ' ', 'a', ' ',
                                                                'h', 'i', 'v', 'e'}) {
    fake->SetFileContents(path, bytes);
    hives().SetLoadStatus(NativeFileName(path), nt_status::kRegistryCorrupt);
  }
  void Installation() {
    Hive(kSoftware, u"software");
    Hive(kSystem, u"system");
  }

  static Text Marker(RegistryKey key) { return ReadRegistryString(key, u"Wisp", u"Marker"); }
  static Text Marker(const platform::UniqueRegistryKey& key) { return Marker(key.get()); }

  std::vector<Text> UserNames(const OfflineTarget& target) {
    std::vector<Text> names;
    for (const OfflineUser& user : target.users) names.push_back(user.name);
    return names;
  }
  std::vector<Text> LoadedFiles() {
    std::vector<Text> files;
    for (const auto& call : hives().LoadCalls()) files.push_back(call.nativeFileName);
    return files;
  }

  ScopedFake fake;
};

// Both ways of loading: NtLoadKeyEx into \REGISTRY\A (true), or the program's own reader.
class BothLoadersTest : public OfflineTargetTest, public testing::WithParamInterface<bool> {
 protected:
  BothLoadersTest() { UseApplicationHives(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Loaders, BothLoadersTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ApplicationHive" : "OwnReader";
                         });

// --- Rejections ---

TEST(OfflineTargetRejections, FoldersThatCannotBeOpenedAreRejectedBeforeAnyHiveIsLoaded) {
  struct Case {
    const char* what;
    Text folder;
    void (*arrange)(platform::fake::FakeSystem&);
    const char16_t* rejection;
  };
  const Case cases[] = {
      {"no SOFTWARE file", kWindows,
       [](platform::fake::FakeSystem& system) { system.AddFile(kSystem); },
       kNotAWindowsFolderText},
      {"SOFTWARE is a folder", kWindows,
       [](platform::fake::FakeSystem& system) { system.AddFolder(kSoftware); },
       kNotAWindowsFolderText},
      // What is wrong with the folder itself is said as such.
      {"no such folder", u"E:\\Nowhere\\Windows", [](platform::fake::FakeSystem&) {},
       kFolderMissingText},
      {"no such drive", u"Q:\\Windows", [](platform::fake::FakeSystem&) {}, kFolderMissingText},
      {"a file given as the folder", kWindows,
       [](platform::fake::FakeSystem& system) { system.AddFile(kWindows); }, kNotAFolderText},
      {"an empty folder", kWindows,
       [](platform::fake::FakeSystem& system) { system.AddFolder(kWindows); },
       kNotAWindowsFolderText},
      {"running Windows spelt in other case", u"C:\\Windows",
       [](platform::fake::FakeSystem& system) {
         system.SetWindowsDirectory(u"C:\\WINDOWS");
         system.AddFile(u"C:\\Windows\\System32\\config\\SOFTWARE");
       },
       kRunningInstallationText},
      // The SOFTWARE check comes first: the running folder without one is no Windows folder.
      {"running Windows without SOFTWARE", u"C:\\Windows",
       [](platform::fake::FakeSystem& system) { system.SetWindowsDirectory(u"C:\\Windows"); },
       kNotAWindowsFolderText},
      {"running Windows through the literal prefix", u"\\\\?\\C:\\Windows",
       [](platform::fake::FakeSystem& system) {
         system.SetWindowsDirectory(u"C:\\WINDOWS");
         system.AddFile(u"C:\\Windows\\System32\\config\\SOFTWARE");
       },
       kRunningInstallationText},
      {"running Windows as a relative folder", u"..\\Windows",
       [](platform::fake::FakeSystem& system) {
         system.SetWindowsDirectory(u"C:\\WINDOWS");
         system.SetCurrentDirectory(u"C:\\Users");
         system.AddFile(u"C:\\Windows\\System32\\config\\SOFTWARE");
       },
       kRunningInstallationText},
      {"running Windows with trailing separators", u"c:\\windows\\/",
       [](platform::fake::FakeSystem& system) {
         system.SetWindowsDirectory(u"C:\\WINDOWS");
         system.AddFile(u"C:\\Windows\\System32\\config\\SOFTWARE");
       },
       kRunningInstallationText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFake system;
    system->hiveLoading().SetSupportsApplicationHives(true);
    c.arrange(*system);
    const OfflineOpenResult result = OpenOfflineTarget(c.folder);
    EXPECT_EQ(result.target, nullptr);
    EXPECT_EQ(result.rejection, c.rejection);
    EXPECT_TRUE(system->hiveLoading().LoadCalls().empty());
    EXPECT_EQ(system->CallCount(Call::ReadFileBytes), 0u);
  }
}

TEST_P(BothLoadersTest, ASoftwareHiveThatDoesNotLoadIsTheRejection) {
  Corrupt(kSoftware);
  Hive(kSystem, u"system");
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  EXPECT_EQ(result.target, nullptr);
  EXPECT_EQ(result.rejection, u"SOFTWARE hive: " + kCorruptText + kSkipped);
  if (applicationHives()) {
    EXPECT_EQ(LoadedFiles(), std::vector<Text>{u"\\??\\" + kSoftware});  // SYSTEM never tried
  }
  EXPECT_EQ(fake->OpenRegistryKeyCount(), 0u);
  EXPECT_EQ(offline::OpenHiveKeyCount(), 0u);
}

// Both what is wrong with the hive are said, one to a line: that it has unsaved changes, and
// that it does not load.
TEST_P(BothLoadersTest, ADirtySoftwareHiveThatDoesNotLoadIsRejectedWithBothMessages) {
  // A dirty header in front of nothing else: the own reader finds no hive bins.
  test::HiveKey root{u"ROOT", {}, {}};
  std::vector<uint8_t> bytes = test::WriteHive(root, test::HiveWriteOptions{.dirty = true});
  bytes.resize(512);
  Corrupt(kSoftware, bytes);
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  EXPECT_EQ(result.target, nullptr);
  EXPECT_EQ(result.rejection, u"SOFTWARE hive" + kDirty + u"\r\nSOFTWARE hive: " + kCorruptText + kSkipped);
}

// The own reader reads on past damage inside a hive, and says how much it had to leave out,
// once per hive; a whole hive says nothing.
TEST_F(OfflineTargetTest, DamageInsideAHiveIsCountedOncePerHive) {
  UseApplicationHives(false);
  Installation();
  test::HiveKey software{u"ROOT", {}, {}};
  software.Key(u"Wisp").SetString(u"Marker", u"software");
  software.Key(u"Microsoft\\Windows\\CurrentVersion\\Run").SetString(u"A", u"C:\\a.exe");
  software.Key(u"Microsoft\\Windows\\CurrentVersion\\Run").SetString(u"B", u"C:\\b.exe");
  std::vector<uint8_t> image = test::WriteHive(software, test::HiveWriteOptions{.dirty = true});
  // The value list of Run points outside the hive: both its values are lost, one record.
  const size_t run = test::FindKeyCell(image, "Run");
  ASSERT_NE(run, 0u);
  test::WriteLe32(image, run + test::kKeyCellValueList, 0x7FFFFFF0);
  fake->SetFileContents(kSoftware, image);

  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
  EXPECT_EQ(result.target->messages,
            (std::vector<Text>{u"SOFTWARE hive" + kDirty,
                               u"SOFTWARE hive: 1 damaged record skipped; some entries may be "
                               u"missing"}));
}

// A SOFTWARE hive whose last bin is damaged is no longer refused: what lies before the bin is
// read, and both the lost bin and what pointed into it are said.
TEST_F(OfflineTargetTest, ADamagedLastBinIsReadUpToItAndSaid) {
  UseApplicationHives(false);
  Installation();
  uint32_t lastBinBytes = 0;
  fake->SetFileContents(kSoftware, test::DamagedLastBinHive(&lastBinBytes));
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
  EXPECT_EQ(result.target->messages,
            (std::vector<Text>{
                u"SOFTWARE hive: " + Ascii(std::to_string(lastBinBytes)) +
                    u" bytes of its hive bins are damaged and were not read; some entries may "
                    u"be missing",
                u"SOFTWARE hive: 1 damaged record skipped; some entries may be missing"}));
  EXPECT_EQ(ReadRegistryString(result.target->softwareHive.get(), test::kHostileRunKey, u"Z"),
            u"C:\\z.exe");
}

// Records that share one data cell are read once: the others are said as damaged records.
TEST_F(OfflineTargetTest, RecordsSharingDataAreSaidAsDamage) {
  UseApplicationHives(false);
  Installation();
  fake->SetFileContents(kSoftware, test::SharedDataHive(200, 64 * 1024));
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
  EXPECT_EQ(result.target->messages,
            std::vector<Text>{
                u"SOFTWARE hive: 200 damaged records skipped; some entries may be missing"});
}

// --- The folder ---

TEST_F(OfflineTargetTest, TrailingSeparatorsAreRemovedWhileMoreThanThreeCharactersRemain) {
  struct Case {
    Text folder;
    Text windowsFolder;
    Text installRoot;
  };
  const Case cases[] = {
      {u"D:\\Windows", u"D:\\Windows", u"D:\\"},
      {u"D:\\Windows\\", u"D:\\Windows", u"D:\\"},
      {u"D:\\Windows//", u"D:\\Windows", u"D:\\"},
      {u"D:\\Windows\\/\\", u"D:\\Windows", u"D:\\"},
      {u"D:\\", u"D:\\", u"D:\\"},
      {u"D:\\/", u"D:\\", u"D:\\"},
      {u"E:\\Images\\Win\\Windows\\", u"E:\\Images\\Win\\Windows", u"E:\\Images\\Win\\"},
  };
  Installation();
  Hive(u"D:\\System32\\config\\SOFTWARE", u"root software");
  Hive(u"E:\\Images\\Win\\Windows\\System32\\config\\SOFTWARE", u"image software");
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.folder));
    const OfflineOpenResult result = OpenOfflineTarget(c.folder);
    ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
    EXPECT_TRUE(result.rejection.empty());
    EXPECT_EQ(result.target->windowsFolder, c.windowsFolder);
    EXPECT_EQ(result.target->installRoot, c.installRoot);
    EXPECT_TRUE(result.target->softwareHive);
  }
}

// Every form a folder can be given in opens the same installation, made absolute once at the
// start; the \\?\ forms stay as they are, and the name handed to the loader is the kernel's
// name of the same file.
TEST_P(BothLoadersTest, TheFormsOfAFolderOpenTheInstallationItNames) {
  const Text volume = u"Volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}";
  fake->AddVolume(volume, u'V');
  fake->SetDriveType(u'V', platform::DriveType::Fixed);
  fake->SetCurrentDirectory(u"E:\\Work");
  struct Case {
    const char* what;
    Text folder;
    Text windowsFolder;
    Text installRoot;
    Text loadedName;  // what NtLoadKeyEx is given for SOFTWARE
  };
  const Case cases[] = {
      {"relative", u"img\\Windows", u"E:\\Work\\img\\Windows", u"E:\\Work\\img\\",
       u"\\??\\E:\\Work\\img\\Windows\\System32\\config\\SOFTWARE"},
      {"relative with dots and slashes", u"./img/../img/Windows/", u"E:\\Work\\img\\Windows",
       u"E:\\Work\\img\\", u"\\??\\E:\\Work\\img\\Windows\\System32\\config\\SOFTWARE"},
      {"parent-relative", u"..\\Images\\Win\\Windows", u"E:\\Images\\Win\\Windows",
       u"E:\\Images\\Win\\", u"\\??\\E:\\Images\\Win\\Windows\\System32\\config\\SOFTWARE"},
      {"root-relative", u"\\Images\\Win\\Windows", u"E:\\Images\\Win\\Windows",
       u"E:\\Images\\Win\\", u"\\??\\E:\\Images\\Win\\Windows\\System32\\config\\SOFTWARE"},
      {"literal", u"\\\\?\\E:\\Images\\Win\\Windows\\", u"\\\\?\\E:\\Images\\Win\\Windows",
       u"\\\\?\\E:\\Images\\Win\\", u"\\??\\E:\\Images\\Win\\Windows\\System32\\config\\SOFTWARE"},
      {"volume", u"\\\\?\\" + volume + u"\\Windows", u"\\\\?\\" + volume + u"\\Windows",
       u"\\\\?\\" + volume + u"\\", u"\\??\\" + volume + u"\\Windows\\System32\\config\\SOFTWARE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hive(c.windowsFolder + u"\\System32\\config\\SOFTWARE", u"software");
    Hive(c.windowsFolder + u"\\System32\\config\\SYSTEM", u"system");
    fake->AddFile(c.installRoot + u"Tools\\a.exe");
    const OfflineOpenResult result = OpenOfflineTarget(c.folder);
    ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
    EXPECT_EQ(result.target->windowsFolder, c.windowsFolder);
    EXPECT_EQ(result.target->installRoot, c.installRoot);
    EXPECT_EQ(Marker(result.target->softwareHive), u"software");
    EXPECT_EQ(Marker(result.target->systemHive), u"system");
    if (applicationHives()) {
      const std::vector<Text> loaded = LoadedFiles();
      EXPECT_NE(std::find(loaded.begin(), loaded.end(), c.loadedName), loaded.end());
    }
    // The installation's own paths lead into it, whatever the current folder is later.
    fake->SetCurrentDirectory(u"C:\\Elsewhere");
    const PathVariables vars = OfflineVariables(*result.target);
    const CommandTarget analysed = AnalyzeCommandLine(u"C:\\Tools\\a.exe -x", vars);
    EXPECT_EQ(analysed.programPath, c.installRoot + u"Tools\\a.exe");
    EXPECT_TRUE(IsExistingFile(analysed.programPath));
    fake->SetCurrentDirectory(u"E:\\Work");
  }
}

// NtLoadKeyEx takes the kernel's name of a file: \??\ followed by what follows the prefix of
// a \\?\ or a \\.\ path, and \??\UNC\ for a share.
TEST(NativeFileNameTest, EveryFormBecomesTheKernelsName) {
  const struct {
    const char16_t* path;
    const char16_t* native;
  } cases[] = {
      {u"D:\\Windows\\x", u"\\??\\D:\\Windows\\x"},
      {u"\\\\server\\share\\x", u"\\??\\UNC\\server\\share\\x"},
      {u"\\\\?\\D:\\Windows\\x", u"\\??\\D:\\Windows\\x"},
      {u"\\\\?\\Volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\\x",
       u"\\??\\Volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\\x"},
      {u"\\\\?\\UNC\\server\\share\\x", u"\\??\\UNC\\server\\share\\x"},
      {u"\\\\.\\D:\\x", u"\\??\\D:\\x"},
      {u"\\??\\D:\\x", u"\\??\\D:\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(NativeFileName(c.path), c.native);
  }
}

// --- Hives ---

TEST_P(BothLoadersTest, TheMachineHivesAndEachUsersHiveAreLoaded) {
  Installation();
  Hive(UserHive(u"user1"), u"user1");
  Hive(UserHive(u"user2"), u"user2");
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
  const OfflineTarget& target = *result.target;
  EXPECT_TRUE(target.messages.empty());
  EXPECT_EQ(Marker(target.softwareHive), u"software");
  EXPECT_EQ(Marker(target.systemHive), u"system");
  ASSERT_EQ(UserNames(target), (std::vector<Text>{u"user1", u"user2"}));
  for (const OfflineUser& user : target.users) {
    SCOPED_TRACE(ToUtf8(user.name));
    EXPECT_EQ(user.profileFolder, u"D:\\Users\\" + user.name);
    EXPECT_EQ(Marker(user.hive), user.name);
  }
  // The own reader never asks the system to load anything.
  EXPECT_EQ(hives().LoadCalls().size(), applicationHives() ? 4u : 0u);
}

TEST_P(BothLoadersTest, ADirtySoftwareHiveOpensWithItsWarningFirst) {
  Hive(kSoftware, u"software", /*dirty=*/true);
  Corrupt(kSystem);
  Hive(UserHive(u"user1"), u"user1", /*dirty=*/true);
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
  EXPECT_EQ(Marker(result.target->softwareHive), u"software");
  EXPECT_FALSE(result.target->systemHive);
  ASSERT_EQ(result.target->users.size(), 1u);
  EXPECT_EQ(Marker(result.target->users[0].hive), u"user1");
  EXPECT_EQ(result.target->messages,
            (std::vector<Text>{u"SOFTWARE hive" + kDirty,
                               u"SYSTEM hive: " + kCorruptText + kSkipped,
                               u"NTUSER.DAT (user1)" + kDirty}));
}

// Each profile takes the SID the installation's ProfileList gives its folder, whatever drive
// letter the installation knew itself by; a profile it does not name has none.
TEST_F(OfflineTargetTest, UsersTakeTheirSidFromTheInstallationsProfileList) {
  UseApplicationHives(false);
  test::HiveKey software{u"ROOT", {}, {}};
  software.Key(u"Wisp").SetString(u"Marker", u"software");
  const Text list = u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
  software.Key(list + u"S-1-5-21-7-7-7-1001")
      .SetString(u"ProfileImagePath", u"%SystemDrive%\\Users\\User1", 2);
  software.Key(list + u"S-1-5-21-7-7-7-1001.bak").SetString(u"ProfileImagePath", u"C:\\x");
  software.Key(list + u"S-1-5-18")
      .SetString(u"ProfileImagePath", u"%systemroot%\\system32\\config\\systemprofile", 2);
  fake->SetFileContents(kSoftware, test::WriteHive(software));
  Hive(kSystem, u"system");
  Hive(UserHive(u"user1"), u"user1");
  Hive(UserHive(u"user2"), u"user2");
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
  ASSERT_EQ(UserNames(*result.target), (std::vector<Text>{u"user1", u"user2"}));
  EXPECT_EQ(result.target->users[0].sid, u"S-1-5-21-7-7-7-1001");
  EXPECT_EQ(result.target->users[1].sid, u"");
}

TEST_F(OfflineTargetTest, OnlyACompleteRegfHeaderWithDifferentSequenceNumbersWarns) {
  UseApplicationHives(true);
  test::HiveKey root{u"ROOT", {}, {}};
  const std::vector<uint8_t> dirty = test::WriteHive(root, test::HiveWriteOptions{.dirty = true});
  const std::vector<uint8_t> clean = test::WriteHive(root);
  std::vector<uint8_t> otherSignature = dirty;
  otherSignature[3] = 'X';
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool warns;
  };
  const Case cases[] = {
      {"dirty hive", dirty, true},
      {"clean hive", clean, false},
      {"dirty header alone", std::vector<uint8_t>(dirty.begin(), dirty.begin() + 12), true},
      {"header cut short", std::vector<uint8_t>(dirty.begin(), dirty.begin() + 11), false},
      {"other signature", otherSignature, false},
      {"empty file", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Text path = u"D:\\Hives\\" + Ascii(c.what);
    Hive(path, Ascii(c.what));  // the stand-in loads whatever the file holds
    fake->SetFileContents(path, c.bytes);
    std::vector<Text> messages;
    const platform::UniqueRegistryKey key = LoadHive(path, u"Test hive", messages);
    EXPECT_TRUE(key.get());
    EXPECT_EQ(messages, c.warns ? std::vector<Text>{u"Test hive" + kDirty} : std::vector<Text>{});
  }
  // A file that cannot be opened is reported by the load alone.
  std::vector<Text> messages;
  EXPECT_FALSE(LoadHive(u"D:\\Hives\\missing", u"Missing hive", messages));
  EXPECT_EQ(messages, std::vector<Text>{u"Missing hive: The system cannot find the file "
                                        u"specified" + kSkipped});
}

// --- NtLoadKeyEx ---

TEST_F(OfflineTargetTest, EachApplicationHiveIsMountedReadOnlyUnderAGuidOfItsOwn) {
  UseApplicationHives(true);
  Installation();
  Hive(UserHive(u"user1"), u"user1");
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);

  const std::vector<platform::fake::HiveLoadCall> calls = hives().LoadCalls();
  ASSERT_EQ(calls.size(), 3u);
  const std::wregex mountName(
      LR"(\\REGISTRY\\A\\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  std::set<Text> mountNames;
  for (const auto& call : calls) {
    SCOPED_TRACE(ToUtf8(call.nativeFileName));
    const std::wstring wide(call.mountName.begin(), call.mountName.end());
    EXPECT_TRUE(std::regex_match(wide, mountName)) << ToUtf8(call.mountName);
    EXPECT_EQ(call.flags, 0x2010u);
    EXPECT_EQ(call.desiredAccess, 0x20019u);
    mountNames.insert(call.mountName);
  }
  EXPECT_EQ(mountNames.size(), calls.size()) << "two loads shared a mount name";
  EXPECT_EQ(LoadedFiles(), (std::vector<Text>{u"\\??\\D:\\Windows\\System32\\config\\SOFTWARE",
                                              u"\\??\\D:\\Windows\\System32\\config\\SYSTEM",
                                              u"\\??\\D:\\Users\\user1\\NTUSER.DAT"}));
}

TEST(HiveNames, TheMountNameIsTheGuidInRegistryForm) {
  const platform::Guid guid{0x0012AB34, 0x0C0D, 0xEF01,
                            {0x0A, 0xBC, 0x00, 0x1D, 0xE2, 0xF3, 0x04, 0x05}};
  EXPECT_EQ(HiveMountName(guid), u"\\REGISTRY\\A\\{0012AB34-0C0D-EF01-0ABC-001DE2F30405}");
}

TEST(HiveNames, NetworkPathsTakeTheUncForm) {
  EXPECT_EQ(NativeFileName(u"D:\\Windows\\System32\\config\\SOFTWARE"),
            u"\\??\\D:\\Windows\\System32\\config\\SOFTWARE");
  EXPECT_EQ(NativeFileName(u"\\\\server\\share\\Windows\\System32\\config\\SOFTWARE"),
            u"\\??\\UNC\\server\\share\\Windows\\System32\\config\\SOFTWARE");
  EXPECT_EQ(NativeFileName(u"\\Windows\\x"), u"\\??\\\\Windows\\x");
}

TEST_F(OfflineTargetTest, AHiveOnANetworkShareIsLoadedThroughTheUncName) {
  UseApplicationHives(true);
  const Text path = u"\\\\server\\share\\Windows\\System32\\config\\SOFTWARE";
  fake->SetRegistryString(kLocalMachine, u"StandIn\\Share\\Wisp", u"Marker", u"share");
  hives().SetHive(u"\\??\\UNC\\server\\share\\Windows\\System32\\config\\SOFTWARE", kLocalMachine,
                  u"StandIn\\Share");
  std::vector<Text> messages;
  const platform::UniqueRegistryKey key = LoadHive(path, u"SOFTWARE hive", messages);
  EXPECT_EQ(Marker(key.get()), u"share");
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(LoadedFiles(),
            std::vector<Text>{u"\\??\\UNC\\server\\share\\Windows\\System32\\config\\SOFTWARE"});
}

TEST_F(OfflineTargetTest, AFailedLoadIsReportedWithTheSystemsTextForItsStatus) {
  struct Case {
    uint32_t status;
    Text text;
  };
  const Case cases[] = {
      {nt_status::kSharingViolation,
       u"The process cannot access the file because it is being used by another process"},
      {nt_status::kAccessDenied, u"Access is denied"},
      {nt_status::kRegistryCorrupt, kCorruptText},
      {nt_status::kObjectNameNotFound, u"The system cannot find the file specified"},
      {nt_status::kObjectPathNotFound, u"The system cannot find the path specified"},
      {0xC0ABCDEF, u"Error 0x0000013D"},  // no Win32 code for it: ERROR_MR_MID_NOT_FOUND
      {nt_status::kSuccess, u"The operation completed successfully"},  // but no handle came
  };
  UseApplicationHives(true);
  Hive(kSoftware, u"software");
  fake->AddFile(kSystem);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    hives().SetLoadStatus(u"\\??\\" + kSystem, c.status);
    const OfflineOpenResult result = OpenOfflineTarget(kWindows);
    ASSERT_NE(result.target, nullptr);
    EXPECT_FALSE(result.target->systemHive);
    EXPECT_EQ(result.target->messages, std::vector<Text>{u"SYSTEM hive: " + c.text + kSkipped});
  }
}

TEST_F(OfflineTargetTest, AHiveThatGetsNoGuidIsNotLoaded) {
  UseApplicationHives(true);
  Installation();
  hives().SetCreateGuidResult(static_cast<int32_t>(0x80070005));  // E_ACCESSDENIED
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  EXPECT_EQ(result.target, nullptr);
  EXPECT_EQ(result.rejection, u"SOFTWARE hive: Access is denied" + kSkipped);
  EXPECT_TRUE(hives().LoadCalls().empty());
}

// --- Profiles ---

TEST_P(BothLoadersTest, SharedProfilesAndReparsePointsAreNeverLoaded) {
  Installation();
  for (const char16_t* shared : {u"Public", u"DEFAULT", u"Default User", u"All Users"})
    Hive(UserHive(shared), shared);
  fake->AddFolder(kUsers + u"Linked",
                  platform::attribute::kDirectory | platform::attribute::kReparsePoint);
  Hive(UserHive(u"Linked"), u"Linked");
  fake->AddFolder(kUsers + u"Hidden", platform::attribute::kDirectory |
                                          platform::attribute::kHidden |
                                          platform::attribute::kSystem);
  Hive(UserHive(u"Hidden"), u"Hidden");
  fake->AddFolder(kUsers + u"NoHive");
  fake->AddFile(kUsers + u"NoHive\\ntuser.ini");
  fake->AddFile(kUsers + u"desktop.ini");
  Hive(UserHive(u"user1"), u"user1");

  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
  EXPECT_EQ(UserNames(*result.target), (std::vector<Text>{u"Hidden", u"user1"}));
  EXPECT_TRUE(result.target->messages.empty());
  if (applicationHives()) {
    EXPECT_EQ(LoadedFiles(), (std::vector<Text>{u"\\??\\" + kSoftware, u"\\??\\" + kSystem,
                                                u"\\??\\" + UserHive(u"Hidden"),
                                                u"\\??\\" + UserHive(u"user1")}));
  } else {
    EXPECT_EQ(offline::OpenHiveKeyCount(), 4u);
  }
}

TEST_P(BothLoadersTest, AUserWhoseHiveDoesNotLoadIsKeptWithoutAHive) {
  Installation();
  Corrupt(UserHive(u"user1"));
  Hive(UserHive(u"user2"), u"user2");
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
  const OfflineTarget& target = *result.target;
  ASSERT_EQ(UserNames(target), (std::vector<Text>{u"user1", u"user2"}));
  EXPECT_FALSE(target.users[0].hive);
  EXPECT_EQ(target.users[0].profileFolder, u"D:\\Users\\user1");
  EXPECT_EQ(Marker(target.users[1].hive), u"user2");
  EXPECT_EQ(target.messages,
            std::vector<Text>{u"NTUSER.DAT (user1): " + kCorruptText + kSkipped});
}

TEST_F(OfflineTargetTest, ALockedUserHiveGivesOneMessage) {
  UseApplicationHives(true);
  Installation();
  Hive(UserHive(u"user1"), u"user1");
  hives().SetLoadStatus(u"\\??\\" + UserHive(u"user1"), nt_status::kSharingViolation);
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr);
  ASSERT_EQ(result.target->users.size(), 1u);
  EXPECT_FALSE(result.target->users[0].hive);
  EXPECT_EQ(result.target->messages,
            std::vector<Text>{u"NTUSER.DAT (user1): The process cannot access the file because "
                              u"it is being used by another process" + kSkipped});
}

// A missing Users folder hides nothing; one that cannot be listed hides every user, and says so.
TEST_F(OfflineTargetTest, AMissingUsersFolderGivesNoUsersAndAnUnreadableOneSaysSo) {
  Installation();
  OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr);
  EXPECT_TRUE(result.target->users.empty());
  EXPECT_TRUE(result.target->messages.empty());

  Hive(UserHive(u"user1"), u"user1");
  fake->SetFolderListingFailure(kUsers, platform::error::kAccessDenied);
  result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr);
  EXPECT_TRUE(result.target->users.empty());
  EXPECT_EQ(result.target->messages,
            std::vector<Text>{u"Users folder could not be read: Access is denied"});
  EXPECT_EQ(fake->OpenFindCount(), 0u);
}

// A profile whose NTUSER.DAT cannot even be looked at is not silently left out.
TEST_F(OfflineTargetTest, AProfileWhoseHiveCannotBeExaminedIsSaid) {
  Installation();
  Hive(UserHive(u"user1"), u"user1");
  Hive(UserHive(u"user2"), u"user2");
  fake->SetAttributesFailure(UserHive(u"user2"), platform::error::kAccessDenied);
  fake->AddFolder(kUsers + u"NoHive");
  const OfflineOpenResult result = OpenOfflineTarget(kWindows);
  ASSERT_NE(result.target, nullptr);
  ASSERT_EQ(result.target->users.size(), 1u);
  EXPECT_EQ(result.target->users[0].name, u"user1");
  EXPECT_EQ(result.target->messages,
            std::vector<Text>{u"User profile user2 could not be read: Access is denied"});
}

// --- Release ---

TEST_P(BothLoadersTest, TheHivesAreClosedWhenTheLastReferenceGoes) {
  Installation();
  Hive(UserHive(u"user1"), u"user1");
  Corrupt(UserHive(u"user2"));
  const auto openKeys = [&] {
    return applicationHives() ? fake->OpenRegistryKeyCount() : offline::OpenHiveKeyCount();
  };
  OfflineTargetRef first = OpenOfflineTarget(kWindows).target;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(openKeys(), 3u);
  OfflineTargetRef second = first;
  first.reset();
  EXPECT_EQ(openKeys(), 3u);
  EXPECT_EQ(Marker(second->softwareHive), u"software");
  fake->ResetCallCounts();
  second.reset();
  EXPECT_EQ(openKeys(), 0u);
  if (applicationHives()) {
    EXPECT_EQ(fake->CallCount(Call::RegCloseKey), 3u);
  }
}

// --- The readers over an opened installation ---

void ExpectEntries(const EntryList& list, const std::vector<test::ExpectedEntry>& expected) {
  EXPECT_TRUE(list.errors.empty()) << (list.errors.empty() ? "" : ToUtf8(list.errors[0]));
  ASSERT_EQ(list.entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const StartupEntry& entry = *list.entries[i];
    const test::ExpectedEntry& want = expected[i];
    SCOPED_TRACE(ToUtf8(want.name));
    EXPECT_EQ(entry.source, want.source);
    EXPECT_EQ(entry.userName, want.userName);
    EXPECT_EQ(entry.name, want.name);
    EXPECT_EQ(entry.valueName, want.valueName);
    EXPECT_EQ(entry.command, want.command);
    EXPECT_EQ(entry.targetPath, want.targetPath);
    EXPECT_EQ(entry.fileState, FileState::Present);
    EXPECT_EQ(SourceLabel(entry.source, entry.userName), want.label);
    if (!want.location.empty()) {
      EXPECT_EQ(entry.location, want.location);
    }
  }
}

TEST_F(OfflineTargetTest, TheOfflineReadersListAWrittenInstallation) {
  test::InstallationWriter writer{
      [&](const Text& path, const std::vector<uint8_t>& bytes) {
        fake->SetFileContents(path, bytes);
        return true;
      },
      [&](const Text& path) {
        fake->AddFolder(path);
        return true;
      }};
  test::OfflineInstallation installation;
  ASSERT_TRUE(test::WriteOfflineInstallation(u"D:\\", writer, &installation, /*dirty=*/true));
  const OfflineOpenResult result = OpenOfflineTarget(installation.windowsFolder + u"\\");
  ASSERT_NE(result.target, nullptr) << ToUtf8(result.rejection);
  const OfflineTarget& target = *result.target;
  EXPECT_EQ(target.messages, std::vector<Text>{u"SOFTWARE hive" + kDirty});
  ASSERT_EQ(UserNames(target), std::vector<Text>{installation.userName});
  EXPECT_EQ(target.users[0].profileFolder, installation.profileFolder);

  {
    SCOPED_TRACE("Run keys");
    EntryList list;
    ReadOfflineMachineRunKeys(target, list);
    for (const OfflineUser& user : target.users) ReadOfflineUserRunKeys(target, user, list);
    ExpectEntries(list, installation.runEntries);
  }
  {
    SCOPED_TRACE("Startup folders");
    EntryList list;
    for (const OfflineUser& user : target.users)
      ReadStartupFolder(OfflineUserStartupFolder(target, user), list);
    ReadStartupFolder(OfflineCommonStartupFolder(target), list);
    ExpectEntries(list, installation.startupEntries);
  }
  {
    // The main thread's read of the installation gives each entry what the hives hold of
    // Windows' own switch.
    SCOPED_TRACE("Windows' own switch");
    EntryList list;
    ReadMainThreadSources(&target, list);
    std::vector<test::ExpectedEntry> expected = installation.runEntries;
    expected.insert(expected.end(), installation.startupEntries.begin(),
                    installation.startupEntries.end());
    // The other registry places are read there too; Windows' switch holds none of them.
    expected.insert(expected.end(), installation.placeEntries.begin(),
                    installation.placeEntries.end());
    ASSERT_EQ(list.entries.size(), expected.size());
    for (const test::ExpectedEntry& want : expected) {
      SCOPED_TRACE(ToUtf8(want.name));
      const StartupEntry* entry = nullptr;
      for (const EntryPtr& read : list.entries)
        if (read->source == want.source && read->name == want.name) entry = read.get();
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->approval.state, want.approval);
      EXPECT_EQ(entry->approval.time, want.approvalTime);
      EXPECT_EQ(entry->enabled != 0, want.enabled());
    }
  }
  {
    SCOPED_TRACE("Services");
    EntryList list;
    ReadOfflineServices(list, target);
    ExpectEntries(list, installation.serviceEntries);
  }
  {
    SCOPED_TRACE("Tasks");
    EntryList list;
    ReadOfflineTasks(list, target);
    ExpectEntries(list, installation.taskEntries);
  }
  {
    SCOPED_TRACE("Other registry places");
    EntryList list;
    ReadOfflineMachinePlaces(target, list);
    for (const OfflineUser& user : target.users) ReadOfflineUserPlaces(target, user, list);
    ExpectEntries(list, installation.placeEntries);
    for (const EntryPtr& entry : list.entries) EXPECT_FALSE(entry->rootKey);
  }
}

}  // namespace
}  // namespace wisp
