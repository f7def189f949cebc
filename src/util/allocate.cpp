#include "util/allocate.h"

#include <cstdint>
#include <new>

#include "util/process_heap.h"
#include "util/size_class_cache.h"

namespace wisp {

namespace {

// Constant-initialised: allocation starts before any constructor of the program runs.
constinit SizeClassCache cache(BlockHeap{&HeapAllocate, &HeapRelease, &HeapBlockSize});

}  // namespace

void* Allocate(size_t size) noexcept {
  void* block = cache.Allocate(size == 0 ? 1 : size);
  if (block == nullptr) FatalExit(kOutOfMemoryMessage);
  return block;
}

void Release(void* block) noexcept { cache.Release(block); }

void Release(void* block, size_t size) noexcept { cache.Release(block, size); }

}  // namespace wisp

namespace {

// Over-aligned requests: allocate with room to align, and keep the heap block's address just
// below the aligned one.
void* AllocateAligned(size_t size, std::align_val_t alignment) noexcept {
  const size_t align = static_cast<size_t>(alignment);
  // A request that cannot be padded is one that no heap can satisfy.
  if (size > SIZE_MAX - align - sizeof(void*)) wisp::FatalExit(wisp::kOutOfMemoryMessage);
  auto* raw = static_cast<char*>(wisp::Allocate(size + align + sizeof(void*)));
  const uintptr_t aligned =
      (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(uintptr_t{align} - 1);
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

void ReleaseAligned(void* block) noexcept {
  if (block != nullptr) wisp::Release(static_cast<void**>(block)[-1]);
}

}  // namespace

// The global allocation functions, so that every string and container of the program takes
// its memory through Allocate.
void* operator new(size_t size) { return wisp::Allocate(size); }
void* operator new[](size_t size) { return wisp::Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return wisp::Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return wisp::Allocate(size); }
void operator delete(void* block) noexcept { wisp::Release(block); }
void operator delete[](void* block) noexcept { wisp::Release(block); }
void operator delete(void* block, size_t size) noexcept { wisp::Release(block, size); }
void operator delete[](void* block, size_t size) noexcept { wisp::Release(block, size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { wisp::Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { wisp::Release(block); }
void* operator new(size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, a);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, a);
}
void operator delete(void* block, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(block);
}
