#include "changes/copy_to_clipboard.h"

#include "platform/clipboard.h"

namespace wisp::changes {

bool CopyTextToClipboard(ChangeHost& host, const Text& text) {
  platform::Clipboard& clipboard = platform::ClipboardAccess();
  if (clipboard.OpenClipboard(host.MainWindowHandle()) != platform::error::kSuccess) return false;
  const bool taken = clipboard.EmptyClipboard() == platform::error::kSuccess &&
                     clipboard.SetUnicodeText(text) == platform::error::kSuccess;
  (void)clipboard.CloseClipboard();  // what was handed over stays the clipboard's
  return taken;
}

}  // namespace wisp::changes
