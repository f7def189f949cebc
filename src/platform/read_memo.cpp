#include "platform/read_memo.h"

#include <algorithm>

namespace wisp::platform {

namespace {

std::u16string LowerCased(const std::u16string& text) {
  std::u16string key = text;
  Text().LowerCase(key.data(), key.size());
  return key;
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
  auto [known, added] = attributes_.try_emplace(LowerCased(path));
  if (added) known->second.error = system_.GetFileAttributes(path, &known->second.attributes);
  *attributes = known->second.attributes;
  return known->second.error;
}

uint32_t FileSystemMemo::SearchPath(const std::u16string* searchPath, const std::u16string& name,
                                    const std::u16string* extension, char16_t* buffer,
                                    uint32_t capacity) {
  std::u16string key;
  AppendPart(key, searchPath);
  AppendPart(key, &name);
  AppendPart(key, extension);
  AppendNumber(key, capacity);
  auto [known, added] = searches_.try_emplace(std::move(key));
  Found& found = known->second;
  if (added) {
    found.length = system_.SearchPath(searchPath, name, extension, buffer, capacity);
    if (found.length != 0 && found.length < capacity) found.path.assign(buffer, found.length);
    return found.length;
  }
  if (found.length != 0 && found.length < capacity) {
    std::copy(found.path.begin(), found.path.end(), buffer);
    buffer[found.length] = u'\0';
  }
  return found.length;
}

DriveType FileSystemMemo::GetDriveType(const std::u16string& root) {
  auto [known, added] = drives_.try_emplace(LowerCased(root));
  if (added) known->second = system_.GetDriveType(root);
  return known->second;
}

uint32_t EnvironmentMemo::ExpandEnvironmentStrings(const std::u16string& text, char16_t* buffer,
                                                   uint32_t capacity) {
  std::u16string key = text;
  key += u'\0';
  AppendNumber(key, capacity);
  auto [known, added] = expansions_.try_emplace(std::move(key));
  Expansion& expansion = known->second;
  const auto fitted = [&] { return expansion.result != 0 && expansion.result <= capacity; };
  if (added) {
    expansion.result = system_.ExpandEnvironmentStrings(text, buffer, capacity);
    if (fitted()) expansion.written.assign(buffer, expansion.result - 1);
    return expansion.result;
  }
  if (fitted()) {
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
