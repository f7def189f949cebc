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
    Attributes answer;
    answer.error = system_.GetFileAttributes(path, &answer.attributes);
    known = attributes_.emplace(key_, answer).first;
  }
  *attributes = known->second.attributes;
  return known->second.error;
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
