// The readers of the registry places beyond the Run keys (model/registry_places.h): one
// function per kind of place, each through platform::Registry on the main thread, online
// below HKCU and HKLM and offline below the loaded hives. A missing key or value adds
// nothing; a key that cannot be opened or enumerated adds one error text.
#pragma once

#include "model/entry.h"
#include "model/offline_target.h"
#include "model/path_variables.h"
#include "model/registry_places.h"
#include "platform/vocabulary.h"

namespace wisp {

// Reads one place's key `keyPath` below `openRoot` into `list`. `rootKey` is what the entries
// record as their root (the predefined root online, none offline); the key paths of their
// values (the place's key or one of its subkeys) become their locations.
void ReadRegistryPlace(const RegistryPlace& place, platform::RegistryKey openRoot,
                       platform::RegistryKey rootKey, TextView keyPath, TextView userName,
                       const PathVariables& vars, EntryList& list);

// Every place of the running system, sources 10 upwards in order.
void ReadRegistryPlaces(EntryList& list);

// An offline installation's machine places (SOFTWARE hive paths without their leading
// "Software\", SYSTEM hive paths in its current control set), and one user's places in that
// user's NTUSER.DAT (nothing when it did not load).
void ReadOfflineMachinePlaces(const OfflineTarget& target, EntryList& list);
void ReadOfflineUserPlaces(const OfflineTarget& target, const OfflineUser& user,
                           EntryList& list);
// One user's places in the hive `user.hive`, their commands analysed under `vars` (another user
// of the running system: that user's profile variables).
void ReadUserHivePlaces(const OfflineUser& user, const PathVariables& vars, EntryList& list);

// The key path of a place in an offline hive: below the SOFTWARE hive without "Software\",
// below the SYSTEM hive in control set `controlSet` ("ControlSet001\..."), a user's unchanged.
Text OfflinePlacePath(const RegistryPlace& place, uint32_t controlSet);

}  // namespace wisp
