// The program's own hive reader over the Win32 platform: a hive file written to disk is mapped
// and read through platform::Reg(), left byte for byte as it was, and kept from writers while
// its keys are open; a file that another program writes is read from a copy, and one held
// without sharing is refused with the system's sharing violation.
#include <gtest/gtest.h>

#include <memory>

#include "offline/hive_registry.h"
#include "offline/hive_writer.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

// Succeeds only when the whole buffer reached the file. CREATE_ALWAYS replaces an existing file,
// and the handle, opened with no sharing, is closed before the return, so it cannot cause a
// sharing violation in the opens that follow.
bool WriteFileBytes(const Text& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = ::CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  // WriteFile can report success with a short count, so the count is compared as well.
  return ok && written == bytes.size();
}

// Returns an empty vector when the file cannot be opened, and what was read so far when a read
// fails; either way a comparison with the full image fails.
std::vector<uint8_t> ReadAll(const Text& path) {
  std::vector<uint8_t> bytes;
  HANDLE file = ::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  uint8_t buffer[65536];
  DWORD got = 0;
  // At the end of a file ReadFile succeeds with zero bytes, so `got > 0` is what ends the loop: a
  // 70000-byte file gives 65536, then 4464, then 0.
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  ::CloseHandle(file);
  return bytes;
}

// Every test starts from a freshly written hive at path_, with image_ as the bytes to compare
// against or to damage.
class HiveReaderWineTest : public testing::Test {
 protected:
  void SetUp() override {
    test::HiveKey tree;
    tree.Key(u"Microsoft\\Windows\\CurrentVersion\\Run").SetString(u"Tool", u"C:\\Tool\\tool.exe");
    tree.Key(u"Microsoft\\Windows\\CurrentVersion\\Run").SetDword(u"Number", 42);
    tree.Key(u"Classes\\CLSID");
    image_ = test::WriteHive(tree);
    path_ = scratch_.root() + u"\\SOFTWARE";
    ASSERT_TRUE(WriteFileBytes(path_, image_));
  }

  ScopedWin32Platform platform_;
  ScratchTree scratch_{u"C:\\wisp-hive-reader"};
  std::vector<uint8_t> image_;
  Text path_;
};

TEST_F(HiveReaderWineTest, AHiveFileIsReadAndLeftAsItWas) {
  platform::RegistryKey root;
  ASSERT_EQ(offline::LoadHiveFile(path_, &root), platform::error::kSuccess);
  // The value was stored as "Tool" and is asked for as "tool", since registry names match without
  // regard to case; the key path two lines down does the same with "MICROSOFT".
  EXPECT_EQ(ReadRegistryString(root, u"Microsoft\\Windows\\CurrentVersion\\Run", u"tool"),
            u"C:\\Tool\\tool.exe");
  // The fallback 0 differs from the stored 42, so a failed lookup cannot pass.
  EXPECT_EQ(ReadRegistryDword(root, u"MICROSOFT\\Windows\\CurrentVersion\\Run", u"Number", 0), 42u);
  platform::RegistryKey run;
  ASSERT_EQ(platform::Reg().OpenKey(root, u"Microsoft\\Windows\\CurrentVersion\\Run",
                                    platform::key_access::kRead, &run),
            platform::error::kSuccess);
  char16_t name[32];
  // Goes in as the buffer's capacity in characters and comes back as the name's length, 4 for
  // "Tool", which the Text below is built from.
  uint32_t chars = 32;
  EXPECT_EQ(platform::Reg().EnumValue(run, 0, name, &chars, nullptr, nullptr, nullptr),
            platform::error::kSuccess);
  EXPECT_EQ(Text(name, chars), u"Tool");
  EXPECT_EQ(platform::Reg().CloseKey(run), platform::error::kSuccess);
  EXPECT_EQ(platform::Reg().CloseKey(root), platform::error::kSuccess);
  // Both keys must be closed first, as each open key of a hive is expected to count here.
  EXPECT_EQ(offline::OpenHiveKeyCount(), 0u);

  // The real registry is still reached through the layer.
  platform::RegistryKey software;
  ASSERT_EQ(platform::Reg().OpenKey(platform::kLocalMachine, u"Software",
                                    platform::key_access::kRead, &software),
            platform::error::kSuccess);
  EXPECT_EQ(platform::Reg().CloseKey(software), platform::error::kSuccess);
  EXPECT_TRUE(ReadAll(path_) == image_) << "the hive file is never written";
}

TEST_F(HiveReaderWineTest, AFileHeldWithoutSharingIsASharingViolation) {
  // Share mode 0 makes every other open of the file for reading fail until this handle is closed.
  HANDLE held = ::CreateFileW(Wide(path_), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  platform::RegistryKey root;
  EXPECT_EQ(offline::LoadHiveFile(path_, &root), 32u);  // ERROR_SHARING_VIOLATION
  EXPECT_FALSE(root);
  ::CloseHandle(held);
}

TEST_F(HiveReaderWineTest, NobodyWritesALoadedHiveUntilItsLastKeyCloses) {
  platform::RegistryKey root;
  ASSERT_EQ(offline::LoadHiveFile(path_, &root), platform::error::kSuccess);
  // Tries to open the hive for writing and returns the error. It shares reading and writing
  // itself, so a refusal comes from a handle already open that does not admit writers. The error
  // is taken before CloseHandle could change it.
  auto openForWriting = [this] {
    HANDLE file = ::CreateFileW(Wide(path_), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return error;
  };
  EXPECT_EQ(openForWriting(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadRegistryString(root, u"Microsoft\\Windows\\CurrentVersion\\Run", u"Tool"),
            u"C:\\Tool\\tool.exe");
  EXPECT_EQ(platform::Reg().CloseKey(root), platform::error::kSuccess);
  // The same attempt now succeeds, so it was the open key that kept writers out.
  EXPECT_EQ(openForWriting(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(HiveReaderWineTest, AHiveThatAnotherProgramWritesIsReadFromACopy) {
  // This handle lets others read and write, but Windows also checks the reverse: a later open must
  // itself share writing, or it is refused because of the write access held here.
  HANDLE writer = ::CreateFileW(Wide(path_), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  std::unique_ptr<platform::FileView> view;
  // Shows that mapping the file directly is refused while the writer is open, so the load below
  // cannot have succeeded that way.
  EXPECT_EQ(platform::Files().MapFileReadOnly(path_, &view),
            static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  platform::RegistryKey root;
  ASSERT_EQ(offline::LoadHiveFile(path_, &root), platform::error::kSuccess);
  EXPECT_EQ(ReadRegistryString(root, u"Microsoft\\Windows\\CurrentVersion\\Run", u"Tool"),
            u"C:\\Tool\\tool.exe");
  EXPECT_EQ(platform::Reg().CloseKey(root), platform::error::kSuccess);
  ::CloseHandle(writer);
}

TEST_F(HiveReaderWineTest, MissingAndDamagedFiles) {
  std::vector<uint8_t> damaged = image_;
  // Cuts a copy to half its length; image_ stays whole.
  damaged.resize(damaged.size() / 2);
  const Text damagedPath = scratch_.root() + u"\\DAMAGED";
  ASSERT_TRUE(WriteFileBytes(damagedPath, damaged));
  // The first three paths fail at the file system, each with its own error: a missing last name, a
  // missing folder on the way, and a folder opened as a file. The truncated hive can be opened, so
  // its error comes from its content.
  struct Case {
    const char* label;
    Text path;
    uint32_t result;
  } const cases[] = {
      {"missing file", scratch_.root() + u"\\SYSTEM", ERROR_FILE_NOT_FOUND},
      {"missing folder", scratch_.root() + u"\\none\\SYSTEM", ERROR_PATH_NOT_FOUND},
      {"a folder", scratch_.root(), ERROR_ACCESS_DENIED},
      {"truncated hive", damagedPath, ERROR_BADDB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new key for each case, so the check that it stays empty after a failure owes nothing to
    // the case before.
    platform::RegistryKey root;
    EXPECT_EQ(offline::LoadHiveFile(c.path, &root), c.result);
    EXPECT_FALSE(root);
  }
}

}  // namespace
}  // namespace wisp::wine
