// Text and path helpers shared by every layer; pure functions that ask nothing of the system
// (case mapping, messages and folders are in platform/system_text.h). UTF-16 throughout;
// positions and lengths count 16-bit code units. None of these fails.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wisp {

using Text = std::u16string;
using TextView = std::u16string_view;

// U+0020 and U+0009 to U+000D.
constexpr bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }
constexpr bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The case of the ASCII letters alone, for the comparisons that fold no other letter (task
// file markup, Task Scheduler paths, the hive index of ASCII names); any code-unit type.
template <typename Unit>
constexpr Unit UpperAscii(Unit c) {
  return c >= Unit('a') && c <= Unit('z') ? static_cast<Unit>(c - 0x20) : c;
}
template <typename Unit>
constexpr Unit LowerAscii(Unit c) {
  return c >= Unit('A') && c <= Unit('Z') ? static_cast<Unit>(c + 0x20) : c;
}

Text Trim(TextView text);
// The pieces of `text` between `separator`s, empty ones left out (";a;;b;" at ';': "a", "b").
std::vector<Text> SplitSkippingEmpty(TextView text, char16_t separator);

std::optional<size_t> LastSeparator(TextView path);
Text FileNamePart(TextView path);
Text ParentFolder(TextView path);
// The last dot of the path when it lies in the file-name part.
std::optional<size_t> ExtensionDot(TextView path);
Text RemoveExtension(TextView path);
Text Quoted(TextView text);
Text HexText(const uint8_t* bytes, size_t count);
Text UrlQueryEncode(TextView text);
// The value of a text made of 1 to `maxDigits` decimal digits and nothing else (`maxDigits` at
// most 9, so that the value fits); false for any other text.
[[nodiscard]] bool DecimalNumber(TextView text, size_t maxDigits, int32_t* value);

// One argument of FormatText: a 32-bit integer or a UTF-16 text.
class FormatArg {
 public:
  FormatArg(int32_t value) : number_(static_cast<uint32_t>(value)) {}
  FormatArg(uint32_t value) : number_(value) {}
  FormatArg(TextView text) : text_(text), isText_(true) {}
  FormatArg(const Text& text) : text_(text), isText_(true) {}
  FormatArg(const char16_t* text) : text_(text), isText_(true) {}
  uint32_t number() const { return number_; }
  TextView text() const { return text_; }
  bool isText() const { return isText_; }

 private:
  uint32_t number_ = 0;
  TextView text_;
  bool isText_ = false;
};

// ExpandEnvironmentStringsW's scan of `text`: a %NAME% reference whose `lookup(name)` gives a
// value (a `const Text*`, null for an undefined name) is replaced by it; a reference to an
// undefined name, or "%%", is copied with its opening '%', and the scan goes on at its closing
// '%', which may open the next reference. A '%' that no other follows is copied.
template <typename Lookup>
Text ExpandReferences(TextView text, Lookup lookup) {
  Text out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'%') {
      out += text[i++];
      continue;
    }
    const size_t close = text.find(u'%', i + 1);
    if (close == TextView::npos) {
      out.append(text.substr(i));
      break;
    }
    const TextView name = text.substr(i + 1, close - i - 1);
    const Text* value = name.empty() ? nullptr : lookup(name);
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

// wvsprintfW-style formatting with %d, %u, %s, %x, %X, %c, %%, flags '-' and '0', a width;
// the result is cut to 1024 characters as wvsprintfW cuts it.
Text FormatText(TextView format, std::initializer_list<FormatArg> values);

// An HRESULT of the Win32 facility (7) reduced to its Win32 code (low 16 bits); any other
// code is kept whole. Codes are reduced so before they are classified or shown.
constexpr uint32_t ReduceWin32Hresult(uint32_t code) {
  return ((code >> 16) & 0x1FFF) == 7 ? (code & 0xFFFF) : code;
}

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Appends the UTF-16 form of `codePoint` (a surrogate pair above U+FFFF); false, with nothing
// appended, for a surrogate code point or one above U+10FFFF.
bool AppendCodePoint(uint32_t codePoint, Text& out);

// UTF-8 <-> UTF-16 as the system's conversion does it: a lone surrogate becomes U+FFFD, an
// invalid UTF-8 sequence U+FFFD.
std::string ToUtf8(TextView text);
Text FromUtf8(std::string_view text);
// Literal ASCII text, for messages built in code.
Text Ascii(std::string_view text);

}  // namespace wisp
