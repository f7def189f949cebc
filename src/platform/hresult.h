// HRESULTs that the COM-based platform interfaces return and the logic names.
#pragma once

#include <cstdint>

namespace wisp::platform::hresult {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFalse = 1;                                              // S_FALSE
inline constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);     // E_NOTIMPL
inline constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);        // E_NOINTERFACE
inline constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);            // E_POINTER
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);               // E_FAIL
inline constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002u);
inline constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005u);       // E_ACCESSDENIED
inline constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);    // E_INVALIDARG
inline constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154u); // REGDB_E_CLASSNOTREG

inline constexpr bool Succeeded(int32_t result) { return result >= 0; }

}  // namespace wisp::platform::hresult
