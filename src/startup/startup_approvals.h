// Windows' own switch, read beside the Run keys and the Startup folders: every entry of a source
// that has a StartupApproved key takes the approval value of its name, and one that Windows has
// switched off is read as disabled. Registry reads only, so that the main thread may do them.
#pragma once

#include <cstddef>
#include <unordered_map>

#include "model/entry.h"
#include "model/offline_target.h"
#include "model/path_variables.h"
#include "platform/vocabulary.h"

namespace wisp {

// The five StartupApproved keys, one per source that has approvals.
inline constexpr size_t kApprovalKeyCount = 5;

// The values of one StartupApproved key, by lower-cased name.
using ApprovalValues = std::unordered_map<Text, StartupApproval>;

// Reads every value of `keyPath` below `openRoot`. A missing key is none and error::kSuccess;
// any other failure to open or enumerate it is returned, with the values read before it.
[[nodiscard]] uint32_t ReadApprovalValues(platform::RegistryKey openRoot, TextView keyPath,
                                          ApprovalValues* values);

// Reads the approvals of `source` from `keyPath` below `openRoot` and gives them to the entries
// of `list` of that source and user: each its `approval`, and `enabled` 0 when Windows has
// switched it off. A key that cannot be read adds one error text.
void ApplyApprovals(platform::RegistryKey openRoot, TextView keyPath, EntrySource source,
                    TextView userName, EntryList& list);

// The running system's five keys (HKCU Run and StartupFolder, HKLM Run, Run32, StartupFolder),
// read once when made, so that entries read in batches take them batch by batch.
class RunningApprovals {
 public:
  RunningApprovals();
  // Gives the entries of those sources of the process user their approvals, as ApplyApprovals.
  void ApplyTo(std::vector<EntryPtr>& entries) const;
  // One error text per key that could not be read, in the keys' order.
  const std::vector<Text>& errors() const { return errors_; }

 private:
  ApprovalValues values_[kApprovalKeyCount];
  std::vector<Text> errors_;
};
// One user's, from the hive `user.hive` (another user of the running system, an offline user).
void ApplyUserHiveApprovals(const OfflineUser& user, EntryList& list);
// An offline installation's: the machine's from its SOFTWARE hive (paths without their leading
// "Software\"), each user's from that user's NTUSER.DAT when it loaded.
void ApplyOfflineApprovals(const OfflineTarget& target, EntryList& list);

}  // namespace wisp
