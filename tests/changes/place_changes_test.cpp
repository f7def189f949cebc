// Switching off, back on and deleting the entries of the other registry places over the fake:
// what each place's row allows happens byte for byte, and what it forbids never reaches the
// system.
#include "changes/changes_fixture.h"
#include "changes/command_flows.h"
#include "changes/shell_actions.h"
#include "changes/system_changes.h"
#include "model/registry_places.h"

namespace wisp::changes::testing {
namespace {

using platform::kCurrentUser;
using platform::kLocalMachine;
using platform::RegistryKey;
using platform::fake::Call;
namespace reg_type = platform::reg_type;

struct PlaceValue {
  const char* label;
  EntrySource source;
  RegistryKey root;
  Text path;  // the key that holds the value
  Text valueName;
  Text command;
  bool canSwitchOff;
  bool canDelete;
};

const Text kProgram = u"C:\\Program Files\\Tool\\tool.exe";

std::vector<PlaceValue> PlaceValues() {
  return {
      {"PolicyRun", EntrySource::HklmPolicyRun, kLocalMachine,
       u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", u"Tool",
       kProgram + u" /p", true, true},
      {"UserPolicyRun", EntrySource::HkcuPolicyRun, kCurrentUser,
       u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", u"Tool", kProgram,
       true, true},
      {"Load", EntrySource::HkcuWindowsLoadRun, kCurrentUser,
       u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", u"Load", kProgram, true, true},
      {"Debugger", EntrySource::HklmDebugger, kLocalMachine,
       u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\sethc.exe",
       u"Debugger", kProgram, true, true},
      {"TerminalServerRun", EntrySource::TerminalServerRun, kLocalMachine,
       u"System\\CurrentControlSet\\Control\\Terminal Server\\Install\\Software\\Microsoft\\"
       u"Windows\\CurrentVersion\\Run",
       u"Tool", kProgram, true, true},
      {"RunOnceEx", EntrySource::HklmRunOnceEx, kLocalMachine,
       u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx\\0001", u"1", kProgram, false,
       true},
      {"RunOnceSetup", EntrySource::HkcuRunOnceSetup, kCurrentUser,
       u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Setup", u"Step", kProgram, false,
       true},
      {"Winlogon", EntrySource::HklmWinlogon, kLocalMachine,
       u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", u"Shell", kProgram, false,
       false},
      {"ActiveSetup", EntrySource::HklmActiveSetup, kLocalMachine,
       u"Software\\Microsoft\\Active Setup\\Installed Components\\{C0FFEE00-0000-0000-0000-000000000001}",
       u"StubPath", kProgram, false, false},
      {"BootExecute", EntrySource::BootExecute, kLocalMachine,
       u"System\\CurrentControlSet\\Control\\Session Manager", u"BootExecute", u"wisptool /x",
       false, false},
  };
}

class PlaceChangesTest : public ChangesTest, public ::testing::WithParamInterface<PlaceValue> {
 protected:
  void Write(const PlaceValue& v) {
    if (v.source == EntrySource::BootExecute) {
      Text items = v.command;
      items += u'\0';
      fake->SetRegistryValue(v.root, v.path, v.valueName, reg_type::kMultiString,
                             StringBytes(items));
    } else {
      fake->SetRegistryString(v.root, v.path, v.valueName, v.command);
    }
  }
  bool Present(const PlaceValue& v, uint32_t* type = nullptr, std::vector<uint8_t>* data = nullptr) {
    uint32_t t = 0;
    std::vector<uint8_t> d;
    const bool found = fake->RegistryValueOf(v.root, v.path, v.valueName, &t, &d);
    if (type != nullptr) *type = t;
    if (data != nullptr) *data = std::move(d);
    return found;
  }
  StartupEntry* Listed(const PlaceValue& v) {
    for (const EntryPtr& entry : host.scan.entries())
      if (entry->source == v.source) return entry.get();
    return nullptr;
  }
  void SelectOnly(StartupEntry* entry) {
    host.selected = {entry};
    host.focused = entry;
  }
};

INSTANTIATE_TEST_SUITE_P(EveryKind, PlaceChangesTest, ::testing::ValuesIn(PlaceValues()),
                         [](const ::testing::TestParamInfo<PlaceValue>& info) {
                           return std::string(info.param.label);
                         });

TEST_P(PlaceChangesTest, TheRowsRulesAreTheTablesAndTheCommandsAndTheFlowsKeepThem) {
  const PlaceValue& v = GetParam();
  EXPECT_EQ(CanSwitchOffSource(v.source), v.canSwitchOff);
  EXPECT_EQ(CanDeleteSource(v.source), v.canDelete);
  EXPECT_EQ(SwitchOffRefusal(v.source).empty(), v.canSwitchOff);
  EXPECT_EQ(DeleteRefusal(v.source).empty(), v.canDelete);
  Write(v);
  Refresh();
  StartupEntry* entry = Listed(v);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->rootKey, v.root);
  EXPECT_EQ(entry->location, v.path);
  EXPECT_EQ(entry->valueName, v.valueName);
  uint32_t type = 0;
  std::vector<uint8_t> before;
  ASSERT_TRUE(Present(v, &type, &before));
  // "Open in Registry Editor" goes to the key that holds the value; offline to none.
  EXPECT_EQ(RegistryKeyPath(*entry, false),
            (v.root == kLocalMachine ? u"HKEY_LOCAL_MACHINE\\" : u"HKEY_CURRENT_USER\\") + v.path);
  EXPECT_EQ(RegistryKeyPath(*entry, true), u"");

  SelectOnly(entry);
  ToggleSelectedEntries(host);
  if (!v.canSwitchOff) {
    EXPECT_TRUE(Present(v));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(Clipboard().has_value());
    EXPECT_TRUE(HoldRecords().empty());
    EXPECT_EQ(DisableEntry(*Listed(v)), platform::error::kNotSupported);
    EXPECT_TRUE(Present(v));
  } else {
    EXPECT_FALSE(Present(v));
    entry = Listed(v);
    ASSERT_NE(entry, nullptr);  // held across the refresh
    EXPECT_TRUE(entry->removedThisSession);
    EXPECT_EQ(HoldRecords().size(), 1u) << "held through the hold, as a Run value";
    EXPECT_EQ(Clipboard(), v.command);
    SelectOnly(entry);
    ToggleSelectedEntries(host);
    uint32_t typeAfter = 0;
    std::vector<uint8_t> after;
    ASSERT_TRUE(Present(v, &typeAfter, &after));
    EXPECT_EQ(typeAfter, type);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(HoldRecords().empty());
  }

  entry = Listed(v);
  ASSERT_NE(entry, nullptr);
  SelectOnly(entry);
  host.dialogAnswers.assign({1});
  DeleteSelectedEntries(host);
  EXPECT_EQ(Present(v), !v.canDelete);
  EXPECT_EQ(host.dialogs.empty(), !v.canDelete);  // a forbidden delete asks nothing
  EXPECT_TRUE(host.messages.empty());
  if (!v.canDelete) {
    EXPECT_EQ(DeleteEntry(*Listed(v)), platform::error::kNotSupported);
    EXPECT_TRUE(Present(v));
  }
  EXPECT_EQ(fake->OpenRegistryKeyCount(), 0u);
}

// A debugger switched off and the program's key left as it was: only the Debugger value goes,
// and the other options of the program stay.
TEST_F(ChangesTest, SwitchingOffADebuggerTakesOnlyItsValue) {
  const Text key =
      u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\app.exe";
  fake->SetRegistryString(kLocalMachine, key, u"Debugger", u"C:\\evil.exe");
  fake->SetRegistryDword(kLocalMachine, key, u"GlobalFlag", 2);
  Refresh();
  StartupEntry* entry = Named(u"app.exe is replaced by C:\\evil.exe");
  ASSERT_NE(entry, nullptr);
  host.selected = {entry};
  host.focused = entry;
  ToggleSelectedEntries(host);
  EXPECT_FALSE(fake->RegistryValueOf(kLocalMachine, key, u"Debugger", nullptr, nullptr));
  EXPECT_TRUE(fake->RegistryValueOf(kLocalMachine, key, u"GlobalFlag", nullptr, nullptr));
  EXPECT_EQ(host.transientMessages.back(), u"Disabled. Command copied to clipboard");
}

// A place's value is deleted only as it was listed: one another program rewrote or removed
// between the scan and the click is left as it is, and the message says which.
class DeletablePlaceTest : public PlaceChangesTest {};

std::vector<PlaceValue> DeletablePlaceValues() {
  std::vector<PlaceValue> deletable;
  for (const PlaceValue& v : PlaceValues())
    if (v.canDelete) deletable.push_back(v);
  return deletable;
}

INSTANTIATE_TEST_SUITE_P(EveryDeletableKind, DeletablePlaceTest,
                         ::testing::ValuesIn(DeletablePlaceValues()),
                         [](const ::testing::TestParamInfo<PlaceValue>& info) {
                           return std::string(info.param.label);
                         });

TEST_P(DeletablePlaceTest, DeletingAValueThatChangedOrWentSinceTheScanRefusesAndSaysWhy) {
  const PlaceValue& v = GetParam();
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "gone" : "rewritten");
    ForgetEntries();
    host.messages.clear();
    Write(v);
    Refresh();
    StartupEntry* entry = Listed(v);
    ASSERT_NE(entry, nullptr);
    const Text name = entry->name;
    SelectOnly(entry);
    if (gone) {
      fake->DeleteRegistryKey(v.root, v.path);
    } else {
      fake->SetRegistryString(v.root, v.path, v.valueName, u"C:\\Other\\other.exe");
    }
    host.dialogAnswers = {1};
    DeleteSelectedEntries(host);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(ToUtf8(host.messages[0].text),
              ToUtf8(u"\u201C" + name +
                     (gone ? Text(u"\u201D is no longer in the registry.")
                           : Text(u"\u201D was changed since it was listed; refresh (F5) to see "
                                  u"it as it is now.")) +
                     u" It was not deleted."));
    std::vector<uint8_t> data;
    EXPECT_EQ(Present(v, nullptr, &data), !gone);
    if (!gone) {
      EXPECT_EQ(data, StringBytes(u"C:\\Other\\other.exe"));
    }
  }
}

}  // namespace
}  // namespace wisp::changes::testing
