// ShellLinks over the shell link object. Each loaded link holds its own IShellLinkW; the
// IPersistFile used to load it is released as soon as the load is done.
#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include "platform/shell_links.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/plain_names.h"
#include "platform/win32/wide_text.h"

namespace wisp::platform {

namespace {

using win32::Utf16;
using win32::Wide;

// The shell takes the size as a signed int, and a plain cast would turn 0x80000000 into a negative
// number. Such sizes are held at 0x7FFFFFFF, which merely understates the buffer.
int BufferChars(uint32_t capacity) {
  return capacity > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(capacity);
}

// An item identifier list from the shell's allocator.
inline void FreeIdList(PIDLIST_ABSOLUTE list) { ::CoTaskMemFree(list); }
using UniqueIdList = Owner<PIDLIST_ABSOLUTE, FreeIdList>;

class Win32ShellLink final : public ShellLink {
 public:
  explicit Win32ShellLink(win32::ComPtr<IShellLinkW> link) : link_(std::move(link)) {}

  // The raw path is the one stored in the shortcut, with environment variables such as %windir%
  // left unexpanded.
  int32_t GetRawPath(char16_t* buffer, uint32_t capacity) override {
    return link_->GetPath(Wide(buffer), BufferChars(capacity), nullptr, SLGP_RAWPATH);
  }

  // Names the target through its item list, which also works for targets that are not files. The
  // name is cleared first, so a failure leaves it empty and not stale.
  int32_t GetTargetParsingName(std::u16string* name) override {
    name->clear();
    UniqueIdList list;
    HRESULT result = link_->GetIDList(list.put());
    if (FAILED(result)) return result;
    if (!list) return E_FAIL;  // S_FALSE: the shortcut holds no item list
    win32::UniqueCoTaskString text;
    result = ::SHGetNameFromIDList(list.get(), SIGDN_DESKTOPABSOLUTEPARSING, text.put());
    if (FAILED(result)) return result;
    if (text) name->assign(Utf16(text.get()));
    return result;
  }

  int32_t GetArguments(char16_t* buffer, uint32_t capacity) override {
    return link_->GetArguments(Wide(buffer), BufferChars(capacity));
  }

  int32_t GetWorkingDirectory(char16_t* buffer, uint32_t capacity) override {
    return link_->GetWorkingDirectory(Wide(buffer), BufferChars(capacity));
  }

 private:
  win32::ComPtr<IShellLinkW> link_;
};

class Win32ShellLinks final : public ShellLinks {
 public:
  // Returns null on failure with the reason in `result`, which is written on every path. Loading
  // reads the shortcut only; it does not resolve the target or check that it exists.
  std::unique_ptr<ShellLink> Load(const std::u16string& path, int32_t* result) override {
    win32::ComPtr<IShellLinkW> link;
    HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IShellLinkW, link.putVoid());
    if (SUCCEEDED(hr) && !link) hr = E_POINTER;
    if (FAILED(hr)) {
      *result = hr;
      return nullptr;
    }
    win32::ComPtr<IPersistFile> file;
    // Both pointers are interfaces of one object, so loading through `file` fills what `link`
    // later reads. Each holds its own reference, which keeps the object alive after `file` is
    // released.
    hr = link.As(&file);
    if (SUCCEEDED(hr))
      hr = file->Load(Wide(path), STGM_READ);
    if (FAILED(hr)) {
      *result = hr;
      return nullptr;
    }
    *result = S_OK;
    return std::make_unique<Win32ShellLink>(std::move(link));
  }

  // Each step runs only if the ones before it succeeded, and the first failure is what the caller
  // gets. The file is written last, so a setting that is refused leaves no half-made shortcut on
  // disk.
  int32_t Save(const std::u16string& path, const std::u16string& target,
               const std::u16string& arguments,
               const std::u16string& workingDirectory) override {
    win32::ComPtr<IShellLinkW> link;
    HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IShellLinkW, link.putVoid());
    if (SUCCEEDED(hr) && !link) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = link->SetPath(Wide(target));
    // Empty arguments and an empty working directory are left unset in the new link.
    if (SUCCEEDED(hr) && !arguments.empty()) hr = link->SetArguments(Wide(arguments));
    if (SUCCEEDED(hr) && !workingDirectory.empty())
      hr = link->SetWorkingDirectory(Wide(workingDirectory));
    win32::ComPtr<IPersistFile> file;
    if (SUCCEEDED(hr)) hr = link.As(&file);
    if (SUCCEEDED(hr)) hr = file->Save(Wide(path), TRUE);
    // Other success codes such as S_FALSE are folded into S_OK, so callers may compare with S_OK.
    return FAILED(hr) ? hr : S_OK;
  }
};

}  // namespace

ShellLinks& Win32ShellLinkObjects() {
  static Win32ShellLinks links;
  return links;
}

}  // namespace wisp::platform
