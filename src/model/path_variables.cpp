/*
 * Builds the path variables of an offline installation from its target record: the offline flag is
 * set, the Windows folder and install root are copied, and an omitted profile folder stays empty
 * for machine-wide places.
 */
#include "model/path_variables.h"

namespace wisp {

std::shared_ptr<OfflineTarget> CreateOfflineTarget() {
  return std::shared_ptr<OfflineTarget>(new OfflineTarget, [](OfflineTarget* target) {
    platform::Registry& registry = platform::Reg();
    if (target->softwareHive) registry.CloseKey(target->softwareHive);
    if (target->systemHive) registry.CloseKey(target->systemHive);
    for (const OfflineUser& user : target->users) {
      if (user.hive) registry.CloseKey(user.hive);
    }
    delete target;
  });
}

PathVariables OfflineVariables(const OfflineTarget& target, TextView profileFolder) {
  return PathVariables{true, target.windowsFolder, target.installRoot, Text(profileFolder)};
}

}  // namespace wisp
