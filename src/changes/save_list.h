// "Save list…": the entries as the window has them, written to a file the user chooses in the
// JSON form of `wispc list --json`, so that `wispc compare` can set it against a later list.
#pragma once

#include "changes/change_host.h"

namespace wisp::changes {

// The common save dialog, then the listing written whole: a file that could not be written to
// the end is deleted again rather than left half-written, and the user is told why.
void SaveListToFile(ChangeHost& host);

}  // namespace wisp::changes
