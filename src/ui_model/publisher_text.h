// The text of an entry's publisher column: the list shows it, the sort by publisher orders by
// it, and wispc prints it.
#pragma once

#include "model/entry.h"
#include "util/text.h"

namespace wisp {

// The signer's name for a signed file; otherwise why there is none, in words. A missing file
// and an unreadable task say so before any verification result, and an entry still waiting for
// its verification has the empty text. A host that runs script text, an address or a script
// that was not found names that payload ("Inline script (host signed by Microsoft Windows)").
// Offline, a target outside the installation says that it was not checked.
Text publisherText(const StartupEntry& entry);
// The same text without a copy: a view of the entry's publisher or of a constant, or of
// `built` when the text is made of parts (a host's payload). Valid while both live unchanged.
TextView publisherTextIn(const StartupEntry& entry, Text& built);

// What a host runs when it is no file, in words ("inline script: ..."); empty for None. The
// host's publisher is then not the payload's, which these words say.
TextView payloadText(HostPayload payload);
// The enumerator's own name ("Inline"); empty for a value outside the enumeration.
TextView HostPayloadName(HostPayload payload);

}  // namespace wisp
