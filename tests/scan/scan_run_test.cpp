// A whole refresh with the real worker thread over the fake: the fast sources, the full scan,
// and the signature checks answered through the fake's WinTrust.
#include "scan/scan_run.h"
#include "startup/full_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "console/format/list_format.h"
#include "scan/fake_worker_messages.h"
#include "support/fake/fake_service_manager.h"
#include "support/fake/fake_system.h"
#include "support/fake/fake_threading.h"
#include "support/fake/fake_trust.h"
#include "ui_model/publisher_text.h"

namespace wisp {
namespace {

using platform::fake::FakeSignature;
using platform::fake::TrustCall;

constexpr uint32_t kWait = 10000;


class ScanRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = fake_->threading().CreateMessageWindow();
    fake_->AddFile(u"C:\\Tools\\signed.exe");
    fake_->AddFile(u"C:\\Tools\\plain.exe");
    fake_->trust().SetSignature(u"C:\\Tools\\signed.exe", FakeSignature{0, u"Contoso Ltd"});
    fake_->SetRegistryString(platform::kCurrentUser,
                             u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"Signed",
                             u"\"C:\\Tools\\signed.exe\" --tray");
    fake_->SetRegistryString(platform::kLocalMachine,
                             u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"Same file",
                             u"c:\\tools\\SIGNED.exe");
    fake_->SetRegistryString(platform::kLocalMachine,
                             u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"Plain",
                             u"C:\\Tools\\plain.exe");
    fake_->SetRegistryString(platform::kLocalMachine,
                             u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"Gone",
                             u"C:\\Tools\\gone.exe");
    fake_->serviceManager().AddService(platform::fake::AutoStartService(
        u"ToolService", u"Tool service", u"C:\\Tools\\plain.exe -service"));
  }

  void TearDown() override { EXPECT_TRUE(EndWorkerRun(fake_->threading(), window_, kWait)); }

  const StartupEntry* Find(const ScanState& scan, TextView name) {
    for (const EntryPtr& entry : scan.entries())
      if (entry->name == name) return entry.get();
    return nullptr;
  }

  platform::fake::ScopedFake fake_;
  platform::WindowHandle window_;
};

TEST_F(ScanRunTest, EveryEntryIsListedWithItsFinalStatus) {
  BackgroundWorker worker(&ReadTasksAndServices);
  QuietScanView view;
  ScanState scan(worker, view);
  ASSERT_TRUE(worker.StartWorker(window_));
  FakeWorkerMessages messages(fake_->threading(), window_);
  ASSERT_EQ(RunScanToCompletion(scan, messages), ScanRunEnd::Settled);
  EXPECT_TRUE(worker.StopWorker());

  struct Expected {
    const char16_t* name;
    const char16_t* publisherText;
    TrustStatus trustStatus;
  };
  for (const Expected& expected :
       {Expected{u"Signed", u"Contoso Ltd", TrustStatus::Signed},
        Expected{u"Same file", u"Contoso Ltd", TrustStatus::Signed},
        Expected{u"Plain", u"Not signed", TrustStatus::NotSigned},
        Expected{u"Gone", u"File not found", TrustStatus::Unavailable},
        Expected{u"Tool service", u"Not signed", TrustStatus::NotSigned}}) {
    SCOPED_TRACE(ToUtf8(expected.name));
    const StartupEntry* entry = Find(scan, expected.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(publisherText(*entry), expected.publisherText);
    EXPECT_EQ(entry->trustStatus, expected.trustStatus);
    EXPECT_FALSE(entry->isMicrosoft);
  }
  // Two entries run signed.exe in different case: it was verified once.
  EXPECT_EQ(fake_->trust().CallCount(TrustCall::VerifyFileSignature), 2u);
  EXPECT_EQ(fake_->threading().ApartmentBalance(), 0);
}

TEST_F(ScanRunTest, WithoutAWorkerTheRunEndsWhenNoMessageCan) {
  BackgroundWorker worker(&ReadTasksAndServices);  // never started: nothing answers
  QuietScanView view;
  ScanState scan(worker, view);
  class NoMessages final : public WorkerMessages {
   public:
    MessageWait Wait(uint32_t, uint32_t*, intptr_t*) override { return MessageWait::Ended; }
  } messages;
  EXPECT_EQ(RunScanToCompletion(scan, messages), ScanRunEnd::Ended);
  EXPECT_EQ(scan.entries().size(), 4u);  // the Run entries are there at once
}

// A verification that never returns (a file whose read waits for ever) holds the worker; the
// run still ends once the wait for an answer is over, and names the checks left unanswered.
TEST_F(ScanRunTest, ACheckThatNeverAnswersEndsTheRunAndIsNamed) {
  fake_->trust().SetVerificationHang(u"C:\\Tools\\plain.exe");
  BackgroundWorker worker(&ReadTasksAndServices);
  QuietScanView view;
  ScanState scan(worker, view);
  ASSERT_TRUE(worker.StartWorker(window_));
  FakeWorkerMessages messages(fake_->threading(), window_);
  constexpr uint32_t kAnswerWait = 300;

  EXPECT_EQ(RunScanToCompletion(scan, messages, kAnswerWait), ScanRunEnd::TimedOut);

  EXPECT_TRUE(scan.HasMergedLatestScan());
  EXPECT_EQ(publisherText(*Find(scan, u"Signed")), u"Contoso Ltd") << "answered before";
  // plain.exe is stuck: named once for its Run entry and the service that runs it, as the
  // entries spell it.
  EXPECT_EQ(UnansweredCheckTexts(scan, kAnswerWait),
            std::vector<Text>{u"Signature check of C:\\Tools\\plain.exe: no answer within 1 s"});
  fake_->trust().ReleaseHungVerifications();
  EXPECT_TRUE(worker.StopWorker(kWait));
}

// The worker gives up on a verification that does not finish in time: the run settles, the
// entries that wait for it read Unavailable, and the reason is among the errors.
TEST_F(ScanRunTest, AVerificationTheWorkerGaveUpOnSettlesTheRunAndIsSaid) {
  fake_->trust().SetVerificationHang(u"C:\\Tools\\plain.exe");
  WorkerBounds bounds;
  bounds.verifyWaitMs = 20;
  BackgroundWorker worker(&ReadTasksAndServices, bounds);
  QuietScanView view;
  ScanState scan(worker, view);
  ASSERT_TRUE(worker.StartWorker(window_));
  FakeWorkerMessages messages(fake_->threading(), window_);

  EXPECT_EQ(RunScanToCompletion(scan, messages), ScanRunEnd::Settled);
  for (const char16_t* name : {u"Plain", u"Tool service"}) {
    SCOPED_TRACE(ToUtf8(name));
    EXPECT_EQ(Find(scan, name)->trustStatus, TrustStatus::Unavailable);
  }
  EXPECT_EQ(publisherText(*Find(scan, u"Signed")), u"Contoso Ltd");
  const Text said = u"Signature check of C:\\Tools\\plain.exe: no answer within 1 s";
  EXPECT_EQ(std::count(scan.workerSourceErrors().begin(), scan.workerSourceErrors().end(), said), 1);
  EXPECT_TRUE(UnansweredCheckTexts(scan, kWait).empty());
  fake_->trust().ReleaseHungVerifications();
  EXPECT_TRUE(worker.StopWorker(kWait));
}

// A full scan that takes longer than the wait for an answer: the run ends with the fast
// sources read, and the line for what did not finish names the wait.
std::mutex g_scanLock;
std::condition_variable g_scanReleased;
bool g_scanMayEnd = false;

void SlowFullScan(const OfflineTarget*, const std::vector<Text>&, EntryList&) {
  std::unique_lock lock(g_scanLock);
  g_scanReleased.wait(lock, [] { return g_scanMayEnd; });
}

TEST_F(ScanRunTest, AFullScanThatDoesNotFinishInTimeLeavesTheFastSourcesAndIsNamed) {
  g_scanMayEnd = false;
  BackgroundWorker worker(&SlowFullScan);
  QuietScanView view;
  ScanState scan(worker, view);
  ASSERT_TRUE(worker.StartWorker(window_));
  FakeWorkerMessages messages(fake_->threading(), window_);

  const ScanRunEnd end = RunScanToCompletion(scan, messages, 50);
  EXPECT_EQ(end, ScanRunEnd::TimedOut);
  EXPECT_FALSE(scan.HasMergedLatestScan());
  EXPECT_EQ(scan.entries().size(), 4u);
  EXPECT_EQ(UnfinishedScanText(end, 50),
            u"Tasks and services could not be read: the background scan did not finish within 1 s");
  EXPECT_EQ(UnfinishedScanText(ScanRunEnd::Ended, 50),
            u"Tasks and services could not be read: the background scan did not finish");
  {
    std::lock_guard lock(g_scanLock);
    g_scanMayEnd = true;
  }
  g_scanReleased.notify_all();
  EXPECT_TRUE(worker.StopWorker(kWait));
}

// The console's scan keeps no search or key texts, and lists every form byte for byte as a
// scan that keeps them.
TEST_F(ScanRunTest, AScanWithoutSearchTextsListsTheSameInEveryForm) {
  std::vector<EntryPtr> lists[2];
  for (int keeps = 0; keeps < 2; ++keeps) {
    BackgroundWorker worker(&ReadTasksAndServices);
    QuietScanView view;
    ScanState scan(worker, view);
    scan.SetKeepsSearchTexts(keeps != 0);
    ASSERT_TRUE(worker.StartWorker(window_));
    FakeWorkerMessages messages(fake_->threading(), window_);
    ASSERT_EQ(RunScanToCompletion(scan, messages), ScanRunEnd::Settled);
    EXPECT_TRUE(worker.StopWorker());
    ASSERT_FALSE(scan.entries().empty());
    for (const EntryPtr& entry : scan.entries()) {
      EXPECT_EQ(entry->searchText.empty(), keeps == 0);
      EXPECT_EQ(entry->keyText.empty(), keeps == 0);
    }
    lists[keeps] = scan.TakeEntries();
  }
  std::vector<const StartupEntry*> without, with;
  for (const EntryPtr& entry : lists[0]) without.push_back(entry.get());
  for (const EntryPtr& entry : lists[1]) with.push_back(entry.get());
  console::SortForListing(without);
  console::SortForListing(with);
  EXPECT_EQ(console::ListTableText(without), console::ListTableText(with));
  EXPECT_EQ(console::ListCsv(without), console::ListCsv(with));
  EXPECT_EQ(console::ListJson(without, {}), console::ListJson(with, {}));
  EXPECT_EQ(console::ListJsonLines(without), console::ListJsonLines(with));
  EXPECT_NE(console::ListJsonLines(with).find(u"\"keyText\""), Text::npos);
}

}  // namespace
}  // namespace wisp
