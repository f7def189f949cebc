// The shell's known folders (Shell).
// Mirrors the Win32 calls it stands for (the same arguments, capacity rules and error codes), so
// that the logic behaves the same over the Win32 backend and over the fake. Text is UTF-16; every
// method may be called from several threads at once. platform/services.h reaches the backend
// installed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vocabulary.h"

namespace wisp::platform {

// The shell's known folders (SHGetKnownFolderPath).
class Shell {
 public:
  virtual ~Shell() = default;
  // SHGetKnownFolderPath(id, flags, no token): S_OK (0) with `*path`, or a failing HRESULT
  // with `*path` empty. The system's string is freed by the backend.
  [[nodiscard]] virtual int32_t GetKnownFolderPath(const Guid& id, uint32_t flags,
                                                   std::u16string* path) = 0;
};

}  // namespace wisp::platform
