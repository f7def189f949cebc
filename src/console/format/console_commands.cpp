#include "console/format/console_commands.h"

#include "console/format/snapshot_compare.h"
#include "platform/system_text.h"
#include "ui_model/publisher_text.h"
#include "util/version.h"


namespace wisp::console {

const char16_t kUsageText[] =
    u"Usage:\r\n"
    u"  wispc analyze [--json] [--offline WINDOWS_FOLDER] [--] COMMAND_LINE...\r\n"
    u"      Shows, for each startup command line, the program it starts, its arguments\r\n"
    u"      and the file that really runs, under this system's path variables.\r\n"
    u"      --json     prints an array of objects with the keys command, programPath,\r\n"
    u"                 arguments and targetPath, and payload where the host runs\r\n"
    u"                 script text, an address or a script that was not found.\r\n"
    u"      --offline  uses the machine-wide path variables of the Windows installation\r\n"
    u"                 in WINDOWS_FOLDER instead.\r\n"
    u"  wispc list [--csv | --json | --jsonl] [--all-users] [--hashes]\r\n"
    u"             [--offline WINDOWS_FOLDER] [--wait SECONDS]\r\n"
    u"      Lists every startup entry with its publisher, its state, its command and the\r\n"
    u"      file that really runs; the errors of unreadable places go to standard error.\r\n"
    u"      --csv      prints comma-separated values with a header row.\r\n"
    u"      --json     prints one object: a header, then \"entries\": [...] and \"errors\".\r\n"
    u"      --jsonl    prints one JSON object a line, one line per entry.\r\n"
    u"      --all-users  lists the places of every user of this machine (run it as an\r\n"
    u"                 administrator); profiles it cannot read are named among the errors.\r\n"
    u"      --hashes   adds the SHA-256, SHA-1 and MD5, size and time of each file that runs.\r\n"
    u"      --offline  lists the entries of the Windows installation in WINDOWS_FOLDER.\r\n"
    u"      --wait     waits at most SECONDS (1 to 86400; 30 unless given) for each answer\r\n"
    u"                 of the background work, then lists what it has and names the rest.\r\n"
    u"  wispc compare [--csv | --json] OLD NEW\r\n"
    u"      Compares two listings written by wispc list --json (- for the running system\r\n"
    u"      now) and prints what was added, removed and changed. Exit codes: 0 the same,\r\n"
    u"      1 different, 2 bad arguments or a listing that could not be read.\r\n"
    u"  wispc --help | --version\r\n"
    u"Exit codes: 0 success, 1 failure, 2 bad arguments, 3 offline folder rejected,\r\n"
    u"4 standard output could not be written, 5 listed, but a whole place could not be read.\r\n";

namespace {

// A field of the readable form: the value on one line, so that one command line gives one
// record whatever it holds.
void AppendField(Text& out, TextView label, TextView value) {
  out += label;
  out += OneLine(value);
  out += u"\r\n";
}

void AppendJsonMember(Text& out, TextView key, TextView value, bool last) {
  out += JsonString(key);
  out += u": ";
  out += JsonString(value);
  if (!last) out += u", ";
}

int BadArguments(OutputStream& err, TextView problem) {
  err.Write(Text(u"wispc: ") + Text(problem) + u"\r\n");
  err.Write(kUsageText);
  return kExitBadArguments;
}

// Without a backend nothing can be opened or scanned.
class NoBackend final : public ConsoleBackend {
 public:
  bool OpenOffline(const Text&, OfflineTargetRef*, Text* rejection) override {
    *rejection = u"Offline analysis is not available here.";
    return false;
  }
  int RunList(const ListOptions&, const OfflineTargetRef&, OutputStream&,
              OutputStream& err) override {
    err.Write(u"wispc: list is not available here\r\n");
    return kExitFailure;
  }
};

// Opens the offline target when a folder was given; on rejection reports it and gives the exit
// code, else 0 with `*target` set (null for the running system).
int OpenRequestedTarget(const Text& folder, ConsoleBackend& backend, OutputStream& err,
                        OfflineTargetRef* target) {
  if (folder.empty()) return kExitSuccess;
  OfflineTargetRef opened;
  Text rejection;
  if (!backend.OpenOffline(folder, &opened, &rejection) || opened == nullptr) {
    if (rejection.empty()) rejection = u"The offline folder could not be opened.";
    err.Write(rejection + u"\r\n");
    return kExitOfflineRejected;
  }
  *target = std::move(opened);
  return kExitSuccess;
}

int List(const std::vector<Text>& arguments, OutputStream& out, OutputStream& err,
         ConsoleBackend& backend) {
  ListOptions options;
  Text problem;
  if (!ParseListArguments(std::span<const Text>(arguments).subspan(1), &options, &problem)) {
    return BadArguments(err, problem);
  }
  OfflineTargetRef target;
  if (const int code = OpenRequestedTarget(options.offlineFolder, backend, err, &target);
      code != 0) {
    return code;
  }
  return backend.RunList(options, target, out, err);
}

// Collects what a command writes, as the UTF-8 a redirected standard output would receive.
class Utf8Capture final : public OutputStream {
 public:
  void Write(TextView text) override { bytes_ += ToUtf8(text); }
  std::string bytes_;
};

// One side of `compare`: a listing file, or "-" for a listing of the running system made now.
int ReadComparedSnapshot(const Text& path, ConsoleBackend& backend, OutputStream& err,
                         Snapshot* snapshot) {
  std::string bytes;
  Text problem;
  if (path == u"-") {
    ListOptions options;
    options.format = ListOptions::Json;
    Utf8Capture listing;
    if (backend.RunList(options, nullptr, listing, err) != kExitSuccess) {
      err.Write(u"wispc: the running system could not be listed\r\n");
      return kExitBadInput;
    }
    bytes = std::move(listing.bytes_);
  } else if (!backend.ReadInputFile(path, &bytes, &problem)) {
    err.Write(u"wispc: " + OneLine(path) + u": " + problem + u"\r\n");
    return kExitBadInput;
  }
  if (!ReadSnapshot(bytes, snapshot, &problem)) {
    err.Write(u"wispc: " + OneLine(path) + u": " + problem + u"\r\n");
    return kExitBadInput;
  }
  return kExitSuccess;
}

int Compare(const std::vector<Text>& arguments, OutputStream& out, OutputStream& err,
            ConsoleBackend& backend) {
  bool csv = false;
  bool json = false;
  std::vector<const Text*> files;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const Text& argument = arguments[i];
    if (argument == u"--csv") {
      csv = true;
    } else if (argument == u"--json") {
      json = true;
    } else if (argument.size() > 1 && argument.starts_with(u"--")) {
      return BadArguments(err, Text(u"unknown option ") + argument);
    } else {
      files.push_back(&argument);
    }
  }
  if (csv && json) return BadArguments(err, u"--csv and --json cannot be used together");
  if (files.size() != 2) return BadArguments(err, u"compare needs two listings, OLD and NEW");
  Snapshot before;
  Snapshot after;
  if (const int code = ReadComparedSnapshot(*files[0], backend, err, &before); code != 0) {
    return code;
  }
  if (const int code = ReadComparedSnapshot(*files[1], backend, err, &after); code != 0) {
    return code;
  }
  const std::vector<SnapshotDifference> differences = CompareSnapshots(before, after);
  const CompareFormat format = csv ? CompareFormat::Csv : json ? CompareFormat::Json
                                                               : CompareFormat::Text;
  out.Write(CompareOutput(format, differences));
  return differences.empty() ? kExitSame : kExitDifferent;
}

int Analyze(const std::vector<Text>& arguments, OutputStream& out, OutputStream& err,
            ConsoleBackend& backend) {
  bool json = false;
  Text offlineFolder;
  std::vector<const Text*> commands;
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const Text& argument = arguments[i];
    if (!optionsEnded && argument == u"--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == u"--json") {
      json = true;
    } else if (!optionsEnded && argument == u"--offline") {
      Text problem;
      if (!TakeOfflineFolder(arguments, i, &offlineFolder, &problem)) {
        return BadArguments(err, problem);
      }
    } else if (!optionsEnded && argument.size() > 1 && argument.starts_with(u"--")) {
      return BadArguments(err, Text(u"unknown option ") + argument);
    } else {
      commands.push_back(&argument);
    }
  }
  if (commands.empty()) return BadArguments(err, u"analyze needs at least one command line");

  OfflineTargetRef offline;
  if (const int code = OpenRequestedTarget(offlineFolder, backend, err, &offline); code != 0) {
    return code;
  }
  const PathVariables vars = offline ? OfflineVariables(*offline) : PathVariables();
  Text text;
  if (json) text += u"[";
  for (size_t i = 0; i < commands.size(); ++i) {
    const CommandTarget target = AnalyzeCommandLine(*commands[i], vars, 0);
    if (json) {
      text += i == 0 ? u"\r\n  " : u",\r\n  ";
      text += AnalyzeRecordJson(*commands[i], target);
    } else {
      if (i > 0) text += u"\r\n";
      text += AnalyzeRecordText(*commands[i], target);
    }
  }
  if (json) text += commands.empty() ? u"]\r\n" : u"\r\n]\r\n";
  out.Write(text);
  return kExitSuccess;
}

}  // namespace

Text JsonString(TextView text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  Text out;
  out.reserve(text.size() + 2);
  out += u'"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool pairedHigh = IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
    const bool pairedLow = IsLowSurrogate(c) && i > 0 && IsHighSurrogate(text[i - 1]);
    switch (c) {
      case u'"': out += u"\\\""; continue;
      case u'\\': out += u"\\\\"; continue;
      case u'\b': out += u"\\b"; continue;
      case u'\f': out += u"\\f"; continue;
      case u'\n': out += u"\\n"; continue;
      case u'\r': out += u"\\r"; continue;
      case u'\t': out += u"\\t"; continue;
      default: break;
    }
    const bool loneSurrogate = (IsHighSurrogate(c) && !pairedHigh) || (IsLowSurrogate(c) && !pairedLow);
    if (c < 0x20 || loneSurrogate) {
      out += u"\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      out += c;
    }
  }
  out += u'"';
  return out;
}

Text AnalyzeRecordText(TextView command, const CommandTarget& target) {
  Text out;
  AppendField(out, u"command:     ", command);
  AppendField(out, u"programPath: ", target.programPath);
  AppendField(out, u"arguments:   ", target.arguments);
  AppendField(out, u"targetPath:  ", target.targetPath);
  if (target.payload != HostPayload::None) AppendField(out, u"payload:     ", payloadText(target.payload));
  return out;
}

Text AnalyzeRecordJson(TextView command, const CommandTarget& target) {
  Text out = u"{";
  AppendJsonMember(out, u"command", command, false);
  AppendJsonMember(out, u"programPath", target.programPath, false);
  AppendJsonMember(out, u"arguments", target.arguments, false);
  // The payload's kind only where the host runs something that is no file, so that every other
  // record keeps its four keys.
  const bool hasPayload = target.payload != HostPayload::None;
  AppendJsonMember(out, u"targetPath", target.targetPath, !hasPayload);
  if (hasPayload) AppendJsonMember(out, u"payload", HostPayloadName(target.payload), true);
  out += u"}";
  return out;
}

int RunConsoleCommand(const std::vector<Text>& arguments, OutputStream& out, OutputStream& err) {
  NoBackend none;
  return RunConsoleCommand(arguments, out, err, none);
}

namespace {

int RunCommand(const std::vector<Text>& arguments, OutputStream& out, OutputStream& err,
               ConsoleBackend& backend) {
  if (arguments.empty()) return BadArguments(err, u"no command given");
  const Text& command = arguments[0];
  if (command == u"--help" || command == u"-h" || command == u"/?" || command == u"help") {
    out.Write(kUsageText);
    return kExitSuccess;
  }
  if (command == u"--version") {
    out.Write(Text(u"wispc ") + Text(ProductVersion()) + u"\r\n");
    return kExitSuccess;
  }
  if (command == u"analyze") return Analyze(arguments, out, err, backend);
  if (command == u"list") return List(arguments, out, err, backend);
  if (command == u"compare") return Compare(arguments, out, err, backend);
  return BadArguments(err, Text(u"unknown command ") + command);
}

}  // namespace

int RunConsoleCommand(const std::vector<Text>& arguments, OutputStream& out, OutputStream& err,
                      ConsoleBackend& backend) {
  const int code = RunCommand(arguments, out, err, backend);
  // A script must not take an output that never arrived (a full disk, a closed pipe) for one.
  if (const uint32_t error = out.WriteError(); error != 0) {
    err.Write(u"wispc: standard output could not be written: " + ErrorText(error) + u"\r\n");
    return kExitOutputFailed;
  }
  return code;
}

}  // namespace wisp::console
