// Every dynamic allocation of the program comes from here (the global allocation functions
// are replaced in allocate.cpp). Running out of memory ends the program at once.
#pragma once

#include <cstddef>

namespace wisp {

inline constexpr const char* kOutOfMemoryMessage = "Wisp: out of memory.";

// A block of at least one byte from the process heap; never returns on failure.
void* Allocate(size_t size) noexcept;
void Release(void* block) noexcept;

}  // namespace wisp
