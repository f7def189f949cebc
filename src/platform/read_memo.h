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
// Everything else goes straight through. The answers go with the memo, so the next read sees
// the system anew. A memo belongs to the thread that made it: other threads, and reads on them
// with memos of their own, never see it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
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

  FileSystem& system_;  // not owned
  std::u16string key_;  // the question being looked up; its memory serves every look-up
  std::unordered_map<std::u16string, Attributes> attributes_;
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
