// TaskScheduler over Task Scheduler 2.0. Every object holds one COM interface and releases it
// when destroyed; interfaces obtained on the way (an action's IExecAction, a BSTR) are held
// by owners for the length of the call.
#include <windows.h>

#include <oleauto.h>

#include "platform/task_scheduler.h"
#include "platform/win32/com_declarations.h"
#include "platform/win32/com_text.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/plain_names.h"

namespace wisp::platform {

namespace {

using win32::ComPtr;

using win32::Result;
using win32::UniqueBstr;

using win32::ReadBstr;

VARIANT IndexVariant(int32_t index) {
  VARIANT variant;
  ::VariantInit(&variant);
  variant.vt = VT_I4;
  variant.lVal = index;
  return variant;
}

class Win32Trigger final : public TaskTrigger {
 public:
  explicit Win32Trigger(ComPtr<ITrigger> trigger) : trigger_(std::move(trigger)) {}
  int32_t GetType(int32_t* type) override {
    TASK_TRIGGER_TYPE2 value{};
    const HRESULT result = trigger_->get_Type(&value);
    if (SUCCEEDED(result)) *type = static_cast<int32_t>(value);
    return Result(result);
  }

 private:
  ComPtr<ITrigger> trigger_;
};

class Win32Action final : public TaskAction {
 public:
  explicit Win32Action(ComPtr<IAction> action) : action_(std::move(action)) {}
  int32_t GetType(int32_t* type) override {
    TASK_ACTION_TYPE value{};
    const HRESULT result = action_->get_Type(&value);
    if (SUCCEEDED(result)) *type = static_cast<int32_t>(value);
    return Result(result);
  }
  int32_t GetPath(std::u16string* path) override {
    return Exec([&](IExecAction* exec) {
      return ReadBstr([&](BSTR* v) { return exec->get_Path(v); }, path);
    });
  }
  int32_t GetArguments(std::u16string* arguments) override {
    return Exec([&](IExecAction* exec) {
      return ReadBstr([&](BSTR* v) { return exec->get_Arguments(v); }, arguments);
    });
  }
  int32_t GetWorkingDirectory(std::u16string* folder) override {
    return Exec([&](IExecAction* exec) {
      return ReadBstr([&](BSTR* v) { return exec->get_WorkingDirectory(v); }, folder);
    });
  }
  int32_t GetClassId(std::u16string* classId) override {
    ComPtr<IComHandlerAction> handler;
    const HRESULT result = action_.As(&handler);
    if (FAILED(result)) return Result(result);
    return ReadBstr([&](BSTR* v) { return handler->get_ClassId(v); }, classId);
  }

 private:
  template <typename Read>
  int32_t Exec(Read read) {
    ComPtr<IExecAction> exec;
    const HRESULT result = action_.As(&exec);
    if (FAILED(result)) return Result(result);
    return read(exec.get());
  }
  ComPtr<IAction> action_;
};

// One collection wrapper for the four collection interfaces: `Index` is LONG for triggers
// and actions and a VT_I4 VARIANT for tasks and folders.
template <typename Item, typename Collection, typename Element, typename Wrapper, bool ByVariant>
class Win32Collection final : public TaskCollection<Item> {
 public:
  explicit Win32Collection(ComPtr<Collection> collection) : collection_(std::move(collection)) {}
  int32_t GetCount(int32_t* count) override {
    LONG value = 0;
    const HRESULT result = collection_->get_Count(&value);
    if (SUCCEEDED(result)) *count = static_cast<int32_t>(value);
    return Result(result);
  }
  int32_t GetItem(int32_t index, std::unique_ptr<Item>* item) override {
    ComPtr<Element> element;
    HRESULT result;
    if constexpr (ByVariant) {
      result = collection_->get_Item(IndexVariant(index), element.put());
    } else {
      result = collection_->get_Item(static_cast<LONG>(index), element.put());
    }
    if (FAILED(result)) return Result(result);
    if (!element) return Result(E_POINTER);
    *item = std::make_unique<Wrapper>(std::move(element));
    return Result(result);
  }

 private:
  ComPtr<Collection> collection_;
};

using Win32Triggers = Win32Collection<TaskTrigger, ITriggerCollection, ITrigger, Win32Trigger, false>;
using Win32Actions = Win32Collection<TaskAction, IActionCollection, IAction, Win32Action, false>;

class Win32Definition final : public TaskDefinition {
 public:
  explicit Win32Definition(ComPtr<ITaskDefinition> definition)
      : definition_(std::move(definition)) {}
  int32_t GetTriggers(std::unique_ptr<TaskCollection<TaskTrigger>>* triggers) override {
    ComPtr<ITriggerCollection> collection;
    const HRESULT result = definition_->get_Triggers(collection.put());
    if (FAILED(result)) return Result(result);
    if (!collection) return Result(E_POINTER);
    *triggers = std::make_unique<Win32Triggers>(std::move(collection));
    return Result(result);
  }
  int32_t GetActions(std::unique_ptr<TaskCollection<TaskAction>>* actions) override {
    ComPtr<IActionCollection> collection;
    const HRESULT result = definition_->get_Actions(collection.put());
    if (FAILED(result)) return Result(result);
    if (!collection) return Result(E_POINTER);
    *actions = std::make_unique<Win32Actions>(std::move(collection));
    return Result(result);
  }

 private:
  ComPtr<ITaskDefinition> definition_;
};

class Win32RegisteredTask final : public RegisteredTask {
 public:
  explicit Win32RegisteredTask(ComPtr<IRegisteredTask> task) : task_(std::move(task)) {}
  int32_t GetName(std::u16string* name) override {
    return ReadBstr([&](BSTR* v) { return task_->get_Name(v); }, name);
  }
  int32_t GetPath(std::u16string* path) override {
    return ReadBstr([&](BSTR* v) { return task_->get_Path(v); }, path);
  }
  int32_t GetEnabled(bool* enabled) override {
    VARIANT_BOOL value = VARIANT_TRUE;
    const HRESULT result = task_->get_Enabled(&value);
    if (SUCCEEDED(result)) *enabled = value != VARIANT_FALSE;
    return Result(result);
  }
  int32_t SetEnabled(bool enabled) override {
    return Result(task_->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE));
  }
  int32_t GetDefinition(std::unique_ptr<TaskDefinition>* definition) override {
    ComPtr<ITaskDefinition> value;
    const HRESULT result = task_->get_Definition(value.put());
    if (FAILED(result)) return Result(result);
    if (value) {
      *definition = std::make_unique<Win32Definition>(std::move(value));
    } else {
      definition->reset();
    }
    return Result(result);
  }

 private:
  ComPtr<IRegisteredTask> task_;
};

using Win32Tasks = Win32Collection<RegisteredTask, IRegisteredTaskCollection, IRegisteredTask,
                                   Win32RegisteredTask, true>;

int32_t RegisterWin32Definition(ITaskFolder* folder, const std::u16string& name,
                                NewTaskDefinition& definition, int32_t flags,
                                const std::u16string* user, int32_t logonType);
int32_t NewWin32Definition(ITaskService* service, std::unique_ptr<NewTaskDefinition>* definition);

class Win32Folder final : public TaskFolder {
 public:
  explicit Win32Folder(ComPtr<ITaskFolder> folder) : folder_(std::move(folder)) {}
  int32_t GetTasks(int32_t flags, std::unique_ptr<TaskCollection<RegisteredTask>>* tasks) override {
    ComPtr<IRegisteredTaskCollection> collection;
    const HRESULT result = folder_->GetTasks(static_cast<LONG>(flags), collection.put());
    if (FAILED(result)) return Result(result);
    if (!collection) return Result(E_POINTER);
    *tasks = std::make_unique<Win32Tasks>(std::move(collection));
    return Result(result);
  }
  int32_t GetFolders(std::unique_ptr<TaskCollection<TaskFolder>>* folders) override;
  int32_t RegisterTaskDefinition(const std::u16string& name, NewTaskDefinition& definition,
                                 int32_t flags, const std::u16string* user,
                                 int32_t logonType) override {
    return RegisterWin32Definition(folder_.get(), name, definition, flags, user, logonType);
  }

  int32_t GetTask(const std::u16string& path, std::unique_ptr<RegisteredTask>* task) override {
    UniqueBstr name(::SysAllocString(reinterpret_cast<const wchar_t*>(path.c_str())));
    if (!name) return Result(E_OUTOFMEMORY);
    ComPtr<IRegisteredTask> value;
    const HRESULT result = folder_->GetTask(name.get(), value.put());
    if (FAILED(result)) return Result(result);
    if (!value) return Result(E_POINTER);
    *task = std::make_unique<Win32RegisteredTask>(std::move(value));
    return Result(result);
  }

  int32_t DeleteTask(const std::u16string& name, int32_t flags) override {
    UniqueBstr text(::SysAllocString(reinterpret_cast<const wchar_t*>(name.c_str())));
    if (!text) return Result(E_OUTOFMEMORY);
    return Result(folder_->DeleteTask(text.get(), static_cast<LONG>(flags)));
  }

 private:
  ComPtr<ITaskFolder> folder_;
};

using Win32Folders = Win32Collection<TaskFolder, ITaskFolderCollection, ITaskFolder, Win32Folder, true>;

int32_t Win32Folder::GetFolders(std::unique_ptr<TaskCollection<TaskFolder>>* folders) {
  ComPtr<ITaskFolderCollection> collection;
  const HRESULT result = folder_->GetFolders(0, collection.put());
  if (FAILED(result)) return Result(result);
  if (!collection) return Result(E_POINTER);
  *folders = std::make_unique<Win32Folders>(std::move(collection));
  return Result(result);
}

class Win32Service final : public TaskService {
 public:
  explicit Win32Service(ComPtr<ITaskService> service) : service_(std::move(service)) {}
  int32_t Connect() override {
    VARIANT empty;
    ::VariantInit(&empty);
    return Result(service_->Connect(empty, empty, empty, empty));
  }
  int32_t GetFolder(const std::u16string& path, std::unique_ptr<TaskFolder>* folder) override {
    UniqueBstr name(::SysAllocString(reinterpret_cast<const wchar_t*>(path.c_str())));
    if (!name) return Result(E_OUTOFMEMORY);
    ComPtr<ITaskFolder> value;
    const HRESULT result = service_->GetFolder(name.get(), value.put());
    if (FAILED(result)) return Result(result);
    if (!value) return Result(E_POINTER);
    *folder = std::make_unique<Win32Folder>(std::move(value));
    return Result(result);
  }
  int32_t NewTask(std::unique_ptr<NewTaskDefinition>* definition) override {
    return NewWin32Definition(service_.get(), definition);
  }

 private:
  ComPtr<ITaskService> service_;
};

class Win32Scheduler final : public TaskScheduler {
 public:
  int32_t CreateService(std::unique_ptr<TaskService>* service) override {
    ComPtr<ITaskService> created;
    const HRESULT result = ::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_ITaskService, created.putVoid());
    if (FAILED(result)) return Result(result);
    if (!created) return Result(E_POINTER);
    *service = std::make_unique<Win32Service>(std::move(created));
    return Result(result);
  }
};

// --- Creating tasks ---

// Calls a BSTR setter with the whole text.
template <typename Put>
int32_t PutText(const std::u16string& text, Put put) {
  UniqueBstr value = win32::MakeBstr(text);
  if (!value) return Result(E_OUTOFMEMORY);
  return Result(put(value.get()));
}

VARIANT_BOOL Bool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

class Win32RegistrationInfo final : public TaskRegistrationInfo {
 public:
  explicit Win32RegistrationInfo(ComPtr<IRegistrationInfo> info) : info_(std::move(info)) {}
  int32_t SetDescription(const std::u16string& text) override {
    return PutText(text, [&](BSTR v) { return info_->put_Description(v); });
  }
  int32_t SetAuthor(const std::u16string& text) override {
    return PutText(text, [&](BSTR v) { return info_->put_Author(v); });
  }

 private:
  ComPtr<IRegistrationInfo> info_;
};

class Win32Principal final : public TaskPrincipal {
 public:
  explicit Win32Principal(ComPtr<IPrincipal> principal) : principal_(std::move(principal)) {}
  int32_t SetUserId(const std::u16string& user) override {
    return PutText(user, [&](BSTR v) { return principal_->put_UserId(v); });
  }
  int32_t SetGroupId(const std::u16string& group) override {
    return PutText(group, [&](BSTR v) { return principal_->put_GroupId(v); });
  }
  int32_t SetLogonType(int32_t type) override {
    return Result(principal_->put_LogonType(static_cast<TASK_LOGON_TYPE>(type)));
  }
  int32_t SetRunLevel(int32_t level) override {
    return Result(principal_->put_RunLevel(static_cast<TASK_RUNLEVEL_TYPE>(level)));
  }

 private:
  ComPtr<IPrincipal> principal_;
};

class Win32Settings final : public TaskSettings {
 public:
  explicit Win32Settings(ComPtr<ITaskSettings> settings) : settings_(std::move(settings)) {}
  int32_t SetExecutionTimeLimit(const std::u16string& duration) override {
    return PutText(duration, [&](BSTR v) { return settings_->put_ExecutionTimeLimit(v); });
  }
  int32_t SetDisallowStartIfOnBatteries(bool value) override {
    return Result(settings_->put_DisallowStartIfOnBatteries(Bool(value)));
  }
  int32_t SetStopIfGoingOnBatteries(bool value) override {
    return Result(settings_->put_StopIfGoingOnBatteries(Bool(value)));
  }

 private:
  ComPtr<ITaskSettings> settings_;
};

class Win32LogonTrigger final : public LogonTrigger {
 public:
  explicit Win32LogonTrigger(ComPtr<ILogonTrigger> trigger) : trigger_(std::move(trigger)) {}
  int32_t SetDelay(const std::u16string& duration) override {
    return PutText(duration, [&](BSTR v) { return trigger_->put_Delay(v); });
  }
  int32_t SetUserId(const std::u16string& user) override {
    return PutText(user, [&](BSTR v) { return trigger_->put_UserId(v); });
  }

 private:
  ComPtr<ILogonTrigger> trigger_;
};

class Win32NewTrigger final : public NewTrigger {
 public:
  explicit Win32NewTrigger(ComPtr<ITrigger> trigger) : trigger_(std::move(trigger)) {}
  int32_t AsLogonTrigger(std::unique_ptr<LogonTrigger>* trigger) override {
    ComPtr<ILogonTrigger> logon;
    const HRESULT result = trigger_.As(&logon);
    if (FAILED(result)) return Result(result);
    if (!logon) return Result(E_POINTER);
    *trigger = std::make_unique<Win32LogonTrigger>(std::move(logon));
    return Result(result);
  }

 private:
  ComPtr<ITrigger> trigger_;
};

class Win32ExecAction final : public ExecAction {
 public:
  explicit Win32ExecAction(ComPtr<IExecAction> action) : action_(std::move(action)) {}
  int32_t SetPath(const std::u16string& path) override {
    return PutText(path, [&](BSTR v) { return action_->put_Path(v); });
  }
  int32_t SetArguments(const std::u16string& arguments) override {
    return PutText(arguments, [&](BSTR v) { return action_->put_Arguments(v); });
  }
  int32_t SetWorkingDirectory(const std::u16string& folder) override {
    return PutText(folder, [&](BSTR v) { return action_->put_WorkingDirectory(v); });
  }

 private:
  ComPtr<IExecAction> action_;
};

class Win32NewAction final : public NewAction {
 public:
  explicit Win32NewAction(ComPtr<IAction> action) : action_(std::move(action)) {}
  int32_t AsExecAction(std::unique_ptr<ExecAction>* action) override {
    ComPtr<IExecAction> exec;
    const HRESULT result = action_.As(&exec);
    if (FAILED(result)) return Result(result);
    if (!exec) return Result(E_POINTER);
    *action = std::make_unique<Win32ExecAction>(std::move(exec));
    return Result(result);
  }

 private:
  ComPtr<IAction> action_;
};

class Win32NewTriggers final : public NewTriggers {
 public:
  explicit Win32NewTriggers(ComPtr<ITriggerCollection> triggers) : triggers_(std::move(triggers)) {}
  int32_t Create(int32_t type, std::unique_ptr<NewTrigger>* trigger) override {
    ComPtr<ITrigger> made;
    const HRESULT result = triggers_->Create(static_cast<TASK_TRIGGER_TYPE2>(type), made.put());
    if (FAILED(result)) return Result(result);
    if (!made) return Result(E_POINTER);
    *trigger = std::make_unique<Win32NewTrigger>(std::move(made));
    return Result(result);
  }

 private:
  ComPtr<ITriggerCollection> triggers_;
};

class Win32NewActions final : public NewActions {
 public:
  explicit Win32NewActions(ComPtr<IActionCollection> actions) : actions_(std::move(actions)) {}
  int32_t Create(int32_t type, std::unique_ptr<NewAction>* action) override {
    ComPtr<IAction> made;
    const HRESULT result = actions_->Create(static_cast<TASK_ACTION_TYPE>(type), made.put());
    if (FAILED(result)) return Result(result);
    if (!made) return Result(E_POINTER);
    *action = std::make_unique<Win32NewAction>(std::move(made));
    return Result(result);
  }

 private:
  ComPtr<IActionCollection> actions_;
};

class Win32NewDefinition final : public NewTaskDefinition {
 public:
  explicit Win32NewDefinition(ComPtr<ITaskDefinition> definition)
      : definition_(std::move(definition)) {}
  int32_t GetRegistrationInfo(std::unique_ptr<TaskRegistrationInfo>* info) override {
    return Part<IRegistrationInfo, Win32RegistrationInfo>(
        [&](IRegistrationInfo** v) { return definition_->get_RegistrationInfo(v); }, info);
  }
  int32_t GetPrincipal(std::unique_ptr<TaskPrincipal>* principal) override {
    return Part<IPrincipal, Win32Principal>(
        [&](IPrincipal** v) { return definition_->get_Principal(v); }, principal);
  }
  int32_t GetSettings(std::unique_ptr<TaskSettings>* settings) override {
    return Part<ITaskSettings, Win32Settings>(
        [&](ITaskSettings** v) { return definition_->get_Settings(v); }, settings);
  }
  int32_t GetTriggers(std::unique_ptr<NewTriggers>* triggers) override {
    return Part<ITriggerCollection, Win32NewTriggers>(
        [&](ITriggerCollection** v) { return definition_->get_Triggers(v); }, triggers);
  }
  int32_t GetActions(std::unique_ptr<NewActions>* actions) override {
    return Part<IActionCollection, Win32NewActions>(
        [&](IActionCollection** v) { return definition_->get_Actions(v); }, actions);
  }
  ITaskDefinition* get() const { return definition_.get(); }

 private:
  template <typename Interface, typename Wrapper, typename Get, typename Out>
  int32_t Part(Get get, std::unique_ptr<Out>* out) {
    ComPtr<Interface> part;
    const HRESULT result = get(part.put());
    if (FAILED(result)) return Result(result);
    if (!part) return Result(E_POINTER);
    *out = std::make_unique<Wrapper>(std::move(part));
    return Result(result);
  }
  ComPtr<ITaskDefinition> definition_;
};

int32_t NewWin32Definition(ITaskService* service, std::unique_ptr<NewTaskDefinition>* definition) {
  ComPtr<ITaskDefinition> made;
  const HRESULT result = service->NewTask(0, made.put());
  if (FAILED(result)) return Result(result);
  if (!made) return Result(E_POINTER);
  *definition = std::make_unique<Win32NewDefinition>(std::move(made));
  return Result(result);
}

int32_t RegisterWin32Definition(ITaskFolder* folder, const std::u16string& name,
                                NewTaskDefinition& definition, int32_t flags,
                                const std::u16string* user, int32_t logonType) {
  UniqueBstr path = win32::MakeBstr(name);
  if (!path) return Result(E_OUTOFMEMORY);
  VARIANT empty;
  ::VariantInit(&empty);
  VARIANT userVariant;
  ::VariantInit(&userVariant);
  UniqueBstr userText;
  if (user != nullptr) {
    userText = win32::MakeBstr(*user);
    if (!userText) return Result(E_OUTOFMEMORY);
    userVariant.vt = VT_BSTR;
    userVariant.bstrVal = userText.get();  // owned by userText
  }
  ComPtr<IRegisteredTask> registered;
  return Result(folder->RegisterTaskDefinition(
      path.get(), static_cast<Win32NewDefinition&>(definition).get(), static_cast<LONG>(flags),
      userVariant, empty, static_cast<TASK_LOGON_TYPE>(logonType), empty, registered.put()));
}

}  // namespace

TaskScheduler& Win32TaskScheduler() {
  static Win32Scheduler scheduler;
  return scheduler;
}

}  // namespace wisp::platform
