/*
 * Keeps a registry in memory as one flat map from a root and an upper-cased path to a node with
 * its values. Calls on a key go through Locate, which turns a root or an open handle plus a subkey
 * into such a map key, and then look the node up; value writes add an access check in
 * LocateForWrite. Handles hold paths, not nodes, so a key deleted under an open handle is noticed
 * at the next use. The Win32-style and the Nt-style calls share this store and differ in the codes
 * they return. Methods that touch it hold the mutex throughout, and the helpers count on that.
 */
#include "support/fake/fake_registry.h"

#include <cstring>
#include <map>
#include <utility>

#include "support/fake/fake_case.h"
#include "support/fake/fake_paths.h"
#include "platform/registry_value_rules.h"
#include "platform/registry_writes.h"

namespace wisp::platform::fake {

namespace {

using Text = std::u16string;
using TextView = std::u16string_view;

struct RegistryValue {
  Text name;  // as it was created
  uint32_t type = reg_type::kNone;
  std::vector<uint8_t> data;
};

// A node knows neither its path nor its children: both follow from its place in the map. The node
// of a root has an empty name.
struct RegistryKeyNode {
  Text name;                          // the last component, as it was created
  std::vector<RegistryValue> values;  // in creation order, as the system enumerates them
  uint32_t openError = 0;             // injected failure of RegOpenKeyExW
  uint32_t enumError = 0;             // injected failure of RegEnumValueW ...
  uint32_t enumErrorIndex = 0;        // ... from this index on
  uint64_t lastWriteTime = 0;         // FILETIME, as the test set it

  // Compares upper-cased names one by one. The pointer leads into the vector, so adding or erasing
  // a value makes it invalid.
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
  // Removes the value of that name; false when there is none.
  bool Erase(TextView valueName) {
    RegistryValue* value = Find(valueName);
    if (value == nullptr) return false;
    // The pointer's distance from the start of the vector is the index to erase. Later values move
    // down by one: with A, B and C, erasing B puts C at index 1, so a caller that deletes while it
    // enumerates must not advance past the gap.
    values.erase(values.begin() + (value - values.data()));
    return true;
  }
};

// Registry key names may hold '/'; only '\' separates them.
std::vector<Text> SplitKeyPath(TextView path) { return SplitSkippingEmpty(path, u'\\'); }

constexpr uint32_t kKeyDeleted = error::kKeyDeleted;

}  // namespace

// The path is stored whole: Software\Wisp below a root is the entry "SOFTWARE\WISP", next to one
// for "SOFTWARE". Because std::map does not move its nodes, a node's address stays good while
// other keys come and go.
struct FakeRegistry::State {
  explicit State(const FakePaths& paths) : paths(paths) {}
  const FakePaths& paths;  // the process user, whose hive HKEY_USERS\<SID> is
  std::map<std::pair<uintptr_t, Text>, RegistryKeyNode> registry;  // (root, upper subkey)
  // Keys opened through OpenKey: handle -> (root, upper subkey).
  std::map<uintptr_t, std::pair<uintptr_t, Text>> openKeys;
  std::map<uintptr_t, uint32_t> openKeyAccess;  // handle -> the access it was opened with
  uintptr_t nextKeyHandle = 0x10000;

  // A new handle to the key at `where`, held with `access` until it is closed.
  RegistryKey OpenHandle(const std::pair<uintptr_t, Text>& where, uint32_t access) {
    // The counter only goes up, so a closed handle is not given out again and a late use of it is
    // found out. The first handles are 0x10000 and 0x10004.
    const uintptr_t handle = nextKeyHandle;
    nextKeyHandle += 4;
    openKeys[handle] = where;
    openKeyAccess[handle] = access;
    return RegistryKey{handle};
  }

  // Gives the one spelling under which a path is stored and looked up: "Software\Wisp" becomes
  // "SOFTWARE\WISP", with no separator at either end. Lookups that skip this step miss the key.
  static Text KeyPath(TextView subKey) {
    Text key;
    for (const Text& part : SplitKeyPath(subKey)) {
      if (!key.empty()) key += u'\\';
      key += UpperCase(part);
    }
    return key;
  }

  static bool IsRoot(RegistryKey key) {
    return key == kCurrentUser || key == kLocalMachine || key == kUsers;
  }

  // Returns the node for a path and makes whatever is missing on the way, parents included.
  // SubKeys relies on this, since it finds a key by its own entry and not by those of the keys
  // below it.
  RegistryKeyNode& CreateKey(RegistryKey root, TextView subKey) {
    if (root == kUsers) {
      const auto [mappedRoot, rest] = UserHiveAsCurrentUser({root.value, KeyPath(subKey)});
      if (mappedRoot != root.value) {
        // The spelling of the names below the hive is kept.
        const size_t skip = std::min(subKey.size(), paths.UserSid().size() + 1);
        // Calls itself once at most, as the root is now the current user's. With the usual
        // 28-character SID, skip is 29, and "<SID>\Software" goes on as "Software".
        return CreateKey(kCurrentUser, rest.empty() ? TextView() : subKey.substr(skip));
      }
    }
    Text upper;
    // Gives the root an entry of its own; an empty subKey then ends with this node at the return
    // below.
    registry[{root.value, Text()}];
    for (const Text& part : SplitKeyPath(subKey)) {
      if (!upper.empty()) upper += u'\\';
      upper += UpperCase(part);
      RegistryKeyNode& node = registry[{root.value, upper}];
      // The first spelling stays: creating "WISP" after "Wisp" finds the same entry and leaves its
      // name alone.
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
      // Only a named key can be deleted. A handle to a root has an empty base, and a root may have
      // no entry in the map yet, so a missing entry proves nothing there.
      if (!base.empty() && registry.find(open->second) == registry.end()) return kKeyDeleted;
    }
    Text rest = KeyPath(subKey);
    // The separator goes in only between two non-empty halves: "SOFTWARE" and "WISP" give
    // "SOFTWARE\WISP", while an empty subKey names the open key itself. Whether the result exists
    // is not checked here; callers look it up.
    if (!base.empty() && !rest.empty()) base += u'\\';
    *where = UserHiveAsCurrentUser({root, base + rest});
    return error::kSuccess;
  }

  // HKEY_CURRENT_USER is the process user's hive below HKEY_USERS: both name one tree, kept
  // under the current user's root.
  std::pair<uintptr_t, Text> UserHiveAsCurrentUser(std::pair<uintptr_t, Text> where) const {
    if (where.first != kUsers.value) return where;
    const Text hive = UpperCase(paths.UserSid());
    // An empty SID would count as the start of any path, so it must leave before the comparison.
    if (hive.empty()) return where;
    const Text& path = where.second;
    if (path.compare(0, hive.size(), hive) != 0) return where;
    if (path.size() == hive.size()) return {kCurrentUser.value, Text()};
    // The SID has to end where a path component ends. "<SID>\SOFTWARE" becomes "SOFTWARE" under
    // the current user, but "<SID>_CLASSES" only begins with the same characters and stays under
    // HKEY_USERS.
    if (path[hive.size()] != u'\\') return where;
    return {kCurrentUser.value, path.substr(hive.size() + 1)};
  }

  // Gives null for a missing key, except that a root without an entry answers with a shared empty
  // node. The pointer is good only while the mutex is held, as a later call may erase the key.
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
    // Paths that begin with the prefix lie together in the sorted map, so the walk starts at the
    // first candidate and stops at the first path that does not match.
    for (auto it = registry.lower_bound({where.first, prefix});
         it != registry.end() && it->first.first == where.first; ++it) {
      const Text& path = it->first.second;
      if (path.compare(0, prefix.size(), prefix) != 0) break;
      // For "SOFTWARE", the entry "SOFTWARE\WISP" is taken and "SOFTWARE\WISP\A" is not, having
      // one more separator. The length test keeps a root, whose prefix is empty, from being listed
      // as its own child.
      if (path.size() > prefix.size() && path.find(u'\\', prefix.size()) == Text::npos)
        children.push_back(&it->second);
    }
    return children;
  }
};

// The state holds a reference to `paths`, which must therefore outlive this object.
FakeRegistry::FakeRegistry(const FakePaths& paths, FakeCallCounts& counts)
    : paths_(paths), counts_(counts), state_(std::make_unique<State>(paths)) {}
// Defined here because unique_ptr needs the complete State to delete it.
FakeRegistry::~FakeRegistry() = default;

// --- Set-up ---

void FakeRegistry::SetRegistryValue(RegistryKey root, const std::u16string& subKey,
                                    const std::u16string& valueName, uint32_t type,
                                    const std::vector<uint8_t>& data) {
  std::lock_guard lock(mutex_);
  // Set-up takes roots only; an opened handle is ignored without a word.
  if (!State::IsRoot(root)) return;
  RegistryKeyNode& node = state_->CreateKey(root, subKey);
  // An existing value is changed in place, so it keeps both its first spelling and its place in
  // the enumeration.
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
  // Takes no lock here, because SetRegistryValue takes it.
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
  // The closing separator keeps siblings apart: deleting "WISP" takes "WISP\A" along but not
  // "WISP2".
  Text below = path + u'\\';
  auto& registry = state_->registry;
  // The whole map is walked because a key and its subtree need not be neighbours: "WISP-X" sorts
  // between "WISP" and "WISP\A". Open handles are left in place, and Locate reports them as
  // deleted from then on.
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
  // The key is created if it is missing, so injecting a failure also makes the key exist. Zeros
  // take an earlier failure back.
  RegistryKeyNode& node = state_->CreateKey(root, subKey);
  node.openError = openError;
  node.enumError = enumError;
  node.enumErrorIndex = enumErrorIndex;
}

// --- Observation ---

size_t FakeRegistry::OpenRegistryKeyCount() const {
  // Counts handles given out by OpenKey and CreateKey and not yet closed, also those whose key has
  // been deleted; a test can use it to find handles that were never closed.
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
  // RRF_RT_ANY includes the expandable type as well, but it is no request for that type in
  // particular and so is let through.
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
  // A copy, so that the expansion below leaves the stored value as it was set.
  std::vector<uint8_t> bytes = found->data;
  if (valueType == reg_type::kExpandString && !noExpand) {
    // Expansion comes before the final step, which is thus given REG_SZ and the expanded bytes,
    // not the stored type and size. The paths are asked with this mutex held; that cannot end in a
    // deadlock, because they ask no other part of the fake in turn.
    bytes = DataOfString(paths_.Expand(StringOfData(bytes)));
    valueType = reg_type::kString;
  }
  return CompleteGetValue(valueType, std::move(bytes), typeFlags, type, data, dataBytes);
}

uint32_t FakeRegistry::OpenKey(RegistryKey key, const std::u16string& subKey,
                               uint32_t access, RegistryKey* result) {
  std::lock_guard lock(mutex_);
  // Fails on demand too: a key that this user may read but not write is refused at its opening.
  if (uint32_t failure = counts_.CountAndCheck(Call::RegOpenKey)) return failure;
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, subKey, &where); located != error::kSuccess)
    return located;
  const RegistryKeyNode* node = state_->FindKey(where);
  if (node == nullptr) return error::kFileNotFound;
  // The failure set for this one key applies only once the key is found; a missing key still gives
  // "not found". The requested access is not judged here but stored with the handle, for
  // LocateForWrite to check.
  if (node->openError != 0) return node->openError;
  *result = state_->OpenHandle(where, access);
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
  // Tested before the end of the list, so the failure can also take the place of "no more items".
  // With enumErrorIndex 2, indexes 0 and 1 answer as usual; a key with two values then fails where
  // its enumeration would have ended.
  if (node->enumError != 0 && index >= node->enumErrorIndex) return node->enumError;
  if (index >= node->values.size()) return error::kNoMoreItems;
  const RegistryValue& value = node->values[index];
  const auto size = static_cast<uint32_t>(value.data.size());
  // The room for name and data is checked first, so that a refusal comes before the type or the
  // data is written.
  if (uint32_t room = CheckEnumValueRoom(value.name.size(), nameChars, size, data, dataBytes);
      room != error::kSuccess)
    return room;
  if (uint32_t copied = CopyEnumName(value.name, name, nameChars); copied != error::kSuccess)
    return copied;
  if (type != nullptr) *type = value.type;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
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
  // The list is built anew for each call, so the index counts the subkeys as they are now. After
  // subkey 0 is deleted, the former subkey 1 answers at index 0.
  const std::vector<const RegistryKeyNode*> children = state_->SubKeys(where);
  if (index >= children.size()) return error::kNoMoreItems;
  return CopyEnumName(children[index]->name, name, nameChars);
}

// Reports the time the test has set, or 0 before that; writing values does not change it. The call
// is not counted.
uint32_t FakeRegistry::QueryKeyLastWriteTime(RegistryKey key, uint64_t* fileTime) {
  std::lock_guard lock(mutex_);
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, u"", &where); located != error::kSuccess)
    return located;
  const RegistryKeyNode* node = state_->FindKey(where);
  if (node == nullptr) return kKeyDeleted;
  *fileTime = node->lastWriteTime;
  return error::kSuccess;
}

// Creates the key if it is missing.
void FakeRegistry::SetRegistryKeyLastWriteTime(RegistryKey root, const std::u16string& subKey,
                                               uint64_t fileTime) {
  std::lock_guard lock(mutex_);
  state_->CreateKey(root, subKey).lastWriteTime = fileTime;
}

uint32_t FakeRegistry::CloseKey(RegistryKey key) {
  std::lock_guard lock(mutex_);
  counts_.Count(Call::RegCloseKey);
  // Roots are not in the handle tables, so closing one succeeds and changes nothing.
  if (State::IsRoot(key)) return error::kSuccess;
  state_->openKeyAccess.erase(key.value);
  // Erasing tells whether the handle was open: a second close of the same handle erases nothing
  // and gives the invalid-handle error.
  return state_->openKeys.erase(key.value) == 1 ? error::kSuccess : error::kInvalidHandle;
}

// --- RegistryWrites ---

namespace {

// Each status that the Nt-style calls below choose themselves has a case here. A new one needs its
// own, or callers that convert it end up with the default. A status injected by a test may well
// take the default.
uint32_t DosErrorOf(uint32_t status) {
  switch (status) {
    case nt_status::kSuccess: return error::kSuccess;
    case nt_status::kBufferOverflow: return error::kMoreData;
    case nt_status::kInvalidHandle: return error::kInvalidHandle;
    case nt_status::kInvalidParameter: return error::kInvalidParameter;
    case nt_status::kAccessDenied: return error::kAccessDenied;
    case nt_status::kBufferTooSmall: return error::kInsufficientBuffer;
    case nt_status::kObjectNameNotFound: return error::kFileNotFound;
    case nt_status::kKeyDeleted: return error::kKeyDeleted;
    default: return error::kMessageNotFound;  // what the system answers for a status it cannot map
  }
}

// Turns the errors of Locate and LocateForWrite into statuses. The three named cases are the
// failures those two return, so the default is not reached through them.
uint32_t StatusOf(uint32_t code) {
  switch (code) {
    case error::kInvalidHandle: return nt_status::kInvalidHandle;
    case error::kAccessDenied: return nt_status::kAccessDenied;
    case error::kKeyDeleted: return nt_status::kKeyDeleted;
    default: return nt_status::kInvalidParameter;
  }
}

// Copies in the machine's own byte order, which is little-endian where Windows runs. With memcpy
// the target need not be aligned.
void PutLe32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

}  // namespace

// Finds the node a value write may change; the caller must hold mutex_ and drop the pointer before
// letting go of it. The node goes out as void* because its type is known in this source file
// alone, and callers cast it back. An invalid handle or a deleted key is reported before missing
// access.
uint32_t FakeRegistry::LocateForWrite(RegistryKey key, void** node) {
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, u"", &where); located != error::kSuccess)
    return located;
  if (!State::IsRoot(key)) {
    // A handle needs KEY_SET_VALUE from its opening. The predefined roots were never opened and so
    // are not asked for it.
    auto access = state_->openKeyAccess.find(key.value);
    if (access == state_->openKeyAccess.end() ||
        (access->second & key_access::kSetValue) == 0)
      return error::kAccessDenied;
  }
  auto it = state_->registry.find(where);
  if (it == state_->registry.end()) {
    if (!where.second.empty()) return kKeyDeleted;
    it = state_->registry.emplace(where, RegistryKeyNode{}).first;  // a root that holds nothing yet
  }
  *node = &it->second;
  return error::kSuccess;
}

uint32_t FakeRegistry::CreateKey(RegistryKey key, const std::u16string& subKey, uint32_t access,
                                 RegistryKey* result, bool* created) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::RegCreateKey)) return failure;
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, subKey, &where); located != error::kSuccess)
    return located;
  const RegistryKeyNode* existing = state_->FindKey(where);
  // An injected open failure also refuses creation when the key is there already, since creating
  // an existing key only opens it.
  if (existing != nullptr && existing->openError != 0) return existing->openError;
  if (existing == nullptr) {
    // New keys are named as given; those that exist keep their spelling.
    Text upper;
    // Locate has found this handle open, so the lookup with [] adds no entry. From a handle to
    // "SOFTWARE", the subkey "Wisp\Sub" makes "SOFTWARE\WISP" and then "SOFTWARE\WISP\SUB".
    if (!State::IsRoot(key)) upper = state_->openKeys[key.value].second;
    for (const Text& part : SplitKeyPath(subKey)) {
      if (!upper.empty()) upper += u'\\';
      upper += UpperCase(part);
      RegistryKeyNode& node = state_->registry[{where.first, upper}];
      if (node.name.empty()) node.name = part;
    }
  }
  // `existing` was looked up before anything was made, so null here still means that the key is
  // new.
  if (created != nullptr) *created = existing == nullptr;
  *result = state_->OpenHandle(where, access);
  return error::kSuccess;
}

uint32_t FakeRegistry::QueryValueKey(RegistryKey key, std::u16string_view valueName,
                                    uint8_t* buffer, uint32_t capacity, uint32_t* resultLength) {
  std::lock_guard lock(mutex_);
  // An injected failure goes back unchanged, so for the Nt-style calls a test has to inject a
  // status, not a Win32 error.
  if (uint32_t failure = counts_.CountAndCheck(Call::NtQueryValueKey))
    return failure;
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, u"", &where); located != error::kSuccess)
    return StatusOf(located);
  const RegistryKeyNode* node = state_->FindKey(where);
  if (node == nullptr) return nt_status::kKeyDeleted;
  const RegistryValue* found = node->Find(valueName);
  if (found == nullptr) return nt_status::kObjectNameNotFound;
  const auto size = static_cast<uint32_t>(found->data.size());
  *resultLength = kPartialInformationHeaderBytes + size;
  // The needed length is already set, so the caller can come back with a larger buffer. A 4-byte
  // value behind the 12-byte header needs 16: capacity 8 writes nothing to the buffer, 12 writes
  // the header and reports an overflow without data, 16 writes everything.
  if (capacity < kPartialInformationHeaderBytes) return nt_status::kBufferTooSmall;
  PutLe32(buffer, 0);
  PutLe32(buffer + 4, found->type);
  PutLe32(buffer + 8, size);
  if (capacity < *resultLength) return nt_status::kBufferOverflow;
  if (size > 0) std::memcpy(buffer + kPartialInformationHeaderBytes, found->data.data(), size);
  return nt_status::kSuccess;
}

uint32_t FakeRegistry::SetValueKey(RegistryKey key, std::u16string_view valueName, uint32_t type,
                                  const uint8_t* data, uint32_t dataBytes) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::NtSetValueKey))
    return failure;
  // Null data is allowed with zero bytes and stores an empty value. Bad arguments are reported
  // before a bad handle.
  if (data == nullptr && dataBytes != 0) return nt_status::kInvalidParameter;
  void* where = nullptr;
  if (uint32_t located = LocateForWrite(key, &where); located != error::kSuccess)
    return StatusOf(located);
  auto& node = *static_cast<RegistryKeyNode*>(where);
  std::vector<uint8_t> bytes(data, data + dataBytes);
  if (RegistryValue* existing = node.Find(valueName)) {
    existing->type = type;
    existing->data = std::move(bytes);
  } else {
    node.values.push_back(RegistryValue{Text(valueName), type, std::move(bytes)});
  }
  return nt_status::kSuccess;
}

// A plain conversion that touches no state, so it neither locks nor counts.
uint32_t FakeRegistry::NtStatusToDosError(uint32_t status) { return DosErrorOf(status); }

uint32_t FakeRegistry::DeleteValueKey(RegistryKey key, std::u16string_view valueName) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::NtDeleteValueKey)) return failure;
  void* where = nullptr;
  if (uint32_t located = LocateForWrite(key, &where); located != error::kSuccess)
    return StatusOf(located);
  // A missing value is an error and not a silent success; DeleteValue says the same with its Win32
  // code.
  return static_cast<RegistryKeyNode*>(where)->Erase(valueName) ? nt_status::kSuccess
                                                               : nt_status::kObjectNameNotFound;
}

// Stores exactly as SetValueKey does, but returns Win32 errors, so what LocateForWrite reports
// needs no conversion.
uint32_t FakeRegistry::SetValue(RegistryKey key, const std::u16string& valueName, uint32_t type,
                                const uint8_t* data, uint32_t dataBytes) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::RegSetValue)) return failure;
  if (data == nullptr && dataBytes != 0) return error::kInvalidParameter;  // a caller's fault
  void* where = nullptr;
  if (uint32_t located = LocateForWrite(key, &where); located != error::kSuccess) return located;
  auto& node = *static_cast<RegistryKeyNode*>(where);
  std::vector<uint8_t> bytes(data, data + dataBytes);
  if (RegistryValue* existing = node.Find(valueName)) {
    existing->type = type;
    existing->data = std::move(bytes);
  } else {
    node.values.push_back(RegistryValue{valueName, type, std::move(bytes)});
  }
  return error::kSuccess;
}

uint32_t FakeRegistry::DeleteValue(RegistryKey key, const std::u16string& valueName) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::RegDeleteValue)) return failure;
  void* where = nullptr;
  if (uint32_t located = LocateForWrite(key, &where); located != error::kSuccess) return located;
  return static_cast<RegistryKeyNode*>(where)->Erase(valueName) ? error::kSuccess
                                                               : error::kFileNotFound;
}

// There is nothing to write out, so only the key is checked. Locate is enough here: a handle
// opened without write access may flush.
uint32_t FakeRegistry::FlushKey(RegistryKey key) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::RegFlushKey)) return failure;
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, u"", &where); located != error::kSuccess)
    return located;
  return state_->FindKey(where) != nullptr ? error::kSuccess : kKeyDeleted;
}

// Deletes one key without its subtree, unlike the set-up's DeleteRegistryKey. An empty subKey
// names the key behind the handle itself.
uint32_t FakeRegistry::DeleteKey(RegistryKey key, const std::u16string& subKey) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::RegDeleteKey)) return failure;
  std::pair<uintptr_t, Text> where;
  if (uint32_t located = state_->Locate(key, subKey, &where); located != error::kSuccess)
    return located;
  if (where.second.empty()) return error::kAccessDenied;  // a root cannot be deleted
  auto it = state_->registry.find(where);
  if (it == state_->registry.end()) return error::kFileNotFound;
  // A key with subkeys is refused, as RegDeleteKeyW does; erasing it alone would leave entries
  // whose parent is gone.
  if (!state_->SubKeys(where).empty()) return error::kAccessDenied;
  // Handles to the key stay in the table: they give the deleted-key error and still have to be
  // closed.
  state_->registry.erase(it);
  return error::kSuccess;
}

// Lets a test read what is stored: the call is not counted, injected failures do not apply, and
// expandable strings come back unexpanded. Either output may be null.
bool FakeRegistry::RegistryValueOf(RegistryKey root, const std::u16string& subKey,
                                   const std::u16string& valueName, uint32_t* type,
                                   std::vector<uint8_t>* data) const {
  std::lock_guard lock(mutex_);
  const RegistryKeyNode* node = state_->FindKey({root.value, State::KeyPath(subKey)});
  const RegistryValue* found = node != nullptr ? node->Find(valueName) : nullptr;
  if (found == nullptr) return false;
  if (type != nullptr) *type = found->type;
  if (data != nullptr) *data = found->data;
  return true;
}

}  // namespace wisp::platform::fake
