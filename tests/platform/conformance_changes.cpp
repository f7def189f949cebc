// What the change commands write and ask of the desktop: new tasks, shortcuts written and
// read back, folders made, variables and the user's name, drops and other programs' windows.
#include <memory>
#include <vector>

#include "platform/conformance.h"
#include "platform/desktop_shell.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/services.h"
#include "platform/shell_links.h"
#include "platform/task_scheduler.h"
#include "platform/vocabulary.h"

namespace wisp::platform::conformance {

namespace {

// Drives the task scheduler, shell links, file system, environment and desktop shell from
// services() and holds their answers to fixed results, while backend() sets up the files,
// variables, drops and windows they need. The task tests begin with Begin, which fills a NewTask,
// and then work on one part of its definition; only the first goes on to register it. The other
// tests mostly make a change through one call and read it back through another. Scheduler and
// shortcut calls answer with HRESULTs, file calls with plain Win32 codes.
constexpr char16_t kTaskName[] = u"Wisp Conformance Task";
// HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS).
constexpr int32_t kTaskExists = static_cast<int32_t>(0x800700B7u);

// A connected service's root folder and a new definition.
struct NewTask {
  // The members stand in the order in which they are obtained. Destruction runs backwards, so the
  // definition and the folder go before the service that gave them.
  std::unique_ptr<TaskService> service;
  std::unique_ptr<TaskFolder> root;
  std::unique_ptr<NewTaskDefinition> definition;
};

// Returns void because the ASSERT macros need that. A failed ASSERT leaves only this function, so
// callers wrap the call in ASSERT_NO_FATAL_FAILURE; otherwise they would go on with null pointers.
// Connect has to come before GetFolder and NewTask, since the Task Scheduler refuses both on an
// unconnected service.
void Begin(const Services& services, NewTask* task) {
  ASSERT_EQ(services.taskScheduler->CreateService(&task->service), hresult::kOk);
  ASSERT_EQ(task->service->Connect(), hresult::kOk);
  ASSERT_EQ(task->service->GetFolder(u"\\", &task->root), hresult::kOk);
  ASSERT_EQ(task->service->NewTask(&task->definition), hresult::kOk);
  // The tests dereference the definition straight away, so a success code without an object has to
  // stop here.
  ASSERT_NE(task->definition, nullptr);
}

}  // namespace

TEST_P(TaskCreationConformance, ProgramTaskRegistersOnceInTheRootFolder) {
  NewTask task;
  ASSERT_NO_FATAL_FAILURE(Begin(services(), &task));
  std::unique_ptr<TaskRegistrationInfo> info;
  ASSERT_EQ(task.definition->GetRegistrationInfo(&info), hresult::kOk);
  EXPECT_EQ(info->SetDescription(u"Created by the conformance suite"), hresult::kOk);
  EXPECT_EQ(info->SetAuthor(u"Wisp"), hresult::kOk);
  std::unique_ptr<TaskSettings> settings;
  ASSERT_EQ(task.definition->GetSettings(&settings), hresult::kOk);
  // A duration of zero seconds in ISO 8601 form, which the Task Scheduler takes as no time limit
  // at all.
  EXPECT_EQ(settings->SetExecutionTimeLimit(u"PT0S"), hresult::kOk);
  // Both battery settings are on by default in the Task Scheduler, so false is the value that
  // changes something.
  EXPECT_EQ(settings->SetDisallowStartIfOnBatteries(false), hresult::kOk);
  EXPECT_EQ(settings->SetStopIfGoingOnBatteries(false), hresult::kOk);

  std::unique_ptr<NewActions> actions;
  ASSERT_EQ(task.definition->GetActions(&actions), hresult::kOk);
  std::unique_ptr<NewAction> action;
  ASSERT_EQ(actions->Create(task_action::kExec, &action), hresult::kOk);
  std::unique_ptr<ExecAction> exec;
  // Create hands out a general action; path, arguments and working directory can be set only
  // through the exec view of it.
  ASSERT_EQ(action->AsExecAction(&exec), hresult::kOk);
  // The test makes no tool.exe: registration is expected to succeed although the program is not
  // there.
  EXPECT_EQ(exec->SetPath(Scratch(u"tool.exe")), hresult::kOk);
  EXPECT_EQ(exec->SetArguments(u"--quiet"), hresult::kOk);
  EXPECT_EQ(exec->SetWorkingDirectory(backend().ScratchFolder()), hresult::kOk);

  // Needs the name to be free. A task of this name already in the root folder would give
  // kTaskExists here instead of in the second call.
  EXPECT_EQ(task.root->RegisterTaskDefinition(kTaskName, *task.definition, kTaskCreate, nullptr,
                                              task_logon::kInteractiveToken),
            hresult::kOk);
  // TASK_CREATE never replaces a task.
  EXPECT_EQ(task.root->RegisterTaskDefinition(kTaskName, *task.definition, kTaskCreate, nullptr,
                                              task_logon::kInteractiveToken),
            kTaskExists);
}

TEST_P(TaskCreationConformance, LogonTriggerTakesADelayAndAUser) {
  NewTask task;
  ASSERT_NO_FATAL_FAILURE(Begin(services(), &task));
  std::unique_ptr<NewTriggers> triggers;
  ASSERT_EQ(task.definition->GetTriggers(&triggers), hresult::kOk);
  std::unique_ptr<NewTrigger> trigger;
  // The code is kept in a variable so that the skip below can look at it before the assertion
  // does. Any other failure on Wine still fails the test.
  const int32_t created = triggers->Create(task_trigger::kLogon, &trigger);
  if (backend().IsWine() && created == hresult::kNotImplemented)
    GTEST_SKIP() << "Wine's trigger collection cannot create logon triggers (E_NOTIMPL)";
  ASSERT_EQ(created, hresult::kOk);
  std::unique_ptr<LogonTrigger> logon;
  ASSERT_EQ(trigger->AsLogonTrigger(&logon), hresult::kOk);
  // Thirty seconds, again as an ISO 8601 duration.
  EXPECT_EQ(logon->SetDelay(u"PT30S"), hresult::kOk);
  EXPECT_EQ(logon->SetUserId(u"user"), hresult::kOk);
}

TEST_P(TaskCreationConformance, OtherTriggerIsNoLogonTrigger) {
  NewTask task;
  ASSERT_NO_FATAL_FAILURE(Begin(services(), &task));
  std::unique_ptr<NewTriggers> triggers;
  ASSERT_EQ(task.definition->GetTriggers(&triggers), hresult::kOk);
  std::unique_ptr<NewTrigger> trigger;
  // Any type but logon would serve here; what matters is that the trigger itself is created and
  // only the conversion is refused.
  const int32_t created = triggers->Create(task_trigger::kDaily, &trigger);
  if (backend().IsWine() && created == hresult::kNotImplemented)
    GTEST_SKIP() << "Wine's trigger collection creates no trigger of this type (E_NOTIMPL)";
  ASSERT_EQ(created, hresult::kOk);
  std::unique_ptr<LogonTrigger> logon;
  // The refusal has to show in both places: E_NOINTERFACE as the code, and an out-pointer that is
  // still null.
  EXPECT_EQ(trigger->AsLogonTrigger(&logon), hresult::kNoInterface);
  EXPECT_EQ(logon, nullptr);
}

TEST_P(TaskCreationConformance, PrincipalTakesAccountAndLogonType) {
  NewTask task;
  ASSERT_NO_FATAL_FAILURE(Begin(services(), &task));
  std::unique_ptr<TaskPrincipal> principal;
  ASSERT_EQ(task.definition->GetPrincipal(&principal), hresult::kOk);
  // The well-known SID of the built-in Users group, which is the same on every Windows whatever
  // the group's local name. This call also serves as the probe for Wine, so it comes before the
  // other two setters.
  const int32_t group = principal->SetGroupId(u"S-1-5-32-545");
  if (backend().IsWine() && group == hresult::kNotImplemented)
    GTEST_SKIP() << "Wine's principal does not implement GroupId, LogonType or RunLevel";
  EXPECT_EQ(group, hresult::kOk);
  // The logon type has to fit the kind of account: a principal named by group takes the group
  // type, not the interactive token used above.
  EXPECT_EQ(principal->SetLogonType(task_logon::kGroup), hresult::kOk);
  EXPECT_EQ(principal->SetRunLevel(kTaskRunLevelLua), hresult::kOk);
}

TEST_P(DesktopConformance, SavedShortcutReadsBack) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"App")));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"App\\app.exe"), attribute::kArchive));
  ASSERT_EQ(services().shellLinks->Save(Scratch(u"App.lnk"), Scratch(u"App\\app.exe"), u"-min",
                                        Scratch(u"App")),
            hresult::kOk);
  // Starts as a failure value, so a Load that never writes the result cannot pass as kOk.
  int32_t result = -1;
  std::unique_ptr<ShellLink> link = services().shellLinks->Load(Scratch(u"App.lnk"), &result);
  ASSERT_EQ(result, hresult::kOk);
  ASSERT_NE(link, nullptr);
  // One buffer serves all three reads. Each read is asserted before its text is compared, or a
  // failed call would leave the text of the previous one to be checked.
  std::vector<char16_t> buffer(kShortcutTextCapacity);
  ASSERT_EQ(link->GetRawPath(buffer.data(), kShortcutTextCapacity), hresult::kOk);
  // Paths are compared without regard to case, as Windows treats them; the arguments below are
  // free text and must come back exactly.
  EXPECT_TRUE(SameIgnoringAsciiCase(buffer.data(), Scratch(u"App\\app.exe")))
      << Printable(buffer.data());
  ASSERT_EQ(link->GetArguments(buffer.data(), kShortcutTextCapacity), hresult::kOk);
  EXPECT_EQ(std::u16string(buffer.data()), u"-min");
  ASSERT_EQ(link->GetWorkingDirectory(buffer.data(), kShortcutTextCapacity), hresult::kOk);
  EXPECT_TRUE(SameIgnoringAsciiCase(buffer.data(), Scratch(u"App"))) << Printable(buffer.data());

  uint32_t attributes = 0;
  EXPECT_EQ(services().files->GetFileAttributes(Scratch(u"App.lnk"), &attributes),
            error::kSuccess);
  EXPECT_EQ(attributes & attribute::kDirectory, 0u);
}

TEST_P(DesktopConformance, ShortcutIntoAMissingFolderFails) {
  // The target exists, so the failure below can come only from the folder missing for the shortcut
  // itself.
  ASSERT_TRUE(backend().MakeFile(Scratch(u"app.exe"), attribute::kArchive));
  EXPECT_EQ(services().shellLinks->Save(Scratch(u"missing\\App.lnk"), Scratch(u"app.exe"), u"",
                                        u""),
            static_cast<int32_t>(0x80070003u));  // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
}

TEST_P(DesktopConformance, CreateFolder) {
  EXPECT_EQ(services().files->CreateFolder(Scratch(u"New")), error::kSuccess);
  uint32_t attributes = 0;
  ASSERT_EQ(services().files->GetFileAttributes(Scratch(u"New"), &attributes), error::kSuccess);
  EXPECT_NE(attributes & attribute::kDirectory, 0u);
  EXPECT_EQ(services().files->CreateFolder(Scratch(u"New")), 183u);  // ERROR_ALREADY_EXISTS
  ASSERT_TRUE(backend().MakeFile(Scratch(u"file"), attribute::kArchive));
  // A file of that name gives the same code as a folder, so 183 alone does not tell a caller that
  // the folder is there.
  EXPECT_EQ(services().files->CreateFolder(Scratch(u"file")), 183u);
  // Only the last component is created: with "no" missing, "no\such" fails and neither is made.
  EXPECT_EQ(services().files->CreateFolder(Scratch(u"no\\such")), error::kPathNotFound);
}

TEST_P(DesktopConformance, VariablesAndUserName) {
  const std::u16string value = u"abc";
  ASSERT_TRUE(backend().SetVariable(u"WISP_CONFORMANCE_VARIABLE", &value));
  // Filled with '#' so that the comparison below also proves the terminating NUL was written.
  char16_t buffer[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  EXPECT_EQ(services().environment->GetVariable(u"wisp_conformance_variable", buffer, 8), 3u);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  // Three characters and a NUL need 4, so a capacity of 3 is one short and the needed size comes
  // back. A result below the capacity is a length without the NUL; one at or above it is a size
  // with it.
  EXPECT_EQ(services().environment->GetVariable(u"WISP_CONFORMANCE_VARIABLE", buffer, 3), 4u);
  ASSERT_TRUE(backend().SetVariable(u"WISP_CONFORMANCE_VARIABLE", nullptr));
  EXPECT_EQ(services().environment->GetVariable(u"WISP_CONFORMANCE_VARIABLE", buffer, 8), 0u);

  char16_t name[256] = {};
  uint32_t chars = 256;
  ASSERT_TRUE(services().environment->GetUserName(name, &chars));
  EXPECT_GT(chars, 1u);
  // On return the count includes the NUL: a name of 4 characters gives 5.
  EXPECT_EQ(std::u16string(name).size() + 1, chars);
  // Room for the NUL alone, which is too little for the name because chars was found to be above
  // 1. The failed call must raise the count to the needed size.
  uint32_t small = 1;
  EXPECT_FALSE(services().environment->GetUserName(name, &small));
  EXPECT_EQ(small, chars);
}

TEST_P(DesktopConformance, DropListsItsPathsUntilFinished) {
  // Blanks and a letter beyond ASCII must survive, and the order counts too. The test makes none
  // of these files, so a drop may name what does not exist.
  const std::vector<std::u16string> paths = {Scratch(u"a.exe"), Scratch(u"Folder With Blanks"),
                                             u"C:\\x\\\u00e9.txt"};
  const uintptr_t drop = backend().MakeDrop(paths);
  ASSERT_NE(drop, 0u);
  EXPECT_EQ(services().desktopShell->DroppedFiles(drop), paths);
  // Comes last, as the handle must not be used once the drop is finished.
  services().desktopShell->FinishDrop(drop);
}

TEST_P(DesktopConformance, WindowIsFoundByItsClass) {
  // Asked before the window is made, so that the later true can come only from that window.
  EXPECT_FALSE(services().desktopShell->WindowOfClassExists(u"Wisp.ConformanceWindow"));
  ASSERT_TRUE(backend().MakeWindowOfClass(u"Wisp.ConformanceWindow"));
  EXPECT_TRUE(services().desktopShell->WindowOfClassExists(u"Wisp.ConformanceWindow"));
  EXPECT_TRUE(services().desktopShell->WindowOfClassExists(u"WISP.conformancewindow"));
}

TEST_P(DesktopConformance, ItemListOnlyForWhatExists) {
  ASSERT_TRUE(backend().MakeFile(Scratch(u"here.exe"), attribute::kArchive));
  EXPECT_NE(services().desktopShell->CreateItemIdList(Scratch(u"here.exe")), nullptr);
  EXPECT_EQ(services().desktopShell->CreateItemIdList(Scratch(u"gone.exe")), nullptr);
}

TEST_P(DesktopConformance, KeyboardAndCursorAnswer) {
  // No key is held while the tests run.
  EXPECT_FALSE(services().desktopShell->IsShiftDown());
  int32_t x = -1;
  int32_t y = -1;
  // Only the return value is checked: the test does not place the cursor, and with several
  // monitors a coordinate may well be negative.
  EXPECT_TRUE(services().desktopShell->CursorPosition(&x, &y));
}

}  // namespace wisp::platform::conformance
