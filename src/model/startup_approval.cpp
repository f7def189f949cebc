/*
 * Decodes the raw approval value of a startup entry, says under which root, key and value name it
 * lives, and turns states, registry types and FILETIMEs into text. Path, root and name together
 * locate the value, and DecodeApproval then takes the bytes read there. Both time formatters go
 * through CivilOfFileTime and DateText and differ only in separator and seconds. Nothing here
 * touches the registry or keeps state between calls.
 */
#include "model/startup_approval.h"

#include "model/entry.h"

namespace wisp {

namespace {

constexpr uint32_t kApprovalHeaderBytes = 4;  // the flags
constexpr uint32_t kApprovalTimeEnd = 12;     // the FILETIME after them

// Below HKCU or HKLM; the sources 0 to 7 in order, empty where a source has no approvals.
constexpr TextView kApprovalPaths[] = {
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
    u"",
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
    u"",
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32",
    u"",
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder",
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder",
};

// Indexed by ApprovalState's numeric value, so the order must follow the enum.
constexpr TextView kStateNames[] = {u"None", u"Enabled", u"Disabled", u"NotAnApproval"};

// The position is the type number: REG_BINARY is 3, REG_QWORD 11.
constexpr TextView kTypeNames[] = {
    u"REG_NONE",      u"REG_SZ",     u"REG_EXPAND_SZ", u"REG_BINARY",
    u"REG_DWORD",     u"REG_DWORD_BIG_ENDIAN",         u"REG_LINK",
    u"REG_MULTI_SZ",  u"REG_RESOURCE_LIST",            u"REG_FULL_RESOURCE_DESCRIPTOR",
    u"REG_RESOURCE_REQUIREMENTS_LIST",                 u"REG_QWORD",
};

constexpr uint64_t kTicksPerSecond = 10000000;
// Days from 1601-01-01 to 1970-01-01, the epoch of the calendar arithmetic below.
constexpr int64_t kDaysFrom1601To1970 = 134774;

struct CivilTime {
  int64_t year = 0;
  uint32_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The proleptic Gregorian date of a day count from 1970-01-01 (Howard Hinnant's algorithm).
CivilTime CivilOfFileTime(uint64_t fileTime) {
  const uint64_t seconds = fileTime / kTicksPerSecond;
  const auto daysSince1601 = static_cast<int64_t>(seconds / 86400);
  const auto secondOfDay = static_cast<uint32_t>(seconds % 86400);
  // Moves day 0 to 0000-03-01, so that a leap day is the last day of its year. FILETIME 0 gives z
  // = 584694, era 4, day 306 of the era, and comes out as 1601-01-01.
  const int64_t z = daysSince1601 - kDaysFrom1601To1970 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto dayOfEra = static_cast<uint64_t>(z - era * 146097);
  const uint64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Counted from March, each five months span 153 days, so integer arithmetic finds the month
  // without a table: day 306 gives 1532 / 153 = 10, January.
  const uint64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  CivilTime t;
  t.day = static_cast<uint32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  t.month = static_cast<uint32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  // January and February close the shifted year, so they belong to the next calendar year: 0 + 4 *
  // 400 + 1 = 1601.
  t.year = static_cast<int64_t>(yearOfEra) + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = secondOfDay / 3600;
  t.minute = secondOfDay / 60 % 60;
  t.second = secondOfDay % 60;
  return t;
}

Text DateText(const CivilTime& t, char16_t between) {
  Text text = FormatText(u"%04u-%02u-%02u", {static_cast<uint32_t>(t.year), t.month, t.day});
  text += between;
  text += FormatText(u"%02u:%02u", {t.hour, t.minute});
  return text;
}

}  // namespace

StartupApproval DecodeApproval(uint32_t type, std::vector<uint8_t> data, uint32_t dataBytes) {
  StartupApproval approval;
  approval.valueType = type;
  approval.dataBytes = dataBytes;
  // Both sizes are checked: a value too long to keep has a large dataBytes but no data, and
  // data[0] must exist below.
  const bool approvalForm = type == platform::reg_type::kBinary &&
                            dataBytes >= kApprovalHeaderBytes &&
                            data.size() >= kApprovalHeaderBytes;
  if (!approvalForm) {
    approval.state = ApprovalState::NotAnApproval;
  } else {
    approval.state = (data[0] & 0x01) != 0 ? ApprovalState::Disabled : ApprovalState::Enabled;
    if (data.size() >= kApprovalTimeEnd) {
      // Little-endian, so the bytes are taken from 11 down to 4; the test comes before the
      // decrement, which keeps i from passing below 4. A value of 4 to 11 bytes still has a state,
      // but its time stays 0.
      for (uint32_t i = kApprovalTimeEnd; i-- > kApprovalHeaderBytes;)
        approval.time = (approval.time << 8) | data[i];
    }
  }
  // Moved only now, since the state and time above are read from it.
  approval.data = std::move(data);
  return approval;
}

TextView ApprovalKeyPath(EntrySource source) {
  const auto index = static_cast<size_t>(source);
  return index < std::size(kApprovalPaths) ? kApprovalPaths[index] : TextView();
}

platform::RegistryKey ApprovalKeyRoot(EntrySource source) {
  // Without this check, a source that has no approvals would fall through to HKLM.
  if (!HasApproval(source)) return {};
  return source == EntrySource::HkcuRun || source == EntrySource::UserStartupFolder
             ? platform::kCurrentUser
             : platform::kLocalMachine;
}

Text ApprovalValueName(const StartupEntry& entry) {
  return IsFolderSource(entry.source) ? FileNamePart(entry.location) : entry.valueName;
}

bool IsSwitchedOffInWindows(const StartupEntry& entry) {
  return entry.approval.state == ApprovalState::Disabled;
}

TextView ApprovalStateName(ApprovalState state) {
  const auto index = static_cast<size_t>(state);
  return index < std::size(kStateNames) ? kStateNames[index] : TextView();
}

Text RegistryTypeName(uint32_t type) {
  if (type < std::size(kTypeNames)) return Text(kTypeNames[type]);
  return FormatText(u"type %u", {type});
}

// Seconds are cut off, not rounded: 23:59:59 shows as 23:59.
Text FileTimeMinuteText(uint64_t fileTime) { return DateText(CivilOfFileTime(fileTime), u' '); }

Text FileTimeIsoUtcText(uint64_t fileTime) {
  const CivilTime t = CivilOfFileTime(fileTime);
  return DateText(t, u'T') + FormatText(u":%02uZ", {t.second});
}

}  // namespace wisp
