/*
 * Carries one refresh to its end by handing worker messages to the scan, and words what did not
 * arrive. The loop runs until the scan is settled, a wait runs out or the messages end. For an
 * unsettled end, the text functions give one line for the full scan and one for each file whose
 * check is still open.
 */
#include "scan/scan_run.h"

#include <string>
#include <unordered_set>

#include "platform/system_text.h"

namespace wisp {

ScanRunEnd RunScanToCompletion(ScanState& scan, WorkerMessages& messages, uint32_t answerWaitMs) {
  scan.Refresh();
  while (!scan.IsSettled()) {
    uint32_t message = 0;
    intptr_t lParam = 0;
    // The wait starts anew for each message, so the limit is on silence, not on the whole run:
    // with 30000 ms, messages 20 s apart keep the loop going.
    switch (messages.Wait(answerWaitMs, &message, &lParam)) {
      case MessageWait::Message:
        scan.HandleWorkerMessage(message, lParam);
        break;
      case MessageWait::TimedOut:
        return ScanRunEnd::TimedOut;
      case MessageWait::Ended:
        return ScanRunEnd::Ended;
    }
  }
  return ScanRunEnd::Settled;
}

namespace {

// Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2. The sum is made in 64 bits, so a wait
// near the top of uint32_t does not wrap.
Text WithinSeconds(uint32_t answerWaitMs) {
  return u" within " + Ascii(std::to_string((uint64_t{answerWaitMs} + 999) / 1000)) + u" s";
}

}  // namespace

Text UnfinishedScanText(ScanRunEnd end, uint32_t answerWaitMs) {
  Text text = Text(u"Tasks and services") + kNotReadMark + u"the background scan did not finish";
  if (end == ScanRunEnd::TimedOut) text += WithinSeconds(answerWaitMs);
  return text;
}

std::vector<Text> UnansweredCheckTexts(const ScanState& scan, uint32_t answerWaitMs) {
  const Text within =
      u": no answer within " + Ascii(std::to_string((answerWaitMs + 999) / 1000)) + u" s";
  std::vector<Text> texts;
  // Once every check has answered there is nothing to look for, also among kept entries.
  if (scan.IsSettled()) return texts;
  std::unordered_set<Text> named;  // lower-cased paths already reported
  const auto consider = [&](const StartupEntry& entry) {
    if (entry.targetPath.empty()) return;
    const Text key = ToLower(entry.targetPath);
    const bool probe = entry.fileState == FileState::ProbePending;
    const bool unanswered =
        probe ? scan.requestedProbes().count(key) != 0 && scan.probeResults().count(key) == 0
              : entry.trustStatus == TrustStatus::Pending &&
                    scan.requestedSignatureChecks().count(key) != 0 &&
                    scan.signatureResults().count(key) == 0;
    if (!unanswered || !named.insert(key).second) return;
    texts.push_back((probe ? u"Network probe of " : u"Signature check of ") + entry.targetPath +
                    within);
  };
  // A kept entry can still say Pending after its answer came, so `consider` also looks in the
  // answer tables.
  if (EntrySpill* spill = scan.entrySpill()) spill->ForEachKept(consider);
  for (const EntryPtr& entry : scan.entries()) consider(*entry);
  return texts;
}

}  // namespace wisp
