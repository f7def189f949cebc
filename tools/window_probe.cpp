// window_probe CLASS [MILLISECONDS]: waits until a top-level window of the window class CLASS is
// visible and answers messages, for at most MILLISECONDS (20000 unless given). It prints the
// window's size and position and exits with 0; 1 when the time ran out, 2 on bad arguments.
// scripts/run starts it next to wisp.exe to know when the main window is up. It must run on the
// same desktop as the program it waits for: it sees only that desktop's windows.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr DWORD kDefaultWaitMs = 20000;
constexpr DWORD kPollMs = 50;
constexpr UINT kAnswerMs = 2000;

// A window exists a moment before ShowWindow makes it visible; such a one is passed over.
HWND FindVisibleWindow(const wchar_t* className) {
  for (HWND window = FindWindowExW(nullptr, nullptr, className, nullptr); window != nullptr;
       window = FindWindowExW(nullptr, window, className, nullptr)) {
    if (IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// A sent message is handled only once the window's thread has finished creating and showing
// it and waits in its message loop.
bool Answers(HWND window) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &result) != 0;
}

bool ParseMilliseconds(const wchar_t* text, DWORD* milliseconds) {
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(text, &end, 10);
  if (end == text || *end != L'\0' || value == 0 || value > 3600000) return false;
  *milliseconds = static_cast<DWORD>(value);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  DWORD waitMs = kDefaultWaitMs;
  if (argc < 2 || argc > 3 || (argc == 3 && !ParseMilliseconds(argv[2], &waitMs))) {
    std::fputs("usage: window_probe CLASS [MILLISECONDS]\n", stderr);
    return 2;
  }
  const wchar_t* className = argv[1];
  const ULONGLONG deadline = GetTickCount64() + waitMs;
  for (;;) {
    const HWND window = FindVisibleWindow(className);
    if (window != nullptr && Answers(window)) {
      RECT bounds = {};
      GetWindowRect(window, &bounds);
      std::printf("%ls: visible, %ld x %ld at %ld, %ld\n", className, bounds.right - bounds.left,
                  bounds.bottom - bounds.top, bounds.left, bounds.top);
      return 0;
    }
    if (GetTickCount64() >= deadline) {
      std::fprintf(stderr, "no visible window of class %ls within %lu ms\n", className,
                   static_cast<unsigned long>(waitMs));
      return 1;
    }
    Sleep(kPollMs);
  }
}
