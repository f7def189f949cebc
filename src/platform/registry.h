// The registry's reads (Registry), and the owner of the keys it opens.
// Mirrors the Win32 calls it stands for (the same arguments, capacity rules and error codes), so
// that the logic behaves the same over the Win32 backend and over the fake. Text is UTF-16; every
// method may be called from several threads at once. platform/services.h reaches the backend
// installed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vocabulary.h"
#include "util/owner.h"

namespace wisp::platform {

// The registry, always in its 64-bit view.
class Registry {
 public:
  virtual ~Registry() = default;
  // RegGetValueW(key, subKey, valueName, flags, type, data, dataBytes). `subKey` empty: the key
  // itself; `valueName` empty: the unnamed value. `*dataBytes` holds the capacity on entry and
  // the size stored (or needed, with error::kMoreData) on return. `type` may be null.
  [[nodiscard]] virtual uint32_t GetValue(RegistryKey key, const std::u16string& subKey,
                                          const std::u16string& valueName, uint32_t flags,
                                          uint32_t* type, void* data, uint32_t* dataBytes) = 0;
  // RegOpenKeyExW(key, subKey, 0, access, &result) in the 64-bit view. `*result` is set only
  // on success and must be closed with CloseKey.
  [[nodiscard]] virtual uint32_t OpenKey(RegistryKey key, const std::u16string& subKey,
                                         uint32_t access, RegistryKey* result) = 0;
  // RegEnumValueW(key, index, name, nameChars, null, type, data, dataBytes). `*nameChars` holds
  // the name capacity with its NUL on entry and the name's length without NUL on success.
  // `*dataBytes` holds the data capacity on entry and the data's size on return (also with
  // error::kMoreData). Data is returned as stored: no terminator is added. Past the last value:
  // error::kNoMoreItems. `type` and `data` may be null.
  [[nodiscard]] virtual uint32_t EnumValue(RegistryKey key, uint32_t index, char16_t* name,
                                           uint32_t* nameChars, uint32_t* type, uint8_t* data,
                                           uint32_t* dataBytes) = 0;
  // RegEnumKeyExW(key, index, name, nameChars, ...): the same name rules as EnumValue.
  [[nodiscard]] virtual uint32_t EnumKey(RegistryKey key, uint32_t index, char16_t* name,
                                         uint32_t* nameChars) = 0;
  // RegCloseKey.
  [[nodiscard]] virtual uint32_t CloseKey(RegistryKey key) = 0;
  // RegQueryInfoKeyW's last-write time of an open key (a FILETIME, UTC). A registry that keeps
  // none answers error::kNotSupported.
  [[nodiscard]] virtual uint32_t QueryKeyLastWriteTime(RegistryKey key, uint64_t* fileTime) {
    (void)key;
    (void)fileTime;
    return error::kNotSupported;
  }
};

// Closes a key opened through Reg().OpenKey, or a loaded hive's root, through the registry that
// is installed when the owner lets go of it. A key that fails to close leaves its holder nothing
// to do, so the result is not looked at.
void CloseRegistryKey(RegistryKey key);
using UniqueRegistryKey = Owner<RegistryKey, CloseRegistryKey>;

}  // namespace wisp::platform
