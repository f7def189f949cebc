// Opening subkeys by name below keys with many subkeys (CLSID holds tens of thousands): every
// name is found in any letter case, a name held twice opens the first in list order, and a
// missing name is not found, whether the key is small or large and its names are ASCII or not.
#include <gtest/gtest.h>

#include "offline/hive_registry.h"
#include "offline/hive_writer.h"
#include "support/fake/fake_system.h"
#include "platform/system_text.h"

namespace wisp::offline {
namespace {

using platform::Reg;
using platform::RegistryKey;
using test::HiveKey;
namespace error = platform::error;

struct LookupCase {
  const char* label;
  uint32_t subkeys;
  bool nonAsciiName;  // one subkey named in Cyrillic
};

class HiveLookupTest : public testing::TestWithParam<LookupCase> {
 protected:
  platform::fake::ScopedFake fake_;
};

Text Name(uint32_t n) { return FormatText(u"{Key-%u}", {n}); }

Text Upper(Text text) {
  for (char16_t& c : text) c = UpperAscii(c);
  return text;
}

TEST_P(HiveLookupTest, SubkeysOpenByNameAsAScanFindsThem) {
  HiveKey tree;
  HiveKey& parent = tree.Key(u"Classes\\CLSID");
  for (uint32_t n = 0; n < GetParam().subkeys; ++n) {
    HiveKey child;
    child.name = Name(n);
    child.SetDword(u"Index", n);
    parent.subkeys.push_back(std::move(child));
  }
  // A second key of the same name (in another case) after the first: the first wins.
  HiveKey twin;
  twin.name = Upper(Name(3));
  twin.SetDword(u"Index", 1000000);
  parent.subkeys.push_back(std::move(twin));
  if (GetParam().nonAsciiName) {
    HiveKey other;
    other.name = u"\u041a\u043b\u044e\u0447";
    other.SetDword(u"Index", 2000000);
    parent.subkeys.push_back(std::move(other));
  }
  test::HiveWriteOptions options;
  options.sortSubkeys = false;
  RegistryKey root, clsid;
  ASSERT_EQ(LoadHiveImage(test::WriteHive(tree, options), &root), error::kSuccess);
  ASSERT_EQ(Reg().OpenKey(root, u"CLASSES\\clsid", platform::key_access::kRead, &clsid),
            error::kSuccess);
  for (uint32_t n = 0; n < GetParam().subkeys; ++n) {
    SCOPED_TRACE(n);
    const Text name = n % 2 == 0 ? Name(n) : Upper(Name(n));
    EXPECT_EQ(ReadRegistryDword(clsid, name, u"Index", 99), n);
  }
  if (GetParam().nonAsciiName) {
    EXPECT_EQ(ReadRegistryDword(clsid, u"\u041a\u041b\u042e\u0427", u"Index", 99), 2000000u);
  }
  RegistryKey missing;
  EXPECT_EQ(Reg().OpenKey(clsid, u"{Key-absent}", platform::key_access::kRead, &missing),
            error::kFileNotFound);
  EXPECT_EQ(Reg().OpenKey(clsid, Name(GetParam().subkeys), platform::key_access::kRead, &missing),
            error::kFileNotFound);
  EXPECT_EQ(Reg().CloseKey(clsid), error::kSuccess);
  EXPECT_EQ(Reg().CloseKey(root), error::kSuccess);
  EXPECT_EQ(OpenHiveKeyCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HiveLookupTest,
                         testing::Values(LookupCase{"small", 10, false},
                                         LookupCase{"small_non_ascii", 10, true},
                                         LookupCase{"large", 500, false},
                                         LookupCase{"large_non_ascii", 500, true}),
                         [](const testing::TestParamInfo<LookupCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace wisp::offline
