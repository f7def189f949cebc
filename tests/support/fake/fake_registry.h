// The registry of the in-memory system: the HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and
// HKEY_USERS trees with their values, opened keys as handles, and injected failures.
// REG_EXPAND_SZ values read through the fake's environment. Names compare ignoring case. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_writes.h"
#include "platform/vocabulary.h"
#include "support/fake/fake_calls.h"

namespace wisp::platform::fake {

class FakePaths;

class FakeRegistry : public Registry, public RegistryWrites {
 public:
  FakeRegistry(const FakePaths& paths, FakeCallCounts& counts);
  ~FakeRegistry() override;
  FakeRegistry(const FakeRegistry&) = delete;
  FakeRegistry& operator=(const FakeRegistry&) = delete;

  // --- Set-up (names case-insensitive, as on Windows) ---
  void SetRegistryValue(RegistryKey root, const std::u16string& subKey,
                        const std::u16string& valueName, uint32_t type,
                        const std::vector<uint8_t>& data);
  // A REG_SZ / REG_EXPAND_SZ value with its terminating NUL stored, as RegSetValueExW stores it.
  void SetRegistryString(RegistryKey root, const std::u16string& subKey,
                         const std::u16string& valueName, const std::u16string& text,
                         uint32_t type = reg_type::kString);
  void SetRegistryDword(RegistryKey root, const std::u16string& subKey,
                        const std::u16string& valueName, uint32_t value);
  void CreateRegistryKey(RegistryKey root, const std::u16string& subKey);
  void DeleteRegistryKey(RegistryKey root, const std::u16string& subKey);  // with its subkeys
  // Makes RegOpenKeyExW of the key fail with `openError` (0: succeed), and RegEnumValueW fail
  // with `enumError` from index `enumErrorIndex` on (0: no failure). Creates the key.
  void SetRegistryKeyFailure(RegistryKey root, const std::u16string& subKey, uint32_t openError,
                             uint32_t enumError = 0, uint32_t enumErrorIndex = 0);
  // The last-write time RegQueryInfoKeyW reports for the key (0 unless set). Creates the key.
  void SetRegistryKeyLastWriteTime(RegistryKey root, const std::u16string& subKey,
                                   uint64_t fileTime);

  // --- Observation ---
  // Keys opened through OpenKey and not closed yet.
  size_t OpenRegistryKeyCount() const;

  // --- Registry ---
  uint32_t GetValue(RegistryKey key, const std::u16string& subKey,
                    const std::u16string& valueName, uint32_t flags, uint32_t* type, void* data,
                    uint32_t* dataBytes) override;
  uint32_t OpenKey(RegistryKey key, const std::u16string& subKey, uint32_t access,
                   RegistryKey* result) override;
  uint32_t EnumValue(RegistryKey key, uint32_t index, char16_t* name, uint32_t* nameChars,
                     uint32_t* type, uint8_t* data, uint32_t* dataBytes) override;
  uint32_t EnumKey(RegistryKey key, uint32_t index, char16_t* name, uint32_t* nameChars) override;
  uint32_t CloseKey(RegistryKey key) override;
  uint32_t QueryKeyLastWriteTime(RegistryKey key, uint64_t* fileTime) override;

  // --- RegistryWrites (a key opened without KEY_SET_VALUE refuses writes with 5, as on the
  // system; the predefined roots take them) ---
  uint32_t CreateKey(RegistryKey key, const std::u16string& subKey, uint32_t access,
                     RegistryKey* result, bool* created) override;
  uint32_t QueryValueKey(RegistryKey key, std::u16string_view valueName, uint8_t* buffer,
                        uint32_t capacity, uint32_t* resultLength) override;
  uint32_t SetValueKey(RegistryKey key, std::u16string_view valueName, uint32_t type,
                      const uint8_t* data, uint32_t dataBytes) override;
  uint32_t DeleteValueKey(RegistryKey key, std::u16string_view valueName) override;
  uint32_t NtStatusToDosError(uint32_t status) override;
  uint32_t SetValue(RegistryKey key, const std::u16string& valueName, uint32_t type,
                    const uint8_t* data, uint32_t dataBytes) override;
  uint32_t DeleteValue(RegistryKey key, const std::u16string& valueName) override;
  uint32_t FlushKey(RegistryKey key) override;
  uint32_t DeleteKey(RegistryKey key, const std::u16string& subKey) override;

  // --- Observation of the writes ---
  // The type and bytes of a value as stored, or false when there is none.
  bool RegistryValueOf(RegistryKey root, const std::u16string& subKey,
                       const std::u16string& valueName, uint32_t* type,
                       std::vector<uint8_t>* data) const;

 private:
  // Where a write through `key` goes, or the Win32 code that refuses it.
  uint32_t LocateForWrite(RegistryKey key, void** node);
  struct State;
  const FakePaths& paths_;
  FakeCallCounts& counts_;
  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
};

}  // namespace wisp::platform::fake
