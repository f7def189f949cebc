// The text of an entry's publisher column: the list shows it, the sort by publisher orders by
// it, and wispc prints it.
#pragma once

#include "model/entry.h"
#include "util/text.h"

namespace wisp {

// The signer's name for a signed file; otherwise why there is none, in words. A missing file
// and an unreadable task say so before any verification result, and an entry still waiting for
// its verification has the empty text.
Text publisherText(const StartupEntry& entry);
// The same text without a copy: it lives as long as the entry's publisher.
TextView publisherTextView(const StartupEntry& entry);

}  // namespace wisp
