// Attributes, the search for programs, drive types and the system folders, as the
// command-line analysis uses them to find the file that runs.
#include <vector>

#include "platform/conformance.h"
#include "platform/file_system.h"
#include "platform/vocabulary.h"

namespace wisp::platform::conformance {

// A small tree below the scratch folder:
//   dir\file.txt   dir\tool.exe   dir\sub\   dir\sub.d\   hidden.dat (hidden)   ro.txt (read-only)
void FilesConformance::SetUp() {
  // This override replaces the base set-up, so the base has to be called by hand, and before the
  // first use of the backend.
  ConformanceTest::SetUp();
  // Folders are made before what lies in them. If one of these assertions fails, GoogleTest does
  // not run the test body, so tests can rely on the whole tree.
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"dir")));
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"dir\\sub")));
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"dir\\sub.d")));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"dir\\file.txt"), attribute::kArchive));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"dir\\tool.exe"), attribute::kArchive));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"hidden.dat"), attribute::kHidden));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"ro.txt"), attribute::kReadOnly));
}

namespace {

// SearchPath into a buffer of `capacity`; the found path, or empty.
std::u16string Search(FileSystem& files, const std::u16string* searchPath,
                      const std::u16string& name, const std::u16string* extension,
                      uint32_t* result, uint32_t capacity = 520) {
  // One element more than the capacity passed on, so data() points at real storage even for a
  // capacity of 0.
  std::vector<char16_t> buffer(capacity + 1, u'#');
  *result = files.SearchPath(searchPath, name, extension, buffer.data(), capacity);
  // 0 means not found, and a value at or above the capacity is the size that was needed, with
  // nothing usable in the buffer. With 520, the longest path returned has 519 characters. The
  // caller still sees the raw value through `result`.
  if (*result == 0 || *result >= capacity) return {};
  return std::u16string(buffer.data(), *result);
}

struct AttributeCase {
  const char* label;
  std::u16string relative;  // below the scratch folder
  uint32_t expectedError;
  // Compared only for rows that expect success.
  bool folder;
};

// The first rows are different spellings that must all reach the same items. The failures then
// fall into three groups: only the last component missing gives kFileNotFound, an earlier one
// missing or being a file gives kPathNotFound, and a character that names cannot hold gives
// kInvalidName, whether or not anything similar exists.
const AttributeCase kAttributeCases[] = {
    {"file", u"dir\\file.txt", error::kSuccess, false},
    {"case ignored", u"DIR\\FILE.TXT", error::kSuccess, false},
    {"forward slashes", u"dir/file.txt", error::kSuccess, false},
    {"dot component", u"dir\\.\\file.txt", error::kSuccess, false},
    {"dot-dot component", u"dir\\sub\\..\\file.txt", error::kSuccess, false},
    {"doubled separator", u"dir\\\\file.txt", error::kSuccess, false},
    {"trailing dot", u"dir\\file.txt.", error::kSuccess, false},
    {"trailing spaces", u"dir\\file.txt  ", error::kSuccess, false},
    {"folder", u"dir", error::kSuccess, true},
    {"folder with separator", u"dir\\sub\\", error::kSuccess, true},
    {"missing file", u"dir\\missing.txt", error::kFileNotFound, false},
    {"missing folder", u"nodir\\file.txt", error::kPathNotFound, false},
    {"missing folders", u"nodir\\deeper\\file.txt", error::kPathNotFound, false},
    {"below a file", u"dir\\file.txt\\x", error::kPathNotFound, false},
    {"question mark", u"dir\\fi?e.txt", error::kInvalidName, false},
    {"star", u"dir\\*.txt", error::kInvalidName, false},
    {"less than", u"dir\\a<b", error::kInvalidName, false},
    {"greater than", u"dir\\a>b", error::kInvalidName, false},
    {"pipe", u"dir\\a|b", error::kInvalidName, false},
    {"quote", u"dir\\a\"b", error::kInvalidName, false},
};

TEST_P(FilesConformance, GetFileAttributes) {
  for (const AttributeCase& c : kAttributeCases) {
    SCOPED_TRACE(c.label);
    // Starts at 0 for each row, so kInvalid after a failure shows that the call wrote it.
    uint32_t attributes = 0;
    uint32_t result = services().files->GetFileAttributes(Scratch(c.relative), &attributes);
    EXPECT_EQ(result, c.expectedError);
    if (c.expectedError != error::kSuccess) {
      EXPECT_EQ(attributes, attribute::kInvalid);
    } else {
      // Only the folder bit is compared, because the file system may set others, such as archive.
      EXPECT_EQ((attributes & attribute::kDirectory) != 0, c.folder) << attributes;
    }
  }
}

TEST_P(FilesConformance, AttributesAreReported) {
  uint32_t attributes = 0;
  FileSystem& files = *services().files;
  ASSERT_EQ(files.GetFileAttributes(Scratch(u"hidden.dat"), &attributes), error::kSuccess);
  EXPECT_NE(attributes & attribute::kHidden, 0u);
  ASSERT_EQ(files.GetFileAttributes(Scratch(u"ro.txt"), &attributes), error::kSuccess);
  EXPECT_NE(attributes & attribute::kReadOnly, 0u);
  EXPECT_EQ(attributes & attribute::kDirectory, 0u);
}

TEST_P(FilesConformance, EmptyPathIsNotFound) {
  uint32_t attributes = 0;
  // An empty path counts as a missing folder, not as a missing file.
  EXPECT_EQ(services().files->GetFileAttributes(u"", &attributes), error::kPathNotFound);
  EXPECT_EQ(attributes, attribute::kInvalid);
}

TEST_P(FilesConformance, DriveRootIsAFolder) {
  uint32_t attributes = 0;
  ASSERT_EQ(services().files->GetFileAttributes(u"C:\\", &attributes), error::kSuccess);
  EXPECT_NE(attributes & attribute::kDirectory, 0u);
}

TEST_P(FilesConformance, RelativePathsStartAtTheCurrentFolder) {
  // The bare and dotted rows start from this folder. The rooted row uses only its drive: substr(2)
  // cuts the drive letter and colon from the scratch folder, so "C:\x" becomes "\x". That needs a
  // scratch path that begins with a drive letter.
  ASSERT_TRUE(backend().SetCurrentFolder(Scratch(u"dir")));
  struct {
    const char* label;
    std::u16string path;
    uint32_t expectedError;
  } const cases[] = {
      {"bare name", u"file.txt", error::kSuccess},
      {"dot", u".\\tool.exe", error::kSuccess},
      {"up and back", u"..\\dir\\file.txt", error::kSuccess},
      {"rooted on the current drive", backend().ScratchFolder().substr(2) + u"\\ro.txt",
       error::kSuccess},
      {"missing", u"nothing.txt", error::kFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    uint32_t attributes = 0;
    EXPECT_EQ(services().files->GetFileAttributes(c.path, &attributes), c.expectedError);
  }
}

TEST_P(FilesConformance, SearchPathInGivenFolders) {
  const std::u16string dir = Scratch(u"dir");
  // The first folder of the list does not exist; the search has to pass over it rather than fail.
  const std::u16string both = Scratch(u"nodir") + u";" + dir;
  const std::u16string exe = u".exe";
  // The extension is added only to a name without a dot. "tool" becomes tool.exe and is found;
  // "file" becomes file.exe and is not, although file.txt is there; "file." already has its dot
  // and is searched as it stands. The pointers refer to the strings above, which outlive the
  // table.
  struct {
    const char* label;
    const std::u16string* searchPath;
    std::u16string name;
    const std::u16string* extension;
    std::u16string expected;  // empty: not found
  } const cases[] = {
      {"extension appended", &dir, u"tool", &exe, dir + u"\\tool.exe"},
      {"extension already there", &dir, u"tool.exe", &exe, dir + u"\\tool.exe"},
      {"no extension given", &dir, u"tool.exe", nullptr, dir + u"\\tool.exe"},
      {"case ignored", &dir, u"TOOL", &exe, dir + u"\\TOOL.exe"},
      {"other extension kept", &dir, u"file.txt", &exe, dir + u"\\file.txt"},
      {"not appended to a dotted name", &dir, u"file.", &exe, {}},
      {"appended only without a dot", &dir, u"file", &exe, {}},
      {"bare name without extension", &dir, u"tool", nullptr, {}},
      {"second folder of a list", &both, u"tool", &exe, dir + u"\\tool.exe"},
      {"relative name below a folder", &both, u"sub\\..\\tool.exe", nullptr, dir + u"\\tool.exe"},
      {"absolute name ignores the list", &both, dir + u"\\file.txt", nullptr, dir + u"\\file.txt"},
      {"missing", &both, u"absent", &exe, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    uint32_t result = 0;
    std::u16string found = Search(*services().files, c.searchPath, c.name, c.extension, &result);
    if (c.expected.empty()) {
      EXPECT_EQ(result, 0u) << Printable(found);
    } else {
      // The system may return the name as asked or as stored, TOOL.exe or tool.exe, so case is
      // ignored.
      EXPECT_TRUE(SameIgnoringAsciiCase(found, c.expected)) << Printable(found);
      // A successful search returns the length without the NUL.
      EXPECT_EQ(result, c.expected.size());
    }
  }
}

// The analysis accepts a search result only after checking that it is not a folder, because
// the system's search accepts folders as well.
TEST_P(FilesConformance, SearchPathFindsFolders) {
  const std::u16string dir = Scratch(u"dir");
  uint32_t result = 0;
  // The code needs no check of its own: Search returns an empty string on failure, which cannot
  // equal the expected path.
  std::u16string found = Search(*services().files, &dir, u"sub", nullptr, &result);
  EXPECT_TRUE(SameIgnoringAsciiCase(found, dir + u"\\sub")) << Printable(found);
}

TEST_P(FilesConformance, SearchPathCapacity) {
  const std::u16string dir = Scratch(u"dir");
  const std::u16string expected = dir + u"\\tool.exe";
  const auto length = static_cast<uint32_t>(expected.size());
  const std::u16string exe = u".exe";
  // For a path of 20 characters, capacities 0, 1 and 20 all give 21, the size with its NUL, since
  // 20 leaves no room for the NUL. Capacities 21 and 70 give 20, the length written.
  struct {
    uint32_t capacity;
    uint32_t result;
  } const cases[] = {{0, length + 1}, {1, length + 1}, {length, length + 1},
                     {length + 1, length}, {length + 50, length}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::vector<char16_t> buffer(c.capacity + 1, u'#');
    uint32_t result = services().files->SearchPath(&dir, u"tool", &exe,
                                                   c.capacity == 0 ? nullptr : buffer.data(),
                                                   c.capacity);
    EXPECT_EQ(result, c.result);
    // Holds only when the path was written, so neither the text nor the NUL is read from a buffer
    // that was too small.
    if (result < c.capacity) {
      EXPECT_TRUE(SameIgnoringAsciiCase(std::u16string(buffer.data(), result), expected));
      EXPECT_EQ(buffer[result], u'\0');
    }
  }
}

TEST_P(FilesConformance, DefaultSearchOrderFindsSystemPrograms) {
  std::vector<char16_t> system(260);
  uint32_t systemLength = services().files->GetSystemDirectory(system.data(), 260);
  // 0 is a failure and 260 or more means that the buffer was too small; the string below may be
  // built only between the two.
  ASSERT_GT(systemLength, 0u);
  ASSERT_LT(systemLength, 260u);
  const std::u16string systemFolder(system.data(), systemLength);
  const std::u16string exe = u".exe";
  uint32_t result = 0;
  // A null search path selects the system's own search order. The check expects no other cmd.exe
  // earlier in that order.
  std::u16string found = Search(*services().files, nullptr, u"cmd", &exe, &result);
  EXPECT_TRUE(SameIgnoringAsciiCase(found, systemFolder + u"\\cmd.exe")) << Printable(found);
  // Only the code matters here, to show that the default order also ends in 0 when nothing is
  // found.
  found = Search(*services().files, nullptr, u"wisp-conformance-absent", &exe, &result);
  EXPECT_EQ(result, 0u);
}

TEST_P(FilesConformance, DefaultSearchOrderIncludesTheCurrentFolder) {
  // The set-up puts tool.exe only in this folder, so finding it shows that the current folder is
  // searched.
  ASSERT_TRUE(backend().SetCurrentFolder(Scratch(u"dir")));
  const std::u16string exe = u".exe";
  uint32_t result = 0;
  std::u16string found = Search(*services().files, nullptr, u"tool", &exe, &result);
  EXPECT_TRUE(SameIgnoringAsciiCase(found, Scratch(u"dir\\tool.exe"))) << Printable(found);
}

TEST_P(FilesConformance, DriveTypes) {
  EXPECT_EQ(services().files->GetDriveType(u"C:\\"), DriveType::Fixed);
  // A small letter without the separator must name the same drive as the full root.
  EXPECT_EQ(services().files->GetDriveType(u"c:"), DriveType::Fixed);
  // The braces list three characters, giving a root such as "X:\".
  std::u16string unused{backend().UnusedDriveLetter(), u':', u'\\'};
  EXPECT_EQ(services().files->GetDriveType(unused), DriveType::NoRootDirectory);
}

TEST_P(FilesConformance, SystemFolders) {
  using Getter = uint32_t (FileSystem::*)(char16_t*, uint32_t);
  // Pointers to members let the same sequence of calls run on both functions.
  struct {
    const char* label;
    Getter get;
  } const getters[] = {{"system", &FileSystem::GetSystemDirectory},
                       {"windows", &FileSystem::GetSystemWindowsDirectory}};
  std::u16string folders[2];
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(getters[i].label);
    FileSystem& files = *services().files;
    uint32_t length = (files.*getters[i].get)(nullptr, 0);
    ASSERT_GT(length, 1u);  // the size with its NUL
    std::vector<char16_t> buffer(length, u'#');
    // One character short must give the needed size again, and the exact size the length. For
    // "C:\Windows", 10 characters, the query gives 11, a capacity of 10 gives 11 and a capacity of
    // 11 gives 10.
    EXPECT_EQ((files.*getters[i].get)(buffer.data(), length - 1), length);
    EXPECT_EQ((files.*getters[i].get)(buffer.data(), length), length - 1);
    EXPECT_EQ(buffer[length - 1], u'\0');
    folders[i].assign(buffer.data(), length - 1);
  }
  // The index follows the getters table: 0 is the system folder and 1 the Windows folder that
  // holds it.
  EXPECT_TRUE(SameIgnoringAsciiCase(folders[0], folders[1] + u"\\system32"))
      << Printable(folders[0]) << " " << Printable(folders[1]);
  uint32_t attributes = 0;
  EXPECT_EQ(services().files->GetFileAttributes(folders[0] + u"\\cmd.exe", &attributes),
            error::kSuccess);
}

}  // namespace
}  // namespace wisp::platform::conformance
