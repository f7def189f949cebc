// The commands of the console front end, independent of how text reaches the console.
#pragma once

#include <string>
#include <vector>

#include "analysis/command_line.h"
#include "console/format/list_format.h"
#include "model/offline_target.h"
#include "model/path_variables.h"
#include "util/text.h"

namespace wisp::console {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a command that could not be carried out
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitOfflineRejected = 3;
inline constexpr int kExitOutputFailed = 4;  // standard output could not be written
// `wispc list` printed what it read, but a whole place could not be read (a Tasks folder, the
// Users folder, a user's profile; its error line says which): the listing is not complete.
inline constexpr int kExitIncomplete = 5;

// The exit code of a listing that was printed with these error lines: the errors of a place
// that was read in part (a key refused, a dirty or damaged hive) keep it 0.
inline int ListExitCode(const std::vector<Text>& errors) {
  for (const Text& error : errors)
    if (SaysAPlaceWasNotRead(error)) return kExitIncomplete;
  return kExitSuccess;
}

// `wispc compare`: the listings are the same (0), differ (1), or one could not be read (2).
inline constexpr int kExitSame = 0;
inline constexpr int kExitDifferent = 1;
inline constexpr int kExitBadInput = 2;

// Where a command writes; the Win32 front end writes wide text to a console and UTF-8 elsewhere.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void Write(TextView text) = 0;
  // The error (a Win32 code) of the first write that did not reach its destination; 0 while
  // everything written has arrived.
  virtual uint32_t WriteError() const { return 0; }
};

extern const char16_t kUsageText[];

// What the commands need of the program around them: opening an offline installation and the
// scan behind `wispc list`. The front end provides the real ones; tests provide their own.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Opens the installation whose Windows folder is `folder`. True with `*target` set (never
  // null); false with `*rejection` set to the text the user is shown.
  [[nodiscard]] virtual bool OpenOffline(const Text& folder, OfflineTargetRef* target,
                                         Text* rejection) = 0;
  // Runs `wispc list` once its arguments are valid and the offline target, when one was asked
  // for, is open (`target` is null for the running system). Returns the exit code.
  [[nodiscard]] virtual int RunList(const ListOptions& options, const OfflineTargetRef& target,
                                    OutputStream& out, OutputStream& err) = 0;
  // Reads the whole file at `path` as bytes. False with `*problem` set (the system's text of why)
  // and `*bytes` untouched.
  [[nodiscard]] virtual bool ReadInputFile(const Text& path, std::string* bytes, Text* problem) {
    (void)path;
    (void)bytes;
    *problem = u"files cannot be read here";
    return false;
  }
};

// Runs one command line of wispc (arguments without the program name) and returns its exit code.
// When standard output could not be written, that is said in one line on standard error and
// the exit code is kExitOutputFailed, whatever the command gave.
[[nodiscard]] int RunConsoleCommand(const std::vector<Text>& arguments, OutputStream& out,
                                    OutputStream& err, ConsoleBackend& backend);
// The same without a backend: `list` and `--offline` then fail with exit codes 1 and 3.
[[nodiscard]] int RunConsoleCommand(const std::vector<Text>& arguments, OutputStream& out,
                                    OutputStream& err);

// A JSON string literal: quotes, escapes for " \ and control characters, and \u escapes for
// unpaired surrogates so that no code unit is lost.
Text JsonString(TextView text);

// One analysed command line in the readable form of `wispc analyze`.
Text AnalyzeRecordText(TextView command, const CommandTarget& target);
// One analysed command line as a JSON object.
Text AnalyzeRecordJson(TextView command, const CommandTarget& target);

}  // namespace wisp::console
