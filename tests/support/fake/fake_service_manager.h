// The service control manager and the indirect-string loader of the in-memory fake: a table
// of services answered with the system's capacity rules and error codes, plus failures that
// tests inject. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake/fake_calls.h"
#include "platform/indirect_strings.h"
#include "platform/service_manager.h"

namespace wisp::platform::fake {

// One installed service, as CreateServiceW and ChangeServiceConfig2W would have left it.
struct FakeService {
  std::u16string name;
  std::u16string displayName;
  uint32_t type = service_type::kOwnProcess;
  uint32_t startType = service_start::kDemand;
  uint32_t errorControl = 1;  // SERVICE_ERROR_NORMAL
  std::u16string binaryPath;
  std::u16string loadOrderGroup;
  std::vector<std::u16string> dependencies;
  std::u16string startName = u"LocalSystem";  // what the system stores for no account
  uint32_t currentState = service_state::kStopped;
  bool delayedAutoStart = false;
  uint32_t openError = 0;   // OpenServiceW fails with this (0: opens)
  uint32_t queryError = 0;  // QueryServiceConfigW fails with this (0: answers)
  // Changes: DeleteService marked it; it goes when its last handle is closed.
  bool markedForDelete = false;
};

// An own-process service that starts automatically, as most tests need one.
inline FakeService AutoStartService(std::u16string name, std::u16string displayName,
                                    std::u16string binaryPath) {
  FakeService service;
  service.name = std::move(name);
  service.displayName = std::move(displayName);
  service.startType = service_start::kAuto;
  service.binaryPath = std::move(binaryPath);
  return service;
}

// What one EnumServicesStatusExW call was given and answered, in call order.
struct EnumerationCall {
  uint32_t bufferBytes = 0;
  uint32_t resumeHandle = 0;  // on entry
  uint32_t result = 0;
  uint32_t bytesNeeded = 0;
};

class FakeServiceManager final : public ServiceManager {
 public:
  // --- Set-up ---
  // Adds a service, or replaces the one of the same name (names ignore case).
  void AddService(const FakeService& service);
  void RemoveService(const std::u16string& name);
  // Makes OpenSCManagerW fail with `error` (0: connect normally).
  void SetOpenManagerError(uint32_t error);
  // Before each of the next `calls` enumerations, services whose records take `bytes` bytes
  // in all are installed, as if they had been created between two calls.
  void AddServicesBeforeEnumerations(uint32_t calls, uint32_t bytes);

  // --- Observation ---
  std::vector<EnumerationCall> EnumerationCalls() const;
  // The capacities QueryServiceConfigW was called with, in call order.
  std::vector<uint32_t> ConfigQueryCapacities() const;
  // Manager and service handles opened and not closed yet.
  size_t OpenHandleCount() const;

  // --- ServiceManager ---
  uint32_t OpenManager(uint32_t access, ServiceHandle* manager) override;
  uint32_t EnumerateServices(ServiceHandle manager, uint32_t serviceType, uint32_t serviceState,
                             uint32_t bufferBytes, uint32_t* bytesNeeded, uint32_t* resumeHandle,
                             std::vector<ServiceStatusRecord>* records) override;
  uint32_t OpenNamedService(ServiceHandle manager, const std::u16string& name, uint32_t access,
                            ServiceHandle* service) override;
  uint32_t QueryConfig(ServiceHandle service, uint32_t bufferBytes, uint32_t* bytesNeeded,
                       ServiceConfig* config) override;
  uint32_t QueryDelayedAutoStart(ServiceHandle service, uint32_t* delayed) override;
  uint32_t CloseServiceHandle(ServiceHandle handle) override;

  // --- Changes of a service ---
  // The machine's call counts and failures on demand (FakeSystem passes its own).
  void UseCallCounts(FakeCallCounts* counts) { counts_ = counts; }
  // The service as it is now, or false when there is none.
  bool ServiceOf(const std::u16string& name, FakeService* service) const;
  uint32_t ChangeStartType(ServiceHandle service, uint32_t startType) override;
  uint32_t SetDelayedAutoStart(ServiceHandle service, bool delayed) override;
  uint32_t DeleteService(ServiceHandle service) override;

 private:
  // The service of an open handle with `access`, or the code that refuses the change.
  uint32_t ServiceForChange(ServiceHandle service, uint32_t access, FakeService** found);
  uint32_t Injected(Call call) { return counts_ != nullptr ? counts_->CountAndCheck(call) : 0; }
  FakeCallCounts* counts_ = nullptr;

  struct OpenHandle {
    bool isManager = false;
    uint32_t access = 0;
    std::u16string key;  // service: the upper-cased name
  };
  void AddGrowthLocked();

  mutable std::mutex mutex_;
  std::map<std::u16string, FakeService> services_;  // by upper-cased name: the system's order
  std::map<uintptr_t, OpenHandle> handles_;
  uintptr_t nextHandle_ = 0x5C000;
  uint32_t openManagerError_ = 0;
  uint32_t growthCalls_ = 0;
  uint32_t growthBytes_ = 0;
  uint32_t addedCount_ = 0;
  std::vector<EnumerationCall> enumerationCalls_;
  std::vector<uint32_t> configCapacities_;
};

class FakeIndirectStrings final : public IndirectStrings {
 public:
  // Makes `reference` (an "@..." text, matched ignoring case) resolve to `text`.
  void SetIndirectString(const std::u16string& reference, const std::u16string& text);
  // The references asked for, in call order.
  std::vector<std::u16string> Requests() const;

  int32_t LoadIndirectString(const std::u16string& source, char16_t* buffer,
                             uint32_t capacity) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::u16string, std::u16string> strings_;  // by upper-cased reference
  std::vector<std::u16string> requests_;
};

}  // namespace wisp::platform::fake
