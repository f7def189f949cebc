// An entry as bytes and back, for a list too long to keep in memory whole: finished entries go
// out to a scratch file and come back one at a time. The bytes are this process's own layout
// (host byte order, no version): they never outlive the process that wrote them.
#pragma once

#include <string>
#include <string_view>

#include "model/entry.h"

namespace wisp {

// Appends `entry`, every field of it, to `out`. Texts keep their UTF-16 units as they are
// (a NUL or a lone surrogate too); nothing but `out` is allocated.
void AppendEntryBlob(const StartupEntry& entry, std::string& out);

// Reads one entry written by AppendEntryBlob from exactly `bytes` into `*entry`, every field
// overwritten. False, with `*entry` in an unspecified but valid state, when the bytes are not
// one whole blob: too short, too long, a length that runs past the end, a number that does not
// fit its field, a source outside the table.
[[nodiscard]] bool ReadEntryBlob(std::string_view bytes, StartupEntry* entry);

}  // namespace wisp
