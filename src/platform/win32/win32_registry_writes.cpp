// RegistryWrites over advapi32 and ntdll. MinGW's winternl.h declares neither NtQueryValueKey
// nor NtSetValueKey nor NtDeleteValueKey; libntdll.a exports them, so they are declared here
// as ntdll exports them.
// The names go to the native calls counted, so that a name is matched by its exact length.
#include <windows.h>

#include <winternl.h>

#include "platform/registry_writes.h"
#include "platform/win32/wide_text.h"

extern "C" {
NTSTATUS NTAPI NtQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                               ULONG keyValueInformationClass, PVOID keyValueInformation,
                               ULONG length, PULONG resultLength);
NTSTATUS NTAPI NtSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex,
                             ULONG type, PVOID data, ULONG dataSize);
NTSTATUS NTAPI NtDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName);
}

namespace wisp::platform {

namespace {

using win32::Wide;

// The information class that returns a value's type, data length and data without its name. The
// caller has to read the buffer of QueryValueKey in that layout.
constexpr ULONG kKeyValuePartialInformation = 2;

// Opened keys are handles as they are; the predefined roots are sign-extended (see
// win32_system.cpp).
HKEY ToHkey(RegistryKey key) {
  // 0x80000002 becomes the negative 32-bit number of the same bits and then 0xFFFFFFFF80000002 in
  // a 64-bit process. A value outside the range, such as 0x1F4, is used unchanged.
  if (key.value >= 0x80000000u && key.value <= 0x800000FFu)
    return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(key.value)));
  return reinterpret_cast<HKEY>(key.value);
}

// A counted name over the caller's characters; the system reads exactly `Length` bytes.
UNICODE_STRING CountedName(std::u16string_view name) {
  // Nothing is copied, so the characters behind `name` must outlive the result. They need no
  // terminator and may contain null characters: "Run" gives a Length of 6 bytes.
  UNICODE_STRING counted;
  // The cast is why callers check Countable first. 32767 characters make 65534 bytes, which fits;
  // 32768 would make 65536 and wrap to 0, which names the key's default value.
  counted.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  counted.MaximumLength = counted.Length;
  counted.Buffer = const_cast<wchar_t*>(reinterpret_cast<const wchar_t*>(name.data()));
  return counted;
}

// A UNICODE_STRING counts bytes in 16 bits: 32767 characters at most.
bool Countable(std::u16string_view name) { return name.size() <= 0x7FFF; }

// The ValueKey methods take counted names and return NTSTATUS codes, which NtStatusToDosError
// translates. The other methods take null-terminated names and return Win32 error codes, so the
// two kinds of result must not be compared with each other.
class Win32RegistryWritesImpl final : public RegistryWrites {
 public:
  // Opens the key if it exists and creates it otherwise, along with missing keys on the way to it;
  // `created` tells which happened and may be null. The outputs are written only on success, and
  // the caller must close the key.
  uint32_t CreateKey(RegistryKey key, const std::u16string& subKey, uint32_t access,
                     RegistryKey* result, bool* created) override {
    HKEY opened = nullptr;
    DWORD disposition = 0;
    const LSTATUS status =
        ::RegCreateKeyExW(ToHkey(key), Wide(subKey), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          access | KEY_WOW64_64KEY, nullptr, &opened, &disposition);
    if (status != ERROR_SUCCESS) return static_cast<uint32_t>(status);
    result->value = reinterpret_cast<uintptr_t>(opened);
    if (created != nullptr) *created = disposition == REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
  }

  // When `capacity` is too small, the status is an error or a warning and `resultLength` carries
  // the size needed, so a caller can ask again with a larger buffer. A name that is too long
  // returns before `resultLength` is written.
  uint32_t QueryValueKey(RegistryKey key, std::u16string_view valueName, uint8_t* buffer,
                         uint32_t capacity, uint32_t* resultLength) override {
    if (!Countable(valueName)) return nt_status::kInvalidParameter;
    UNICODE_STRING name = CountedName(valueName);
    ULONG length = 0;
    const auto status = static_cast<uint32_t>(::NtQueryValueKey(
        ToHkey(key), &name, kKeyValuePartialInformation, buffer, capacity, &length));
    *resultLength = length;
    return status;
  }

  uint32_t SetValueKey(RegistryKey key, std::u16string_view valueName, uint32_t type,
                       const uint8_t* data, uint32_t dataBytes) override {
    if (!Countable(valueName)) return nt_status::kInvalidParameter;
    UNICODE_STRING name = CountedName(valueName);
    // The const_cast only satisfies the declaration; the system reads the data and does not change
    // it.
    return static_cast<uint32_t>(::NtSetValueKey(ToHkey(key), &name, 0, type,
                                                 const_cast<uint8_t*>(data), dataBytes));
  }

  uint32_t DeleteValueKey(RegistryKey key, std::u16string_view valueName) override {
    if (!Countable(valueName)) return nt_status::kInvalidParameter;
    UNICODE_STRING name = CountedName(valueName);
    return static_cast<uint32_t>(::NtDeleteValueKey(ToHkey(key), &name));
  }

  uint32_t NtStatusToDosError(uint32_t status) override {
    return ::RtlNtStatusToDosError(static_cast<NTSTATUS>(status));
  }

  // An empty name goes as null and means the key's default value. For string types `dataBytes` has
  // to include the terminator, since the data is stored as given.
  uint32_t SetValue(RegistryKey key, const std::u16string& valueName, uint32_t type,
                    const uint8_t* data, uint32_t dataBytes) override {
    return static_cast<uint32_t>(
        ::RegSetValueExW(ToHkey(key), valueName.empty() ? nullptr : Wide(valueName), 0, type,
                         data, dataBytes));
  }

  uint32_t DeleteValue(RegistryKey key, const std::u16string& valueName) override {
    return static_cast<uint32_t>(
        ::RegDeleteValueW(ToHkey(key), valueName.empty() ? nullptr : Wide(valueName)));
  }

  // Waits until the key's changes are on disk, which is slow. Ordinary writes do not need it, as
  // the system saves them by itself later.
  uint32_t FlushKey(RegistryKey key) override {
    return static_cast<uint32_t>(::RegFlushKey(ToHkey(key)));
  }

  // Removes one key with its values. A key that still has subkeys is refused, so a tree has to be
  // deleted from the bottom up.
  uint32_t DeleteKey(RegistryKey key, const std::u16string& subKey) override {
    return static_cast<uint32_t>(::RegDeleteKeyExW(ToHkey(key), Wide(subKey), KEY_WOW64_64KEY, 0));
  }
};

}  // namespace

RegistryWrites& Win32RegistryWrites() {
  static Win32RegistryWritesImpl writes;
  return writes;
}

}  // namespace wisp::platform
