#include "analysis/command_line.h"

#include <algorithm>

#include "analysis/path_expansion.h"
#include "platform/file_system.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"
#include "util/path_forms.h"

namespace wisp {

namespace {

constexpr uint32_t kSearchCapacity = 520;
// No path the system opens is longer, and no file name in it: a prefix of a command beyond
// either cannot name its program.
constexpr size_t kLongestPath = 32767;
constexpr size_t kLongestName = 255;

// Whether the first `end` characters of a command could name a file: not longer than a path,
// and a last component not longer than a file name. A command padded with thousands of blanks
// so costs a search only where a name could still end.
bool CouldNameAFile(TextView text, size_t end) {
  if (end <= kLongestName) return true;
  for (size_t at = end - kLongestName - 1; at < end; ++at)
    if (IsSeparator(text[at])) return true;
  return false;
}

bool BeginsWithSwitch(TextView token) {
  return !token.empty() && (token[0] == u'/' || token[0] == u'-');
}

bool HasExtension(TextView name) { return FileNamePart(name).find(u'.') != Text::npos; }

// One SearchPathW call; the result only when it fits and names a file.
Text SearchOnce(const Text* searchPath, const Text& name, const Text* extension) {
  char16_t buffer[kSearchCapacity];
  const uint32_t length =
      platform::Files().SearchPath(searchPath, name, extension, buffer, kSearchCapacity);
  if (length == 0 || length >= kSearchCapacity) return Text();
  Text found(buffer, length);
  return IsExistingFile(found) ? found : Text();
}

Text ExistingFileIn(const Text& folder, const Text& name, const Text* extension) {
  Text candidate = folder + name;
  if (IsExistingFile(candidate)) return candidate;
  if (extension != nullptr) {
    candidate += *extension;
    if (IsExistingFile(candidate)) return candidate;
  }
  return Text();
}

// The file a host argument names, or nothing when the host stays the target.
std::optional<Text> ResolveHostArgument(TextView token, std::optional<TextView> extension,
                                        const PathVariables& vars) {
  Text name = Trim(token);
  if (name.size() > 1 && name.front() == u'"' && name.back() == u'"') {
    name = name.substr(1, name.size() - 2);
  }
  const Text mapped = MapOfflinePath(ExpandPathVariables(name, vars), vars);
  Text found = LocateFile(mapped, vars, extension);
  if (!found.empty()) return found;
  // A .dll argument is always what the host runs; a bare script name that cannot be found is not.
  if (HasPathCharacter(mapped) || extension == TextView(u".dll")) return mapped;
  return std::nullopt;
}

// What a host rule found: the file that the host runs, or, when the host itself stays the
// target, what kind of payload it runs instead.
struct Hosted {
  std::optional<Text> target;
  HostPayload payload = HostPayload::None;
};

Hosted PayloadOnly(HostPayload payload) { return {std::nullopt, payload}; }

// A script file named by a host: the file, or a payload that could not be found.
Hosted ScriptFile(TextView token, const PathVariables& vars) {
  std::optional<Text> file = ResolveHostArgument(token, std::nullopt, vars);
  if (!file) return PayloadOnly(HostPayload::NotFound);
  return {std::move(file), HostPayload::None};
}

// Script text given in place of a file (mshta, rundll32's mshtml trick).
bool IsInlineScript(TextView text) {
  const Text lower = ToLower(text);
  return lower.starts_with(u"javascript:") || lower.starts_with(u"vbscript:") ||
         lower.starts_with(u"about:");
}

// The first token that is not empty and does not begin with / or -.
std::optional<Text> FirstPlainToken(TextView arguments) {
  size_t position = 0;
  Text token;
  while (NextToken(arguments, position, token)) {
    if (!token.empty() && !BeginsWithSwitch(token)) return token;
  }
  return std::nullopt;
}

Hosted Rundll32Target(TextView arguments, const PathVariables& vars) {
  size_t position = 0;
  Text token;
  while (NextToken(arguments, position, token)) {
    if (token.empty()) return {};
    if (BeginsWithSwitch(token)) continue;
    const Text library = Trim(TextView(token).substr(0, token.find(u',')));
    if (library.empty()) return {};
    // rundll32 javascript:"\..\mshtml,RunHTMLApplication ";... runs the script text itself.
    if (IsInlineScript(library)) return PayloadOnly(HostPayload::Inline);
    return {ResolveHostArgument(library, TextView(u".dll"), vars), HostPayload::None};
  }
  return {};
}

// regsvr32 /i:ADDRESS hands the library's installer a scriptlet fetched from that address
// (scrobj.dll runs it): the library is the target, but what runs comes from the network.
Hosted Regsvr32Target(TextView arguments, const PathVariables& vars) {
  HostPayload payload = HostPayload::None;
  size_t position = 0;
  Text token;
  while (NextToken(arguments, position, token)) {
    if (BeginsWithSwitch(token) && token.size() > 3 && (token[1] == u'i' || token[1] == u'I') &&
        token[2] == u':' && token.find(u"://") != Text::npos) {
      payload = HostPayload::WebAddress;
    }
  }
  std::optional<Text> library;
  if (auto name = FirstPlainToken(arguments)) library = ResolveHostArgument(*name, TextView(u".dll"), vars);
  return {std::move(library), payload};
}

Hosted ScriptHostTarget(TextView arguments, const PathVariables& vars) {
  if (auto token = FirstPlainToken(arguments)) return ScriptFile(*token, vars);
  return {};
}

// PowerShell's own parameters, which it accepts under any prefix of their name that is at
// least `shortest` characters long, or under an alias.
enum class PowerShellParameter : uint8_t { Switch, Value, File, Command, EncodedCommand };

struct PowerShellName {
  TextView name;
  size_t shortest;
  TextView alias;
  PowerShellParameter kind;
};

// In the order in which PowerShell tries them; parameters without a value are not listed.
constexpr PowerShellName kPowerShellNames[] = {
    {u"command", 1, u"", PowerShellParameter::Command},
    {u"encodedcommand", 1, u"ec", PowerShellParameter::EncodedCommand},
    {u"file", 1, u"", PowerShellParameter::File},
    {u"executionpolicy", 2, u"ep", PowerShellParameter::Value},
    {u"encodedarguments", 8, u"ea", PowerShellParameter::Value},
    {u"windowstyle", 1, u"", PowerShellParameter::Value},
    {u"inputformat", 2, u"if", PowerShellParameter::Value},
    {u"outputformat", 1, u"of", PowerShellParameter::Value},
    {u"psconsolefile", 2, u"", PowerShellParameter::Value},
    {u"version", 1, u"", PowerShellParameter::Value},
    {u"configurationname", 6, u"", PowerShellParameter::Value},
    {u"configurationfile", 14, u"", PowerShellParameter::Value},
    {u"custompipename", 2, u"", PowerShellParameter::Value},
    {u"settingsfile", 8, u"", PowerShellParameter::Value},
    {u"workingdirectory", 2, u"wd", PowerShellParameter::Value},
};

// What a token is to PowerShell: one of its parameters (written with -, / or --), or none
// when it is a plain value.
std::optional<PowerShellParameter> PowerShellParameterOf(TextView token) {
  if (token.size() < 2 || !BeginsWithSwitch(token)) return std::nullopt;
  TextView name = token.substr(token.starts_with(u"--") ? 2 : 1);
  const Text lower = ToLower(name);
  if (lower.empty()) return PowerShellParameter::Switch;
  for (const PowerShellName& known : kPowerShellNames) {
    if (lower == known.alias ||
        (lower.size() >= known.shortest && TextView(known.name).starts_with(lower)))
      return known.kind;
  }
  return PowerShellParameter::Switch;
}

// A command given to PowerShell: the path of a script runs that script; anything else (and -,
// the commands read from standard input) is script text of the command line itself.
Hosted PowerShellCommand(TextView command, const PathVariables& vars) {
  if (command != u"-" && ToLower(command).ends_with(u".ps1")) return ScriptFile(command, vars);
  return PayloadOnly(HostPayload::Inline);
}

// Windows PowerShell runs a plain value as a command, PowerShell 7 (pwsh) as a script file.
Hosted PowerShellTarget(TextView arguments, const PathVariables& vars, bool pwsh) {
  size_t position = 0;
  Text token;
  while (NextToken(arguments, position, token)) {
    const std::optional<PowerShellParameter> parameter = PowerShellParameterOf(token);
    if (!parameter) return pwsh ? ScriptFile(token, vars) : PowerShellCommand(token, vars);
    switch (*parameter) {
      case PowerShellParameter::Switch:
        break;
      case PowerShellParameter::Value:
        if (!NextToken(arguments, position, token)) return {};
        break;
      case PowerShellParameter::Command:
        if (!NextToken(arguments, position, token)) return {};
        return PowerShellCommand(token, vars);
      case PowerShellParameter::EncodedCommand:
        if (!NextToken(arguments, position, token)) return {};
        return PayloadOnly(HostPayload::Inline);
      case PowerShellParameter::File:
        if (!NextToken(arguments, position, token)) return {};
        // -File - reads the script from standard input.
        if (token == u"-") return PayloadOnly(HostPayload::Inline);
        return ScriptFile(token, vars);
    }
  }
  return {};
}

Hosted MshtaTarget(TextView arguments, const PathVariables& vars) {
  size_t position = 0;
  Text token;
  if (!NextToken(arguments, position, token)) return {};
  if (ToLower(token).find(u"://") != Text::npos) return PayloadOnly(HostPayload::WebAddress);
  if (IsInlineScript(token)) return PayloadOnly(HostPayload::Inline);
  return ScriptFile(token, vars);
}

size_t SkipWhiteSpace(TextView text, size_t position) {
  while (position < text.size() && IsWhiteSpace(text[position])) ++position;
  return position;
}

// What "start" runs: the command after its switches (/d, /node and /affinity with their value)
// and the window title (the first quoted text before the command), and the folder of /d, where
// a bare program name is looked for first.
struct StartedCommand {
  Text command;
  Text folder;
};

StartedCommand StartCommand(TextView inner, size_t position) {
  StartedCommand started;
  bool titleTaken = false;
  Text token;
  while (true) {
    position = SkipWhiteSpace(inner, position);
    const size_t start = position;
    if (!NextToken(inner, position, token)) return {};
    if (inner[start] == u'/') {
      const bool folder = EqualsIgnoreCase(token, u"/d");
      if (folder || EqualsIgnoreCase(token, u"/node") || EqualsIgnoreCase(token, u"/affinity")) {
        if (!NextToken(inner, position, token)) return {};
        if (folder) started.folder = token;
      } else if (token.size() > 2 && (token[1] == u'd' || token[1] == u'D')) {
        started.folder = token.substr(2);  // /DC:\folder
      }
      continue;
    }
    if (inner[start] == u'"' && !titleTaken) {
      titleTaken = true;
      continue;
    }
    started.command = Trim(inner.substr(start));
    return started;
  }
}

bool IsCommandSwitchLetter(char16_t c) {
  return c == u'c' || c == u'C' || c == u'k' || c == u'K' || c == u'r' || c == u'R';
}

// Where the command that cmd runs begins, and whether /s came before it.
struct CmdCommand {
  size_t start = 0;
  bool alwaysStripQuotes = false;  // /s: the outer quotes go in any case
};

// cmd needs no blank after the letter of /c, /k or /r (cmd /cC:\x.exe runs C:\x.exe) and takes
// several switches in one token (/q/c, /s/c). A switch in quotes ("/c") ends with its token.
// Nothing when there is no such switch.
std::optional<CmdCommand> FindCmdCommand(TextView arguments) {
  CmdCommand command;
  size_t position = 0;
  Text token;
  while (true) {
    const size_t start = SkipWhiteSpace(arguments, position);
    if (!NextToken(arguments, position, token)) return std::nullopt;
    if (arguments[start] == u'/') {
      for (size_t at = start; at + 1 < position; ++at) {
        if (arguments[at] != u'/') continue;
        const char16_t letter = arguments[at + 1];
        if (IsCommandSwitchLetter(letter)) {
          command.start = at + 2;
          return command;
        }
        const bool switchEnds = at + 2 >= position || arguments[at + 2] == u'/';
        if ((letter == u's' || letter == u'S') && switchEnds) command.alwaysStripQuotes = true;
      }
    } else if (EqualsIgnoreCase(token, u"/c") || EqualsIgnoreCase(token, u"/k") ||
               EqualsIgnoreCase(token, u"/r")) {
      command.start = position;
      return command;
    } else if (EqualsIgnoreCase(token, u"/s")) {
      command.alwaysStripQuotes = true;
    }
  }
}

// cmd's reading of the quotes of the command after /c or /k, as "cmd /?" documents it. The
// quotes are kept when there is no /s, there are exactly two of them, no special character
// (&<>()@^|) stands between them, white space does, and the quoted text names an executable
// file. Otherwise, when the command begins with a quote, that quote goes together with the last
// quote of the command, and the text after that last quote stays.
Text ApplyCmdQuoteRule(Text inner, bool alwaysStrip, const PathVariables& vars) {
  if (inner.empty() || inner[0] != u'"') return inner;
  const size_t last = inner.rfind(u'"');
  if (!alwaysStrip && last > 0 && std::count(inner.begin(), inner.end(), u'"') == 2) {
    const TextView quoted = TextView(inner).substr(1, last - 1);
    const bool plain = quoted.find_first_of(u"&<>()@^|") == TextView::npos;
    const bool blank = std::any_of(quoted.begin(), quoted.end(), IsWhiteSpace);
    if (plain && blank &&
        !LocateFile(MapOfflinePath(quoted, vars), vars, TextView(u".exe")).empty()) {
      return inner;
    }
  }
  if (last == 0) return inner.substr(1);
  return inner.substr(1, last - 1) + inner.substr(last + 1);
}

Hosted CmdTarget(TextView arguments, const PathVariables& vars, int depth) {
  const std::optional<CmdCommand> command = FindCmdCommand(arguments);
  if (!command) return {};
  // The quotes first, as cmd reads them; only then is "start" a command of its own.
  Text inner = ApplyCmdQuoteRule(Trim(arguments.substr(command->start)),
                                 command->alwaysStripQuotes, vars);
  Text token;
  size_t innerPosition = 0;
  Text startFolder;
  if (!inner.empty() && inner[0] != u'"' && NextToken(inner, innerPosition, token) &&
      EqualsIgnoreCase(token, u"start")) {
    StartedCommand started = StartCommand(inner, innerPosition);
    inner = std::move(started.command);
    startFolder = std::move(started.folder);
  }
  if (inner.empty()) return {};
  const CommandTarget innerTarget = AnalyzeCommandLine(inner, vars, depth + 1);
  const Text& path = innerTarget.targetPath;
  if (!startFolder.empty() && !path.empty() && !HasPathCharacter(path)) {
    const Text folder = MapOfflinePath(ExpandPathVariables(startFolder, vars), vars);
    Text found = LocateFile(folder + u"\\" + path, vars, TextView(u".exe"));
    if (!found.empty()) return {std::move(found), innerTarget.payload};
  }
  // A bare name is looked for in the current folder, as cmd does; an offline installation's
  // command never names this machine's current folder.
  if (!path.empty() && (HasPathCharacter(path) || (!vars.offline && IsExistingFile(path))))
    return {path, innerTarget.payload};
  // Built-in commands (echo, set, del) have no file: cmd.exe itself stays the target, and what
  // it runs is the text of its command line.
  return PayloadOnly(innerTarget.payload != HostPayload::None ? innerTarget.payload
                                                               : HostPayload::Inline);
}

void ApplyHostRules(CommandTarget& target, const PathVariables& vars, int depth) {
  const Text host = ToLower(FileNamePart(target.programPath));
  const TextView arguments = target.arguments;
  Hosted hosted;
  if (host == u"rundll32.exe") {
    hosted = Rundll32Target(arguments, vars);
  } else if (host == u"regsvr32.exe") {
    hosted = Regsvr32Target(arguments, vars);
  } else if (host == u"wscript.exe" || host == u"cscript.exe") {
    hosted = ScriptHostTarget(arguments, vars);
  } else if (host == u"powershell.exe" || host == u"pwsh.exe") {
    hosted = PowerShellTarget(arguments, vars, host == u"pwsh.exe");
  } else if (host == u"mshta.exe") {
    hosted = MshtaTarget(arguments, vars);
  } else if (host == u"cmd.exe") {
    hosted = CmdTarget(arguments, vars, depth);
  }
  if (hosted.target) target.targetPath = std::move(*hosted.target);
  target.payload = hosted.payload;
}

// Splits `text` when nothing could be found: after the first ".exe" that ends the text or is
// followed by white space, else at the first space.
void SplitByText(const Text& text, const PathVariables& vars, CommandTarget& target) {
  const Text lower = ToLower(text);
  size_t split = Text::npos;
  for (size_t at = lower.find(u".exe"); at != Text::npos; at = lower.find(u".exe", at + 1)) {
    const size_t end = at + 4;
    if (end == lower.size() || IsWhiteSpace(lower[end])) {
      split = end;
      break;
    }
  }
  if (split == Text::npos) split = std::min(text.find(u' '), text.size());
  target.programPath = MapOfflinePath(TextView(text).substr(0, split), vars);
  target.arguments = split < text.size() ? Trim(TextView(text).substr(split + 1)) : Text();
}

}  // namespace

bool NextToken(TextView text, size_t& position, Text& token) {
  position = SkipWhiteSpace(text, position);
  if (position >= text.size()) return false;
  token.clear();
  bool insideQuotes = false;
  while (position < text.size()) {
    const char16_t c = text[position];
    if (c == u'"') {
      insideQuotes = !insideQuotes;
    } else if (IsWhiteSpace(c) && !insideQuotes) {
      break;
    } else {
      token += c;
    }
    ++position;
  }
  return true;
}

bool HasPathCharacter(TextView path) { return path.find_first_of(u"\\/:") != TextView::npos; }

bool IsExistingFile(TextView path) {
  // A device answers the attribute query, but it is no file.
  if (path.empty() || IsDevicePath(path)) return false;
  uint32_t attributes = 0;
  if (platform::Files().GetFileAttributes(Text(path), &attributes) != platform::error::kSuccess) {
    return false;
  }
  return (attributes & platform::attribute::kDirectory) == 0;
}

Text LocateFile(TextView name, const PathVariables& vars, std::optional<TextView> extension) {
  // Outside an offline installation nothing is looked at: it is not that installation's file.
  if (name.empty() || IsOutsideInstallation(name, vars) || IsRemotePath(name)) return Text();
  const Text file(name);
  const std::optional<Text> appended =
      extension && !HasExtension(name) ? std::optional<Text>(Text(*extension)) : std::nullopt;
  const Text* extensionToAdd = appended ? &*appended : nullptr;
  if (HasPathCharacter(name)) {
    if (IsExistingFile(file)) return file;
    if (extensionToAdd != nullptr && IsExistingFile(file + *extensionToAdd)) {
      return file + *extensionToAdd;
    }
    return Text();
  }
  if (vars.offline) {
    for (const Text& folder : {vars.windowsFolder + u"\\System32\\", vars.windowsFolder + u"\\"}) {
      Text found = ExistingFileIn(folder, file, extensionToAdd);
      if (!found.empty()) return found;
    }
    return Text();
  }
  const Text systemFolder = SystemDirectory();
  Text found = SearchOnce(&systemFolder, file, extensionToAdd);
  if (found.empty()) found = SearchOnce(nullptr, file, extensionToAdd);
  return found;
}

CommandTarget AnalyzeCommandLine(TextView command, const PathVariables& vars, int depth) {
  CommandTarget target;
  const Text text = Trim(ExpandPathVariables(command, vars));
  if (text.empty()) return target;

  if (text[0] == u'"') {
    const size_t close = text.find(u'"', 1);
    Text program;
    if (close != Text::npos) {
      program = text.substr(1, close - 1);
      target.arguments = Trim(TextView(text).substr(close + 1));
    } else {
      program = text.substr(1);
    }
    program = MapOfflinePath(Trim(program), vars);
    Text found = LocateFile(program, vars, TextView(u".exe"));
    target.programPath = found.empty() ? std::move(program) : std::move(found);
  } else if (IsRemotePath(text)) {
    // Split by text alone: a scan never waits on the network.
    const size_t exe = ToLower(text).find(u".exe ");
    if (exe != Text::npos) {
      target.programPath = text.substr(0, exe + 4);
      target.arguments = Trim(TextView(text).substr(exe + 5));
    } else {
      SplitByText(text, vars, target);
    }
  } else {
    bool located = false;
    for (size_t space = text.find(u' ');; space = text.find(u' ', space + 1)) {
      const size_t end = space == Text::npos ? text.size() : space;
      if (end > kLongestPath) break;
      Text found = CouldNameAFile(text, end)
                       ? LocateFile(MapOfflinePath(TextView(text).substr(0, end), vars), vars,
                                    TextView(u".exe"))
                       : Text();
      if (!found.empty()) {
        target.programPath = std::move(found);
        target.arguments = end < text.size() ? Trim(TextView(text).substr(end + 1)) : Text();
        located = true;
        break;
      }
      if (space == Text::npos) break;
    }
    if (!located) SplitByText(text, vars, target);
  }

  target.targetPath = target.programPath;
  if (depth < kHostDepthLimit) ApplyHostRules(target, vars, depth);
  return target;
}

}  // namespace wisp
