// wispc over an offline installation whose SOFTWARE hive is hostile, written as a real file:
// records that share one data cell, a segment list that names itself, a damaged last bin.
// Wine cannot load binary hives, so the program's own reader reads them there (Windows loads
// them itself and repairs or refuses the damage, which these cases do not judge).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "offline/hostile_hives.h"
#include "offline/offline_installation.h"
#include "platform/system_text.h"
#include "platform/win32/handle_owners.h"
#include "wine/csv_rows.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

class HostileHiveWineTest : public testing::Test {
 protected:
  void SetUp() override {
    const Text& root = tree_.root();
    test::InstallationWriter writer{
        [&](const Text& path, const std::vector<uint8_t>& bytes) { return Write(path, bytes); },
        [&](const Text& path) { return !tree_.AddFolder(path.substr(root.size() + 1)).empty(); }};
    ASSERT_TRUE(test::WriteOfflineInstallation(root + u"\\", writer, &installation_));
  }

  bool Write(const Text& path, const std::vector<uint8_t>& bytes) {
    if (tree_.AddFolder(ParentFolder(path).substr(tree_.root().size() + 1)).empty()) return false;
    platform::win32::UniqueFile file(CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
  }

  // wispc list --csv of the installation with `software` as its SOFTWARE hive: the names of
  // its HKLM Run rows, in order, and standard error.
  struct Listing {
    std::vector<std::string> runNames;
    size_t commandBytes = 0;
    std::string errors;
  };
  Listing ListWith(const std::vector<uint8_t>& software) {
    Listing listing;
    EXPECT_TRUE(Write(installation_.windowsFolder + u"\\System32\\config\\SOFTWARE", software));
    const ProcessResult run = RunProcess(ExecutableFolder() + u"\\wispc.exe",
                                         {u"list", u"--csv", u"--offline",
                                          installation_.windowsFolder},
                                         60000);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
    for (const auto& row : ParseCsv(run.output).rows) {
      if (row.at("sourceLabel") != "HKLM Run") continue;
      listing.runNames.push_back(row.at("name"));
      listing.commandBytes += row.at("command").size();
    }
    listing.errors = run.errors;
    return listing;
  }

  ScratchTree tree_{u"C:\\wisp-hostile-hive"};
  test::OfflineInstallation installation_;
};

// 400 value records pointing at one data cell of 512 KB: the text is listed once, and the
// others are said as damaged records instead of costing gigabytes.
TEST_F(HostileHiveWineTest, RecordsSharingOneDataCellAreListedOnceAndSaid) {
  if (!IsWine()) GTEST_SKIP() << "Windows loads the hive itself";
  const std::vector<uint8_t> software = test::SharedDataHive(400, 512 * 1024);
  const Listing listing = ListWith(software);
  EXPECT_EQ(listing.runNames, (std::vector<std::string>{"First", "Last"}));
  EXPECT_LE(listing.commandBytes, software.size());
  EXPECT_NE(listing.errors.find("SOFTWARE hive: 400 damaged records skipped; some entries may "
                                "be missing\r\n"),
            std::string::npos)
      << listing.errors;
}

// A big-data record whose segment list names itself: the values after it are listed.
TEST_F(HostileHiveWineTest, ADamagedBigDataRecordLeavesTheRestOfTheRunKey) {
  if (!IsWine()) GTEST_SKIP() << "Windows loads the hive itself";
  const Listing listing = ListWith(test::SelfNamingSegmentsHive());
  EXPECT_EQ(listing.runNames, (std::vector<std::string>{"A", "Z"}));
  EXPECT_NE(listing.errors.find("SOFTWARE hive: 1 damaged record skipped; some entries may be "
                                "missing\r\n"),
            std::string::npos)
      << listing.errors;
}

// A damaged last bin no longer rejects the installation: what lies before it is listed.
TEST_F(HostileHiveWineTest, ADamagedLastBinIsReadUpToItAndSaid) {
  if (!IsWine()) GTEST_SKIP() << "Windows loads the hive itself";
  uint32_t lastBinBytes = 0;
  const Listing listing = ListWith(test::DamagedLastBinHive(&lastBinBytes));
  EXPECT_EQ(listing.runNames, (std::vector<std::string>{"A", "Z"}));
  EXPECT_NE(listing.errors.find("SOFTWARE hive: " + std::to_string(lastBinBytes) +
                                " bytes of its hive bins are damaged and were not read; some "
                                "entries may be missing\r\n"),
            std::string::npos)
      << listing.errors;
}

// A damaged bin between sound ones is stepped over: the value whose data lie after it is
// listed.
TEST_F(HostileHiveWineTest, ADamagedMiddleBinIsSteppedOverAndSaid) {
  if (!IsWine()) GTEST_SKIP() << "Windows loads the hive itself";
  uint32_t damagedBytes = 0;
  const Listing listing = ListWith(test::DamagedMiddleBinHive(&damagedBytes));
  EXPECT_EQ(listing.runNames, (std::vector<std::string>{"A", "Late", "Z"}));
  EXPECT_NE(listing.errors.find("SOFTWARE hive: " + std::to_string(damagedBytes) +
                                " bytes of its hive bins are damaged and were not read; some "
                                "entries may be missing\r\n"),
            std::string::npos)
      << listing.errors;
}

}  // namespace
}  // namespace wisp::wine
