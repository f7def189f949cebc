// The Startup-folder source against the real known folders, real files and real shortcuts
// saved by the shell link object, read on the test's thread and on a worker-like thread.
#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/system_text.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/plain_names.h"
#include "startup/startup_folders.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

using platform::win32::ComPtr;

// The shell's parsing name for the Computer folder, which has no file system path. The reader is
// expected to report this text as both command and target of a shortcut to it.
const Text kComputer = u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";


// The link object writes its own file through its IPersistFile interface. The && matters: when
// that interface can't be had, file stays empty and Save is not called.
bool SaveLink(const ComPtr<IShellLinkW>& link, const Text& path) {
  ComPtr<IPersistFile> file;
  return SUCCEEDED(link.As(&file)) && SUCCEEDED(file->Save(Wide(path), TRUE));
}

// Gives an empty pointer on failure, so callers test the result before using it. CoCreateInstance
// needs COM to be initialised on the calling thread.
ComPtr<IShellLinkW> NewLink() {
  ComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.putVoid())))
    link.reset();
  return link;
}

// Everything a test puts into the real Startup folders, taken away again at its end (also
// when it fails): the files it made, and the folders it had to create.
class StartupFoldersWineTest : public testing::Test {
 protected:
  // A failed assertion here skips the test body but not TearDown, so folders already created for
  // the user are removed even when the common folder can't be made.
  void SetUp() override {
    userFolder_ = KnownFolder(platform::known_folder::kStartup);
    commonFolder_ = KnownFolder(platform::known_folder::kCommonStartup);
    ASSERT_FALSE(userFolder_.empty());
    ASSERT_FALSE(commonFolder_.empty());
    ASSERT_TRUE(EnsureFolder(userFolder_));
    ASSERT_TRUE(EnsureFolder(commonFolder_));
    program_ = tree_.AddFile(u"My Tool\\tool.exe");
    ASSERT_FALSE(program_.empty());
  }

  void TearDown() override {
    // DeleteFileW refuses a read-only file, and the script of the first test is one, so the
    // attributes are reset first.
    for (const Text& file : files_) {
      ::SetFileAttributesW(Wide(file), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(Wide(file));
    }
    // Files have to go before folders, and children before parents, because RemoveDirectoryW takes
    // only an empty folder. One that has meanwhile gained somebody else's file therefore stays.
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it)
      ::RemoveDirectoryW(Wide(*it));
  }

  // Creates the folder and its missing parents, noting each one made here.
  bool EnsureFolder(const Text& folder) {
    std::vector<Text> missing;
    // Climbs from the folder until a path exists or no parent is left. If only C:\A exists and
    // C:\A\B\C is wanted, missing becomes {C:\A\B\C, C:\A\B}, and the loop below runs backwards to
    // create B before C.
    for (Text path = folder; !path.empty() && ::GetFileAttributesW(Wide(path)) ==
                                                  INVALID_FILE_ATTRIBUTES;
         path = ParentFolder(path))
      missing.push_back(path);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!::CreateDirectoryW(Wide(*it), nullptr)) return false;
      createdFolders_.push_back(*it);
    }
    return true;
  }

  // A file of the test in `folder`; fails when a file of that name is already there.
  Text MakeFile(const Text& folder, const Text& name, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE,
                std::string_view contents = {}) {
    const Text path = folder + u"\\" + name;
    // CREATE_NEW refuses an existing file, so a file of the real user is neither overwritten nor
    // noted for deletion. The read-only attribute binds later opens only; this handle can still
    // write the contents.
    platform::win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_NEW, attributes, nullptr));
    if (!file) return Text();
    // Noted before the contents are written, so TearDown removes the file however the write ends.
    files_.push_back(path);
    DWORD written = 0;
    if (!contents.empty())
      ::WriteFile(file.get(), contents.data(), static_cast<DWORD>(contents.size()), &written,
                  nullptr);
    return path;
  }

  Text MakeShortcut(const Text& folder, const Text& name, const Text& target,
                    const Text& arguments, const Text& workingDirectory) {
    const Text path = folder + u"\\" + name;
    // Saving a link would replace an existing file, so the name is checked first. Returning before
    // files_ is touched also keeps TearDown from deleting a file that is not the test's.
    if (::GetFileAttributesW(Wide(path)) != INVALID_FILE_ATTRIBUTES) return Text();
    ComPtr<IShellLinkW> link = NewLink();
    if (!link || FAILED(link->SetPath(Wide(target))) ||
        FAILED(link->SetArguments(Wide(arguments))) ||
        FAILED(link->SetWorkingDirectory(Wide(workingDirectory))))
      return Text();
    // Noted before saving, so that a file left by a failed save is removed too.
    files_.push_back(path);
    return SaveLink(link, path) ? path : Text();
  }

  // Makes a shortcut to a place that has no path: the target is set as an item ID list instead of
  // through SetPath.
  Text MakeComputerShortcut(const Text& folder, const Text& name) {
    const Text path = folder + u"\\" + name;
    if (::GetFileAttributesW(Wide(path)) != INVALID_FILE_ATTRIBUTES) return Text();
    ComPtr<IShellLinkW> link = NewLink();
    PIDLIST_ABSOLUTE computer = nullptr;
    if (!link || FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer)))
      return Text();
    // The result is kept rather than returned on at once, because the list belongs to this
    // function and must be freed on success and failure alike.
    const HRESULT set = link->SetIDList(computer);
    ::CoTaskMemFree(computer);
    files_.push_back(path);
    return SUCCEEDED(set) && SaveLink(link, path) ? path : Text();
  }

  // Both folders go into one list, together with whatever else the machine has in them. Tests
  // therefore look up their own entries by location and don't count on a number or an order.
  static EntryList ReadBoth() {
    EntryList list;
    for (const StartupFolderPlace& place : RunningStartupFolders()) ReadStartupFolder(place, list);
    return list;
  }

  // The pointer refers to an entry held by the list, so the list must outlive it. Null means that
  // no entry has this location.
  static const StartupEntry* Find(const EntryList& list, const Text& location) {
    for (const EntryPtr& entry : list.entries) {
      if (EqualsIgnoreCase(entry->location, location)) return entry.get();
    }
    return nullptr;
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  ScopedWin32Platform platform_;
  // The space in the root makes quoting visible: the program's path has to be quoted in the
  // expected command.
  ScratchTree tree_{u"C:\\wisp startup test"};
  Text userFolder_;
  Text commonFolder_;
  Text program_;

 private:
  // Holds only paths that did not exist before the test, since TearDown deletes each of them.
  std::vector<Text> files_;
  // In order of creation, parents before children; TearDown relies on this when it walks
  // backwards.
  std::vector<Text> createdFolders_;
};

TEST_F(StartupFoldersWineTest, RealFilesAndShortcutsOfBothFolders) {
  const Text tool = MakeShortcut(userFolder_, u"Wisp Test Tool.lnk", program_,
                                 u"--tray \"a b\"", tree_.root() + u"\\My Tool");
  const Text script = MakeFile(userFolder_, u"Wisp Test script.cmd",
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, "@echo off\r\n");
  const Text site = MakeFile(userFolder_, u"Wisp Test Site.url", FILE_ATTRIBUTE_ARCHIVE,
                             "[InternetShortcut]\r\nURL=https://example.com/\r\n");
  const Text computer = MakeComputerShortcut(commonFolder_, u"Wisp Test Computer.lnk");
  const Text broken = MakeFile(commonFolder_, u"Wisp Test Broken.lnk", FILE_ATTRIBUTE_ARCHIVE,
                               "not a shortcut");
  ASSERT_FALSE(tool.empty() || script.empty() || site.empty() || computer.empty() ||
               broken.empty());
  // desktop.ini is made only when the folder has none, so that only ours is removed.
  const Text desktopIni = userFolder_ + u"\\desktop.ini";
  // A desktop.ini that is already there serves the test as well: either way the file exists and
  // must not be listed.
  if (::GetFileAttributesW(Wide(desktopIni)) == INVALID_FILE_ATTRIBUTES) {
    ASSERT_FALSE(MakeFile(userFolder_, u"desktop.ini", FILE_ATTRIBUTE_HIDDEN).empty());
  }

  struct Expected {
    Text location;
    EntrySource source;
    Text name;
    Text command;
    Text targetPath;
    FileState fileState;
  };
  // The names lose .lnk and .url but keep .cmd. The script and the .url file are their own targets
  // and their commands are quoted, while the unreadable shortcut gives its bare location as
  // command and no target.
  const Expected expected[] = {
      {tool, EntrySource::UserStartupFolder, u"Wisp Test Tool",
       Quoted(program_) + u" --tray \"a b\"", program_, FileState::Present},
      {script, EntrySource::UserStartupFolder, u"Wisp Test script.cmd", Quoted(script), script,
       FileState::Present},
      {site, EntrySource::UserStartupFolder, u"Wisp Test Site", Quoted(site), site,
       FileState::Present},
      {computer, EntrySource::CommonStartupFolder, u"Wisp Test Computer", kComputer, kComputer,
       FileState::NoFile},
      {broken, EntrySource::CommonStartupFolder, u"Wisp Test Broken", broken, u"",
       FileState::NoFile},
  };

  EntryList onMainThread = ReadBoth();
  EntryList onWorker;
  // The lambda fills onWorker by reference and the list is checked right afterwards, so the call
  // must not return before the lambda has finished.
  RunInMultithreadedApartment([&onWorker] { onWorker = ReadBoth(); });

  for (const EntryList* list : {&onMainThread, &onWorker}) {
    SCOPED_TRACE(list == &onMainThread ? "main thread" : "multithreaded apartment");
    // The "not a shortcut" file must be listed without an error, unlike the files with a genuine
    // header start in DamagedShortcutsAreListedAndSaidWithoutLoading. The conditional keeps
    // errors[0] from being read when there is none.
    EXPECT_TRUE(list->errors.empty()) << ToUtf8(list->errors.empty() ? u"" : list->errors[0]);
    EXPECT_EQ(Find(*list, desktopIni), nullptr);
    for (const Expected& e : expected) {
      SCOPED_TRACE(ToUtf8(e.name));
      const StartupEntry* entry = Find(*list, e.location);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->source, e.source);
      EXPECT_EQ(entry->name, e.name);
      // Paths are compared without regard to case, as the system may return them in another case
      // than they were saved in.
      EXPECT_TRUE(EqualsIgnoreCase(entry->command, e.command)) << ToUtf8(entry->command);
      EXPECT_TRUE(EqualsIgnoreCase(entry->targetPath, e.targetPath)) << ToUtf8(entry->targetPath);
      EXPECT_EQ(entry->fileState, e.fileState);
    }
    const StartupEntry* toolEntry = Find(*list, tool);
    ASSERT_NE(toolEntry, nullptr);
    EXPECT_TRUE(EqualsIgnoreCase(toolEntry->programPath, program_));
    EXPECT_EQ(toolEntry->arguments, u"--tray \"a b\"");
    EXPECT_TRUE(EqualsIgnoreCase(toolEntry->workingDirectory, tree_.root() + u"\\My Tool"))
        << ToUtf8(toolEntry->workingDirectory);
    const StartupEntry* scriptEntry = Find(*list, script);
    ASSERT_NE(scriptEntry, nullptr);
    const uint32_t kinds = platform::attribute::kHidden | platform::attribute::kReadOnly;
    // Masked, so that further attributes on the file don't matter; both of these bits must be set.
    EXPECT_EQ(scriptEntry->fileAttributes & kinds, kinds) << scriptEntry->fileAttributes;
    const StartupEntry* computerEntry = Find(*list, computer);
    ASSERT_NE(computerEntry, nullptr);
    EXPECT_TRUE(computerEntry->programPath.empty());
  }
}

TEST_F(StartupFoldersWineTest, ShortcutToAnUnexpandedTarget) {
  if (IsWine())
    GTEST_SKIP() << "Wine takes a %VARIABLE% shortcut target as a path relative to the current "
                    "folder and ignores the environment-string block of a .lnk; the fake covers "
                    "this case (ShortcutResolution, unexpanded target)";
  const Text stored = u"%SystemRoot%\\System32\\notepad.exe";
  const Text link = MakeShortcut(userFolder_, u"Wisp Test Unexpanded.lnk", stored, u"", u"");
  ASSERT_FALSE(link.empty());
  const EntryList list = ReadBoth();
  const StartupEntry* entry = Find(list, link);
  ASSERT_NE(entry, nullptr);
  // The command keeps the variable as stored, while the target path is the expanded one.
  EXPECT_EQ(entry->command, Quoted(stored));
  EXPECT_TRUE(EqualsIgnoreCase(entry->targetPath, RealSystemDirectory() + u"\\notepad.exe"))
      << ToUtf8(entry->targetPath);
}

// Shortcut files whose declared sizes lie, in the real Startup folder beside a real shortcut:
// none reaches the shell's loader (which would believe a LinkInfo of 4 GB); each is listed as
// a shortcut that could not be loaded, with one error naming it, and the real one resolves.
TEST_F(StartupFoldersWineTest, DamagedShortcutsAreListedAndSaidWithoutLoading) {
  // A minimal header of 0x4C (76) bytes whose first field is its own size. The class ID fills
  // bytes 4 to 19, so the flags start at 4 + 16 = 0x14.
  std::string header(0x4C, '\0');
  header[0] = 0x4C;
  const unsigned char classId[] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  for (size_t i = 0; i < sizeof classId; ++i) header[4 + i] = static_cast<char>(classId[i]);
  header[0x14] = static_cast<char>(0x82);  // HasLinkInfo, IsUnicode
  // The length 8 is given because the text contains zero bytes, at which a plain C string would
  // end. The first four bytes declare a size of 4294967295, yet the whole file is only 90 bytes
  // long.
  std::string hugeInfo = header + std::string("\xFF\xFF\xFF\xFF\x1C\0\0\0", 8);
  hugeInfo.resize(90, '\0');
  std::string hugeList = header;
  hugeList[0x14] = 0x01;  // HasLinkTargetIDList
  // A two-byte size of 65535 right after the header, in a file padded to just 100 bytes.
  hugeList += "\xFF\xFF";
  hugeList.resize(100, '\0');
  const struct {
    const char16_t* name;
    std::string bytes;
    const char16_t* problem;
  } damaged[] = {
      {u"Wisp Test Info.lnk", hugeInfo, u"LinkInfo of 4294967295 bytes"},
      {u"Wisp Test Cut.lnk", header.substr(0, 70), u"shorter than its header"},
      {u"Wisp Test List.lnk", hugeList, u"item list of 65535 bytes"},
  };
  for (const auto& d : damaged)
    ASSERT_FALSE(MakeFile(userFolder_, d.name, FILE_ATTRIBUTE_ARCHIVE, d.bytes).empty());
  // The sound shortcut shows that damaged neighbours don't stop the folder from being read.
  const Text tool = MakeShortcut(userFolder_, u"Wisp Test Sound.lnk", program_, u"-x", u"");
  ASSERT_FALSE(tool.empty());

  const EntryList list = ReadBoth();
  const StartupEntry* sound = Find(list, tool);
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(EqualsIgnoreCase(sound->targetPath, program_)) << ToUtf8(sound->targetPath);
  for (const auto& d : damaged) {
    SCOPED_TRACE(ToUtf8(d.name));
    const StartupEntry* entry = Find(list, userFolder_ + u"\\" + d.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->command, entry->location);
    EXPECT_TRUE(entry->targetPath.empty());
    EXPECT_EQ(entry->fileState, FileState::NoFile);
    const Text said = Text(u"User Startup folder: ") + d.name + u": damaged shortcut, not loaded (";
    const auto error = std::find_if(list.errors.begin(), list.errors.end(), [&](const Text& e) {
      // rfind from position 0 can match only at the start, so this is a prefix test; the problem
      // may stand anywhere in the message.
      return e.rfind(said, 0) == 0 && e.find(d.problem) != Text::npos;
    });
    EXPECT_NE(error, list.errors.end());
  }
}

TEST_F(StartupFoldersWineTest, ResolveShortcutReadsTheSavedTexts) {
  const Text tool = MakeShortcut(userFolder_, u"Wisp Test Resolve.lnk", program_, u"-a -b",
                                 tree_.root());
  ASSERT_FALSE(tool.empty());
  for (const bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "multithreaded apartment" : "main thread");
    // Fresh in each round, so texts read on the main thread can't make the worker's round pass.
    ShortcutTexts texts;
    bool resolved = false;
    auto resolve = [&] { resolved = ResolveShortcut(tool, &texts); };
    if (worker) {
      RunInMultithreadedApartment(resolve);
    } else {
      resolve();
    }
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(EqualsIgnoreCase(texts.target, program_)) << ToUtf8(texts.target);
    EXPECT_EQ(texts.arguments, u"-a -b");
    EXPECT_TRUE(EqualsIgnoreCase(texts.workingDirectory, tree_.root()));
  }
  ShortcutTexts texts;
  EXPECT_FALSE(ResolveShortcut(userFolder_ + u"\\Wisp Test Missing.lnk", &texts));
}

}  // namespace
}  // namespace wisp::wine
