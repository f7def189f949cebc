#include "worker/worker.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/read_memo.h"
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
  uint32_t attributes = platform::attribute::kInvalid;
  uint32_t error = 0;
  std::atomic<int32_t> references{2};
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
  DropReference(record);
  return 0;
}

}  // namespace

// Shared by the owner and the thread, so that a thread that outlives StopWorker's wait still
// has its queue and flag.
struct BackgroundWorker::State {
  std::mutex lock;  // guards `jobs` only; never held while a job runs or a message is posted
  std::deque<ScanJob> jobs;
  platform::UniqueEvent wake;  // auto-reset event
  std::atomic<int32_t> stop{0};
  bool running = false;  // a job taken from `jobs` has not finished yet; guarded by `lock`
  platform::WindowHandle window;
  const FullScanWork fullScan;

  explicit State(FullScanWork work) : fullScan(work) {}

  size_t QueueLength() {
    std::lock_guard guard(lock);
    return jobs.size();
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

  void Run(ScanJob& job, WorkerVerifier& verifier) {
    switch (job.kind) {
      case ScanJobKind::FullScan: {
        auto result = std::make_unique<ScanResult>();
        result->generation = job.generation;
        // Tasks and services ask their file questions once for the whole scan.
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
        PostRecord(window, kSignatureResultMessage, std::move(result));
        break;
      }
      case ScanJobKind::ProbeFile: {
        auto result = std::make_unique<ProbeResult>(RunProbe(job.path, verifier));
        PostRecord(window, kProbeResultMessage, std::move(result));
        break;
      }
    }
  }

  void Loop() {
    const int32_t apartment = platform::Threads().EnterMultithreadedApartment();
    {
      // Destroyed before the apartment is left: it releases the catalog contexts.
      WorkerVerifier verifier;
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

BackgroundWorker::BackgroundWorker(FullScanWork fullScan)
    : state_(std::make_shared<State>(fullScan)) {}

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
  return true;
}

void BackgroundWorker::QueueJob(ScanJob job, bool atFront) {
  {
    std::lock_guard guard(state_->lock);
    if (atFront) {
      state_->jobs.push_front(std::move(job));
    } else {
      state_->jobs.push_back(std::move(job));
    }
  }
  if (state_->wake) platform::Threads().SignalEvent(state_->wake.get());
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
  return state_->jobs.empty() && !state_->running;
}

ProbeResult RunProbe(const Text& path, SignatureVerifier& verify, uint32_t waitMs) {
  auto* record = new ProbeRecord;
  record->path = path;
  ProbeResult result;
  result.path = path;
  result.fileState = FileState::Unknown;
  result.trustStatus = TrustStatus::Unavailable;
  platform::UniqueThread thread(
      platform::Threads().StartThread(ProbeThread, record, kProbeStackReservation));
  if (thread) {
    if (platform::Threads().WaitForThread(thread.get(), waitMs)) {
      if (record->attributes != platform::attribute::kInvalid) {
        result.fileState = FileState::Present;
      } else if (record->error == platform::error::kFileNotFound ||
                 record->error == platform::error::kPathNotFound) {
        result.fileState = FileState::Missing;
      }
    }
    thread.reset();
    DropReference(record);
  } else {
    delete record;
  }
  // A folder on the share counts as present too: the probe does not look at the kind.
  if (result.fileState == FileState::Present) {
    SignatureCheck check = verify.Verify(path);
    result.trustStatus = check.trustStatus;
    result.publisher = std::move(check.publisher);
    if (check.fileState == FileState::Missing) result.fileState = FileState::Missing;
  }
  return result;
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
