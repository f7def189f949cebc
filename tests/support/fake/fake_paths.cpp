#include "support/fake/fake_paths.h"

#include <algorithm>

#include <cstring>
#include <map>
#include <utility>

#include "support/fake/fake_case.h"

namespace wisp::platform::fake {

namespace {

using Text = std::u16string;
using TextView = std::u16string_view;

// Characters that no file or folder name may hold.
bool IsInvalidNameCharacter(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' ||
         c == u'*' || c == u':';
}

constexpr uint32_t kBadNetPath = 53;  // ERROR_BAD_NETPATH

std::vector<Text> SplitPath(TextView text) {
  std::vector<Text> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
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

}  // namespace

Text ResolvedPath::Display() const {
  Text result{drive, u':', u'\\'};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) result += u'\\';
    result += parts[i];
  }
  return result;
}

Text ResolvedPath::Key() const { return UpperCase(Display()); }

ResolvedPath ResolvedPath::Parent() const {
  ResolvedPath parent = *this;
  if (!parent.parts.empty()) parent.parts.pop_back();
  return parent;
}

struct FakePaths::State {
  std::map<Text, std::pair<Text, Text>> environment;  // upper name -> (name, value)
  Text systemDirectory;
  Text windowsDirectory;
  Text currentDirectory;
  Text applicationDirectory;
  std::vector<std::pair<Guid, Text>> knownFolders;
  Text userName = u"user";
  Text userSid = u"S-1-5-21-1000-2000-3000-1001";
  Text hostName = u"WISP-TEST";
  uint64_t now = 134'433'648'000'000'000ull;  // 2027-01-02 12:00:00 UTC

  const Text* Variable(TextView name) const {
    auto it = environment.find(UpperCase(name));
    return it == environment.end() ? nullptr : &it->second.second;
  }

  Text Expand(TextView text) const {
    return ExpandReferences(text, [this](TextView name) { return Variable(name); });
  }

  std::map<Text, char16_t> volumes;  // upper "VOLUME{...}" -> drive

  // A \\?\ or \??\ path: taken as it stands, '\' the only separator, no . or .. applied and
  // nothing trimmed. Drives and the volumes set up are known; a share is no file here.
  uint32_t ResolveLiteral(TextView rest, ResolvedPath* result) const {
    const size_t slash = rest.find(u'\\');
    const TextView root = rest.substr(0, slash);
    if (root.size() == 2 && root[1] == u':' && IsDriveLetter(root[0])) {
      result->drive = ToUpperChar(root[0]);
    } else if (auto volume = volumes.find(UpperCase(root)); volume != volumes.end()) {
      result->drive = volume->second;
    } else if (UpperCase(root) == u"UNC") {
      return kBadNetPath;
    } else {
      return error::kPathNotFound;
    }
    if (slash == TextView::npos) return error::kSuccess;
    for (const Text& part : SplitPath(rest.substr(slash + 1))) {
      if (part.empty()) continue;
      if (part == u"." || part == u"..") return error::kInvalidName;
      for (char16_t c : part)
        if (IsInvalidNameCharacter(c) || c == u'/') return error::kInvalidName;
      result->parts.push_back(part);
    }
    return error::kSuccess;
  }

  uint32_t Resolve(TextView path, ResolvedPath* result) const {
    if (path.empty()) return error::kPathNotFound;
    if (path.starts_with(u"\\\\?\\") || path.starts_with(u"\\??\\"))
      return ResolveLiteral(path.substr(4), result);
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return kBadNetPath;
    ResolvedPath current;
    bool haveCurrent = currentDirectory.size() >= 2 && currentDirectory[1] == u':';
    if (haveCurrent) {
      current.drive = ToUpperChar(currentDirectory[0]);
      for (const Text& part : SplitPath(TextView(currentDirectory).substr(2)))
        AppendComponent(current.parts, part);
    }
    TextView rest;
    if (path.size() >= 2 && path[1] == u':' && IsDriveLetter(path[0])) {
      result->drive = ToUpperChar(path[0]);
      rest = path.substr(2);
      if (rest.empty() || !IsSeparator(rest[0])) {
        if (haveCurrent && current.drive == result->drive) result->parts = current.parts;
      }
    } else {
      if (!haveCurrent) return error::kPathNotFound;
      result->drive = current.drive;
      rest = path;
      if (!IsSeparator(rest[0])) result->parts = current.parts;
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
};

namespace {

// A network path as GetFullPathNameW gives it: '/' read as '\', and . and .. applied below
// \\server\share.
Text FullNetworkPath(TextView path) {
  Text normal(path);
  std::replace(normal.begin(), normal.end(), u'/', u'\\');
  std::vector<Text> parts = SplitPath(TextView(normal).substr(2));
  Text full = u"\\\\";
  size_t kept = 0;
  std::vector<Text> below;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (kept < 2) {
      if (parts[i].empty() && i + 1 < parts.size()) continue;
      full += parts[i];
      if (++kept < 2 || i + 1 < parts.size()) full += u'\\';
      continue;
    }
    AppendComponent(below, parts[i]);
  }
  for (size_t i = 0; i < below.size(); ++i) {
    full += below[i];
    if (i + 1 < below.size()) full += u'\\';
  }
  if (!below.empty() && !normal.empty() && normal.back() == u'\\') full += u'\\';
  return full;
}

}  // namespace

FakePaths::FakePaths(FakeCallCounts& counts) : counts_(counts), state_(std::make_unique<State>()) {}
FakePaths::~FakePaths() = default;

// --- Set-up ---

void FakePaths::SetEnvironmentVariable(const std::u16string& name, const std::u16string& value) {
  std::lock_guard lock(mutex_);
  state_->environment[UpperCase(name)] = {name, value};
}

void FakePaths::RemoveEnvironmentVariable(const std::u16string& name) {
  std::lock_guard lock(mutex_);
  state_->environment.erase(UpperCase(name));
}

void FakePaths::SetUserName(const std::u16string& name) {
  std::lock_guard lock(mutex_);
  state_->userName = name;
}

void FakePaths::SetUserSid(const std::u16string& sid) {
  std::lock_guard lock(mutex_);
  state_->userSid = sid;
}

bool FakePaths::GetHostName(std::u16string* name) {
  std::lock_guard lock(mutex_);
  if (state_->hostName.empty()) return false;
  *name = state_->hostName;
  return true;
}

void FakePaths::SetHostName(const std::u16string& name) {
  std::lock_guard lock(mutex_);
  state_->hostName = name;
}

uint64_t FakePaths::CurrentFileTime() {
  std::lock_guard lock(mutex_);
  return state_->now;
}

void FakePaths::SetCurrentFileTime(uint64_t fileTime) {
  std::lock_guard lock(mutex_);
  state_->now = fileTime;
}

std::u16string FakePaths::UserSid() const {
  std::lock_guard lock(mutex_);
  return state_->userSid;
}

bool FakePaths::GetUserSid(std::u16string* sid) {
  std::lock_guard lock(mutex_);
  if (state_->userSid.empty()) return false;
  *sid = state_->userSid;
  return true;
}

uint32_t FakePaths::GetVariable(const std::u16string& name, char16_t* buffer, uint32_t capacity) {
  std::lock_guard lock(mutex_);
  const Text* value = state_->Variable(name);
  if (value == nullptr || value->empty()) return 0;
  const auto length = static_cast<uint32_t>(value->size());
  if (buffer == nullptr || length >= capacity) return length + 1;
  std::copy(value->begin(), value->end(), buffer);
  buffer[length] = u'\0';
  return length;
}

bool FakePaths::GetUserName(char16_t* buffer, uint32_t* chars) {
  std::lock_guard lock(mutex_);
  const Text& name = state_->userName;
  if (name.empty()) return false;
  const auto needed = static_cast<uint32_t>(name.size() + 1);
  if (buffer == nullptr || *chars < needed) {
    *chars = needed;
    return false;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = u'\0';
  *chars = needed;
  return true;
}

void FakePaths::SetSystemDirectory(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  state_->systemDirectory = path;
}

void FakePaths::SetWindowsDirectory(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  state_->windowsDirectory = path;
}

void FakePaths::SetCurrentDirectory(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  state_->currentDirectory = path;
}

void FakePaths::SetApplicationDirectory(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  state_->applicationDirectory = path;
}

void FakePaths::SetKnownFolder(const Guid& id, const std::u16string& path) {
  std::lock_guard lock(mutex_);
  for (auto& [known, value] : state_->knownFolders) {
    if (known == id) {
      value = path;
      return;
    }
  }
  state_->knownFolders.emplace_back(id, path);
}

// --- Environment ---

uint32_t FakePaths::ExpandEnvironmentStrings(const std::u16string& text, char16_t* buffer,
                                             uint32_t capacity) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::ExpandEnvironmentStrings);
  Text expanded = state_->Expand(text);
  auto needed = static_cast<uint32_t>(expanded.size() + 1);
  if (buffer != nullptr && needed <= capacity) {
    std::memcpy(buffer, expanded.data(), expanded.size() * 2);
    buffer[expanded.size()] = u'\0';
  }
  return needed;
}

// --- What the other parts ask ---

Text FakePaths::Expand(TextView text) const {
  std::lock_guard lock(mutex_);
  return state_->Expand(text);
}

void FakePaths::AddVolume(const std::u16string& name, char16_t drive) {
  std::lock_guard lock(mutex_);
  state_->volumes[UpperCase(name)] = ToUpperChar(drive);
}

uint32_t FakePaths::FullPath(TextView path, std::u16string* full) const {
  std::lock_guard lock(mutex_);
  if (path.starts_with(u"\\\\?\\") || path.starts_with(u"\\??\\")) {
    *full = Text(path);
    return error::kSuccess;
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    *full = FullNetworkPath(path);
    return error::kSuccess;
  }
  ResolvedPath resolved;
  if (const uint32_t code = state_->Resolve(path, &resolved); code != error::kSuccess) return code;
  Text result = resolved.Display();
  if (!resolved.parts.empty() && !path.empty() && IsSeparator(path.back())) result += u'\\';
  *full = std::move(result);
  return error::kSuccess;
}

uint32_t FakePaths::Resolve(TextView path, ResolvedPath* result) const {
  std::lock_guard lock(mutex_);
  return state_->Resolve(path, result);
}

std::vector<Text> FakePaths::DefaultSearchFolders() const {
  std::lock_guard lock(mutex_);
  std::vector<Text> folders{state_->applicationDirectory, state_->systemDirectory,
                            state_->windowsDirectory, state_->currentDirectory};
  if (const Text* path = state_->Variable(u"PATH")) {
    for (const Text& folder : SplitSkippingEmpty(*path, u';')) folders.push_back(folder);
  }
  return folders;
}

Text FakePaths::SystemDirectory() const {
  std::lock_guard lock(mutex_);
  return state_->systemDirectory;
}

Text FakePaths::WindowsDirectory() const {
  std::lock_guard lock(mutex_);
  return state_->windowsDirectory;
}

bool FakePaths::KnownFolder(const Guid& id, Text* path) const {
  std::lock_guard lock(mutex_);
  for (const auto& [known, value] : state_->knownFolders) {
    if (known != id) continue;
    *path = value;
    return true;
  }
  return false;
}

}  // namespace wisp::platform::fake
