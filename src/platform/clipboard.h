// The clipboard (user32): Unicode text put there by the change flows, and read back by tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/services.h"

namespace wisp::platform {

namespace error {
inline constexpr uint32_t kClipboardNotOpen = 1418;  // ERROR_CLIPBOARD_NOT_OPEN
}  // namespace error

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // OpenClipboard(owner): error::kSuccess, or the error code (another window holds it:
  // error::kAccessDenied). `owner` is an HWND; 0 opens it for the calling task.
  [[nodiscard]] virtual uint32_t OpenClipboard(uintptr_t owner) = 0;
  // EmptyClipboard.
  [[nodiscard]] virtual uint32_t EmptyClipboard() = 0;
  // GlobalAlloc(GMEM_MOVEABLE) of (length + 1) × 2 bytes, the text copied with its NUL, and
  // SetClipboardData(CF_UNICODETEXT); the memory is freed when the hand-over fails.
  [[nodiscard]] virtual uint32_t SetUnicodeText(const std::u16string& text) = 0;
  // GetClipboardData(CF_UNICODETEXT) of the open clipboard, up to its NUL.
  [[nodiscard]] virtual uint32_t GetUnicodeText(std::u16string* text) = 0;
  // CloseClipboard.
  [[nodiscard]] virtual uint32_t CloseClipboard() = 0;
};

inline Clipboard& ClipboardAccess() { return *Current().clipboard; }

}  // namespace wisp::platform
