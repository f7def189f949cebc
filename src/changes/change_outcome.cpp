#include "changes/change_outcome.h"

#include "changes/administrator.h"
#include "platform/system_text.h"

namespace wisp::changes {

bool ChangeOutcome::Record(const StartupEntry& entry, uint32_t code) {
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
