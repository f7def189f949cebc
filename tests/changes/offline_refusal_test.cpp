// During an offline analysis every change command refuses on its own: each entry point of the
// window runs over a selection of the offline installation's entries, with every question
// answered "yes", and the installation's folder is the same byte for byte afterwards, with no
// write of any kind asked of the system.
#include <map>

#include "changes/changes_fixture.h"
#include "changes/command_flows.h"
#include "offline/offline_installation.h"
#include "offline/offline_loader.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;

// What a file or folder of the installation is: its attributes, times and bytes.
struct Item {
  uint32_t attributes = 0;
  uint64_t creationTime = 0;
  uint64_t lastWriteTime = 0;
  std::vector<uint8_t> bytes;
  friend bool operator==(const Item&, const Item&) = default;
};

// Every item below `folder`, by its upper-cased path.
void Snapshot(platform::fake::FakeSystem& system, const Text& folder, std::map<Text, Item>* items) {
  platform::FindHandle find;
  platform::FoundItem found;
  if (system.FindFirst(folder + u"\\*", &find, &found) != 0) return;
  do {
    if (found.name == u"." || found.name == u"..") continue;
    const Text path = folder + u"\\" + found.name;
    Item item{found.attributes, found.creationTime, found.lastWriteTime, {}};
    if ((found.attributes & platform::attribute::kDirectory) != 0) {
      Snapshot(system, path, items);
    } else {
      EXPECT_TRUE(system.FileContentsOf(path, &item.bytes));
    }
    Text key = path;
    for (char16_t& c : key) c = platform::fake::FakeSystem::ToUpperChar(c);
    (*items)[key] = std::move(item);
  } while (system.FindNext(find, &found) == 0);
  EXPECT_EQ(system.FindClose(find), 0u);
}

// The calls that change something somewhere.
constexpr Call kWrites[] = {
    Call::RegCreateKey,   Call::NtSetValueKey,        Call::RegSetValue,
    Call::RegDeleteValue, Call::NtDeleteValueKey,     Call::CreateFile,
    Call::WriteFile,
    Call::SetFileTime,    Call::DeleteFile,           Call::SetFileAttributes,
    Call::ChangeServiceConfig, Call::ChangeServiceConfig2, Call::DeleteService,
    Call::PutTaskEnabled, Call::DeleteTask,
};

TEST(OfflineRefusal, NoChangeCommandTouchesTheOfflineInstallation) {
  platform::fake::ScopedFake fake;
  fake->SetDriveType(u'D', platform::DriveType::Fixed);
  test::InstallationWriter writer{
      [&](const Text& path, const std::vector<uint8_t>& bytes) {
        fake->SetFileContents(path, bytes);
        return true;
      },
      [&](const Text& path) {
        fake->AddFolder(path);
        return true;
      }};
  test::OfflineInstallation installation;
  ASSERT_TRUE(test::WriteOfflineInstallation(u"D:\\", writer, &installation));
  // Read-only and hidden files and set times, as a disable would take and give back.
  for (const Text& path : installation.files) {
    fake->SetFileTimes(path, 0x01D5000000000000ull, 0x01D6000000000000ull);
  }
  const OfflineOpenResult opened = OpenOfflineTarget(installation.windowsFolder);
  ASSERT_NE(opened.target, nullptr) << ToUtf8(opened.rejection);

  RecordingHost host;
  host.scan.SetOfflineTarget(opened.target);
  host.scan.Refresh();
  ASSERT_FALSE(host.scan.entries().empty());
  // The offline task and service entries, as a full scan of the installation lists them.
  for (const test::ExpectedEntry& expected : installation.taskEntries) {
    EntryPtr entry = CreateEntry(EntrySource::TaskScheduler);
    entry->name = expected.name;
    entry->location = u"\\" + expected.name;
    entry->command = expected.command;
    host.scan.AppendEntry(std::move(entry));
  }
  for (const test::ExpectedEntry& expected : installation.serviceEntries) {
    EntryPtr entry = CreateEntry(EntrySource::Services);
    entry->name = expected.name;
    entry->location = expected.name;
    entry->command = expected.command;
    host.scan.AppendEntry(std::move(entry));
  }
  std::map<Text, Item> before;
  Snapshot(*fake, u"D:", &before);
  ASSERT_GT(before.size(), installation.files.size() / 2);
  fake->ResetCallCounts();

  struct Command {
    const char* name;
    void (*run)(ChangeHost&);
  };
  const Command commands[] = {
      {"AddProgramFromDialog", AddProgramFromDialog},
      {"DeleteSelectedEntries", DeleteSelectedEntries},
      {"ToggleSelectedEntries", ToggleSelectedEntries},
      {"DelaySelectedEntry", DelaySelectedEntry},
      {"OpenFileLocation", OpenFileLocation},
      {"OpenCommandPromptHere", OpenCommandPromptHere},
      {"JumpToRegistryEntry", JumpToRegistryEntry},
      {"ShowFileProperties", ShowFileProperties},
      {"CopyEntryPath", CopyEntryPath},
      {"SearchWeb", SearchWeb},
      {"RunAsAdministrator", RunAsAdministrator},
      {"OpenDonationPage", OpenDonationPage},
      {"HandleDroppedFiles", [](ChangeHost& h) { HandleDroppedFiles(h, 0); }},
      {"ConfirmClose", [](ChangeHost& h) { (void)ConfirmClose(h); }},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    // Every entry of the installation selected, one at a time and all together, with every
    // question answered by its first button. The selection is taken anew each time, should a
    // command have refreshed the list.
    const size_t count = host.scan.entries().size();
    for (size_t round = 0; round <= count; ++round) {
      host.selected.clear();
      for (size_t i = 0; i < host.scan.entries().size(); ++i) {
        if (round == count || i == round) host.selected.push_back(host.scan.entries()[i].get());
      }
      if (host.selected.empty()) continue;
      host.focused = host.selected.front();
      host.dialogAnswers.assign(8, 1);
      host.inputAnswers.assign(8, u"30");
      host.menuAnswer = 1;
      command.run(host);
    }
    for (Call write : kWrites)
      EXPECT_EQ(fake->CallCount(write), 0u) << "write call " << static_cast<int>(write);
    std::map<Text, Item> after;
    Snapshot(*fake, u"D:", &after);
    EXPECT_TRUE(after == before) << "the offline folder changed";
  }
}

}  // namespace
}  // namespace wisp::changes::testing
