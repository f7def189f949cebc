#include "util/owner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace wisp {
namespace {

// Every handle the counting close function was given, in order.
std::vector<int> closed;

void CountingClose(int handle) { closed.push_back(handle); }
// -1 is "no handle", so that 0 is a handle like any other.
int NoCountedHandle() { return -1; }

using CountedOwner = Owner<int, CountingClose, NoCountedHandle>;

static_assert(!std::is_copy_constructible_v<CountedOwner> && !std::is_copy_assignable_v<CountedOwner>,
              "a copy would close its handle twice");
static_assert(std::is_nothrow_move_constructible_v<CountedOwner> &&
              std::is_nothrow_move_assignable_v<CountedOwner>);

class OwnerTest : public testing::Test {
 protected:
  OwnerTest() { closed.clear(); }
  ~OwnerTest() override { closed.clear(); }
};

TEST_F(OwnerTest, AnEmptyOwnerClosesNothing) {
  {
    CountedOwner owner;
    EXPECT_FALSE(owner);
    EXPECT_EQ(owner.get(), -1);
    owner.reset();
    CountedOwner other(std::move(owner));
    EXPECT_FALSE(other);
  }
  EXPECT_TRUE(closed.empty());
}

TEST_F(OwnerTest, ZeroIsAHandleWhenNoneIsSomethingElse) {
  {
    CountedOwner owner(0);
    EXPECT_TRUE(owner);
    EXPECT_EQ(owner.get(), 0);
  }
  EXPECT_EQ(closed, std::vector<int>{0});
}

// The handles of the platform interfaces: opaque values whose zero means none.
struct OpaqueHandle {
  uintptr_t value = 0;
  friend bool operator==(OpaqueHandle, OpaqueHandle) = default;
};
std::vector<uintptr_t> closedOpaque;
void CloseOpaque(OpaqueHandle handle) { closedOpaque.push_back(handle.value); }
using OpaqueOwner = Owner<OpaqueHandle, CloseOpaque>;

TEST_F(OwnerTest, ByDefaultTheZeroValueIsNoHandle) {
  closedOpaque.clear();
  {
    OpaqueOwner empty;
    OpaqueOwner zero(OpaqueHandle{0});
    OpaqueOwner held(OpaqueHandle{9});
    EXPECT_FALSE(empty);
    EXPECT_FALSE(zero);
    EXPECT_TRUE(held);
  }
  EXPECT_EQ(closedOpaque, std::vector<uintptr_t>{9});
}

TEST_F(OwnerTest, MovingHandsTheHandleOverAndAssigningClosesWhatWasThere) {
  {
    CountedOwner first(1);
    CountedOwner second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), 1);
    CountedOwner third(3);
    third = std::move(second);
    EXPECT_EQ(closed, std::vector<int>{3});
    EXPECT_FALSE(second);
    EXPECT_EQ(third.get(), 1);
    CountedOwner& same = third;
    third = std::move(same);
    EXPECT_EQ(third.get(), 1) << "assigning an owner to itself keeps its handle";
    EXPECT_EQ(closed, std::vector<int>{3});
  }
  EXPECT_EQ(closed, (std::vector<int>{3, 1}));
}

TEST_F(OwnerTest, PutClosesWhatWasHeldAndHandsOutAnEmptySlot) {
  CountedOwner owner(4);
  int* slot = owner.put();
  EXPECT_EQ(closed, std::vector<int>{4});
  EXPECT_FALSE(owner);
  EXPECT_EQ(*slot, -1);
  *slot = 5;  // as a system call writes its new handle
  EXPECT_EQ(owner.get(), 5);
  *owner.put() = 6;
  EXPECT_EQ(closed, (std::vector<int>{4, 5}));
  EXPECT_EQ(owner.get(), 6);
}

TEST_F(OwnerTest, ResetClosesAndReleaseGivesTheHandleUpUnclosed) {
  {
    CountedOwner owner(7);
    owner.reset(8);
    EXPECT_EQ(closed, std::vector<int>{7});
    EXPECT_EQ(owner.get(), 8);
    owner.reset();
    owner.reset();
    EXPECT_EQ(closed, (std::vector<int>{7, 8}));
    EXPECT_FALSE(owner);
    owner.reset(9);
    EXPECT_EQ(owner.release(), 9);
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(closed, (std::vector<int>{7, 8})) << "a released handle is the caller's to close";
}

// Every way an owner can let go of the handle 42: it is closed on each, exactly once.
struct ClosePath {
  const char* name;
  void (*run)(CountedOwner& owner);
  std::vector<int> closed;  // after the owner is gone
};

const ClosePath kClosePaths[] = {
    {"owner destroyed", [](CountedOwner&) {}, {42}},
    {"reset", [](CountedOwner& owner) { owner.reset(); }, {42}},
    {"reset to another handle", [](CountedOwner& owner) { owner.reset(43); }, {42, 43}},
    {"put", [](CountedOwner& owner) { (void)owner.put(); }, {42}},
    {"an empty owner assigned over it", [](CountedOwner& owner) { owner = CountedOwner(); }, {42}},
    {"moved into an owner that goes first",
     [](CountedOwner& owner) { CountedOwner taker(std::move(owner)); }, {42}},
    {"moved into an owner that is reset",
     [](CountedOwner& owner) {
       CountedOwner taker(44);
       taker = std::move(owner);
       taker.reset();
     },
     {44, 42}},
};

TEST_F(OwnerTest, EveryPathClosesTheHandleExactlyOnce) {
  for (const ClosePath& path : kClosePaths) {
    SCOPED_TRACE(path.name);
    closed.clear();
    {
      CountedOwner owner(42);
      path.run(owner);
    }
    EXPECT_EQ(closed, path.closed);
  }
}

}  // namespace
}  // namespace wisp
