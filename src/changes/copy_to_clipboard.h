// Unicode text onto the clipboard, owned by the main window: the command lines of disabled and
// deleted entries, and copied paths.
#pragma once

#include "changes/change_host.h"
#include "util/text.h"

namespace wisp::changes {

// True when the clipboard took the text. A failure changes nothing else and is not reported.
[[nodiscard]] bool CopyTextToClipboard(ChangeHost& host, const Text& text);

}  // namespace wisp::changes
