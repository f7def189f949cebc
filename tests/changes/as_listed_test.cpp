// Changes act on the entry as it is at the click, over the fake: a value or file that changed
// or went away between the scan and the click is not deleted, and says why; switching off
// holds what is there at the click, byte for byte, and shows it by what it is now; a Startup
// path that Windows reads as another name is refused with a text of its own.
#include "changes/command_flows.h"

#include "changes/changes_fixture.h"
#include "startup/hold_store.h"

namespace wisp::changes::testing {
namespace {

namespace attribute = platform::attribute;
namespace reg_type = platform::reg_type;

class AsListedTest : public ChangesTest {
 protected:
  void ExpectOnlyMessage(const Text& title, const Text& text) {
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(ToUtf8(host.messages[0].title), ToUtf8(title));
    EXPECT_EQ(ToUtf8(host.messages[0].text), ToUtf8(text));
  }
  // The one record of the hold, decoded.
  EntryPtr OnlyHeldEntry() {
    HoldContents hold;
    ReadHold(&hold);
    EXPECT_EQ(hold.entries.size(), 1u);
    EXPECT_TRUE(hold.errors.empty());
    return hold.entries.empty() ? nullptr : std::move(hold.entries.front());
  }
};

const std::vector<uint8_t> kListedShortcut = {'L', 0, 0, 0, 1, 2, 3};

// What happens to the entry between the scan and the click.
struct Between {
  const char* label;
  bool file;  // a Startup file "Tool.lnk", else the HKCU Run value "Tool"
  void (*act)(platform::fake::FakeSystem&, const Text& file);
  Text why;  // what the refusal says before " It was not deleted."
};

const Text kChanged =
    u"\u201CTool\u201D was changed since it was listed; refresh (F5) to see it as it is now.";

const Between kBetween[] = {
    {"another command", false,
     [](platform::fake::FakeSystem& fake, const Text&) {
       fake.SetRegistryString(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)),
                              u"Tool", u"C:\\Other\\other.exe");
     },
     kChanged},
    {"the same text as REG_EXPAND_SZ", false,
     [](platform::fake::FakeSystem& fake, const Text&) {
       fake.SetRegistryString(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)),
                              u"Tool", u"C:\\Program Files\\Tool\\tool.exe",
                              reg_type::kExpandString);
     },
     kChanged},
    {"no longer a string", false,
     [](platform::fake::FakeSystem& fake, const Text&) {
       fake.SetRegistryValue(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)),
                             u"Tool", reg_type::kBinary, {1, 2, 3});
     },
     kChanged},
    {"the value gone", false,
     [](platform::fake::FakeSystem& fake, const Text&) {
       fake.DeleteRegistryKey(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)));
     },
     u"\u201CTool\u201D is no longer in its Run key."},
    {"the file replaced by another of the same name", true,
     [](platform::fake::FakeSystem& fake, const Text& file) {
       fake.SetFileContents(file, {'L', 0, 0, 0, 9, 9, 9, 9});
     },
     kChanged},
    {"the file written again at the same size", true,
     [](platform::fake::FakeSystem& fake, const Text& file) {
       fake.SetFileTimes(file, 0x01D0000000000000ull,
                         0x01D9000000000000ull);
     },
     kChanged},
    {"the file gone", true,
     [](platform::fake::FakeSystem& fake, const Text& file) {
       fake.RemovePath(file);
     },
     u"\u201CTool\u201D is no longer in its Startup folder."},
};

TEST_F(AsListedTest, DeleteRefusesWhatChangedOrWentSinceTheScanAndChangesNothing) {
  for (const Between& between : kBetween) {
    SCOPED_TRACE(between.label);
    ForgetEntries();
    host.messages.clear();
    host.transientMessages.clear();
    fake->clipboard().SetClipboardText(u"before");
    fake->RemovePath(StartupPath(u"Tool.lnk"));
    AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe");
    if (between.file) {
      fake->DeleteRegistryKey(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)));
      AddStartupFile(u"Tool.lnk", kListedShortcut);
      fake->SetFileTimes(StartupPath(u"Tool.lnk"), 0x01D0000000000000ull, 0x01D1000000000000ull);
    }
    Refresh();
    SelectNamed({u"Tool"});
    between.act(*fake, StartupPath(u"Tool.lnk"));
    // What is there now, to be found unchanged after the refusal.
    uint32_t type = 0;
    std::vector<uint8_t> value;
    const bool valueThere = RunValue(EntrySource::HkcuRun, u"Tool", &type, &value);
    std::vector<uint8_t> fileBytes;
    const bool fileThere =
        fake->ReadFileBytes(StartupPath(u"Tool.lnk"), 1 << 20, &fileBytes) == 0;

    host.dialogAnswers = {1};
    DeleteSelectedEntries(host);
    ExpectOnlyMessage(u"Could not delete entry", between.why + u" It was not deleted.");
    EXPECT_TRUE(host.transientMessages.empty());
    EXPECT_EQ(Clipboard(), Text(u"before")) << "nothing was deleted, so nothing copied";
    uint32_t typeAfter = 0;
    std::vector<uint8_t> valueAfter;
    EXPECT_EQ(RunValue(EntrySource::HkcuRun, u"Tool", &typeAfter, &valueAfter), valueThere);
    EXPECT_EQ(typeAfter, type);
    EXPECT_EQ(valueAfter, value);
    std::vector<uint8_t> fileAfter;
    EXPECT_EQ(fake->ReadFileBytes(StartupPath(u"Tool.lnk"), 1 << 20, &fileAfter) == 0, fileThere);
    EXPECT_EQ(fileAfter, fileBytes);
  }
}

TEST_F(AsListedTest, DeletingSeveralDeletesThoseAsListedAndSaysHowManyOfAll) {
  AddRunCommand(EntrySource::HkcuRun, u"Kept", u"C:\\kept.exe");
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe");
  AddRunCommand(EntrySource::HkcuRun, u"Also", u"C:\\also.exe");
  Refresh();
  SelectNamed({u"Kept", u"Tool", u"Also"});
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Other\\other.exe");
  host.dialogAnswers = {1};
  DeleteSelectedEntries(host);
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"Kept"));
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"Also"));
  std::vector<uint8_t> data;
  ASSERT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool", nullptr, &data));
  EXPECT_EQ(data, StringBytes(u"C:\\Other\\other.exe"));
  EXPECT_EQ(host.transientMessages, std::vector<Text>{u"Deleted 2 of 3 entries"});
  EXPECT_EQ(Clipboard(), Text(u"C:\\kept.exe\r\nC:\\also.exe"));
  ExpectOnlyMessage(u"Could not delete entry",
                    u"Deleted 2 of 3 entries. " + kChanged + u" It was not deleted.");
}

TEST_F(AsListedTest, SwitchingOffHoldsTheValueAsItIsAtTheClickAndShowsItSo) {
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\Program Files\\Tool\\tool.exe");
  Refresh();
  SelectNamed({u"Tool"});
  // Another program writes the value between the scan and the click: another type, another
  // command, bytes after its NUL.
  std::vector<uint8_t> now = StringBytes(u"%ProgramFiles%\\Other\\other.exe /now");
  now.insert(now.end(), {0x41, 0, 0x42});
  AddRunValue(EntrySource::HkcuRun, u"Tool", reg_type::kExpandString, now);
  ToggleSelectedEntries(host);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.transientMessages,
            std::vector<Text>{u"Disabled. Command copied to clipboard"});
  EXPECT_FALSE(RunValue(EntrySource::HkcuRun, u"Tool"));
  EXPECT_EQ(Clipboard(), Text(u"%ProgramFiles%\\Other\\other.exe /now"));

  StartupEntry* shown = Named(u"Tool");
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->removedThisSession);
  EXPECT_EQ(shown->command, u"%ProgramFiles%\\Other\\other.exe /now");
  EXPECT_EQ(shown->arguments, u"/now");
  // The hold's record, as the next start reads it: the bytes and the type of the click.
  EntryPtr held = OnlyHeldEntry();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->valueType, reg_type::kExpandString);
  EXPECT_EQ(held->savedData, now);
  EXPECT_EQ(held->command, u"%ProgramFiles%\\Other\\other.exe /now");

  ToggleSelectedEntries(host);
  uint32_t type = 0;
  std::vector<uint8_t> back;
  ASSERT_TRUE(RunValue(EntrySource::HkcuRun, u"Tool", &type, &back));
  EXPECT_EQ(type, reg_type::kExpandString);
  EXPECT_EQ(back, now);
  EXPECT_TRUE(HoldRecords().empty());
}

TEST_F(AsListedTest, SwitchingOffHoldsTheFileAsItIsAtTheClick) {
  AddStartupFile(u"Tool.cmd", {'o', 'l', 'd'}, attribute::kArchive);
  Refresh();
  SelectNamed({u"Tool.cmd"});
  const std::vector<uint8_t> now = {'@', 'e', 'c', 'h', 'o', ' ', 'n', 'e', 'w'};
  fake->SetFileContents(StartupPath(u"Tool.cmd"), now);
  fake->AddFile(StartupPath(u"Tool.cmd"), attribute::kReadOnly);
  fake->SetFileTimes(StartupPath(u"Tool.cmd"), 0x01D5000000000001ull, 0x01D7000000000002ull);
  ToggleSelectedEntries(host);
  EXPECT_TRUE(host.messages.empty());
  EntryPtr held = OnlyHeldEntry();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->savedData, now);
  EXPECT_EQ(held->fileAttributes, attribute::kReadOnly);
  EXPECT_EQ(held->lastWriteTime, 0x01D7000000000002ull);

  ToggleSelectedEntries(host);
  std::vector<uint8_t> back;
  ASSERT_EQ(fake->ReadFileBytes(StartupPath(u"Tool.cmd"), 1 << 20, &back), 0u);
  EXPECT_EQ(back, now);
  uint32_t attributes = 0;
  ASSERT_EQ(fake->GetFileAttributes(StartupPath(u"Tool.cmd"), &attributes), 0u);
  EXPECT_EQ(attributes, attribute::kReadOnly);
}

TEST_F(AsListedTest, SwitchingOffWhatIsGoneSaysSoAndHoldsNothing) {
  AddRunCommand(EntrySource::HkcuRun, u"Tool", u"C:\\tool.exe");
  AddStartupFile(u"Gone.lnk", kListedShortcut);
  Refresh();
  SelectNamed({u"Tool"});
  fake->DeleteRegistryKey(platform::kCurrentUser, Text(RunKeyPath(EntrySource::HkcuRun)));
  ToggleSelectedEntries(host);
  ExpectOnlyMessage(u"Could not change entry",
                    u"\u201CTool\u201D is no longer in its Run key. It was not switched off.");
  EXPECT_TRUE(host.transientMessages.empty());
  EXPECT_TRUE(HoldRecords().empty());
  EXPECT_FALSE(Clipboard().has_value());

  host.messages.clear();
  SelectNamed({u"Gone"});
  fake->RemovePath(StartupPath(u"Gone.lnk"));
  ToggleSelectedEntries(host);
  ExpectOnlyMessage(u"Could not change entry", u"\u201CGone\u201D is no longer in its Startup "
                                               u"folder. It was not switched off.");
  EXPECT_TRUE(HoldRecords().empty());
}

// --- Startup paths that Windows reads as another name ---

struct Reserved {
  const char* label;
  Text fileName;
  Text why;  // after "“name”: <path> "
  // The file Windows reaches by that name, when there is one: the change must not touch it.
  Text reachedFile;
};

TEST_F(AsListedTest, AStartupPathWindowsReadsAsAnotherNameIsRefusedWithItsOwnText) {
  const Reserved cases[] = {
      {"a device name", u"NUL", u"names the device NUL, not a file: Windows keeps that name for "
                                u"the device, with any extension.", {}},
      {"a device name with an extension", u"com3.lnk",
       u"names the device com3, not a file: Windows keeps that name for the device, with any "
       u"extension.", {}},
      // Files that only a literal path (\\?\...) makes: the fake, as Windows, drops the dot or
      // blank from an ordinary path, so what the folder would list is set up by hand.
      {"a trailing dot", u"tool.",
       u"cannot be reached by its name: Windows drops the dot or blank at the end of \u201Ctool."
       u"\u201D and looks for another name.", u"tool"},
      {"a trailing blank", u"tool.cmd ",
       u"cannot be reached by its name: Windows drops the dot or blank at the end of \u201Ctool."
       u"cmd \u201D and looks for another name.", u"tool.cmd"},
  };
  const std::vector<uint8_t> kBytes = {1, 2, 3};
  for (const Reserved& c : cases) {
    SCOPED_TRACE(c.label);
    ForgetEntries();
    const Text path = StartupPath(c.fileName);
    if (c.reachedFile.empty()) {
      AddStartupFile(c.fileName, kBytes);
    } else {
      AddStartupFile(c.reachedFile, kBytes);
    }
    // The entry as the folder lists it, afresh for each command (the refresh after a change
    // lists the folder as the fake has it).
    auto select = [&]() -> StartupEntry* {
      ForgetEntries();
      Refresh();
      StartupEntry* entry = nullptr;
      if (c.reachedFile.empty()) {
        for (const EntryPtr& listed : host.scan.entries())
          if (listed->location == path) entry = listed.get();
      } else {
        for (const EntryPtr& listed : host.scan.entries())
          if (listed->source == EntrySource::UserStartupFolder) {
            host.scan.RemoveEntry(listed.get());
            break;
          }
        EntryPtr byHand = CreateEntry(EntrySource::UserStartupFolder);
        byHand->name = c.fileName;
        byHand->location = path;
        byHand->command = Quoted(path);
        byHand->programPath = path;
        byHand->targetPath = path;
        byHand->fileSize = kBytes.size();
        entry = &Keep(std::move(byHand));
      }
      if (entry != nullptr) {
        host.selected = {entry};
        host.focused = entry;
      }
      host.messages.clear();
      return entry;
    };
    StartupEntry* entry = select();
    ASSERT_NE(entry, nullptr) << "listed as the folder lists it";
    const Text expected = u"\u201C" + entry->name + u"\u201D: " + path + u" " + c.why;
    fake->ResetCallCounts();

    // Switching off, deleting and delaying all refuse before they touch anything.
    ToggleSelectedEntries(host);
    ExpectOnlyMessage(u"Could not change entry", expected + u" It was not switched off.");
    ASSERT_NE(select(), nullptr);
    host.dialogAnswers = {1};
    DeleteSelectedEntries(host);
    ExpectOnlyMessage(u"Could not delete entry", expected + u" It was not deleted.");
    ASSERT_NE(select(), nullptr);
    host.dialogAnswers = {1};
    DelaySelectedEntry(host);
    ExpectOnlyMessage(u"Could not delay entry", expected + u" Nothing was changed.");

    EXPECT_EQ(fake->CallCount(platform::fake::Call::DeleteFile), 0u);
    EXPECT_EQ(fake->CallCount(platform::fake::Call::MoveFile), 0u);
    EXPECT_TRUE(HoldRecords().empty());
    EXPECT_TRUE(fake->taskScheduler().Registrations().empty());
    if (!c.reachedFile.empty()) {
      std::vector<uint8_t> bytes;
      ASSERT_EQ(fake->ReadFileBytes(StartupPath(c.reachedFile), 1 << 20, &bytes), 0u);
      EXPECT_EQ(bytes, kBytes) << "the file of the other name is untouched";
    }
    // Still in its folder, as the folder lists it (a device name cannot be read as a file).
    ForgetEntries();
    Refresh();
    bool listed = false;
    for (const EntryPtr& again : host.scan.entries())
      listed = listed || again->location == StartupPath(c.reachedFile.empty() ? c.fileName
                                                                             : c.reachedFile);
    EXPECT_TRUE(listed);
    fake->RemovePath(StartupPath(c.reachedFile.empty() ? c.fileName : c.reachedFile));
  }
}

}  // namespace
}  // namespace wisp::changes::testing
