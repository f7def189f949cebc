#include "startup/scheduled_tasks.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "analysis/command_line.h"
#include "analysis/entry_check.h"
#include "analysis/path_expansion.h"
#include "platform/file_system.h"
#include "platform/folder_listing.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"
#include "platform/xml_documents.h"
#include "startup/services_source.h"
#include "startup/task_file_guard.h"
#include "util/path_forms.h"

namespace wisp {

namespace {

using platform::RegisteredTask;
using platform::TaskAction;
using platform::TaskCollection;
using platform::TaskDefinition;
using platform::TaskFolder;
using platform::TaskService;
using platform::TaskTrigger;
namespace hresult = platform::hresult;

// Class registration values are read into this many bytes; longer values count as missing.
constexpr uint32_t kClassValueBytes = 2048;
// Task files are a few kilobytes, but Windows runs a padded one too: files up to this size are
// read, and a larger one is reported rather than left out.
constexpr uint32_t kMaxTaskFileBytes = 16 * 1024 * 1024;

constexpr char16_t kStartupTriggerQuery[] =
    u"/t:Task/t:Triggers/t:LogonTrigger | /t:Task/t:Triggers/t:BootTrigger";

// The action data that a task's definition or file yields.
struct ActionData {
  Text path;
  Text arguments;
  Text workingDirectory;
  Text classId;
};

[[nodiscard]] int32_t CreateConnectedService(std::unique_ptr<TaskService>* service) {
  platform::TaskScheduler* scheduler = platform::Current().taskScheduler;
  if (scheduler == nullptr) return hresult::kClassNotRegistered;
  std::unique_ptr<TaskService> created;
  int32_t result = scheduler->CreateService(&created);
  if (!hresult::Succeeded(result)) return result;
  if (!created) return hresult::kPointer;
  result = created->Connect();
  if (!hresult::Succeeded(result)) return result;
  *service = std::move(created);
  return hresult::kOk;
}

// --- Running system ---

bool HasStartupTrigger(TaskDefinition& definition) {
  std::unique_ptr<TaskCollection<TaskTrigger>> triggers;
  if (!hresult::Succeeded(definition.GetTriggers(&triggers)) || !triggers) return false;
  int32_t count = 0;
  if (!hresult::Succeeded(triggers->GetCount(&count))) return false;
  for (int32_t index = 1; index <= count; ++index) {
    std::unique_ptr<TaskTrigger> trigger;
    if (!hresult::Succeeded(triggers->GetItem(index, &trigger)) || !trigger) continue;
    int32_t type = -1;
    if (!hresult::Succeeded(trigger->GetType(&type))) continue;
    if (type == platform::task_trigger::kBoot || type == platform::task_trigger::kLogon)
      return true;
  }
  return false;
}

// The first program action wins; a COM handler before it only supplies the class identifier.
ActionData ReadActions(TaskDefinition& definition) {
  ActionData data;
  std::unique_ptr<TaskCollection<TaskAction>> actions;
  if (!hresult::Succeeded(definition.GetActions(&actions)) || !actions) return data;
  int32_t count = 0;
  if (!hresult::Succeeded(actions->GetCount(&count))) return data;
  for (int32_t index = 1; index <= count; ++index) {
    std::unique_ptr<TaskAction> action;
    if (!hresult::Succeeded(actions->GetItem(index, &action)) || !action) continue;
    int32_t type = -1;
    if (!hresult::Succeeded(action->GetType(&type))) continue;
    if (type == platform::task_action::kExec) {
      (void)action->GetPath(&data.path);
      (void)action->GetArguments(&data.arguments);
      (void)action->GetWorkingDirectory(&data.workingDirectory);
      break;
    }
    if (type == platform::task_action::kComHandler && data.classId.empty())
      (void)action->GetClassId(&data.classId);
  }
  return data;
}

class OnlineWalk {
 public:
  explicit OnlineWalk(EntryList& list) : list_(list) {}

  void Walk(TaskFolder& folder, int depth) {
    std::unique_ptr<TaskCollection<RegisteredTask>> tasks;
    int32_t result = folder.GetTasks(platform::kTaskEnumHidden, &tasks);
    if (hresult::Succeeded(result) && !tasks) result = hresult::kPointer;
    if (result == hresult::kAccessDenied) {
      ++unreadable_;
    } else if (!hresult::Succeeded(result)) {
      if (depth == 0) rootFailure_ = result;
    } else {
      int32_t count = 0;
      if (const int32_t counted = tasks->GetCount(&count); !hresult::Succeeded(counted)) {
        if (depth == 0 && counted != hresult::kAccessDenied) rootFailure_ = counted;
        count = 0;
      }
      for (int32_t index = 1; index <= count; ++index) {
        std::unique_ptr<RegisteredTask> task;
        if (hresult::Succeeded(tasks->GetItem(index, &task)) && task) ReadTask(*task);
      }
    }
    if (depth > kTaskFolderDepthLimit) return;
    std::unique_ptr<TaskCollection<TaskFolder>> folders;
    if (!hresult::Succeeded(folder.GetFolders(&folders)) || !folders) return;
    int32_t count = 0;
    if (!hresult::Succeeded(folders->GetCount(&count))) return;
    for (int32_t index = 1; index <= count; ++index) {
      std::unique_ptr<TaskFolder> child;
      if (hresult::Succeeded(folders->GetItem(index, &child)) && child) Walk(*child, depth + 1);
    }
  }

  int unreadable() const { return unreadable_; }
  // Why the tasks of the root folder could not be listed or counted, other than a denial: the
  // whole source is then unread, which is said once. 0 when they were.
  int32_t rootFailure() const { return rootFailure_; }

 private:
  void ReadTask(RegisteredTask& task) {
    EntryPtr entry = CreateEntry(EntrySource::TaskScheduler);
    (void)task.GetName(&entry->name);
    (void)task.GetPath(&entry->location);
    bool enabled = true;
    (void)task.GetEnabled(&enabled);
    entry->enabled = enabled ? 1 : 0;

    std::unique_ptr<TaskDefinition> definition;
    if (!hresult::Succeeded(task.GetDefinition(&definition)) || !definition) {
      ++unreadable_;
      entry->accessDenied = 1;
      entry->command = kTaskAccessDeniedCommand;
      entry->fileState = FileState::NoFile;
      entry->trustStatus = TrustStatus::Unavailable;
      list_.Append(std::move(entry));
      return;
    }
    if (!HasStartupTrigger(*definition)) return;
    const ActionData data = ReadActions(*definition);
    FillTaskCommand(*entry, data.path, data.arguments, data.workingDirectory, data.classId,
                    running_, nullptr);
    list_.Append(std::move(entry));
  }

  EntryList& list_;
  const PathVariables running_;
  int unreadable_ = 0;
  int32_t rootFailure_ = hresult::kOk;
};

// --- Offline installation ---

Text NodeText(platform::XmlDocument& document, const Text& query) {
  std::unique_ptr<platform::XmlNode> node;
  if (document.SelectSingleNode(query, &node) != hresult::kOk || !node) return Text();
  Text text;
  if (!hresult::Succeeded(node->GetText(&text))) return Text();
  return text;
}

// A document set up to read task files safely: synchronous, no validation, nothing external,
// no document type declaration, and the t: prefix bound to the task namespace.
std::unique_ptr<platform::XmlDocument> CreateTaskDocument() {
  platform::XmlDocuments* documents = platform::Current().xml;
  if (documents == nullptr) return nullptr;
  std::unique_ptr<platform::XmlDocument> document;
  if (!hresult::Succeeded(documents->CreateDocument(&document)) || !document) return nullptr;
  if (!hresult::Succeeded(document->SetAsync(false)) ||
      !hresult::Succeeded(document->SetValidateOnParse(false)) ||
      !hresult::Succeeded(document->SetResolveExternals(false)) ||
      !hresult::Succeeded(document->SetProperty(u"ProhibitDTD", true)) ||
      !hresult::Succeeded(document->SetProperty(
          u"SelectionNamespaces", Text(u"xmlns:t='") + kTaskNamespace + u"'")))
    return nullptr;
  return document;
}

class OfflineWalk {
 public:
  OfflineWalk(EntryList& list, const OfflineTarget& target)
      : list_(list), target_(target), vars_(OfflineVariables(target)) {}

  void Walk(const Text& folder, const Text& prefix, int depth) {
    // The listing is closed before anything below it is read, so that at most one search is
    // open at a time however deep the tree.
    std::vector<platform::FoundItem> items;
    {
      platform::FolderListing& listing = platform::Folders();
      platform::UniqueFindHandle find;
      platform::FoundItem item;
      const uint32_t listed = listing.FindFirst(folder + u"\\*", find.put(), &item);
      if (listed != platform::error::kSuccess) {
        // A folder that cannot be read hides every task in it: the listing is not complete,
        // and says so. One that is not there hides nothing.
        if (listed != platform::error::kFileNotFound && listed != platform::error::kPathNotFound)
          list_.AppendError(FolderErrorText(prefix, listed));
        return;
      }
      do {
        if (item.name != u"." && item.name != u"..") items.push_back(item);
      } while (listing.FindNext(find.get(), &item) == platform::error::kSuccess);
    }
    for (const platform::FoundItem& found : items) {
      const Text path = folder + u"\\" + found.name;
      const Text relative = prefix + u"\\" + found.name;
      if ((found.attributes & platform::attribute::kDirectory) == 0) {
        ReadTaskFile(path, relative, found.size);
      } else if (depth < kTaskFolderDepthLimit &&
                 (found.attributes & platform::attribute::kReparsePoint) == 0) {
        Walk(path, relative, depth + 1);
      }
    }
  }

 private:
  void ReadTaskFile(const Text& path, const Text& relative, uint64_t listedSize) {
    // A device in the folder (a file named CON) is no task Windows could run, and opening it
    // could wait for ever.
    if (IsDevicePath(path)) return;
    if (listedSize > kMaxTaskFileBytes) {
      ReportTooLarge(relative, listedSize);
      return;
    }
    // The guard looks at the bytes first: an XML reader that does not enforce ProhibitDTD
    // must never see a document type declaration.
    std::vector<uint8_t> bytes;
    if (platform::Files().ReadFileBytes(path, kMaxTaskFileBytes + 1, &bytes) !=
        platform::error::kSuccess)
      return;
    if (bytes.size() > kMaxTaskFileBytes) {
      ReportTooLarge(relative, std::max<uint64_t>(listedSize, bytes.size()));  // it grew
      return;
    }
    if (HasDocumentTypeDeclaration(bytes)) return;
    std::unique_ptr<platform::XmlDocument> document = CreateTaskDocument();
    if (!document) return;
    bool loaded = false;
    // The XML reader opens paths as a web address: it is given the drive or share form of a
    // \\?\ path, which names the same file.
    if (!hresult::Succeeded(document->Load(OrdinaryForm(path), &loaded)) || !loaded) return;
    std::unique_ptr<platform::XmlNode> trigger;
    if (document->SelectSingleNode(kStartupTriggerQuery, &trigger) != hresult::kOk || !trigger)
      return;

    EntryPtr entry = CreateEntry(EntrySource::TaskScheduler);
    entry->location = relative;
    entry->name = FileNamePart(relative);
    entry->enabled =
        EqualsIgnoreCase(NodeText(*document, u"/t:Task/t:Settings/t:Enabled"), u"false") ? 0 : 1;
    ActionData data;
    data.path = NodeText(*document, u"/t:Task/t:Actions/t:Exec[1]/t:Command");
    data.arguments = NodeText(*document, u"/t:Task/t:Actions/t:Exec[1]/t:Arguments");
    data.workingDirectory = NodeText(*document, u"/t:Task/t:Actions/t:Exec[1]/t:WorkingDirectory");
    if (data.path.empty())
      data.classId = NodeText(*document, u"/t:Task/t:Actions/t:ComHandler[1]/t:ClassId");
    // The task runs as its principal: its paths are that user's, where the user is known.
    const PathVariables vars =
        UserVariables(NodeText(*document, u"/t:Task/t:Principals/t:Principal[1]/t:UserId"));
    FillTaskCommand(*entry, data.path, data.arguments, data.workingDirectory, data.classId, vars,
                    &target_);
    list_.Append(std::move(entry));
  }

  static Text FolderErrorText(const Text& prefix, uint32_t code) {
    const Text folder = prefix.empty() ? Text(u"Tasks folder") : u"Tasks folder " + prefix;
    return folder + kNotReadMark + ErrorText(code);
  }

  // The variables of the user a task runs as: its profile when the installation knows it (by
  // the SID in its profile list, by a profile folder of that name, or as one of the service
  // accounts), else the machine-wide ones.
  PathVariables UserVariables(const Text& userId) const {
    const Text profile = UserProfile(Trim(userId));
    return profile.empty() ? vars_ : OfflineVariables(target_, profile);
  }

  Text UserProfile(const Text& userId) const {
    if (userId.empty()) return Text();
    if (StartsWithIgnoreCase(userId, u"S-1-")) return ProfileOfSid(userId);
    // DOMAIN\name, or a name alone.
    const size_t separator = userId.rfind(u'\\');
    const Text name = separator == Text::npos ? userId : userId.substr(separator + 1);
    for (const OfflineUser& user : target_.users) {
      if (EqualsIgnoreCase(user.name, name)) return user.profileFolder;
    }
    constexpr struct {
      TextView name;
      TextView sid;
    } kServiceAccounts[] = {
        {u"SYSTEM", u"S-1-5-18"},
        {u"LOCAL SERVICE", u"S-1-5-19"},
        {u"LocalService", u"S-1-5-19"},
        {u"NETWORK SERVICE", u"S-1-5-20"},
        {u"NetworkService", u"S-1-5-20"},
    };
    for (const auto& account : kServiceAccounts) {
      if (EqualsIgnoreCase(name, account.name)) return ProfileOfSid(Text(account.sid));
    }
    return Text();
  }

  // The profile folder that the installation's profile list gives the SID, moved into the
  // installation; empty when it has none there.
  Text ProfileOfSid(const Text& sid) const {
    if (!target_.softwareHive || sid.find(u'\\') != Text::npos) return Text();
    const Text stored = ReadRegistryString(
        target_.softwareHive.get(), u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid,
        u"ProfileImagePath");
    if (stored.empty()) return Text();
    Text profile = MapOfflinePath(ExpandPathVariables(Trim(stored), vars_), vars_);
    while (profile.size() > 3 && IsSeparator(profile.back())) profile.pop_back();
    if (!IsAbsolutePath(profile) || IsOutsideInstallation(profile, vars_)) return Text();
    return profile;
  }

  // A file that may be a task Windows runs, but too large to be looked at here.
  void ReportTooLarge(const Text& relative, uint64_t bytes) {
    list_.AppendError(u"Task file " + relative + u": too large to read (" +
                      Ascii(std::to_string(bytes)) + u" bytes)");
  }

  EntryList& list_;
  const OfflineTarget& target_;
  const PathVariables vars_;
};

// --- Class registrations ---

// A REG_SZ or REG_EXPAND_SZ value, unexpanded and trimmed; empty when it is missing, of
// another type, or longer than kClassValueBytes.
Text ReadShortString(platform::RegistryKey key, const Text& subKey, const Text& valueName) {
  if (!key) return Text();
  return Trim(ReadRegistryString(key, subKey, valueName, kClassValueBytes));
}

// A value of the class registrations: HKLM\Software\Classes online, the SOFTWARE hive's
// Classes offline.
Text ReadClassValue(const OfflineTarget* target, const Text& subKey, const Text& valueName) {
  if (target != nullptr)
    return ReadShortString(target->softwareHive.get(), u"Classes\\" + subKey, valueName);
  return ReadShortString(platform::kLocalMachine, u"Software\\Classes\\" + subKey, valueName);
}

}  // namespace

Text TaskSchedulerErrorText(int32_t result) {
  return SourceErrorText(EntrySource::TaskScheduler, TextView(),
                         ReduceWin32Hresult(static_cast<uint32_t>(result)));
}

void ReadTasks(EntryList& list) {
  std::unique_ptr<TaskService> service;
  int32_t result = CreateConnectedService(&service);
  if (!hresult::Succeeded(result)) {
    list.AppendError(TaskSchedulerErrorText(result));
    return;
  }
  std::unique_ptr<TaskFolder> root;
  result = service->GetFolder(u"\\", &root);
  if (!hresult::Succeeded(result) || !root) {
    list.AppendError(TaskSchedulerErrorText(hresult::Succeeded(result) ? hresult::kPointer : result));
    return;
  }
  OnlineWalk walk(list);
  walk.Walk(*root, 0);
  if (walk.rootFailure() != hresult::kOk) list.AppendError(TaskSchedulerErrorText(walk.rootFailure()));
  if (walk.unreadable() > 0) {
    list.AppendError(FormatText(
        u"Task Scheduler: %d task(s) or folder(s) need administrator rights to read",
        {walk.unreadable()}));
  }
}

void ReadOfflineTasks(EntryList& list, const OfflineTarget& target) {
  OfflineWalk walk(list, target);
  walk.Walk(target.windowsFolder + u"\\System32\\Tasks", Text(), 0);
}

void FillTaskCommand(StartupEntry& entry, const Text& path, const Text& taskArguments,
                     const Text& taskWorkingDirectory, const Text& classId,
                     const PathVariables& vars, const OfflineTarget* offlineTarget) {
  if (!path.empty()) {
    const Text program = Trim(path);
    entry.command = !program.empty() && program.front() == u'"' ? program : Quoted(program);
    if (!taskArguments.empty()) entry.command += u" " + taskArguments;
    entry.workingDirectory = MapOfflinePath(ExpandPathVariables(taskWorkingDirectory, vars), vars);
    CommandTarget target = AnalyzeCommandLine(entry.command, vars);
    entry.programPath = std::move(target.programPath);
    entry.arguments = std::move(target.arguments);
    entry.targetPath = std::move(target.targetPath);
    entry.payload = target.payload;
    if (!entry.workingDirectory.empty() &&
        (entry.targetPath.empty() || entry.targetPath.find(u'\\') == Text::npos)) {
      const Text candidate = entry.workingDirectory + u"\\" + entry.targetPath;
      if (!IsOutsideInstallation(candidate, vars) && IsExistingFile(candidate))
        entry.targetPath = candidate;
    }
  } else if (!classId.empty()) {
    entry.isComHandler = 1;
    entry.command = u"COM handler " + classId;
    entry.targetPath =
        MapOfflinePath(ExpandPathVariables(ResolveComHandler(classId, offlineTarget), vars), vars);
  }
  CheckEntryFile(entry, vars);
}

Text ResolveComHandler(const Text& classId, const OfflineTarget* offlineTarget) {
  const Text classKey = u"CLSID\\" + classId;
  Text server = ReadClassValue(offlineTarget, classKey + u"\\InprocServer32", Text());
  if (server.empty()) {
    const Text local = ReadClassValue(offlineTarget, classKey + u"\\LocalServer32", Text());
    if (!local.empty()) {
      const PathVariables vars =
          offlineTarget != nullptr ? OfflineVariables(*offlineTarget) : PathVariables();
      return AnalyzeCommandLine(local, vars).programPath;
    }
    if (offlineTarget == nullptr) {
      const Text appId = ReadClassValue(nullptr, classKey, u"AppID");
      const Text service =
          appId.empty() ? Text() : ReadClassValue(nullptr, u"AppID\\" + appId, u"LocalService");
      if (!service.empty()) {
        const Text serviceKey = Text(kServicesKeyPrefix) + service;
        const Text dll =
            ReadShortString(platform::kLocalMachine, serviceKey + u"\\Parameters", u"ServiceDll");
        if (!dll.empty()) {
          server = dll;
        } else {
          const Text image = ReadShortString(platform::kLocalMachine, serviceKey, u"ImagePath");
          if (!image.empty())
            return AnalyzeCommandLine(NormalizeImagePath(image), PathVariables()).programPath;
        }
      }
    }
  }
  if (server.size() > 1 && server.front() == u'"') {
    const size_t closing = server.find(u'"', 1);
    server = server.substr(1, closing == Text::npos ? Text::npos : closing - 1);
  }
  return NormalizeImagePath(server);
}

int32_t TaskSchedulerConnection(platform::TaskService** service) {
  // Kept for the rest of the run and never released. A service made by a backend that has
  // since been replaced (tests install one per test) is let go and made again.
  static std::mutex mutex;
  static TaskService* kept = nullptr;
  static uint64_t keptGeneration = 0;
  std::lock_guard lock(mutex);
  const uint64_t generation = platform::InstallGeneration();
  if (kept != nullptr && keptGeneration != generation) {
    delete kept;
    kept = nullptr;
  }
  if (kept == nullptr) {
    std::unique_ptr<TaskService> created;
    const int32_t result = CreateConnectedService(&created);
    if (!hresult::Succeeded(result)) return result;
    kept = created.release();
    keptGeneration = generation;
  }
  *service = kept;
  return hresult::kOk;
}

}  // namespace wisp
