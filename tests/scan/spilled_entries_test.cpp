// A listing whose main-thread entries wait in a scratch file prints the same as one that holds
// them, whatever the file does: a whole refresh with the real worker over the fake, once each
// way, compared record by record.
#include "scan/spilled_entries.h"

#include <gtest/gtest.h>

#include <optional>

#include "console/format/console_commands.h"
#include "console/format/list_format.h"
#include "model/startup_approval.h"
#include "platform/file_handles.h"
#include "scan/scan_run.h"
#include "scan/fake_worker_messages.h"
#include "startup/full_scan.h"
#include "support/fake/fake_service_manager.h"
#include "support/fake/fake_system.h"
#include "support/fake/fake_threading.h"
#include "support/fake/fake_trust.h"

namespace wisp {
namespace {

using platform::fake::FakeSignature;

constexpr uint32_t kWait = 10000;
constexpr TextView kRunPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr uint64_t kKeyTime = 133000000000000000;
constexpr char16_t kScratch[] = u"C:\\Users\\user\\AppData\\Local\\Temp";

class CapturedStream final : public console::OutputStream {
 public:
  void Write(TextView text) override { text_ += text; }
  Text text_;
};


// Where two listings part, with a little of each there: the whole texts are far too long to show.
std::string FirstDifference(const Text& a, const Text& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return "";
  const size_t from = at > 200 ? at - 200 : 0;
  return "at " + std::to_string(at) + ":\n" + ToUtf8(a.substr(from, 400)) + "\n---\n" +
         ToUtf8(b.substr(from, 400));
}

struct Listing {
  Text out;
  Text err;
  std::vector<Text> unanswered;
  size_t kept = 0;
  size_t inFile = 0;
};

class SpilledEntriesTest : public testing::Test {
 protected:
  // More values than one batch holds, so that several are handed on while a key is read: files
  // signed, unsigned and missing, one file named in two cases, a share that is probed, values
  // that Windows has switched off early and late in the key, and a service from the worker.
  void SetUp() override {
    window_ = fake_->threading().CreateMessageWindow();
    fake_->AddFolder(kScratch);
    fake_->AddFile(u"C:\\Tools\\signed.exe");
    fake_->AddFile(u"C:\\Tools\\plain.exe");
    fake_->trust().SetSignature(u"C:\\Tools\\signed.exe", FakeSignature{0, u"Contoso Ltd"});
    const char16_t* commands[] = {u"\"C:\\Tools\\signed.exe\" --tray", u"c:\\tools\\SIGNED.EXE",
                                  u"C:\\Tools\\plain.exe", u"C:\\Tools\\gone.exe /x",
                                  u"\\\\server\\share\\remote.exe"};
    for (int i = 0; i < kValues; ++i) {
      const platform::RegistryKey root =
          i % 3 != 0 ? platform::kCurrentUser : platform::kLocalMachine;
      // Names that sort otherwise than they were written, and some that differ only in case.
      const Text name = FormatText(u"%s%d", {i % 7 == 0 ? u"Tool" : u"tool", (i * 37) % kValues});
      fake_->SetRegistryString(root, Text(kRunPath), name, commands[i % 5]);
    }
    const std::vector<uint8_t> switchedOff = {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int i : {1, 4, kValues - 1}) {  // in the first batch and in the last
      const Text name = FormatText(u"%s%d", {i % 7 == 0 ? u"Tool" : u"tool", (i * 37) % kValues});
      fake_->SetRegistryValue(platform::kCurrentUser, Text(ApprovalKeyPath(EntrySource::HkcuRun)),
                              name, platform::reg_type::kBinary, switchedOff);
    }
    fake_->SetRegistryKeyLastWriteTime(platform::kCurrentUser, Text(kRunPath), kKeyTime);
    fake_->SetRegistryKeyLastWriteTime(platform::kLocalMachine, Text(kRunPath), kKeyTime + 1);
    fake_->serviceManager().AddService(platform::fake::AutoStartService(
        u"ToolService", u"Tool service", u"C:\\Tools\\plain.exe -service"));
  }

  void TearDown() override { EXPECT_TRUE(EndWorkerRun(fake_->threading(), window_, kWait)); }

  // One `wispc list --json` as the console makes it, with the entries spilled into `folder`
  // or, without one, held.
  Listing List(std::optional<Text> folder, uint32_t answerWaitMs = kWait) {
    Listing listing;
    BackgroundWorker worker(&ReadTasksAndServices);
    QuietScanView view;
    ScanState scan(worker, view);
    scan.SetKeepsSearchTexts(false);
    std::optional<SpilledEntries> spill;
    if (folder) {
      spill.emplace(*folder);
      scan.SetEntrySpill(&*spill);
    }
    EXPECT_TRUE(worker.StartWorker(window_));
    FakeWorkerMessages messages(fake_->threading(), window_);
    (void)RunScanToCompletion(scan, messages, answerWaitMs);
    listing.unanswered = UnansweredCheckTexts(scan, answerWaitMs);
    std::vector<Text> errors = listing.unanswered;
    std::vector<const StartupEntry*> others;
    for (const EntryPtr& entry : scan.entries()) others.push_back(entry.get());
    CapturedStream out, err;
    if (spill) {
      listing.kept = spill->size();
      listing.inFile = spill->InFile();
      const auto order = spill->ListingOrder(others);
      StartupEntry loaded;
      console::WriteListingInOrder(
          console::ListOptions::Json, order.size(),
          [&](size_t i) -> const StartupEntry* {
            if (!order[i].kept) return others[order[i].index];
            if (spill->Load(order[i].index, &loaded) != platform::error::kSuccess) return nullptr;
            scan.FinishSpilledEntry(loaded);
            return &loaded;
          },
          errors, out, err);
    } else {
      console::WriteListing(console::ListOptions::Json, others, errors, out, err);
    }
    fake_->trust().ReleaseHungVerifications();
    EXPECT_TRUE(worker.StopWorker(kWait));
    listing.out = std::move(out.text_);
    listing.err = std::move(err.text_);
    return listing;
  }

  static constexpr int kValues = 2600;
  platform::fake::ScopedFake fake_;
  platform::WindowHandle window_;
};

TEST_F(SpilledEntriesTest, TheListingIsTheSameAsOneThatHoldsItsEntries) {
  const Listing held = List(std::nullopt);
  const Listing spilled = List(Text(kScratch));
  ASSERT_NE(held.out.find(u"\"publisherText\": \"Contoso Ltd\""), Text::npos);
  ASSERT_NE(held.out.find(u"\"enabled\": false"), Text::npos);
  // Every Run value carries its key's time, in the first batch and in the last; the service not.
  size_t unstamped = 0;
  for (size_t at = 0; (at = held.out.find(u"\"keyLastWriteTime\": \"\"", at)) != Text::npos; ++at)
    ++unstamped;
  ASSERT_EQ(unstamped, 1u);
  EXPECT_EQ(FirstDifference(spilled.out, held.out), "");
  EXPECT_EQ(FirstDifference(spilled.err, held.err), "");
  EXPECT_EQ(spilled.kept, static_cast<size_t>(kValues));
  EXPECT_EQ(spilled.inFile, spilled.kept);
}

TEST_F(SpilledEntriesTest, WithoutAScratchFileOrOnAShareTheEntriesAreHeldAndListedAlike) {
  const Listing held = List(std::nullopt);
  // A network drive that would take the file is not asked: its server may never answer.
  fake_->AddFolder(u"N:\\Temp");
  fake_->SetDriveType(u'N', platform::DriveType::Remote);
  for (const char16_t* folder :
       {u"C:\\No such folder", u"N:\\Temp", u"\\\\server\\share\\temp"}) {
    SCOPED_TRACE(ToUtf8(folder));
    const Listing spilled = List(Text(folder));
    EXPECT_EQ(FirstDifference(spilled.out, held.out), "");
    EXPECT_EQ(spilled.kept, static_cast<size_t>(kValues));
    EXPECT_EQ(spilled.inFile, 0u);
  }
}

// The disk fills up after the first writes: what was written is read back from the file, the
// rest comes back into memory, and nothing is lost.
TEST_F(SpilledEntriesTest, AWriteThatFailsTakesTheEntriesBackIntoMemory) {
  const Listing held = List(std::nullopt);
  fake_->FailCall(platform::fake::Call::WriteFile, 112 /* ERROR_DISK_FULL */, 2);
  const Listing spilled = List(Text(kScratch));
  EXPECT_EQ(FirstDifference(spilled.out, held.out), "");
  EXPECT_GT(spilled.inFile, 0u);
  EXPECT_LT(spilled.inFile, spilled.kept);
}

// A check that never answers is named for the kept entries that wait for it, as for held ones,
// and those entries are listed as still pending.
TEST_F(SpilledEntriesTest, AnUnansweredCheckIsNamedForKeptEntries) {
  fake_->trust().SetVerificationHang(u"C:\\Tools\\plain.exe");
  const Listing spilled = List(Text(kScratch), 300);
  EXPECT_EQ(spilled.unanswered,
            std::vector<Text>{u"Signature check of C:\\Tools\\plain.exe: no answer within 1 s"});
  EXPECT_NE(spilled.out.find(u"\"trustStatus\": \"Pending\", \"publisher\": \"\", "
                             u"\"publisherText\": \"\", \"command\": \"C:\\\\Tools\\\\plain.exe\""),
            Text::npos);
  EXPECT_NE(spilled.out.find(u"\"publisherText\": \"Contoso Ltd\""), Text::npos);
}

TEST_F(SpilledEntriesTest, TheScratchFileIsGoneOnceTheEntriesAre) {
  {
    SpilledEntries spill{Text(kScratch)};
    auto entry = CreateEntry(EntrySource::HkcuRun);
    entry->name = u"One";
    entry->command = u"C:\\Tools\\plain.exe";
    spill.Keep(std::move(entry));
    std::vector<Text> names;
    ASSERT_EQ(fake_->ListFolderNames(kScratch, 10, &names), platform::error::kSuccess);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(u"wisp-list-", 0), 0u) << ToUtf8(names[0]);
    StartupEntry loaded;
    ASSERT_EQ(spill.Load(0, &loaded), platform::error::kSuccess);
    EXPECT_EQ(loaded.command, u"C:\\Tools\\plain.exe");
  }
  std::vector<Text> names;
  ASSERT_EQ(fake_->ListFolderNames(kScratch, 10, &names), platform::error::kSuccess);
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace wisp
