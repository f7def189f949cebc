#include "worker/bounded_call.h"

#include <atomic>

#include "platform/threading.h"

namespace wisp {

namespace {

constexpr uint32_t kHelperStackReservation = 262144;

enum Phase : int32_t { kIdle = 0, kAsked = 1, kAnswered = 2, kAbandoned = 3, kQuit = 4 };

}  // namespace

// What the asking thread and the helper share. Whoever drops the last reference frees it.
struct BoundedCaller::Helper {
  platform::UniqueEvent request;   // auto-reset: a call (or the quit) is waiting
  platform::UniqueEvent answered;  // auto-reset: the call finished in time
  std::function<void()> work;      // written by the asker before `request`, run by the helper
  std::atomic<int32_t> phase{kIdle};
  std::atomic<int32_t> references{2};
  bool apartment = false;

  void Drop() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

uint32_t BoundedCaller::HelperMain(void* context) {
  auto* helper = static_cast<Helper*>(context);
  const int32_t apartment =
      helper->apartment ? platform::Threads().EnterMultithreadedApartment() : -1;
  for (;;) {
    (void)platform::Threads().WaitForEvent(helper->request.get(), platform::kWaitInfinite);
    if (helper->phase.load(std::memory_order_acquire) == kQuit) break;
    helper->work();
    // The asker may have given up meanwhile; then nobody waits, and this thread is done.
    int32_t asked = kAsked;
    if (!helper->phase.compare_exchange_strong(asked, kAnswered, std::memory_order_acq_rel))
      break;
    platform::Threads().SignalEvent(helper->answered.get());
  }
  // What the work captured goes before the apartment does.
  helper->work = nullptr;
  if (apartment >= 0) platform::Threads().LeaveApartment();
  helper->Drop();
  return 0;
}

BoundedCaller::BoundedCaller(bool multithreadedApartment) : apartment_(multithreadedApartment) {}

BoundedCaller::~BoundedCaller() { LetGo(); }

bool BoundedCaller::EnsureHelper() {
  if (helper_ != nullptr) return true;
  auto* helper = new Helper;
  helper->apartment = apartment_;
  helper->request.reset(platform::Threads().CreateAutoResetEvent());
  helper->answered.reset(platform::Threads().CreateAutoResetEvent());
  if (!helper->request || !helper->answered) {
    delete helper;
    return false;
  }
  thread_ = platform::Threads().StartThread(HelperMain, helper, kHelperStackReservation);
  if (thread_ == 0) {
    delete helper;
    return false;
  }
  helper_ = helper;
  return true;
}

void BoundedCaller::LetGo() {
  if (helper_ == nullptr) return;
  int32_t idle = kIdle;
  if (helper_->phase.compare_exchange_strong(idle, kQuit, std::memory_order_acq_rel)) {
    platform::Threads().SignalEvent(helper_->request.get());
    // An idle helper ends at once; nothing of it outlives its owner.
    (void)platform::Threads().WaitForThread(thread_, platform::kWaitInfinite);
  }
  Forget();
}

void BoundedCaller::Forget() {
  platform::Threads().CloseThread(thread_);
  thread_ = 0;
  helper_->Drop();
  helper_ = nullptr;
}

BoundedCaller::End BoundedCaller::Run(std::function<void()> work, uint32_t waitMs) {
  if (!EnsureHelper()) return End::NotStarted;
  Helper& helper = *helper_;
  helper.work = std::move(work);
  helper.phase.store(kAsked, std::memory_order_release);
  platform::Threads().SignalEvent(helper.request.get());
  if (!platform::Threads().WaitForEvent(helper.answered.get(), waitMs)) {
    int32_t asked = kAsked;
    if (helper.phase.compare_exchange_strong(asked, kAbandoned, std::memory_order_acq_rel)) {
      // The helper and its call are left to finish on their own.
      Forget();
      return End::TimedOut;
    }
    // It finished just now: its signal is on the way.
    (void)platform::Threads().WaitForEvent(helper.answered.get(), platform::kWaitInfinite);
  }
  helper.work = nullptr;
  helper.phase.store(kIdle, std::memory_order_release);
  return End::Finished;
}

}  // namespace wisp
