// TaskScheduler over Task Scheduler 2.0. Every object holds one COM interface and releases it
// when destroyed; interfaces obtained on the way (an action's IExecAction, a BSTR) are held
// by owners for the length of the call.
#include <windows.h>

#include <oleauto.h>

#include "platform/task_scheduler.h"
#include "platform/win32/com_declarations.h"
#include "platform/win32/com_text.h"
#include "platform/win32/owner.h"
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

}  // namespace

TaskScheduler& Win32TaskScheduler() {
  static Win32Scheduler scheduler;
  return scheduler;
}

}  // namespace wisp::platform
