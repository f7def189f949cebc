// The indirect-string loader, which shlwapi exports by ordinal only.
#include <windows.h>

#include "platform/indirect_strings.h"

namespace wisp::platform {

namespace {

using LoadIndirectStringFunction = HRESULT(WINAPI*)(const wchar_t*, wchar_t*, UINT, void**);

constexpr WORD kLoadIndirectStringOrdinal = 487;  // SHLoadIndirectString

// Looked up once. The library stays loaded for the rest of the process, so the handle is
// never freed.
LoadIndirectStringFunction LoadIndirectStringExport() {
  static const LoadIndirectStringFunction function = [] {
    HMODULE library = ::LoadLibraryW(L"shlwapi.dll");
    if (library == nullptr) return LoadIndirectStringFunction{};
    return reinterpret_cast<LoadIndirectStringFunction>(reinterpret_cast<void*>(
        ::GetProcAddress(library, MAKEINTRESOURCEA(kLoadIndirectStringOrdinal))));
  }();
  return function;
}

class Win32IndirectStringsImpl final : public IndirectStrings {
 public:
  int32_t LoadIndirectString(const std::u16string& source, char16_t* buffer,
                             uint32_t capacity) override {
    LoadIndirectStringFunction function = LoadIndirectStringExport();
    if (function == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return function(reinterpret_cast<const wchar_t*>(source.c_str()),
                    reinterpret_cast<wchar_t*>(buffer), capacity, nullptr);
  }
};

}  // namespace

// Registered by Win32Services(); lives for the whole process.
IndirectStrings& Win32IndirectStrings() {
  static Win32IndirectStringsImpl strings;
  return strings;
}

}  // namespace wisp::platform
