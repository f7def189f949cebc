// What the worker's full scan reads: the scheduled tasks and the services, of this system or
// of an offline installation. Handed to the worker by the front ends.
#pragma once

#include <vector>

#include "model/entry.h"
#include "model/offline_target.h"
#include "model/path_variables.h"
#include "util/text.h"

namespace wisp {

// The tasks, then the services, of `offlineTarget`, or of this system when it is null. On this
// system the disabled services whose lower-cased names are in `disabledServices` (those this
// program switched off in this session) are listed too. Every error text goes to `list`.
void ReadTasksAndServices(const OfflineTarget* offlineTarget,
                          const std::vector<Text>& disabledServices, EntryList& list);

}  // namespace wisp
