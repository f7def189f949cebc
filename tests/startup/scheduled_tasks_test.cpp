/*
 * Checks how scheduled tasks turn into startup entries, both on a running system and in an offline
 * installation. Live tasks are put into a fake Task Scheduler and read by ReadTasks, while offline
 * tasks are written as XML files and read by ReadOfflineTasks. Both readers fill an EntryList with
 * entries and error texts, and the tests compare these with the expected ones. The fixtures for
 * COM handlers and offline files derive from the one for live tasks and share its fake and its
 * list. Tasks, files and registry values have to be in place before the reader is called.
 */
#include "startup/scheduled_tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_text.h"
#include "startup/task_xml.h"
#include "support/fake/fake_system.h"
#include "support/fake/fake_task_scheduler.h"
#include "support/fake/fake_xml.h"
#include "test_bytes.h"
#include "util/text.h"

namespace wisp {
namespace {

using platform::kLocalMachine;
using platform::fake::FakeTask;
using platform::fake::FakeTaskAction;
using platform::fake::FakeTaskScheduler;
using platform::fake::ScopedFake;
namespace hresult = platform::hresult;
namespace task_trigger = platform::task_trigger;
namespace task_action = platform::task_action;

// The same class id goes into the task and into the registry keys, so that the lookup from one
// leads to the other.
constexpr char16_t kClsid[] = u"{0F87369F-A4E5-4CFC-BD3E-73E6154572DD}";

// The path is stored just as given, with any quotes and blanks, so cleaning it up is left to the
// code under test.
FakeTaskAction Exec(Text path, Text arguments = {}, Text workingDirectory = {}) {
  FakeTaskAction action;
  action.type = task_action::kExec;
  action.path = std::move(path);
  action.arguments = std::move(arguments);
  action.workingDirectory = std::move(workingDirectory);
  return action;
}

FakeTaskAction ComHandler(Text classId) {
  FakeTaskAction action;
  action.type = task_action::kComHandler;
  action.classId = std::move(classId);
  return action;
}

FakeTaskAction Email() {
  FakeTaskAction action;
  action.type = task_action::kSendEmail;
  return action;
}

// Fields not set here keep the defaults of FakeTask. Tests that need a hidden, disabled or
// unreadable task change the returned object before AddTask.
FakeTask Task(Text name, std::vector<int32_t> triggers, std::vector<FakeTaskAction> actions) {
  FakeTask task;
  task.name = std::move(name);
  task.triggers = std::move(triggers);
  task.actions = std::move(actions);
  return task;
}

std::string Narrow(TextView text) { return ToUtf8(text); }

// Base fixture: a fresh fake with two existing files, its task scheduler, and the list the readers
// fill.
class ScheduledTasksTest : public testing::Test {
 protected:
  ScheduledTasksTest() {
    fake->AddFile(u"C:\\Tools\\tool.exe");
    fake->AddFile(u"C:\\Program Files\\Handler\\handler.dll");
  }

  // The pointer refers to an entry owned by the list, so it is no longer valid once the list is
  // replaced. Null means that no entry has this name.
  const StartupEntry* Find(TextView name) const {
    for (const EntryPtr& entry : list.entries)
      if (entry->name == name) return entry.get();
    return nullptr;
  }
  // Keeps the order of the list, so a comparison with this result checks the order of the entries
  // as well as their names.
  std::vector<Text> Names() const {
    std::vector<Text> names;
    for (const EntryPtr& entry : list.entries) names.push_back(entry->name);
    return names;
  }

  // Must stay ahead of the scheduler member, whose initializer already goes through this fake. The
  // list comes last and is therefore destroyed first.
  ScopedFake fake;
  FakeTaskScheduler& scheduler = fake->taskScheduler();
  EntryList list;
};

// --- Running system ---

TEST_F(ScheduledTasksTest, OnlyTasksWithALogonOrBootTriggerAreListed) {
  // One matching trigger is enough, wherever it stands: logon counts after a time trigger and
  // before a daily one. A session change is not taken for a logon.
  const struct {
    const char16_t* name;
    std::vector<int32_t> triggers;
    bool listed;
  } cases[] = {
      {u"TimeAndLogon", {task_trigger::kTime, task_trigger::kLogon}, true},
      {u"TimeOnly", {task_trigger::kTime}, false},
      {u"Boot", {task_trigger::kBoot}, true},
      {u"LogonThenDaily", {task_trigger::kLogon, task_trigger::kDaily}, true},
      {u"SessionAndIdle", {task_trigger::kSessionStateChange, task_trigger::kIdle}, false},
      {u"NoTriggers", {}, false},
  };
  // All tasks get the same action, so only the triggers can make the difference between listed and
  // not listed.
  for (const auto& c : cases)
    scheduler.AddTask(u"\\Vendor", Task(c.name, c.triggers, {Exec(u"C:\\Tools\\tool.exe")}));
  ReadTasks(list);
  EXPECT_TRUE(list.errors.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    EXPECT_EQ(Find(c.name) != nullptr, c.listed);
  }
  // Boot stands for the listed tasks here: its location is the folder path, a backslash and the
  // task name.
  const StartupEntry* entry = Find(u"Boot");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->source, EntrySource::TaskScheduler);
  EXPECT_EQ(entry->location, u"\\Vendor\\Boot");
  EXPECT_EQ(entry->enabled, 1);
  EXPECT_EQ(entry->accessDenied, 0);
  EXPECT_EQ(scheduler.LiveObjectCount(), 0);  // every object released
}

TEST_F(ScheduledTasksTest, HiddenTasksAreListedToo) {
  FakeTask hidden = Task(u"Hidden", {task_trigger::kLogon}, {Exec(u"C:\\Tools\\tool.exe")});
  hidden.hidden = true;
  scheduler.AddTask(u"\\Vendor", hidden);
  ReadTasks(list);
  EXPECT_EQ(Names(), std::vector<Text>{u"Hidden"});
}

TEST_F(ScheduledTasksTest, TheFirstProgramActionGivesTheCommand) {
  // The command is the cleaned path in quotes, followed by a blank and the arguments if there are
  // any. In TwoPrograms the outer blanks and the quotes of the first path are removed before it is
  // quoted again, and the second program is ignored.
  const struct {
    const char16_t* name;
    std::vector<FakeTaskAction> actions;
    const char16_t* command;
    const char16_t* target;
  } cases[] = {
      {u"MailThenProgram", {Email(), Exec(u"C:\\Tools\\tool.exe", u"/mail")},
       u"\"C:\\Tools\\tool.exe\" /mail", u"C:\\Tools\\tool.exe"},
      {u"HandlerThenProgram", {ComHandler(kClsid), Exec(u"C:\\Tools\\tool.exe")},
       u"\"C:\\Tools\\tool.exe\"", u"C:\\Tools\\tool.exe"},
      {u"TwoPrograms", {Exec(u"  \"C:\\Tools\\tool.exe\"  ", u"-a"), Exec(u"C:\\Other\\b.exe")},
       u"\"C:\\Tools\\tool.exe\" -a", u"C:\\Tools\\tool.exe"},
      {u"OnlyMail", {Email()}, u"", u""},
  };
  for (const auto& c : cases)
    scheduler.AddTask(u"\\", Task(c.name, {task_trigger::kLogon}, c.actions));
  ReadTasks(list);
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    const StartupEntry* entry = Find(c.name);
    ASSERT_NE(entry, nullptr);
    // For a task in the root folder the location has a single backslash, not one for the folder
    // and another as separator.
    EXPECT_EQ(entry->location, Text(u"\\") + c.name);
    EXPECT_EQ(entry->command, c.command);
    EXPECT_EQ(entry->targetPath, c.target);
    // Stays 0 for HandlerThenProgram too, since a program action takes precedence over a COM
    // handler that stands before it.
    EXPECT_EQ(entry->isComHandler, 0);
  }
  EXPECT_EQ(Find(u"MailThenProgram")->arguments, u"/mail");
  EXPECT_EQ(Find(u"MailThenProgram")->fileState, FileState::Present);
  // A task that only sends mail is listed for its logon trigger, but has no target whose signature
  // could be checked.
  EXPECT_EQ(Find(u"OnlyMail")->trustStatus, TrustStatus::Unavailable);
}

TEST_F(ScheduledTasksTest, AComHandlerTaskShowsTheServerOfItsClass) {
  fake->SetRegistryString(kLocalMachine, Text(u"Software\\Classes\\CLSID\\") + kClsid + u"\\InprocServer32",
                          u"", u"\"C:\\Program Files\\Handler\\handler.dll\"");
  scheduler.AddTask(u"\\", Task(u"Handler", {task_trigger::kBoot}, {ComHandler(kClsid)}));
  ReadTasks(list);
  const StartupEntry* entry = Find(u"Handler");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->isComHandler, 1);
  EXPECT_EQ(entry->command, Text(u"COM handler ") + kClsid);
  EXPECT_EQ(entry->targetPath, u"C:\\Program Files\\Handler\\handler.dll");
  // The fixture did add handler.dll, yet the entry of a COM handler reports no file state. Its
  // signature is still to be checked, so the trust status is Pending and not Unavailable.
  EXPECT_EQ(entry->fileState, FileState::NoFile);
  EXPECT_EQ(entry->trustStatus, TrustStatus::Pending);
}

TEST_F(ScheduledTasksTest, ABareProgramIsLookedForInTheWorkingFolder) {
  // The file exists only in the Suite folder, so the bare name can be resolved only if
  // %ProgramFiles% in the working directory is expanded first.
  fake->AddFile(u"C:\\Program Files\\Suite\\helper.exe");
  scheduler.AddTask(u"\\", Task(u"Bare", {task_trigger::kLogon},
                                {Exec(u"helper.exe", u"--quiet", u"%ProgramFiles%\\Suite")}));
  // The folder is right but the file is not in it: the target then stays the bare name, without
  // the folder put before it.
  scheduler.AddTask(u"\\", Task(u"NotThere", {task_trigger::kLogon},
                                {Exec(u"absent.exe", u"", u"C:\\Program Files\\Suite")}));
  ReadTasks(list);
  const StartupEntry* bare = Find(u"Bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->workingDirectory, u"C:\\Program Files\\Suite");
  EXPECT_EQ(bare->targetPath, u"C:\\Program Files\\Suite\\helper.exe");
  EXPECT_EQ(bare->arguments, u"--quiet");
  EXPECT_EQ(bare->fileState, FileState::Present);
  const StartupEntry* missing = Find(u"NotThere");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->targetPath, u"absent.exe");
  EXPECT_EQ(missing->fileState, FileState::Missing);
}

TEST_F(ScheduledTasksTest, UnreadableFoldersAndTasksAreCountedAndListed) {
  // Three of the items below are counted for the error text: the folder Locked and the tasks
  // Secret and Empty. Broken and Vanished fail for reasons other than a denial and add nothing.
  scheduler.SetTasksResult(u"\\Locked", hresult::kAccessDenied);
  scheduler.AddTask(u"\\Locked\\Inside", Task(u"BelowLocked", {task_trigger::kLogon},
                                              {Exec(u"C:\\Tools\\tool.exe")}));
  scheduler.SetTasksResult(u"\\Broken", hresult::kFail);  // not counted
  // Has only a time trigger and would normally be left out. As its definition is refused, the
  // triggers can't be looked at, and the task is listed as unreadable.
  FakeTask secret = Task(u"Secret", {task_trigger::kTime}, {});
  secret.definitionResult = hresult::kAccessDenied;
  secret.enabled = false;
  scheduler.AddTask(u"\\Vendor", secret);
  FakeTask empty = Task(u"Empty", {}, {});
  // A definition that is missing without an error is handled like a refused one, both in the entry
  // and in the count.
  empty.definitionMissing = true;
  scheduler.AddTask(u"\\Vendor", empty);
  FakeTask vanished = Task(u"Vanished", {task_trigger::kLogon}, {});
  vanished.itemResult = hresult::kFileNotFound;  // skipped, not counted
  scheduler.AddTask(u"\\Vendor", vanished);

  ReadTasks(list);
  EXPECT_NE(Find(u"BelowLocked"), nullptr);  // subfolders of a refused folder are still walked
  EXPECT_EQ(Find(u"Vanished"), nullptr);
  for (const char16_t* name : {u"Secret", u"Empty"}) {
    SCOPED_TRACE(Narrow(name));
    const StartupEntry* entry = Find(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->accessDenied, 1);
    EXPECT_EQ(entry->command, kTaskAccessDeniedCommand);
    EXPECT_EQ(entry->location, Text(u"\\Vendor\\") + name);
    EXPECT_EQ(entry->fileState, FileState::NoFile);
    EXPECT_EQ(entry->trustStatus, TrustStatus::Unavailable);
    EXPECT_TRUE(entry->targetPath.empty());
  }
  // The enabled flag is read from the task itself and not from its definition, so it is right even
  // for an unreadable task.
  EXPECT_EQ(Find(u"Secret")->enabled, 0);
  EXPECT_EQ(Find(u"Empty")->enabled, 1);
  ASSERT_EQ(list.errors.size(), 1u);
  EXPECT_EQ(list.errors[0], u"Task Scheduler: 3 task(s) or folder(s) need administrator rights to read");
}

TEST_F(ScheduledTasksTest, TheEnabledFlagComesFromTheTask) {
  FakeTask off = Task(u"Off", {task_trigger::kLogon}, {Exec(u"C:\\Tools\\tool.exe")});
  off.enabled = false;
  FakeTask unknown = Task(u"Unknown", {task_trigger::kLogon}, {Exec(u"C:\\Tools\\tool.exe")});
  // This value must not come through: the read of the flag fails, and the entry keeps 1.
  unknown.enabled = false;
  unknown.enabledResult = hresult::kFail;  // the preset "enabled" stays
  scheduler.AddTask(u"\\", off);
  scheduler.AddTask(u"\\", unknown);
  ReadTasks(list);
  ASSERT_NE(Find(u"Off"), nullptr);
  ASSERT_NE(Find(u"Unknown"), nullptr);
  EXPECT_EQ(Find(u"Off")->enabled, 0);
  EXPECT_EQ(Find(u"Unknown")->enabled, 1);
}

TEST_F(ScheduledTasksTest, AFailedConnectionGivesOneErrorText) {
  // Each case makes exactly one of the three steps fail: creating the service, connecting it, or
  // getting the root folder. The code 0x80070035 carries the Win32 error 0x35, or 53, whose
  // message is shown; a code with no message appears in hexadecimal.
  const struct {
    const char* what;
    int32_t create, connect, folder;
    const char16_t* text;
  } cases[] = {
      {"creation denied", hresult::kAccessDenied, 0, 0, u"Task Scheduler: Access is denied"},
      {"class not registered", hresult::kClassNotRegistered, 0, 0,
       u"Task Scheduler: Error 0x80040154"},
      {"connection to a missing network path", 0, static_cast<int32_t>(0x80070035u), 0,
       u"Task Scheduler: The network path was not found"},
      {"root folder refused", 0, 0, hresult::kAccessDenied, u"Task Scheduler: Access is denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fake of its own for each case, so that no task or failure set in one pass can reach the
    // next.
    ScopedFake local;
    FakeTaskScheduler& tasks = local->taskScheduler();
    // There is a boot task to find, so an empty result shows that the failure ended the reading
    // and not that nothing was there.
    tasks.AddTask(u"\\", Task(u"Boot", {task_trigger::kBoot}, {}));
    tasks.SetCreateResult(c.create);
    tasks.SetConnectResult(c.connect);
    tasks.SetGetFolderResult(c.folder);
    EntryList result;
    ReadTasks(result);
    EXPECT_TRUE(result.entries.empty());
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], c.text);
    // Whatever had been created before the failing step must be released again, also when the
    // connection worked and only the folder was refused.
    EXPECT_EQ(tasks.LiveObjectCount(), 0);
  }
}

// A root folder whose tasks cannot be listed or counted hides the whole source: said once,
// while the subfolders are still walked. A denial is counted instead, and a subfolder's
// failure stays silent.
TEST_F(ScheduledTasksTest, RootTasksThatCannotBeListedOrCountedGiveOneErrorText) {
  constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);
  fake->SetMessage(0x80004001u, u"Not implemented\r\n");
  // Listing and counting fail separately. A denied listing goes into the text about administrator
  // rights, while a denied count leaves the errors empty.
  const struct {
    const char* what;
    int32_t listing, counting;
    std::vector<Text> errors;
  } cases[] = {
      {"count not implemented", 0, kNotImplemented, {u"Task Scheduler: Not implemented"}},
      {"listing failed", hresult::kFail, 0, {u"Task Scheduler: Error 0x80004005"}},
      {"listing denied", hresult::kAccessDenied, 0,
       {u"Task Scheduler: 1 task(s) or folder(s) need administrator rights to read"}},
      {"count denied", 0, hresult::kAccessDenied, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFake local;
    local->SetMessage(0x80004001u, u"Not implemented\r\n");
    local->SetMessage(5, u"Access is denied.\r\n");
    FakeTaskScheduler& tasks = local->taskScheduler();
    // One task on each of three levels. AtRoot is lost to the failure at the root and Deepest to
    // the count failure in its own folder, which leaves Below as the only entry in each case.
    tasks.AddTask(u"\\", Task(u"AtRoot", {task_trigger::kLogon}, {}));
    tasks.AddTask(u"\\Vendor", Task(u"Below", {task_trigger::kLogon}, {}));
    tasks.AddTask(u"\\Vendor\\Deeper", Task(u"Deepest", {task_trigger::kLogon}, {}));
    tasks.SetTasksResult(u"\\", c.listing);
    tasks.SetTaskCountResult(u"\\", c.counting);
    tasks.SetTaskCountResult(u"\\Vendor\\Deeper", kNotImplemented);  // silent below the root
    EntryList result;
    ReadTasks(result);
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0]->name, u"Below");
    EXPECT_EQ(result.errors, c.errors);
  }
}

TEST_F(ScheduledTasksTest, ErrorTextsReduceOnlyWin32HresultsToTheirCode) {
  // The message ends in a period and a line break, and both are missing from the expected text.
  fake->SetMessage(0x8004D000u, u"Some COM message.\r\n");
  // 0x80070002 has the Win32 facility 7, so it is cut down to code 2 and its message is used.
  // 0x8004D000 has facility 4 and must be looked up whole; cut down to 0xD000 it would miss the
  // message set above.
  EXPECT_EQ(TaskSchedulerErrorText(static_cast<int32_t>(0x80070002u)),
            u"Task Scheduler: The system cannot find the file specified");
  EXPECT_EQ(TaskSchedulerErrorText(static_cast<int32_t>(0x8004D000u)),
            u"Task Scheduler: Some COM message");
  // No message is set for this code, so the full value is printed.
  EXPECT_EQ(TaskSchedulerErrorText(static_cast<int32_t>(0x80041309u)),
            u"Task Scheduler: Error 0x80041309");
}

// Level 1 is a folder directly below the root. Tasks are placed on levels 32, 33 and 34, and the
// one on 34 must be missing, which fixes the limit from both sides.
TEST_F(ScheduledTasksTest, FoldersBelowThirtyThreeLevelsAreNotWalked) {
  Text folder;
  for (int level = 1; level <= 34; ++level) {
    // The path grows with each pass, so that level 3 gives \L1\L2\L3.
    folder += u"\\L" + Ascii(std::to_string(level));
    if (level >= 32)
      scheduler.AddTask(folder, Task(u"AtLevel" + Ascii(std::to_string(level)),
                                     {task_trigger::kLogon}, {Exec(u"C:\\Tools\\tool.exe")}));
  }
  ReadTasks(list);
  EXPECT_EQ(Names(), (std::vector<Text>{u"AtLevel32", u"AtLevel33"}));
}

// --- COM handler resolution ---

class ComHandlerTest : public ScheduledTasksTest {
 protected:
  // Takes the key relative to the machine's classes, which lets the same helper write to CLSID and
  // AppID keys.
  void SetClassValue(const Text& subKey, const Text& name, const Text& value) {
    fake->SetRegistryString(kLocalMachine, u"Software\\Classes\\" + subKey, name, value);
  }
  const Text classKey = Text(u"CLSID\\") + kClsid;
};

// Covers the forms a server path may have: quoted, with the closing quote missing, with outer
// blanks, relative to system32, and starting with \SystemRoot. The last two get %SystemRoot% in
// front, and variables are left unexpanded.
TEST_F(ComHandlerTest, TheInProcessServerIsUnquotedAndNormalized) {
  const struct {
    const char16_t* value;
    const char16_t* server;
  } cases[] = {
      {u"\"C:\\Program Files\\Handler\\handler.dll\"", u"C:\\Program Files\\Handler\\handler.dll"},
      {u"\"C:\\Unclosed\\h.dll", u"C:\\Unclosed\\h.dll"},
      {u"  %SystemRoot%\\System32\\h.dll  ", u"%SystemRoot%\\System32\\h.dll"},
      {u"system32\\h.dll", u"%SystemRoot%\\system32\\h.dll"},
      {u"\\SystemRoot\\System32\\h.dll", u"%SystemRoot%\\System32\\h.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.value));
    // Each pass writes to the same value, so the previous path is replaced and only one form is
    // present at a time.
    SetClassValue(classKey + u"\\InprocServer32", u"", c.value);
    EXPECT_EQ(ResolveComHandler(kClsid, nullptr), c.server);
  }
}

TEST_F(ComHandlerTest, ALocalServerGivesTheProgramOfItsCommandLine) {
  fake->AddFile(u"C:\\X\\srv.exe");
  SetClassValue(classKey + u"\\LocalServer32", u"", u"C:\\X\\srv.exe -Embedding");
  SetClassValue(classKey, u"AppID", u"{AAAAAAAA-0000-0000-0000-000000000001}");  // not reached
  // Only the program is returned, with -Embedding cut off. The null second argument asks for the
  // running system instead of an offline target.
  EXPECT_EQ(ResolveComHandler(kClsid, nullptr), u"C:\\X\\srv.exe");

  scheduler.AddTask(u"\\", Task(u"Local", {task_trigger::kLogon}, {ComHandler(kClsid)}));
  ReadTasks(list);
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0]->command, Text(u"COM handler ") + kClsid);
  EXPECT_EQ(list.entries[0]->targetPath, u"C:\\X\\srv.exe");
}

// Follows the chain from the class to its AppID, from there through LocalService to a service
// name, and then to the key of that service.
TEST_F(ComHandlerTest, AServiceClassGivesItsServiceDllOrImage) {
  const Text appId = u"{AAAAAAAA-0000-0000-0000-000000000001}";
  SetClassValue(classKey, u"AppID", appId);
  SetClassValue(u"AppID\\" + appId, u"LocalService", u"HandlerSvc");
  fake->AddFile(u"C:\\Windows\\System32\\handlersvc.exe");
  fake->SetRegistryString(kLocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\HandlerSvc",
                          u"ImagePath", u"\\SystemRoot\\System32\\handlersvc.exe -k run",
                          platform::reg_type::kExpandString);
  // Case is ignored here because the image path comes back expanded, and the case of the Windows
  // folder depends on the system. The arguments "-k run" are gone.
  EXPECT_TRUE(EqualsIgnoreCase(ResolveComHandler(kClsid, nullptr),
                               u"C:\\Windows\\System32\\handlersvc.exe"));

  // ImagePath is still there when ServiceDll is added, so the changed result shows that the DLL
  // takes precedence. Unlike the image path, it is returned with its variable unexpanded.
  fake->SetRegistryString(kLocalMachine,
                          u"SYSTEM\\CurrentControlSet\\Services\\HandlerSvc\\Parameters",
                          u"ServiceDll", u"%SystemRoot%\\System32\\handlersvc.dll",
                          platform::reg_type::kExpandString);
  EXPECT_EQ(ResolveComHandler(kClsid, nullptr), u"%SystemRoot%\\System32\\handlersvc.dll");
}

TEST_F(ComHandlerTest, UnresolvableClassesGiveNothing) {
  // At this point the registry has no key for the class at all.
  EXPECT_EQ(ResolveComHandler(kClsid, nullptr), u"");
  // A value longer than the 2048 bytes that are read counts as missing.
  SetClassValue(classKey + u"\\InprocServer32", u"", u"C:\\" + Text(1100, u'a') + u".dll");
  // The path has 3 + 1100 + 4 = 1107 characters, which at two bytes each make 2214 bytes and so
  // exceed the limit.
  EXPECT_EQ(ResolveComHandler(kClsid, nullptr), u"");
  // A number is not a path.
  fake->SetRegistryDword(kLocalMachine, u"Software\\Classes\\" + classKey + u"\\InprocServer32", u"", 1);
  EXPECT_EQ(ResolveComHandler(kClsid, nullptr), u"");
}

TEST_F(ComHandlerTest, OfflineClassesAreReadFromTheSoftwareHiveWithoutServices) {
  fake->SetRegistryString(kLocalMachine, Text(u"OfflineSoftware\\Classes\\CLSID\\") + kClsid,
                          u"AppID", u"{AAAAAAAA-0000-0000-0000-000000000001}");
  fake->SetRegistryString(kLocalMachine, u"OfflineSoftware\\Classes\\AppID\\{AAAAAAAA-0000-0000-0000-000000000001}",
                          u"LocalService", u"HandlerSvc");
  // This service belongs to the running system and has a usable DLL. An offline lookup that went
  // on to services would return C:\svc.dll here.
  fake->SetRegistryString(kLocalMachine,
                          u"SYSTEM\\CurrentControlSet\\Services\\HandlerSvc\\Parameters",
                          u"ServiceDll", u"C:\\svc.dll");
  OfflineTarget target;
  target.windowsFolder = u"D:\\Windows";
  target.installRoot = u"D:\\";
  // The open key stands for the software hive of the offline installation, and class lookups start
  // from it instead of from the machine's own Software key.
  ASSERT_EQ(platform::Reg().OpenKey(kLocalMachine, u"OfflineSoftware", platform::key_access::kRead,
                                    target.softwareHive.put()),
            0u);
  EXPECT_EQ(ResolveComHandler(kClsid, &target), u"");  // services are not consulted offline

  fake->SetRegistryString(kLocalMachine,
                          Text(u"OfflineSoftware\\Classes\\CLSID\\") + kClsid + u"\\LocalServer32",
                          u"", u"%SystemRoot%\\System32\\srv.exe /embedding");
  // %SystemRoot% is replaced by the windowsFolder of the target, giving a path on D:, and the
  // argument is cut off.
  EXPECT_EQ(ResolveComHandler(kClsid, &target), u"D:\\Windows\\System32\\srv.exe");
  // Without a hive nothing can be resolved, even though the values written above still exist.
  target.softwareHive.reset();
  EXPECT_EQ(ResolveComHandler(kClsid, &target), u"");
}

// --- The kept connection ---

TEST_F(ScheduledTasksTest, TheConnectionIsMadeOnceAndKept) {
  // The connection is handed out as a plain pointer that stays owned by the code that keeps it, so
  // callers must not delete it.
  platform::TaskService* first = nullptr;
  ASSERT_EQ(TaskSchedulerConnection(&first), hresult::kOk);
  ASSERT_NE(first, nullptr);
  platform::TaskService* second = nullptr;
  ASSERT_EQ(TaskSchedulerConnection(&second), hresult::kOk);
  // The same object comes back, and both counters stay at 1: the second call neither creates nor
  // connects again.
  EXPECT_EQ(first, second);
  EXPECT_EQ(scheduler.CreateCount(), 1u);
  EXPECT_EQ(scheduler.ConnectCount(), 1u);
  std::unique_ptr<platform::TaskFolder> root;
  EXPECT_EQ(second->GetFolder(u"\\", &root), hresult::kOk);  // connected
}

TEST_F(ScheduledTasksTest, AFailedConnectionIsTriedAgainOnTheNextCall) {
  // Creating the service still works and only connecting fails, so there is an object that has to
  // be given up before the call returns.
  scheduler.SetConnectResult(hresult::kAccessDenied);
  platform::TaskService* service = nullptr;
  EXPECT_EQ(TaskSchedulerConnection(&service), hresult::kAccessDenied);
  EXPECT_EQ(service, nullptr);
  EXPECT_EQ(scheduler.LiveObjectCount(), 0);  // the unconnected service was released
  scheduler.SetConnectResult(hresult::kOk);
  EXPECT_EQ(TaskSchedulerConnection(&service), hresult::kOk);
  EXPECT_NE(service, nullptr);
  // One creation for the failed attempt and one for the retry: a service that could not connect is
  // not kept for later use.
  EXPECT_EQ(scheduler.CreateCount(), 2u);
  EXPECT_EQ(scheduler.LiveObjectCount(), 1);  // kept
}

// --- Offline installation ---

using test::TaskXml;

using test::Utf16WithBom;
// A using declaration cannot rename a function, so the short name is a constant that points to it.
constexpr auto Utf8 = test::Utf8Bytes;

constexpr char16_t kLogon[] = u"<LogonTrigger><Enabled>true</Enabled></LogonTrigger>";
// An empty element is enough for a boot trigger to count, as the entry for Utf8Boot shows.
constexpr char16_t kBoot[] = u"<BootTrigger/>";
constexpr char16_t kTime[] = u"<TimeTrigger><StartBoundary>2020-01-01T00:00:00</StartBoundary></TimeTrigger>";

// Adds an installation on drive D: to the base fixture, with an empty Tasks folder and an open
// software hive. Tests write task files and then call ReadOfflineTasks with this target.
class OfflineTasksTest : public ScheduledTasksTest {
 protected:
  OfflineTasksTest() {
    target.windowsFolder = u"D:\\Windows";
    target.installRoot = u"D:\\";
    fake->SetDriveType(u'D', platform::DriveType::Fixed);
    // kTasks is declared further down, but members are initialized before the constructor body
    // runs, so it can be used here.
    fake->AddFolder(kTasks);
    fake->CreateRegistryKey(kLocalMachine, u"OfflineSoftware");  // stands in for the loaded hive
    EXPECT_EQ(platform::Reg().OpenKey(kLocalMachine, u"OfflineSoftware", platform::key_access::kRead,
                                      target.softwareHive.put()),
              0u);
  }

  // The relative path starts with a backslash and is also the location that the entry for this
  // file will show, as \Vendor\Utf8Boot does.
  void Write(const Text& relative, const std::vector<uint8_t>& bytes) {
    fake->SetFileContents(kTasks + relative, bytes);
  }

  const Text kTasks = u"D:\\Windows\\System32\\Tasks";
  OfflineTarget target;  // closes its stand-in hive before the base uninstalls the fake
};

TEST_F(OfflineTasksTest, TaskFilesWithALogonOrBootTriggerBecomeEntries) {
  const Text exec = u"<Exec><Command>C:\\Tools\\tool.exe</Command></Exec>";
  fake->AddFile(u"D:\\Tools\\tool.exe");
  Write(u"\\Utf16Logon", Utf16WithBom(TaskXml(Text(kTime) + kLogon, exec)));
  Write(u"\\Vendor\\Utf8Boot", Utf8(TaskXml(kBoot, exec)));
  Write(u"\\Vendor\\TimeOnly", Utf16WithBom(TaskXml(kTime, exec)));
  // Cutting the text after 200 characters leaves XML that is not well formed. Such a file is
  // skipped without an error text, as is the empty one.
  Write(u"\\Vendor\\Broken", Utf16WithBom(TaskXml(kLogon, exec).substr(0, 200)));
  Write(u"\\Vendor\\Empty", {});
  // The trigger would match by its name, but the elements are in another namespace and so don't
  // count as a task.
  Write(u"\\Vendor\\WrongNamespace",
        Utf8(u"<Task xmlns=\"urn:other\"><Triggers><LogonTrigger/></Triggers></Task>"));
  Write(u"\\Vendor\\Doctype",
        Utf16WithBom(TaskXml(kLogon, u"<Exec><Command>&cmd;</Command></Exec>", {},
                             u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<!DOCTYPE Task "
                             u"[<!ENTITY cmd \"C:\\Tools\\tool.exe\">]>\r\n")));

  // Seven files are in place and six documents are created below: the broken, the empty and the
  // foreign one all get as far as the XML reader, and only Doctype is held back.
  ReadOfflineTasks(list, target);
  EXPECT_TRUE(list.errors.empty());
  // Stops the test on a mismatch, because the next lines use the second entry. A file in the Tasks
  // folder comes before those in its subfolders.
  ASSERT_EQ(Names(), (std::vector<Text>{u"Utf16Logon", u"Utf8Boot"}));
  const StartupEntry& boot = *list.entries[1];
  EXPECT_EQ(boot.source, EntrySource::TaskScheduler);
  EXPECT_EQ(boot.location, u"\\Vendor\\Utf8Boot");
  // The command keeps the path as written in the file; only the target is moved to the
  // installation's drive.
  EXPECT_EQ(boot.command, u"\"C:\\Tools\\tool.exe\"");
  EXPECT_EQ(boot.targetPath, u"D:\\Tools\\tool.exe");  // C: moved into the installation
  EXPECT_EQ(boot.fileState, FileState::Present);
  EXPECT_EQ(boot.enabled, 1);
  // The file with a document type declaration never reached the XML reader.
  EXPECT_EQ(fake->xml().CreateCount(), 6u);
  EXPECT_EQ(fake->xml().LiveDocumentCount(), 0);
}

// Windows runs a task file padded far beyond a few kilobytes: up to 16 MiB it is read and
// listed; a larger one is reported, never dropped silently.
TEST_F(OfflineTasksTest, PaddedTaskFilesAreReadAndTooLargeOnesReported) {
  // The largest size still read, 16777216 bytes.
  constexpr size_t kLimit = 16 * 1024 * 1024;
  const Text exec = u"<Exec><Command>C:\\Tools\\tool.exe</Command></Exec>";
  // The same task without padding or prolog. Its length is needed to work out the padding, and as
  // the text is plain ASCII, each character is one byte in UTF-8.
  const Text plain = TaskXml(kLogon, exec, {}, {});
  const size_t comment = 7;  // "<!--" and "-->"
  Write(u"\\Fits", Utf8(TaskXml(kLogon, exec)));
  Write(u"\\Padded", Utf8(TaskXml(kLogon, exec, u"<!--" + Text(2 * 1024 * 1024, u'x') + u"-->")));
  // The padding is the limit less the bare task and the 7 comment marks, so the file has exactly
  // 16777216 bytes and must still be listed.
  Write(u"\\Sub\\AtTheLimit",
        Utf8(TaskXml(kLogon, exec, u"<!--" + Text(kLimit - plain.size() - comment, u'x') + u"-->",
                     {})));
  // One more padding character takes the file to 16777217 bytes, the size named in the expected
  // error.
  Write(u"\\Sub\\Huge",
        Utf8(TaskXml(kLogon, exec, u"<!--" + Text(kLimit + 1 - plain.size() - comment, u'x') + u"-->",
                     {})));
  // Only the reads made by the listing itself are to be counted.
  fake->ResetCallCounts();
  ReadOfflineTasks(list, target);
  EXPECT_EQ(Names(), (std::vector<Text>{u"Fits", u"Padded", u"AtTheLimit"}));
  EXPECT_EQ(list.errors,
            std::vector<Text>{u"Task file \\Sub\\Huge: too large to read (16777217 bytes)"});
  EXPECT_EQ(fake->CallCount(platform::fake::Call::ReadFileBytes), 3u * 2u)
      << "the guard and the XML reader read each listed file; the listing told Huge's size";
}

TEST_F(OfflineTasksTest, FilesTheGuardCannotTrustAreSkippedSilently) {
  const Text exec = u"<Exec><Command>C:\\Tools\\tool.exe</Command></Exec>";
  Write(u"\\Fits", Utf8(TaskXml(kLogon, exec)));
  // An encoding in which a document type declaration could hide from the byte scan.
  Write(u"\\Utf7", Utf8(TaskXml(kLogon, exec, {}, u"<?xml version=\"1.0\" encoding=\"UTF-7\"?>")));
  // A device by its name: no task Windows could run, and never opened.
  Write(u"\\CON", Utf8(TaskXml(kLogon, exec)));
  // An extension does not make a device name an ordinary file name, so this one is left out like
  // CON.
  Write(u"\\nul.xml", Utf8(TaskXml(kLogon, exec)));
  fake->ResetCallCounts();
  ReadOfflineTasks(list, target);
  // None of the skipped files is reported, unlike a file that is too large.
  EXPECT_TRUE(list.errors.empty());
  EXPECT_EQ(Names(), std::vector<Text>{u"Fits"});
  EXPECT_EQ(fake->CallCount(platform::fake::Call::ReadFileBytes), 2u + 1u)
      << "Fits and Utf7 by the guard, Fits again by the XML reader; the devices never";
}

TEST_F(OfflineTasksTest, TheFirstExecActionAndTheEnabledSettingAreRead) {
  fake->AddFile(u"D:\\Windows\\System32\\worker.exe");
  // The setting is written in capitals and must still be read as false. The second program has to
  // be ignored.
  Write(u"\\Disabled",
        Utf16WithBom(TaskXml(kLogon,
                             u"<Exec><Command>%SystemRoot%\\System32\\worker.exe</Command>"
                             u"<Arguments>-run 1</Arguments>"
                             u"<WorkingDirectory>%SystemRoot%\\Temp</WorkingDirectory></Exec>"
                             u"<Exec><Command>C:\\second.exe</Command></Exec>",
                             u"<Enabled>FALSE</Enabled>")));
  Write(u"\\Enabled", Utf8(TaskXml(kLogon, u"<Exec><Command>C:\\a.exe</Command></Exec>",
                                   u"<Enabled>true</Enabled>")));
  ReadOfflineTasks(list, target);
  const StartupEntry* disabled = Find(u"Disabled");
  ASSERT_NE(disabled, nullptr);
  EXPECT_EQ(disabled->enabled, 0);
  // The command shows the variable as written, while the program path and working directory below
  // are expanded for the installation on D:.
  EXPECT_EQ(disabled->command, u"\"%SystemRoot%\\System32\\worker.exe\" -run 1");
  EXPECT_EQ(disabled->programPath, u"D:\\Windows\\System32\\worker.exe");
  EXPECT_EQ(disabled->arguments, u"-run 1");
  EXPECT_EQ(disabled->workingDirectory, u"D:\\Windows\\Temp");
  ASSERT_NE(Find(u"Enabled"), nullptr);
  EXPECT_EQ(Find(u"Enabled")->enabled, 1);
}

TEST_F(OfflineTasksTest, AComHandlerIsReadOnlyWithoutAProgram) {
  fake->AddFile(u"D:\\Windows\\System32\\handler.dll");
  // The handler's class is registered only in the offline hive, and its path is expanded with the
  // target's Windows folder.
  fake->SetRegistryString(kLocalMachine,
                          Text(u"OfflineSoftware\\Classes\\CLSID\\") + kClsid + u"\\InprocServer32",
                          u"", u"%SystemRoot%\\System32\\handler.dll", platform::reg_type::kExpandString);
  const Text handler = Text(u"<ComHandler><ClassId>") + kClsid + u"</ClassId></ComHandler>";
  Write(u"\\Handler", Utf8(TaskXml(kBoot, handler)));
  // The program wins over the handler although it comes second in the file.
  Write(u"\\ProgramFirst",
        Utf8(TaskXml(kBoot, handler + u"<Exec><Command>C:\\Tools\\tool.exe</Command></Exec>")));
  // A program action with an empty command does not count as a program, so the handler after it is
  // used.
  Write(u"\\EmptyCommand", Utf8(TaskXml(kBoot, u"<Exec><Command></Command></Exec>" + handler)));
  ReadOfflineTasks(list, target);
  for (const char16_t* name : {u"Handler", u"EmptyCommand"}) {
    SCOPED_TRACE(Narrow(name));
    const StartupEntry* entry = Find(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->isComHandler, 1);
    EXPECT_EQ(entry->command, Text(u"COM handler ") + kClsid);
    EXPECT_EQ(entry->targetPath, u"D:\\Windows\\System32\\handler.dll");
    EXPECT_EQ(entry->trustStatus, TrustStatus::Pending);
  }
  ASSERT_NE(Find(u"ProgramFirst"), nullptr);
  EXPECT_EQ(Find(u"ProgramFirst")->isComHandler, 0);
  EXPECT_EQ(Find(u"ProgramFirst")->command, u"\"C:\\Tools\\tool.exe\"");
}

// Files are written on levels 31, 32 and 33, and the last must be missing. The limit is one level
// lower than for the live scheduler, where level 33 is still read.
TEST_F(OfflineTasksTest, FoldersDeeperThanThirtyTwoLevelsAndReparsePointsAreNotWalked) {
  const std::vector<uint8_t> file = Utf8(TaskXml(kLogon, u"<Exec><Command>C:\\a.exe</Command></Exec>"));
  Text folder, deepest;
  for (int level = 1; level <= 33; ++level) {
    folder += u"\\L" + Ascii(std::to_string(level));
    const Text relative = folder + u"\\AtLevel" + Ascii(std::to_string(level));
    if (level >= 31) Write(relative, file);
    // Kept for the check at the end: the location must be complete even at the deepest level that
    // is read.
    if (level == 32) deepest = relative;
  }
  // The file below the junction is a valid logon task, so its absence from the list shows that the
  // reparse point was not entered.
  fake->AddFolder(kTasks + u"\\Junction",
                  platform::attribute::kDirectory | platform::attribute::kReparsePoint);
  Write(u"\\Junction\\Linked", file);
  ReadOfflineTasks(list, target);
  EXPECT_EQ(Names(), (std::vector<Text>{u"AtLevel31", u"AtLevel32"}));
  EXPECT_EQ(list.entries[1]->location, deepest);
}

// A Tasks folder that cannot be listed hides its tasks: the listing says so, for the Tasks
// folder itself and for a folder below it, and goes on with the rest.
TEST_F(OfflineTasksTest, AFolderThatCannotBeListedIsSaid) {
  const std::vector<uint8_t> file = Utf8(TaskXml(kLogon, u"<Exec><Command>C:\\a.exe</Command></Exec>"));
  // Both files are called Task, so a single name in the result means that only one of the two
  // folders was read.
  Write(u"\\Readable\\Task", file);
  Write(u"\\Locked\\Task", file);
  fake->SetFolderListingFailure(kTasks + u"\\Locked", platform::error::kAccessDenied);
  ReadOfflineTasks(list, target);
  EXPECT_EQ(Names(), (std::vector<Text>{u"Task"}));
  EXPECT_EQ(list.errors,
            (std::vector<Text>{u"Tasks folder \\Locked could not be read: Access is denied"}));

  // The list still has the entry and error of the first reading, which would spoil the checks of
  // the second.
  list = EntryList();
  fake->SetFolderListingFailure(kTasks, platform::error::kAccessDenied);
  ReadOfflineTasks(list, target);
  EXPECT_TRUE(list.entries.empty());
  // Locked would still fail, but it is never reached once the Tasks folder itself can't be listed,
  // so there is just one text, and it names no subfolder.
  EXPECT_EQ(list.errors, (std::vector<Text>{u"Tasks folder could not be read: Access is denied"}));
}

// A task runs as its principal: %APPDATA% and the like are that user's when the installation
// knows the user, by name, by the SID of its profile list, or as a service account.
TEST_F(OfflineTasksTest, PathsAreThoseOfTheTasksOwnUser) {
  target.users.push_back(OfflineUser{u"anna", u"D:\\Users\\anna", {}});
  // This user is not in target.users and can be found only through the SID in the profile list.
  // %SystemDrive% in the profile path has to become D:, the drive of the installation.
  fake->SetRegistryString(kLocalMachine,
                          u"OfflineSoftware\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\"
                          u"S-1-5-21-1-2-3-1001",
                          u"ProfileImagePath", u"%SystemDrive%\\Users\\bert",
                          platform::reg_type::kExpandString);
  fake->SetRegistryString(kLocalMachine,
                          u"OfflineSoftware\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-18",
                          u"ProfileImagePath", u"%systemroot%\\system32\\config\\systemprofile",
                          platform::reg_type::kExpandString);
  const Text exec = u"<Exec><Command>%APPDATA%\\tool.exe</Command></Exec>";
  // For PC01\ANNA the domain is dropped and case is ignored, which gives the user anna. SYSTEM by
  // name leads to the same profile as S-1-5-18. An unknown name, an unknown SID and a missing
  // principal all fall back to the Default profile.
  const struct {
    const char16_t* name;
    const char16_t* userId;
    const char16_t* target;
  } cases[] = {
      {u"ByName", u"anna", u"D:\\Users\\anna\\AppData\\Roaming\\tool.exe"},
      {u"ByDomainName", u"PC01\\ANNA", u"D:\\Users\\anna\\AppData\\Roaming\\tool.exe"},
      {u"BySid", u"S-1-5-21-1-2-3-1001", u"D:\\Users\\bert\\AppData\\Roaming\\tool.exe"},
      {u"System", u"S-1-5-18",
       u"D:\\Windows\\system32\\config\\systemprofile\\AppData\\Roaming\\tool.exe"},
      {u"SystemByName", u"NT AUTHORITY\\SYSTEM",
       u"D:\\Windows\\system32\\config\\systemprofile\\AppData\\Roaming\\tool.exe"},
      {u"UnknownUser", u"carl", u"D:\\Users\\Default\\AppData\\Roaming\\tool.exe"},
      {u"UnknownSid", u"S-1-5-21-9", u"D:\\Users\\Default\\AppData\\Roaming\\tool.exe"},
      {u"NoPrincipal", u"", u"D:\\Users\\Default\\AppData\\Roaming\\tool.exe"},
  };
  for (const auto& c : cases) {
    // With no user id the principal is left out altogether, so NoPrincipal tests a missing element
    // and not an empty one.
    const Text principal =
        *c.userId == 0 ? Text()
                       : Text(u"<Principal id=\"Author\"><UserId>") + c.userId + u"</UserId></Principal>";
    Write(Text(u"\\") + c.name, Utf8(TaskXml(kLogon, exec, {}, test::kUtf16Prolog, principal)));
  }
  ReadOfflineTasks(list, target);
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    const StartupEntry* entry = Find(c.name);
    ASSERT_NE(entry, nullptr);
    // %APPDATA% becomes the profile folder followed by AppData\Roaming, so the profile chosen can
    // be read from the target.
    EXPECT_EQ(entry->targetPath, c.target);
  }
}

TEST_F(OfflineTasksTest, AMissingTasksFolderReportsNothing) {
  // Removes the folder the fixture created. A missing folder counts as having no tasks, unlike one
  // that exists but can't be listed, which gives an error text.
  fake->RemovePath(kTasks);
  ReadOfflineTasks(list, target);
  EXPECT_TRUE(list.entries.empty());
  EXPECT_TRUE(list.errors.empty());
}

}  // namespace
}  // namespace wisp
