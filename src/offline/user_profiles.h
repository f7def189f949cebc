// The profiles of the running system's other users, for listing every user's startup places:
// the profiles the system knows (ProfileList), each with its hive. A user who is logged on has
// the hive loaded under HKEY_USERS\<SID>; any other profile's NTUSER.DAT is read by the
// program's own hive reader, never loaded into the system's registry and never written.
#pragma once

#include <vector>

#include "model/offline_target.h"
#include "model/path_variables.h"
#include "util/text.h"

namespace wisp {

struct UserProfiles {
  std::vector<OfflineUser> users;  // `hive` set; `name` the profile folder's name
  std::vector<Text> errors;        // a profile that could not be read, one text each
};

// Every profile in HKLM\...\ProfileList except the process user's own (HKEY_CURRENT_USER is
// read as always) and those without a profile folder. A profile whose hive is neither loaded
// nor readable (a process without the rights to read another user's NTUSER.DAT) is said in
// `errors` ("User profile alice could not be read: Access is denied") and left out; the
// warnings of a hive that was read in spite of damage are there too.
UserProfiles OpenOtherUserProfiles();

}  // namespace wisp
