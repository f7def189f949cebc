// A file system that hands every call to another. The layers put over the system's file
// system (a read's memo, the benchmarks' recorder, a test's log of questions) derive from it
// and override only the calls they change, so a call added to FileSystem reaches them all.
#pragma once

#include "platform/file_system.h"
#include "platform/vocabulary.h"

namespace wisp::platform {

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  uint32_t GetFileAttributes(const std::u16string& path, uint32_t* attributes) override {
    return inner_.GetFileAttributes(path, attributes);
  }
  uint32_t SearchPath(const std::u16string* searchPath, const std::u16string& name,
                      const std::u16string* extension, char16_t* buffer,
                      uint32_t capacity) override {
    return inner_.SearchPath(searchPath, name, extension, buffer, capacity);
  }
  DriveType GetDriveType(const std::u16string& root) override {
    return inner_.GetDriveType(root);
  }
  uint32_t GetSystemDirectory(char16_t* buffer, uint32_t capacity) override {
    return inner_.GetSystemDirectory(buffer, capacity);
  }
  uint32_t GetFullPathName(const std::u16string& path, std::u16string* full) override {
    return inner_.GetFullPathName(path, full);
  }
  uint32_t GetSystemWindowsDirectory(char16_t* buffer, uint32_t capacity) override {
    return inner_.GetSystemWindowsDirectory(buffer, capacity);
  }
  uint32_t ReadFileBytes(const std::u16string& path, uint32_t maxBytes,
                         std::vector<uint8_t>* bytes) override {
    return inner_.ReadFileBytes(path, maxBytes, bytes);
  }
  uint32_t GetFileType(const std::u16string& path, FileType* type) override {
    return inner_.GetFileType(path, type);
  }
  uint32_t MapFileReadOnly(const std::u16string& path, std::unique_ptr<FileView>* view) override {
    return inner_.MapFileReadOnly(path, view);
  }
  uint32_t CreateFolder(const std::u16string& path) override { return inner_.CreateFolder(path); }
  uint32_t ListFolderNames(const std::u16string& folder, size_t limit,
                           std::vector<std::u16string>* names) override {
    return inner_.ListFolderNames(folder, limit, names);
  }

 protected:
  FileSystem& inner() const { return inner_; }

 private:
  FileSystem& inner_;  // not owned
};

}  // namespace wisp::platform
