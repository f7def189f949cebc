// Administrator rights: the offer to restart elevated after a denial, the restart itself, and
// the count of entries that a restart or a close would lose.
#pragma once

#include <cstdint>

#include "changes/change_host.h"

namespace wisp::changes {

// Entries disabled in this session whose value or file exists only in memory now. Services
// disabled in this session are not among them: the system keeps their change.
[[nodiscard]] int32_t HeldEntryCount(ChangeHost& host);

// The dialog after a denied change without administrator rights; its first button restarts.
void ShowAdministratorRequired(ChangeHost& host);
// Confirms when asked from the menu or when entries are held, then starts the executable again
// with "runas" and ends this instance. A declined prompt or a failed start changes nothing.
void RestartAsAdministrator(ChangeHost& host, bool askedFromMenu);

}  // namespace wisp::changes
