// The refresh and the merging of what the worker sends back. The fast sources (Run keys and
// Startup folders) are read on the main thread and shown at once; tasks and services come
// from a full scan on the worker. Each distinct file is verified or probed once per run.
// Everything here belongs to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/entry.h"
#include "model/offline_target.h"
#include "model/path_variables.h"
#include "model/selection_snapshot.h"
#include "util/text.h"
#include "worker/bounded_files.h"
#include "worker/worker.h"

namespace wisp {

// What the scan tells whoever shows the entries (the main window, the console front end, a
// test): two things.
class ScanView {
 public:
  virtual ~ScanView() = default;
  // The scan replaces its entries: the view runs `replace` once, after it has noted what it
  // keeps across a rebuild (its selection, by key text, and its scroll position) and before it
  // rebuilds its rows and puts that back; then, when `selectKeys` is not empty, it selects
  // exactly those entries, the first focused and in view.
  virtual void ReplaceEntries(const std::function<void()>& replace,
                              const std::vector<Text>& selectKeys) = 0;
  // Answers about the entries arrived (signatures, probes): one rebuild after a burst of them is
  // due; with `failureNoted` a check failed too, and the notices changed at once.
  virtual void ResultsArrived(bool failureNoted) = 0;
};

struct SignatureOutcome {
  TrustStatus trustStatus = TrustStatus::Pending;
  Text publisher;
  FileState fileState = FileState::Present;  // Missing: the path leads to no disk file
};

struct ProbeOutcome {
  FileState fileState = FileState::Unknown;
  TrustStatus trustStatus = TrustStatus::Unavailable;
  Text publisher;
};

// The main thread's part of a refresh: the Run keys, the Startup folders and the other registry
// places of the running system, or of `offline` when it is given (with its load messages as
// errors), in reading order. Each distinct file-system question is asked once for the whole
// read, and waited for at most `fileWaitMs`: a file whose drive does not answer in time is left
// to the worker's probe (ProbePending).
void ReadMainThreadSources(const OfflineTarget* offline, EntryList& list,
                           uint32_t fileWaitMs = kWindowFileWaitMs,
                           const std::vector<OfflineUser>* otherUsers = nullptr);

// Where a listing of a great many entries keeps those it does not need at hand (wispc list):
// the scan gives it each entry of the main-thread sources as soon as it is read, with its id
// and the answers known then.
class EntrySpill {
 public:
  virtual ~EntrySpill() = default;
  virtual void Keep(EntryPtr entry) = 0;
  // Each kept entry as it was kept, in the order they came.
  virtual void ForEachKept(const std::function<void(const StartupEntry&)>& visit) = 0;
};

// True for a Signed entry whose publisher begins with "Microsoft " (case ignored).
bool IsMicrosoftEntry(const StartupEntry& entry);

class ScanState {
 public:
  ScanState(JobQueue& jobs, ScanView& view);
  ScanState(const ScanState&) = delete;
  ScanState& operator=(const ScanState&) = delete;

  // The installation the sources read; set at most once, before the first refresh.
  void SetOfflineTarget(OfflineTargetRef target) { offlineTarget_ = std::move(target); }
  const OfflineTargetRef& offlineTarget() const { return offlineTarget_; }
  // The running system's other users whose places every refresh reads too (wispc list
  // --all-users); set before the first refresh. Their entries carry their name and SID.
  void SetOtherUsers(std::shared_ptr<const std::vector<OfflineUser>> users) {
    otherUsers_ = std::move(users);
  }

  // The main-thread entries of the next refresh go to `spill` as they are read instead of into
  // entries(); the answers that arrive later reach them through FinishSpilledEntry. For a
  // listing that refreshes once; set before that refresh, and kept alive beyond the scan's use.
  void SetEntrySpill(EntrySpill* spill) { spill_ = spill; }
  EntrySpill* entrySpill() const { return spill_; }
  // Gives an entry that was kept in the spill the answers that arrived since, as they would have
  // reached it in entries(): its probe's, then its signature check's.
  void FinishSpilledEntry(StartupEntry& entry) const;

  // Reads the main-thread sources, keeps the task and service entries of the last scan and
  // the entries removed in this run, and queues a full scan of a new generation. The first
  // refresh of the running system also lists what the hold keeps (hold_store.h): each held
  // entry as switched off, each held service in the disabled-service table. The view then
  // selects the entries of `selectKeys` when there are any.
  void Refresh(const std::vector<Text>& selectKeys = {});
  // The worker's full scan: replaces the task and service entries unless a later refresh
  // superseded it. Entries taken are moved out of `result`.
  void MergeScanResult(ScanResult& result);
  void ApplySignatureResult(const SignatureResult& result);
  void ApplyProbeResult(const ProbeResult& result);
  // Done for every entry that enters `entries`: reuses or requests its file's results, sets
  // isMicrosoft and, while keepsSearchTexts, its search text.
  void PrepareEntry(StartupEntry& entry);

  // Runs the handler of one worker message and then destroys its record, with the entries
  // the handler did not take. False for a message that is not the worker's.
  bool HandleWorkerMessage(uint32_t message, intptr_t lParam);

  // True when the latest full scan has been merged and every check asked for has answered.
  bool IsSettled() const;
  // True when the full scan of the latest refresh has been merged.
  bool HasMergedLatestScan() const { return mergedGeneration_ == scanGeneration_; }

  // What the scan holds, for the window, the flows and the console to read. The entries
  // themselves may be changed in place (a switch, a delay); the list only by the operations
  // below.
  const std::vector<EntryPtr>& entries() const { return entries_; }
  const std::vector<Text>& mainSourceErrors() const { return mainSourceErrors_; }
  // The errors of the last merged full scan, then every check failure of this run.
  const std::vector<Text>& workerSourceErrors() const { return workerSourceErrors_; }
  // Why checks gave no verdict ("Signature check of C:\x.exe: no answer within 10 s"), in the
  // order they came; kept for the run, as the results they explain are.
  const std::vector<Text>& checkFailures() const { return checkFailures_; }
  int32_t scanGeneration() const { return scanGeneration_; }
  uint32_t nextEntryId() const { return nextEntryId_; }
  const Text& pendingSelectionKey() const { return pendingSelectionKey_; }
  // Keyed by the lower-cased path; never cleared or shrunk.
  const std::unordered_map<Text, SignatureOutcome>& signatureResults() const {
    return signatureResults_;
  }
  const std::unordered_map<Text, ProbeOutcome>& probeResults() const { return probeResults_; }
  const std::unordered_set<Text>& requestedSignatureChecks() const {
    return requestedSignatureChecks_;
  }
  const std::unordered_set<Text>& requestedProbes() const { return requestedProbes_; }
  // Lower-cased service name -> the delayedStart flag it had when first disabled here (in this
  // run, or in an earlier one that the hold remembers).
  const std::unordered_map<Text, bool>& disabledServiceTable() const {
    return disabledServiceTable_;
  }
  // How long the refresh waits for a file question on this (the window's) thread.
  uint32_t fileWaitMs() const { return fileWaitMs_; }

  // An entry made outside a refresh (a flow's, a test's) put at the end of the list as it is.
  void AppendEntry(EntryPtr entry) { entries_.push_back(std::move(entry)); }
  // The id for such an entry: the next of this run.
  uint32_t TakeEntryId() { return nextEntryId_++; }
  // The entry goes from the list (and is destroyed); nothing happens for one not in it.
  void RemoveEntry(const StartupEntry* entry);
  void ClearEntries() { entries_.clear(); }
  // The whole list given up; the scan is left without entries.
  std::vector<EntryPtr> TakeEntries() { return std::move(entries_); }
  // The entry with this key text is selected once the next full scan is merged.
  void SelectAfterMerge(Text key) { pendingSelectionKey_ = std::move(key); }
  // A service switched off here: the delayed start it had, unless an earlier one is kept.
  void NoteServiceDisabled(const Text& lowerName, bool delayedStart) {
    disabledServiceTable_.try_emplace(lowerName, delayedStart);
  }
  void SetFileWaitMs(uint32_t ms) { fileWaitMs_ = ms; }
  // The errors the status line's notice tells of, as a refresh and a merge would leave them.
  void SetSourceErrors(std::vector<Text> mainThread, std::vector<Text> worker) {
    mainSourceErrors_ = std::move(mainThread);
    workerSourceErrors_ = std::move(worker);
  }
  // A check counted as asked for (or no longer), by lower-cased path: what the progress counts.
  void AddRequestedSignatureCheck(const Text& lowerPath) {
    requestedSignatureChecks_.insert(lowerPath);
  }
  void RemoveRequestedSignatureCheck(const Text& lowerPath) {
    requestedSignatureChecks_.erase(lowerPath);
  }
  // Each entry's search text and cached key text (BuildSearchText), which the window's filter
  // and selection use. A listing that only prints the entries goes without them: at 100,000
  // entries they are a quarter of what the entries hold. Set before the first refresh.
  void SetKeepsSearchTexts(bool keeps) { keepsSearchTexts_ = keeps; }
  bool keepsSearchTexts() const { return keepsSearchTexts_; }

 private:
  // What Refresh and MergeScanResult change while the view keeps its selection around it.
  void ReplaceWithMainThreadSources();
  void TakeScanResult(ScanResult& result);
  void TakeIntoList(EntryPtr entry, std::vector<EntryPtr>& list);
  // True when there was a failure to note.
  bool AddCheckFailure(const Text& failure);
  void RestoreHold(std::vector<EntryPtr>& list);
  // The positions in `entries` of the entries that wait for a file's answer, by lower-cased
  // path, so that each answer reaches its entries without a walk over all of them. Rebuilt
  // whenever `entries` is not the list it was made for; every position is checked against the
  // entry's own state before it is used.
  using WaitingEntries = std::unordered_map<Text, std::vector<size_t>>;
  void IndexWaitingEntries();
  const std::vector<size_t>* WaitingFor(const WaitingEntries& waiting, const Text& key);
  bool IndexMatchesEntries() const;
  void CountAnswer(bool isNew, const std::unordered_set<Text>& requested, const Text& key,
                   size_t& unanswered);

  // Gives the entry the answers already known for its file (`key`, lower-cased): its probe's,
  // then its signature check's; says which it still waits for.
  struct StillWaiting {
    bool probe = false;
    bool signature = false;
  };
  StillWaiting ApplyKnownAnswers(StartupEntry& entry, const Text& key) const;
  // An entry read by the main thread: its id and known answers, then into the spill.
  void SpillEntry(EntryPtr entry);

  JobQueue& jobs_;
  ScanView& view_;
  EntrySpill* spill_ = nullptr;
  OfflineTargetRef offlineTarget_;
  std::shared_ptr<const std::vector<OfflineUser>> otherUsers_;
  int32_t mergedGeneration_ = 0;
  bool holdRestored_ = false;
  WaitingEntries waitingForSignature_;
  WaitingEntries waitingForProbe_;
  // What the index was made for: the list's size, its first and last entry's ids.
  size_t indexedSize_ = 0;
  uint32_t indexedFirstId_ = 0, indexedLastId_ = 0;
  // Requests without an answer yet, so that IsSettled need not look at every request.
  size_t unansweredSignatures_ = 0;
  size_t unansweredProbes_ = 0;
  std::vector<Text> holdErrors_;  // what the hold said at start; shown with every refresh
  std::vector<EntryPtr> entries_;
  std::vector<Text> mainSourceErrors_;
  std::vector<Text> workerSourceErrors_;
  std::vector<Text> checkFailures_;
  int32_t scanGeneration_ = 0;
  uint32_t nextEntryId_ = 1;
  Text pendingSelectionKey_;
  std::unordered_map<Text, SignatureOutcome> signatureResults_;
  std::unordered_map<Text, ProbeOutcome> probeResults_;
  std::unordered_set<Text> requestedSignatureChecks_;
  std::unordered_set<Text> requestedProbes_;
  std::unordered_map<Text, bool> disabledServiceTable_;
  uint32_t fileWaitMs_ = kWindowFileWaitMs;
  bool keepsSearchTexts_ = true;
};

}  // namespace wisp
