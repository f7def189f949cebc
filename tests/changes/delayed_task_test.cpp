// The logon task that takes over a delayed entry: its name, the account it runs as, and its
// definition field by field, against the fake Task Scheduler.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "changes/delay.h"
#include "support/fake/fake_system.h"
#include "support/fake/fake_task_scheduler.h"
#include "platform/hresult.h"
#include "util/text.h"

namespace wisp::changes {
namespace {

using platform::fake::FakeRegisteredDefinition;
using platform::fake::FakeTaskScheduler;
using platform::fake::ScopedFake;
using platform::fake::TaskCreationStep;
namespace hresult = platform::hresult;

EntryPtr Entry(EntrySource source, Text name, Text programPath, Text arguments = {},
               Text workingDirectory = {}) {
  EntryPtr entry = CreateEntry(source);
  entry->name = std::move(name);
  entry->programPath = programPath;
  entry->targetPath = std::move(programPath);
  entry->arguments = std::move(arguments);
  entry->workingDirectory = std::move(workingDirectory);
  return entry;
}

class DelayedTaskTest : public ::testing::Test {
 protected:
  FakeTaskScheduler& scheduler() { return fake_->taskScheduler(); }
  // The only registration, or a failure of the test.
  FakeRegisteredDefinition Only() {
    std::vector<FakeRegisteredDefinition> all = scheduler().Registrations();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? FakeRegisteredDefinition() : all.front();
  }
  ScopedFake fake_;
};

TEST_F(DelayedTaskTest, PerUserEntryRunsAsTheCurrentUserAtThatUsersLogon) {
  fake_->SetEnvironmentVariable(u"USERDOMAIN", u"DESKTOP");
  EntryPtr entry = Entry(EntrySource::HkcuRun, u"My App", u"C:\\Program Files\\My App\\app.exe",
                         u"--tray");
  Text path;
  ASSERT_EQ(CreateDelayedTask(*entry, 30, &path), hresult::kOk);
  EXPECT_EQ(path, u"\\Wisp - Delayed - My App");

  const FakeRegisteredDefinition task = Only();
  EXPECT_EQ(task.folderPath, u"\\");
  EXPECT_EQ(task.name, u"Wisp - Delayed - My App");
  EXPECT_EQ(task.flags, platform::kTaskCreate);
  EXPECT_EQ(task.user, Text(u"DESKTOP\\user"));
  EXPECT_EQ(task.logonType, platform::task_logon::kInteractiveToken);
  EXPECT_EQ(task.description, Text(u"Created by Wisp (Portable)"));
  EXPECT_EQ(task.author, Text(u"Wisp"));
  EXPECT_EQ(task.principalUserId, Text(u"DESKTOP\\user"));
  EXPECT_EQ(task.principalGroupId, std::nullopt);
  EXPECT_EQ(task.principalLogonType, platform::task_logon::kInteractiveToken);
  EXPECT_EQ(task.runLevel, platform::kTaskRunLevelLua);
  EXPECT_EQ(task.executionTimeLimit, Text(u"PT0S"));
  EXPECT_EQ(task.disallowStartIfOnBatteries, false);
  EXPECT_EQ(task.stopIfGoingOnBatteries, false);
  ASSERT_EQ(task.triggers.size(), 1u);
  EXPECT_EQ(task.triggers[0].type, platform::task_trigger::kLogon);
  EXPECT_EQ(task.triggers[0].delay, Text(u"PT30S"));
  EXPECT_EQ(task.triggers[0].userId, Text(u"DESKTOP\\user"));
  ASSERT_EQ(task.actions.size(), 1u);
  EXPECT_EQ(task.actions[0].type, platform::task_action::kExec);
  EXPECT_EQ(task.actions[0].path, Text(u"C:\\Program Files\\My App\\app.exe"));
  EXPECT_EQ(task.actions[0].arguments, Text(u"--tray"));
  EXPECT_EQ(task.actions[0].workingDirectory, Text(u"C:\\Program Files\\My App"));
}

TEST_F(DelayedTaskTest, MachineWideEntryRunsForTheUsersGroupAtAnyLogon) {
  for (EntrySource source : {EntrySource::HklmRun, EntrySource::HklmRunOnce32,
                             EntrySource::CommonStartupFolder}) {
    ScopedFake fake;
    SCOPED_TRACE(static_cast<int>(source));
    EntryPtr entry = Entry(source, u"Tool", u"C:\\Tools\\tool.exe");
    Text path;
    ASSERT_EQ(CreateDelayedTask(*entry, 3600, &path), hresult::kOk);
    std::vector<FakeRegisteredDefinition> all = fake->taskScheduler().Registrations();
    ASSERT_EQ(all.size(), 1u);
    const FakeRegisteredDefinition& task = all[0];
    EXPECT_EQ(task.principalGroupId, Text(u"S-1-5-32-545"));
    EXPECT_EQ(task.principalUserId, std::nullopt);
    EXPECT_EQ(task.principalLogonType, platform::task_logon::kGroup);
    EXPECT_EQ(task.user, Text(u"S-1-5-32-545"));
    EXPECT_EQ(task.logonType, platform::task_logon::kGroup);
    ASSERT_EQ(task.triggers.size(), 1u);
    EXPECT_EQ(task.triggers[0].delay, Text(u"PT3600S"));
    EXPECT_EQ(task.triggers[0].userId, std::nullopt);  // any user's logon
    ASSERT_EQ(task.actions.size(), 1u);
    EXPECT_EQ(task.actions[0].arguments, std::nullopt);  // none to set
  }
}

TEST_F(DelayedTaskTest, TaskNameReplacesWhatATaskNameCannotHold) {
  EXPECT_EQ(DelayedTaskName(u"a/b:c"), u"Wisp - Delayed - a_b_c");
  EXPECT_EQ(DelayedTaskName(u"\\/:*?\"<>|"), u"Wisp - Delayed - _________");
  EXPECT_EQ(DelayedTaskName(Text(u"x\ty\x01z\x1F") + u" (2) é"), u"Wisp - Delayed - x_y_z_ (2) é");

  EntryPtr entry = Entry(EntrySource::HkcuRun, u"a/b:c", u"C:\\a.exe");
  Text path;
  ASSERT_EQ(CreateDelayedTask(*entry, 30, &path), hresult::kOk);
  EXPECT_EQ(path, u"\\Wisp - Delayed - a_b_c");
  EXPECT_EQ(Only().name, u"Wisp - Delayed - a_b_c");
}

TEST_F(DelayedTaskTest, WorkingFolderIsTheEntrysOwnElseTheProgramsFolder) {
  struct Case {
    const char* label;
    Text program;
    Text target;
    Text workingDirectory;
    std::optional<Text> expectedPath;
    std::optional<Text> expectedFolder;
  };
  const Case cases[] = {
      {"shortcut with its folder", u"C:\\Apps\\app.exe", u"C:\\Apps\\app.exe", u"D:\\Data",
       Text(u"C:\\Apps\\app.exe"), Text(u"D:\\Data")},
      {"run value", u"C:\\Apps\\app.exe", u"C:\\Apps\\app.exe", u"", Text(u"C:\\Apps\\app.exe"),
       Text(u"C:\\Apps")},
      {"slash separator", u"C:/Apps/app.exe", u"C:/Apps/app.exe", u"", Text(u"C:/Apps/app.exe"),
       Text(u"C:/Apps")},
      {"no program, a target", u"", u"C:\\Other\\x.exe", u"", Text(u"C:\\Other\\x.exe"),
       Text(u"C:\\Other")},
      {"bare name: no folder to set", u"app.exe", u"app.exe", u"", Text(u"app.exe"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedFake fake;
    EntryPtr entry = Entry(EntrySource::UserStartupFolder, u"App", c.program, u"",
                           c.workingDirectory);
    entry->targetPath = c.target;
    Text path;
    ASSERT_EQ(CreateDelayedTask(*entry, 30, &path), hresult::kOk);
    std::vector<FakeRegisteredDefinition> all = fake->taskScheduler().Registrations();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].actions.size(), 1u);
    EXPECT_EQ(all[0].actions[0].path, c.expectedPath);
    EXPECT_EQ(all[0].actions[0].workingDirectory, c.expectedFolder);
  }
}

TEST_F(DelayedTaskTest, CommandWithoutAProgramCreatesNothing) {
  EntryPtr entry = Entry(EntrySource::HkcuRun, u"Broken", u"");
  Text path = u"untouched";
  EXPECT_EQ(CreateDelayedTask(*entry, 30, &path), hresult::kFileNotFound);
  EXPECT_EQ(path, u"untouched");
  EXPECT_TRUE(scheduler().Registrations().empty());
}

TEST_F(DelayedTaskTest, SecondRegistrationOfTheSameNameFails) {
  EntryPtr entry = Entry(EntrySource::HkcuRun, u"App", u"C:\\a.exe");
  Text path;
  ASSERT_EQ(CreateDelayedTask(*entry, 30, &path), hresult::kOk);
  EXPECT_EQ(CreateDelayedTask(*entry, 60, &path),
            static_cast<int32_t>(0x800700B7u));  // HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)
  ASSERT_EQ(scheduler().Registrations().size(), 1u);
  EXPECT_EQ(scheduler().Registrations()[0].triggers[0].delay, Text(u"PT30S"));
}

TEST_F(DelayedTaskTest, FirstFailingCheckedCallEndsTheCreation) {
  // Checked calls end the creation with their result and nothing is registered; the others
  // are tried and the task is made without them.
  struct Case {
    TaskCreationStep step;
    bool checked;
    bool perUserOnly;  // a per-user entry's call (a machine-wide entry makes the other)
  };
  const Case cases[] = {
      {TaskCreationStep::NewTask, true, false},
      {TaskCreationStep::GetRegistrationInfo, true, false},
      {TaskCreationStep::GetPrincipal, true, false},
      {TaskCreationStep::GetSettings, true, false},
      {TaskCreationStep::GetTriggers, true, false},
      {TaskCreationStep::GetActions, true, false},
      {TaskCreationStep::SetPrincipalUserId, true, true},
      {TaskCreationStep::SetLogonType, true, false},
      {TaskCreationStep::CreateTrigger, true, false},
      {TaskCreationStep::QueryLogonTrigger, true, false},
      {TaskCreationStep::SetDelay, true, false},
      {TaskCreationStep::SetTriggerUserId, true, true},
      {TaskCreationStep::CreateAction, true, false},
      {TaskCreationStep::QueryExecAction, true, false},
      {TaskCreationStep::SetPath, true, false},
      {TaskCreationStep::SetArguments, true, false},
      {TaskCreationStep::Register, true, false},
      {TaskCreationStep::SetDescription, false, false},
      {TaskCreationStep::SetAuthor, false, false},
      {TaskCreationStep::SetRunLevel, false, false},
      {TaskCreationStep::SetExecutionTimeLimit, false, false},
      {TaskCreationStep::SetDisallowStartIfOnBatteries, false, false},
      {TaskCreationStep::SetStopIfGoingOnBatteries, false, false},
      {TaskCreationStep::SetWorkingDirectory, false, false},
  };
  constexpr int32_t kFailure = static_cast<int32_t>(0x80041234u);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    ScopedFake fake;
    FakeTaskScheduler& scheduler = fake->taskScheduler();
    EntryPtr entry = Entry(EntrySource::HkcuRun, u"App", u"C:\\Apps\\app.exe", u"-x");
    Text path;
    // A first task connects the kept service; what is alive after it is the baseline.
    EntryPtr first = Entry(EntrySource::HkcuRun, u"First", u"C:\\Apps\\first.exe");
    ASSERT_EQ(CreateDelayedTask(*first, 30, &path), hresult::kOk);
    const int64_t live = scheduler.LiveObjectCount();

    scheduler.SetCreationFailure(c.step, kFailure);
    path.clear();
    const int32_t result = CreateDelayedTask(*entry, 30, &path);
    EXPECT_EQ(scheduler.LiveObjectCount(), live) << "every interface is released";
    if (c.checked) {
      EXPECT_EQ(result, kFailure);
      EXPECT_TRUE(path.empty());
      EXPECT_EQ(scheduler.Registrations().size(), 1u) << "nothing new is registered";
    } else {
      EXPECT_EQ(result, hresult::kOk);
      EXPECT_EQ(scheduler.Registrations().size(), 2u);
    }
  }
  // The machine-wide entry's own checked call.
  ScopedFake fake;
  fake->taskScheduler().SetCreationFailure(TaskCreationStep::SetPrincipalGroupId, kFailure);
  EntryPtr machine = Entry(EntrySource::HklmRun, u"App", u"C:\\Apps\\app.exe");
  Text path;
  EXPECT_EQ(CreateDelayedTask(*machine, 30, &path), kFailure);
  EXPECT_TRUE(fake->taskScheduler().Registrations().empty());
}

TEST_F(DelayedTaskTest, ConnectionFailureIsReturned) {
  scheduler().SetConnectResult(hresult::kAccessDenied);
  EntryPtr entry = Entry(EntrySource::HkcuRun, u"App", u"C:\\a.exe");
  Text path;
  EXPECT_EQ(CreateDelayedTask(*entry, 30, &path), hresult::kAccessDenied);
  EXPECT_TRUE(scheduler().Registrations().empty());
}

TEST_F(DelayedTaskTest, CurrentUserText) {
  struct Case {
    const char* label;
    std::optional<Text> userName;    // USERNAME; nullopt: missing
    std::optional<Text> userDomain;  // USERDOMAIN
    Text account;                    // what GetUserNameW gives
    Text expected;
  };
  const Text longName(256, u'n');
  const Case cases[] = {
      {"name alone", Text(u"ann"), std::nullopt, u"acct", u"ann"},
      {"domain and name", Text(u"ann"), Text(u"CORP"), u"acct", u"CORP\\ann"},
      {"empty domain", Text(u"ann"), Text(u""), u"acct", u"ann"},
      {"missing name: the account", std::nullopt, Text(u"CORP"), u"acct", u"CORP\\acct"},
      {"empty name: the account", Text(u""), std::nullopt, u"acct", u"acct"},
      {"name of 256: the account", longName, std::nullopt, u"acct", u"acct"},
      {"name of 255 kept", Text(255, u'n'), std::nullopt, u"acct", Text(255, u'n')},
      {"domain of 256 left out", Text(u"ann"), longName, u"acct", u"ann"},
      {"no name at all", std::nullopt, std::nullopt, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedFake fake;
    fake->RemoveEnvironmentVariable(u"USERNAME");
    fake->RemoveEnvironmentVariable(u"USERDOMAIN");
    if (c.userName) fake->SetEnvironmentVariable(u"USERNAME", *c.userName);
    if (c.userDomain) fake->SetEnvironmentVariable(u"USERDOMAIN", *c.userDomain);
    fake->SetUserName(c.account);
    EXPECT_EQ(CurrentUserText(), c.expected);
  }
}

}  // namespace
}  // namespace wisp::changes
