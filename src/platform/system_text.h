// Text helpers that ask the installed platform: the system's case mapping and ordinal
// comparison, its environment, messages, folders and registry values. Shared by every layer
// above the platform; none of these fails but ExpandEnvironment, which says so.
#pragma once

#include <cstdint>

#include "platform/vocabulary.h"
#include "util/text.h"

namespace wisp {

// The system's per-character lower-casing over the whole length.
Text ToLower(TextView text);
void ToLowerInPlace(Text& text);
// The system's ordinal comparison with case ignored.
bool EqualsIgnoreCase(TextView a, TextView b);
bool StartsWithIgnoreCase(TextView text, TextView prefix);

// The lower-cased extension with its dot (".exe"), or empty.
Text ExtensionPart(TextView path);
// A UNC or device path, or a drive that the system reports as remote.
bool IsRemotePath(TextView path);

// The system's English message for a Win32 code without its final full stop, else
// "Error 0x%08X".
Text ErrorText(uint32_t code);

// ExpandEnvironmentStringsW of `text` through the installed environment, its buffer grown as
// the call asks; false when the call fails (or keeps asking for more).
[[nodiscard]] bool ExpandEnvironment(TextView text, Text* expanded);

Text KnownFolder(const platform::Guid& id);
Text WindowsDirectory();
// A REG_SZ or REG_EXPAND_SZ value, unexpanded, up to its first NUL; empty when it is missing,
// of another type, or longer than `maxBytes`.
Text ReadRegistryString(platform::RegistryKey key, const Text& subKey, const Text& valueName,
                        uint32_t maxBytes = 8192);
// The same for a value that may be longer than `maxBytes`: its first `maxBytes` bytes (up to a
// NUL), with `*fullBytes` set to the value's whole size when it was cut (0 when it was not). A
// value longer than `readLimitBytes` is not read at all (empty, `*fullBytes` its size).
Text ReadRegistryStringCut(platform::RegistryKey key, const Text& subKey, const Text& valueName,
                           uint32_t maxBytes, uint32_t readLimitBytes, uint32_t* fullBytes);
uint32_t ReadRegistryDword(platform::RegistryKey key, const Text& subKey, const Text& valueName,
                           uint32_t fallback);

}  // namespace wisp
