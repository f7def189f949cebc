#include "platform/fake/fake_task_scheduler.h"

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

bool SameName(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

struct FolderNode {
  Text path;  // "\" for the root, else \A\B
  std::vector<FakeTask> tasks;
  std::vector<std::unique_ptr<FolderNode>> children;
  std::vector<Text> childNames;
  int32_t tasksResult = hresult::kOk;
  int32_t taskCountResult = hresult::kOk;  // the Count of the folder's task collection
};

}  // namespace

struct FakeTaskScheduler::State {
  std::mutex mutex;
  FolderNode root;
  int32_t createResult = hresult::kOk;
  int32_t connectResult = hresult::kOk;
  int32_t getFolderResult = hresult::kOk;
  std::atomic<uint64_t> creates{0};
  std::atomic<uint64_t> connects{0};
  std::atomic<int64_t> live{0};
  FakeCallCounts* counts = nullptr;  // failures on demand of the changes

  uint32_t Injected(Call call) { return counts != nullptr ? counts->CountAndCheck(call) : 0; }

  // The folder and the index of the task that `path` names from `base`: from the root when it
  // begins with a backslash. Caller holds the mutex.
  FolderNode* FindTask(FolderNode* base, const Text& path, size_t* index) {
    const size_t slash = path.rfind(u'\\');
    const Text name = slash == Text::npos ? path : path.substr(slash + 1);
    FolderNode* folder = base;
    if (slash != Text::npos) {
      const Text folderPart = path.substr(0, slash);
      const bool absolute = !path.empty() && path[0] == u'\\';
      const Text full = absolute || base == &root ? folderPart
                                                  : base->path + u"\\" + folderPart;
      folder = Find(full, false);
    }
    if (folder == nullptr || name.empty()) return nullptr;
    for (size_t i = 0; i < folder->tasks.size(); ++i) {
      if (SameName(folder->tasks[i].name, name)) {
        *index = i;
        return folder;
      }
    }
    return nullptr;
  }

  State() { root.path = u"\\"; }

  // Caller holds the mutex.
  FolderNode* Find(const Text& path, bool create) {
    FolderNode* node = &root;
    for (const Text& part : SplitSkippingEmpty(path, u'\\')) {
      FolderNode* next = nullptr;
      for (size_t i = 0; i < node->children.size(); ++i)
        if (SameName(node->childNames[i], part)) next = node->children[i].get();
      if (next == nullptr) {
        if (!create) return nullptr;
        auto child = std::make_unique<FolderNode>();
        child->path = (node == &root ? Text() : node->path) + u"\\" + part;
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
  ~Counted() { --state_->live; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 protected:
  std::shared_ptr<State> state_;
};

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
    if (!hresult::Succeeded(countResult_)) return countResult_;
    *count = static_cast<int32_t>(items_.size());
    return hresult::kOk;
  }
  int32_t GetItem(int32_t index, std::unique_ptr<Item>* item) override {
    if (index < 1 || static_cast<size_t>(index) > items_.size()) return hresult::kInvalidArgument;
    return make_(state_, items_[index - 1], item);
  }

 private:
  std::vector<Data> items_;
  Make make_;
  int32_t countResult_;
};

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

class FakeRegisteredTask final : public RegisteredTask, Counted {
 public:
  FakeRegisteredTask(std::shared_ptr<State> state, FakeTask task, Text path)
      : Counted(std::move(state)), task_(std::move(task)), path_(std::move(path)) {}

  // put_Enabled changes the task in the tree, found again by its path.
  int32_t SetEnabled(bool enabled) override {
    std::lock_guard lock(state_->mutex);
    if (uint32_t failure = state_->Injected(Call::PutTaskEnabled))
      return static_cast<int32_t>(failure);
    size_t index = 0;
    FolderNode* folder = state_->FindTask(&state_->root, path_, &index);
    if (folder == nullptr) return hresult::kFileNotFound;
    FakeTask& stored = folder->tasks[index];
    if (!hresult::Succeeded(stored.changeResult)) return stored.changeResult;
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

class FakeFolder final : public TaskFolder, Counted {
 public:
  FakeFolder(std::shared_ptr<State> state, FolderNode* node) : Counted(std::move(state)), node_(node) {}

  int32_t GetTasks(int32_t flags, std::unique_ptr<TaskCollection<RegisteredTask>>* tasks) override {
    std::vector<std::pair<FakeTask, Text>> items;
    int32_t countResult = hresult::kOk;
    {
      std::lock_guard lock(state_->mutex);
      if (!hresult::Succeeded(node_->tasksResult)) return node_->tasksResult;
      countResult = node_->taskCountResult;
      const Text prefix = node_->path == u"\\" ? Text() : node_->path;
      for (const FakeTask& task : node_->tasks) {
        if (task.hidden && (flags & kTaskEnumHidden) == 0) continue;
        items.emplace_back(task, prefix + u"\\" + task.name);
      }
    }
    *tasks = MakeCollection<RegisteredTask>(
        state_, std::move(items),
        [](std::shared_ptr<State> state, const std::pair<FakeTask, Text>& item,
           std::unique_ptr<RegisteredTask>* out) {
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
      FolderNode* folder = state_->FindTask(node_, path, &index);
      if (folder == nullptr) return hresult::kFileNotFound;
      found = folder->tasks[index];
      foundPath = (folder == &state_->root ? Text() : folder->path) + u"\\" + found.name;
    }
    *task = std::make_unique<FakeRegisteredTask>(state_, std::move(found), std::move(foundPath));
    return hresult::kOk;
  }
  int32_t DeleteTask(const Text& name, int32_t /*flags*/) override {
    std::lock_guard lock(state_->mutex);
    if (uint32_t failure = state_->Injected(Call::DeleteTask)) return static_cast<int32_t>(failure);
    size_t index = 0;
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

 private:
  FolderNode* node_;  // owned by the tree, which lives as long as the state
};

class FakeService final : public TaskService, Counted {
 public:
  explicit FakeService(std::shared_ptr<State> state) : Counted(std::move(state)) {}

  int32_t Connect() override {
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
      if (!connected_) return kNotConnected;
      if (!hresult::Succeeded(state_->getFolderResult)) return state_->getFolderResult;
      node = state_->Find(path, false);
    }
    if (node == nullptr) return kFolderNotFound;
    *folder = std::make_unique<FakeFolder>(state_, node);
    return hresult::kOk;
  }

 private:
  bool connected_ = false;
};

}  // namespace

FakeTaskScheduler::FakeTaskScheduler() : state_(std::make_shared<State>()) {}
FakeTaskScheduler::~FakeTaskScheduler() = default;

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
  return state_->Find(path, true)->path;
}

void FakeTaskScheduler::AddTask(const std::u16string& folderPath, FakeTask task) {
  std::lock_guard lock(state_->mutex);
  state_->Find(folderPath, true)->tasks.push_back(std::move(task));
}

void FakeTaskScheduler::SetTaskCountResult(const std::u16string& folderPath, int32_t result) {
  std::lock_guard lock(state_->mutex);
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
  state_->counts = counts;
}

bool FakeTaskScheduler::TaskOf(const std::u16string& path, FakeTask* task) const {
  std::lock_guard lock(state_->mutex);
  size_t index = 0;
  FolderNode* folder = state_->FindTask(&state_->root, path, &index);
  if (folder == nullptr) return false;
  *task = folder->tasks[index];
  return true;
}

}  // namespace wisp::platform::fake
