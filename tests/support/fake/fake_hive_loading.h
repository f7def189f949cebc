// Private hive loading of the in-memory fake. A hive file is "loaded" by opening a key of the
// fake's registry that stands in for the file's root, so that the logic reads the loaded hive
// through the ordinary Registry calls and closes it with CloseKey. Statuses are configured per
// native file name; every call is recorded. Without application-hive support (the default, as
// under Wine, where the program reads hive files itself) every load fails as Wine's does.
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hive_loading.h"
#include "platform/registry.h"
#include "platform/vocabulary.h"

namespace wisp::platform::fake {

// What one NtLoadKeyEx call was given and answered, in call order.
struct HiveLoadCall {
  std::u16string mountName;
  std::u16string nativeFileName;
  uint32_t flags = 0;
  uint32_t desiredAccess = 0;
  uint32_t status = 0;
};

class FakeHiveLoading final : public HiveLoading {
 public:
  // `registry` opens the keys that stand in for loaded hives; it outlives this object.
  explicit FakeHiveLoading(Registry& registry);

  // --- Set-up ---
  void SetSupportsApplicationHives(bool supported);
  // Loading `nativeFileName` (\??\D:\Windows\System32\config\SOFTWARE; case ignored) opens
  // `subKey` below `root` and returns that key. A file with neither a hive nor a status
  // fails with nt_status::kObjectNameNotFound.
  void SetHive(const std::u16string& nativeFileName, RegistryKey root,
               const std::u16string& subKey);
  // Loading `nativeFileName` fails with `status` (nt_status::kSuccess: succeed as configured
  // by SetHive; a success status without a hive returns no handle).
  void SetLoadStatus(const std::u16string& nativeFileName, uint32_t status);
  // Makes CoCreateGuid fail with `result` (0: succeed).
  void SetCreateGuidResult(int32_t result);

  // --- Observation ---
  std::vector<HiveLoadCall> LoadCalls() const;
  uint64_t SupportQueryCount() const;

  // --- HiveLoading ---
  uint32_t LoadKey(const std::u16string& mountName, const std::u16string& nativeFileName,
                   uint32_t flags, uint32_t desiredAccess, RegistryKey* rootKey) override;
  // The system's mapping for the statuses the fake produces and tests name; any other status
  // gives ERROR_MR_MID_NOT_FOUND (317), as RtlNtStatusToDosError does for unknown codes.
  uint32_t StatusToDosError(uint32_t status) override;
  // Distinct GUIDs in creation order, with hexadecimal letters in every group.
  int32_t CreateGuid(Guid* guid) override;
  bool SupportsApplicationHives() override;

 private:
  struct FileSetting {
    bool hasHive = false;
    RegistryKey root;
    std::u16string subKey;
    uint32_t status = nt_status::kSuccess;
  };

  Registry& registry_;
  mutable std::mutex mutex_;
  bool supported_ = false;
  int32_t guidResult_ = 0;
  uint32_t nextGuid_ = 0;
  uint64_t supportQueries_ = 0;
  std::map<std::u16string, FileSetting> files_;  // by upper-cased native file name
  std::vector<HiveLoadCall> calls_;
};

}  // namespace wisp::platform::fake
