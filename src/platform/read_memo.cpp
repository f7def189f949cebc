#include "platform/read_memo.h"
#include "platform/services.h"
#include "platform/text_services.h"
#include "platform/vocabulary.h"

#include <algorithm>

namespace wisp::platform {

namespace {

// `text` lower-cased into `key`, whose memory is reused from one question to the next.
void LowerCasedInto(const std::u16string& text, std::u16string& key) {
  key.assign(text);
  Text().LowerCase(key.data(), key.size());
}

// Names and paths never hold a NUL (the system reads them up to the first), so NULs keep the
// parts of a key apart.
void AppendPart(std::u16string& key, const std::u16string* part) {
  key += part != nullptr ? u'+' : u'-';
  if (part != nullptr) key += *part;
  key += u'\0';
}

void AppendNumber(std::u16string& key, uint32_t number) {
  key += static_cast<char16_t>(number >> 16);
  key += static_cast<char16_t>(number & 0xFFFF);
}

}  // namespace

uint32_t FileSystemMemo::GetFileAttributes(const std::u16string& path, uint32_t* attributes) {
  LowerCasedInto(path, key_);
  auto known = attributes_.find(key_);
  if (known == attributes_.end()) {
    std::u16string key = key_;  // key_ serves the questions asked on the way
    Attributes answer;
    answer.attributes = attribute::kInvalid;
    answer.error = AbsentByListing(key);
    if (answer.error == 0) {
      answer.error = system_.GetFileAttributes(path, &answer.attributes);
      if (answer.error == error::kFileNotFound || answer.error == error::kPathNotFound)
        CountMiss(path, key);
    }
    known = attributes_.emplace(std::move(key), answer).first;
  }
  *attributes = known->second.attributes;
  return known->second.error;
}

namespace {

// The longest path the system takes without the \\?\ form, with its NUL (MAX_PATH).
constexpr size_t kMaxPath = 260;
constexpr size_t kMaxName = 255;

// "c:\..." below the root of a drive letter, short enough to be answered as written.
bool IsDrivePath(const std::u16string& key) {
  return key.size() > 3 && key.size() < kMaxPath && key[0] >= u'a' && key[0] <= u'z' &&
         key[1] == u':' && key[2] == u'\\';
}

bool IsDeviceName(std::u16string_view name) {
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  for (const std::u16string_view device : {u"con", u"prn", u"aux", u"nul", u"conin$",
                                           u"conout$", u"clock$"})
    if (base == device) return true;
  return base.size() == 4 && (base.starts_with(u"com") || base.starts_with(u"lpt")) &&
         base[3] >= u'0' && base[3] <= u'9';
}

// A lower-cased part of a path that a listing shows as it is written, when it is there.
bool IsListedForm(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxName || name.front() == u' ' || name.back() == u' ' ||
      name.back() == u'.')
    return false;
  for (const char16_t c : name) {
    if (c < 0x20 || c >= 0x7F) return false;
    if (std::u16string_view(u"<>:\"/\\|?*~").find(c) != std::u16string_view::npos) return false;
  }
  return !IsDeviceName(name);
}

bool IsAscii(std::u16string_view name) {
  return std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; });
}

}  // namespace

uint32_t FileSystemMemo::AbsentByListing(const std::u16string& key) {
  if (listings_.empty() || !IsDrivePath(key)) return 0;
  for (size_t separator = 2;;) {
    const size_t next = key.find(u'\\', separator + 1);
    const bool last = next == std::u16string::npos;
    const std::u16string_view name =
        std::u16string_view(key).substr(separator + 1, (last ? key.size() : next) - separator - 1);
    part_.assign(key, 0, separator);
    const auto listed = listings_.find(part_);
    if (listed != listings_.end() && listed->second.usable && IsListedForm(name)) {
      part_.assign(name);
      if (listed->second.names.count(part_) == 0 &&
          listed->second.otherLengths.count(name.size()) == 0)
        return last ? error::kFileNotFound : error::kPathNotFound;
    }
    if (last) return 0;
    separator = next;
  }
}

void FileSystemMemo::CountMiss(const std::u16string& path, const std::u16string& key) {
  if (!IsDrivePath(key)) return;
  for (size_t separator = 2; separator != std::u16string::npos;
       separator = key.find(u'\\', separator + 1)) {
    part_.assign(key, 0, separator);
    if (listings_.count(part_) != 0) continue;
    if (++misses_[part_] < kListAfterMisses) continue;
    misses_.erase(part_);
    Listing& listing = listings_[part_];
    if (!OnFixedDrive(path)) continue;
    std::vector<std::u16string> names;
    listing.usable =
        system_.ListFolderNames(path.substr(0, separator), kListLimit, &names) == error::kSuccess;
    for (std::u16string& name : names) {
      Text().LowerCase(name.data(), name.size());
      if (!IsAscii(name)) listing.otherLengths.insert(name.size());
      listing.names.insert(std::move(name));
    }
  }
}

bool FileSystemMemo::OnFixedDrive(const std::u16string& path) {
  return GetDriveType(path.substr(0, 3)) == DriveType::Fixed;
}

uint32_t FileSystemMemo::SearchPath(const std::u16string* searchPath, const std::u16string& name,
                                    const std::u16string* extension, char16_t* buffer,
                                    uint32_t capacity) {
  key_.clear();
  AppendPart(key_, searchPath);
  AppendPart(key_, &name);
  AppendPart(key_, extension);
  AppendNumber(key_, capacity);
  auto known = searches_.find(key_);
  if (known == searches_.end()) {
    Found found;
    found.length = system_.SearchPath(searchPath, name, extension, buffer, capacity);
    if (found.length != 0 && found.length < capacity) found.path.assign(buffer, found.length);
    searches_.emplace(key_, found);
    return found.length;
  }
  const Found& found = known->second;
  if (found.length != 0 && found.length < capacity) {
    std::copy(found.path.begin(), found.path.end(), buffer);
    buffer[found.length] = u'\0';
  }
  return found.length;
}

DriveType FileSystemMemo::GetDriveType(const std::u16string& root) {
  LowerCasedInto(root, key_);
  auto known = drives_.find(key_);
  if (known == drives_.end()) known = drives_.emplace(key_, system_.GetDriveType(root)).first;
  return known->second;
}

uint32_t EnvironmentMemo::ExpandEnvironmentStrings(const std::u16string& text, char16_t* buffer,
                                                   uint32_t capacity) {
  key_.assign(text);
  key_ += u'\0';
  AppendNumber(key_, capacity);
  auto known = expansions_.find(key_);
  if (known == expansions_.end()) {
    Expansion expansion;
    expansion.result = system_.ExpandEnvironmentStrings(text, buffer, capacity);
    if (expansion.result != 0 && expansion.result <= capacity)
      expansion.written.assign(buffer, expansion.result - 1);
    const uint32_t result = expansion.result;
    expansions_.emplace(key_, std::move(expansion));
    return result;
  }
  const Expansion& expansion = known->second;
  if (expansion.result != 0 && expansion.result <= capacity) {
    std::copy(expansion.written.begin(), expansion.written.end(), buffer);
    buffer[expansion.written.size()] = u'\0';
  }
  return expansion.result;
}

ReadMemo::ReadMemo()
    : previous_(CurrentThreadLayers()), files_(Files()), environment_(Env()) {
  CurrentThreadLayers() = {&files_, &environment_};
}

ReadMemo::~ReadMemo() { CurrentThreadLayers() = previous_; }

}  // namespace wisp::platform
