// The worker's messages as the fake's message window receives them, for tests that carry a
// whole refresh through to its end with the real worker thread.
#pragma once

#include <algorithm>

#include "scan/scan_run.h"
#include "worker/worker.h"
#include "support/fake/fake_threading.h"

namespace wisp {

class FakeWorkerMessages final : public WorkerMessages {
 public:
  // A wait longer than `longestWaitMs` is cut to it and then counts as the end of the messages.
  FakeWorkerMessages(platform::fake::FakeThreading& threads, platform::WindowHandle window,
                     uint32_t longestWaitMs = 10000)
      : threads_(threads), window_(window), longestWaitMs_(longestWaitMs) {}
  MessageWait Wait(uint32_t timeoutMs, uint32_t* message, intptr_t* lParam) override {
    platform::fake::PostedMessage posted;
    if (!threads_.TakePostedMessage(window_, std::min(timeoutMs, longestWaitMs_), &posted))
      return timeoutMs < longestWaitMs_ ? MessageWait::TimedOut : MessageWait::Ended;
    *message = posted.message;
    *lParam = posted.lParam;
    return MessageWait::Message;
  }

 private:
  platform::fake::FakeThreading& threads_;
  platform::WindowHandle window_;
  uint32_t longestWaitMs_;
};

// After a run: true when every thread of the fake has ended; the messages nobody took are
// destroyed with the records they carry.
inline bool EndWorkerRun(platform::fake::FakeThreading& threads, platform::WindowHandle window,
                         uint32_t waitMs = 10000) {
  const bool ended = threads.WaitForAllThreads(waitMs);
  platform::fake::PostedMessage left;
  while (threads.TakePostedMessage(window, 0, &left))
    DestroyWorkerMessage(left.message, left.lParam);
  return ended;
}

}  // namespace wisp
