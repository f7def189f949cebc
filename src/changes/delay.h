// Delaying a Run value or a Startup-folder file: the logon task that starts its program a
// while after logon instead, and the flow that moves the entry there. Main thread only.
#pragma once

#include <cstdint>

#include "model/entry.h"
#include "util/text.h"

namespace wisp::changes {

// The name of an entry's delayed task: "Wisp - Delayed - " and the entry's name with every
// character that a task name cannot hold (\ / : * ? " < > | and those below 32) as "_".
Text DelayedTaskName(TextView entryName);

// The account the per-user task runs as: USERNAME (else GetUserNameW), with USERDOMAIN and a
// backslash in front when that is set.
Text CurrentUserText();

// What a delayed task runs: a program with its arguments, in its working folder.
struct DelayedAction {
  Text path;
  Text arguments;
  Text workingDirectory;
};
// The entry's program (programPath, else targetPath), its arguments, and its working folder
// (else the program's folder).
DelayedAction ActionOf(const StartupEntry& entry);

// Where a delayed Startup file that is no shortcut is moved, so that its task can run it:
// "Wisp\Delayed" below the user's local application data for the user's Startup folder, below
// the machine's ProgramData for the common one.
Text DelayedFilesFolder(EntrySource source);
// Moves the entry's file into that folder (made when missing) under its own name, or with
// " (2)", " (3)" ... before its extension when that is taken; `*moved` is where it went. The
// file keeps its bytes, attributes and times; nothing is replaced.
[[nodiscard]] uint32_t MoveIntoDelayedFolder(const StartupEntry& entry, Text* moved);

// Registers, in the root folder, a task that runs the entry's program `delaySeconds` after
// logon: for a machine-wide entry at any user's logon as the Users group, for a per-user
// entry at the current user's logon as that user. S_OK with `*taskPath` ("\" and the name),
// or the HRESULT of the first call that failed; a command without a program gives
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) and nothing is made. Only registered as the last
// step, so a failure leaves no task behind.
[[nodiscard]] int32_t CreateDelayedTask(const StartupEntry& entry, int32_t delaySeconds,
                                        Text* taskPath);
// The same task running `action` instead of the entry's own program.
[[nodiscard]] int32_t CreateDelayedTask(const StartupEntry& entry, const DelayedAction& action,
                                        int32_t delaySeconds, Text* taskPath);

}  // namespace wisp::changes
