// The words that the logic, the interfaces and the backends share: the Win32 error codes, file
// attributes, drive and file types, registry value types, flags, rights and limits, the
// predefined registry keys, GUIDs and the known-folder ids. Values only: no interface.
#pragma once

#include <cstdint>

namespace wisp::platform {

// Win32 error codes that the logic and the backends name.
namespace error {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kInvalidData = 13;  // ERROR_INVALID_DATA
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
inline constexpr uint32_t kTemporary = 0x100;  // kept in memory if it can be: a scratch file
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

}  // namespace wisp::platform
