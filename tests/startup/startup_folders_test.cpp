/*
 * Reads Startup folders over a fake system and checks the entries and errors that come out. A test
 * first puts files, shortcuts, devices or a listing failure into the fake, then reads the folder
 * into an EntryList and compares the fields. Reading appends to the list, so a test that reads
 * several setups in turn empties it or uses a fresh one. The last tests cover which folders are
 * read, for the running system and for an offline installation on D:, and how paths are mapped
 * there.
 */
#include "startup/startup_folders.h"

#include <gtest/gtest.h>

#include "analysis/entry_check.h"
#include "platform/system_text.h"
#include "startup/shortcut_structure.h"
#include "support/fake/fake_system.h"

namespace wisp {
namespace {

using platform::fake::FakeShortcut;
using platform::fake::ScopedFake;
namespace attribute = platform::attribute;

// Has to equal the user Startup folder that a default ScopedFake reports, since
// RunningSystemReadsTheTwoKnownFolders compares the two without setting it.
const Text kFolder = u"C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
// A shell namespace name and not a file path, for a shortcut whose target is no file.
const Text kComputer = u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

// Holds a fake with an empty Startup folder and two installed programs, so that targets can be
// found present. The quoting cases need the paths with blanks.
class StartupFoldersTest : public testing::Test {
 protected:
  StartupFoldersTest() {
    fake->AddFolder(kFolder);
    fake->AddFile(u"C:\\Program Files\\Tool\\tool.exe");
    fake->AddFile(u"C:\\Program Files\\My Tool\\tool.exe");
  }
  // Runs after every test of this fixture and of those derived from it. The members are still
  // alive in a destructor's body, so the count can be read from the fake.
  ~StartupFoldersTest() override {
    EXPECT_EQ(fake->OpenFindCount(), 0u) << "every search is closed";
  }

  // Appends to `list` without clearing it; what a test added to the fake beforehand is what gets
  // listed.
  void Read(EntrySource source = EntrySource::UserStartupFolder, TextView userName = {},
            const PathVariables& vars = {}) {
    ReadStartupFolder(kFolder, source, userName, vars, list);
  }
  void AddShortcut(const Text& name, const FakeShortcut& data) {
    fake->SetShortcut(kFolder + u"\\" + name, data);
  }
  // Gives the first entry of that name, or null. The entry belongs to `list`, so the pointer is
  // void once the list is replaced.
  const StartupEntry* Find(TextView name) const {
    for (const EntryPtr& entry : list.entries) {
      if (entry->name == name) return entry.get();
    }
    return nullptr;
  }

  ScopedFake fake;
  EntryList list;
};

// A shortcut to a file, whose raw path and parsing name are the same text. ShellItem below builds
// the other kind, with a parsing name alone.
FakeShortcut Shortcut(Text rawPath, Text arguments = {}, Text workingDirectory = {}) {
  FakeShortcut data;
  data.rawPath = std::move(rawPath);
  // Copied from the member because the parameter has already been moved from.
  data.parsingName = data.rawPath;
  data.arguments = std::move(arguments);
  data.workingDirectory = std::move(workingDirectory);
  return data;
}

TEST_F(StartupFoldersTest, EveryFileButDesktopIniBecomesAnEntry) {
  fake->AddFile(kFolder + u"\\desktop.ini", attribute::kHidden | attribute::kSystem);
  AddShortcut(u"Tool.lnk", Shortcut(u"C:\\Program Files\\Tool\\tool.exe"));
  fake->AddFile(kFolder + u"\\Site.URL");
  fake->AddFile(kFolder + u"\\script.cmd");
  // Neither the folder nor the file inside it may show up: the reader lists files and does not
  // descend. With desktop.ini skipped too, three entries remain.
  fake->AddFolder(kFolder + u"\\Sub");
  fake->AddFile(kFolder + u"\\Sub\\inner.cmd");
  Read();
  EXPECT_TRUE(list.errors.empty());
  ASSERT_EQ(list.entries.size(), 3u);

  struct Expected {
    Text name;
    Text fileName;
    Text command;
    Text targetPath;
  };
  // A shortcut gives the command and target stored in it; any other file is its own target, and
  // its command is its quoted path. Site loses its extension in the name but keeps it in the
  // location.
  const Expected expected[] = {
      {u"Tool", u"Tool.lnk", u"\"C:\\Program Files\\Tool\\tool.exe\"",
       u"C:\\Program Files\\Tool\\tool.exe"},
      {u"Site", u"Site.URL", u"\"" + kFolder + u"\\Site.URL\"", kFolder + u"\\Site.URL"},
      {u"script.cmd", u"script.cmd", u"\"" + kFolder + u"\\script.cmd\"",
       kFolder + u"\\script.cmd"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(ToUtf8(e.name));
    const StartupEntry* entry = Find(e.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->source, EntrySource::UserStartupFolder);
    EXPECT_EQ(entry->location, kFolder + u"\\" + e.fileName);
    EXPECT_EQ(entry->command, e.command);
    EXPECT_EQ(entry->targetPath, e.targetPath);
    EXPECT_TRUE(entry->userName.empty());
    EXPECT_TRUE(entry->valueName.empty());
  }
  const StartupEntry* script = Find(u"script.cmd");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->programPath, script->location);
  EXPECT_TRUE(script->arguments.empty());
  EXPECT_EQ(script->fileState, FileState::Present);
  // Reading the folder settles whether the file is there but leaves its trust to a later step,
  // hence Pending.
  EXPECT_EQ(script->trustStatus, TrustStatus::Pending);
}

TEST_F(StartupFoldersTest, DesktopIniIsSkippedWhateverItsCase) {
  fake->AddFile(kFolder + u"\\DESKTOP.INI");
  // Shows that the whole name is compared: a name that merely starts with desktop.ini is still an
  // entry.
  fake->AddFile(kFolder + u"\\desktop.ini.bak");
  Read();
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0]->name, u"desktop.ini.bak");
}

TEST_F(StartupFoldersTest, HiddenReadOnlyAndSystemFilesAreListedWithTheirAttributes) {
  struct Case {
    Text name;
    uint32_t attributes;
  };
  // The last row has no special attribute, and readonly.cmd lacks the archive bit, so a reader
  // that added or masked bits would fail one of the rows.
  const Case cases[] = {
      {u"hidden.cmd", attribute::kHidden | attribute::kArchive},
      {u"readonly.cmd", attribute::kReadOnly},
      {u"system.cmd", attribute::kSystem | attribute::kHidden},
      {u"plain.cmd", attribute::kArchive},
  };
  for (const Case& c : cases) fake->AddFile(kFolder + u"\\" + c.name, c.attributes);
  Read();
  ASSERT_EQ(list.entries.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    const StartupEntry* entry = Find(c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fileAttributes, c.attributes);
  }
}

TEST_F(StartupFoldersTest, NamesDropOnlyTheShortcutAndAddressExtensions) {
  struct Case {
    Text fileName;
    Text name;
  };
  // The extension is matched whatever its case, and just the last one goes: Two.Dots.lnk becomes
  // Two.Dots. A file named .lnk or .url keeps its name, which would otherwise be empty.
  const Case cases[] = {
      {u"Tool.lnk", u"Tool"},          {u"Tool.LNK", u"Tool"},   {u"Site.url", u"Site"},
      {u"Two.Dots.lnk", u"Two.Dots"},  {u".lnk", u".lnk"},       {u".url", u".url"},
      {u"tool.exe", u"tool.exe"},      {u"noextension", u"noextension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.fileName));
    // Removing the folder takes the file of the previous case with it, and the list is emptied
    // below; without both, the count of one entry would fail from the second case on.
    fake->RemovePath(kFolder);
    fake->AddFolder(kFolder);
    fake->AddFile(kFolder + u"\\" + c.fileName);
    list = EntryList{};
    Read();
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0]->name, c.name);
    EXPECT_EQ(list.entries[0]->location, kFolder + u"\\" + c.fileName);
  }
}

TEST_F(StartupFoldersTest, FileNamedJustLnkIsResolvedAsAShortcut) {
  // Keeping .lnk as the name must not stop the file from being treated as a shortcut: the name and
  // the resolving are decided apart.
  AddShortcut(u".lnk", Shortcut(u"C:\\Program Files\\Tool\\tool.exe", u"/min"));
  Read();
  ASSERT_EQ(list.entries.size(), 1u);
  const StartupEntry& entry = *list.entries[0];
  EXPECT_EQ(entry.name, u".lnk");
  EXPECT_EQ(entry.command, u"\"C:\\Program Files\\Tool\\tool.exe\" /min");
  EXPECT_EQ(entry.targetPath, u"C:\\Program Files\\Tool\\tool.exe");
}

// --- Shortcuts ---

struct ShortcutCase {
  // Also becomes the test's name, with each character other than a letter or digit turned into an
  // underscore. Two labels that differ in punctuation alone would clash.
  const char* label;
  FakeShortcut data;
  Text command;
  Text programPath;
  Text arguments;
  // Differs from programPath when the program is a host: for cmd.exe /c with a quoted tool.exe,
  // programPath is cmd.exe and targetPath is tool.exe.
  Text targetPath;
  Text workingDirectory;
  FileState fileState;
};

// Adds the case parameter to the fixture, so each row runs as a test of its own with a new fake
// and an empty list.
class ShortcutResolution : public StartupFoldersTest,
                           public testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutResolution, FillsTheEntryFromTheShortcut) {
  const ShortcutCase& c = GetParam();
  AddShortcut(u"Entry.lnk", c.data);
  Read();
  ASSERT_EQ(list.entries.size(), 1u);
  const StartupEntry& entry = *list.entries[0];
  // The file is added as Entry.lnk, the name kLink is built from; the two must stay the same for
  // the rows that expect kLink as command.
  EXPECT_EQ(entry.name, u"Entry");
  EXPECT_EQ(entry.command, c.command);
  EXPECT_EQ(entry.programPath, c.programPath);
  EXPECT_EQ(entry.arguments, c.arguments);
  EXPECT_EQ(entry.targetPath, c.targetPath);
  EXPECT_EQ(entry.workingDirectory, c.workingDirectory);
  EXPECT_EQ(entry.fileState, c.fileState);
}

// Leaves the raw path empty, as for an item with no place in the file system; the entry then takes
// the parsing name as both command and target.
FakeShortcut ShellItem(Text parsingName) {
  FakeShortcut data;
  data.parsingName = std::move(parsingName);
  return data;
}

// Stores a good target behind a failing load result. If the result were ignored, tool.exe would
// appear in the entry and the row would fail.
FakeShortcut Unloadable(int32_t result) {
  FakeShortcut data = Shortcut(u"C:\\Program Files\\Tool\\tool.exe");
  data.loadResult = result;
  return data;
}

// The expected command where nothing could be taken from the shortcut: its own path, without
// quotes. It uses kFolder and is used by the table below, and globals of one source file are
// initialized in order, so it has to stand between them.
const Text kLink = kFolder + u"\\Entry.lnk";

// The command keeps the stored text while the paths are worked out: %ProgramFiles% stays in the
// command and is expanded in programPath, targetPath and workingDirectory. A network target is
// left as ProbePending, not looked up during the read. A relative target stays unquoted and gives
// no program path or arguments, although the command still shows -x.
const ShortcutCase kShortcutCases[] = {
    {"program under a path with blanks",
     Shortcut(u"C:\\Program Files\\My Tool\\tool.exe", u"--tray \"a b\"",
              u"C:\\Program Files\\My Tool"),
     u"\"C:\\Program Files\\My Tool\\tool.exe\" --tray \"a b\"",
     u"C:\\Program Files\\My Tool\\tool.exe", u"--tray \"a b\"",
     u"C:\\Program Files\\My Tool\\tool.exe", u"C:\\Program Files\\My Tool", FileState::Present},
    {"unexpanded target",
     Shortcut(u"%ProgramFiles%\\Tool\\tool.exe", u"", u"%ProgramFiles%\\Tool"),
     u"\"%ProgramFiles%\\Tool\\tool.exe\"", u"C:\\Program Files\\Tool\\tool.exe", u"",
     u"C:\\Program Files\\Tool\\tool.exe", u"C:\\Program Files\\Tool", FileState::Present},
    {"missing program", Shortcut(u"C:\\Gone\\gone.exe", u"-x"), u"\"C:\\Gone\\gone.exe\" -x",
     u"C:\\Gone\\gone.exe", u"-x", u"C:\\Gone\\gone.exe", u"", FileState::Missing},
    {"host program looked through",
     Shortcut(u"C:\\Windows\\System32\\cmd.exe", u"/c \"C:\\Program Files\\Tool\\tool.exe\""),
     u"\"C:\\Windows\\System32\\cmd.exe\" /c \"C:\\Program Files\\Tool\\tool.exe\"",
     u"C:\\Windows\\System32\\cmd.exe", u"/c \"C:\\Program Files\\Tool\\tool.exe\"",
     u"C:\\Program Files\\Tool\\tool.exe", u"", FileState::Present},
    {"network program", Shortcut(u"\\\\server\\share\\app.exe", u"-x"),
     u"\"\\\\server\\share\\app.exe\" -x", u"\\\\server\\share\\app.exe", u"-x",
     u"\\\\server\\share\\app.exe", u"", FileState::ProbePending},
    {"shell item without a file-system path", ShellItem(kComputer), kComputer, u"", u"",
     kComputer, u"", FileState::NoFile},
    {"relative target", Shortcut(u"tool.exe", u"-x"), u"tool.exe -x", u"", u"", u"tool.exe", u"",
     FileState::Missing},
    {"no target at all", FakeShortcut{}, kLink, u"", u"", u"", u"", FileState::NoFile},
    {"damaged shortcut", Unloadable(platform::hresult::kFail), kLink, u"", u"", u"", u"",
     FileState::NoFile},
    {"shortcut denied", Unloadable(platform::hresult::kAccessDenied), kLink, u"", u"", u"", u"",
     FileState::NoFile},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShortcutResolution, testing::ValuesIn(kShortcutCases),
                         [](const testing::TestParamInfo<ShortcutCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "missing program" becomes missing_program.
                           std::string name = info.param.label;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST_F(StartupFoldersTest, LnkFileWithoutShortcutDataIsItsOwnCommand) {
  // Added as a plain file without shortcut data, so loading it fails.
  fake->AddFile(kFolder + u"\\Corrupt.lnk");
  Read();
  ASSERT_EQ(list.entries.size(), 1u);
  const StartupEntry& entry = *list.entries[0];
  EXPECT_EQ(entry.name, u"Corrupt");
  EXPECT_EQ(entry.command, kFolder + u"\\Corrupt.lnk");
  EXPECT_TRUE(entry.targetPath.empty());
  EXPECT_TRUE(entry.programPath.empty());
  EXPECT_EQ(entry.fileState, FileState::NoFile);
  // With no target there is nothing to verify, so the trust is settled at once and does not wait
  // as Pending.
  EXPECT_EQ(entry.trustStatus, TrustStatus::Unavailable);
  EXPECT_TRUE(list.errors.empty()) << "a shortcut that cannot be loaded is no error";
}

// Shortcut files whose declared sizes do not fit in them: the shell's loader would believe the
// sizes (a 4 GB LinkInfo costs seconds and gigabytes), so none is handed to it. Each is listed
// as a shortcut that could not be loaded, and one error per file says which and why; the
// sound shortcut beside them loads as usual.
TEST_F(StartupFoldersTest, DamagedShortcutsAreListedSaidAndNeverLoaded) {
  std::vector<uint8_t> header = platform::fake::ShortcutFileBytes(FakeShortcut{});
  // Keeps the header alone, so that each damaged file can be continued by hand from offset 76.
  header.resize(0x4C);
  header[0x14] |= 0x02;  // HasLinkInfo
  std::vector<uint8_t> hugeInfo = header;
  // Little-endian: a LinkInfo size of 0xFFFFFFFF, then its header size of 0x1C. This makes 84
  // bytes, padded to the 90 that the message names.
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0x1C, 0x00, 0x00, 0x00}) hugeInfo.push_back(b);
  hugeInfo.resize(90, 0);
  std::vector<uint8_t> cutHeader = header;
  cutHeader.resize(70);
  std::vector<uint8_t> hugeBlock = platform::fake::ShortcutFileBytes(Shortcut(u"C:\\a.exe"));
  // Takes off the terminal block, the last four bytes, so that the block added next is read as
  // extra data. Its bytes give the size 0x7FFFFFF0, which is 2147483632, and the signature
  // 0xA0000003.
  hugeBlock.resize(hugeBlock.size() - 4);
  for (uint8_t b : {0xF0, 0xFF, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0xA0}) hugeBlock.push_back(b);
  struct Damaged {
    const char16_t* file;
    std::vector<uint8_t> bytes;
    // The start of the expected text. The block's message stops at "offset" because the number
    // depends on how long the parts before it are.
    const char16_t* problem;
  } const damaged[] = {
      {u"Info.lnk", hugeInfo,
       u"its LinkInfo of 4294967295 bytes at offset 76 does not fit in the file of 90 bytes"},
      {u"Cut.lnk", cutHeader, u"the file of 70 bytes is shorter than its header of 76 bytes"},
      {u"Block.lnk", hugeBlock, u"its extra data block of 2147483632 bytes at offset"},
  };
  for (const Damaged& d : damaged) {
    fake->SetFileContents(kFolder + u"\\" + d.file, d.bytes);
    // Loadable in the fake: only the check keeps the loader away.
    AddShortcut(d.file, Shortcut(u"C:\\Program Files\\Tool\\tool.exe"));
  }
  AddShortcut(u"Tool.lnk", Shortcut(u"C:\\Program Files\\Tool\\tool.exe"));
  // Clears the counts of the setup, so the load count below belongs to this one read.
  fake->ResetCallCounts();
  Read(EntrySource::CommonStartupFolder);

  // The single load is Tool.lnk; the three damaged files must be turned away before the loader.
  EXPECT_EQ(fake->CallCount(platform::fake::Call::LoadShellLink), 1u);
  ASSERT_EQ(list.entries.size(), 4u);
  const StartupEntry* tool = Find(u"Tool");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->targetPath, u"C:\\Program Files\\Tool\\tool.exe");
  ASSERT_EQ(list.errors.size(), std::size(damaged));
  for (const Damaged& d : damaged) {
    SCOPED_TRACE(ToUtf8(d.file));
    const Text name = RemoveExtension(d.file);
    const StartupEntry* entry = Find(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->command, entry->location);
    EXPECT_TRUE(entry->targetPath.empty());
    EXPECT_TRUE(entry->programPath.empty());
    EXPECT_EQ(entry->fileState, FileState::NoFile);
    // The source label, the file name and the reason in brackets. It is compared as a prefix,
    // since the message can go on after the problem, and against each error, so their order does
    // not matter.
    const Text expected = Text(u"Common Startup folder: ") + d.file +
                          u": damaged shortcut, not loaded (" + d.problem;
    bool said = false;
    for (const Text& error : list.errors) said = said || error.rfind(expected, 0) == 0;
    EXPECT_TRUE(said) << ToUtf8(list.errors[0]);
  }

  // A dropped shortcut is checked the same way.
  ShortcutTexts texts;
  Text damage;
  EXPECT_FALSE(ResolveShortcut(kFolder + u"\\Info.lnk", &texts, &damage));
  EXPECT_NE(damage.find(u"LinkInfo of 4294967295 bytes"), Text::npos);
  // `damage` still holds the text of Info.lnk here, so finding it empty afterwards shows that a
  // good shortcut clears it.
  EXPECT_TRUE(ResolveShortcut(kFolder + u"\\Tool.lnk", &texts, &damage));
  EXPECT_TRUE(damage.empty());
}

// A shortcut larger than any shortcut is not read whole nor loaded; a large file that does not
// begin as a shortcut is just one that cannot be loaded.
TEST_F(StartupFoldersTest, AnOverlongShortcutIsNotLoaded) {
  std::vector<uint8_t> big = platform::fake::ShortcutFileBytes(Shortcut(u"C:\\a.exe"));
  // One byte over the limit, with a valid shortcut at the front, so that its size alone is what
  // rules it out.
  big.resize(kMaxShortcutBytes + 1, 0);
  fake->SetFileContents(kFolder + u"\\Big.lnk", big);
  AddShortcut(u"Big.lnk", Shortcut(u"C:\\a.exe"));
  // Just as long, but its first bytes are no shortcut header. It gets an entry and no error, which
  // is why one error is expected for two files.
  fake->SetFileContents(kFolder + u"\\Text.lnk", std::vector<uint8_t>(kMaxShortcutBytes + 1, 'x'));
  AddShortcut(u"Text.lnk", Shortcut(u"C:\\a.exe"));
  fake->ResetCallCounts();
  Read();
  EXPECT_EQ(fake->CallCount(platform::fake::Call::LoadShellLink), 0u);
  ASSERT_EQ(list.entries.size(), 2u);
  ASSERT_EQ(list.errors.size(), 1u);
  EXPECT_EQ(list.errors[0],
            u"User Startup folder: Big.lnk: damaged shortcut, not loaded (the file is larger "
            u"than 4 MB, which no shortcut is)");
}

// A device in the folder (CON.lnk names the console, in any folder) or a .lnk file that opens
// as a pipe is never handed to the shell's reader, which would wait on it for ever. Each stands
// for itself: a device's name is missing at once; the pipe's kind shows when its file is opened
// for verification.
TEST_F(StartupFoldersTest, DevicesInTheFolderAreNeverRead) {
  // Stores loadable data under the device name, so a reader that did not look at the name first
  // would succeed and be counted.
  fake->SetShortcut(kFolder + u"\\CON.lnk", Shortcut(u"C:\\Program Files\\Tool\\tool.exe"));
  fake->AddFile(kFolder + u"\\aux.cmd");
  fake->AddDevice(kFolder + u"\\Pipe.lnk", platform::FileType::Pipe);
  fake->ResetCallCounts();
  Read();
  ASSERT_EQ(list.entries.size(), 3u);
  struct Expected {
    const char16_t* name;
    FileState fileState;
    // Pipe.lnk has an ordinary name, so the listing alone cannot tell it apart: it is Present and
    // Pending, while CON and aux.cmd are settled by their names.
    TrustStatus trustStatus;
  } const expected[] = {{u"CON", FileState::Missing, TrustStatus::Unavailable},
                        {u"aux.cmd", FileState::Missing, TrustStatus::Unavailable},
                        {u"Pipe", FileState::Present, TrustStatus::Pending}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(ToUtf8(e.name));
    const StartupEntry* entry = Find(e.name);
    ASSERT_NE(entry, nullptr);
    // Here the file's path is quoted and also the target, unlike a shortcut that fails to load,
    // which has a bare path and no target.
    EXPECT_EQ(entry->command, Quoted(entry->location));
    EXPECT_EQ(entry->targetPath, entry->location);
    EXPECT_EQ(entry->fileState, e.fileState);
    EXPECT_EQ(entry->trustStatus, e.trustStatus);
  }
  EXPECT_EQ(fake->CallCount(platform::fake::Call::LoadShellLink), 0u);
  EXPECT_EQ(fake->DeviceReadCount(), 0u);

  // A direct call has to refuse both as well, without opening them. The damage text may be left
  // out.
  ShortcutTexts texts;
  EXPECT_FALSE(ResolveShortcut(kFolder + u"\\CON.lnk", &texts));
  EXPECT_FALSE(ResolveShortcut(kFolder + u"\\Pipe.lnk", &texts));
  EXPECT_EQ(fake->DeviceReadCount(), 0u);
}

TEST_F(StartupFoldersTest, ResolveShortcutGivesTheStoredTexts) {
  const Text path = kFolder + u"\\Tool.lnk";
  fake->SetShortcut(path, Shortcut(u"%ProgramFiles%\\Tool\\tool.exe", u"-a", u"%TEMP%"));
  ShortcutTexts texts;
  ASSERT_TRUE(ResolveShortcut(path, &texts));
  // The variables stay unexpanded: ResolveShortcut gives what is stored, and expansion belongs to
  // the reading of an entry.
  EXPECT_EQ(texts.target, u"%ProgramFiles%\\Tool\\tool.exe");
  EXPECT_EQ(texts.arguments, u"-a");
  EXPECT_EQ(texts.workingDirectory, u"%TEMP%");

  // Filled beforehand to show that a failed call empties the target, so a caller cannot take the
  // previous shortcut's target for this one's.
  texts.target = u"left over";
  EXPECT_FALSE(ResolveShortcut(kFolder + u"\\missing.lnk", &texts));
  EXPECT_TRUE(texts.target.empty());
}

// --- Listing failures ---

TEST_F(StartupFoldersTest, MissingOrEmptyFolderGivesNothing) {
  // No path, a missing folder, a missing drive, and a folder that exists but is empty. A user may
  // well have no Startup folder, so none of these counts as an error.
  const Text folders[] = {u"", u"C:\\Users\\nobody\\Startup", u"Q:\\Startup", kFolder};
  for (const Text& folder : folders) {
    SCOPED_TRACE(ToUtf8(folder));
    EntryList found;
    ReadStartupFolder(folder, EntrySource::UserStartupFolder, u"", PathVariables{}, found);
    EXPECT_TRUE(found.entries.empty());
    EXPECT_TRUE(found.errors.empty());
  }
}

TEST_F(StartupFoldersTest, OtherListingFailuresAddOneLabelledError) {
  struct Case {
    EntrySource source;
    Text userName;
    uint32_t code;
    Text expected;
  };
  // The user name goes in brackets after the label when there is one. A code with a known message
  // shows its text; 0x12345 has none and is shown as eight hex digits.
  const Case cases[] = {
      {EntrySource::UserStartupFolder, u"", platform::error::kAccessDenied,
       u"User Startup folder: Access is denied"},
      {EntrySource::UserStartupFolder, u"user1", platform::error::kAccessDenied,
       u"User Startup folder (user1): Access is denied"},
      {EntrySource::CommonStartupFolder, u"", 53, u"Common Startup folder: The network path was not found"},
      {EntrySource::CommonStartupFolder, u"", 0x12345, u"Common Startup folder: Error 0x00012345"},
  };
  // There is a file to find, so an empty entry list shows that the failure ended the listing.
  fake->AddFile(kFolder + u"\\tool.cmd");
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.expected));
    fake->SetFolderListingFailure(kFolder, c.code);
    list = EntryList{};
    Read(c.source, c.userName);
    EXPECT_TRUE(list.entries.empty());
    ASSERT_EQ(list.errors.size(), 1u);
    EXPECT_EQ(list.errors[0], c.expected);
    // The literal above pins the wording; this ties it to the shared label and error helpers.
    EXPECT_EQ(list.errors[0], SourceLabel(c.source, c.userName) + u": " + ErrorText(c.code));
  }
}

TEST_F(StartupFoldersTest, EntriesCarryTheSourceAndUser) {
  fake->AddFile(kFolder + u"\\a.cmd");
  // Source and user are set apart from the defaults, to show that the reader passes on what it is
  // given and does not work either out from the folder.
  Read(EntrySource::CommonStartupFolder, u"user1");
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0]->source, EntrySource::CommonStartupFolder);
  EXPECT_EQ(list.entries[0]->userName, u"user1");
  EXPECT_EQ(list.entries[0]->enabled, 1);
}

// --- The folders a scan reads ---

TEST_F(StartupFoldersTest, RunningSystemReadsTheTwoKnownFolders) {
  const Text common = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
  // Just the common folder is set; the user's comes from the fake's defaults.
  fake->SetKnownFolder(platform::known_folder::kCommonStartup, common);
  std::vector<StartupFolderPlace> places = RunningStartupFolders();
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].folder, kFolder);
  EXPECT_EQ(places[0].source, EntrySource::UserStartupFolder);
  EXPECT_EQ(places[1].folder, common);
  EXPECT_EQ(places[1].source, EntrySource::CommonStartupFolder);
  for (const StartupFolderPlace& place : places) {
    EXPECT_TRUE(place.userName.empty());
    EXPECT_FALSE(place.vars.offline);
  }

  // The files are added after the places were worked out: a place holds a path, and the listing
  // happens in ReadStartupFolder.
  fake->AddFile(kFolder + u"\\user.cmd");
  fake->AddFile(common + u"\\common.cmd");
  // Both reads append to the same list, so the entries follow the order of the places, the user's
  // before the common one.
  for (const StartupFolderPlace& place : places) ReadStartupFolder(place, list);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0]->name, u"user.cmd");
  EXPECT_EQ(list.entries[0]->source, EntrySource::UserStartupFolder);
  EXPECT_EQ(list.entries[1]->name, u"common.cmd");
  EXPECT_EQ(list.entries[1]->source, EntrySource::CommonStartupFolder);
}

TEST(StartupFolderPlaces, UnknownFolderGivesAnEmptyPathThatReadsAsNothing) {
  // A bare system in place of the default one knows no folders. There are still two places, with
  // empty paths.
  ScopedFake fake(std::make_unique<platform::fake::FakeSystem>());
  std::vector<StartupFolderPlace> places = RunningStartupFolders();
  ASSERT_EQ(places.size(), 2u);
  EntryList list;
  for (const StartupFolderPlace& place : places) {
    EXPECT_TRUE(place.folder.empty());
    ReadStartupFolder(place, list);
  }
  EXPECT_TRUE(list.entries.empty());
  EXPECT_TRUE(list.errors.empty());
  // An empty path has to be turned away before any search starts.
  EXPECT_EQ(fake->CallCount(platform::fake::Call::FindFirstFile), 0u);
}

// Keys of `system` stand in for the loaded hives.
OfflineTarget TwoUserTarget(platform::fake::FakeSystem& system) {
  OfflineTarget target;
  target.windowsFolder = u"D:\\Windows";
  target.installRoot = u"D:\\";
  // The keys are created first because OpenKey must find them. These checks use EXPECT since
  // GoogleTest's ASSERT macros cannot be used in a function that returns a value.
  system.CreateRegistryKey(platform::kLocalMachine, u"OfflineSoftware");
  system.CreateRegistryKey(platform::kLocalMachine, u"OfflineUser1");
  EXPECT_EQ(system.OpenKey(platform::kLocalMachine, u"OfflineSoftware", platform::key_access::kRead,
                           target.softwareHive.put()),
            0u);
  platform::UniqueRegistryKey userHive;
  EXPECT_EQ(system.OpenKey(platform::kLocalMachine, u"OfflineUser1", platform::key_access::kRead,
                           userHive.put()),
            0u);
  // The user's key is moved in, so the returned target holds it. The tests declare their fake
  // before the target, and locals go in reverse order, so the keys are released while the fake
  // still exists.
  target.users.push_back(OfflineUser{u"user1", u"D:\\Users\\user1", std::move(userHive)});
  // A user whose NTUSER.DAT did not load still has a Startup folder.
  target.users.push_back(OfflineUser{u"Second User", u"D:\\Users\\Second User", {}});
  return target;
}

TEST(StartupFolderPlaces, OfflineTargetReadsEachUserThenTheCommonFolder) {
  ScopedFake fake;
  const OfflineTarget target = TwoUserTarget(*fake);
  // As the scan reads them: each user's folder, then the common one.
  std::vector<StartupFolderPlace> places;
  for (const OfflineUser& user : target.users)
    places.push_back(OfflineUserStartupFolder(target, user));
  places.push_back(OfflineCommonStartupFolder(target));
  ASSERT_EQ(places.size(), 3u);
  struct Expected {
    Text folder;
    EntrySource source;
    Text userName;
    Text profileFolder;
  };
  // The folders follow from each profile and the install root, not from the hives: Second User has
  // no hive and still gets a path. The common place has neither user name nor profile.
  const Expected expected[] = {
      {u"D:\\Users\\user1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
       EntrySource::UserStartupFolder, u"user1", u"D:\\Users\\user1"},
      {u"D:\\Users\\Second User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
       EntrySource::UserStartupFolder, u"Second User", u"D:\\Users\\Second User"},
      {u"D:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
       EntrySource::CommonStartupFolder, u"", u""},
  };
  for (size_t i = 0; i < places.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(places[i].folder, expected[i].folder);
    EXPECT_EQ(places[i].source, expected[i].source);
    EXPECT_EQ(places[i].userName, expected[i].userName);
    EXPECT_TRUE(places[i].vars.offline);
    EXPECT_EQ(places[i].vars.windowsFolder, u"D:\\Windows");
    EXPECT_EQ(places[i].vars.installRoot, u"D:\\");
    EXPECT_EQ(places[i].vars.profileFolder, expected[i].profileFolder);
  }
}

TEST(StartupFolderPlaces, OfflineShortcutsAreAnalysedInsideTheInstallation) {
  ScopedFake fake;
  const OfflineTarget target = TwoUserTarget(*fake);
  // The place carries the offline variables of user1, so the read below can map paths without
  // being told about the target again.
  const StartupFolderPlace place = OfflineUserStartupFolder(target, target.users[0]);
  fake->AddFile(u"D:\\Program Files\\Tool\\tool.exe");
  fake->AddFile(u"D:\\Users\\user1\\AppData\\Roaming\\App\\app.exe");
  FakeShortcut stored;
  // C: is the installation's own name for its drive. Seen from the running system it is D:, where
  // the file was added, so the target is found only if the drive is mapped.
  stored.rawPath = u"C:\\Program Files\\Tool\\tool.exe";
  stored.arguments = u"-q";
  stored.workingDirectory = u"%APPDATA%\\App";
  fake->SetShortcut(place.folder + u"\\Tool.lnk", stored);
  // The same object is changed and stored again: the fake kept a copy for Tool.lnk, which still
  // shows -q below. The working directory carries over to App.lnk.
  stored.rawPath = u"%APPDATA%\\App\\app.exe";
  stored.arguments.clear();
  fake->SetShortcut(place.folder + u"\\App.lnk", stored);

  EntryList list;
  ReadStartupFolder(place, list);
  ASSERT_EQ(list.entries.size(), 2u);
  const StartupEntry& app = *list.entries[0];  // listed by name: App before Tool
  EXPECT_EQ(app.command, u"\"%APPDATA%\\App\\app.exe\"");
  // %APPDATA% is expanded from the offline user's profile, not from the user running the program.
  EXPECT_EQ(app.targetPath, u"D:\\Users\\user1\\AppData\\Roaming\\App\\app.exe");
  EXPECT_EQ(app.userName, u"user1");
  const StartupEntry& tool = *list.entries[1];
  // The command keeps the C: path as stored, while programPath and targetPath point to D:.
  EXPECT_EQ(tool.command, u"\"C:\\Program Files\\Tool\\tool.exe\" -q");
  EXPECT_EQ(tool.programPath, u"D:\\Program Files\\Tool\\tool.exe");
  EXPECT_EQ(tool.targetPath, u"D:\\Program Files\\Tool\\tool.exe");
  EXPECT_EQ(tool.workingDirectory, u"D:\\Users\\user1\\AppData\\Roaming\\App");
  EXPECT_EQ(tool.fileState, FileState::Present);
}

}  // namespace
}  // namespace wisp
