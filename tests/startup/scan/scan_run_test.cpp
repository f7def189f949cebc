// A whole refresh with the real worker thread over the fake: the fast sources, the full scan,
// and the signature checks answered through the fake's WinTrust.
#include "startup/full_scan.h"
#include "startup/scan/scan_run.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_service_manager.h"
#include "platform/fake/fake_system.h"
#include "platform/fake/fake_threading.h"
#include "platform/fake/fake_trust.h"
#include "ui_model/publisher_text.h"

namespace wisp {
namespace {

using platform::fake::FakeSignature;
using platform::fake::PostedMessage;
using platform::fake::TrustCall;

// Bound for each wait on the next posted message and for the wait on all threads in TearDown. The
// drain loop there passes 0 instead, so it stops once nothing is queued.
constexpr uint32_t kWait = 10000;

// Feeds RunScanToCompletion from the fake's queue of posted messages, limited to those sent to one
// window. It holds only a reference to the threading fake, which must outlive it.
class FakeWorkerMessages final : public WorkerMessages {
 public:
  FakeWorkerMessages(platform::fake::FakeThreading& threads, platform::WindowHandle window)
      : threads_(threads), window_(window) {}
  bool Next(uint32_t* message, intptr_t* lParam) override {
    PostedMessage posted;
    // When the wait gives no message the two outputs stay unwritten, and false tells the run that
    // nothing more will come.
    if (!threads_.TakePostedMessage(window_, kWait, &posted)) return false;
    *message = posted.message;
    *lParam = posted.lParam;
    return true;
  }

 private:
  platform::fake::FakeThreading& threads_;
  platform::WindowHandle window_;
};

class ScanRunTest : public ::testing::Test {
 protected:
  // Sets up five entries over two existing files: four Run values, one per user and three for the
  // machine, and one service that shares plain.exe.
  void SetUp() override {
    window_ = fake_->threading().CreateMessageWindow();
    fake_->AddFile(u"C:\\Tools\\signed.exe");
    fake_->AddFile(u"C:\\Tools\\plain.exe");
    fake_->trust().SetSignature(u"C:\\Tools\\signed.exe", FakeSignature{0, u"Contoso Ltd"});
    fake_->SetRegistryString(platform::kCurrentUser,
                             u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"Signed",
                             u"\"C:\\Tools\\signed.exe\" --tray");
    // Names the same file as the first value but in other case and without quotes, so the scan has
    // to recognise both as one file.
    fake_->SetRegistryString(platform::kLocalMachine,
                             u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"Same file",
                             u"c:\\tools\\SIGNED.exe");
    fake_->SetRegistryString(platform::kLocalMachine,
                             u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"Plain",
                             u"C:\\Tools\\plain.exe");
    // No file is added for gone.exe, which is what leads to the "File not found" text.
    fake_->SetRegistryString(platform::kLocalMachine,
                             u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"Gone",
                             u"C:\\Tools\\gone.exe");
    fake_->serviceManager().AddService(platform::fake::AutoStartService(
        u"ToolService", u"Tool service", u"C:\\Tools\\plain.exe -service"));
  }

  // The threads are waited for before the queue is emptied, because a running worker could still
  // post after the last look. Messages that no run consumed are handed to DestroyWorkerMessage
  // with their lParam.
  void TearDown() override {
    EXPECT_TRUE(fake_->threading().WaitForAllThreads(kWait));
    PostedMessage left;
    while (fake_->threading().TakePostedMessage(window_, 0, &left))
      DestroyWorkerMessage(left.message, left.lParam);
  }

  // Gives the first entry with exactly this name, or null. The pointer belongs to the scan and
  // must not be used after it.
  const StartupEntry* Find(const ScanState& scan, TextView name) {
    for (const EntryPtr& entry : scan.entries)
      if (entry->name == name) return entry.get();
    return nullptr;
  }

  platform::fake::ScopedFake fake_;
  platform::WindowHandle window_;
};

TEST_F(ScanRunTest, EveryEntryIsListedWithItsFinalStatus) {
  // Worker and view are declared before the scan built on them, so they are destroyed after it.
  BackgroundWorker worker(&ReadTasksAndServices);
  QuietScanView view;
  ScanState scan(worker, view);
  ASSERT_TRUE(worker.StartWorker(window_));
  FakeWorkerMessages messages(fake_->threading(), window_);
  ASSERT_TRUE(RunScanToCompletion(scan, messages));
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
  // Zero means that the apartment entries and exits counted by the fake cancel out once the worker
  // has stopped.
  EXPECT_EQ(fake_->threading().ApartmentBalance(), 0);
}

TEST_F(ScanRunTest, WithoutAWorkerTheRunEndsWhenNoMessageCan) {
  BackgroundWorker worker(&ReadTasksAndServices);  // never started: nothing answers
  QuietScanView view;
  ScanState scan(worker, view);
  class NoMessages final : public WorkerMessages {
   public:
    bool Next(uint32_t*, intptr_t*) override { return false; }
  } messages;
  EXPECT_FALSE(RunScanToCompletion(scan, messages));
  // Signed, Same file, Plain and Gone make four. Tool service is absent because services come from
  // ReadTasksAndServices, which only the worker would run.
  EXPECT_EQ(scan.entries.size(), 4u);  // the Run entries are there at once
}

}  // namespace
}  // namespace wisp
