#include "ui_model/row_order.h"

#include <gtest/gtest.h>

#include "support/fake/fake_system.h"
#include "ui_model/publisher_text.h"

namespace wisp::ui {
namespace {

// An entry list built line by line, with ids in the order entries are added.
class RowOrderTest : public testing::Test {
 protected:
  StartupEntry& Add(EntrySource source, const char16_t* name, FileState fileState = FileState::Present,
                    TrustStatus trust = TrustStatus::Signed, const char16_t* publisher = u"Contoso") {
    EntryPtr entry = CreateEntry(source);
    entry->id = static_cast<uint32_t>(entries_.size() + 1);
    entry->name = name;
    entry->fileState = fileState;
    entry->trustStatus = trust;
    entry->publisher = publisher;
    entry->searchText = ToLowerAscii(name);
    entries_.push_back(std::move(entry));
    return *entries_.back();
  }

  static Text ToLowerAscii(const char16_t* text) {
    Text lower(text);
    for (char16_t& c : lower)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return lower;
  }

  // The shown rows as "name" texts, after a full re-sort.
  std::vector<Text> Shown(bool resort = true) {
    computeShownRows(entries_, view_, resort, prefixes_);
    std::vector<Text> names;
    for (uint32_t index : view_.shownRows) names.push_back(entries_[index]->name);
    return names;
  }

  void ShowEverything() {
    view_.hideMicrosoft = false;
  }

  platform::fake::ScopedFake fake_;
  std::vector<EntryPtr> entries_;
  RowView view_;
  std::vector<Text> prefixes_ = {u"c:\\windows\\", u"c:\\program files\\"};
};

TEST_F(RowOrderTest, AtStartFlaggedFirstThenBySourceUserAndName) {
  ShowEverything();
  Add(EntrySource::Services, u"Alpha service");
  Add(EntrySource::HkcuRun, u"Zed");
  Add(EntrySource::HklmRun, u"beta").userName = u"";
  Add(EntrySource::HkcuRun, u"alpha");
  Add(EntrySource::TaskScheduler, u"Missing task", FileState::Missing, TrustStatus::Pending);
  Add(EntrySource::HkcuRun, u"Run of user2").userName = u"user2";
  Add(EntrySource::HkcuRun, u"Run of user1").userName = u"user1";
  Add(EntrySource::CommonStartupFolder, u"Unsigned", FileState::Present, TrustStatus::NotSigned);
  EXPECT_EQ(Shown(), (std::vector<Text>{u"Unsigned", u"Missing task", u"alpha", u"Zed",
                                        u"Run of user1", u"Run of user2", u"beta",
                                        u"Alpha service"}));
}

// Flagged entries lead whichever way the list is sorted, and among them the sort key applies.
struct DirectionCase {
  const char* label;
  int32_t sortColumn;
  int32_t sortDirection;
  std::vector<Text> expected;
};

class RowOrderDirectionTest : public RowOrderTest,
                              public testing::WithParamInterface<DirectionCase> {};

TEST_P(RowOrderDirectionTest, FlaggedEntriesComeFirstInBothDirections) {
  ShowEverything();
  Add(EntrySource::HkcuRun, u"Bravo");
  Add(EntrySource::HkcuRun, u"Missing one", FileState::Missing);
  Add(EntrySource::HklmRun, u"Alpha");
  Add(EntrySource::HkcuRun, u"Bad signature", FileState::Present, TrustStatus::InvalidSignature);
  Add(EntrySource::Services, u"Charlie");
  view_.sortColumn = GetParam().sortColumn;
  view_.sortDirection = GetParam().sortDirection;
  EXPECT_EQ(Shown(), GetParam().expected);
}

const DirectionCase kDirectionCases[] = {
    {"NameAscending", kSortByName, 1,
     {u"Bad signature", u"Missing one", u"Alpha", u"Bravo", u"Charlie"}},
    {"NameDescending", kSortByName, -1,
     {u"Missing one", u"Bad signature", u"Charlie", u"Bravo", u"Alpha"}},
    // By source descending: services first, then the machine's key, then the user's; names
    // within one source stay ascending.
    {"SourceDescending", kSortBySource, -1,
     {u"Bad signature", u"Missing one", u"Charlie", u"Alpha", u"Bravo"}},
    // Publisher texts: "Invalid signature" < "File not found" reversed; the rest are all
    // "Contoso" and fall back to ascending names.
    {"PublisherDescending", kSortByPublisher, -1,
     {u"Bad signature", u"Missing one", u"Alpha", u"Bravo", u"Charlie"}},
};

INSTANTIATE_TEST_SUITE_P(Directions, RowOrderDirectionTest, testing::ValuesIn(kDirectionCases),
                         [](const testing::TestParamInfo<DirectionCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(RowOrderTest, PublisherSortOrdersTheShownTextWithinTheTwoGroups) {
  ShowEverything();
  Add(EntrySource::HkcuRun, u"a-signed-zeta", FileState::Present, TrustStatus::Signed, u"Zeta Inc");
  Add(EntrySource::HkcuRun, u"b-missing", FileState::Missing, TrustStatus::Pending);
  Add(EntrySource::HkcuRun, u"c-unknown", FileState::NoFile, TrustStatus::Unavailable);
  Add(EntrySource::HkcuRun, u"d-pending", FileState::Present, TrustStatus::Pending);
  Add(EntrySource::TaskScheduler, u"e-denied", FileState::NoFile, TrustStatus::Pending)
      .accessDenied = 1;
  Add(EntrySource::HkcuRun, u"f-unsigned", FileState::Present, TrustStatus::NotSigned);
  Add(EntrySource::HkcuRun, u"g-signed-beta", FileState::Present, TrustStatus::Signed, u"Beta Ltd");
  Add(EntrySource::HkcuRun, u"h-invalid", FileState::Present, TrustStatus::InvalidSignature);
  view_.sortColumn = kSortByPublisher;
  // Flagged: "File not found" < "Invalid signature" < "Not signed". Then the empty text of a
  // pending entry, and "Access denied", "Beta Ltd", "Unknown", "Zeta Inc" interleaved.
  EXPECT_EQ(Shown(), (std::vector<Text>{u"b-missing", u"h-invalid", u"f-unsigned", u"d-pending",
                                        u"e-denied", u"g-signed-beta", u"c-unknown",
                                        u"a-signed-zeta"}));
}

TEST_F(RowOrderTest, EqualNamesKeepTheOrderTheyEnteredTheList) {
  ShowEverything();
  for (int32_t column : {kSortBySource, kSortByName, kSortByPublisher}) {
    for (int32_t direction : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "column " << column << " direction " << direction);
      entries_.clear();
      Add(EntrySource::HkcuRun, u"Same").command = u"first";
      Add(EntrySource::HkcuRun, u"same").command = u"second";
      Add(EntrySource::HkcuRun, u"SAME").command = u"third";
      view_.sortColumn = column;
      view_.sortDirection = direction;
      computeShownRows(entries_, view_, true, prefixes_);
      ASSERT_EQ(view_.shownRows.size(), 3u);
      EXPECT_EQ(entries_[view_.shownRows[0]]->command, u"first");
      EXPECT_EQ(entries_[view_.shownRows[1]]->command, u"second");
      EXPECT_EQ(entries_[view_.shownRows[2]]->command, u"third");
      // A total order: no entry goes before itself, and of two, exactly one goes first.
      for (const EntryPtr& a : entries_) {
        EXPECT_FALSE(compareEntries(*a, *a, column, direction));
        for (const EntryPtr& b : entries_)
          if (a != b) {
            EXPECT_NE(compareEntries(*a, *b, column, direction),
                      compareEntries(*b, *a, column, direction));
          }
      }
    }
  }
}

TEST_F(RowOrderTest, EveryEntryShownInSortedOrderWhenNothingFilters) {
  ShowEverything();
  Add(EntrySource::Services, u"svc");
  Add(EntrySource::TaskScheduler, u"task", FileState::Present, TrustStatus::Pending);
  Add(EntrySource::HkcuRun, u"ms", FileState::Present, TrustStatus::Signed, u"Microsoft Corporation")
      .isMicrosoft = 1;
  Add(EntrySource::UserStartupFolder, u"link");
  computeShownRows(entries_, view_, true, prefixes_);
  EXPECT_EQ(view_.shownRows, view_.sortedOrder);
  EXPECT_EQ(view_.shownRows.size(), entries_.size());
}

TEST_F(RowOrderTest, HideMicrosoftHidesUnverifiedTasksAndServicesUntilTheyAreKnown) {
  Add(EntrySource::HkcuRun, u"ms program", FileState::Present, TrustStatus::Signed,
      u"Microsoft Corporation").isMicrosoft = 1;
  Add(EntrySource::HkcuRun, u"pending program", FileState::Present, TrustStatus::Pending);
  StartupEntry& task = Add(EntrySource::TaskScheduler, u"pending task", FileState::Present,
                           TrustStatus::Pending);
  Add(EntrySource::Services, u"probing service", FileState::ProbePending, TrustStatus::Pending);
  Add(EntrySource::Services, u"ms service", FileState::Present, TrustStatus::Signed,
      u"Microsoft Windows").isMicrosoft = 1;
  Add(EntrySource::Services, u"other service");
  EXPECT_EQ(Shown(), (std::vector<Text>{u"pending program", u"other service"}));
  // Its verification finds another signer: the task is shown from then on.
  task.trustStatus = TrustStatus::Signed;
  task.publisher = u"Contoso";
  EXPECT_EQ(Shown(), (std::vector<Text>{u"pending program", u"pending task", u"other service"}));
}

// The other registry places are the System group: its toggle hides them alone. A replaced
// Winlogon program or a debugger is a problem, sorted first, counted, and never hidden as
// Microsoft's: a Microsoft program in place of another is the hijack itself.
TEST_F(RowOrderTest, SystemPlacesAreTheirOwnGroupAndTheHijacksAreProblems) {
  Add(EntrySource::HkcuRun, u"run program");
  Add(EntrySource::HklmActiveSetup, u"ms setup", FileState::Present, TrustStatus::Signed,
      u"Microsoft Windows").isMicrosoft = 1;
  Add(EntrySource::HklmActiveSetup, u"pending setup", FileState::Present, TrustStatus::Pending);
  Add(EntrySource::HklmPolicyRun, u"policy program");
  Add(EntrySource::HklmDebugger, u"sethc.exe is replaced by cmd.exe", FileState::Present,
      TrustStatus::Signed, u"Microsoft Windows").isMicrosoft = 1;
  StartupEntry& shell = Add(EntrySource::HklmWinlogon, u"Shell");
  EXPECT_EQ(CategoryOf(EntrySource::HklmWinlogon), EntryCategory::System);
  EXPECT_EQ(CategoryOf(EntrySource::BootExecute), EntryCategory::System);
  EXPECT_EQ(CategoryOf(EntrySource::HklmRun32), EntryCategory::Programs);
  EXPECT_TRUE(IsFlagged(shell));
  EXPECT_TRUE(countsAsProblem(shell, prefixes_));
  EXPECT_FALSE(countsAsProblem(*entries_[3], prefixes_));

  // Flagged first, then by source: Winlogon (14) before the debuggers (27).
  EXPECT_EQ(Shown(), (std::vector<Text>{u"Shell", u"sethc.exe is replaced by cmd.exe",
                                        u"run program", u"policy program"}));
  // Sources above 15 keep their place in both directions.
  view_.sortDirection = -1;
  EXPECT_EQ(Shown(), (std::vector<Text>{u"sethc.exe is replaced by cmd.exe", u"Shell",
                                        u"policy program", u"run program"}));
  view_.sortDirection = 1;
  view_.showSystem = false;
  EXPECT_EQ(Shown(), (std::vector<Text>{u"run program"}));
  view_.showSystem = true;
  view_.showPrograms = false;
  view_.showOnlyProblems = true;
  EXPECT_EQ(Shown(), (std::vector<Text>{u"Shell", u"sethc.exe is replaced by cmd.exe"}));
  // Switched off, a debugger is held and no longer in force.
  entries_[4]->enabled = 0;
  EXPECT_FALSE(countsAsProblem(*entries_[4], prefixes_));
  EXPECT_FALSE(IsFlagged(*entries_[4]));
}

TEST_F(RowOrderTest, FiltersWalkTheSortedOrderWithoutSorting) {
  ShowEverything();
  Add(EntrySource::HkcuRun, u"Beta tool");
  Add(EntrySource::TaskScheduler, u"Alpha task");
  Add(EntrySource::Services, u"Tool service");
  Shown();
  // Renamed without a re-sort, the order stays as it was sorted.
  entries_[0]->name = u"Zulu tool";
  view_.filterText = u"tool";
  EXPECT_EQ(Shown(false), (std::vector<Text>{u"Zulu tool", u"Tool service"}));
  view_.filterText.clear();
  view_.showPrograms = false;
  EXPECT_EQ(Shown(false), (std::vector<Text>{u"Alpha task", u"Tool service"}));
  view_.showTasks = false;
  view_.showServices = false;
  EXPECT_TRUE(Shown(false).empty());
  // A new entry makes the order incomplete: it is sorted again without being asked.
  view_.showPrograms = view_.showTasks = view_.showServices = true;
  Add(EntrySource::HkcuRun, u"Added");
  EXPECT_EQ(Shown(false), (std::vector<Text>{u"Added", u"Zulu tool", u"Alpha task", u"Tool service"}));
}

TEST_F(RowOrderTest, ProblemFilterShowsOnlyWhatCountsAsAProblem) {
  ShowEverything();
  Add(EntrySource::HkcuRun, u"gone", FileState::Missing, TrustStatus::Pending);
  Add(EntrySource::HkcuRun, u"unsigned in user folder", FileState::Present, TrustStatus::NotSigned)
      .targetPath = u"C:\\Users\\me\\tool.exe";
  Add(EntrySource::HkcuRun, u"unsigned in program files", FileState::Present,
      TrustStatus::NotSigned).targetPath = u"C:\\Program Files\\Tool\\tool.exe";
  view_.showOnlyProblems = true;
  EXPECT_EQ(Shown(), (std::vector<Text>{u"gone", u"unsigned in program files"}));
}

struct ProblemCase {
  const char* label;
  FileState fileState;
  TrustStatus trust;
  bool enabled;
  bool accessDenied;
  const char16_t* target;
  bool expected;
};

class CountsAsProblemTest : public testing::TestWithParam<ProblemCase> {
 protected:
  platform::fake::ScopedFake fake_;
};

TEST_P(CountsAsProblemTest, OnTheRunningSystem) {
  const ProblemCase& c = GetParam();
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->fileState = c.fileState;
  entry->trustStatus = c.trust;
  entry->enabled = c.enabled;
  entry->accessDenied = c.accessDenied;
  entry->targetPath = c.target;
  ProblemFolders folders;
  EXPECT_EQ(countsAsProblem(*entry, folders.PrefixesFor(nullptr)), c.expected);
}

const ProblemCase kProblemCases[] = {
    {"MissingAlways", FileState::Missing, TrustStatus::Pending, false, true, u"", true},
    {"DisabledNever", FileState::Present, TrustStatus::NotSigned, false, false,
     u"C:\\Windows\\x.exe", false},
    {"AccessDeniedNever", FileState::Present, TrustStatus::NotSigned, true, true,
     u"C:\\Windows\\x.exe", false},
    {"PendingNever", FileState::Present, TrustStatus::Pending, true, false, u"C:\\Windows\\x.exe",
     false},
    {"SignedNever", FileState::Present, TrustStatus::Signed, true, false, u"C:\\Windows\\x.exe",
     false},
    {"ProbePendingNever", FileState::ProbePending, TrustStatus::Unavailable, true, false,
     u"C:\\Windows\\x.exe", false},
    {"EmptyTargetNever", FileState::NoFile, TrustStatus::Unavailable, true, false, u"", false},
    {"UnsignedUnderWindows", FileState::Present, TrustStatus::NotSigned, true, false,
     u"c:\\WINDOWS\\System32\\x.exe", true},
    {"InvalidUnderProgramFiles", FileState::Present, TrustStatus::InvalidSignature, true, false,
     u"C:\\Program Files\\Tool\\x.exe", true},
    {"UnavailableUnderProgramFilesX86", FileState::Unknown, TrustStatus::Unavailable, true, false,
     u"C:\\Program Files (x86)\\Tool\\x.exe", true},
    {"UnsignedInAUserFolder", FileState::Present, TrustStatus::NotSigned, true, false,
     u"C:\\Users\\me\\AppData\\x.exe", false},
    // A prefix ends in its backslash: a sibling folder whose name merely begins the same is
    // not inside it.
    {"SiblingOfTheWindowsFolder", FileState::Present, TrustStatus::NotSigned, true, false,
     u"C:\\WindowsApps\\x.exe", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CountsAsProblemTest, testing::ValuesIn(kProblemCases),
                         [](const testing::TestParamInfo<ProblemCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(ProblemFoldersTest, OfflineTheFoldersOfTheInstallationOnEveryCall) {
  platform::fake::ScopedFake fake;
  OfflineTarget target;
  target.windowsFolder = u"D:\\Windows";
  target.installRoot = u"D:\\";
  ProblemFolders folders;
  EXPECT_EQ(folders.PrefixesFor(&target),
            (std::vector<Text>{u"d:\\windows\\", u"d:\\program files\\",
                               u"d:\\program files (x86)\\"}));
  EntryPtr entry = CreateEntry(EntrySource::HklmRun);
  entry->fileState = FileState::Present;
  entry->trustStatus = TrustStatus::NotSigned;
  entry->targetPath = u"D:\\Program Files\\Tool\\x.exe";
  EXPECT_TRUE(countsAsProblem(*entry, folders.PrefixesFor(&target)));
  entry->targetPath = u"C:\\Program Files\\Tool\\x.exe";
  EXPECT_FALSE(countsAsProblem(*entry, folders.PrefixesFor(&target)));
  target.installRoot = u"E:\\";
  EXPECT_EQ(folders.PrefixesFor(&target)[1], u"e:\\program files\\");
}

TEST(ProblemFoldersTest, RunningSystemAskedOnceAndUnknownFoldersLeftOut) {
  platform::fake::ScopedFake fake;
  fake->SetKnownFolder(platform::known_folder::kProgramFilesX86, u"");
  ProblemFolders folders;
  EXPECT_EQ(folders.PrefixesFor(nullptr),
            (std::vector<Text>{u"c:\\windows\\", u"c:\\program files\\"}));
  // Kept for the rest of the run, whatever the system says later.
  fake->SetWindowsDirectory(u"E:\\Other");
  EXPECT_EQ(folders.PrefixesFor(nullptr)[0], u"c:\\windows\\");
}

// The sort packs the start of each key into integers; whatever the texts (long shared
// beginnings, case, characters above U+007F, U+0000, equal names, ids too large to pack), every
// column and direction gives the order of the pairwise comparison.
TEST(RowOrderNamesTest, EverySortAgreesWithThePairwiseOrder) {
  platform::fake::ScopedFake fake;
  const std::vector<Text> names = {
      u"alpha", u"Alpha", u"ALPHA2", u"_under", u"zulu", u"Launcher Service 12345",
      u"launcher service 12346", u"Launcher Service 1234", u"Launcher Service 12345 extra",
      u"Launcher Servicf", u"\u00e9cole", u"\u00c9COLE", u"ecole", u"Abc\u00e9def",
      u"Launcher Service \u00e9", u"Launcher Service e", Text(u"nul\0x", 5), Text(u"nul\0", 4),
      u"nul", u"", u"Updater Tray 7", u"updater tray 7",
  };
  const std::vector<Text> users = {u"", u"user1", u"User1", u"a very long user name 1",
                                   u"a very long user name 2", u"\u00e9mile", Text(u"u\0", 2)};
  const std::vector<Text> publishers = {u"Microsoft Windows", u"microsoft windows", u"Contoso",
                                        u"Contoso Ltd", u"\u00c9diteur", u""};
  std::vector<EntryPtr> entries;
  for (size_t i = 0; i < names.size() * 9; ++i) {
    EntryPtr entry = CreateEntry(static_cast<EntrySource>(i * 7 % kSourceCount));
    entry->name = names[i % names.size()];
    entry->userName = users[i % users.size()];
    entry->publisher = publishers[i % publishers.size()];
    entry->trustStatus = i % 5 == 0 ? TrustStatus::NotSigned : TrustStatus::Signed;
    if (i % 23 == 0) entry->trustStatus = TrustStatus::Unavailable;
    entry->fileState = i % 11 == 0 ? FileState::Missing : FileState::Present;
    // Publisher texts made of parts (a host's payload) and words in place of a signer.
    if (i % 17 == 0) entry->payload = i % 2 ? HostPayload::Inline : HostPayload::WebAddress;
    if (i % 19 == 0) entry->accessDenied = 1;
    entry->id = i % 13 == 0 ? 0x7FFFFF00u + static_cast<uint32_t>(i) : static_cast<uint32_t>(i + 1);
    entries.push_back(std::move(entry));
  }
  // One view re-sorted from column to column by what its first sort read, beside a sort anew
  // for each: both give the pairwise order.
  RowView resorted;
  resorted.hideMicrosoft = false;
  computeShownRows(entries, resorted, true, {});
  for (int32_t column : {kSortBySource, kSortByName, kSortByPublisher}) {
    for (int32_t direction : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "column " << column << ", direction " << direction);
      RowView view;
      view.hideMicrosoft = false;
      view.sortColumn = column;
      view.sortDirection = direction;
      computeShownRows(entries, view, true, {});
      ASSERT_EQ(view.sortedOrder.size(), entries.size());
      for (size_t i = 1; i < view.sortedOrder.size(); ++i) {
        const StartupEntry& before = *entries[view.sortedOrder[i - 1]];
        const StartupEntry& after = *entries[view.sortedOrder[i]];
        EXPECT_TRUE(compareEntries(before, after, column, direction))
            << "ids " << before.id << " and " << after.id << " at " << i;
      }
      resorted.sortColumn = column;
      resorted.sortDirection = direction;
      resortShownRows(entries, resorted, {});
      EXPECT_EQ(resorted.sortedOrder, view.sortedOrder);
      EXPECT_EQ(resorted.shownRows, view.shownRows);
    }
  }
}

// A re-sort goes by what the last sort read, but never by entries that have changed their flag
// fields or been replaced since: it reads them anew.
TEST_F(RowOrderTest, ResortReadsAnewWhatChangedSinceTheLastSort) {
  ShowEverything();
  Add(EntrySource::HkcuRun, u"bravo");
  Add(EntrySource::HkcuRun, u"alpha");
  Add(EntrySource::HkcuRun, u"charlie");
  Add(EntrySource::HklmDebugger, u"delta").enabled = 1;  // a problem place in force: flagged
  view_.sortColumn = kSortByName;
  EXPECT_EQ(Shown(), (std::vector<Text>{u"delta", u"alpha", u"bravo", u"charlie"}));
  const auto resorted = [&](int32_t column, int32_t direction) {
    view_.sortColumn = column;
    view_.sortDirection = direction;
    resortShownRows(entries_, view_, prefixes_);
    std::vector<Text> names;
    for (uint32_t index : view_.shownRows) names.push_back(entries_[index]->name);
    return names;
  };
  EXPECT_EQ(resorted(kSortByName, -1), (std::vector<Text>{u"delta", u"charlie", u"bravo", u"alpha"}));
  // Turned unsigned in place: flagged from now on.
  entries_[2]->trustStatus = TrustStatus::NotSigned;
  EXPECT_EQ(resorted(kSortByName, 1), (std::vector<Text>{u"charlie", u"delta", u"alpha", u"bravo"}));
  // Switched off: the problem place is no longer in force.
  entries_[3]->enabled = 0;
  EXPECT_EQ(resorted(kSortByName, 1), (std::vector<Text>{u"charlie", u"alpha", u"bravo", u"delta"}));
  // Its file gone: the publisher column says so.
  entries_[0]->fileState = FileState::Missing;
  EXPECT_EQ(resorted(kSortByPublisher, 1), (std::vector<Text>{u"bravo", u"charlie", u"alpha", u"delta"}));
  // An entry replaced by another at the same place, and one more entry.
  EntryPtr replacement = CreateEntry(EntrySource::HkcuRun);
  replacement->id = 99;
  replacement->name = u"aardvark";
  replacement->fileState = FileState::Present;
  replacement->trustStatus = TrustStatus::Signed;
  replacement->publisher = u"Contoso";
  entries_[1] = std::move(replacement);
  Add(EntrySource::HkcuRun, u"echo");
  EXPECT_EQ(resorted(kSortByName, 1),
            (std::vector<Text>{u"bravo", u"charlie", u"aardvark", u"delta", u"echo"}));
}

}  // namespace
}  // namespace wisp::ui

namespace wisp::ui {
namespace {

// The name order is the system's ordinal comparison ignoring case, whichever way a pair of
// names is told apart (plain text, long shared beginnings, other scripts, odd characters).
TEST(RowOrderNamesTest, NameOrderIsTheSystemsComparisonIgnoringCase) {
  platform::fake::ScopedFake fake;
  const std::vector<Text> names = {
      u"alpha", u"Alpha", u"ALPHA2", u"_under", u"[bracket", u"zulu", u"Zulu Tools",
      u"Launcher Service 12345", u"launcher service 12346", u"Launcher Service 1234",
      u"Launcher Service 12345 extra", u"\u00e9cole", u"\u00c9COLE", u"\u00e9colf", u"ecole",
      u"\u0416\u0443\u043a", u"\u0436\u0423\u041a", u"Abc\u00e9def", u"ABC\u00c9DEF",
      u"Launcher Service \u00e9", u"Launcher Service e", Text(u"nul\0x", 5), u"nul", u"",
  };
  std::vector<EntryPtr> entries;
  for (const Text& name : names) {
    entries.push_back(CreateEntry(EntrySource::HkcuRun));
    entries.back()->name = name;
    entries.back()->id = static_cast<uint32_t>(entries.size());
  }
  for (const EntryPtr& a : entries) {
    for (const EntryPtr& b : entries) {
      const int system = platform::Text().CompareOrdinalIgnoreCase(a->name, b->name);
      const bool expected = system < 0 || (system == 0 && a->id < b->id);
      SCOPED_TRACE(testing::Message() << "ids " << a->id << " and " << b->id);
      EXPECT_EQ(compareEntries(*a, *b, kSortByName, 1), expected);
    }
  }
  // And the sort of all of them agrees with the pairwise order.
  RowView view;
  view.hideMicrosoft = false;
  view.sortColumn = kSortByName;
  computeShownRows(entries, view, true, {});
  for (size_t i = 1; i < view.sortedOrder.size(); ++i) {
    EXPECT_TRUE(compareEntries(*entries[view.sortedOrder[i - 1]], *entries[view.sortedOrder[i]],
                               kSortByName, 1));
  }
}

}  // namespace
}  // namespace wisp::ui
