// wispc list as a user runs it, against what the test puts into the prefix: Run values, a
// file in the user's Startup folder and a service, with signed, unsigned and missing files.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/handle_owners.h"
#include "wine/csv_rows.h"
#include "wine/prefix_entries.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

Text Wispc() { return ExecutableFolder() + u"\\wispc.exe"; }

class WispcListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures_ = SignedFixtures();
    ASSERT_FALSE(fixtures_.empty()) << "WISP_SIGNED_FIXTURES is not set";
  }
  Text fixtures_;
};

TEST_F(WispcListTest, ListsTheCreatedEntriesWithTheirPublishers) {
  ScratchTree tree(u"C:\\wisp-list-test");
  ScopedCopy signedCopy(fixtures_ + u"\\signed.exe", tree.root() + u"\\Signed Tool.exe");
  ScopedCopy plainCopy(fixtures_ + u"\\unsigned.exe", tree.root() + u"\\plain.exe");
  ASSERT_TRUE(signedCopy.copied());
  ASSERT_TRUE(plainCopy.copied());
  const Text startupFolder = KnownFolderPath(FOLDERID_Startup);
  ASSERT_FALSE(startupFolder.empty());
  CreateDirectoryW(Wide(startupFolder), nullptr);
  ScopedCopy startupFile(fixtures_ + u"\\signed.exe", startupFolder + u"\\WispListStartup.exe");
  ASSERT_TRUE(startupFile.copied());

  ScopedRunValue signedValue(L"WispListSigned", u"\"" + signedCopy.path() + u"\" /tray");
  ScopedRunValue plainValue(L"WispListPlain", plainCopy.path());
  ScopedRunValue goneValue(L"WispListGone", tree.root() + u"\\gone.exe --start");
  // A share that does not exist: its file is probed on a thread of its own.
  ScopedRunValue remoteValue(L"WispListRemote", u"\\\\wisp-nohost\\share\\tool.exe");
  ASSERT_TRUE(signedValue.stored() && plainValue.stored() && goneValue.stored() &&
              remoteValue.stored());
  ScopedService service(L"WispListService", L"Wisp list service", SERVICE_WIN32_OWN_PROCESS,
                        SERVICE_AUTO_START, std::wstring(Wide(plainCopy.path())) + L" -service");
  ASSERT_EQ(service.error(), static_cast<DWORD>(ERROR_SUCCESS));

  const ProcessResult run = RunProcess(Wispc(), {u"list", u"--csv"}, 60000);
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exitCode, 0u) << run.errors;
  const CsvTable table = ParseCsv(run.output);
  ASSERT_FALSE(table.rows.empty()) << run.output;

  struct Expected {
    const char* name;
    const char* sourceLabel;
    const char* publisherText;
    const char* fileState;
    const char* trustStatus;
    std::string targetPath;
  };
  const std::string root = ToUtf8(tree.root());
  const std::vector<Expected> expected = {
      {"WispListSigned", "HKCU Run", "Wisp Test Signer", "Present", "Signed",
       root + "\\Signed Tool.exe"},
      {"WispListPlain", "HKCU Run", "Not signed", "Present", "NotSigned", root + "\\plain.exe"},
      {"WispListGone", "HKCU Run", "File not found", "Missing", "Unavailable",
       root + "\\gone.exe"},
      // Wine answers at once that the server is unknown, which the probe cannot tell from an
      // unreachable one: Unknown, whose publisher text is "Unavailable".
      {"WispListRemote", "HKCU Run", "Unavailable", "Unknown", "Unavailable",
       "\\\\wisp-nohost\\share\\tool.exe"},
      {"WispListStartup.exe", "User Startup folder", "Wisp Test Signer", "Present", "Signed",
       ToUtf8(startupFolder) + "\\WispListStartup.exe"},
      {"Wisp list service", "Services", "Not signed", "Present", "NotSigned", root + "\\plain.exe"},
  };
  for (const Expected& want : expected) {
    SCOPED_TRACE(want.name);
    const std::map<std::string, std::string>* row = table.Find("name", want.name);
    ASSERT_NE(row, nullptr) << run.output;
    EXPECT_EQ(row->at("sourceLabel"), want.sourceLabel);
    EXPECT_EQ(row->at("publisherText"), want.publisherText);
    EXPECT_EQ(row->at("fileState"), want.fileState);
    EXPECT_EQ(row->at("trustStatus"), want.trustStatus);
    EXPECT_TRUE(SameIgnoringCase(row->at("targetPath"), want.targetPath)) << row->at("targetPath");
    EXPECT_EQ(row->at("enabled"), "true");
    EXPECT_EQ(row->at("isMicrosoft"), "false");
  }
}

// A name outside ASCII, and outside the Basic Multilingual Plane, survives the redirected
// UTF-8 output in every form.
TEST_F(WispcListTest, EveryFormCarriesANonAsciiName) {
  const std::wstring name = L"WispList \u00DCber-\u0442\u0435\u0441\u0442 \U0001F600";
  const std::string utf8 = "WispList \xC3\x9C" "ber-\xD1\x82\xD0\xB5\xD1\x81\xD1\x82 \xF0\x9F\x98\x80";
  ScopedRunValue value(name, u"C:\\wisp-list-absent\\tool.exe");
  ASSERT_TRUE(value.stored());

  const ProcessResult table = RunProcess(Wispc(), {u"list"}, 60000);
  ASSERT_EQ(table.exitCode, 0u) << table.errors;
  EXPECT_NE(table.output.find("name:        " + utf8 + "\r\n"), std::string::npos) << table.output;

  const ProcessResult json = RunProcess(Wispc(), {u"list", u"--json"}, 60000);
  ASSERT_EQ(json.exitCode, 0u) << json.errors;
  EXPECT_EQ(json.output.rfind("{", 0), 0u);
  EXPECT_NE(json.output.find("\"name\": \"" + utf8 + "\""), std::string::npos);
  EXPECT_NE(json.output.find("\"errors\": ["), std::string::npos);

  const ProcessResult csv = RunProcess(Wispc(), {u"list", u"--csv"}, 60000);
  ASSERT_EQ(csv.exitCode, 0u) << csv.errors;
  const auto* row = ParseCsv(csv.output).Find("name", utf8);
  ASSERT_NE(row, nullptr) << csv.output;
  EXPECT_EQ(row->at("publisherText"), "File not found");
}

// The listing keeps its entries in a scratch file of the user's TEMP while it runs: the file is
// gone when wispc has ended, and a TEMP that cannot take one lists the same entries.
TEST_F(WispcListTest, TheScratchFileGoesWithTheListingAndIsNotNeeded) {
  ScratchTree temp(u"C:\\wisp-list-temp");
  ScopedRunValue value(L"WispListScratch", u"C:\\wisp-list-absent\\scratch.exe");
  ASSERT_TRUE(value.stored());
  wchar_t saved[MAX_PATH] = {};
  const DWORD savedLength = GetEnvironmentVariableW(L"TEMP", saved, MAX_PATH);
  struct RestoreTemp {
    const wchar_t* value;
    ~RestoreTemp() { SetEnvironmentVariableW(L"TEMP", value); }
  } restore{savedLength != 0 ? saved : nullptr};

  for (const Text& folder : {temp.root(), temp.root() + u"\\missing"}) {
    SCOPED_TRACE(ToUtf8(folder));
    ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", Wide(folder)));
    const ProcessResult csv = RunProcess(Wispc(), {u"list", u"--csv"}, 60000);
    ASSERT_EQ(csv.exitCode, 0u) << csv.errors;
    const auto* row = ParseCsv(csv.output).Find("name", "WispListScratch");
    ASSERT_NE(row, nullptr) << csv.output;
    EXPECT_EQ(row->at("publisherText"), "File not found");
  }
  WIN32_FIND_DATAW found = {};
  HANDLE find = FindFirstFileW(Wide(temp.root() + u"\\*.tmp"), &found);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "left behind: "
                                      << ToUtf8(reinterpret_cast<const char16_t*>(found.cFileName));
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// Real Run values that try to turn the listing against its reader: the CSV opened in a
// spreadsheet holds them as text, and the readable form shows what would reorder a name.
TEST_F(WispcListTest, HostileValuesAreDefusedInTheCsvAndTheReadableForm) {
  ScopedRunValue formula(L"=HYPERLINK(\"http://wisp.invalid/\",\"WispListUpdate\")",
                         u"C:\\wisp-list-absent\\a.exe");
  ScopedRunValue command(L"WispListFormulaCommand", u"=cmd|' /C calc'!A0");
  ScopedRunValue disguised(L"WispList\u202Efdp.exe", u"C:\\wisp-list-absent\\b\u2028.exe");
  ASSERT_TRUE(formula.stored() && command.stored() && disguised.stored());

  const ProcessResult csv = RunProcess(Wispc(), {u"list", u"--csv"}, 60000);
  ASSERT_EQ(csv.exitCode, 0u) << csv.errors;
  const CsvTable table = ParseCsv(csv.output);
  EXPECT_NE(table.Find("name", "'=HYPERLINK(\"http://wisp.invalid/\",\"WispListUpdate\")"),
            nullptr)
      << csv.output;
  const auto* row = table.Find("name", "WispListFormulaCommand");
  ASSERT_NE(row, nullptr) << csv.output;
  EXPECT_EQ(row->at("command"), "'=cmd|' /C calc'!A0");
  for (const auto& listed : table.rows) {
    for (const auto& [column, field] : listed) {
      SCOPED_TRACE(column);
      ASSERT_TRUE(field.empty() || std::string("=+-@\t\r").find(field[0]) == std::string::npos)
          << field;
    }
  }

  const ProcessResult text = RunProcess(Wispc(), {u"list"}, 60000);
  ASSERT_EQ(text.exitCode, 0u) << text.errors;
  EXPECT_NE(text.output.find("name:        WispList<U+202E>fdp.exe\r\n"), std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("command:     C:\\wisp-list-absent\\b<U+2028>.exe\r\n"),
            std::string::npos);
  EXPECT_EQ(text.output.find("\xE2\x80\xAE"), std::string::npos) << "U+202E printed as it is";
  EXPECT_EQ(text.output.find("\xE2\x80\xA8"), std::string::npos) << "U+2028 printed as it is";
}

// Ten shortcuts of 90 bytes that each declare a LinkInfo of 4 GB, in the real Startup folder:
// the shell's loader never sees them, so the listing does not wait on it or take gigabytes;
// each is a row of its own, and standard error names each one as damaged.
TEST_F(WispcListTest, DamagedShortcutsAreListedAndNamedOnStandardError) {
  const Text startupFolder = KnownFolderPath(FOLDERID_Startup);
  ASSERT_FALSE(startupFolder.empty());
  CreateDirectoryW(Wide(startupFolder), nullptr);
  std::vector<uint8_t> bytes(0x4C, 0);
  bytes[0] = 0x4C;
  const uint8_t classId[] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  std::copy(std::begin(classId), std::end(classId), bytes.begin() + 4);
  bytes[0x14] = 0x02;
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0x1C, 0x00, 0x00, 0x00}) bytes.push_back(b);
  bytes.resize(90, 0);
  std::vector<Text> paths;
  for (int i = 0; i < 10; ++i) {
    const Text path = startupFolder + u"\\WispListDamaged" + Ascii(std::to_string(i)) + u".lnk";
    HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                 nullptr);
    CloseHandle(file);
    paths.push_back(path);
    ASSERT_TRUE(wrote && written == bytes.size());
  }
  struct Cleanup {
    std::vector<Text>* paths;
    ~Cleanup() {
      for (const Text& path : *paths) DeleteFileW(Wide(path));
    }
  } cleanup{&paths};

  const ProcessResult run = RunProcess(Wispc(), {u"list", u"--csv"}, 60000);
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exitCode, 0u) << run.errors;
  const CsvTable table = ParseCsv(run.output);
  for (int i = 0; i < 10; ++i) {
    const std::string name = "WispListDamaged" + std::to_string(i);
    SCOPED_TRACE(name);
    const auto* row = table.Find("name", name);
    ASSERT_NE(row, nullptr) << run.output;
    EXPECT_EQ(row->at("targetPath"), "");
    EXPECT_EQ(row->at("fileState"), "NoFile");
    EXPECT_NE(run.errors.find("User Startup folder: " + name +
                              ".lnk: damaged shortcut, not loaded (its LinkInfo of 4294967295 "
                              "bytes at offset 76 does not fit in the file of 90 bytes)\r\n"),
              std::string::npos)
        << run.errors;
  }
}

// A file for the lifetime of the object, made through the literal form of its path (with the
// prefix \\?\) so that a reserved name such as CON.lnk is a file and not the console.
class ScopedLiteralFile {
 public:
  explicit ScopedLiteralFile(Text path) : path_(u"\\\\?\\" + std::move(path)) {
    HANDLE file = CreateFileW(Wide(path_), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    made_ = file != INVALID_HANDLE_VALUE;
    if (made_) CloseHandle(file);
  }
  ~ScopedLiteralFile() {
    if (made_) DeleteFileW(Wide(path_));
  }
  ScopedLiteralFile(const ScopedLiteralFile&) = delete;
  ScopedLiteralFile& operator=(const ScopedLiteralFile&) = delete;
  bool made() const { return made_; }

 private:
  Text path_;
  bool made_ = false;
};

// The child has a console of its own (RunProcess starts it without a window, which under Wine
// gives it a console with no input), so opening C:\windows\CON, or the Startup folder's
// CON.lnk, would open that console, and reading it would wait for ever. Both are never opened
// and read as missing files; the listing ends.
TEST_F(WispcListTest, DevicesInARunValueOrTheStartupFolderNeverHoldTheList) {
  ScopedRunValue console(L"WispListConsole", u"C:\\windows\\CON");
  ScopedRunValue slashed(L"WispListSlashed", RealSystemDirectory() + u"/notepad.exe");
  ASSERT_TRUE(console.stored() && slashed.stored());
  const Text startupFolder = KnownFolderPath(FOLDERID_Startup);
  ASSERT_FALSE(startupFolder.empty());
  CreateDirectoryW(Wide(startupFolder), nullptr);
  ScopedLiteralFile link(startupFolder + u"\\CON.lnk");
  ASSERT_TRUE(link.made());

  const ProcessResult run = RunProcess(Wispc(), {u"list", u"--csv"}, 60000);
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exitCode, 0u) << "the listing did not end: " << run.errors;
  const CsvTable table = ParseCsv(run.output);
  for (const char* name : {"WispListConsole", "CON"}) {
    SCOPED_TRACE(name);
    const std::map<std::string, std::string>* row = table.Find("name", name);
    ASSERT_NE(row, nullptr) << run.output;
    EXPECT_EQ(row->at("fileState"), "Missing");
    EXPECT_EQ(row->at("publisherText"), "File not found");
  }
  // A forward slash is a separator to the system, and to the check.
  const std::map<std::string, std::string>* notepad = table.Find("name", "WispListSlashed");
  ASSERT_NE(notepad, nullptr) << run.output;
  EXPECT_EQ(notepad->at("fileState"), "Present");
  EXPECT_NE(notepad->at("publisherText"), "File not found");
}

// Standard output on a full disk: every form and command says so and exits with 4.
TEST_F(WispcListTest, AFullStandardOutputExitsWithFour) {
  if (!IsWine()) GTEST_SKIP() << "Windows has no device that is always full";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  for (const std::vector<Text>& arguments :
       {std::vector<Text>{u"list", u"--json"}, std::vector<Text>{u"list"},
        std::vector<Text>{u"analyze", u"notepad"}}) {
    SCOPED_TRACE(ToUtf8(arguments.back()));
    platform::win32::UniqueFile full(CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                                 OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(full) << "no /dev/full";
    const ProcessResult run = RunProcess(Wispc(), arguments, 60000, full.get());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 4u);
    EXPECT_NE(run.errors.find("wispc: standard output could not be written: "), std::string::npos)
        << run.errors;
  }
}

TEST_F(WispcListTest, RejectedOfflineFoldersSayWhatIsWrong) {
  ScratchTree tree(u"C:\\wisp-list-offline-kinds");
  const Text file = tree.AddFile(u"Windows");
  ASSERT_FALSE(file.empty());
  struct Case {
    Text folder;
    DWORD exitCode;
    const char* says;
  } const cases[] = {
      {tree.root() + u"\\Missing\\Windows", 3, "This folder does not exist."},
      {file, 3, "This is a file, not a folder."},
      {u"", 2, "--offline needs a Windows folder"},
      {u" ", 2, "--offline needs a Windows folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.folder));
    const ProcessResult run = RunProcess(Wispc(), {u"list", u"--offline", c.folder});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_TRUE(run.output.empty());
  }
}

TEST_F(WispcListTest, RejectedOfflineFolderExitsWithThree) {
  ScratchTree tree(u"C:\\wisp-list-not-windows");
  const ProcessResult run = RunProcess(Wispc(), {u"list", u"--offline", tree.root()});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_NE(run.errors.find("This folder is not a Windows folder: System32\\config\\SOFTWARE was "
                            "not found."),
            std::string::npos)
      << run.errors;
  EXPECT_TRUE(run.output.empty());
}

}  // namespace
}  // namespace wisp::wine
