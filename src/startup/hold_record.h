// The records of the hold: all that a switched-off Run value or Startup file needs to come
// back byte for byte after any restart, and the services switched off here. A record is one
// registry value of binary data; its layout is documented in README.md ("The hold"). Pure:
// nothing here asks the system.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "util/text.h"

namespace wisp {

enum class HeldKind : uint32_t { Value = 1, File = 2, Service = 3 };

// A service switched off here: its name and the delayed start it had before.
struct HeldService {
  Text name;
  bool delayedStart = false;
};

// The record of a value or file entry that is about to be taken out of the system: where it
// lives (source, root, key path or file path, value name), how it is shown, and its backup
// (valueType, fileAttributes, the times and `data`). The kind follows the entry's source.
[[nodiscard]] std::vector<uint8_t> EncodeHeldEntry(const StartupEntry& entry,
                                                   const std::vector<uint8_t>& data);
[[nodiscard]] std::vector<uint8_t> EncodeHeldService(const HeldService& service);

// One record taken apart: `entry` (switched off, holding its backup) for a value or a file,
// `service` for a service.
struct DecodedHold {
  HeldKind kind = HeldKind::Value;
  EntryPtr entry;
  HeldService service;
};
// False for anything that is not one whole, undamaged record of a known kind and version:
// another program's data, a cut or changed record, a source that does not fit its kind.
[[nodiscard]] bool DecodeHeldRecord(const std::vector<uint8_t>& record, DecodedHold* decoded);

}  // namespace wisp
