// What is known of an entry's target file, and the lower-case text that the filter matches.
#pragma once

#include "model/entry.h"
#include "model/path_variables.h"
#include "util/text.h"

namespace wisp {

// Separates the fields of the search text; it cannot be typed into the filter box.
inline constexpr char16_t kSearchSeparator = u'\x0001';

// Sets fileState and trustStatus from isComHandler and targetPath. Local files are looked at
// at once; files on the network are left to the background probe (ProbePending). `vars` are
// those of the place the entry was read from: offline, a target outside the installation is
// not looked at (Unknown, Unavailable, outsideInstallation set).
void CheckEntryFile(StartupEntry& entry, const PathVariables& vars = PathVariables());


// X?\... (any first character, then ":\"), or a path that begins with two backslashes.
bool IsAbsolutePath(TextView path);

// Rebuilds searchText and makes sure keyText is computed.
void BuildSearchText(StartupEntry& entry);

}  // namespace wisp
