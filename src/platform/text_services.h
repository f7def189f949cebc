// The system's case rules and ordinal comparison of text (TextServices).
// Mirrors the Win32 calls it stands for (the same arguments, capacity rules and error codes), so
// that the logic behaves the same over the Win32 backend and over the fake. Text is UTF-16; every
// method may be called from several threads at once. platform/services.h reaches the backend
// installed.
#pragma once

#include <cstddef>
#include <string_view>

namespace wisp::platform {

// Case and comparison of text (CharLowerBuffW, CompareStringOrdinal).
class TextServices {
 public:
  virtual ~TextServices() = default;
  // CharLowerBuffW: lower-cases `length` code units in place.
  virtual void LowerCase(char16_t* text, size_t length) = 0;
  // CompareStringOrdinal with ignore case: -1, 0 or 1 (CSTR_LESS_THAN, _EQUAL, _GREATER_THAN less 2).
  [[nodiscard]] virtual int CompareOrdinalIgnoreCase(std::u16string_view a,
                                                     std::u16string_view b) = 0;
};

}  // namespace wisp::platform
