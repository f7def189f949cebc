// Administrator rights: the restart elevated, and what closing loses.
#include "changes/commands.h"

namespace wisp::changes {

void RunAsAdministrator(ChangeHost&) {}
bool ConfirmClose(ChangeHost&) { return true; }

}  // namespace wisp::changes
