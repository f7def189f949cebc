// The background worker against the fake: its queue order, its messages, the probe's verdicts
// and its shutdown while a job hangs.
#include "startup/full_scan.h"
#include "worker/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <memory>
#include <vector>

#include "platform/system_text.h"
#include "support/fake/fake_service_manager.h"
#include "support/fake/fake_system.h"
#include "support/fake/fake_threading.h"
#include "support/fake/fake_trust.h"
#include "worker/bounded_files.h"

namespace wisp {
namespace {

using platform::fake::AutoStartService;
using platform::fake::FakeThreading;
using platform::fake::PostedMessage;

constexpr uint32_t kWait = 10000;  // a generous bound for messages that must arrive

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { window_ = threads().CreateMessageWindow(); }
  void TearDown() override {
    fake_->ReleaseHungCalls();
    fake_->trust().ReleaseHungVerifications();
    EXPECT_TRUE(threads().WaitForAllThreads(kWait));
    PostedMessage message;
    while (threads().TakePostedMessage(window_, 0, &message))
      DestroyWorkerMessage(message.message, message.lParam);
  }

  FakeThreading& threads() { return fake_->threading(); }

  // The next message for the window, its record owned by the caller.
  PostedMessage Next(uint32_t timeoutMs = kWait) {
    PostedMessage message;
    EXPECT_TRUE(threads().TakePostedMessage(window_, timeoutMs, &message));
    return message;
  }

  // A description of a message: "scan 7", "signature C:\x", "probe C:\x".
  static Text Describe(const PostedMessage& message) {
    switch (message.message) {
      case kScanResultMessage:
        return u"scan " + Ascii(std::to_string(
                              reinterpret_cast<ScanResult*>(message.lParam)->generation));
      case kSignatureResultMessage:
        return u"signature " + reinterpret_cast<SignatureResult*>(message.lParam)->path;
      case kProbeResultMessage:
        return u"probe " + reinterpret_cast<ProbeResult*>(message.lParam)->path;
      default:
        return u"other";
    }
  }

  platform::fake::ScopedFake fake_;
  platform::WindowHandle window_;
};

class FixedVerifier final : public SignatureVerifier {
 public:
  SignatureCheck Verify(const Text& path) override {
    verified.push_back(path);
    return answer;
  }
  std::vector<Text> verified;
  SignatureCheck answer{TrustStatus::Signed, u"Contoso Ltd"};
};

TEST_F(WorkerTest, ANewerFullScanTakesThePlaceOfQueuedOnesAndChecksRunInOrder) {
  BackgroundWorker worker(&ReadTasksAndServices);
  // Queued before the thread runs, so that the order is the queue's alone.
  worker.QueueSignatureCheck(u"C:\\a.exe");
  worker.QueueProbe(u"C:\\b.exe");
  worker.QueueFullScan(1, nullptr, {});
  worker.QueueSignatureCheck(u"C:\\c.exe");
  worker.QueueFullScan(2, nullptr, {});
  worker.QueueFullScan(3, nullptr, {});
  ASSERT_TRUE(worker.StartWorker(window_));

  // The probe runs beside the queue; the queue itself keeps its order.
  std::vector<Text> queued;
  std::vector<Text> probes;
  for (int i = 0; i < 4; ++i) {
    PostedMessage message = Next();
    (message.message == kProbeResultMessage ? probes : queued).push_back(Describe(message));
    DestroyWorkerMessage(message.message, message.lParam);
  }
  EXPECT_EQ(queued, (std::vector<Text>{u"scan 3", u"signature C:\\a.exe", u"signature C:\\c.exe"}));
  EXPECT_EQ(probes, std::vector<Text>{u"probe C:\\b.exe"});
  // The superseded scans never run.
  for (int spin = 0; spin < 1000 && !worker.IsIdle(); ++spin) {
    PostedMessage extra;
    if (threads().TakePostedMessage(window_, 2, &extra)) {
      ADD_FAILURE() << "unexpected " << ToUtf8(Describe(extra));
      DestroyWorkerMessage(extra.message, extra.lParam);
    }
  }
  EXPECT_TRUE(worker.IsIdle());
  PostedMessage extra;
  EXPECT_FALSE(threads().TakePostedMessage(window_, 0, &extra));
  EXPECT_TRUE(worker.StopWorker());
  EXPECT_EQ(threads().ApartmentBalance(), 0);
}

TEST_F(WorkerTest, FullScanCarriesTheServicesAndTheDisabledOnes) {
  const platform::fake::FakeService running =
      AutoStartService(u"AutoService", u"Auto service", u"C:\\Windows\\notepad.exe");
  platform::fake::FakeService disabled = running;
  disabled.name = u"SwitchedOff";
  disabled.startType = platform::service_start::kDisabled;
  platform::fake::FakeService otherDisabled = disabled;
  otherDisabled.name = u"NeverOurs";
  fake_->serviceManager().AddService(running);
  fake_->serviceManager().AddService(disabled);
  fake_->serviceManager().AddService(otherDisabled);

  BackgroundWorker worker(&ReadTasksAndServices);
  ASSERT_TRUE(worker.StartWorker(window_));
  worker.QueueFullScan(5, nullptr, {u"switchedoff"});
  PostedMessage message = Next();
  ASSERT_EQ(message.message, kScanResultMessage);
  auto* result = reinterpret_cast<ScanResult*>(message.lParam);
  EXPECT_EQ(result->generation, 5);
  std::vector<Text> names;
  for (const EntryPtr& entry : result->list.entries)
    if (entry->source == EntrySource::Services) names.push_back(ToLower(entry->location));
  std::sort(names.begin(), names.end());
  // The disabled service that this run disabled is listed; the other one is not.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0].find(u"autoservice"), Text::npos);
  EXPECT_NE(names[1].find(u"switchedoff"), Text::npos);
  DestroyWorkerMessage(message.message, message.lParam);
}

TEST_F(WorkerTest, AFullScanAsksEachFileQuestionOnce) {
  // The file questions of a scan of one service, then of three that run the same program:
  // the scan's memo answers the repetitions.
  auto fileQuestions = [this](int services) {
    for (int i = 0; i < services; ++i) {
      fake_->serviceManager().AddService(AutoStartService(
          u"Same" + Ascii(std::to_string(i)), u"Same service", u"C:\\Windows\\notepad.exe -s"));
    }
    fake_->ResetCallCounts();
    BackgroundWorker worker(&ReadTasksAndServices);
    EXPECT_TRUE(worker.StartWorker(window_));
    worker.QueueFullScan(1, nullptr, {});
    PostedMessage message = Next();
    EXPECT_EQ(message.message, kScanResultMessage);
    DestroyWorkerMessage(message.message, message.lParam);
    EXPECT_TRUE(worker.StopWorker());
    return fake_->FileSystemCallCount();
  };
  const uint64_t one = fileQuestions(1);
  EXPECT_GT(one, 0u);
  EXPECT_EQ(fileQuestions(3), one);
}

TEST_F(WorkerTest, OfflineFullScanReadsTheInstallationNotThisSystem) {
  fake_->serviceManager().AddService(
      AutoStartService(u"LocalService", u"Local service", u"C:\\Windows\\notepad.exe"));
  // An installation without a SYSTEM hive and without task files: it has no services or tasks.
  auto target = std::make_shared<OfflineTarget>();
  target->windowsFolder = u"D:\\Windows";
  target->installRoot = u"D:\\";
  fake_->AddFolder(u"D:\\Windows\\System32");

  BackgroundWorker worker(&ReadTasksAndServices);
  ASSERT_TRUE(worker.StartWorker(window_));
  worker.QueueFullScan(3, target, {});
  PostedMessage message = Next();
  ASSERT_EQ(message.message, kScanResultMessage);
  auto* result = reinterpret_cast<ScanResult*>(message.lParam);
  EXPECT_EQ(result->generation, 3);
  for (const EntryPtr& entry : result->list.entries) EXPECT_NE(entry->name, u"Local service");
  DestroyWorkerMessage(message.message, message.lParam);
  EXPECT_TRUE(worker.StopWorker());
}

TEST_F(WorkerTest, IdleOnceEveryJobHasBeenAnswered) {
  BackgroundWorker worker(&ReadTasksAndServices);
  worker.QueueSignatureCheck(u"C:\\Windows\\notepad.exe");
  EXPECT_FALSE(worker.IsIdle());  // queued, not started
  ASSERT_TRUE(worker.StartWorker(window_));
  PostedMessage message = Next();
  DestroyWorkerMessage(message.message, message.lParam);
  // The job ends just after its post; the worker then has nothing left.
  for (int spin = 0; spin < 1000 && !worker.IsIdle(); ++spin) {
    PostedMessage ignored;
    EXPECT_FALSE(threads().TakePostedMessage(window_, 2, &ignored));
  }
  EXPECT_TRUE(worker.IsIdle());
  EXPECT_TRUE(worker.StopWorker());
}

// A failed post leaves the record with the worker, which must free it and its entries at
// once: the sanitizer run reports the leak otherwise.
TEST_F(WorkerTest, FailedPostDestroysTheResult) {
  fake_->serviceManager().AddService(
      AutoStartService(u"AutoService", u"Auto service", u"C:\\Windows\\notepad.exe"));
  threads().SetPostFailure(true);

  BackgroundWorker worker(&ReadTasksAndServices);
  worker.QueueFullScan(1, nullptr, {});
  worker.QueueSignatureCheck(u"C:\\Windows\\notepad.exe");
  worker.QueueProbe(u"C:\\Windows\\notepad.exe");
  ASSERT_TRUE(worker.StartWorker(window_));
  // The three posts are attempted; once the worker waits again, nothing is pending.
  for (int spin = 0; spin < 1000 && threads().PostAttemptCount() < 3; ++spin) {
    PostedMessage ignored;
    threads().TakePostedMessage(window_, 5, &ignored);
  }
  EXPECT_EQ(threads().PostAttemptCount(), 3u);
  EXPECT_TRUE(worker.StopWorker());
  PostedMessage message;
  EXPECT_FALSE(threads().TakePostedMessage(window_, 0, &message));
}

TEST_F(WorkerTest, StopDuringAHungJobReturnsAndLeavesQueuedJobsUnrun) {
  // A verification that reads a file whose read does not return, within its time limit.
  const Text hung = u"C:\\Share\\tool.exe";
  fake_->AddFile(hung);
  fake_->trust().SetVerificationHang(hung);

  BackgroundWorker worker(&ReadTasksAndServices);
  ASSERT_TRUE(worker.StartWorker(window_));
  worker.QueueSignatureCheck(hung);
  worker.QueueSignatureCheck(u"C:\\Windows\\notepad.exe");
  // Give the worker the check; it now waits on the hung verification's thread.
  for (int spin = 0; spin < 1000 && threads().RunningThreadCount() < 2; ++spin) {
    PostedMessage ignored;
    threads().TakePostedMessage(window_, 5, &ignored);
  }
  ASSERT_EQ(threads().RunningThreadCount(), 2u);

  // Stop gives up on the worker without waiting for the hung call to come back.
  EXPECT_FALSE(worker.StopWorker(50));
  EXPECT_EQ(threads().RunningThreadCount(), 2u);

  fake_->trust().ReleaseHungVerifications();
  ASSERT_TRUE(threads().WaitForAllThreads(kWait));
  // The check that was running still answers; the check queued behind it never runs.
  std::vector<Text> posted;
  PostedMessage message;
  while (threads().TakePostedMessage(window_, 0, &message)) {
    posted.push_back(Describe(message));
    DestroyWorkerMessage(message.message, message.lParam);
  }
  EXPECT_EQ(posted, (std::vector<Text>{u"signature " + hung}));
  EXPECT_EQ(threads().ApartmentBalance(), 0);
}

TEST_F(WorkerTest, AVerificationThatDoesNotAnswerIsUnavailableAndTheWorkerGoesOn) {
  const Text hung = u"C:\\Tools\\stuck.exe";
  fake_->AddFile(hung);
  fake_->trust().SetVerificationHang(hung);
  WorkerBounds bounds;
  bounds.verifyWaitMs = 20;
  BackgroundWorker worker(&ReadTasksAndServices, bounds);
  ASSERT_TRUE(worker.StartWorker(window_));
  worker.QueueSignatureCheck(hung);
  worker.QueueSignatureCheck(u"C:\\Windows\\notepad.exe");

  PostedMessage first = Next();
  ASSERT_EQ(first.message, kSignatureResultMessage);
  auto* stuck = reinterpret_cast<SignatureResult*>(first.lParam);
  EXPECT_EQ(stuck->path, hung);
  EXPECT_EQ(stuck->trustStatus, TrustStatus::Unavailable);
  EXPECT_EQ(stuck->publisher, u"");
  EXPECT_EQ(stuck->failure, u"Signature check of C:\\Tools\\stuck.exe: no answer within 1 s");
  DestroyWorkerMessage(first.message, first.lParam);

  // The jobs behind it run while the stuck check still hangs in its own thread, with a
  // verifier of their own.
  worker.QueueFullScan(4, nullptr, {});
  std::vector<Text> later;
  for (int i = 0; i < 2; ++i) {
    PostedMessage message = Next();
    later.push_back(Describe(message));
    if (message.message == kSignatureResultMessage) {
      auto* result = reinterpret_cast<SignatureResult*>(message.lParam);
      EXPECT_NE(result->trustStatus, TrustStatus::Unavailable);
      EXPECT_EQ(result->failure, u"");
    }
    DestroyWorkerMessage(message.message, message.lParam);
  }
  // The scan, queued at the front, may come before the check or after it.
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, (std::vector<Text>{u"scan 4", u"signature C:\\Windows\\notepad.exe"}));
  fake_->trust().ReleaseHungVerifications();
  EXPECT_TRUE(worker.StopWorker(kWait));
}

TEST_F(WorkerTest, AHungProbeNeverHoldsUpLocalChecks) {
  const Text share = u"\\\\server\\share\\tool.exe";
  fake_->SetAttributesHang(share);
  BackgroundWorker worker(&ReadTasksAndServices);  // the probe's own 3 s bound
  // Queued before the thread runs, so that the order is the queue's alone.
  worker.QueueProbe(share);
  worker.QueueSignatureCheck(u"C:\\Windows\\notepad.exe");
  worker.QueueFullScan(1, nullptr, {});
  ASSERT_TRUE(worker.StartWorker(window_));
  std::vector<Text> order;
  for (int i = 0; i < 2; ++i) {
    PostedMessage message = Next();
    order.push_back(Describe(message));
    DestroyWorkerMessage(message.message, message.lParam);
  }
  EXPECT_EQ(order, (std::vector<Text>{u"scan 1", u"signature C:\\Windows\\notepad.exe"}));
  EXPECT_FALSE(worker.IsIdle());  // the probe still looks
  ASSERT_TRUE(fake_->ReleaseHungCalls());
  PostedMessage probe = Next();
  EXPECT_EQ(Describe(probe), u"probe " + share);
  DestroyWorkerMessage(probe.message, probe.lParam);
  EXPECT_TRUE(worker.StopWorker());
}

TEST_F(WorkerTest, ProbesLookSideBySideUpToTheirBound) {
  const std::vector<Text> shares = {u"\\\\one\\s\\a.exe", u"\\\\two\\s\\b.exe",
                                    u"\\\\three\\s\\c.exe"};
  for (const Text& share : shares) fake_->SetAttributesHang(share);
  WorkerBounds bounds;
  bounds.probeThreads = 2;
  bounds.probeWaitMs = kWait;
  BackgroundWorker worker(&ReadTasksAndServices, bounds);
  ASSERT_TRUE(worker.StartWorker(window_));
  for (const Text& share : shares) worker.QueueProbe(share);
  // The worker, two probe threads and the two looks they wait for; the third path waits.
  for (int spin = 0; spin < 1000 && threads().RunningThreadCount() < 5; ++spin) {
    PostedMessage ignored;
    EXPECT_FALSE(threads().TakePostedMessage(window_, 2, &ignored));
  }
  EXPECT_EQ(threads().RunningThreadCount(), 5u);
  EXPECT_FALSE(worker.IsIdle());
  ASSERT_TRUE(fake_->ReleaseHungCalls());
  std::vector<Text> probed;
  for (size_t i = 0; i < shares.size(); ++i) {
    PostedMessage message = Next();
    probed.push_back(Describe(message));
    DestroyWorkerMessage(message.message, message.lParam);
  }
  std::sort(probed.begin(), probed.end());
  std::vector<Text> expected;
  for (const Text& share : shares) expected.push_back(u"probe " + share);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(probed, expected);
  EXPECT_TRUE(worker.StopWorker());
}

TEST_F(WorkerTest, AShareThatDidNotAnswerIsNotAskedAgainUntilItsCallReturns) {
  const Text first = u"\\\\server\\share\\a.exe";
  const Text second = u"\\\\SERVER\\Share\\b.exe";
  const Text elsewhere = u"\\\\other\\share\\c.exe";
  fake_->SetAttributesHang(first);
  FixedVerifier verifier;
  EXPECT_EQ(RunProbe(first, verifier, 20).fileState, FileState::Unknown);
  EXPECT_EQ(threads().RunningThreadCount(), 1u);  // the look that hangs

  fake_->ResetCallCounts();
  const ProbeResult again = RunProbe(second, verifier, 20);
  EXPECT_EQ(again.fileState, FileState::Unknown);
  EXPECT_EQ(again.trustStatus, TrustStatus::Unavailable);
  EXPECT_EQ(fake_->CallCount(platform::fake::Call::GetFileAttributes), 0u);
  EXPECT_EQ(threads().RunningThreadCount(), 1u);
  // Another server is asked as usual.
  (void)RunProbe(elsewhere, verifier, kWait);
  EXPECT_EQ(fake_->CallCount(platform::fake::Call::GetFileAttributes), 1u);

  // Once the hung look has come back, the share is asked again.
  ASSERT_TRUE(fake_->ReleaseHungCalls());
  ASSERT_TRUE(threads().WaitForAllThreads(kWait));
  fake_->ResetCallCounts();
  (void)RunProbe(second, verifier, kWait);
  EXPECT_EQ(fake_->CallCount(platform::fake::Call::GetFileAttributes), 1u);
}

TEST_F(WorkerTest, AProbeWaitsForADriveSlowToAnswerWithinItsOwnTime) {
  // The drive's first look runs out of a short time, as on the window's thread, and comes back
  // while the probe that follows still has time: the probe then asks it.
  const Text slow = u"Y:\\Data\\tool.exe";
  fake_->AddFolder(u"Y:\\Data");
  fake_->AddFile(slow);
  fake_->SetAttributesHang(slow);
  FixedVerifier verifier;
  EXPECT_EQ(RunProbe(slow, verifier, 20).fileState, FileState::Unknown);
  ASSERT_TRUE(IsNotAnswering(u"y:"));
  std::thread wakes([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fake_->ReleaseHungCalls());
  });
  const ProbeResult later = RunProbe(u"Y:\\Data\\TOOL.exe", verifier, kWait);
  wakes.join();
  EXPECT_EQ(later.fileState, FileState::Present);
  EXPECT_EQ(later.trustStatus, TrustStatus::Signed);
}

TEST_F(WorkerTest, AServiceOnADriveThatDoesNotAnswerLeavesTheScanToGoOn) {
  fake_->AddFolder(u"Y:\\Agent");
  fake_->AddFile(u"Y:\\Agent\\agent.exe");
  fake_->SetAttributesHang(u"Y:\\Agent\\agent.exe");
  fake_->serviceManager().AddService(
      AutoStartService(u"HungAgent", u"Hung agent", u"Y:\\Agent\\agent.exe -service"));
  fake_->serviceManager().AddService(
      AutoStartService(u"Editor", u"Editor", u"C:\\Windows\\notepad.exe"));
  WorkerBounds bounds;
  bounds.fileWaitMs = 20;
  BackgroundWorker worker(&ReadTasksAndServices, bounds);
  ASSERT_TRUE(worker.StartWorker(window_));
  worker.QueueFullScan(1, nullptr, {});
  worker.QueueSignatureCheck(u"C:\\Windows\\notepad.exe");

  PostedMessage message = Next();
  ASSERT_EQ(message.message, kScanResultMessage);
  auto* result = reinterpret_cast<ScanResult*>(message.lParam);
  int seen = 0;
  for (const EntryPtr& entry : result->list.entries) {
    if (entry->location == u"HungAgent") {
      ++seen;
      // Left to the probe, which looks with its own bound.
      EXPECT_EQ(entry->fileState, FileState::ProbePending);
      EXPECT_EQ(entry->targetPath, u"Y:\\Agent\\agent.exe");
    } else if (entry->location == u"Editor") {
      ++seen;
      EXPECT_EQ(entry->fileState, FileState::Present);
    }
  }
  EXPECT_EQ(seen, 2);
  DestroyWorkerMessage(message.message, message.lParam);
  PostedMessage check = Next();
  EXPECT_EQ(Describe(check), u"signature C:\\Windows\\notepad.exe");
  DestroyWorkerMessage(check.message, check.lParam);
  EXPECT_TRUE(worker.StopWorker());
}

struct ProbeCase {
  const char* name;
  bool exists;
  uint32_t attributesError;  // 0: none
  bool hang;
  FileState fileState;
  TrustStatus trustStatus;
  bool verified;
};

class ProbeTest : public WorkerTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTest, Verdict) {
  const ProbeCase& c = GetParam();
  // A drive path stands for the share: the probe does not care what kind of path it has.
  const Text path = u"C:\\Share\\app\\tool.exe";
  fake_->AddFolder(u"C:\\Share\\app");
  if (c.exists) fake_->AddFile(path);
  if (c.attributesError == platform::error::kPathNotFound) {
    // The folder on the share is gone as well.
    fake_->RemovePath(u"C:\\Share\\app");
  } else if (c.attributesError) {
    fake_->SetAttributesFailure(path, c.attributesError);
  }
  if (c.hang) fake_->SetAttributesHang(path);

  FixedVerifier verifier;
  const ProbeResult result = RunProbe(path, verifier, c.hang ? 50 : kWait);
  EXPECT_EQ(result.path, path);
  EXPECT_EQ(result.fileState, c.fileState);
  EXPECT_EQ(result.trustStatus, c.trustStatus);
  EXPECT_EQ(result.publisher, c.verified ? u"Contoso Ltd" : u"");
  EXPECT_EQ(verifier.verified.size(), c.verified ? 1u : 0u);
  EXPECT_EQ(threads().LastStackReservation(), 65536u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeTest,
    ::testing::Values(
        ProbeCase{"Present", true, 0, false, FileState::Present, TrustStatus::Signed, true},
        ProbeCase{"Missing", false, 0, false, FileState::Missing, TrustStatus::Unavailable, false},
        ProbeCase{"PathMissing", false, platform::error::kPathNotFound, false, FileState::Missing,
                  TrustStatus::Unavailable, false},
        ProbeCase{"Denied", true, platform::error::kAccessDenied, false, FileState::Unknown,
                  TrustStatus::Unavailable, false},
        ProbeCase{"TimedOut", true, 0, true, FileState::Unknown, TrustStatus::Unavailable,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, AFolderOnTheShareCountsAsPresent) {
  fake_->AddFolder(u"C:\\Share\\Tools");
  FixedVerifier verifier;
  const ProbeResult result = RunProbe(u"C:\\Share\\Tools", verifier);
  EXPECT_EQ(result.fileState, FileState::Present);
  EXPECT_EQ(verifier.verified, std::vector<Text>{u"C:\\Share\\Tools"});
}

TEST_F(WorkerTest, AShareFileThatIsNoDiskFileIsMissing) {
  fake_->AddFile(u"C:\\Share\\pipe.exe");
  FixedVerifier verifier;
  verifier.answer = {TrustStatus::Unavailable, u"", FileState::Missing};
  const ProbeResult result = RunProbe(u"C:\\Share\\pipe.exe", verifier);
  EXPECT_EQ(result.fileState, FileState::Missing);
  EXPECT_EQ(result.trustStatus, TrustStatus::Unavailable);
}

TEST_F(WorkerTest, ProbeWithoutAThreadIsUnknown) {
  threads().SetThreadStartFailure(true);
  FixedVerifier verifier;
  const ProbeResult result = RunProbe(u"\\\\server\\share\\tool.exe", verifier);
  EXPECT_EQ(result.fileState, FileState::Unknown);
  EXPECT_EQ(result.trustStatus, TrustStatus::Unavailable);
  EXPECT_TRUE(verifier.verified.empty());
}

TEST_F(WorkerTest, StartFailsWithoutAThread) {
  threads().SetThreadStartFailure(true);
  BackgroundWorker worker(&ReadTasksAndServices);
  EXPECT_FALSE(worker.StartWorker(window_));
  EXPECT_TRUE(worker.StopWorker());
}

}  // namespace
}  // namespace wisp
