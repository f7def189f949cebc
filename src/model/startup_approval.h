// Windows' own on/off switch for startup programs. Task Manager's Startup tab and Settings >
// Apps > Startup delete nothing: they write an approval value, named like the entry, under
// Explorer\StartupApproved, and Explorer skips an entry whose value says "off" at logon. The
// value outlives its entry: a Run value deleted and written again is still switched off.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vocabulary.h"
#include "util/text.h"

namespace wisp {

enum class EntrySource : uint8_t;  // model/entry.h
struct StartupEntry;               // model/entry.h

// What the approval value of an entry says.
enum class ApprovalState : uint8_t {
  None = 0,           // no value (or a source without approvals): the entry runs
  Enabled = 1,        // a value whose first byte has bit 0 clear
  Disabled = 2,       // bit 0 of the first byte set: Windows has switched the entry off
  NotAnApproval = 3,  // a value that is not REG_BINARY or shorter than 4 bytes: the entry runs
};

// The approval value of one entry as read.
struct StartupApproval {
  ApprovalState state = ApprovalState::None;
  uint32_t valueType = 0;
  uint32_t dataBytes = 0;     // the value's size, also when its data were too long to keep
  std::vector<uint8_t> data;  // the bytes as stored (empty when over kMaxApprovalBytes)
  uint64_t time = 0;          // FILETIME of bytes 4 to 11 (UTC); 0 when shorter, or zero there
};

// An approval value longer than this is not read (as a Run value of that size is not): it is
// named by its type and size, and the entry counts as enabled. No switch writes more than 12.
inline constexpr uint32_t kMaxApprovalBytes = 1024 * 1024;

// What the details, the tooltip and the filter call an entry that Windows has switched off.
inline constexpr char16_t kDisabledInWindowsText[] = u"Disabled in Windows settings";

// The value Task Manager writes when it switches an entry on: flags 2, no time.
inline constexpr uint8_t kEnabledApproval[12] = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Decodes a value of `type` whose first bytes are `data` (`dataBytes` in all: more than `data`
// holds only for a value too long to keep). Bit 0 of the first byte decides; bytes 4 to 11
// are the time of the switch, when there are that many.
StartupApproval DecodeApproval(uint32_t type, std::vector<uint8_t> data, uint32_t dataBytes);

// The StartupApproved key of a source, below its root: HKCU "Run" for HKCU Run, HKLM "Run" and
// "Run32" for the machine's 64-bit and 32-bit Run keys, "StartupFolder" below HKCU and HKLM for
// the two Startup folders. RunOnce keys, tasks and services have none: empty.
TextView ApprovalKeyPath(EntrySource source);
// HKCU for the user's places, HKLM for the machine's; none for sources without approvals.
platform::RegistryKey ApprovalKeyRoot(EntrySource source);
inline bool HasApproval(EntrySource source) { return !ApprovalKeyPath(source).empty(); }
// The name of an entry's approval value: a Run value's own name, a Startup file's name with its
// extension ("App.lnk").
Text ApprovalValueName(const StartupEntry& entry);
// Switched off through Windows' own switch: its value or file is in place, and it does not run.
bool IsSwitchedOffInWindows(const StartupEntry& entry);

// "None", "Enabled", "Disabled", "NotAnApproval".
TextView ApprovalStateName(ApprovalState state);
// "REG_BINARY", "REG_DWORD", ...; "type N" for a type without a name.
Text RegistryTypeName(uint32_t type);

// A FILETIME (100 ns since 1601-01-01) as "YYYY-MM-DD HH:MM" and as ISO 8601 UTC
// "YYYY-MM-DDTHH:MM:SSZ". The calendar arithmetic alone: the caller chooses the time zone.
Text FileTimeMinuteText(uint64_t fileTime);
Text FileTimeIsoUtcText(uint64_t fileTime);

}  // namespace wisp
