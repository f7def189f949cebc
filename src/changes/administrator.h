// Administrator rights: the offer to restart elevated after a denial, the restart itself, and
// the count of held entries, of which a restart or a close would lose only those not in the hold.
#pragma once

#include <cstdint>

#include "changes/change_host.h"

namespace wisp::changes {

// Entries switched off whose value or file is held by the program, not the system (in the hold,
// and in memory). Services are not among them: the system keeps their change.
[[nodiscard]] int32_t HeldEntryCount(ChangeHost& host);
// Those of them that have no record in the hold (heldRecord empty): only they would be lost
// with the process. The flows never leave one, but an entry can be made so in memory.
[[nodiscard]] int32_t UnsavedHeldEntryCount(ChangeHost& host);

// The option of the restart elevated that names the user whose hold the new instance keeps:
// "--hold-of" and that user's SID.
inline constexpr char16_t kHoldOfOption[] = u"--hold-of";

// The dialog after a denied change without administrator rights; its first button restarts.
void ShowAdministratorRequired(ChangeHost& host);
// Confirms when asked from the menu or when entries held in memory only would be lost, then
// starts the executable again with "runas" and ends this instance. A declined prompt or a
// failed start changes nothing.
void RestartAsAdministrator(ChangeHost& host, bool askedFromMenu);

}  // namespace wisp::changes
