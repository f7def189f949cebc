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

// Where the hold lives: a root and the key path below it.
struct HoldPlace {
  platform::RegistryKey root = platform::kCurrentUser;
  Text keyPath = u"Software\\Wisp";
};
// HKCU\Software\Wisp unless SetHoldPlace named another.
const HoldPlace& CurrentHoldPlace();
void SetHoldPlace(HoldPlace place);

// Writes a new record for the entry whose key text is `identity`, under a name of its own
// ("Entry " and 16 hexadecimal digits made from the identity, with "-2", "-3" ... when that
// name is taken, so that two holds of one name never overwrite each other), and flushes it.
// On success `*recordName` names it; on failure nothing was written.
[[nodiscard]] uint32_t WriteHeldRecord(TextView identity, const std::vector<uint8_t>& record,
                                       Text* recordName);
// The fixed name of a service's record: "Service " and the lower-cased service name.
[[nodiscard]] Text HeldServiceRecordName(TextView serviceName);
// Writes (or replaces) a service's record and flushes it.
[[nodiscard]] uint32_t WriteHeldService(const HeldService& service);
// Removes one record and flushes; a record that is gone already counts as removed.
[[nodiscard]] uint32_t RemoveHeldRecord(const Text& recordName);

struct HoldContents {
  std::vector<EntryPtr> entries;  // switched off, each with heldRecord naming its record
  std::vector<HeldService> services;
  std::vector<Text> errors;  // a hold that could not be read, a record that is not whole
};
// Every record of the hold. A record that cannot be read or is not a whole record is left in
// place, untouched, and named among the errors.
void ReadHold(HoldContents* contents);

}  // namespace wisp
