// The clipboard of the in-memory system: one Unicode text, opened by one owner at a time, with
// the system's error codes. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard.h"
#include "support/fake/fake_calls.h"

namespace wisp::platform::fake {

class FakeClipboard final : public Clipboard {
 public:
  explicit FakeClipboard(FakeCallCounts& counts) : counts_(counts) {}

  // --- Set-up ---
  // Another window holds the clipboard open (0: nobody), as a clipboard viewer might.
  void HoldClipboard(uintptr_t owner);
  void SetClipboardText(const std::u16string& text);

  // --- Observation ---
  // The text on the clipboard, or none after it was emptied (or never set).
  std::optional<std::u16string> ClipboardText() const;
  // The owner named by the last successful OpenClipboard.
  uintptr_t LastClipboardOwner() const;
  bool IsClipboardOpen() const;

  // --- Clipboard ---
  uint32_t OpenClipboard(uintptr_t owner) override;
  uint32_t EmptyClipboard() override;
  uint32_t SetUnicodeText(const std::u16string& text) override;
  uint32_t GetUnicodeText(std::u16string* text) override;
  uint32_t CloseClipboard() override;

 private:
  FakeCallCounts& counts_;
  mutable std::mutex mutex_;
  bool open_ = false;
  uintptr_t openedBy_ = 0;
  bool heldByOther_ = false;
  uintptr_t otherOwner_ = 0;
  uintptr_t lastOwner_ = 0;
  std::optional<std::u16string> text_;
};

}  // namespace wisp::platform::fake
