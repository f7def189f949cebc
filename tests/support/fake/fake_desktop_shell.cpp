/*
 * Stands in for the shell and desktop with answers that tests prepare beforehand and records that
 * they read afterwards. Set-up calls store dialog results, drops, cursor, Shift state and window
 * classes; the shell calls return these and log the requests, opened folders and property sheets
 * they receive. One mutex guards that state, while the count of live item lists is a separate
 * atomic. Whether a path exists is asked of the fake file system, before the mutex is taken.
 */
#include "support/fake/fake_desktop_shell.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "support/fake/fake_case.h"
#include "support/fake/fake_files.h"

namespace wisp::platform::fake {

namespace {

std::u16string Upper(const std::u16string& text) {
  std::u16string upper(text);
  for (char16_t& c : upper) c = ToUpperChar(c);
  return upper;
}

}  // namespace

// An item list remembers the path it was made from; it counts itself while it lives.
class FakeDesktopShell::List final : public ItemIdList {
 public:
  List(std::u16string path, std::shared_ptr<std::atomic<int64_t>> live)
      : path_(std::move(path)), live_(std::move(live)) {
    ++*live_;
  }
  ~List() override { --*live_; }
  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;
  // Shared with the shell rather than referenced, so a list destroyed after the shell still
  // decrements a valid counter.
  std::shared_ptr<std::atomic<int64_t>> live_;
};

FakeDesktopShell::FakeDesktopShell(const FakeFiles& files)
    : files_(files), liveLists_(std::make_shared<std::atomic<int64_t>>(0)) {}
FakeDesktopShell::~FakeDesktopShell() = default;

void FakeDesktopShell::SetFileDialogAnswer(int32_t result, std::vector<std::u16string> paths) {
  std::lock_guard lock(mutex_);
  dialogResult_ = result;
  dialogPaths_ = std::move(paths);
}

void FakeDesktopShell::SetSaveDialogAnswer(int32_t result, std::u16string path) {
  std::lock_guard lock(mutex_);
  saveDialogResult_ = result;
  saveDialogPath_ = std::move(path);
}

uintptr_t FakeDesktopShell::AddDrop(std::vector<std::u16string> paths) {
  std::lock_guard lock(mutex_);
  const uintptr_t handle = nextDrop_;
  // The next handle only moves forward, so a finished drop's handle is not handed out again to a
  // later one.
  nextDrop_ += 0x10;
  drops_[handle] = std::move(paths);
  return handle;
}

void FakeDesktopShell::SetCursorPosition(int32_t x, int32_t y) {
  std::lock_guard lock(mutex_);
  cursorX_ = x;
  cursorY_ = y;
}

void FakeDesktopShell::SetShiftDown(bool down) {
  std::lock_guard lock(mutex_);
  shiftDown_ = down;
}

void FakeDesktopShell::SetWindowOfClass(const std::u16string& className, bool exists) {
  std::lock_guard lock(mutex_);
  const std::u16string upper = Upper(className);
  // Removing first keeps at most one entry per class, however often it is set, and is all that is
  // needed when exists is false. Names are stored upper-cased, so "Abc" and "ABC" are the same
  // class.
  std::erase(windowClasses_, upper);
  if (exists) windowClasses_.push_back(upper);
}

std::vector<FileDialogRequest> FakeDesktopShell::FileDialogRequests() const {
  std::lock_guard lock(mutex_);
  return dialogRequests_;
}

std::vector<FileSaveRequest> FakeDesktopShell::SaveDialogRequests() const {
  std::lock_guard lock(mutex_);
  return saveDialogRequests_;
}

std::vector<std::u16string> FakeDesktopShell::OpenedFolders() const {
  std::lock_guard lock(mutex_);
  return openedFolders_;
}

std::vector<FakeDesktopShell::PropertySheet> FakeDesktopShell::PropertySheets() const {
  std::lock_guard lock(mutex_);
  return propertySheets_;
}

size_t FakeDesktopShell::OpenDropCount() const {
  std::lock_guard lock(mutex_);
  return drops_.size();
}

int64_t FakeDesktopShell::LiveItemIdListCount() const { return *liveLists_; }

int32_t FakeDesktopShell::PickFiles(const FileDialogRequest& request,
                                    std::vector<std::u16string>* paths) {
  std::lock_guard lock(mutex_);
  // Logged before the result is checked, so a cancelled or failed dialog still shows up in the
  // requests. With any result but kOk, the caller's paths stay untouched.
  dialogRequests_.push_back(request);
  if (dialogResult_ != hresult::kOk) return dialogResult_;
  *paths = dialogPaths_;
  return hresult::kOk;
}

int32_t FakeDesktopShell::PickSaveFile(const FileSaveRequest& request, std::u16string* path) {
  std::lock_guard lock(mutex_);
  saveDialogRequests_.push_back(request);
  if (saveDialogResult_ != hresult::kOk) return saveDialogResult_;
  *path = saveDialogPath_;
  return hresult::kOk;
}

std::unique_ptr<ItemIdList> FakeDesktopShell::CreateItemIdList(const std::u16string& path) {
  // An empty or nonexistent path gives null, so callers must check before passing the list on.
  if (path.empty() || !files_.PathExists(path)) return nullptr;
  return std::make_unique<List>(path, liveLists_);
}

int32_t FakeDesktopShell::OpenFolderAndSelectItem(const ItemIdList& list) {
  std::lock_guard lock(mutex_);
  // The cast is unchecked: the list must be one that CreateItemIdList made. The path is copied, so
  // the record outlives the list.
  openedFolders_.push_back(static_cast<const List&>(list).path());
  return hresult::kOk;
}

bool FakeDesktopShell::ShowObjectProperties(uintptr_t window, uint32_t type,
                                            const std::u16string& name) {
  // The sheet of a file that does not exist is refused, as the shell cannot parse its name.
  if (type == kObjectFilePath && !files_.PathExists(name)) return false;
  // A refused file has returned by now and leaves no record. Names of other object types are
  // recorded without a lookup.
  std::lock_guard lock(mutex_);
  propertySheets_.push_back({window, type, name});
  return true;
}

std::vector<std::u16string> FakeDesktopShell::DroppedFiles(uintptr_t drop) {
  std::lock_guard lock(mutex_);
  auto found = drops_.find(drop);
  // An unknown or finished handle gives an empty result. Reading does not consume the drop; it
  // counts as open until FinishDrop erases it.
  if (found == drops_.end()) return {};
  return found->second;
}

void FakeDesktopShell::FinishDrop(uintptr_t drop) {
  std::lock_guard lock(mutex_);
  drops_.erase(drop);
}

bool FakeDesktopShell::CursorPosition(int32_t* x, int32_t* y) {
  std::lock_guard lock(mutex_);
  *x = cursorX_;
  *y = cursorY_;
  return true;
}

bool FakeDesktopShell::IsShiftDown() {
  std::lock_guard lock(mutex_);
  return shiftDown_;
}

bool FakeDesktopShell::WindowOfClassExists(const std::u16string& className) {
  std::lock_guard lock(mutex_);
  return std::find(windowClasses_.begin(), windowClasses_.end(), Upper(className)) !=
         windowClasses_.end();
}

}  // namespace wisp::platform::fake
