#include "worker/bounded_call.h"

#include <atomic>
#include <chrono>

#include "platform/threading.h"

namespace wisp {

namespace {

constexpr uint32_t kHelperStackReservation = 262144;

// The steps of one call, in `Helper::phase`: the asker sets kAsked (or kQuit), the helper
// kAnswered, and the asker kIdle again, or kAbandoned when it gave up waiting. Each side waits
// on the value itself (WaitOnAddress), which costs no more than the system's own lock: most
// calls answer within microseconds, and an event's round trip would cost more than the call.
enum Phase : int32_t { kIdle = 0, kAsked = 1, kAnswered = 2, kAbandoned = 3, kQuit = 4 };

using Clock = std::chrono::steady_clock;

// Before either side sleeps on the phase it watches it for a moment: a call usually answers
// within microseconds and a read asks the next one as soon, while a sleeping thread takes the
// scheduler's time to wake (tens of microseconds on a busy machine, more than the call). The
// asker watches for about as long as a quick call takes, the helper for about as long as a
// read takes between two questions; then each sleeps as before.
constexpr auto kAskerWatch = std::chrono::microseconds(50);
constexpr auto kHelperWatch = std::chrono::microseconds(200);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// True as soon as `done` holds, false when it still does not after `watch`.
template <typename Done>
bool WatchFor(Clock::duration watch, Done done) {
  const Clock::time_point until = Clock::now() + watch;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      Pause();
    }
    if (Clock::now() >= until) return done();
  }
}

}  // namespace

// What the asking thread and the helper share. Whoever drops the last reference frees it.
struct BoundedCaller::Helper {
  std::function<void()> work;  // written by the asker before `phase` says kAsked
  std::atomic<int32_t> phase{kIdle};
  std::atomic<int32_t> references{2};
  bool apartment = false;

  void Drop() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  void Set(int32_t next) {
    phase.store(next, std::memory_order_seq_cst);
    platform::Threads().WakeValueWaiters(&phase);
  }

  // The helper's wait for the next call: kAsked or kQuit.
  int32_t AwaitRequest() {
    (void)WatchFor(kHelperWatch, [this] {
      const int32_t now = phase.load(std::memory_order_seq_cst);
      return now == kAsked || now == kQuit;
    });
    for (;;) {
      const int32_t now = phase.load(std::memory_order_seq_cst);
      if (now == kAsked || now == kQuit) return now;
      (void)platform::Threads().WaitOnValue(&phase, now, platform::kWaitInfinite);
    }
  }
};

uint32_t BoundedCaller::HelperMain(void* context) {
  auto* helper = static_cast<Helper*>(context);
  const int32_t apartment =
      helper->apartment ? platform::Threads().EnterMultithreadedApartment() : -1;
  while (helper->AwaitRequest() == kAsked) {
    helper->work();
    // The asker may have given up meanwhile; then nobody waits, and this thread is done.
    int32_t asked = kAsked;
    if (!helper->phase.compare_exchange_strong(asked, kAnswered, std::memory_order_seq_cst))
      break;
    platform::Threads().WakeValueWaiters(&helper->phase);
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
  if (helper_->phase.compare_exchange_strong(idle, kQuit, std::memory_order_seq_cst)) {
    platform::Threads().WakeValueWaiters(&helper_->phase);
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
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  helper.work = std::move(work);
  helper.Set(kAsked);
  (void)WatchFor(kAskerWatch,
                 [&helper] { return helper.phase.load(std::memory_order_seq_cst) != kAsked; });
  for (;;) {
    if (helper.phase.load(std::memory_order_seq_cst) != kAsked) break;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    (void)platform::Threads().WaitOnValue(&helper.phase, kAsked, static_cast<uint32_t>(left));
  }
  int32_t asked = kAsked;
  if (helper.phase.compare_exchange_strong(asked, kAbandoned, std::memory_order_seq_cst)) {
    // The helper and its call are left to finish on their own.
    Forget();
    return End::TimedOut;
  }
  helper.work = nullptr;
  helper.phase.store(kIdle, std::memory_order_seq_cst);
  return End::Finished;
}

}  // namespace wisp
