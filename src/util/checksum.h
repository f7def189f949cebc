// CRC-32 (the IEEE polynomial of zip and PNG, reflected, initial and final value 0xFFFFFFFF):
// tells a record that was damaged or cut from a whole one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wisp {

[[nodiscard]] uint32_t Crc32(const uint8_t* bytes, size_t count);

}  // namespace wisp
