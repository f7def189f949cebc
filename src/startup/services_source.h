// The services that start automatically (source 9): read through the service control manager
// on the running system and from the SYSTEM hive of an offline installation. Runs on the
// background worker.
#pragma once

#include <vector>

#include "model/entry.h"
#include "model/offline_target.h"
#include "model/path_variables.h"
#include "platform/vocabulary.h"
#include "util/text.h"

namespace wisp {

// The key of the running system's services below HKEY_LOCAL_MACHINE; a service's key is this
// followed by its name.
inline constexpr TextView kServicesKeyPrefix = u"SYSTEM\\CurrentControlSet\\Services\\";

// The automatic services of the running system, and the disabled ones whose lower-cased names
// are in `disabledServices` (those this program switched off in this session).
void ReadServices(EntryList& list, const std::vector<Text>& disabledServices);

// The automatic services of an offline installation; nothing when its SYSTEM hive is not loaded.
void ReadOfflineServices(EntryList& list, const OfflineTarget& offlineTarget);

// Fills programPath, arguments and targetPath of a service entry (the DLL that a svchost
// service runs, when its key names one) and checks its file. `serviceKeyPath` is the service's
// key below `registryRoot`.
void ResolveServiceTarget(StartupEntry& entry, platform::RegistryKey registryRoot,
                          const Text& serviceKeyPath, const PathVariables& pathVariables);

}  // namespace wisp
