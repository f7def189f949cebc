// Native (test) build: the C heap stands in for the process heap.
#include "util/process_heap.h"

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

namespace wisp {

void* HeapAllocate(size_t size) noexcept { return std::malloc(size); }

void HeapRelease(void* block) noexcept { std::free(block); }

size_t HeapBlockSize(void* block) noexcept { return malloc_usable_size(block); }

void FatalExit(const char* message) noexcept {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  _exit(3);
}

}  // namespace wisp
