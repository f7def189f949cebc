// Delaying an entry's start through a logon task.
#include "changes/commands.h"

namespace wisp::changes {

void DelaySelectedEntry(ChangeHost&) {}

}  // namespace wisp::changes
