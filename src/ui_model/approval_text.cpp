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

Text RowTooltipText(const StartupEntry& entry, const Text& cutText) {
  const Text switchText = WindowsSwitchText(entry);
  if (switchText.empty()) return cutText;
  if (cutText.empty()) return switchText;
  return cutText + u"\n" + switchText;
}

}  // namespace wisp
