/*
 * Serves a shortcut's fields from memory and can also lay the same data out as the bytes of a
 * shortcut file. The getters copy through one helper that cuts and terminates text, while
 * ShortcutFileBytes builds a fixed-size header followed by the strings that are present.
 */
#include "support/fake/fake_shell_links.h"

#include <algorithm>
#include <cstring>

namespace wisp::platform::fake {

namespace {

// The shell link's copy rule: the text cut to the buffer, always terminated.
int32_t CopyText(const std::u16string& text, char16_t* buffer, uint32_t capacity,
                 int32_t success) {
  // Rejected first, since capacity - 1 would wrap for 0.
  if (buffer == nullptr || capacity == 0) return hresult::kInvalidArgument;
  const size_t length = std::min<size_t>(text.size(), capacity - 1);
  if (length != 0) std::memcpy(buffer, text.data(), length * sizeof(char16_t));
  buffer[length] = u'\0';
  return success;
}

// Lowest byte first: 0x4C in four bytes becomes 4C 00 00 00.
void AppendLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The two-byte prefix counts characters, not bytes, hence the limit of 0xFFFF; no terminator
// follows. "ab" gives 02 00 61 00 62 00.
void AppendCountedString(std::vector<uint8_t>& out, const std::u16string& text) {
  const size_t chars = std::min<size_t>(text.size(), 0xFFFF);
  AppendLe(out, static_cast<uint32_t>(chars), 2);
  for (size_t i = 0; i < chars; ++i) AppendLe(out, text[i], 2);
}

}  // namespace

std::vector<uint8_t> ShortcutFileBytes(const FakeShortcut& data) {
  constexpr uint32_t kHasRelativePath = 0x08, kHasWorkingDir = 0x10, kHasArguments = 0x20,
                     kIsUnicode = 0x80;
  uint32_t flags = kIsUnicode;
  if (!data.rawPath.empty()) flags |= kHasRelativePath;
  if (!data.workingDirectory.empty()) flags |= kHasWorkingDir;
  if (!data.arguments.empty()) flags |= kHasArguments;
  std::vector<uint8_t> out;
  AppendLe(out, 0x4C, 4);
  for (const uint8_t b : {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x46})
    out.push_back(b);
  AppendLe(out, flags, 4);
  // Pads the 24 bytes written so far to the 76 announced in the first field; the next line needs
  // that space to exist.
  out.resize(0x4C, 0);  // attributes, times, size, icon, show command, hot key: none
  out[0x3C] = 1;        // SW_SHOWNORMAL
  // Strings carry no tag, so their order and presence must agree with the flags above.
  if (!data.rawPath.empty()) AppendCountedString(out, data.rawPath);
  if (!data.workingDirectory.empty()) AppendCountedString(out, data.workingDirectory);
  if (!data.arguments.empty()) AppendCountedString(out, data.arguments);
  AppendLe(out, 0, 4);  // the terminal block
  return out;
}

// An empty path still writes an empty string but returns kFalse.
int32_t FakeShellLink::GetRawPath(char16_t* buffer, uint32_t capacity) {
  return CopyText(data_.rawPath, buffer, capacity,
                  data_.rawPath.empty() ? hresult::kFalse : hresult::kOk);
}

int32_t FakeShellLink::GetTargetParsingName(std::u16string* name) {
  // Cleared first so that a failure leaves no earlier name behind.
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
