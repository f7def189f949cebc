// The context of every expansion and file search (model/offline_target.h has the variables of an
// opened offline installation and of another user).
#pragma once

#include "util/text.h"

namespace wisp {

// Where a command was read from: the running system, or a place of an offline installation.
struct PathVariables {
  bool offline = false;
  Text windowsFolder;  // offline: D:\Windows, no trailing separator
  Text installRoot;    // offline: D:\ , one trailing backslash
  // A user's places: offline D:\Users\user1, or on the running system another user's profile
  // (C:\Users\alice), whose variables (%USERPROFILE%, %APPDATA% ...) stand for that profile.
  // Empty for machine-wide places and for the process user's own.
  Text profileFolder;
};

}  // namespace wisp
