#include "analysis/path_expansion.h"

#include <mutex>
#include <vector>

#include "platform/file_system.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "util/path_forms.h"

namespace wisp {

namespace {

// ExpandEnvironmentStringsW handles at most 32K characters.
constexpr uint32_t kExpansionLimit = 32768;

// The text unexpanded when the system does not expand it.
Text ExpandFromEnvironment(TextView text) {
  Text expanded;
  if (!ExpandEnvironment(text, &expanded) || expanded.size() + 1 > kExpansionLimit)
    return Text(text);
  return expanded;
}

struct OfflineVariable {
  TextView name;  // lower case
  Text value;
};

// What %SystemDrive% stands for offline: the drive (D:) when the installation fills it, else
// the folder that holds it (Z:\mnt\off2), so that %SystemDrive%\x stays inside the
// installation as C:\x does.
Text OfflineSystemDrive(const Text& root) {
  if (root.size() <= 3) return root.substr(0, 2);
  return root.back() == u'\\' ? root.substr(0, root.size() - 1) : root;
}

// The offline variable table, in search order, built afresh from the record each time.
std::vector<OfflineVariable> OfflineTable(const PathVariables& vars) {
  const Text& root = vars.installRoot;
  const Text drive = OfflineSystemDrive(root);
  const Text profile = !vars.profileFolder.empty() ? vars.profileFolder : root + u"Users\\Default";
  return {
      {u"systemroot", vars.windowsFolder},
      {u"windir", vars.windowsFolder},
      {u"systemdrive", drive},
      {u"homedrive", drive},
      {u"programfiles", root + u"Program Files"},
      {u"programw6432", root + u"Program Files"},
      {u"programfiles(x86)", root + u"Program Files (x86)"},
      {u"commonprogramfiles", root + u"Program Files\\Common Files"},
      {u"commonprogramw6432", root + u"Program Files\\Common Files"},
      {u"commonprogramfiles(x86)", root + u"Program Files (x86)\\Common Files"},
      {u"programdata", root + u"ProgramData"},
      {u"allusersprofile", root + u"ProgramData"},
      {u"public", root + u"Users\\Public"},
      {u"userprofile", profile},
      {u"appdata", profile + u"\\AppData\\Roaming"},
      {u"localappdata", profile + u"\\AppData\\Local"},
      {u"temp", profile + u"\\AppData\\Local\\Temp"},
      {u"tmp", profile + u"\\AppData\\Local\\Temp"},
  };
}

// The references of the table expanded, the others left as the system leaves undefined ones.
Text ExpandOffline(TextView text, const PathVariables& vars) {
  const std::vector<OfflineVariable> table = OfflineTable(vars);
  return ExpandReferences(text, [&table](TextView reference) -> const Text* {
    const Text name = ToLower(reference);
    for (const auto& row : table) {
      if (row.name == name) return &row.value;
    }
    return nullptr;
  });
}

// Another user's command on the running system: that user's profile variables, the machine's
// others from this process's environment.
Text ExpandForOtherUser(TextView text, const PathVariables& vars) {
  const Text& profile = vars.profileFolder;
  const OfflineVariable table[] = {
      {u"userprofile", profile},
      {u"appdata", profile + u"\\AppData\\Roaming"},
      {u"localappdata", profile + u"\\AppData\\Local"},
      {u"temp", profile + u"\\AppData\\Local\\Temp"},
      {u"tmp", profile + u"\\AppData\\Local\\Temp"},
  };
  Text environment;
  return ExpandReferences(text, [&](TextView reference) -> const Text* {
    const Text name = ToLower(reference);
    for (const auto& row : table) {
      if (row.name == name) return &row.value;
    }
    const Text asWritten = u"%" + Text(reference) + u"%";
    const Text expanded = ExpandFromEnvironment(asWritten);
    if (expanded == asWritten) return nullptr;  // undefined: kept as the system keeps it
    environment = expanded;
    return &environment;
  });
}

}  // namespace

Text ExpandPathVariables(TextView text, const PathVariables& vars) {
  if (text.empty() || text.find(u'%') == TextView::npos) return Text(text);
  if (vars.offline) return ExpandOffline(text, vars);
  return vars.profileFolder.empty() ? ExpandFromEnvironment(text) : ExpandForOtherUser(text, vars);
}

namespace {

// \\?\C:\..., \??\C:\... and \\.\C:\... name drive C: as much as C:\... does; the prefix is
// dropped when the path moves into the installation, whose folder is an ordinary path. The
// length of such a prefix at the start of `normal` (a path with its separators normalised).
size_t DevicePrefixLength(TextView normal) {
  for (TextView prefix : {u"\\\\?\\", u"\\??\\", u"\\\\.\\"}) {
    if (normal.starts_with(prefix)) return prefix.size();
  }
  return 0;
}

bool IsDotComponent(TextView part) { return part == u"." || part == u".."; }

bool HasDotComponent(TextView path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && IsSeparator(path[end])) ++end;
    start = end;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > start && IsDotComponent(path.substr(start, end - start))) return true;
    if (end >= path.size()) break;
    start = end;
  }
  return false;
}

// `relative` (a path below some root) with its . and .. components applied; a .. at the root
// stays at the root, as it does on the system (C:\..\x is C:\x). Separators become
// backslashes; a trailing one is kept.
Text ResolveDots(TextView relative) {
  std::vector<TextView> parts;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = start;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    const TextView part = relative.substr(start, end - start);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  Text resolved;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) resolved += u'\\';
    resolved += parts[i];
  }
  if (!resolved.empty() && !relative.empty() && IsSeparator(relative.back()) &&
      !IsDotComponent(parts.back()))
    resolved += u'\\';
  return resolved;
}

// `relative` below the installation's root, as the installation's own system reads it: its .
// and .. components applied without ever going above the root.
Text BelowInstallRoot(const PathVariables& vars, TextView relative) {
  return vars.installRoot + ResolveDots(relative);
}

// The Windows folder below the installation's root (Windows for D:\Windows under D:\).
TextView WindowsBelowRoot(const PathVariables& vars) {
  if (!StartsWithIgnoreCase(vars.windowsFolder, vars.installRoot)) return {};
  return TextView(vars.windowsFolder).substr(vars.installRoot.size());
}

// Whether `relative`, read from some root, climbs above it with a .. component.
bool ClimbsAboveRoot(TextView relative) {
  size_t depth = 0;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = start;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    const TextView part = relative.substr(start, end - start);
    if (part == u"..") {
      if (depth == 0) return true;
      --depth;
    } else if (!part.empty() && part != u".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

// Whether the installation fills a whole drive, volume or share (D:\, \\?\D:\,
// \\?\Volume{...}\, \\server\share\): a .. there stops at the root, as the system stops it,
// so nothing built on the root can climb out of it.
bool FillsItsRoot(const PathVariables& vars) {
  TextView root = vars.installRoot;
  root = root.substr(DevicePrefixLength(root));
  if (root.size() == 3 && root[1] == u':') return true;
  if (StartsWithIgnoreCase(root, u"Volume{")) return root.find(u'\\') == root.size() - 1;
  if (root.starts_with(u"\\\\")) {
    // \\server\share\ : two names and the closing backslash.
    size_t separators = 0;
    for (char16_t c : root.substr(2)) separators += c == u'\\' ? 1 : 0;
    return separators == 2 && root.back() == u'\\';
  }
  return false;
}

// A path built on the installation's folder (by the expansion of %SystemRoot% and the like, or
// as written): with its . and .. applied inside it; or, when a .. climbs out of a folder that
// is not a whole drive, as it was, to be told outside the installation (it names whatever
// lies beside the folder on this machine, nothing of the installation).
Text OnInstallRoot(const PathVariables& vars, TextView path, TextView relative) {
  if (!FillsItsRoot(vars) && ClimbsAboveRoot(relative)) return Text(path);
  return BelowInstallRoot(vars, relative);
}

bool IsDriveRooted(TextView normal) {
  return normal.size() >= 2 && normal[1] == u':' &&
         ((normal[0] >= u'A' && normal[0] <= u'Z') || (normal[0] >= u'a' && normal[0] <= u'z'));
}

}  // namespace

Text MapOfflinePath(TextView path, const PathVariables& vars) {
  if (!vars.offline || vars.installRoot.size() <= 1) return Text(path);
  // Separators are compared as the system reads them (C:/x is C:\x); the rest of the path
  // keeps its spelling unless . or .. have to be applied.
  const Text normal = NormalizeSeparators(path);
  const bool dots = HasDotComponent(normal);
  // Already inside: a path the expansion built, or one that names the installation's folder.
  // An installation reached as \\?\Volume{...}\ is compared with its prefix, others without.
  // The installation's folder itself, as %SystemDrive% names it (E:\img for E:\img\).
  if (EqualsIgnoreCase(normal + u"\\", vars.installRoot)) return Text(path);
  if (StartsWithIgnoreCase(normal, vars.installRoot))
    return dots ? OnInstallRoot(vars, path, TextView(normal).substr(vars.installRoot.size()))
                : Text(path);
  const size_t prefix = DevicePrefixLength(normal);
  const Text rest = NormalizeSeparators(TextView(normal).substr(prefix));
  if (prefix > 0 && StartsWithIgnoreCase(rest, vars.installRoot))
    return OnInstallRoot(vars, path, TextView(rest).substr(vars.installRoot.size()));
  if (rest.size() >= 3 && (rest[0] == u'C' || rest[0] == u'c') && rest[1] == u':' &&
      rest[2] == u'\\') {
    if (!dots) return vars.installRoot + Text(path.substr(prefix + 3));
    return BelowInstallRoot(vars, TextView(rest).substr(3));
  }
  constexpr TextView kSystemRoot = u"\\SystemRoot\\";
  if (StartsWithIgnoreCase(normal, kSystemRoot)) {
    if (!dots) return vars.windowsFolder + Text(path.substr(kSystemRoot.size() - 1));
    const Text relative =
        Text(WindowsBelowRoot(vars)) + Text(TextView(normal).substr(kSystemRoot.size() - 1));
    if (!FillsItsRoot(vars) && ClimbsAboveRoot(relative))
      return vars.windowsFolder + Text(TextView(normal).substr(kSystemRoot.size() - 1));
    return BelowInstallRoot(vars, relative);
  }
  return Text(path);
}

bool IsOutsideInstallation(TextView path, const PathVariables& vars) {
  if (!vars.offline || vars.installRoot.size() <= 1) return false;
  const Text normal = NormalizeSeparators(path);
  if (EqualsIgnoreCase(normal + u"\\", vars.installRoot)) return false;
  if (StartsWithIgnoreCase(normal, vars.installRoot)) {
    // A .. may still climb out of a path that a source built without the mapping.
    return !FillsItsRoot(vars) && ClimbsAboveRoot(TextView(normal).substr(vars.installRoot.size()));
  }
  const size_t prefix = DevicePrefixLength(normal);
  const Text rest = NormalizeSeparators(TextView(normal).substr(prefix));
  if (prefix > 0 && StartsWithIgnoreCase(rest, vars.installRoot))
    return !FillsItsRoot(vars) && ClimbsAboveRoot(TextView(rest).substr(vars.installRoot.size()));
  // Every other rooted path names another drive, a volume, a device or a network share.
  if (prefix > 0 || normal.starts_with(u"\\\\")) return true;
  return IsDriveRooted(normal) && normal.size() >= 3 && normal[2] == u'\\';
}

Text NormalizeImagePath(TextView text) {
  Text path = Trim(text);
  const bool quoted = !path.empty() && path[0] == u'"';
  if (quoted) path.erase(0, 1);
  if (StartsWithIgnoreCase(path, u"\\SystemRoot\\")) {
    path.replace(0, 12, u"%SystemRoot%\\");
  } else if (StartsWithIgnoreCase(path, u"\\??\\")) {
    path.erase(0, 4);
  } else if (StartsWithIgnoreCase(path, u"system32\\") || StartsWithIgnoreCase(path, u"SysWOW64\\")) {
    path.insert(0, u"%SystemRoot%\\");
  }
  if (quoted) path.insert(0, 1, u'"');
  return path;
}

Text SystemDirectory() {
  // Kept per installation of the platform, so that a test process that swaps backends gets
  // each backend's own folder; the product installs once and computes this once.
  static std::mutex mutex;
  static uint64_t keptFor = 0;
  static Text kept;
  std::lock_guard<std::mutex> lock(mutex);
  const uint64_t generation = platform::InstallGeneration();
  if (keptFor != generation) {
    constexpr uint32_t kCapacity = 260;
    char16_t buffer[kCapacity] = {};
    const uint32_t length = platform::Files().GetSystemDirectory(buffer, kCapacity);
    kept = length < kCapacity ? Text(buffer, length) : Text();
    keptFor = generation;
  }
  return kept;
}

}  // namespace wisp
