// The changes each source takes, one entry or one name at a time: a Run value or a Startup file
// is taken out of the system into the entry's backup and put back from it byte for byte; a
// service's start type is switched; a task's enabled flag is set; and each kind is deleted.
// Results are Win32 codes (0: done) or, for tasks, HRESULTs. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "startup/exact_value.h"
#include "util/text.h"

namespace wisp::changes {

// The largest Startup file held in memory; a bigger one is refused with ERROR_FILE_TOO_LARGE.
inline constexpr uint64_t kMaxHeldFileBytes = 0x4000000;  // 64 MiB

// One value of an open key by its exact name, with its type and its bytes exactly as stored.
using wisp::ReadValueExact;

// Results the system has no code for, in the range it leaves to applications (bit 29): the Win32
// code of the call that failed in the low 16 bits, and what failed above them.
//  - HoldFailure: the hold could not take a record (nothing was changed); HoldRemovalFailure: it
//    could not give one up (a held entry stays held). Their messages name the hold, and a refusal
//    of the program's own key is never taken for a denial of the change, which an administrator
//    could not mend.
//  - DelayedStartFailure: a service was switched on, but its delayed start could not be set: a
//    change that half worked, reported as such.
inline constexpr uint32_t kHoldFailureBit = 0x20000000;
inline constexpr uint32_t kHoldRemovalBit = 0x00010000;
inline constexpr uint32_t kDelayedStartBit = 0x00020000;
constexpr uint32_t HoldFailure(uint32_t code) { return kHoldFailureBit | (code & 0xFFFF); }
constexpr uint32_t HoldRemovalFailure(uint32_t code) { return HoldFailure(code) | kHoldRemovalBit; }
constexpr uint32_t DelayedStartFailure(uint32_t code) {
  return kHoldFailureBit | kDelayedStartBit | (code & 0xFFFF);
}
constexpr bool IsApplicationResult(uint32_t code) {
  return (code & 0xE0000000u) == kHoldFailureBit;
}
constexpr bool IsHoldFailure(uint32_t code) {
  return IsApplicationResult(code) && (code & kDelayedStartBit) == 0;
}
constexpr bool IsDelayedStartFailure(uint32_t code) {
  return IsApplicationResult(code) && (code & kDelayedStartBit) != 0;
}

// Takes a registry or file entry's value or file (a Run value, a Startup file, or the value of
// a place that may be switched off) out of the system into its backup (valueType, savedData,
// fileAttributes, the times), clears enabled and sets removedThisSession. The backup
// is written to the hold and flushed first (heldRecord names it); only then is the value or file
// deleted, and a failed deletion drops the record again. A hold that refuses the record gives
// HoldFailure of its code. Any other source: ERROR_NOT_SUPPORTED. On failure the entry and the
// system are as they were.
[[nodiscard]] uint32_t DisableEntry(StartupEntry& entry);
// Puts the value or file back from the backup, then removes its record from the hold, sets
// enabled, clears removedThisSession and releases savedData. An entry that holds nothing is left alone (0). A value or file of that
// name that exists again is not overwritten: ERROR_ALREADY_EXISTS / ERROR_FILE_EXISTS, and the
// backup is kept. Any other source: ERROR_NOT_SUPPORTED.
[[nodiscard]] uint32_t EnableEntry(StartupEntry& entry);

// Automatic start (delayed when `delayed` is set) when enabling, disabled start otherwise;
// disabling leaves the delayed setting alone. A service switched on whose delayed start could
// not be set gives DelayedStartFailure: it is on, without the delay.
[[nodiscard]] uint32_t SetServiceStartType(const Text& serviceName, bool enable, bool delayed);
// The task's Enabled property, through the main thread's Task Scheduler connection: an HRESULT.
[[nodiscard]] int32_t SetTaskEnabled(const Text& taskPath, bool enabled);

// Deletes a registry or file entry's value or file (of a place only when it may be deleted).
// An entry switched off has nothing left in the system: deleting it removes its record from
// the hold (a failure to do so gives HoldRemovalFailure, and the entry stays held). Any other
// source:
// ERROR_NOT_SUPPORTED.
[[nodiscard]] uint32_t DeleteEntry(StartupEntry& entry);
// Deletes a task by its path ("\Folder\Name"; a path without a backslash names a task in the
// root folder): an HRESULT.
[[nodiscard]] int32_t DeleteTask(const Text& taskPath);
// Deletes a service (it goes when the system's last handle to it closes).
[[nodiscard]] uint32_t DeleteService(const Text& serviceName);

}  // namespace wisp::changes
