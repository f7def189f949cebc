// Loading a registry hive file privately (ntdll's NtLoadKeyEx into the application-hive
// namespace \REGISTRY\A), turning its NTSTATUS into a Win32 code, and the GUIDs that name each
// mount (CoCreateGuid). Where the system has no application-hive namespace (Wine), the offline
// loader reads hive files itself; SupportsApplicationHives tells the two apart.
#pragma once

#include <cstdint>
#include <string>

#include "platform/services.h"
#include "platform/vocabulary.h"

namespace wisp::platform {

// NTSTATUS values the loader and the backends name.
namespace nt_status {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kAccessDenied = 0xC0000022;         // STATUS_ACCESS_DENIED
inline constexpr uint32_t kObjectNameNotFound = 0xC0000034;   // STATUS_OBJECT_NAME_NOT_FOUND
inline constexpr uint32_t kObjectPathNotFound = 0xC000003A;   // STATUS_OBJECT_PATH_NOT_FOUND
inline constexpr uint32_t kSharingViolation = 0xC0000043;     // STATUS_SHARING_VIOLATION
inline constexpr uint32_t kRegistryCorrupt = 0xC000014C;      // STATUS_REGISTRY_CORRUPT
inline constexpr uint32_t kNotRegistryFile = 0xC000015C;      // STATUS_NOT_REGISTRY_FILE

// NT_SUCCESS: success and informational statuses; warnings and errors are failures.
constexpr bool Succeeded(uint32_t status) { return static_cast<int32_t>(status) >= 0; }
}  // namespace nt_status

// NtLoadKeyEx flags (REG_*).
namespace hive_flag {
inline constexpr uint32_t kAppHive = 0x10;         // REG_APP_HIVE: private, under \REGISTRY\A
inline constexpr uint32_t kOpenReadOnly = 0x2000;  // REG_OPEN_READ_ONLY
}  // namespace hive_flag

class HiveLoading {
 public:
  virtual ~HiveLoading() = default;

  // NtLoadKeyEx(target, source, flags, no trust class key, no event, desiredAccess, &root,
  // no I/O status), where `target` names `mountName` and `source` names `nativeFileName`
  // (object attributes case-insensitive, no root directory, no security). Returns the NTSTATUS;
  // `*rootKey` is set only when a handle came back. The handle is a registry key for
  // Registry::CloseKey; closing it unloads the hive.
  [[nodiscard]] virtual uint32_t LoadKey(const std::u16string& mountName,
                                         const std::u16string& nativeFileName, uint32_t flags,
                                         uint32_t desiredAccess, RegistryKey* rootKey) = 0;

  // RtlNtStatusToDosError.
  [[nodiscard]] virtual uint32_t StatusToDosError(uint32_t status) = 0;

  // CoCreateGuid: S_OK (0) with `*guid` a new GUID, or a failing HRESULT with `*guid` untouched.
  [[nodiscard]] virtual int32_t CreateGuid(Guid* guid) = 0;

  // Whether LoadKey can load into \REGISTRY\A at all. Decided once per backend: the system
  // has that namespace unless NtOpenKey of "\REGISTRY\A" says the name or path does not exist.
  [[nodiscard]] virtual bool SupportsApplicationHives() = 0;
};

inline HiveLoading& Hives() { return *Current().hiveLoading; }

}  // namespace wisp::platform
