// Delaying an entry's start through a logon task.
#include "changes/delay.h"

#include <memory>
#include <optional>

#include "changes/administrator.h"
#include "changes/as_listed.h"
#include "changes/change_outcome.h"
#include "changes/command_flows.h"
#include "changes/system_changes.h"
#include "model/dialog_request.h"
#include "platform/environment.h"
#include "platform/file_handles.h"
#include "platform/file_system.h"
#include "platform/hresult.h"
#include "platform/registry_writes.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/task_scheduler.h"
#include "platform/vocabulary.h"
#include "startup/scheduled_tasks.h"

namespace wisp::changes {

namespace {

using platform::hresult::Succeeded;

constexpr TextView kTaskNamePrefix = u"Wisp - Delayed - ";
constexpr TextView kUsersGroup = u"S-1-5-32-545";  // the built-in Users group
constexpr uint32_t kUserTextChars = 256;

bool IsMachineWide(EntrySource source) {
  switch (source) {
    case EntrySource::HklmRun:
    case EntrySource::HklmRunOnce:
    case EntrySource::HklmRun32:
    case EntrySource::HklmRunOnce32:
    case EntrySource::CommonStartupFolder:
      return true;
    default:
      return false;
  }
}

// A variable of at most 255 characters; empty when it is missing, empty or longer.
Text ShortVariable(const Text& name) {
  char16_t buffer[kUserTextChars] = {};
  const uint32_t length = platform::Env().GetVariable(name, buffer, kUserTextChars);
  if (length == 0 || length >= kUserTextChars) return Text();
  return Text(buffer, length);
}

}  // namespace

Text DelayedTaskName(TextView entryName) {
  Text name(kTaskNamePrefix);
  for (char16_t c : entryName) {
    const bool reserved = c < 32 || Text(u"\\/:*?\"<>|").find(c) != Text::npos;
    name += reserved ? u'_' : c;
  }
  return name;
}

Text CurrentUserText() {
  Text user = ShortVariable(u"USERNAME");
  if (user.empty()) {
    char16_t buffer[kUserTextChars] = {};
    uint32_t chars = kUserTextChars;
    if (platform::Env().GetUserName(buffer, &chars)) user = Text(buffer);
  }
  const Text domain = ShortVariable(u"USERDOMAIN");
  return domain.empty() ? user : domain + u"\\" + user;
}

DelayedAction ActionOf(const StartupEntry& entry) {
  DelayedAction action;
  action.path = entry.programPath.empty() ? entry.targetPath : entry.programPath;
  action.arguments = entry.arguments;
  action.workingDirectory =
      entry.workingDirectory.empty() ? ParentFolder(action.path) : entry.workingDirectory;
  return action;
}

int32_t CreateDelayedTask(const StartupEntry& entry, int32_t delaySeconds, Text* taskPath) {
  return CreateDelayedTask(entry, ActionOf(entry), delaySeconds, taskPath);
}

int32_t CreateDelayedTask(const StartupEntry& entry, const DelayedAction& program,
                          int32_t delaySeconds, Text* taskPath) {
  using platform::NewAction;
  using platform::NewActions;
  using platform::NewTaskDefinition;
  using platform::NewTrigger;
  using platform::NewTriggers;
  using platform::TaskFolder;
  using platform::TaskService;
  namespace hresult = platform::hresult;
  namespace task_logon = platform::task_logon;
  if (!IsRunKeySource(entry.source) && !IsFolderSource(entry.source))
    return static_cast<int32_t>(0x80070032u);  // HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)
  const bool machineWide = IsMachineWide(entry.source);
  const Text user = machineWide ? Text(kUsersGroup) : CurrentUserText();
  const Text name = DelayedTaskName(entry.name);

  TaskService* service = nullptr;
  int32_t result = TaskSchedulerConnection(&service);
  if (!Succeeded(result)) return result;
  const Text& path = program.path;
  if (path.empty()) return hresult::kFileNotFound;

  std::unique_ptr<TaskFolder> root;
  if (result = service->GetFolder(u"\\", &root); !Succeeded(result)) return result;
  std::unique_ptr<NewTaskDefinition> definition;
  if (result = service->NewTask(&definition); !Succeeded(result)) return result;

  std::unique_ptr<platform::TaskRegistrationInfo> info;
  if (result = definition->GetRegistrationInfo(&info); !Succeeded(result)) return result;
  (void)info->SetDescription(u"Created by Wisp (Portable)");
  (void)info->SetAuthor(u"Wisp");

  std::unique_ptr<platform::TaskPrincipal> principal;
  if (result = definition->GetPrincipal(&principal); !Succeeded(result)) return result;
  result = machineWide ? principal->SetGroupId(user) : principal->SetUserId(user);
  if (!Succeeded(result)) return result;
  const int32_t logonType = machineWide ? task_logon::kGroup : task_logon::kInteractiveToken;
  if (result = principal->SetLogonType(logonType); !Succeeded(result)) return result;
  (void)principal->SetRunLevel(platform::kTaskRunLevelLua);

  std::unique_ptr<platform::TaskSettings> settings;
  if (result = definition->GetSettings(&settings); !Succeeded(result)) return result;
  (void)settings->SetExecutionTimeLimit(u"PT0S");
  (void)settings->SetDisallowStartIfOnBatteries(false);
  (void)settings->SetStopIfGoingOnBatteries(false);

  std::unique_ptr<NewTriggers> triggers;
  if (result = definition->GetTriggers(&triggers); !Succeeded(result)) return result;
  std::unique_ptr<NewActions> actions;
  if (result = definition->GetActions(&actions); !Succeeded(result)) return result;

  std::unique_ptr<NewTrigger> trigger;
  if (result = triggers->Create(platform::task_trigger::kLogon, &trigger); !Succeeded(result)) return result;
  std::unique_ptr<platform::LogonTrigger> logon;
  if (result = trigger->AsLogonTrigger(&logon); !Succeeded(result)) return result;
  const Text delay = FormatText(u"PT%dS", {delaySeconds});
  if (result = logon->SetDelay(delay); !Succeeded(result)) return result;
  if (!machineWide) {
    if (result = logon->SetUserId(user); !Succeeded(result)) return result;
  }

  std::unique_ptr<NewAction> action;
  if (result = actions->Create(platform::task_action::kExec, &action); !Succeeded(result)) return result;
  std::unique_ptr<platform::ExecAction> exec;
  if (result = action->AsExecAction(&exec); !Succeeded(result)) return result;
  if (result = exec->SetPath(path); !Succeeded(result)) return result;
  if (!program.arguments.empty()) {
    if (result = exec->SetArguments(program.arguments); !Succeeded(result)) return result;
  }
  if (!program.workingDirectory.empty()) (void)exec->SetWorkingDirectory(program.workingDirectory);

  result = root->RegisterTaskDefinition(name, *definition, platform::kTaskCreate, &user, logonType);
  if (!Succeeded(result)) return result;
  *taskPath = u"\\" + name;
  return hresult::kOk;
}

namespace {

constexpr int32_t kMinDelay = 1;
constexpr int32_t kMaxDelay = 3600;
constexpr int kMaxMovedNames = 100;

// The single selected entry that can be delayed: a Run value (not a RunOnce one, which a logon
// task would run at every logon) or a Startup file that is on and still in the system.
StartupEntry* DelayableEntry(ChangeHost& host) {
  if (IsOfflineActive(host)) return nullptr;
  const std::vector<StartupEntry*> selected = host.SelectedEntries();
  if (selected.size() != 1) return nullptr;
  StartupEntry* entry = selected.front();
  if (!IsRunKeySource(entry->source) && !IsFolderSource(entry->source)) return nullptr;
  if (IsRunOnceSource(entry->source)) return nullptr;
  if (!entry->enabled || entry->removedThisSession) return nullptr;
  return entry;
}

bool IsShortcut(const StartupEntry& entry) {
  const std::optional<size_t> dot = ExtensionDot(entry.location);
  return dot && EqualsIgnoreCase(TextView(entry.location).substr(*dot), u".lnk");
}

void ReportCreateFailure(ChangeHost& host, uint32_t code, const Text& tail) {
  code = ReduceWin32Hresult(code);
  if (!IsAccessDenied(code) || host.IsAdministrator()) {
    host.ShowMessage(u"Could not create task", ErrorText(code) + tail);
  } else {
    ShowAdministratorRequired(host);
  }
}

}  // namespace

Text DelayedFilesFolder(EntrySource source) {
  const Text base = KnownFolder(source == EntrySource::CommonStartupFolder
                                    ? platform::known_folder::kProgramData
                                    : platform::known_folder::kLocalAppData);
  return base.empty() ? Text() : base + u"\\Wisp\\Delayed";
}

uint32_t MoveIntoDelayedFolder(const StartupEntry& entry, Text* moved) {
  namespace error = platform::error;
  const Text folder = DelayedFilesFolder(entry.source);
  if (folder.empty()) return error::kPathNotFound;
  for (const Text& level : {ParentFolder(folder), folder}) {
    const uint32_t made = platform::Files().CreateFolder(level);
    if (made != error::kSuccess && made != error::kAlreadyExists) return made;
  }
  const Text fileName = FileNamePart(entry.location);
  const std::optional<size_t> dot = ExtensionDot(fileName);
  const Text stem = dot ? fileName.substr(0, *dot) : fileName;
  const Text extension = dot ? fileName.substr(*dot) : Text();
  for (int n = 1; n <= kMaxMovedNames; ++n) {
    const Text target = folder + u"\\" +
                        (n == 1 ? fileName : stem + FormatText(u" (%d)", {n}) + extension);
    const uint32_t result = platform::FileIo().MoveFile(entry.location, target);
    if (result == error::kAlreadyExists || result == error::kFileExists) continue;
    if (result == error::kSuccess) *moved = target;
    return result;
  }
  return error::kAlreadyExists;
}

void DelaySelectedEntry(ChangeHost& host) {
  StartupEntry* entry = DelayableEntry(host);
  if (entry == nullptr) return;

  DialogRequest request;
  request.title = u"Delay startup";
  request.mainText = u"Start \u201C" + entry->name + u"\u201D a while after logon instead of immediately.";
  request.inputKind = InputKind::WholeNumber;
  request.inputLabel = u"Delay (seconds)";
  request.inputText = u"30";
  request.inputMin = kMinDelay;
  request.inputMax = kMaxDelay;
  request.warningText =
      u"A task will be created in Windows Task Scheduler. This change will persist after the "
      u"application is closed.";
  request.buttons = {{1, u"Create task", ButtonStyle::Accent}, {2, u"Cancel", ButtonStyle::Normal}};
  request.defaultId = 1;
  request.cancelId = 2;
  if (host.RunDialog(request) != 1) return;
  // The dialog validates the field; nothing it would refuse is taken as a delay.
  int32_t delay = 0;
  if (!DecimalNumber(request.inputText, 6, &delay) || delay < kMinDelay || delay > kMaxDelay)
    return;

  // What is delayed is the entry as it is now, and only if it can be taken out afterwards.
  Text why;
  if (uint32_t checked = CheckStillAsListed(*entry, /*changedRefuses=*/true, &why);
      checked != platform::error::kSuccess) {
    if (why.empty()) {
      ReportCreateFailure(host, checked, u". Nothing was changed.");
    } else {
      host.ShowMessage(u"Could not delay entry", why + u" Nothing was changed.");
    }
    return;
  }

  // A Startup file that is no shortcut is the program itself: the task runs it from a folder of
  // Wisp's own, where it is moved first, with the arguments (none) and the working folder (its
  // Startup folder) it had. A shortcut's or a Run value's task runs what they name.
  DelayedAction action = ActionOf(*entry);
  const bool movesFile = IsFolderSource(entry->source) && !IsShortcut(*entry);
  // A task whose program is named as a device would start the device, or nothing.
  if (Text reserved = movesFile ? Text() : ReservedPathText(*entry, action.path);
      !reserved.empty()) {
    host.ShowMessage(u"Could not delay entry", reserved + u" Nothing was changed.");
    return;
  }
  Text moved;
  if (movesFile) {
    if (uint32_t result = MoveIntoDelayedFolder(*entry, &moved);
        result != platform::error::kSuccess) {
      host.ShowMessage(u"Could not delay entry",
                       u"\u201C" + entry->name + u"\u201D could not be moved to " +
                           DelayedFilesFolder(entry->source) + u": " + ErrorText(result) +
                           u". Nothing was changed.");
      return;
    }
    action = {moved, Text(), ParentFolder(entry->location)};
  }

  Text taskPath;
  const int32_t created = CreateDelayedTask(*entry, action, delay, &taskPath);
  if (!platform::hresult::Succeeded(created)) {
    if (movesFile) {
      if (uint32_t back = platform::FileIo().MoveFile(moved, entry->location);
          back != platform::error::kSuccess) {
        host.ShowMessage(u"Could not create task",
                         ErrorText(ReduceWin32Hresult(static_cast<uint32_t>(created))) +
                             u". The file could not be put back into its Startup folder (" +
                             ErrorText(back) + u"); it is kept in " + moved + u".");
        host.Scan().Refresh();
        return;
      }
    }
    ReportCreateFailure(host, static_cast<uint32_t>(created), u". Nothing was changed.");
    return;
  }

  // The entry's own value or shortcut goes now (a moved file is gone already). One that cannot
  // go after all takes the task with it: the program never starts twice.
  const uint32_t removed = movesFile ? platform::error::kSuccess : DeleteEntry(*entry);
  bool taskKept = true;
  if (removed != platform::error::kSuccess)
    taskKept = !platform::hresult::Succeeded(DeleteTask(taskPath));
  if (taskKept) {
    EntryPtr task = CreateEntry(EntrySource::TaskScheduler);
    task->location = taskPath;
    host.Scan().SelectAfterMerge(EntryKeyText(*task));
  }
  host.Scan().Refresh();

  if (removed == platform::error::kSuccess) {
    host.ShowTransientMessage(FormatText(u"Delayed by %d s: task \u201C%s\u201D created",
                                         {delay, TextView(taskPath).substr(1)}));
  } else if (!taskKept) {
    host.ShowMessage(u"Could not delay entry",
                     u"The original entry could not be removed (" + ErrorText(removed) +
                         u"), so the task was removed again. Nothing was changed.");
  } else {
    host.ShowMessage(u"Task created",
                     u"The delayed task was created, but the original entry could not be "
                     u"removed: " + ErrorText(removed) + u". Neither could the task be removed "
                     u"again, so both start the program at logon.");
  }
}

}  // namespace wisp::changes
