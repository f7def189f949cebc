// The entry point of wisp.exe and its one top-level window.
#include <objbase.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "offline/hive_registry.h"
#include "offline/offline_target.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_system.h"
#include "startup/full_scan.h"
#include "startup/scan/scan_run.h"
#include "worker/worker.h"

namespace {

using wisp::platform::win32::Utf16;
using wisp::platform::win32::Wide;

constexpr wchar_t kMainWindowClass[] = L"Wisp.MainWindow";
constexpr wchar_t kMainWindowTitle[] = L"Wisp";
constexpr COLORREF kWindowBackground = RGB(0x11, 0x11, 0x11);
// Client size at 96 DPI; scaled to the system DPI at start.
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 600;
constexpr WORD kIconResource = 1;

// What the command line asks for. The one optional argument names the Windows folder of
// another, not running installation to analyse offline.
struct StartOptions {
  std::wstring offlineWindowsFolder;
};

StartOptions ReadCommandLine() {
  StartOptions options;
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return options;
  if (count > 1) options.offlineWindowsFolder = arguments[1];
  LocalFree(arguments);
  return options;
}

// The worker and the scan state of the main thread. The list view that shows the entries
// comes later; until then the scan runs against a view that shows nothing.
struct Program {
  wisp::BackgroundWorker worker{&wisp::ReadTasksAndServices};
  wisp::QuietScanView view;
  wisp::ScanState scan{worker, view};
};
Program* program = nullptr;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (program && program->scan.HandleWorkerMessage(message, lParam)) return 0;
  switch (message) {
    case WM_DESTROY:
      if (program) program->worker.StopWorker(500);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Until the program's own message dialog exists, a rejected offline folder is reported on
// standard error, when the program has one.
void ReportRejection(const wisp::Text& text) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const std::string utf8 = wisp::ToUtf8(text + u"\r\n");
  DWORD written = 0;
  WriteFile(error, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

[[nodiscard]] bool RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The class brush lives as long as the process; the system erases the background with it.
  windowClass.hbrBackground = CreateSolidBrush(kWindowBackground);
  windowClass.hIcon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                 GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  windowClass.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  windowClass.lpszClassName = kMainWindowClass;
  return RegisterClassExW(&windowClass) != 0;
}

// The outer rectangle of the main window: the client size scaled to `dpi`, capped at the work
// area of the primary monitor and centred in it.
RECT MainWindowPlacement(UINT dpi) {
  RECT frame = {0, 0, MulDiv(kClientWidth, static_cast<int>(dpi), 96),
                MulDiv(kClientHeight, static_cast<int>(dpi), 96)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int workWidth = work.right - work.left;
  const int workHeight = work.bottom - work.top;
  const int width = std::min(static_cast<int>(frame.right - frame.left), workWidth);
  const int height = std::min(static_cast<int>(frame.bottom - frame.top), workHeight);
  const int left = work.left + (workWidth - width) / 2;
  const int top = work.top + (workHeight - height) / 2;
  return {left, top, left + width, top + height};
}

int RunMessageLoop() {
  MSG message;
  BOOL result;
  while ((result = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return result == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  // No system error boxes for missing media or unreadable files while entries are checked.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  wisp::platform::Install(wisp::platform::Win32Services());
  // The layer that reads hive files itself is put in place before any other thread runs.
  wisp::offline::EnsureHiveRegistry();

  const StartOptions options = ReadCommandLine();
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  INITCOMMONCONTROLSEX controls = {sizeof controls,
                                   ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  if (!RegisterMainWindowClass(instance)) return 1;
  const RECT place = MainWindowPlacement(GetDpiForSystem());
  HWND window = CreateWindowExW(0, kMainWindowClass, kMainWindowTitle,
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, place.left, place.top,
                                place.right - place.left, place.bottom - place.top, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) return 1;

  int exitCode = 0;
  {
    Program state;
    program = &state;
    // Without a worker the window still lists what this thread reads; the tasks, services and
    // signatures stay pending.
    (void)state.worker.StartWorker(
        wisp::platform::WindowHandle{reinterpret_cast<uintptr_t>(window)});
    if (!options.offlineWindowsFolder.empty()) {
      wisp::OfflineOpenResult opened = wisp::OpenOfflineTarget(
          Utf16(options.offlineWindowsFolder.c_str()));
      if (opened.target) {
        const wisp::Text title =
            u"Wisp - OFFLINE: " + opened.target->windowsFolder + u" (read-only)";
        SetWindowTextW(window, Wide(title));
        state.scan.SetOfflineTarget(std::move(opened.target));
      } else {
        ReportRejection(opened.rejection);
      }
    }
    state.scan.Refresh();
    // Shown once its title and first entries are in place. Started hidden or minimised without
    // activation, say by a shortcut, the window would never be seen: show it normally then.
    if (showCommand == SW_HIDE || showCommand == SW_SHOWMINNOACTIVE) showCommand = SW_SHOWNORMAL;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    exitCode = RunMessageLoop();
    program = nullptr;
  }
  if (SUCCEEDED(com)) CoUninitialize();
  // A worker still inside a slow job is not waited for: ExitProcess ends it before anything it
  // may still call (the backends, the C runtime's statics) is torn down, which returning from
  // here would do first.
  ExitProcess(static_cast<UINT>(exitCode));
}
