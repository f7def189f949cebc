// Calls that may never return (a file on a drive or a server that does not answer) run on a
// helper thread of their own, and whoever asks waits for each at most a given time. A call that
// does not finish in time runs on in its thread, which ends by itself once the call returns;
// the next call gets a fresh helper.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace wisp {

class BoundedCaller {
 public:
  // `multithreadedApartment`: the helper enters the multithreaded COM apartment first, as the
  // worker does (signature checks).
  explicit BoundedCaller(bool multithreadedApartment = false);
  // Lets go of the helper: an idle one is ended and waited for, a stuck one ends by itself
  // when its call returns.
  ~BoundedCaller();
  BoundedCaller(const BoundedCaller&) = delete;
  BoundedCaller& operator=(const BoundedCaller&) = delete;

  enum class End {
    Finished,    // within the time
    TimedOut,    // it runs on, so it must own everything it touches: capture shared records,
                 // never the caller's locals
    NotStarted,  // no helper thread could be started: it never ran
  };
  // Runs `work` on the helper and waits at most `waitMs` for it.
  [[nodiscard]] End Run(std::function<void()> work, uint32_t waitMs);

 private:
  struct Helper;
  static uint32_t HelperMain(void* context);
  [[nodiscard]] bool EnsureHelper();
  void LetGo();
  void Forget();  // closes the thread handle and drops this side's reference

  const bool apartment_;
  Helper* helper_ = nullptr;  // shared with its thread by a reference count
  uintptr_t thread_ = 0;      // the helper's thread handle, owned while helper_ is set
};

}  // namespace wisp
