// An in-memory Task Scheduler: a tree of task folders below "\" holding registered tasks
// with their triggers and actions, and the failures that the logic has to live with (service
// not created or not connected, folders whose task list is refused, tasks whose definition
// cannot be read). Objects handed out keep the tree alive and may outlive the scheduler.
// Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake/fake_calls.h"
#include "platform/task_scheduler.h"

namespace wisp::platform::fake {

struct FakeTaskAction {
  int32_t type = task_action::kExec;
  std::u16string path;              // IExecAction
  std::u16string arguments;         // IExecAction
  std::u16string workingDirectory;  // IExecAction
  std::u16string classId;           // IComHandlerAction
};

struct FakeTask {
  std::u16string name;
  bool enabled = true;
  int32_t enabledResult = hresult::kOk;  // a failure of get_Enabled
  std::vector<int32_t> triggers;          // task_trigger values, in definition order
  std::vector<FakeTaskAction> actions;    // in definition order
  // get_Definition fails with this result (E_ACCESSDENIED for a task the caller may not read).
  int32_t definitionResult = hresult::kOk;
  bool definitionMissing = false;  // get_Definition succeeds without a definition
  // The task collection's Item fails with this result for this task.
  int32_t itemResult = hresult::kOk;
  bool hidden = false;  // listed only when GetTasks is asked for hidden tasks
  // Changes: put_Enabled and DeleteTask of this task fail with this result (E_ACCESSDENIED for
  // a task the caller may not change).
  int32_t changeResult = hresult::kOk;
};

// --- Creating tasks ---

// The calls of a task's creation that a test can make fail (FakeTaskScheduler::SetCreationFailure).
enum class TaskCreationStep : uint8_t {
  NewTask,
  GetRegistrationInfo,
  GetPrincipal,
  GetSettings,
  GetTriggers,
  GetActions,
  SetDescription,
  SetAuthor,
  SetPrincipalUserId,
  SetPrincipalGroupId,
  SetLogonType,
  SetRunLevel,
  SetExecutionTimeLimit,
  SetDisallowStartIfOnBatteries,
  SetStopIfGoingOnBatteries,
  CreateTrigger,
  QueryLogonTrigger,
  SetDelay,
  SetTriggerUserId,
  CreateAction,
  QueryExecAction,
  SetPath,
  SetArguments,
  SetWorkingDirectory,
  Register,
};

// A definition as it was registered: every property that was set, and how it was registered.
// A property never set stays empty (std::nullopt), so that "left at the default" shows.
struct FakeRegisteredDefinition {
  std::u16string folderPath;  // "\" for the root
  std::u16string name;
  int32_t flags = 0;
  std::optional<std::u16string> user;  // the user VARIANT; nullopt: an empty VARIANT
  int32_t logonType = 0;
  std::optional<std::u16string> description;
  std::optional<std::u16string> author;
  std::optional<std::u16string> principalUserId;
  std::optional<std::u16string> principalGroupId;
  std::optional<int32_t> principalLogonType;
  std::optional<int32_t> runLevel;
  std::optional<std::u16string> executionTimeLimit;
  std::optional<bool> disallowStartIfOnBatteries;
  std::optional<bool> stopIfGoingOnBatteries;
  struct Trigger {
    int32_t type = 0;
    std::optional<std::u16string> delay;
    std::optional<std::u16string> userId;
  };
  struct Action {
    int32_t type = 0;
    std::optional<std::u16string> path;
    std::optional<std::u16string> arguments;
    std::optional<std::u16string> workingDirectory;
  };
  std::vector<Trigger> triggers;
  std::vector<Action> actions;
};

class FakeTaskScheduler final : public TaskScheduler {
 public:
  FakeTaskScheduler();
  ~FakeTaskScheduler() override;

  // --- Set-up (folder paths such as \Microsoft\Windows, compared ignoring ASCII case) ---
  void SetCreateResult(int32_t result);     // CoCreateInstance fails with it
  void SetConnectResult(int32_t result);    // ITaskService::Connect fails with it
  void SetGetFolderResult(int32_t result);  // ITaskService::GetFolder fails with it
  // Adds a folder and any missing parents; returns its path as stored.
  std::u16string AddFolder(const std::u16string& path);
  // Adds a task to a folder (creating the folder); the task's path is folder + "\" + name.
  void AddTask(const std::u16string& folderPath, FakeTask task);
  // ITaskFolder::GetTasks of the folder fails with `result` (E_ACCESSDENIED: not allowed).
  void SetTasksResult(const std::u16string& folderPath, int32_t result);
  // The Count of the folder's task collection fails with `result` (Wine: E_NOTIMPL).
  void SetTaskCountResult(const std::u16string& folderPath, int32_t result);

  // --- Observation ---
  uint64_t CreateCount() const;
  uint64_t ConnectCount() const;
  // Scheduler objects (services, folders, tasks, definitions, collections, ...) handed out
  // and not destroyed yet.
  int64_t LiveObjectCount() const;

  // --- TaskScheduler ---
  int32_t CreateService(std::unique_ptr<TaskService>* service) override;

  // --- Changes of tasks ---
  // The machine's call counts and failures on demand (FakeSystem passes its own).
  void UseCallCounts(FakeCallCounts* counts);
  // The task at `path` (\Folder\Name) as it is now, or false when there is none.
  bool TaskOf(const std::u16string& path, FakeTask* task) const;

  // --- Creating tasks ---
  // The call fails with `result` (0: succeeds again) on every definition made after this.
  void SetCreationFailure(TaskCreationStep step, int32_t result);
  // Every successful RegisterTaskDefinition, in order; the task itself joins its folder.
  std::vector<FakeRegisteredDefinition> Registrations() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace wisp::platform::fake
