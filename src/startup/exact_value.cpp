#include "startup/exact_value.h"

#include <cstring>

#include "platform/registry_writes.h"

namespace wisp {

namespace {

namespace error = platform::error;

uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

}  // namespace

uint32_t Win32CodeOfStatus(uint32_t status) {
  if (status == platform::nt_status::kSuccess) return error::kSuccess;
  return platform::RegWrites().NtStatusToDosError(status);
}

uint32_t ReadValueExact(platform::RegistryKey key, TextView valueName, uint32_t* type,
                        std::vector<uint8_t>* data) {
  platform::RegistryWrites& writes = platform::RegWrites();
  std::vector<uint8_t> buffer(1024, 0);
  for (int call = 0; call < 4; ++call) {
    uint32_t length = 0;
    const uint32_t status = writes.QueryValueKey(key, valueName, buffer.data(),
                                                 static_cast<uint32_t>(buffer.size()), &length);
    if (status == platform::nt_status::kBufferOverflow ||
        status == platform::nt_status::kBufferTooSmall) {
      buffer.assign(static_cast<size_t>(length) + 16, 0);
      continue;
    }
    if (status != platform::nt_status::kSuccess) return Win32CodeOfStatus(status);
    const uint32_t dataLength = Le32At(buffer, 8);
    if (platform::kPartialInformationHeaderBytes + static_cast<size_t>(dataLength) > buffer.size())
      return error::kInvalidParameter;  // a record that does not fit what was answered
    *type = Le32At(buffer, 4);
    data->assign(buffer.begin() + platform::kPartialInformationHeaderBytes,
                 buffer.begin() + platform::kPartialInformationHeaderBytes + dataLength);
    return error::kSuccess;
  }
  return error::kMoreData;  // the value kept growing
}

}  // namespace wisp
