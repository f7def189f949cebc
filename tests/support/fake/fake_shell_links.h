// The shortcuts of the in-memory fake: what a .lnk file of the fake's file tree holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell_links.h"

namespace wisp::platform::fake {

// The data of one shortcut file, as the shell link object reads it back.
struct FakeShortcut {
  // The target as stored (environment references unexpanded). Empty: GetPath gives S_FALSE
  // and an empty text, as for a shortcut to a shell item that is no file.
  std::u16string rawPath;
  // The desktop-absolute parsing name of the target's item list ("::{CLSID}..." for a virtual
  // folder). Empty: the shortcut has no item list and asking for the name fails.
  std::u16string parsingName;
  std::u16string arguments;
  std::u16string workingDirectory;
  // A failing HRESULT makes IPersistFile::Load fail with it, like a damaged file.
  int32_t loadResult = hresult::kOk;
};

// The bytes of a shortcut file that holds `data`, laid out as the shell writes one: the 76-byte
// header, the target as its relative path, the working folder and the arguments as counted
// UTF-16 strings (each cut to 65,535 characters), and the terminal block. The loader of the
// fake reads the data, not these bytes; they are what a reader of the file itself sees.
std::vector<uint8_t> ShortcutFileBytes(const FakeShortcut& data);

// A loaded shortcut: a copy of the file's data taken at load time.
class FakeShellLink final : public ShellLink {
 public:
  explicit FakeShellLink(FakeShortcut data) : data_(std::move(data)) {}

  int32_t GetRawPath(char16_t* buffer, uint32_t capacity) override;
  int32_t GetTargetParsingName(std::u16string* name) override;
  int32_t GetArguments(char16_t* buffer, uint32_t capacity) override;
  int32_t GetWorkingDirectory(char16_t* buffer, uint32_t capacity) override;

 private:
  FakeShortcut data_;
};

}  // namespace wisp::platform::fake
