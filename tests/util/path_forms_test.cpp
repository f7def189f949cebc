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
      // Read as \\?\ once the slashes are turned, as the system reads them.
      {u"//?/NUL", true},
      {u"\\/?\\Con", true},
      {u"//?/C:/x/CON", false},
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

// One rule for every path a change is given: the part the system would read otherwise.
TEST(PathFormsTest, ReservedPartsOfAPathAreFoundWhereverTheSystemWouldReadThemOtherwise) {
  struct Case {
    const char16_t* path;
    PathReservation reservation;
    const char16_t* part;
  } const cases[] = {
      {u"C:\\Users\\me\\Startup\\NUL", PathReservation::DeviceName, u"NUL"},
      {u"C:\\Users\\me\\Startup\\con.lnk", PathReservation::DeviceName, u"con"},
      {u"C:\\Users\\me\\Startup\\AUX.tar.gz", PathReservation::DeviceName, u"AUX"},
      {u"C:\\x\\prn .cmd", PathReservation::DeviceName, u"prn"},
      {u"C:\\x\\COM7.bat", PathReservation::DeviceName, u"COM7"},
      {u"C:\\x\\lpt1", PathReservation::DeviceName, u"lpt1"},
      {u"C:\\x\\COM\x00B2.exe", PathReservation::DeviceName, u"COM\x00B2"},
      {u"C:/x/nul.txt", PathReservation::DeviceName, u"nul"},
      {u"c:con", PathReservation::DeviceName, u"con"},
      {u"C:\\x\\tool.", PathReservation::TrailingDotOrBlank, u"tool."},
      {u"C:\\x\\tool.lnk ", PathReservation::TrailingDotOrBlank, u"tool.lnk "},
      {u"C:\\x\\tool...", PathReservation::TrailingDotOrBlank, u"tool..."},
      {u"C:\\old.\\tool.exe", PathReservation::TrailingDotOrBlank, u"old."},
      {u"C:\\x\\tool. .", PathReservation::TrailingDotOrBlank, u"tool. ."},
      // Names that only look alike, and what the system leaves alone.
      {u"C:\\x\\CONSOLE.lnk", PathReservation::None, u""},
      {u"C:\\x\\COM0.lnk", PathReservation::None, u""},
      {u"C:\\x\\LPT10", PathReservation::None, u""},
      {u"C:\\x\\ nul", PathReservation::None, u""},
      {u"C:\\CON\\tool.exe", PathReservation::None, u""},
      {u"C:\\with space\\tool.exe", PathReservation::None, u""},
      {u"C:\\x\\.hidden", PathReservation::None, u""},
      {u"C:\\x\\..\\y\\.\\tool.exe", PathReservation::None, u""},
      {u"C:\\x\\...\\tool.exe", PathReservation::None, u""},
      {u"\\\\?\\C:\\x\\NUL", PathReservation::None, u""},
      {u"\\\\?\\C:\\x\\tool.", PathReservation::None, u""},
      {u"//?/C:/x/NUL", PathReservation::None, u""},  // read as \\?\ as well
      {u"\\\\server\\share\\CON", PathReservation::None, u""},
      {u"", PathReservation::None, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    Text part = u"left over";
    EXPECT_EQ(ReservedPathPart(c.path, &part), c.reservation);
    EXPECT_EQ(ToUtf8(part), ToUtf8(c.part));
  }
}

}  // namespace
}  // namespace wisp
