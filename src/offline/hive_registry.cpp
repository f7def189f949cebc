#include "offline/hive_registry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "offline/hive_damage.h"
#include "offline/hive_file.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/registry_value_rules.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"

namespace wisp::offline {

namespace {

namespace error = platform::error;
namespace reg_flag = platform::reg_flag;
namespace reg_type = platform::reg_type;
using platform::RegistryKey;

// Hives are at most 2 GiB; one byte more tells a longer file.
constexpr uint32_t kMaxHiveBytes = 0x80000000u;

// An open key of a loaded hive: the hive it belongs to (shared by every open key of that hive,
// so the image lives until the last one is closed) and its lists, read once at opening.
struct HiveKeyState {
  std::shared_ptr<const HiveFile> hive;
  HiveCell cell = 0;
  std::vector<HiveCell> subkeys;
  std::vector<HiveCell> values;
  // The subkeys by upper-cased name, built at the first look-up of a large key, so that
  // opening each of its subkeys by name does not read every name again. Not usable when a
  // name is not ASCII (those are compared through the system instead). The names are ASCII,
  // so they are kept one byte a character, one after another in a single pool: the index of
  // a key of 62,000 class identifiers costs 3 MB, not the 8 MB of a string per name.
  struct IndexEntry {
    uint32_t offset;    // of the name in `indexNames`
    uint32_t length;
    uint32_t position;  // in `subkeys`: of two equal names the first wins, as in a scan
    HiveCell cell;
  };
  mutable std::once_flag indexed;
  mutable std::string indexNames;
  mutable std::vector<IndexEntry> index;
  mutable bool indexUsable = false;

  std::string_view IndexedName(const IndexEntry& entry) const {
    return std::string_view(indexNames).substr(entry.offset, entry.length);
  }
};
using HiveKeyRef = std::shared_ptr<const HiveKeyState>;

HiveKeyRef MakeKey(std::shared_ptr<const HiveFile> hive, HiveCell cell) {
  auto key = std::make_shared<HiveKeyState>();
  key->subkeys = hive->SubKeys(cell);
  key->values = hive->Values(cell);
  key->cell = cell;
  key->hive = std::move(hive);
  return key;
}

// The open hive keys of the process, shared by every layer. Handles end in binary 11: the
// system's and the fake's key handles are multiples of 4, and the predefined roots are
// 0x8000000x, which the counter skips.
class HandleTable {
 public:
  uintptr_t Add(HiveKeyRef key) {
    std::lock_guard lock(mutex_);
    uintptr_t handle = 0;
    do {
      handle = static_cast<uintptr_t>(next_++ << 2) | 3;
    } while ((handle & ~static_cast<uintptr_t>(0xF)) == 0x80000000u);
    keys_.emplace(handle, std::move(key));
    return handle;
  }
  HiveKeyRef Find(uintptr_t handle) const {
    if ((handle & 3) != 3) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = keys_.find(handle);
    return it == keys_.end() ? nullptr : it->second;
  }
  bool Remove(uintptr_t handle) {
    HiveKeyRef removed;  // released after the lock: it may free a whole hive image
    std::lock_guard lock(mutex_);
    auto it = keys_.find(handle);
    if (it == keys_.end()) return false;
    removed = std::move(it->second);
    keys_.erase(it);
    return true;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return keys_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uintptr_t, HiveKeyRef> keys_;
  uint64_t next_ = 1;
};

// Never destroyed: keys may still be closed while the process ends.
HandleTable& Handles() {
  static HandleTable* table = new HandleTable;
  return *table;
}

// Names of one length compared ignoring case: ASCII directly, anything else through the
// system's ordinal comparison (the names of large keys, CLSID and Services, are ASCII).
bool SameName(TextView a, TextView b) {
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 0x80 || y >= 0x80) return EqualsIgnoreCase(a.substr(i), b.substr(i));
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 0x20);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 0x20);
    if (x != y) return false;
  }
  return true;
}

// The subkey of `list` (subkeys of one key) named `name`, ignoring case.
[[nodiscard]] bool FindSubKey(const HiveFile& hive, const std::vector<HiveCell>& list,
                              TextView name, HiveCell* found) {
  Text candidate;
  for (HiveCell cell : list) {
    if (!hive.KeyNameOfLength(cell, name.size(), &candidate)) continue;
    if (SameName(candidate, name)) {
      *found = cell;
      return true;
    }
  }
  return false;
}

[[nodiscard]] bool FindValue(const HiveFile& hive, const std::vector<HiveCell>& list, TextView name,
                             HiveCell* found) {
  HiveValueInfo info;
  for (HiveCell cell : list) {
    if (hive.ValueNameLength(cell) != name.size() || !hive.ValueInfo(cell, &info)) continue;
    if (SameName(info.name, name)) {
      *found = cell;
      return true;
    }
  }
  return false;
}

constexpr size_t kIndexedSubkeys = 64;

// `name` with its ASCII letters upper-cased; false when it holds any other character.
[[nodiscard]] bool UpperAsciiName(TextView name, std::string* upper) {
  upper->clear();
  for (char16_t c : name) {
    if (c >= 0x80) return false;
    *upper += static_cast<char>(UpperAscii(c));
  }
  return true;
}

void BuildIndex(const HiveKeyState& key) {
  size_t nameBytes = 0;
  for (const HiveCell cell : key.subkeys) nameBytes += key.hive->KeyNameLength(cell);
  key.indexNames.reserve(nameBytes);
  key.index.reserve(key.subkeys.size());
  Text name;
  std::string upper;
  for (uint32_t i = 0; i < key.subkeys.size(); ++i) {
    const HiveCell cell = key.subkeys[i];
    if (!key.hive->KeyName(cell, &name)) continue;  // a scan skips it as well
    if (!UpperAsciiName(name, &upper)) {
      key.index = {};
      key.indexNames = {};
      return;
    }
    key.index.push_back({static_cast<uint32_t>(key.indexNames.size()),
                         static_cast<uint32_t>(upper.size()), i, cell});
    key.indexNames += upper;
  }
  std::sort(key.index.begin(), key.index.end(), [&key](const auto& a, const auto& b) {
    const std::string_view left = key.IndexedName(a), right = key.IndexedName(b);
    return left != right ? left < right : a.position < b.position;
  });
  key.indexUsable = true;
}

// FindSubKey over the subkeys of an open key: through its index when it has one.
[[nodiscard]] bool FindOpenSubKey(const HiveKeyState& key, TextView name, HiveCell* found) {
  std::string upper;
  if (key.subkeys.size() < kIndexedSubkeys || !UpperAsciiName(name, &upper))
    return FindSubKey(*key.hive, key.subkeys, name, found);
  std::call_once(key.indexed, [&key] { BuildIndex(key); });
  if (!key.indexUsable) return FindSubKey(*key.hive, key.subkeys, name, found);
  const std::string_view wanted = upper;
  const auto it = std::lower_bound(key.index.begin(), key.index.end(), wanted,
                                   [&key](const HiveKeyState::IndexEntry& entry,
                                          std::string_view name) {
                                     return key.IndexedName(entry) < name;
                                   });
  if (it == key.index.end() || key.IndexedName(*it) != wanted) return false;
  *found = it->cell;
  return true;
}

// The key that `subKey` names below `key`: components split at '\', empty ones skipped, as
// the other registries of the program resolve them.
[[nodiscard]] bool Resolve(const HiveKeyState& key, TextView subKey, HiveCell* result) {
  const HiveFile& hive = *key.hive;
  HiveCell current = key.cell;
  const std::vector<HiveCell>* children = &key.subkeys;  // the open key's, read at opening
  std::vector<HiveCell> read;
  size_t start = 0;
  while (start <= subKey.size()) {
    size_t end = subKey.find(u'\\', start);
    if (end == TextView::npos) end = subKey.size();
    const TextView part = subKey.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (children == &key.subkeys) {
      if (!FindOpenSubKey(key, part, &current)) return false;
      children = nullptr;
      continue;
    }
    if (children == nullptr) {
      read = hive.SubKeys(current);
      children = &read;
    }
    if (!FindSubKey(hive, *children, part, &current)) return false;
    children = nullptr;
  }
  *result = current;
  return true;
}

// REG_EXPAND_SZ data expanded from the process environment, as RegGetValueW does it.
[[nodiscard]] bool ExpandData(std::vector<uint8_t>* data) {
  Text expanded;
  if (!ExpandEnvironment(platform::StringOfData(*data), &expanded)) return false;
  *data = platform::DataOfString(expanded);
  return true;
}

// Answers for the keys of loaded hives; every other key goes to the registry below.
class HiveRegistry final : public platform::Registry {
 public:
  explicit HiveRegistry(platform::Registry* below) : below_(below) {}
  platform::Registry* below() const { return below_; }

  uint32_t GetValue(RegistryKey key, const std::u16string& subKey,
                    const std::u16string& valueName, uint32_t flags, uint32_t* type, void* data,
                    uint32_t* dataBytes) override {
    const HiveKeyRef open = Handles().Find(key.value);
    if (!open) {
      return below_ != nullptr
                 ? below_->GetValue(key, subKey, valueName, flags, type, data, dataBytes)
                 : error::kInvalidHandle;
    }
    const uint32_t typeFlags = flags & reg_flag::kTypeAny;
    if (data != nullptr && dataBytes == nullptr) return error::kInvalidParameter;
    // Asking for unexpanded REG_EXPAND_SZ only makes sense together with RRF_NOEXPAND.
    const bool noExpand = (flags & reg_flag::kNoExpand) != 0;
    if ((typeFlags & reg_flag::kTypeExpandString) != 0 && !noExpand &&
        typeFlags != reg_flag::kTypeAny)
      return error::kInvalidParameter;

    const HiveFile& hive = *open->hive;
    HiveCell keyCell = open->cell;
    if (!Resolve(*open, subKey, &keyCell)) return error::kFileNotFound;
    std::vector<HiveCell> read;
    if (keyCell != open->cell) read = hive.Values(keyCell);
    const std::vector<HiveCell>& values = keyCell == open->cell ? open->values : read;
    HiveCell valueCell = 0;
    HiveValueInfo info;
    std::vector<uint8_t> bytes;
    if (!FindValue(hive, values, valueName, &valueCell) || !hive.ValueInfo(valueCell, &info) ||
        !hive.ValueData(valueCell, &bytes))
      return error::kFileNotFound;

    uint32_t valueType = info.type;
    if (valueType == reg_type::kExpandString && !noExpand) {
      if (!ExpandData(&bytes)) return error::kInvalidParameter;
      valueType = reg_type::kString;
    }
    return platform::CompleteGetValue(valueType, std::move(bytes), typeFlags, type, data,
                                      dataBytes);
  }

  uint32_t OpenKey(RegistryKey key, const std::u16string& subKey, uint32_t access,
                   RegistryKey* result) override {
    const HiveKeyRef open = Handles().Find(key.value);
    if (!open) {
      return below_ != nullptr ? below_->OpenKey(key, subKey, access, result)
                               : error::kInvalidHandle;
    }
    HiveCell cell = open->cell;
    if (!Resolve(*open, subKey, &cell)) return error::kFileNotFound;
    result->value = Handles().Add(MakeKey(open->hive, cell));
    return error::kSuccess;
  }

  uint32_t EnumValue(RegistryKey key, uint32_t index, char16_t* name, uint32_t* nameChars,
                     uint32_t* type, uint8_t* data, uint32_t* dataBytes) override {
    const HiveKeyRef open = Handles().Find(key.value);
    if (!open) {
      return below_ != nullptr
                 ? below_->EnumValue(key, index, name, nameChars, type, data, dataBytes)
                 : error::kInvalidHandle;
    }
    if (index >= open->values.size()) return error::kNoMoreItems;
    const HiveFile& hive = *open->hive;
    HiveValueInfo info;
    if (!hive.ValueInfo(open->values[index], &info)) return error::kNoMoreItems;
    const uint32_t size = info.dataBytes;
    if (const uint32_t room =
            platform::CheckEnumValueRoom(info.name.size(), nameChars, size, data, dataBytes);
        room != error::kSuccess)
      return room;
    if (const uint32_t copied = platform::CopyEnumName(info.name, name, nameChars);
        copied != error::kSuccess)
      return copied;
    if (type != nullptr) *type = info.type;
    if (data != nullptr && size > 0) {
      // A segment found damaged only now: the value cannot be read, and saying success with
      // the caller's buffer unwritten would hand back whatever it held.
      std::vector<uint8_t> bytes;
      if (!hive.ValueData(open->values[index], &bytes) || bytes.size() != size)
        return kBadDatabase;
      std::memcpy(data, bytes.data(), size);
    }
    if (dataBytes != nullptr) *dataBytes = size;
    return error::kSuccess;
  }

  uint32_t EnumKey(RegistryKey key, uint32_t index, char16_t* name, uint32_t* nameChars) override {
    const HiveKeyRef open = Handles().Find(key.value);
    if (!open) {
      return below_ != nullptr ? below_->EnumKey(key, index, name, nameChars)
                               : error::kInvalidHandle;
    }
    if (index >= open->subkeys.size()) return error::kNoMoreItems;
    Text childName;
    if (!open->hive->KeyName(open->subkeys[index], &childName)) return error::kNoMoreItems;
    return platform::CopyEnumName(childName, name, nameChars);
  }

  uint32_t CloseKey(RegistryKey key) override {
    if ((key.value & 3) == 3 && Handles().Remove(key.value)) return error::kSuccess;
    return below_ != nullptr ? below_->CloseKey(key) : error::kInvalidHandle;
  }

  uint32_t QueryKeyLastWriteTime(RegistryKey key, uint64_t* fileTime) override {
    const HiveKeyRef open = Handles().Find(key.value);
    if (!open) {
      return below_ != nullptr ? below_->QueryKeyLastWriteTime(key, fileTime)
                               : error::kInvalidHandle;
    }
    return open->hive->KeyLastWriteTime(open->cell, fileTime) ? error::kSuccess
                                                              : error::kFileNotFound;
  }

 private:
  platform::Registry* below_;  // not owned; the registry of the services the layer was put on
};

}  // namespace

void EnsureHiveRegistry() {
  static std::mutex mutex;
  // Never destroyed, as the services that point at them may outlive any owner.
  static auto* layers = new std::vector<std::unique_ptr<HiveRegistry>>;
  std::lock_guard lock(mutex);
  platform::Services services = platform::Current();
  HiveRegistry* layer = nullptr;
  for (const std::unique_ptr<HiveRegistry>& existing : *layers) {
    if (existing.get() == services.registry) return;
    if (existing->below() == services.registry) layer = existing.get();
  }
  if (layer == nullptr) {
    layers->push_back(std::make_unique<HiveRegistry>(services.registry));
    layer = layers->back().get();
  }
  services.registry = layer;
  platform::Install(services);
}

namespace {

uint32_t LoadImage(HiveImage image, platform::RegistryKey* root) {
  EnsureHiveRegistry();
  std::shared_ptr<const HiveFile> hive = HiveFile::Parse(std::move(image));
  if (!hive) return kBadDatabase;
  const HiveCell rootCell = hive->root();
  root->value = Handles().Add(MakeKey(std::move(hive), rootCell));
  return error::kSuccess;
}

}  // namespace

uint32_t LoadHiveImage(std::vector<uint8_t> image, platform::RegistryKey* root) {
  return LoadImage(HiveImage(std::move(image)), root);
}

uint32_t LoadHiveFile(const Text& path, platform::RegistryKey* root) {
  EnsureHiveRegistry();
  std::unique_ptr<platform::FileView> view;
  if (platform::Files().MapFileReadOnly(path, &view) == error::kSuccess) {
    if (view->size() > kMaxHiveBytes) return kBadDatabase;
    return LoadImage(HiveImage(std::move(view)), root);
  }
  // A file that cannot be mapped (another program has it open for writing, so it cannot be
  // held against writers) is read into a copy, as far as its sharing allows.
  std::vector<uint8_t> image;
  if (const uint32_t read = platform::Files().ReadFileBytes(path, kMaxHiveBytes + 1, &image);
      read != error::kSuccess)
    return read;
  if (image.size() > kMaxHiveBytes) return kBadDatabase;
  return LoadImage(HiveImage(std::move(image)), root);
}

size_t OpenHiveKeyCount() { return Handles().Count(); }

size_t HiveDamageCount(platform::RegistryKey key) {
  const HiveKeyRef open = Handles().Find(key.value);
  return open ? CountDamagedRecords(*open->hive) : 0;
}

uint32_t HiveUnreadBinBytes(platform::RegistryKey key) {
  const HiveKeyRef open = Handles().Find(key.value);
  return open ? open->hive->unreadBinBytes() : 0;
}

}  // namespace wisp::offline
