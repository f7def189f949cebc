// Processes over shell32 and kernel32.
#include <windows.h>

#include <sddl.h>
#include <shellapi.h>

#include <vector>

#include "platform/win32/plain_names.h"

#include "platform/processes.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/wide_text.h"

namespace wisp::platform {

namespace {

using win32::Wide;

// Optional texts of the shell's calls: an empty one is passed as null.
const wchar_t* Optional(const std::u16string& text) {
  // The result points into `text`, so the string must outlive the shell call. Null matters for the
  // verb, where it selects the default action of the file type.
  return text.empty() ? nullptr : Wide(text);
}

class Win32ProcessesImpl final : public Processes {
 public:
  // The result is a number in the form of a handle: above 32 means success, and 32 or less is an
  // error code.
  intptr_t ShellExecute(uintptr_t parent, const std::u16string& verb, const std::u16string& file,
                        const std::u16string& parameters, const std::u16string& folder,
                        int32_t show) override {
    HINSTANCE result = ::ShellExecuteW(reinterpret_cast<HWND>(parent), Optional(verb),
                                       Wide(file), Optional(parameters), Optional(folder), show);
    return reinterpret_cast<intptr_t>(result);
  }

  uint32_t ShellExecuteEx(const ShellExecuteRequest& request) override {
    // Zeroed so that fields not set below read as absent. The structure borrows its strings from
    // `request`, which lives through the call.
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = request.mask;
    info.hwnd = reinterpret_cast<HWND>(request.parent);
    info.lpVerb = Optional(request.verb);
    info.lpFile = Wide(request.file);
    info.lpParameters = Optional(request.parameters);
    info.lpDirectory = Optional(request.folder);
    info.nShow = request.show;
    if (::ShellExecuteExW(&info)) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    // A failed launch can leave the last error at zero, which callers would read as success, so a
    // real error code stands in.
    return error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND;
  }

  // The null module means the program's own executable. The result is the length without the
  // terminator, or 0 on failure; a result equal to `capacity` means the path was cut off.
  uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) override {
    return ::GetModuleFileNameW(nullptr, Wide(buffer), capacity);
  }

  uint32_t GetCurrentUserSid(std::u16string* sid) override {
    win32::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
      return ::GetLastError();
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    // The first query is expected to fail and only reports the size. Should it report none, the
    // buffer still has room for a TOKEN_USER, and the second query decides the outcome and sets
    // the error.
    std::vector<uint8_t> buffer(size != 0 ? size : sizeof(TOKEN_USER));
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &size))
      return ::GetLastError();
    wchar_t* text = nullptr;
    // The Sid pointer leads into `buffer`, so the buffer has to stay alive until the conversion is
    // done.
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
      return ::GetLastError();
    // The text comes from LocalAlloc; the owner frees it on return, after the copy into `sid`.
    const win32::UniqueLocal owned(reinterpret_cast<HLOCAL>(text));
    *sid = reinterpret_cast<const char16_t*>(text);
    return ERROR_SUCCESS;
  }
};

}  // namespace

Processes& Win32Processes() {
  static Win32ProcessesImpl processes;
  return processes;
}

}  // namespace wisp::platform
