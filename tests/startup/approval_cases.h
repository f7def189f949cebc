// The approval values that Windows' own switch leaves, and what the reader makes of each: the
// table that the fake's tests and the Wine tests both write into a registry and read back.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "model/startup_approval.h"

namespace wisp::test {

// 2024-03-01 12:34:56 UTC as a FILETIME, and its bytes as an approval value stores them.
inline constexpr uint64_t kSwitchTime = 133537700960000000ull;
inline constexpr char kSwitchTimeIso[] = "2024-03-01T12:34:56Z";

// Four flag bytes (`flags` little-endian), then `time` as 8 little-endian bytes.
inline std::vector<uint8_t> ApprovalBytes(uint32_t flags, uint64_t time) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(flags >> (8 * i)));
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(time >> (8 * i)));
  return bytes;
}

struct ApprovalForm {
  const char16_t* label;  // also the last part of the entry's name
  bool present;           // false: no approval value at all
  uint32_t type;
  std::vector<uint8_t> data;
  ApprovalState state;  // what the reader makes of it
  bool enabled;         // and so the entry's switch
  uint64_t time;        // the time it keeps
};

inline std::vector<ApprovalForm> ApprovalForms() {
  constexpr uint32_t kBinary = 3;
  std::vector<uint8_t> longer = ApprovalBytes(3, kSwitchTime);
  longer.insert(longer.end(), {0xAA, 0xBB, 0xCC, 0xDD});
  const std::vector<uint8_t> timed = ApprovalBytes(3, kSwitchTime);
  return {
      // As Task Manager and Settings write them.
      {u"On2", true, kBinary, ApprovalBytes(2, 0), ApprovalState::Enabled, true, 0},
      {u"On6", true, kBinary, ApprovalBytes(6, 0), ApprovalState::Enabled, true, 0},
      {u"Off3", true, kBinary, ApprovalBytes(3, kSwitchTime), ApprovalState::Disabled, false,
       kSwitchTime},
      {u"Off7", true, kBinary, ApprovalBytes(7, kSwitchTime), ApprovalState::Disabled, false,
       kSwitchTime},
      {u"First0", true, kBinary, ApprovalBytes(0, 0), ApprovalState::Enabled, true, 0},
      {u"First8", true, kBinary, ApprovalBytes(8, kSwitchTime), ApprovalState::Enabled, true,
       kSwitchTime},
      {u"OffNoTime", true, kBinary, ApprovalBytes(3, 0), ApprovalState::Disabled, false, 0},
      // Only bit 0 of the first byte counts: the other flag bytes do not switch anything off.
      {u"HighFlags", true, kBinary, ApprovalBytes(0x01010100, 0), ApprovalState::Enabled, true,
       0},
      // The flags alone, and flags with part of a time: the bit decides, no time is made up.
      {u"FlagsOnly", true, kBinary, {3, 0, 0, 0}, ApprovalState::Disabled, false, 0},
      {u"HalfTime", true, kBinary, std::vector<uint8_t>(timed.begin(), timed.begin() + 8),
       ApprovalState::Disabled, false, 0},
      {u"Longer", true, kBinary, longer, ApprovalState::Disabled, false, kSwitchTime},
      // Not an approval: the entry runs, and the value is named as it is.
      {u"Short", true, kBinary, {3, 0, 0}, ApprovalState::NotAnApproval, true, 0},
      {u"Empty", true, kBinary, {}, ApprovalState::NotAnApproval, true, 0},
      {u"Dword", true, 4, {3, 0, 0, 0}, ApprovalState::NotAnApproval, true, 0},
      {u"Text", true, 1, {'3', 0, 0, 0}, ApprovalState::NotAnApproval, true, 0},
      {u"Missing", false, 0, {}, ApprovalState::None, true, 0},
  };
}

// The sources that have approvals, each with the name its entries take for `label`: a Run
// value's name, or a Startup file's name with its extension (its approval value's name).
struct ApprovalPlace {
  EntrySource source;
  const char16_t* prefix;
};
inline constexpr ApprovalPlace kApprovalPlaces[] = {
    {EntrySource::HkcuRun, u"WispApprovalUser"},
    {EntrySource::HklmRun, u"WispApprovalMachine"},
    {EntrySource::HklmRun32, u"WispApproval32"},
    {EntrySource::UserStartupFolder, u"WispApprovalUserFile"},
    {EntrySource::CommonStartupFolder, u"WispApprovalCommonFile"},
};

// The approval value's name of the case: "<prefix><label>", with ".cmd" for a Startup file.
inline Text ApprovalCaseName(const ApprovalPlace& place, const ApprovalForm& form) {
  Text name = Text(place.prefix) + form.label;
  if (IsFolderSource(place.source)) name += u".cmd";
  return name;
}

}  // namespace wisp::test
