// What a change command made of its selection: how many entries changed, whether any was
// denied, and the first failure's text; and how that is shown once the list is refreshed.
#pragma once

#include <cstdint>

#include "changes/change_host.h"
#include "model/entry.h"
#include "util/text.h"

namespace wisp::changes {

// True for the codes that mean "no right to do this": ERROR_ACCESS_DENIED and E_ACCESSDENIED.
constexpr bool IsAccessDenied(uint32_t code) { return code == 5 || code == 0x80070005u; }

class ChangeOutcome {
 public:
  // One entry's result, an HRESULT of the Win32 facility already reduced or not: true when the
  // entry changed (also when it changed only in part, which is kept as a failure too). Only the
  // first failure is kept, as "name: message.".
  bool Record(const StartupEntry& entry, uint32_t code);

  int32_t changed() const { return changed_; }
  bool denied() const { return denied_; }
  const Text& firstFailure() const { return firstFailure_; }

  // After the refresh: a denial is reported (the restart offer without administrator rights,
  // else "Access is denied." under `title`); otherwise the first failure under `title`.
  void ReportProblems(ChangeHost& host, const Text& title) const;

 private:
  int32_t changed_ = 0;
  bool denied_ = false;
  Text firstFailure_;
};

}  // namespace wisp::changes
