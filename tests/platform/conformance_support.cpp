#include <cstdio>
#include <cstring>

#include "platform/conformance.h"
#include "test_bytes.h"
#include "util/text.h"

namespace wisp::platform::conformance {

std::string Printable(std::u16string_view text) {
  std::string result;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      result += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(c));
      result += escaped;
    }
  }
  return result;
}

bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool EndsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() &&
         SameIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

std::vector<uint8_t> Utf16Bytes(std::u16string_view text, size_t nulCount) {
  return test::Utf16Bytes(text, nulCount);
}

}  // namespace wisp::platform::conformance
