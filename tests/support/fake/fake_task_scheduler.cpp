/*
 * Models the Task Scheduler as a tree of folders and tasks held in one shared State, with settable
 * results that make chosen calls fail. A test fills the tree through FakeTaskScheduler; the code
 * under test goes from CreateService through Connect to folders, tasks and their definitions.
 * Folder objects point into the tree, while collections and registered tasks hold copies taken
 * when they were asked for. New tasks take a second path: the parts of a new definition write into
 * one shared record, and registering it adds a task to the folder and a copy of the record to the
 * list of registrations. One mutex guards the tree, the settings and the records' setters.
 */
#include "support/fake/fake_task_scheduler.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "util/text.h"

namespace wisp::platform::fake {

namespace {

using Text = std::u16string;

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): GetFolder of a folder that does not exist.
constexpr int32_t kFolderNotFound = hresult::kFileNotFound;
// HRESULT_FROM_WIN32(ERROR_ONLY_IF_CONNECTED): a service used before Connect.
constexpr int32_t kNotConnected = static_cast<int32_t>(0x800704E3u);

// Folder and task names match without regard to case as far as UpperAscii folds it, so "Update"
// finds "UPDATE". The size check comes first so that the loop can index both texts.
bool SameName(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// children and childNames run in parallel: the name at an index belongs to the child at the same
// index, so both must grow together. Nodes are held by pointer because folder objects keep raw
// pointers to them, which must survive growth of the vector. No code here removes a folder, and
// those pointers rely on that.
struct FolderNode {
  Text path;  // "\" for the root, else \A\B
  std::vector<FakeTask> tasks;
  std::vector<std::unique_ptr<FolderNode>> children;
  std::vector<Text> childNames;
  // A failure here makes GetTasks fail as a whole, whereas taskCountResult lets GetTasks succeed
  // and fails only the Count of the collection it returns.
  int32_t tasksResult = hresult::kOk;
  int32_t taskCountResult = hresult::kOk;  // the Count of the folder's task collection
};

}  // namespace

// Shared by the scheduler and the objects it hands out. The three atomic counters are read and
// changed without relying on the mutex; the tree and the configured results need it.
struct FakeTaskScheduler::State {
  // Not recursive. Failure() takes it itself and must not be called with it held, while Find() and
  // FindTask() expect the caller to hold it already.
  std::mutex mutex;
  FolderNode root;
  int32_t createResult = hresult::kOk;
  int32_t connectResult = hresult::kOk;
  int32_t getFolderResult = hresult::kOk;
  std::atomic<uint64_t> creates{0};
  std::atomic<uint64_t> connects{0};
  std::atomic<int64_t> live{0};
  FakeCallCounts* counts = nullptr;  // failures on demand of the changes

  // Counts the call and returns the failure requested for it, or 0 to go on. Without call counts
  // nothing is counted and nothing fails. Callers hold the mutex, under which UseCallCounts sets
  // the pointer.
  uint32_t Injected(Call call) { return counts != nullptr ? counts->CountAndCheck(call) : 0; }

  // The folder and the index of the task that `path` names from `base`: from the root when it
  // begins with a backslash. Caller holds the mutex.
  FolderNode* FindTask(FolderNode* base, const Text& path, size_t* index) {
    // The last backslash parts folder from task: "\A\B\Job" gives "\A\B" and "Job". For "\Job" the
    // folder part is empty, which Find() resolves to the root. A path that ends in a backslash has
    // no task name and finds nothing.
    const size_t slash = path.rfind(u'\\');
    const Text name = slash == Text::npos ? path : path.substr(slash + 1);
    FolderNode* folder = base;
    if (slash != Text::npos) {
      const Text folderPart = path.substr(0, slash);
      const bool absolute = !path.empty() && path[0] == u'\\';
      // Find() starts at the root, so a relative path must first get the base folder in front:
      // "B\Job" asked of "\A" looks in "\A\B". From the root the folder part can be used as it is.
      const Text full = absolute || base == &root ? folderPart
                                                  : base->path + u"\\" + folderPart;
      folder = Find(full, false);
    }
    if (folder == nullptr || name.empty()) return nullptr;
    // The first match wins if a folder holds two tasks of one name, and the index is written only
    // when a task is found.
    for (size_t i = 0; i < folder->tasks.size(); ++i) {
      if (SameName(folder->tasks[i].name, name)) {
        *index = i;
        return folder;
      }
    }
    return nullptr;
  }

  State() { root.path = u"\\"; }

  // Creating tasks.
  std::map<TaskCreationStep, int32_t> creationFailures;
  std::vector<FakeRegisteredDefinition> registrations;
  // Looks up the failure set for a step of creating a task; a step with no entry succeeds. It
  // locks for the lookup alone, so callers take the mutex afterwards if they need it.
  int32_t Failure(TaskCreationStep step) {
    std::lock_guard lock(mutex);
    auto found = creationFailures.find(step);
    return found == creationFailures.end() ? hresult::kOk : found->second;
  }

  // Caller holds the mutex.
  FolderNode* Find(const Text& path, bool create) {
    // Walks down from the root one name at a time; an empty path or "\" has no parts and gives the
    // root. With create set, missing folders are added on the way and the result is never null,
    // which AddTask and the other set-up calls rely on.
    FolderNode* node = &root;
    for (const Text& part : SplitSkippingEmpty(path, u'\\')) {
      FolderNode* next = nullptr;
      for (size_t i = 0; i < node->children.size(); ++i)
        if (SameName(node->childNames[i], part)) next = node->children[i].get();
      if (next == nullptr) {
        if (!create) return nullptr;
        auto child = std::make_unique<FolderNode>();
        // The root's own path is a backslash, so it is left out here: a child of the root becomes
        // "\A", not "\\A", and a child of that "\A\B". The spelling used at creation is kept,
        // whatever case later lookups use.
        child->path = (node == &root ? Text() : node->path) + u"\\" + part;
        // The raw pointer is taken before the move below empties child.
        next = child.get();
        node->children.push_back(std::move(child));
        node->childNames.push_back(part);
      }
      node = next;
    }
    return node;
  }
};

namespace {

using State = FakeTaskScheduler::State;

// Every object handed out counts itself and keeps the tree alive.
class Counted {
 public:
  explicit Counted(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->live; }
  // The body runs before state_ is released, so the counter still exists even when this object is
  // the last owner.
  ~Counted() { --state_->live; }
  // A default copy would not raise the counter, yet its destructor would lower it, and the live
  // count would drift.
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 protected:
  std::shared_ptr<State> state_;
};

// A one-based collection over a copy of the data. Make turns one stored item into an object at
// each GetItem, so asking twice for the same index gives two separate objects, and a failure of
// one item leaves the others readable.
template <typename Item, typename Data, typename Make>
class FakeCollection final : public TaskCollection<Item>, Counted {
 public:
  FakeCollection(std::shared_ptr<State> state, std::vector<Data> items, Make make,
                 int32_t countResult)
      : Counted(std::move(state)),
        items_(std::move(items)),
        make_(std::move(make)),
        countResult_(countResult) {}
  int32_t GetCount(int32_t* count) override {
    // The configured failure concerns the count alone; GetItem goes on working with the real size.
    if (!hresult::Succeeded(countResult_)) return countResult_;
    *count = static_cast<int32_t>(items_.size());
    return hresult::kOk;
  }
  int32_t GetItem(int32_t index, std::unique_ptr<Item>* item) override {
    // Valid indexes run from 1 to the size: with three items 1, 2 and 3 succeed, 0 and 4 fail. The
    // test for less than 1 comes first, so the cast to size_t never sees a negative number.
    if (index < 1 || static_cast<size_t>(index) > items_.size()) return hresult::kInvalidArgument;
    return make_(state_, items_[index - 1], item);
  }

 private:
  std::vector<Data> items_;
  Make make_;
  int32_t countResult_;
};

// Lets the compiler deduce Data and the unnameable type of the lambda, so that callers spell out
// only Item.
template <typename Item, typename Data, typename Make>
std::unique_ptr<TaskCollection<Item>> MakeCollection(std::shared_ptr<State> state,
                                                     std::vector<Data> items, Make make,
                                                     int32_t countResult = hresult::kOk) {
  return std::make_unique<FakeCollection<Item, Data, Make>>(std::move(state), std::move(items),
                                                            std::move(make), countResult);
}

class FakeTrigger final : public TaskTrigger, Counted {
 public:
  FakeTrigger(std::shared_ptr<State> state, int32_t type) : Counted(std::move(state)), type_(type) {}
  int32_t GetType(int32_t* type) override {
    *type = type_;
    return hresult::kOk;
  }

 private:
  int32_t type_;
};

// Answers from a copy of the action's data. A property that belongs to another action type gives
// kNoInterface, as a failed query for the specific COM interface would, and leaves the output
// untouched.
class FakeAction final : public TaskAction, Counted {
 public:
  FakeAction(std::shared_ptr<State> state, FakeTaskAction data)
      : Counted(std::move(state)), data_(std::move(data)) {}
  int32_t GetType(int32_t* type) override {
    *type = data_.type;
    return hresult::kOk;
  }
  int32_t GetPath(Text* path) override { return Exec(data_.path, path); }
  int32_t GetArguments(Text* arguments) override { return Exec(data_.arguments, arguments); }
  int32_t GetWorkingDirectory(Text* folder) override { return Exec(data_.workingDirectory, folder); }
  int32_t GetClassId(Text* classId) override {
    if (data_.type != task_action::kComHandler) return hresult::kNoInterface;
    *classId = data_.classId;
    return hresult::kOk;
  }

 private:
  int32_t Exec(const Text& value, Text* out) const {
    if (data_.type != task_action::kExec) return hresult::kNoInterface;
    *out = value;
    return hresult::kOk;
  }
  FakeTaskAction data_;
};

// Takes its own copies of the triggers and actions, so later changes to the task in the tree do
// not show in a definition already handed out.
class FakeDefinition final : public TaskDefinition, Counted {
 public:
  FakeDefinition(std::shared_ptr<State> state, const FakeTask& task)
      : Counted(std::move(state)), triggers_(task.triggers), actions_(task.actions) {}
  int32_t GetTriggers(std::unique_ptr<TaskCollection<TaskTrigger>>* triggers) override {
    *triggers = MakeCollection<TaskTrigger>(
        state_, triggers_,
        [](std::shared_ptr<State> state, int32_t type, std::unique_ptr<TaskTrigger>* out) {
          *out = std::make_unique<FakeTrigger>(std::move(state), type);
          return hresult::kOk;
        });
    return hresult::kOk;
  }
  int32_t GetActions(std::unique_ptr<TaskCollection<TaskAction>>* actions) override {
    *actions = MakeCollection<TaskAction>(
        state_, actions_,
        [](std::shared_ptr<State> state, const FakeTaskAction& data,
           std::unique_ptr<TaskAction>* out) {
          *out = std::make_unique<FakeAction>(std::move(state), data);
          return hresult::kOk;
        });
    return hresult::kOk;
  }

 private:
  std::vector<int32_t> triggers_;
  std::vector<FakeTaskAction> actions_;
};

// Reads are answered from the copy made when the task was fetched. SetEnabled is the exception: it
// goes back to the tree, so it notices a task that has been deleted since.
class FakeRegisteredTask final : public RegisteredTask, Counted {
 public:
  FakeRegisteredTask(std::shared_ptr<State> state, FakeTask task, Text path)
      : Counted(std::move(state)), task_(std::move(task)), path_(std::move(path)) {}

  // put_Enabled changes the task in the tree, found again by its path.
  int32_t SetEnabled(bool enabled) override {
    std::lock_guard lock(state_->mutex);
    // A failure on demand comes before the lookup, so it is reported even for a task that no
    // longer exists; the task's own changeResult is consulted only once it is found.
    if (uint32_t failure = state_->Injected(Call::PutTaskEnabled))
      return static_cast<int32_t>(failure);
    size_t index = 0;
    FolderNode* folder = state_->FindTask(&state_->root, path_, &index);
    if (folder == nullptr) return hresult::kFileNotFound;
    FakeTask& stored = folder->tasks[index];
    if (!hresult::Succeeded(stored.changeResult)) return stored.changeResult;
    // Both the tree and this object's copy change, so GetEnabled agrees with the write. Other
    // objects fetched earlier for the same task keep their old value.
    stored.enabled = enabled;
    task_.enabled = enabled;
    return hresult::kOk;
  }

  int32_t GetName(Text* name) override {
    *name = task_.name;
    return hresult::kOk;
  }
  int32_t GetPath(Text* path) override {
    *path = path_;
    return hresult::kOk;
  }
  int32_t GetEnabled(bool* enabled) override {
    if (!hresult::Succeeded(task_.enabledResult)) return task_.enabledResult;
    *enabled = task_.enabled;
    return hresult::kOk;
  }
  int32_t GetDefinition(std::unique_ptr<TaskDefinition>* definition) override {
    if (!hresult::Succeeded(task_.definitionResult)) return task_.definitionResult;
    // Success with a null definition: a caller has to test the pointer as well as the result.
    if (task_.definitionMissing) {
      definition->reset();
      return hresult::kOk;
    }
    *definition = std::make_unique<FakeDefinition>(state_, task_);
    return hresult::kOk;
  }

 private:
  FakeTask task_;
  Text path_;
};

// Declared ahead because FakeFolder and FakeService call them, while their bodies need the
// definition classes further down.
int32_t RegisterFakeDefinition(State& state, FolderNode* folder, const Text& name,
                               NewTaskDefinition& definition, int32_t flags, const Text* user,
                               int32_t logonType);
int32_t NewFakeDefinition(std::shared_ptr<State> state,
                          std::unique_ptr<NewTaskDefinition>* definition);

// Holds a pointer to the folder in the tree rather than a copy, so each call sees the tasks and
// subfolders of that moment.
class FakeFolder final : public TaskFolder, Counted {
 public:
  FakeFolder(std::shared_ptr<State> state, FolderNode* node) : Counted(std::move(state)), node_(node) {}

  int32_t GetTasks(int32_t flags, std::unique_ptr<TaskCollection<RegisteredTask>>* tasks) override {
    std::vector<std::pair<FakeTask, Text>> items;
    int32_t countResult = hresult::kOk;
    {
      // The tasks are copied under the lock and the collection is built after it is released.
      // Adding or deleting tasks later does not disturb an enumeration in progress.
      std::lock_guard lock(state_->mutex);
      if (!hresult::Succeeded(node_->tasksResult)) return node_->tasksResult;
      countResult = node_->taskCountResult;
      // The root contributes no prefix, so its task "Job" gets the path "\Job" and the same task
      // in "\A" gets "\A\Job".
      const Text prefix = node_->path == u"\\" ? Text() : node_->path;
      for (const FakeTask& task : node_->tasks) {
        // Skipped tasks never enter the collection, so they are missing from its count and its
        // indexes too.
        if (task.hidden && (flags & kTaskEnumHidden) == 0) continue;
        items.emplace_back(task, prefix + u"\\" + task.name);
      }
    }
    *tasks = MakeCollection<RegisteredTask>(
        state_, std::move(items),
        [](std::shared_ptr<State> state, const std::pair<FakeTask, Text>& item,
           std::unique_ptr<RegisteredTask>* out) {
          // A task set to fail still takes its place in the collection: the count includes it and
          // only fetching that item fails.
          if (!hresult::Succeeded(item.first.itemResult)) return item.first.itemResult;
          *out = std::make_unique<FakeRegisteredTask>(std::move(state), item.first, item.second);
          return hresult::kOk;
        },
        countResult);
    return hresult::kOk;
  }

  int32_t GetTask(const Text& path, std::unique_ptr<RegisteredTask>* task) override {
    FakeTask found;
    Text foundPath;
    {
      std::lock_guard lock(state_->mutex);
      if (uint32_t failure = state_->Injected(Call::GetTask)) return static_cast<int32_t>(failure);
      size_t index = 0;
      // Resolved from this folder unless the path begins with a backslash. Unlike GetTasks, this
      // finds a hidden task without any flag.
      FolderNode* folder = state_->FindTask(node_, path, &index);
      if (folder == nullptr) return hresult::kFileNotFound;
      found = folder->tasks[index];
      // Built from the stored spelling, so a task asked for as "\a\job" reports "\A\Job" if it was
      // created that way.
      foundPath = (folder == &state_->root ? Text() : folder->path) + u"\\" + found.name;
    }
    *task = std::make_unique<FakeRegisteredTask>(state_, std::move(found), std::move(foundPath));
    return hresult::kOk;
  }
  int32_t DeleteTask(const Text& name, int32_t /*flags*/) override {
    std::lock_guard lock(state_->mutex);
    if (uint32_t failure = state_->Injected(Call::DeleteTask)) return static_cast<int32_t>(failure);
    size_t index = 0;
    // The name may also be a path, resolved as in GetTask. The index stays valid for the erase
    // below because the lock is held throughout.
    FolderNode* folder = state_->FindTask(node_, name, &index);
    if (folder == nullptr) return hresult::kFileNotFound;
    if (!hresult::Succeeded(folder->tasks[index].changeResult))
      return folder->tasks[index].changeResult;
    folder->tasks.erase(folder->tasks.begin() + static_cast<std::ptrdiff_t>(index));
    return hresult::kOk;
  }
  int32_t GetFolders(std::unique_ptr<TaskCollection<TaskFolder>>* folders) override {
    std::vector<FolderNode*> items;
    {
      std::lock_guard lock(state_->mutex);
      // Only pointers are collected, so the folder objects made from them later show the current
      // contents of the subfolders.
      for (const auto& child : node_->children) items.push_back(child.get());
    }
    *folders = MakeCollection<TaskFolder>(
        state_, std::move(items),
        [](std::shared_ptr<State> state, FolderNode* node, std::unique_ptr<TaskFolder>* out) {
          *out = std::make_unique<FakeFolder>(std::move(state), node);
          return hresult::kOk;
        });
    return hresult::kOk;
  }

  int32_t RegisterTaskDefinition(const Text& name, NewTaskDefinition& definition, int32_t flags,
                                 const Text* user, int32_t logonType) override {
    // Called without the lock, which the function takes itself.
    return RegisterFakeDefinition(*state_, node_, name, definition, flags, user, logonType);
  }

 private:
  FolderNode* node_;  // owned by the tree, which lives as long as the state
};

// The connection belongs to the single service object: a second service from CreateService must
// call Connect for itself.
class FakeService final : public TaskService, Counted {
 public:
  explicit FakeService(std::shared_ptr<State> state) : Counted(std::move(state)) {}

  int32_t Connect() override {
    // Counted before the configured result is looked at, so failed attempts are included.
    ++state_->connects;
    std::lock_guard lock(state_->mutex);
    if (!hresult::Succeeded(state_->connectResult)) return state_->connectResult;
    connected_ = true;
    return hresult::kOk;
  }

  int32_t GetFolder(const Text& path, std::unique_ptr<TaskFolder>* folder) override {
    FolderNode* node = nullptr;
    {
      std::lock_guard lock(state_->mutex);
      // An unconnected service gets this error even when a GetFolder failure is configured.
      if (!connected_) return kNotConnected;
      if (!hresult::Succeeded(state_->getFolderResult)) return state_->getFolderResult;
      // Looks up without creating, so asking for an unknown folder leaves the tree as it was.
      node = state_->Find(path, false);
    }
    if (node == nullptr) return kFolderNotFound;
    *folder = std::make_unique<FakeFolder>(state_, node);
    return hresult::kOk;
  }

  int32_t NewTask(std::unique_ptr<NewTaskDefinition>* definition) override {
    {
      // The inner block releases the lock before NewFakeDefinition, whose call to Failure() takes
      // the same mutex and would otherwise deadlock.
      std::lock_guard lock(state_->mutex);
      if (!connected_) return kNotConnected;
    }
    return NewFakeDefinition(state_, definition);
  }

 private:
  bool connected_ = false;
};

}  // namespace

FakeTaskScheduler::FakeTaskScheduler() : state_(std::make_shared<State>()) {}
FakeTaskScheduler::~FakeTaskScheduler() = default;

// Holds for each later CreateService until it is set again; a success code turns the failure off.
void FakeTaskScheduler::SetCreateResult(int32_t result) {
  std::lock_guard lock(state_->mutex);
  state_->createResult = result;
}

void FakeTaskScheduler::SetConnectResult(int32_t result) {
  std::lock_guard lock(state_->mutex);
  state_->connectResult = result;
}

void FakeTaskScheduler::SetGetFolderResult(int32_t result) {
  std::lock_guard lock(state_->mutex);
  state_->getFolderResult = result;
}

std::u16string FakeTaskScheduler::AddFolder(const std::u16string& path) {
  std::lock_guard lock(state_->mutex);
  // Returns the path as the tree spells it: with "\A" present, adding "a\b" gives "\A\b".
  return state_->Find(path, true)->path;
}

void FakeTaskScheduler::AddTask(const std::u16string& folderPath, FakeTask task) {
  std::lock_guard lock(state_->mutex);
  // Missing folders are created on the way. Names are not checked for duplicates; lookups by name
  // then find the task added first.
  state_->Find(folderPath, true)->tasks.push_back(std::move(task));
}

void FakeTaskScheduler::SetTaskCountResult(const std::u16string& folderPath, int32_t result) {
  std::lock_guard lock(state_->mutex);
  // This also creates a missing folder, which then appears in GetFolders of its parent.
  state_->Find(folderPath, true)->taskCountResult = result;
}

void FakeTaskScheduler::SetTasksResult(const std::u16string& folderPath, int32_t result) {
  std::lock_guard lock(state_->mutex);
  state_->Find(folderPath, true)->tasksResult = result;
}

uint64_t FakeTaskScheduler::CreateCount() const { return state_->creates; }
uint64_t FakeTaskScheduler::ConnectCount() const { return state_->connects; }
int64_t FakeTaskScheduler::LiveObjectCount() const { return state_->live; }

int32_t FakeTaskScheduler::CreateService(std::unique_ptr<TaskService>* service) {
  // Attempts that fail are counted too, while the live count rises only when a service object is
  // really made.
  ++state_->creates;
  {
    std::lock_guard lock(state_->mutex);
    if (!hresult::Succeeded(state_->createResult)) return state_->createResult;
  }
  *service = std::make_unique<FakeService>(state_);
  return hresult::kOk;
}

// --- Changes of tasks ---

void FakeTaskScheduler::UseCallCounts(FakeCallCounts* counts) {
  std::lock_guard lock(state_->mutex);
  // The pointer is borrowed, so the counts must outlive the calls that use them.
  state_->counts = counts;
}

bool FakeTaskScheduler::TaskOf(const std::u16string& path, FakeTask* task) const {
  std::lock_guard lock(state_->mutex);
  size_t index = 0;
  // The search starts at the root, so "\A\Job" and "A\Job" name the same task. The result is a
  // copy taken at this moment.
  FolderNode* folder = state_->FindTask(&state_->root, path, &index);
  if (folder == nullptr) return false;
  *task = folder->tasks[index];
  return true;
}

// --- Creating tasks ---

void FakeTaskScheduler::SetCreationFailure(TaskCreationStep step, int32_t result) {
  std::lock_guard lock(state_->mutex);
  // Success is stored as the absence of an entry. A failure stays in force for repeated calls of
  // the step until it is cleared this way.
  if (result == hresult::kOk) {
    state_->creationFailures.erase(step);
  } else {
    state_->creationFailures[step] = result;
  }
}

std::vector<FakeRegisteredDefinition> FakeTaskScheduler::Registrations() const {
  std::lock_guard lock(state_->mutex);
  // Returned as a copy, which later registrations do not change.
  return state_->registrations;
}

namespace {

using Step = TaskCreationStep;
using Record = FakeRegisteredDefinition;
// HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS): TASK_CREATE of a name that is taken.
constexpr int32_t kAlreadyExists = static_cast<int32_t>(0x800700B7u);

// The parts of one new definition share its record; each setter writes its property only when
// its call succeeds.
class DefinitionPart : protected Counted {
 public:
  // Each part co-owns the record, so it can still be written through a part that outlives its
  // definition.
  DefinitionPart(std::shared_ptr<State> state, std::shared_ptr<Record> record)
      : Counted(std::move(state)), record_(std::move(record)) {}

 protected:
  template <typename Field, typename Value>
  int32_t Set(Step step, Field& field, const Value& value) {
    // Asked for before the lock below, since Failure() locks the same mutex. On failure the field
    // keeps its former value, so the record shows which setters went through.
    const int32_t failure = state_->Failure(step);
    if (!hresult::Succeeded(failure)) return failure;
    std::lock_guard lock(state_->mutex);
    field = value;
    return hresult::kOk;
  }
  std::shared_ptr<Record> record_;
};

class FakeRegistrationInfo final : public TaskRegistrationInfo, DefinitionPart {
 public:
  using DefinitionPart::DefinitionPart;
  int32_t SetDescription(const Text& text) override {
    return Set(Step::SetDescription, record_->description, text);
  }
  int32_t SetAuthor(const Text& text) override { return Set(Step::SetAuthor, record_->author, text); }
};

class FakePrincipal final : public TaskPrincipal, DefinitionPart {
 public:
  using DefinitionPart::DefinitionPart;
  int32_t SetUserId(const Text& user) override {
    return Set(Step::SetPrincipalUserId, record_->principalUserId, user);
  }
  int32_t SetGroupId(const Text& group) override {
    return Set(Step::SetPrincipalGroupId, record_->principalGroupId, group);
  }
  int32_t SetLogonType(int32_t type) override {
    return Set(Step::SetLogonType, record_->principalLogonType, type);
  }
  int32_t SetRunLevel(int32_t level) override { return Set(Step::SetRunLevel, record_->runLevel, level); }
};

class FakeSettings final : public TaskSettings, DefinitionPart {
 public:
  using DefinitionPart::DefinitionPart;
  int32_t SetExecutionTimeLimit(const Text& duration) override {
    return Set(Step::SetExecutionTimeLimit, record_->executionTimeLimit, duration);
  }
  int32_t SetDisallowStartIfOnBatteries(bool value) override {
    return Set(Step::SetDisallowStartIfOnBatteries, record_->disallowStartIfOnBatteries, value);
  }
  int32_t SetStopIfGoingOnBatteries(bool value) override {
    return Set(Step::SetStopIfGoingOnBatteries, record_->stopIfGoingOnBatteries, value);
  }
};

class FakeLogonTrigger final : public LogonTrigger, DefinitionPart {
 public:
  // The trigger is remembered by its index because adding further triggers may move the vector's
  // elements, which would leave a stored pointer dangling.
  FakeLogonTrigger(std::shared_ptr<State> state, std::shared_ptr<Record> record, size_t index)
      : DefinitionPart(std::move(state), std::move(record)), index_(index) {}
  int32_t SetDelay(const Text& duration) override {
    return Set(Step::SetDelay, record_->triggers[index_].delay, duration);
  }
  int32_t SetUserId(const Text& user) override {
    return Set(Step::SetTriggerUserId, record_->triggers[index_].userId, user);
  }

 private:
  size_t index_;
};

class FakeNewTrigger final : public NewTrigger, DefinitionPart {
 public:
  FakeNewTrigger(std::shared_ptr<State> state, std::shared_ptr<Record> record, size_t index)
      : DefinitionPart(std::move(state), std::move(record)), index_(index) {}
  int32_t AsLogonTrigger(std::unique_ptr<LogonTrigger>* trigger) override {
    // The configured failure comes before the type check; without one, a trigger of another type
    // answers kNoInterface.
    const int32_t failure = state_->Failure(Step::QueryLogonTrigger);
    if (!hresult::Succeeded(failure)) return failure;
    if (record_->triggers[index_].type != task_trigger::kLogon) return hresult::kNoInterface;
    *trigger = std::make_unique<FakeLogonTrigger>(state_, record_, index_);
    return hresult::kOk;
  }

 private:
  size_t index_;
};

class FakeExecAction final : public ExecAction, DefinitionPart {
 public:
  FakeExecAction(std::shared_ptr<State> state, std::shared_ptr<Record> record, size_t index)
      : DefinitionPart(std::move(state), std::move(record)), index_(index) {}
  int32_t SetPath(const Text& path) override {
    return Set(Step::SetPath, record_->actions[index_].path, path);
  }
  int32_t SetArguments(const Text& arguments) override {
    return Set(Step::SetArguments, record_->actions[index_].arguments, arguments);
  }
  int32_t SetWorkingDirectory(const Text& folder) override {
    return Set(Step::SetWorkingDirectory, record_->actions[index_].workingDirectory, folder);
  }

 private:
  size_t index_;
};

class FakeNewAction final : public NewAction, DefinitionPart {
 public:
  FakeNewAction(std::shared_ptr<State> state, std::shared_ptr<Record> record, size_t index)
      : DefinitionPart(std::move(state), std::move(record)), index_(index) {}
  // Follows the same order as AsLogonTrigger. The object returned writes to the same entry of the
  // record, found by the shared index.
  int32_t AsExecAction(std::unique_ptr<ExecAction>* action) override {
    const int32_t failure = state_->Failure(Step::QueryExecAction);
    if (!hresult::Succeeded(failure)) return failure;
    if (record_->actions[index_].type != task_action::kExec) return hresult::kNoInterface;
    *action = std::make_unique<FakeExecAction>(state_, record_, index_);
    return hresult::kOk;
  }

 private:
  size_t index_;
};

class FakeNewTriggers final : public NewTriggers, DefinitionPart {
 public:
  using DefinitionPart::DefinitionPart;
  int32_t Create(int32_t type, std::unique_ptr<NewTrigger>* trigger) override {
    const int32_t failure = state_->Failure(Step::CreateTrigger);
    if (!hresult::Succeeded(failure)) return failure;
    size_t index = 0;
    {
      std::lock_guard lock(state_->mutex);
      // The size before the insertion is the new entry's index: with two triggers present the
      // third gets index 2.
      index = record_->triggers.size();
      // The empty optionals mark the delay and the user as never set, which a test can tell from
      // set to an empty text.
      record_->triggers.push_back({type, std::nullopt, std::nullopt});
    }
    *trigger = std::make_unique<FakeNewTrigger>(state_, record_, index);
    return hresult::kOk;
  }
};

class FakeNewActions final : public NewActions, DefinitionPart {
 public:
  using DefinitionPart::DefinitionPart;
  int32_t Create(int32_t type, std::unique_ptr<NewAction>* action) override {
    const int32_t failure = state_->Failure(Step::CreateAction);
    if (!hresult::Succeeded(failure)) return failure;
    // Only program actions can be created here, whereas the trigger list takes any type. The
    // refusal comes before the record is touched, so no half-made entry remains.
    if (type != task_action::kExec) return hresult::kInvalidArgument;
    size_t index = 0;
    {
      std::lock_guard lock(state_->mutex);
      index = record_->actions.size();
      record_->actions.push_back({type, std::nullopt, std::nullopt, std::nullopt});
    }
    *action = std::make_unique<FakeNewAction>(state_, record_, index);
    return hresult::kOk;
  }
};

// The entry point to one new task. Asking twice for the same part gives two objects that write to
// the same record.
class FakeNewDefinition final : public NewTaskDefinition, DefinitionPart {
 public:
  using DefinitionPart::DefinitionPart;
  int32_t GetRegistrationInfo(std::unique_ptr<TaskRegistrationInfo>* info) override {
    return Part<FakeRegistrationInfo>(Step::GetRegistrationInfo, info);
  }
  int32_t GetPrincipal(std::unique_ptr<TaskPrincipal>* principal) override {
    return Part<FakePrincipal>(Step::GetPrincipal, principal);
  }
  int32_t GetSettings(std::unique_ptr<TaskSettings>* settings) override {
    return Part<FakeSettings>(Step::GetSettings, settings);
  }
  int32_t GetTriggers(std::unique_ptr<NewTriggers>* triggers) override {
    return Part<FakeNewTriggers>(Step::GetTriggers, triggers);
  }
  int32_t GetActions(std::unique_ptr<NewActions>* actions) override {
    return Part<FakeNewActions>(Step::GetActions, actions);
  }
  // Lets RegisterFakeDefinition read what the parts have collected.
  const std::shared_ptr<Record>& record() const { return record_; }

 private:
  // Shared body of the getters above: Made is the fake class to build, Out the interface the
  // caller receives.
  template <typename Made, typename Out>
  int32_t Part(Step step, std::unique_ptr<Out>* out) {
    const int32_t failure = state_->Failure(step);
    if (!hresult::Succeeded(failure)) return failure;
    *out = std::make_unique<Made>(state_, record_);
    return hresult::kOk;
  }
};

int32_t NewFakeDefinition(std::shared_ptr<State> state,
                          std::unique_ptr<NewTaskDefinition>* definition) {
  const int32_t failure = state->Failure(Step::NewTask);
  if (!hresult::Succeeded(failure)) return failure;
  *definition = std::make_unique<FakeNewDefinition>(state, std::make_shared<Record>());
  return hresult::kOk;
}

int32_t RegisterFakeDefinition(State& state, FolderNode* folder, const Text& name,
                               NewTaskDefinition& definition, int32_t flags, const Text* user,
                               int32_t logonType) {
  // Checked before the lock is taken, because Failure() takes it too. A return before the two
  // insertions at the end leaves the registrations unchanged.
  const int32_t failure = state.Failure(Step::Register);
  if (!hresult::Succeeded(failure)) return failure;
  // The name must be plain here: unlike GetTask and DeleteTask, this call accepts no folder path.
  if (name.empty() || name.find(u'\\') != Text::npos) return hresult::kInvalidArgument;
  // The cast requires a definition made by NewFakeDefinition; another implementation of the
  // interface must not be passed in.
  const Record& made = *static_cast<FakeNewDefinition&>(definition).record();
  std::lock_guard lock(state.mutex);
  auto existing = std::find_if(folder->tasks.begin(), folder->tasks.end(),
                               [&](const FakeTask& task) { return SameName(task.name, name); });
  // A taken name needs the update flag and a free one needs kTaskCreate; with both flags the call
  // succeeds either way. An update drops the old task entirely, so settings such as a disabled
  // state are not carried over, and the new task goes to the end of the folder's list.
  if (existing != folder->tasks.end()) {
    if ((flags & 4) == 0) return kAlreadyExists;  // TASK_UPDATE not asked for
    folder->tasks.erase(existing);
  } else if ((flags & kTaskCreate) == 0) {
    return kFolderNotFound;  // TASK_UPDATE of a task that does not exist
  }
  // Works on a copy, so setters called on the definition afterwards do not alter the stored
  // registration, and the same definition can be registered again under another name.
  Record record = made;
  record.folderPath = folder->path;
  record.name = name;
  record.flags = flags;
  if (user != nullptr) record.user = *user;
  record.logonType = logonType;
  FakeTask task;
  task.name = name;
  // The task read back carries only the trigger types; delays and users can be checked through
  // Registrations().
  for (const Record::Trigger& trigger : record.triggers) task.triggers.push_back(trigger.type);
  // A property that was never set reads back as an empty text in the task, while the record keeps
  // the difference.
  for (const Record::Action& action : record.actions)
    task.actions.push_back({action.type, action.path.value_or(Text()),
                            action.arguments.value_or(Text()),
                            action.workingDirectory.value_or(Text()), Text()});
  // The task and its record are added under one lock, so another thread cannot see the first
  // without the second.
  folder->tasks.push_back(std::move(task));
  state.registrations.push_back(std::move(record));
  return hresult::kOk;
}

}  // namespace

}  // namespace wisp::platform::fake
