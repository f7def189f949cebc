// One read's memory of what it asked the system. A scan asks the same questions again and
// again: the drive type of C:\ for nearly every entry, the attributes of a program that many
// entries run, the search for rundll32.exe. While a ReadMemo lives, the calling thread's file
// system and environment answer each distinct question once, from the system, and every
// repetition from memory, with the same result, output and error code:
//   - GetFileAttributes per path, its letter case ignored (lower-cased with the system's own
//     mapping, as every path key of the program is);
//   - GetDriveType per root, its letter case ignored;
//   - SearchPath per search path, name, extension and capacity exactly as given, since the
//     path found keeps the letter case of the name it was asked for;
//   - ExpandEnvironmentStrings per text and capacity.
// A path on a fixed drive that is not in memory may still be answered without a call: once
// kListAfterMisses questions below one folder have found nothing, the folder's item names are
// listed once (FileSystem::ListFolderNames), and a path whose next part after that folder is
// none of them is answered as the system answers it: ERROR_FILE_NOT_FOUND when that part is
// the last, ERROR_PATH_NOT_FOUND when it is a folder on the way. Every other path is asked, and
// so is every part that a listing may not show as it is written: a short name (with '~'), a
// trailing dot or blank, a device name (NUL, COM1), a character outside printable ASCII or one
// that no name holds, and a part as long as a name of the listing beyond ASCII (whose case the
// file system may fold otherwise). A lookup of a name that is not there costs the whole folder
// on some file systems (Wine reads the folder for each one): so a read of many missing files in
// one large folder stays linear in their number.
// Everything else goes straight through. The answers go with the memo, so the next read sees
// the system anew. A memo belongs to the thread that made it: other threads, and reads on them
// with memos of their own, never see it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"
#include "platform/services.h"
#include "platform/vocabulary.h"

namespace wisp::platform {

// Answers repeated file and drive questions from memory; see above.
class FileSystemMemo final : public ForwardingFileSystem {
 public:
  // How many questions below a folder find nothing before it is listed, and how many items a
  // listing may hold (a larger folder is not listed).
  static constexpr uint32_t kListAfterMisses = 32;
  static constexpr size_t kListLimit = 65536;

  explicit FileSystemMemo(FileSystem& system) : ForwardingFileSystem(system), system_(system) {}

  uint32_t GetFileAttributes(const std::u16string& path, uint32_t* attributes) override;
  uint32_t SearchPath(const std::u16string* searchPath, const std::u16string& name,
                      const std::u16string* extension, char16_t* buffer,
                      uint32_t capacity) override;
  DriveType GetDriveType(const std::u16string& root) override;

 private:
  struct Attributes {
    uint32_t error = 0;
    uint32_t attributes = 0;
  };
  // A result that fitted its buffer is kept with the text written; one that did not, alone.
  struct Found {
    uint32_t length = 0;
    std::u16string path;
  };

  // A folder's item names, lower-cased, when it could be listed.
  struct Listing {
    bool usable = false;
    std::unordered_set<std::u16string> names;
    // The lengths of the names with characters beyond ASCII.
    std::unordered_set<size_t> otherLengths;
  };
  // The error the system gives for `path` (its lower-cased form in key_) when a listed folder
  // shows that it is not there; 0 when that is not known.
  uint32_t AbsentByListing(const std::u16string& path);
  // Counts a question that found nothing against each folder above it, and lists a folder
  // once enough have.
  void CountMiss(const std::u16string& path, const std::u16string& key);
  bool OnFixedDrive(const std::u16string& path);

  FileSystem& system_;  // not owned
  std::u16string key_;  // the question being looked up; its memory serves every look-up
  std::u16string part_;  // scratch for the parts of a path
  std::unordered_map<std::u16string, Attributes> attributes_;
  std::unordered_map<std::u16string, Listing> listings_;  // by the folder's lower-cased path
  std::unordered_map<std::u16string, uint32_t> misses_;   // questions below a folder not found
  std::unordered_map<std::u16string, Found> searches_;
  std::unordered_map<std::u16string, DriveType> drives_;
};

// Answers repeated expansions from memory; see above.
class EnvironmentMemo final : public Environment {
 public:
  explicit EnvironmentMemo(Environment& system) : system_(system) {}

  uint32_t ExpandEnvironmentStrings(const std::u16string& text, char16_t* buffer,
                                    uint32_t capacity) override;
  // Not remembered: no read asks for them.
  uint32_t GetVariable(const std::u16string& name, char16_t* buffer, uint32_t capacity) override {
    return system_.GetVariable(name, buffer, capacity);
  }
  bool GetUserName(char16_t* buffer, uint32_t* chars) override {
    return system_.GetUserName(buffer, chars);
  }

 private:
  struct Expansion {
    uint32_t result = 0;
    std::u16string written;  // without its NUL; only when the result fitted the buffer
  };

  Environment& system_;  // not owned
  std::u16string key_;    // as in FileSystemMemo
  std::unordered_map<std::u16string, Expansion> expansions_;
};

// Puts a file-system memo and an environment memo over the calling thread's view of the
// system for the life of the object, and takes them away again. Made and destroyed on the
// same thread, around one read; memos may nest.
class ReadMemo {
 public:
  ReadMemo();
  ~ReadMemo();
  ReadMemo(const ReadMemo&) = delete;
  ReadMemo& operator=(const ReadMemo&) = delete;

 private:
  ThreadLayers previous_;
  FileSystemMemo files_;
  EnvironmentMemo environment_;
};

}  // namespace wisp::platform
