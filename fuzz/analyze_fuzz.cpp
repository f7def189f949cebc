// libFuzzer target for AnalyzeCommandLine at depth 0. Input: the first byte picks the place the
// command was read from (bits 0-1: the running system, the offline installation's machine-wide
// places, or one of its users), the rest is the UTF-16LE command line.
//
// Properties, beside surviving:
// - an empty expanded command gives three empty fields;
// - `arguments` is trimmed and is a piece of the expanded command;
// - `programPath` is a piece of the expanded command, possibly moved into the installation
//   (an offline C:\ or \SystemRoot\ path), or a file the search found: a searched folder followed
//   by a piece of the command, possibly with ".exe" appended;
// - a program that is not one of the hosts is its own target;
// - a command on a network path that starts no host touches no file (one drive-type query);
// - `targetPath` is empty, the program, or derived from the command the same way. Host
//   arguments and inner cmd.exe commands are expanded again and lose their double quotes, so
//   "the command" is here any text reachable from it by expanding, dropping quotes and applying
//   . and .. (offline paths are moved with them applied);
// - only a host names a payload (script text, an address, a script that was not found);
// - offline, no target that lies in the installation's folder climbs out of it with a .. .
// Pieces are compared with case ignored, as the search gives back the stored names' case.
// - cmd needs no blank after its switch: "cmd.exe /c" and "cmd.exe /c " followed by the same
//   text run the same file;
// - the readable forms of wispc give one record of fixed lines for any command: no control
//   character but the line ends.
#include <set>
#include <vector>

#include "analysis/command_line.h"
#include "analysis/path_expansion.h"
#include "console/format/console_commands.h"
#include "console/format/list_format.h"
#include "fuzz_support.h"
#include "platform/system_text.h"
#include "util/path_forms.h"

namespace {

using wisp::PathVariables;
using wisp::Text;
using wisp::TextView;
using wisp::fuzz::Check;

// The folders a found file may begin with: the running system's search order on the typical
// machine (system folder, its PATH, the program's folder, the current folder), or the offline
// installation's System32 and Windows folders and the folders its paths are moved into.
std::vector<Text> FoundPrefixes(const PathVariables& vars) {
  if (vars.offline) {
    return {vars.windowsFolder + u"\\System32\\", vars.windowsFolder + u"\\", vars.windowsFolder,
            vars.installRoot};
  }
  return {u"C:\\Windows\\system32\\", u"C:\\Windows\\System32\\Wbem\\", u"C:\\Windows\\",
          u"C:\\Wisp\\", u"C:\\Users\\user\\"};
}

Text WithoutQuotes(TextView text) {
  Text out;
  for (char16_t c : text)
    if (c != u'"') out += c;
  return out;
}

// The text without its last double quote: cmd drops the quote that opens its command together
// with the last one of the line, keeping what follows.
Text WithoutLastQuote(TextView text) {
  const size_t last = text.rfind(u'"');
  if (last == TextView::npos) return Text(text);
  return Text(text.substr(0, last)) + Text(text.substr(last + 1));
}

// The text with every . and .. component applied (separators \ and /, a .. that has nothing to
// go back to dropped), as the offline mapping applies them to a path.
Text WithDotsApplied(TextView text) {
  std::vector<Text> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != u'\\' && text[end] != u'/') ++end;
    Text part(text.substr(start, end - start));
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != u".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  Text out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += u'\\';
    out += parts[i];
  }
  return out;
}

// The command and every text reached from it by up to a few rounds of expansion, quote
// removal (each cmd.exe level and each host argument expands once more) and the application of
// . and .., lower-cased.
std::vector<Text> Sources(TextView command, const PathVariables& vars) {
  std::set<Text> seen{Text(command)};
  std::vector<Text> round{Text(command)};
  for (int depth = 0; depth < 6 && !round.empty(); ++depth) {
    std::vector<Text> next;
    for (const Text& text : round) {
      for (Text derived : {wisp::ExpandPathVariables(text, vars), WithoutQuotes(text),
                           WithoutLastQuote(text), WithDotsApplied(text)}) {
        if (seen.insert(derived).second) next.push_back(std::move(derived));
      }
    }
    round = std::move(next);
  }
  std::vector<Text> lowered;
  for (const Text& text : seen) lowered.push_back(wisp::ToLower(text));
  return lowered;
}

bool EndsWith(TextView text, TextView suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// `path` is one of `prefixes` (or none), then a piece of one of `sources`, then optionally a
// default extension.
bool IsDerived(TextView path, const std::vector<Text>& sources, const std::vector<Text>& prefixes) {
  const Text lower = wisp::ToLower(path);
  std::vector<Text> lowerPrefixes{Text()};
  for (const Text& prefix : prefixes) lowerPrefixes.push_back(wisp::ToLower(prefix));
  for (const Text& prefix : lowerPrefixes) {
    if (!TextView(lower).starts_with(prefix)) continue;
    const TextView rest = TextView(lower).substr(prefix.size());
    for (TextView suffix : {TextView(), TextView(u".exe"), TextView(u".dll")}) {
      if (!EndsWith(rest, suffix)) continue;
      const TextView core = rest.substr(0, rest.size() - suffix.size());
      for (const Text& source : sources) {
        if (source.find(core) != Text::npos) return true;
      }
    }
  }
  return false;
}

bool IsHost(TextView programPath) {
  const Text name = wisp::ToLower(wisp::FileNamePart(programPath));
  for (TextView host : {u"rundll32.exe", u"regsvr32.exe", u"cmd.exe", u"wscript.exe",
                        u"cscript.exe", u"powershell.exe", u"pwsh.exe", u"mshta.exe"}) {
    if (name == host) return true;
  }
  return false;
}

uint64_t FileLookups() {
  namespace fake = wisp::platform::fake;
  fake::FakeSystem& machine = wisp::fuzz::Machine();
  return machine.CallCount(fake::Call::GetFileAttributes) + machine.CallCount(fake::Call::SearchPath);
}

bool IsTrimmed(TextView text) {
  return text.empty() || (!wisp::IsWhiteSpace(text.front()) && !wisp::IsWhiteSpace(text.back()));
}

// `text` is made of exactly `lines` lines, each ended by CR LF, and holds no other control
// character (C0, DEL or C1) that could start a line or steer the terminal.
bool HasLinesOnly(TextView text, size_t lines) {
  size_t ends = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') {
      if (i + 1 >= text.size() || text[i + 1] != u'\n') return false;
      ++ends;
      ++i;
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      return false;
    }
  }
  return ends == lines && text.ends_with(u"\r\n");
}

void CheckReadableForms(TextView command, const wisp::CommandTarget& result) {
  // A payload adds its line.
  const size_t lines = result.payload == wisp::HostPayload::None ? 4 : 5;
  Check(HasLinesOnly(wisp::console::AnalyzeRecordText(command, result), lines));
  wisp::EntryPtr entry = wisp::CreateEntry(wisp::EntrySource::HkcuRun);
  entry->name = wisp::Text(command);
  entry->command = wisp::Text(command);
  entry->userName = wisp::Text(command);
  entry->targetPath = result.targetPath;
  entry->payload = result.payload;
  // The listing adds source, name, publisher, enabled, file state, trust status and category to
  // the command, target and payload lines (and no note for a Run value).
  Check(HasLinesOnly(wisp::console::ListTableText({entry.get()}), lines + 5));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  wisp::fuzz::Machine();
  const wisp::fuzz::FuzzText input(data + 1, size - 1);
  const TextView command = input.view();
  PathVariables vars;
  switch (data[0] % 3) {
    case 0: break;
    case 1: vars = PathVariables{true, u"D:\\Windows", u"D:\\", u""}; break;
    default: vars = PathVariables{true, u"D:\\Windows", u"D:\\", u"D:\\Users\\user1"}; break;
  }

  const uint64_t lookups = FileLookups();
  const wisp::CommandTarget result = wisp::AnalyzeCommandLine(command, vars, 0);
  const bool noLookups = FileLookups() == lookups;
  CheckReadableForms(command, result);
  // Two more analyses each time: kept to the lengths the target always had, so that the long
  // commands stay quick enough to be many.
  if (command.size() <= 2048) {
    Check(wisp::AnalyzeCommandLine(u"cmd.exe /c" + Text(command), vars, 0).targetPath ==
          wisp::AnalyzeCommandLine(u"cmd.exe /c " + Text(command), vars, 0).targetPath);
  }
  const Text expanded = wisp::Trim(wisp::ExpandPathVariables(command, vars));
  if (expanded.empty()) {
    Check(result.programPath.empty() && result.arguments.empty() && result.targetPath.empty());
    return 0;
  }
  Check(IsTrimmed(result.arguments));
  const bool host = IsHost(result.programPath);
  if (!host) Check(result.targetPath == result.programPath);
  if (!host) Check(result.payload == wisp::HostPayload::None);
  if (vars.offline &&
      wisp::StartsWithIgnoreCase(wisp::NormalizeSeparators(result.targetPath), vars.installRoot))
    Check(!wisp::IsOutsideInstallation(result.targetPath, vars));
  if (!host && wisp::IsRemotePath(expanded)) Check(noLookups);
  Check(expanded.find(result.arguments) != Text::npos);

  const std::vector<Text> prefixes = FoundPrefixes(vars);
  Check(IsDerived(result.programPath,
                  {wisp::ToLower(expanded), wisp::ToLower(WithDotsApplied(expanded))}, prefixes));
  if (!result.targetPath.empty() && result.targetPath != result.programPath) {
    Check(IsDerived(result.targetPath, Sources(command, vars), prefixes));
  }
  return 0;
}
