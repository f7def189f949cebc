#include "platform/registry_value_rules.h"

#include <cstring>

#include "platform/vocabulary.h"

namespace wisp::platform {

namespace {

uint32_t TypeMask(uint32_t type) {
  switch (type) {
    case reg_type::kNone: return 0x1;
    case reg_type::kString: return reg_flag::kTypeString;
    case reg_type::kExpandString: return reg_flag::kTypeExpandString;
    case reg_type::kBinary: return reg_flag::kTypeBinary;
    case reg_type::kDword: return reg_flag::kTypeDword;
    case reg_type::kMultiString: return reg_flag::kTypeMultiString;
    case reg_type::kQword: return reg_flag::kTypeQword;
    default: return 0;  // only RRF_RT_ANY admits other types
  }
}

bool IsStringType(uint32_t type) {
  return type == reg_type::kString || type == reg_type::kExpandString ||
         type == reg_type::kMultiString;
}

// NUL characters missing at the end for the data to read as terminated: one for REG_SZ and
// REG_EXPAND_SZ, two for REG_MULTI_SZ (the last string's and the list's).
size_t MissingTerminators(uint32_t type, const std::vector<uint8_t>& data) {
  const size_t wanted = type == reg_type::kMultiString ? 2 : 1;
  const size_t chars = data.size() / 2;
  size_t present = 0;
  while (present < wanted && present < chars) {
    const size_t at = (chars - 1 - present) * 2;
    if (data[at] != 0 || data[at + 1] != 0) break;
    ++present;
  }
  return wanted - present;
}

}  // namespace

uint32_t CompleteGetValue(uint32_t valueType, std::vector<uint8_t> bytes, uint32_t typeFlags,
                          uint32_t* type, void* data, uint32_t* dataBytes) {
  // No type bits at all admit no type.
  if (typeFlags != reg_flag::kTypeAny && (TypeMask(valueType) & typeFlags) == 0)
    return error::kUnsupportedType;
  // RRF_RT_DWORD and RRF_RT_QWORD also take REG_BINARY data of exactly that size.
  if (valueType == reg_type::kBinary) {
    if (typeFlags == (reg_flag::kTypeBinary | reg_flag::kTypeDword) && bytes.size() != 4)
      return kDatatypeMismatch;
    if (typeFlags == (reg_flag::kTypeBinary | reg_flag::kTypeQword) && bytes.size() != 8)
      return kDatatypeMismatch;
  }
  if (IsStringType(valueType))
    bytes.resize(bytes.size() + 2 * MissingTerminators(valueType, bytes), 0);

  const auto needed = static_cast<uint32_t>(bytes.size());
  if (type != nullptr) *type = valueType;
  if (dataBytes == nullptr) return error::kSuccess;
  if (data == nullptr) {
    *dataBytes = needed;
    return error::kSuccess;
  }
  if (*dataBytes < needed) {
    *dataBytes = needed;
    return error::kMoreData;
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *dataBytes = needed;
  return error::kSuccess;
}

uint32_t CheckEnumValueRoom(size_t nameLength, const uint32_t* nameChars, uint32_t dataSize,
                            const void* data, uint32_t* dataBytes) {
  if (nameLength + 1 > (nameChars != nullptr ? *nameChars : 0)) return error::kMoreData;
  if (data != nullptr && (dataBytes == nullptr || *dataBytes < dataSize)) {
    if (dataBytes != nullptr) *dataBytes = dataSize;
    return error::kMoreData;
  }
  return error::kSuccess;
}

uint32_t CopyEnumName(std::u16string_view name, char16_t* buffer, uint32_t* nameChars) {
  if (nameChars == nullptr || buffer == nullptr) return error::kInvalidParameter;
  if (name.size() + 1 > *nameChars) return error::kMoreData;
  if (!name.empty()) std::memcpy(buffer, name.data(), name.size() * 2);
  buffer[name.size()] = u'\0';
  *nameChars = static_cast<uint32_t>(name.size());
  return error::kSuccess;
}

std::u16string StringOfData(const std::vector<uint8_t>& data) {
  std::u16string text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
  if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

std::vector<uint8_t> DataOfString(std::u16string_view text) {
  std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

}  // namespace wisp::platform
