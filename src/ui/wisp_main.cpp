// The entry point of wisp.exe.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "changes/administrator.h"
#include "offline/hive_registry.h"
#include "platform/services.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/win32_system.h"
#include "ui/graphics.h"
#include "ui/main_window.h"

namespace {

// The arguments: optionally "--hold-of" and a SID (given by the restart elevated: whose hold to
// keep), then optionally the Windows folder of another, not running installation to analyse
// offline.
void ReadArguments(wisp::ui::StartOptions* options) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return;
  const wisp::platform::win32::UniqueLocal owner(reinterpret_cast<HLOCAL>(arguments));
  int next = 1;
  if (count > next + 1 && std::wstring(arguments[next]) ==
                              reinterpret_cast<const wchar_t*>(wisp::changes::kHoldOfOption)) {
    options->holdUserSid = arguments[next + 1];
    next += 2;
  }
  if (count > next) options->offlineWindowsFolder = arguments[next];
}

// A rejected offline folder is also reported on standard error, when the program has one
// (scripts); the window says it in its own message once it is shown.
void ReportRejection(const wisp::Text& text) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const std::string utf8 = wisp::ToUtf8(text + u"\r\n");
  DWORD written = 0;
  WriteFile(error, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  wisp::platform::Install(wisp::platform::Win32Services());
  // The layer that reads hive files itself is put in place before any other thread runs.
  wisp::offline::EnsureHiveRegistry();

  wisp::ui::StartOptions options;
  ReadArguments(&options);
  options.reportRejection = ReportRejection;
  std::unique_ptr<wisp::ui::Application> app =
      wisp::ui::StartApplication(instance, showCommand, options);
  if (!app) return 1;
  const int exitCode = wisp::ui::RunMessageLoop(*app);
  wisp::ui::ShutdownGraphics();
  // A worker still inside a slow job is not waited for: ExitProcess ends it before anything it
  // may still call (the backends, the C runtime's statics) is torn down, which destroying the
  // application would do first.
  ExitProcess(static_cast<UINT>(exitCode));
}
