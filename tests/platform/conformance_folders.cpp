// Folder listings and file reading, as the Startup-folder source and the task files use them.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/conformance.h"
#include "platform/file_system.h"
#include "platform/folder_listing.h"
#include "platform/forwarding_file_system.h"
#include "platform/read_memo.h"
#include "platform/vocabulary.h"
#include "util/text.h"

namespace wisp::platform::conformance {

namespace {

// Every item of one listing, or the error that FindFirst gave.
struct Listing {
  // If this is not kSuccess, the other members keep their defaults. Check it before reading them,
  // as an empty `items` or a zero closeError then says nothing.
  uint32_t firstError = 0;
  uint32_t endError = 0;  // what FindNext answered after the last item
  // Stays 0 after a failed FindFirst, because there was no handle to close.
  uint32_t closeError = 0;
  std::vector<FoundItem> items;

  // Returns the first item of that name in any letter case, or null. The pointer leads into
  // `items`, so it is good only while this Listing lives and its items are unchanged.
  const FoundItem* Find(std::u16string_view name) const {
    for (const FoundItem& item : items)
      if (SameIgnoringAsciiCase(item.name, name)) return &item;
    return nullptr;
  }
  // Sorted copies, because the order of a listing depends on the file system. The sort goes by
  // character code, so capitals come before small letters and "." before both; expected lists have
  // to be written in that order.
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> names;
    for (const FoundItem& item : items) names.push_back(item.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Runs one search from FindFirst to FindClose and keeps every code on the way, leaving it to the
// tests which of them to demand. It uses EXPECT throughout because ASSERT cannot be used in a
// function that returns a value.
Listing List(FolderListing& folders, const std::u16string& pattern) {
  Listing listing;
  FindHandle handle;
  FoundItem item;
  listing.firstError = folders.FindFirst(pattern, &handle, &item);
  if (listing.firstError != error::kSuccess) {
    EXPECT_FALSE(handle) << "a failed search returns no handle";
    return listing;
  }
  EXPECT_TRUE(handle);
  // FindFirst has already delivered an item, so storing comes before asking for the next. The
  // limit of 1000 items keeps a search that never ends from hanging the test; endError is then
  // still kSuccess, and a check for kNoMoreFiles fails.
  do {
    listing.items.push_back(item);
    // Cleared so that a field which FindNext leaves unwritten cannot keep the value of the
    // previous item.
    item = FoundItem{};
  } while ((listing.endError = folders.FindNext(handle, &item)) == error::kSuccess &&
           listing.items.size() < 1000);
  listing.closeError = folders.FindClose(handle);
  return listing;
}

// The attributes the listing tests compare. Others, such as archive, are masked out, so a plain
// file made with kArchive is expected to show 0.
constexpr uint32_t kKindBits = attribute::kReadOnly | attribute::kHidden | attribute::kDirectory;

}  // namespace

TEST_P(FoldersConformance, ListsEveryItemWithDotEntriesFirst) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"list")));
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"list\\Sub Folder")));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"list\\MixedCase.Txt"), attribute::kArchive));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"list\\hidden.dat"), attribute::kHidden));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"list\\ro.txt"), attribute::kReadOnly));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"list\\Sub Folder\\deeper.txt"), attribute::kArchive));

  Listing listing = List(*services().folders, Scratch(u"list\\*"));
  ASSERT_EQ(listing.firstError, error::kSuccess);
  // Running out of items is reported as an error code of its own; any other code would mean that
  // the listing broke off.
  EXPECT_EQ(listing.endError, error::kNoMoreFiles);
  EXPECT_EQ(listing.closeError, error::kSuccess);
  // Guards the two index accesses below.
  ASSERT_GE(listing.items.size(), 2u);
  // Checked on the raw items, since Names() sorts and would hide the order in which they came.
  EXPECT_EQ(listing.items[0].name, u".");
  EXPECT_EQ(listing.items[1].name, u"..");
  const std::vector<std::u16string> expected{u".", u"..", u"MixedCase.Txt", u"Sub Folder",
                                             u"hidden.dat", u"ro.txt"};
  EXPECT_EQ(listing.Names(), expected) << "names keep their spelling; deeper items are not listed";

  struct Kind {
    std::u16string name;
    uint32_t bits;
  };
  const Kind kinds[] = {{u".", attribute::kDirectory},
                        {u"Sub Folder", attribute::kDirectory},
                        {u"MixedCase.Txt", 0},
                        {u"hidden.dat", attribute::kHidden},
                        {u"ro.txt", attribute::kReadOnly}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(Printable(kind.name));
    const FoundItem* item = listing.Find(kind.name);
    // Stops the test before the null pointer is used when a name is missing.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->attributes & kKindBits, kind.bits) << item->attributes;
  }
}

TEST_P(FoldersConformance, ReportsSizeAndTimes) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"timed")));
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"timed\\five.bin"), {1, 2, 3, 4, 5}));
  // 2021-03-04 05:06:07 and 2022-08-09 10:11:12 UTC, in whole seconds so every file system
  // keeps them exactly.
  constexpr uint64_t kCreation = 132592683670000000ull;
  // Unlike kCreation, so a listing that mixes up the two times is noticed.
  constexpr uint64_t kLastWrite = 133045806720000000ull;
  ASSERT_TRUE(backend().SetFileTimes(Scratch(u"timed\\five.bin"), kCreation, kLastWrite));

  Listing listing = List(*services().folders, Scratch(u"timed\\*"));
  ASSERT_EQ(listing.firstError, error::kSuccess);
  const FoundItem* item = listing.Find(u"five.bin");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->size, 5u);
  EXPECT_EQ(item->lastWriteTime, kLastWrite);
  // Placed after the size and last-write checks, so these still run on Wine and only the creation
  // time is left out.
  if (backend().IsWine())
    GTEST_SKIP() << "Wine keeps no creation time on a Unix file system: it reports the "
                    "last-write time in its place";
  EXPECT_EQ(item->creationTime, kCreation);
}

TEST_P(FoldersConformance, PatternSelectsNamesIgnoringCase) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"match")));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"match\\Tool.lnk"), attribute::kArchive));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"match\\other.LNK"), attribute::kArchive));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"match\\notes.txt"), attribute::kArchive));

  Listing listing = List(*services().folders, Scratch(u"match\\*.lnk"));
  ASSERT_EQ(listing.firstError, error::kSuccess);
  // The dot entries do not match "*.lnk", so they are absent here, unlike in a listing of "*".
  const std::vector<std::u16string> expected{u"Tool.lnk", u"other.LNK"};
  EXPECT_EQ(listing.Names(), expected);
}

TEST_P(FoldersConformance, EmptyFolderHoldsOnlyDotEntries) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"empty")));
  Listing listing = List(*services().folders, Scratch(u"empty\\*"));
  // An empty folder is no failure: "*" still matches the two dot entries. FindFirst fails with
  // kFileNotFound only when the pattern matches nothing, as "*.zzz" does in the next test.
  ASSERT_EQ(listing.firstError, error::kSuccess);
  const std::vector<std::u16string> expected{u".", u".."};
  EXPECT_EQ(listing.Names(), expected);
  EXPECT_EQ(listing.endError, error::kNoMoreFiles);
}

TEST_P(FoldersConformance, FailuresGiveTheSystemsCodes) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"some")));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"some\\file.txt"), attribute::kArchive));
  // Spells a pattern such as "X:\x\*" on a drive that is not there.
  const std::u16string unusedDrive{backend().UnusedDriveLetter(), u':', u'\\', u'x', u'\\',
                                   u'*'};
  struct Case {
    const char* label;
    std::u16string pattern;
    uint32_t expected;
  };
  // The codes separate two cases: kPathNotFound when the folder to be listed cannot be reached,
  // kFileNotFound when it can but no name in it matches.
  const Case cases[] = {
      {"missing folder", Scratch(u"missing\\*"), error::kPathNotFound},
      {"missing folders", Scratch(u"missing\\deeper\\*"), error::kPathNotFound},
      {"nothing matches", Scratch(u"some\\*.zzz"), error::kFileNotFound},
      {"missing drive", unusedDrive, error::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // List itself also checks that the failed search left the handle empty.
    Listing listing = List(*services().folders, c.pattern);
    EXPECT_EQ(listing.firstError, c.expected);
  }
}

TEST_P(FoldersConformance, ListingBelowAFileFails) {
  // Skipped at the start because the error code is all that this test checks.
  if (backend().IsWine())
    GTEST_SKIP() << "Wine answers ERROR_INVALID_NAME (123) where Windows answers "
                    "ERROR_DIRECTORY (267)";
  ASSERT_TRUE(backend().MakeFile(Scratch(u"plain.txt"), attribute::kArchive));
  Listing listing = List(*services().folders, Scratch(u"plain.txt\\*"));
  // The path exists but is a file, which gives a code of its own. Asking for the attributes of
  // something below a file gives kPathNotFound instead.
  EXPECT_EQ(listing.firstError, error::kDirectoryName);
}

TEST_P(FoldersConformance, ReadFileBytes) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"read")));
  // Nine bytes: a UTF-16 byte order mark and then several zeros, so a read that stops at a zero or
  // converts text would show.
  const std::vector<uint8_t> contents{0xFF, 0xFE, u'<', 0, u'a', 0, 0, 1, 2};
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"read\\task.xml"), contents));
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"read\\empty.xml"), {}));
  FileSystem& files = *services().files;

  struct Case {
    const char* label;
    std::u16string path;
    // An upper limit, not a demand. With 4 the nine-byte file gives its first 4 bytes and still
    // kSuccess, so the code does not tell a caller that the file was cut.
    uint32_t maxBytes;
    uint32_t expectedError;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"whole file", Scratch(u"read\\task.xml"), 1024, error::kSuccess, contents},
      {"exact size", Scratch(u"read\\task.xml"), 9, error::kSuccess, contents},
      {"cut at the limit", Scratch(u"read\\task.xml"), 4, error::kSuccess, {0xFF, 0xFE, u'<', 0}},
      {"nothing asked", Scratch(u"read\\task.xml"), 0, error::kSuccess, {}},
      {"empty file", Scratch(u"read\\empty.xml"), 1024, error::kSuccess, {}},
      {"case ignored", Scratch(u"READ\\TASK.XML"), 2, error::kSuccess, {0xFF, 0xFE}},
      {"missing file", Scratch(u"read\\missing.xml"), 16, error::kFileNotFound, {}},
      {"missing folder", Scratch(u"nofolder\\task.xml"), 16, error::kPathNotFound, {}},
      {"folder", Scratch(u"read"), 16, error::kAccessDenied, {}},
      // Devices open, but are closed unread: a console's read would wait for input.
      {"reserved device name", Scratch(u"read\\NUL.txt"), 16, error::kOpenFailed, {}},
      {"device namespace", u"\\\\?\\NUL", 16, error::kOpenFailed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Old contents that every row must replace; a failed read has to leave the vector empty, not
    // untouched.
    std::vector<uint8_t> bytes{9, 9, 9};
    EXPECT_EQ(files.ReadFileBytes(c.path, c.maxBytes, &bytes), c.expectedError);
    EXPECT_EQ(bytes, c.expected);
  }
}

TEST_P(FoldersConformance, GetFileTypeTellsFilesFromDevices) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"kinds")));
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"kinds\\file.exe"), {'M', 'Z'}));
  FileSystem& files = *services().files;
  struct Case {
    const char* label;
    std::u16string path;
    uint32_t expectedError;
    FileType expectedType;
  };
  // Reserved names stand for devices even inside a folder and with an extension. Here they succeed
  // and report Char, whereas ReadFileBytes refuses the same kind of path with kOpenFailed. A
  // folder gives kAccessDenied in both.
  const Case cases[] = {
      {"file", Scratch(u"kinds\\file.exe"), error::kSuccess, FileType::Disk},
      {"slashed file", Scratch(u"kinds/file.exe"), error::kSuccess, FileType::Disk},
      {"reserved name in a folder", Scratch(u"kinds\\nul"), error::kSuccess, FileType::Char},
      {"reserved name with an extension", Scratch(u"kinds\\NUL.exe"), error::kSuccess,
       FileType::Char},
      {"device namespace", u"\\\\?\\NUL", error::kSuccess, FileType::Char},
      {"folder", Scratch(u"kinds"), error::kAccessDenied, FileType::Unknown},
      {"missing file", Scratch(u"kinds\\missing.exe"), error::kFileNotFound, FileType::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The failing rows expect Unknown too, so they pass whether the call leaves the value alone or
    // sets it.
    FileType type = FileType::Unknown;
    EXPECT_EQ(files.GetFileType(c.path, &type), c.expectedError);
    EXPECT_EQ(type, c.expectedType);
  }
}

TEST_P(FoldersConformance, MapFileReadOnly) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"map")));
  // More than 65536 bytes, so the view has to reach past the first 64 KiB.
  std::vector<uint8_t> contents(70000);
  // i * 7 alone would repeat every 256 bytes; adding i / 256 shifts each block by one. Byte 0 is 0
  // and byte 256 is 1792 + 1, which the cast cuts to 1, so a block taken from the neighbouring
  // offset does not match.
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 7 + i / 256);
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"map\\hive.dat"), contents));
  // Windows refuses to map a file of length zero, so this row needs its own handling below the
  // interface: success with a view of size 0.
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"map\\empty.dat"), {}));
  FileSystem& files = *services().files;

  struct Case {
    const char* label;
    std::u16string path;
    uint32_t expectedError;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"whole file", Scratch(u"map\\hive.dat"), error::kSuccess, contents},
      {"case ignored", Scratch(u"MAP\\HIVE.DAT"), error::kSuccess, contents},
      {"empty file", Scratch(u"map\\empty.dat"), error::kSuccess, {}},
      {"missing file", Scratch(u"map\\missing.dat"), error::kFileNotFound, {}},
      {"missing folder", Scratch(u"nofolder\\hive.dat"), error::kPathNotFound, {}},
      {"folder", Scratch(u"map"), error::kAccessDenied, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<FileView> view;
    EXPECT_EQ(files.MapFileReadOnly(c.path, &view), c.expectedError);
    // A view must be present exactly when the call succeeds. This is an ASSERT because the lines
    // below use the pointer.
    ASSERT_EQ(view != nullptr, c.expectedError == error::kSuccess);
    if (!view) continue;
    ASSERT_EQ(view->size(), c.expected.size());
    // The size is tested first so that data() is not called on an empty view, whose pointer need
    // not lead anywhere.
    EXPECT_TRUE(view->size() == 0 ||
                std::equal(c.expected.begin(), c.expected.end(), view->data()));
  }
  // Two views of one file at once: readers share it.
  std::unique_ptr<FileView> first, second;
  ASSERT_EQ(files.MapFileReadOnly(Scratch(u"map\\hive.dat"), &first), error::kSuccess);
  // Mapped while `first` is still held, which fails if the first mapping keeps others from opening
  // the file.
  ASSERT_EQ(files.MapFileReadOnly(Scratch(u"map\\hive.dat"), &second), error::kSuccess);
  EXPECT_EQ(first->size(), second->size());
}

namespace {

// Counts what reaches the system below a memo: attribute questions by path, and listings.
class CountedFiles final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  uint32_t GetFileAttributes(const std::u16string& path, uint32_t* attributes) override {
    // Noted before the call is passed on, so questions that end in an error are counted as well.
    // The answer itself goes back unchanged.
    asked.push_back(path);
    return ForwardingFileSystem::GetFileAttributes(path, attributes);
  }
  uint32_t ListFolderNames(const std::u16string& folder, size_t limit,
                           std::vector<std::u16string>* names) override {
    // Likewise noted whatever the outcome, including folders that cannot be listed.
    listed.push_back(folder);
    return ForwardingFileSystem::ListFolderNames(folder, limit, names);
  }
  // Asked in any letter case (the memo asks each path once whatever its case).
  bool WasAsked(const std::u16string& path) const {
    return std::any_of(asked.begin(), asked.end(),
                       [&](const std::u16string& one) { return SameIgnoringAsciiCase(one, path); });
  }
  // In the order and spelling in which the questions arrived, with repeats kept.
  std::vector<std::u16string> asked;
  std::vector<std::u16string> listed;
};

// The backend installed, and the calling thread's file system counted, for one scope.
class InstalledAndCounted {
 public:
  // The previous state is copied in the initialisers, before the body replaces it.
  explicit InstalledAndCounted(const Services& services)
      : previous_(Current()), previousLayers_(CurrentThreadLayers()), counted_(*services.files) {
    Install(services);
    // The thread's layers now hold a pointer to a member of this object, so the object has to stay
    // in place until the destructor has put the old layers back.
    CurrentThreadLayers().files = &counted_;
  }
  // Undoes the constructor's steps in reverse order. The layers are restored in the body, while
  // counted_ still exists, so they never point at a destroyed member.
  ~InstalledAndCounted() {
    CurrentThreadLayers() = previousLayers_;
    Install(previous_);
  }
  CountedFiles& counted() { return counted_; }

 private:
  // Members are initialised in the order of their declaration, so the saved state stays ahead of
  // counted_.
  Services previous_;
  ThreadLayers previousLayers_;
  CountedFiles counted_;
};

}  // namespace

TEST_P(FoldersConformance, ListsTheNamesOfAFolder) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"names")));
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"names\\Sub")));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"names\\Tool.exe"), attribute::kArchive));
  FileSystem& files = *services().files;
  // An old entry that the call has to remove; were names merely appended, the comparison below
  // would fail.
  std::vector<std::u16string> names = {u"stale"};
  ASSERT_EQ(files.ListFolderNames(Scratch(u"names"), 10, &names), error::kSuccess);
  std::sort(names.begin(), names.end());
  // Unlike a search with FindFirst, this list leaves out "." and "..".
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Sub", u"Tool.exe"}));
  // Two names with a limit of 1: the call reports kMoreData and returns no names, rather than the
  // first one, so a cut list cannot be taken for a whole one.
  EXPECT_EQ(files.ListFolderNames(Scratch(u"names"), 1, &names), error::kMoreData);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(files.ListFolderNames(Scratch(u"absent"), 10, &names), error::kPathNotFound);
  // A missing folder gives the same code at any depth.
  EXPECT_EQ(files.ListFolderNames(Scratch(u"absent\\deeper"), 10, &names), error::kPathNotFound);
  EXPECT_TRUE(names.empty());
}

// Once a memo has listed a folder below which many questions found nothing, it answers every
// form of path as the system does, and asks the system only what the listing cannot tell.
TEST_P(FoldersConformance, AMemoThatListedAFolderAnswersEveryPathAsTheSystemDoes) {
  const std::u16string folder = Scratch(u"many");
  ASSERT_TRUE(backend().MakeFolder(folder));
  ASSERT_TRUE(backend().MakeFolder(folder + u"\\Sub"));
  ASSERT_TRUE(backend().MakeFile(folder + u"\\Tool.exe", attribute::kArchive));
  ASSERT_TRUE(backend().MakeFile(folder + u"\\Sub\\inner.exe", attribute::kArchive));
  ASSERT_TRUE(backend().MakeFile(folder + u"\\noext", attribute::kHidden));
  // The escape takes exactly four hex digits, so the "12" after it belongs to the name. With its
  // seven characters this file also decides two rows below: x12.txt is as long and has to be
  // asked, while x1.txt is shorter and is settled by the listing.
  ASSERT_TRUE(backend().MakeFile(folder + u"\\\u00C412.txt", attribute::kArchive));  // Ä12.txt
  struct Case {
    std::u16string path;
    bool answeredByListing;  // the listing alone tells that it is not there
  };
  // The rows are of three kinds. Names that exist are still asked, because a listing gives names
  // but no attributes. Plain names that are not in the listing are answered without the system.
  // Spellings that may mean something other than they say are asked again: trailing dots and
  // blanks, short names with "~", device names, wildcards, dot components, doubled separators and
  // very long names.
  const Case cases[] = {
      {folder + u"\\tool.exe", false},
      {folder + u"\\TOOL.EXE", false},
      {folder + u"\\noext", false},
      {folder, false},
      {folder + u"\\sub", false},
      {folder + u"\\Sub\\inner.exe", false},
      {folder + u"\\absent.exe", true},
      {folder + u"\\Absent\\x.exe", true},
      {folder + u"\\Sub\\absent.exe", false},  // Sub itself was never listed
      {folder + u"\\tool.exe\\x", false},
      {folder + u"\\tool.exe.", false},
      {folder + u"\\tool.exe ", false},
      {folder + u"\\ tool.exe", false},
      {folder + u"\\TOOL~1.EXE", false},
      {folder + u"\\nul", false},
      {folder + u"\\NUL.txt", false},
      {folder + u"\\com1", false},
      {folder + u"\\a?.exe", false},
      {folder + u"\\a*", false},
      {folder + u"\\.\\tool.exe", false},
      {folder + u"\\..\\many\\tool.exe", false},
      {folder + u"\\\\tool.exe", false},
      {folder + u"\\\u00E412.txt", false},  // ä12.txt: the case of names beyond ASCII
      {folder + u"\\x12.txt", false},        // as long as Ä12.txt
      {folder + u"\\x1.txt", true},
      {folder + u"\\" + std::u16string(300, u'a'), false},
      {Scratch(u"absent folder\\a\\b.exe"), true},  // the folder above was listed too
  };
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  // Taken straight from the backend before the memo exists, so these are the system's own answers,
  // and they stay out of the counts.
  for (const Case& c : cases) {
    uint32_t attributes = 0;
    const uint32_t error = services().files->GetFileAttributes(c.path, &attributes);
    expected.emplace_back(error, attributes);
  }
  // Has to come before the memo: destruction runs backwards, so the memo ends while the counted
  // file system is still in place.
  InstalledAndCounted installed(services());
  // Not named again; it takes effect by being alive while Files() is called below.
  const ReadMemo memo;
  // Each round asks for a different name, since a repeated path would be answered from the memo
  // and not reach the system. The last round brings the misses to the number at which the folder
  // is listed.
  for (uint32_t i = 0; i < FileSystemMemo::kListAfterMisses; ++i) {
    uint32_t attributes = 0;
    const std::u16string missing = folder + u"\\missing" + Ascii(std::to_string(i)) + u".exe";
    EXPECT_EQ(Files().GetFileAttributes(missing, &attributes), error::kFileNotFound);
  }
  // The folder and those above it, each once.
  std::vector<std::u16string> listed = installed.counted().listed;
  std::sort(listed.begin(), listed.end());
  // After sorting, equal folders stand side by side, so finding no equal neighbours means that
  // none was listed twice.
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
  EXPECT_EQ(std::count(listed.begin(), listed.end(), folder), 1);
  // Runs by index because `cases` and `expected` belong together row by row.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(ToUtf8(cases[i].path));
    uint32_t attributes = 0;
    const uint32_t error = Files().GetFileAttributes(cases[i].path, &attributes);
    // Code and attributes are compared as a pair, so on a failure the memo must also set the
    // attributes as the system does.
    EXPECT_EQ(std::make_pair(error, attributes), expected[i]);
    // Checks both directions: a row the listing settles must not have reached the system, and the
    // others must have. Case is ignored, so TOOL.EXE counts as asked through the question for
    // tool.exe in the row before it.
    EXPECT_EQ(installed.counted().WasAsked(cases[i].path), !cases[i].answeredByListing);
  }
}

}  // namespace wisp::platform::conformance
