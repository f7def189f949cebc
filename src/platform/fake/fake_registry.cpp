#include "platform/fake/fake_registry.h"

#include <cstring>
#include <map>
#include <utility>

#include "platform/fake/fake_case.h"
#include "platform/fake/fake_paths.h"
#include "platform/registry_value_rules.h"

namespace wisp::platform::fake {

namespace {

using Text = std::u16string;
using TextView = std::u16string_view;

struct RegistryValue {
  Text name;  // as it was created
  uint32_t type = reg_type::kNone;
  std::vector<uint8_t> data;
};

struct RegistryKeyNode {
  Text name;                          // the last component, as it was created
  std::vector<RegistryValue> values;  // in creation order, as the system enumerates them
  uint32_t openError = 0;             // injected failure of RegOpenKeyExW
  uint32_t enumError = 0;             // injected failure of RegEnumValueW ...
  uint32_t enumErrorIndex = 0;        // ... from this index on

  RegistryValue* Find(TextView valueName) {
    const Text wanted = UpperCase(valueName);
    for (RegistryValue& value : values) {
      if (UpperCase(value.name) == wanted) return &value;
    }
    return nullptr;
  }
  const RegistryValue* Find(TextView valueName) const {
    return const_cast<RegistryKeyNode*>(this)->Find(valueName);
  }
};

// Registry key names may hold '/'; only '\' separates them.
std::vector<Text> SplitKeyPath(TextView path) { return SplitSkippingEmpty(path, u'\\'); }

constexpr uint32_t kKeyDeleted = 1018;  // ERROR_KEY_DELETED

}  // namespace

struct FakeRegistry::State {
  std::map<std::pair<uintptr_t, Text>, RegistryKeyNode> registry;  // (root, upper subkey)
  // Keys opened through OpenKey: handle -> (root, upper subkey).
  std::map<uintptr_t, std::pair<uintptr_t, Text>> openKeys;
  uintptr_t nextKeyHandle = 0x10000;

  static Text KeyPath(TextView subKey) {
    Text key;
    for (const Text& part : SplitKeyPath(subKey)) {
      if (!key.empty()) key += u'\\';
      key += UpperCase(part);
    }
    return key;
  }

  static bool IsRoot(RegistryKey key) { return key == kCurrentUser || key == kLocalMachine; }

  RegistryKeyNode& CreateKey(RegistryKey root, TextView subKey) {
    Text upper;
    registry[{root.value, Text()}];
    for (const Text& part : SplitKeyPath(subKey)) {
      if (!upper.empty()) upper += u'\\';
      upper += UpperCase(part);
      RegistryKeyNode& node = registry[{root.value, upper}];
      if (node.name.empty()) node.name = part;
    }
    return registry[{root.value, upper}];
  }

  // The root and upper-cased path that `key` + `subKey` names: error::kInvalidHandle for a
  // key that is neither a root nor open, kKeyDeleted for an open key that was deleted.
  uint32_t Locate(RegistryKey key, TextView subKey, std::pair<uintptr_t, Text>* where) const {
    Text base;
    uintptr_t root = key.value;
    if (!IsRoot(key)) {
      auto open = openKeys.find(key.value);
      if (open == openKeys.end()) return error::kInvalidHandle;
      root = open->second.first;
      base = open->second.second;
      if (!base.empty() && registry.find(open->second) == registry.end()) return kKeyDeleted;
    }
    Text rest = KeyPath(subKey);
    if (!base.empty() && !rest.empty()) base += u'\\';
    *where = {root, base + rest};
    return error::kSuccess;
  }

  const RegistryKeyNode* FindKey(const std::pair<uintptr_t, Text>& where) const {
    auto it = registry.find(where);
    if (it != registry.end()) return &it->second;
    static const RegistryKeyNode kEmptyRoot;
    return where.second.empty() ? &kEmptyRoot : nullptr;  // the roots always exist
  }

  // The direct subkeys of `where`, in the system's order (sorted by upper-cased name).
  std::vector<const RegistryKeyNode*> SubKeys(const std::pair<uintptr_t, Text>& where) const {
    std::vector<const RegistryKeyNode*> children;
    const Text prefix = where.second.empty() ? Text() : where.second + u'\\';
    for (auto it = registry.lower_bound({where.first, prefix});
         it != registry.end() && it->first.first == where.first; ++it) {
      const Text& path = it->first.second;
      if (path.compare(0, prefix.size(), prefix) != 0) break;
      if (path.size() > prefix.size() && path.find(u'\\', prefix.size()) == Text::npos)
        children.push_back(&it->second);
    }
    return children;
  }
};

FakeRegistry::FakeRegistry(const FakePaths& paths, FakeCallCounts& counts)
    : paths_(paths), counts_(counts), state_(std::make_unique<State>()) {}
FakeRegistry::~FakeRegistry() = default;

// --- Set-up ---

void FakeRegistry::SetRegistryValue(RegistryKey root, const std::u16string& subKey,
                                    const std::u16string& valueName, uint32_t type,
                                    const std::vector<uint8_t>& data) {
  std::lock_guard lock(mutex_);
  if (!State::IsRoot(root)) return;
  RegistryKeyNode& node = state_->CreateKey(root, subKey);
  if (RegistryValue* existing = node.Find(valueName)) {
    existing->type = type;
    existing->data = data;
  } else {
    node.values.push_back(RegistryValue{valueName, type, data});
  }
}

void FakeRegistry::SetRegistryString(RegistryKey root, const std::u16string& subKey,
                                     const std::u16string& valueName, const std::u16string& text,
                                     uint32_t type) {
  SetRegistryValue(root, subKey, valueName, type, DataOfString(text));
}

void FakeRegistry::SetRegistryDword(RegistryKey root, const std::u16string& subKey,
                                    const std::u16string& valueName, uint32_t value) {
  std::vector<uint8_t> data(4);
  std::memcpy(data.data(), &value, 4);
  SetRegistryValue(root, subKey, valueName, reg_type::kDword, data);
}

void FakeRegistry::CreateRegistryKey(RegistryKey root, const std::u16string& subKey) {
  std::lock_guard lock(mutex_);
  if (State::IsRoot(root)) state_->CreateKey(root, subKey);
}

void FakeRegistry::DeleteRegistryKey(RegistryKey root, const std::u16string& subKey) {
  std::lock_guard lock(mutex_);
  Text path = State::KeyPath(subKey);
  if (path.empty()) return;  // a root cannot be deleted
  Text below = path + u'\\';
  auto& registry = state_->registry;
  for (auto it = registry.begin(); it != registry.end();) {
    const auto& [keyRoot, keyPath] = it->first;
    bool inside = keyRoot == root.value &&
                  (keyPath == path || keyPath.compare(0, below.size(), below) == 0);
    it = inside ? registry.erase(it) : std::next(it);
  }
}

void FakeRegistry::SetRegistryKeyFailure(RegistryKey root, const std::u16string& subKey,
                                         uint32_t openError, uint32_t enumError,
                                         uint32_t enumErrorIndex) {
  std::lock_guard lock(mutex_);
  if (!State::IsRoot(root)) return;
  RegistryKeyNode& node = state_->CreateKey(root, subKey);
  node.openError = openError;
  node.enumError = enumError;
  node.enumErrorIndex = enumErrorIndex;
}

// --- Observation ---

size_t FakeRegistry::OpenRegistryKeyCount() const {
  std::lock_guard lock(mutex_);
  return state_->openKeys.size();
}

// --- Registry ---

uint32_t FakeRegistry::GetValue(RegistryKey key, const std::u16string& subKey,
                                const std::u16string& valueName, uint32_t flags, uint32_t* type,
                                void* data, uint32_t* dataBytes) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::RegGetValue);
  uint32_t typeFlags = flags & reg_flag::kTypeAny;
  if (data != nullptr && dataBytes == nullptr) return error::kInvalidParameter;
  // Asking for unexpanded REG_EXPAND_SZ only makes sense together with RRF_NOEXPAND.
  bool noExpand = (flags & reg_flag::kNoExpand) != 0;
  if ((typeFlags & reg_flag::kTypeExpandString) != 0 && !noExpand &&
      typeFlags != reg_flag::kTypeAny)
    return error::kInvalidParameter;
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, subKey, &where); located != error::kSuccess)
    return located;
  const RegistryKeyNode* node = state_->FindKey(where);
  if (node == nullptr) return error::kFileNotFound;
  const RegistryValue* found = node->Find(valueName);
  if (found == nullptr) return error::kFileNotFound;

  uint32_t valueType = found->type;
  std::vector<uint8_t> bytes = found->data;
  if (valueType == reg_type::kExpandString && !noExpand) {
    bytes = DataOfString(paths_.Expand(StringOfData(bytes)));
    valueType = reg_type::kString;
  }
  return CompleteGetValue(valueType, std::move(bytes), typeFlags, type, data, dataBytes);
}

uint32_t FakeRegistry::OpenKey(RegistryKey key, const std::u16string& subKey,
                               uint32_t /*access*/, RegistryKey* result) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::RegOpenKey);
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, subKey, &where); located != error::kSuccess)
    return located;
  const RegistryKeyNode* node = state_->FindKey(where);
  if (node == nullptr) return error::kFileNotFound;
  if (node->openError != 0) return node->openError;
  const uintptr_t handle = state_->nextKeyHandle;
  state_->nextKeyHandle += 4;
  state_->openKeys[handle] = where;
  result->value = handle;
  return error::kSuccess;
}

uint32_t FakeRegistry::EnumValue(RegistryKey key, uint32_t index, char16_t* name,
                                 uint32_t* nameChars, uint32_t* type, uint8_t* data,
                                 uint32_t* dataBytes) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::RegEnumValue);
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, u"", &where); located != error::kSuccess)
    return located;
  const RegistryKeyNode* node = state_->FindKey(where);
  if (node == nullptr) return kKeyDeleted;
  if (node->enumError != 0 && index >= node->enumErrorIndex) return node->enumError;
  if (index >= node->values.size()) return error::kNoMoreItems;
  const RegistryValue& value = node->values[index];
  const auto size = static_cast<uint32_t>(value.data.size());
  if (uint32_t room = CheckEnumValueRoom(value.name.size(), nameChars, size, data, dataBytes);
      room != error::kSuccess)
    return room;
  if (uint32_t copied = CopyEnumName(value.name, name, nameChars); copied != error::kSuccess)
    return copied;
  if (type != nullptr) *type = value.type;
  if (data != nullptr && size > 0) std::memcpy(data, value.data.data(), size);
  if (dataBytes != nullptr) *dataBytes = size;
  return error::kSuccess;
}

uint32_t FakeRegistry::EnumKey(RegistryKey key, uint32_t index, char16_t* name,
                               uint32_t* nameChars) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::RegEnumKey);
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, u"", &where); located != error::kSuccess)
    return located;
  if (state_->FindKey(where) == nullptr) return kKeyDeleted;
  const std::vector<const RegistryKeyNode*> children = state_->SubKeys(where);
  if (index >= children.size()) return error::kNoMoreItems;
  return CopyEnumName(children[index]->name, name, nameChars);
}

uint32_t FakeRegistry::CloseKey(RegistryKey key) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::RegCloseKey);
  if (State::IsRoot(key)) return error::kSuccess;
  return state_->openKeys.erase(key.value) == 1 ? error::kSuccess : error::kInvalidHandle;
}

}  // namespace wisp::platform::fake
