// The refresh and the merging of worker results, with the jobs and the view recorded.
#include "scan/scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "support/fake/fake_system.h"
#include "support/fake/fake_threading.h"

namespace wisp {
namespace {

// Drives a ScanState by hand, with the tests in the place of the worker. Refresh reads the fast
// sources from the fake and puts jobs into RecordingQueue, which stores them without running them.
// A test then hands back a scan, signature or probe result of its own making and looks at the
// entries, the queued jobs and the notifications that RecordingView wrote down. A scan result must
// carry the generation of the latest Refresh, or it is dropped. The parameterized cases near the
// end check the rule for Microsoft entries separately.
struct QueuedJob {
  ScanJobKind kind;
  int32_t generation = 0;
  Text path;
  OfflineTargetRef offlineTarget;
  std::vector<Text> disabledServices;
};

// Nothing takes jobs out, so a check stays unanswered until the test applies a result, and counts
// cover the whole test: one check after two refreshes means that the second asked for none.
class RecordingQueue final : public JobQueue {
 public:
  void QueueFullScan(int32_t generation, OfflineTargetRef offlineTarget,
                     std::vector<Text> disabledServices) override {
    jobs.push_back({ScanJobKind::FullScan, generation, {}, std::move(offlineTarget),
                    std::move(disabledServices)});
  }
  void QueueSignatureCheck(const Text& path) override {
    // Checks and probes are matched to their answers by path and not by generation, so the
    // generation stays 0 here.
    jobs.push_back({ScanJobKind::VerifySignature, 0, path, nullptr, {}});
  }
  void QueueProbe(const Text& path) override {
    jobs.push_back({ScanJobKind::ProbeFile, 0, path, nullptr, {}});
  }

  std::vector<Text> Paths(ScanJobKind kind) const {
    std::vector<Text> paths;
    for (const QueuedJob& job : jobs)
      if (job.kind == kind) paths.push_back(job.path);
    return paths;
  }

  std::vector<QueuedJob> jobs;
};

// Notes what the scan tells it, one line per notification; a replacement is run at once.
class RecordingView final : public ScanView {
 public:
  // The scan hands over the change of its list as a callback, so a view that did not run `replace`
  // would leave the old entries in place. The call is noted first; with one key K the line reads
  // "replace, select K".
  void ReplaceEntries(const std::function<void()>& replace,
                      const std::vector<Text>& selectKeys) override {
    Text call = u"replace";
    for (const Text& key : selectKeys) call += u", select " + key;
    calls.push_back(call);
    replace();
  }
  void ResultsArrived(bool failureNoted) override {
    calls.push_back(failureNoted ? u"results, failure" : u"results");
  }

  std::vector<Text> calls;
};

constexpr const char16_t* kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_->AddFile(u"C:\\Tools\\tool.exe");
    fake_->AddFile(u"C:\\Tools\\other.exe");
  }

  void SetRunValue(const Text& name, const Text& command) {
    fake_->SetRegistryString(platform::kCurrentUser, kRunKey, name, command);
  }

  // Builds what the worker would deliver: one task entry with a present file for each target, and
  // always one error. The error shows whether a result was merged even when it has no entries. The
  // target C:\a.exe gives the name "Task C:\a.exe".
  std::unique_ptr<ScanResult> Result(int32_t generation, std::vector<Text> taskTargets = {}) {
    auto result = std::make_unique<ScanResult>();
    result->generation = generation;
    for (const Text& target : taskTargets) {
      EntryPtr entry = CreateEntry(EntrySource::TaskScheduler);
      entry->name = u"Task " + target;
      entry->location = u"\\" + target;
      entry->targetPath = target;
      entry->fileState = FileState::Present;
      result->list.Append(std::move(entry));
    }
    result->list.AppendError(u"Tasks: worker error");
    return result;
  }

  std::vector<Text> Names() const {
    std::vector<Text> names;
    for (const EntryPtr& entry : scan_.entries()) names.push_back(entry->name);
    return names;
  }

  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (const EntryPtr& entry : scan_.entries()) ids.push_back(entry->id);
    return ids;
  }

  // Returns the first entry of that name, or null. The entry belongs to the scan's list, so look
  // it up again after a refresh or a merge instead of keeping the pointer.
  const StartupEntry* Find(TextView name) const {
    for (const EntryPtr& entry : scan_.entries())
      if (entry->name == name) return entry.get();
    return nullptr;
  }

  // The order of the members matters: the scan works with the queue and the view, so it is built
  // after them and destroyed before them, and the fake outlives all three.
  platform::fake::ScopedFake fake_;
  RecordingQueue queue_;
  RecordingView view_;
  ScanState scan_{queue_, view_};
};

TEST_F(ScanTest, RefreshShowsTheFastSourcesAndQueuesAFullScan) {
  SetRunValue(u"Tool", u"C:\\Tools\\tool.exe /start");
  SetRunValue(u"Other", u"C:\\Tools\\other.exe");
  // Noted before the refresh, because the name has to travel with the full scan that Refresh
  // queues.
  scan_.NoteServiceDisabled(u"spooler", false);

  scan_.Refresh();

  ASSERT_EQ(scan_.entries().size(), 2u);
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(scan_.nextEntryId(), 3u);
  EXPECT_EQ(scan_.scanGeneration(), 1);
  ASSERT_FALSE(queue_.jobs.empty());
  // The full scan is queued behind the two signature checks, so it is the last job.
  EXPECT_EQ(queue_.jobs.back().kind, ScanJobKind::FullScan);
  EXPECT_EQ(queue_.jobs.back().generation, 1);
  EXPECT_EQ(queue_.jobs.back().disabledServices, std::vector<Text>{u"spooler"});
  EXPECT_EQ(queue_.Paths(ScanJobKind::VerifySignature).size(), 2u);
  EXPECT_EQ(view_.calls, std::vector<Text>{u"replace"}) << "told once, around the replacement";
  for (const EntryPtr& entry : scan_.entries()) {
    EXPECT_FALSE(entry->searchText.empty());
    EXPECT_FALSE(entry->keyText.empty());
  }
}

TEST_F(ScanTest, OnlyTheLatestGenerationIsMerged) {
  scan_.Refresh();
  // Two refreshes bring the scan to generation 2, so this result of generation 1 is out of date
  // when it arrives. Neither its entries nor its error may show, and the scan still waits for its
  // own result.
  auto first = Result(1, {u"C:\\Tools\\first.exe"});
  scan_.Refresh();  // supersedes the first scan before its result arrives
  auto second = Result(2, {u"C:\\Tools\\second.exe"});

  scan_.MergeScanResult(*first);
  EXPECT_TRUE(scan_.entries().empty());
  EXPECT_TRUE(scan_.workerSourceErrors().empty());
  EXPECT_FALSE(scan_.IsSettled());

  scan_.MergeScanResult(*second);
  EXPECT_EQ(Names(), std::vector<Text>{u"Task C:\\Tools\\second.exe"});
  // Merging moves the entries out of the record. The record itself still belongs to the caller.
  EXPECT_TRUE(second->list.entries.empty());
  EXPECT_EQ(scan_.workerSourceErrors(), std::vector<Text>{u"Tasks: worker error"});
}

TEST_F(ScanTest, TaskEntriesOfTheLastScanStayUntilTheNextResult) {
  SetRunValue(u"Tool", u"C:\\Tools\\tool.exe");
  scan_.Refresh();
  auto result = Result(1, {u"C:\\Tools\\task.exe"});
  scan_.MergeScanResult(*result);
  ASSERT_EQ(Names(), (std::vector<Text>{u"Tool", u"Task C:\\Tools\\task.exe"}));
  const uint32_t taskId = Find(u"Task C:\\Tools\\task.exe")->id;

  scan_.Refresh();
  // New Run entries first, then the task entry of the previous scan, unchanged.
  EXPECT_EQ(Names(), (std::vector<Text>{u"Tool", u"Task C:\\Tools\\task.exe"}));
  EXPECT_EQ(Find(u"Task C:\\Tools\\task.exe")->id, taskId);
  // Ids go on counting over refreshes. Tool was read anew and gets a higher id, while the kept
  // task entry holds on to its old one.
  EXPECT_GT(Find(u"Tool")->id, taskId);

  // A result without tasks is still an answer: it replaces the entries kept from the last scan, so
  // the old task goes.
  auto next = Result(2, {});
  scan_.MergeScanResult(*next);
  EXPECT_EQ(Names(), std::vector<Text>{u"Tool"});
}

TEST_F(ScanTest, EntriesRemovedThisSessionSurviveRefreshes) {
  SetRunValue(u"Tool", u"C:\\Tools\\tool.exe");
  scan_.Refresh();
  StartupEntry& tool = *scan_.entries().front();
  tool.removedThisSession = 1;
  tool.enabled = 0;
  // Copied before the refresh, which rebuilds the list that `tool` refers into.
  const uint32_t id = tool.id;
  // With the key gone the read finds no Run value, so the entry can come only from the list before
  // the refresh. Its id and its disabled state show that it was carried over and not made again.
  fake_->DeleteRegistryKey(platform::kCurrentUser, kRunKey);

  scan_.Refresh();
  ASSERT_EQ(scan_.entries().size(), 1u);
  EXPECT_EQ(scan_.entries().front()->id, id);
  EXPECT_EQ(scan_.entries().front()->enabled, 0);
}

TEST_F(ScanTest, OneCheckPerPathWhateverItsCaseAndTheResultReachesEveryEntry) {
  SetRunValue(u"Lower", u"c:\\tools\\tool.exe");
  SetRunValue(u"Upper", u"C:\\TOOLS\\TOOL.EXE");
  scan_.Refresh();
  ASSERT_EQ(queue_.Paths(ScanJobKind::VerifySignature).size(), 1u);

  SignatureResult result;
  // Either spelling may have been queued, so the path is taken from the job. The result must then
  // reach both entries without regard to case.
  result.path = queue_.Paths(ScanJobKind::VerifySignature).front();
  result.trustStatus = TrustStatus::Signed;
  result.publisher = u"Microsoft Windows";
  view_.calls.clear();
  scan_.ApplySignatureResult(result);

  for (const EntryPtr& entry : scan_.entries()) {
    EXPECT_EQ(entry->trustStatus, TrustStatus::Signed);
    EXPECT_EQ(entry->publisher, u"Microsoft Windows");
    EXPECT_TRUE(entry->isMicrosoft);
  }
  EXPECT_EQ(view_.calls, std::vector<Text>{u"results"});
  // Results are kept under the lower-case path, which is how a later entry with another spelling
  // finds them.
  EXPECT_TRUE(scan_.signatureResults().count(u"c:\\tools\\tool.exe"));
}

TEST_F(ScanTest, KnownResultsAreReusedAfterARefresh) {
  SetRunValue(u"Tool", u"C:\\Tools\\tool.exe");
  scan_.Refresh();
  SignatureResult result;
  result.path = u"C:\\Tools\\tool.exe";
  result.trustStatus = TrustStatus::NotSigned;
  scan_.ApplySignatureResult(result);
  // Counted before the second refresh. The same count afterwards, with the status already on the
  // new entry, shows that the kept result was used.
  const size_t checks = queue_.Paths(ScanJobKind::VerifySignature).size();

  scan_.Refresh();
  EXPECT_EQ(queue_.Paths(ScanJobKind::VerifySignature).size(), checks);
  EXPECT_EQ(scan_.entries().front()->trustStatus, TrustStatus::NotSigned);
}

// The check found a device or a pipe behind the path: every entry with it reads as missing,
// now and after the next refresh, and a COM handler keeps having no file of its own.
TEST_F(ScanTest, ACheckThatFindsNoDiskFileMarksTheFileMissing) {
  SetRunValue(u"Tool", u"C:\\Tools\\tool.exe");
  scan_.Refresh();
  // The task shares its path with the Run value but is a COM handler without a file of its own.
  // The result below matches both by path, and the handler's NoFile must not turn into Missing.
  auto tasks = Result(scan_.scanGeneration(), {u"C:\\Tools\\tool.exe"});
  tasks->list.entries.front()->isComHandler = 1;
  tasks->list.entries.front()->fileState = FileState::NoFile;
  tasks->list.entries.front()->trustStatus = TrustStatus::Pending;
  scan_.MergeScanResult(*tasks);
  SignatureResult result;
  result.path = u"C:\\TOOLS\\tool.exe";
  result.trustStatus = TrustStatus::Unavailable;
  result.fileState = FileState::Missing;
  scan_.ApplySignatureResult(result);

  ASSERT_NE(Find(u"Tool"), nullptr);
  EXPECT_EQ(Find(u"Tool")->fileState, FileState::Missing);
  EXPECT_EQ(Find(u"Tool")->trustStatus, TrustStatus::Unavailable);
  // The search text holds the state of the file, so it has to be built again when a result changes
  // that state.
  EXPECT_NE(Find(u"Tool")->searchText.find(u"file not found"), Text::npos);
  const StartupEntry* handler = Find(u"Task C:\\Tools\\tool.exe");
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->fileState, FileState::NoFile);

  scan_.Refresh();
  EXPECT_EQ(Find(u"Tool")->fileState, FileState::Missing) << "the kept result is applied again";
  EXPECT_EQ(queue_.Paths(ScanJobKind::VerifySignature).size(), 1u);
}

TEST_F(ScanTest, ACheckOnItsWayIsNotAskedForAgain) {
  SetRunValue(u"Tool", u"C:\\Tools\\tool.exe");
  scan_.Refresh();
  scan_.Refresh();
  EXPECT_EQ(queue_.Paths(ScanJobKind::VerifySignature).size(), 1u);
  EXPECT_FALSE(scan_.IsSettled());
}

TEST_F(ScanTest, ProbePendingEntriesAreProbedAndCompletedByTheProbeResult) {
  // Made before the refresh, but with generation 1, which the first Refresh reaches.
  auto result = Result(1);
  EntryPtr remote = CreateEntry(EntrySource::TaskScheduler);
  remote->name = u"Remote";
  remote->targetPath = u"\\\\server\\share\\tool.exe";
  remote->fileState = FileState::ProbePending;
  result->list.Append(std::move(remote));
  scan_.Refresh();
  scan_.MergeScanResult(*result);

  // An entry whose file state is still open gets a probe and no signature check. The probe's
  // answer brings both the file state and the trust status, so nothing is left to wait for
  // afterwards.
  EXPECT_EQ(queue_.Paths(ScanJobKind::ProbeFile), std::vector<Text>{u"\\\\server\\share\\tool.exe"});
  EXPECT_TRUE(queue_.Paths(ScanJobKind::VerifySignature).empty());
  EXPECT_FALSE(scan_.IsSettled());

  ProbeResult probe;
  probe.path = u"\\\\SERVER\\share\\TOOL.exe";
  probe.fileState = FileState::Unknown;
  probe.trustStatus = TrustStatus::Unavailable;
  scan_.ApplyProbeResult(probe);
  const StartupEntry* entry = Find(u"Remote");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->fileState, FileState::Unknown);
  EXPECT_EQ(entry->trustStatus, TrustStatus::Unavailable);
  EXPECT_TRUE(scan_.IsSettled());
}

TEST_F(ScanTest, PendingSelectionIsSelectedWhenTheScanIsMerged) {
  scan_.Refresh();
  // The key waits in the scan until the next merge, goes to the view with the replacement and is
  // then cleared, so that a later merge does not select it again.
  scan_.SelectAfterMerge(u"8||\\wisp - delayed - tool|");
  auto result = Result(1);
  view_.calls.clear();
  scan_.MergeScanResult(*result);
  EXPECT_EQ(view_.calls, std::vector<Text>{u"replace, select 8||\\wisp - delayed - tool|"});
  EXPECT_TRUE(scan_.pendingSelectionKey().empty());
}

TEST_F(ScanTest, HandleWorkerMessageTakesTheEntriesAndFreesTheRecord) {
  scan_.Refresh();
  // The record travels as a plain number, as in a posted message. release() gives up ownership,
  // and HandleWorkerMessage must destroy the record.
  ScanResult* result = Result(1, {u"C:\\Tools\\task.exe"}).release();
  EXPECT_TRUE(scan_.HandleWorkerMessage(kScanResultMessage, reinterpret_cast<intptr_t>(result)));
  EXPECT_EQ(scan_.entries().size(), 1u);
  // A stale result is destroyed with its entries (the sanitizer run sees a leak otherwise).
  ScanResult* stale = Result(0, {u"C:\\Tools\\stale.exe"}).release();
  EXPECT_TRUE(scan_.HandleWorkerMessage(kScanResultMessage, reinterpret_cast<intptr_t>(stale)));
  EXPECT_EQ(scan_.entries().size(), 1u);
  // A number that is not one of the worker's messages is reported as not handled, while the stale
  // result above counts as handled although nothing was merged.
  EXPECT_FALSE(scan_.HandleWorkerMessage(0x0400, 0));
}

TEST_F(ScanTest, OfflineRefreshReadsEachUserBeforeTheCommonFolderAndCarriesTheTarget) {
  // Stand-ins for loaded hives: keys of the fake, opened as the hive roots would be.
  fake_->SetRegistryString(platform::kLocalMachine,
                           u"OfflineSoftware\\Microsoft\\Windows\\CurrentVersion\\Run",
                           u"Machine", u"C:\\Vendor\\m.exe");
  fake_->SetRegistryString(platform::kLocalMachine, Text(u"OfflineUser1\\") + kRunKey, u"Mine",
                           u"C:\\Mine\\mine.exe");
  fake_->AddFile(u"D:\\Users\\user1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
                 u"\\Startup\\first.exe");
  fake_->AddFile(u"D:\\Users\\user2\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
                 u"\\Startup\\second.exe");
  fake_->AddFile(u"D:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\common.exe");
  auto target = std::make_shared<OfflineTarget>();
  target->windowsFolder = u"D:\\Windows";
  target->installRoot = u"D:\\";
  ASSERT_EQ(platform::Reg().OpenKey(platform::kLocalMachine, u"OfflineSoftware",
                                    platform::key_access::kRead, target->softwareHive.put()),
            0u);
  OfflineUser user1{u"user1", u"D:\\Users\\user1", {}};
  ASSERT_EQ(platform::Reg().OpenKey(platform::kLocalMachine, u"OfflineUser1",
                                    platform::key_access::kRead, user1.hive.put()),
            0u);
  // Moved, so that the open hive key goes along with the user into the target.
  target->users.push_back(std::move(user1));
  // Without a hive this user has no Run values to read, yet the Startup folder is found through
  // the profile path and still gives its entry.
  target->users.push_back(OfflineUser{u"user2", u"D:\\Users\\user2", {}});  // hive not loaded
  target->messages = {u"NTUSER.DAT (user2): locked (skipped; the offline system was not modified)"};
  scan_.SetOfflineTarget(target);

  scan_.Refresh();

  std::vector<Text> order;
  for (const EntryPtr& entry : scan_.entries())
    order.push_back(SourceLabel(entry->source, entry->userName) + u": " + entry->name);
  EXPECT_EQ(order, (std::vector<Text>{u"HKLM Run: Machine", u"HKCU Run (user1): Mine",
                                      u"User Startup folder (user1): first.exe",
                                      u"User Startup folder (user2): second.exe",
                                      u"Common Startup folder: common.exe"}));
  EXPECT_EQ(scan_.mainSourceErrors(), target->messages);
  ASSERT_FALSE(queue_.jobs.empty());
  EXPECT_EQ(queue_.jobs.back().kind, ScanJobKind::FullScan);
  // The job shares the target with the scan and does not hold a copy.
  EXPECT_EQ(queue_.jobs.back().offlineTarget.get(), target.get());

  scan_.ClearEntries();
  // The scan and the queued job still hold the target: its keys are closed here, while the
  // fake that opened them is installed.
  target->softwareHive.reset();
  target->users[0].hive.reset();
}

// Three entries share one path, and a signature result may change just the one that waits for it.
// Probing is left to its probe, and Done already has its verdict. Waiting, with a present file and
// a pending status, takes the new status and publisher.
TEST_F(ScanTest, SignatureResultsLeaveProbedAndFinishedEntriesAlone) {
  auto result = Result(1);
  for (const auto& [name, state, trust] :
       {std::tuple{u"Probing", FileState::ProbePending, TrustStatus::Pending},
        std::tuple{u"Done", FileState::Present, TrustStatus::NotSigned},
        std::tuple{u"Waiting", FileState::Present, TrustStatus::Pending}}) {
    EntryPtr entry = CreateEntry(EntrySource::TaskScheduler);
    entry->name = name;
    entry->targetPath = u"C:\\Tools\\tool.exe";
    entry->fileState = state;
    entry->trustStatus = trust;
    result->list.Append(std::move(entry));
  }
  scan_.Refresh();
  scan_.MergeScanResult(*result);
  SignatureResult signature;
  signature.path = u"C:\\Tools\\tool.exe";
  signature.trustStatus = TrustStatus::Signed;
  signature.publisher = u"Contoso";
  scan_.ApplySignatureResult(signature);
  EXPECT_EQ(Find(u"Probing")->trustStatus, TrustStatus::Pending);
  EXPECT_EQ(Find(u"Done")->trustStatus, TrustStatus::NotSigned);
  EXPECT_EQ(Find(u"Done")->publisher, u"");
  EXPECT_EQ(Find(u"Waiting")->trustStatus, TrustStatus::Signed);
  EXPECT_EQ(Find(u"Waiting")->publisher, u"Contoso");
}

TEST_F(ScanTest, AProbeResultIsReusedWithoutProbingAgain) {
  // Each scan delivers the remote entry as unprobed again, as a worker that knows nothing of
  // earlier answers would. The kept probe result must complete the second one without another job.
  auto makeResult = [&](int32_t generation) {
    auto result = Result(generation);
    EntryPtr remote = CreateEntry(EntrySource::TaskScheduler);
    remote->name = u"Remote";
    remote->targetPath = u"\\\\server\\share\\tool.exe";
    remote->fileState = FileState::ProbePending;
    result->list.Append(std::move(remote));
    return result;
  };
  scan_.Refresh();
  auto first = makeResult(1);
  scan_.MergeScanResult(*first);
  ProbeResult probe;
  probe.path = u"\\\\server\\share\\tool.exe";
  probe.fileState = FileState::Present;
  probe.trustStatus = TrustStatus::Signed;
  probe.publisher = u"Contoso";
  scan_.ApplyProbeResult(probe);

  scan_.Refresh();
  auto second = makeResult(2);
  scan_.MergeScanResult(*second);
  EXPECT_EQ(queue_.Paths(ScanJobKind::ProbeFile).size(), 1u);
  const StartupEntry* remote = Find(u"Remote");
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->fileState, FileState::Present);
  EXPECT_EQ(remote->trustStatus, TrustStatus::Signed);
  EXPECT_EQ(remote->publisher, u"Contoso");
}

struct MicrosoftCase {
  TrustStatus trustStatus;
  const char16_t* publisher;
  bool isMicrosoft;
  // Defaults to None, so the cases about status and publisher can leave it out.
  HostPayload payload = HostPayload::None;
};

class MicrosoftRuleTest : public ::testing::TestWithParam<MicrosoftCase> {
 protected:
  platform::fake::ScopedFake fake_;
};

// An entry counts as Microsoft's when it is signed and its publisher starts with "Microsoft" and a
// blank, in any letter case. "MicrosoftX" and the bare "Microsoft" lack the blank, and "Not
// Microsoft Windows" has the word in the wrong place. Each of the three payloads listed in the
// cases rules it out even then.
TEST_P(MicrosoftRuleTest, SignedAndMicrosoftWithTheBlank) {
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->trustStatus = GetParam().trustStatus;
  entry->publisher = GetParam().publisher;
  entry->payload = GetParam().payload;
  EXPECT_EQ(IsMicrosoftEntry(*entry), GetParam().isMicrosoft);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MicrosoftRuleTest,
    ::testing::Values(MicrosoftCase{TrustStatus::Signed, u"Microsoft Windows", true},
                      MicrosoftCase{TrustStatus::Signed, u"microsoft corporation", true},
                      MicrosoftCase{TrustStatus::Signed, u"MicrosoftX", false},
                      MicrosoftCase{TrustStatus::Signed, u"Microsoft", false},
                      MicrosoftCase{TrustStatus::Signed, u"Not Microsoft Windows", false},
                      MicrosoftCase{TrustStatus::InvalidSignature, u"Microsoft Windows", false},
                      MicrosoftCase{TrustStatus::Pending, u"Microsoft Windows", false},
                      // A Microsoft host that runs script text, an address or a script it
                      // cannot find is not Microsoft's entry.
                      MicrosoftCase{TrustStatus::Signed, u"Microsoft Windows", false,
                                    HostPayload::Inline},
                      MicrosoftCase{TrustStatus::Signed, u"Microsoft Windows", false,
                                    HostPayload::WebAddress},
                      MicrosoftCase{TrustStatus::Signed, u"Microsoft Windows", false,
                                    HostPayload::NotFound}));

TEST_F(ScanTest, ARunValueOnADriveThatDoesNotAnswerIsLeftToTheProbe) {
  fake_->AddFolder(u"Y:\\Agent");
  fake_->AddFile(u"Y:\\Agent\\agent.exe");
  fake_->SetAttributesHang(u"Y:\\Agent\\agent.exe");
  SetRunValue(u"Hung", u"\"Y:\\Agent\\agent.exe\" /tray");
  SetRunValue(u"Tool", u"C:\\Tools\\tool.exe");
  // Keeps the test short: the refresh gives up on the hanging file after 20 ms and leaves it to a
  // probe, while the entry on C: is completed as usual.
  scan_.SetFileWaitMs(20);

  scan_.Refresh();  // returns although the drive never answers

  const StartupEntry* hung = Find(u"Hung");
  ASSERT_NE(hung, nullptr);
  EXPECT_EQ(hung->targetPath, u"Y:\\Agent\\agent.exe");
  EXPECT_EQ(hung->fileState, FileState::ProbePending);
  EXPECT_EQ(queue_.Paths(ScanJobKind::ProbeFile), std::vector<Text>{u"Y:\\Agent\\agent.exe"});
  EXPECT_EQ(Find(u"Tool")->fileState, FileState::Present);
  EXPECT_EQ(queue_.Paths(ScanJobKind::VerifySignature), std::vector<Text>{u"C:\\Tools\\tool.exe"});

  // A second refresh while the call still hangs does not wait on the drive again.
  fake_->ResetCallCounts();
  // With a wait of a minute allowed, a refresh that asked the drive again would stall here
  // noticeably.
  scan_.SetFileWaitMs(60000);
  scan_.Refresh();
  EXPECT_EQ(Find(u"Hung")->fileState, FileState::ProbePending);
  // The call that hangs holds a thread of its own, which cannot end until it is released. So
  // release comes first, then the wait, and no thread is left inside the fake when the fixture
  // destroys it.
  ASSERT_TRUE(fake_->ReleaseHungCalls());
  EXPECT_TRUE(fake_->threading().WaitForAllThreads(10000));
}

TEST_F(ScanTest, ACheckThatGaveNoVerdictIsSaidAndStaysSaidAfterTheNextScan) {
  SetRunValue(u"Tool", u"C:\\Tools\\tool.exe");
  scan_.Refresh();
  SignatureResult result;
  result.path = u"C:\\Tools\\tool.exe";
  result.trustStatus = TrustStatus::Unavailable;
  result.failure = u"Signature check of C:\\Tools\\tool.exe: no answer within 10 s";
  scan_.ApplySignatureResult(result);
  EXPECT_EQ(Find(u"Tool")->trustStatus, TrustStatus::Unavailable);
  // The failure is shown at once, before a full scan has been merged.
  EXPECT_EQ(scan_.workerSourceErrors(), std::vector<Text>{result.failure});

  auto merged = Result(1);
  scan_.MergeScanResult(*merged);
  // A merge replaces the worker's errors, so the failure has to be added again behind those of the
  // new scan. The second round below expects the same two lines, which shows that it neither gets
  // lost nor piles up.
  EXPECT_EQ(scan_.workerSourceErrors(),
            (std::vector<Text>{u"Tasks: worker error", result.failure}));
  scan_.Refresh();
  auto next = Result(2);
  scan_.MergeScanResult(*next);
  EXPECT_EQ(scan_.workerSourceErrors(),
            (std::vector<Text>{u"Tasks: worker error", result.failure}));
}

TEST_F(ScanTest, AStartupFolderOnAServerThatDoesNotAnswerIsSaidAndTheRestIsRead) {
  // The user's Startup folder redirected to a share whose server went away.
  const Text redirected = u"\\\\server\\profiles\\me\\Startup";
  fake_->SetKnownFolder(platform::known_folder::kStartup, redirected);
  fake_->AddFolder(redirected);
  fake_->AddFile(redirected + u"\\tool.lnk");
  // The folder itself hangs, not the file in it. The folder is therefore never listed: tool.lnk
  // yields no entry, and one error line stands for the whole folder while the Run value is read as
  // usual.
  fake_->SetAttributesHang(redirected);
  SetRunValue(u"Tool", u"C:\\Tools\\tool.exe");
  scan_.SetFileWaitMs(20);

  scan_.Refresh();

  EXPECT_EQ(Names(), std::vector<Text>{u"Tool"});
  EXPECT_EQ(scan_.mainSourceErrors(),
            std::vector<Text>{u"User Startup folder could not be read: the folder does not answer"});
  ASSERT_TRUE(fake_->ReleaseHungCalls());
  EXPECT_TRUE(fake_->threading().WaitForAllThreads(10000));
}

}  // namespace
}  // namespace wisp
