// The fake's case table. It covers the scripts that paths, registry names and test data use;
// every mapping here agrees with the system's invariant table, so tests that pass against the
// fake also hold on Windows.
#include "support/fake/fake_case.h"

#include "util/text.h"

namespace wisp::platform::fake {

namespace {

// Latin Extended-A alternates upper/lower in pairs, but the parity flips at U+0139 and U+0179,
// and a few code points (dotted/dotless i, kra, n preceded by apostrophe, long s) have no pair;
// U+0178 pairs with U+00FF in Latin-1 instead.
bool IsUnpairedLatinExtendedA(char16_t c) {
  return c == 0x0130 || c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x0178 ||
         c == 0x017F;
}

bool UpperIsEvenInLatinExtendedA(char16_t c) {
  return (c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177);
}

}  // namespace

char16_t ToUpperChar(char16_t c) {
  if (c < 0x80) return UpperAscii(c);
  if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) return static_cast<char16_t>(c - 0x20);
  if (c == 0x00FF) return 0x0178;
  if (c >= 0x0100 && c <= 0x017E && !IsUnpairedLatinExtendedA(c)) {
    bool odd = (c & 1) != 0;
    if (UpperIsEvenInLatinExtendedA(c)) return odd ? static_cast<char16_t>(c - 1) : c;
    return odd ? c : static_cast<char16_t>(c - 1);
  }
  if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

char16_t ToLowerChar(char16_t c) {
  if (c < 0x80) return LowerAscii(c);
  if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return static_cast<char16_t>(c + 0x20);
  if (c == 0x0178) return 0x00FF;
  if (c >= 0x0100 && c <= 0x017E && !IsUnpairedLatinExtendedA(c)) {
    bool odd = (c & 1) != 0;
    if (UpperIsEvenInLatinExtendedA(c)) return odd ? c : static_cast<char16_t>(c + 1);
    return odd ? static_cast<char16_t>(c + 1) : c;
  }
  if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);
  return c;
}

std::u16string UpperCase(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) c = ToUpperChar(c);
  return result;
}

}  // namespace wisp::platform::fake
