#include "wine/helper_modes.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace wisp::wine {

namespace {

constexpr DWORD kReleaseWaitMs = 20000;

std::wstring WideOf(const char* text) {
  std::wstring wide;
  for (; *text != '\0'; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return wide;
}

int HoldClipboard(const char* heldName, const char* releaseName) {
  HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, WideOf(heldName).c_str());
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, WideOf(releaseName).c_str());
  if (held == nullptr || release == nullptr) {
    if (held != nullptr) CloseHandle(held);
    if (release != nullptr) CloseHandle(release);
    return 2;
  }
  HWND owner = CreateWindowExW(0, L"STATIC", L"clipboard holder", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, nullptr, nullptr);
  const bool opened = owner != nullptr && OpenClipboard(owner) != 0;
  SetEvent(held);
  if (opened) {
    WaitForSingleObject(release, kReleaseWaitMs);
    CloseClipboard();
  }
  if (owner != nullptr) DestroyWindow(owner);
  CloseHandle(held);
  CloseHandle(release);
  return opened ? 0 : 1;
}

}  // namespace

bool RunHelperMode(int argc, char** argv, int* exitCode) {
  if (argc < 2 || std::strcmp(argv[1], kHoldClipboardWord) != 0) return false;
  *exitCode = argc == 4 ? HoldClipboard(argv[2], argv[3]) : 2;
  return true;
}

}  // namespace wisp::wine
