// Task Scheduler 2.0 as the logic reads it: the service object, its folders, the registered
// tasks and the parts of their definitions that say when a task starts and what it runs.
// Each interface stands for one COM interface of the system (ITaskService, ITaskFolder,
// IRegisteredTask, ITaskDefinition, ITrigger, IAction and the collections) and returns the
// HRESULT of the call it mirrors. Outputs are written only on success. Objects handed out are
// owned by the caller; the Win32 forms release their COM interface when destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hresult.h"

namespace wisp::platform {

// TASK_TRIGGER_TYPE2 values.
namespace task_trigger {
inline constexpr int32_t kEvent = 0;
inline constexpr int32_t kTime = 1;
inline constexpr int32_t kDaily = 2;
inline constexpr int32_t kIdle = 6;
inline constexpr int32_t kRegistration = 7;
inline constexpr int32_t kBoot = 8;
inline constexpr int32_t kLogon = 9;
inline constexpr int32_t kSessionStateChange = 11;
}  // namespace task_trigger

// TASK_ACTION_TYPE values.
namespace task_action {
inline constexpr int32_t kExec = 0;
inline constexpr int32_t kComHandler = 5;
inline constexpr int32_t kSendEmail = 6;
inline constexpr int32_t kShowMessage = 7;
}  // namespace task_action

// TASK_ENUM_FLAGS.
inline constexpr int32_t kTaskEnumHidden = 1;

// A read-only collection whose items are numbered from 1 (ITriggerCollection,
// IActionCollection, IRegisteredTaskCollection, ITaskFolderCollection). The task and folder
// collections receive the index as a VT_I4 VARIANT.
template <typename Item>
class TaskCollection {
 public:
  virtual ~TaskCollection() = default;
  [[nodiscard]] virtual int32_t GetCount(int32_t* count) = 0;
  [[nodiscard]] virtual int32_t GetItem(int32_t index, std::unique_ptr<Item>* item) = 0;
};

// ITrigger.
class TaskTrigger {
 public:
  virtual ~TaskTrigger() = default;
  [[nodiscard]] virtual int32_t GetType(int32_t* type) = 0;  // get_Type: a task_trigger value
};

// IAction, with the data of the action interfaces that the system gives it by its type
// (IExecAction, IComHandlerAction). A getter of another type's data fails with
// hresult::kNoInterface, as QueryInterface does.
class TaskAction {
 public:
  virtual ~TaskAction() = default;
  [[nodiscard]] virtual int32_t GetType(int32_t* type) = 0;  // get_Type: a task_action value
  // IExecAction::get_Path, get_Arguments, get_WorkingDirectory (an empty BSTR gives "").
  [[nodiscard]] virtual int32_t GetPath(std::u16string* path) = 0;
  [[nodiscard]] virtual int32_t GetArguments(std::u16string* arguments) = 0;
  [[nodiscard]] virtual int32_t GetWorkingDirectory(std::u16string* folder) = 0;
  // IComHandlerAction::get_ClassId.
  [[nodiscard]] virtual int32_t GetClassId(std::u16string* classId) = 0;
};

// ITaskDefinition.
class TaskDefinition {
 public:
  virtual ~TaskDefinition() = default;
  [[nodiscard]] virtual int32_t GetTriggers(
      std::unique_ptr<TaskCollection<TaskTrigger>>* triggers) = 0;
  [[nodiscard]] virtual int32_t GetActions(
      std::unique_ptr<TaskCollection<TaskAction>>* actions) = 0;
};

// IRegisteredTask.
class RegisteredTask {
 public:
  virtual ~RegisteredTask() = default;
  [[nodiscard]] virtual int32_t GetName(std::u16string* name) = 0;
  [[nodiscard]] virtual int32_t GetPath(std::u16string* path) = 0;  // \Folder\Task
  // get_Enabled: `*enabled` is written only on success (VARIANT_BOOL, false for VARIANT_FALSE).
  [[nodiscard]] virtual int32_t GetEnabled(bool* enabled) = 0;
  // get_Definition: may succeed and still leave `*definition` empty.
  [[nodiscard]] virtual int32_t GetDefinition(std::unique_ptr<TaskDefinition>* definition) = 0;

  // --- Changes of a task ---
  // put_Enabled(VARIANT_TRUE or VARIANT_FALSE).
  [[nodiscard]] virtual int32_t SetEnabled(bool enabled) = 0;
};

class NewTaskDefinition;  // below: a definition made by TaskService::NewTask

// ITaskFolder.
class TaskFolder {
 public:
  virtual ~TaskFolder() = default;
  // GetTasks(flags): E_ACCESSDENIED when the caller may not list the folder.
  [[nodiscard]] virtual int32_t GetTasks(
      int32_t flags, std::unique_ptr<TaskCollection<RegisteredTask>>* tasks) = 0;
  // GetFolders(0).
  [[nodiscard]] virtual int32_t GetFolders(
      std::unique_ptr<TaskCollection<TaskFolder>>* folders) = 0;

  // --- Changes of tasks ---
  // GetTask(path): a path relative to this folder, or from the root when it begins with "\".
  // A missing task gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
  [[nodiscard]] virtual int32_t GetTask(const std::u16string& path,
                                        std::unique_ptr<RegisteredTask>* task) = 0;
  // DeleteTask(name, flags) of a task directly in this folder.
  [[nodiscard]] virtual int32_t DeleteTask(const std::u16string& name, int32_t flags) = 0;
  // --- Registering new tasks ---
  // RegisterTaskDefinition(name, definition, flags, user, empty password, logonType, empty
  // security descriptor): `user` null gives an empty VARIANT, else a string VARIANT. With
  // kTaskCreate an existing task of that name fails it (HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)).
  // `definition` comes from the same backend's NewTask.
  [[nodiscard]] virtual int32_t RegisterTaskDefinition(const std::u16string& name,
                                                       NewTaskDefinition& definition,
                                                       int32_t flags, const std::u16string* user,
                                                       int32_t logonType) = 0;
};

// ITaskService.
class TaskService {
 public:
  virtual ~TaskService() = default;
  // Connect with four empty VARIANTs: the local computer as the current user.
  [[nodiscard]] virtual int32_t Connect() = 0;
  // GetFolder(path): "\" is the root folder.
  [[nodiscard]] virtual int32_t GetFolder(const std::u16string& path,
                                          std::unique_ptr<TaskFolder>* folder) = 0;

  // --- Creating tasks ---
  // NewTask(0): an empty definition with the scheduler's defaults.
  [[nodiscard]] virtual int32_t NewTask(std::unique_ptr<NewTaskDefinition>* definition) = 0;
};

// Creates service objects. The caller's thread has entered a COM apartment.
class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;
  // CoCreateInstance(CLSID_TaskScheduler, in-process server, IID_ITaskService).
  [[nodiscard]] virtual int32_t CreateService(std::unique_ptr<TaskService>* service) = 0;
};

// --- Creating tasks: the writable side of a definition ---

// TASK_LOGON_TYPE, TASK_RUNLEVEL_TYPE and TASK_CREATION values.
namespace task_logon {
inline constexpr int32_t kInteractiveToken = 3;  // TASK_LOGON_INTERACTIVE_TOKEN
inline constexpr int32_t kGroup = 4;             // TASK_LOGON_GROUP
}  // namespace task_logon
inline constexpr int32_t kTaskRunLevelLua = 0;  // TASK_RUNLEVEL_LUA: without elevation
inline constexpr int32_t kTaskCreate = 2;       // TASK_CREATE

// IRegistrationInfo.
class TaskRegistrationInfo {
 public:
  virtual ~TaskRegistrationInfo() = default;
  [[nodiscard]] virtual int32_t SetDescription(const std::u16string& text) = 0;
  [[nodiscard]] virtual int32_t SetAuthor(const std::u16string& text) = 0;
};

// IPrincipal.
class TaskPrincipal {
 public:
  virtual ~TaskPrincipal() = default;
  [[nodiscard]] virtual int32_t SetUserId(const std::u16string& user) = 0;
  [[nodiscard]] virtual int32_t SetGroupId(const std::u16string& group) = 0;
  [[nodiscard]] virtual int32_t SetLogonType(int32_t type) = 0;  // a task_logon value
  [[nodiscard]] virtual int32_t SetRunLevel(int32_t level) = 0;
};

// ITaskSettings.
class TaskSettings {
 public:
  virtual ~TaskSettings() = default;
  [[nodiscard]] virtual int32_t SetExecutionTimeLimit(const std::u16string& duration) = 0;
  [[nodiscard]] virtual int32_t SetDisallowStartIfOnBatteries(bool value) = 0;
  [[nodiscard]] virtual int32_t SetStopIfGoingOnBatteries(bool value) = 0;
};

// ILogonTrigger.
class LogonTrigger {
 public:
  virtual ~LogonTrigger() = default;
  [[nodiscard]] virtual int32_t SetDelay(const std::u16string& duration) = 0;  // "PT30S"
  [[nodiscard]] virtual int32_t SetUserId(const std::u16string& user) = 0;
};

// An ITrigger made by ITriggerCollection::Create.
class NewTrigger {
 public:
  virtual ~NewTrigger() = default;
  // QueryInterface for ILogonTrigger: hresult::kNoInterface for a trigger of another type.
  [[nodiscard]] virtual int32_t AsLogonTrigger(std::unique_ptr<LogonTrigger>* trigger) = 0;
};

// IExecAction.
class ExecAction {
 public:
  virtual ~ExecAction() = default;
  [[nodiscard]] virtual int32_t SetPath(const std::u16string& path) = 0;
  [[nodiscard]] virtual int32_t SetArguments(const std::u16string& arguments) = 0;
  [[nodiscard]] virtual int32_t SetWorkingDirectory(const std::u16string& folder) = 0;
};

// An IAction made by IActionCollection::Create.
class NewAction {
 public:
  virtual ~NewAction() = default;
  // QueryInterface for IExecAction: hresult::kNoInterface for an action of another type.
  [[nodiscard]] virtual int32_t AsExecAction(std::unique_ptr<ExecAction>* action) = 0;
};

// ITriggerCollection and IActionCollection of a new definition.
class NewTriggers {
 public:
  virtual ~NewTriggers() = default;
  [[nodiscard]] virtual int32_t Create(int32_t type, std::unique_ptr<NewTrigger>* trigger) = 0;
};
class NewActions {
 public:
  virtual ~NewActions() = default;
  [[nodiscard]] virtual int32_t Create(int32_t type, std::unique_ptr<NewAction>* action) = 0;
};

// ITaskDefinition as NewTask gives it, to be filled and registered.
class NewTaskDefinition {
 public:
  virtual ~NewTaskDefinition() = default;
  [[nodiscard]] virtual int32_t GetRegistrationInfo(std::unique_ptr<TaskRegistrationInfo>* info) = 0;
  [[nodiscard]] virtual int32_t GetPrincipal(std::unique_ptr<TaskPrincipal>* principal) = 0;
  [[nodiscard]] virtual int32_t GetSettings(std::unique_ptr<TaskSettings>* settings) = 0;
  [[nodiscard]] virtual int32_t GetTriggers(std::unique_ptr<NewTriggers>* triggers) = 0;
  [[nodiscard]] virtual int32_t GetActions(std::unique_ptr<NewActions>* actions) = 0;
};

}  // namespace wisp::platform
