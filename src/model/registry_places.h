// The registry places beyond the Run keys where Windows starts programs by itself: the policy
// Run keys, the Load and Run values, Winlogon, RunOnceEx and RunOnce\Setup, the Terminal
// Server install keys, Active Setup, debuggers of Image File Execution Options and
// BootExecute. One table says for each where it lives, how it is read and what a user may
// change there; readers, change flows and the window all ask it.
#pragma once

#include <cstdint>

#include "model/entry.h"
#include "util/text.h"

namespace wisp {

// Which hive holds the place: the user's (HKCU, an offline NTUSER.DAT), the machine's
// SOFTWARE or SYSTEM hive.
enum class PlaceHive : uint8_t { User, Software, System };

// How a place's key is read.
enum class PlaceReader : uint8_t {
  Values,           // every string value is a command, as in a Run key
  NumberedSubkeys,  // every named string value of every subkey (RunOnceEx)
  ValuesAndSubkeys, // the key's own values and those of its subkeys (RunOnce\Setup)
  LoadAndRun,       // the values Load and Run, each a list of programs
  Winlogon,         // Shell, Userinit and Taskman, when they differ from Windows' defaults
  ActiveSetup,      // each component subkey's StubPath
  Debugger,         // each program subkey's Debugger
  BootExecute,      // each item of a REG_MULTI_SZ other than the disk check
};

struct RegistryPlace {
  EntrySource source;
  TextView label;     // as the list's Source column shows it
  TextView category;  // SourceCategory
  PlaceHive hive;
  // Below HKCU (User) or HKLM (Software, System); the SYSTEM hive's paths begin with
  // "System\CurrentControlSet\", which offline is the hive's current control set.
  TextView keyPath;
  PlaceReader reader;
  bool canSwitchOff;  // taken out of the system and held, like a Run value
  bool canDelete;
  bool isProblem;     // every entry of the place counts as a problem
  bool userWritable;  // a normal user may change it (else only an administrator)
  TextView switchOffRefusal;  // why it cannot be switched off; empty when it can
  TextView deleteRefusal;     // why it cannot be deleted; empty when it can
};

// The row of a place source; null for any other source.
const RegistryPlace* PlaceOf(EntrySource source);
// Every place, sources 10 upwards in order.
const RegistryPlace* PlacesBegin();
const RegistryPlace* PlacesEnd();

// Sources whose entry is one registry value named by rootKey, location and valueName: the Run
// keys and every place. "Open in Registry Editor" goes to it.
inline bool IsRegistryValueSource(EntrySource source) {
  return IsRunKeySource(source) || IsPlaceSource(source);
}

// Whether the source's entries may be switched off and deleted: every source but the places
// whose row forbids it (the Microsoft-service rule of deleting is the commands' own).
bool CanSwitchOffSource(EntrySource source);
bool CanDeleteSource(EntrySource source);
// A registry value held by switching off: a Run value or a place's value.
inline bool IsHeldValueSource(EntrySource source) {
  return IsRunKeySource(source) || (IsPlaceSource(source) && CanSwitchOffSource(source));
}
// Why the entry cannot be switched off or deleted, for the tooltip; empty when it can.
TextView SwitchOffRefusal(EntrySource source);
TextView DeleteRefusal(EntrySource source);

// Every entry of the place is a problem (a replaced Winlogon program, a debugger hijack).
bool IsProblemPlace(EntrySource source);

// Where the entry's key lives online: HKCU for the user's places, HKLM otherwise.
platform::RegistryKey PlaceRoot(EntrySource source);

// Windows' own values of Winlogon: what the shell and logon program are when nothing changed
// them. Taskman has none: any Taskman value is a change.
inline constexpr TextView kDefaultShell = u"explorer.exe";
inline constexpr TextView kDefaultUserinit = u"C:\\Windows\\system32\\userinit.exe,";
// The disk check that Windows itself puts into BootExecute.
inline constexpr TextView kDefaultBootExecute = u"autocheck autochk *";

}  // namespace wisp
