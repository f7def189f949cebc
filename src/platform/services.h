// The system as the logic sees it: the set of backends in use and the accessors that reach
// them. Each interface mirrors the Win32 calls it stands for: the same arguments, the same
// capacity rules and the same error codes, so that the logic written against it behaves the same
// over the Win32 backend and over the in-memory fake. Each lives in a header of its own; this one
// only names them, so that a change to one interface recompiles only what calls it.
//
// Text crosses these interfaces as UTF-16 (char16_t). Input strings are passed as
// std::u16string so that the Win32 backend can hand their NUL-terminated buffers straight to
// the system. Every method may be called from several threads at once.
#pragma once

#include <cstdint>

namespace wisp::platform {

// The backends, each in its own header.
class TextServices;     // platform/text_services.h: case rules and ordinal comparison
class Environment;      // platform/environment.h: environment variables, the user, the clock
class FileSystem;       // platform/file_system.h: files, folders and drives
class SystemMessages;   // platform/system_messages.h: message texts and local times
class Shell;            // platform/shell.h: the known folders
class Registry;         // platform/registry.h: the registry's reads
class FolderListing;    // platform/folder_listing.h: FindFirstFileExW and its kin
class ShellLinks;       // platform/shell_links.h: IShellLinkW with IPersistFile
class ServiceManager;   // platform/service_manager.h: the service control manager
class IndirectStrings;  // platform/indirect_strings.h: the indirect-string loader
class TaskScheduler;    // platform/task_scheduler.h: Task Scheduler 2.0
class XmlDocuments;     // platform/xml_documents.h: MSXML 6 DOM documents
class Threading;        // platform/threading.h: threads, events, apartments, posted messages
class Trust;            // platform/trust.h: WinVerifyTrust and catalog administration
class HiveLoading;      // platform/hive_loading.h: private hive loading (ntdll)
// The writes and launches of the change flows.
class RegistryWrites;  // platform/registry_writes.h: create keys, exact values, set and delete
class FileHandles;     // platform/file_handles.h: CreateFileW and its handle, delete, attributes
class Clipboard;       // platform/clipboard.h: Unicode text on the clipboard
class Processes;       // platform/processes.h: ShellExecuteW/ExW and the executable's path
// The desktop of the change commands.
class DesktopShell;     // platform/desktop_shell.h: file dialog, Explorer, drops, windows, keys

// The set of backends in use. The product installs the Win32 set at start-up; tests install
// a fake. Installing is not synchronised with calls: it happens before any other thread runs.
struct Services {
  TextServices* text = nullptr;
  Environment* environment = nullptr;
  FileSystem* files = nullptr;
  SystemMessages* messages = nullptr;
  Shell* shell = nullptr;
  Registry* registry = nullptr;
  FolderListing* folders = nullptr;
  ShellLinks* shellLinks = nullptr;
  ServiceManager* serviceManager = nullptr;
  IndirectStrings* indirectStrings = nullptr;
  TaskScheduler* taskScheduler = nullptr;
  XmlDocuments* xml = nullptr;
  Threading* threading = nullptr;
  Trust* trust = nullptr;
  HiveLoading* hiveLoading = nullptr;
  // The writes and launches of the change flows.
  RegistryWrites* registryWrites = nullptr;
  FileHandles* fileHandles = nullptr;
  Clipboard* clipboard = nullptr;
  Processes* processes = nullptr;
  // The desktop of the change commands.
  DesktopShell* desktopShell = nullptr;
};

void Install(const Services& services);
const Services& Current();
// Counts Install calls, so that values computed once from a backend can tell a swapped one.
uint64_t InstallGeneration();

// Layers that one thread puts over the installed file system and environment for a while
// (a read's memo, platform/read_memo.h). Only that thread sees them, so a layer needs no lock
// and two threads that read at the same time never share one. Null: no layer.
struct ThreadLayers {
  FileSystem* files = nullptr;
  Environment* environment = nullptr;
};
// The calling thread's layers; set and restored by whoever installs one.
ThreadLayers& CurrentThreadLayers();

inline TextServices& Text() { return *Current().text; }
// The environment and the file system as the calling thread sees them: its layer, else the
// installed backend.
Environment& Env();
FileSystem& Files();
inline SystemMessages& Messages() { return *Current().messages; }
inline Shell& ShellFolders() { return *Current().shell; }
inline Registry& Reg() { return *Current().registry; }

}  // namespace wisp::platform
