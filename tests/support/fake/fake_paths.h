// The paths and the environment of the in-memory system: environment variables and their
// expansion, the system, Windows, current and application folders, the known folders, and the
// rules by which the system turns a path into a full one (GetFullPathNameW). The files and the
// registry of the fake ask this part; it asks no other. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/vocabulary.h"
#include "support/fake/fake_calls.h"
#include "util/text.h"

namespace wisp::platform::fake {

inline bool IsDriveLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// A path after the system's normalisation: the drive letter and the folder names below its
// root, with the spelling the caller used.
struct ResolvedPath {
  char16_t drive = 0;
  std::vector<std::u16string> parts;

  std::u16string Display() const;
  std::u16string Key() const;  // upper-cased, as the system compares paths
  ResolvedPath Parent() const;
};

class FakePaths : public Environment {
 public:
  explicit FakePaths(FakeCallCounts& counts);
  ~FakePaths() override;
  FakePaths(const FakePaths&) = delete;
  FakePaths& operator=(const FakePaths&) = delete;

  // --- Set-up (names case-insensitive, as on Windows) ---
  void SetEnvironmentVariable(const std::u16string& name, const std::u16string& value);
  void RemoveEnvironmentVariable(const std::u16string& name);
  void SetSystemDirectory(const std::u16string& path);
  void SetWindowsDirectory(const std::u16string& path);
  void SetCurrentDirectory(const std::u16string& path);
  void SetApplicationDirectory(const std::u16string& path);  // folder of the running .exe
  void SetKnownFolder(const Guid& id, const std::u16string& path);
  // A volume reached as \\?\Volume{...}\ (`name` is "Volume{...}"), whose files are those of
  // `drive` here.
  void AddVolume(const std::u16string& name, char16_t drive);

  // --- Environment ---
  uint32_t ExpandEnvironmentStrings(const std::u16string& text, char16_t* buffer,
                                    uint32_t capacity) override;
  uint32_t GetVariable(const std::u16string& name, char16_t* buffer, uint32_t capacity) override;
  // The account name is "user" unless set; an empty one makes GetUserNameW fail.
  bool GetUserName(char16_t* buffer, uint32_t* chars) override;
  void SetUserName(const std::u16string& name);
  // The process user's SID, the one FakeProcesses reports too ("S-1-5-21-1000-2000-3000-1001")
  // unless set; an empty one makes the query fail. HKEY_USERS\<it> is HKEY_CURRENT_USER.
  bool GetUserSid(std::u16string* sid) override;
  void SetUserSid(const std::u16string& sid);
  // "WISP-TEST" and 2027-01-02 12:00:00 UTC unless set.
  bool GetHostName(std::u16string* name) override;
  void SetHostName(const std::u16string& name);
  uint64_t CurrentFileTime() override;
  void SetCurrentFileTime(uint64_t fileTime);
  std::u16string UserSid() const;

  // --- What the other parts of the fake ask (not counted) ---
  // ExpandEnvironmentStringsW's result for `text`.
  std::u16string Expand(std::u16string_view text) const;
  // Resolves `path` as GetFullPathNameW would. Returns the error code for paths that cannot
  // name a file at all.
  uint32_t Resolve(std::u16string_view path, ResolvedPath* result) const;
  // GetFullPathNameW's result for `path`: \\?\ and \??\ paths as they are, network paths with
  // their separators and dots applied below the share, every other path resolved against the
  // current folder (a trailing separator is kept).
  uint32_t FullPath(std::u16string_view path, std::u16string* full) const;
  // SearchPathW's folders when it is given none: the application's, the system's, the
  // Windows folder, the current folder, then those of PATH.
  std::vector<std::u16string> DefaultSearchFolders() const;
  std::u16string SystemDirectory() const;
  std::u16string WindowsDirectory() const;
  // The path set for a known folder; false when none is.
  bool KnownFolder(const Guid& id, std::u16string* path) const;

 private:
  struct State;
  FakeCallCounts& counts_;
  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
};

}  // namespace wisp::platform::fake
