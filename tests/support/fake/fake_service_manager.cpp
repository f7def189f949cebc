/*
 * Answers service-manager calls from an in-memory table of services, and indirect-string lookups
 * from a second table. OpenManager and OpenNamedService hand out numbered handles that record the
 * granted access and, for a service, its upper-cased name. Later calls resolve the handle first
 * and then look the service up by that name, so they see its current state. Public methods of both
 * classes take their object's mutex, while the helpers AddGrowthLocked and ServiceForChange rely
 * on the caller holding it. A deletion only marks the service, and closing its last handle removes
 * it.
 */
#include "support/fake/fake_service_manager.h"

#include <algorithm>

#include "platform/hresult.h"
#include "platform/vocabulary.h"
#include "support/fake/fake_case.h"

namespace wisp::platform::fake {

namespace {

// Every state other than stopped counts as active, so a paused or pending service matches kActive.
// With both bits set each service matches.
bool MatchesState(uint32_t filter, uint32_t currentState) {
  const bool stopped = currentState == service_state::kStopped;
  return ((filter & service_state::kActive) != 0 && !stopped) ||
         ((filter & service_state::kInactive) != 0 && stopped);
}

// Also used to measure a record before it is delivered, so the sizes reported and the records
// returned come from the same fields.
ServiceStatusRecord StatusOf(const FakeService& service) {
  ServiceStatusRecord record;
  record.serviceName = service.name;
  record.displayName = service.displayName;
  record.serviceType = service.type;
  record.currentState = service.currentState;
  return record;
}

// The delayed start flag is not part of this record; QueryDelayedAutoStart reads it separately.
ServiceConfig ConfigOf(const FakeService& service) {
  ServiceConfig config;
  config.serviceType = service.type;
  config.startType = service.startType;
  config.errorControl = service.errorControl;
  config.binaryPathName = service.binaryPath;
  config.loadOrderGroup = service.loadOrderGroup;
  config.dependencies = service.dependencies;
  config.serviceStartName = service.startName;
  config.displayName = service.displayName;
  return config;
}

// Records of about this size make up the services added between enumerations.
constexpr uint32_t kAddedDisplayChars = 450;

}  // namespace

// --- FakeServiceManager: set-up and observation ---

void FakeServiceManager::AddService(const FakeService& service) {
  std::lock_guard lock(mutex_);
  // Replacing an entry resets all its fields, including a pending deletion mark. Handles already
  // open on the name then refer to the new entry, since they hold the name and not a pointer.
  services_[UpperCase(service.name)] = service;
}

void FakeServiceManager::RemoveService(const std::u16string& name) {
  std::lock_guard lock(mutex_);
  services_.erase(UpperCase(name));
}

void FakeServiceManager::SetOpenManagerError(uint32_t error) {
  std::lock_guard lock(mutex_);
  openManagerError_ = error;
}

void FakeServiceManager::AddServicesBeforeEnumerations(uint32_t calls, uint32_t bytes) {
  std::lock_guard lock(mutex_);
  // A new call overwrites what is left of an earlier one; the counts do not add up.
  growthCalls_ = calls;
  growthBytes_ = bytes;
}

std::vector<EnumerationCall> FakeServiceManager::EnumerationCalls() const {
  std::lock_guard lock(mutex_);
  return enumerationCalls_;
}

std::vector<uint32_t> FakeServiceManager::ConfigQueryCapacities() const {
  std::lock_guard lock(mutex_);
  return configCapacities_;
}

size_t FakeServiceManager::OpenHandleCount() const {
  std::lock_guard lock(mutex_);
  return handles_.size();
}

void FakeServiceManager::AddGrowthLocked() {
  uint32_t added = 0;
  // Whole services are installed until their sizes reach growthBytes_, so the total may exceed it.
  // If a record took 1000 bytes, a request for 2500 would install three.
  while (added < growthBytes_) {
    FakeService service;
    char16_t number[8] = {};
    uint32_t n = ++addedCount_;
    // Writes six zero-padded digits from the right, so 37 becomes "000037". The last two elements
    // of the array stay zero and terminate the text. addedCount_ carries on across calls, which
    // keeps later names distinct from earlier ones.
    for (int i = 5; i >= 0; --i, n /= 10) number[i] = static_cast<char16_t>(u'0' + n % 10);
    service.name = u"WispAddedService" + std::u16string(number);
    service.displayName = std::u16string(kAddedDisplayChars, u'a');
    service.startType = service_start::kDemand;
    // The size has to be taken before the next line moves the strings out of the service.
    added += RecordBytes(StatusOf(service));
    services_[UpperCase(service.name)] = std::move(service);
  }
}

// --- FakeServiceManager: the service control manager ---

uint32_t FakeServiceManager::OpenManager(uint32_t access, ServiceHandle* manager) {
  std::lock_guard lock(mutex_);
  if (openManagerError_ != 0) return openManagerError_;
  // Managers and services draw from one counter and share one map, so a value identifies one
  // handle only and isManager tells the kinds apart. Closed values are not handed out again.
  const uintptr_t value = nextHandle_ += 8;
  handles_[value] = OpenHandle{true, access, {}};
  *manager = ServiceHandle{value};
  return error::kSuccess;
}

uint32_t FakeServiceManager::EnumerateServices(ServiceHandle manager, uint32_t serviceType,
                                               uint32_t serviceState, uint32_t bufferBytes,
                                               uint32_t* bytesNeeded, uint32_t* resumeHandle,
                                               std::vector<ServiceStatusRecord>* records) {
  std::lock_guard lock(mutex_);
  records->clear();
  *bytesNeeded = 0;
  // The resume position is copied on entry because the caller's variable is overwritten before the
  // call returns.
  EnumerationCall call{bufferBytes, resumeHandle != nullptr ? *resumeHandle : 0, 0, 0};
  // Each return below goes through this, so refused calls are logged too. It reads *bytesNeeded
  // when invoked, which means the total must be complete by then.
  auto finish = [&](uint32_t result) {
    call.result = result;
    call.bytesNeeded = *bytesNeeded;
    enumerationCalls_.push_back(call);
    return result;
  };

  auto handle = handles_.find(manager.value);
  if (handle == handles_.end() || !handle->second.isManager) return finish(error::kInvalidHandle);
  if ((handle->second.access & service_access::kManagerEnumerateService) == 0)
    return finish(error::kAccessDenied);
  // At least one known type bit is enough, but the state filter must be non-zero and hold no bit
  // outside kAll.
  if ((serviceType & (service_type::kWin32 | service_type::kKernelDriver |
                      service_type::kFileSystemDriver)) == 0 ||
      serviceState == 0 || (serviceState & ~service_state::kAll) != 0)
    return finish(error::kInvalidParameter);

  // Growth comes after the checks, so a refused call does not use up a round, and before the
  // matching, so this same call already meets the new services.
  if (growthCalls_ > 0) {
    --growthCalls_;
    AddGrowthLocked();
  }

  std::vector<const FakeService*> matching;
  for (const auto& [key, service] : services_) {
    if ((service.type & serviceType) != 0 && MatchesState(serviceState, service.currentState))
      matching.push_back(&service);
  }

  // The system fills the buffer in order and stops at the first record that does not fit.
  size_t index = std::min<size_t>(call.resumeHandle, matching.size());
  uint32_t used = 0;
  for (; index < matching.size(); ++index) {
    ServiceStatusRecord record = StatusOf(*matching[index]);
    const uint32_t bytes = RecordBytes(record);
    // `used` never exceeds bufferBytes, so the subtraction cannot wrap. With records of 100, 200
    // and 300 bytes and a buffer of 250, the first fits and the second does not fit in the
    // remaining 150. The call then returns one record, resume position 1 and 500 bytes needed.
    if (bytes > bufferBytes - used) break;
    used += bytes;
    records->push_back(std::move(record));
  }
  // Also reached when nothing matches or the resume position lies at or past the end: success with
  // no records.
  if (index == matching.size()) {
    if (resumeHandle != nullptr) *resumeHandle = 0;
    return finish(error::kSuccess);
  }
  if (resumeHandle != nullptr) *resumeHandle = static_cast<uint32_t>(index);
  // Counts only the records not delivered, starting with the one that did not fit.
  for (size_t rest = index; rest < matching.size(); ++rest)
    *bytesNeeded += RecordBytes(StatusOf(*matching[rest]));
  return finish(error::kMoreData);
}

uint32_t FakeServiceManager::OpenNamedService(ServiceHandle manager, const std::u16string& name,
                                              uint32_t access, ServiceHandle* service) {
  std::lock_guard lock(mutex_);
  auto handle = handles_.find(manager.value);
  if (handle == handles_.end() || !handle->second.isManager) return error::kInvalidHandle;
  if (name.empty() || name.find_first_of(u"\\/") != std::u16string::npos)
    return error::kInvalidName;
  const std::u16string key = UpperCase(name);
  auto found = services_.find(key);
  if (found == services_.end()) return service_error::kServiceDoesNotExist;
  // An injected error applies only to a service that exists, and no handle is created for it.
  if (found->second.openError != 0) return found->second.openError;
  const uintptr_t value = nextHandle_ += 8;
  handles_[value] = OpenHandle{false, access, key};
  *service = ServiceHandle{value};
  return error::kSuccess;
}

uint32_t FakeServiceManager::QueryConfig(ServiceHandle service, uint32_t bufferBytes,
                                         uint32_t* bytesNeeded, ServiceConfig* config) {
  std::lock_guard lock(mutex_);
  // Logged before any check, so calls that fail are in the list as well.
  configCapacities_.push_back(bufferBytes);
  auto handle = handles_.find(service.value);
  if (handle == handles_.end() || handle->second.isManager) return error::kInvalidHandle;
  if ((handle->second.access & service_access::kQueryConfig) == 0) return error::kAccessDenied;
  auto found = services_.find(handle->second.key);
  if (found == services_.end()) return service_error::kServiceDoesNotExist;
  if (found->second.queryError != 0) return found->second.queryError;
  ServiceConfig result = ConfigOf(found->second);
  *bytesNeeded = RecordBytes(result);
  // The needed size is already stored, so a caller can probe with a small buffer and repeat with
  // the right one; *config stays untouched here.
  if (bufferBytes < *bytesNeeded) return error::kInsufficientBuffer;
  *config = std::move(result);
  return error::kSuccess;
}

uint32_t FakeServiceManager::QueryDelayedAutoStart(ServiceHandle service, uint32_t* delayed) {
  std::lock_guard lock(mutex_);
  auto handle = handles_.find(service.value);
  if (handle == handles_.end() || handle->second.isManager) return error::kInvalidHandle;
  if ((handle->second.access & service_access::kQueryConfig) == 0) return error::kAccessDenied;
  auto found = services_.find(handle->second.key);
  if (found == services_.end()) return service_error::kServiceDoesNotExist;
  *delayed = found->second.delayedAutoStart ? 1 : 0;
  return error::kSuccess;
}

uint32_t FakeServiceManager::CloseServiceHandle(ServiceHandle handle) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(handle.value);
  if (it == handles_.end()) return error::kInvalidHandle;
  // Copied because erasing the entry invalidates the iterator, and the key is still needed below.
  const OpenHandle closed = it->second;
  handles_.erase(it);
  if (closed.isManager) return error::kSuccess;
  // A service marked for deletion goes with its last handle.
  auto found = services_.find(closed.key);
  if (found == services_.end() || !found->second.markedForDelete) return error::kSuccess;
  // The closed handle is already gone from the map, so any match is another open handle that keeps
  // the marked service alive.
  for (const auto& [value, open] : handles_) {
    if (!open.isManager && open.key == closed.key) return error::kSuccess;
  }
  services_.erase(found);
  return error::kSuccess;
}

// --- Changes of a service ---

bool FakeServiceManager::ServiceOf(const std::u16string& name, FakeService* service) const {
  std::lock_guard lock(mutex_);
  auto found = services_.find(UpperCase(name));
  if (found == services_.end()) return false;
  *service = found->second;
  return true;
}

// Expects mutex_ to be held, and the pointer it yields must not be used after the lock is
// released. All requested access bits must have been granted. A marked service refuses every
// further change, including a second deletion.
uint32_t FakeServiceManager::ServiceForChange(ServiceHandle service, uint32_t access,
                                              FakeService** found) {
  auto handle = handles_.find(service.value);
  if (handle == handles_.end() || handle->second.isManager) return error::kInvalidHandle;
  if ((handle->second.access & access) != access) return error::kAccessDenied;
  auto it = services_.find(handle->second.key);
  if (it == services_.end()) return error::kInvalidHandle;
  if (it->second.markedForDelete) return service_error::kServiceMarkedForDelete;
  *found = &it->second;
  return error::kSuccess;
}

uint32_t FakeServiceManager::ChangeStartType(ServiceHandle service, uint32_t startType) {
  std::lock_guard lock(mutex_);
  // The injected failure is consulted first, so it wins over a bad handle and leaves the service
  // unchanged. Without call counts it is 0.
  if (uint32_t failure = Injected(Call::ChangeServiceConfig)) return failure;
  FakeService* found = nullptr;
  if (uint32_t result = ServiceForChange(service, service_access::kChangeConfig, &found))
    return result;
  if (startType > service_start::kDisabled) return error::kInvalidParameter;
  // Boot and system start belong to drivers.
  const bool driver = (found->type & (service_type::kKernelDriver |
                                      service_type::kFileSystemDriver)) != 0;
  // An own-process service is therefore refused boot and system start but accepts automatic,
  // demand and disabled.
  if (startType <= service_start::kSystem && !driver) return error::kInvalidParameter;
  found->startType = startType;
  return error::kSuccess;
}

uint32_t FakeServiceManager::SetDelayedAutoStart(ServiceHandle service, bool delayed) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = Injected(Call::ChangeServiceConfig2)) return failure;
  FakeService* found = nullptr;
  if (uint32_t result = ServiceForChange(service, service_access::kChangeConfig, &found))
    return result;
  found->delayedAutoStart = delayed;
  return error::kSuccess;
}

uint32_t FakeServiceManager::DeleteService(ServiceHandle service) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = Injected(Call::DeleteService)) return failure;
  FakeService* found = nullptr;
  if (uint32_t result = ServiceForChange(service, service_access::kDelete, &found)) return result;
  // Until the last handle closes, the service is still listed, opened and queried.
  found->markedForDelete = true;
  return error::kSuccess;
}

// --- FakeIndirectStrings ---

void FakeIndirectStrings::SetIndirectString(const std::u16string& reference,
                                            const std::u16string& text) {
  std::lock_guard lock(mutex_);
  strings_[UpperCase(reference)] = text;
}

std::vector<std::u16string> FakeIndirectStrings::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int32_t FakeIndirectStrings::LoadIndirectString(const std::u16string& source, char16_t* buffer,
                                                uint32_t capacity) {
  std::lock_guard lock(mutex_);
  requests_.push_back(source);
  // Must precede the code below, which writes at least a terminator and computes capacity - 1.
  if (capacity == 0) return hresult::kInvalidArgument;
  const std::u16string* text = &source;
  if (!source.empty() && source[0] == u'@') {
    auto found = strings_.find(UpperCase(source));
    // An unknown reference fails with an empty string in the buffer, whereas text without a
    // leading "@" is copied as it is.
    if (found == strings_.end()) {
      buffer[0] = u'\0';
      return hresult::kFail;
    }
    text = &found->second;
  }
  // Long text is cut and still reported as success: "Print" with capacity 4 gives "Pri" and the
  // terminator.
  const size_t length = std::min<size_t>(text->size(), capacity - 1);
  std::copy_n(text->data(), length, buffer);
  buffer[length] = u'\0';
  return hresult::kOk;
}

}  // namespace wisp::platform::fake
