// Startup entries that a Wine test puts into the prefix for its own lifetime: Run values,
// copies of the signed fixtures, and the known folders they go to.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <string>

#include "platform/win32/owner.h"
#include "wine/wine_support.h"

namespace wisp::wine {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The folder of signed.exe, unsigned.exe and tampered.exe, made before the tests run.
inline Text SignedFixtures() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"WISP_SIGNED_FIXTURES", buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return Text(reinterpret_cast<const char16_t*>(buffer), length);
}

// A value of HKCU\...\Run for the lifetime of the object.
class ScopedRunValue {
 public:
  ScopedRunValue(std::wstring name, const Text& command) : name_(std::move(name)) {
    platform::win32::UniqueKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
      return;
    stored_ = RegSetValueExW(key.get(), name_.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(command.c_str()),
                             static_cast<DWORD>((command.size() + 1) * sizeof(char16_t))) ==
              ERROR_SUCCESS;
  }
  ~ScopedRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str()); }
  ScopedRunValue(const ScopedRunValue&) = delete;
  ScopedRunValue& operator=(const ScopedRunValue&) = delete;
  bool stored() const { return stored_; }

 private:
  std::wstring name_;
  bool stored_ = false;
};

inline Text KnownFolderPath(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  Text result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
    result = reinterpret_cast<const char16_t*>(path);
  CoTaskMemFree(path);
  return result;
}

// A copy of a file for the lifetime of the object.
class ScopedCopy {
 public:
  ScopedCopy(const Text& from, Text to) : path_(std::move(to)) {
    copied_ = CopyFileW(Wide(from), Wide(path_), FALSE) != 0;
  }
  ~ScopedCopy() { DeleteFileW(Wide(path_)); }
  ScopedCopy(const ScopedCopy&) = delete;
  ScopedCopy& operator=(const ScopedCopy&) = delete;
  bool copied() const { return copied_; }
  const Text& path() const { return path_; }

 private:
  Text path_;
  bool copied_ = false;
};

}  // namespace wisp::wine
