// Private hive loading over ntdll. MinGW's winternl.h declares neither NtLoadKeyEx nor
// NtOpenKey; libntdll.a exports both, so they are declared here as ntdll exports them.
#include <windows.h>

#include <objbase.h>
#include <winternl.h>

#include <cstring>

#include "platform/hive_loading.h"
#include "platform/win32/wide_text.h"

extern "C" {
NTSTATUS NTAPI NtLoadKeyEx(POBJECT_ATTRIBUTES targetKey, POBJECT_ATTRIBUTES sourceFile,
                           ULONG flags, HANDLE trustClassKey, HANDLE event,
                           ACCESS_MASK desiredAccess, PHANDLE rootHandle,
                           PIO_STATUS_BLOCK ioStatus);
NTSTATUS NTAPI NtOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                         POBJECT_ATTRIBUTES objectAttributes);
}

namespace wisp::platform {

namespace {

using win32::Wide;

// Case-insensitive attributes naming `name`, which must outlive them.
OBJECT_ATTRIBUTES NamedObject(UNICODE_STRING* name) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  return attributes;
}

constexpr wchar_t kApplicationHiveRoot[] = L"\\REGISTRY\\A";

// Windows has the application-hive namespace from Windows 7 on; a normal caller is usually
// denied opening it, which still proves it exists. Wine 8 has no such key: NtOpenKey answers
// STATUS_OBJECT_NAME_NOT_FOUND there.
bool ProbeApplicationHives() {
  UNICODE_STRING name;
  ::RtlInitUnicodeString(&name, kApplicationHiveRoot);
  OBJECT_ATTRIBUTES attributes = NamedObject(&name);
  HANDLE key = nullptr;
  const auto status = static_cast<uint32_t>(::NtOpenKey(&key, KEY_READ, &attributes));
  if (NT_SUCCESS(static_cast<NTSTATUS>(status)) && key != nullptr) ::NtClose(key);
  return status != nt_status::kObjectNameNotFound && status != nt_status::kObjectPathNotFound;
}

class Win32HiveLoadingImpl final : public HiveLoading {
 public:
  uint32_t LoadKey(const std::u16string& mountName, const std::u16string& nativeFileName,
                   uint32_t flags, uint32_t desiredAccess, RegistryKey* rootKey) override {
    UNICODE_STRING target;
    UNICODE_STRING source;
    ::RtlInitUnicodeString(&target, Wide(mountName));
    ::RtlInitUnicodeString(&source, Wide(nativeFileName));
    OBJECT_ATTRIBUTES targetAttributes = NamedObject(&target);
    OBJECT_ATTRIBUTES sourceAttributes = NamedObject(&source);
    HANDLE root = nullptr;
    const NTSTATUS status = ::NtLoadKeyEx(&targetAttributes, &sourceAttributes, flags, nullptr,
                                          nullptr, desiredAccess, &root, nullptr);
    if (root != nullptr) rootKey->value = reinterpret_cast<uintptr_t>(root);
    return static_cast<uint32_t>(status);
  }

  uint32_t StatusToDosError(uint32_t status) override {
    return ::RtlNtStatusToDosError(static_cast<NTSTATUS>(status));
  }

  int32_t CreateGuid(Guid* guid) override {
    GUID created;
    const HRESULT result = ::CoCreateGuid(&created);
    if (SUCCEEDED(result)) {
      guid->data1 = created.Data1;
      guid->data2 = created.Data2;
      guid->data3 = created.Data3;
      std::memcpy(guid->data4, created.Data4, sizeof guid->data4);
    }
    return static_cast<int32_t>(result);
  }

  bool SupportsApplicationHives() override {
    static const bool supported = ProbeApplicationHives();
    return supported;
  }
};

}  // namespace

// Registered by Win32Services(); lives for the whole process.
HiveLoading& Win32HiveLoading() {
  static Win32HiveLoadingImpl loading;
  return loading;
}

}  // namespace wisp::platform
