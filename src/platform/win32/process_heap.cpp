// The process heap and the fatal exit of the product.
#include "util/process_heap.h"

#include <windows.h>

namespace wisp {

void* HeapAllocate(size_t size) noexcept { return HeapAlloc(GetProcessHeap(), 0, size); }

void HeapRelease(void* block) noexcept {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

// HeapSize gives the size the block was asked for.
size_t HeapBlockSize(void* block) noexcept {
  const SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
  return size == static_cast<SIZE_T>(-1) ? 0 : size;
}

void FatalExit(const char* message) noexcept {
  // The message is ASCII; widen it on the stack, since the heap is what just failed.
  wchar_t wide[128];
  size_t i = 0;
  for (; message[i] != '\0' && i + 1 < sizeof wide / sizeof wide[0]; ++i) {
    wide[i] = static_cast<wchar_t>(message[i]);
  }
  wide[i] = L'\0';
  FatalAppExitW(0, wide);
  ExitProcess(3);  // FatalAppExitW does not return; this keeps [[noreturn]] honest.
}

}  // namespace wisp
