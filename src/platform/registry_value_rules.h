// RegGetValueW's rules for a value it has found, for the registries the program models itself
// (the in-memory fake and the hive-file reader): the RRF_RT_* type filter, REG_BINARY standing
// in for RRF_RT_DWORD and RRF_RT_QWORD, the terminators it adds to strings, and the copy into
// the caller's buffer with its capacity rule.
#pragma once

#include <cstdint>
#include <vector>

namespace wisp::platform {

inline constexpr uint32_t kDatatypeMismatch = 1629;  // ERROR_DATATYPE_MISMATCH

// `valueType` and `bytes` are the value as found, already expanded when RegGetValueW would
// expand it (REG_EXPAND_SZ then reads as REG_SZ). `typeFlags` are the RRF_RT_* bits of the
// call; `type`, `data` and `dataBytes` are its outputs, with RegGetValueW's meaning.
[[nodiscard]] uint32_t CompleteGetValue(uint32_t valueType, std::vector<uint8_t> bytes,
                                        uint32_t typeFlags, uint32_t* type, void* data,
                                        uint32_t* dataBytes);

}  // namespace wisp::platform
