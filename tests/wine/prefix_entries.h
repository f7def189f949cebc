// Startup entries that a Wine test puts into the prefix for its own lifetime: Run values,
// copies of the signed fixtures, and the known folders they go to.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "model/entry.h"
#include "platform/win32/handle_owners.h"
#include "test_bytes.h"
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

// The six Run and RunOnce keys, each as a program of its bitness names it and in the view that
// program writes it, in the order of their sources.
struct RunKeyPlace {
  EntrySource source;
  HKEY root;
  const wchar_t* path;
  REGSAM view;
};

inline const RunKeyPlace kRunKeyPlaces[] = {
    {EntrySource::HkcuRun, HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_64KEY},
    {EntrySource::HkcuRunOnce, HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_64KEY},
    {EntrySource::HklmRun, HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_64KEY},
    {EntrySource::HklmRunOnce, HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_64KEY},
    {EntrySource::HklmRun32, HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_32KEY},
    {EntrySource::HklmRunOnce32, HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_32KEY},
};

// One value exactly as stored: the real registry's own reading of it (the native call, so
// that an empty name is the unnamed value and nothing is added to the bytes).
inline bool ReadRunValue(const RunKeyPlace& where, const Text& name, DWORD* type,
                         std::vector<uint8_t>* data) {
  platform::win32::UniqueKey key;
  if (::RegOpenKeyExW(where.root, where.path, 0, KEY_QUERY_VALUE | where.view, key.put()) !=
      ERROR_SUCCESS)
    return false;
  DWORD size = 0;
  const wchar_t* valueName = name.empty() ? nullptr : Wide(name);
  if (::RegQueryValueExW(key.get(), valueName, nullptr, type, nullptr, &size) != ERROR_SUCCESS)
    return false;
  data->assign(size, 0);
  return ::RegQueryValueExW(key.get(), valueName, nullptr, type, data->data(), &size) ==
             ERROR_SUCCESS &&
         (data->resize(size), true);
}

// Values written into the real Run keys, each deleted again when the object goes. An empty
// name is the key's unnamed value.
class WrittenRunValues {
 public:
  WrittenRunValues() = default;
  WrittenRunValues(const WrittenRunValues&) = delete;
  WrittenRunValues& operator=(const WrittenRunValues&) = delete;
  ~WrittenRunValues() {
    for (const auto& [where, name] : written_) {
      platform::win32::UniqueKey key;
      if (::RegOpenKeyExW(where->root, where->path, 0, KEY_SET_VALUE | where->view, key.put()) ==
          ERROR_SUCCESS)
        ::RegDeleteValueW(key.get(), name.empty() ? nullptr : Wide(name));
    }
  }

  // Stores exactly `data`: the padding after it keeps RegSetValueExW from adding a NUL.
  bool Set(const RunKeyPlace& where, const Text& name, DWORD type, std::vector<uint8_t> data) {
    platform::win32::UniqueKey key;
    if (::RegCreateKeyExW(where.root, where.path, 0, nullptr, 0, KEY_SET_VALUE | where.view,
                          nullptr, key.put(), nullptr) != ERROR_SUCCESS)
      return false;
    const auto size = static_cast<DWORD>(data.size());
    data.insert(data.end(), {0xFF, 0xFF});
    const bool stored = ::RegSetValueExW(key.get(), name.empty() ? nullptr : Wide(name), 0, type,
                                         data.data(), size) == ERROR_SUCCESS;
    if (stored) written_.emplace_back(&where, name);
    return stored;
  }
  // A REG_SZ value with its NUL.
  bool SetString(const RunKeyPlace& where, const Text& name, const Text& text) {
    return Set(where, name, REG_SZ, test::Utf16Bytes(text, 1));
  }

 private:
  std::vector<std::pair<const RunKeyPlace*, Text>> written_;
};

}  // namespace wisp::wine
