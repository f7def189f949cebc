// wispc.exe: the console front end. Wide output on a console, UTF-8 when redirected.
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "console/format/console_commands.h"
#include "console/wispc_backend.h"
#include "offline/hive_registry.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_system.h"

namespace {

using wisp::Text;
using wisp::TextView;
using wisp::platform::win32::Utf16;
using wisp::platform::win32::Wide;

class HandleStream final : public wisp::console::OutputStream {
 public:
  explicit HandleStream(DWORD which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    isConsole_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
                 GetConsoleMode(handle_, &mode) != 0;
  }

  void Write(TextView text) override {
    if (text.empty() || error_ != 0) return;  // after a failed write nothing more arrives
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
      error_ = ERROR_INVALID_HANDLE;
      return;
    }
    if (isConsole_) {
      WriteToConsole(text);
      return;
    }
    const std::string utf8 = wisp::ToUtf8(text);
    size_t at = 0;
    while (at < utf8.size()) {
      DWORD written = 0;
      if (!WriteFile(handle_, utf8.data() + at, static_cast<DWORD>(utf8.size() - at), &written,
                     nullptr)) {
        error_ = Failure();  // a full disk, a closed pipe
        return;
      }
      if (written == 0) {
        error_ = ERROR_WRITE_FAULT;
        return;
      }
      at += written;
    }
  }

  uint32_t WriteError() const override { return error_; }

 private:
  // WriteConsoleW takes a few thousand characters reliably at a time; a piece never ends
  // between the two halves of a surrogate pair, and what a call did not take is sent again.
  void WriteToConsole(TextView text) {
    constexpr size_t kPiece = 8192;
    size_t at = 0;
    while (at < text.size()) {
      size_t length = std::min(kPiece, text.size() - at);
      const bool cutsPair =
          at + length < text.size() && wisp::IsHighSurrogate(text[at + length - 1]);
      if (cutsPair && length > 1) --length;
      DWORD written = 0;
      if (!WriteConsoleW(handle_, Wide(text.data() + at),
                         static_cast<DWORD>(length), &written, nullptr)) {
        error_ = Failure();
        return;
      }
      if (written == 0) {
        error_ = ERROR_WRITE_FAULT;
        return;
      }
      at += written;
    }
  }

  // The error of the call that just failed; a failure without one still counts.
  static uint32_t Failure() {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
  }

  HANDLE handle_;
  bool isConsole_ = false;
  uint32_t error_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Run from a script, nobody may be there to answer a system dialog: an empty removable
  // drive or an unreadable file named by an entry fails the call instead of asking.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  wisp::platform::Install(wisp::platform::Win32Services());
  // The layer that reads hive files itself is put in place before any other thread runs.
  wisp::offline::EnsureHiveRegistry();
  std::vector<Text> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(Utf16(argv[i]));
  }
  HandleStream out(STD_OUTPUT_HANDLE);
  HandleStream err(STD_ERROR_HANDLE);
  // Shortcuts in the Startup folders are resolved on this thread, as on the window's.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int exitCode = 0;
  {
    wisp::console::Win32ConsoleBackend backend;
    exitCode = wisp::console::RunConsoleCommand(arguments, out, err, backend);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  // A worker that did not stop in time is ended here, before the backends it may still call are
  // destroyed with the C runtime's statics.
  ExitProcess(static_cast<UINT>(exitCode));
}
