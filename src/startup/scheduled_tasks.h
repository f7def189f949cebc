// The scheduled tasks that start at logon or at boot (source 8). The running system is read
// through the Task Scheduler; an offline installation through its task files, queried with
// the XML DOM. Both run on the background worker, whose thread is in the multithreaded COM
// apartment.
#pragma once

#include <cstdint>

#include "model/entry.h"
#include "model/offline_target.h"
#include "model/path_variables.h"
#include "platform/task_scheduler.h"

namespace wisp {

// The command of a task whose definition the caller may not read.
inline constexpr char16_t kTaskAccessDeniedCommand[] =
    u"(Access denied - restart as administrator to read this task)";
// Folders below the root (online) or below the Tasks folder (offline) whose subfolders are
// still walked.
inline constexpr int kTaskFolderDepthLimit = 32;
// The namespace of the Task Scheduler's task files.
inline constexpr char16_t kTaskNamespace[] = u"http://schemas.microsoft.com/windows/2004/02/mit/task";

// Appends the logon and boot tasks of the running system, the tasks that could not be read,
// and the error texts of a failed connection or of unreadable items.
void ReadTasks(EntryList& list);

// Appends the logon and boot tasks found in the installation's System32\Tasks folder. Files
// that are not well-formed, carry a document type declaration or start otherwise are
// skipped silently; a missing folder adds nothing.
void ReadOfflineTasks(EntryList& list, const OfflineTarget& target);

// Turns the data of one task action into the entry's command, program, arguments, target and
// working folder, then checks the entry's file. `offlineTarget` is null for the running system.
void FillTaskCommand(StartupEntry& entry, const Text& path, const Text& taskArguments,
                     const Text& taskWorkingDirectory, const Text& classId,
                     const PathVariables& vars, const OfflineTarget* offlineTarget);

// The file that serves a COM class, from its class registration; empty when it cannot be
// resolved. `offlineTarget` is null for the running system.
Text ResolveComHandler(const Text& classId, const OfflineTarget* offlineTarget);

// The main thread's connected Task Scheduler service, created on the first call and kept for
// the rest of the run (a backend installed later gets a service of its own). On failure the
// HRESULT is returned, `*service` is untouched, and the next call tries again.
[[nodiscard]] int32_t TaskSchedulerConnection(platform::TaskService** service);

// "Task Scheduler: " and the text of an HRESULT (a Win32-facility HRESULT by its code).
Text TaskSchedulerErrorText(int32_t result);

}  // namespace wisp
