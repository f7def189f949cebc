// Threads, auto-reset events and posted messages, as the worker relies on them.
#include <atomic>

#include "platform/conformance.h"
#include "platform/threading.h"

namespace wisp::platform::conformance {
namespace {

struct Gate {
  Threading* threading = nullptr;
  uintptr_t release = 0;   // the thread waits for this event
  std::atomic<int> ran{0};
};

uint32_t WaitForGate(void* context) {
  auto* gate = static_cast<Gate*>(context);
  // An endless wait ends only when the event is set.
  (void)gate->threading->WaitForEvent(gate->release, kWaitInfinite);
  gate->ran.fetch_add(1);
  return 7;
}

TEST_P(ThreadingConformance, ThreadRunsWithItsContextAndCanBeWaitedFor) {
  Threading& threading = *services().threading;
  Gate gate;
  gate.threading = &threading;
  gate.release = threading.CreateAutoResetEvent();
  ASSERT_NE(gate.release, 0u);
  const uintptr_t thread = threading.StartThread(WaitForGate, &gate, 65536);
  ASSERT_NE(thread, 0u);
  // Still waiting: the wait times out.
  EXPECT_FALSE(threading.WaitForThread(thread, 20));
  EXPECT_EQ(gate.ran.load(), 0);
  threading.SignalEvent(gate.release);
  EXPECT_TRUE(threading.WaitForThread(thread, 10000));
  EXPECT_EQ(gate.ran.load(), 1);
  // An ended thread stays signalled.
  EXPECT_TRUE(threading.WaitForThread(thread, 0));
  threading.CloseThread(thread);
  threading.CloseEvent(gate.release);
}

TEST_P(ThreadingConformance, AutoResetEventReleasesOneWaitPerSignal) {
  Threading& threading = *services().threading;
  const uintptr_t event = threading.CreateAutoResetEvent();
  ASSERT_NE(event, 0u);
  EXPECT_FALSE(threading.WaitForEvent(event, 0));  // created unsignalled
  threading.SignalEvent(event);
  threading.SignalEvent(event);  // a second signal before a wait is not counted
  EXPECT_TRUE(threading.WaitForEvent(event, 0));
  EXPECT_FALSE(threading.WaitForEvent(event, 0));
  threading.CloseEvent(event);
}

struct ValueChange {
  Threading* threading = nullptr;
  std::atomic<int32_t> value{5};
};

uint32_t ChangeValue(void* context) {
  auto* change = static_cast<ValueChange*>(context);
  change->value.store(6);
  change->threading->WakeValueWaiters(&change->value);
  return 0;
}

TEST_P(ThreadingConformance, AWaitOnAValueEndsWhenItChangesAndIsWoken) {
  Threading& threading = *services().threading;
  ValueChange change;
  change.threading = &threading;
  // Unchanged: the wait runs out.
  EXPECT_FALSE(threading.WaitOnValue(&change.value, 5, 20));
  const uintptr_t thread = threading.StartThread(ChangeValue, &change, 65536);
  ASSERT_NE(thread, 0u);
  // A wake may come early; the value says when the change has come.
  for (int round = 0; round < 100 && change.value.load() == 5; ++round)
    (void)threading.WaitOnValue(&change.value, 5, 10000);
  EXPECT_EQ(change.value.load(), 6);
  // A value that differs already is not waited on.
  EXPECT_TRUE(threading.WaitOnValue(&change.value, 5, 10000));
  EXPECT_TRUE(threading.WaitForThread(thread, 10000));
  threading.CloseThread(thread);
}

TEST_P(ThreadingConformance, PostedMessagesArriveInOrderWithTheirParameters) {
  Threading& threading = *services().threading;
  const WindowHandle window = backend().MakeMessageWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(threading.PostMessage(window, 0x8001, 0, 1234));
  EXPECT_TRUE(threading.PostMessage(window, 0x8002, 5, -1));
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  ASSERT_TRUE(backend().TakePostedMessage(window, 5000, &message, &wParam, &lParam));
  EXPECT_EQ(message, 0x8001u);
  EXPECT_EQ(lParam, 1234);
  ASSERT_TRUE(backend().TakePostedMessage(window, 5000, &message, &wParam, &lParam));
  EXPECT_EQ(message, 0x8002u);
  EXPECT_EQ(wParam, 5u);
  EXPECT_EQ(lParam, -1);
  EXPECT_FALSE(backend().TakePostedMessage(window, 0, &message, &wParam, &lParam));
}

TEST_P(ThreadingConformance, PostingToNoWindowFails) {
  Threading& threading = *services().threading;
  const WindowHandle window = backend().MakeMessageWindow();
  ASSERT_TRUE(window);
  // A handle that names no window (never a valid HWND value).
  EXPECT_FALSE(threading.PostMessage(WindowHandle{window.value + 0x10000}, 0x8001, 0, 0));
}

TEST_P(ThreadingConformance, ApartmentCanBeEnteredAndLeftOnAWorkerThread) {
  struct Context {
    Threading* threading;
    int32_t result = -1;
  } context{services().threading};
  Threading& threading = *services().threading;
  const uintptr_t thread = threading.StartThread(
      [](void* raw) -> uint32_t {
        auto* c = static_cast<Context*>(raw);
        c->result = c->threading->EnterMultithreadedApartment();
        if (c->result >= 0) c->threading->LeaveApartment();
        return 0;
      },
      &context, 0);
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(threading.WaitForThread(thread, 10000));
  threading.CloseThread(thread);
  EXPECT_EQ(context.result, 0);  // S_OK: a new thread was in no apartment
}

}  // namespace
}  // namespace wisp::platform::conformance
