// Where the program's UTF-16 text meets the wide-character Win32 API. On Windows wchar_t is a
// UTF-16 code unit as char16_t is, so each conversion is a cast of the pointer; the text is
// never copied.
#pragma once

#include <string>

namespace wisp::platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* Wide(char16_t* buffer) { return reinterpret_cast<wchar_t*>(buffer); }
inline const wchar_t* Wide(const std::u16string& text) { return Wide(text.c_str()); }
// Null for no text, as the API's optional string parameters take it.
inline const wchar_t* Wide(const std::u16string* text) {
  return text == nullptr ? nullptr : Wide(*text);
}

inline const char16_t* Utf16(const wchar_t* text) {
  return reinterpret_cast<const char16_t*>(text);
}

}  // namespace wisp::platform::win32
