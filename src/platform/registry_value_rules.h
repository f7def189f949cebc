// RegGetValueW's rules for a value it has found, for the registries the program models itself
// (the in-memory fake and the hive-file reader): the RRF_RT_* type filter, REG_BINARY standing
// in for RRF_RT_DWORD and RRF_RT_QWORD, the terminators it adds to strings, and the copy into
// the caller's buffer with its capacity rule. Also the buffer rules of RegEnumValueW and
// RegEnumKeyExW, and the text of string data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wisp::platform {

inline constexpr uint32_t kDatatypeMismatch = 1629;  // ERROR_DATATYPE_MISMATCH

// `valueType` and `bytes` are the value as found, already expanded when RegGetValueW would
// expand it (REG_EXPAND_SZ then reads as REG_SZ). `typeFlags` are the RRF_RT_* bits of the
// call; `type`, `data` and `dataBytes` are its outputs, with RegGetValueW's meaning.
[[nodiscard]] uint32_t CompleteGetValue(uint32_t valueType, std::vector<uint8_t> bytes,
                                        uint32_t typeFlags, uint32_t* type, void* data,
                                        uint32_t* dataBytes);

// RegEnumValueW's checks before it writes anything, for a value whose name has `nameLength`
// characters and whose data `dataSize` bytes: error::kMoreData when the name does not fit
// `*nameChars` with its NUL, or when `data` is given and `*dataBytes` (then set to `dataSize`)
// is too small; else error::kSuccess.
uint32_t CheckEnumValueRoom(size_t nameLength, const uint32_t* nameChars, uint32_t dataSize,
                            const void* data, uint32_t* dataBytes);

// The name rule of RegEnumValueW and RegEnumKeyExW: the capacity `*nameChars` counts the NUL;
// on success the name is copied with its NUL and `*nameChars` set to its length.
uint32_t CopyEnumName(std::u16string_view name, char16_t* buffer, uint32_t* nameChars);

// The UTF-16 text of REG_SZ / REG_EXPAND_SZ data, up to its first NUL (an odd last byte is
// dropped), and the data of a text with its terminating NUL, as RegSetValueExW stores it.
std::u16string StringOfData(const std::vector<uint8_t>& data);
std::vector<uint8_t> DataOfString(std::u16string_view text);

}  // namespace wisp::platform
