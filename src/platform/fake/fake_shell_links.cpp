#include "platform/fake/fake_shell_links.h"

#include <algorithm>
#include <cstring>

namespace wisp::platform::fake {

namespace {

// The shell link's copy rule: the text cut to the buffer, always terminated.
int32_t CopyText(const std::u16string& text, char16_t* buffer, uint32_t capacity,
                 int32_t success) {
  if (buffer == nullptr || capacity == 0) return hresult::kInvalidArgument;
  const size_t length = std::min<size_t>(text.size(), capacity - 1);
  if (length != 0) std::memcpy(buffer, text.data(), length * sizeof(char16_t));
  buffer[length] = u'\0';
  return success;
}

}  // namespace

int32_t FakeShellLink::GetRawPath(char16_t* buffer, uint32_t capacity) {
  return CopyText(data_.rawPath, buffer, capacity,
                  data_.rawPath.empty() ? hresult::kFalse : hresult::kOk);
}

int32_t FakeShellLink::GetTargetParsingName(std::u16string* name) {
  name->clear();
  if (data_.parsingName.empty()) return hresult::kFail;
  *name = data_.parsingName;
  return hresult::kOk;
}

int32_t FakeShellLink::GetArguments(char16_t* buffer, uint32_t capacity) {
  return CopyText(data_.arguments, buffer, capacity, hresult::kOk);
}

int32_t FakeShellLink::GetWorkingDirectory(char16_t* buffer, uint32_t capacity) {
  return CopyText(data_.workingDirectory, buffer, capacity, hresult::kOk);
}

}  // namespace wisp::platform::fake
