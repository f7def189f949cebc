// What a fleet admin does with the real wispc.exe: asks its version, saves a listing, and later
// compares it with the running system after an install changed something.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "console/format/json_reader.h"
#include "offline/hive_writer.h"
#include "platform/win32/handle_owners.h"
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


// The records of `wispc list --jsonl` that `output` holds, one a line; a line that does not
// read as a JSON object fails the test.
std::vector<console::JsonValue> JsonLines(const std::string& output) {
  std::vector<console::JsonValue> records;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    console::JsonValue record;
    Text problem;
    EXPECT_TRUE(console::ParseJson(output.substr(start, end - start), &record, &problem))
        << ToUtf8(problem) << " in: " << output.substr(start, end - start);
    EXPECT_EQ(record.kind, console::JsonValue::Kind::Object);
    records.push_back(std::move(record));
    start = end + 1;
  }
  return records;
}

const console::JsonValue* RecordNamed(const std::vector<console::JsonValue>& records,
                                      TextView name) {
  for (const console::JsonValue& record : records) {
    const console::JsonValue* member = record.Member(u"name");
    if (member != nullptr && member->string == name) return &record;
  }
  return nullptr;
}

Text Member(const console::JsonValue& record, TextView key) {
  const console::JsonValue* member = record.Member(key);
  return member != nullptr ? member->string : Text(u"(missing)");
}

bool WriteBytes(const Text& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr) != FALSE &&
                    written == bytes.size();
  CloseHandle(file);
  return done;
}

// The file a Run value names, hashed: its SHA-256, SHA-1 and MD5 (of "abc", the published
// vectors), its size and its time, on the one line of its record.
TEST(WispcFleetTest, HashesOfTheFileThatRuns) {
  ScratchTree tree(u"C:\\wisp-hash-test");
  const Text tool = tree.root() + u"\\tool.exe";
  ASSERT_TRUE(WriteBytes(tool, {'a', 'b', 'c'}));
  ScopedRunValue value(L"WispHashed", u"\"" + tool + u"\" /background");
  ASSERT_TRUE(value.stored());

  const ProcessResult run = RunProcess(Wispc(), {u"list", u"--jsonl", u"--hashes"}, 60000);
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exitCode, 0u) << run.errors;
  const std::vector<console::JsonValue> records = JsonLines(run.output);
  const console::JsonValue* record = RecordNamed(records, u"WispHashed");
  ASSERT_NE(record, nullptr) << run.output;
  EXPECT_EQ(Member(*record, u"sha256"),
            u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Member(*record, u"sha1"), u"a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Member(*record, u"md5"), u"900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(record->Member(u"fileSize")->number, 3);
  EXPECT_TRUE(std::regex_match(ToUtf8(Member(*record, u"fileModified")),
                               std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-9:]{8}Z")));
  // The machine names the key as Windows does, with the process user's SID.
  const Text fullPath = Member(*record, u"fullPath");
  EXPECT_TRUE(fullPath.starts_with(u"HKEY_USERS\\S-1-5-")) << ToUtf8(fullPath);
  EXPECT_TRUE(fullPath.ends_with(u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
  EXPECT_EQ(fullPath, u"HKEY_USERS\\" + Member(*record, u"userSid") +
                          u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_TRUE(std::regex_match(ToUtf8(Member(*record, u"keyLastWriteTime")),
                               std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-9:]{8}Z")));

  // Without --hashes the keys are there, empty.
  const ProcessResult plain = RunProcess(Wispc(), {u"list", u"--jsonl"}, 60000);
  const std::vector<console::JsonValue> plainRecords = JsonLines(plain.output);
  const console::JsonValue* unhashed = RecordNamed(plainRecords, u"WispHashed");
  ASSERT_NE(unhashed, nullptr);
  EXPECT_EQ(Member(*unhashed, u"sha256"), u"");
  EXPECT_EQ(unhashed->Member(u"fileSize")->kind, console::JsonValue::Kind::Null);
}

// A machine's profiles for a fleet agent: one user logged on (the hive loaded below
// HKEY_USERS), one logged off (NTUSER.DAT read by the program's own reader, never loaded), and
// one whose hive cannot be read, which is said.
class AllUsersTest : public ::testing::Test {
 protected:
  static constexpr wchar_t kProfileList[] =
      L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
  static constexpr wchar_t kAlice[] = L"S-1-5-21-9-9-9-3001";
  static constexpr wchar_t kBob[] = L"S-1-5-21-9-9-9-3002";
  static constexpr wchar_t kCarol[] = L"S-1-5-21-9-9-9-3003";

  void AddProfile(const wchar_t* sid, const Text& folder) {
    const std::wstring key = std::wstring(kProfileList) + L"\\" + sid;
    platform::win32::UniqueKey opened;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, opened.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(opened.get(), L"ProfileImagePath", 0, REG_EXPAND_SZ,
                             reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * 2)),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    for (const wchar_t* sid : {kAlice, kBob, kCarol})
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + sid).c_str());
    RegDeleteTreeW(HKEY_USERS, kBob);
  }
};

TEST_F(AllUsersTest, EveryProfileIsListedWithItsSidAndWhatCouldNotBeReadIsSaid) {
  ScratchTree tree(u"C:\\wisp-all-users");
  // Alice is logged off: her hive is a file.
  const Text alice = tree.AddFolder(u"alice");
  test::HiveKey hive;
  hive.Key(u"Software\\Microsoft\\Windows\\CurrentVersion\\Run")
      .SetString(u"WispAliceTool", u"%APPDATA%\\Tool\\tool.exe /tray", REG_EXPAND_SZ);
  ASSERT_TRUE(WriteBytes(alice + u"\\NTUSER.DAT", test::WriteHive(hive)));
  AddProfile(kAlice, alice);
  // Bob is logged on: his hive is below HKEY_USERS, and his folder holds no readable file.
  AddProfile(kBob, tree.AddFolder(u"bob"));
  {
    platform::win32::UniqueKey run;
    const std::wstring key = std::wstring(kBob) + L"\\" + kRunKey;
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              run.put(), nullptr),
              ERROR_SUCCESS);
    const Text command = u"C:\\Tools\\bob.exe";
    ASSERT_EQ(RegSetValueExW(run.get(), L"WispBobTool", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(command.c_str()),
                             static_cast<DWORD>((command.size() + 1) * 2)),
              ERROR_SUCCESS);
  }
  // Carol's file is no hive.
  const Text carol = tree.AddFolder(u"carol");
  ASSERT_TRUE(WriteBytes(carol + u"\\NTUSER.DAT", {'n', 'o', 't'}));
  AddProfile(kCarol, carol);
  const FILETIME before = [] {
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    return time;
  }();

  const ProcessResult run = RunProcess(Wispc(), {u"list", u"--jsonl", u"--all-users"}, 60000);
  ASSERT_TRUE(run.started);
  // Carol's profile could not be read: the listing is not complete.
  EXPECT_EQ(run.exitCode, 5u) << run.errors;
  EXPECT_NE(run.errors.find("User profile carol could not be read: "), std::string::npos)
      << run.errors;
  const std::vector<console::JsonValue> records = JsonLines(run.output);

  const console::JsonValue* aliceTool = RecordNamed(records, u"WispAliceTool");
  ASSERT_NE(aliceTool, nullptr) << run.output;
  EXPECT_EQ(Member(*aliceTool, u"sourceLabel"), u"HKCU Run (alice)");
  EXPECT_EQ(Member(*aliceTool, u"userSid"), u"S-1-5-21-9-9-9-3001");
  EXPECT_EQ(Member(*aliceTool, u"fullPath"),
            u"HKEY_USERS\\S-1-5-21-9-9-9-3001\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  // Her %APPDATA%, not the process user's.
  EXPECT_EQ(Member(*aliceTool, u"targetPath"), alice + u"\\AppData\\Roaming\\Tool\\tool.exe");

  const console::JsonValue* bobTool = RecordNamed(records, u"WispBobTool");
  ASSERT_NE(bobTool, nullptr) << run.output;
  EXPECT_EQ(Member(*bobTool, u"sourceLabel"), u"HKCU Run (bob)");
  EXPECT_EQ(Member(*bobTool, u"userSid"), u"S-1-5-21-9-9-9-3002");

  // Alice's hive was read, never loaded: HKEY_USERS has no key of hers, and her file is as it was.
  platform::win32::UniqueKey loaded;
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, kAlice, 0, KEY_READ, loaded.put()), ERROR_FILE_NOT_FOUND);
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  ASSERT_TRUE(GetFileAttributesExW(Wide(alice + u"\\NTUSER.DAT"), GetFileExInfoStandard, &data));
  EXPECT_LT(CompareFileTime(&data.ftLastWriteTime, &before), 0);

  // Without --all-users none of them is listed.
  const ProcessResult own = RunProcess(Wispc(), {u"list", u"--jsonl"}, 60000);
  EXPECT_EQ(RecordNamed(JsonLines(own.output), u"WispAliceTool"), nullptr);
  EXPECT_EQ(RecordNamed(JsonLines(own.output), u"WispBobTool"), nullptr);
}

// The shipped Velociraptor artifact runs wispc with options it has and yields columns that its
// records carry: its argv is run here as the artifact runs it, and every Record.<key> it selects
// is a key of the records that come back.
TEST(WispcFleetTest, TheVelociraptorArtifactMatchesWhatWispcPrints) {
  std::ifstream file(std::string("Z:") + WISP_VELOCIRAPTOR_ARTIFACT);
  ASSERT_TRUE(file) << WISP_VELOCIRAPTOR_ARTIFACT;
  std::stringstream text;
  text << file.rdbuf();
  const std::string artifact = text.str();
  EXPECT_NE(artifact.find("expected_hash: @WISPC_SHA256@"), std::string::npos);

  std::smatch argv;
  const std::regex argvList(R"re(argv=\[Tool\[0\]\.OSPath((?:, "[^"]*")*)\])re");
  ASSERT_TRUE(std::regex_search(artifact, argv, argvList));
  std::vector<Text> arguments;
  const std::string list = argv[1].str();
  const std::regex quoted(R"re("([^"]*)")re");
  for (std::sregex_iterator it(list.begin(), list.end(), quoted), end; it != end; ++it)
    arguments.push_back(Ascii((*it)[1].str()));
  EXPECT_EQ(arguments, (std::vector<Text>{u"list", u"--jsonl", u"--all-users", u"--hashes"}));

  std::vector<std::string> keys;
  const std::regex column(R"re(Record\.([A-Za-z0-9]+) AS )re");
  for (std::sregex_iterator it(artifact.begin(), artifact.end(), column), end; it != end; ++it)
    keys.push_back((*it)[1].str());
  ASSERT_GT(keys.size(), 10u);

  ScopedRunValue value(L"WispArtifactCheck", u"C:\\Tools\\check.exe");
  ASSERT_TRUE(value.stored());
  const ProcessResult run = RunProcess(Wispc(), arguments, 120000);
  ASSERT_TRUE(run.started);
  const std::vector<console::JsonValue> records = JsonLines(run.output);
  const console::JsonValue* record = RecordNamed(records, u"WispArtifactCheck");
  ASSERT_NE(record, nullptr) << run.output << run.errors;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_NE(record->Member(Ascii(key)), nullptr);
  }
}

}  // namespace
}  // namespace wisp::wine
