// The words for Windows' own switch of an entry (Task Manager, Settings > Apps > Startup): what
// the entry's details and its row's tooltip say, so that an entry Windows has switched off is
// told apart from one this program holds.
#pragma once

#include "model/entry.h"
#include "util/text.h"

namespace wisp {

// "Disabled in Windows settings on 2024-03-01 14:32" (the local time of the switch; without
// " on ..." when the value holds no time) for an entry Windows has switched off. For a value of
// that name that is no approval, what it is: "Unrecognised Windows settings value (REG_DWORD,
// 4 bytes); the entry counts as enabled". Otherwise empty.
Text WindowsSwitchText(const StartupEntry& entry);

// The key of the hold as a person finds it in Registry Editor: the user's own, unless the
// window names another (another user's hold, after a restart elevated under another account).
inline constexpr char16_t kOwnHoldKey[] = u"HKEY_CURRENT_USER\\Software\\Wisp";

// Where an entry switched off here lives until it is switched on again, for its row's tooltip:
// "Switched off here; kept in HKEY_CURRENT_USER\Software\Wisp until switched on". Empty for
// an entry that is not held.
Text HeldEntryText(const StartupEntry& entry, TextView holdKey = kOwnHoldKey);

// The tooltip of one of the entry's cells: the cell's text when it is cut (`cutText`, empty
// when it fits), then the held text and the switch text, each on a line of its own; empty when
// there is none of them.
Text RowTooltipText(const StartupEntry& entry, const Text& cutText,
                    TextView holdKey = kOwnHoldKey);

}  // namespace wisp
