// Threads, events, COM apartments and posted messages of the real system.
#include <objbase.h>
#include <windows.h>

#include "platform/win32/plain_names.h"
// After plain_names.h: the interface has a method named like the PostMessage macro.
#include "platform/threading.h"
#include "util/allocate.h"

namespace wisp::platform {

namespace {

// CreateThread's routine has the WINAPI signature; this carries the portable one across.
struct ThreadStart {
  Threading::ThreadRoutine routine;
  void* context;
};

DWORD WINAPI ThreadTrampoline(void* parameter) {
  ThreadStart start = *static_cast<ThreadStart*>(parameter);
  Release(parameter);
  return start.routine(start.context);
}

HANDLE AsHandle(uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

class Win32ThreadingImpl final : public Threading {
 public:
  uintptr_t StartThread(ThreadRoutine routine, void* context,
                        uint32_t stackReservation) override {
    auto* start = static_cast<ThreadStart*>(Allocate(sizeof(ThreadStart)));
    *start = {routine, context};
    const DWORD flags = stackReservation != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0;
    HANDLE thread = ::CreateThread(nullptr, stackReservation, ThreadTrampoline, start, flags,
                                   nullptr);
    if (thread == nullptr) {
      Release(start);
      return 0;
    }
    return reinterpret_cast<uintptr_t>(thread);
  }

  bool WaitForThread(uintptr_t thread, uint32_t timeoutMs) override {
    return ::WaitForSingleObject(AsHandle(thread), timeoutMs) == WAIT_OBJECT_0;
  }

  void CloseThread(uintptr_t thread) override { ::CloseHandle(AsHandle(thread)); }

  uintptr_t CreateAutoResetEvent() override {
    return reinterpret_cast<uintptr_t>(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  }

  void SignalEvent(uintptr_t event) override { ::SetEvent(AsHandle(event)); }
  bool WaitOnValue(const std::atomic<int32_t>* value, int32_t expected,
                   uint32_t timeoutMs) override {
    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));
    auto* address = const_cast<std::atomic<int32_t>*>(value);
    return ::WaitOnAddress(address, &expected, sizeof(expected), timeoutMs) != FALSE ||
           ::GetLastError() != ERROR_TIMEOUT;
  }
  void WakeValueWaiters(const std::atomic<int32_t>* value) override {
    ::WakeByAddressAll(const_cast<std::atomic<int32_t>*>(value));
  }

  bool WaitForEvent(uintptr_t event, uint32_t timeoutMs) override {
    return ::WaitForSingleObject(AsHandle(event), timeoutMs) == WAIT_OBJECT_0;
  }

  void CloseEvent(uintptr_t event) override { ::CloseHandle(AsHandle(event)); }

  int32_t EnterMultithreadedApartment() override {
    return ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }

  void LeaveApartment() override { ::CoUninitialize(); }

  bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                   intptr_t lParam) override {
    return ::PostMessageW(reinterpret_cast<HWND>(window.value), message, wParam, lParam) != 0;
  }
};

}  // namespace

Threading& Win32Threading() {
  static Win32ThreadingImpl threading;
  return threading;
}

}  // namespace wisp::platform
