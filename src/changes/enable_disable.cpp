// Disabling and enabling the selected entries.
#include "changes/commands.h"

namespace wisp::changes {

void ToggleSelectedEntries(ChangeHost&) {}

}  // namespace wisp::changes
