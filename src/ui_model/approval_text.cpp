#include "ui_model/approval_text.h"

#include "platform/services.h"
#include "platform/system_messages.h"

namespace wisp {

namespace {

// The local time of the switch, or its UTC time said to be so when the system cannot convert it.
Text SwitchTimeText(uint64_t utc) {
  uint64_t local = 0;
  if (platform::Messages().LocalFileTime(utc, &local)) return FileTimeMinuteText(local);
  return FileTimeMinuteText(utc) + u" UTC";
}

}  // namespace

Text WindowsSwitchText(const StartupEntry& entry) {
  switch (entry.approval.state) {
    case ApprovalState::Disabled: {
      Text text = kDisabledInWindowsText;
      if (entry.approval.time != 0) text += u" on " + SwitchTimeText(entry.approval.time);
      return text;
    }
    case ApprovalState::NotAnApproval:
      return FormatText(
          u"Unrecognised Windows settings value (%s, %u bytes); the entry counts as enabled",
          {RegistryTypeName(entry.approval.valueType), entry.approval.dataBytes});
    case ApprovalState::None:
    case ApprovalState::Enabled:
      break;
  }
  return Text();
}

Text HeldEntryText(const StartupEntry& entry, TextView holdKey) {
  if (!entry.removedThisSession) return Text();
  return u"Switched off here; kept in " + Text(holdKey) + u" until switched on";
}

Text RowTooltipText(const StartupEntry& entry, const Text& cutText, TextView holdKey) {
  Text text = cutText;
  for (const Text& line : {HeldEntryText(entry, holdKey), WindowsSwitchText(entry)}) {
    if (line.empty()) continue;
    if (!text.empty()) text += u'\n';
    text += line;
  }
  return text;
}

}  // namespace wisp
