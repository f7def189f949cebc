// The program's own hive reader: written hives read back through platform::Reg() with the
// registry's semantics, and damaged or hostile hives rejected or read as absent, never
// followed out of the image.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "offline/hive_file.h"
#include "offline/hive_registry.h"
#include "offline/hive_writer.h"
#include "offline/hostile_hives.h"
#include "platform/system_text.h"
#include "startup/run_keys.h"
#include "startup/services_source.h"
#include "support/fake/fake_system.h"
#include "test_bytes.h"

namespace wisp::offline {
namespace {

using platform::RegistryKey;
using platform::Reg;
using test::HiveKey;
using test::HiveListKind;
using test::HiveWriteOptions;
using test::ReadLe32;
using test::WriteHive;
using test::WriteLe32;
namespace error = platform::error;
namespace reg_flag = platform::reg_flag;
namespace reg_type = platform::reg_type;

constexpr uint32_t kBins = test::kHiveBinsStart;

// Offsets of key node fields from the start of the cell (its size included).
constexpr uint32_t kNkSubkeyCount = 0x18;
constexpr uint32_t kNkSubkeyList = 0x20;
constexpr uint32_t kNkValueList = 0x2C;

class HiveTest : public testing::Test {
 protected:
  void TearDown() override {
    for (RegistryKey key : opened_) EXPECT_EQ(Reg().CloseKey(key), error::kSuccess);
    EXPECT_EQ(OpenHiveKeyCount(), 0u) << "every hive key was closed";
  }

  // Loads an image; the root is closed at the end of the test.
  uint32_t Load(std::vector<uint8_t> image, RegistryKey* root) {
    const uint32_t result = LoadHiveImage(std::move(image), root);
    if (result == error::kSuccess) opened_.push_back(*root);
    return result;
  }
  RegistryKey LoadOrFail(std::vector<uint8_t> image) {
    RegistryKey root;
    EXPECT_EQ(Load(std::move(image), &root), error::kSuccess);
    return root;
  }
  RegistryKey Open(RegistryKey parent, const Text& path) {
    RegistryKey key;
    EXPECT_EQ(Reg().OpenKey(parent, path, platform::key_access::kRead, &key), error::kSuccess)
        << ToUtf8(path);
    if (key) opened_.push_back(key);
    return key;
  }

  static std::vector<Text> SubKeyNames(RegistryKey key) {
    std::vector<Text> names;
    for (uint32_t index = 0; index < 100000; ++index) {
      char16_t name[platform::kMaxKeyNameChars + 1];
      uint32_t chars = platform::kMaxKeyNameChars + 1;
      const uint32_t result = Reg().EnumKey(key, index, name, &chars);
      if (result == error::kNoMoreItems) break;
      EXPECT_EQ(result, error::kSuccess);
      if (result != error::kSuccess) break;
      names.emplace_back(name, chars);
    }
    return names;
  }
  static std::vector<test::HiveValue> Values(RegistryKey key) {
    std::vector<test::HiveValue> values;
    for (uint32_t index = 0; index < 100000; ++index) {
      std::vector<char16_t> name(platform::kMaxValueNameChars + 1);
      uint32_t chars = static_cast<uint32_t>(name.size());
      uint32_t bytes = 0;
      uint32_t result = Reg().EnumValue(key, index, name.data(), &chars, nullptr, nullptr, &bytes);
      if (result == error::kNoMoreItems) break;
      EXPECT_EQ(result, error::kSuccess);
      if (result != error::kSuccess) break;
      std::vector<uint8_t> data(bytes);
      uint32_t type = 0;
      chars = static_cast<uint32_t>(name.size());
      result = Reg().EnumValue(key, index, name.data(), &chars, &type, data.data(), &bytes);
      EXPECT_EQ(result, error::kSuccess);
      values.push_back({Text(name.data(), chars), type, data});
    }
    return values;
  }
  static Text String(RegistryKey key, const Text& subKey, const Text& name) {
    return ReadRegistryString(key, subKey, name);
  }

  platform::fake::ScopedFake fake_;
  std::vector<RegistryKey> opened_;
};

HiveKey RunTree() {
  HiveKey root;
  HiveKey& run = root.Key(u"Microsoft\\Windows\\CurrentVersion\\Run");
  run.SetString(u"Zed", u"C:\\Zed\\zed.exe");
  run.SetString(u"Alpha", u"%WISP_HIVE%\\alpha.exe", reg_type::kExpandString);
  run.SetDword(u"Number", 0x12345678);
  run.SetValue(u"Unterminated", reg_type::kString, test::Utf16Bytes(u"abc"));
  run.SetValue(u"Multi", reg_type::kMultiString, test::Utf16Bytes(std::u16string(u"a\0bc\0", 5), 1));
  run.SetValue(u"Blob", reg_type::kBinary, {1, 2, 3, 4, 5, 6});
  run.SetValue(u"Empty", reg_type::kBinary, {});
  run.SetString(u"", u"default");
  root.Key(u"Microsoft\\Windows\\CurrentVersion\\RunOnce");
  return root;
}

TEST_F(HiveTest, ValuesReadAsTheRegistryReturnsThem) {
  fake_->SetEnvironmentVariable(u"WISP_HIVE", u"C:\\Hive");
  const RegistryKey root = LoadOrFail(WriteHive(RunTree()));
  EXPECT_EQ(root.value & 3, 3u) << "hive handles are tagged apart from real and fake ones";
  const Text run = u"microsoft\\WINDOWS\\CurrentVersion\\run";
  EXPECT_EQ(String(root, run, u"zed"), u"C:\\Zed\\zed.exe");
  EXPECT_EQ(String(root, run, u"Alpha"), u"%WISP_HIVE%\\alpha.exe") << "kept unexpanded";
  EXPECT_EQ(String(root, u"\\" + run + u"\\", u""), u"default") << "empty components skipped";
  EXPECT_EQ(ReadRegistryDword(root, run, u"NUMBER", 0), 0x12345678u);

  struct Case {
    const char* label;
    Text name;
    uint32_t flags;
    uint32_t capacity;
    uint32_t result;
    uint32_t size;
    std::vector<uint8_t> data;
  } const cases[] = {
      {"expanded", u"Alpha", reg_flag::kTypeString, 200, error::kSuccess, 36,
       test::Utf16Bytes(u"C:\\Hive\\alpha.exe", 1)},
      {"unterminated gets its nul", u"Unterminated", reg_flag::kTypeString, 200, error::kSuccess,
       8, test::Utf16Bytes(u"abc", 1)},
      {"multi-string", u"Multi", reg_flag::kTypeMultiString, 200, error::kSuccess, 12,
       test::Utf16Bytes(std::u16string(u"a\0bc\0", 5), 1)},
      {"one byte short", u"Zed", reg_flag::kTypeString, 29, error::kMoreData, 30, {}},
      {"string is not a dword", u"Zed", reg_flag::kTypeDword, 200, error::kUnsupportedType, 200, {}},
      {"binary of six bytes as RRF_RT_DWORD", u"Blob",
       reg_flag::kTypeDword | reg_flag::kTypeBinary, 200, 1629, 200, {}},
      {"empty binary", u"Empty", reg_flag::kTypeAny, 200, error::kSuccess, 0, {}},
      {"missing value", u"Nope", reg_flag::kTypeAny, 200, error::kFileNotFound, 200, {}},
      {"expand type without noexpand", u"Alpha", reg_flag::kTypeExpandString, 200,
       error::kInvalidParameter, 200, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> buffer(c.capacity, 0xCD);
    uint32_t size = c.capacity;
    EXPECT_EQ(Reg().GetValue(root, run, c.name, c.flags, nullptr, buffer.data(), &size), c.result);
    EXPECT_EQ(size, c.size);
    if (c.result == error::kSuccess) {
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), c.data);
    }
  }
  uint32_t size = 0;
  EXPECT_EQ(Reg().GetValue(root, run + u"\\Missing", u"Zed", reg_flag::kTypeAny, nullptr,
                           nullptr, &size),
            error::kFileNotFound);
}

TEST_F(HiveTest, EnumerationFollowsTheListsOfTheHive) {
  HiveKey tree = RunTree();
  for (const char16_t* name : {u"Zulu", u"alpha", u"Mike", u"bravo"}) tree.Key(name);
  HiveWriteOptions options;
  options.sortSubkeys = false;
  const RegistryKey root = LoadOrFail(WriteHive(tree, options));
  EXPECT_EQ(SubKeyNames(root),
            (std::vector<Text>{u"Microsoft", u"Zulu", u"alpha", u"Mike", u"bravo"}));

  const RegistryKey run = Open(root, u"Microsoft\\Windows\\CurrentVersion\\Run");
  const std::vector<test::HiveValue> values = Values(run);
  const std::vector<test::HiveValue>& written =
      tree.Key(u"Microsoft\\Windows\\CurrentVersion\\Run").values;
  ASSERT_EQ(values.size(), written.size());
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(ToUtf8(written[i].name));
    EXPECT_EQ(values[i].name, written[i].name);
    EXPECT_EQ(values[i].type, written[i].type);
    EXPECT_EQ(values[i].data, written[i].data) << "stored bytes, no terminator added";
  }
  EXPECT_TRUE(SubKeyNames(run).empty());
}

TEST_F(HiveTest, EnumerationCapacitiesAndHandleErrors) {
  const RegistryKey root = LoadOrFail(WriteHive(RunTree()));
  const RegistryKey run = Open(root, u"Microsoft\\Windows\\CurrentVersion\\Run");
  char16_t name[16] = {};
  uint32_t chars = 4;  // "Zed" and its NUL
  uint8_t data[64];
  uint32_t bytes = 30;
  uint32_t type = 0;
  EXPECT_EQ(Reg().EnumValue(run, 0, name, &chars, &type, data, &bytes), error::kSuccess);
  EXPECT_EQ(Text(name, chars), u"Zed");
  EXPECT_EQ(type, reg_type::kString);
  chars = 3;
  EXPECT_EQ(Reg().EnumValue(run, 0, name, &chars, nullptr, nullptr, nullptr), error::kMoreData);
  chars = 8;
  bytes = 29;
  EXPECT_EQ(Reg().EnumValue(run, 0, name, &chars, nullptr, data, &bytes), error::kMoreData);
  EXPECT_EQ(bytes, 30u);
  chars = 8;
  EXPECT_EQ(Reg().EnumValue(run, 8, name, &chars, nullptr, nullptr, nullptr), error::kNoMoreItems);
  chars = 10;
  EXPECT_EQ(Reg().EnumKey(root, 0, name, &chars), error::kSuccess);
  EXPECT_EQ(Text(name, chars), u"Microsoft");
  chars = 9;
  EXPECT_EQ(Reg().EnumKey(root, 0, name, &chars), error::kMoreData);
  chars = 10;
  EXPECT_EQ(Reg().EnumKey(root, 1, name, &chars), error::kNoMoreItems);

  RegistryKey missing;
  EXPECT_EQ(Reg().OpenKey(root, u"Microsoft\\Nothing", platform::key_access::kRead, &missing),
            error::kFileNotFound);
  EXPECT_FALSE(missing);

  // A closed hive key is an invalid handle everywhere, and closing it again fails.
  RegistryKey closed;
  ASSERT_EQ(Reg().OpenKey(root, u"Microsoft", platform::key_access::kRead, &closed),
            error::kSuccess);
  ASSERT_EQ(Reg().CloseKey(closed), error::kSuccess);
  chars = 8;
  bytes = 0;
  EXPECT_EQ(Reg().EnumKey(closed, 0, name, &chars), error::kInvalidHandle);
  EXPECT_EQ(Reg().EnumValue(closed, 0, name, &chars, nullptr, nullptr, &bytes),
            error::kInvalidHandle);
  EXPECT_EQ(Reg().GetValue(closed, u"", u"x", reg_flag::kTypeAny, nullptr, nullptr, &bytes),
            error::kInvalidHandle);
  EXPECT_EQ(Reg().OpenKey(closed, u"", platform::key_access::kRead, &missing),
            error::kInvalidHandle);
  EXPECT_EQ(Reg().CloseKey(closed), error::kInvalidHandle);
}

TEST_F(HiveTest, OtherKeysStillReachTheRegistryBelow) {
  fake_->SetRegistryString(platform::kLocalMachine, u"Software\\Wisp", u"Live", u"yes");
  const RegistryKey root = LoadOrFail(WriteHive(RunTree()));
  EXPECT_EQ(String(platform::kLocalMachine, u"Software\\Wisp", u"Live"), u"yes");
  RegistryKey live;
  ASSERT_EQ(Reg().OpenKey(platform::kLocalMachine, u"Software", platform::key_access::kRead, &live),
            error::kSuccess);
  EXPECT_NE(live.value & 3, 3u);
  EXPECT_EQ(SubKeyNames(live), std::vector<Text>{u"Wisp"});
  EXPECT_EQ(Reg().CloseKey(live), error::kSuccess);
  EXPECT_EQ(fake_->OpenRegistryKeyCount(), 0u);
  EXPECT_EQ(String(root, u"Microsoft\\Windows\\CurrentVersion\\Run", u"Zed"), u"C:\\Zed\\zed.exe");
  EnsureHiveRegistry();  // a second call keeps the one layer
  EXPECT_EQ(String(root, u"Microsoft\\Windows\\CurrentVersion\\Run", u"Zed"), u"C:\\Zed\\zed.exe");
}

TEST_F(HiveTest, TheImageLivesUntilItsLastKeyIsClosed) {
  RegistryKey root;
  ASSERT_EQ(LoadHiveImage(WriteHive(RunTree()), &root), error::kSuccess);
  RegistryKey run;
  ASSERT_EQ(Reg().OpenKey(root, u"Microsoft\\Windows\\CurrentVersion\\Run",
                          platform::key_access::kRead, &run),
            error::kSuccess);
  ASSERT_EQ(Reg().CloseKey(root), error::kSuccess);
  EXPECT_EQ(OpenHiveKeyCount(), 1u);
  EXPECT_EQ(String(run, u"", u"Zed"), u"C:\\Zed\\zed.exe");
  EXPECT_EQ(Reg().CloseKey(run), error::kSuccess);
  EXPECT_EQ(OpenHiveKeyCount(), 0u);
}

// --- Subkey list kinds, names, big data ---

struct ListCase {
  const char* label;
  HiveListKind kind;
  HiveListKind riLeaf;
  bool compressed;
};

class HiveListTest : public HiveTest, public testing::WithParamInterface<ListCase> {};

TEST_P(HiveListTest, EverySubkeyIsFoundAndListedInOrder) {
  HiveKey tree;
  const std::vector<Text> names = {u"Services", u"alpha", u"Zeta", u"Caf\u00e9",
                                   u"\u041a\u043b\u044e\u0447", u"\u03b1\u03b2\u03b3", u"x.y z",
                                   u"Gamma/Slash"};
  HiveKey& parent = tree.Key(u"Parent");
  for (size_t i = 0; i < names.size(); ++i) parent.Key(names[i]).SetDword(u"Index", static_cast<uint32_t>(i));
  HiveWriteOptions options;
  options.subkeyList = GetParam().kind;
  options.riLeafKind = GetParam().riLeaf;
  options.riLeafSize = 3;
  options.compressedNames = GetParam().compressed;
  options.sortSubkeys = false;
  const RegistryKey root = LoadOrFail(WriteHive(tree, options));
  const RegistryKey key = Open(root, u"PARENT");
  EXPECT_EQ(SubKeyNames(key), names);
  const std::vector<Text> otherCase = {u"SERVICES", u"ALPHA", u"zeta", u"CAF\u00c9",
                                       u"\u041a\u041b\u042e\u0427", u"\u0391\u0392\u0393",
                                       u"X.Y Z", u"gamma/slash"};
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(ToUtf8(names[i]));
    EXPECT_EQ(ReadRegistryDword(key, otherCase[i], u"index", 99), i);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HiveListTest,
    testing::Values(ListCase{"lh", HiveListKind::Lh, HiveListKind::Lh, true},
                    ListCase{"lf", HiveListKind::Lf, HiveListKind::Lh, true},
                    ListCase{"li", HiveListKind::Li, HiveListKind::Lh, true},
                    ListCase{"ri_of_lh", HiveListKind::Ri, HiveListKind::Lh, true},
                    ListCase{"ri_of_lf", HiveListKind::Ri, HiveListKind::Lf, true},
                    ListCase{"ri_of_li", HiveListKind::Ri, HiveListKind::Li, true},
                    ListCase{"lh_utf16_names", HiveListKind::Lh, HiveListKind::Lh, false},
                    ListCase{"ri_utf16_names", HiveListKind::Ri, HiveListKind::Li, false}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.label); });

TEST_F(HiveTest, LargeDataIsAssembledWhole) {
  struct Case {
    const char* label;
    uint32_t minorVersion;
    size_t bytes;
  } const cases[] = {
      {"one segment exactly", 5, test::kBigDataSegmentBytes},
      {"one byte over a segment", 5, test::kBigDataSegmentBytes + 1},
      {"several segments", 5, 100000},
      {"version 1.3 keeps it in one cell", 3, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> data(c.bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    HiveKey tree;
    tree.Key(u"Big").SetValue(u"Data", reg_type::kBinary, data);
    HiveWriteOptions options;
    options.minorVersion = c.minorVersion;
    options.subkeyList = HiveListKind::Lf;
    const RegistryKey root = LoadOrFail(WriteHive(tree, options));
    std::vector<uint8_t> read(c.bytes + 16);
    auto size = static_cast<uint32_t>(read.size());
    ASSERT_EQ(Reg().GetValue(root, u"Big", u"Data", reg_flag::kTypeBinary, nullptr, read.data(),
                             &size),
              error::kSuccess);
    read.resize(size);
    EXPECT_TRUE(read == data);
    const RegistryKey big = Open(root, u"Big");
    const std::vector<test::HiveValue> values = Values(big);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(values[0].data == data);
  }
}

TEST_F(HiveTest, DirtyHiveIsReadAsItWasLastSaved) {
  HiveWriteOptions options;
  options.dirty = true;
  std::vector<uint8_t> image = WriteHive(RunTree(), options);
  EXPECT_NE(ReadLe32(image, 4), ReadLe32(image, 8));
  std::unique_ptr<HiveFile> parsed = HiveFile::Parse(image);
  ASSERT_NE(parsed, nullptr);
  EXPECT_TRUE(parsed->dirty());
  EXPECT_FALSE(HiveFile::Parse(WriteHive(RunTree()))->dirty());
  const RegistryKey root = LoadOrFail(std::move(image));
  EXPECT_EQ(String(root, u"Microsoft\\Windows\\CurrentVersion\\Run", u"Zed"), u"C:\\Zed\\zed.exe");
}

// --- Files ---

TEST_F(HiveTest, FilesAreReadThroughThePlatform) {
  const std::vector<uint8_t> image = WriteHive(RunTree());
  fake_->SetFileContents(u"D:\\Windows\\System32\\config\\SOFTWARE", image);
  fake_->SetFileContents(u"D:\\Windows\\System32\\config\\notes.txt", test::Utf8Bytes(u"not a hive"));
  fake_->SetDriveType(u'D', platform::DriveType::Fixed);
  struct Case {
    const char* label;
    Text path;
    uint32_t result;
  } const cases[] = {
      {"a hive", u"D:\\Windows\\System32\\config\\SOFTWARE", error::kSuccess},
      {"a missing file", u"D:\\Windows\\System32\\config\\SYSTEM", error::kFileNotFound},
      {"a missing folder", u"D:\\Windows\\System32\\nothing\\SYSTEM", error::kPathNotFound},
      {"a folder", u"D:\\Windows\\System32\\config", error::kAccessDenied},
      {"not a hive", u"D:\\Windows\\System32\\config\\notes.txt", kBadDatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegistryKey root;
    EXPECT_EQ(LoadHiveFile(c.path, &root), c.result);
    EXPECT_EQ(static_cast<bool>(root), c.result == error::kSuccess);
    if (root) {
      EXPECT_EQ(String(root, u"Microsoft\\Windows\\CurrentVersion\\Run", u"Zed"), u"C:\\Zed\\zed.exe");
      EXPECT_EQ(Reg().CloseKey(root), error::kSuccess);
    }
  }
}

// --- Damaged and hostile images ---

uint32_t RootCell(const std::vector<uint8_t>& image) { return ReadLe32(image, 0x24); }

struct DamageCase {
  const char* label;
  void (*damage)(std::vector<uint8_t>& image);
};

class HiveDamageTest : public HiveTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(HiveDamageTest, IsNotAWellFormedHive) {
  std::vector<uint8_t> image = WriteHive(RunTree());
  GetParam().damage(image);
  RegistryKey root;
  EXPECT_EQ(Load(image, &root), kBadDatabase);
  EXPECT_FALSE(root);
}

const DamageCase kDamageCases[] = {
    {"empty", [](std::vector<uint8_t>& i) { i.clear(); }},
    {"base block only half there", [](std::vector<uint8_t>& i) { i.resize(2048); }},
    {"truncated hive bins", [](std::vector<uint8_t>& i) { i.resize(i.size() - 4096); }},
    {"signature", [](std::vector<uint8_t>& i) { i[0] = 'R'; }},
    {"major version", [](std::vector<uint8_t>& i) { WriteLe32(i, 0x14, 2); }},
    {"a log file", [](std::vector<uint8_t>& i) { WriteLe32(i, 0x1C, 1); }},
    {"hive bins size not whole bins", [](std::vector<uint8_t>& i) { WriteLe32(i, 0x28, 100); }},
    {"hive bins size zero", [](std::vector<uint8_t>& i) { WriteLe32(i, 0x28, 0); }},
    {"hbin signature", [](std::vector<uint8_t>& i) { i[kBins] = 'x'; }},
    {"hbin offset field", [](std::vector<uint8_t>& i) { WriteLe32(i, kBins + 4, 4096); }},
    {"hbin larger than the hive", [](std::vector<uint8_t>& i) { WriteLe32(i, kBins + 8, 0x10000000); }},
    {"root outside the hive bins", [](std::vector<uint8_t>& i) { WriteLe32(i, 0x24, 0x7FFFFFF8); }},
    {"root far past the end", [](std::vector<uint8_t>& i) { WriteLe32(i, 0x24, 0xFFFFFFF8); }},
    {"root misaligned", [](std::vector<uint8_t>& i) { WriteLe32(i, 0x24, RootCell(i) + 4); }},
    {"root in a bin header", [](std::vector<uint8_t>& i) { WriteLe32(i, 0x24, 8); }},
    {"root cell free", [](std::vector<uint8_t>& i) {
       WriteLe32(i, kBins + RootCell(i), 0x58);
     }},
    {"root cell oversized", [](std::vector<uint8_t>& i) {
       WriteLe32(i, kBins + RootCell(i), 0x80000008);
     }},
    {"root cell size INT_MIN", [](std::vector<uint8_t>& i) {
       WriteLe32(i, kBins + RootCell(i), 0x80000000);
     }},
    {"root cell too small for a key", [](std::vector<uint8_t>& i) {
       WriteLe32(i, kBins + RootCell(i), static_cast<uint32_t>(-16));
     }},
    {"root is no key node", [](std::vector<uint8_t>& i) { i[kBins + RootCell(i) + 4] = 'v'; }},
    {"root name longer than its cell", [](std::vector<uint8_t>& i) {
       i[kBins + RootCell(i) + 0x4C] = 0xFF;
       i[kBins + RootCell(i) + 0x4D] = 0xFF;
     }},
};

INSTANTIATE_TEST_SUITE_P(Damage, HiveDamageTest, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                           std::string name;
                           for (const char* c = info.param.label; *c != 0; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A hive of a root with subkeys A, B, C (li list, so entries are plain offsets).
class HostileHiveTest : public HiveTest {
 protected:
  void SetUp() override {
    HiveKey tree;
    for (const char16_t* name : {u"A", u"B", u"C"}) tree.Key(name).SetString(u"v", name);
    tree.Key(u"A").SetString(u"w", u"second");
    HiveWriteOptions options;
    options.subkeyList = HiveListKind::Li;
    image_ = WriteHive(tree, options);
    root_ = kBins + RootCell(image_);
    list_ = kBins + ReadLe32(image_, root_ + kNkSubkeyList);
  }
  uint32_t Child(size_t index) const { return ReadLe32(image_, list_ + 8 + 4 * index); }
  std::vector<Text> RootSubKeys() {
    const RegistryKey root = LoadOrFail(image_);
    return SubKeyNames(root);
  }

  std::vector<uint8_t> image_;
  uint32_t root_ = 0;  // file offsets
  uint32_t list_ = 0;
};

TEST_F(HostileHiveTest, SubkeyEntriesOutsideTheHiveReadAsAbsent) {
  WriteLe32(image_, list_ + 8, 0x7FFFFFF8);  // A: past the end
  WriteLe32(image_, list_ + 12, Child(1) + 4);  // B: misaligned
  EXPECT_EQ(RootSubKeys(), std::vector<Text>{u"C"});
}

TEST_F(HostileHiveTest, AKeyListingItselfOrItsParentIsNotFollowed) {
  // The list of A names the root, A itself and B; none has A as its parent.
  const uint32_t a = kBins + Child(0);
  WriteLe32(image_, a + kNkSubkeyCount, 3);
  WriteLe32(image_, a + kNkSubkeyList, ReadLe32(image_, root_ + kNkSubkeyList));
  WriteLe32(image_, list_ + 8, RootCell(image_));
  WriteLe32(image_, list_ + 12, Child(0));
  const RegistryKey root = LoadOrFail(image_);
  EXPECT_EQ(SubKeyNames(root), std::vector<Text>{u"C"}) << "the root lists no key it is not parent of";
}

TEST_F(HostileHiveTest, ARiIndexNamingItselfEndsAndLeavesAreReadOnce) {
  // Turn the root's list into an ri index of three entries: itself, a leaf, the same leaf again.
  const uint32_t leafSize = static_cast<uint32_t>(-static_cast<int32_t>(ReadLe32(image_, list_)));
  ASSERT_GE(leafSize, 24u);
  std::vector<uint8_t> leaf(image_.begin() + list_ + 4, image_.begin() + list_ + leafSize);
  // The leaf is copied into the free space at the end of the first bin's cells: find it.
  const uint32_t binEnd = kBins + ReadLe32(image_, kBins + 8);
  uint32_t at = kBins + 32;
  while (at < binEnd && static_cast<int32_t>(ReadLe32(image_, at)) < 0)
    at += static_cast<uint32_t>(-static_cast<int32_t>(ReadLe32(image_, at)));
  ASSERT_LT(at + leafSize, binEnd) << "room for the copied leaf";
  WriteLe32(image_, at, static_cast<uint32_t>(-static_cast<int32_t>(leafSize)));
  std::memcpy(&image_[at + 4], leaf.data(), leaf.size());
  const uint32_t leafCell = at - kBins;
  const uint32_t listCell = list_ - kBins;
  image_[list_ + 4] = 'r';
  image_[list_ + 5] = 'i';
  WriteLe32(image_, list_ + 8, listCell);
  WriteLe32(image_, list_ + 12, leafCell);
  WriteLe32(image_, list_ + 16, leafCell);
  WriteLe32(image_, root_ + kNkSubkeyCount, 6);  // room for the leaf twice
  EXPECT_EQ(RootSubKeys(), (std::vector<Text>{u"A", u"B", u"C"}));
}

TEST_F(HostileHiveTest, ACountBeyondTheListIsCutToTheList) {
  WriteLe32(image_, root_ + kNkSubkeyCount, 0xFFFFFFFF);
  image_[list_ + 6] = 0xFF;  // the li list claims 65535 entries
  image_[list_ + 7] = 0xFF;
  EXPECT_EQ(RootSubKeys(), (std::vector<Text>{u"A", u"B", u"C"}));
}

TEST_F(HostileHiveTest, DamagedValuesReadAsAbsent) {
  const uint32_t a = kBins + Child(0);
  const uint32_t values = kBins + ReadLe32(image_, a + kNkValueList);
  const uint32_t first = kBins + ReadLe32(image_, values + 4);
  const uint32_t second = kBins + ReadLe32(image_, values + 8);
  WriteLe32(image_, first + 0x08, 0x00100000);  // "v": data size far beyond its cell
  WriteLe32(image_, second + 0x08, 0x80000008);  // "w": inline data of more than four bytes
  const RegistryKey root = LoadOrFail(image_);
  EXPECT_TRUE(Values(Open(root, u"A")).empty());
  EXPECT_EQ(String(root, u"A", u"v"), u"");
  EXPECT_EQ(String(root, u"B", u"v"), u"B");
  // A value list pointing outside the hive: B has no values.
  WriteLe32(image_, kBins + Child(1) + kNkValueList, 0x7FFFFFF0);
  const RegistryKey again = LoadOrFail(image_);
  EXPECT_TRUE(Values(Open(again, u"B")).empty());
}

// A root whose only value "Data" holds three segments of big data; the offsets below are file
// offsets of its value record, its "db" record and the db's segment list.
class HostileBigDataTest : public HiveTest {
 protected:
  static constexpr size_t kBytes = 2 * test::kBigDataSegmentBytes + 100;
  void SetUp() override {
    HiveKey tree;
    tree.SetValue(u"Data", reg_type::kBinary, std::vector<uint8_t>(kBytes, 0x5A));
    tree.SetString(u"Other", u"still here");
    image_ = WriteHive(tree);
    const uint32_t root = kBins + RootCell(image_);
    const uint32_t list = kBins + ReadLe32(image_, root + kNkValueList);
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t record = kBins + ReadLe32(image_, list + 4 + 4 * i);
      if (image_[record + 0x18] == 'D') value_ = record;  // the first letter of its name
    }
    ASSERT_NE(value_, 0u);
    db_ = kBins + ReadLe32(image_, value_ + 0x0C);
    ASSERT_EQ(image_[db_ + 4], 'd');
    ASSERT_EQ(image_[db_ + 5], 'b');
    segments_ = kBins + ReadLe32(image_, db_ + 8);
  }
  std::vector<uint8_t> image_;
  uint32_t value_ = 0;
  uint32_t db_ = 0;
  uint32_t segments_ = 0;
};

TEST_F(HostileBigDataTest, OneSegmentNamedOverAndOverGivesNoHugeValue) {
  // The second segment's cell becomes the segment list, naming the first segment 4086 times:
  // some 66 MB of data claimed from a file of a few dozen KB.
  const uint32_t first = ReadLe32(image_, segments_ + 4);
  const uint32_t second = kBins + ReadLe32(image_, segments_ + 8);
  const uint32_t entries = test::kBigDataSegmentBytes / 4 - 1;
  for (uint32_t i = 0; i < entries; ++i) WriteLe32(image_, second + 4 + 4 * i, first);
  WriteLe32(image_, db_ + 8, second - kBins);
  image_[db_ + 6] = static_cast<uint8_t>(entries & 0xFF);
  image_[db_ + 7] = static_cast<uint8_t>(entries >> 8);
  WriteLe32(image_, value_ + 0x08, entries * test::kBigDataSegmentBytes);
  ASSERT_GT(entries * test::kBigDataSegmentBytes, image_.size() * 100);

  const RegistryKey root = LoadOrFail(image_);
  const std::vector<test::HiveValue> values = Values(root);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, u"Other");
  uint32_t bytes = 0;
  EXPECT_EQ(Reg().GetValue(root, u"", u"Data", reg_flag::kTypeAny, nullptr, nullptr, &bytes),
            error::kFileNotFound);
}

TEST_F(HostileBigDataTest, FewerSegmentsThanTheSizeNeedsReadAsAbsent) {
  image_[db_ + 6] = 2;
  image_[db_ + 7] = 0;
  const RegistryKey root = LoadOrFail(image_);
  ASSERT_EQ(Values(root).size(), 1u);
}

// A segment that is missing, short, or the segment list itself: every segment is looked at
// before the value is listed, so the damaged value is left out (and counted) as other damaged
// records are, and the enumeration goes on to the values after it.
TEST_F(HostileBigDataTest, ADamagedSegmentLeavesOutOnlyItsValue) {
  const struct {
    const char* label;
    uint32_t segment;  // what the third entry of the segment list becomes
  } cases[] = {
      {"outside the hive", 0x7FFFFFF8},
      {"the segment list itself", segments_ - kBins},
      {"the value record", value_ - kBins},
      {"inside the first segment", ReadLe32(image_, segments_ + 4) + 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> image = image_;
    WriteLe32(image, segments_ + 4 + 4 * 2, c.segment);
    const RegistryKey root = LoadOrFail(image);
    const std::vector<test::HiveValue> values = Values(root);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, u"Other");
    std::vector<uint8_t> data(kBytes);
    uint32_t bytes = static_cast<uint32_t>(data.size());
    EXPECT_EQ(Reg().GetValue(root, u"", u"Data", reg_flag::kTypeAny, nullptr, data.data(), &bytes),
              error::kFileNotFound);
    EXPECT_EQ(String(root, u"", u"Other"), u"still here");
    EXPECT_EQ(HiveDamageCount(root), 1u);
  }
}

// --- Counting what the reader leaves out ---

// A SOFTWARE-like tree: Run with two string values and a value of big data, and a sibling.
std::vector<uint8_t> DamageTree() {
  HiveKey tree;
  HiveKey& run = tree.Key(u"Microsoft\\Windows\\CurrentVersion\\Run");
  run.SetString(u"A", u"C:\\a.exe");
  run.SetString(u"B", u"C:\\b.exe");
  run.SetValue(u"Big", reg_type::kBinary, std::vector<uint8_t>(3 * test::kBigDataSegmentBytes, 1));
  tree.Key(u"Microsoft\\Other").SetString(u"C", u"c");
  return WriteHive(tree);
}

// The file offset of the value record `index` of the key whose cell is at `key`.
uint32_t ValueRecord(const std::vector<uint8_t>& image, size_t key, uint32_t index) {
  const uint32_t list = kBins + ReadLe32(image, key + test::kKeyCellValueList);
  return kBins + ReadLe32(image, list + 4 + 4 * index);
}

struct CountCase {
  const char* label;
  void (*damage)(std::vector<uint8_t>& image);
  size_t damaged;
};

class HiveDamageCountTest : public HiveTest, public testing::WithParamInterface<CountCase> {};

TEST_P(HiveDamageCountTest, EachSkippedRecordIsCounted) {
  std::vector<uint8_t> image = DamageTree();
  GetParam().damage(image);
  const RegistryKey root = LoadOrFail(image);
  EXPECT_EQ(HiveDamageCount(root), GetParam().damaged);
  EXPECT_EQ(HiveDamageCount(root), GetParam().damaged) << "the same on every walk";
  EXPECT_EQ(String(root, u"Microsoft\\Other", u"C"), u"c") << "read on past the damage";
}

const CountCase kCountCases[] = {
    {"whole", [](std::vector<uint8_t>&) {}, 0},
    {"Run key cell of size 0",
     [](std::vector<uint8_t>& i) { WriteLe32(i, test::FindKeyCell(i, "Run"), 0); }, 1},
    {"value list out of range",
     [](std::vector<uint8_t>& i) {
       WriteLe32(i, test::FindKeyCell(i, "Run") + test::kKeyCellValueList, 0x7FFFFFF0);
     },
     1},
    {"value data out of range",
     [](std::vector<uint8_t>& i) {
       WriteLe32(i, ValueRecord(i, test::FindKeyCell(i, "Run"), 0) + 0x0C, 0x7FFFFFF0);
     },
     1},
    {"two values damaged",
     [](std::vector<uint8_t>& i) {
       const size_t run = test::FindKeyCell(i, "Run");
       WriteLe32(i, ValueRecord(i, run, 0) + 0x0C, 0x7FFFFFF0);
       i[ValueRecord(i, run, 1) + 4] = 'x';  // no "vk" record
     },
     2},
    {"value list shorter than its count",
     [](std::vector<uint8_t>& i) {
       WriteLe32(i, test::FindKeyCell(i, "Run") + test::kKeyCellValueCount, 1000);
     },
     1},
    {"subkey list that leads back to the key",
     [](std::vector<uint8_t>& i) {
       // Run's list becomes its parent's, which names Run itself.
       const size_t run = test::FindKeyCell(i, "Run");
       const size_t parent = test::FindKeyCell(i, "CurrentVersion");
       WriteLe32(i, run + test::kKeyCellSubkeyCount, 1);
       WriteLe32(i, run + test::kKeyCellSubkeyList, ReadLe32(i, parent + test::kKeyCellSubkeyList));
     },
     1},
    {"subkeys counted without a list",
     [](std::vector<uint8_t>& i) {
       const size_t other = test::FindKeyCell(i, "Other");
       WriteLe32(i, other + test::kKeyCellSubkeyCount, 2);
       WriteLe32(i, other + test::kKeyCellSubkeyList, 0xFFFFFFFF);
     },
     1},
    {"big data with a bad segment count",
     [](std::vector<uint8_t>& i) {
       const size_t run = test::FindKeyCell(i, "Run");
       for (uint32_t v = 0; v < 3; ++v) {
         const uint32_t record = ValueRecord(i, run, v);
         if (i[record + 0x18] != 'B') continue;  // the first letter of its name
         const uint32_t db = kBins + ReadLe32(i, record + 0x0C);
         i[db + 6] = 1;  // one segment for three segments' worth
         i[db + 7] = 0;
       }
     },
     1},
};

INSTANTIATE_TEST_SUITE_P(Damage, HiveDamageCountTest, testing::ValuesIn(kCountCases),
                         [](const testing::TestParamInfo<CountCase>& info) {
                           std::string name;
                           for (const char* c = info.param.label; *c != 0; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// --- Records that share a cell ---

// A Run key whose first value holds 40 KB of text, then 200 short values and a last one; the
// cases make records share cells the way no whole hive does, so that a small file would
// describe far more data than it holds.
class SharedCellsTest : public HiveTest {
 protected:
  static constexpr uint32_t kShort = 200;
  void SetUp() override {
    HiveKey tree;
    HiveKey& run = tree.Key(u"Microsoft\\Windows\\CurrentVersion\\Run");
    run.SetString(u"First", Text(20000, u'x'));
    for (uint32_t i = 0; i < kShort; ++i)
      run.SetString(Ascii("v" + std::to_string(i)), u"C:\\v.exe");
    run.SetString(u"Last", u"C:\\last.exe");
    HiveKey& services = tree.Key(u"Services");
    services.Key(u"One").SetString(u"ImagePath", u"C:\\one.exe");
    services.Key(u"Two").SetString(u"ImagePath", u"C:\\two.exe");
    services.Key(u"\u00e9cole").SetString(u"ImagePath", u"C:\\ecole.exe");
    services.Key(u"Zcole").SetString(u"ImagePath", u"C:\\zcole.exe");
    HiveWriteOptions options;
    options.subkeyList = HiveListKind::Li;
    image_ = WriteHive(tree, options);
    run_ = test::FindKeyCell(image_, "Run");
    ASSERT_NE(run_, 0u);
  }
  uint32_t Record(uint32_t index) const { return ValueRecordOf(image_, run_, index); }
  static uint32_t ValueRecordOf(const std::vector<uint8_t>& image, size_t key, uint32_t index) {
    const uint32_t list = kBins + ReadLe32(image, key + test::kKeyCellValueList);
    return kBins + ReadLe32(image, list + 4 + 4 * index);
  }
  // Every value of the Run key as the program reads it, and the bytes of their data.
  size_t ListedBytes(RegistryKey root, std::vector<Text>* names) {
    size_t bytes = 0;
    for (const test::HiveValue& value :
         Values(Open(root, u"Microsoft\\Windows\\CurrentVersion\\Run"))) {
      names->push_back(value.name);
      bytes += value.data.size();
    }
    return bytes;
  }

  std::vector<uint8_t> image_;
  size_t run_ = 0;
};

TEST_F(SharedCellsTest, RecordsThatShareACellAreLeftOutAndCounted) {
  const uint32_t first = Record(0);
  struct Case {
    const char* label;
    void (*share)(std::vector<uint8_t>& image, size_t run, uint32_t first);
    size_t damaged;
    std::vector<Text> listed;  // besides First and Last
  };
  const Case cases[] = {
      {"200 values pointing at the data of the first",
       [](std::vector<uint8_t>& image, size_t run, uint32_t first) {
         for (uint32_t i = 1; i <= kShort; ++i) {
           const uint32_t record = ValueRecordOf(image, run, i);
           WriteLe32(image, record + 0x08, ReadLe32(image, first + 0x08));
           WriteLe32(image, record + 0x0C, ReadLe32(image, first + 0x0C));
         }
       },
       kShort, {}},
      {"the first value record listed 200 times",
       [](std::vector<uint8_t>& image, size_t run, uint32_t first) {
         const uint32_t list = kBins + ReadLe32(image, run + test::kKeyCellValueList);
         for (uint32_t i = 1; i <= kShort; ++i) WriteLe32(image, list + 4 + 4 * i, first - kBins);
       },
       kShort, {}},
      {"data that is the value record of another",
       [](std::vector<uint8_t>& image, size_t run, uint32_t) {
         const uint32_t victim = ValueRecordOf(image, run, 2);
         const uint32_t thief = ValueRecordOf(image, run, 3);
         WriteLe32(image, thief + 0x08, 16);
         WriteLe32(image, thief + 0x0C, victim - kBins);
       },
       1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> image = image_;
    c.share(image, run_, first);
    const RegistryKey root = LoadOrFail(image);
    std::vector<Text> names;
    const size_t bytes = ListedBytes(root, &names);
    EXPECT_LE(bytes, image.size()) << "no more data than the file holds";
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.front(), u"First");
    EXPECT_EQ(names.back(), u"Last") << "the values after the shared ones are listed";
    EXPECT_EQ(HiveDamageCount(root), c.damaged);
    // The Run-key reader over it holds no more text than the file.
    EntryList list;
    const PathVariables offline{true, u"D:\\Windows", u"D:\\", u""};
    ReadRunKey(root, {}, u"Microsoft\\Windows\\CurrentVersion\\Run", EntrySource::HklmRun, u"",
               offline, list);
    size_t commandChars = 0;
    for (const EntryPtr& entry : list.entries) commandChars += entry->command.size();
    EXPECT_LE(commandChars * 2, image.size());
    EXPECT_TRUE(list.errors.empty());
  }
}

// A key named over and over in its parent's list, or two keys of one name, are listed once; a
// cell made up inside the data of a value (a size field written there) is no cell.
TEST_F(SharedCellsTest, AKeyNamedTwiceAndACellInsideDataAreNotRead) {
  {
    std::vector<uint8_t> image = image_;
    const size_t services = test::FindKeyCell(image, "Services");
    const uint32_t list = kBins + ReadLe32(image, services + test::kKeyCellSubkeyList);
    // The li list, sorted: One, Two, Zcole, \u00e9cole. Two becomes One again.
    WriteLe32(image, list + 8 + 4, ReadLe32(image, list + 8));
    const RegistryKey root = LoadOrFail(image);
    EXPECT_EQ(SubKeyNames(Open(root, u"Services")),
              (std::vector<Text>{u"One", u"Zcole", u"\u00e9cole"}));
    EXPECT_EQ(HiveDamageCount(root), 1u);
  }
  {
    // Two keys whose names differ only in case: a look-up by name finds the first, so each
    // later one would read the first one's values again. Two becomes "ONE" and Zcole
    // "\u00c9COLE".
    std::vector<uint8_t> image = image_;
    const size_t two = test::FindKeyCell(image, "Two");
    std::memcpy(&image[two + 0x50], "ONE", 3);
    const size_t zcole = test::FindKeyCell(image, "Zcole");
    std::memcpy(&image[zcole + 0x50], "\xC9" "COLE", 5);
    const RegistryKey root = LoadOrFail(image);
    // The list is sorted as written: One, Two, Zcole, \u00e9cole; the first of a name stays.
    EXPECT_EQ(SubKeyNames(Open(root, u"Services")), (std::vector<Text>{u"One", u"\u00c9COLE"}));
    EXPECT_EQ(HiveDamageCount(root), 2u);
    EXPECT_EQ(String(root, u"Services\\ONE", u"ImagePath"), u"C:\\one.exe");
  }
  {
    std::vector<uint8_t> image = image_;
    // Inside First's data: a cell header claiming 4 KB, and the last value's data pointed there.
    const uint32_t first = Record(0);
    const uint32_t data = kBins + ReadLe32(image, first + 0x0C);
    const uint32_t forged = data + 4 + 64;
    WriteLe32(image, forged, static_cast<uint32_t>(-4096));
    const uint32_t last = Record(kShort + 1);
    WriteLe32(image, last + 0x08, 4000);
    WriteLe32(image, last + 0x0C, forged - kBins);
    const RegistryKey root = LoadOrFail(image);
    std::vector<Text> names;
    ListedBytes(root, &names);
    EXPECT_EQ(names.size(), kShort + 1) << "Last is left out";
    EXPECT_EQ(String(root, u"Microsoft\\Windows\\CurrentVersion\\Run", u"Last"), u"");
    EXPECT_EQ(HiveDamageCount(root), 1u);
  }
}

// The Run key of a hostile hive as the program reads it: its entries' names, and the number of
// characters of text they hold.
struct RunRead {
  std::vector<Text> names;
  size_t chars = 0;
  std::vector<Text> errors;
};
RunRead ReadHostileRun(RegistryKey root) {
  EntryList list;
  const PathVariables offline{true, u"D:\\Windows", u"D:\\", u""};
  ReadRunKey(root, {}, test::kHostileRunKey, EntrySource::HklmRun, u"", offline, list);
  RunRead read;
  for (const EntryPtr& entry : list.entries) {
    read.names.push_back(entry->name);
    read.chars += entry->command.size() + entry->programPath.size() + entry->arguments.size() +
                  entry->targetPath.size();
  }
  read.errors = list.errors;
  return read;
}

// 800 value records that all point at one data cell of 256 KB: read naively, 200 MB of text
// from a file of some 300 KB. The first record keeps the data; the others are left out and
// counted, and the value after them is read.
TEST_F(HiveTest, ValuesThatShareOneDataCellGiveItsTextOnce) {
  const std::vector<uint8_t> image = test::SharedDataHive(800, 256 * 1024);
  const RegistryKey root = LoadOrFail(image);
  const RunRead read = ReadHostileRun(root);
  EXPECT_EQ(read.names, (std::vector<Text>{u"First", u"Last"}));
  EXPECT_LE(read.chars * 2, 4 * image.size()) << "the text of the entries is bounded by the file";
  EXPECT_TRUE(read.errors.empty());
  EXPECT_EQ(HiveDamageCount(root), 800u);
}

// A segment list that names itself as a segment: that one value is left out and counted; the
// values after it are listed.
TEST_F(HiveTest, OneDamagedBigDataRecordLeavesTheRestOfTheRunKey) {
  const RegistryKey root = LoadOrFail(test::SelfNamingSegmentsHive());
  const RunRead read = ReadHostileRun(root);
  EXPECT_EQ(read.names, (std::vector<Text>{u"A", u"Z"}));
  EXPECT_TRUE(read.errors.empty()) << ToUtf8(read.errors[0]);
  EXPECT_EQ(HiveDamageCount(root), 1u);
}

// A damaged or missing last bin: the bins before it are read, and how much is not is known.
TEST_F(HiveTest, ADamagedLastBinIsReadUpToIt) {
  uint32_t lastBinBytes = 0;
  std::vector<uint8_t> whole = test::DamagedLastBinHive(&lastBinBytes);
  const size_t lastBin = whole.size() - lastBinBytes;
  whole[lastBin] = 'h';  // undone: the hive as written
  ASSERT_GT(lastBin, kBins);
  ASSERT_LT(test::FindKeyCell(whole, "Run"), lastBin) << "the Run key lies before the last bin";
  struct Case {
    const char* label;
    void (*damage)(std::vector<uint8_t>& image, size_t lastBin);
  } const cases[] = {
      {"signature", [](std::vector<uint8_t>& i, size_t at) { i[at] = 'x'; }},
      {"offset field", [](std::vector<uint8_t>& i, size_t at) { WriteLe32(i, at + 4, 0); }},
      {"size beyond the bins", [](std::vector<uint8_t>& i, size_t at) {
         WriteLe32(i, at + 8, 0x100000);
       }},
      {"size zero", [](std::vector<uint8_t>& i, size_t at) { WriteLe32(i, at + 8, 0); }},
      {"file cut inside it", [](std::vector<uint8_t>& i, size_t at) { i.resize(at + 100); }},
      {"file cut before it", [](std::vector<uint8_t>& i, size_t at) { i.resize(at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> image = whole;
    c.damage(image, lastBin);
    const RegistryKey root = LoadOrFail(image);
    EXPECT_EQ(HiveUnreadBinBytes(root), lastBinBytes);
    EXPECT_EQ(ReadHostileRun(root).names, (std::vector<Text>{u"A", u"Z"}));
    EXPECT_GE(HiveDamageCount(root), 1u) << "the filler value lay in the lost bin";
  }
  const RegistryKey intact = LoadOrFail(whole);
  EXPECT_EQ(HiveUnreadBinBytes(intact), 0u);
  EXPECT_EQ(HiveDamageCount(intact), 0u);
}

// A damaged bin between sound ones is stepped over: the values whose data lie in the bins
// after it are read.
TEST_F(HiveTest, ADamagedBinBetweenSoundOnesIsSteppedOver) {
  uint32_t damagedBytes = 0;
  const std::vector<uint8_t> image = test::DamagedMiddleBinHive(&damagedBytes);
  const RegistryKey root = LoadOrFail(image);
  EXPECT_EQ(HiveUnreadBinBytes(root), damagedBytes);
  EXPECT_EQ(ReadHostileRun(root).names, (std::vector<Text>{u"A", u"Late", u"Z"}));
  EXPECT_EQ(String(root, test::kHostileRunKey, u"Late"), u"C:\\late.exe");
  EXPECT_EQ(HiveDamageCount(root), 1u) << "the filler, whose data lay in the damaged bin";
}

// Keys that all point at one long value list cost the walk no more than the size of the
// hive: no whole hive shares lists, so the walk stops once it has read more entries than fit.
TEST_F(HiveTest, ListsSharedByManyKeysAreCountedInTimeBoundByTheHive) {
  HiveKey tree;
  HiveKey& many = tree.Key(u"Many");
  for (int v = 0; v < 2000; ++v) many.SetDword(Ascii("v" + std::to_string(v)), v);
  for (int k = 0; k < 400; ++k) tree.Key(Ascii("k" + std::to_string(k))).SetDword(u"x", 1);
  std::vector<uint8_t> image = WriteHive(tree);
  const size_t manyCell = test::FindKeyCell(image, "Many");
  const uint32_t list = ReadLe32(image, manyCell + test::kKeyCellValueList);
  for (int k = 0; k < 400; ++k) {
    const size_t key = test::FindKeyCell(image, "k" + std::to_string(k));
    ASSERT_NE(key, 0u);
    WriteLe32(image, key + test::kKeyCellValueCount, 2000);
    WriteLe32(image, key + test::kKeyCellValueList, list);
  }
  ASSERT_GT(400u * 2000u, image.size() / 4) << "more entries than a whole hive of this size holds";
  const RegistryKey root = LoadOrFail(image);
  // The first key the walk meets keeps the list; each of the other 400 has its list left out.
  EXPECT_EQ(HiveDamageCount(root), 400u) << "every entry is well-formed; the sharing is the damage";
  size_t listed = Values(Open(root, u"Many")).size();
  for (int k = 0; k < 400; ++k) listed += Values(Open(root, Ascii("k" + std::to_string(k)))).size();
  EXPECT_EQ(listed, 2000u) << "the 2000 values are listed once, under one key";
}

TEST_F(HiveTest, DeepTreesAreWalkedWithoutRecursion) {
  HiveKey tree;
  Text path;
  for (int depth = 0; depth < 512; ++depth) path += (depth == 0 ? u"" : u"\\") + Text(u"k");
  tree.Key(path).SetString(u"leaf", u"deep");
  const RegistryKey root = LoadOrFail(WriteHive(tree));
  EXPECT_EQ(String(root, path, u"leaf"), u"deep");
  EXPECT_EQ(String(root, path + u"\\k", u"leaf"), u"");
}

// --- Threads ---

TEST_F(HiveTest, TwoThreadsReadOneHiveAtOnce) {
  HiveKey tree;
  for (int i = 0; i < 50; ++i) {
    HiveKey& service = tree.Key(u"Services\\S" + Ascii(std::to_string(i)));
    service.SetDword(u"Start", static_cast<uint32_t>(i));
    service.SetString(u"ImagePath", u"C:\\s.exe");
  }
  const RegistryKey root = LoadOrFail(WriteHive(tree));
  std::atomic<int> failures{0};
  auto reader = [&] {
    for (int round = 0; round < 40; ++round) {
      platform::UniqueRegistryKey services;
      if (Reg().OpenKey(root, u"Services", platform::key_access::kRead, services.put()) != 0) {
        ++failures;
        continue;
      }
      const std::vector<Text> names = SubKeyNames(services.get());
      if (names.size() != 50) ++failures;
      for (const Text& name : names) {
        platform::UniqueRegistryKey service;
        if (Reg().OpenKey(services.get(), name, platform::key_access::kRead, service.put()) != 0) {
          ++failures;
          continue;
        }
        if (ReadRegistryDword(service.get(), u"", u"Start", 999) !=
            std::stoul(ToUtf8(name.substr(1))))
          ++failures;
      }
    }
  };
  std::thread first(reader), second(reader);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
}

// --- The startup readers over a loaded hive ---

// Windows runs a Run value padded far beyond 16383 characters; offline it is read as well,
// and one too long to read is listed by its size.
TEST_F(HiveTest, LongOfflineRunValuesAreListed) {
  fake_->SetDriveType(u'D', platform::DriveType::Fixed);
  fake_->AddFile(u"D:\\Tools\\tool.exe");
  HiveKey software;
  HiveKey& run = software.Key(u"Microsoft\\Windows\\CurrentVersion\\Run");
  const Text padded = u"C:\\Tools\\tool.exe" + Text(17000, u' ') + u"-x";
  run.SetString(u"Padded", padded);
  run.SetValue(u"Huge", reg_type::kString, std::vector<uint8_t>(1024 * 1024 + 2, 'a'));
  OfflineTarget target;
  target.windowsFolder = u"D:\\Windows";
  target.installRoot = u"D:\\";
  ASSERT_EQ(LoadHiveImage(WriteHive(software), target.softwareHive.put()), error::kSuccess);

  EntryList runs;
  ReadOfflineMachineRunKeys(target, runs);
  EXPECT_TRUE(runs.errors.empty());
  ASSERT_EQ(runs.entries.size(), 2u);
  EXPECT_EQ(runs.entries[0]->name, u"Padded");
  EXPECT_EQ(runs.entries[0]->command, padded);
  EXPECT_EQ(runs.entries[0]->targetPath, u"D:\\Tools\\tool.exe");
  EXPECT_EQ(runs.entries[1]->name, u"Huge");
  EXPECT_EQ(runs.entries[1]->command, u"(value too long: 1048578 bytes)");
  EXPECT_EQ(OpenHiveKeyCount(), 1u) << "only the root stays open";
}

TEST_F(HiveTest, OfflineRunKeysAndServicesReadFromWrittenHives) {
  fake_->SetDriveType(u'D', platform::DriveType::Fixed);
  fake_->AddFile(u"D:\\Vendor\\m.exe");
  fake_->AddFile(u"D:\\Program Files\\Tool\\tool.exe");

  HiveKey software;
  software.Key(u"Microsoft\\Windows\\CurrentVersion\\Run").SetString(u"Machine", u"C:\\Vendor\\m.exe");
  software.Key(u"WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce")
      .SetString(u"Legacy", u"C:\\Vendor\\old.exe");
  HiveKey system;
  system.Key(u"Select").SetDword(u"Current", 2);
  HiveKey& tool = system.Key(u"ControlSet002\\Services\\WispTool");
  tool.SetDword(u"Type", 0x10).SetDword(u"Start", 2);
  tool.SetString(u"ImagePath", u"\"C:\\Program Files\\Tool\\tool.exe\" /run", reg_type::kExpandString);
  tool.SetString(u"DisplayName", u"Wisp Tool");
  system.Key(u"ControlSet002\\Services\\Manual").SetDword(u"Type", 0x10).SetDword(u"Start", 3);
  system.Key(u"ControlSet001\\Services\\OldSet").SetDword(u"Type", 0x10).SetDword(u"Start", 2);
  fake_->SetFileContents(u"D:\\Windows\\System32\\config\\SOFTWARE", WriteHive(software));
  fake_->SetFileContents(u"D:\\Windows\\System32\\config\\SYSTEM", WriteHive(system));

  OfflineTarget target;
  target.windowsFolder = u"D:\\Windows";
  target.installRoot = u"D:\\";
  const Text config = u"D:\\Windows\\System32\\config\\";
  ASSERT_EQ(LoadHiveFile(config + u"SOFTWARE", target.softwareHive.put()), 0u);
  ASSERT_EQ(LoadHiveFile(config + u"SYSTEM", target.systemHive.put()), 0u);

  EntryList runs;
  ReadOfflineMachineRunKeys(target, runs);  // the target has no users
  EXPECT_TRUE(runs.errors.empty());
  ASSERT_EQ(runs.entries.size(), 2u);
  EXPECT_EQ(runs.entries[0]->source, EntrySource::HklmRun);
  EXPECT_EQ(runs.entries[0]->name, u"Machine");
  EXPECT_EQ(runs.entries[0]->targetPath, u"D:\\Vendor\\m.exe");
  EXPECT_EQ(runs.entries[0]->fileState, FileState::Present);
  EXPECT_EQ(runs.entries[1]->source, EntrySource::HklmRunOnce32);
  EXPECT_EQ(runs.entries[1]->fileState, FileState::Missing);

  EntryList services;
  ReadOfflineServices(services, target);
  EXPECT_TRUE(services.errors.empty());
  ASSERT_EQ(services.entries.size(), 1u);
  EXPECT_EQ(services.entries[0]->name, u"Wisp Tool");
  EXPECT_EQ(services.entries[0]->location, u"WispTool");
  EXPECT_EQ(services.entries[0]->targetPath, u"D:\\Program Files\\Tool\\tool.exe");
  EXPECT_EQ(OpenHiveKeyCount(), 2u) << "the readers closed every key they opened";
  // The fixture closes the two roots and checks each close.
  opened_ = {target.softwareHive.release(), target.systemHive.release()};
}

}  // namespace
}  // namespace wisp::offline
