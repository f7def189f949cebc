// Clipboard over user32. The text's memory belongs to the system once SetClipboardData took
// it; until then it is the caller's, and freed when the hand-over fails.
#include <windows.h>

#include <cstring>

#include "platform/clipboard.h"
#include "util/owner.h"

namespace wisp::platform {

namespace {

void FreeGlobal(HGLOBAL memory) { ::GlobalFree(memory); }
using UniqueGlobal = Owner<HGLOBAL, FreeGlobal>;

uint32_t LastErrorUnless(BOOL succeeded) { return succeeded ? ERROR_SUCCESS : ::GetLastError(); }

class Win32ClipboardImpl final : public Clipboard {
 public:
  uint32_t OpenClipboard(uintptr_t owner) override {
    return LastErrorUnless(::OpenClipboard(reinterpret_cast<HWND>(owner)));
  }

  uint32_t EmptyClipboard() override { return LastErrorUnless(::EmptyClipboard()); }

  uint32_t SetUnicodeText(const std::u16string& text) override {
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    UniqueGlobal memory(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory) return ::GetLastError();
    void* locked = ::GlobalLock(memory.get());
    if (locked == nullptr) return ::GetLastError();
    std::memcpy(locked, text.c_str(), bytes);
    ::GlobalUnlock(memory.get());
    if (::SetClipboardData(CF_UNICODETEXT, memory.get()) == nullptr) return ::GetLastError();
    (void)memory.release();  // the system's now
    return ERROR_SUCCESS;
  }

  uint32_t GetUnicodeText(std::u16string* text) override {
    HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return ::GetLastError();
    const auto* locked = static_cast<const char16_t*>(::GlobalLock(data));
    if (locked == nullptr) return ::GetLastError();
    const size_t capacity = ::GlobalSize(data) / sizeof(char16_t);
    size_t length = 0;
    while (length < capacity && locked[length] != u'\0') ++length;
    text->assign(locked, length);
    ::GlobalUnlock(data);
    return ERROR_SUCCESS;
  }

  uint32_t CloseClipboard() override { return LastErrorUnless(::CloseClipboard()); }
};

}  // namespace

Clipboard& Win32Clipboard() {
  static Win32ClipboardImpl clipboard;
  return clipboard;
}

}  // namespace wisp::platform
