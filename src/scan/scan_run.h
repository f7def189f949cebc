// One refresh carried through to its end, for front ends without a window: the console
// program and the tests. The window itself merges results as they come.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/scan.h"

namespace wisp {

inline constexpr uint32_t kNoTimeLimit = 0xFFFFFFFF;

// What waiting for a worker message gave.
enum class MessageWait { Message, TimedOut, Ended };

// Where the worker's posted messages are received.
class WorkerMessages {
 public:
  virtual ~WorkerMessages() = default;
  // Waits at most `timeoutMs` (kNoTimeLimit: for ever) for the next worker message: Message
  // with it, TimedOut when none came in time, Ended when none can arrive any more.
  [[nodiscard]] virtual MessageWait Wait(uint32_t timeoutMs, uint32_t* message, intptr_t* lParam) = 0;
  // Waits for the next worker message however long it takes. False when none can arrive.
  [[nodiscard]] bool Next(uint32_t* message, intptr_t* lParam) {
    return Wait(kNoTimeLimit, message, lParam) == MessageWait::Message;
  }
};

// A view that shows nothing: the selection is empty and rows are never built.
class QuietScanView final : public ScanView {
 public:
  void ReplaceEntries(const std::function<void()>& replace, const std::vector<Text>&) override {
    replace();
  }
  void ResultsArrived(bool) override {}
};

// How a run ended.
enum class ScanRunEnd {
  Settled,   // the full scan is merged and every check and probe it asked for has answered
  TimedOut,  // nothing answered within the wait for an answer
  Ended,     // the messages ran out before the scan settled
};

// Refreshes, then handles worker messages until the scan is settled. Each wait for the next
// answer lasts at most `answerWaitMs`: a check that never answers (a file whose read never
// returns) then ends the run instead of holding it for ever.
[[nodiscard]] ScanRunEnd RunScanToCompletion(ScanState& scan, WorkerMessages& messages,
                                             uint32_t answerWaitMs = kNoTimeLimit);

// The error line for a full scan whose result never came: "Tasks and services could not be
// read: the background scan did not finish within 30 s" (TimedOut), or "... did not finish"
// (Ended). It says that a place was not read (SaysAPlaceWasNotRead).
Text UnfinishedScanText(ScanRunEnd end, uint32_t answerWaitMs);

// One text per signature check and per probe asked for that has not answered, naming the
// file as the entries hold it: "Signature check of C:\x.exe: no answer within 30 s".
// Kept entries (the scan's spill) are looked at first, as they came first.
std::vector<Text> UnansweredCheckTexts(const ScanState& scan, uint32_t answerWaitMs);

}  // namespace wisp
