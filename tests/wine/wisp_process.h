// A wisp.exe started by a test, with its standard error captured.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/handle_owners.h"
#include "wine/wine_support.h"

namespace wisp::wine {

// WISP_WISP names the wisp.exe under test; the test registration sets it.
inline std::wstring WispPath() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"WISP_WISP", buffer, ARRAYSIZE(buffer));
  if (length == 0 || length >= ARRAYSIZE(buffer)) return {};
  return std::wstring(buffer, length);
}

// "Wisp", or "Wisp (Administrator)" when a process started by this one runs with the
// Administrators group in its token (always under Wine).
inline std::wstring ExpectedTitleStart() {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  BOOL member = FALSE;
  if (AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                               0, 0, 0, 0, 0, 0, &administrators)) {
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
  }
  return member ? L"Wisp (Administrator)" : L"Wisp";
}

inline constexpr DWORD kWispExitWaitMs = 10000;
inline constexpr DWORD kWispPollMs = 20;

// A started wisp.exe. One still running when the test ends (a failed assertion) is ended, so
// that no window of it is left for the next test to find.
class WispProcess {
 public:
  WispProcess() = default;
  WispProcess(const WispProcess&) = delete;
  WispProcess& operator=(const WispProcess&) = delete;
  ~WispProcess() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, kWispExitWaitMs);
    }
    CloseHandle(process_);
  }

  // Starts `path` with `arguments` appended to its quoted name; false when it cannot start.
  // Its standard error goes to a file that Errors() reads.
  bool Start(const std::wstring& path, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    errors_.reset(TemporaryOutputFile());
    if (!errors_) return false;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = errors_.get();
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
      return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    return true;
  }

  // The main window of this process once it is shown, polled for up to `timeoutMs`; null if
  // it did not appear. The window exists a moment before ShowWindow makes it visible.
  // Other programs' windows of the same class (a wisp.exe started by hand) are passed over.
  HWND WaitForMainWindow(DWORD timeoutMs) const {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    do {
      for (HWND window = FindWindowW(L"Wisp.MainWindow", nullptr); window != nullptr;
           window = FindWindowExW(nullptr, window, L"Wisp.MainWindow", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId_ && IsWindowVisible(window)) return window;
      }
      if (WaitForSingleObject(process_, kWispPollMs) == WAIT_OBJECT_0) return nullptr;
    } while (GetTickCount64() < deadline);
    return nullptr;
  }

  bool WaitForExit(DWORD timeoutMs) const {
    return WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
  }

  DWORD ExitCode() const {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
  }

  // What the program wrote to standard error so far.
  std::string Errors() const { return ReadFromStart(errors_.get()); }

 private:
  platform::win32::UniqueFile errors_;
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
};

}  // namespace wisp::wine
