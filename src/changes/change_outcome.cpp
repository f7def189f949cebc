#include "changes/change_outcome.h"

#include "changes/administrator.h"
#include "changes/system_changes.h"
#include "platform/system_text.h"

namespace wisp::changes {

bool ChangeOutcome::Record(const StartupEntry& entry, uint32_t code) {
  if (IsDelayedStartFailure(code)) {
    ++changed_;  // it is on; only its delay is missing
    if (firstFailure_.empty()) {
      firstFailure_ = entry.name + u": switched on, but without its delayed start (" +
                      ErrorText(code & 0xFFFF) + u").";
    }
    return true;
  }
  if (IsHoldFailure(code)) {
    if (firstFailure_.empty()) {
      const Text reason = ErrorText(code & 0xFFFF);
      firstFailure_ =
          (code & kHoldRemovalBit) != 0
              ? entry.name + u": not deleted, because its copy in the hold could not be removed (" +
                    reason + u"). It stays switched off."
              : entry.name + u": not switched off, because its copy could not be saved (" +
                    reason + u"). Nothing was changed.";
    }
    return false;
  }
  code = ReduceWin32Hresult(code);
  if (code == 0) {
    ++changed_;
    return true;
  }
  if (IsAccessDenied(code)) {
    denied_ = true;
  } else if (firstFailure_.empty()) {
    firstFailure_ = entry.name + u": " + ErrorText(code) + u".";
  }
  return false;
}

void ChangeOutcome::ReportProblems(ChangeHost& host, const Text& title) const {
  if (denied_) {
    if (host.IsAdministrator()) {
      host.ShowMessage(title, u"Access is denied.");
    } else {
      ShowAdministratorRequired(host);
    }
  } else if (!firstFailure_.empty()) {
    host.ShowMessage(title, firstFailure_);
  }
}

}  // namespace wisp::changes
