// Where front ends without a main window receive the worker's results: a message-only window
// and the loop that takes the worker's messages out of the thread's queue.
#pragma once

#include <windows.h>

#include <cstdint>

#include "scan/scan_run.h"
#include "worker/worker.h"

namespace wisp::console {

inline LRESULT CALLBACK WorkerWindowProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window for the worker to post to. Results still queued for it when it goes
// are freed: nobody else owns them.
class WorkerMessageWindow {
 public:
  WorkerMessageWindow() {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WorkerWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"Wisp.WorkerMessages";
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered
    window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, windowClass.hInstance, nullptr);
  }
  ~WorkerMessageWindow() {
    if (window_ == nullptr) return;
    MSG msg;
    while (PeekMessageW(&msg, window_, kScanResultMessage, kProbeResultMessage, PM_REMOVE))
      DestroyWorkerMessage(msg.message, msg.lParam);
    DestroyWindow(window_);
  }
  WorkerMessageWindow(const WorkerMessageWindow&) = delete;
  WorkerMessageWindow& operator=(const WorkerMessageWindow&) = delete;

  HWND get() const { return window_; }
  platform::WindowHandle handle() const {
    return platform::WindowHandle{reinterpret_cast<uintptr_t>(window_)};
  }

  // The next worker message, waiting at most `timeoutMs`; anything else that arrives on this
  // thread is dispatched as usual.
  [[nodiscard]] bool Next(uint32_t timeoutMs, uint32_t* message, intptr_t* lParam) const {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    MSG msg;
    for (;;) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.hwnd == window_ && msg.message >= kScanResultMessage &&
            msg.message <= kProbeResultMessage) {
          *message = msg.message;
          *lParam = msg.lParam;
          return true;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                QS_ALLINPUT);
    }
  }

 private:
  HWND window_ = nullptr;
};

// The worker's messages for RunScanToCompletion. When the worker has nothing left to do and
// no message of it is waiting, none can come any more (a post that failed is lost), so the run
// ends instead of waiting for ever.
class QueuedWorkerMessages final : public WorkerMessages {
 public:
  QueuedWorkerMessages(const WorkerMessageWindow& window, const BackgroundWorker& worker)
      : window_(window), worker_(worker) {}

  [[nodiscard]] MessageWait Wait(uint32_t timeoutMs, uint32_t* message, intptr_t* lParam) override {
    constexpr uint32_t kIdleCheckMs = 200;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      // Idle is read before the queue is looked at: a result posted before the worker became
      // idle is then surely found.
      const bool idle = worker_.IsIdle();
      const ULONGLONG waited = GetTickCount64() - start;
      if (!idle && timeoutMs != kNoTimeLimit && waited >= timeoutMs) return MessageWait::TimedOut;
      uint32_t slice = kIdleCheckMs;
      if (timeoutMs != kNoTimeLimit && timeoutMs - waited < slice)
        slice = static_cast<uint32_t>(timeoutMs - waited);
      if (window_.Next(idle ? 0 : slice, message, lParam)) return MessageWait::Message;
      if (idle) return MessageWait::Ended;
    }
  }

 private:
  const WorkerMessageWindow& window_;
  const BackgroundWorker& worker_;
};

}  // namespace wisp::console
