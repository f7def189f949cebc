// Delaying an entry's start through a logon task.
#include "changes/delay.h"

#include <memory>

#include "changes/administrator.h"
#include "changes/commands.h"
#include "changes/system_changes.h"
#include "model/dialog_request.h"
#include "platform/system_text.h"
#include "platform/hresult.h"
#include "platform/platform.h"
#include "platform/task_scheduler.h"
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

int32_t CreateDelayedTask(const StartupEntry& entry, int32_t delaySeconds, Text* taskPath) {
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
  const Text& path = entry.programPath.empty() ? entry.targetPath : entry.programPath;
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
  if (!entry.arguments.empty()) {
    if (result = exec->SetArguments(entry.arguments); !Succeeded(result)) return result;
  }
  const Text workingFolder =
      entry.workingDirectory.empty() ? ParentFolder(path) : entry.workingDirectory;
  if (!workingFolder.empty()) (void)exec->SetWorkingDirectory(workingFolder);

  result = root->RegisterTaskDefinition(name, *definition, platform::kTaskCreate, &user, logonType);
  if (!Succeeded(result)) return result;
  *taskPath = u"\\" + name;
  return hresult::kOk;
}

namespace {

constexpr int32_t kMinDelay = 1;
constexpr int32_t kMaxDelay = 3600;

// The single selected entry that can be delayed: a Run value or a Startup file that is on and
// still in the system.
StartupEntry* DelayableEntry(ChangeHost& host) {
  if (IsOfflineActive(host)) return nullptr;
  const std::vector<StartupEntry*> selected = host.SelectedEntries();
  if (selected.size() != 1) return nullptr;
  StartupEntry* entry = selected.front();
  if (!IsRunKeySource(entry->source) && !IsFolderSource(entry->source)) return nullptr;
  if (!entry->enabled || entry->removedThisSession) return nullptr;
  return entry;
}

}  // namespace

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

  Text taskPath;
  const int32_t created = CreateDelayedTask(*entry, delay, &taskPath);
  if (!platform::hresult::Succeeded(created)) {
    const uint32_t code = ReduceWin32Hresult(static_cast<uint32_t>(created));
    if ((code != 5 && code != 0x80070005u) || host.IsAdministrator()) {
      host.ShowMessage(u"Could not create task", ErrorText(code) + u". Nothing was changed.");
    } else {
      ShowAdministratorRequired(host);
    }
    return;
  }

  // The entry's own value or file goes; the entry leaves the list with the refresh below.
  const uint32_t removed = DeleteEntry(*entry);
  EntryPtr task = CreateEntry(EntrySource::TaskScheduler);
  task->location = taskPath;
  host.Scan().pendingSelectionKey = EntryKeyText(*task);
  host.Scan().Refresh();

  if (removed != platform::error::kSuccess) {
    host.ShowMessage(u"Task created",
                     u"The delayed task was created, but the original entry could not be "
                     u"removed: " + ErrorText(removed) + u".");
  } else {
    host.ShowTransientMessage(FormatText(u"Delayed by %d s: task \u201C%s\u201D created",
                                         {delay, TextView(taskPath).substr(1)}));
  }
}

}  // namespace wisp::changes
