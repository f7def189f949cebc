// BSTRs and HRESULTs at the boundary of the COM-based backends.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>

#include "platform/win32/handle_owners.h"

namespace wisp::platform::win32 {

inline void FreeBstr(BSTR text) { ::SysFreeString(text); }
using UniqueBstr = Owner<BSTR, FreeBstr>;

// The interfaces carry HRESULTs as 32-bit signed numbers.
inline int32_t Result(HRESULT result) { return static_cast<int32_t>(result); }

// A BSTR of the whole text (embedded NULs included); empty when out of memory.
inline UniqueBstr MakeBstr(const std::u16string& text) {
  return UniqueBstr(::SysAllocStringLen(reinterpret_cast<const wchar_t*>(text.data()),
                                        static_cast<UINT>(text.size())));
}

// Calls a BSTR getter and takes its text; a null BSTR is the empty string.
template <typename Get>
[[nodiscard]] int32_t ReadBstr(Get get, std::u16string* out) {
  UniqueBstr value;
  const HRESULT result = get(value.put());
  if (FAILED(result)) return Result(result);
  *out = value ? std::u16string(reinterpret_cast<const char16_t*>(value.get()),
                                ::SysStringLen(value.get()))
               : std::u16string();
  return Result(result);
}

}  // namespace wisp::platform::win32
