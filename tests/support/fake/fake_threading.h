// Threads, events and apartments of the fake are real (the worker's concurrency is what the
// tests exercise); posted messages go to a queue that the test reads instead of a window.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/threading.h"

namespace wisp::platform::fake {

struct PostedMessage {
  WindowHandle window;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

class FakeThreading final : public Threading {
 public:
  FakeThreading();
  ~FakeThreading() override;

  // --- Set-up ---
  // Windows that accept posted messages; posting to any other window fails.
  WindowHandle CreateMessageWindow();
  void DestroyMessageWindow(WindowHandle window);
  // While set, PostMessage fails as for a full or destroyed queue.
  void SetPostFailure(bool fail);
  // While set, StartThread starts nothing and returns 0.
  void SetThreadStartFailure(bool fail);

  // --- Observation ---
  // The oldest message posted to `window`, waiting up to `timeoutMs` for one to arrive.
  bool TakePostedMessage(WindowHandle window, uint32_t timeoutMs, PostedMessage* message);
  uint64_t PostAttemptCount() const;
  // The stack reservation of the most recent StartThread.
  uint32_t LastStackReservation() const;
  // Threads started through StartThread that have not returned yet.
  size_t RunningThreadCount() const;
  // Waits until every started thread has returned (tests call it before the fake goes away).
  bool WaitForAllThreads(uint32_t timeoutMs);
  // Enter minus leave calls over all threads.
  int ApartmentBalance() const;

  // --- Threading ---
  uintptr_t StartThread(ThreadRoutine routine, void* context, uint32_t stackReservation) override;
  bool WaitForThread(uintptr_t thread, uint32_t timeoutMs) override;
  void CloseThread(uintptr_t thread) override;
  uintptr_t CreateAutoResetEvent() override;
  void SignalEvent(uintptr_t event) override;
  bool WaitForEvent(uintptr_t event, uint32_t timeoutMs) override;
  void CloseEvent(uintptr_t event) override;
  bool WaitOnValue(const std::atomic<int32_t>* value, int32_t expected,
                   uint32_t timeoutMs) override;
  void WakeValueWaiters(const std::atomic<int32_t>* value) override;
  int32_t EnterMultithreadedApartment() override;
  void LeaveApartment() override;
  bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                   intptr_t lParam) override;

 private:
  struct ThreadRecord;
  struct EventRecord;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace wisp::platform::fake
