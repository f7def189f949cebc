#include "startup/scan/scan.h"

#include <memory>

#include "analysis/entry_check.h"
#include "platform/read_memo.h"
#include "platform/service_manager.h"
#include "platform/system_text.h"
#include "startup/hold_store.h"
#include "startup/run_keys.h"
#include "startup/startup_approvals.h"
#include "startup/startup_folders.h"

namespace wisp {

namespace {

constexpr bool IsTaskOrService(EntrySource source) {
  return source == EntrySource::TaskScheduler || source == EntrySource::Services;
}

// A verification that found no disk file behind a present path (a device, a pipe) makes the
// entry one whose file is missing. A COM handler has no file of its own to miss.
void ApplyVerifiedFileState(StartupEntry& entry, FileState verified) {
  if (verified == FileState::Missing && entry.fileState == FileState::Present)
    entry.fileState = FileState::Missing;
}

// False only when the system says that no service of that name exists any more.
bool ServiceMayExist(const Text& name) {
  platform::ServiceManager& scm = platform::ServiceControl();
  platform::UniqueServiceHandle manager;
  if (scm.OpenManager(platform::service_access::kManagerConnect, manager.put()) !=
      platform::error::kSuccess)
    return true;
  platform::UniqueServiceHandle service;
  return scm.OpenNamedService(manager.get(), name, platform::service_access::kQueryConfig,
                              service.put()) != platform::service_error::kServiceDoesNotExist;
}

}  // namespace

bool IsMicrosoftEntry(const StartupEntry& entry) {
  // A host signed by Microsoft that runs script text, an address or a script it cannot find
  // runs nothing of Microsoft's: such an entry is never hidden as Microsoft's.
  return entry.payload == HostPayload::None && entry.trustStatus == TrustStatus::Signed &&
         StartsWithIgnoreCase(entry.publisher, u"Microsoft ");
}

ScanState::ScanState(JobQueue& jobs, ScanView& view) : jobs_(jobs), view_(view) {}

void ReadMainThreadSources(const OfflineTarget* offline, EntryList& list, uint32_t fileWaitMs) {
  // The window's thread never waits long on a drive that does not answer; the memo goes over
  // the bounded questions, so that one still hanging never reaches it.
  const BoundedFileLayer bounded(fileWaitMs);
  const platform::ReadMemo memo;
  if (offline == nullptr) {
    ReadRunKeys(list);
    for (const StartupFolderPlace& place : RunningStartupFolders()) ReadStartupFolder(place, list);
    ApplyRunningApprovals(list);
    return;
  }
  const OfflineTarget& target = *offline;
  ReadOfflineMachineRunKeys(target, list);
  for (const OfflineUser& user : target.users) {
    ReadOfflineUserRunKeys(target, user, list);
    ReadStartupFolder(OfflineUserStartupFolder(target, user), list);
  }
  ReadStartupFolder(OfflineCommonStartupFolder(target), list);
  ApplyOfflineApprovals(target, list);
  for (const Text& message : target.messages) list.AppendError(message);
}

void ScanState::TakeIntoList(EntryPtr entry, std::vector<EntryPtr>& list) {
  entry->id = nextEntryId++;
  PrepareEntry(*entry);
  list.push_back(std::move(entry));
}

void ScanState::Refresh() {
  const SelectionSnapshot snapshot = view_.TakeSelectionSnapshot();
  EntryList fresh;
  ReadMainThreadSources(offlineTarget_.get(), fresh, fileWaitMs);

  std::vector<EntryPtr> next;
  next.reserve(fresh.entries.size() + entries.size());
  for (EntryPtr& entry : fresh.entries) TakeIntoList(std::move(entry), next);
  if (!holdRestored_ && !offlineTarget_) {
    holdRestored_ = true;
    RestoreHold(next);
  }
  for (EntryPtr& entry : entries) {
    if (entry->removedThisSession || IsTaskOrService(entry->source)) next.push_back(std::move(entry));
  }
  entries = std::move(next);
  mainSourceErrors = std::move(fresh.errors);
  mainSourceErrors.insert(mainSourceErrors.end(), holdErrors_.begin(), holdErrors_.end());

  std::vector<Text> disabledServices;
  disabledServices.reserve(disabledServiceTable.size());
  for (const auto& [name, delayed] : disabledServiceTable) disabledServices.push_back(name);
  ++scanGeneration;
  jobs_.QueueFullScan(scanGeneration, offlineTarget_, std::move(disabledServices));

  view_.RebuildShownRows(true);
  view_.RestoreSelectionSnapshot(snapshot);
  view_.InvalidateBands();
}

void ScanState::RestoreHold(std::vector<EntryPtr>& list) {
  HoldContents hold;
  ReadHold(&hold);
  for (EntryPtr& entry : hold.entries) {
    CheckEntryFile(*entry);  // its file is looked at as the readers look at theirs
    TakeIntoList(std::move(entry), list);
  }
  for (const HeldService& service : hold.services) {
    if (!ServiceMayExist(service.name)) {
      (void)RemoveHeldRecord(HeldServiceRecordName(service.name));  // nothing left to list
      continue;
    }
    disabledServiceTable.try_emplace(ToLower(service.name), service.delayedStart);
  }
  holdErrors_ = std::move(hold.errors);
}

void ScanState::MergeScanResult(ScanResult& result) {
  if (result.generation != scanGeneration) return;
  const SelectionSnapshot snapshot = view_.TakeSelectionSnapshot();

  std::vector<EntryPtr> next;
  next.reserve(entries.size() + result.list.entries.size());
  for (EntryPtr& entry : entries) {
    if (!IsTaskOrService(entry->source)) next.push_back(std::move(entry));
  }
  for (EntryPtr& entry : result.list.entries) TakeIntoList(std::move(entry), next);
  result.list.entries.clear();
  entries = std::move(next);
  workerSourceErrors = result.list.errors;
  workerSourceErrors.insert(workerSourceErrors.end(), checkFailures.begin(), checkFailures.end());
  mergedGeneration_ = result.generation;

  view_.RebuildShownRows(true);
  view_.RestoreSelectionSnapshot(snapshot);
  if (!pendingSelectionKey.empty()) {
    view_.SelectEntriesByKey({pendingSelectionKey});
    pendingSelectionKey.clear();
  }
  view_.InvalidateBands();
}

void ScanState::PrepareEntry(StartupEntry& entry) {
  if (!entry.targetPath.empty()) {
    const Text key = ToLower(entry.targetPath);
    if (entry.fileState == FileState::ProbePending) {
      if (auto found = probeResults.find(key); found != probeResults.end()) {
        entry.fileState = found->second.fileState;
        entry.trustStatus = found->second.trustStatus;
        entry.publisher = found->second.publisher;
      } else if (requestedProbes.insert(key).second) {
        jobs_.QueueProbe(entry.targetPath);
      }
    }
    if (entry.trustStatus == TrustStatus::Pending && entry.fileState != FileState::ProbePending) {
      if (auto found = signatureResults.find(key); found != signatureResults.end()) {
        entry.trustStatus = found->second.trustStatus;
        entry.publisher = found->second.publisher;
        ApplyVerifiedFileState(entry, found->second.fileState);
      } else if (requestedSignatureChecks.insert(key).second) {
        jobs_.QueueSignatureCheck(entry.targetPath);
      }
    }
  }
  entry.isMicrosoft = IsMicrosoftEntry(entry);
  BuildSearchText(entry);
}

void ScanState::AddCheckFailure(const Text& failure) {
  if (failure.empty()) return;
  checkFailures.push_back(failure);
  workerSourceErrors.push_back(failure);
  view_.InvalidateBands();
}

void ScanState::ApplySignatureResult(const SignatureResult& result) {
  AddCheckFailure(result.failure);
  signatureResults[ToLower(result.path)] = {result.trustStatus, result.publisher,
                                            result.fileState};
  for (EntryPtr& entry : entries) {
    if (entry->trustStatus != TrustStatus::Pending || entry->fileState == FileState::ProbePending)
      continue;
    if (!EqualsIgnoreCase(entry->targetPath, result.path)) continue;
    entry->trustStatus = result.trustStatus;
    entry->publisher = result.publisher;
    ApplyVerifiedFileState(*entry, result.fileState);
    entry->isMicrosoft = IsMicrosoftEntry(*entry);
    BuildSearchText(*entry);
  }
  view_.RequestDeferredRebuild();
}

void ScanState::ApplyProbeResult(const ProbeResult& result) {
  AddCheckFailure(result.failure);
  probeResults[ToLower(result.path)] = {result.fileState, result.trustStatus, result.publisher};
  for (EntryPtr& entry : entries) {
    if (entry->fileState != FileState::ProbePending) continue;
    if (!EqualsIgnoreCase(entry->targetPath, result.path)) continue;
    entry->fileState = result.fileState;
    entry->trustStatus = result.trustStatus;
    entry->publisher = result.publisher;
    entry->isMicrosoft = IsMicrosoftEntry(*entry);
    BuildSearchText(*entry);
  }
  view_.RequestDeferredRebuild();
}

bool ScanState::HandleWorkerMessage(uint32_t message, intptr_t lParam) {
  if (message != kScanResultMessage && message != kSignatureResultMessage &&
      message != kProbeResultMessage)
    return false;
  if (lParam != 0) {
    switch (message) {
      case kScanResultMessage:
        MergeScanResult(*reinterpret_cast<ScanResult*>(lParam));
        break;
      case kSignatureResultMessage:
        ApplySignatureResult(*reinterpret_cast<const SignatureResult*>(lParam));
        break;
      default:
        ApplyProbeResult(*reinterpret_cast<const ProbeResult*>(lParam));
        break;
    }
  }
  DestroyWorkerMessage(message, lParam);
  return true;
}

bool ScanState::IsSettled() const {
  if (mergedGeneration_ != scanGeneration) return false;
  for (const Text& path : requestedSignatureChecks)
    if (!signatureResults.count(path)) return false;
  for (const Text& path : requestedProbes)
    if (!probeResults.count(path)) return false;
  return true;
}

}  // namespace wisp
