// The layout of a shortcut (.lnk) file, checked before the file is handed to the shell's
// loader. The loader trusts the sizes a file declares: a 70-byte file that says its LinkInfo
// is 4 GB long makes it allocate gigabytes and spend seconds. A file whose parts do not fit
// inside it is never loaded.
#pragma once

#include <cstdint>
#include <span>

#include "util/text.h"

namespace wisp {

// Shortcuts larger than this are not read at all (no part of a shortcut comes near it).
inline constexpr uint32_t kMaxShortcutBytes = 4u << 20;

enum class ShortcutLayout {
  Sound,         // every part fits: the file may be handed to the loader
  NotAShortcut,  // it does not begin as a shortcut does (header size 76 and the class
                 // identifier of the shell link): the loader would refuse it at once
  Damaged,       // it begins as a shortcut, but a part does not fit
};

// Checks the shell link layout of `file`, the whole file: the 76-byte header with its size and
// class identifier; the item list, when its flag is set, with every item inside it and its
// terminator; the LinkInfo, when its flag is set, with its header, its offsets and the parts
// they lead to inside it; the five counted strings the flags name; and the extra data blocks,
// each inside the file and at least as large as the known kinds are. For a damaged file
// `*problem` says what does not fit ("its LinkInfo of 4294967295 bytes at offset 76 does not
// fit in the file of 90 bytes"); otherwise it is left alone.
[[nodiscard]] ShortcutLayout CheckShortcutStructure(std::span<const uint8_t> file, Text* problem);

}  // namespace wisp
