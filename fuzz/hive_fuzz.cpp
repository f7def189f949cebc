// libFuzzer target for the hive reader: any bytes are parsed as a hive image, and every key and
// value reachable from the root is read through the registry calls the program uses, within a
// bound on keys and depth (a hostile hive may describe a tree far larger than itself). Besides
// surviving, the reader must never give a value larger than the file, the two ways of reading a
// value must agree, and closing the root must leave no key of the hive open. Walked through the
// reader itself, every key is listed by one parent once and every listed value can be read,
// and all their data together is no larger than the file, nor are the commands of the Run
// entries (the memory bound: no cell serves two records). The Run-key reader
// reads the root as a Run key: every string value, however long, becomes one entry unless the
// key fails with an error. The reader of Windows' own switch reads it as a StartupApproved key:
// every approval it keeps is at most as long as the file and says "off" only for REG_BINARY data
// of at least four bytes whose first has bit 0 set. The count of damaged records is the same on every walk and no larger
// than the records the image can hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "offline/hive_file.h"
#include "offline/hive_registry.h"
#include "platform/system_text.h"
#include "support/fake/fake_system.h"
#include "startup/run_keys.h"
#include "startup/startup_approvals.h"

namespace {

namespace platform = wisp::platform;

constexpr int kMaxDepth = 16;
constexpr int kMaxKeys = 2000;

// A broken property is a finding, as a crash is.
void Check(bool property) {
  if (!property) __builtin_trap();
}

void Walk(platform::RegistryKey key, int depth, int* keys, size_t fileSize) {
  platform::Registry& registry = platform::Reg();
  std::vector<char16_t> name(platform::kMaxValueNameChars + 1);
  std::vector<uint8_t> data(4096);
  struct Enumerated {
    std::u16string name;
    uint32_t type;
    uint32_t bytes;
  };
  std::vector<Enumerated> enumerated;
  // A value the enumeration could not give may share a name with one it gave, and a lookup by
  // that name may find it first: then no lookup is compared.
  bool everyValueEnumerated = true;
  for (uint32_t index = 0; index < 512; ++index) {
    uint32_t chars = static_cast<uint32_t>(name.size());
    uint32_t bytes = static_cast<uint32_t>(data.size());
    uint32_t type = 0;
    const uint32_t result =
        registry.EnumValue(key, index, name.data(), &chars, &type, data.data(), &bytes);
    if (result == platform::error::kNoMoreItems) break;
    if (result == platform::error::kMoreData) Check(bytes <= fileSize);
    if (result != platform::error::kSuccess) {
      everyValueEnumerated = false;
      continue;
    }
    Check(bytes <= fileSize);
    enumerated.push_back({std::u16string(name.data(), chars), type, bytes});
    // Both reads run for what they touch: each result is right for some kind of value.
    uint32_t size = static_cast<uint32_t>(data.size());
    (void)registry.GetValue(key, u"", enumerated.back().name, platform::reg_flag::kTypeAny, &type,
                            data.data(), &size);
    size = static_cast<uint32_t>(data.size());
    (void)registry.GetValue(key, u"", enumerated.back().name,
                            platform::reg_flag::kTypeString |
                                platform::reg_flag::kTypeExpandString |
                                platform::reg_flag::kNoExpand,
                            &type, data.data(), &size);
  }
  // Read by name as stored, a value is what the enumeration gave, plus at most the terminator
  // that RegGetValueW adds to strings. Only names that occur once, ignoring case as the lookup
  // does, are compared: a hostile hive may hold two values of one name, and a lookup finds the
  // first.
  for (const Enumerated& value : enumerated) {
    if (!everyValueEnumerated) break;
    size_t sameName = 0;
    for (const Enumerated& other : enumerated)
      sameName += wisp::EqualsIgnoreCase(other.name, value.name);
    if (sameName != 1) continue;
    uint32_t type = 0;
    uint32_t bytes = 0;
    if (registry.GetValue(key, u"", value.name,
                          platform::reg_flag::kTypeAny | platform::reg_flag::kNoExpand, &type,
                          nullptr, &bytes) != platform::error::kSuccess)
      continue;
    Check(type == value.type);
    Check(bytes >= value.bytes && bytes - value.bytes <= 4);
  }
  if (depth >= kMaxDepth) return;
  for (uint32_t index = 0; index < 512 && *keys < kMaxKeys; ++index) {
    uint32_t chars = platform::kMaxKeyNameChars + 1;
    const uint32_t result = registry.EnumKey(key, index, name.data(), &chars);
    if (result == platform::error::kNoMoreItems) break;
    if (result != platform::error::kSuccess) continue;
    platform::RegistryKey child;
    if (registry.OpenKey(key, std::u16string(name.data(), chars), platform::key_access::kRead,
                         &child) != platform::error::kSuccess)
      continue;
    ++*keys;
    Walk(child, depth + 1, keys, fileSize);
    Check(registry.CloseKey(child) == platform::error::kSuccess);
  }
}

// The string values of `key` the enumeration gives whole: an entry for each is what the Run
// reader owes, whatever the length of its data. -1 when the enumeration itself fails.
long StringValues(platform::RegistryKey key) {
  platform::Registry& registry = platform::Reg();
  std::vector<char16_t> name(16384);
  long count = 0;
  for (uint32_t index = 0; index < 100000; ++index) {
    uint32_t chars = static_cast<uint32_t>(name.size());
    uint32_t type = 0;
    uint32_t bytes = 0;
    const uint32_t result =
        registry.EnumValue(key, index, name.data(), &chars, &type, nullptr, &bytes);
    if (result == platform::error::kNoMoreItems) return count;
    if (result != platform::error::kSuccess) return -1;
    if (type == platform::reg_type::kString || type == platform::reg_type::kExpandString) ++count;
  }
  return count;
}

void CheckRunKeyReader(platform::RegistryKey root, size_t fileSize) {
  const long expected = StringValues(root);
  wisp::EntryList list;
  const wisp::PathVariables offline{true, u"D:\\Windows", u"D:\\", u""};
  wisp::ReadRunKey(root, {}, u"", wisp::EntrySource::HklmRun, u"", offline, list);
  if (expected >= 0 && list.errors.empty()) Check(static_cast<long>(list.entries.size()) == expected);
  Check(list.errors.size() <= 1);
  // The commands hold no more text than the file: no two values share their data.
  size_t commandBytes = 0;
  for (const wisp::EntryPtr& entry : list.entries) commandBytes += 2 * entry->command.size();
  Check(commandBytes <= fileSize);
}

// Every key reachable from the root, once each, and every value of each, read through the
// reader itself: their data together is never larger than the file, however the records of a
// hostile image point at each other (no cell serves two records).
void CheckDataBound(const uint8_t* data, size_t size) {
  const std::unique_ptr<wisp::offline::HiveFile> hive =
      wisp::offline::HiveFile::Parse(std::vector<uint8_t>(data, data + size));
  if (!hive) return;
  std::vector<wisp::offline::HiveCell> pending{hive->root()};
  std::unordered_set<wisp::offline::HiveCell> seen{hive->root()};
  size_t total = 0;
  std::vector<uint8_t> bytes;
  while (!pending.empty()) {
    const wisp::offline::HiveCell key = pending.back();
    pending.pop_back();
    for (const wisp::offline::HiveCell child : hive->SubKeys(key)) {
      Check(seen.insert(child).second);  // every key is listed by one parent, once
      pending.push_back(child);
    }
    for (const wisp::offline::HiveCell value : hive->Values(key)) {
      Check(hive->ValueData(value, &bytes));  // a listed value can be read
      total += bytes.size();
      Check(total <= size);
    }
  }
  Check(hive->sharedRecords() <= size / 4 + 1);
}

void CheckApprovalReader(platform::RegistryKey root, size_t fileSize) {
  wisp::ApprovalValues values;
  (void)wisp::ReadApprovalValues(root, u"", &values);
  for (const auto& [name, approval] : values) {
    Check(approval.data.size() <= fileSize);
    Check(approval.data.size() <= approval.dataBytes);
    if (approval.state == wisp::ApprovalState::Disabled) {
      Check(approval.valueType == platform::reg_type::kBinary);
      Check(approval.data.size() >= 4 && (approval.data[0] & 1) != 0);
    }
    if (approval.data.size() < 12) Check(approval.time == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::fake::ScopedFake* fake = new platform::fake::ScopedFake();
  (void)fake;
  platform::RegistryKey root;
  if (wisp::offline::LoadHiveImage(std::vector<uint8_t>(data, data + size), &root) !=
      platform::error::kSuccess)
    return 0;
  int keys = 0;
  Walk(root, 0, &keys, size);
  const size_t damaged = wisp::offline::HiveDamageCount(root);
  Check(damaged == wisp::offline::HiveDamageCount(root));
  Check(damaged <= size / 4 + 1);
  CheckRunKeyReader(root, size);
  CheckApprovalReader(root, size);
  CheckDataBound(data, size);
  Check(platform::Reg().CloseKey(root) == platform::error::kSuccess);
  Check(wisp::offline::OpenHiveKeyCount() == 0);
  return 0;
}
