// The user's and the common Startup folder: every file becomes one entry, shortcuts resolved
// to the program they start.
#pragma once

#include <vector>

#include "model/entry.h"
#include "model/offline_target.h"
#include "model/path_variables.h"

namespace wisp {

// What a shortcut file holds, as stored: the target unexpanded (or, for a shell item without
// a file-system path, its parsing name), the arguments and the working folder.
struct ShortcutTexts {
  Text target;
  Text arguments;
  Text workingDirectory;
};

// Loads the shortcut at `path`. False when it cannot be loaded, for a path that names a device
// or opens as anything but a disk file, and for a file that cannot be read or whose layout is
// broken (CheckShortcutStructure; `*damage`, when given, then says what is broken, and is
// empty otherwise): none of these is handed to the loader. True otherwise, even when it names
// no target (`target` is then empty). The calling thread must be in a COM apartment.
[[nodiscard]] bool ResolveShortcut(const Text& path, ShortcutTexts* texts,
                                   Text* damage = nullptr);

// Fills command, programPath, arguments, targetPath and workingDirectory of a Startup-folder
// entry from the file at its location. A .lnk file that is no disk file is not loaded: like
// any other file it stands for itself, and the check then finds it missing. A .lnk file whose
// layout is broken is not loaded either: it is a shortcut that could not be loaded (its command
// is its path, it has no target), and `*damage`, when given, says what is broken.
void ResolveStartupFile(StartupEntry& entry, const PathVariables& vars, Text* damage = nullptr);

// Lists `folder` into `list`: every file except desktop.ini, hidden and system files included.
// An empty or missing folder adds nothing; any other listing failure adds one error text, and
// so does each damaged shortcut ("User Startup folder: Tool.lnk: damaged shortcut, not loaded
// (...)"), which is listed all the same.
void ReadStartupFolder(TextView folder, EntrySource source, TextView userName,
                       const PathVariables& vars, EntryList& list);

// One Startup folder to read, with what its entries are read under.
struct StartupFolderPlace {
  Text folder;  // empty when the system could not say where it is
  EntrySource source = EntrySource::UserStartupFolder;
  Text userName;
  PathVariables vars;
};

// The running system's folders: the user's (FOLDERID_Startup), then the common one
// (FOLDERID_CommonStartup).
std::vector<StartupFolderPlace> RunningStartupFolders();

// Another user's Startup folder on the running system, below that user's profile.
StartupFolderPlace OtherUserStartupFolder(const OfflineUser& user);
// An offline user's Startup folder below its profile, whether or not its hive loaded.
StartupFolderPlace OfflineUserStartupFolder(const OfflineTarget& target, const OfflineUser& user);
// The offline installation's common Startup folder below its ProgramData.
StartupFolderPlace OfflineCommonStartupFolder(const OfflineTarget& target);

void ReadStartupFolder(const StartupFolderPlace& place, EntryList& list);

}  // namespace wisp
