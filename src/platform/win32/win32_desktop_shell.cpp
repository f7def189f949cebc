// DesktopShell over the shell and the window manager. The item identifier list functions and
// the property sheet are shell32's named exports ILCreateFromPathW, ILFree and
// SHObjectProperties, the functions the library also exports as ordinals 190, 155 and 178.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "platform/desktop_shell.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/plain_names.h"
#include "platform/win32/wide_text.h"

namespace wisp::platform {

namespace {

using win32::Utf16;
using win32::Wide;

class Win32ItemIdList final : public ItemIdList {
 public:
  explicit Win32ItemIdList(PIDLIST_ABSOLUTE list) : list_(list) {}
  ~Win32ItemIdList() override { ::ILFree(list_); }
  Win32ItemIdList(const Win32ItemIdList&) = delete;
  Win32ItemIdList& operator=(const Win32ItemIdList&) = delete;
  PCIDLIST_ABSOLUTE get() const { return list_; }

 private:
  PIDLIST_ABSOLUTE list_;
};

HDROP Drop(uintptr_t drop) { return reinterpret_cast<HDROP>(drop); }

// What the open and the save dialog are both given: options added to the dialog's own, the
// title and the file types. A setting the dialog refuses leaves its own in place.
void ApplyDialogSettings(IFileDialog& dialog, const std::u16string& title,
                         const std::vector<FileDialogFilter>& fileTypes, uint32_t addedOptions) {
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog.GetOptions(&options))) (void)dialog.SetOptions(options | addedOptions);
  (void)dialog.SetTitle(Wide(title));
  std::vector<COMDLG_FILTERSPEC> filters;
  for (const FileDialogFilter& filter : fileTypes)
    filters.push_back({Wide(filter.name), Wide(filter.pattern)});
  if (!filters.empty()) (void)dialog.SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
}

class Win32DesktopShell final : public DesktopShell {
 public:
  int32_t PickFiles(const FileDialogRequest& request,
                    std::vector<std::u16string>* paths) override {
    win32::ComPtr<IFileOpenDialog> dialog;
    HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IFileOpenDialog, dialog.putVoid());
    if (SUCCEEDED(hr) && !dialog) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    ApplyDialogSettings(*dialog.get(), request.title, request.filters, request.addedOptions);
    hr = dialog->Show(reinterpret_cast<HWND>(request.owner));
    if (FAILED(hr)) return hr;
    win32::ComPtr<IShellItemArray> items;
    hr = dialog->GetResults(items.put());
    if (SUCCEEDED(hr) && !items) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    DWORD count = 0;
    hr = items->GetCount(&count);
    if (FAILED(hr)) return hr;
    std::vector<std::u16string> chosen;
    for (DWORD i = 0; i < count; ++i) {
      win32::ComPtr<IShellItem> item;
      if (FAILED(items->GetItemAt(i, item.put())) || !item) continue;
      win32::UniqueCoTaskString path;
      if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path) continue;
      chosen.emplace_back(Utf16(path.get()));
    }
    *paths = std::move(chosen);
    return S_OK;
  }

  int32_t PickSaveFile(const FileSaveRequest& request, std::u16string* path) override {
    win32::ComPtr<IFileSaveDialog> dialog;
    HRESULT hr = ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IFileSaveDialog, dialog.putVoid());
    if (SUCCEEDED(hr) && !dialog) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    ApplyDialogSettings(*dialog.get(), request.title, request.filters, request.addedOptions);
    if (!request.fileName.empty()) (void)dialog->SetFileName(Wide(request.fileName));
    if (!request.defaultExtension.empty())
      (void)dialog->SetDefaultExtension(Wide(request.defaultExtension));
    hr = dialog->Show(reinterpret_cast<HWND>(request.owner));
    if (FAILED(hr)) return hr;
    win32::ComPtr<IShellItem> item;
    hr = dialog->GetResult(item.put());
    if (SUCCEEDED(hr) && !item) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    win32::UniqueCoTaskString chosen;
    hr = item->GetDisplayName(SIGDN_FILESYSPATH, chosen.put());
    if (SUCCEEDED(hr) && !chosen) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    *path = Utf16(chosen.get());
    return S_OK;
  }

  std::unique_ptr<ItemIdList> CreateItemIdList(const std::u16string& path) override {
    PIDLIST_ABSOLUTE list = ::ILCreateFromPathW(Wide(path));
    if (list == nullptr) return nullptr;
    return std::make_unique<Win32ItemIdList>(list);
  }

  int32_t OpenFolderAndSelectItem(const ItemIdList& list) override {
    return ::SHOpenFolderAndSelectItems(static_cast<const Win32ItemIdList&>(list).get(), 0,
                                        nullptr, 0);
  }

  bool ShowObjectProperties(uintptr_t window, uint32_t type,
                            const std::u16string& name) override {
    return ::SHObjectProperties(reinterpret_cast<HWND>(window), type, Wide(name), nullptr) !=
           FALSE;
  }

  std::vector<std::u16string> DroppedFiles(uintptr_t drop) override {
    std::vector<std::u16string> paths;
    const UINT count = ::DragQueryFileW(Drop(drop), 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = ::DragQueryFileW(Drop(drop), i, nullptr, 0);
      if (length == 0) continue;
      std::u16string path(length + 1, u'\0');
      const UINT copied = ::DragQueryFileW(Drop(drop), i, Wide(path.data()), length + 1);
      path.resize(copied);
      if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
  }

  void FinishDrop(uintptr_t drop) override { ::DragFinish(Drop(drop)); }

  bool CursorPosition(int32_t* x, int32_t* y) override {
    POINT point{};
    if (!::GetCursorPos(&point)) return false;
    *x = point.x;
    *y = point.y;
    return true;
  }

  bool IsShiftDown() override { return (::GetKeyState(VK_SHIFT) & 0x8000) != 0; }

  bool WindowOfClassExists(const std::u16string& className) override {
    return ::FindWindowW(Wide(className), nullptr) != nullptr;
  }
};

}  // namespace

DesktopShell& Win32Desktop() {
  static Win32DesktopShell desktop;
  return desktop;
}

}  // namespace wisp::platform
