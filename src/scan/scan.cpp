#include "scan/scan.h"

#include <memory>
#include <optional>

#include "analysis/command_line.h"
#include "analysis/entry_check.h"
#include "platform/read_memo.h"
#include "platform/service_manager.h"
#include "platform/system_text.h"
#include "startup/hold_store.h"
#include "startup/registry_place_readers.h"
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

// An entry waits for a signature answer while it is pending and not probed first; for a probe's
// while it is probed.
bool WaitsForSignature(const StartupEntry& entry) {
  return entry.trustStatus == TrustStatus::Pending && entry.fileState != FileState::ProbePending;
}
bool WaitsForProbe(const StartupEntry& entry) { return entry.fileState == FileState::ProbePending; }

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

namespace {

// The entries_ from `first` on belong to `user`: they carry the user's SID (when it is known).
void StampUser(const OfflineUser& user, EntryList& list, size_t first) {
  if (user.sid.empty()) return;
  for (size_t i = first; i < list.entries.size(); ++i) list.entries[i]->userSid = user.sid;
}

}  // namespace

void ReadMainThreadSources(const OfflineTarget* offline, EntryList& list, uint32_t fileWaitMs_,
                           const std::vector<OfflineUser>* otherUsers) {
  // The window's thread never waits long on a drive that does not answer; the memo goes over
  // the bounded questions, so that one still hanging never reaches it.
  const BoundedFileLayer bounded(fileWaitMs_);
  const platform::ReadMemo memo;
  // Batches are handed on only from the running system's own places, whose one pass over all
  // their entries (Windows' own switch) can be made batch by batch. The readers of other users
  // and of an installation keep their entries until their passes are done.
  std::function<void(std::vector<EntryPtr>&)> sink = std::move(list.passOn);
  list.passOn = nullptr;
  if (offline == nullptr) {
    std::optional<RunningApprovals> approvals;
    if (sink) {
      approvals.emplace();
      list.passOn = [&](std::vector<EntryPtr>& batch) {
        approvals->ApplyTo(batch);
        sink(batch);
      };
    }
    ReadRunKeys(list);
    for (const StartupFolderPlace& place : RunningStartupFolders()) ReadStartupFolder(place, list);
    ReadRegistryPlaces(list);
    list.passOn = nullptr;
    if (!approvals) approvals.emplace();  // read after the sources when nothing was handed on
    approvals->ApplyTo(list.entries);
    for (const Text& error : approvals->errors()) list.AppendError(error);
    const std::vector<OfflineUser> none;
    for (const OfflineUser& user : otherUsers != nullptr ? *otherUsers : none) {
      const size_t first = list.entries.size();
      const PathVariables vars = OtherUserVariables(user);
      ReadUserHiveRunKeys(user, vars, list);
      ReadStartupFolder(OtherUserStartupFolder(user), list);
      ReadUserHivePlaces(user, vars, list);
      ApplyUserHiveApprovals(user, list);
      StampUser(user, list, first);
    }
    list.passOn = std::move(sink);
    return;
  }
  const OfflineTarget& target = *offline;
  ReadOfflineMachineRunKeys(target, list);
  for (const OfflineUser& user : target.users) {
    const size_t first = list.entries.size();
    ReadOfflineUserRunKeys(target, user, list);
    ReadStartupFolder(OfflineUserStartupFolder(target, user), list);
    StampUser(user, list, first);
  }
  ReadStartupFolder(OfflineCommonStartupFolder(target), list);
  ReadOfflineMachinePlaces(target, list);
  for (const OfflineUser& user : target.users) {
    const size_t first = list.entries.size();
    ReadOfflineUserPlaces(target, user, list);
    StampUser(user, list, first);
  }
  ApplyOfflineApprovals(target, list);
  for (const Text& message : target.messages) list.AppendError(message);
  list.passOn = std::move(sink);
}

void ScanState::TakeIntoList(EntryPtr entry, std::vector<EntryPtr>& list) {
  entry->id = nextEntryId_++;
  PrepareEntry(*entry);
  list.push_back(std::move(entry));
}

void ScanState::Refresh(const std::vector<Text>& selectKeys) {
  view_.ReplaceEntries([this] { ReplaceWithMainThreadSources(); }, selectKeys);
}

void ScanState::SpillEntry(EntryPtr entry) {
  entry->id = nextEntryId_++;
  PrepareEntry(*entry);
  spill_->Keep(std::move(entry));
}

void ScanState::ReplaceWithMainThreadSources() {
  EntryList fresh;
  if (spill_ != nullptr) {
    fresh.passOn = [this](std::vector<EntryPtr>& batch) {
      for (EntryPtr& entry : batch) SpillEntry(std::move(entry));
    };
  }
  ReadMainThreadSources(offlineTarget_.get(), fresh, fileWaitMs_, otherUsers_.get());

  std::vector<EntryPtr> next;
  next.reserve((spill_ != nullptr ? 0 : fresh.entries.size()) + entries_.size());
  for (EntryPtr& entry : fresh.entries) {
    if (spill_ != nullptr) {
      SpillEntry(std::move(entry));
    } else {
      TakeIntoList(std::move(entry), next);
    }
  }
  fresh.entries.clear();
  if (!holdRestored_ && !offlineTarget_) {
    holdRestored_ = true;
    RestoreHold(next);
  }
  for (EntryPtr& entry : entries_) {
    if (entry->removedThisSession || IsTaskOrService(entry->source)) next.push_back(std::move(entry));
  }
  entries_ = std::move(next);
  IndexWaitingEntries();
  mainSourceErrors_ = std::move(fresh.errors);
  mainSourceErrors_.insert(mainSourceErrors_.end(), holdErrors_.begin(), holdErrors_.end());

  std::vector<Text> disabledServices;
  disabledServices.reserve(disabledServiceTable_.size());
  for (const auto& [name, delayed] : disabledServiceTable_) disabledServices.push_back(name);
  ++scanGeneration_;
  jobs_.QueueFullScan(scanGeneration_, offlineTarget_, std::move(disabledServices));
}

void ScanState::RestoreHold(std::vector<EntryPtr>& list) {
  HoldContents hold;
  ReadHold(&hold);
  for (EntryPtr& entry : hold.entries) {
    // The record keeps the command, not what a host in it runs: that is read from it again,
    // so that a held host with script text is never taken for Microsoft's.
    entry->payload = AnalyzeCommandLine(entry->command, PathVariables()).payload;
    CheckEntryFile(*entry);  // its file is looked at as the readers look at theirs
    TakeIntoList(std::move(entry), list);
  }
  for (const HeldService& service : hold.services) {
    if (!ServiceMayExist(service.name)) {
      (void)RemoveHeldRecord(HeldServiceRecordName(service.name));  // nothing left to list
      continue;
    }
    disabledServiceTable_.try_emplace(ToLower(service.name), service.delayedStart);
  }
  holdErrors_ = std::move(hold.errors);
}

void ScanState::MergeScanResult(ScanResult& result) {
  if (result.generation != scanGeneration_) return;
  std::vector<Text> select;
  if (!pendingSelectionKey_.empty()) select.push_back(std::move(pendingSelectionKey_));
  pendingSelectionKey_.clear();
  view_.ReplaceEntries([&] { TakeScanResult(result); }, select);
}

void ScanState::TakeScanResult(ScanResult& result) {
  std::vector<EntryPtr> next;
  next.reserve(entries_.size() + result.list.entries.size());
  for (EntryPtr& entry : entries_) {
    if (!IsTaskOrService(entry->source)) next.push_back(std::move(entry));
  }
  for (EntryPtr& entry : result.list.entries) TakeIntoList(std::move(entry), next);
  result.list.entries.clear();
  entries_ = std::move(next);
  IndexWaitingEntries();
  workerSourceErrors_ = result.list.errors;
  workerSourceErrors_.insert(workerSourceErrors_.end(), checkFailures_.begin(), checkFailures_.end());
  mergedGeneration_ = result.generation;
}

ScanState::StillWaiting ScanState::ApplyKnownAnswers(StartupEntry& entry, const Text& key) const {
  StillWaiting waiting;
  if (WaitsForProbe(entry)) {
    if (auto found = probeResults_.find(key); found != probeResults_.end()) {
      entry.fileState = found->second.fileState;
      entry.trustStatus = found->second.trustStatus;
      entry.publisher = found->second.publisher;
    } else {
      waiting.probe = true;
    }
  }
  if (WaitsForSignature(entry)) {
    if (auto found = signatureResults_.find(key); found != signatureResults_.end()) {
      entry.trustStatus = found->second.trustStatus;
      entry.publisher = found->second.publisher;
      ApplyVerifiedFileState(entry, found->second.fileState);
    } else {
      waiting.signature = true;
    }
  }
  return waiting;
}

void ScanState::PrepareEntry(StartupEntry& entry) {
  if (!entry.targetPath.empty()) {
    const Text key = ToLower(entry.targetPath);
    const StillWaiting waiting = ApplyKnownAnswers(entry, key);
    if (waiting.probe && requestedProbes_.insert(key).second) {
      ++unansweredProbes_;
      jobs_.QueueProbe(entry.targetPath);
    }
    if (waiting.signature && requestedSignatureChecks_.insert(key).second) {
      ++unansweredSignatures_;
      jobs_.QueueSignatureCheck(entry.targetPath);
    }
  }
  entry.isMicrosoft = IsMicrosoftEntry(entry);
  if (keepsSearchTexts_) BuildSearchText(entry);
}

void ScanState::FinishSpilledEntry(StartupEntry& entry) const {
  if (!entry.targetPath.empty()) (void)ApplyKnownAnswers(entry, ToLower(entry.targetPath));
  entry.isMicrosoft = IsMicrosoftEntry(entry);
  if (keepsSearchTexts_) BuildSearchText(entry);
}

bool ScanState::AddCheckFailure(const Text& failure) {
  if (failure.empty()) return false;
  checkFailures_.push_back(failure);
  workerSourceErrors_.push_back(failure);
  return true;
}

void ScanState::IndexWaitingEntries() {
  waitingForSignature_.clear();
  waitingForProbe_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const StartupEntry* entry = entries_[i].get();
    if (entry == nullptr || entry->targetPath.empty()) continue;
    if (WaitsForProbe(*entry)) waitingForProbe_[ToLower(entry->targetPath)].push_back(i);
    // A probe's answer can leave an entry pending its signature check: it waits for both.
    if (entry->trustStatus == TrustStatus::Pending)
      waitingForSignature_[ToLower(entry->targetPath)].push_back(i);
  }
  indexedSize_ = entries_.size();
  indexedFirstId_ = entries_.empty() || !entries_.front() ? 0 : entries_.front()->id;
  indexedLastId_ = entries_.empty() || !entries_.back() ? 0 : entries_.back()->id;
}

bool ScanState::IndexMatchesEntries() const {
  return indexedSize_ == entries_.size() &&
         (entries_.empty() || (entries_.front() && entries_.front()->id == indexedFirstId_ &&
                              entries_.back() && entries_.back()->id == indexedLastId_));
}

const std::vector<size_t>* ScanState::WaitingFor(const WaitingEntries& waiting, const Text& key) {
  // Entries put into the list by other hands than this scan's are found too.
  if (!IndexMatchesEntries()) IndexWaitingEntries();
  const auto found = waiting.find(key);
  return found == waiting.end() ? nullptr : &found->second;
}

void ScanState::CountAnswer(bool isNew, const std::unordered_set<Text>& requested, const Text& key,
                            size_t& unanswered) {
  if (isNew && unanswered > 0 && requested.count(key) != 0) --unanswered;
}

void ScanState::ApplySignatureResult(const SignatureResult& result) {
  const bool failed = AddCheckFailure(result.failure);
  const Text key = ToLower(result.path);
  const bool isNew =
      signatureResults_
          .insert_or_assign(key, SignatureOutcome{result.trustStatus, result.publisher,
                                                  result.fileState})
          .second;
  CountAnswer(isNew, requestedSignatureChecks_, key, unansweredSignatures_);
  if (const std::vector<size_t>* waiting = WaitingFor(waitingForSignature_, key)) {
    for (size_t i : *waiting) {
      StartupEntry* entry = i < entries_.size() ? entries_[i].get() : nullptr;
      if (entry == nullptr || !WaitsForSignature(*entry)) continue;
      if (!EqualsIgnoreCase(entry->targetPath, result.path)) continue;
      entry->trustStatus = result.trustStatus;
      entry->publisher = result.publisher;
      ApplyVerifiedFileState(*entry, result.fileState);
      entry->isMicrosoft = IsMicrosoftEntry(*entry);
      if (keepsSearchTexts_) BuildSearchText(*entry);
    }
  }
  view_.ResultsArrived(failed);
}

void ScanState::ApplyProbeResult(const ProbeResult& result) {
  const bool failed = AddCheckFailure(result.failure);
  const Text key = ToLower(result.path);
  const bool isNew =
      probeResults_
          .insert_or_assign(key, ProbeOutcome{result.fileState, result.trustStatus, result.publisher})
          .second;
  CountAnswer(isNew, requestedProbes_, key, unansweredProbes_);
  if (const std::vector<size_t>* waiting = WaitingFor(waitingForProbe_, key)) {
    for (size_t i : *waiting) {
      StartupEntry* entry = i < entries_.size() ? entries_[i].get() : nullptr;
      if (entry == nullptr || !WaitsForProbe(*entry)) continue;
      if (!EqualsIgnoreCase(entry->targetPath, result.path)) continue;
      entry->fileState = result.fileState;
      entry->trustStatus = result.trustStatus;
      entry->publisher = result.publisher;
      entry->isMicrosoft = IsMicrosoftEntry(*entry);
      if (keepsSearchTexts_) BuildSearchText(*entry);
    }
  }
  view_.ResultsArrived(failed);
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
  return mergedGeneration_ == scanGeneration_ && unansweredSignatures_ == 0 &&
         unansweredProbes_ == 0;
}

}  // namespace wisp

namespace wisp {

void ScanState::RemoveEntry(const StartupEntry* entry) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->get() == entry) {
      entries_.erase(it);
      return;
    }
  }
}

}  // namespace wisp
