#include "changes/change_outcome.h"

#include "changes/administrator.h"
#include "changes/system_changes.h"
#include "platform/system_text.h"

namespace wisp::changes {

namespace {

struct VerbTexts {
  TextView one;      // one entry changed
  TextView all;      // all of several: "%d entries disabled"
  TextView some;     // some of several: "Disabled %d of %d entries"
  TextView none;     // none of several: "None of the %d entries was disabled"
};

const VerbTexts& TextsOf(ChangeVerb verb) {
  static const VerbTexts kTexts[] = {
      {u"Disabled", u"%d entries disabled", u"Disabled %d of %d entries",
       u"None of the %d entries was disabled"},
      {u"Enabled", u"%d entries enabled", u"Enabled %d of %d entries",
       u"None of the %d entries was enabled"},
      {u"Deleted", u"%d entries deleted", u"Deleted %d of %d entries",
       u"None of the %d entries was deleted"},
  };
  return kTexts[static_cast<size_t>(verb)];
}

}  // namespace

bool ChangeOutcome::Record(const StartupEntry& entry, uint32_t code) {
  ++attempted_;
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

void ChangeOutcome::RecordRefusal(Text text) {
  ++attempted_;
  if (firstFailure_.empty()) firstFailure_ = std::move(text);
}

Text ChangeOutcome::DoneText(ChangeVerb verb) const {
  const VerbTexts& texts = TextsOf(verb);
  if (changed_ <= 0) return Text();
  if (changed_ < attempted_ && attempted_ > 1)
    return FormatText(texts.some, {changed_, attempted_});
  return changed_ == 1 ? Text(texts.one) : FormatText(texts.all, {changed_});
}

Text ChangeOutcome::CountPrefix(ChangeVerb verb) const {
  if (attempted_ <= 1 || changed_ >= attempted_) return Text();
  const VerbTexts& texts = TextsOf(verb);
  return (changed_ > 0 ? FormatText(texts.some, {changed_, attempted_})
                       : FormatText(texts.none, {attempted_})) +
         u". ";
}

void ChangeOutcome::ReportProblems(ChangeHost& host, const Text& title, ChangeVerb verb) const {
  if (denied_) {
    if (host.IsAdministrator()) {
      host.ShowMessage(title, CountPrefix(verb) + u"Access is denied.");
    } else {
      ShowAdministratorRequired(host);
    }
  } else if (!firstFailure_.empty()) {
    host.ShowMessage(title, CountPrefix(verb) + firstFailure_);
  }
}

}  // namespace wisp::changes
