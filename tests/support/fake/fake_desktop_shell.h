// The desktop of the in-memory system: a file dialog that answers as a test scripts it, an
// Explorer and a property sheet that only record what they were asked to show, drops made by
// the test, top-level windows by class, the cursor and the Shift key. Item lists are made only
// for paths that exist on the machine, as the shell parses only those. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop_shell.h"

namespace wisp::platform::fake {

class FakeFiles;

class FakeDesktopShell final : public DesktopShell {
 public:
  explicit FakeDesktopShell(const FakeFiles& files);
  ~FakeDesktopShell() override;

  // --- Set-up ---
  // What the next PickFiles calls answer (until changed): the result and, on success, the
  // chosen paths. Without an answer the dialog is cancelled.
  void SetFileDialogAnswer(int32_t result, std::vector<std::u16string> paths);
  // What the next PickSaveFile calls answer; without an answer the dialog is cancelled.
  void SetSaveDialogAnswer(int32_t result, std::u16string path);
  // A drop of these paths; the handle is valid until FinishDrop.
  uintptr_t AddDrop(std::vector<std::u16string> paths);
  void SetCursorPosition(int32_t x, int32_t y);
  void SetShiftDown(bool down);
  // A top-level window of this class exists (class names compare ignoring case) or not.
  void SetWindowOfClass(const std::u16string& className, bool exists);

  // --- Observation ---
  struct PropertySheet {
    uintptr_t window = 0;
    uint32_t type = 0;
    std::u16string name;
  };
  std::vector<FileDialogRequest> FileDialogRequests() const;
  std::vector<FileSaveRequest> SaveDialogRequests() const;
  std::vector<std::u16string> OpenedFolders() const;  // the items selected, in order
  std::vector<PropertySheet> PropertySheets() const;
  size_t OpenDropCount() const;      // drops not finished yet
  int64_t LiveItemIdListCount() const;

  // --- DesktopShell ---
  int32_t PickFiles(const FileDialogRequest& request, std::vector<std::u16string>* paths) override;
  int32_t PickSaveFile(const FileSaveRequest& request, std::u16string* path) override;
  std::unique_ptr<ItemIdList> CreateItemIdList(const std::u16string& path) override;
  int32_t OpenFolderAndSelectItem(const ItemIdList& list) override;
  bool ShowObjectProperties(uintptr_t window, uint32_t type, const std::u16string& name) override;
  std::vector<std::u16string> DroppedFiles(uintptr_t drop) override;
  void FinishDrop(uintptr_t drop) override;
  bool CursorPosition(int32_t* x, int32_t* y) override;
  bool IsShiftDown() override;
  bool WindowOfClassExists(const std::u16string& className) override;

 private:
  class List;
  const FakeFiles& files_;
  mutable std::mutex mutex_;
  int32_t dialogResult_ = kDialogCancelled;
  std::vector<std::u16string> dialogPaths_;
  std::vector<FileDialogRequest> dialogRequests_;
  int32_t saveDialogResult_ = kDialogCancelled;
  std::u16string saveDialogPath_;
  std::vector<FileSaveRequest> saveDialogRequests_;
  std::vector<std::u16string> openedFolders_;
  std::vector<PropertySheet> propertySheets_;
  std::map<uintptr_t, std::vector<std::u16string>> drops_;
  uintptr_t nextDrop_ = 0x40000;
  int32_t cursorX_ = 0;
  int32_t cursorY_ = 0;
  bool shiftDown_ = false;
  std::vector<std::u16string> windowClasses_;  // upper-cased
  std::shared_ptr<std::atomic<int64_t>> liveLists_;
};

}  // namespace wisp::platform::fake
