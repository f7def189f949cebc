// The service control manager over advapi32. The system's records point into the caller's
// buffer; they are copied out before the buffer goes away.
#include <windows.h>
#include <winsvc.h>

#include <vector>

#include "platform/service_manager.h"

namespace wisp::platform {

namespace {

// Native and Wrap undo each other: the handle travels through the interface as a plain integer,
// and ownership does not change on the way.
SC_HANDLE Native(ServiceHandle handle) { return reinterpret_cast<SC_HANDLE>(handle.value); }
ServiceHandle Wrap(SC_HANDLE handle) { return ServiceHandle{reinterpret_cast<uintptr_t>(handle)}; }

// Some text fields in the system's records may be null; they become empty strings.
std::u16string Copy(const wchar_t* text) {
  if (text == nullptr) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// The names of a double-NUL-terminated list.
std::vector<std::u16string> CopyList(const wchar_t* list) {
  std::vector<std::u16string> names;
  if (list == nullptr) return names;
  // An empty name marks the end. For "A", NUL, "BC", NUL, NUL the loop stores "A" and moves 2
  // characters, stores "BC" and moves 3, then stops at the last NUL.
  while (*list != L'\0') {
    names.push_back(Copy(list));
    list += names.back().size() + 1;
  }
  return names;
}

// A zero-filled buffer of `bytes` bytes aligned for the system's records; none for 0 bytes.
class RecordBuffer {
 public:
  // Rounds up to whole 8-byte words, whose type also gives the alignment: 36 bytes take (36 + 7) /
  // 8 = 5 words, which is 40 bytes.
  explicit RecordBuffer(uint32_t bytes) : words_((bytes + 7) / 8, 0) {}
  // Null goes with a size of 0, the usual way to ask the system how many bytes it needs.
  BYTE* get() { return words_.empty() ? nullptr : reinterpret_cast<BYTE*>(words_.data()); }

 private:
  std::vector<uint64_t> words_;
};

class Win32ServiceManagerImpl final : public ServiceManager {
 public:
  uint32_t OpenManager(uint32_t access, ServiceHandle* manager) override {
    // The two nulls select the local machine and its active service database.
    SC_HANDLE handle = ::OpenSCManagerW(nullptr, nullptr, access);
    if (handle == nullptr) return ::GetLastError();
    *manager = Wrap(handle);
    return ERROR_SUCCESS;
  }

  // Fetches one batch of services. A caller with a small buffer repeats the call with the same
  // resumeHandle while it gets ERROR_MORE_DATA; each call clears the records, so earlier batches
  // must be kept elsewhere.
  uint32_t EnumerateServices(ServiceHandle manager, uint32_t serviceType, uint32_t serviceState,
                             uint32_t bufferBytes, uint32_t* bytesNeeded, uint32_t* resumeHandle,
                             std::vector<ServiceStatusRecord>* records) override {
    records->clear();
    RecordBuffer buffer(bufferBytes);
    DWORD needed = 0;
    DWORD returned = 0;
    // Without a resume handle the listing starts at the first service.
    DWORD resume = resumeHandle != nullptr ? *resumeHandle : 0;
    const BOOL ok =
        ::EnumServicesStatusExW(Native(manager), SC_ENUM_PROCESS_INFO, serviceType, serviceState,
                                buffer.get(), bufferBytes, &needed, &returned, &resume, nullptr);
    // The error code is taken at once, before another system call can replace it.
    const DWORD result = ok ? ERROR_SUCCESS : ::GetLastError();
    *bytesNeeded = ok ? 0 : needed;
    // Written back on failure as well, since ERROR_MORE_DATA is the case in which the caller needs
    // the position for the next batch.
    if (resumeHandle != nullptr) *resumeHandle = resume;
    // ERROR_MORE_DATA is a partial answer: the entries that did fit are valid and are copied
    // below, and the code is still returned.
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.get());
    // With a buffer of 0 bytes there are no entries to read, so the null check keeps the loop from
    // touching them.
    for (DWORD i = 0; i < returned && entries != nullptr; ++i) {
      const SERVICE_STATUS_PROCESS& status = entries[i].ServiceStatusProcess;
      ServiceStatusRecord record;
      record.serviceName = Copy(entries[i].lpServiceName);
      record.displayName = Copy(entries[i].lpDisplayName);
      record.serviceType = status.dwServiceType;
      record.currentState = status.dwCurrentState;
      record.controlsAccepted = status.dwControlsAccepted;
      record.win32ExitCode = status.dwWin32ExitCode;
      record.serviceSpecificExitCode = status.dwServiceSpecificExitCode;
      record.checkPoint = status.dwCheckPoint;
      record.waitHint = status.dwWaitHint;
      record.processId = status.dwProcessId;
      record.serviceFlags = status.dwServiceFlags;
      records->push_back(std::move(record));
    }
    return result;
  }

  uint32_t OpenNamedService(ServiceHandle manager, const std::u16string& name, uint32_t access,
                            ServiceHandle* service) override {
    SC_HANDLE handle =
        ::OpenServiceW(Native(manager), reinterpret_cast<const wchar_t*>(name.c_str()), access);
    if (handle == nullptr) return ::GetLastError();
    *service = Wrap(handle);
    return ERROR_SUCCESS;
  }

  // Usually called twice: first with 0 bytes, which fails with ERROR_INSUFFICIENT_BUFFER and sets
  // bytesNeeded, then with a buffer of that size. A failed call leaves the config untouched.
  uint32_t QueryConfig(ServiceHandle service, uint32_t bufferBytes, uint32_t* bytesNeeded,
                       ServiceConfig* config) override {
    RecordBuffer buffer(bufferBytes);
    auto* record = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.get());
    DWORD needed = 0;
    if (!::QueryServiceConfigW(Native(service), record, bufferBytes, &needed)) {
      *bytesNeeded = needed;
      return ::GetLastError();
    }
    *bytesNeeded = needed;
    config->serviceType = record->dwServiceType;
    config->startType = record->dwStartType;
    config->errorControl = record->dwErrorControl;
    // The record's strings lie inside the local buffer, so each one is copied before the method
    // returns.
    config->binaryPathName = Copy(record->lpBinaryPathName);
    config->loadOrderGroup = Copy(record->lpLoadOrderGroup);
    config->tagId = record->dwTagId;
    // Dependencies form a double-NUL-terminated list, in which names of load-order groups carry a
    // leading "+" that is kept here.
    config->dependencies = CopyList(record->lpDependencies);
    config->serviceStartName = Copy(record->lpServiceStartName);
    config->displayName = Copy(record->lpDisplayName);
    return ERROR_SUCCESS;
  }

  uint32_t QueryDelayedAutoStart(ServiceHandle service, uint32_t* delayed) override {
    SERVICE_DELAYED_AUTO_START_INFO info{};
    DWORD needed = 0;
    // The record has a fixed size and holds no pointers, so a local variable is enough and no size
    // query is needed.
    if (!::QueryServiceConfig2W(Native(service), SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                                reinterpret_cast<BYTE*>(&info), sizeof info, &needed))
      return ::GetLastError();
    *delayed = static_cast<uint32_t>(info.fDelayedAutostart);
    return ERROR_SUCCESS;
  }

  uint32_t CloseServiceHandle(ServiceHandle handle) override {
    return ::CloseServiceHandle(Native(handle)) ? ERROR_SUCCESS : ::GetLastError();
  }

  // --- Changes of a service ---
  uint32_t ChangeStartType(ServiceHandle service, uint32_t startType) override {
    // SERVICE_NO_CHANGE and the null pointers leave every other setting as it is. The handle must
    // have been opened with SERVICE_CHANGE_CONFIG access.
    const BOOL changed =
        ::ChangeServiceConfigW(Native(service), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return changed ? ERROR_SUCCESS : ::GetLastError();
  }

  uint32_t SetDelayedAutoStart(ServiceHandle service, bool delayed) override {
    SERVICE_DELAYED_AUTO_START_INFO info = {};
    // The delay has a meaning only for services that start automatically, so a change to that
    // start type has to come first.
    info.fDelayedAutostart = delayed ? TRUE : FALSE;
    const BOOL changed =
        ::ChangeServiceConfig2W(Native(service), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info);
    return changed ? ERROR_SUCCESS : ::GetLastError();
  }

  uint32_t DeleteService(ServiceHandle service) override {
    // This only marks the service for deletion. It disappears once it has stopped and all open
    // handles to it are closed, so the caller still has to close this one.
    return ::DeleteService(Native(service)) ? ERROR_SUCCESS : ::GetLastError();
  }
};

}  // namespace

// Registered by Win32Services(); lives for the whole process.
ServiceManager& Win32ServiceManager() {
  static Win32ServiceManagerImpl manager;
  return manager;
}

}  // namespace wisp::platform
