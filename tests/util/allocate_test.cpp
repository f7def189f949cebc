#include "util/allocate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace wisp {
namespace {

TEST(AllocateTest, ZeroBytesStillGiveAUsableBlock) {
  void* block = Allocate(0);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 1);
  Release(block);
}

TEST(AllocateTest, GlobalNewHonoursOverAlignment) {
  struct alignas(64) Wide {
    char bytes[64];
  };
  auto wide = std::make_unique<Wide>();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 64, 0u);
}

TEST(AllocateDeathTest, RunningOutOfMemoryEndsTheProgramWithItsMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer aborts on an impossible request before the heap refuses it";
#elif defined(_WIN32)
  GTEST_SKIP() << "FatalAppExitW shows a message box; the exit path is proven natively";
#else
  EXPECT_EXIT(Allocate(SIZE_MAX / 2), testing::ExitedWithCode(3), "Wisp: out of memory\\.");
#endif
}

}  // namespace
}  // namespace wisp
