// Windows' own switch, turned on from here exactly as Task Manager turns it on: the enabled form
// of the approval value (flags 2 and eight zero bytes) written into the same value, and nothing
// else. The Run value or Startup file itself is never touched. Main thread only.
#pragma once

#include <cstdint>

#include "model/entry.h"

namespace wisp::changes {

// Switches on an entry that Windows has switched off. A value that is gone, or that no longer
// says "off", is left as it is: the entry runs already. The machine's keys need administrator
// rights (ERROR_ACCESS_DENIED otherwise). On success the entry is enabled with the approval it
// now has; on failure it is as it was. A source without approvals: ERROR_NOT_SUPPORTED.
[[nodiscard]] uint32_t EnableInWindowsSettings(StartupEntry& entry);

}  // namespace wisp::changes
