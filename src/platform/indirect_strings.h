// The shell's indirect-string loader (SHLoadIndirectString, which shlwapi exports by ordinal
// 487 only): turns an "@file,-id" reference into the resource text it names.
#pragma once

#include <cstdint>
#include <string>

namespace wisp::platform {

class IndirectStrings {
 public:
  virtual ~IndirectStrings() = default;
  // SHLoadIndirectString(source, buffer, capacity, null). A text that does not begin with "@"
  // is copied; the output is cut to `capacity` - 1 characters and NUL-terminated. Returns
  // S_OK (0) or a failing HRESULT (the buffer's contents are then unspecified).
  [[nodiscard]] virtual int32_t LoadIndirectString(const std::u16string& source, char16_t* buffer,
                                                   uint32_t capacity) = 0;
};

}  // namespace wisp::platform
