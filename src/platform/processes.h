// Starting programs and documents through the shell (ShellExecuteW, ShellExecuteExW), the
// running executable's own path (GetModuleFileNameW), and the account it runs as.
#pragma once

#include <cstdint>
#include <string>

#include "platform/services.h"

namespace wisp::platform {

// SHELLEXECUTEINFOW masks and show commands.
namespace shell_execute {
inline constexpr uint32_t kMaskNoAsync = 0x100;       // SEE_MASK_NOASYNC
inline constexpr uint32_t kMaskFlagNoUi = 0x400;      // SEE_MASK_FLAG_NO_UI
inline constexpr int32_t kShowHide = 0;               // SW_HIDE
inline constexpr int32_t kShowNormal = 1;             // SW_SHOWNORMAL
// ShellExecuteW succeeded when its result is above this.
inline constexpr intptr_t kFirstSuccess = 33;
}  // namespace shell_execute

// One SHELLEXECUTEINFOW. Empty texts are passed as null pointers.
struct ShellExecuteRequest {
  uint32_t mask = 0;
  uintptr_t parent = 0;  // HWND
  std::u16string verb;   // empty: the default verb
  std::u16string file;
  std::u16string parameters;
  std::u16string folder;
  int32_t show = shell_execute::kShowNormal;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // ShellExecuteW(parent, verb, file, parameters, folder, show): the HINSTANCE value, above 32
  // on success, else an SE_ERR_* code (2: file not found).
  [[nodiscard]] virtual intptr_t ShellExecute(uintptr_t parent, const std::u16string& verb,
                                              const std::u16string& file,
                                              const std::u16string& parameters,
                                              const std::u16string& folder, int32_t show) = 0;
  // ShellExecuteExW: error::kSuccess, or the error code (GetLastError; a declined elevation
  // prompt gives error::kCancelled, 1223).
  [[nodiscard]] virtual uint32_t ShellExecuteEx(const ShellExecuteRequest& request) = 0;
  // GetModuleFileNameW(null, buffer, capacity): the length without NUL; `capacity` when the
  // path was cut (then the buffer holds capacity - 1 characters and a NUL); 0 on failure.
  [[nodiscard]] virtual uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) = 0;
  // The SID of the process token's user in its string form ("S-1-5-21-..."): OpenProcessToken,
  // GetTokenInformation(TokenUser), ConvertSidToStringSidW. error::kSuccess with `*sid`, or the
  // error code of the call that failed with `*sid` untouched.
  [[nodiscard]] virtual uint32_t GetCurrentUserSid(std::u16string* sid) = 0;
};

inline Processes& ProcessLauncher() { return *Current().processes; }

}  // namespace wisp::platform
