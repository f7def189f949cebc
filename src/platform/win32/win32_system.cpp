/*
 * Implements the text, environment, file, message, known-folder and registry interfaces over
 * Win32, and gathers them with the other backends into the one table the program works through.
 * Calls enter through the pointers in that table, have their UTF-16 text cast to wide characters,
 * and go to the system. Results come back as Win32 codes, HRESULTs, lengths or flags, depending on
 * the interface. The backend classes here keep no state between calls; what does persist is in the
 * handles and file views given to callers, which they must release.
 */
#include "platform/win32/win32_system.h"

// The interfaces before <windows.h>, whose macros would rename their methods (plain_names.h).
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/system_messages.h"
#include "platform/text_services.h"
#include "platform/vocabulary.h"

#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/plain_names.h"
#include "platform/win32/wide_text.h"

namespace wisp::platform {

// Defined beside its own backend.
FolderListing& Win32Folders();

namespace {

// GetKnownFolderPath copies one type over the other byte for byte, which needs equal sizes.
static_assert(sizeof(Guid) == sizeof(GUID));

using win32::Utf16;
using win32::Wide;

// The predefined keys are 32-bit values that the system sign-extends to pointer width
// (HKEY_CURRENT_USER is 0xFFFFFFFF80000001 in a 64-bit process); RegistryKey keeps them short.
HKEY ToHkey(RegistryKey key) {
  // Only this range is sign-extended: 0x80000002 becomes 0xFFFFFFFF80000002 in a 64-bit process.
  // Handles of opened keys lie outside it and must pass through unchanged.
  if (key.value >= 0x80000000u && key.value <= 0x800000FFu)
    return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(key.value)));
  return reinterpret_cast<HKEY>(key.value);
}

class Win32Text final : public TextServices {
 public:
  void LowerCase(char16_t* text, size_t length) override {
    // CharLowerBuffW counts in DWORDs; texts longer than that are lowered in pieces.
    while (length > 0) {
      // With 4294967296 characters the first piece is 4294967295 and the second is 1; shorter
      // texts take a single pass.
      DWORD piece = length > MAXDWORD ? MAXDWORD : static_cast<DWORD>(length);
      ::CharLowerBuffW(Wide(text), piece);
      text += piece;
      length -= piece;
    }
  }

  // CompareStringOrdinal answers 1, 2 or 3 for less, equal or greater; taking away CSTR_EQUAL,
  // which is 2, gives -1, 0 or 1. The lengths are passed, so the views need no terminator, and the
  // result does not depend on the user's locale.
  int CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) override {
    int result = ::CompareStringOrdinal(Wide(a.data()), static_cast<int>(a.size()),
                                        Wide(b.data()), static_cast<int>(b.size()), TRUE);
    // 0 is a failure (bad arguments), never equality.
    return result == 0 ? 1 : result - CSTR_EQUAL;
  }
};

class Win32Environment final : public Environment {
 public:
  // The system writes a cut-off prefix into a buffer that is too small; the interface
  // promises an untouched buffer, so the expansion goes through a private one.
  uint32_t ExpandEnvironmentStrings(const std::u16string& text, char16_t* buffer,
                                    uint32_t capacity) override {
    // Without a buffer this is a size query, answered in characters including the terminator.
    if (buffer == nullptr || capacity == 0)
      return ::ExpandEnvironmentStringsW(Wide(text), nullptr, 0);
    std::vector<wchar_t> expanded(capacity);
    DWORD needed = ::ExpandEnvironmentStringsW(Wide(text), expanded.data(), capacity);
    // `needed` counts the terminator, so a result equal to `capacity` still fits. A text expanding
    // to "xyz" needs 4: with a capacity of 4 all 4 are copied, with 3 the caller gets 4 back and
    // its buffer stays as it was.
    if (needed != 0 && needed <= capacity)
      std::memcpy(buffer, expanded.data(), needed * sizeof(wchar_t));
    return needed;
  }

  // The result has two meanings: the length without the terminator when the value fits, or the
  // size needed with it when it does not. 0 stands for a missing variable and also for an empty
  // value.
  uint32_t GetVariable(const std::u16string& name, char16_t* buffer,
                       uint32_t capacity) override {
    return ::GetEnvironmentVariableW(Wide(name), Wide(buffer), capacity);
  }

  // `chars` is the capacity going in and the count including the terminator coming out. It is
  // stored on failure as well, since it then tells the size a too small buffer should have had.
  bool GetUserName(char16_t* buffer, uint32_t* chars) override {
    DWORD size = *chars;
    const bool done = ::GetUserNameW(Wide(buffer), &size) != FALSE;
    *chars = size;
    return done;
  }

  bool GetUserSid(std::u16string* sid) override {
    win32::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    DWORD bytes = 0;
    (void)::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &bytes);
    // The sizing call is expected to fail, so its result is ignored and only the byte count tells
    // whether it worked.
    if (bytes == 0) return false;
    std::vector<uint8_t> user(bytes);
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), bytes, &bytes)) return false;
    wchar_t* text = nullptr;
    // The Sid pointer leads into `user`, which must stay alive until the text is made. That text
    // comes from LocalAlloc and is freed by `owned` after the copy.
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text))
      return false;
    const win32::UniqueLocal owned(reinterpret_cast<HLOCAL>(text));
    *sid = Utf16(text);
    return true;
  }

  bool GetHostName(std::u16string* name) override {
    DWORD chars = 0;
    (void)::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &chars);
    if (chars == 0) return false;
    // The size asked for already includes the terminator, and one more character is added. For the
    // name "pc01" `chars` is 5 and the buffer holds 6; the capacity passed next is taken from the
    // buffer itself.
    std::vector<wchar_t> buffer(chars + 1);
    chars = static_cast<DWORD>(buffer.size());
    if (!::GetComputerNameExW(ComputerNameDnsHostname, buffer.data(), &chars)) return false;
    *name = Utf16(buffer.data());
    return true;
  }

  // Counts 100-nanosecond steps since the start of 1601 in UTC, the same scale as file times and
  // key write times, so they can be compared directly.
  uint64_t CurrentFileTime() override {
    FILETIME now = {};
    ::GetSystemTimeAsFileTime(&now);
    return (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  }
};

class Win32Files final : public FileSystem {
 public:
  // The walk itself is done by ListFolderNamesOf over the folder backend, the same object that the
  // table offers as `folders`.
  uint32_t ListFolderNames(const std::u16string& folder, size_t limit,
                           std::vector<std::u16string>* names) override {
    return ListFolderNamesOf(Win32Folders(), folder, limit, names);
  }
  // On failure `attributes` receives INVALID_FILE_ATTRIBUTES, which has every bit set and would
  // pass any flag test. Callers have to check the returned code first.
  uint32_t GetFileAttributes(const std::u16string& path, uint32_t* attributes) override {
    DWORD result = ::GetFileAttributesW(Wide(path));
    *attributes = result;
    return result == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
  }

  // A null search path selects the system's own search order. The result is the length without the
  // terminator, the size needed with it when the buffer is too small, or 0 when nothing was found.
  uint32_t SearchPath(const std::u16string* searchPath, const std::u16string& name,
                      const std::u16string* extension, char16_t* buffer,
                      uint32_t capacity) override {
    return ::SearchPathW(Wide(searchPath), Wide(name), Wide(extension), capacity, Wide(buffer),
                         nullptr);
  }

  // The cast holds only as long as DriveType numbers its values as the system's DRIVE_ constants
  // do.
  DriveType GetDriveType(const std::u16string& root) override {
    return static_cast<DriveType>(::GetDriveTypeW(Wide(root)));
  }

  uint32_t GetSystemDirectory(char16_t* buffer, uint32_t capacity) override {
    return ::GetSystemDirectoryW(Wide(buffer), capacity);
  }

  uint32_t GetFullPathName(const std::u16string& path, std::u16string* full) override {
    // The answer can grow between two calls when another thread changes the current folder.
    std::u16string buffer(MAX_PATH, u'\0');
    // The number of tries is bounded so that a path that keeps growing ends in an error instead of
    // an endless loop.
    for (int attempt = 0; attempt < 4; ++attempt) {
      // Suppose the path has 299 characters. The first call, with room for 260, answers 300
      // because it counts the terminator; the buffer grows to 300, and the second call answers
      // 299, which is below the size and is accepted.
      const DWORD length = ::GetFullPathNameW(Wide(path), static_cast<DWORD>(buffer.size()),
                                              Wide(buffer.data()), nullptr);
      if (length == 0) {
        const DWORD error = ::GetLastError();
        // A zero last error would read as success to the caller although `full` was not set.
        return error != ERROR_SUCCESS ? error : ERROR_INVALID_NAME;
      }
      // The comparison must be strict: a path that fitted leaves out its terminator and is always
      // below the size, while an answer at or above it is a request for more room.
      if (length < buffer.size()) {
        buffer.resize(length);
        *full = std::move(buffer);
        return ERROR_SUCCESS;
      }
      buffer.assign(length, u'\0');
    }
    return ERROR_INSUFFICIENT_BUFFER;
  }
  uint32_t GetSystemWindowsDirectory(char16_t* buffer, uint32_t capacity) override {
    return ::GetSystemWindowsDirectoryW(Wide(buffer), capacity);
  }

  // Reads at most `maxBytes` from the start of the file. A longer file is cut there without an
  // error, so a caller that must notice this has to allow one byte more than it accepts.
  uint32_t ReadFileBytes(const std::u16string& path, uint32_t maxBytes,
                         std::vector<uint8_t>* bytes) override {
    bytes->clear();
    win32::UniqueFile file = OpenForReading(path);
    if (!file) return ::GetLastError();
    // A console or a pipe would keep the read waiting for input that may never come.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return ERROR_OPEN_FAILED;
    // The file may grow or shrink while it is read: read in pieces until it ends.
    constexpr uint32_t kPiece = 64 * 1024;
    while (bytes->size() < maxBytes) {
      const size_t have = bytes->size();
      // With a limit of 100000 the first piece is 65536 bytes and the second 34464, so the total
      // cannot pass the limit.
      const auto wanted = static_cast<DWORD>(std::min<size_t>(kPiece, maxBytes - have));
      // The vector is grown before the read to give it room, and trimmed afterwards to what really
      // arrived. Without the trim a short read would leave zero bytes at the end.
      bytes->resize(have + wanted);
      DWORD read = 0;
      if (!::ReadFile(file.get(), bytes->data() + have, wanted, &read, nullptr)) {
        // The error is saved before the vector is touched, and the bytes read so far are dropped
        // so that a failure does not look like a short file.
        const DWORD error = ::GetLastError();
        bytes->clear();
        return error;
      }
      bytes->resize(have + read);
      // A successful read of 0 bytes is the end of the file; a merely short read goes round again.
      if (read == 0) break;
    }
    return ERROR_SUCCESS;
  }

  // Opens the path just to ask what kind of object is behind it, so a path that cannot be read
  // gives an error and leaves `type` unset.
  uint32_t GetFileType(const std::u16string& path, FileType* type) override {
    win32::UniqueFile file = OpenForReading(path);
    if (!file) return ::GetLastError();
    *type = static_cast<FileType>(::GetFileType(file.get()));
    return ERROR_SUCCESS;
  }

  // Maps the whole file and hands the caller a view that owns everything it needs. `view` is
  // emptied first, so it is null after any failure, and the handles opened up to that point close
  // themselves.
  uint32_t MapFileReadOnly(const std::u16string& path, std::unique_ptr<FileView>* view) override {
    view->reset();
    // Only reading is shared, unlike in OpenForReading. The open therefore fails while another
    // handle has the file open for writing.
    win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file.get(), &size)) return ::GetLastError();
    // Matters in a 32-bit process, where a file of 4 GB or more cannot be addressed and the size
    // would be cut by the cast below.
    if (static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) return ERROR_NOT_ENOUGH_MEMORY;
    // The system maps no empty file; its view holds the file all the same.
    win32::UniqueHandle mapping;
    const void* base = nullptr;
    if (size.QuadPart != 0) {
      // The zero sizes here and in MapViewOfFile mean the whole file at its present length.
      mapping.reset(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
      if (!mapping) return ::GetLastError();
      base = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
      if (base == nullptr) return ::GetLastError();
    }
    *view = std::make_unique<Win32FileView>(std::move(file), std::move(mapping), base,
                                            static_cast<size_t>(size.QuadPart));
    return ERROR_SUCCESS;
  }

 private:
  // Shares everything, so a file that others are writing, renaming or deleting can still be
  // opened. The price is that its content may change during the read.
  static win32::UniqueFile OpenForReading(const std::u16string& path) {
    return win32::UniqueFile(::CreateFileW(Wide(path), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  // The file stays open with the view: its sharing keeps writers out while the bytes are read.
  class Win32FileView final : public FileView {
   public:
    Win32FileView(win32::UniqueFile file, win32::UniqueHandle mapping, const void* base,
                  size_t size)
        : file_(std::move(file)), mapping_(std::move(mapping)), base_(base), size_(size) {}
    // The view is unmapped in the body, before the members are destroyed. They then go in reverse
    // order of declaration, the mapping first and the file last, so the file stays held until the
    // bytes are out of use.
    ~Win32FileView() override {
      if (base_ != nullptr) ::UnmapViewOfFile(base_);
    }
    // Null for an empty file, where size() is 0. The pointer is good only while the view object
    // lives.
    const uint8_t* data() const override { return static_cast<const uint8_t*>(base_); }
    size_t size() const override { return size_; }

   private:
    win32::UniqueFile file_;
    win32::UniqueHandle mapping_;
    const void* base_;
    size_t size_;
  };

  // Creates the last folder of the path only, so its parent must exist. A folder that is already
  // there gives ERROR_ALREADY_EXISTS, which callers may want to accept.
  uint32_t CreateFolder(const std::u16string& path) override {
    return ::CreateDirectoryW(Wide(path), nullptr) ? 0 : ::GetLastError();
  }
};

class Win32Messages final : public SystemMessages {
 public:
  // Returns the length of the text, or 0 with an empty text when the system has no message for
  // this code and language. The text is passed on as it comes, including the line break that
  // system messages usually end with.
  uint32_t FormatSystemMessage(uint32_t code, uint32_t languageId,
                               std::u16string* text) override {
    text->clear();
    wchar_t* message = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
            FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, code, languageId, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // Takes the buffer before the checks, so it is freed on both ways out.
    win32::UniqueLocal owner(message);
    if (length == 0 || message == nullptr) return 0;
    text->assign(Utf16(message), length);
    return length;
  }

  // Converts by the rules in force on the date itself, not by today's offset. In a zone one hour
  // ahead with summer time, 10:00 UTC becomes 11:00 in January and 12:00 in July. SYSTEMTIME holds
  // milliseconds, so finer steps are lost.
  bool LocalFileTime(uint64_t utc, uint64_t* local) override {
    FILETIME utcTime{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    SYSTEMTIME utcParts;
    SYSTEMTIME localParts;
    FILETIME localTime;
    if (!::FileTimeToSystemTime(&utcTime, &utcParts) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utcParts, &localParts) ||
        !::SystemTimeToFileTime(&localParts, &localTime))
      return false;
    *local = (static_cast<uint64_t>(localTime.dwHighDateTime) << 32) | localTime.dwLowDateTime;
    return true;
  }
};

class Win32Shell final : public Shell {
 public:
  int32_t GetKnownFolderPath(const Guid& id, uint32_t flags, std::u16string* path) override {
    path->clear();
    GUID folder;
    std::memcpy(&folder, &id, sizeof(folder));
    // The owner frees the text with the COM allocator on every path, as SHGetKnownFolderPath
    // requires even when it fails.
    win32::UniqueCoTaskString text;
    HRESULT result = ::SHGetKnownFolderPath(folder, flags, nullptr, text.put());
    // On failure `path` stays empty from the clear above, and the HRESULT carries the reason.
    if (SUCCEEDED(result) && text) path->assign(Utf16(text.get()));
    return result;
  }
};

class Win32Registry final : public Registry {
 public:
  // `dataBytes` is the capacity going in and the data size coming out; with a null `data` the call
  // only asks for the size. An empty subkey means the key itself, and an empty value name its
  // default value.
  uint32_t GetValue(RegistryKey key, const std::u16string& subKey,
                    const std::u16string& valueName, uint32_t flags, uint32_t* type, void* data,
                    uint32_t* dataBytes) override {
    DWORD valueType = 0;
    DWORD bytes = dataBytes != nullptr ? *dataBytes : 0;
    // The view flag applies to the subkey that is opened; the system refuses it without one.
    if (!subKey.empty()) flags |= RRF_SUBKEY_WOW6464KEY;
    LSTATUS result = ::RegGetValueW(ToHkey(key),
                                    subKey.empty() ? nullptr : Wide(subKey),
                                    valueName.empty() ? nullptr : Wide(valueName), flags,
                                    &valueType, data, dataBytes != nullptr ? &bytes : nullptr);
    // ERROR_MORE_DATA counts as an answer too: the data did not fit, but the type and the size
    // needed are known, and a caller needs them to try again.
    bool answered = result == ERROR_SUCCESS || result == ERROR_MORE_DATA;
    if (type != nullptr && answered) *type = valueType;
    if (dataBytes != nullptr) *dataBytes = bytes;
    return static_cast<uint32_t>(result);
  }

  uint32_t OpenKey(RegistryKey key, const std::u16string& subKey, uint32_t access,
                   RegistryKey* result) override {
    HKEY opened = nullptr;
    // The 64-bit view is asked for, so 32-bit and 64-bit builds see the same keys. `result`
    // changes only on success, and the caller then has to pass it to CloseKey.
    LSTATUS status = ::RegOpenKeyExW(ToHkey(key), subKey.empty() ? nullptr : Wide(subKey), 0,
                                     access | KEY_WOW64_64KEY, &opened);
    if (status == ERROR_SUCCESS) result->value = reinterpret_cast<uintptr_t>(opened);
    return static_cast<uint32_t>(status);
  }

  // Callers count `index` up from 0 until ERROR_NO_MORE_ITEMS. `nameChars` must be set again
  // before each call: it goes in as the capacity with the terminator and comes out as the length
  // without it, so 260 turns into 4 for "Path".
  uint32_t EnumValue(RegistryKey key, uint32_t index, char16_t* name, uint32_t* nameChars,
                     uint32_t* type, uint8_t* data, uint32_t* dataBytes) override {
    DWORD nameLength = nameChars != nullptr ? *nameChars : 0;
    DWORD valueType = 0;
    DWORD bytes = dataBytes != nullptr ? *dataBytes : 0;
    LSTATUS status = ::RegEnumValueW(ToHkey(key), index, Wide(name), &nameLength, nullptr,
                                     &valueType, data, dataBytes != nullptr ? &bytes : nullptr);
    if (status == ERROR_SUCCESS && nameChars != nullptr) *nameChars = nameLength;
    if (type != nullptr && status == ERROR_SUCCESS) *type = valueType;
    // The data size is also passed on for ERROR_MORE_DATA, so that the caller can enlarge its
    // buffer. The name length is not, because the call does not say how long a name that did not
    // fit is.
    if (dataBytes != nullptr && (status == ERROR_SUCCESS || status == ERROR_MORE_DATA))
      *dataBytes = bytes;
    return static_cast<uint32_t>(status);
  }

  // Works by index as EnumValue does. Adding or deleting subkeys during the walk shifts the
  // indexes, so a caller that deletes should collect the names first.
  uint32_t EnumKey(RegistryKey key, uint32_t index, char16_t* name, uint32_t* nameChars) override {
    DWORD nameLength = nameChars != nullptr ? *nameChars : 0;
    LSTATUS status = ::RegEnumKeyExW(ToHkey(key), index, Wide(name), &nameLength, nullptr,
                                     nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS && nameChars != nullptr) *nameChars = nameLength;
    return static_cast<uint32_t>(status);
  }

  uint32_t CloseKey(RegistryKey key) override {
    return static_cast<uint32_t>(::RegCloseKey(ToHkey(key)));
  }

  // RegQueryInfoKeyW fills whichever outputs are given; all but the write time are null here. The
  // time is in UTC on the scale of CurrentFileTime.
  uint32_t QueryKeyLastWriteTime(RegistryKey key, uint64_t* fileTime) override {
    FILETIME written = {};
    const LSTATUS status = ::RegQueryInfoKeyW(ToHkey(key), nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, &written);
    if (status == ERROR_SUCCESS)
      *fileTime = (uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
    return static_cast<uint32_t>(status);
  }
};

}  // namespace

// Defined beside their own backends.
ShellLinks& Win32ShellLinkObjects();
ServiceManager& Win32ServiceManager();
IndirectStrings& Win32IndirectStrings();
Threading& Win32Threading();
TaskScheduler& Win32TaskScheduler();
XmlDocuments& Win32XmlDocuments();
HiveLoading& Win32HiveLoading();
Trust& Win32Trust();
RegistryWrites& Win32RegistryWrites();
FileHandles& Win32FileHandles();
Clipboard& Win32Clipboard();
Processes& Win32Processes();
DesktopShell& Win32Desktop();

// Builds the table afresh on each call, but the pointers lead to the same static objects every
// time. These are made on the first call, which C++ guards against concurrent entry, so copies of
// the table can be kept and passed around freely.
Services Win32Services() {
  static Win32Text text;
  static Win32Environment environment;
  static Win32Files files;
  static Win32Messages messages;
  static Win32Shell shell;
  static Win32Registry registry;
  Services services;
  services.text = &text;
  services.environment = &environment;
  services.files = &files;
  services.messages = &messages;
  services.shell = &shell;
  services.registry = &registry;
  // From here on the accessors supply the objects, two of them out of the group above aside; a new
  // interface needs its accessor declared before this function and its pointer set here.
  services.folders = &Win32Folders();
  services.shellLinks = &Win32ShellLinkObjects();
  services.serviceManager = &Win32ServiceManager();
  services.indirectStrings = &Win32IndirectStrings();
  services.taskScheduler = &Win32TaskScheduler();
  services.xml = &Win32XmlDocuments();
  services.hiveLoading = &Win32HiveLoading();
  services.trust = &Win32Trust();
  services.threading = &Win32Threading();
  services.registryWrites = &Win32RegistryWrites();
  services.fileHandles = &Win32FileHandles();
  services.clipboard = &Win32Clipboard();
  services.processes = &Win32Processes();
  services.desktopShell = &Win32Desktop();
  return services;
}

}  // namespace wisp::platform
