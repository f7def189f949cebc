// Threads, events, the COM apartment of a thread, and posting to a window's message queue
// (CreateThread, WaitForSingleObject, CreateEventW, SetEvent, WaitOnAddress, CoInitializeEx,
// PostMessageW).
// The background worker and its probe threads reach the system only through these calls.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/services.h"
#include "util/owner.h"

namespace wisp::platform {

// A window that posted messages go to (HWND). Zero means none.
struct WindowHandle {
  uintptr_t value = 0;
  friend bool operator==(WindowHandle, WindowHandle) = default;
  explicit operator bool() const { return value != 0; }
};

inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFF;  // INFINITE

class Threading {
 public:
  using ThreadRoutine = uint32_t (*)(void* context);

  virtual ~Threading() = default;

  // CreateThread(null, stackReservation, routine, context, flags, null): the flags hold
  // STACK_SIZE_PARAM_IS_A_RESERVATION when `stackReservation` is not 0 (0: the default stack).
  // Returns the thread's handle, or 0 when no thread was started.
  [[nodiscard]] virtual uintptr_t StartThread(ThreadRoutine routine, void* context,
                                              uint32_t stackReservation) = 0;
  // WaitForSingleObject on a thread handle: true when the thread has ended within the time.
  [[nodiscard]] virtual bool WaitForThread(uintptr_t thread, uint32_t timeoutMs) = 0;
  // CloseHandle of a thread handle. The thread itself runs on until it returns.
  virtual void CloseThread(uintptr_t thread) = 0;

  // CreateEventW(null, FALSE, FALSE, null): an auto-reset event, unsignalled. 0 on failure.
  [[nodiscard]] virtual uintptr_t CreateAutoResetEvent() = 0;
  // SetEvent.
  virtual void SignalEvent(uintptr_t event) = 0;
  // WaitForSingleObject on the event: true when it was signalled (and so reset) in time.
  [[nodiscard]] virtual bool WaitForEvent(uintptr_t event, uint32_t timeoutMs) = 0;
  // CloseHandle of the event.
  virtual void CloseEvent(uintptr_t event) = 0;

  // WaitOnAddress(value, &expected, 4, timeoutMs): waits while `*value` holds `expected`,
  // until a WakeValueWaiters on it, at most `timeoutMs`. It may also return spuriously, so the
  // caller looks at the value again. False when the time ran out.
  [[nodiscard]] virtual bool WaitOnValue(const std::atomic<int32_t>* value, int32_t expected,
                                         uint32_t timeoutMs) = 0;
  // WakeByAddressAll(value): every WaitOnValue on it returns. Made after the value changed.
  virtual void WakeValueWaiters(const std::atomic<int32_t>* value) = 0;

  // CoInitializeEx(null, COINIT_MULTITHREADED) for the calling thread: its HRESULT.
  [[nodiscard]] virtual int32_t EnterMultithreadedApartment() = 0;
  // CoUninitialize, after a successful EnterMultithreadedApartment.
  virtual void LeaveApartment() = 0;

  // PostMessageW(window, message, wParam, lParam): true when the message was queued.
  [[nodiscard]] virtual bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                         intptr_t lParam) = 0;
};

inline Threading& Threads() { return *Current().threading; }

// Owners of thread and event handles, closed through the installed backend.
inline void CloseThreadHandle(uintptr_t thread) { Threads().CloseThread(thread); }
inline void CloseEventHandle(uintptr_t event) { Threads().CloseEvent(event); }
using UniqueThread = Owner<uintptr_t, CloseThreadHandle>;
using UniqueEvent = Owner<uintptr_t, CloseEventHandle>;

}  // namespace wisp::platform
