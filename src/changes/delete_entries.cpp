// Deleting the selected entries.
#include "changes/commands.h"

namespace wisp::changes {

void DeleteSelectedEntries(ChangeHost&) {}

}  // namespace wisp::changes
