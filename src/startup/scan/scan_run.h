// One refresh carried through to its end, for front ends without a window: the console
// program and the tests. The window itself merges results as they come.
#pragma once

#include <cstdint>

#include "startup/scan/scan.h"

namespace wisp {

// Where the worker's posted messages are received.
class WorkerMessages {
 public:
  virtual ~WorkerMessages() = default;
  // Waits for the next worker message. False when none can arrive any more.
  [[nodiscard]] virtual bool Next(uint32_t* message, intptr_t* lParam) = 0;
};

// A view that shows nothing: the selection is empty and rows are never built.
class QuietScanView final : public ScanView {
 public:
  SelectionSnapshot TakeSelectionSnapshot() override { return {}; }
  void RebuildShownRows(bool) override {}
  void RestoreSelectionSnapshot(const SelectionSnapshot&) override {}
  void SelectEntriesByKey(const std::vector<Text>&) override {}
  void InvalidateBands() override {}
  void RequestDeferredRebuild() override {}
};

// Refreshes, then handles worker messages until the full scan is merged and every signature
// check and probe it asked for has answered. False when the messages ran out before that.
[[nodiscard]] bool RunScanToCompletion(ScanState& scan, WorkerMessages& messages);

}  // namespace wisp
