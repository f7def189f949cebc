#include "startup/full_scan.h"

#include "startup/scheduled_tasks.h"
#include "startup/services_source.h"

namespace wisp {

void ReadTasksAndServices(const OfflineTarget* offlineTarget,
                          const std::vector<Text>& disabledServices, EntryList& list) {
  if (offlineTarget != nullptr) {
    ReadOfflineTasks(list, *offlineTarget);
    ReadOfflineServices(list, *offlineTarget);
  } else {
    ReadTasks(list);
    ReadServices(list, disabledServices);
  }
}

}  // namespace wisp
