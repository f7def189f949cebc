/*
 * Runs real threads, events and waits, but keeps posted messages in a queue that a test takes them
 * from. Handles are plain numbers that lead to reference-counted records in one shared state,
 * which a started thread also holds. A wait on a thread or event looks its record up under the
 * shared mutex, drops that mutex and then blocks on the record's own lock, so a long wait does not
 * stall other calls. Thread ends and posts notify one common condition, which the waits for
 * messages and for all threads check again after each wake.
 */
#include "support/fake/fake_threading.h"

#include <chrono>
#include <set>
#include <thread>

namespace wisp::platform::fake {
namespace {

// Waits on `cv` until `done` holds, at most `timeoutMs` (kWaitInfinite: no limit).
template <typename Predicate>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
             Predicate done) {
  // Handled apart because wait_for would take the sentinel as an ordinary, finite number of
  // milliseconds.
  if (timeoutMs == kWaitInfinite) {
    cv.wait(lock, done);
    return true;
  }
  // The result is the condition's state when the wait ends, so a timeout of 0 works as a poll.
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

}  // namespace

// Held by the handle table, the running thread and each waiter, so closing the handle during a
// wait leaves the waiter a valid lock and condition.
struct FakeThreading::ThreadRecord {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
};

// A single flag, not a count: two signals before any wait release one waiter.
struct FakeThreading::EventRecord {
  std::mutex mutex;
  std::condition_variable signalled;
  bool set = false;
};

// Outlives the fake while started threads still run: they report their end here.
struct FakeThreading::Shared {
  // Guards every member below except the valueMutex and valueWoken pair; a record's contents have
  // their own mutex.
  mutable std::mutex mutex;
  std::condition_variable changed;
  // Starts above 0, because StartThread returns 0 for a failed start. Windows, threads and events
  // draw from this one counter (0x40000, 0x40004, ...), so a handle of one kind is not found in
  // the table of another.
  uintptr_t nextHandle = 0x40000;
  std::map<uintptr_t, std::shared_ptr<ThreadRecord>> threads;
  std::map<uintptr_t, std::shared_ptr<EventRecord>> events;
  // WaitOnValue: one lock and one condition for every address, as a wake may be spurious.
  std::mutex valueMutex;
  std::condition_variable valueWoken;
  std::set<uintptr_t> windows;
  std::deque<PostedMessage> posted;
  bool postFailure = false;
  bool startFailure = false;
  uint64_t postAttempts = 0;
  uint32_t lastStackReservation = 0;
  size_t running = 0;
  int apartments = 0;

  // The caller must hold `mutex`; nothing here locks.
  uintptr_t NewHandle() {
    const uintptr_t handle = nextHandle;
    nextHandle += 4;
    return handle;
  }
};

FakeThreading::FakeThreading() : shared_(std::make_shared<Shared>()) {}
FakeThreading::~FakeThreading() = default;

WindowHandle FakeThreading::CreateMessageWindow() {
  std::lock_guard lock(shared_->mutex);
  const WindowHandle window{shared_->NewHandle()};
  shared_->windows.insert(window.value);
  return window;
}

void FakeThreading::DestroyMessageWindow(WindowHandle window) {
  std::lock_guard lock(shared_->mutex);
  // Only later posts are refused; messages already queued for the window can still be taken.
  shared_->windows.erase(window.value);
}

void FakeThreading::SetPostFailure(bool fail) {
  std::lock_guard lock(shared_->mutex);
  shared_->postFailure = fail;
}

void FakeThreading::SetThreadStartFailure(bool fail) {
  std::lock_guard lock(shared_->mutex);
  shared_->startFailure = fail;
}

bool FakeThreading::TakePostedMessage(WindowHandle window, uint32_t timeoutMs,
                                      PostedMessage* message) {
  std::unique_lock lock(shared_->mutex);
  auto find = [&] {
    // Scans from the oldest end and skips other windows' messages: with A, B, A queued, a take for
    // B removes the second entry and keeps the order of the rest.
    for (auto it = shared_->posted.begin(); it != shared_->posted.end(); ++it)
      if (it->window == window) return it;
    return shared_->posted.end();
  };
  if (!WaitFor(shared_->changed, lock, timeoutMs, [&] { return find() != shared_->posted.end(); }))
    return false;
  // Searched again, since the predicate yields only a bool. The lock has been held since the
  // predicate last succeeded, so the message is still there.
  auto it = find();
  *message = *it;
  shared_->posted.erase(it);
  return true;
}

uint64_t FakeThreading::PostAttemptCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->postAttempts;
}

uint32_t FakeThreading::LastStackReservation() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->lastStackReservation;
}

size_t FakeThreading::RunningThreadCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

bool FakeThreading::WaitForAllThreads(uint32_t timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  return WaitFor(shared_->changed, lock, timeoutMs, [&] { return shared_->running == 0; });
}

int FakeThreading::ApartmentBalance() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->apartments;
}

uintptr_t FakeThreading::StartThread(ThreadRoutine routine, void* context,
                                     uint32_t stackReservation) {
  auto record = std::make_shared<ThreadRecord>();
  uintptr_t handle = 0;
  {
    std::lock_guard lock(shared_->mutex);
    // Recorded before the failure check, so a refused start also updates the value.
    shared_->lastStackReservation = stackReservation;
    if (shared_->startFailure) return 0;
    handle = shared_->NewHandle();
    shared_->threads[handle] = record;
    // Counted before the thread is created, so a WaitForAllThreads that follows at once cannot
    // miss it.
    ++shared_->running;
  }
  // The thread keeps the shared state and its record alive, so it may outlive its handle
  // and the fake itself, as an abandoned Win32 thread outlives its closed handle.
  std::thread([shared = shared_, record, routine, context] {
    routine(context);
    {
      // The record is marked done before the running count drops. Once WaitForAllThreads succeeds,
      // a wait on a handle still open therefore returns at once; the reverse does not hold, as
      // WaitForThread may return while the thread is still counted.
      std::lock_guard lock(record->mutex);
      record->done = true;
    }
    record->ended.notify_all();
    {
      std::lock_guard lock(shared->mutex);
      --shared->running;
    }
    shared->changed.notify_all();
  }).detach();
  return handle;
}

bool FakeThreading::WaitForThread(uintptr_t thread, uint32_t timeoutMs) {
  std::shared_ptr<ThreadRecord> record;
  {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->threads.find(thread);
    // An unknown or closed handle gives false, the same answer as a timeout.
    if (it == shared_->threads.end()) return false;
    record = it->second;
  }
  std::unique_lock lock(record->mutex);
  return WaitFor(record->ended, lock, timeoutMs, [&] { return record->done; });
}

void FakeThreading::CloseThread(uintptr_t thread) {
  std::lock_guard lock(shared_->mutex);
  // Forgets the handle only; the thread runs on and stays in RunningThreadCount until its routine
  // returns.
  shared_->threads.erase(thread);
}

uintptr_t FakeThreading::CreateAutoResetEvent() {
  std::lock_guard lock(shared_->mutex);
  const uintptr_t handle = shared_->NewHandle();
  shared_->events[handle] = std::make_shared<EventRecord>();
  return handle;
}

void FakeThreading::SignalEvent(uintptr_t event) {
  std::shared_ptr<EventRecord> record;
  {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->events.find(event);
    if (it == shared_->events.end()) return;
    record = it->second;
  }
  {
    std::lock_guard lock(record->mutex);
    record->set = true;
  }
  // Waking one waiter is enough, because the first to see the flag clears it. With no waiter the
  // flag stays set for the next wait.
  record->signalled.notify_one();
}

bool FakeThreading::WaitForEvent(uintptr_t event, uint32_t timeoutMs) {
  std::shared_ptr<EventRecord> record;
  {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->events.find(event);
    if (it == shared_->events.end()) return false;
    record = it->second;
  }
  std::unique_lock lock(record->mutex);
  if (!WaitFor(record->signalled, lock, timeoutMs, [&] { return record->set; })) return false;
  record->set = false;  // auto-reset: one waiter is released per signal
  return true;
}

bool FakeThreading::WaitOnValue(const std::atomic<int32_t>* value, int32_t expected,
                                uint32_t timeoutMs) {
  std::shared_ptr<Shared> shared = shared_;
  std::unique_lock lock(shared->valueMutex);
  // Returns true at once when the value already differs, and false only if it still equals
  // `expected` at the timeout.
  return WaitFor(shared->valueWoken, lock, timeoutMs,
                 [&] { return value->load(std::memory_order_seq_cst) != expected; });
}

void FakeThreading::WakeValueWaiters(const std::atomic<int32_t>*) {
  std::shared_ptr<Shared> shared = shared_;
  {
    // A waiter that looked at the value before it changed is waiting by now.
    std::lock_guard lock(shared->valueMutex);
  }
  // Wakes the waiters of every address, and each checks its own value again. The caller must store
  // the new value before this call, or the waiters go back to sleep.
  shared->valueWoken.notify_all();
}

void FakeThreading::CloseEvent(uintptr_t event) {
  std::lock_guard lock(shared_->mutex);
  shared_->events.erase(event);
}

int32_t FakeThreading::EnterMultithreadedApartment() {
  std::lock_guard lock(shared_->mutex);
  ++shared_->apartments;
  return 0;
}

void FakeThreading::LeaveApartment() {
  std::lock_guard lock(shared_->mutex);
  --shared_->apartments;
}

bool FakeThreading::PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
  {
    std::lock_guard lock(shared_->mutex);
    // Counted before the checks, so PostAttemptCount includes refused posts.
    ++shared_->postAttempts;
    if (shared_->postFailure || !shared_->windows.count(window.value)) return false;
    shared_->posted.push_back({window, message, wParam, lParam});
  }
  shared_->changed.notify_all();
  return true;
}

}  // namespace wisp::platform::fake
