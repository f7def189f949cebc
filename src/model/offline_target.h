// The record of an opened offline installation and of the user profiles read from hives, and
// the path variables of each.
#pragma once

#include <memory>
#include <vector>

#include "model/path_variables.h"
#include "platform/registry.h"
#include "util/text.h"

namespace wisp {

// A user profile read from its hive: one of an offline installation that holds an NTUSER.DAT,
// or another user of the running system (listed for every user at once).
struct OfflineUser {
  Text name;           // the profile folder's name
  Text profileFolder;  // D:\Users\user1
  platform::UniqueRegistryKey hive;  // root of the loaded NTUSER.DAT; none when its load failed
  Text sid = {};  // "S-1-5-21-...", as the installation's ProfileList names the profile; may be empty
};

// An opened offline installation. Filled once by the offline loader and never changed
// afterwards; shared between the main thread and the worker as an OfflineTargetRef. It owns its
// hive keys: when it is destroyed (for a shared target, when its last holder lets go) it closes
// them through the installed registry in the order SOFTWARE, SYSTEM, then each user's, which
// unloads the privately loaded hives; so the backends that opened them must still be installed.
struct OfflineTarget {
  OfflineTarget() = default;
  OfflineTarget(OfflineTarget&&) = default;
  OfflineTarget& operator=(OfflineTarget&&) = default;
  ~OfflineTarget();

  Text windowsFolder;
  Text installRoot;
  platform::UniqueRegistryKey softwareHive;  // never none in an opened target
  platform::UniqueRegistryKey systemHive;    // none when its load failed
  std::vector<OfflineUser> users;
  std::vector<Text> messages;  // warnings and failures met while loading, in order
};

using OfflineTargetRef = std::shared_ptr<const OfflineTarget>;

// The running system's variables for another user: that user's profile.
inline PathVariables OtherUserVariables(const OfflineUser& user) {
  PathVariables vars;
  vars.profileFolder = user.profileFolder;
  return vars;
}

// The machine-wide variables of an offline target, optionally for one user's profile.
PathVariables OfflineVariables(const OfflineTarget& target, TextView profileFolder = {});

}  // namespace wisp
