// The system as the logic sees it. Each interface mirrors the Win32 calls it stands for:
// the same arguments, the same capacity rules and the same error codes, so that the logic
// written against it behaves the same over the Win32 backend and over the in-memory fake.
//
// Text crosses these interfaces as UTF-16 (char16_t). Input strings are passed as
// std::u16string so that the Win32 backend can hand their NUL-terminated buffers straight to
// the system. Every method may be called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/owner.h"

namespace wisp::platform {

// Win32 error codes that the logic and the backends name.
namespace error {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kSharingViolation = 32;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kOpenFailed = 110;  // ERROR_OPEN_FAILED
inline constexpr uint32_t kInsufficientBuffer = 122;
inline constexpr uint32_t kInvalidName = 123;
inline constexpr uint32_t kMoreData = 234;
inline constexpr uint32_t kNoMoreItems = 259;
inline constexpr uint32_t kMessageNotFound = 317;  // ERROR_MR_MID_NOT_FOUND
inline constexpr uint32_t kTimeout = 1460;  // ERROR_TIMEOUT: a call that did not answer in time
inline constexpr uint32_t kUnsupportedType = 1630;
// Those of the writes and launches.
inline constexpr uint32_t kWriteFault = 29;      // ERROR_WRITE_FAULT
inline constexpr uint32_t kReadFault = 30;       // ERROR_READ_FAULT
inline constexpr uint32_t kNotSupported = 50;    // ERROR_NOT_SUPPORTED
inline constexpr uint32_t kFileExists = 80;      // ERROR_FILE_EXISTS
inline constexpr uint32_t kAlreadyExists = 183;  // ERROR_ALREADY_EXISTS
inline constexpr uint32_t kFileTooLarge = 223;   // ERROR_FILE_TOO_LARGE
inline constexpr uint32_t kKeyDeleted = 1018;    // ERROR_KEY_DELETED
inline constexpr uint32_t kCancelled = 1223;     // ERROR_CANCELLED
}  // namespace error

// File attributes (FILE_ATTRIBUTE_*).
namespace attribute {
inline constexpr uint32_t kReadOnly = 0x1;
inline constexpr uint32_t kHidden = 0x2;
inline constexpr uint32_t kSystem = 0x4;
inline constexpr uint32_t kDirectory = 0x10;
inline constexpr uint32_t kArchive = 0x20;
inline constexpr uint32_t kNormal = 0x80;
inline constexpr uint32_t kReparsePoint = 0x400;
inline constexpr uint32_t kInvalid = 0xFFFFFFFF;
}  // namespace attribute

// GetDriveTypeW results.
enum class DriveType : uint32_t {
  Unknown = 0,
  NoRootDirectory = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

// GetFileType results (FILE_TYPE_*): what an open handle leads to.
enum class FileType : uint32_t {
  Unknown = 0,
  Disk = 1,    // a file on a volume
  Char = 2,    // a character device: a console, NUL, a serial or printer port
  Pipe = 3,    // a pipe or a socket
  Remote = 0x8000,
};

// Registry value types (REG_*).
namespace reg_type {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kString = 1;
inline constexpr uint32_t kExpandString = 2;
inline constexpr uint32_t kBinary = 3;
inline constexpr uint32_t kDword = 4;
inline constexpr uint32_t kMultiString = 7;
inline constexpr uint32_t kQword = 11;
}  // namespace reg_type

// RegGetValueW flags (RRF_*).
namespace reg_flag {
inline constexpr uint32_t kTypeString = 0x2;        // RRF_RT_REG_SZ
inline constexpr uint32_t kTypeExpandString = 0x4;  // RRF_RT_REG_EXPAND_SZ
inline constexpr uint32_t kTypeBinary = 0x8;        // RRF_RT_REG_BINARY
inline constexpr uint32_t kTypeDword = 0x10;        // RRF_RT_REG_DWORD
inline constexpr uint32_t kTypeMultiString = 0x20;  // RRF_RT_REG_MULTI_SZ
inline constexpr uint32_t kTypeQword = 0x40;        // RRF_RT_REG_QWORD
inline constexpr uint32_t kTypeAny = 0xFFFF;        // RRF_RT_ANY
inline constexpr uint32_t kNoExpand = 0x10000000;   // RRF_NOEXPAND
}  // namespace reg_flag

// Registry access rights (KEY_*). The 64-bit view is always added by the Win32 backend.
namespace key_access {
inline constexpr uint32_t kQueryValue = 0x1;
inline constexpr uint32_t kEnumerateSubKeys = 0x8;
inline constexpr uint32_t kRead = 0x20019;
inline constexpr uint32_t kWow64_64Key = 0x100;
}  // namespace key_access

// Registry name limits: a value name has at most 16383 characters, a key name 255.
inline constexpr uint32_t kMaxValueNameChars = 16383;
inline constexpr uint32_t kMaxKeyNameChars = 255;

// A registry key: one of the predefined roots, or a key opened through Registry (later
// readers). The value is opaque to the logic; zero means "no key".
struct RegistryKey {
  uintptr_t value = 0;
  friend bool operator==(RegistryKey, RegistryKey) = default;
  explicit operator bool() const { return value != 0; }
};
inline constexpr RegistryKey kCurrentUser{0x80000001u};   // HKEY_CURRENT_USER
inline constexpr RegistryKey kLocalMachine{0x80000002u};  // HKEY_LOCAL_MACHINE
inline constexpr RegistryKey kUsers{0x80000003u};         // HKEY_USERS

// A GUID, laid out as the system lays it out.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
};

// Known folder identifiers (FOLDERID_*).
namespace known_folder {
extern const Guid kStartup;
extern const Guid kCommonStartup;
extern const Guid kProgramFiles;
extern const Guid kProgramFilesX86;
extern const Guid kWindows;
extern const Guid kSystem;
extern const Guid kRoamingAppData;
extern const Guid kLocalAppData;
extern const Guid kProgramData;
}  // namespace known_folder

inline constexpr uint32_t kKnownFolderDontVerify = 0x4000;  // KF_FLAG_DONT_VERIFY

// Case and comparison of text (CharLowerBuffW, CompareStringOrdinal).
class TextServices {
 public:
  virtual ~TextServices() = default;
  // CharLowerBuffW: lower-cases `length` code units in place.
  virtual void LowerCase(char16_t* text, size_t length) = 0;
  // CompareStringOrdinal with ignore case: -1, 0 or 1 (CSTR_LESS_THAN, _EQUAL, _GREATER_THAN less 2).
  [[nodiscard]] virtual int CompareOrdinalIgnoreCase(std::u16string_view a,
                                                     std::u16string_view b) = 0;
};

// The process environment (ExpandEnvironmentStringsW).
class Environment {
 public:
  virtual ~Environment() = default;
  // ExpandEnvironmentStringsW: returns the characters the expansion needs, its NUL included,
  // or 0 on failure. The result is written only when `capacity` holds all of it.
  [[nodiscard]] virtual uint32_t ExpandEnvironmentStrings(const std::u16string& text,
                                                          char16_t* buffer, uint32_t capacity) = 0;

  // --- The variables and the user of the change commands ---
  // GetEnvironmentVariableW: the length without NUL when the value fits `capacity` (then
  // written with its NUL), else the size needed with its NUL; 0 for a missing variable (and
  // for an empty one).
  [[nodiscard]] virtual uint32_t GetVariable(const std::u16string& name, char16_t* buffer,
                                             uint32_t capacity) = 0;
  // GetUserNameW: true with the name and `*chars` its length with the NUL; false (error 122
  // with `*chars` the size needed, or another failure) otherwise.
  [[nodiscard]] virtual bool GetUserName(char16_t* buffer, uint32_t* chars) = 0;
  // The process token's user (GetTokenInformation TokenUser) as text (ConvertSidToStringSidW):
  // "S-1-5-21-...". False when it cannot be read.
  [[nodiscard]] virtual bool GetUserSid(std::u16string* sid) {
    (void)sid;
    return false;
  }
  // GetComputerNameExW(ComputerNameDnsHostname): the machine's host name; false when it
  // cannot be read.
  [[nodiscard]] virtual bool GetHostName(std::u16string* name) {
    (void)name;
    return false;
  }
  // GetSystemTimeAsFileTime: now, as a FILETIME (UTC).
  [[nodiscard]] virtual uint64_t CurrentFileTime() { return 0; }
};

// A file's bytes mapped into memory read-only, and the file held open so that nobody writes
// it while the view lives. Unmapped and closed when destroyed.
class FileView {
 public:
  virtual ~FileView() = default;
  virtual const uint8_t* data() const = 0;  // null for an empty file
  virtual size_t size() const = 0;
};

// Files, folders and drives.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // GetFileAttributesW: error::kSuccess with `*attributes` set, or the error code
  // (GetLastError) with `*attributes` = attribute::kInvalid.
  [[nodiscard]] virtual uint32_t GetFileAttributes(const std::u16string& path,
                                                   uint32_t* attributes) = 0;
  // SearchPathW. `searchPath` null: the system's default search order; `extension` null: none.
  // Returns as SearchPathW does: the length without NUL when the result fits `capacity`,
  // else the size needed with its NUL; 0 when nothing was found.
  [[nodiscard]] virtual uint32_t SearchPath(const std::u16string* searchPath,
                                            const std::u16string& name,
                                            const std::u16string* extension, char16_t* buffer,
                                            uint32_t capacity) = 0;
  // GetFullPathNameW: error::kSuccess with `*full` the full path (relative, root-relative and
  // drive-relative paths made absolute against the current folders, . and .. applied, '/' read
  // as '\'), or the error code (GetLastError) with `*full` untouched.
  [[nodiscard]] virtual uint32_t GetFullPathName(const std::u16string& path,
                                                 std::u16string* full) = 0;
  // GetDriveTypeW of a root such as C:\ .
  [[nodiscard]] virtual DriveType GetDriveType(const std::u16string& root) = 0;
  // GetSystemDirectoryW / GetSystemWindowsDirectoryW: the length without NUL when it fits
  // `capacity`, else the size needed with its NUL; 0 on failure.
  [[nodiscard]] virtual uint32_t GetSystemDirectory(char16_t* buffer, uint32_t capacity) = 0;
  [[nodiscard]] virtual uint32_t GetSystemWindowsDirectory(char16_t* buffer, uint32_t capacity) = 0;
  // CreateFileW(path, GENERIC_READ, share read/write/delete, OPEN_EXISTING) and ReadFile until
  // `maxBytes` are read or the file ends: error::kSuccess with the bytes read in `*bytes` (at
  // most `maxBytes`; ask for one more than the limit to tell an over-long file), or the error
  // code (GetLastError) with `*bytes` empty. A folder gives error::kAccessDenied. What opens
  // as anything but a disk file (GetFileType, a device or a pipe, whose read could wait for
  // ever) is closed unread with error::kOpenFailed.
  [[nodiscard]] virtual uint32_t ReadFileBytes(const std::u16string& path, uint32_t maxBytes,
                                               std::vector<uint8_t>* bytes) = 0;
  // CreateFileW as ReadFileBytes opens, GetFileType of the handle, CloseHandle; nothing is
  // read. error::kSuccess with `*type`, or the error code of the open with `*type` untouched.
  [[nodiscard]] virtual uint32_t GetFileType(const std::u16string& path, FileType* type) = 0;
  // CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), CreateFileMappingW
  // (PAGE_READONLY) and MapViewOfFile(FILE_MAP_READ) of the whole file: error::kSuccess with
  // `*view`, or the error code (GetLastError) with `*view` empty. As it shares the file with
  // readers only, a file that another program has open for writing gives error 32
  // (ERROR_SHARING_VIOLATION), and nobody can open it for writing while the view lives. A
  // folder gives error::kAccessDenied; an empty file gives an empty view (the system maps none).
  [[nodiscard]] virtual uint32_t MapFileReadOnly(const std::u16string& path,
                                                 std::unique_ptr<FileView>* view) = 0;
  // The names of the items in `folder` (a path without a trailing separator), as a listing of
  // folder\* gives them, without "." and "..": error::kSuccess with `*names`, or the listing's
  // error (error::kPathNotFound, error::kAccessDenied, ...) with `*names` empty. A folder of
  // more than `limit` items gives error::kMoreData with `*names` empty. The backends list with
  // their folder listing (ListFolderNamesOf in folder_listing.h).
  [[nodiscard]] virtual uint32_t ListFolderNames(const std::u16string& folder, size_t limit,
                                                 std::vector<std::u16string>* names) = 0;

  // --- Folders the change commands make ---
  // CreateDirectoryW(path, null): error::kSuccess, or the error code (183 when a file or folder
  // of that name exists, error::kPathNotFound when the parent does not).
  [[nodiscard]] virtual uint32_t CreateFolder(const std::u16string& path) = 0;
};

// System message texts (FormatMessageW), and the local form of a time.
class SystemMessages {
 public:
  virtual ~SystemMessages() = default;
  // FormatMessageW with FROM_SYSTEM | IGNORE_INSERTS | ALLOCATE_BUFFER in `languageId`.
  // Returns the number of characters stored in `*text` (0 when there is no message; `*text`
  // is then empty). The system's buffer is freed by the backend.
  [[nodiscard]] virtual uint32_t FormatSystemMessage(uint32_t code, uint32_t languageId,
                                                     std::u16string* text) = 0;
  // The local wall-clock time of a UTC FILETIME, for the texts that show a time:
  // FileTimeToSystemTime, SystemTimeToTzSpecificLocalTime (the current time zone, with the
  // daylight rule of that date) and SystemTimeToFileTime. False, with `*local` untouched, when
  // a call fails (a time past the year 30827).
  [[nodiscard]] virtual bool LocalFileTime(uint64_t utc, uint64_t* local) = 0;
};

// The shell's known folders (SHGetKnownFolderPath).
class Shell {
 public:
  virtual ~Shell() = default;
  // SHGetKnownFolderPath(id, flags, no token): S_OK (0) with `*path`, or a failing HRESULT
  // with `*path` empty. The system's string is freed by the backend.
  [[nodiscard]] virtual int32_t GetKnownFolderPath(const Guid& id, uint32_t flags,
                                                   std::u16string* path) = 0;
};

// The registry, always in its 64-bit view.
class Registry {
 public:
  virtual ~Registry() = default;
  // RegGetValueW(key, subKey, valueName, flags, type, data, dataBytes). `subKey` empty: the key
  // itself; `valueName` empty: the unnamed value. `*dataBytes` holds the capacity on entry and
  // the size stored (or needed, with error::kMoreData) on return. `type` may be null.
  [[nodiscard]] virtual uint32_t GetValue(RegistryKey key, const std::u16string& subKey,
                                          const std::u16string& valueName, uint32_t flags,
                                          uint32_t* type, void* data, uint32_t* dataBytes) = 0;
  // RegOpenKeyExW(key, subKey, 0, access, &result) in the 64-bit view. `*result` is set only
  // on success and must be closed with CloseKey.
  [[nodiscard]] virtual uint32_t OpenKey(RegistryKey key, const std::u16string& subKey,
                                         uint32_t access, RegistryKey* result) = 0;
  // RegEnumValueW(key, index, name, nameChars, null, type, data, dataBytes). `*nameChars` holds
  // the name capacity with its NUL on entry and the name's length without NUL on success.
  // `*dataBytes` holds the data capacity on entry and the data's size on return (also with
  // error::kMoreData). Data is returned as stored: no terminator is added. Past the last value:
  // error::kNoMoreItems. `type` and `data` may be null.
  [[nodiscard]] virtual uint32_t EnumValue(RegistryKey key, uint32_t index, char16_t* name,
                                           uint32_t* nameChars, uint32_t* type, uint8_t* data,
                                           uint32_t* dataBytes) = 0;
  // RegEnumKeyExW(key, index, name, nameChars, ...): the same name rules as EnumValue.
  [[nodiscard]] virtual uint32_t EnumKey(RegistryKey key, uint32_t index, char16_t* name,
                                         uint32_t* nameChars) = 0;
  // RegCloseKey.
  [[nodiscard]] virtual uint32_t CloseKey(RegistryKey key) = 0;
  // RegQueryInfoKeyW's last-write time of an open key (a FILETIME, UTC). A registry that keeps
  // none answers error::kNotSupported.
  [[nodiscard]] virtual uint32_t QueryKeyLastWriteTime(RegistryKey key, uint64_t* fileTime) {
    (void)key;
    (void)fileTime;
    return error::kNotSupported;
  }
};

// Interfaces declared in their own headers.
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

// Closes a key opened through Reg().OpenKey, or a loaded hive's root, through the registry that
// is installed when the owner lets go of it. A key that fails to close leaves its holder nothing
// to do, so the result is not looked at.
inline void CloseRegistryKey(RegistryKey key) { (void)Reg().CloseKey(key); }
using UniqueRegistryKey = Owner<RegistryKey, CloseRegistryKey>;

}  // namespace wisp::platform
