// Adding programs to the current user's startup: the file dialog and dropped files.
#include "changes/commands.h"

namespace wisp::changes {

void AddProgramFromDialog(ChangeHost&) {}
void HandleDroppedFiles(ChangeHost&, uintptr_t) {}

}  // namespace wisp::changes
