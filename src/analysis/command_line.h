// From a stored startup command to the file that really runs: the split into program and
// arguments, the search for the program as Windows would do it, and the look through host
// programs (rundll32, regsvr32, cmd, script hosts, PowerShell, mshta) to the file they run.
#pragma once

#include <optional>

#include "model/entry.h"
#include "model/path_variables.h"
#include "util/text.h"

namespace wisp {

struct CommandTarget {
  Text programPath;  // as found on disk, or as written when it is not found
  Text arguments;    // everything after the program, trimmed
  Text targetPath;   // the program, or for a host the file named in its arguments
  // What the host runs when that is no file: the target then stays the host, whose signature
  // says nothing about what it runs.
  HostPayload payload = HostPayload::None;
};

// Nested cmd.exe levels that are looked through; a fourth cmd.exe is itself the target.
inline constexpr int kHostDepthLimit = 3;

CommandTarget AnalyzeCommandLine(TextView command, const PathVariables& vars, int depth = 0);

// Reads one token (double quotes group and are dropped; no backslash escapes) from `position`
// and advances past it. False at the end of the text, leaving `token` as it was.
[[nodiscard]] bool NextToken(TextView text, size_t& position, Text& token);

// The path of an existing file for `name`, searched as Windows would; empty when none.
// `extension` (".exe", ".dll") is appended only to a name whose file-name part has no dot.
// Remote names are never looked at.
Text LocateFile(TextView name, const PathVariables& vars, std::optional<TextView> extension);

bool IsExistingFile(TextView path);
bool HasPathCharacter(TextView path);

}  // namespace wisp
