#include "changes/windows_switch.h"

#include <vector>

#include "changes/system_changes.h"
#include "platform/registry.h"
#include "platform/registry_writes.h"
#include "platform/services.h"
#include "platform/vocabulary.h"

namespace wisp::changes {

namespace {

namespace error = platform::error;

// The entry as it runs now, with the approval value read or written last (none: no value).
void MarkEnabled(StartupEntry& entry, StartupApproval approval) {
  entry.approval = std::move(approval);
  entry.enabled = 1;
}

}  // namespace

uint32_t EnableInWindowsSettings(StartupEntry& entry) {
  if (!HasApproval(entry.source)) return error::kNotSupported;
  platform::UniqueRegistryKey key;
  const uint32_t opened = platform::Reg().OpenKey(
      ApprovalKeyRoot(entry.source), Text(ApprovalKeyPath(entry.source)),
      platform::key_access::kQueryValue | platform::key_access::kSetValue, key.put());
  if (opened == error::kFileNotFound) {
    MarkEnabled(entry, {});
    return error::kSuccess;
  }
  if (opened != error::kSuccess) return opened;

  const Text name = ApprovalValueName(entry);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  const uint32_t read = ReadValueExact(key.get(), name, &type, &data);
  if (read == error::kFileNotFound) {
    MarkEnabled(entry, {});
    return error::kSuccess;
  }
  if (read != error::kSuccess) return read;
  const auto size = static_cast<uint32_t>(data.size());
  StartupApproval now = DecodeApproval(type, std::move(data), size);
  if (now.state != ApprovalState::Disabled) {
    MarkEnabled(entry, std::move(now));
    return error::kSuccess;
  }

  const uint32_t status = platform::RegWrites().SetValueKey(
      key.get(), name, platform::reg_type::kBinary, kEnabledApproval, sizeof(kEnabledApproval));
  if (status != platform::nt_status::kSuccess)
    return platform::RegWrites().NtStatusToDosError(status);
  const std::vector<uint8_t> written(std::begin(kEnabledApproval), std::end(kEnabledApproval));
  MarkEnabled(entry, DecodeApproval(platform::reg_type::kBinary, written, sizeof(kEnabledApproval)));
  return error::kSuccess;
}

}  // namespace wisp::changes
