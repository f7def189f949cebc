// RegGetValueW: type filters, expansion, the capacity rule and the NUL that the call adds to
// string data, which ReadRegistryString and the source readers rely on.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/conformance.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/vocabulary.h"

namespace wisp::platform::conformance {

namespace {

// Stands in a case's capacity field for a call with a null buffer and a size of 0, so it can never
// be a real capacity. Such a call is expected to succeed and report the bytes needed, 12 for
// "hello".
constexpr uint32_t kSizeQuery = 0xFFFFFFFF;  // pass no buffer, only the size
// Expected when the value's type passes the filter but its length does not fit: the three bytes of
// "Blob" under kTypeDwordOrBinary give this, while the four of "Blob4" succeed. A type that the
// filter excludes gives kUnsupportedType instead.
constexpr uint32_t kDatatypeMismatch = 1629;
// RRF_RT_DWORD
constexpr uint32_t kTypeDwordOrBinary = reg_flag::kTypeDword | reg_flag::kTypeBinary;

// Copies the value in the host's own byte order, so the result is little-endian only on a
// little-endian machine; there 0x12345678 becomes 78 56 34 12.
std::vector<uint8_t> Le32(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

std::vector<uint8_t> Le64(uint64_t value) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// One value of the scratch key. The data is stored byte for byte, so a row can hold strings that
// lack their NUL or have no bytes at all.
struct StoredValue {
  const char16_t* name;
  uint32_t type;
  std::vector<uint8_t> data;
};

// Built once and shared: SetUp writes these rows, GetCases names them, and the enumeration test
// expects the scratch key to hold exactly this set. A value written straight into that key without
// a row here would break the enumeration count, which is why other tests write below subkeys of
// their own. The zero passed for "Unterminated" leaves out the closing NUL, giving 6 bytes for
// "abc" instead of 8.
const std::vector<StoredValue>& StoredValues() {
  static const std::vector<StoredValue> values = {
      {u"Text", reg_type::kString, Utf16Bytes(u"hello")},
      {u"Unterminated", reg_type::kString, Utf16Bytes(u"abc", 0)},
      {u"EmptyText", reg_type::kString, {}},
      {u"Expand", reg_type::kExpandString, Utf16Bytes(u"%WISPCONF_A%\\x")},
      {u"Number", reg_type::kDword, Le32(0x12345678)},
      {u"Wide", reg_type::kQword, Le64(0x1122334455667788ull)},
      {u"Blob", reg_type::kBinary, {1, 2, 3}},
      {u"Blob4", reg_type::kBinary, {1, 2, 3, 4}},
      {u"Multi", reg_type::kMultiString, Utf16Bytes(std::u16string(u"a\0bc\0", 5))},
      {u"Odd", 0x1234, {9, 8}},
      {u"", reg_type::kString, Utf16Bytes(u"default")},
  };
  return values;
}

}  // namespace

// Runs before each test of this fixture. The variable has to exist for the "Expand" cases, which
// turn %WISPCONF_A%\x into alpha\x. A failed ASSERT here ends the set-up, and the test body then
// does not run.
void RegistryConformance::SetUp() {
  ConformanceTest::SetUp();
  const std::u16string a = u"alpha";
  ASSERT_TRUE(backend().SetVariable(u"WISPCONF_A", &a));
  for (const StoredValue& value : StoredValues()) {
    ASSERT_TRUE(backend().SetRegistryValue(kCurrentUser, backend().ScratchKey(), value.name,
                                           value.type, value.data))
        << Printable(value.name);
  }
  // Written below the machine root only, so KeysAndRoots can tell the two roots apart. It also
  // makes the scratch key itself exist there without a value "Machine", which the case of a
  // missing value in an existing key needs.
  ASSERT_TRUE(backend().SetRegistryValue(kLocalMachine, backend().ScratchKey() + u"\\Sub",
                                         u"Machine", reg_type::kString, Utf16Bytes(u"hklm")));
}

namespace {

// One GetValue call and its outcome. An empty optional means that the field is not checked, which
// differs from an expected result of no bytes. A non-null wineDiffers moves the case from the
// GetValue test to the one that is skipped on Wine.
struct GetCase {
  const char* label;
  std::u16string valueName;
  uint32_t flags;
  uint32_t capacity;  // bytes, or kSizeQuery
  uint32_t expectedResult;
  uint32_t expectedType;                    // checked on success and kMoreData
  std::optional<uint32_t> expectedSize;     // *dataBytes afterwards
  std::optional<std::vector<uint8_t>> expectedData;
  // Why Wine's result differs from Windows' documented one, or null.
  const char* wineDiffers = nullptr;
};

constexpr const char* kWineNoTerminator =
    "Wine returns unterminated string data as stored (6 bytes); Windows adds the NUL (8)";

// Sizes are in bytes and count the closing NUL. "hello" takes (5 + 1) * 2 = 12, so a capacity of
// 12 succeeds and 11 gives kMoreData, still with 12 reported. The unexpanded text has 14
// characters and takes 30 bytes; expanded to alpha\x it has 7 and takes 16. "Unterminated" is
// stored in 6 bytes but needs 8, so a capacity of 6 is too small for it.
const std::vector<GetCase>& GetCases() {
  using namespace reg_flag;
  using namespace reg_type;
  using error::kInvalidParameter;
  using error::kMoreData;
  using error::kSuccess;
  using error::kUnsupportedType;
  // kNoExpand has to go with kTypeExpandString: without it the call is expected to fail with
  // kInvalidParameter. With it an expandable string keeps its type and its percent signs, whereas
  // kTypeString alone returns it expanded and typed as kString.
  constexpr uint32_t kStrings = kTypeString | kTypeExpandString | kNoExpand;
  static const std::vector<GetCase> cases = {
      {"string", u"Text", kTypeString, 100, kSuccess, kString, 12, Utf16Bytes(u"hello")},
      {"any type", u"Text", kTypeAny, 100, kSuccess, kString, 12, Utf16Bytes(u"hello")},
      {"name ignores case", u"TEXT", kTypeString, 100, kSuccess, kString, 12, Utf16Bytes(u"hello")},
      {"exact capacity", u"Text", kTypeString, 12, kSuccess, kString, 12, Utf16Bytes(u"hello")},
      {"one byte short", u"Text", kTypeString, 11, kMoreData, kString, 12, {}},
      {"size query", u"Text", kTypeString, kSizeQuery, kSuccess, kString, 12, {}},
      {"string is not a dword", u"Text", kTypeDword, 100, kUnsupportedType, 0, {}, {}},
      {"unterminated gets a nul", u"Unterminated", kTypeString, 100, kSuccess, kString, 8,
       Utf16Bytes(u"abc"), kWineNoTerminator},
      {"unterminated size query counts the nul", u"Unterminated", kTypeString, kSizeQuery,
       kSuccess, kString, 8, {}, kWineNoTerminator},
      {"unterminated without room for the nul", u"Unterminated", kTypeString, 6, kMoreData,
       kString, 8, {}, kWineNoTerminator},
      {"empty string data", u"EmptyText", kTypeString, 100, kSuccess, kString, 2,
       Utf16Bytes(u""), "Wine returns empty string data without the guaranteed NUL (0 bytes)"},
      {"expand kept", u"Expand", kStrings, 100, kSuccess, kExpandString, 30,
       Utf16Bytes(u"%WISPCONF_A%\\x")},
      {"expand kept by its own type", u"Expand", kTypeExpandString | kNoExpand, 100, kSuccess,
       kExpandString, 30, Utf16Bytes(u"%WISPCONF_A%\\x")},
      {"expanded as a string", u"Expand", kTypeString, 100, kSuccess, kString, 16,
       Utf16Bytes(u"alpha\\x")},
      {"expanded with any type", u"Expand", kTypeAny, 100, kSuccess, kString, 16,
       Utf16Bytes(u"alpha\\x")},
      {"expanded size query", u"Expand", kTypeString, kSizeQuery, kSuccess, kString, 16, {}},
      {"expand type without noexpand", u"Expand", kTypeExpandString, 100, kInvalidParameter, 0,
       {}, {}},
      {"unexpanded is not a plain string", u"Expand", kTypeString | kNoExpand, 100,
       kUnsupportedType, 0, {}, {}},
      {"dword", u"Number", kTypeDword, 4, kSuccess, kDword, 4, Le32(0x12345678)},
      {"dword short", u"Number", kTypeDword, 2, kMoreData, kDword, 4, {}},
      {"dword is not a string", u"Number", kTypeString | kTypeExpandString | kNoExpand, 100,
       kUnsupportedType, 0, {}, {}},
      {"qword", u"Wide", kTypeQword, 8, kSuccess, kQword, 8, Le64(0x1122334455667788ull)},
      {"binary", u"Blob", kTypeBinary, 100, kSuccess, kBinary, 3,
       std::vector<uint8_t>{1, 2, 3}},
      {"binary of four bytes as RRF_RT_DWORD", u"Blob4", kTypeDwordOrBinary, 4, kSuccess, kBinary,
       4, std::vector<uint8_t>{1, 2, 3, 4}},
      {"binary of three bytes as RRF_RT_DWORD", u"Blob", kTypeDwordOrBinary, 100,
       kDatatypeMismatch, 0, {}, {}},
      {"multi-string", u"Multi", kTypeMultiString, 100, kSuccess, kMultiString, 12,
       Utf16Bytes(std::u16string(u"a\0bc\0", 5))},
      {"other type with any", u"Odd", kTypeAny, 100, kSuccess, 0x1234, 2,
       std::vector<uint8_t>{9, 8}, "Wine's RRF_RT_ANY refuses types it does not know (1630)"},
      {"other type filtered", u"Odd", kTypeBinary, 100, kUnsupportedType, 0, {}, {}},
      {"unnamed value", u"", kTypeString, 100, kSuccess, kString, 16, Utf16Bytes(u"default")},
      {"missing value", u"Missing", kTypeAny, 100, error::kFileNotFound, 0, {}, {}},
      {"no type bits", u"Text", kNoExpand, 100, kUnsupportedType, 0, {}, {}},
  };
  return cases;
}

// Runs the cases whose wineDiffers is set, or those where it is null, as the flag says. The two
// tests that call it pass opposite flags, so together they cover the whole table without running a
// case twice.
void ExpectValues(Backend& backend, Registry& registry, bool wineDiffers) {
  for (const GetCase& c : GetCases()) {
    SCOPED_TRACE(c.label);
    if ((c.wineDiffers != nullptr) != wineDiffers) continue;
    // The buffer is 8 bytes longer than the capacity the call is told of, and filled with 0xCD, so
    // bytes that the call leaves unwritten do not pass for a NUL.
    std::vector<uint8_t> buffer(c.capacity == kSizeQuery ? 0 : c.capacity + 8, 0xCD);
    uint32_t size = c.capacity == kSizeQuery ? 0 : c.capacity;
    // A marker that no case expects, so a call that succeeds without setting the type fails the
    // comparison below.
    uint32_t type = 0xDEAD;
    uint32_t result = registry.GetValue(
        kCurrentUser, backend.ScratchKey(), c.valueName, c.flags, &type,
        c.capacity == kSizeQuery ? nullptr : buffer.data(), &size);
    EXPECT_EQ(result, c.expectedResult);
    // The type is compared on kMoreData too, because a caller whose buffer was too small still
    // learns the type along with the size. After other errors it is not looked at.
    if (result == error::kSuccess || result == error::kMoreData) {
      EXPECT_EQ(type, c.expectedType);
    }
    if (c.expectedSize) {
      EXPECT_EQ(size, *c.expectedSize);
    }
    if (c.expectedData && result == error::kSuccess) {
      // The reported size may exceed the buffer if a backend misbehaves; the limit keeps the copy
      // inside it, and the size check above records the failure.
      size_t stored = std::min<size_t>(size, buffer.size());
      std::vector<uint8_t> data(buffer.begin(), buffer.begin() + stored);
      EXPECT_EQ(data, *c.expectedData);
    }
  }
}

TEST_P(RegistryConformance, GetValue) {
  ExpectValues(backend(), *services().registry, false);
}

TEST_P(RegistryConformance, DocumentedCasesThatWineMisses) {
  if (backend().IsWine()) {
    GTEST_SKIP() << "Wine does not add the NUL that Windows guarantees to unterminated or empty "
                    "string data, and refuses unknown value types under RRF_RT_ANY (1630)";
  }
  ExpectValues(backend(), *services().registry, true);
}

// Checks that key and value names ignore case, that the roots are separate, and that a missing key
// and a missing value both give kFileNotFound.
TEST_P(RegistryConformance, KeysAndRoots) {
  struct {
    const char* label;
    RegistryKey root;
    std::u16string subKey;
    std::u16string valueName;
    uint32_t expectedResult;
  } const cases[] = {
      {"machine value", kLocalMachine, backend().ScratchKey() + u"\\Sub", u"Machine",
       error::kSuccess},
      {"subkey ignores case", kLocalMachine, backend().ScratchKey() + u"\\SUB", u"machine",
       error::kSuccess},
      {"not under the other root", kCurrentUser, backend().ScratchKey() + u"\\Sub", u"Machine",
       error::kFileNotFound},
      {"missing key", kCurrentUser, backend().ScratchKey() + u"\\Missing", u"Text",
       error::kFileNotFound},
      {"missing value of an existing key", kLocalMachine, backend().ScratchKey(), u"Machine",
       error::kFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char16_t buffer[16] = {};
    // The size is in bytes, 32 for the 16 characters, and is set afresh for each case because the
    // call overwrites it with the size of the data.
    uint32_t size = sizeof(buffer);
    uint32_t result = services().registry->GetValue(c.root, c.subKey, c.valueName,
                                                    reg_flag::kTypeString, nullptr, buffer, &size);
    EXPECT_EQ(result, c.expectedResult);
    if (result == error::kSuccess) {
      EXPECT_EQ(std::u16string(buffer), u"hklm");
    }
  }
}

// Without a size the call cannot know how much the buffer holds, so it has to refuse even though
// the value exists and its type matches.
TEST_P(RegistryConformance, BufferWithoutSizeIsRefused) {
  uint8_t buffer[16];
  EXPECT_EQ(services().registry->GetValue(kCurrentUser, backend().ScratchKey(), u"Text",
                                          reg_flag::kTypeString, nullptr, buffer, nullptr),
            error::kInvalidParameter);
}

}  // namespace
}  // namespace wisp::platform::conformance

namespace wisp::platform::conformance {
namespace {

// Opens the scratch key below `root` for one test and closes it at the end.
class OpenedKey {
 public:
  // Keeps a reference to the registry, which must outlive this object. A failed open does not fail
  // the test by itself: callers check result() before they use key().
  OpenedKey(Registry& registry, RegistryKey root, const std::u16string& subKey, uint32_t access)
      : registry_(registry) {
    result_ = registry.OpenKey(root, subKey, access, &key_);
  }
  // Closes only what was opened, and does so on an early return from a failed ASSERT as well.
  // Where two of these are nested, the one declared later, such as a child key, is closed first.
  ~OpenedKey() {
    if (result_ == error::kSuccess) {
      EXPECT_EQ(registry_.CloseKey(key_), error::kSuccess);
    }
  }
  uint32_t result() const { return result_; }
  RegistryKey key() const { return key_; }

 private:
  Registry& registry_;
  RegistryKey key_;
  uint32_t result_;
};

struct EnumeratedValue {
  std::u16string name;
  uint32_t type;
  std::vector<uint8_t> data;
  // Ordering by name alone is enough to pair up two lists, since names within one key are unique.
  bool operator<(const EnumeratedValue& other) const { return name < other.name; }
};

}  // namespace

TEST_P(RegistryConformance, EnumeratesEveryValueWithItsStoredBytes) {
  Registry& registry = *services().registry;
  OpenedKey opened(registry, kCurrentUser, backend().ScratchKey(), key_access::kQueryValue);
  ASSERT_EQ(opened.result(), error::kSuccess);
  std::vector<EnumeratedValue> found;
  uint32_t result = error::kSuccess;
  // The bound stops a backend that never reports the end. In that case result stays kSuccess and
  // the kNoMoreItems check after the loop fails.
  for (uint32_t index = 0; index < 100; ++index) {
    char16_t name[kMaxValueNameChars + 1];
    // Goes in as the capacity including the NUL and comes back as the length without it, so it has
    // to be reset for each index. The same holds for dataBytes, which returns the size of the
    // data.
    uint32_t nameChars = kMaxValueNameChars + 1;
    uint8_t data[256];
    uint32_t dataBytes = sizeof data;
    uint32_t type = 0;
    result = registry.EnumValue(opened.key(), index, name, &nameChars, &type, data, &dataBytes);
    if (result != error::kSuccess) break;
    found.push_back({std::u16string(name, nameChars), type, {data, data + dataBytes}});
  }
  EXPECT_EQ(result, error::kNoMoreItems);
  std::vector<EnumeratedValue> expected;
  for (const StoredValue& value : StoredValues()) {
    // The stored bytes are expected unchanged, unlike with GetValue: "Unterminated" stays at 6
    // bytes, "EmptyText" at none, and "Expand" keeps its percent signs.
    expected.push_back({value.name, value.type, value.data});
  }
  // Windows enumerates in creation order, Wine by name: compare as sets.
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(Printable(expected[i].name));
    EXPECT_EQ(found[i].name, expected[i].name);
    EXPECT_EQ(found[i].type, expected[i].type);
    EXPECT_EQ(found[i].data, expected[i].data);
  }
}

// Uses a key of its own with a single value, so index 0 is certain to be that value and index 1 is
// past the end.
TEST_P(RegistryConformance, EnumValueCapacities) {
  Registry& registry = *services().registry;
  const std::u16string key = backend().ScratchKey() + u"\\Capacity";
  ASSERT_TRUE(backend().SetRegistryValue(kCurrentUser, key, u"Name", reg_type::kString,
                                         Utf16Bytes(u"abcd")));  // 10 bytes
  OpenedKey opened(registry, kCurrentUser, key, key_access::kQueryValue);
  ASSERT_EQ(opened.result(), error::kSuccess);
  struct Case {
    const char* label;
    uint32_t nameCapacity;
    uint32_t dataCapacity;
    uint32_t expected;
    // Left empty for the name that does not fit, where the test makes no claim about the data
    // size. Data that is too short must report the 10 bytes needed.
    std::optional<uint32_t> dataBytesAfter;
  } const cases[] = {
      {"both fit", 5, 10, error::kSuccess, 10u},
      {"name fills the capacity less its nul", 5, 64, error::kSuccess, 10u},
      {"name without room for its nul", 4, 64, error::kMoreData, {}},
      {"data one byte short", 16, 9, error::kMoreData, 10u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both arrays are larger than the largest capacity in the table, 16 characters and 64 bytes,
    // so the limit being tested is the number passed in and not the real end of the memory.
    char16_t name[32] = {};
    uint32_t nameChars = c.nameCapacity;
    uint8_t data[64] = {};
    uint32_t dataBytes = c.dataCapacity;
    uint32_t type = 0;
    EXPECT_EQ(registry.EnumValue(opened.key(), 0, name, &nameChars, &type, data, &dataBytes),
              c.expected);
    if (c.expected == error::kSuccess) {
      EXPECT_EQ(std::u16string(name, nameChars), u"Name");
      EXPECT_EQ(type, reg_type::kString);
    }
    if (c.dataBytesAfter) {
      EXPECT_EQ(dataBytes, *c.dataBytesAfter);
    }
  }
  char16_t name[8];
  uint32_t nameChars = 8;
  uint32_t dataBytes = 0;
  EXPECT_EQ(registry.EnumValue(opened.key(), 1, name, &nameChars, nullptr, nullptr, &dataBytes),
            error::kNoMoreItems);
}

TEST_P(RegistryConformance, LargeDataIsReturnedWhole) {
  Registry& registry = *services().registry;
  const std::u16string key = backend().ScratchKey() + u"\\Large";
  ASSERT_TRUE(backend().SetRegistryValue(kCurrentUser, key, u"Big", reg_type::kBinary,
                                         std::vector<uint8_t>(40000, 0x5A)));
  OpenedKey opened(registry, kCurrentUser, key, key_access::kQueryValue);
  ASSERT_EQ(opened.result(), error::kSuccess);
  std::vector<uint8_t> data(32768);
  char16_t name[16];
  uint32_t nameChars = 16;
  // Smaller than the 40000 bytes stored, so the call has to answer kMoreData and put the full size
  // here, from which a caller can size a second attempt.
  uint32_t dataBytes = 32768;
  EXPECT_EQ(registry.EnumValue(opened.key(), 0, name, &nameChars, nullptr, data.data(),
                               &dataBytes),
            error::kMoreData);
  EXPECT_EQ(dataBytes, 40000u);
}

TEST_P(RegistryConformance, OpenEnumerateSubkeysAndClose) {
  Registry& registry = *services().registry;
  const std::u16string parent = backend().ScratchKey() + u"\\Tree";
  // The slash is an ordinary character in a key name, as only the backslash separates keys;
  // "Gamma/Slash" must therefore come back as one subkey.
  for (const char16_t* child : {u"Beta", u"alpha", u"Gamma/Slash"}) {
    ASSERT_TRUE(backend().SetRegistryValue(kLocalMachine, parent + u"\\" + child, u"v",
                                           reg_type::kDword, {1, 0, 0, 0}));
  }
  // Listing subkeys needs a right that kQueryValue does not include, hence the wider kRead.
  OpenedKey opened(registry, kLocalMachine, parent, key_access::kRead);
  ASSERT_EQ(opened.result(), error::kSuccess);
  std::vector<std::u16string> names;
  uint32_t result = error::kSuccess;
  for (uint32_t index = 0; index < 10; ++index) {
    char16_t name[kMaxKeyNameChars + 1];
    uint32_t nameChars = kMaxKeyNameChars + 1;
    result = registry.EnumKey(opened.key(), index, name, &nameChars);
    if (result != error::kSuccess) break;
    names.emplace_back(name, nameChars);
  }
  EXPECT_EQ(result, error::kNoMoreItems);
  // Enumeration order is not relied on. The sort compares character codes, so capitals come first
  // and "alpha" ends up last.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Beta", u"Gamma/Slash", u"alpha"}));

  // A value read through the opened key, and a subkey of it.
  uint32_t value = 0;
  uint32_t size = sizeof value;
  // An opened key takes the place of a root here, and the subkey name is relative to it. The
  // different case of "ALPHA" must not matter.
  EXPECT_EQ(registry.GetValue(opened.key(), u"ALPHA", u"v", reg_flag::kTypeDword, nullptr,
                              &value, &size),
            error::kSuccess);
  EXPECT_EQ(value, 1u);
  OpenedKey child(registry, opened.key(), u"Gamma/Slash", key_access::kQueryValue);
  EXPECT_EQ(child.result(), error::kSuccess);
}

TEST_P(RegistryConformance, OpeningAMissingKeyFails) {
  RegistryKey key;
  EXPECT_EQ(services().registry->OpenKey(kCurrentUser, backend().ScratchKey() + u"\\No\\Such",
                                         key_access::kQueryValue, &key),
            error::kFileNotFound);
  // A failed open must leave the key empty, so that it cannot be mistaken for an open one.
  EXPECT_FALSE(key);
}

}  // namespace wisp::platform::conformance

namespace wisp::platform::conformance {

// HKEY_CURRENT_USER is the process user's hive below HKEY_USERS: a value written through one
// reads back through the other, under the SID the token names.
TEST_P(RegistryConformance, TheProcessUsersHiveBelowUsersIsTheCurrentUsersKey) {
  std::u16string sid;
  ASSERT_TRUE(services().environment->GetUserSid(&sid));
  EXPECT_TRUE(sid.starts_with(u"S-1-5-")) << Printable(sid);
  char16_t buffer[16] = {};
  uint32_t size = sizeof(buffer);
  // The scratch key is a path relative to its root, so putting the SID in front gives the same key
  // below kUsers. SetUp wrote "Text" through kCurrentUser.
  EXPECT_EQ(services().registry->GetValue(kUsers, sid + u"\\" + backend().ScratchKey(), u"Text",
                                          reg_flag::kTypeString, nullptr, buffer, &size),
            error::kSuccess);
  EXPECT_EQ(std::u16string(buffer), u"hello");
}

TEST_P(RegistryConformance, KeyLastWriteTimeOfAnOpenKey) {
  Registry& registry = *services().registry;
  // Opened and closed by hand, because the key is used again after closing; OpenedKey would close
  // it a second time in its destructor.
  RegistryKey key;
  ASSERT_EQ(registry.OpenKey(kCurrentUser, backend().ScratchKey(), key_access::kQueryValue, &key),
            error::kSuccess);
  uint64_t written = 0;
  EXPECT_EQ(registry.QueryKeyLastWriteTime(key, &written), error::kSuccess);
  if (backend().IsWine()) {
    // The scratch key was written moments ago: its time is today's.
    constexpr uint64_t kTicksPerDay = 864'000'000'000ull;
    constexpr uint64_t kYear2020 = 132'223'104'000'000'000ull;  // 2020-01-01, FILETIME
    EXPECT_GT(written, kYear2020);
    // The bound is 14600 days after 2020, late in 2059. Together with the lower one it catches a
    // time in the wrong unit or counted from another epoch.
    EXPECT_LT(written, kYear2020 + 40 * 365 * kTicksPerDay);
  }
  EXPECT_EQ(registry.CloseKey(key), error::kSuccess);
  uint64_t untouched = 7;
  // The closed key must be refused with the output left as it was, hence the marker value 7.
  EXPECT_EQ(registry.QueryKeyLastWriteTime(key, &untouched), error::kInvalidHandle);
  EXPECT_EQ(untouched, 7u);
}

}  // namespace wisp::platform::conformance
