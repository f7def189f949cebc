// Shared pieces of the tests that run the Win32 build against the real system under Wine.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_system.h"
#include "util/text.h"

namespace wisp::wine {

using platform::win32::Utf16;
using platform::win32::Wide;

// Installs the Win32 backends for one test and puts back what was installed before.
class ScopedWin32Platform {
 public:
  ScopedWin32Platform() : previous_(platform::Current()) { platform::Install(platform::Win32Services()); }
  ~ScopedWin32Platform() { platform::Install(previous_); }
  ScopedWin32Platform(const ScopedWin32Platform&) = delete;
  ScopedWin32Platform& operator=(const ScopedWin32Platform&) = delete;

 private:
  platform::Services previous_;
};

// A folder tree below C:\ that lives as long as the object; files are created empty.
class ScratchTree {
 public:
  explicit ScratchTree(Text root);
  ~ScratchTree();
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const Text& root() const { return root_; }
  // Creates root\relative (and its parent folders); returns the full path, empty on failure.
  Text AddFile(const Text& relative);
  Text AddFolder(const Text& relative);

 private:
  Text root_;
};

// True when the process runs under Wine rather than Windows.
bool IsWine();

// The system folder as the system spells it.
Text RealSystemDirectory();
// The folder of the running test executable.
Text ExecutableFolder();

struct ProcessResult {
  bool started = false;
  DWORD startError = 0;  // GetLastError of the last start that failed
  DWORD exitCode = 0;
  std::string output;  // standard output, as bytes
  std::string errors;  // standard error, as bytes
};

// Quotes one argument so that the C runtime's parsing gives it back unchanged.
Text QuoteArgument(const Text& argument);
// An inheritable temporary file for a child's standard output or error, deleted once every
// handle to it is closed; INVALID_HANDLE_VALUE on failure. Unlike a pipe it never keeps the
// reader waiting for processes that the child started and that inherited the handle.
HANDLE TemporaryOutputFile();
// What a file holds from its start.
std::string ReadFromStart(HANDLE file);

// Runs a program with arguments, standard output and error captured, waits at most `timeoutMs`.
// With `output` (an inheritable handle) standard output goes there instead of being captured.
ProcessResult RunProcess(const Text& program, const std::vector<Text>& arguments,
                         DWORD timeoutMs = 20000, HANDLE output = nullptr);

// Runs `work` on a new thread that has joined the multithreaded COM apartment, as the
// background worker does, and waits for it.
void RunInMultithreadedApartment(const std::function<void()>& work);

inline const std::wstring kServicesKey = L"SYSTEM\\CurrentControlSet\\Services\\";

// Deletes the service and its registry key, if they exist.
void DeleteServiceNamed(const std::wstring& name);

// A service that exists for the lifetime of the object; a leftover of an earlier run with the
// same name is removed first.
class ScopedService {
 public:
  ScopedService(std::wstring name, const wchar_t* displayName, DWORD type, DWORD startType,
                const std::wstring& binaryPath);
  ~ScopedService() { DeleteServiceNamed(name_); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

  DWORD error() const { return error_; }
  std::wstring key() const { return kServicesKey + name_; }
  // ChangeServiceConfig2W(SERVICE_CONFIG_DELAYED_AUTO_START_INFO): 0 or the error code.
  DWORD SetDelayedAutoStart() const;

 private:
  std::wstring name_;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace wisp::wine
