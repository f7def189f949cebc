// What the status line says while a scan's background work runs: the full scan of tasks and
// services, then the signature checks and the probes of network files, counted.
#pragma once

#include <cstddef>

#include "util/text.h"

namespace wisp::ui {

struct WorkProgress {
  bool scanPending = false;  // the latest full scan has not been merged yet
  size_t signaturesDone = 0;
  size_t signaturesTotal = 0;
  size_t probesDone = 0;
  size_t probesTotal = 0;
};

// "Checking signatures: 120 of 312" while checks are open, else "Looking at network files:
// 1 of 3" while probes are, else "Reading tasks and services…" while the scan is; empty when
// nothing runs.
Text ProgressText(const WorkProgress& progress);

// A rebuild of this many entries or more takes long enough to show the wait cursor.
inline constexpr size_t kWaitCursorEntries = 2000;
inline bool RebuildShowsWaitCursor(size_t entryCount) { return entryCount >= kWaitCursorEntries; }

}  // namespace wisp::ui
