#include "util/path_forms.h"

#include <gtest/gtest.h>

namespace wisp {
namespace {

TEST(PathFormsTest, SlashesBecomeBackslashesUnlessThePathIsTakenLiterally) {
  struct Case {
    const char16_t* path;
    const char16_t* normal;
  } const cases[] = {
      {u"C:/windows/notepad.exe", u"C:\\windows\\notepad.exe"},
      {u"C:\\Program Files/App\\app.exe", u"C:\\Program Files\\App\\app.exe"},
      {u"//server/share/a.exe", u"\\\\server\\share\\a.exe"},
      // The system reads //?/ as a device path, which it does normalise.
      {u"//?/C:/x.exe", u"\\\\?\\C:\\x.exe"},
      {u"\\\\?\\C:/x.exe", u"\\\\?\\C:/x.exe"},
      {u"\\??\\C:/x.exe", u"\\??\\C:/x.exe"},
      // Only \??\ as written is the kernel's prefix; with slashes it names no such thing.
      {u"/?\?/C:/x.exe", u"/?\?/C:\\x.exe"},
      {u"\\?\?/C:/x.exe", u"\\?\?/C:\\x.exe"},
      {u"notepad", u"notepad"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(NormalizeSeparators(c.path), c.normal);
  }
}

TEST(PathFormsTest, LiteralPathsHaveAnOrdinaryForm) {
  struct Case {
    const char16_t* path;
    const char16_t* ordinary;
  } const cases[] = {
      {u"\\\\?\\C:\\Windows\\x.xml", u"C:\\Windows\\x.xml"},
      {u"\\??\\d:\\x", u"d:\\x"},
      {u"\\\\?\\UNC\\server\\share\\x", u"\\\\server\\share\\x"},
      {u"\\\\?\\Volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\\x",
       u"\\\\?\\Volume{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\\x"},
      {u"C:\\x", u"C:\\x"},
      {u"\\\\server\\share", u"\\\\server\\share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(OrdinaryForm(c.path), c.ordinary);
  }
}

TEST(PathFormsTest, DeviceNamesInAnyFolderAndTheDeviceNamespace) {
  struct Case {
    const char16_t* path;
    bool device;
  } const cases[] = {
      {u"C:\\windows\\CON", true},
      {u"C:\\windows\\con.exe", true},
      {u"C:\\Users\\me\\Startup\\CON.lnk", true},
      {u"C:/windows/nul", true},
      {u"C:\\x\\con .txt", true},
      {u"C:\\x\\aux:stream", true},
      {u"C:\\x\\PRN.", true},
      {u"COM1", true},
      {u"c:lpt9.log", true},
      {u"C:\\x\\COM\x00B9", true},
      {u"C:\\x\\conin$", true},
      {u"C:\\x\\CONOUT$.txt", true},
      {u"\\\\.\\PhysicalDrive0", true},
      {u"\\\\.\\pipe\\name", true},
      {u"//./COM3", true},
      {u"\\\\.", true},
      {u"\\\\?\\NUL", true},
      {u"\\??\\CON", true},
      // Names that only look alike.
      {u"C:\\x\\CONSOLE.exe", false},
      {u"C:\\x\\COM0", false},
      {u"C:\\x\\COM10", false},
      {u"C:\\x\\LPT", false},
      {u"C:\\x\\ CON", false},
      {u"C:\\CON\\app.exe", false},  // only the last component counts
      {u"C:\\windows\\notepad.exe", false},
      // A file on a drive through the device namespace, and literal paths on a drive.
      {u"\\\\.\\C:\\windows\\notepad.exe", false},
      {u"\\\\?\\C:\\x\\CON", false},
      {u"\\\\?\\NUL.txt", false},
      {u"\\\\?\\pipe\\name", false},  // left to the check of the opened file
      // Network paths are not named devices.
      {u"\\\\server\\share\\CON", false},
      {u"\\\\.\\UNC\\server\\share\\a.exe", false},
      {u"//./unc/server/share/a.exe", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(IsDevicePath(c.path), c.device);
  }
}

}  // namespace
}  // namespace wisp
