/*
 * Pins the wording of the details shown for one startup entry and of the texts copied from them.
 * Table cases turn an entry into its labelled lines through EntryDetailLines; the later tests feed
 * such lines to DetailsText, DetailsCopyMenuItems and DetailsCopyText. The four lines keep a fixed
 * order of command, location, what runs and state, and the held-entry test relies on it when it
 * picks the state by index 3.
 */
#include "ui_model/entry_details.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/fake/fake_system.h"

namespace wisp::ui {
namespace {

// What set leaves alone keeps the value from CreateEntry. Several cases expect "on" without
// touching enabled, so a new entry must start enabled. lines is the whole expected result, in
// order.
struct DetailsCase {
  const char* label;
  std::function<void(StartupEntry&)> set;
  std::vector<DetailLine> lines;
};

class EntryDetailsTest : public testing::TestWithParam<DetailsCase> {
 protected:
  // A member rather than a local, so it is in place before the test body creates the entry and
  // goes away after it.
  platform::fake::ScopedFake fake_;  // the system's case folding
};

TEST_P(EntryDetailsTest, SaysWhatItRunsWhereItLivesAndWhyItIsFlagged) {
  const DetailsCase& c = GetParam();
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  c.set(*entry);
  // The folders are given in lower case while the entries spell them "C:\Program Files", so the
  // match must ignore case. An unsigned file there is a problem, but one with a bad signature
  // under D:\Tools is merely flagged.
  EXPECT_EQ(EntryDetailLines(*entry, {u"c:\\windows\\", u"c:\\program files\\"}), c.lines);
}

const DetailsCase kDetailsCases[] = {
    {"SignedRunValue",
     [](StartupEntry& e) {
       // The location holds the path without its hive; the HKCU in the expected text comes from
       // the source.
       e.location = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
       e.valueName = u"Tool";
       e.command = u"\"C:\\Tools\\tool.exe\" /tray";
       e.targetPath = u"C:\\Tools\\tool.exe";
       e.fileState = FileState::Present;
       e.trustStatus = TrustStatus::Signed;
       e.publisher = u"Tool Maker Ltd";
     },
     {{u"Command", u"\"C:\\Tools\\tool.exe\" /tray"},
      {u"Location", u"HKCU Run: HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run, value \"Tool\""},
      {u"Runs", u"C:\\Tools\\tool.exe \u2014 signed by Tool Maker Ltd"},
      {u"State", u"on"}}},
    {"MissingFileOfAMachineValueIsAProblem",
     [](StartupEntry& e) {
       // Replaces the source CreateEntry was given, which changes both the place's name and the
       // hive in the Location line.
       e.source = EntrySource::HklmRun32;
       e.location = u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
       e.command = u"C:\\Gone\\gone.exe --start";
       e.targetPath = u"C:\\Gone\\gone.exe";
       e.fileState = FileState::Missing;
     },
     {{u"Command", u"C:\\Gone\\gone.exe --start"},
      {u"Location", u"HKLM Run (32-bit): HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run, the default value"},
      {u"Runs", u"C:\\Gone\\gone.exe \u2014 file not found"},
      {u"State", u"on; a problem: the file it runs does not exist"}}},
    {"UnsignedInProgramFilesCounts",
     [](StartupEntry& e) {
       e.command = u"C:\\Program Files\\Plain\\plain.exe";
       e.targetPath = u"C:\\Program Files\\Plain\\plain.exe";
       e.fileState = FileState::Present;
       e.trustStatus = TrustStatus::NotSigned;
     },
     {{u"Command", u"C:\\Program Files\\Plain\\plain.exe"},
      {u"Location", u"HKCU Run: HKCU\\, the default value"},
      {u"Runs", u"C:\\Program Files\\Plain\\plain.exe \u2014 not signed"},
      {u"State", u"on; a problem: its file is not signed and lives in a Windows or Program Files folder"}}},
    {"UnsignedElsewhereIsOnlyFlagged",
     [](StartupEntry& e) {
       e.command = u"D:\\Tools\\plain.exe";
       e.targetPath = u"D:\\Tools\\plain.exe";
       e.fileState = FileState::Present;
       e.trustStatus = TrustStatus::InvalidSignature;
     },
     {{u"Command", u"D:\\Tools\\plain.exe"},
      {u"Location", u"HKCU Run: HKCU\\, the default value"},
      {u"Runs", u"D:\\Tools\\plain.exe \u2014 the signature is not valid"},
      {u"State", u"on; flagged: its file's signature is not valid"}}},
    {"HeldByWispWhileDisabled",
     [](StartupEntry& e) {
       e.source = EntrySource::UserStartupFolder;
       e.location = u"C:\\Users\\me\\Startup\\Tool.lnk";
       e.command = u"C:\\Tools\\tool.exe";
       e.targetPath = u"C:\\Tools\\tool.exe";
       // The "switched off here" text needs both this and removedThisSession. The table passes no
       // hold key, so the expected line names the current user's key.
       e.enabled = 0;
       e.removedThisSession = 1;
       e.trustStatus = TrustStatus::Pending;
     },
     {{u"Command", u"C:\\Tools\\tool.exe"},
      {u"Location", u"User Startup folder: C:\\Users\\me\\Startup\\Tool.lnk"},
      {u"Runs", u"C:\\Tools\\tool.exe \u2014 signature being checked"},
      {u"State",
       u"off, switched off here: kept in HKEY_CURRENT_USER\\Software\\Wisp until switched on"}}},
    {"DelayedServiceWithoutCommand",
     [](StartupEntry& e) {
       e.source = EntrySource::Services;
       // For a service the location is just its name; the registry path around it is added for
       // display.
       e.location = u"Spooler";
       e.delayedStart = 1;
     },
     {{u"Command", u"(none)"},
      {u"Location", u"Services: HKLM\\SYSTEM\\CurrentControlSet\\Services\\Spooler"},
      {u"Runs", u"no file found in the command"},
      {u"State", u"on, delayed start"}}},
    {"TaskOnANetworkFile",
     [](StartupEntry& e) {
       e.source = EntrySource::TaskScheduler;
       e.location = u"\\Vendor\\Updater";
       e.command = u"\\\\server\\share\\up.exe";
       e.targetPath = u"\\\\server\\share\\up.exe";
       e.fileState = FileState::ProbePending;
     },
     {{u"Command", u"\\\\server\\share\\up.exe"},
      {u"Location", u"Task Scheduler: Scheduled task \\Vendor\\Updater"},
      {u"Runs", u"\\\\server\\share\\up.exe \u2014 network file, being looked at"},
      {u"State", u"on"}}},
};
// The labels become part of the test names, so GoogleTest needs them unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EntryDetailsTest, testing::ValuesIn(kDetailsCases),
                         [](const testing::TestParamInfo<DetailsCase>& info) { return info.param.label; });

TEST(HeldDetailsTest, AHeldEntryNamesTheKeyOfTheHoldThatKeepsIt) {
  EntryPtr held = CreateEntry(EntrySource::HklmRun);
  held->enabled = 0;
  held->removedThisSession = 1;
  const Text key = u"HKEY_USERS\\S-1-5-21-1-2-3-1001\\Software\\Wisp";
  const std::vector<DetailLine> lines = EntryDetailLines(*held, {}, key);
  // Stops the test before lines[3] is read if the list has another length.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kDetailLineCount));
  EXPECT_EQ(lines[3].value, u"off, switched off here: kept in " + key + u" until switched on");
  // Still disabled, but no longer marked as removed here: the key is passed again and must not
  // appear.
  held->removedThisSession = 0;
  EXPECT_EQ(EntryDetailLines(*held, {}, key)[3].value, u"off");
}

TEST(DetailsTextTest, OneLabelledLinePerDetailOrTheHint) {
  EXPECT_EQ(DetailsText({{u"Command", u"a.exe"}, {u"State", u"on"}}),
            u"Command: a.exe\r\nState: on");
  EXPECT_EQ(DetailsText({}), kNoEntryDetailsText);
  const DetailLine line = {u"Runs", u"C:\\a.exe"};
  EXPECT_EQ(CopiedLineText(line), u"C:\\a.exe");
}

TEST(DetailsCopyMenuTest, OneItemPerLineAndAllGreyedWithoutAnEntry) {
  const std::vector<DetailLine> lines = {{u"Command", u"a.exe /x"}, {u"Location", u"HKCU\\Run"},
                                         {u"Runs", u"C:\\a.exe"}, {u"State", u"on"}};
  const std::vector<MenuEntry> items = DetailsCopyMenuItems(lines);
  // Four line items, a separator and the copy-all item make six of the seven; the loop below
  // exempts separators and spacers from having to be enabled.
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].item.label, u"Copy command line");
  EXPECT_EQ(items[2].item.label, u"Copy what runs");
  EXPECT_TRUE(items[4].item.isSeparator);
  EXPECT_EQ(items[5].id, kCopyAllDetails);
  for (const MenuEntry& item : items) {
    if (!item.item.isSeparator && !item.item.isSpacer) {
      EXPECT_TRUE(item.enabled);
    }
  }
  EXPECT_EQ(DetailsCopyText(lines, items[0].id), u"a.exe /x");
  // Ids of single lines count from 1, so 3 is the third line, Runs; 0 and 5 lie just outside the
  // four lines and copy nothing.
  EXPECT_EQ(DetailsCopyText(lines, 3), u"C:\\a.exe");
  EXPECT_EQ(DetailsCopyText(lines, kCopyAllDetails),
            u"Command: a.exe /x\r\nLocation: HKCU\\Run\r\nRuns: C:\\a.exe\r\nState: on");
  EXPECT_EQ(DetailsCopyText(lines, 0), u"");
  EXPECT_EQ(DetailsCopyText(lines, 5), u"");
  for (const MenuEntry& item : DetailsCopyMenuItems({})) EXPECT_FALSE(item.enabled);
  EXPECT_EQ(DetailsCopyText({}, kCopyAllDetails), u"");
}

}  // namespace
}  // namespace wisp::ui
