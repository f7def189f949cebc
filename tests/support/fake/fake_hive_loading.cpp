#include "support/fake/fake_hive_loading.h"

#include "support/fake/fake_case.h"

namespace wisp::platform::fake {

namespace {

struct StatusMapping {
  uint32_t status;
  uint32_t code;
};

// RtlNtStatusToDosError as the system documents it for these statuses.
constexpr StatusMapping kStatusMappings[] = {
    {nt_status::kSuccess, error::kSuccess},
    {nt_status::kAccessDenied, error::kAccessDenied},
    {nt_status::kObjectNameNotFound, error::kFileNotFound},
    {nt_status::kObjectPathNotFound, error::kPathNotFound},
    {nt_status::kSharingViolation, 32},    // ERROR_SHARING_VIOLATION
    {nt_status::kRegistryCorrupt, 1009},   // ERROR_BADDB
    {nt_status::kNotRegistryFile, 1017},   // ERROR_NOT_REGISTRY_FILE
    {0xC000000D, error::kInvalidParameter},  // STATUS_INVALID_PARAMETER
    {0xC0000008, error::kInvalidHandle},     // STATUS_INVALID_HANDLE
};

}  // namespace

FakeHiveLoading::FakeHiveLoading(Registry& registry) : registry_(registry) {}

void FakeHiveLoading::SetSupportsApplicationHives(bool supported) {
  std::lock_guard lock(mutex_);
  supported_ = supported;
}

void FakeHiveLoading::SetHive(const std::u16string& nativeFileName, RegistryKey root,
                              const std::u16string& subKey) {
  std::lock_guard lock(mutex_);
  FileSetting& setting = files_[UpperCase(nativeFileName)];
  setting.hasHive = true;
  setting.root = root;
  setting.subKey = subKey;
}

void FakeHiveLoading::SetLoadStatus(const std::u16string& nativeFileName, uint32_t status) {
  std::lock_guard lock(mutex_);
  files_[UpperCase(nativeFileName)].status = status;
}

void FakeHiveLoading::SetCreateGuidResult(int32_t result) {
  std::lock_guard lock(mutex_);
  guidResult_ = result;
}

std::vector<HiveLoadCall> FakeHiveLoading::LoadCalls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

uint64_t FakeHiveLoading::SupportQueryCount() const {
  std::lock_guard lock(mutex_);
  return supportQueries_;
}

uint32_t FakeHiveLoading::LoadKey(const std::u16string& mountName,
                                  const std::u16string& nativeFileName, uint32_t flags,
                                  uint32_t desiredAccess, RegistryKey* rootKey) {
  FileSetting setting;
  bool known = false;
  bool supported = false;
  {
    std::lock_guard lock(mutex_);
    supported = supported_;
    auto it = files_.find(UpperCase(nativeFileName));
    if (it != files_.end()) {
      known = true;
      setting = it->second;
    }
  }
  // Without the \REGISTRY\A namespace the mount point's parent does not exist.
  uint32_t status = nt_status::kObjectNameNotFound;
  if (supported && known) {
    status = setting.status;
    if (status == nt_status::kSuccess && setting.hasHive) {
      // The registry takes its own lock; it is called outside ours.
      const uint32_t opened =
          registry_.OpenKey(setting.root, setting.subKey, desiredAccess, rootKey);
      if (opened != error::kSuccess) status = nt_status::kObjectNameNotFound;
    }
  }
  std::lock_guard lock(mutex_);
  calls_.push_back(HiveLoadCall{mountName, nativeFileName, flags, desiredAccess, status});
  return status;
}

uint32_t FakeHiveLoading::StatusToDosError(uint32_t status) {
  for (const StatusMapping& mapping : kStatusMappings) {
    if (mapping.status == status) return mapping.code;
  }
  return error::kMessageNotFound;
}

int32_t FakeHiveLoading::CreateGuid(Guid* guid) {
  std::lock_guard lock(mutex_);
  if (guidResult_ != 0) return guidResult_;
  const uint32_t n = ++nextGuid_;
  guid->data1 = 0x0A0B0C00u + n;
  guid->data2 = 0xBEEF;
  guid->data3 = static_cast<uint16_t>(0xC000u + n);
  const uint8_t data4[8] = {0xFA, 0xCE, 0x00, 0x0D,
                            static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                            static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  for (int i = 0; i < 8; ++i) guid->data4[i] = data4[i];
  return 0;
}

bool FakeHiveLoading::SupportsApplicationHives() {
  std::lock_guard lock(mutex_);
  ++supportQueries_;
  return supported_;
}

}  // namespace wisp::platform::fake
