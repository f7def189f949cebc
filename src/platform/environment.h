// The process environment, the user, the host name and the clock (Environment).
// Mirrors the Win32 calls it stands for (the same arguments, capacity rules and error codes), so
// that the logic behaves the same over the Win32 backend and over the fake. Text is UTF-16; every
// method may be called from several threads at once. platform/services.h reaches the backend
// installed.
#pragma once

#include <cstdint>
#include <string>

namespace wisp::platform {

// The process environment (ExpandEnvironmentStringsW).
class Environment {
 public:
  virtual ~Environment() = default;
  // ExpandEnvironmentStringsW: returns the characters the expansion needs, its NUL included,
  // or 0 on failure. The result is written only when `capacity` holds all of it.
  [[nodiscard]] virtual uint32_t ExpandEnvironmentStrings(const std::u16string& text,
                                                          char16_t* buffer, uint32_t capacity) = 0;

  // --- The variables and the user of the change commands ---
  // GetEnvironmentVariableW: the length without NUL when the value fits `capacity` (then
  // written with its NUL), else the size needed with its NUL; 0 for a missing variable (and
  // for an empty one).
  [[nodiscard]] virtual uint32_t GetVariable(const std::u16string& name, char16_t* buffer,
                                             uint32_t capacity) = 0;
  // GetUserNameW: true with the name and `*chars` its length with the NUL; false (error 122
  // with `*chars` the size needed, or another failure) otherwise.
  [[nodiscard]] virtual bool GetUserName(char16_t* buffer, uint32_t* chars) = 0;
  // The process token's user (GetTokenInformation TokenUser) as text (ConvertSidToStringSidW):
  // "S-1-5-21-...". False when it cannot be read.
  [[nodiscard]] virtual bool GetUserSid(std::u16string* sid) {
    (void)sid;
    return false;
  }
  // GetComputerNameExW(ComputerNameDnsHostname): the machine's host name; false when it
  // cannot be read.
  [[nodiscard]] virtual bool GetHostName(std::u16string* name) {
    (void)name;
    return false;
  }
  // GetSystemTimeAsFileTime: now, as a FILETIME (UTC).
  [[nodiscard]] virtual uint64_t CurrentFileTime() { return 0; }
};

}  // namespace wisp::platform
