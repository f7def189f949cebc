// The process heap and the fatal exit, for util's allocator. Win32: HeapAlloc on the process
// heap and FatalAppExitW; elsewhere: malloc and a message on standard error.
#pragma once

#include <cstddef>

namespace wisp::platform {

// A block of `size` bytes (size > 0), or null when the heap cannot supply it.
void* HeapAllocate(size_t size) noexcept;
void HeapRelease(void* block) noexcept;
// Ends the process at once with `message` (ASCII), without clean-up.
[[noreturn]] void FatalExit(const char* message) noexcept;

}  // namespace wisp::platform
