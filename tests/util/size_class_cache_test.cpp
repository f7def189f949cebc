/*
 * Checks that SizeClassCache keeps freed blocks by size class and hands them out again instead of
 * going back to the heap. The cache reaches memory through the three functions of CountingHeap,
 * whose counters show which calls got through and which were answered from kept blocks. The
 * fixture zeroes the counters before a test and empties the cache after it, so a test has to
 * release what it allocated before it ends. The last test has several threads share the classes.
 */
#include "util/size_class_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>  // malloc_usable_size, _msize
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace wisp {
namespace {

// A heap that counts what reaches it, over the C heap.
struct CountingHeap {
  // Static because the cache is given plain function addresses, which carry no object. The values
  // therefore outlive a test and need Reset.
  static inline size_t allocations = 0;
  static inline size_t releases = 0;
  static inline size_t sizeQuestions = 0;
  static inline size_t lastRequest = 0;
  static void* Allocate(size_t size) noexcept {
    ++allocations;
    lastRequest = size;
    return std::malloc(size);
  }
  static void Release(void* block) noexcept {
    ++releases;
    std::free(block);
  }
  static size_t BlockSize(void* block) noexcept {
    ++sizeQuestions;
#if defined(_WIN32)
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
  }
  static void Reset() { allocations = releases = sizeQuestions = lastRequest = 0; }
};

class SizeClassCacheTest : public testing::Test {
 protected:
  SizeClassCacheTest() { CountingHeap::Reset(); }
  ~SizeClassCacheTest() override { cache.ReleaseKept(); }
  SizeClassCache cache{BlockHeap{&CountingHeap::Allocate, &CountingHeap::Release,
                                 &CountingHeap::BlockSize}};
};

TEST_F(SizeClassCacheTest, AFreedBlockServesTheNextRequestOfItsClass) {
  void* first = cache.Allocate(40);
  // Classes are 16 bytes apart here, so 40 is rounded up to 48. Making the block full size is what
  // lets a later request for up to 48 bytes reuse it.
  EXPECT_EQ(CountingHeap::lastRequest, 48u);  // the block is made as large as its class
  cache.Release(first, 40);
  EXPECT_EQ(cache.KeptBlocks(40), 1u);
  EXPECT_EQ(cache.Allocate(33), first);  // 33 to 48 bytes share the class
  EXPECT_EQ(CountingHeap::allocations, 1u);
  EXPECT_EQ(CountingHeap::releases, 0u);
  EXPECT_EQ(cache.KeptBlocks(40), 0u);
  cache.Release(first, 33);
}

TEST_F(SizeClassCacheTest, ABlockIsNotReusedForAnotherClass) {
  void* small = cache.Allocate(16);
  cache.Release(small, 16);
  // One byte more than 16 moves the request to the 32-byte class, so the kept block must not serve
  // it.
  void* larger = cache.Allocate(17);
  EXPECT_NE(larger, small);
  EXPECT_EQ(CountingHeap::allocations, 2u);
  std::memset(larger, 0x5A, 32);  // the whole class is usable
  cache.Release(larger, 17);
}

TEST_F(SizeClassCacheTest, AnUnsizedReleaseAsksTheHeapAndFindsTheSameClass) {
  void* block = cache.Allocate(200);
  // The heap may report more than the 208 bytes requested for this block. It must still be filed
  // under the 208 class, or the next request would miss it.
  cache.Release(block);
  EXPECT_EQ(CountingHeap::sizeQuestions, 1u);
  EXPECT_EQ(cache.KeptBlocks(200), 1u);
  EXPECT_EQ(cache.Allocate(208), block);
  cache.Release(block, 208);
  EXPECT_EQ(CountingHeap::sizeQuestions, 1u);  // a sized release needs no question
}

TEST_F(SizeClassCacheTest, BlocksAboveTheLargestClassGoStraightToTheHeap) {
  constexpr size_t kLarge = SizeClassCache::kLargestCachedBlock + 1;
  void* sized = cache.Allocate(kLarge);
  EXPECT_EQ(CountingHeap::lastRequest, kLarge);
  cache.Release(sized, kLarge);
  void* unsized = cache.Allocate(64 * 1024);
  cache.Release(unsized);
  EXPECT_EQ(CountingHeap::releases, 2u);
}

TEST_F(SizeClassCacheTest, AClassKeepsNoMoreThanItsShare) {
  constexpr size_t kSize = 1024;
  constexpr size_t kKept = SizeClassCache::kKeptBytesPerClass / kSize;
  std::vector<void*> blocks;
  // All blocks are taken before the first is released; releasing inside this loop would reuse one
  // block and never fill the class.
  for (size_t i = 0; i < kKept + 5; ++i) blocks.push_back(cache.Allocate(kSize));
  for (void* block : blocks) cache.Release(block, kSize);
  EXPECT_EQ(cache.KeptBlocks(kSize), kKept);
  EXPECT_EQ(CountingHeap::releases, 5u);
  cache.ReleaseKept();
  EXPECT_EQ(cache.KeptBlocks(kSize), 0u);
  EXPECT_EQ(CountingHeap::releases, kKept + 5);
}

// Blocks move between threads as entries do (made by the worker, freed by the main thread):
// no block is ever handed out twice at once, and every one comes back.
TEST_F(SizeClassCacheTest, ThreadsSharingClassesNeverGetTheSameBlock) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::vector<std::vector<void*>> held(kThreads);
  std::atomic<int> overwritten{0};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop changes it. Each thread touches only its own
    // element of held, whose outer vector is already at full size, so held needs no lock.
    threads.emplace_back([&, t] {
      const auto mark = static_cast<unsigned char>(t + 1);
      for (int round = 0; round < kRounds; ++round) {
        // Gives 16 to 80 bytes in steps of 16. For thread 0, round 1 gives 7 % 5 = 2 and so 48
        // bytes. The smallest size is also the number of bytes marked below.
        const size_t size = 16 + static_cast<size_t>((round * 7 + t) % 5) * 16;
        auto* block = static_cast<unsigned char*>(cache.Allocate(size));
        std::memset(block, mark, 16);
        held[t].push_back(block);
        if (held[t].size() > 8) {
          auto* oldest = static_cast<unsigned char*>(held[t].front());
          held[t].erase(held[t].begin());
          // Another thread given the same block would have written its own mark.
          for (int i = 0; i < 16; ++i)
            if (oldest[i] != mark) ++overwritten;
          cache.Release(oldest);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overwritten.load(), 0);
  std::set<void*> distinct;
  for (const auto& blocks : held) distinct.insert(blocks.begin(), blocks.end());
  // A thread releases its oldest block once it holds nine, so it ends with eight. Four threads
  // leave 32 blocks, and a shared one would make the set smaller.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads) * 8);
  for (const auto& blocks : held)
    for (void* block : blocks) cache.Release(block);
}

}  // namespace
}  // namespace wisp
