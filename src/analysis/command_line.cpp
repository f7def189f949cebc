#include "analysis/command_line.h"

#include <algorithm>

#include "analysis/path_expansion.h"
#include "platform/system_text.h"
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

// The first token that is not empty and does not begin with / or -.
std::optional<Text> FirstPlainToken(TextView arguments) {
  size_t position = 0;
  Text token;
  while (NextToken(arguments, position, token)) {
    if (!token.empty() && !BeginsWithSwitch(token)) return token;
  }
  return std::nullopt;
}

std::optional<Text> Rundll32Target(TextView arguments, const PathVariables& vars) {
  size_t position = 0;
  Text token;
  while (NextToken(arguments, position, token)) {
    if (token.empty()) return std::nullopt;
    if (BeginsWithSwitch(token)) continue;
    const Text library = Trim(TextView(token).substr(0, token.find(u',')));
    if (library.empty()) return std::nullopt;
    return ResolveHostArgument(library, TextView(u".dll"), vars);
  }
  return std::nullopt;
}

std::optional<Text> PowerShellTarget(TextView arguments, const PathVariables& vars) {
  size_t position = 0;
  Text token;
  while (NextToken(arguments, position, token)) {
    if (EqualsIgnoreCase(token, u"-file") || EqualsIgnoreCase(token, u"-f") ||
        EqualsIgnoreCase(token, u"/file")) {
      if (!NextToken(arguments, position, token)) return std::nullopt;
      return ResolveHostArgument(token, std::nullopt, vars);
    }
  }
  return std::nullopt;
}

std::optional<Text> MshtaTarget(TextView arguments, const PathVariables& vars) {
  size_t position = 0;
  Text token;
  if (!NextToken(arguments, position, token)) return std::nullopt;
  const Text lower = ToLower(token);
  if (lower.find(u"://") != Text::npos || lower.starts_with(u"javascript:") ||
      lower.starts_with(u"vbscript:") || lower.starts_with(u"about:")) {
    return std::nullopt;
  }
  return ResolveHostArgument(token, std::nullopt, vars);
}

size_t SkipWhiteSpace(TextView text, size_t position) {
  while (position < text.size() && IsWhiteSpace(text[position])) ++position;
  return position;
}

// The command that "start" runs: the title (when quoted) and the /switches are dropped.
Text StripStartCommand(TextView inner, size_t position) {
  Text token;
  position = SkipWhiteSpace(inner, position);
  // A quote is next, so there is a token to skip.
  if (position < inner.size() && inner[position] == u'"') (void)NextToken(inner, position, token);
  while (true) {
    position = SkipWhiteSpace(inner, position);
    const size_t start = position;
    if (!NextToken(inner, position, token)) return Text();
    if (token.empty() || token[0] != u'/') return Trim(inner.substr(start));
  }
}

bool IsCommandSwitchLetter(char16_t c) {
  return c == u'c' || c == u'C' || c == u'k' || c == u'K' || c == u'r' || c == u'R';
}

// Where the command that cmd runs begins: right after the letter of its /c, /k or /r switch.
// cmd needs no blank after the letter (cmd /cC:\x.exe runs C:\x.exe) and takes several
// switches in one token (/q/c). A switch in quotes ("/c") ends with its token. Nothing when
// there is no such switch.
std::optional<size_t> CmdCommandStart(TextView arguments) {
  size_t position = 0;
  Text token;
  while (true) {
    const size_t start = SkipWhiteSpace(arguments, position);
    if (!NextToken(arguments, position, token)) return std::nullopt;
    if (arguments[start] == u'/') {
      for (size_t at = start; at + 1 < position; ++at) {
        if (arguments[at] == u'/' && IsCommandSwitchLetter(arguments[at + 1])) return at + 2;
      }
    } else if (EqualsIgnoreCase(token, u"/c") || EqualsIgnoreCase(token, u"/k") ||
               EqualsIgnoreCase(token, u"/r")) {
      return position;
    }
  }
}

std::optional<Text> CmdTarget(TextView arguments, const PathVariables& vars, int depth) {
  const std::optional<size_t> commandStart = CmdCommandStart(arguments);
  if (!commandStart) return std::nullopt;
  Text token;
  Text inner = Trim(arguments.substr(*commandStart));
  size_t innerPosition = 0;
  if (NextToken(inner, innerPosition, token) && EqualsIgnoreCase(token, u"start")) {
    inner = StripStartCommand(inner, innerPosition);
  }
  // cmd's rule for a fully quoted command: the outer quotes go.
  if (inner.size() >= 2 && inner.front() == u'"' && inner.back() == u'"' &&
      std::count(inner.begin(), inner.end(), u'"') >= 3) {
    inner = inner.substr(1, inner.size() - 2);
  }
  const CommandTarget innerTarget = AnalyzeCommandLine(inner, vars, depth + 1);
  const Text& path = innerTarget.targetPath;
  // Built-in commands (echo, set) have no file: cmd.exe itself stays the target.
  if (!path.empty() && (HasPathCharacter(path) || IsExistingFile(path))) return path;
  return std::nullopt;
}

void ApplyHostRules(CommandTarget& target, const PathVariables& vars, int depth) {
  const Text host = ToLower(FileNamePart(target.programPath));
  const TextView arguments = target.arguments;
  std::optional<Text> hosted;
  if (host == u"rundll32.exe") {
    hosted = Rundll32Target(arguments, vars);
  } else if (host == u"regsvr32.exe") {
    if (auto token = FirstPlainToken(arguments)) {
      hosted = ResolveHostArgument(*token, TextView(u".dll"), vars);
    }
  } else if (host == u"wscript.exe" || host == u"cscript.exe") {
    if (auto token = FirstPlainToken(arguments)) {
      hosted = ResolveHostArgument(*token, std::nullopt, vars);
    }
  } else if (host == u"powershell.exe" || host == u"pwsh.exe") {
    hosted = PowerShellTarget(arguments, vars);
  } else if (host == u"mshta.exe") {
    hosted = MshtaTarget(arguments, vars);
  } else if (host == u"cmd.exe") {
    hosted = CmdTarget(arguments, vars, depth);
  }
  if (hosted) target.targetPath = std::move(*hosted);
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
  if (name.empty() || IsRemotePath(name)) return Text();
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
