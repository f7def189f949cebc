#include "worker/worker.h"

#include <atomic>
#include <deque>
#include <mutex>

#include <string>

#include "platform/read_memo.h"
#include "platform/system_text.h"
#include "worker/bounded_files.h"
#include "worker/verify_file.h"

namespace wisp {

namespace {

constexpr uint32_t kProbeStackReservation = 65536;

// Posts `record` as `message`; the receiver owns it from then on. When posting fails nobody
// else will ever see the record, so it is destroyed here.
template <typename Record>
void PostRecord(platform::WindowHandle window, uint32_t message, std::unique_ptr<Record> record) {
  const intptr_t lParam = reinterpret_cast<intptr_t>(record.get());
  if (platform::Threads().PostMessage(window, message, 0, lParam)) {
    record.release();
  }
}

// The signature checks of the worker thread, over its own cache and catalog contexts.
class WorkerVerifier final : public SignatureVerifier {
 public:
  SignatureCheck Verify(const Text& path) override { return VerifyFile(context_, path); }

 private:
  VerificationContext context_;
};

// What the probe thread and the worker share. Whoever drops the last reference frees it, so a
// probe thread that outlives the worker's wait is safe.
struct ProbeRecord {
  Text path;
  Text root;  // the path's drive or share, marked as not answering while the call hangs
  uint32_t attributes = platform::attribute::kInvalid;
  uint32_t error = 0;
  std::atomic<int32_t> references{2};
  enum : int32_t { kRunning = 0, kReturned = 1, kGivenUp = 2 };
  std::atomic<int32_t> state{kRunning};
};

void DropReference(ProbeRecord* record) {
  if (record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record;
}

uint32_t ProbeThread(void* context) {
  auto* record = static_cast<ProbeRecord*>(context);
  uint32_t attributes = platform::attribute::kInvalid;
  const uint32_t error = platform::Files().GetFileAttributes(record->path, &attributes);
  record->attributes = attributes;
  record->error = error;
  if (record->state.exchange(ProbeRecord::kReturned, std::memory_order_acq_rel) ==
      ProbeRecord::kGivenUp)
    NoLongerHung(record->root);
  DropReference(record);
  return 0;
}

std::shared_ptr<SignatureVerifier> MakeWorkerVerifier() {
  return std::make_shared<WorkerVerifier>();
}

}  // namespace

// Shared by the owner and the thread, so that a thread that outlives StopWorker's wait still
// has its queue and flag.
struct BackgroundWorker::State : std::enable_shared_from_this<BackgroundWorker::State> {
  std::mutex lock;  // guards `jobs` and the probe fields; never held while a job runs or posts
  std::deque<ScanJob> jobs;
  platform::UniqueEvent wake;  // auto-reset event
  std::atomic<int32_t> stop{0};
  bool running = false;  // a job taken from `jobs` has not finished yet; guarded by `lock`
  std::deque<Text> probes;       // probe paths waiting for a probe thread; guarded by `lock`
  uint32_t probeThreads = 0;     // probe threads running; guarded by `lock`
  uint32_t probesInFlight = 0;   // probes queued or being looked at; guarded by `lock`
  platform::WindowHandle window;
  const FullScanWork fullScan;
  const WorkerBounds bounds;

  State(FullScanWork work, WorkerBounds limits) : fullScan(work), bounds(limits) {}

  size_t QueueLength() {
    std::lock_guard guard(lock);
    return jobs.size();
  }

  void Push(ScanJob job, bool atFront) {
    {
      std::lock_guard guard(lock);
      if (job.kind == ScanJobKind::FullScan) {
        // An older full scan still waiting would only be dropped by the receiver.
        std::erase_if(jobs, [](const ScanJob& queued) { return queued.kind == ScanJobKind::FullScan; });
      }
      if (atFront) {
        jobs.push_front(std::move(job));
      } else {
        jobs.push_back(std::move(job));
      }
    }
    if (wake) platform::Threads().SignalEvent(wake.get());
  }

  bool TakeFront(ScanJob* job) {
    std::lock_guard guard(lock);
    if (jobs.empty()) return false;
    *job = std::move(jobs.front());
    jobs.pop_front();
    running = true;
    return true;
  }

  void Finished() {
    std::lock_guard guard(lock);
    running = false;
  }

  bool Stopping() const { return stop.load(std::memory_order_acquire) != 0; }

  // Probes run on probe threads of their own, at most `bounds.probeThreads` at a time; each
  // takes waiting paths until there are none. Before the worker has started, they wait.
  void AddProbe(const Text& path) {
    bool start = false;
    {
      std::lock_guard guard(lock);
      probes.push_back(path);
      ++probesInFlight;
      if (window && probeThreads < bounds.probeThreads) {
        ++probeThreads;
        start = true;
      }
    }
    if (start) StartProbeThread();
  }

  void StartProbesWaiting() {
    uint32_t more = 0;
    {
      std::lock_guard guard(lock);
      while (probeThreads + more < bounds.probeThreads && more < probes.size()) ++more;
      probeThreads += more;
    }
    for (uint32_t i = 0; i < more; ++i) StartProbeThread();
  }

  void StartProbeThread() {
    auto* context = new std::shared_ptr<State>(shared_from_this());
    platform::UniqueThread thread(platform::Threads().StartThread(ProbeMain, context, 0));
    if (thread) return;
    delete context;
    // Without a thread the worker looks at the file itself when it next runs.
    ScanJob job;
    {
      std::lock_guard guard(lock);
      --probeThreads;
      if (probes.empty()) return;
      job.kind = ScanJobKind::ProbeFile;
      job.path = std::move(probes.front());
      probes.pop_front();
      --probesInFlight;
    }
    Push(std::move(job), false);
  }

  static uint32_t ProbeMain(void* context) {
    auto* owned = static_cast<std::shared_ptr<State>*>(context);
    std::shared_ptr<State> state = std::move(*owned);
    delete owned;
    state->ProbeLoop();
    return 0;
  }

  void ProbeLoop() {
    for (;;) {
      Text path;
      {
        std::lock_guard guard(lock);
        if (probes.empty() || Stopping()) {
          --probeThreads;
          return;
        }
        path = std::move(probes.front());
        probes.pop_front();
      }
      auto result = std::make_unique<ProbeResult>(ProbeFileState(path, bounds.probeWaitMs));
      if (result->fileState == FileState::Present) {
        // The signature is the worker's to check: it keeps the verifier.
        ScanJob job;
        job.kind = ScanJobKind::VerifyProbed;
        job.path = std::move(path);
        Push(std::move(job), false);
      } else {
        PostRecord(window, kProbeResultMessage, std::move(result));
      }
      std::lock_guard guard(lock);
      --probesInFlight;
    }
  }

  void Run(ScanJob& job, BoundedVerifier& verifier) {
    switch (job.kind) {
      case ScanJobKind::FullScan: {
        auto result = std::make_unique<ScanResult>();
        result->generation = job.generation;
        // Tasks and services ask their file questions once for the whole scan, and a drive
        // that does not answer holds the scan up for a bounded time only.
        const BoundedFileLayer bounded(bounds.fileWaitMs);
        const platform::ReadMemo memo;
        fullScan(job.offlineTarget.get(), job.disabledServices, result->list);
        PostRecord(window, kScanResultMessage, std::move(result));
        break;
      }
      case ScanJobKind::VerifySignature: {
        auto result = std::make_unique<SignatureResult>();
        result->path = job.path;
        SignatureCheck check = verifier.Verify(job.path);
        result->trustStatus = check.trustStatus;
        result->publisher = std::move(check.publisher);
        result->fileState = check.fileState;
        result->failure = verifier.lastFailure();
        PostRecord(window, kSignatureResultMessage, std::move(result));
        break;
      }
      case ScanJobKind::ProbeFile: {
        auto result = std::make_unique<ProbeResult>(RunProbe(job.path, verifier, bounds.probeWaitMs));
        result->failure = verifier.lastFailure();
        PostRecord(window, kProbeResultMessage, std::move(result));
        break;
      }
      case ScanJobKind::VerifyProbed: {
        auto result = std::make_unique<ProbeResult>();
        result->path = job.path;
        result->fileState = FileState::Present;
        SignatureCheck check = verifier.Verify(job.path);
        result->trustStatus = check.trustStatus;
        result->publisher = std::move(check.publisher);
        if (check.fileState == FileState::Missing) result->fileState = FileState::Missing;
        result->failure = verifier.lastFailure();
        PostRecord(window, kProbeResultMessage, std::move(result));
        break;
      }
    }
  }

  void Loop() {
    const int32_t apartment = platform::Threads().EnterMultithreadedApartment();
    {
      // Destroyed before the apartment is left: it releases the catalog contexts.
      BoundedVerifier verifier(&MakeWorkerVerifier, bounds.verifyWaitMs);
      do {
        const bool empty = QueueLength() == 0;
        // Woken or not, the queue and the flag below say what to do next.
        (void)platform::Threads().WaitForEvent(wake.get(), empty ? platform::kWaitInfinite : 0);
        if (Stopping()) break;
        ScanJob job;
        while (!Stopping() && TakeFront(&job)) {
          Run(job, verifier);
          job = ScanJob{};
          Finished();
        }
      } while (!Stopping());
    }
    if (apartment >= 0) platform::Threads().LeaveApartment();
  }
};

uint32_t BackgroundWorker::ThreadMain(void* context) {
  auto* owned = static_cast<std::shared_ptr<BackgroundWorker::State>*>(context);
  std::shared_ptr<BackgroundWorker::State> state = std::move(*owned);
  delete owned;
  state->Loop();
  return 0;
}

BackgroundWorker::BackgroundWorker(FullScanWork fullScan, WorkerBounds bounds)
    : state_(std::make_shared<State>(fullScan, bounds)) {}

BackgroundWorker::~BackgroundWorker() { StopWorker(); }

bool BackgroundWorker::StartWorker(platform::WindowHandle window) {
  if (thread_) return true;
  state_->window = window;
  if (!state_->wake) state_->wake.reset(platform::Threads().CreateAutoResetEvent());
  if (!state_->wake) return false;
  auto* context = new std::shared_ptr<State>(state_);
  thread_.reset(platform::Threads().StartThread(ThreadMain, context, 0));
  if (!thread_) {
    delete context;
    return false;
  }
  state_->StartProbesWaiting();
  return true;
}

void BackgroundWorker::QueueJob(ScanJob job, bool atFront) {
  if (job.kind == ScanJobKind::ProbeFile) {
    state_->AddProbe(job.path);
    return;
  }
  state_->Push(std::move(job), atFront);
}

void BackgroundWorker::QueueFullScan(int32_t generation, OfflineTargetRef offlineTarget,
                                     std::vector<Text> disabledServices) {
  ScanJob job;
  job.kind = ScanJobKind::FullScan;
  job.generation = generation;
  job.offlineTarget = std::move(offlineTarget);
  job.disabledServices = std::move(disabledServices);
  QueueJob(std::move(job), true);
}

void BackgroundWorker::QueueSignatureCheck(const Text& path) {
  ScanJob job;
  job.kind = ScanJobKind::VerifySignature;
  job.path = path;
  QueueJob(std::move(job), false);
}

void BackgroundWorker::QueueProbe(const Text& path) {
  ScanJob job;
  job.kind = ScanJobKind::ProbeFile;
  job.path = path;
  QueueJob(std::move(job), false);
}

bool BackgroundWorker::StopWorker(uint32_t waitMs) {
  if (!thread_) return true;
  state_->stop.exchange(1, std::memory_order_acq_rel);
  platform::Threads().SignalEvent(state_->wake.get());
  const bool ended = platform::Threads().WaitForThread(thread_.get(), waitMs);
  thread_.reset();
  return ended;
}

bool BackgroundWorker::IsIdle() const {
  std::lock_guard guard(state_->lock);
  return state_->jobs.empty() && !state_->running && state_->probesInFlight == 0;
}

ProbeResult ProbeFileState(const Text& path, uint32_t waitMs) {
  ProbeResult result;
  result.path = path;
  result.fileState = FileState::Unknown;
  result.trustStatus = TrustStatus::Unavailable;
  auto* record = new ProbeRecord;
  record->path = path;
  record->root = AnswerRootOf(path);
  // A share or drive whose last look has not come back gets no second thread; one that has
  // hung for less than a probe's time is given the rest of it.
  if (!AwaitAnswering(record->root, waitMs)) {
    delete record;
    return result;
  }
  platform::UniqueThread thread(
      platform::Threads().StartThread(ProbeThread, record, kProbeStackReservation));
  if (!thread) {
    delete record;
    return result;
  }
  if (platform::Threads().WaitForThread(thread.get(), waitMs)) {
    if (record->attributes != platform::attribute::kInvalid) {
      result.fileState = FileState::Present;
    } else if (record->error == platform::error::kFileNotFound ||
               record->error == platform::error::kPathNotFound) {
      result.fileState = FileState::Missing;
    }
  } else {
    MarkHung(record->root);
    if (record->state.exchange(ProbeRecord::kGivenUp, std::memory_order_acq_rel) ==
        ProbeRecord::kReturned)
      NoLongerHung(record->root);
  }
  thread.reset();
  DropReference(record);
  return result;
}

ProbeResult RunProbe(const Text& path, SignatureVerifier& verify, uint32_t waitMs) {
  ProbeResult result = ProbeFileState(path, waitMs);
  // A folder on the share counts as present too: the probe does not look at the kind.
  if (result.fileState == FileState::Present) {
    SignatureCheck check = verify.Verify(path);
    result.trustStatus = check.trustStatus;
    result.publisher = std::move(check.publisher);
    if (check.fileState == FileState::Missing) result.fileState = FileState::Missing;
  }
  return result;
}

Text NoAnswerWithin(uint32_t waitMs) {
  return u"no answer within " + Ascii(std::to_string((uint64_t{waitMs} + 999) / 1000)) + u" s";
}

BoundedVerifier::BoundedVerifier(MakeVerifier makeVerifier, uint32_t waitMs)
    : make_(makeVerifier), waitMs_(waitMs) {}

SignatureCheck BoundedVerifier::Verify(const Text& path) {
  lastFailure_.clear();
  if (!verifier_) verifier_ = make_();
  struct Check {
    std::shared_ptr<SignatureVerifier> verifier;
    Text path;
    SignatureCheck check;
  };
  auto shared = std::make_shared<Check>();
  shared->verifier = verifier_;
  shared->path = path;
  switch (caller_.Run([shared] { shared->check = shared->verifier->Verify(shared->path); },
                      waitMs_)) {
    case BoundedCaller::End::Finished:
      return std::move(shared->check);
    case BoundedCaller::End::NotStarted:
      // Without a helper thread the check runs here, unbounded, rather than not at all.
      return verifier_->Verify(path);
    case BoundedCaller::End::TimedOut:
      break;
  }
  // The stuck check keeps its verifier (its cache and catalog contexts); the next gets a new one.
  verifier_.reset();
  lastFailure_ = u"Signature check of " + path + u": " + NoAnswerWithin(waitMs_);
  return SignatureCheck{TrustStatus::Unavailable, Text(), FileState::Present};
}

void DestroyWorkerMessage(uint32_t message, intptr_t lParam) {
  if (lParam == 0) return;
  switch (message) {
    case kScanResultMessage:
      delete reinterpret_cast<ScanResult*>(lParam);
      break;
    case kSignatureResultMessage:
      delete reinterpret_cast<SignatureResult*>(lParam);
      break;
    case kProbeResultMessage:
      delete reinterpret_cast<ProbeResult*>(lParam);
      break;
    default:
      break;
  }
}

}  // namespace wisp
