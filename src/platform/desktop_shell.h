// What the change commands ask of the desktop beyond files and the registry: the common
// file-open dialog, Explorer and the property sheet of a file, the files of a drop, other
// programs' windows and the keyboard. The calls that show something are recorded by the fake,
// never shown. Main thread only (the dialog and the drop belong to the window's thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hresult.h"
#include "platform/services.h"

namespace wisp::platform {

// FILEOPENDIALOGOPTIONS that the add command sets.
namespace file_dialog_option {
inline constexpr uint32_t kForceFileSystem = 0x40;        // FOS_FORCEFILESYSTEM
inline constexpr uint32_t kAllowMultiSelect = 0x200;      // FOS_ALLOWMULTISELECT
inline constexpr uint32_t kFileMustExist = 0x1000;        // FOS_FILEMUSTEXIST
inline constexpr uint32_t kNoDereferenceLinks = 0x100000; // FOS_NODEREFERENCELINKS
inline constexpr uint32_t kDontAddToRecent = 0x2000000;   // FOS_DONTADDTORECENT
inline constexpr uint32_t kOverwritePrompt = 0x2;         // FOS_OVERWRITEPROMPT
inline constexpr uint32_t kNoReadOnlyReturn = 0x8000;     // FOS_NOREADONLYRETURN
}  // namespace file_dialog_option

// HRESULT_FROM_WIN32(ERROR_CANCELLED): the user closed the dialog without choosing.
inline constexpr int32_t kDialogCancelled = static_cast<int32_t>(0x800704C7u);

struct FileDialogFilter {
  std::u16string name;     // "Programs and shortcuts"
  std::u16string pattern;  // "*.exe;*.lnk"
};

struct FileDialogRequest {
  uintptr_t owner = 0;  // HWND
  std::u16string title;
  std::vector<FileDialogFilter> filters;
  uint32_t addedOptions = 0;  // file_dialog_option values, added to the dialog's own
};

// The common file-save dialog: the proposed name and the extension added to a name typed
// without one.
struct FileSaveRequest {
  uintptr_t owner = 0;  // HWND
  std::u16string title;
  std::vector<FileDialogFilter> filters;
  std::u16string fileName;          // "Startup entries.json"
  std::u16string defaultExtension;  // "json", without the dot
  uint32_t addedOptions = 0;        // file_dialog_option values, added to the dialog's own
};

// SHObjectProperties object types (SHOP_*).
inline constexpr uint32_t kObjectFilePath = 2;  // SHOP_FILEPATH

// An item identifier list of the shell (PIDLIST_ABSOLUTE); freed (ILFree) when destroyed.
class ItemIdList {
 public:
  virtual ~ItemIdList() = default;
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // CoCreateInstance(CLSID_FileOpenDialog, in-process, IID_IFileOpenDialog); GetOptions and
  // SetOptions with `addedOptions` added; SetTitle; SetFileTypes; Show(owner); then the file-
  // system path (SIGDN_FILESYSPATH) of every result item, items without one skipped. S_OK with
  // the paths; kDialogCancelled when the user cancelled; else the failing HRESULT. `*paths`
  // is written only on success.
  [[nodiscard]] virtual int32_t PickFiles(const FileDialogRequest& request,
                                          std::vector<std::u16string>* paths) = 0;

  // CoCreateInstance(CLSID_FileSaveDialog, in-process, IID_IFileSaveDialog); GetOptions and
  // SetOptions with `addedOptions` added; SetTitle, SetFileTypes, SetFileName and
  // SetDefaultExtension; Show(owner); then GetResult's file-system path. S_OK with `*path`;
  // kDialogCancelled when the user cancelled; else the failing HRESULT (`*path` untouched).
  [[nodiscard]] virtual int32_t PickSaveFile(const FileSaveRequest& request,
                                             std::u16string* path) = 0;

  // ILCreateFromPathW (shell32 ordinal 190): null when the path names nothing the shell can
  // parse (a missing file).
  [[nodiscard]] virtual std::unique_ptr<ItemIdList> CreateItemIdList(const std::u16string& path) = 0;
  // SHOpenFolderAndSelectItems(list, 0, null, 0): Explorer opens the item's folder with the
  // item selected.
  [[nodiscard]] virtual int32_t OpenFolderAndSelectItem(const ItemIdList& list) = 0;
  // SHObjectProperties(window, type, name, null) (shell32 ordinal 178): the object's property
  // sheet, shown without waiting; false when it could not be invoked.
  [[nodiscard]] virtual bool ShowObjectProperties(uintptr_t window, uint32_t type,
                                                  const std::u16string& name) = 0;

  // DragQueryFileW(drop, 0xFFFFFFFF) and DragQueryFileW of each index: the dropped paths.
  [[nodiscard]] virtual std::vector<std::u16string> DroppedFiles(uintptr_t drop) = 0;
  // DragFinish: the drop's memory is freed; the handle is not used again.
  virtual void FinishDrop(uintptr_t drop) = 0;
  // GetCursorPos: the cursor's screen position; false when it cannot be read.
  [[nodiscard]] virtual bool CursorPosition(int32_t* x, int32_t* y) = 0;
  // GetKeyState(VK_SHIFT): whether Shift is held down as the current message was sent.
  [[nodiscard]] virtual bool IsShiftDown() = 0;

  // FindWindowW(className, null): a top-level window of that class exists.
  [[nodiscard]] virtual bool WindowOfClassExists(const std::u16string& className) = 0;
};

inline DesktopShell& Desktop() { return *Current().desktopShell; }

}  // namespace wisp::platform
