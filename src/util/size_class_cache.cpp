#include "util/size_class_cache.h"

#include <thread>

// Under AddressSanitizer a kept block is poisoned past its link, so that a use after its
// release is still caught although the block is not freed; the link stays readable for the
// leak checker, which ignores pointers in poisoned memory. These are the sanitizer's own
// interface functions.
#if defined(__SANITIZE_ADDRESS__)
#define WISP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WISP_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(WISP_ADDRESS_SANITIZER)
extern "C" void __asan_poison_memory_region(void const volatile* address, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* address, size_t size);
#define WISP_POISON(block, size) \
  __asan_poison_memory_region(static_cast<char*>(block) + sizeof(void*), (size) - sizeof(void*))
#define WISP_UNPOISON(block, size) \
  __asan_unpoison_memory_region(static_cast<char*>(static_cast<void*>(block)) + sizeof(void*), \
                                (size) - sizeof(void*))
#else
#define WISP_POISON(block, size) ((void)(block), (void)(size))
#define WISP_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace wisp {

namespace {

constexpr size_t BytesOfClass(size_t index) { return (index + 1) * SizeClassCache::kClassStep; }

// The class that serves a request of `size` bytes (1 to kLargestCachedBlock).
constexpr size_t ClassForRequest(size_t size) {
  return (size + SizeClassCache::kClassStep - 1) / SizeClassCache::kClassStep - 1;
}

}  // namespace

// Held while a class's list changes; a thread that finds it taken spins a little, then lets
// the holder run.
class SizeClassCache::ClassLock {
 public:
  explicit ClassLock(SizeClass& sizeClass) noexcept : flag_(sizeClass.locked) {
    for (int spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins) {
      if (spins >= 64) std::this_thread::yield();
    }
  }
  ~ClassLock() { flag_.clear(std::memory_order_release); }
  ClassLock(const ClassLock&) = delete;
  ClassLock& operator=(const ClassLock&) = delete;

 private:
  std::atomic_flag& flag_;
};

void* SizeClassCache::Allocate(size_t size) noexcept {
  if (size == 0 || size > kLargestCachedBlock) return heap_.allocate(size);
  const size_t index = ClassForRequest(size);
  SizeClass& sizeClass = classes_[index];
  {
    ClassLock lock(sizeClass);
    if (FreeBlock* block = sizeClass.first) {
      WISP_UNPOISON(block, BytesOfClass(index));
      sizeClass.first = block->next;
      --sizeClass.count;
      return block;
    }
  }
  // Every block of a class is as large as the class, whatever it was first asked for.
  return heap_.allocate(BytesOfClass(index));
}

void SizeClassCache::Release(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  // A sized release names the class the block was made for; otherwise the heap's size of the
  // block does, rounded down, since a heap may give a little more than a class asked.
  size_t index = 0;
  if (size != 0) {
    if (size > kLargestCachedBlock) return heap_.release(block);
    index = ClassForRequest(size);
  } else {
    const size_t held = heap_.blockSize(block);
    if (held < kClassStep || held >= kLargestCachedBlock + kClassStep) return heap_.release(block);
    index = held / kClassStep - 1;
  }
  SizeClass& sizeClass = classes_[index];
  {
    ClassLock lock(sizeClass);
    if (sizeClass.count < kKeptBytesPerClass / BytesOfClass(index)) {
      auto* freed = static_cast<FreeBlock*>(block);
      freed->next = sizeClass.first;
      sizeClass.first = freed;
      ++sizeClass.count;
      WISP_POISON(block, BytesOfClass(index));
      return;
    }
  }
  heap_.release(block);
}

size_t SizeClassCache::KeptBlocks(size_t size) noexcept {
  if (size == 0 || size > kLargestCachedBlock) return 0;
  SizeClass& sizeClass = classes_[ClassForRequest(size)];
  ClassLock lock(sizeClass);
  return sizeClass.count;
}

void SizeClassCache::ReleaseKept() noexcept {
  for (size_t index = 0; index < kClassCount; ++index) {
    SizeClass& sizeClass = classes_[index];
    FreeBlock* first = nullptr;
    {
      ClassLock lock(sizeClass);
      first = sizeClass.first;
      sizeClass.first = nullptr;
      sizeClass.count = 0;
    }
    while (first != nullptr) {
      WISP_UNPOISON(first, BytesOfClass(index));
      FreeBlock* next = first->next;
      heap_.release(first);
      first = next;
    }
  }
}

}  // namespace wisp
