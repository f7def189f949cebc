// The commands of the console front end, independent of how text reaches the console.
#pragma once

#include <vector>

#include "analysis/command_line.h"
#include "util/text.h"

namespace wisp::console {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitBadArguments = 2;

// Where a command writes; the Win32 front end writes wide text to a console and UTF-8 elsewhere.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void Write(TextView text) = 0;
};

extern const char16_t kUsageText[];

// Runs one command line of wispc (arguments without the program name) and returns its exit code.
int RunConsoleCommand(const std::vector<Text>& arguments, OutputStream& out, OutputStream& err);

// A JSON string literal: quotes, escapes for " \ and control characters, and \u escapes for
// unpaired surrogates so that no code unit is lost.
Text JsonString(TextView text);

// One analysed command line in the readable form of `wispc analyze`.
Text AnalyzeRecordText(TextView command, const CommandTarget& target);
// One analysed command line as a JSON object.
Text AnalyzeRecordJson(TextView command, const CommandTarget& target);

}  // namespace wisp::console
