// Processes over shell32 and kernel32.
#include <windows.h>

#include <shellapi.h>

#include "platform/win32/plain_names.h"

#include "platform/processes.h"
#include "platform/win32/wide_text.h"

namespace wisp::platform {

namespace {

using win32::Wide;

// Optional texts of the shell's calls: an empty one is passed as null.
const wchar_t* Optional(const std::u16string& text) {
  // For the shell a null verb means the default action, and a null folder means the current
  // directory.
  return text.empty() ? nullptr : Wide(text);
}

class Win32ProcessesImpl final : public Processes {
 public:
  // The result is a number in the shape of a handle: above 32 the call succeeded, otherwise it is
  // an error code. It must not be closed or used as a module.
  intptr_t ShellExecute(uintptr_t parent, const std::u16string& verb, const std::u16string& file,
                        const std::u16string& parameters, const std::u16string& folder,
                        int32_t show) override {
    HINSTANCE result = ::ShellExecuteW(reinterpret_cast<HWND>(parent), Optional(verb),
                                       Wide(file), Optional(parameters), Optional(folder), show);
    return reinterpret_cast<intptr_t>(result);
  }

  uint32_t ShellExecuteEx(const ShellExecuteRequest& request) override {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = request.mask;
    info.hwnd = reinterpret_cast<HWND>(request.parent);
    // These pointers borrow the request's strings, which stay alive throughout the call.
    info.lpVerb = Optional(request.verb);
    info.lpFile = Wide(request.file);
    info.lpParameters = Optional(request.parameters);
    info.lpDirectory = Optional(request.folder);
    info.nShow = request.show;
    if (::ShellExecuteExW(&info)) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    // A failed call that left no error code must not look like success, so it is reported as a
    // missing file.
    return error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND;
  }

  uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) override {
    // The null module stands for the running executable. A result equal to the capacity means that
    // the path was cut off.
    return ::GetModuleFileNameW(nullptr, Wide(buffer), capacity);
  }
};

}  // namespace

Processes& Win32Processes() {
  static Win32ProcessesImpl processes;
  return processes;
}

}  // namespace wisp::platform
