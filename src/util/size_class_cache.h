// Small blocks kept for reuse in front of a heap. A string or list node freed here goes back
// to its size class and comes out again for the next request of that class; the heap only
// sees the first allocation of a block. Windows' heap, and Wine's even more, slows down when
// a program's freed small blocks fragment it: every later allocation, the system's own too,
// walks the free blocks. Blocks stay the heap's own blocks, so the heap can still validate
// and size them.
#pragma once

#include <atomic>
#include <cstddef>

namespace wisp {

// What the cache stands on: a heap's allocation, release and block size (the size that a
// block can hold, at least what was asked for).
struct BlockHeap {
  void* (*allocate)(size_t size) noexcept;
  void (*release)(void* block) noexcept;
  size_t (*blockSize)(void* block) noexcept;
};

class SizeClassCache {
 public:
  static constexpr size_t kClassStep = 16;
  static constexpr size_t kClassCount = 64;
  static constexpr size_t kLargestCachedBlock = kClassStep * kClassCount;  // 1 KiB
  // What one class keeps at most; beyond it freed blocks go back to the heap, so that a burst
  // of one size that is never asked for again does not stay held.
  static constexpr size_t kKeptBytesPerClass = 128 * 1024;

  explicit constexpr SizeClassCache(BlockHeap heap) noexcept : heap_(heap) {}
  SizeClassCache(const SizeClassCache&) = delete;
  SizeClassCache& operator=(const SizeClassCache&) = delete;

  // A block of at least `size` bytes (size > 0), or null when the heap has none.
  void* Allocate(size_t size) noexcept;
  // `block` from Allocate, or null. `size` is what was asked for, when the caller knows it
  // (a sized delete); 0 when it does not, and the heap is asked.
  void Release(void* block, size_t size = 0) noexcept;

  // How many blocks the class holding `size`-byte requests keeps now (for tests).
  size_t KeptBlocks(size_t size) noexcept;
  // Gives every kept block back to the heap.
  void ReleaseKept() noexcept;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  // One class: its free blocks and a lock that a thread holds for a few instructions.
  struct SizeClass {
    std::atomic_flag locked;
    FreeBlock* first = nullptr;
    size_t count = 0;
  };
  class ClassLock;

  BlockHeap heap_;
  SizeClass classes_[kClassCount] = {};
};

}  // namespace wisp
