// The entry as it is at the click: a change to a Run value, a place's value or a Startup file
// acts on what is in the system when the command is given, never on what the scan saw. Each
// change looks first; an entry that is gone, or changed since it was listed, is refused (delete,
// delay) or taken as it is now (switching off holds the bytes it reads). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "util/text.h"

namespace wisp::changes {

enum class ListedState : uint8_t {
  AsListed,  // there, and what the list shows
  Changed,   // there, but not what the list shows (other data, another type, another file)
  Gone,      // no longer there
};

// The code given for an entry refused because it changed since it was listed.
inline constexpr uint32_t kChangedSinceListed = 13;  // ERROR_INVALID_DATA

// Looks at the value or file of a registry or file entry that is in the system (not held): 0
// with `*state`, or the code of a look that failed (the key or the folder could not be read;
// nothing is known then). A registry value is listed by its type and its text up to the first
// NUL (a value above 1 MiB by its size); a Startup file by its size and last-write time.
// The key is opened for setting values too, the right that every change of it needs.
[[nodiscard]] uint32_t LookAtListedEntry(const StartupEntry& entry, ListedState* state);

// Why a path cannot be changed by its name, or empty when it can: a Startup file (or a program)
// named as a device, "“Name”: C:\...\NUL.lnk names the device NUL, not a file: Windows keeps
// that name for the device, with any extension.", or with a dot or blank at the end of a
// component, which the system drops before it looks. No system text would say either.
[[nodiscard]] Text ReservedPathText(const StartupEntry& entry, TextView path);
// The same for what is shown as `shownName` (a file being added).
[[nodiscard]] Text ReservedPathText(TextView shownName, TextView path);

// Before a change of an entry that is in the system: 0 when it may be changed as listed.
// Otherwise the code that refused, with `*why` set when the entry itself is the reason (its
// path is reserved, it is gone, it changed: ERROR_INVALID_DATA for the last two that have no
// code of their own); `*state` says what was found (AsListed when the look did not happen).
// With `changedRefuses` false an entry that changed passes (0, state Changed).
[[nodiscard]] uint32_t CheckStillAsListed(const StartupEntry& entry, bool changedRefuses,
                                          Text* why, ListedState* state = nullptr);

// Why an entry that moved on is not changed: "“Name” is no longer in its Run key." (its
// Startup folder, the registry) or "“Name” was changed since it was listed; refresh (F5) to
// see it as it is now.". Empty for AsListed.
[[nodiscard]] Text MovedOnText(const StartupEntry& entry, ListedState state);

// What the list shows as the command of a string value with these bytes: its text up to the
// first NUL, or "(value too long: N bytes)" above 1 MiB, as the Run-key reader lists it.
[[nodiscard]] Text ListedCommandOf(const std::vector<uint8_t>& data);

// A value or file found changed at the click and switched off as it is: the entry's command,
// program, arguments and target become those of what is held, so that the record, the
// clipboard and the row say what was really taken out. `type` and `data` are the value's (a
// file entry reads its file again, which must still be in place).
void AdoptValueAsItIs(StartupEntry& entry, uint32_t type, const std::vector<uint8_t>& data);
void AdoptFileAsItIs(StartupEntry& entry);

}  // namespace wisp::changes
