/*
 * Checks the decoding of startup approval values, the way from an entry's source to the registry
 * key and value name of its approval, and the text forms of states, types and times. The decoding
 * test runs over a shared table of forms, while the others list their cases here. A source without
 * approvals shows it in three ways that must agree: an empty path, an empty root and a false
 * HasApproval.
 */
#include "model/startup_approval.h"

#include <gtest/gtest.h>

#include "model/entry.h"
#include "startup/approval_cases.h"

namespace wisp {
namespace {

TEST(StartupApprovalTest, EachFormDecodesByTheFirstBitAndKeepsItsBytes) {
  for (const test::ApprovalForm& form : test::ApprovalForms()) {
    // A form marked as not present has no value to decode.
    if (!form.present) continue;
    SCOPED_TRACE(ToUtf8(form.label));
    const StartupApproval approval =
        DecodeApproval(form.type, form.data, static_cast<uint32_t>(form.data.size()));
    EXPECT_EQ(approval.state, form.state);
    EXPECT_EQ(approval.time, form.time);
    EXPECT_EQ(approval.data, form.data);
    EXPECT_EQ(approval.valueType, form.type);
    EXPECT_EQ(approval.dataBytes, form.data.size());
  }
}

TEST(StartupApprovalTest, AValueNamedOnlyByItsSizeIsNoApproval) {
  // The data is empty while the size says 2000000, as for a value whose size is known but whose
  // bytes were not read. The size must be kept although nothing can be decoded.
  const StartupApproval approval = DecodeApproval(platform::reg_type::kBinary, {}, 2000000);
  EXPECT_EQ(approval.state, ApprovalState::NotAnApproval);
  EXPECT_EQ(approval.dataBytes, 2000000u);
}

TEST(StartupApprovalTest, TheKeysOfTheSources) {
  const Text base = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
  struct Case {
    EntrySource source;
    platform::RegistryKey root;
    const char16_t* key;  // null: no approvals
  };
  // Run keys and Startup folders have approvals; RunOnce keys, tasks and services have none. The
  // 32-bit Run key shares its root with the other machine key but has the separate key Run32.
  const Case cases[] = {
      {EntrySource::HkcuRun, platform::kCurrentUser, u"Run"},
      {EntrySource::HkcuRunOnce, {}, nullptr},
      {EntrySource::HklmRun, platform::kLocalMachine, u"Run"},
      {EntrySource::HklmRunOnce, {}, nullptr},
      {EntrySource::HklmRun32, platform::kLocalMachine, u"Run32"},
      {EntrySource::HklmRunOnce32, {}, nullptr},
      {EntrySource::UserStartupFolder, platform::kCurrentUser, u"StartupFolder"},
      {EntrySource::CommonStartupFolder, platform::kLocalMachine, u"StartupFolder"},
      {EntrySource::TaskScheduler, {}, nullptr},
      {EntrySource::Services, {}, nullptr},
      {static_cast<EntrySource>(42), {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.source));
    EXPECT_EQ(ApprovalKeyPath(c.source), c.key == nullptr ? Text() : base + c.key);
    EXPECT_EQ(ApprovalKeyRoot(c.source), c.root);
    EXPECT_EQ(HasApproval(c.source), c.key != nullptr);
  }
}

TEST(StartupApprovalTest, ARunValueGoesByItsNameAndAFileByItsWholeFileName) {
  EntryPtr run = CreateEntry(EntrySource::HklmRun);
  run->name = u"(Default)";
  // The shown name (Default) must not become the value name. With valueName unset the answer is
  // the empty name, by which the registry knows a key's default value.
  EXPECT_EQ(ApprovalValueName(*run), u"");
  run->valueName = u"Tool";
  EXPECT_EQ(ApprovalValueName(*run), u"Tool");
  EntryPtr file = CreateEntry(EntrySource::CommonStartupFolder);
  file->name = u"App";
  file->location = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\App.lnk";
  // The name App lacks the extension, so the answer has to come from the last part of the
  // location.
  EXPECT_EQ(ApprovalValueName(*file), u"App.lnk");
}

TEST(StartupApprovalTest, NamesOfStatesAndTypes) {
  EXPECT_EQ(ApprovalStateName(ApprovalState::None), u"None");
  EXPECT_EQ(ApprovalStateName(ApprovalState::Enabled), u"Enabled");
  EXPECT_EQ(ApprovalStateName(ApprovalState::Disabled), u"Disabled");
  EXPECT_EQ(ApprovalStateName(ApprovalState::NotAnApproval), u"NotAnApproval");
  EXPECT_EQ(ApprovalStateName(static_cast<ApprovalState>(9)), u"");
  EXPECT_EQ(RegistryTypeName(3), u"REG_BINARY");
  EXPECT_EQ(RegistryTypeName(4), u"REG_DWORD");
  EXPECT_EQ(RegistryTypeName(11), u"REG_QWORD");
  EXPECT_EQ(RegistryTypeName(12), u"type 12");
}

TEST(StartupApprovalTest, TimesAreWrittenFromTheCalendar) {
  struct Case {
    uint64_t fileTime;
    const char16_t* minute;
    const char16_t* iso;
  };
  // File times count steps of 100 nanoseconds from the start of 1601. 116444736000000000 /
  // 10000000 gives 11644473600 seconds, or 134774 days, which leads to 1970-01-01. The last case
  // is the largest signed 64-bit number and needs a five-digit year.
  const Case cases[] = {
      {0, u"1601-01-01 00:00", u"1601-01-01T00:00:00Z"},
      {test::kSwitchTime, u"2024-03-01 12:34", u"2024-03-01T12:34:56Z"},
      {test::kSwitchTime + 9999999, u"2024-03-01 12:34", u"2024-03-01T12:34:56Z"},  // tenths dropped
      {125911583990000000ull, u"1999-12-31 23:59", u"1999-12-31T23:59:59Z"},
      {125962560000000000ull, u"2000-02-29 00:00", u"2000-02-29T00:00:00Z"},  // a leap day
      {116444736000000000ull, u"1970-01-01 00:00", u"1970-01-01T00:00:00Z"},
      {0x7FFFFFFFFFFFFFFFull, u"30828-09-14 02:48", u"30828-09-14T02:48:05Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileTime);
    EXPECT_EQ(FileTimeMinuteText(c.fileTime), c.minute);
    EXPECT_EQ(FileTimeIsoUtcText(c.fileTime), c.iso);
  }
}

}  // namespace
}  // namespace wisp
