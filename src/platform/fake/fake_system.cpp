#include "platform/fake/fake_system.h"

#include "platform/fake/fake_hive_loading.h"
#include "platform/fake/fake_service_manager.h"
#include "platform/fake/fake_task_scheduler.h"
#include "platform/fake/fake_trust.h"
#include "platform/fake/fake_threading.h"
#include "platform/fake/fake_xml.h"
#include "platform/registry_value_rules.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

namespace wisp::platform::fake {

namespace {

using Text = std::u16string;
using TextView = std::u16string_view;

// Names and paths are keyed by their upper-cased form, as the system compares them.
Text Upper(TextView text) {
  Text result(text);
  for (char16_t& c : result) c = FakeSystem::ToUpperChar(c);
  return result;
}

bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

char16_t UpperLetter(char16_t c) { return FakeSystem::ToUpperChar(c); }

// Characters that no file or folder name may hold.
bool IsInvalidNameCharacter(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' ||
         c == u'*' || c == u':';
}

constexpr uint32_t kBadNetPath = 53;  // ERROR_BAD_NETPATH
constexpr int32_t kHresultFileNotFound = static_cast<int32_t>(0x80070002u);

// A path after the system's normalisation: the drive letter and the folder names below its
// root, with the spelling the caller used.
struct ResolvedPath {
  char16_t drive = 0;
  std::vector<Text> parts;

  Text Display() const {
    Text result{drive, u':', u'\\'};
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i != 0) result += u'\\';
      result += parts[i];
    }
    return result;
  }
  Text Key() const { return Upper(Display()); }
  ResolvedPath Parent() const {
    ResolvedPath parent = *this;
    if (!parent.parts.empty()) parent.parts.pop_back();
    return parent;
  }
};

std::vector<Text> SplitPath(TextView text) {
  std::vector<Text> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !IsSlash(text[end])) ++end;
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Applies one component the way the system's full-path builder does.
void AppendComponent(std::vector<Text>& parts, const Text& part) {
  if (part.empty() || part == u".") return;
  if (part == u"..") {
    if (!parts.empty()) parts.pop_back();
    return;
  }
  parts.push_back(part);
}

struct RegistryValue {
  Text name;  // as it was created
  uint32_t type = reg_type::kNone;
  std::vector<uint8_t> data;
};

struct RegistryKeyNode {
  Text name;                          // the last component, as it was created
  std::vector<RegistryValue> values;  // in creation order, as the system enumerates them
  uint32_t openError = 0;             // injected failure of RegOpenKeyExW
  uint32_t enumError = 0;             // injected failure of RegEnumValueW ...
  uint32_t enumErrorIndex = 0;        // ... from this index on

  RegistryValue* Find(TextView valueName) {
    const Text wanted = Upper(valueName);
    for (RegistryValue& value : values) {
      if (Upper(value.name) == wanted) return &value;
    }
    return nullptr;
  }
  const RegistryValue* Find(TextView valueName) const {
    return const_cast<RegistryKeyNode*>(this)->Find(valueName);
  }
};

// Registry key names may hold '/'; only '\' separates them.
std::vector<Text> SplitKeyPath(TextView path) {
  std::vector<Text> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == TextView::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

constexpr uint32_t kKeyDeleted = 1018;  // ERROR_KEY_DELETED

// The UTF-16 text of string data, up to its first NUL.
Text StringOfBytes(const std::vector<uint8_t>& data) {
  Text text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
  size_t nul = text.find(u'\0');
  if (nul != Text::npos) text.resize(nul);
  return text;
}

std::vector<uint8_t> BytesOfString(const Text& text) {
  std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

uint32_t CopyOut(const Text& text, char16_t* buffer, uint32_t capacity) {
  auto length = static_cast<uint32_t>(text.size());
  if (buffer == nullptr || length >= capacity) return length + 1;
  std::memcpy(buffer, text.data(), text.size() * 2);
  buffer[length] = u'\0';
  return length;
}

}  // namespace

// What a file or folder holds beyond its attributes.
struct FileDetails {
  Text name;  // the last component as it was first created; listings report it
  std::vector<uint8_t> contents;
  uint64_t creationTime = 0;
  uint64_t lastWriteTime = 0;
  std::optional<FakeShortcut> shortcut;
  uint32_t listingError = 0;     // injected failure of FindFirstFileExW in this folder
  uint32_t attributesError = 0;  // injected failure of GetFileAttributesW of this path
};

// An open search: the items it matched, taken when it started, and the next one to return.
struct OpenFind {
  std::vector<FoundItem> items;
  size_t next = 0;
};

// FindFirstFileExW's name match: '*' any run of characters, '?' one character, case ignored.
bool MatchesPattern(TextView pattern, TextView name) {
  if (pattern == u"*.*") pattern = u"*";
  size_t p = 0, n = 0, starP = TextView::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' ||
                FakeSystem::ToUpperChar(pattern[p]) == FakeSystem::ToUpperChar(name[n]))) {
      ++p;
      ++n;
    } else if (starP != TextView::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

struct FakeSystem::State {
  std::map<Text, std::pair<Text, Text>> environment;  // upper name -> (name, value)
  std::map<Text, uint32_t> files;                       // upper full path -> attributes
  std::map<Text, FileDetails> details;                  // upper full path -> what files hold
  std::map<uintptr_t, OpenFind> finds;                  // open searches by handle
  uintptr_t nextFindHandle = 0x20000;
  std::map<char16_t, DriveType> drives;                 // upper drive letter
  Text systemDirectory;
  Text windowsDirectory;
  Text currentDirectory;
  Text applicationDirectory;
  std::vector<std::pair<Guid, Text>> knownFolders;
  std::map<uint32_t, Text> messages;
  std::map<uint32_t, Text> defaultLanguageMessages;  // answered for language 0 only
  std::map<std::pair<uintptr_t, Text>, RegistryKeyNode> registry;  // (root, upper subkey)
  // Keys opened through OpenKey: handle -> (root, upper subkey).
  std::map<uintptr_t, std::pair<uintptr_t, Text>> openKeys;
  uintptr_t nextKeyHandle = 0x10000;

  // --- environment ---
  const Text* Variable(TextView name) const {
    auto it = environment.find(Upper(name));
    return it == environment.end() ? nullptr : &it->second.second;
  }

  // ExpandEnvironmentStringsW's scan: a reference to an undefined name is copied with its
  // opening '%', and the scan goes on at its closing '%', which may open the next reference.
  Text Expand(TextView text) const {
    Text out;
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] != u'%') {
        out += text[i++];
        continue;
      }
      size_t close = text.find(u'%', i + 1);
      if (close == TextView::npos) {
        out.append(text.substr(i));
        break;
      }
      TextView name = text.substr(i + 1, close - i - 1);
      const Text* value = name.empty() ? nullptr : Variable(name);
      if (value != nullptr) {
        out += *value;
        i = close + 1;
      } else {
        out.append(text.substr(i, close - i));
        i = close;
      }
    }
    return out;
  }

  // --- files ---
  // Resolves `path` as GetFullPathNameW would. Returns the error code for paths that cannot
  // name a file at all.
  uint32_t Resolve(TextView path, ResolvedPath* result) const {
    if (path.empty()) return error::kPathNotFound;
    if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) return kBadNetPath;
    ResolvedPath current;
    bool haveCurrent = currentDirectory.size() >= 2 && currentDirectory[1] == u':';
    if (haveCurrent) {
      current.drive = UpperLetter(currentDirectory[0]);
      for (const Text& part : SplitPath(TextView(currentDirectory).substr(2)))
        AppendComponent(current.parts, part);
    }
    TextView rest;
    if (path.size() >= 2 && path[1] == u':' && IsDriveLetter(path[0])) {
      result->drive = UpperLetter(path[0]);
      rest = path.substr(2);
      if (rest.empty() || !IsSlash(rest[0])) {
        if (haveCurrent && current.drive == result->drive) result->parts = current.parts;
      }
    } else {
      if (!haveCurrent) return error::kPathNotFound;
      result->drive = current.drive;
      rest = path;
      if (!IsSlash(rest[0])) result->parts = current.parts;
    }
    std::vector<Text> parts = SplitPath(rest);
    for (const Text& part : parts) {
      for (char16_t c : part)
        if (IsInvalidNameCharacter(c)) return error::kInvalidName;
    }
    // Trailing dots and spaces of the last component are dropped, as the system does.
    for (size_t i = parts.size(); i-- > 0;) {
      if (parts[i].empty()) continue;
      Text& last = parts[i];
      if (last != u"." && last != u"..") {
        while (!last.empty() && (last.back() == u'.' || last.back() == u' ')) last.pop_back();
      }
      break;
    }
    for (const Text& part : parts) AppendComponent(result->parts, part);
    return error::kSuccess;
  }

  bool DriveExists(char16_t drive) const {
    auto it = drives.find(drive);
    return it != drives.end() && it->second != DriveType::NoRootDirectory &&
           it->second != DriveType::Unknown;
  }

  uint32_t Attributes(const ResolvedPath& path, uint32_t* attributes) const {
    *attributes = attribute::kInvalid;
    if (!DriveExists(path.drive)) return error::kPathNotFound;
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
    if (parent.parts.empty()) return error::kFileNotFound;
    auto folder = files.find(parent.Key());
    if (folder != files.end() && (folder->second & attribute::kDirectory) != 0)
      return error::kFileNotFound;
    return error::kPathNotFound;
  }

  void AddNode(const Text& path, uint32_t attributes) {
    ResolvedPath resolved;
    if (Resolve(path, &resolved) != error::kSuccess) return;
    if (drives.find(resolved.drive) == drives.end()) drives[resolved.drive] = DriveType::Fixed;
    ResolvedPath ancestor;
    ancestor.drive = resolved.drive;
    for (size_t i = 0; i + 1 < resolved.parts.size(); ++i) {
      ancestor.parts.push_back(resolved.parts[i]);
      files.emplace(ancestor.Key(), attribute::kDirectory);
      NameNode(ancestor.Key(), resolved.parts[i]);
    }
    if (resolved.parts.empty()) return;
    files[resolved.Key()] = attributes;
    NameNode(resolved.Key(), resolved.parts.back());
  }

  // A name keeps the spelling it was created with, as on the system.
  void NameNode(const Text& key, const Text& name) {
    FileDetails& node = details[key];
    if (node.name.empty()) node.name = name;
  }

  // An existing file or folder's details, or null.
  FileDetails* ExistingDetails(TextView path) {
    ResolvedPath resolved;
    if (Resolve(path, &resolved) != error::kSuccess || resolved.parts.empty()) return nullptr;
    if (files.find(resolved.Key()) == files.end()) return nullptr;
    return &details[resolved.Key()];
  }

  FoundItem ItemOf(const Text& key, uint32_t attributes, Text name) const {
    FoundItem item;
    item.name = std::move(name);
    item.attributes = attributes;
    auto it = details.find(key);
    if (it != details.end()) {
      item.creationTime = it->second.creationTime;
      item.lastWriteTime = it->second.lastWriteTime;
      if ((attributes & attribute::kDirectory) == 0) item.size = it->second.contents.size();
    }
    return item;
  }

  // The items of `folder` that match `pattern`, in the order NTFS lists them: "." and ".."
  // first (not in a drive's root), then by upper-cased name.
  uint32_t List(const ResolvedPath& folder, TextView pattern, std::vector<FoundItem>* items) {
    if (!DriveExists(folder.drive)) return error::kPathNotFound;
    const bool root = folder.parts.empty();
    const Text key = folder.Key();
    if (!root) {
      auto it = files.find(key);
      if (it == files.end()) return error::kPathNotFound;
      if ((it->second & attribute::kDirectory) == 0) return error::kDirectoryName;
      auto detail = details.find(key);
      if (detail != details.end() && detail->second.listingError != 0)
        return detail->second.listingError;
      if (MatchesPattern(pattern, u".")) items->push_back(ItemOf(key, it->second, u"."));
      if (MatchesPattern(pattern, u"..")) {
        const ResolvedPath parent = folder.Parent();
        auto above = files.find(parent.Key());
        uint32_t attributes = above != files.end() ? above->second : attribute::kDirectory;
        items->push_back(ItemOf(parent.Key(), attributes, u".."));
      }
    }
    const Text prefix = root ? key : key + u'\\';
    for (auto it = files.lower_bound(prefix);
         it != files.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      if (it->first.find(u'\\', prefix.size()) != Text::npos) continue;  // deeper down
      auto detail = details.find(it->first);
      Text name = detail != details.end() && !detail->second.name.empty()
                      ? detail->second.name
                      : it->first.substr(prefix.size());
      if (MatchesPattern(pattern, name)) items->push_back(ItemOf(it->first, it->second, name));
    }
    return items->empty() ? error::kFileNotFound : error::kSuccess;
  }

  // SearchPathW's test of one candidate: any existing file or folder counts.
  bool Exists(const Text& candidate, Text* fullPath) const {
    ResolvedPath resolved;
    if (Resolve(candidate, &resolved) != error::kSuccess) return false;
    uint32_t attributes = 0;
    if (Attributes(resolved, &attributes) != error::kSuccess) return false;
    *fullPath = resolved.Display();
    return true;
  }

  std::vector<Text> DefaultSearchFolders() const {
    std::vector<Text> folders{applicationDirectory, systemDirectory, windowsDirectory,
                              currentDirectory};
    if (const Text* path = Variable(u"PATH")) {
      for (const Text& folder : SplitList(*path)) folders.push_back(folder);
    }
    return folders;
  }

  static std::vector<Text> SplitList(const Text& list) {
    std::vector<Text> items;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(u';', start);
      if (end == Text::npos) end = list.size();
      if (end > start) items.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return items;
  }

  // --- registry ---
  static Text KeyPath(TextView subKey) {
    Text key;
    for (const Text& part : SplitKeyPath(subKey)) {
      if (!key.empty()) key += u'\\';
      key += Upper(part);
    }
    return key;
  }

  static bool IsRoot(RegistryKey key) { return key == kCurrentUser || key == kLocalMachine; }

  RegistryKeyNode& CreateKey(RegistryKey root, TextView subKey) {
    Text upper;
    registry[{root.value, Text()}];
    for (const Text& part : SplitKeyPath(subKey)) {
      if (!upper.empty()) upper += u'\\';
      upper += Upper(part);
      RegistryKeyNode& node = registry[{root.value, upper}];
      if (node.name.empty()) node.name = part;
    }
    return registry[{root.value, upper}];
  }

  // The root and upper-cased path that `key` + `subKey` names: error::kInvalidHandle for a
  // key that is neither a root nor open, kKeyDeleted for an open key that was deleted.
  uint32_t Locate(RegistryKey key, TextView subKey, std::pair<uintptr_t, Text>* where) const {
    Text base;
    uintptr_t root = key.value;
    if (!IsRoot(key)) {
      auto open = openKeys.find(key.value);
      if (open == openKeys.end()) return error::kInvalidHandle;
      root = open->second.first;
      base = open->second.second;
      if (!base.empty() && registry.find(open->second) == registry.end()) return kKeyDeleted;
    }
    Text rest = KeyPath(subKey);
    if (!base.empty() && !rest.empty()) base += u'\\';
    *where = {root, base + rest};
    return error::kSuccess;
  }

  const RegistryKeyNode* FindKey(const std::pair<uintptr_t, Text>& where) const {
    auto it = registry.find(where);
    if (it != registry.end()) return &it->second;
    static const RegistryKeyNode kEmptyRoot;
    return where.second.empty() ? &kEmptyRoot : nullptr;  // the roots always exist
  }

  const RegistryKeyNode* FindKey(RegistryKey root, TextView subKey) const {
    return FindKey({root.value, KeyPath(subKey)});
  }

  // The direct subkeys of `where`, in the system's order (sorted by upper-cased name).
  std::vector<const RegistryKeyNode*> SubKeys(const std::pair<uintptr_t, Text>& where) const {
    std::vector<const RegistryKeyNode*> children;
    const Text prefix = where.second.empty() ? Text() : where.second + u'\\';
    for (auto it = registry.lower_bound({where.first, prefix});
         it != registry.end() && it->first.first == where.first; ++it) {
      const Text& path = it->first.second;
      if (path.compare(0, prefix.size(), prefix) != 0) break;
      if (path.size() > prefix.size() && path.find(u'\\', prefix.size()) == Text::npos)
        children.push_back(&it->second);
    }
    return children;
  }
};

FakeSystem::FakeSystem()
    : taskScheduler_(std::make_unique<FakeTaskScheduler>()),
      xml_(std::make_unique<FakeXmlDocuments>(*this)),
      serviceManager_(std::make_unique<FakeServiceManager>()),
      indirectStrings_(std::make_unique<FakeIndirectStrings>()),
      trust_(std::make_unique<FakeTrust>(*this)),
      threading_(std::make_unique<FakeThreading>()),
      hiveLoading_(std::make_unique<FakeHiveLoading>(*this)),
      state_(std::make_unique<State>()) {}
FakeSystem::~FakeSystem() = default;

Services FakeSystem::services() {
  Services result;
  result.text = this;
  result.environment = this;
  result.files = this;
  result.messages = this;
  result.shell = this;
  result.registry = this;
  result.folders = this;
  result.shellLinks = this;
  result.taskScheduler = taskScheduler_.get();
  result.xml = xml_.get();
  result.serviceManager = serviceManager_.get();
  result.indirectStrings = indirectStrings_.get();
  result.trust = trust_.get();
  result.threading = threading_.get();
  result.hiveLoading = hiveLoading_.get();
  return result;
}

void FakeSystem::Count(Call call) { ++counts_[static_cast<size_t>(call)]; }

// --- Set-up ---

void FakeSystem::SetEnvironmentVariable(const std::u16string& name, const std::u16string& value) {
  std::lock_guard lock(mutex_);
  state_->environment[Upper(name)] = {name, value};
}

void FakeSystem::RemoveEnvironmentVariable(const std::u16string& name) {
  std::lock_guard lock(mutex_);
  state_->environment.erase(Upper(name));
}

void FakeSystem::AddFile(const std::u16string& path, uint32_t attributes) {
  std::lock_guard lock(mutex_);
  state_->AddNode(path, attributes & ~attribute::kDirectory);
}

void FakeSystem::AddFolder(const std::u16string& path, uint32_t attributes) {
  std::lock_guard lock(mutex_);
  state_->AddNode(path, attributes | attribute::kDirectory);
}

void FakeSystem::RemovePath(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  ResolvedPath resolved;
  if (state_->Resolve(path, &resolved) != error::kSuccess || resolved.parts.empty()) return;
  Text key = resolved.Key();
  Text below = key + u'\\';
  auto& files = state_->files;
  for (auto it = files.lower_bound(key); it != files.end();) {
    if (it->first == key || it->first.compare(0, below.size(), below) == 0) {
      state_->details.erase(it->first);
      it = files.erase(it);
    } else if (it->first.compare(0, key.size(), key) == 0) {
      ++it;  // a sibling that shares the prefix, such as "a b" after "a"
    } else {
      break;
    }
  }
}

void FakeSystem::SetFileContents(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  ResolvedPath resolved;
  if (state_->Resolve(path, &resolved) != error::kSuccess || resolved.parts.empty()) return;
  if (state_->files.find(resolved.Key()) == state_->files.end())
    state_->AddNode(path, attribute::kArchive);
  state_->details[resolved.Key()].contents = bytes;
}

void FakeSystem::SetFileTimes(const std::u16string& path, uint64_t creationTime,
                              uint64_t lastWriteTime) {
  std::lock_guard lock(mutex_);
  if (FileDetails* node = state_->ExistingDetails(path)) {
    node->creationTime = creationTime;
    node->lastWriteTime = lastWriteTime;
  }
}

void FakeSystem::SetShortcut(const std::u16string& path, const FakeShortcut& data) {
  std::lock_guard lock(mutex_);
  if (state_->ExistingDetails(path) == nullptr) state_->AddNode(path, attribute::kArchive);
  if (FileDetails* node = state_->ExistingDetails(path)) node->shortcut = data;
}

void FakeSystem::SetFolderListingFailure(const std::u16string& folder, uint32_t error) {
  std::lock_guard lock(mutex_);
  if (FileDetails* node = state_->ExistingDetails(folder)) node->listingError = error;
}

void FakeSystem::SetAttributesFailure(const std::u16string& path, uint32_t error) {
  std::lock_guard lock(mutex_);
  if (FileDetails* node = state_->ExistingDetails(path)) node->attributesError = error;
}

void FakeSystem::SetAttributesHang(const std::u16string& path) {
  std::lock_guard lock(hangMutex_);
  hungPaths_.push_back(Upper(path));
}

bool FakeSystem::ReleaseHungCalls(uint32_t timeoutMs) {
  std::unique_lock lock(hangMutex_);
  hungPaths_.clear();
  hangReleased_.notify_all();
  return hangReleased_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return hungCalls_ == 0; });
}

void FakeSystem::SetDefaultLanguageMessage(uint32_t code, const std::u16string& text) {
  std::lock_guard lock(mutex_);
  state_->defaultLanguageMessages[code] = text;
}

void FakeSystem::SetDriveType(char16_t letter, DriveType type) {
  std::lock_guard lock(mutex_);
  state_->drives[UpperLetter(letter)] = type;
}

void FakeSystem::SetSystemDirectory(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  state_->systemDirectory = path;
}

void FakeSystem::SetWindowsDirectory(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  state_->windowsDirectory = path;
}

void FakeSystem::SetCurrentDirectory(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  state_->currentDirectory = path;
}

void FakeSystem::SetApplicationDirectory(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  state_->applicationDirectory = path;
}

void FakeSystem::SetKnownFolder(const Guid& id, const std::u16string& path) {
  std::lock_guard lock(mutex_);
  for (auto& [known, value] : state_->knownFolders) {
    if (known == id) {
      value = path;
      return;
    }
  }
  state_->knownFolders.emplace_back(id, path);
}

void FakeSystem::SetMessage(uint32_t code, const std::u16string& text) {
  std::lock_guard lock(mutex_);
  state_->messages[code] = text;
}

void FakeSystem::SetRegistryValue(RegistryKey root, const std::u16string& subKey,
                                  const std::u16string& valueName, uint32_t type,
                                  const std::vector<uint8_t>& data) {
  std::lock_guard lock(mutex_);
  if (!State::IsRoot(root)) return;
  RegistryKeyNode& node = state_->CreateKey(root, subKey);
  if (RegistryValue* existing = node.Find(valueName)) {
    existing->type = type;
    existing->data = data;
  } else {
    node.values.push_back(RegistryValue{valueName, type, data});
  }
}

void FakeSystem::SetRegistryString(RegistryKey root, const std::u16string& subKey,
                                   const std::u16string& valueName, const std::u16string& text,
                                   uint32_t type) {
  SetRegistryValue(root, subKey, valueName, type, BytesOfString(text));
}

void FakeSystem::SetRegistryDword(RegistryKey root, const std::u16string& subKey,
                                  const std::u16string& valueName, uint32_t value) {
  std::vector<uint8_t> data(4);
  std::memcpy(data.data(), &value, 4);
  SetRegistryValue(root, subKey, valueName, reg_type::kDword, data);
}

void FakeSystem::CreateRegistryKey(RegistryKey root, const std::u16string& subKey) {
  std::lock_guard lock(mutex_);
  if (State::IsRoot(root)) state_->CreateKey(root, subKey);
}

void FakeSystem::DeleteRegistryKey(RegistryKey root, const std::u16string& subKey) {
  std::lock_guard lock(mutex_);
  Text path = State::KeyPath(subKey);
  if (path.empty()) return;  // a root cannot be deleted
  Text below = path + u'\\';
  auto& registry = state_->registry;
  for (auto it = registry.begin(); it != registry.end();) {
    const auto& [keyRoot, keyPath] = it->first;
    bool inside = keyRoot == root.value &&
                  (keyPath == path || keyPath.compare(0, below.size(), below) == 0);
    it = inside ? registry.erase(it) : std::next(it);
  }
}

// --- Observation ---

uint64_t FakeSystem::CallCount(Call call) const {
  std::lock_guard lock(mutex_);
  return counts_[static_cast<size_t>(call)];
}

uint64_t FakeSystem::FileSystemCallCount() const {
  std::lock_guard lock(mutex_);
  return counts_[static_cast<size_t>(Call::GetFileAttributes)] +
         counts_[static_cast<size_t>(Call::SearchPath)] +
         counts_[static_cast<size_t>(Call::GetDriveType)];
}

void FakeSystem::ResetCallCounts() {
  std::lock_guard lock(mutex_);
  counts_.fill(0);
}

// --- TextServices ---

void FakeSystem::LowerCase(char16_t* text, size_t length) {
  std::lock_guard lock(mutex_);
  Count(Call::LowerCase);
  for (size_t i = 0; i < length; ++i) text[i] = ToLowerChar(text[i]);
}

int FakeSystem::CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) {
  std::lock_guard lock(mutex_);
  Count(Call::CompareOrdinalIgnoreCase);
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    char16_t x = ToUpperChar(a[i]);
    char16_t y = ToUpperChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// --- Environment ---

uint32_t FakeSystem::ExpandEnvironmentStrings(const std::u16string& text, char16_t* buffer,
                                              uint32_t capacity) {
  std::lock_guard lock(mutex_);
  Count(Call::ExpandEnvironmentStrings);
  Text expanded = state_->Expand(text);
  auto needed = static_cast<uint32_t>(expanded.size() + 1);
  if (buffer != nullptr && needed <= capacity) {
    std::memcpy(buffer, expanded.data(), expanded.size() * 2);
    buffer[expanded.size()] = u'\0';
  }
  return needed;
}

// --- FileSystem ---

uint32_t FakeSystem::GetFileAttributes(const std::u16string& path, uint32_t* attributes) {
  {
    std::unique_lock hang(hangMutex_);
    const Text key = Upper(path);
    auto isHung = [&] {
      return std::find(hungPaths_.begin(), hungPaths_.end(), key) != hungPaths_.end();
    };
    if (isHung()) {
      ++hungCalls_;
      hangReleased_.wait(hang, [&] { return !isHung(); });
      --hungCalls_;
      hangReleased_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  Count(Call::GetFileAttributes);
  *attributes = attribute::kInvalid;
  ResolvedPath resolved;
  uint32_t result = state_->Resolve(path, &resolved);
  if (result != error::kSuccess) return result;
  result = state_->Attributes(resolved, attributes);
  if (result == error::kSuccess) {
    if (const FileDetails* node = state_->ExistingDetails(path); node && node->attributesError) {
      *attributes = attribute::kInvalid;
      return node->attributesError;
    }
  }
  return result;
}

uint32_t FakeSystem::SearchPath(const std::u16string* searchPath, const std::u16string& name,
                                const std::u16string* extension, char16_t* buffer,
                                uint32_t capacity) {
  std::lock_guard lock(mutex_);
  Count(Call::SearchPath);
  if (name.empty()) return 0;
  Text candidate = name;
  size_t fileStart = candidate.find_last_of(u"\\/");
  fileStart = fileStart == Text::npos ? 0 : fileStart + 1;
  if (extension != nullptr && candidate.find(u'.', fileStart) == Text::npos)
    candidate += *extension;

  // A rooted name, a name with a drive, or one that starts at "." or ".." is not searched for.
  bool direct = IsSlash(name[0]) || (name.size() >= 2 && name[1] == u':') ||
                name.starts_with(u".\\") || name.starts_with(u"./") ||
                name.starts_with(u"..\\") || name.starts_with(u"../");
  Text found;
  if (direct) {
    if (!state_->Exists(candidate, &found)) return 0;
    return CopyOut(found, buffer, capacity);
  }
  std::vector<Text> folders =
      searchPath != nullptr ? State::SplitList(*searchPath) : state_->DefaultSearchFolders();
  for (const Text& folder : folders) {
    if (folder.empty()) continue;
    Text path = folder;
    if (!IsSlash(path.back())) path += u'\\';
    path += candidate;
    if (state_->Exists(path, &found)) return CopyOut(found, buffer, capacity);
  }
  return 0;
}

DriveType FakeSystem::GetDriveType(const std::u16string& root) {
  std::lock_guard lock(mutex_);
  Count(Call::GetDriveType);
  // Only a root names a drive: X:\ or X: (the system adds the missing backslash).
  bool isRoot = root.size() >= 2 && root.size() <= 3 && IsDriveLetter(root[0]) &&
                root[1] == u':' && (root.size() == 2 || IsSlash(root[2]));
  if (!isRoot) return DriveType::NoRootDirectory;
  auto it = state_->drives.find(UpperLetter(root[0]));
  return it == state_->drives.end() ? DriveType::NoRootDirectory : it->second;
}

uint32_t FakeSystem::GetSystemDirectory(char16_t* buffer, uint32_t capacity) {
  std::lock_guard lock(mutex_);
  Count(Call::GetSystemDirectory);
  if (state_->systemDirectory.empty()) return 0;
  return CopyOut(state_->systemDirectory, buffer, capacity);
}

uint32_t FakeSystem::GetSystemWindowsDirectory(char16_t* buffer, uint32_t capacity) {
  std::lock_guard lock(mutex_);
  Count(Call::GetSystemWindowsDirectory);
  if (state_->windowsDirectory.empty()) return 0;
  return CopyOut(state_->windowsDirectory, buffer, capacity);
}

uint32_t FakeSystem::ReadFileBytes(const std::u16string& path, uint32_t maxBytes,
                                   std::vector<uint8_t>* bytes) {
  std::lock_guard lock(mutex_);
  Count(Call::ReadFileBytes);
  bytes->clear();
  ResolvedPath resolved;
  uint32_t result = state_->Resolve(path, &resolved);
  if (result != error::kSuccess) return result;
  uint32_t attributes = 0;
  result = state_->Attributes(resolved, &attributes);
  if (result != error::kSuccess) return result;
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
  if ((attributes & attribute::kDirectory) != 0) return error::kAccessDenied;
  auto it = state_->details.find(resolved.Key());
  if (it == state_->details.end()) return error::kSuccess;
  const std::vector<uint8_t>& contents = it->second.contents;
  bytes->assign(contents.begin(),
                contents.begin() + std::min<size_t>(contents.size(), maxBytes));
  return error::kSuccess;
}

namespace {

class FakeFileView final : public FileView {
 public:
  explicit FakeFileView(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const uint8_t* data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  size_t size() const override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

uint32_t FakeSystem::MapFileReadOnly(const std::u16string& path, std::unique_ptr<FileView>* view) {
  std::lock_guard lock(mutex_);
  Count(Call::MapFileReadOnly);
  view->reset();
  ResolvedPath resolved;
  uint32_t result = state_->Resolve(path, &resolved);
  if (result != error::kSuccess) return result;
  uint32_t attributes = 0;
  result = state_->Attributes(resolved, &attributes);
  if (result != error::kSuccess) return result;
  if ((attributes & attribute::kDirectory) != 0) return error::kAccessDenied;
  auto it = state_->details.find(resolved.Key());
  *view = std::make_unique<FakeFileView>(it != state_->details.end() ? it->second.contents
                                                                     : std::vector<uint8_t>());
  return error::kSuccess;
}

// --- SystemMessages ---

uint32_t FakeSystem::FormatSystemMessage(uint32_t code, uint32_t languageId,
                                         std::u16string* text) {
  std::lock_guard lock(mutex_);
  Count(Call::FormatSystemMessage);
  text->clear();
  constexpr uint32_t kEnglishUnitedStates = 0x409;
  if (languageId != 0 && languageId != kEnglishUnitedStates) return 0;
  auto it = state_->messages.find(code);
  if (it == state_->messages.end()) {
    if (languageId != 0) return 0;
    it = state_->defaultLanguageMessages.find(code);
    if (it == state_->defaultLanguageMessages.end()) return 0;
  }
  *text = it->second;
  return static_cast<uint32_t>(text->size());
}

// --- Shell ---

int32_t FakeSystem::GetKnownFolderPath(const Guid& id, uint32_t flags, std::u16string* path) {
  std::lock_guard lock(mutex_);
  Count(Call::GetKnownFolderPath);
  path->clear();
  for (const auto& [known, value] : state_->knownFolders) {
    if (known != id) continue;
    // Without KF_FLAG_DONT_VERIFY the shell checks that the folder exists.
    if ((flags & kKnownFolderDontVerify) == 0) {
      ResolvedPath resolved;
      uint32_t attributes = 0;
      if (state_->Resolve(value, &resolved) != error::kSuccess ||
          state_->Attributes(resolved, &attributes) != error::kSuccess) {
        return kHresultFileNotFound;
      }
    }
    *path = value;
    return 0;
  }
  return kHresultFileNotFound;
}

// --- Registry ---

uint32_t FakeSystem::GetValue(RegistryKey key, const std::u16string& subKey,
                              const std::u16string& valueName, uint32_t flags, uint32_t* type,
                              void* data, uint32_t* dataBytes) {
  std::lock_guard lock(mutex_);
  Count(Call::RegGetValue);
  uint32_t typeFlags = flags & reg_flag::kTypeAny;
  if (data != nullptr && dataBytes == nullptr) return error::kInvalidParameter;
  // Asking for unexpanded REG_EXPAND_SZ only makes sense together with RRF_NOEXPAND.
  bool noExpand = (flags & reg_flag::kNoExpand) != 0;
  if ((typeFlags & reg_flag::kTypeExpandString) != 0 && !noExpand &&
      typeFlags != reg_flag::kTypeAny)
    return error::kInvalidParameter;
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, subKey, &where); located != error::kSuccess)
    return located;
  const RegistryKeyNode* node = state_->FindKey(where);
  if (node == nullptr) return error::kFileNotFound;
  const RegistryValue* found = node->Find(valueName);
  if (found == nullptr) return error::kFileNotFound;

  uint32_t valueType = found->type;
  std::vector<uint8_t> bytes = found->data;
  if (valueType == reg_type::kExpandString && !noExpand) {
    bytes = BytesOfString(state_->Expand(StringOfBytes(bytes)));
    valueType = reg_type::kString;
  }
  return CompleteGetValue(valueType, std::move(bytes), typeFlags, type, data, dataBytes);
}

uint32_t FakeSystem::OpenKey(RegistryKey key, const std::u16string& subKey, uint32_t /*access*/,
                             RegistryKey* result) {
  std::lock_guard lock(mutex_);
  Count(Call::RegOpenKey);
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, subKey, &where); located != error::kSuccess)
    return located;
  const RegistryKeyNode* node = state_->FindKey(where);
  if (node == nullptr) return error::kFileNotFound;
  if (node->openError != 0) return node->openError;
  const uintptr_t handle = state_->nextKeyHandle;
  state_->nextKeyHandle += 4;
  state_->openKeys[handle] = where;
  result->value = handle;
  return error::kSuccess;
}

namespace {

// The name rule of RegEnumValueW and RegEnumKeyExW: the capacity counts the NUL.
uint32_t CopyName(const Text& name, char16_t* buffer, uint32_t* nameChars) {
  if (nameChars == nullptr || buffer == nullptr) return error::kInvalidParameter;
  if (name.size() + 1 > *nameChars) return error::kMoreData;
  std::memcpy(buffer, name.data(), name.size() * 2);
  buffer[name.size()] = u'\0';
  *nameChars = static_cast<uint32_t>(name.size());
  return error::kSuccess;
}

}  // namespace

uint32_t FakeSystem::EnumValue(RegistryKey key, uint32_t index, char16_t* name,
                               uint32_t* nameChars, uint32_t* type, uint8_t* data,
                               uint32_t* dataBytes) {
  std::lock_guard lock(mutex_);
  Count(Call::RegEnumValue);
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, u"", &where); located != error::kSuccess)
    return located;
  const RegistryKeyNode* node = state_->FindKey(where);
  if (node == nullptr) return kKeyDeleted;
  if (node->enumError != 0 && index >= node->enumErrorIndex) return node->enumError;
  if (index >= node->values.size()) return error::kNoMoreItems;
  const RegistryValue& value = node->values[index];
  if (value.name.size() + 1 > (nameChars != nullptr ? *nameChars : 0)) return error::kMoreData;
  const auto size = static_cast<uint32_t>(value.data.size());
  if (data != nullptr && (dataBytes == nullptr || *dataBytes < size)) {
    if (dataBytes != nullptr) *dataBytes = size;
    return error::kMoreData;
  }
  if (uint32_t copied = CopyName(value.name, name, nameChars); copied != error::kSuccess)
    return copied;
  if (type != nullptr) *type = value.type;
  if (data != nullptr && size > 0) std::memcpy(data, value.data.data(), size);
  if (dataBytes != nullptr) *dataBytes = size;
  return error::kSuccess;
}

uint32_t FakeSystem::EnumKey(RegistryKey key, uint32_t index, char16_t* name,
                             uint32_t* nameChars) {
  std::lock_guard lock(mutex_);
  Count(Call::RegEnumKey);
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, u"", &where); located != error::kSuccess)
    return located;
  if (state_->FindKey(where) == nullptr) return kKeyDeleted;
  const std::vector<const RegistryKeyNode*> children = state_->SubKeys(where);
  if (index >= children.size()) return error::kNoMoreItems;
  return CopyName(children[index]->name, name, nameChars);
}

uint32_t FakeSystem::CloseKey(RegistryKey key) {
  std::lock_guard lock(mutex_);
  Count(Call::RegCloseKey);
  if (State::IsRoot(key)) return error::kSuccess;
  return state_->openKeys.erase(key.value) == 1 ? error::kSuccess : error::kInvalidHandle;
}

void FakeSystem::SetRegistryKeyFailure(RegistryKey root, const std::u16string& subKey,
                                       uint32_t openError, uint32_t enumError,
                                       uint32_t enumErrorIndex) {
  std::lock_guard lock(mutex_);
  if (!State::IsRoot(root)) return;
  RegistryKeyNode& node = state_->CreateKey(root, subKey);
  node.openError = openError;
  node.enumError = enumError;
  node.enumErrorIndex = enumErrorIndex;
}

size_t FakeSystem::OpenFindCount() const {
  std::lock_guard lock(mutex_);
  return state_->finds.size();
}

// --- FolderListing ---

uint32_t FakeSystem::FindFirst(const std::u16string& pattern, FindHandle* handle,
                               FoundItem* item) {
  std::lock_guard lock(mutex_);
  Count(Call::FindFirstFile);
  *handle = FindHandle{};
  // The last component is the name pattern; the rest names the folder.
  const size_t slash = pattern.find_last_of(u"\\/");
  const Text folderText = slash == Text::npos ? Text(u".") : pattern.substr(0, slash + 1);
  const Text namePattern = slash == Text::npos ? pattern : pattern.substr(slash + 1);
  if (namePattern.empty()) return error::kFileNotFound;
  ResolvedPath folder;
  if (uint32_t resolved = state_->Resolve(folderText, &folder); resolved != error::kSuccess)
    return resolved;
  OpenFind search;
  if (uint32_t listed = state_->List(folder, namePattern, &search.items);
      listed != error::kSuccess)
    return listed;
  *item = search.items[0];
  search.next = 1;
  const uintptr_t value = state_->nextFindHandle;
  state_->nextFindHandle += 4;
  state_->finds.emplace(value, std::move(search));
  handle->value = value;
  return error::kSuccess;
}

uint32_t FakeSystem::FindNext(FindHandle handle, FoundItem* item) {
  std::lock_guard lock(mutex_);
  Count(Call::FindNextFile);
  auto it = state_->finds.find(handle.value);
  if (it == state_->finds.end()) return error::kInvalidHandle;
  OpenFind& search = it->second;
  if (search.next >= search.items.size()) return error::kNoMoreFiles;
  *item = search.items[search.next++];
  return error::kSuccess;
}

uint32_t FakeSystem::FindClose(FindHandle handle) {
  std::lock_guard lock(mutex_);
  Count(Call::FindClose);
  return state_->finds.erase(handle.value) == 1 ? error::kSuccess : error::kInvalidHandle;
}

// --- ShellLinks ---

std::unique_ptr<ShellLink> FakeSystem::Load(const std::u16string& path, int32_t* result) {
  std::lock_guard lock(mutex_);
  Count(Call::LoadShellLink);
  auto fromWin32 = [](uint32_t code) {
    return static_cast<int32_t>(0x80070000u | (code & 0xFFFFu));
  };
  ResolvedPath resolved;
  uint32_t code = state_->Resolve(path, &resolved);
  uint32_t attributes = 0;
  if (code == error::kSuccess) code = state_->Attributes(resolved, &attributes);
  if (code == error::kSuccess && (attributes & attribute::kDirectory) != 0)
    code = error::kAccessDenied;  // the file cannot be opened for reading
  if (code != error::kSuccess) {
    *result = fromWin32(code);
    return nullptr;
  }
  auto it = state_->details.find(resolved.Key());
  if (it == state_->details.end() || !it->second.shortcut) {
    *result = hresult::kFail;  // no shortcut data: the stream does not parse
    return nullptr;
  }
  if (!hresult::Succeeded(it->second.shortcut->loadResult)) {
    *result = it->second.shortcut->loadResult;
    return nullptr;
  }
  *result = hresult::kOk;
  return std::make_unique<FakeShellLink>(*it->second.shortcut);
}

size_t FakeSystem::OpenRegistryKeyCount() const {
  std::lock_guard lock(mutex_);
  return state_->openKeys.size();
}

// --- ScopedFake ---

ScopedFake::ScopedFake(std::unique_ptr<FakeSystem> system)
    : system_(std::move(system)), previous_(Current()) {
  Install(system_->services());
}

ScopedFake::~ScopedFake() { Install(previous_); }

}  // namespace wisp::platform::fake
