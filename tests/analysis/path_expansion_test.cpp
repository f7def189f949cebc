#include "analysis/path_expansion.h"

#include <gtest/gtest.h>

#include "model/offline_target.h"
#include "support/fake/fake_system.h"

namespace wisp {
namespace {

using platform::fake::Call;
using platform::fake::ScopedFake;

PathVariables OfflineD(const char16_t* profile = u"") {
  return PathVariables{true, u"D:\\Windows", u"D:\\", profile};
}

struct ExpandCase {
  const char16_t* text;
  const char16_t* profile;
  const char16_t* expected;
};

class PathVariablesTest : public testing::Test {
 protected:
  ScopedFake fake;
};

TEST_F(PathVariablesTest, OfflineExpansion) {
  const ExpandCase cases[] = {
      {u"%SystemRoot%\\System32\\a.exe", u"", u"D:\\Windows\\System32\\a.exe"},
      {u"%WINDIR%\\System32\\a.exe", u"", u"D:\\Windows\\System32\\a.exe"},
      {u"%ProgramFiles(x86)%\\App\\a.exe", u"", u"D:\\Program Files (x86)\\App\\a.exe"},
      {u"%SystemDrive%\\x", u"", u"D:\\x"},
      {u"%homedrive%", u"", u"D:"},
      {u"%CommonProgramFiles(x86)%", u"", u"D:\\Program Files (x86)\\Common Files"},
      {u"%CommonProgramW6432%", u"", u"D:\\Program Files\\Common Files"},
      {u"%ProgramData%|%AllUsersProfile%|%Public%", u"",
       u"D:\\ProgramData|D:\\ProgramData|D:\\Users\\Public"},
      {u"%APPDATA%\\a.exe", u"", u"D:\\Users\\Default\\AppData\\Roaming\\a.exe"},
      {u"%APPDATA%\\a.exe", u"D:\\Users\\user1", u"D:\\Users\\user1\\AppData\\Roaming\\a.exe"},
      {u"%LocalAppData%|%TEMP%|%tmp%|%UserProfile%", u"D:\\Users\\u",
       u"D:\\Users\\u\\AppData\\Local|D:\\Users\\u\\AppData\\Local\\Temp|"
       u"D:\\Users\\u\\AppData\\Local\\Temp|D:\\Users\\u"},
      {u"%USERNAME%\\a", u"", u"%USERNAME%\\a"},
      {u"100%", u"", u"100%"},
      {u"%%", u"", u"%%"},
      {u"%FOO%windir%", u"", u"%FOOD:\\Windows"},
      {u"%%windir%%", u"", u"%D:\\Windows%"},
      {u"a%", u"", u"a%"},
      {u"%ProgramW6432%%ProgramFiles%", u"", u"D:\\Program FilesD:\\Program Files"},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(ExpandPathVariables(c.text, OfflineD(c.profile)), c.expected);
  }
}

// An installation in a folder below a drive's root: %SystemDrive% is that folder, so that
// %SystemDrive%\x lands where C:\x is moved to, inside the installation.
TEST_F(PathVariablesTest, SystemDriveOfAnInstallationBelowADrivesRoot) {
  const PathVariables deep{true, u"Z:\\mnt\\off2\\Windows", u"Z:\\mnt\\off2\\", u""};
  const ExpandCase cases[] = {
      {u"%SystemDrive%\\x.exe", u"", u"Z:\\mnt\\off2\\x.exe"},
      {u"%HOMEDRIVE%", u"", u"Z:\\mnt\\off2"},
      {u"%SystemRoot%", u"", u"Z:\\mnt\\off2\\Windows"},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(ExpandPathVariables(c.text, deep), c.expected);
  }
  EXPECT_EQ(ExpandPathVariables(u"%SystemDrive%\\x.exe", deep), MapOfflinePath(u"C:\\x.exe", deep));
  EXPECT_EQ(ExpandPathVariables(u"%SystemDrive%", OfflineD()), u"D:") << "a drive's root stays a drive";
}

TEST_F(PathVariablesTest, TextWithoutPercentIsNotExpandedAtAll) {
  fake->ResetCallCounts();
  EXPECT_EQ(ExpandPathVariables(u"C:\\Tools\\a.exe", PathVariables{}), u"C:\\Tools\\a.exe");
  EXPECT_EQ(ExpandPathVariables(u"C:\\Tools\\a.exe", OfflineD()), u"C:\\Tools\\a.exe");
  EXPECT_EQ(ExpandPathVariables(u"", PathVariables{}), u"");
  EXPECT_EQ(fake->CallCount(Call::ExpandEnvironmentStrings), 0u);
}

TEST_F(PathVariablesTest, RunningSystemExpandsFromTheEnvironment) {
  fake->SetEnvironmentVariable(u"WispDir", u"C:\\Wisp Tools");
  EXPECT_EQ(ExpandPathVariables(u"%wispdir%\\a.exe %UNDEFINED_X%", PathVariables{}),
            u"C:\\Wisp Tools\\a.exe %UNDEFINED_X%");
  EXPECT_EQ(ExpandPathVariables(u"%SystemRoot%\\system32", PathVariables{}),
            u"C:\\Windows\\system32");
}

// Another user's command on the running system: that user's profile, the machine's variables.
TEST_F(PathVariablesTest, AnotherUsersProfileVariablesOnTheRunningSystem) {
  fake->SetEnvironmentVariable(u"APPDATA", u"C:\\Users\\user\\AppData\\Roaming");
  const PathVariables alice{false, u"", u"", u"C:\\Users\\alice"};
  const ExpandCase cases[] = {
      {u"%APPDATA%\\Tool\\t.exe", u"", u"C:\\Users\\alice\\AppData\\Roaming\\Tool\\t.exe"},
      {u"%localappdata%\\x.exe", u"", u"C:\\Users\\alice\\AppData\\Local\\x.exe"},
      {u"\"%UserProfile%\\a b.exe\" %TEMP%", u"", u"\"C:\\Users\\alice\\a b.exe\" C:\\Users\\alice\\AppData\\Local\\Temp"},
      {u"%SystemRoot%\\system32\\a.exe", u"", u"C:\\Windows\\system32\\a.exe"},
      {u"%UNDEFINED_X%\\%%\\a.exe", u"", u"%UNDEFINED_X%\\%%\\a.exe"},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(ExpandPathVariables(c.text, alice), c.expected);
  }
}

TEST_F(PathVariablesTest, OversizedExpansionLeavesTheTextAsItWas) {
  fake->SetEnvironmentVariable(u"Big", Text(20000, u'b'));
  const Text twoBig = u"%Big%%Big%";  // 40000 characters when expanded
  EXPECT_EQ(ExpandPathVariables(twoBig, PathVariables{}), twoBig);
  const Text oneBig = u"%Big%";
  EXPECT_EQ(ExpandPathVariables(oneBig, PathVariables{}).size(), 20000u);
  // The limit counts the terminating NUL: 32767 characters expand, 32768 do not.
  fake->SetEnvironmentVariable(u"Rest", Text(32767 - 20000, u'r'));
  EXPECT_EQ(ExpandPathVariables(u"%Big%%Rest%", PathVariables{}).size(), 32767u);
  fake->SetEnvironmentVariable(u"Rest", Text(32768 - 20000, u'r'));
  EXPECT_EQ(ExpandPathVariables(u"%Big%%Rest%", PathVariables{}), u"%Big%%Rest%");
}

struct MapCase {
  const char16_t* path;
  const char16_t* expected;
};

TEST_F(PathVariablesTest, MapOfflinePath) {
  const MapCase cases[] = {
      {u"c:\\program files\\a.exe", u"D:\\program files\\a.exe"},
      {u"C:\\", u"D:\\"},
      {u"D:\\x", u"D:\\x"},
      {u"d:\\x", u"d:\\x"},
      {u"E:\\x", u"E:\\x"},
      {u"C:", u"C:"},
      {u"C:relative", u"C:relative"},
      {u"\\SystemRoot\\System32\\x.sys", u"D:\\Windows\\System32\\x.sys"},
      {u"\\systemroot\\x.sys", u"D:\\Windows\\x.sys"},
      {u"\\SystemRootX\\a", u"\\SystemRootX\\a"},
      {u"relative\\a.exe", u"relative\\a.exe"},
      // Forward slashes are separators to the system; the rest keeps its spelling.
      {u"C:/Program Files/a.exe", u"D:\\Program Files/a.exe"},
      {u"c:/", u"D:\\"},
      {u"D:/x", u"D:/x"},
      {u"/SystemRoot/x.sys", u"D:\\Windows/x.sys"},
      // Drive C: through the device and literal namespaces is drive C: of the installation too.
      {u"\\\\?\\C:\\evil.exe", u"D:\\evil.exe"},
      {u"\\??\\C:\\evil.exe", u"D:\\evil.exe"},
      {u"\\\\.\\c:\\evil.exe", u"D:\\evil.exe"},
      {u"\\\\?\\E:\\x", u"\\\\?\\E:\\x"},
      {u"//?/C:/evil.exe", u"D:\\evil.exe"},
      {u"\\\\?\\C:/evil.exe", u"D:\\evil.exe"},
      // . and .. are applied as the installation's system would, never above its root.
      {u"C:\\..\\x\\a.exe", u"D:\\x\\a.exe"},
      {u"C:\\Windows\\..\\..\\..\\x", u"D:\\x"},
      {u"c:/a/./b/../c.exe", u"D:\\a\\c.exe"},
      {u"D:\\Windows\\..\\..\\x\\a.exe", u"D:\\x\\a.exe"},
      {u"\\SystemRoot\\..\\..\\x.exe", u"D:\\x.exe"},
      {u"\\SystemRoot\\System32\\..\\x.exe", u"D:\\Windows\\x.exe"},
      {u"\\\\?\\C:\\..\\x.exe", u"D:\\x.exe"},
      {u"C:\\x\\..\\", u"D:\\"},
      {u"C:\\x\\y\\..\\", u"D:\\x\\"},
      {u"C:\\x..\\a.exe", u"D:\\x..\\a.exe"},  // a name with dots is no .. component
      {u"E:\\x\\..\\y", u"E:\\x\\..\\y"},    // another drive is not moved
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(MapOfflinePath(c.path, OfflineD()), c.expected);
    EXPECT_EQ(MapOfflinePath(c.path, PathVariables{}), c.path);
  }
  // An installation in a folder on drive C:: a path already inside is moved once only; a C:
  // path has its .. applied before it is moved; one built on the folder that climbs out of it
  // stays as it is, outside.
  const PathVariables onC{true, u"C:\\Images\\Win10\\Windows", u"C:\\Images\\Win10\\", u""};
  const MapCase onCCases[] = {
      {u"C:\\..\\x\\a.exe", u"C:\\Images\\Win10\\x\\a.exe"},
      {u"C:\\Images\\Win10\\Windows\\..\\..\\..\\x", u"C:\\Images\\Win10\\Windows\\..\\..\\..\\x"},
      {u"C:\\Images\\Win10\\Windows\\..\\x", u"C:\\Images\\Win10\\x"},
      {u"\\\\?\\C:\\Images\\Win10\\Windows\\..", u"C:\\Images\\Win10\\"},
      {u"\\\\?\\C:\\Images\\Win10\\Windows\\x.exe", u"C:\\Images\\Win10\\Windows\\x.exe"},
      {u"\\??\\c:\\images\\win10\\a.exe", u"C:\\Images\\Win10\\a.exe"},
      {u"C:\\Images\\Win10\\x", u"C:\\Images\\Win10\\x"},
      {u"C:\\x.exe", u"C:\\Images\\Win10\\x.exe"},
      {u"C:\\Images\\Win10", u"C:\\Images\\Win10"},  // %SystemDrive% itself
  };
  for (const MapCase& c : onCCases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(MapOfflinePath(c.path, onC), c.expected);
    EXPECT_EQ(MapOfflinePath(MapOfflinePath(c.path, onC), onC), c.expected);
  }
  EXPECT_EQ(MapOfflinePath(ExpandPathVariables(u"\\\\?\\%SystemRoot%\\..", onC), onC),
            u"C:\\Images\\Win10\\");
  const Text climbed = MapOfflinePath(ExpandPathVariables(u"%SystemDrive%\\..\\..\\x.exe", onC), onC);
  EXPECT_EQ(climbed, u"C:\\Images\\Win10\\..\\..\\x.exe");
  EXPECT_TRUE(IsOutsideInstallation(climbed, onC));
  EXPECT_TRUE(IsOutsideInstallation(u"C:\\Images\\Win10\\Windows\\..\\..\\..\\x", onC));
  EXPECT_FALSE(IsOutsideInstallation(u"C:\\Images\\Win10\\Windows\\..\\x", onC));
  EXPECT_FALSE(IsOutsideInstallation(u"C:\\Images\\Win10", onC));
  EXPECT_TRUE(IsOutsideInstallation(MapOfflinePath(u"\\SystemRoot\\..\\..\\x.sys", onC), onC));
  // A whole drive, volume or share stops a .. at its root.
  for (const PathVariables& whole :
       {PathVariables{true, u"D:\\Windows", u"D:\\", u""},
        PathVariables{true, u"\\\\?\\Volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\\Windows",
                      u"\\\\?\\Volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\\", u""},
        PathVariables{true, u"\\\\srv\\share\\Windows", u"\\\\srv\\share\\", u""}}) {
    SCOPED_TRACE(ToUtf8(whole.installRoot));
    const Text mapped = MapOfflinePath(ExpandPathVariables(u"%SystemRoot%\\..\\..\\x.exe", whole), whole);
    EXPECT_EQ(mapped, whole.installRoot + u"x.exe");
    EXPECT_FALSE(IsOutsideInstallation(mapped, whole));
  }
  // An install root of one character moves nothing.
  EXPECT_EQ(MapOfflinePath(u"C:\\a", PathVariables{true, u"X", u"X", u""}), u"C:\\a");
}

TEST_F(PathVariablesTest, NormalizeImagePath) {
  const MapCase cases[] = {
      {u"\\SystemRoot\\System32\\drivers\\a.sys", u"%SystemRoot%\\System32\\drivers\\a.sys"},
      {u"\"\\??\\C:\\Tools\\svc.exe\" -run", u"\"C:\\Tools\\svc.exe\" -run"},
      {u"system32\\svchost.exe -k netsvcs", u"%SystemRoot%\\system32\\svchost.exe -k netsvcs"},
      {u"  \\??\\C:\\a.exe \t", u"C:\\a.exe"},
      {u"SYSWOW64\\b.exe", u"%SystemRoot%\\SYSWOW64\\b.exe"},
      {u"\"\\SystemRoot\\x.exe\"", u"\"%SystemRoot%\\x.exe\""},
      {u"C:\\Program Files\\a.exe", u"C:\\Program Files\\a.exe"},
      {u"\"", u"\""},
      {u"", u""},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(NormalizeImagePath(c.path), c.expected);
  }
}

TEST_F(PathVariablesTest, SystemDirectoryIsAskedOncePerInstalledPlatform) {
  EXPECT_EQ(SystemDirectory(), u"C:\\Windows\\system32");
  fake->ResetCallCounts();
  EXPECT_EQ(SystemDirectory(), u"C:\\Windows\\system32");
  EXPECT_EQ(fake->CallCount(Call::GetSystemDirectory), 0u);
}

TEST_F(PathVariablesTest, OfflineVariablesComeFromTheTarget) {
  OfflineTarget target;
  target.windowsFolder = u"E:\\Win";
  target.installRoot = u"E:\\";
  const PathVariables machine = OfflineVariables(target);
  EXPECT_TRUE(machine.offline);
  EXPECT_EQ(machine.windowsFolder, u"E:\\Win");
  EXPECT_EQ(machine.profileFolder, u"");
  EXPECT_EQ(OfflineVariables(target, u"E:\\Users\\a").profileFolder, u"E:\\Users\\a");
}

}  // namespace
}  // namespace wisp
