// The background worker: one long-lived thread that reads the slow sources (tasks and
// services, through the work it is given), verifies signatures and probes network files, fed
// through a job queue and answering with messages posted to the main window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/entry.h"
#include "model/offline_target.h"
#include "model/path_variables.h"
#include "platform/threading.h"
#include "util/text.h"
#include "worker/bounded_call.h"
#include "worker/verify_file.h"

namespace wisp {

// VerifyProbed: the signature check of a file that a probe found present, whose result is
// then posted as the probe's.
enum class ScanJobKind : uint32_t { FullScan = 0, VerifySignature = 1, ProbeFile = 2, VerifyProbed = 3 };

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
  // Why the check gave no verdict, for the scan's errors ("Signature check of C:\x.exe: no
  // answer within 10 s"); empty when it gave one.
  Text failure;
};

struct ProbeResult {
  Text path;
  FileState fileState = FileState::Unknown;
  TrustStatus trustStatus = TrustStatus::Unavailable;
  Text publisher;
  Text failure;  // as in SignatureResult: the verification of a present file did not answer
};

// How long the worker waits for what may never answer. A file question of a full scan and a
// probe's look at a file are bounded like a network probe; a verification reads the whole file
// and gets longer. A call that runs out of time runs on in a thread of its own.
struct WorkerBounds {
  uint32_t probeWaitMs = 3000;
  uint32_t verifyWaitMs = 10000;
  uint32_t fileWaitMs = 3000;
  // Probes that look at files at the same time; more wait their turn.
  uint32_t probeThreads = 4;
};

// Where the scan logic hands its jobs; the worker is the product's, tests record them.
class JobQueue {
 public:
  virtual ~JobQueue() = default;
  // A FullScan at the front of the queue: it runs before any check still waiting, and takes
  // the place of any older full scan still waiting, whose result nobody would merge.
  virtual void QueueFullScan(int32_t generation, OfflineTargetRef offlineTarget,
                             std::vector<Text> disabledServices) = 0;
  // A VerifySignature job at the back: checks run in the order they were asked for.
  virtual void QueueSignatureCheck(const Text& path) = 0;
  // A ProbeFile job: probes run beside the queue, a few at a time, so that a share that does
  // not answer never holds up local work.
  virtual void QueueProbe(const Text& path) = 0;
};

// The reading that a full scan does: the slow sources of the offline installation, or of this
// system when `offlineTarget` is null, into `list`. The front ends hand the readers in
// (ReadTasksAndServices), so that the worker does not depend on them.
using FullScanWork = void (*)(const OfflineTarget* offlineTarget,
                              const std::vector<Text>& disabledServices, EntryList& list);

class BackgroundWorker final : public JobQueue {
 public:
  explicit BackgroundWorker(FullScanWork fullScan, WorkerBounds bounds = {});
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
  // True when no job or probe is queued or running: everything asked for so far has been
  // posted (or its post has failed). For front ends that wait for results without a window.
  bool IsIdle() const;

 private:
  struct State;
  static uint32_t ThreadMain(void* context);
  std::shared_ptr<State> state_;
  platform::UniqueThread thread_;
};

class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  virtual SignatureCheck Verify(const Text& path) = 0;
};

// Looks at one file (on a network path, or on a drive that did not answer in time) from a
// throw-away thread and waits at most `waitMs` for the answer: Present, Missing, or Unknown
// with Unavailable when the thread did not answer in time or failed otherwise. A thread that
// runs out of time marks the path's drive or share as not answering until it returns; while it
// is marked, a probe of it waits for the mark to go until the drive has been marked for
// `waitMs`, and then answers Unknown without a thread of its own.
ProbeResult ProbeFileState(const Text& path, uint32_t waitMs = 3000);

// ProbeFileState, and for a Present file its signature verified through `verify`; when that
// finds no disk file there, Missing.
ProbeResult RunProbe(const Text& path, SignatureVerifier& verify, uint32_t waitMs = 3000);

// Verification through `verify` on a helper thread, waited for at most `waitMs`. A check that
// does not finish in time is Unavailable with a failure text naming the path; it runs on, and
// the next check gets a fresh verifier from `makeVerifier` (the stuck one keeps its own).
class BoundedVerifier final : public SignatureVerifier {
 public:
  using MakeVerifier = std::shared_ptr<SignatureVerifier> (*)();
  BoundedVerifier(MakeVerifier makeVerifier, uint32_t waitMs);
  SignatureCheck Verify(const Text& path) override;
  // The failure of the last Verify; empty when it gave a verdict.
  const Text& lastFailure() const { return lastFailure_; }

 private:
  MakeVerifier make_;
  uint32_t waitMs_;
  std::shared_ptr<SignatureVerifier> verifier_;
  BoundedCaller caller_{true};
  Text lastFailure_;
};

// "... no answer within N s", N the bound in whole seconds, rounded up.
Text NoAnswerWithin(uint32_t waitMs);

// Frees a record that a posted worker message carries, with any entries left in it. Used by
// whoever receives the message once its handler is done, and by the worker when posting fails.
void DestroyWorkerMessage(uint32_t message, intptr_t lParam);

}  // namespace wisp
