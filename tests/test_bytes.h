// Raw bytes of texts, as files and registry values hold them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace wisp::test {

// UTF-16LE code units, followed by `nulCount` NUL characters.
inline std::vector<uint8_t> Utf16Bytes(std::u16string_view text, size_t nulCount = 0) {
  std::vector<uint8_t> bytes((text.size() + nulCount) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return bytes;
}

// UTF-16LE with its byte-order mark, as the Task Scheduler writes task files.
inline std::vector<uint8_t> Utf16WithBom(std::u16string_view text) {
  std::vector<uint8_t> bytes{0xFF, 0xFE};
  const std::vector<uint8_t> body = Utf16Bytes(text);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// The text of a REG_SZ value's bytes, read back as stored: false when they do not end with the
// NUL the writer must store (the text is then all the code units there are).
inline bool StoredString(const std::vector<uint8_t>& data, Text* text) {
  text->assign(data.size() / 2, u'\0');
  for (size_t i = 0; i < text->size(); ++i)
    (*text)[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  if (data.size() % 2 != 0 || text->empty() || text->back() != u'\0') return false;
  text->pop_back();
  return true;
}

inline std::vector<uint8_t> Utf8Bytes(std::u16string_view text) {
  const std::string utf8 = ToUtf8(text);
  return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

}  // namespace wisp::test
