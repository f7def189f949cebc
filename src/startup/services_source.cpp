#include "startup/services_source.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "analysis/command_line.h"
#include "analysis/entry_check.h"
#include "analysis/path_expansion.h"
#include "platform/hresult.h"
#include "platform/indirect_strings.h"
#include "platform/service_manager.h"
#include "platform/system_text.h"

namespace wisp {

namespace {

using platform::ServiceHandle;
using platform::ServiceManager;

constexpr uint32_t kEnumerationStartBytes = 262144;
constexpr uint32_t kEnumerationSpareBytes = 16384;  // room for services added meanwhile
constexpr int kEnumerationAttempts = 4;
constexpr uint32_t kConfigStartBytes = 8192;
constexpr uint32_t kConfigLimitBytes = 1048576;
constexpr uint32_t kDisplayNameChars = 512;
constexpr uint32_t kKeyNameChars = 256;  // with the NUL
constexpr uint32_t kSubKeyIndexLimit = 100000;

// What an offline ImagePath shows of itself: as much as the running system's registry reads
// of a service's path; a longer one is shown cut, and says so.
constexpr uint32_t kImagePathShownBytes = 8192;

constexpr TextView kOfflineControlSetMissing = u"Services (offline): control set not found";

Text ServicesError(uint32_t code) {
  return SourceErrorText(EntrySource::Services, u"", code);
}

// Lists every Win32 service. The buffer grows by what the system reports missing plus some
// room, since services may be installed between two calls; partial answers are dropped and
// each attempt starts from the beginning.
[[nodiscard]] uint32_t EnumerateAll(ServiceManager& manager, ServiceHandle scm,
                                    std::vector<platform::ServiceStatusRecord>* records) {
  uint32_t capacity = kEnumerationStartBytes;
  uint32_t result = platform::error::kSuccess;
  for (int attempt = 0; attempt < kEnumerationAttempts; ++attempt) {
    uint32_t needed = 0;
    uint32_t resume = 0;
    result = manager.EnumerateServices(scm, platform::service_type::kWin32,
                                       platform::service_state::kAll, capacity, &needed, &resume,
                                       records);
    if (result != platform::error::kMoreData) break;
    const uint64_t grown = uint64_t{capacity} + needed + kEnumerationSpareBytes;
    capacity =
        static_cast<uint32_t>(std::min<uint64_t>(grown, std::numeric_limits<uint32_t>::max()));
  }
  if (result != platform::error::kSuccess) records->clear();
  return result;
}

// Reads service configurations into what stands for one buffer kept from one service to the
// next: once grown for a long configuration, it stays grown.
class ConfigReader {
 public:
  explicit ConfigReader(ServiceManager& manager) : manager_(manager) {}

  [[nodiscard]] bool Read(ServiceHandle service, platform::ServiceConfig* config) {
    uint32_t needed = 0;
    uint32_t result = manager_.QueryConfig(service, capacity_, &needed, config);
    if (result == platform::error::kInsufficientBuffer && needed <= kConfigLimitBytes) {
      capacity_ = needed;
      result = manager_.QueryConfig(service, capacity_, &needed, config);
    }
    return result == platform::error::kSuccess;
  }

 private:
  ServiceManager& manager_;
  uint32_t capacity_ = kConfigStartBytes;
};

// A Win32 process of its own or a shared one; not an instance of a per-user service, whose
// template is listed in its place.
bool IsListedType(uint32_t type) {
  constexpr uint32_t kProcessTypes =
      platform::service_type::kOwnProcess | platform::service_type::kShareProcess;
  return (type & platform::service_type::kUserServiceInstance) == 0 && (type & kProcessTypes) != 0;
}

bool Contains(const std::vector<Text>& names, const Text& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Text CutMark(uint32_t fullBytes) {
  return FormatText(u" \x2026 (cut: the value holds %u bytes)", {fullBytes});
}

// The display name of an offline service: an "@file,-id" reference is moved into the offline
// installation's folders before the loader reads the file's resources.
Text OfflineDisplayName(const Text& stored, const PathVariables& vars) {
  if (stored.empty() || stored[0] != u'@') return stored;
  const Text file = MapOfflinePath(ExpandPathVariables(TextView(stored).substr(1), vars), vars);
  // A library on another drive or a share is none of the installation's: it is not loaded,
  // and no server is contacted for it.
  if (IsOutsideInstallation(file, vars)) return Text();
  const Text reference = u"@" + file;
  std::vector<char16_t> buffer(kDisplayNameChars, u'\0');
  const int32_t result = platform::Current().indirectStrings->LoadIndirectString(
      reference, buffer.data(), kDisplayNameChars);
  if (!platform::hresult::Succeeded(result)) return Text();
  buffer.back() = u'\0';
  return Text(buffer.data());
}

}  // namespace

void ReadServices(EntryList& list, const std::vector<Text>& disabledServices) {
  ServiceManager& manager = platform::ServiceControl();
  platform::UniqueServiceHandle scm;
  const uint32_t opened =
      manager.OpenManager(platform::service_access::kManagerConnect |
                              platform::service_access::kManagerEnumerateService,
                          scm.put());
  if (opened != platform::error::kSuccess) {
    list.AppendError(ServicesError(opened));
    return;
  }

  std::vector<platform::ServiceStatusRecord> records;
  const uint32_t listed = EnumerateAll(manager, scm.get(), &records);
  if (listed != platform::error::kSuccess) {
    list.AppendError(ServicesError(listed));
    return;
  }

  const PathVariables running;
  ConfigReader configs(manager);
  for (platform::ServiceStatusRecord& record : records) {
    if (!IsListedType(record.serviceType)) continue;
    EntryPtr entry;
    {
      platform::UniqueServiceHandle service;
      if (manager.OpenNamedService(scm.get(), record.serviceName,
                                   platform::service_access::kQueryConfig,
                                   service.put()) != platform::error::kSuccess)
        continue;
      platform::ServiceConfig config;
      if (!configs.Read(service.get(), &config)) continue;
      const bool automatic = config.startType == platform::service_start::kAuto;
      const bool disabledHere = config.startType == platform::service_start::kDisabled &&
                                Contains(disabledServices, ToLower(record.serviceName));
      if (!automatic && !disabledHere) continue;
      uint32_t delayed = 0;
      (void)manager.QueryDelayedAutoStart(service.get(), &delayed);

      entry = CreateEntry(EntrySource::Services);
      entry->name = record.displayName.empty() ? record.serviceName : record.displayName;
      entry->location = std::move(record.serviceName);
      entry->command = std::move(config.binaryPathName);
      entry->enabled = config.startType != platform::service_start::kDisabled ? 1 : 0;
      entry->serviceStartType = config.startType;
      entry->delayedStart = delayed != 0 ? 1 : 0;
    }
    ResolveServiceTarget(*entry, platform::kLocalMachine,
                         Text(kServicesKeyPrefix) + entry->location, running);
    list.Append(std::move(entry));
  }
}

void ReadOfflineServices(EntryList& list, const OfflineTarget& offlineTarget) {
  const platform::RegistryKey hive = offlineTarget.systemHive.get();
  if (!hive) return;
  const uint32_t current = ReadRegistryDword(hive, u"Select", u"Current", 1);
  const Text servicesPath = FormatText(u"ControlSet%03u\\Services", {current});
  platform::Registry& registry = platform::Reg();
  platform::UniqueRegistryKey services;
  if (registry.OpenKey(hive, servicesPath, platform::key_access::kRead, services.put()) !=
      platform::error::kSuccess) {
    list.AppendError(Text(kOfflineControlSetMissing));
    return;
  }

  const PathVariables vars = OfflineVariables(offlineTarget);
  std::vector<char16_t> name(kKeyNameChars, u'\0');
  for (uint32_t index = 0;; ++index) {
    uint32_t nameChars = kKeyNameChars;
    const uint32_t result = registry.EnumKey(services.get(), index, name.data(), &nameChars);
    if (result == platform::error::kNoMoreItems) break;
    if (index == kSubKeyIndexLimit) {
      // The system would start them all; what is not listed must at least be said.
      list.AppendError(
          FormatText(u"Services (offline): only the first %u services are listed",
                     {kSubKeyIndexLimit}));
      break;
    }
    if (result != platform::error::kSuccess) continue;
    Text keyName(name.data(), nameChars);
    // Each service is read below the open Services key, which finds it by name at once; read
    // from the hive's root, every look-up would go through all services again.
    const platform::RegistryKey below = services.get();
    const Text& serviceKey = keyName;

    const uint32_t type = ReadRegistryDword(below, serviceKey, u"Type", 0);
    const uint32_t start =
        ReadRegistryDword(below, serviceKey, u"Start", platform::service_start::kDisabled);
    if (!IsListedType(type) || start != platform::service_start::kAuto) continue;

    EntryPtr entry = CreateEntry(EntrySource::Services);
    const Text displayName =
        OfflineDisplayName(ReadRegistryString(below, serviceKey, u"DisplayName"), vars);
    entry->name = displayName.empty() ? keyName : displayName;
    uint32_t imageBytes = 0;
    entry->command = ReadRegistryStringCut(below, serviceKey, u"ImagePath", kImagePathShownBytes,
                                           kConfigLimitBytes, &imageBytes);
    entry->enabled = 1;
    entry->serviceStartType = platform::service_start::kAuto;
    entry->delayedStart = ReadRegistryDword(below, serviceKey, u"DelayedAutostart", 0) != 0 ? 1 : 0;
    ResolveServiceTarget(*entry, below, serviceKey, vars);
    // The command is analysed as far as it was read, and says where it was cut.
    if (imageBytes != 0) {
      entry->command = entry->command.empty()
                           ? FormatText(u"(value too long: %u bytes)", {imageBytes})
                           : entry->command + CutMark(imageBytes);
    }
    entry->location = std::move(keyName);
    list.Append(std::move(entry));
  }
}

void ResolveServiceTarget(StartupEntry& entry, platform::RegistryKey registryRoot,
                          const Text& serviceKeyPath, const PathVariables& pathVariables) {
  CommandTarget target = AnalyzeCommandLine(NormalizeImagePath(entry.command), pathVariables);
  entry.programPath = std::move(target.programPath);
  entry.arguments = std::move(target.arguments);
  entry.targetPath = std::move(target.targetPath);
  entry.payload = target.payload;

  if (EqualsIgnoreCase(FileNamePart(entry.programPath), u"svchost.exe")) {
    Text dll = ReadRegistryString(registryRoot, serviceKeyPath + u"\\Parameters", u"ServiceDll");
    if (dll.empty()) dll = ReadRegistryString(registryRoot, serviceKeyPath, u"ServiceDll");
    if (!dll.empty()) {
      const Text expanded = MapOfflinePath(
          ExpandPathVariables(NormalizeImagePath(dll), pathVariables), pathVariables);
      const Text found = LocateFile(expanded, pathVariables, TextView(u".dll"));
      entry.targetPath = found.empty() ? expanded : found;
    }
  }
  CheckEntryFile(entry, pathVariables);
}

}  // namespace wisp
