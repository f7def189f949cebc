// The Run and RunOnce keys: each string value becomes one analysed entry.
#pragma once

#include "model/entry.h"
#include "model/offline_target.h"
#include "model/path_variables.h"
#include "platform/vocabulary.h"

namespace wisp {

// Reads the values of `keyPath` below `openRoot` into `list`. `rootKey` is what the entries
// record as their root (the predefined root online, none offline); `keyPath` becomes their
// location. A missing key adds nothing; any other failure adds one error text. String data of
// any length up to 1 MiB are read; a longer value is listed with the command
// "(value too long: N bytes)" and no analysis.
// At most `valueLimit` values are listed; when the key holds more, one error text says so
// ("HKCU Run: only the first 100000 values are listed").
inline constexpr uint32_t kRunKeyValueLimit = 100000;
void ReadRunKey(platform::RegistryKey openRoot, platform::RegistryKey rootKey, TextView keyPath,
                EntrySource source, TextView userName, const PathVariables& vars, EntryList& list,
                uint32_t valueLimit = kRunKeyValueLimit);

// The six keys of the running system, sources 0 to 5 in order.
void ReadRunKeys(EntryList& list);

// An offline installation's keys, read by the scan as the machine-wide keys, then each user's
// keys beside that user's Startup folder. The machine-wide keys are those of the SOFTWARE hive
// (sources 2 to 5, paths without their leading "Software\").
void ReadOfflineMachineRunKeys(const OfflineTarget& target, EntryList& list);
// Sources 0 and 1 of one user; nothing when the user's NTUSER.DAT did not load.
// A user's Run and RunOnce keys in the hive `user.hive`, their commands analysed under `vars`
// (another user of the running system: that user's profile variables).
void ReadUserHiveRunKeys(const OfflineUser& user, const PathVariables& vars, EntryList& list);
void ReadOfflineUserRunKeys(const OfflineTarget& target, const OfflineUser& user,
                            EntryList& list);

}  // namespace wisp
