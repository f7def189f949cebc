/*
 * Keeps one optional text and the open state in memory, all behind one mutex. A caller opens the
 * clipboard, empties it or sets and reads the text, then closes it; between calls open_ decides
 * whether those steps go ahead. Open, empty, set and close are first counted in the shared
 * counters, where a test may have planted a failure that returns before any state changes. The
 * set-up and observation methods skip both the counters and the open check.
 */
#include "support/fake/fake_clipboard.h"

#include "platform/vocabulary.h"

namespace wisp::platform::fake {

void FakeClipboard::HoldClipboard(uintptr_t owner) {
  std::lock_guard lock(mutex_);
  heldByOther_ = owner != 0;
  otherOwner_ = owner;
}

void FakeClipboard::SetClipboardText(const std::u16string& text) {
  std::lock_guard lock(mutex_);
  text_ = text;
}

std::optional<std::u16string> FakeClipboard::ClipboardText() const {
  std::lock_guard lock(mutex_);
  return text_;
}

uintptr_t FakeClipboard::LastClipboardOwner() const {
  std::lock_guard lock(mutex_);
  return lastOwner_;
}

bool FakeClipboard::IsClipboardOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

uint32_t FakeClipboard::OpenClipboard(uintptr_t owner) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::OpenClipboard)) return failure;
  // The hold lets its own owner through: after HoldClipboard(5), owner 7 is refused and owner 5
  // succeeds. Refused attempts are already counted by now.
  if (heldByOther_ && otherOwner_ != owner) return error::kAccessDenied;
  open_ = true;
  openedBy_ = owner;
  lastOwner_ = owner;
  return error::kSuccess;
}

uint32_t FakeClipboard::EmptyClipboard() {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::EmptyClipboard)) return failure;
  if (!open_) return error::kClipboardNotOpen;
  text_.reset();
  return error::kSuccess;
}

uint32_t FakeClipboard::SetUnicodeText(const std::u16string& text) {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::SetClipboardData)) return failure;
  if (!open_) return error::kClipboardNotOpen;
  text_ = text;
  return error::kSuccess;
}

uint32_t FakeClipboard::GetUnicodeText(std::u16string* text) {
  std::lock_guard lock(mutex_);
  if (!open_) return error::kClipboardNotOpen;
  if (!text_) return error::kInvalidHandle;  // GetClipboardData: no data of that format
  *text = *text_;
  return error::kSuccess;
}

uint32_t FakeClipboard::CloseClipboard() {
  std::lock_guard lock(mutex_);
  if (uint32_t failure = counts_.CountAndCheck(Call::CloseClipboard)) return failure;
  if (!open_) return error::kClipboardNotOpen;
  open_ = false;
  openedBy_ = 0;
  return error::kSuccess;
}

}  // namespace wisp::platform::fake
