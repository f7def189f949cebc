// The background worker: one long-lived thread that reads the slow sources (tasks and
// services, through the work it is given), verifies signatures and probes network files, fed
// through a job queue and answering with messages posted to the main window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/entry.h"
#include "model/path_variables.h"
#include "platform/threading.h"
#include "util/text.h"
#include "worker/verify_file.h"

namespace wisp {

enum class ScanJobKind : uint32_t { FullScan = 0, VerifySignature = 1, ProbeFile = 2 };

// One unit of work for the worker.
struct ScanJob {
  ScanJobKind kind = ScanJobKind::FullScan;
  int32_t generation = 0;               // FullScan: the generation its result must match
  Text path;                            // VerifySignature, ProbeFile: the file, as entries hold it
  OfflineTargetRef offlineTarget;       // FullScan: the installation to read; none: this system
  std::vector<Text> disabledServices;   // FullScan: lower-cased names disabled in this run
};

// The messages the worker posts to the main window. lParam points to the record, which the
// receiver owns from the moment the message is posted.
inline constexpr uint32_t kScanResultMessage = 0x8000 + 1;       // WM_APP+1: ScanResult
inline constexpr uint32_t kSignatureResultMessage = 0x8000 + 2;  // WM_APP+2: SignatureResult
inline constexpr uint32_t kProbeResultMessage = 0x8000 + 3;      // WM_APP+3: ProbeResult

struct ScanResult {
  int32_t generation = 0;
  EntryList list;  // the task and service entries and the error texts of the scan
};

struct SignatureResult {
  Text path;
  TrustStatus trustStatus = TrustStatus::Pending;
  Text publisher;
  // Missing when the path turned out to lead to no disk file (a device or a pipe); the entries
  // with the path then read as missing files.
  FileState fileState = FileState::Present;
};

struct ProbeResult {
  Text path;
  FileState fileState = FileState::Unknown;
  TrustStatus trustStatus = TrustStatus::Unavailable;
  Text publisher;
};

// Where the scan logic hands its jobs; the worker is the product's, tests record them.
class JobQueue {
 public:
  virtual ~JobQueue() = default;
  // A FullScan at the front of the queue: it runs before any check still waiting.
  virtual void QueueFullScan(int32_t generation, OfflineTargetRef offlineTarget,
                             std::vector<Text> disabledServices) = 0;
  // A VerifySignature job at the back: checks run in the order they were asked for.
  virtual void QueueSignatureCheck(const Text& path) = 0;
  // A ProbeFile job at the back.
  virtual void QueueProbe(const Text& path) = 0;
};

// The reading that a full scan does: the slow sources of the offline installation, or of this
// system when `offlineTarget` is null, into `list`. The front ends hand the readers in
// (ReadTasksAndServices), so that the worker does not depend on them.
using FullScanWork = void (*)(const OfflineTarget* offlineTarget,
                              const std::vector<Text>& disabledServices, EntryList& list);

class BackgroundWorker final : public JobQueue {
 public:
  explicit BackgroundWorker(FullScanWork fullScan);
  // Stops the thread as StopWorker does if it still runs.
  ~BackgroundWorker() override;
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  // Starts the thread (default stack) that posts its results to `window`. Called once; false
  // when the event or the thread could not be created (jobs then wait forever, as nothing
  // runs them).
  [[nodiscard]] bool StartWorker(platform::WindowHandle window);
  // Appends `job` at the back, or inserts it at the front, and wakes the thread.
  void QueueJob(ScanJob job, bool atFront);
  void QueueFullScan(int32_t generation, OfflineTargetRef offlineTarget,
                     std::vector<Text> disabledServices) override;
  void QueueSignatureCheck(const Text& path) override;
  void QueueProbe(const Text& path) override;
  // Sets the stop flag, wakes the thread and waits at most `waitMs` for it to end. Jobs still
  // queued are never run. True when the thread has ended (or never started). Shutting down may
  // ignore the answer: a thread that outlives the wait keeps the state it shares alive and ends
  // on its own.
  bool StopWorker(uint32_t waitMs = 500);
  // True when no job is queued or running: everything asked for so far has been posted (or
  // its post has failed). For front ends that wait for results without a window.
  bool IsIdle() const;

 private:
  struct State;
  static uint32_t ThreadMain(void* context);
  std::shared_ptr<State> state_;
  platform::UniqueThread thread_;
};

// Looks at one file on a network path from a throw-away thread and waits at most `waitMs`
// for the answer: Present (with its signature verified through `verify`), Missing, or
// Unknown with Unavailable when the thread did not answer in time or failed otherwise.
// `verify` is only called for a Present file; when it finds no disk file there, Missing.
class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  virtual SignatureCheck Verify(const Text& path) = 0;
};
ProbeResult RunProbe(const Text& path, SignatureVerifier& verify, uint32_t waitMs = 3000);

// Frees a record that a posted worker message carries, with any entries left in it. Used by
// whoever receives the message once its handler is done, and by the worker when posting fails.
void DestroyWorkerMessage(uint32_t message, intptr_t lParam);

}  // namespace wisp
