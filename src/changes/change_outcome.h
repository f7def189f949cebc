// What a change command made of its selection: how many entries it tried and how many changed,
// whether any was denied, and the first failure's text; and how that is shown once the list is
// refreshed.
#pragma once

#include <cstdint>

#include "changes/change_host.h"
#include "model/entry.h"
#include "util/text.h"

namespace wisp::changes {

// True for the codes that mean "no right to do this": ERROR_ACCESS_DENIED and E_ACCESSDENIED.
constexpr bool IsAccessDenied(uint32_t code) { return code == 5 || code == 0x80070005u; }

// What a command did to each entry, for its texts.
enum class ChangeVerb : uint8_t { Disable, Enable, Delete };

class ChangeOutcome {
 public:
  // One entry's result, an HRESULT of the Win32 facility already reduced or not: true when the
  // entry changed (also when it changed only in part, which is kept as a failure too). Only the
  // first failure is kept, as "name: message.".
  bool Record(const StartupEntry& entry, uint32_t code);
  // One entry that was not changed for a reason of its own, said whole in `text` (it is gone,
  // it changed since it was listed): kept as the first failure when none is yet.
  void RecordRefusal(Text text);

  int32_t attempted() const { return attempted_; }
  int32_t changed() const { return changed_; }
  bool denied() const { return denied_; }
  const Text& firstFailure() const { return firstFailure_; }

  // How many entries `verb` changed, for the status line: "Disabled" for one, "%d entries
  // disabled" when all of several changed, "Disabled %d of %d entries" when some did not.
  // Empty when none changed.
  Text DoneText(ChangeVerb verb) const;

  // After the refresh: a denial is reported (the restart offer without administrator rights,
  // else "Access is denied." under `title`); otherwise the first failure under `title`. When
  // several entries were tried, the text begins with how many changed ("Disabled 2 of 3
  // entries. ", "None of the 3 entries was disabled. "), as only the first failure is told.
  void ReportProblems(ChangeHost& host, const Text& title, ChangeVerb verb) const;

 private:
  // "Disabled 2 of 3 entries. " or "None of the 3 entries was disabled. " when some of several
  // entries failed; empty otherwise.
  Text CountPrefix(ChangeVerb verb) const;

  int32_t attempted_ = 0;
  int32_t changed_ = 0;
  bool denied_ = false;
  Text firstFailure_;
};

}  // namespace wisp::changes
