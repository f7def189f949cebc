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

}  // namespace
