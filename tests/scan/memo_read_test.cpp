// One read with and without the read memo over the same fake: every field of every entry is
// the same, and with the memo each distinct file-system question reaches the system once.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/forwarding_file_system.h"
#include "platform/read_memo.h"
#include "platform/system_text.h"
#include "scan/scan.h"
#include "startup/run_keys.h"
#include "startup/scheduled_tasks.h"
#include "startup/services_source.h"
#include "startup/startup_folders.h"
#include "support/fake/fake_service_manager.h"
#include "support/fake/fake_system.h"
#include "support/fake/fake_task_scheduler.h"

namespace wisp {
namespace {

using platform::kCurrentUser;
using platform::kLocalMachine;
using platform::fake::Call;
using platform::fake::FakeShortcut;
using platform::fake::FakeTask;
using platform::fake::FakeTaskAction;
namespace error = platform::error;

// Reads a mix of autostart commands twice over one fake system, first straight through and then
// with the read memo, and compares the two lists and the file-system questions behind them. SetUp
// plants the commands. Each test runs both reads inside a QuestionLog of their own, which notes
// the questions into a Questions record on their way to the fake. ExpectSameLists then compares
// the entries pair by pair, and ExpectEachQuestionAskedOnce compares the records. The fake's call
// counts are reset between the two reads, so that they cover the memo read alone.
constexpr const char16_t* kRun = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char16_t* kRunOnce = u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Run-key commands that repeat paths, hosts, drives and searches in every way the analysis
// asks about them: letter case, hosts, bare names, variables, missing and refused files,
// folders, network drives and shares.
constexpr const char16_t* kCommands[] = {
    u"\"C:\\Program Files\\Vendor\\App\\app.exe\" --minimized",
    u"\"c:\\program files\\VENDOR\\app\\APP.EXE\" --other",
    u"C:\\Program Files\\Vendor\\App\\app.exe -unquoted",
    u"C:\\Program Files (x86)\\Gone\\gone.exe -autostart",
    u"C:\\Program Files (x86)\\Gone\\gone.exe -again",
    u"%ProgramFiles%\\Vendor\\App\\app.exe",
    u"%ProgramFiles%\\Vendor\\App\\app.exe",
    u"rundll32.exe shell32.dll,Control_RunDLL",
    u"RUNDLL32.EXE shell32.dll,Control_RunDLL desk.cpl",
    u"C:\\Windows\\system32\\rundll32.exe \"C:\\Program Files\\Vendor\\lib.dll\",Start",
    u"cmd.exe /c start \"\" /min \"C:\\Program Files\\Vendor\\App\\app.exe\" --flag",
    u"cmd /c \"C:\\Scripts\\job.cmd\"",
    u"cmd /c echo hi",
    u"powershell.exe -NoProfile -File C:\\Scripts\\s.ps1",
    u"wscript.exe //B \"C:\\Scripts\\w.vbs\"",
    u"regsvr32 /s missing",
    u"notepad",
    u"NOTEPAD",
    u"mshta.exe \"javascript:close()\"",
    u"\\\\fileserver\\apps\\client.exe -silent",
    u"Z:\\Shared\\tool.exe /net",
    u"z:\\shared\\TOOL.exe /net",
    u"C:\\Tools\\locked.exe",
    u"C:\\Tools\\LOCKED.EXE /again",
    u"C:\\Tools",
    u"C:\\Данные\\программа.exe",
    u"C:\\ДАННЫЕ\\ПРОГРАММА.EXE",
    u"%SystemRoot%\\system32\\svchost.exe -k netsvcs -p",
    u"",
};

// EXPECT goes on after a failure, so one run reports all the listed fields that differ in a pair.
// A field takes part only through a line here, so a field added to StartupEntry needs one too. Ids
// are compared as well: the memo may not change how entries are numbered.
void ExpectSameEntry(const StartupEntry& a, const StartupEntry& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.source, b.source);
  EXPECT_EQ(a.enabled, b.enabled);
  EXPECT_EQ(a.removedThisSession, b.removedThisSession);
  EXPECT_EQ(a.isComHandler, b.isComHandler);
  EXPECT_EQ(a.accessDenied, b.accessDenied);
  EXPECT_EQ(a.isMicrosoft, b.isMicrosoft);
  EXPECT_EQ(a.delayedStart, b.delayedStart);
  EXPECT_EQ(a.fileState, b.fileState);
  EXPECT_EQ(a.trustStatus, b.trustStatus);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.command, b.command);
  EXPECT_EQ(a.targetPath, b.targetPath);
  EXPECT_EQ(a.programPath, b.programPath);
  EXPECT_EQ(a.arguments, b.arguments);
  EXPECT_EQ(a.workingDirectory, b.workingDirectory);
  EXPECT_EQ(a.publisher, b.publisher);
  EXPECT_EQ(a.userName, b.userName);
  EXPECT_EQ(a.rootKey, b.rootKey);
  EXPECT_EQ(a.location, b.location);
  EXPECT_EQ(a.valueName, b.valueName);
  EXPECT_EQ(a.valueType, b.valueType);
  EXPECT_EQ(a.serviceStartType, b.serviceStartType);
  EXPECT_EQ(a.fileAttributes, b.fileAttributes);
  EXPECT_EQ(a.creationTime, b.creationTime);
  EXPECT_EQ(a.lastWriteTime, b.lastWriteTime);
  EXPECT_EQ(a.savedData, b.savedData);
  EXPECT_EQ(a.searchText, b.searchText);
  EXPECT_EQ(a.keyText, b.keyText);
}

// Entries are paired by index, so both reads must visit their sources in the same order, and the
// error texts must match in order too. The size check is an ASSERT because the loop indexes both
// lists with one counter: with 32 entries against 31 it leaves this function before
// `with.entries[31]` is touched.
void ExpectSameLists(const EntryList& without, const EntryList& with) {
  EXPECT_EQ(without.errors, with.errors);
  ASSERT_EQ(without.entries.size(), with.entries.size());
  for (size_t i = 0; i < without.entries.size(); ++i) {
    SCOPED_TRACE(ToUtf8(without.entries[i]->location + u"|" + without.entries[i]->name));
    ExpectSameEntry(*without.entries[i], *with.entries[i]);
  }
}

// The file-system questions of a read, as the memo tells them apart, and how often each kind
// was asked.
struct Questions {
  // A set holds a question once, while its counter grows with each call: three calls for one path
  // in different letter case leave one element here and `attributeCalls` at 3. A counter equal to
  // the size of its set therefore means that nothing was asked twice.
  std::set<Text> attributes;
  std::set<Text> searches;
  std::set<Text> drives;
  uint64_t attributeCalls = 0;
  uint64_t searchCalls = 0;
  uint64_t driveCalls = 0;
};

// Notes every question into `questions` while it lives, over the calling thread's file system.
class QuestionLog final : public platform::ForwardingFileSystem {
 public:
  // The order matters: the base, `previous_` and `system_` take what the thread uses now, and then
  // the body puts this object in its place. Were the layers replaced first, `system_` would refer
  // to the log itself and a question would call itself without end.
  explicit QuestionLog(Questions& questions)
      : ForwardingFileSystem(platform::Files()),
        questions_(questions),
        previous_(platform::CurrentThreadLayers()),
        system_(platform::Files()) {
    platform::CurrentThreadLayers().files = this;
  }
  // Puts back the whole saved set of layers, not just `files`, so whatever was installed on this
  // thread after the log must be gone by then. The blocks in the tests see to that by declaring
  // the log first, which destroys it last.
  ~QuestionLog() override { platform::CurrentThreadLayers() = previous_; }

  uint32_t GetFileAttributes(const std::u16string& path, uint32_t* attributes) override {
    ++questions_.attributeCalls;
    // Letter case does not make another question, so the key is lowered, while the caller's own
    // spelling is passed on to the system.
    questions_.attributes.insert(ToLower(path));
    return system_.GetFileAttributes(path, attributes);
  }
  uint32_t SearchPath(const std::u16string* searchPath, const std::u16string& name,
                      const std::u16string* extension, char16_t* buffer,
                      uint32_t capacity) override {
    ++questions_.searchCalls;
    // The signs keep a null argument apart from an empty string: null gives "-", empty gives "+".
    // A search for notepad with no search path, the extension .exe and a capacity of 260 is noted
    // as "-|notepad|+.exe|260". The name is not lowered, so NOTEPAD is a question of its own, and
    // so is the same search with another buffer size.
    questions_.searches.insert((searchPath ? u"+" + *searchPath : u"-") + u"|" + name + u"|" +
                               (extension ? u"+" + *extension : u"-") + u"|" +
                               FormatText(u"%u", {capacity}));
    return system_.SearchPath(searchPath, name, extension, buffer, capacity);
  }
  platform::DriveType GetDriveType(const std::u16string& root) override {
    ++questions_.driveCalls;
    questions_.drives.insert(ToLower(root));
    return system_.GetDriveType(root);
  }

 private:
  Questions& questions_;
  platform::ThreadLayers previous_;
  platform::FileSystem& system_;
};

class MemoReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The D: files serve the offline test, whose Windows folder is on D:. gone.exe is not added,
    // so its two commands repeat a question about a file that is not there.
    for (const char16_t* file :
         {u"C:\\Program Files\\Vendor\\App\\app.exe", u"C:\\Program Files\\Vendor\\lib.dll",
          u"C:\\Scripts\\s.ps1", u"C:\\Scripts\\job.cmd", u"C:\\Tools\\locked.exe",
          u"C:\\Данные\\программа.exe", u"D:\\Windows\\System32\\notepad.exe",
          u"D:\\Program Files\\Vendor\\App\\app.exe"})
      fake_->AddFile(file);
    // The file exists but its attributes are refused. Two commands name it in different letter
    // case, so a refusal has to be remembered just as a success is.
    fake_->SetAttributesFailure(u"C:\\Tools\\locked.exe", error::kAccessDenied);
    fake_->SetDriveType(u'Z', platform::DriveType::Remote);
    fake_->AddFile(u"Z:\\Shared\\tool.exe");
    int number = 0;
    for (const char16_t* command : kCommands) {
      // Roots change in steps of three and keys in steps of two, so the commands spread over four
      // keys in a cycle of six: number 0 goes to the machine's RunOnce, 1 to the user's Run, 2 to
      // the user's RunOnce and 3 to the machine's Run. The number in the value name keeps one
      // command from overwriting another.
      const platform::RegistryKey root = number % 3 == 0 ? kLocalMachine : kCurrentUser;
      const Text name = FormatText(u"Value%02d", {number});
      fake_->SetRegistryString(root, number % 2 ? kRun : kRunOnce, name, command,
                               Text(command).find(u'%') != Text::npos
                                   ? platform::reg_type::kExpandString
                                   : platform::reg_type::kString);
      ++number;
    }
    // The script and the two shortcuts placed here are the three entries that the main-thread test
    // expects on top of the commands. The shortcuts lead to app.exe and rundll32.exe, which Run
    // values name too, so questions also repeat between sources.
    const Text startup =
        u"C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    fake_->AddFile(startup + u"\\script.cmd");
    FakeShortcut app;
    app.rawPath = u"%ProgramFiles%\\Vendor\\App\\app.exe";
    app.arguments = u"-tray";
    app.workingDirectory = u"%ProgramFiles%\\Vendor";
    fake_->SetShortcut(startup + u"\\App.lnk", app);
    FakeShortcut host;
    host.rawPath = u"C:\\Windows\\System32\\rundll32.exe";
    host.arguments = u"shell32.dll,Control_RunDLL";
    fake_->SetShortcut(startup + u"\\Host.lnk", host);
  }

  // Run keys come before the Startup folders because the lists are compared by index with what
  // ReadMainThreadSources yields.
  static void ReadRunningWithoutMemo(EntryList& list) {
    ReadRunKeys(list);
    for (const StartupFolderPlace& place : RunningStartupFolders()) ReadStartupFolder(place, list);
  }

  // With the memo the system heard each question that the read without it asked once, but
  // for the paths a listing of their folder showed missing (after many questions below one
  // folder found nothing), which it did not hear at all.
  void ExpectEachQuestionAskedOnce(const Questions& asked, const Questions& heard) {
    EXPECT_EQ(heard.attributeCalls, heard.attributes.size());
    // std::includes needs both ranges sorted alike, which two sets of the same type are. It proves
    // that the memo asked nothing that the plain read had not asked.
    EXPECT_TRUE(std::includes(asked.attributes.begin(), asked.attributes.end(),
                              heard.attributes.begin(), heard.attributes.end()));
    if (heard.attributes.size() < asked.attributes.size()) {
      EXPECT_GT(fake_->CallCount(Call::FindFirstFile), 0u);
    }
    EXPECT_EQ(heard.searches, asked.searches);
    EXPECT_EQ(heard.searchCalls, asked.searches.size());
    EXPECT_EQ(heard.drives, asked.drives);
    EXPECT_EQ(heard.driveCalls, asked.drives.size());
  }

  platform::fake::ScopedFake fake_;
};

TEST_F(MemoReadTest, TheMainThreadReadIsTheSameAndAsksEachQuestionOnce) {
  EntryList without;
  Questions asked;
  {
    const QuestionLog log(asked);
    ReadRunningWithoutMemo(without);
  }
  fake_->ResetCallCounts();
  EntryList with;
  Questions heard;
  {
    const QuestionLog log(heard);
    ReadMainThreadSources(nullptr, with);
  }

  // The 29 commands and the 3 Startup folder items make 32 entries, so the empty command has to
  // yield an entry as well.
  ASSERT_EQ(without.entries.size(), std::size(kCommands) + 3);
  ExpectSameLists(without, with);
  ExpectEachQuestionAskedOnce(asked, heard);
  // The mix does repeat itself, so the memo had something to save of every kind.
  EXPECT_LT(asked.attributes.size(), asked.attributeCalls);
  EXPECT_LT(asked.searches.size(), asked.searchCalls);
  EXPECT_LT(asked.drives.size(), asked.driveCalls);
}

TEST_F(MemoReadTest, TheOfflineReadIsTheSameAndAsksEachQuestionOnce) {
  // Stand-ins for the loaded hives: keys of the fake, opened as the hive roots would be.
  int number = 0;
  for (const char16_t* command : kCommands) {
    fake_->SetRegistryString(kLocalMachine,
                             u"OfflineSoftware\\Microsoft\\Windows\\CurrentVersion\\Run",
                             FormatText(u"Machine%02d", {number}), command);
    // The key OfflineUser plays the root of the user's hive, so the usual Run path is simply
    // appended to it.
    fake_->SetRegistryString(kLocalMachine, Text(u"OfflineUser\\") + kRun,
                             FormatText(u"User%02d", {number}), command);
    ++number;
  }
  auto target = std::make_shared<OfflineTarget>();
  target->windowsFolder = u"D:\\Windows";
  target->installRoot = u"D:\\";
  ASSERT_EQ(platform::Reg().OpenKey(kLocalMachine, u"OfflineSoftware", platform::key_access::kRead,
                                    target->softwareHive.put()),
            0u);
  target->users.push_back(OfflineUser{u"user1", u"D:\\Users\\user1", {}});
  // Taken after the push_back, since adding another user could move the vector's elements and
  // leave this reference dangling.
  OfflineUser& user = target->users.back();
  ASSERT_EQ(platform::Reg().OpenKey(kLocalMachine, u"OfflineUser", platform::key_access::kRead,
                                    user.hive.put()),
            0u);
  target->messages = {u"SYSTEM hive: damaged (skipped; the offline system was not modified)"};

  EntryList without;
  Questions asked;
  {
    const QuestionLog log(asked);
    ReadOfflineMachineRunKeys(*target, without);
    ReadOfflineUserRunKeys(*target, user, without);
    ReadStartupFolder(OfflineUserStartupFolder(*target, user), without);
    ReadStartupFolder(OfflineCommonStartupFolder(*target), without);
  }
  // The target's messages go in after the reads, as the error lists are compared in order.
  for (const Text& message : target->messages) without.AppendError(message);
  fake_->ResetCallCounts();
  EntryList with;
  Questions heard;
  {
    const QuestionLog log(heard);
    ReadMainThreadSources(target.get(), with);
  }

  // 29 commands in the machine's key and 29 in the user's make 58. The two offline Startup folders
  // hold no files here and add nothing.
  ASSERT_EQ(without.entries.size(), 2 * std::size(kCommands));
  ExpectSameLists(without, with);
  ExpectEachQuestionAskedOnce(asked, heard);
  EXPECT_LT(asked.attributes.size(), asked.attributeCalls);
}

TEST_F(MemoReadTest, TheWorkersScanIsTheSameAndAsksEachQuestionOnce) {
  platform::fake::FakeServiceManager& services = fake_->serviceManager();
  int number = 0;
  for (const char16_t* command : kCommands) {
    services.AddService(platform::fake::AutoStartService(FormatText(u"Service%02d", {number}),
                                                         FormatText(u"Service %d", {number}),
                                                         command));
    FakeTask task;
    task.name = FormatText(u"Task%02d", {number});
    task.triggers = {platform::task_trigger::kLogon};
    FakeTaskAction action;
    action.path = command;
    action.arguments = u"/task";
    action.workingDirectory = u"C:\\Scripts";
    task.actions = {action};
    fake_->taskScheduler().AddTask(u"\\Vendor", task);
    ++number;
  }
  // svchost services whose DLLs repeat.
  for (int i = 0; i < 4; ++i) {
    const Text name = FormatText(u"Hosted%d", {i});
    services.AddService(platform::fake::AutoStartService(
        name, name, u"%SystemRoot%\\system32\\svchost.exe -k netsvcs"));
    // All four services name the same DLL, each below its own Parameters key, so the question
    // about that file repeats although the service names differ.
    fake_->SetRegistryString(kLocalMachine,
                             u"SYSTEM\\CurrentControlSet\\Services\\" + name + u"\\Parameters",
                             u"ServiceDll", u"%SystemRoot%\\System32\\shell32.dll",
                             platform::reg_type::kExpandString);
  }

  EntryList without;
  Questions asked;
  {
    const QuestionLog log(asked);
    ReadTasks(without);
    ReadServices(without, {});
  }
  fake_->ResetCallCounts();
  EntryList with;
  Questions heard;
  {
    const QuestionLog log(heard);
    // Declared after the log, so that it lies over it and the log hears just what the memo lets
    // through. It is also destroyed first, before the log restores the thread's layers.
    const platform::ReadMemo memo;
    ReadTasks(with);
    ReadServices(with, {});
  }

  // 29 tasks, 29 services and the 4 hosted services make 62.
  ASSERT_EQ(without.entries.size(), 2 * std::size(kCommands) + 4);
  ExpectSameLists(without, with);
  ExpectEachQuestionAskedOnce(asked, heard);
  EXPECT_LT(asked.attributes.size(), asked.attributeCalls);
}

}  // namespace
}  // namespace wisp
