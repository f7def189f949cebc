// An in-memory Windows for tests: one object that implements every platform interface over a
// registry tree, a file tree, an environment, drives, known folders and message texts.
// It models the system's rules exactly where the logic depends on them: case-insensitive
// names and paths, the same error codes and the same buffer-capacity rules. Thread-safe.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/fake_shell_links.h"
#include "platform/folder_listing.h"
#include "platform/platform.h"
#include "platform/shell_links.h"

namespace wisp::platform::fake {

class FakeTaskScheduler;  // fake_task_scheduler.h
class FakeXmlDocuments;   // fake_xml.h
class FakeTrust;          // fake_trust.h
class FakeServiceManager;   // fake_service_manager.h
class FakeIndirectStrings;  // fake_service_manager.h
class FakeThreading;        // fake_threading.h
class FakeHiveLoading;      // fake_hive_loading.h

// Calls that tests may count.
enum class Call : uint8_t {
  LowerCase,
  CompareOrdinalIgnoreCase,
  ExpandEnvironmentStrings,
  GetFileAttributes,
  SearchPath,
  GetDriveType,
  GetSystemDirectory,
  GetSystemWindowsDirectory,
  ReadFileBytes,
  MapFileReadOnly,
  FormatSystemMessage,
  GetKnownFolderPath,
  RegGetValue,
  RegOpenKey,
  RegEnumValue,
  RegEnumKey,
  RegCloseKey,
  FindFirstFile,
  FindNextFile,
  FindClose,
  LoadShellLink,
  Count
};

class FakeSystem final : public TextServices,
                         public Environment,
                         public FileSystem,
                         public SystemMessages,
                         public Shell,
                         public Registry,
                         public FolderListing,
                         public ShellLinks {
 public:
  // An empty machine: no drives, no files, no environment, no registry keys, no messages.
  FakeSystem();
  ~FakeSystem() override;

  // A machine laid out as a fresh 64-bit Windows 10 on C: (C:\Windows, its System32 with the
  // usual programs and DLLs, Program Files, the user profile C:\Users\user, the standard
  // environment variables, known folders, the English messages of common codes, C: fixed).
  static std::unique_ptr<FakeSystem> TypicalWindows();

  // The interface set to Install().
  Services services();

  // --- Set-up (all names and paths case-insensitive, as on Windows) ---
  void SetEnvironmentVariable(const std::u16string& name, const std::u16string& value);
  void RemoveEnvironmentVariable(const std::u16string& name);
  // Adds a file (and any missing parent folders). Paths are absolute (X:\...).
  void AddFile(const std::u16string& path, uint32_t attributes = attribute::kArchive);
  void AddFolder(const std::u16string& path, uint32_t attributes = attribute::kDirectory);
  void RemovePath(const std::u16string& path);  // a folder with everything below it
  // Gives a file its bytes (adding it, and any missing parent folders, when it is missing).
  // Files without contents read as empty.
  void SetFileContents(const std::u16string& path, const std::vector<uint8_t>& bytes);
  // The creation and last-write FILETIMEs that listings report for an existing file or folder.
  void SetFileTimes(const std::u16string& path, uint64_t creationTime, uint64_t lastWriteTime);
  // Makes a file a shortcut that loads with `data` (adding it when it is missing). A file
  // without shortcut data does not load, like a damaged one.
  void SetShortcut(const std::u16string& path, const FakeShortcut& data);
  // Makes every listing of `folder` (an existing folder) fail with `error` (0: list normally).
  void SetFolderListingFailure(const std::u16string& folder, uint32_t error);
  // Makes GetFileAttributesW of `path` (an existing file or folder) fail with `error`
  // (0: answer normally), as an access-denied file does.
  void SetAttributesFailure(const std::u16string& path, uint32_t error);
  // GetFileAttributes of `path` blocks until ReleaseHungCalls; then it answers as usual.
  void SetAttributesHang(const std::u16string& path);
  // Unblocks every hung call and waits (at most `timeoutMs`) until they have returned.
  bool ReleaseHungCalls(uint32_t timeoutMs = 5000);
  void SetDriveType(char16_t letter, DriveType type);
  void SetSystemDirectory(const std::u16string& path);
  void SetWindowsDirectory(const std::u16string& path);
  void SetCurrentDirectory(const std::u16string& path);
  void SetApplicationDirectory(const std::u16string& path);  // folder of the running .exe
  void SetKnownFolder(const Guid& id, const std::u16string& path);
  void SetMessage(uint32_t code, const std::u16string& text);  // as FormatMessageW returns it
  // A message that exists only in the system's default language (asked for with language 0),
  // not in English (United States).
  void SetDefaultLanguageMessage(uint32_t code, const std::u16string& text);
  void SetRegistryValue(RegistryKey root, const std::u16string& subKey,
                        const std::u16string& valueName, uint32_t type,
                        const std::vector<uint8_t>& data);
  // A REG_SZ / REG_EXPAND_SZ value with its terminating NUL stored, as RegSetValueExW stores it.
  void SetRegistryString(RegistryKey root, const std::u16string& subKey,
                         const std::u16string& valueName, const std::u16string& text,
                         uint32_t type = reg_type::kString);
  void SetRegistryDword(RegistryKey root, const std::u16string& subKey,
                        const std::u16string& valueName, uint32_t value);
  void CreateRegistryKey(RegistryKey root, const std::u16string& subKey);
  void DeleteRegistryKey(RegistryKey root, const std::u16string& subKey);  // with its subkeys
  // Makes RegOpenKeyExW of the key fail with `openError` (0: succeed), and RegEnumValueW fail
  // with `enumError` from index `enumErrorIndex` on (0: no failure). Creates the key.
  void SetRegistryKeyFailure(RegistryKey root, const std::u16string& subKey, uint32_t openError,
                             uint32_t enumError = 0, uint32_t enumErrorIndex = 0);

  // --- Observation ---
  uint64_t CallCount(Call call) const;
  // Calls that touch files or drives: GetFileAttributes, SearchPath, GetDriveType.
  uint64_t FileSystemCallCount() const;
  void ResetCallCounts();
  // Keys opened through OpenKey and not closed yet.
  size_t OpenRegistryKeyCount() const;
  // Searches started through FindFirst and not closed yet.
  size_t OpenFindCount() const;

  // --- TextServices ---
  void LowerCase(char16_t* text, size_t length) override;
  int CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) override;
  // --- Environment ---
  uint32_t ExpandEnvironmentStrings(const std::u16string& text, char16_t* buffer,
                                    uint32_t capacity) override;
  // --- FileSystem ---
  uint32_t GetFileAttributes(const std::u16string& path, uint32_t* attributes) override;
  uint32_t SearchPath(const std::u16string* searchPath, const std::u16string& name,
                      const std::u16string* extension, char16_t* buffer,
                      uint32_t capacity) override;
  DriveType GetDriveType(const std::u16string& root) override;
  uint32_t GetSystemDirectory(char16_t* buffer, uint32_t capacity) override;
  uint32_t GetSystemWindowsDirectory(char16_t* buffer, uint32_t capacity) override;
  uint32_t ReadFileBytes(const std::u16string& path, uint32_t maxBytes,
                         std::vector<uint8_t>* bytes) override;
  // A view of a copy of the file's bytes taken now: later changes of the file do not reach it,
  // as no writer reaches a mapped file.
  uint32_t MapFileReadOnly(const std::u16string& path, std::unique_ptr<FileView>* view) override;
  // --- SystemMessages ---
  uint32_t FormatSystemMessage(uint32_t code, uint32_t languageId,
                               std::u16string* text) override;
  // --- Shell ---
  int32_t GetKnownFolderPath(const Guid& id, uint32_t flags, std::u16string* path) override;
  // --- Registry ---
  uint32_t GetValue(RegistryKey key, const std::u16string& subKey,
                    const std::u16string& valueName, uint32_t flags, uint32_t* type, void* data,
                    uint32_t* dataBytes) override;
  uint32_t OpenKey(RegistryKey key, const std::u16string& subKey, uint32_t access,
                   RegistryKey* result) override;
  uint32_t EnumValue(RegistryKey key, uint32_t index, char16_t* name, uint32_t* nameChars,
                     uint32_t* type, uint8_t* data, uint32_t* dataBytes) override;
  uint32_t EnumKey(RegistryKey key, uint32_t index, char16_t* name, uint32_t* nameChars) override;
  uint32_t CloseKey(RegistryKey key) override;
  // --- FolderListing ---
  // Patterns match names with '*' and '?', case ignored ("*.*" matches every name).
  uint32_t FindFirst(const std::u16string& pattern, FindHandle* handle, FoundItem* item) override;
  uint32_t FindNext(FindHandle handle, FoundItem* item) override;
  uint32_t FindClose(FindHandle handle) override;
  // --- ShellLinks ---
  std::unique_ptr<ShellLink> Load(const std::u16string& path, int32_t* result) override;

  // The fake's own case mapping (the subset of the system's tables that it models: ASCII,
  // Latin-1, Latin Extended-A, Greek, Cyrillic, full-width Latin).
  static char16_t ToLowerChar(char16_t c);
  static char16_t ToUpperChar(char16_t c);

  // The Task Scheduler and the MSXML documents of this machine (the documents read its files).
  FakeTaskScheduler& taskScheduler() { return *taskScheduler_; }
  FakeXmlDocuments& xml() { return *xml_; }
  // The service control manager and the indirect-string loader of this machine.
  FakeServiceManager& serviceManager() { return *serviceManager_; }
  FakeIndirectStrings& indirectStrings() { return *indirectStrings_; }
  // WinTrust and the catalog database of this machine (its files are this machine's).
  FakeTrust& trust() { return *trust_; }
  // Threads, events and the queue of posted messages.
  FakeThreading& threading() { return *threading_; }
  // Private hive loading (NtLoadKeyEx), answered with keys of this machine's registry.
  FakeHiveLoading& hiveLoading() { return *hiveLoading_; }

 private:
  struct State;
  std::unique_ptr<FakeTaskScheduler> taskScheduler_;
  std::unique_ptr<FakeXmlDocuments> xml_;
  std::unique_ptr<FakeServiceManager> serviceManager_;
  std::unique_ptr<FakeIndirectStrings> indirectStrings_;
  std::unique_ptr<FakeTrust> trust_;
  std::unique_ptr<FakeThreading> threading_;
  std::unique_ptr<FakeHiveLoading> hiveLoading_;
  // GetFileAttributes of these upper-cased paths blocks until ReleaseHungCalls, like a call
  // that waits on an unreachable server.
  std::mutex hangMutex_;
  std::condition_variable hangReleased_;
  std::vector<std::u16string> hungPaths_;
  size_t hungCalls_ = 0;
  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
  std::array<uint64_t, static_cast<size_t>(Call::Count)> counts_{};
  void Count(Call call);
};

// Installs a fake for the lifetime of the object and restores the previous services after.
class ScopedFake {
 public:
  explicit ScopedFake(std::unique_ptr<FakeSystem> system = FakeSystem::TypicalWindows());
  ~ScopedFake();
  ScopedFake(const ScopedFake&) = delete;
  ScopedFake& operator=(const ScopedFake&) = delete;
  FakeSystem& operator*() { return *system_; }
  FakeSystem* operator->() { return system_.get(); }

 private:
  std::unique_ptr<FakeSystem> system_;
  Services previous_;
};

}  // namespace wisp::platform::fake
