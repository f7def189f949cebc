// What a fleet admin does with the real wispc.exe: asks its version, saves a listing, and later
// compares it with the running system after an install changed something.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <regex>
#include <string>

#include "wine/prefix_entries.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

Text Wispc() { return ExecutableFolder() + u"\\wispc.exe"; }

// The file version of an executable's version resource as "MAJOR.MINOR.PATCH", read from the
// fixed part of the resource (its signature 0xFEEF04BD, then the versions).
std::string FileVersionOf(const Text& path) {
  HMODULE module = LoadLibraryExW(Wide(path), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return "(not loaded)";
  std::string version = "(no version resource)";
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION); found != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    for (DWORD at = 0; bytes != nullptr && at + 16 <= size; at += 4) {
      uint32_t words[4];
      std::memcpy(words, bytes + at, sizeof(words));
      if (words[0] != 0xFEEF04BD) continue;
      // words[1] is the structure's version; then the file version, most significant first.
      version = std::to_string(words[2] >> 16) + "." + std::to_string(words[2] & 0xFFFF) + "." +
                std::to_string(words[3] >> 16);
      break;
    }
  }
  FreeLibrary(module);
  return version;
}

TEST(WispcFleetTest, VersionMatchesBothExecutablesResources) {
  const ProcessResult run = RunProcess(Wispc(), {u"--version"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(run.output, match,
                               std::regex("wispc ([0-9]+\\.[0-9]+\\.[0-9]+)\r\n")))
      << run.output;
  EXPECT_EQ(FileVersionOf(Wispc()), match[1].str());
  EXPECT_EQ(FileVersionOf(ExecutableFolder() + u"\\wisp.exe"), match[1].str());
}

// A listing saved before an install, compared with the running system after it: the value the
// install added is reported, exit status 1; once it is gone again the two are the same.
TEST(WispcFleetTest, CompareASavedListingWithTheRunningSystem) {
  ScratchTree tree(u"C:\\wisp-compare-test");
  const Text saved = tree.root() + u"\\before.json";
  {
    HANDLE file = CreateFileW(Wide(saved), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const ProcessResult list = RunProcess(Wispc(), {u"list", u"--json"}, 60000);
    ASSERT_TRUE(list.started);
    ASSERT_EQ(list.exitCode, 0u) << list.errors;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, list.output.data(), static_cast<DWORD>(list.output.size()),
                          &written, nullptr));
    CloseHandle(file);
  }

  {
    ScopedRunValue installed(L"WispCompareInstalled", u"C:\\wisp-compare-test\\agent.exe /bg");
    ASSERT_TRUE(installed.stored());
    const ProcessResult compared = RunProcess(Wispc(), {u"compare", saved, u"-"}, 60000);
    ASSERT_TRUE(compared.started);
    EXPECT_EQ(compared.exitCode, 1u) << compared.errors;
    EXPECT_NE(compared.output.find("change:      added\r\nsource:      HKCU Run\r\n"
                                   "name:        WispCompareInstalled\r\n"
                                   "command:     C:\\wisp-compare-test\\agent.exe /bg\r\n"),
              std::string::npos)
        << compared.output;
    EXPECT_NE(compared.output.find("1 added, 0 removed, 0 changed\r\n"), std::string::npos)
        << compared.output;
  }

  const ProcessResult same = RunProcess(Wispc(), {u"compare", u"--json", saved, u"-"}, 60000);
  EXPECT_EQ(same.exitCode, 0u) << same.output << same.errors;
  EXPECT_EQ(same.output, "{\r\n  \"added\": [],\r\n  \"removed\": [],\r\n  \"changed\": []\r\n}\r\n");

  const ProcessResult missing = RunProcess(Wispc(), {u"compare", saved, tree.root() + u"\\no.json"});
  EXPECT_EQ(missing.exitCode, 2u);
  EXPECT_NE(missing.errors.find("no.json: "), std::string::npos) << missing.errors;
}

}  // namespace
}  // namespace wisp::wine
