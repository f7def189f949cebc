// The service control manager (advapi32): connecting, listing the services, and reading one
// service's configuration. The calls keep the system's capacity rules: the caller names a
// buffer size in bytes and learns the bytes needed when it is too small, so that the growth of
// the caller's buffer is the same over the Win32 backend and over the fake. Records come back
// already unpacked from the system's pointer-filled buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"
#include "util/owner.h"

namespace wisp::platform {

// A handle of the service control manager or of one service (SC_HANDLE); zero means none.
struct ServiceHandle {
  uintptr_t value = 0;
  friend bool operator==(ServiceHandle, ServiceHandle) = default;
  explicit operator bool() const { return value != 0; }
};

// Error codes the service calls add to those of platform/vocabulary.h.
namespace service_error {
inline constexpr uint32_t kInvalidLevel = 124;          // ERROR_INVALID_LEVEL
inline constexpr uint32_t kServiceDoesNotExist = 1060;  // ERROR_SERVICE_DOES_NOT_EXIST
// Changes of a service.
inline constexpr uint32_t kServiceMarkedForDelete = 1072;  // ERROR_SERVICE_MARKED_FOR_DELETE
}  // namespace service_error

// Access rights (SC_MANAGER_*, SERVICE_*).
namespace service_access {
inline constexpr uint32_t kManagerConnect = 0x1;           // SC_MANAGER_CONNECT
inline constexpr uint32_t kManagerEnumerateService = 0x4;  // SC_MANAGER_ENUMERATE_SERVICE
inline constexpr uint32_t kQueryConfig = 0x1;              // SERVICE_QUERY_CONFIG
// Changes of a service.
inline constexpr uint32_t kChangeConfig = 0x2;  // SERVICE_CHANGE_CONFIG
inline constexpr uint32_t kDelete = 0x10000;    // DELETE
}  // namespace service_access

// Service type bits (SERVICE_*).
namespace service_type {
inline constexpr uint32_t kKernelDriver = 0x1;
inline constexpr uint32_t kFileSystemDriver = 0x2;
inline constexpr uint32_t kOwnProcess = 0x10;           // SERVICE_WIN32_OWN_PROCESS
inline constexpr uint32_t kShareProcess = 0x20;         // SERVICE_WIN32_SHARE_PROCESS
inline constexpr uint32_t kWin32 = 0x30;                // SERVICE_WIN32
inline constexpr uint32_t kUserService = 0x40;          // SERVICE_USER_SERVICE (a template)
inline constexpr uint32_t kUserServiceInstance = 0x80;  // SERVICE_USERSERVICE_INSTANCE
}  // namespace service_type

// Start types (SERVICE_*_START, SERVICE_DISABLED).
namespace service_start {
inline constexpr uint32_t kBoot = 0;
inline constexpr uint32_t kSystem = 1;
inline constexpr uint32_t kAuto = 2;
inline constexpr uint32_t kDemand = 3;
inline constexpr uint32_t kDisabled = 4;
}  // namespace service_start

// Enumeration state filters (SERVICE_ACTIVE, SERVICE_INACTIVE, SERVICE_STATE_ALL) and the
// current states a record reports (SERVICE_STOPPED, SERVICE_RUNNING, ...).
namespace service_state {
inline constexpr uint32_t kActive = 0x1;
inline constexpr uint32_t kInactive = 0x2;
inline constexpr uint32_t kAll = 0x3;
inline constexpr uint32_t kStopped = 1;
inline constexpr uint32_t kRunning = 4;
}  // namespace service_state

// One ENUM_SERVICE_STATUS_PROCESSW record, with its SERVICE_STATUS_PROCESS.
struct ServiceStatusRecord {
  std::u16string serviceName;
  std::u16string displayName;
  uint32_t serviceType = 0;
  uint32_t currentState = 0;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  uint32_t processId = 0;
  uint32_t serviceFlags = 0;
};

// A QUERY_SERVICE_CONFIGW record. A null string of the system's record reads as empty.
struct ServiceConfig {
  uint32_t serviceType = 0;
  uint32_t startType = 0;
  uint32_t errorControl = 0;
  std::u16string binaryPathName;
  std::u16string loadOrderGroup;
  uint32_t tagId = 0;
  std::vector<std::u16string> dependencies;  // the names of the system's double-NUL list
  std::u16string serviceStartName;
  std::u16string displayName;
};

// The bytes the system's buffers give each record: the fixed 64-bit record, then its strings
// with their NULs. The list of dependencies ends in one more NUL; an empty list is one NUL.
// sizeof(ENUM_SERVICE_STATUS_PROCESSW) and sizeof(QUERY_SERVICE_CONFIGW) on x64.
inline constexpr uint32_t kEnumServiceStatusProcessBytes = 56;
inline constexpr uint32_t kQueryServiceConfigBytes = 64;
inline uint32_t StringBytes(const std::u16string& text) {
  return static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t));
}
inline uint32_t RecordBytes(const ServiceStatusRecord& record) {
  return kEnumServiceStatusProcessBytes + StringBytes(record.serviceName) +
         StringBytes(record.displayName);
}
inline uint32_t RecordBytes(const ServiceConfig& config) {
  uint32_t dependencies = sizeof(char16_t);
  for (const std::u16string& name : config.dependencies) dependencies += StringBytes(name);
  return kQueryServiceConfigBytes + StringBytes(config.binaryPathName) +
         StringBytes(config.loadOrderGroup) + dependencies + StringBytes(config.serviceStartName) +
         StringBytes(config.displayName);
}

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // OpenSCManagerW(local machine, active database, access): error::kSuccess with `*manager`,
  // or the error code (GetLastError). Close the handle with CloseServiceHandle.
  [[nodiscard]] virtual uint32_t OpenManager(uint32_t access, ServiceHandle* manager) = 0;

  // EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, serviceType, serviceState, buffer of
  // `bufferBytes`, &bytesNeeded, &returned, resumeHandle, no group). Success: every remaining
  // service in `*records`, `*bytesNeeded` = 0, `*resumeHandle` = 0. error::kMoreData: the
  // records that fitted (possibly none), `*resumeHandle` where a next call would go on, and
  // `*bytesNeeded` the bytes of the records not returned. `records` is replaced on every call.
  [[nodiscard]] virtual uint32_t EnumerateServices(ServiceHandle manager, uint32_t serviceType,
                                                   uint32_t serviceState, uint32_t bufferBytes,
                                                   uint32_t* bytesNeeded, uint32_t* resumeHandle,
                                                   std::vector<ServiceStatusRecord>* records) = 0;

  // OpenServiceW(manager, name, access): error::kSuccess with `*service`, or the error code.
  [[nodiscard]] virtual uint32_t OpenNamedService(ServiceHandle manager, const std::u16string& name,
                                                  uint32_t access, ServiceHandle* service) = 0;

  // QueryServiceConfigW(service, buffer of `bufferBytes`, &bytesNeeded): error::kSuccess with
  // `*config`, or error::kInsufficientBuffer with `*bytesNeeded` (the whole record's bytes),
  // or another error code. `*config` is written only on success.
  [[nodiscard]] virtual uint32_t QueryConfig(ServiceHandle service, uint32_t bufferBytes,
                                             uint32_t* bytesNeeded, ServiceConfig* config) = 0;

  // QueryServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO) into the 4-byte
  // SERVICE_DELAYED_AUTO_START_INFO: error::kSuccess with `*delayed` = its flag, or the error
  // code with `*delayed` untouched.
  [[nodiscard]] virtual uint32_t QueryDelayedAutoStart(ServiceHandle service,
                                                       uint32_t* delayed) = 0;

  // CloseServiceHandle of a manager or service handle.
  [[nodiscard]] virtual uint32_t CloseServiceHandle(ServiceHandle handle) = 0;

  // --- Changes of a service (the handle needs the access each names) ---
  // ChangeServiceConfigW(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, no other
  // change): needs service_access::kChangeConfig.
  [[nodiscard]] virtual uint32_t ChangeStartType(ServiceHandle service, uint32_t startType) = 0;
  // ChangeServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, {delayed}): needs
  // service_access::kChangeConfig.
  [[nodiscard]] virtual uint32_t SetDelayedAutoStart(ServiceHandle service, bool delayed) = 0;
  // DeleteService: needs service_access::kDelete. The service is marked for deletion and goes
  // when its last handle is closed; until then changes give kServiceMarkedForDelete.
  [[nodiscard]] virtual uint32_t DeleteService(ServiceHandle service) = 0;
};

inline ServiceManager& ServiceControl() { return *Current().serviceManager; }

// Closes a manager or service handle through the installed service manager. A handle that fails
// to close leaves its holder nothing to do, so the result is not looked at.
inline void CloseService(ServiceHandle handle) {
  (void)ServiceControl().CloseServiceHandle(handle);
}
using UniqueServiceHandle = Owner<ServiceHandle, CloseService>;

}  // namespace wisp::platform
