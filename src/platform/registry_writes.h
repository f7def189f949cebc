// Writing the registry: creating keys, reading and writing one value by its counted name with
// its exact type and bytes (the native layer, ntdll), setting and deleting values (advapi32).
// Always the 64-bit view. Keys come from Registry::OpenKey or CreateKey and close through
// Registry::CloseKey.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hive_loading.h"
#include "platform/services.h"
#include "platform/vocabulary.h"

namespace wisp::platform {

// Registry access rights for writing (KEY_*).
namespace key_access {
inline constexpr uint32_t kSetValue = 0x2;  // KEY_SET_VALUE
}  // namespace key_access

// NTSTATUS values the value calls add to those of hive_loading.h.
namespace nt_status {
inline constexpr uint32_t kBufferOverflow = 0x80000005;    // the header only was written
inline constexpr uint32_t kInvalidHandle = 0xC0000008;
inline constexpr uint32_t kInvalidParameter = 0xC000000D;
inline constexpr uint32_t kBufferTooSmall = 0xC0000023;    // not even the header fitted
inline constexpr uint32_t kKeyDeleted = 0xC000017C;
}  // namespace nt_status

// KEY_VALUE_PARTIAL_INFORMATION: TitleIndex, Type and DataLength (32 bits each), then the data.
inline constexpr uint32_t kPartialInformationHeaderBytes = 12;

class RegistryWrites {
 public:
  virtual ~RegistryWrites() = default;

  // RegCreateKeyExW(key, subKey, 0, null, REG_OPTION_NON_VOLATILE, access | KEY_WOW64_64KEY,
  // null, &result, &disposition): opens the key, creating it and its missing parents. `*result`
  // is set only on success; `created` (may be null) tells whether the key was new.
  [[nodiscard]] virtual uint32_t CreateKey(RegistryKey key, const std::u16string& subKey,
                                           uint32_t access, RegistryKey* result,
                                           bool* created) = 0;

  // NtQueryValueKey(key, counted name, KeyValuePartialInformation, buffer, capacity,
  // &resultLength). The name is counted (length × 2 bytes), never NUL-terminated, so that a name
  // is found by its exact length. On success the buffer holds the record and `*resultLength` its
  // bytes. A buffer that holds the header but not the data gives kBufferOverflow with the header
  // written; a smaller one kBufferTooSmall; both set `*resultLength` to the bytes needed.
  [[nodiscard]] virtual uint32_t QueryValueKey(RegistryKey key, std::u16string_view valueName,
                                              uint8_t* buffer, uint32_t capacity,
                                              uint32_t* resultLength) = 0;

  // NtSetValueKey(key, counted name, title index 0, type, data, dataBytes): stores the bytes as
  // given, nothing added. `data` may be null when `dataBytes` is 0.
  [[nodiscard]] virtual uint32_t SetValueKey(RegistryKey key, std::u16string_view valueName,
                                            uint32_t type, const uint8_t* data,
                                            uint32_t dataBytes) = 0;

  // NtDeleteValueKey(key, counted name): the value of exactly that name, so that a name with a
  // NUL inside is never taken for the shorter one before it. kObjectNameNotFound when there is
  // no such value.
  [[nodiscard]] virtual uint32_t DeleteValueKey(RegistryKey key, std::u16string_view valueName) = 0;

  // RtlNtStatusToDosError.
  [[nodiscard]] virtual uint32_t NtStatusToDosError(uint32_t status) = 0;

  // RegSetValueExW(key, valueName, 0, type, data, dataBytes). String data should hold its NUL.
  [[nodiscard]] virtual uint32_t SetValue(RegistryKey key, const std::u16string& valueName,
                                          uint32_t type, const uint8_t* data,
                                          uint32_t dataBytes) = 0;

  // RegDeleteValueW(key, valueName): error::kFileNotFound when there is no such value.
  [[nodiscard]] virtual uint32_t DeleteValue(RegistryKey key, const std::u16string& valueName) = 0;

  // RegFlushKey(key): returns once what was written below the key is on disk.
  [[nodiscard]] virtual uint32_t FlushKey(RegistryKey key) = 0;

  // RegDeleteKeyExW(key, subKey, KEY_WOW64_64KEY, 0): deletes a key with its values but without
  // subkeys (one that has some is refused with error::kAccessDenied); error::kFileNotFound when
  // there is no such key.
  [[nodiscard]] virtual uint32_t DeleteKey(RegistryKey key, const std::u16string& subKey) = 0;
};

inline RegistryWrites& RegWrites() { return *Current().registryWrites; }

}  // namespace wisp::platform
