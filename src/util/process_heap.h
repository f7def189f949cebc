// The process heap and the fatal exit that the allocator stands on. Implemented once per host
// and linked into util: platform/win32/process_heap.cpp (HeapAlloc on the process heap and
// FatalAppExitW) and platform/posix/process_heap.cpp (malloc and a message on standard error).
#pragma once

#include <cstddef>

namespace wisp {

// A block of `size` bytes (size > 0), or null when the heap cannot supply it.
void* HeapAllocate(size_t size) noexcept;
void HeapRelease(void* block) noexcept;
// What a block from HeapAllocate can hold: at least the size it was asked for.
size_t HeapBlockSize(void* block) noexcept;
// Ends the process at once with `message` (ASCII), without clean-up.
[[noreturn]] void FatalExit(const char* message) noexcept;

}  // namespace wisp
