#include "support/fake/fake_files.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "support/fake/fake_case.h"
#include "support/fake/fake_paths.h"

namespace wisp::platform::fake {

namespace {

using Text = std::u16string;
using TextView = std::u16string_view;

// Follows the Win32 convention for text results: the length without the terminator when it fits,
// else the size needed with it, and then nothing is written. For a text of 4 characters, capacity
// 4 returns 5 and leaves the buffer alone; capacity 5 copies and returns 4.
uint32_t CopyOut(const Text& text, char16_t* buffer, uint32_t capacity) {
  auto length = static_cast<uint32_t>(text.size());
  if (buffer == nullptr || length >= capacity) return length + 1;
  // Two bytes per char16_t. The terminator is not part of this copy and is written after it.
  std::memcpy(buffer, text.data(), text.size() * 2);
  buffer[length] = u'\0';
  return length;
}

// What a file or folder holds beyond its attributes.
struct FileDetails {
  Text name;  // the last component as it was first created; listings report it
  // A handle does not cache these bytes; each read and write goes to this vector, so handles to
  // one file see each other's writes.
  std::vector<uint8_t> contents;
  // Times change only when a test or SetFileTime sets them. Creating a file or writing to it does
  // not stamp them, so tests get no values that depend on the clock.
  uint64_t creationTime = 0;
  uint64_t lastWriteTime = 0;
  // Empty for an ordinary file, which makes Load fail. Load looks at this field and not at
  // `contents`.
  std::optional<FakeShortcut> shortcut;
  // Zero in either error field means that no failure is injected.
  uint32_t listingError = 0;     // injected failure of FindFirstFileExW in this folder
  uint32_t attributesError = 0;  // injected failure of GetFileAttributesW of this path
};

// An open search: the items it matched, taken when it started, and the next one to return.
struct OpenFind {
  // Being a snapshot, this list does not change when files are added or removed while the search
  // is open.
  std::vector<FoundItem> items;
  // FindFirst hands out item 0 itself and stores the search with this at 1.
  size_t next = 0;
};

// FindFirstFileExW's name match: '*' any run of characters, '?' one character, case ignored.
bool MatchesPattern(TextView pattern, TextView name) {
  // By Windows custom "*.*" means every name, also one without a dot; taken literally it would
  // miss "readme".
  if (pattern == u"*.*") pattern = u"*";
  // `starP` is the place of the latest '*' in the pattern and `starN` the place in the name where
  // the run it swallows ends. With npos there is no star to fall back on.
  size_t p = 0, n = 0, starP = TextView::npos, starN = 0;
  while (n < name.size()) {
    // The star is tested before the literal comparison and at first stands for an empty run; the
    // fallback below lengthens it only when needed.
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || ToUpperChar(pattern[p]) == ToUpperChar(name[n]))) {
      ++p;
      ++n;
    } else if (starP != TextView::npos) {
      // On a mismatch the latest star swallows one more character and matching resumes right after
      // it. "*ab" against "aab": the star takes nothing, 'a' fits, 'b' fails on the second 'a';
      // the star then takes the first 'a' and "ab" fits. Earlier stars need no second try, since
      // the latest one can absorb whatever they could have.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up here. Leftover stars match nothing and were skipped, but any other
  // leftover needs a character: "a?" does not match "a".
  return p == pattern.size();
}

bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }

// Only `text` is folded, so `upper` must already be in upper case: "nul" equals "NUL" this way
// round but not the other.
bool SameAscii(TextView text, TextView upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // In ASCII a lower-case letter lies 32 above its capital: 'a' is 97 and 'A' 65. Characters
    // outside a-z are compared as they are.
    const char16_t c = text[i] >= u'a' && text[i] <= u'z' ? static_cast<char16_t>(text[i] - 32)
                                                          : text[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// The system's reserved device names as the fake knows them: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1-9 and LPT1-9 (case ignored).
bool IsReservedName(TextView name) {
  for (TextView reserved : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
    if (SameAscii(name, reserved)) return true;
  // The length test comes first, which makes reading `name[3]` valid. The digit must be 1 to 9, so
  // "COM0" and "COM10" are ordinary names.
  return name.size() == 4 && (SameAscii(name.substr(0, 3), u"COM") ||
                              SameAscii(name.substr(0, 3), u"LPT")) &&
         name[3] >= u'1' && name[3] <= u'9';
}

// A reserved name is a device in any folder, with any extension or stream after it and
// blanks before those: the part of the last component that the system looks at.
bool NamesReservedDevice(TextView path) {
  // Worked through for "C:\x\nul .txt": the last component is "nul .txt", the cut at the dot
  // leaves "nul ", the trailing blank goes, and "nul" is reserved.
  size_t start = path.find_last_of(u"\\/");
  // Without a slash the name starts after a drive prefix. Otherwise "C:nul" would be cut at its
  // colon below and leave only "C".
  start = start == TextView::npos ? (path.size() >= 2 && path[1] == u':' ? 2 : 0) : start + 1;
  TextView name = path.substr(start);
  // With neither a dot nor a colon the search gives npos, and substr then keeps the whole name. A
  // path that ends in a slash has an empty name here, which is not reserved.
  name = name.substr(0, name.find_first_of(u".:"));
  while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
  return IsReservedName(name);
}

}  // namespace

// The data behind FakeFiles and the lookups its methods share. Nothing in here locks, so a caller
// must hold `mutex_` around each use of the maps.
struct FakeFiles::State {
  explicit State(const FakePaths& paths) : paths(paths) {}

  // Held by reference, so the FakePaths object must outlive this one.
  const FakePaths& paths;
  // A path exists exactly when its key is in here; an entry in `details` alone does not make a
  // file. The map must stay sorted, because List and RemovePath walk the neighbouring keys that
  // share a prefix.
  std::map<Text, uint32_t> files;                       // upper full path -> attributes
  std::map<Text, FileDetails> details;                  // upper full path -> what files hold
  std::map<uintptr_t, OpenFind> finds;                  // open searches by handle
  // Handle numbers go up by 4 and are not given out again, so a handle that was closed stays
  // invalid instead of meaning a later search.
  uintptr_t nextFindHandle = 0x20000;
  // A letter that is absent here has no drive. AddNode enters a missing one as a fixed drive.
  std::map<char16_t, DriveType> drives;                 // upper drive letter
  std::map<Text, FileType> devices;                     // upper path or resolved key -> type
  uint64_t deviceReads = 0;
  // Files opened through OpenFile.
  struct OpenFile {
    // A key instead of a pointer: the file is looked up again at each call on the handle.
    Text key;
    uint32_t access = 0;
    uint32_t share = 0;
    // Each handle has its own position, moved by its reads and writes. It may lie beyond the end
    // of the file if another open has truncated it meanwhile.
    uint64_t position = 0;
    bool deleteOnClose = false;  // opened with file_flag::kDeleteOnClose
  };
  std::map<uintptr_t, OpenFile> openFiles;
  // Files whose delete-on-close handle has been closed while other handles to them were open:
  // they go with the last of those, and refuse new opens until then.
  std::set<Text> deletePending;
  uintptr_t nextFileHandle = 0x30000;

  uint32_t Resolve(TextView path, ResolvedPath* result) const {
    return paths.Resolve(path, result);
  }

  // A drive listed as NoRootDirectory or Unknown counts as missing. A test can thus make a drive
  // vanish through SetDriveType while its files stay in the map, and bring it back later.
  bool DriveExists(char16_t drive) const {
    auto it = drives.find(drive);
    return it != drives.end() && it->second != DriveType::NoRootDirectory &&
           it->second != DriveType::Unknown;
  }

  // Tells a missing name in an existing folder from a missing folder. With C:\a as the only
  // folder, C:\a\b gives kFileNotFound and C:\x\y gives kPathNotFound. OpenFile, CreateFolder,
  // Save and MoveFile rely on the difference: they create something only after kFileNotFound.
  uint32_t Attributes(const ResolvedPath& path, uint32_t* attributes) const {
    *attributes = attribute::kInvalid;
    if (!DriveExists(path.drive)) return error::kPathNotFound;
    // A drive's root has no entry in `files`, so it is answered here.
    if (path.parts.empty()) {
      *attributes = attribute::kDirectory;
      return error::kSuccess;
    }
    auto it = files.find(path.Key());
    if (it != files.end()) {
      *attributes = it->second;
      return error::kSuccess;
    }
    ResolvedPath parent = path.Parent();
    // The parent is the root, and the drive was found to exist above.
    if (parent.parts.empty()) return error::kFileNotFound;
    auto folder = files.find(parent.Key());
    // A parent that is a file counts as a missing folder, so C:\f.txt\x gives kPathNotFound.
    if (folder != files.end() && (folder->second & attribute::kDirectory) != 0)
      return error::kFileNotFound;
    return error::kPathNotFound;
  }

  // Creates or replaces one entry and makes the folders above it, so that a test need not add them
  // one at a time. A path that does not resolve is ignored without notice.
  void AddNode(const Text& path, uint32_t attributes) {
    ResolvedPath resolved;
    if (Resolve(path, &resolved) != error::kSuccess) return;
    // A type the test has already given the drive is kept, even one that makes it count as
    // missing.
    if (drives.find(resolved.drive) == drives.end()) drives[resolved.drive] = DriveType::Fixed;
    ResolvedPath ancestor;
    ancestor.drive = resolved.drive;
    // Stops before the last part: for C:\a\b\c.txt it enters C:\a and C:\a\b.
    for (size_t i = 0; i + 1 < resolved.parts.size(); ++i) {
      ancestor.parts.push_back(resolved.parts[i]);
      // emplace leaves an existing folder as it is, so a hidden folder does not lose its
      // attributes when a file is added below it.
      files.emplace(ancestor.Key(), attribute::kDirectory);
      NameNode(ancestor.Key(), resolved.parts[i]);
    }
    // For a bare root, entering the drive was all there was to do.
    if (resolved.parts.empty()) return;
    // Unlike the folders above, the entry itself is overwritten. Its details, such as contents and
    // times, stay.
    files[resolved.Key()] = attributes;
    NameNode(resolved.Key(), resolved.parts.back());
  }

  // What opening `path` leads to when that is no disk file: a device added by a test, a
  // reserved name, or the device namespace (\\.\ other than \\.\X:\..., \\?\ with a reserved
  // name as its first component). Nothing for files, folders and missing paths.
  std::optional<FileType> Device(TextView path) const {
    // The spelling as given comes first, because AddDevice files names that are not drive paths
    // under their upper-cased text.
    if (auto added = devices.find(UpperCase(Text(path))); added != devices.end())
      return added->second;
    ResolvedPath resolved;
    if (Resolve(path, &resolved) == error::kSuccess) {
      // Devices added with a drive path are filed under the resolved key, so other spellings of
      // the same path find them too.
      if (auto added = devices.find(resolved.Key()); added != devices.end()) return added->second;
    }
    // Both prefixes are four characters long with slashes at 0, 1 and 3; only the character at 2
    // tells them apart.
    const bool slashes = path.size() >= 4 && IsSlash(path[0]) && IsSlash(path[1]) &&
                         IsSlash(path[3]);
    if (slashes && path[2] == u'.') {
      const TextView rest = path.substr(4);
      // The slash after the colon decides: \\.\C:\x leads to a file and gives nothing, while
      // \\.\C: is a device.
      const bool drive = rest.size() >= 3 && IsDriveLetter(rest[0]) && rest[1] == u':' &&
                         IsSlash(rest[2]);
      return drive ? std::nullopt : std::optional<FileType>(FileType::Char);
    }
    if (slashes && path[2] == u'?') {
      const TextView rest = path.substr(4);
      // Only the first component counts behind this prefix: \\?\NUL is a device, but \\?\C:\nul is
      // an ordinary file name.
      return IsReservedName(rest.substr(0, rest.find(u'\\'))) ? std::optional<FileType>(FileType::Char)
                                                              : std::nullopt;
    }
    // What is left with two leading slashes is a network path, whose last component is not tested
    // for reserved names.
    if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) return std::nullopt;
    return NamesReservedDevice(path) ? std::optional<FileType>(FileType::Char) : std::nullopt;
  }

  // What CreateFileW for reading finds at `path`: success for an existing file, else the
  // system's code; a folder opens only with FILE_FLAG_BACKUP_SEMANTICS, so it is access denied.
  uint32_t OpenForReading(TextView path, ResolvedPath* resolved) const {
    // `resolved` is filled for the caller, which uses its key to fetch the details after a
    // success.
    uint32_t result = Resolve(path, resolved);
    uint32_t attributes = 0;
    if (result == error::kSuccess) result = Attributes(*resolved, &attributes);
    if (result != error::kSuccess) return result;
    return (attributes & attribute::kDirectory) != 0 ? error::kAccessDenied : error::kSuccess;
  }

  // A name keeps the spelling it was created with, as on the system.
  void NameNode(const Text& key, const Text& name) {
    // operator[] makes the details if there are none, so whatever AddNode enters also has a
    // details node. The first spelling wins: adding C:\FOO after C:\foo still lists "foo".
    FileDetails& node = details[key];
    if (node.name.empty()) node.name = name;
  }

  // An existing file or folder's details, or null.
  FileDetails* ExistingDetails(TextView path) {
    // A drive's root gives null as well, since it has no details. The pointer holds until the
    // entry is erased, so it must be used under the same lock.
    ResolvedPath resolved;
    if (Resolve(path, &resolved) != error::kSuccess || resolved.parts.empty()) return nullptr;
    if (files.find(resolved.Key()) == files.end()) return nullptr;
    return &details[resolved.Key()];
  }

  // The name comes from the caller because "." and ".." describe a folder under a name that is not
  // its own.
  FoundItem ItemOf(const Text& key, uint32_t attributes, Text name) const {
    FoundItem item;
    item.name = std::move(name);
    item.attributes = attributes;
    auto it = details.find(key);
    if (it != details.end()) {
      item.creationTime = it->second.creationTime;
      item.lastWriteTime = it->second.lastWriteTime;
      // Folders keep the default size.
      if ((attributes & attribute::kDirectory) == 0) item.size = it->second.contents.size();
    }
    return item;
  }

  // The items of `folder` that match `pattern`, in the order NTFS lists them: "." and ".."
  // first (not in a drive's root), then by upper-cased name.
  uint32_t List(const ResolvedPath& folder, TextView pattern, std::vector<FoundItem>* items) {
    // Expects `items` to be empty on entry; the final test for "nothing found" depends on it.
    if (!DriveExists(folder.drive)) return error::kPathNotFound;
    const bool root = folder.parts.empty();
    const Text key = folder.Key();
    if (!root) {
      auto it = files.find(key);
      if (it == files.end()) return error::kPathNotFound;
      // The path exists but is a file, which gets a code other than that of a missing folder.
      if ((it->second & attribute::kDirectory) == 0) return error::kDirectoryName;
      auto detail = details.find(key);
      // An injected failure comes before any matching, so it shows whatever the pattern is.
      if (detail != details.end() && detail->second.listingError != 0)
        return detail->second.listingError;
      // The two dot entries pass through the pattern like other names: "*" lists them and "*.txt"
      // does not.
      if (MatchesPattern(pattern, u".")) items->push_back(ItemOf(key, it->second, u"."));
      if (MatchesPattern(pattern, u"..")) {
        const ResolvedPath parent = folder.Parent();
        auto above = files.find(parent.Key());
        // The parent may be a drive's root, which is not in `files`; it is then reported as a
        // plain folder.
        uint32_t attributes = above != files.end() ? above->second : attribute::kDirectory;
        items->push_back(ItemOf(parent.Key(), attributes, u".."));
      }
    }
    const Text prefix = root ? key : key + u'\\';
    // The keys are sorted, so all that lies below the folder forms one run, which ends at the
    // first key without the prefix.
    for (auto it = files.lower_bound(prefix);
         it != files.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      if (it->first.find(u'\\', prefix.size()) != Text::npos) continue;  // deeper down
      auto detail = details.find(it->first);
      // Where no spelling was recorded, the upper-cased end of the key serves as the name.
      Text name = detail != details.end() && !detail->second.name.empty()
                      ? detail->second.name
                      : it->first.substr(prefix.size());
      if (MatchesPattern(pattern, name)) items->push_back(ItemOf(it->first, it->second, name));
    }
    // Success therefore means at least one item, which lets FindFirst read item 0 without a test.
    return items->empty() ? error::kFileNotFound : error::kSuccess;
  }

  // SearchPathW's test of one candidate: any existing file or folder counts.
  bool Exists(const Text& candidate, Text* fullPath) const {
    // `fullPath` is written only when the candidate exists.
    ResolvedPath resolved;
    if (Resolve(candidate, &resolved) != error::kSuccess) return false;
    uint32_t attributes = 0;
    if (Attributes(resolved, &attributes) != error::kSuccess) return false;
    *fullPath = resolved.Display();
    return true;
  }
};

FakeFiles::FakeFiles(const FakePaths& paths, FakeCallCounts& counts)
    : counts_(counts), state_(std::make_unique<State>(paths)) {}
// Defined here, where State is complete; the unique_ptr could not destroy it where State is only
// declared.
FakeFiles::~FakeFiles() = default;

// --- Set-up ---

void FakeFiles::AddFile(const std::u16string& path, uint32_t attributes) {
  std::lock_guard lock(mutex_);
  // The directory bit is what tells a folder from a file everywhere in this class, so AddFile
  // clears it and AddFolder sets it, whatever the caller passed.
  state_->AddNode(path, attributes & ~attribute::kDirectory);
}

void FakeFiles::AddFolder(const std::u16string& path, uint32_t attributes) {
  std::lock_guard lock(mutex_);
  state_->AddNode(path, attributes | attribute::kDirectory);
}

// Removes an entry and, if it is a folder, all that lies below it. A drive's root and missing
// paths are left alone.
void FakeFiles::RemovePath(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  ResolvedPath resolved;
  if (state_->Resolve(path, &resolved) != error::kSuccess || resolved.parts.empty()) return;
  Text key = resolved.Key();
  Text below = key + u'\\';
  auto& files = state_->files;
  // The children need not follow their folder directly. A blank sorts before a backslash, so the
  // order can be C:\A, C:\A B, C:\A\X, and the walk has to pass the sibling to reach the child. It
  // can stop only at a key that no longer starts with `key`.
  for (auto it = files.lower_bound(key); it != files.end();) {
    if (it->first == key || it->first.compare(0, below.size(), below) == 0) {
      // The details go first, because erasing from `files` destroys the key that `it->first`
      // refers to.
      state_->details.erase(it->first);
      it = files.erase(it);
    } else if (it->first.compare(0, key.size(), key) == 0) {
      ++it;  // a sibling that shares the prefix, such as "a b" after "a"
    } else {
      break;
    }
  }
}

void FakeFiles::SetFileContents(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  ResolvedPath resolved;
  if (state_->Resolve(path, &resolved) != error::kSuccess || resolved.parts.empty()) return;
  // An existing file keeps its attributes; only a missing one is added, with its folders.
  if (state_->files.find(resolved.Key()) == state_->files.end())
    state_->AddNode(path, attribute::kArchive);
  state_->details[resolved.Key()].contents = bytes;
}

void FakeFiles::SetFileTimes(const std::u16string& path, uint64_t creationTime,
                             uint64_t lastWriteTime) {
  std::lock_guard lock(mutex_);
  // A missing path is ignored, so the file must be added before its times are set.
  if (FileDetails* node = state_->ExistingDetails(path)) {
    node->creationTime = creationTime;
    node->lastWriteTime = lastWriteTime;
  }
}

void FakeFiles::AddDevice(const std::u16string& path, FileType type) {
  std::lock_guard lock(mutex_);
  ResolvedPath resolved;
  // A drive path also becomes a file entry, so the device shows up in listings and attribute
  // queries. Other names, such as those of pipes, are known only to Device().
  if (path.size() >= 2 && path[1] == u':' && state_->Resolve(path, &resolved) == error::kSuccess &&
      !resolved.parts.empty()) {
    state_->AddNode(path, attribute::kArchive);
    state_->devices[resolved.Key()] = type;
    return;
  }
  state_->devices[UpperCase(path)] = type;
}

// Only Load raises this count. ReadFileBytes refuses a device without counting it.
uint64_t FakeFiles::DeviceReadCount() const {
  std::lock_guard lock(mutex_);
  return state_->deviceReads;
}

void FakeFiles::SetShortcut(const std::u16string& path, const FakeShortcut& data) {
  std::lock_guard lock(mutex_);
  if (state_->ExistingDetails(path) == nullptr) state_->AddNode(path, attribute::kArchive);
  // Looked up a second time because AddNode adds nothing for a path that does not resolve.
  if (FileDetails* node = state_->ExistingDetails(path)) {
    node->shortcut = data;
    // A file given bytes of its own keeps them; any other holds what the shell would write.
    if (node->contents.empty()) node->contents = ShortcutFileBytes(data);
  }
}

// Has an effect only on a folder that exists already, and an error of 0 takes the failure away
// again.
void FakeFiles::SetFolderListingFailure(const std::u16string& folder, uint32_t error) {
  std::lock_guard lock(mutex_);
  if (FileDetails* node = state_->ExistingDetails(folder)) node->listingError = error;
}

// Only GetFileAttributes reports this failure; opening, listing and PathExists ignore it.
void FakeFiles::SetAttributesFailure(const std::u16string& path, uint32_t error) {
  std::lock_guard lock(mutex_);
  if (FileDetails* node = state_->ExistingDetails(path)) node->attributesError = error;
}

// The path is compared by its upper-cased text and not resolved, so only calls that spell it the
// same way, apart from case, will hang.
void FakeFiles::SetAttributesHang(const std::u16string& path) {
  std::lock_guard lock(hangMutex_);
  hungPaths_.push_back(UpperCase(path));
}

// Lets the stuck calls go and waits until they have left the hang, at most `timeoutMs`. False
// means that some were still inside when the time ran out.
bool FakeFiles::ReleaseHungCalls(uint32_t timeoutMs) {
  std::unique_lock lock(hangMutex_);
  hungPaths_.clear();
  hangReleased_.notify_all();
  // The wait gives up `hangMutex_`, which the woken calls need in order to leave. One condition
  // variable serves both directions, so each side tests its own condition again on every wake-up.
  return hangReleased_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return hungCalls_ == 0; });
}

void FakeFiles::SetDriveType(char16_t letter, DriveType type) {
  std::lock_guard lock(mutex_);
  // Replaces the type of a known drive, including one that AddNode entered as fixed.
  state_->drives[ToUpperChar(letter)] = type;
}

// --- Observation ---

size_t FakeFiles::OpenFindCount() const {
  // Rises with each successful FindFirst and falls with FindClose, so a test can check that no
  // search was left open.
  std::lock_guard lock(mutex_);
  return state_->finds.size();
}

// --- FileSystem ---

uint32_t FakeFiles::GetFileAttributes(const std::u16string& path, uint32_t* attributes) {
  {
    // The hang comes before `mutex_` is taken. Waiting with that lock held would stop every other
    // call that needs it.
    std::unique_lock hang(hangMutex_);
    const Text key = UpperCase(path);
    auto isHung = [&] {
      return std::find(hungPaths_.begin(), hungPaths_.end(), key) != hungPaths_.end();
    };
    if (isHung()) {
      ++hungCalls_;
      // The path is searched for again on each wake-up, so a notification meant for the other side
      // does not let the call through.
      hangReleased_.wait(hang, [&] { return !isHung(); });
      --hungCalls_;
      // Wakes ReleaseHungCalls, which waits for the count to reach zero.
      hangReleased_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // A call that hangs is therefore counted only after its release.
  counts_.Count(Call::GetFileAttributes);
  *attributes = attribute::kInvalid;
  // A reserved name answers in any folder, as an archive file does.
  if (NamesReservedDevice(path) && !(path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1]))) {
    *attributes = attribute::kArchive;
    return error::kSuccess;
  }
  ResolvedPath resolved;
  uint32_t result = state_->Resolve(path, &resolved);
  if (result != error::kSuccess) return result;
  result = state_->Attributes(resolved, attributes);
  if (result == error::kSuccess) {
    // The injected code replaces a successful answer only; a missing path keeps its own error. The
    // attributes just stored are withdrawn so that the caller does not see them beside an error.
    if (const FileDetails* node = state_->ExistingDetails(path); node && node->attributesError) {
      *attributes = attribute::kInvalid;
      return node->attributesError;
    }
  }
  return result;
}

// Returns 0 when nothing is found, and otherwise what CopyOut returns, so a buffer that is too
// small yields the size needed.
uint32_t FakeFiles::SearchPath(const std::u16string* searchPath, const std::u16string& name,
                               const std::u16string* extension, char16_t* buffer,
                               uint32_t capacity) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::SearchPath);
  if (name.empty()) return 0;
  Text candidate = name;
  // Only the last component is checked for a dot: "v1.2\tool" still gets the extension, while
  // "tool.exe" does not.
  size_t fileStart = candidate.find_last_of(u"\\/");
  fileStart = fileStart == Text::npos ? 0 : fileStart + 1;
  if (extension != nullptr && candidate.find(u'.', fileStart) == Text::npos)
    candidate += *extension;

  // A rooted name, a name with a drive, or one that starts at "." or ".." is not searched for.
  bool direct = IsSeparator(name[0]) || (name.size() >= 2 && name[1] == u':') ||
                name.starts_with(u".\\") || name.starts_with(u"./") ||
                name.starts_with(u"..\\") || name.starts_with(u"../");
  Text found;
  if (direct) {
    // Tried once, with the extension already appended, and without a look at any search folder.
    if (!state_->Exists(candidate, &found)) return 0;
    return CopyOut(found, buffer, capacity);
  }
  // A null search path means the default folders; an empty one yields no folders and so finds
  // nothing.
  std::vector<Text> folders = searchPath != nullptr ? SplitSkippingEmpty(*searchPath, u';')
                                                    : state_->paths.DefaultSearchFolders();
  for (const Text& folder : folders) {
    if (folder.empty()) continue;
    Text path = folder;
    // "C:\bin" needs a separator before the name, "C:\" already has one.
    if (!IsSeparator(path.back())) path += u'\\';
    path += candidate;
    // The first folder with a match wins, so the order of the list matters.
    if (state_->Exists(path, &found)) return CopyOut(found, buffer, capacity);
  }
  return 0;
}

DriveType FakeFiles::GetDriveType(const std::u16string& root) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::GetDriveType);
  // Only a root names a drive: X:\ or X: (the system adds the missing backslash).
  bool isRoot = root.size() >= 2 && root.size() <= 3 && IsDriveLetter(root[0]) &&
                root[1] == u':' && (root.size() == 2 || IsSeparator(root[2]));
  // A longer path is not cut down to its root: "C:\a" gives NoRootDirectory even if drive C
  // exists.
  if (!isRoot) return DriveType::NoRootDirectory;
  auto it = state_->drives.find(ToUpperChar(root[0]));
  return it == state_->drives.end() ? DriveType::NoRootDirectory : it->second;
}

// Uses only `paths` and none of the maps that `mutex_` protects, so it takes no lock. The same
// goes for the two directory queries below.
uint32_t FakeFiles::GetFullPathName(const std::u16string& path, std::u16string* full) {
  counts_.Count(Call::GetFullPathName);
  return state_->paths.FullPath(path, full);
}

uint32_t FakeFiles::GetSystemDirectory(char16_t* buffer, uint32_t capacity) {
  counts_.Count(Call::GetSystemDirectory);
  const Text path = state_->paths.SystemDirectory();
  // An empty path makes the call fail with 0; CopyOut would return at least 1 for a missing or
  // zero-sized buffer.
  if (path.empty()) return 0;
  return CopyOut(path, buffer, capacity);
}

uint32_t FakeFiles::GetSystemWindowsDirectory(char16_t* buffer, uint32_t capacity) {
  counts_.Count(Call::GetSystemWindowsDirectory);
  const Text path = state_->paths.WindowsDirectory();
  if (path.empty()) return 0;
  return CopyOut(path, buffer, capacity);
}

uint32_t FakeFiles::ReadFileBytes(const std::u16string& path, uint32_t maxBytes,
                                  std::vector<uint8_t>* bytes) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::ReadFileBytes);
  // Cleared before any test, so a failed call does not leave the caller with old bytes.
  bytes->clear();
  // Must come before the file lookup: AddDevice also makes a file entry for a drive path, and that
  // would read as an empty file.
  if (state_->Device(path)) return error::kOpenFailed;  // closed unread, as the system's is
  ResolvedPath resolved;
  if (const uint32_t opened = state_->OpenForReading(path, &resolved); opened != error::kSuccess)
    return opened;
  auto it = state_->details.find(resolved.Key());
  if (it == state_->details.end()) return error::kSuccess;
  const std::vector<uint8_t>& contents = it->second.contents;
  // A longer file is cut without an error: 10 bytes with a maximum of 4 give the first 4 and
  // success.
  bytes->assign(contents.begin(),
                contents.begin() + std::min<size_t>(contents.size(), maxBytes));
  return error::kSuccess;
}

uint32_t FakeFiles::GetFileType(const std::u16string& path, FileType* type) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::GetFileType);
  // The device test goes first here too, or a device added with a drive path would be reported as
  // a disk file.
  if (const std::optional<FileType> device = state_->Device(path)) {
    *type = *device;
    return error::kSuccess;
  }
  ResolvedPath resolved;
  if (const uint32_t opened = state_->OpenForReading(path, &resolved); opened != error::kSuccess)
    return opened;
  *type = FileType::Disk;
  return error::kSuccess;
}

namespace {

// Owns its bytes, so a view keeps showing the file as it was when mapped, even after the file is
// written to or deleted.
class FakeFileView final : public FileView {
 public:
  explicit FakeFileView(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // An empty file has null data and size 0, so callers must go by the size.
  const uint8_t* data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  size_t size() const override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

uint32_t FakeFiles::MapFileReadOnly(const std::u16string& path, std::unique_ptr<FileView>* view) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::MapFileReadOnly);
  // The old view is dropped at once, and after a failure the caller holds null.
  view->reset();
  ResolvedPath resolved;
  if (const uint32_t opened = state_->OpenForReading(path, &resolved); opened != error::kSuccess)
    return opened;
  auto it = state_->details.find(resolved.Key());
  *view = std::make_unique<FakeFileView>(it != state_->details.end() ? it->second.contents
                                                                     : std::vector<uint8_t>());
  return error::kSuccess;
}

// --- FolderListing ---

uint32_t FakeFiles::FindFirst(const std::u16string& pattern, FindHandle* handle,
                              FoundItem* item) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::FindFirstFile);
  *handle = FindHandle{};
  // The last component is the name pattern; the rest names the folder.
  const size_t slash = pattern.find_last_of(u"\\/");
  // The slash stays with the folder: "C:\*" splits into "C:\" and "*", whereas "C:" alone would
  // not name the root. A pattern without a slash searches the current folder.
  const Text folderText = slash == Text::npos ? Text(u".") : pattern.substr(0, slash + 1);
  const Text namePattern = slash == Text::npos ? pattern : pattern.substr(slash + 1);
  // A pattern that ends in a slash names no item to look for.
  if (namePattern.empty()) return error::kFileNotFound;
  ResolvedPath folder;
  if (uint32_t resolved = state_->Resolve(folderText, &folder); resolved != error::kSuccess)
    return resolved;
  OpenFind search;
  if (uint32_t listed = state_->List(folder, namePattern, &search.items);
      listed != error::kSuccess)
    return listed;
  *item = search.items[0];
  // Item 0 has just been returned, so FindNext goes on from the second.
  search.next = 1;
  const uintptr_t value = state_->nextFindHandle;
  state_->nextFindHandle += 4;
  state_->finds.emplace(value, std::move(search));
  handle->value = value;
  return error::kSuccess;
}

uint32_t FakeFiles::FindNext(FindHandle handle, FoundItem* item) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::FindNextFile);
  auto it = state_->finds.find(handle.value);
  if (it == state_->finds.end()) return error::kInvalidHandle;
  OpenFind& search = it->second;
  // The search stays open after its last item and goes on giving this code until FindClose is
  // called.
  if (search.next >= search.items.size()) return error::kNoMoreFiles;
  *item = search.items[search.next++];
  return error::kSuccess;
}

uint32_t FakeFiles::FindClose(FindHandle handle) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::FindClose);
  // erase returns the number of entries removed, so closing a handle twice gives kInvalidHandle
  // the second time.
  return state_->finds.erase(handle.value) == 1 ? error::kSuccess : error::kInvalidHandle;
}

// --- ShellLinks ---

std::unique_ptr<ShellLink> FakeFiles::Load(const std::u16string& path, int32_t* result) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::LoadShellLink);
  // Packs a Win32 code into an HRESULT: 5 becomes 0x80070005, which is negative as a signed
  // number. It is meant for errors only, because 0 would turn into a failure as well.
  auto fromWin32 = [](uint32_t code) {
    return static_cast<int32_t>(0x80070000u | (code & 0xFFFFu));
  };
  // The shell reads a device as it reads a file: a console would keep it waiting.
  if (state_->Device(path)) {
    ++state_->deviceReads;
    *result = hresult::kFail;
    return nullptr;
  }
  ResolvedPath resolved;
  if (const uint32_t code = state_->OpenForReading(path, &resolved); code != error::kSuccess) {
    *result = fromWin32(code);
    return nullptr;
  }
  auto it = state_->details.find(resolved.Key());
  if (it == state_->details.end() || !it->second.shortcut) {
    *result = hresult::kFail;  // no shortcut data: the stream does not parse
    return nullptr;
  }
  // A test can give a shortcut that exists but fails to load; its own code is passed on.
  if (!hresult::Succeeded(it->second.shortcut->loadResult)) {
    *result = it->second.shortcut->loadResult;
    return nullptr;
  }
  *result = hresult::kOk;
  return std::make_unique<FakeShellLink>(*it->second.shortcut);
}

uint32_t FakeFiles::CreateFolder(const std::u16string& path) {
  {
    // AddFolder takes `mutex_` itself, so the checks run in a block that gives the lock up first.
    std::lock_guard lock(mutex_);
    ResolvedPath resolved;
    if (const uint32_t code = state_->Resolve(path, &resolved); code != error::kSuccess)
      return code;
    uint32_t attributes = 0;
    const uint32_t code = state_->Attributes(resolved, &attributes);
    if (code == error::kSuccess) return 183;  // ERROR_ALREADY_EXISTS
    // Only a missing name in an existing folder may be created. Without this test AddFolder would
    // quietly make the missing parents too, which the system's call does not do.
    if (code != error::kFileNotFound) return code;
  }
  AddFolder(path);
  return error::kSuccess;
}

int32_t FakeFiles::Save(const std::u16string& path, const std::u16string& target,
                        const std::u16string& arguments,
                        const std::u16string& workingDirectory) {
  counts_.Count(Call::SaveShellLink);
  auto fromWin32 = [](uint32_t code) {
    return static_cast<int32_t>(0x80070000u | (code & 0xFFFFu));
  };
  {
    // This block ends before SetFileContents and SetShortcut, which lock `mutex_` themselves.
    std::lock_guard lock(mutex_);
    ResolvedPath resolved;
    if (const uint32_t code = state_->Resolve(path, &resolved); code != error::kSuccess)
      return fromWin32(code);
    uint32_t attributes = 0;
    const uint32_t code = state_->Attributes(resolved, &attributes);
    // A shortcut may replace an ordinary file, but not a folder or a read-only file.
    if (code == error::kSuccess &&
        (attributes & (attribute::kDirectory | attribute::kReadOnly)) != 0)
      return hresult::kAccessDenied;
    // A missing parent folder is an error. SetFileContents would otherwise create it.
    if (code != error::kSuccess && code != error::kFileNotFound) return fromWin32(code);
  }
  FakeShortcut data;
  data.rawPath = target;
  data.arguments = arguments;
  data.workingDirectory = workingDirectory;
  // The order matters: SetShortcut writes the bytes only into an empty file, so after it alone an
  // older file would keep its former bytes beside the new shortcut data.
  SetFileContents(path, ShortcutFileBytes(data));  // replaces what a file of that name held
  SetShortcut(path, data);
  return hresult::kOk;
}

// --- What the other parts ask ---

bool FakeFiles::PathExists(const std::u16string& path) const {
  std::lock_guard lock(mutex_);
  ResolvedPath resolved;
  uint32_t attributes = 0;
  return state_->Resolve(path, &resolved) == error::kSuccess &&
         state_->Attributes(resolved, &attributes) == error::kSuccess;
}

// --- FileHandles ---

namespace {

// The attributes SetFileAttributesW and CreateFileW take; the others the system keeps itself.
constexpr uint32_t kSettableAttributes = attribute::kReadOnly | attribute::kHidden |
                                         attribute::kSystem | attribute::kArchive |
                                         attribute::kTemporary | 0x1000 /* OFFLINE */ |
                                         0x2000 /* NOT_CONTENT_INDEXED */;

// Only the generic rights are looked at; a narrower right in the mask counts as neither reading
// nor writing.
bool Reads(uint32_t access) { return (access & file_access::kGenericRead) != 0; }
bool Writes(uint32_t access) { return (access & file_access::kGenericWrite) != 0; }
bool DeletesOnClose(uint32_t attributes) { return (attributes & file_flag::kDeleteOnClose) != 0; }

}  // namespace

// Opens or creates a file in the order: injected failure, path, disposition, read-only, pending
// deletion, sharing. Nothing is changed until all of these have passed, so a refused open leaves
// no new file and truncates none.
uint32_t FakeFiles::OpenFile(const std::u16string& path, uint32_t access, uint32_t share,
                             uint32_t disposition, uint32_t attributes, FileHandle* file) {
  std::lock_guard lock(mutex_);
  // A nonzero result ends the call with that code before any state is touched; the other handle
  // calls begin in the same way.
  if (uint32_t failure = counts_.CountAndCheck(Call::CreateFile)) return failure;
  ResolvedPath resolved;
  if (uint32_t result = state_->Resolve(path, &resolved); result != error::kSuccess) return result;
  if (resolved.parts.empty()) return error::kAccessDenied;  // a drive's root is a folder
  uint32_t existing = 0;
  const uint32_t found = state_->Attributes(resolved, &existing);
  if (found == error::kPathNotFound) return found;
  const bool exists = found == error::kSuccess;
  const Text key = resolved.Key();
  if (exists && (existing & attribute::kDirectory) != 0) return error::kAccessDenied;
  switch (disposition) {
    case file_disposition::kCreateNew:
      if (exists) return error::kFileExists;
      break;
    case file_disposition::kOpenExisting:
      if (!exists) return error::kFileNotFound;
      break;
    case file_disposition::kCreateAlways:
      break;
    // The remaining dispositions of CreateFileW are not modelled and are refused.
    default:
      return error::kInvalidParameter;
  }
  const bool deleteOnClose = DeletesOnClose(attributes);
  // Deleting on close needs the right to delete, which a read-only file denies just as it denies
  // writing.
  if (exists && (existing & attribute::kReadOnly) != 0 && (Writes(access) || deleteOnClose))
    return error::kAccessDenied;
  if (state_->deletePending.count(key) != 0) return error::kAccessDenied;  // STATUS_DELETE_PENDING
  // Sharing is checked both ways against each open handle of the file. If the first opener reads
  // and shares only reading, a second that wants to write fails on the first one's share mode; a
  // second that reads but shares nothing fails too, because the first is reading.
  for (const auto& [handle, other] : state_->openFiles) {
    if (other.key != key) continue;
    // Delete-on-close asks for delete access, which the sharing of both sides must allow.
    const bool conflict = (Reads(access) && (other.share & file_share::kRead) == 0) ||
                          (Writes(access) && (other.share & file_share::kWrite) == 0) ||
                          (deleteOnClose && (other.share & file_share::kDelete) == 0) ||
                          (Reads(other.access) && (share & file_share::kRead) == 0) ||
                          (Writes(other.access) && (share & file_share::kWrite) == 0) ||
                          (other.deleteOnClose && (share & file_share::kDelete) == 0);
    if (conflict) return error::kSharingViolation;
  }
  if (!exists) {
    // The mask drops what is no stored attribute, such as the delete-on-close flag passed in the
    // same argument. Display() supplies the path from which the new entry takes its name.
    state_->AddNode(resolved.Display(), (attributes & kSettableAttributes) | attribute::kArchive);
  } else if (disposition == file_disposition::kCreateAlways) {
    // Truncates the bytes only: the existing file keeps its attributes, times and recorded
    // spelling.
    state_->details[key].contents.clear();
  }
  const uintptr_t handle = state_->nextFileHandle;
  state_->nextFileHandle += 4;
  // The four zero-based fields are key, access, share and a start position of 0, followed by the
  // delete-on-close mark.
  state_->openFiles[handle] = State::OpenFile{key, access, share, 0, deleteOnClose};
  file->value = handle;
  return error::kSuccess;
}

uint32_t FakeFiles::GetFileSize(FileHandle file, uint64_t* size) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::GetFileSize)) return failure;
  auto it = state_->openFiles.find(file.value);
  if (it == state_->openFiles.end()) return error::kInvalidHandle;
  *size = state_->details[it->second.key].contents.size();
  return error::kSuccess;
}

uint32_t FakeFiles::ReadFile(FileHandle file, uint8_t* buffer, uint32_t bytes, uint32_t* read) {
  std::lock_guard lock(mutex_);
  *read = 0;
  if (uint32_t failure = counts_.CountAndCheck(Call::ReadFile)) return failure;
  auto it = state_->openFiles.find(file.value);
  if (it == state_->openFiles.end()) return error::kInvalidHandle;
  if (!Reads(it->second.access)) return error::kAccessDenied;
  const std::vector<uint8_t>& contents = state_->details[it->second.key].contents;
  const uint64_t position = it->second.position;
  // Reading at the end succeeds with `*read` at 0, which is how a caller recognises the end of the
  // file.
  if (position >= contents.size()) return error::kSuccess;
  // Taking the minimum in 64 bits avoids cutting a large remainder; the result is at most `bytes`
  // and so fits 32 bits. With 10 bytes, position 8 and a request for 4, it is 2.
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(bytes, contents.size() - position));
  std::memcpy(buffer, contents.data() + position, count);
  it->second.position += count;
  *read = count;
  return error::kSuccess;
}

// Reads at a given offset, whatever the handle's position, and is counted as one ReadFile call.
uint32_t FakeFiles::ReadFileAt(FileHandle file, uint64_t offset, uint8_t* buffer, uint32_t bytes,
                               uint32_t* read) {
  std::lock_guard lock(mutex_);
  *read = 0;
  if (uint32_t failure = counts_.CountAndCheck(Call::ReadFile)) return failure;  // one call
  auto it = state_->openFiles.find(file.value);
  if (it == state_->openFiles.end()) return error::kInvalidHandle;
  if (!Reads(it->second.access)) return error::kAccessDenied;
  const std::vector<uint8_t>& contents = state_->details[it->second.key].contents;
  if (offset >= contents.size()) return error::kSuccess;  // ERROR_HANDLE_EOF, as a success
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(bytes, contents.size() - offset));
  std::memcpy(buffer, contents.data() + offset, count);
  // The position moves along, so a following ReadFile continues after these bytes. A read at or
  // past the end leaves it where it was.
  it->second.position = offset + count;
  *read = count;
  return error::kSuccess;
}

uint32_t FakeFiles::WriteFile(FileHandle file, const uint8_t* data, uint32_t bytes,
                              uint32_t* written) {
  std::lock_guard lock(mutex_);
  *written = 0;
  if (uint32_t failure = counts_.CountAndCheck(Call::WriteFile)) return failure;
  auto it = state_->openFiles.find(file.value);
  if (it == state_->openFiles.end()) return error::kInvalidHandle;
  if (!Writes(it->second.access)) return error::kAccessDenied;
  std::vector<uint8_t>& contents = state_->details[it->second.key].contents;
  const uint64_t position = it->second.position;
  // The file only grows: 4 bytes at position 8 of a 10-byte file make it 12 long, while a write
  // inside it keeps the length. If the position lies past the end, resize fills the gap with
  // zeros.
  if (contents.size() < position + bytes) contents.resize(position + bytes);
  // An empty write skips the copy, so `data` may then be null.
  if (bytes > 0) std::memcpy(contents.data() + position, data, bytes);
  it->second.position += bytes;
  *written = bytes;
  return error::kSuccess;
}

uint32_t FakeFiles::GetFileTime(FileHandle file, uint64_t* creation, uint64_t* lastAccess,
                                uint64_t* lastWrite) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::GetFileTime)) return failure;
  auto it = state_->openFiles.find(file.value);
  if (it == state_->openFiles.end()) return error::kInvalidHandle;
  const FileDetails& node = state_->details[it->second.key];
  // Each output is optional; a null pointer means the caller does not want that time.
  if (creation != nullptr) *creation = node.creationTime;
  if (lastAccess != nullptr) *lastAccess = node.lastWriteTime;  // no access time is kept
  if (lastWrite != nullptr) *lastWrite = node.lastWriteTime;
  return error::kSuccess;
}

// A null time leaves the stored one unchanged. The access time is accepted but dropped, matching
// GetFileTime, which reports the write time in its place.
uint32_t FakeFiles::SetFileTime(FileHandle file, const uint64_t* creation,
                                const uint64_t* /*lastAccess*/, const uint64_t* lastWrite) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::SetFileTime)) return failure;
  auto it = state_->openFiles.find(file.value);
  if (it == state_->openFiles.end()) return error::kInvalidHandle;
  if (!Writes(it->second.access)) return error::kAccessDenied;
  FileDetails& node = state_->details[it->second.key];
  if (creation != nullptr) node.creationTime = *creation;
  if (lastWrite != nullptr) node.lastWriteTime = *lastWrite;
  return error::kSuccess;
}

uint32_t FakeFiles::CloseFile(FileHandle file) {
  std::lock_guard lock(mutex_);
  // An injected failure leaves the handle open, so it still appears in OpenFileCount and still
  // takes part in sharing checks.
  if (uint32_t failure = counts_.CountAndCheck(Call::CloseFile)) return failure;
  auto it = state_->openFiles.find(file.value);
  if (it == state_->openFiles.end()) return error::kInvalidHandle;
  // A copy, because the entry that holds the key is erased before its last use.
  const Text key = it->second.key;
  // The mark outlives this handle. If A was opened with delete-on-close and B is still open,
  // closing A only marks the file; closing B then removes it.
  if (it->second.deleteOnClose) state_->deletePending.insert(key);
  // Erased before the loop, so that the loop finds only other handles to the file.
  state_->openFiles.erase(it);
  if (state_->deletePending.count(key) == 0) return error::kSuccess;
  for (const auto& [handle, open] : state_->openFiles) {
    if (open.key == key) return error::kSuccess;  // the last handle takes the file with it
  }
  state_->deletePending.erase(key);
  state_->files.erase(key);
  state_->details.erase(key);
  return error::kSuccess;
}

uint32_t FakeFiles::DeleteFile(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::DeleteFile)) return failure;
  ResolvedPath resolved;
  if (uint32_t result = state_->Resolve(path, &resolved); result != error::kSuccess) return result;
  uint32_t attributes = 0;
  if (uint32_t result = state_->Attributes(resolved, &attributes); result != error::kSuccess)
    return result;
  // A read-only file must lose that attribute through SetFileAttributes before it can be deleted.
  // Folders are not deleted here at all.
  if ((attributes & (attribute::kDirectory | attribute::kReadOnly)) != 0)
    return error::kAccessDenied;
  const Text key = resolved.Key();
  if (state_->deletePending.count(key) != 0) return error::kAccessDenied;  // going already
  // One handle that does not share deletion is enough to refuse. If all of them share it, the
  // entry leaves the maps at once.
  for (const auto& [handle, open] : state_->openFiles) {
    if (open.key == key && (open.share & file_share::kDelete) == 0)
      return error::kSharingViolation;
  }
  state_->files.erase(key);
  state_->details.erase(key);
  return error::kSuccess;
}

uint32_t FakeFiles::MoveFile(const std::u16string& from, const std::u16string& to) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::MoveFile)) return failure;
  ResolvedPath source;
  if (uint32_t result = state_->Resolve(from, &source); result != error::kSuccess) return result;
  uint32_t attributes = 0;
  if (uint32_t result = state_->Attributes(source, &attributes); result != error::kSuccess)
    return result;
  if ((attributes & attribute::kDirectory) != 0) return error::kAccessDenied;  // files only here
  ResolvedPath target;
  if (uint32_t result = state_->Resolve(to, &target); result != error::kSuccess) return result;
  uint32_t existing = 0;
  const uint32_t found = state_->Attributes(target, &existing);
  // An existing target is not replaced, be it a file or a folder.
  if (found == error::kSuccess) return error::kAlreadyExists;
  // The target's folder must exist already; AddNode below would otherwise create it.
  if (found != error::kFileNotFound) return found;
  const Text key = source.Key();
  if (state_->deletePending.count(key) != 0) return error::kAccessDenied;  // going already
  for (const auto& [handle, open] : state_->openFiles) {
    if (open.key == key && (open.share & file_share::kDelete) == 0)
      return error::kSharingViolation;
  }
  // Copied out before the source is erased, so that contents, times and shortcut move with the
  // file.
  FileDetails details = state_->details[key];
  state_->files.erase(key);
  state_->details.erase(key);
  state_->AddNode(target.Display(), attributes);
  // The copied details still carry the old name, and listings report that name, so it is replaced
  // by the target's.
  details.name = target.parts.back();
  state_->details[target.Key()] = std::move(details);
  return error::kSuccess;
}

uint32_t FakeFiles::SetFileAttributes(const std::u16string& path, uint32_t attributes) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::SetFileAttributes)) return failure;
  ResolvedPath resolved;
  if (uint32_t result = state_->Resolve(path, &resolved); result != error::kSuccess) return result;
  uint32_t existing = 0;
  if (uint32_t result = state_->Attributes(resolved, &existing); result != error::kSuccess)
    return result;
  // A root has no entry to change, so the call succeeds without storing anything.
  if (resolved.parts.empty()) return error::kSuccess;
  // These two bits say what the entry is and cannot be changed by the caller. Losing the directory
  // bit would turn a folder into a file.
  const uint32_t kept = existing & (attribute::kDirectory | attribute::kReparsePoint);
  uint32_t stored = (attributes & kSettableAttributes) | kept;
  // Passing kNormal for a plain file arrives here as 0, because the mask does not include it, and
  // is stored as kNormal again.
  if (stored == 0) stored = attribute::kNormal;  // a file with no attribute reads as NORMAL
  state_->files[resolved.Key()] = stored;
  return error::kSuccess;
}

// Counts handles and not files: a file opened twice counts as two until both are closed.
size_t FakeFiles::OpenFileCount() const {
  std::lock_guard lock(mutex_);
  return state_->openFiles.size();
}

// Lets a test look at the bytes without opening the file, so neither call counts nor sharing rules
// come into play. `bytes` is untouched when the path is missing.
bool FakeFiles::FileContentsOf(const std::u16string& path, std::vector<uint8_t>* bytes) const {
  std::lock_guard lock(mutex_);
  ResolvedPath resolved;
  if (state_->Resolve(path, &resolved) != error::kSuccess) return false;
  if (state_->files.find(resolved.Key()) == state_->files.end()) return false;
  auto it = state_->details.find(resolved.Key());
  *bytes = it != state_->details.end() ? it->second.contents : std::vector<uint8_t>();
  return true;
}

bool FakeFiles::FileTimesOf(const std::u16string& path, uint64_t* creationTime,
                            uint64_t* lastWriteTime) const {
  std::lock_guard lock(mutex_);
  ResolvedPath resolved;
  if (state_->Resolve(path, &resolved) != error::kSuccess) return false;
  // Only `files` decides whether the path exists; on false both outputs keep their old values.
  if (state_->files.find(resolved.Key()) == state_->files.end()) return false;
  auto it = state_->details.find(resolved.Key());
  *creationTime = it != state_->details.end() ? it->second.creationTime : 0;
  *lastWriteTime = it != state_->details.end() ? it->second.lastWriteTime : 0;
  return true;
}

}  // namespace wisp::platform::fake
