#include "model/offline_target.h"

namespace wisp {

OfflineTarget::~OfflineTarget() {
  // Members would close in the reverse order of their declaration; the hives close in the order
  // they were loaded instead.
  softwareHive.reset();
  systemHive.reset();
  for (OfflineUser& user : users) user.hive.reset();
}

PathVariables OfflineVariables(const OfflineTarget& target, TextView profileFolder) {
  return PathVariables{true, target.windowsFolder, target.installRoot, Text(profileFolder)};
}

}  // namespace wisp
