#include "ui_model/commands.h"

#include <gtest/gtest.h>

#include <string>

#include "model/registry_places.h"

namespace wisp::ui {
namespace {

EntryPtr Entry(EntrySource source, bool enabled = true, bool microsoft = false,
               bool removed = false) {
  EntryPtr entry = CreateEntry(source);
  entry->enabled = enabled ? 1 : 0;
  entry->isMicrosoft = microsoft ? 1 : 0;
  entry->removedThisSession = removed ? 1 : 0;
  return entry;
}

// The entries a case may select, by name.
struct Entries {
  EntryPtr hkcu = Entry(EntrySource::HkcuRun);
  EntryPtr hkcuOnce = Entry(EntrySource::HkcuRunOnce);
  EntryPtr hklm = Entry(EntrySource::HklmRun);
  EntryPtr userFolder = Entry(EntrySource::UserStartupFolder);
  EntryPtr commonFolder = Entry(EntrySource::CommonStartupFolder);
  EntryPtr hkcuDisabled = Entry(EntrySource::HkcuRun, false);
  EntryPtr hkcuRemoved = Entry(EntrySource::HkcuRun, true, false, true);
  EntryPtr task = Entry(EntrySource::TaskScheduler);
  EntryPtr service = Entry(EntrySource::Services);
  EntryPtr msService = Entry(EntrySource::Services, true, true);
  EntryPtr msRun = Entry(EntrySource::HkcuRun, true, true);  // Microsoft, but not a service
};

struct RuleCase {
  const char* name;
  std::vector<EntryPtr Entries::*> selected;
  bool offline;
  bool administrator;
  // Available for 100, 101, 102, 104; the shield of 101, 102, 104, which follows the sources
  // alone (the painting leaves it off an unavailable button).
  bool add, del, toggle, delay;
  bool delShield, toggleShield, delayShield;
};

const RuleCase kRuleCases[] = {
    {"NothingSelected", {}, false, false, true, false, false, false, false, false, false},
    {"OneUserRunValue", {&Entries::hkcu}, false, false, true, true, true, true, false, false, false},
    // Delayed, a run-once command would start at every logon: not offered.
    {"OneRunOnceValue", {&Entries::hkcuOnce}, false, false, true, true, true, false, false, false, false},
    {"OneMachineRunValue", {&Entries::hklm}, false, false, true, true, true, true, true, true, true},
    {"MachineRunValueElevated", {&Entries::hklm}, false, true, true, true, true, true, false, false, false},
    {"UserStartupFile", {&Entries::userFolder}, false, false, true, true, true, true, false, false, false},
    {"CommonStartupFile", {&Entries::commonFolder}, false, false, true, true, true, true, true, true, true},
    {"DisabledEntryCannotBeDelayed", {&Entries::hkcuDisabled}, false, false, true, true, true, false, false, false, false},
    {"RemovedEntryCannotBeDelayed", {&Entries::hkcuRemoved}, false, false, true, true, true, false, false, false, false},
    {"TaskCannotBeDelayed", {&Entries::task}, false, false, true, true, true, false, true, true, true},
    {"ServiceCannotBeDelayed", {&Entries::service}, false, false, true, true, true, false, true, true, true},
    {"MicrosoftServiceCannotBeDeleted", {&Entries::msService}, false, false, true, false, true, false, true, true, true},
    {"MicrosoftRunValueCanBeDeleted", {&Entries::msRun}, false, false, true, true, true, true, false, false, false},
    {"MicrosoftServiceAmongOthers", {&Entries::hkcu, &Entries::msService}, false, false, true, false, true, false, true, true, true},
    {"TwoEntriesCannotBeDelayed", {&Entries::hkcu, &Entries::hkcuOnce}, false, false, true, true, true, false, false, false, false},
    {"UserAndMachineEntries", {&Entries::hkcu, &Entries::hklm}, false, false, true, true, true, false, true, true, true},
    {"OfflineEverythingUnavailable", {&Entries::hklm}, true, false, false, false, false, false, false, false, false},
    {"OfflineNothingSelected", {}, true, true, false, false, false, false, false, false, false},
};

class CommandRulesTest : public testing::TestWithParam<RuleCase> {};

TEST_P(CommandRulesTest, AvailabilityAndShieldOfTheChangeCommands) {
  const RuleCase& c = GetParam();
  Entries entries;
  CommandContext context;
  for (auto member : c.selected) context.selected.push_back((entries.*member).get());
  context.offline = c.offline;
  context.isAdministrator = c.administrator;

  EXPECT_EQ(isCommandAvailable(kCommandAdd, context), c.add);
  EXPECT_EQ(isCommandAvailable(kCommandDelete, context), c.del);
  EXPECT_EQ(isCommandAvailable(kCommandToggle, context), c.toggle);
  EXPECT_EQ(isCommandAvailable(kCommandDelay, context), c.delay);
  EXPECT_EQ(needsAdministrator(kCommandDelete, context), c.delShield);
  EXPECT_EQ(needsAdministrator(kCommandToggle, context), c.toggleShield);
  EXPECT_EQ(needsAdministrator(kCommandDelay, context), c.delayShield);
  // Refresh, the toggles and "More" always work and never carry the shield; add never does.
  for (int command : {kCommandRefresh, kCommandShowPrograms, kCommandShowTasks,
                      kCommandShowServices, kCommandShowSystem, kCommandHideMicrosoft,
                      kCommandMore}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(isCommandAvailable(command, context));
    EXPECT_FALSE(needsAdministrator(command, context));
  }
  EXPECT_FALSE(needsAdministrator(kCommandAdd, context));
  // The dispatcher's own ids and the menus' entry actions are not toolbar commands.
  for (int command : {int{kCommandFocusFilter}, int{kCommandOpenFileLocation}, int{kCommandProperties},
                      int{kCommandRunAsAdministrator}, int{kCommandDonate}, 99, 120}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(isCommandAvailable(command, context));
    EXPECT_FALSE(needsAdministrator(command, context));
  }
}

INSTANTIATE_TEST_SUITE_P(Selections, CommandRulesTest, testing::ValuesIn(kRuleCases),
                         [](const testing::TestParamInfo<RuleCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CommandRulesTest, OnlyTheUserSourcesNeedNoAdministrator) {
  for (size_t source = 0; source < kSourceCount; ++source) {
    const auto s = static_cast<EntrySource>(source);
    SCOPED_TRACE(source);
    // The user's own keys that Wisp changes; not the user's policy key, which belongs to
    // administrators, nor the read-only Winlogon values.
    const bool user = s == EntrySource::HkcuRun || s == EntrySource::HkcuRunOnce ||
                      s == EntrySource::UserStartupFolder ||
                      s == EntrySource::HkcuWindowsLoadRun || s == EntrySource::HkcuRunOnceEx ||
                      s == EntrySource::HkcuRunOnceSetup;
    EXPECT_EQ(SourceNeedsAdministrator(s), !user);
  }
}

// A place's row decides: a changed Winlogon value is neither switched off nor deleted, a
// RunOnceEx value only deleted, a debugger both; the refusal names the first entry that
// forbids it, and the registry jump goes to every place.
TEST(CommandRulesTest, ThePlacesRowsDecideTheChangeCommands) {
  EntryPtr winlogon = CreateEntry(EntrySource::HklmWinlogon);
  EntryPtr onceEx = CreateEntry(EntrySource::HkcuRunOnceEx);
  EntryPtr debugger = CreateEntry(EntrySource::HklmDebugger);
  EntryPtr run = CreateEntry(EntrySource::HkcuRun);
  const struct {
    const char* label;
    std::vector<const StartupEntry*> selected;
    bool toggle, del;
    TextView toggleRefusal, deleteRefusal;
  } cases[] = {
      {"Winlogon", {winlogon.get()}, false, false, SwitchOffRefusal(EntrySource::HklmWinlogon),
       DeleteRefusal(EntrySource::HklmWinlogon)},
      {"RunOnceEx", {onceEx.get()}, false, true, SwitchOffRefusal(EntrySource::HkcuRunOnceEx), {}},
      {"Debugger", {debugger.get()}, true, true, {}, {}},
      {"RunAndWinlogon", {run.get(), winlogon.get()}, false, false,
       SwitchOffRefusal(EntrySource::HklmWinlogon), DeleteRefusal(EntrySource::HklmWinlogon)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CommandContext context;
    context.selected = c.selected;
    EXPECT_EQ(isCommandAvailable(kCommandToggle, context), c.toggle);
    EXPECT_EQ(isCommandAvailable(kCommandDelete, context), c.del);
    EXPECT_EQ(ChangeRefusal(kCommandToggle, context), c.toggleRefusal);
    EXPECT_EQ(ChangeRefusal(kCommandDelete, context), c.deleteRefusal);
    EXPECT_FALSE(isCommandAvailable(kCommandDelay, context));
  }
  EXPECT_FALSE(SwitchOffRefusal(EntrySource::HklmWinlogon).empty());
  EXPECT_FALSE(DeleteRefusal(EntrySource::BootExecute).empty());
  EXPECT_FALSE(DeleteRefusal(EntrySource::HklmActiveSetup32).empty());
  for (EntrySource source : {EntrySource::HklmWinlogon, EntrySource::BootExecute,
                             EntrySource::HkcuPolicyRun, EntrySource::HklmRunOnceEx32}) {
    EntryPtr entry = CreateEntry(source);
    EXPECT_TRUE(isEntryActionEnabled(kCommandJumpToRegistry, entry.get(), false));
    EXPECT_FALSE(isEntryActionEnabled(kCommandJumpToRegistry, entry.get(), true));
  }
}

TEST(EntryActionTest, MenuAndDispatcherRulesOfTheSingleEntryCommands) {
  EntryPtr present = CreateEntry(EntrySource::HkcuRun);
  present->targetPath = u"C:\\Tools\\tool.exe";
  present->fileState = FileState::Present;
  EntryPtr missing = CreateEntry(EntrySource::HkcuRun);
  missing->targetPath = u"C:\\Gone\\gone.exe";
  missing->fileState = FileState::Missing;
  EntryPtr noTarget = CreateEntry(EntrySource::Services);
  EntryPtr task = CreateEntry(EntrySource::TaskScheduler);
  task->targetPath = u"C:\\Tools\\task.exe";
  task->fileState = FileState::Present;

  struct Case {
    const char* name;
    const StartupEntry* entry;
    bool offline;
    // 111, 112, 113, 114, 115, 116 in the menu
    bool menu[6];
    bool dispatch[6];
  } cases[] = {
      {"Present", present.get(), false, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
      {"PresentOffline", present.get(), true, {1, 1, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
      {"Missing", missing.get(), false, {0, 0, 1, 0, 1, 1}, {1, 1, 1, 0, 1, 1}},
      {"ServiceWithoutTarget", noTarget.get(), false, {0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1}},
      {"Task", task.get(), false, {1, 1, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
      {"None", nullptr, false, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(testing::Message() << c.name << " " << kCommandOpenFileLocation + i);
      EXPECT_EQ(isEntryActionEnabled(kCommandOpenFileLocation + i, c.entry, c.offline), c.menu[i]);
      EXPECT_EQ(CanDispatchEntryAction(kCommandOpenFileLocation + i, c.entry), c.dispatch[i]);
    }
  }
  EXPECT_FALSE(isEntryActionEnabled(kCommandToggle, present.get(), false));
  EXPECT_FALSE(CanDispatchEntryAction(kCommandDonate, present.get()));
}

// The table: every command once, in id order, from the first to the last id; the change flows
// are exactly the commands that change the system or leave the window.
TEST(CommandTableTest, HoldsEveryCommandOnceInIdOrder) {
  std::vector<int> ids, flows, menus;
  for (const CommandRow& row : kCommandTable) {
    ids.push_back(row.id);
    if (row.runner == CommandRunner::Flow) flows.push_back(row.id);
    if (row.runner == CommandRunner::Menu) menus.push_back(row.id);
    EXPECT_EQ(FindCommand(row.id), &row) << row.id;
  }
  EXPECT_EQ(ids, (std::vector<int>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                                   112, 113, 114, 115, 116, 117, 118, 119, 125, 126}));
  EXPECT_EQ(ids.front(), kFirstCommand);
  EXPECT_EQ(ids.back(), kLastCommand);
  EXPECT_EQ(flows, (std::vector<int>{100, 101, 102, 104, 111, 112, 113, 114, 115, 116, 117, 118,
                                     126}));
  EXPECT_EQ(menus, (std::vector<int>{kCommandMore}));
  for (int id : {0, 99, 120, 124, 127}) {
    EXPECT_EQ(FindCommand(id), nullptr) << id;
    EXPECT_FALSE(CanRunCommand(id, CommandContext())) << id;
  }
  // The shield is the changes' alone, and every view toggle is one of the table's.
  for (const CommandRow& row : kCommandTable) {
    const bool change = row.id == kCommandDelete || row.id == kCommandToggle ||
                        row.id == kCommandDelay;
    EXPECT_EQ(row.shield == ShieldRule::SelectionNeedsAdministrator, change) << row.id;
    if (IsViewToggle(row.id)) {
      EXPECT_EQ(row.runner, CommandRunner::Window) << row.id;
    }
  }
}

// What the dispatcher asks before it runs a command, however its id arrived.
TEST(CommandTableTest, TheDispatcherRunsACommandOnlyWhenItsRuleHolds) {
  Entries entries;
  EntryPtr present = CreateEntry(EntrySource::HkcuRun);
  present->targetPath = u"C:\\Tools\\tool.exe";
  present->fileState = FileState::Present;
  EntryPtr missing = CreateEntry(EntrySource::HkcuRun);
  missing->targetPath = u"C:\\Gone\\gone.exe";
  missing->fileState = FileState::Missing;
  EntryPtr noTarget = CreateEntry(EntrySource::Services);

  struct Case {
    const char* name;
    int command;
    std::vector<EntryPtr Entries::*> selected;
    const StartupEntry* current;
    bool offline, administrator, donationPage;
    bool runs;
  } cases[] = {
      {"AddWithNothingSelected", kCommandAdd, {}, nullptr, false, false, false, true},
      {"AddOffline", kCommandAdd, {}, nullptr, true, false, false, false},
      {"DeleteAUserValue", kCommandDelete, {&Entries::hkcu}, nullptr, false, false, false, true},
      {"DeleteNothing", kCommandDelete, {}, nullptr, false, false, false, false},
      {"DeleteAMicrosoftService", kCommandDelete, {&Entries::msService}, nullptr, false, true, false, false},
      {"SwitchAMicrosoftService", kCommandToggle, {&Entries::msService}, nullptr, false, true, false, true},
      {"SwitchOffline", kCommandToggle, {&Entries::hkcu}, nullptr, true, false, false, false},
      {"DelayAUserValue", kCommandDelay, {&Entries::hkcu}, nullptr, false, false, false, true},
      {"DelayARunOnceValue", kCommandDelay, {&Entries::hkcuOnce}, nullptr, false, false, false, false},
      {"DelayTwo", kCommandDelay, {&Entries::hkcu, &Entries::userFolder}, nullptr, false, false, false, false},
      {"RefreshOffline", kCommandRefresh, {}, nullptr, true, false, false, true},
      {"FocusTheFilter", kCommandFocusFilter, {}, nullptr, true, false, false, true},
      {"ShowTasksOffline", kCommandShowTasks, {}, nullptr, true, false, false, true},
      {"ShowSystem", kCommandShowSystem, {}, nullptr, false, false, false, true},
      {"HideMicrosoft", kCommandHideMicrosoft, {}, nullptr, false, false, false, true},
      {"ToggleDetails", kCommandToggleDetails, {}, nullptr, true, false, false, true},
      {"SaveTheListOffline", kCommandSaveList, {}, nullptr, true, false, false, true},
      {"More", kCommandMore, {}, nullptr, false, false, false, true},
      {"OpenAPresentFile", kCommandOpenFileLocation, {}, present.get(), false, false, false, true},
      {"OpenWithoutAnEntry", kCommandOpenFileLocation, {}, nullptr, false, false, false, false},
      {"OpenWithoutATarget", kCommandOpenFileLocation, {}, noTarget.get(), false, false, false, false},
      {"PropertiesOfAMissingFile", kCommandProperties, {}, missing.get(), false, false, false, false},
      {"CopyTheMissingFilesPath", kCommandCopyPath, {}, missing.get(), false, false, false, true},
      {"JumpToTheRegistryOffline", kCommandJumpToRegistry, {}, present.get(), true, false, false, true},
      {"SearchTheWeb", kCommandSearchWeb, {}, noTarget.get(), false, false, false, true},
      {"RestartElevated", kCommandRunAsAdministrator, {}, nullptr, false, false, false, true},
      {"RestartWhenElevated", kCommandRunAsAdministrator, {}, nullptr, false, true, false, false},
      {"DonateWithAPage", kCommandDonate, {}, nullptr, false, false, true, true},
      {"DonateWithoutAPage", kCommandDonate, {}, nullptr, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandContext context;
    for (auto member : c.selected) context.selected.push_back((entries.*member).get());
    context.current = c.current;
    context.offline = c.offline;
    context.isAdministrator = c.administrator;
    context.hasDonationPage = c.donationPage;
    EXPECT_EQ(CanRunCommand(c.command, context), c.runs);
  }
}

}  // namespace
}  // namespace wisp::ui
