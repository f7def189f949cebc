// The Run and RunOnce keys: each string value becomes one analysed entry.
#pragma once

#include "analysis/path_variables.h"
#include "startup/entry.h"

namespace wisp {

// Reads the values of `keyPath` below `openRoot` into `list`. `rootKey` is what the entries
// record as their root (the predefined root online, none offline); `keyPath` becomes their
// location. A missing key adds nothing; any other failure adds one error text. String data of
// any length up to 1 MiB are read; a longer value is listed with the command
// "(value too long: N bytes)" and no analysis.
void ReadRunKey(platform::RegistryKey openRoot, platform::RegistryKey rootKey, TextView keyPath,
                EntrySource source, TextView userName, const PathVariables& vars, EntryList& list);

// The six keys of the running system, sources 0 to 5 in order.
void ReadRunKeys(EntryList& list);

// The machine-wide keys of the offline SOFTWARE hive (sources 2 to 5, paths without their
// leading "Software\"), then sources 0 and 1 of every user whose NTUSER.DAT is loaded.
void ReadOfflineRunKeys(const OfflineTarget& target, EntryList& list);
// The two halves of ReadOfflineRunKeys: the machine-wide keys, and one user's keys (nothing
// when the user's hive did not load).
void ReadOfflineMachineRunKeys(const OfflineTarget& target, EntryList& list);
void ReadOfflineUserRunKeys(const OfflineTarget& target, const OfflineUser& user,
                            EntryList& list);

}  // namespace wisp
