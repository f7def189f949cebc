// The product's allocations come from the process heap: the replaced global allocation
// functions, and so every string and container, take their blocks from there.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "util/allocate.h"

namespace {

bool FromProcessHeap(const void* block) {
  return HeapValidate(GetProcessHeap(), 0, block) != FALSE;
}

TEST(AllocateWineTest, StringsContainersAndNewUseTheProcessHeap) {
  void* raw = wisp::Allocate(24);
  EXPECT_TRUE(FromProcessHeap(raw));
  wisp::Release(raw);

  auto single = std::make_unique<int>(7);
  EXPECT_TRUE(FromProcessHeap(single.get()));
  std::u16string text(500, u'x');  // beyond the small-string buffer
  EXPECT_TRUE(FromProcessHeap(text.data()));
  std::vector<uint64_t> numbers(1000);
  EXPECT_TRUE(FromProcessHeap(numbers.data()));
}

// A small block freed is kept for the next request of its size and comes back from there, still
// a block of the process heap that holds its whole class; a large one goes back to the heap.
TEST(AllocateWineTest, KeptBlocksStayProcessHeapBlocks) {
  // A size that little else asks for, so that no other thread takes the block in between.
  void* first = wisp::Allocate(1000);
  wisp::Release(first);
  void* again = wisp::Allocate(995);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(FromProcessHeap(again));
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, again), 1008u);
  wisp::Release(again, 995);

  void* large = wisp::Allocate(64 * 1024);
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, large), 64u * 1024);
  wisp::Release(large);
}

}  // namespace
