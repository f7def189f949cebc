/*
 * Wraps the installed backends in helpers that work on whole strings. Comparisons settle differing
 * lengths and empty texts themselves and pass the rest to the system; the network-path test builds
 * on them. The environment, folder and registry readers supply the buffers, turn reported sizes
 * into string lengths, and reduce a failure to an empty text, a fallback or false. No result is
 * kept between calls.
 */
#include "platform/system_text.h"

#include <algorithm>

#include <utility>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/system_messages.h"
#include "platform/text_services.h"
#include "platform/vocabulary.h"
#include "util/path_forms.h"

namespace wisp {

using platform::Files;

void ToLowerInPlace(Text& text) {
  if (!text.empty()) platform::Text().LowerCase(text.data(), text.size());
}

Text ToLower(TextView text) {
  Text result(text);
  ToLowerInPlace(result);
  return result;
}

bool EqualsIgnoreCase(TextView a, TextView b) {
  // The ordinal comparison maps code unit by code unit, so texts of different lengths differ.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return platform::Text().CompareOrdinalIgnoreCase(a, b) == 0;
}

bool StartsWithIgnoreCase(TextView text, TextView prefix) {
  if (text.size() < prefix.size()) return false;
  // Cutting `text` to the prefix's length gets past the length check in EqualsIgnoreCase. An empty
  // prefix matches every text.
  return EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

Text ExtensionPart(TextView path) {
  const auto dot = ExtensionDot(path);
  return dot ? ToLower(path.substr(*dot)) : Text();
}

bool IsRemotePath(TextView text) {
  // //server/share is a network path as much as \\server\share.
  const Text normal = NormalizeSeparators(text);
  const TextView path = normal;
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    // Two or three characters, such as `\\a`, already count as remote, and the indexing below
    // needs four.
    if (path.size() < 4) return true;
    if (path[2] == u'?' || path[2] == u'.') {
      if (path[3] == u'\\') {
        // \\?\ keeps its slashes, but \\?\UNC/server is still meant for the network; so is
        // \\.\UNC\server, the same share through the device namespace.
        return StartsWithIgnoreCase(path, u"\\\\?\\UNC\\") ||
               StartsWithIgnoreCase(path, u"\\\\?\\UNC/") ||
               StartsWithIgnoreCase(path, u"\\\\.\\UNC\\");
      }
      return true;
    }
    return true;
  }
  if (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') {
    // Only the root is queried: `Z:\a\b` asks about `Z:\`. A drive-relative `Z:a` has no backslash
    // at index 2 and gives false without a query.
    return Files().GetDriveType(Text(path.substr(0, 3))) == platform::DriveType::Remote;
  }
  return false;
}

Text ErrorText(uint32_t code) {
  Text message;
  if (platform::Messages().FormatSystemMessage(code, 0x409, &message) == 0) {
    // No message in either language leaves the text empty, which gives the number below.
    (void)platform::Messages().FormatSystemMessage(code, 0, &message);
  }
  message = Trim(message);
  // Trimming comes first because system messages end in a line break, which would hide the full
  // stop: "Access is denied.\r\n" becomes "Access is denied".
  if (!message.empty() && message.back() == u'.') message.pop_back();
  if (message.empty()) return FormatText(u"Error 0x%08X", {code});
  return message;
}

bool ExpandEnvironment(TextView text, Text* expanded) {
  const Text source(text);
  Text buffer(source.size() + 1, u'\0');
  // The answer can grow between two calls when another thread sets a variable.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t needed = platform::Env().ExpandEnvironmentStrings(
        source, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (needed == 0) return false;
    if (needed <= buffer.size()) {
      // `needed` counts the NUL, so "ab" reports 3 and keeps 2 characters. Zero has already
      // returned, so the subtraction cannot wrap.
      buffer.resize(needed - 1);
      *expanded = std::move(buffer);
      return true;
    }
    // The next attempt offers exactly the size asked for. After the fourth, `*expanded` is still
    // untouched.
    buffer.assign(needed, u'\0');
  }
  return false;
}

Text KnownFolder(const platform::Guid& id) {
  Text path;
  if (platform::ShellFolders().GetKnownFolderPath(id, platform::kKnownFolderDontVerify, &path) !=
      0) {
    return Text();
  }
  return path;
}

Text WindowsDirectory() {
  constexpr uint32_t kCapacity = 260;
  char16_t buffer[kCapacity] = {};
  const uint32_t length = Files().GetSystemWindowsDirectory(buffer, kCapacity);
  // A result at or above the capacity is a required size, not a length, so the buffer holds no
  // usable path.
  if (length >= kCapacity) return Text();
  return Text(buffer, length);
}

Text ReadRegistryString(platform::RegistryKey key, const Text& subKey, const Text& valueName,
                        uint32_t maxBytes) {
  Text buffer(maxBytes / sizeof(char16_t), u'\0');
  uint32_t size = maxBytes;
  const uint32_t flags = platform::reg_flag::kTypeString | platform::reg_flag::kTypeExpandString |
                         platform::reg_flag::kNoExpand;
  if (platform::Reg().GetValue(key, subKey, valueName, flags, nullptr, buffer.data(), &size) !=
      platform::error::kSuccess) {
    return Text();
  }
  // The buffer began as all NULs, so the first one left marks the end of the text and `size` is
  // not needed.
  buffer.resize(buffer.find(u'\0') == Text::npos ? buffer.size() : buffer.find(u'\0'));
  return buffer;
}

Text ReadRegistryStringCut(platform::RegistryKey key, const Text& subKey, const Text& valueName,
                           uint32_t maxBytes, uint32_t readLimitBytes, uint32_t* fullBytes) {
  *fullBytes = 0;
  const uint32_t flags = platform::reg_flag::kTypeString | platform::reg_flag::kTypeExpandString |
                         platform::reg_flag::kNoExpand;
  Text buffer(maxBytes / sizeof(char16_t), u'\0');
  uint32_t size = maxBytes;
  uint32_t result =
      platform::Reg().GetValue(key, subKey, valueName, flags, nullptr, buffer.data(), &size);
  if (result == platform::error::kMoreData && size > maxBytes) {
    *fullBytes = size;
    if (size > readLimitBytes) return Text();
    // The value may change between the two reads: what the second read gives is what is cut.
    buffer.assign((size + 1) / sizeof(char16_t), u'\0');
    // `size` goes in as the capacity that the first read asked for. If the value has grown since,
    // this read fails too, and the caller gets an empty text with `*fullBytes` still holding the
    // earlier size.
    result = platform::Reg().GetValue(key, subKey, valueName, flags, nullptr, buffer.data(), &size);
  }
  if (result != platform::error::kSuccess) return Text();
  buffer.resize(std::min<size_t>(size / sizeof(char16_t), buffer.size()));
  if (const size_t nul = buffer.find(u'\0'); nul != Text::npos) buffer.resize(nul);
  const size_t keep = maxBytes / sizeof(char16_t);
  // The terminator can force the second read without any text being lost: with `maxBytes` 8,
  // "abcd" and its NUL take 10 bytes, yet 4 units fit `keep`, so `*fullBytes` returns to 0.
  if (buffer.size() > keep) {
    // Never half of a surrogate pair.
    size_t cut = keep;
    // With `keep` 4 and a high surrogate at index 3, the cut moves to 3.
    if (cut > 0 && IsHighSurrogate(buffer[cut - 1])) --cut;
    buffer.resize(cut);
    if (*fullBytes == 0) *fullBytes = size;
  } else {
    *fullBytes = 0;
  }
  return buffer;
}

uint32_t ReadRegistryDword(platform::RegistryKey key, const Text& subKey, const Text& valueName,
                           uint32_t fallback) {
  uint32_t value = 0;
  uint32_t size = sizeof value;
  if (platform::Reg().GetValue(key, subKey, valueName, platform::reg_flag::kTypeDword, nullptr,
                               &value, &size) != platform::error::kSuccess) {
    // A value of another type also ends here, because the flags admit only a DWORD.
    return fallback;
  }
  return value;
}


}  // namespace wisp
