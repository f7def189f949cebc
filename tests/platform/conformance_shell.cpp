// Known folders: the Startup-folder sources and the offline checks depend on their paths.
#include <vector>

#include "platform/conformance.h"
#include "platform/file_system.h"
#include "platform/shell.h"
#include "platform/vocabulary.h"

namespace wisp::platform::conformance {
namespace {

struct FolderCase {
  const char* label;
  const Guid* id;
  std::u16string suffix;  // what the path ends with
};

TEST_P(ShellConformance, KnownFolders) {
  const FolderCase cases[] = {
      {"Startup", &known_folder::kStartup, u"\\Start Menu\\Programs\\Startup"},
      {"CommonStartup", &known_folder::kCommonStartup, u"\\Start Menu\\Programs\\Startup"},
      {"ProgramFiles", &known_folder::kProgramFiles, u"\\Program Files"},
      {"ProgramFilesX86", &known_folder::kProgramFilesX86, u"\\Program Files (x86)"},
      {"RoamingAppData", &known_folder::kRoamingAppData, u"\\Roaming"},
      {"LocalAppData", &known_folder::kLocalAppData, u"\\Local"},
      {"Windows", &known_folder::kWindows, u"\\Windows"},
      {"System", &known_folder::kSystem, u"\\system32"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::u16string path = u"stale";
    EXPECT_EQ(services().shell->GetKnownFolderPath(*c.id, kKnownFolderDontVerify, &path), 0);
    EXPECT_TRUE(path.size() > 3 && path[1] == u':' && path[2] == u'\\') << Printable(path);
    EXPECT_TRUE(EndsWithIgnoringAsciiCase(path, c.suffix)) << Printable(path);
  }
}

TEST_P(ShellConformance, WindowsAndSystemFoldersAgreeWithTheFileSystem) {
  std::vector<char16_t> buffer(260);
  uint32_t length = services().files->GetSystemWindowsDirectory(buffer.data(), 260);
  ASSERT_GT(length, 0u);
  std::u16string windows(buffer.data(), length);
  length = services().files->GetSystemDirectory(buffer.data(), 260);
  ASSERT_GT(length, 0u);
  std::u16string system(buffer.data(), length);
  std::u16string path;
  ASSERT_EQ(services().shell->GetKnownFolderPath(known_folder::kWindows, 0, &path), 0);
  EXPECT_TRUE(SameIgnoringAsciiCase(path, windows)) << Printable(path);
  ASSERT_EQ(services().shell->GetKnownFolderPath(known_folder::kSystem, 0, &path), 0);
  EXPECT_TRUE(SameIgnoringAsciiCase(path, system)) << Printable(path);
}

TEST_P(ShellConformance, UnknownFolderFails) {
  const Guid unknown{0x5EC5E4A2, 0x0C6B, 0x4E7E, {0x9A, 0x1D, 0x57, 0x15, 0x70, 0x1A, 0x9B, 0x41}};
  std::u16string path = u"stale";
  int32_t result = services().shell->GetKnownFolderPath(unknown, kKnownFolderDontVerify, &path);
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), on Windows and Wine alike.
  EXPECT_EQ(static_cast<uint32_t>(result), 0x80070002u);
  EXPECT_TRUE(path.empty());
}

}  // namespace
}  // namespace wisp::platform::conformance
