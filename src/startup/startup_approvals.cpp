#include "startup/startup_approvals.h"

#include <vector>

#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"

namespace wisp {

namespace {

constexpr uint32_t kNameCapacity = 16384;  // characters, with the NUL
constexpr uint32_t kFirstDataCapacity = 64;  // an approval value has 12 bytes
constexpr uint32_t kIndexLimit = 100000;
constexpr int kReadAttempts = 4;  // rounds for a value that changes size while it is read
constexpr TextView kSoftwarePrefix = u"Software\\";

constexpr EntrySource kApprovalSources[kApprovalKeyCount] = {
    EntrySource::HkcuRun, EntrySource::HklmRun, EntrySource::HklmRun32,
    EntrySource::UserStartupFolder, EntrySource::CommonStartupFolder};

bool IsUserSource(EntrySource source) {
  return ApprovalKeyRoot(source) == platform::kCurrentUser;
}

// One value by its index with its data whole, up to kMaxApprovalBytes; a longer one with its
// type and size only. The enumeration's code; error::kMoreData for a value that kept changing.
uint32_t EnumApproval(platform::RegistryKey key, uint32_t index, std::vector<char16_t>& name,
                      std::vector<uint8_t>& data, Text* valueName, StartupApproval* approval) {
  platform::Registry& registry = platform::Reg();
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    uint32_t nameChars = kNameCapacity;
    uint32_t type = 0;
    uint32_t bytes = static_cast<uint32_t>(data.size());
    uint32_t result =
        registry.EnumValue(key, index, name.data(), &nameChars, &type, data.data(), &bytes);
    if (result == platform::error::kSuccess) {
      *valueName = Text(name.data(), nameChars);
      *approval = DecodeApproval(type, std::vector<uint8_t>(data.begin(), data.begin() + bytes),
                                 bytes);
      return result;
    }
    if (result != platform::error::kMoreData) return result;
    nameChars = kNameCapacity;
    bytes = 0;
    result = registry.EnumValue(key, index, name.data(), &nameChars, &type, nullptr, &bytes);
    if (result != platform::error::kSuccess) return result;
    if (bytes > kMaxApprovalBytes) {
      *valueName = Text(name.data(), nameChars);
      *approval = DecodeApproval(type, {}, bytes);
      return result;
    }
    if (bytes > data.size()) data.assign(bytes, 0);
  }
  return platform::error::kMoreData;
}

Text ApprovalErrorText(EntrySource source, TextView userName, uint32_t code) {
  return SourceLabel(source, userName) + u" (Windows settings): " + ErrorText(code);
}

void ApplyToEntries(const ApprovalValues& values, EntrySource source, TextView userName,
                    std::vector<EntryPtr>& entries) {
  if (values.empty()) return;  // the usual case for most keys: nothing to look up
  for (EntryPtr& entry : entries) {
    if (entry->source != source || entry->userName != userName) continue;
    const auto found = values.find(ToLower(ApprovalValueName(*entry)));
    if (found == values.end()) continue;
    entry->approval = found->second;
    if (entry->approval.state == ApprovalState::Disabled) entry->enabled = 0;
  }
}

}  // namespace

uint32_t ReadApprovalValues(platform::RegistryKey openRoot, TextView keyPath,
                            ApprovalValues* values) {
  platform::UniqueRegistryKey key;
  const uint32_t opened = platform::Reg().OpenKey(openRoot, Text(keyPath),
                                                  platform::key_access::kQueryValue, key.put());
  if (opened == platform::error::kFileNotFound) return platform::error::kSuccess;
  if (opened != platform::error::kSuccess) return opened;
  std::vector<char16_t> name(kNameCapacity, u'\0');
  std::vector<uint8_t> data(kFirstDataCapacity, 0);
  for (uint32_t index = 0; index < kIndexLimit; ++index) {
    Text valueName;
    StartupApproval approval;
    const uint32_t result = EnumApproval(key.get(), index, name, data, &valueName, &approval);
    if (result == platform::error::kNoMoreItems) break;
    if (result == platform::error::kMoreData) continue;  // a name longer than any registry's
    if (result != platform::error::kSuccess) return result;
    (*values)[ToLower(valueName)] = std::move(approval);
  }
  return platform::error::kSuccess;
}

void ApplyApprovals(platform::RegistryKey openRoot, TextView keyPath, EntrySource source,
                    TextView userName, EntryList& list) {
  ApprovalValues values;
  const uint32_t read = ReadApprovalValues(openRoot, keyPath, &values);
  // What could be read still counts: a value switched off stays off.
  ApplyToEntries(values, source, userName, list.entries);
  if (read != platform::error::kSuccess)
    list.AppendError(ApprovalErrorText(source, userName, read));
}

RunningApprovals::RunningApprovals() {
  for (size_t i = 0; i < kApprovalKeyCount; ++i) {
    const EntrySource source = kApprovalSources[i];
    const uint32_t read =
        ReadApprovalValues(ApprovalKeyRoot(source), ApprovalKeyPath(source), &values_[i]);
    if (read != platform::error::kSuccess) errors_.push_back(ApprovalErrorText(source, u"", read));
  }
}

void RunningApprovals::ApplyTo(std::vector<EntryPtr>& entries) const {
  for (size_t i = 0; i < kApprovalKeyCount; ++i)
    ApplyToEntries(values_[i], kApprovalSources[i], u"", entries);
}

void ApplyUserHiveApprovals(const OfflineUser& user, EntryList& list) {
  if (!user.hive) return;
  for (const EntrySource source : kApprovalSources) {
    if (IsUserSource(source))
      ApplyApprovals(user.hive.get(), ApprovalKeyPath(source), source, user.name, list);
  }
}

void ApplyOfflineApprovals(const OfflineTarget& target, EntryList& list) {
  for (const OfflineUser& user : target.users) ApplyUserHiveApprovals(user, list);
  for (const EntrySource source : kApprovalSources) {
    if (IsUserSource(source)) {
      continue;
    } else if (target.softwareHive) {
      ApplyApprovals(target.softwareHive.get(),
                     ApprovalKeyPath(source).substr(kSoftwarePrefix.size()), source, u"", list);
    }
  }
}

}  // namespace wisp
