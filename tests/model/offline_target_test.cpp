/*
 * Checks when, and in what order, an offline target closes the registry hives it owns. A recorder
 * takes the place of the platform's registry, so destroying a target ends in CloseKey calls whose
 * handle values are written down. The fixture installs the recorder before a test body runs and
 * puts the former services back afterwards, when the targets local to the test are gone.
 */
#include "model/offline_target.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/vocabulary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace wisp {
namespace {

using platform::RegistryKey;
using platform::UniqueRegistryKey;

static_assert(!std::is_copy_constructible_v<OfflineTarget>, "a copy would close the hives twice");

// A registry that only records the keys closed through it.
class CloseRecorder final : public platform::Registry {
 public:
  uint32_t GetValue(RegistryKey, const std::u16string&, const std::u16string&, uint32_t,
                    uint32_t*, void*, uint32_t*) override {
    return platform::error::kInvalidHandle;
  }
  uint32_t OpenKey(RegistryKey, const std::u16string&, uint32_t, RegistryKey*) override {
    return platform::error::kInvalidHandle;
  }
  uint32_t EnumValue(RegistryKey, uint32_t, char16_t*, uint32_t*, uint32_t*, uint8_t*,
                     uint32_t*) override {
    return platform::error::kInvalidHandle;
  }
  uint32_t EnumKey(RegistryKey, uint32_t, char16_t*, uint32_t*) override {
    return platform::error::kInvalidHandle;
  }
  uint32_t CloseKey(RegistryKey key) override {
    closed.push_back(key.value);
    return platform::error::kSuccess;
  }

  std::vector<uintptr_t> closed;
};

// Installs the recorder as the registry for one test.
class OfflineTargetCloseTest : public testing::Test {
 protected:
  OfflineTargetCloseTest() : previous_(platform::Current()) {
    // Copies the current services and swaps the registry alone, so the other services stay as they
    // were.
    platform::Services services = previous_;
    services.registry = &recorder_;
    platform::Install(services);
  }
  ~OfflineTargetCloseTest() override { platform::Install(previous_); }

  // The values are plain numbers that no registry handed out; they serve to tell the closes apart.
  static UniqueRegistryKey Key(uintptr_t value) { return UniqueRegistryKey(RegistryKey{value}); }
  static OfflineUser User(const char16_t* name, UniqueRegistryKey hive) {
    return OfflineUser{name, Text(u"D:\\Users\\") + name, std::move(hive)};
  }

  CloseRecorder recorder_;
  platform::Services previous_;
};

TEST_F(OfflineTargetCloseTest, TheLastHolderClosesSoftwareThenSystemThenEachUsersHive) {
  auto target = std::make_shared<OfflineTarget>();
  target->softwareHive = Key(0x10);
  target->systemHive = Key(0x20);
  target->users.push_back(User(u"user1", Key(0x31)));
  target->users.push_back(User(u"user2", {}));  // its NTUSER.DAT did not load
  target->users.push_back(User(u"user3", Key(0x33)));

  OfflineTargetRef scan = target;
  OfflineTargetRef worker = scan;
  // Three references share the target here, and dropping two of them must close nothing.
  target.reset();
  scan.reset();
  EXPECT_TRUE(recorder_.closed.empty()) << "the worker still holds the target";
  worker.reset();
  // The empty key of user2 leads to no CloseKey call, so four closes are expected for the five
  // keys.
  EXPECT_EQ(recorder_.closed, (std::vector<uintptr_t>{0x10, 0x20, 0x31, 0x33}));
}

TEST_F(OfflineTargetCloseTest, AMovedTargetClosesEachHiveOnce) {
  {
    OfflineTarget loaded;
    loaded.softwareHive = Key(0x10);
    loaded.users.push_back(User(u"user1", Key(0x31)));
    OfflineTarget moved(std::move(loaded));
    OfflineTarget assigned;
    assigned.softwareHive = Key(0x40);
    // The assignment first closes 0x40, which assigned held, and then takes over 0x10 and 0x31. At
    // the end of the block loaded and moved hold nothing, so assigned closes each of those two
    // once.
    assigned = std::move(moved);
    EXPECT_EQ(recorder_.closed, std::vector<uintptr_t>{0x40}) << "what it held before is closed";
  }
  EXPECT_EQ(recorder_.closed, (std::vector<uintptr_t>{0x40, 0x10, 0x31}));
}

}  // namespace
}  // namespace wisp
