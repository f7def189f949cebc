// Every dynamic allocation of the program comes from here (the global allocation functions
// are replaced in allocate.cpp). Small blocks are kept for reuse by their size class
// (size_class_cache.h); every block is the process heap's own. Running out of memory ends the
// program at once.
#pragma once

#include <cstddef>

namespace wisp {

inline constexpr const char* kOutOfMemoryMessage = "Wisp: out of memory.";

// A block of at least one byte from the process heap; never returns on failure.
void* Allocate(size_t size) noexcept;
void Release(void* block) noexcept;
// The same, for a block whose requested size the caller knows (0: it does not).
void Release(void* block, size_t size) noexcept;

}  // namespace wisp
