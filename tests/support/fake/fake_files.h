// The files of the in-memory system: drives, a tree of files and folders with attributes,
// contents, times and shortcut data, and what reads them: attributes, SearchPathW, the drive
// types, the system folders, file contents, folder listings and shortcuts. Paths are resolved
// by the fake's paths part, and compare ignoring case. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_handles.h"
#include "platform/file_system.h"
#include "platform/folder_listing.h"
#include "platform/shell_links.h"
#include "platform/vocabulary.h"
#include "support/fake/fake_calls.h"
#include "support/fake/fake_shell_links.h"

namespace wisp::platform::fake {

class FakePaths;

class FakeFiles : public FileSystem, public FolderListing, public ShellLinks, public FileHandles {
 public:
  FakeFiles(const FakePaths& paths, FakeCallCounts& counts);
  ~FakeFiles() override;
  FakeFiles(const FakeFiles&) = delete;
  FakeFiles& operator=(const FakeFiles&) = delete;

  // --- Set-up (paths case-insensitive, as on Windows) ---
  // Adds a file (and any missing parent folders). Paths are absolute (X:\...).
  void AddFile(const std::u16string& path, uint32_t attributes = attribute::kArchive);
  void AddFolder(const std::u16string& path, uint32_t attributes = attribute::kDirectory);
  void RemovePath(const std::u16string& path);  // a folder with everything below it
  // Gives a file its bytes (adding it, and any missing parent folders, when it is missing).
  // Files without contents read as empty.
  void SetFileContents(const std::u16string& path, const std::vector<uint8_t>& bytes);
  // The creation and last-write FILETIMEs that listings report for an existing file or folder.
  void SetFileTimes(const std::u16string& path, uint64_t creationTime, uint64_t lastWriteTime);
  // Makes `path` open as a device of `type` (not FileType::Disk) rather than a file. A drive
  // path becomes a file of the tree as well, listed and with attributes, like a link to a
  // device; any other path (\\?\pipe\name) is matched as spelled, case ignored. The reserved
  // names (CON, NUL, COM1 ... in any folder) and \\.\ paths are character devices without this.
  void AddDevice(const std::u16string& path, FileType type);
  // Makes a file a shortcut that loads with `data` (adding it when it is missing). A file
  // without shortcut data does not load, like a damaged one. A file without contents gets the
  // bytes of a shortcut holding `data` (ShortcutFileBytes); one with contents keeps them.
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

  // --- Observation ---
  // Searches started through FindFirst and not closed yet.
  size_t OpenFindCount() const;
  // Reads of a device that a real system might never have answered (a shortcut loaded from
  // one); each fails at once here.
  uint64_t DeviceReadCount() const;

  // --- FileSystem ---
  uint32_t GetFileAttributes(const std::u16string& path, uint32_t* attributes) override;
  uint32_t SearchPath(const std::u16string* searchPath, const std::u16string& name,
                      const std::u16string* extension, char16_t* buffer,
                      uint32_t capacity) override;
  DriveType GetDriveType(const std::u16string& root) override;
  uint32_t GetFullPathName(const std::u16string& path, std::u16string* full) override;
  uint32_t GetSystemDirectory(char16_t* buffer, uint32_t capacity) override;
  uint32_t GetSystemWindowsDirectory(char16_t* buffer, uint32_t capacity) override;
  uint32_t ReadFileBytes(const std::u16string& path, uint32_t maxBytes,
                         std::vector<uint8_t>* bytes) override;
  uint32_t GetFileType(const std::u16string& path, FileType* type) override;
  // A view of a copy of the file's bytes taken now: later changes of the file do not reach it,
  // as no writer reaches a mapped file.
  uint32_t MapFileReadOnly(const std::u16string& path, std::unique_ptr<FileView>* view) override;
  uint32_t CreateFolder(const std::u16string& path) override;
  uint32_t ListFolderNames(const std::u16string& folder, size_t limit,
                           std::vector<std::u16string>* names) override {
    return ListFolderNamesOf(*this, folder, limit, names);
  }
  // --- FolderListing ---
  // Patterns match names with '*' and '?', case ignored ("*.*" matches every name).
  uint32_t FindFirst(const std::u16string& pattern, FindHandle* handle, FoundItem* item) override;
  uint32_t FindNext(FindHandle handle, FoundItem* item) override;
  uint32_t FindClose(FindHandle handle) override;
  // --- ShellLinks ---
  std::unique_ptr<ShellLink> Load(const std::u16string& path, int32_t* result) override;
  // The file becomes a shortcut with these texts (the target kept as given); a folder or a
  // read-only file of that name is refused with E_ACCESSDENIED.
  int32_t Save(const std::u16string& path, const std::u16string& target,
               const std::u16string& arguments, const std::u16string& workingDirectory) override;

  // --- FileHandles (sharing between handles as the system checks it; writes need
  // GENERIC_WRITE; a delete-on-close file goes with the last handle once its own is closed;
  // the fake has no clock, so writing leaves the times alone) ---
  uint32_t OpenFile(const std::u16string& path, uint32_t access, uint32_t share,
                    uint32_t disposition, uint32_t attributes, FileHandle* file) override;
  uint32_t GetFileSize(FileHandle file, uint64_t* size) override;
  uint32_t ReadFile(FileHandle file, uint8_t* buffer, uint32_t bytes, uint32_t* read) override;
  // Counted and failed on demand as Call::ReadFile: it is that call with an OVERLAPPED.
  uint32_t ReadFileAt(FileHandle file, uint64_t offset, uint8_t* buffer, uint32_t bytes,
                      uint32_t* read) override;
  uint32_t WriteFile(FileHandle file, const uint8_t* data, uint32_t bytes,
                     uint32_t* written) override;
  uint32_t GetFileTime(FileHandle file, uint64_t* creation, uint64_t* lastAccess,
                       uint64_t* lastWrite) override;
  uint32_t SetFileTime(FileHandle file, const uint64_t* creation, const uint64_t* lastAccess,
                       const uint64_t* lastWrite) override;
  uint32_t CloseFile(FileHandle file) override;
  uint32_t DeleteFile(const std::u16string& path) override;
  uint32_t MoveFile(const std::u16string& from, const std::u16string& to) override;
  uint32_t SetFileAttributes(const std::u16string& path, uint32_t attributes) override;

  // --- Observation of the writes ---
  // Files opened through OpenFile and not closed yet.
  size_t OpenFileCount() const;
  // The bytes and times of an existing file; false when there is none.
  bool FileContentsOf(const std::u16string& path, std::vector<uint8_t>* bytes) const;
  bool FileTimesOf(const std::u16string& path, uint64_t* creationTime,
                   uint64_t* lastWriteTime) const;

  // --- What the other parts of the fake ask (not counted) ---
  // Whether `path` names an existing file or folder on an existing drive.
  bool PathExists(const std::u16string& path) const;

 private:
  struct State;
  FakeCallCounts& counts_;
  // GetFileAttributes of these upper-cased paths blocks until ReleaseHungCalls, like a call
  // that waits on an unreachable server.
  std::mutex hangMutex_;
  std::condition_variable hangReleased_;
  std::vector<std::u16string> hungPaths_;
  size_t hungCalls_ = 0;
  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
};

}  // namespace wisp::platform::fake
