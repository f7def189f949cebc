#include "changes/save_list.h"

#include "changes/changes_fixture.h"
#include "console/format/snapshot_compare.h"
#include "support/fake/fake_desktop_shell.h"

namespace wisp::changes::testing {
namespace {

using platform::fake::Call;

constexpr uint32_t kDiskFull = 112;  // ERROR_DISK_FULL

class SaveListTest : public ChangesTest {
 protected:
  SaveListTest() {
    AddRunCommand(EntrySource::HkcuRun, u"Tool", u"\"C:\\Program Files\\Tool\\tool.exe\" /tray");
    AddService(u"ToolService");
    Refresh();
  }
  void Answer(const Text& path) { fake->desktop().SetSaveDialogAnswer(platform::hresult::kOk, path); }
  std::optional<std::string> Saved(const Text& path) {
    std::vector<uint8_t> bytes;
    if (platform::Files().ReadFileBytes(path, 1u << 30, &bytes) != 0) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
  }
};

// What is saved is the listing of wispc list --json: compare reads it back entry for entry.
TEST_F(SaveListTest, WritesTheListingThatCompareReads) {
  fake->AddFolder(u"C:\\Users\\user\\Documents");
  Answer(u"C:\\Users\\user\\Documents\\before.json");
  SaveListToFile(host);

  ASSERT_EQ(host.transientMessages, std::vector<Text>{u"List saved to C:\\Users\\user\\Documents\\before.json"});
  const std::optional<std::string> saved = Saved(u"C:\\Users\\user\\Documents\\before.json");
  ASSERT_TRUE(saved.has_value());
  console::Snapshot snapshot;
  Text problem;
  ASSERT_TRUE(console::ReadSnapshot(*saved, &snapshot, &problem)) << ToUtf8(problem);
  std::vector<Text> names;
  for (const console::SnapshotEntry& entry : snapshot.entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<Text>{u"Tool", u"ToolService service"}));

  const auto requests = fake->desktop().SaveDialogRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].owner, host.mainWindow);
  EXPECT_EQ(requests[0].defaultExtension, u"json");
  EXPECT_NE(requests[0].addedOptions & platform::file_dialog_option::kOverwritePrompt, 0u);
}

TEST_F(SaveListTest, CancelledDialogWritesNothing) {
  SaveListToFile(host);  // no answer: the user cancels
  EXPECT_TRUE(host.transientMessages.empty());
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(fake->CallCount(Call::CreateFile), 0u);
}

// A write that fails half-way leaves no half-written file behind, and says why.
TEST_F(SaveListTest, AFailedWriteLeavesNoFileAndSaysWhy) {
  fake->AddFolder(u"C:\\Out");
  Answer(u"C:\\Out\\list.json");
  fake->FailCall(Call::WriteFile, kDiskFull, 1);
  SaveListToFile(host);
  EXPECT_FALSE(Saved(u"C:\\Out\\list.json").has_value());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, u"Save list");
  EXPECT_EQ(host.messages[0].text, u"The list could not be saved to C:\\Out\\list.json: " +
                                       ErrorText(kDiskFull));
  EXPECT_TRUE(host.transientMessages.empty());

  // A folder that does not exist: the open fails, nothing is created.
  host.messages.clear();
  Answer(u"C:\\Missing\\list.json");
  SaveListToFile(host);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find(u"could not be saved to C:\\Missing\\list.json: "),
            Text::npos);
}

}  // namespace
}  // namespace wisp::changes::testing
