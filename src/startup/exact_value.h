// One registry value read by its exact name (counted, never cut at a NUL), with its type and
// its bytes exactly as stored: what switching off holds and the hold keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vocabulary.h"
#include "util/text.h"

namespace wisp {

// The value of an open key: 0 with its type and bytes, the Win32 code of the native call's
// status otherwise (2 for no such value), or ERROR_MORE_DATA when it kept growing.
[[nodiscard]] uint32_t ReadValueExact(platform::RegistryKey key, TextView valueName,
                                      uint32_t* type, std::vector<uint8_t>* data);

// The Win32 code of an NT status of the native registry calls: 0 for success.
[[nodiscard]] uint32_t Win32CodeOfStatus(uint32_t status);

}  // namespace wisp
