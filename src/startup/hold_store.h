// The hold: the program's own registry key for the user, HKCU\Software\Wisp, with one value of
// binary data per switched-off Run value or Startup file and per service switched off here
// (hold_record.h). A record is written and flushed before the system is changed and removed
// only after the change is undone, so that a value or file always exists in the system or in
// the hold, whatever ends the process. With nothing held the key holds no value: the program
// keeps no settings. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "startup/hold_record.h"
#include "util/text.h"

namespace wisp {

// Where a hold lives: a root and the key path below it, and the SID of the user it belongs to
// when that is not the account this process runs as (its key is then below HKEY_USERS).
struct HoldPlace {
  platform::RegistryKey root = platform::kCurrentUser;
  Text keyPath = u"Software\\Wisp";
  Text userSid;  // empty: this account's own hold
};
// The hold of the user this session works for: HKCU\Software\Wisp, unless UseHoldOfUser named
// another user's.
const HoldPlace& CurrentHoldPlace();
// The account's own hold, HKCU\Software\Wisp.
HoldPlace OwnHoldPlace();
void SetHoldPlace(HoldPlace place);
// The hold's key as Registry Editor names it: "HKEY_CURRENT_USER\Software\Wisp", or
// "HKEY_USERS\<SID>\Software\Wisp" for another user's.
[[nodiscard]] Text HoldKeyText(const HoldPlace& place);

// True for the string form of a SID: "S-1-", an authority, and 1 to 15 sub-authorities, each
// decimal digits only (at most 10, no sign, no blank), joined by "-".
[[nodiscard]] bool IsSidText(TextView text);
// The restart elevated under another account passes the SID of the user who asked for it, so
// that the new instance keeps that user's hold and not the administrator's. A SID that is not
// well-formed, or whose hive is not loaded under HKEY_USERS, is refused (false) and the own hold
// stays; this account's own SID needs nothing.
[[nodiscard]] bool UseHoldOfUser(TextView sid);
// The hold an entry's record belongs to: that of the user whose value or file it is. Under
// another user's hold, the running account's own HKCU values and user Startup files go to its
// own hold.
[[nodiscard]] HoldPlace HoldPlaceFor(const StartupEntry& entry);

// Writes a new record for the entry whose key text is `identity`, under a name of its own
// ("Entry " and 16 hexadecimal digits made from the identity, with "-2", "-3" ... when that
// name is taken, so that two holds of one name never overwrite each other), and flushes it.
// On success `*recordName` names it; on failure nothing was written.
[[nodiscard]] uint32_t WriteHeldRecord(TextView identity, const std::vector<uint8_t>& record,
                                       Text* recordName,
                                       const HoldPlace& place = CurrentHoldPlace());
// The record of an entry in the hold it belongs to: HKCU values of another user's hold are
// written with HKCU as their root, so that the user's own next start reads them as its own.
[[nodiscard]] uint32_t WriteHeldEntry(StartupEntry& entry, const std::vector<uint8_t>& data,
                                      Text* recordName);
// The fixed name of a service's record: "Service " and the lower-cased service name.
[[nodiscard]] Text HeldServiceRecordName(TextView serviceName);
// Writes (or replaces) a service's record and flushes it.
[[nodiscard]] uint32_t WriteHeldService(const HeldService& service);
// Removes one record and flushes; a record that is gone already counts as removed.
[[nodiscard]] uint32_t RemoveHeldRecord(const Text& recordName,
                                        const HoldPlace& place = CurrentHoldPlace());

struct HoldContents {
  std::vector<EntryPtr> entries;  // switched off, each with heldRecord naming its record
  std::vector<HeldService> services;
  std::vector<Text> errors;  // a hold that could not be read, a record that is not whole
};
// Every record of the hold (and, under another user's hold, of the account's own too). Another
// user's HKCU values are listed below HKEY_USERS\<SID>, where switching them on writes them. A
// record that cannot be read or is not a whole record is left in place, untouched, and named
// among the errors.
void ReadHold(HoldContents* contents);

}  // namespace wisp
