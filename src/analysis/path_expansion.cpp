#include "analysis/path_expansion.h"

#include <mutex>

#include "platform/system_text.h"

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

// The offline variable table, in search order, built afresh from the record each time.
std::vector<OfflineVariable> OfflineTable(const PathVariables& vars) {
  const Text& root = vars.installRoot;
  const Text drive = root.substr(0, 2);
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

}  // namespace

Text ExpandPathVariables(TextView text, const PathVariables& vars) {
  if (text.empty() || text.find(u'%') == TextView::npos) return Text(text);
  return vars.offline ? ExpandOffline(text, vars) : ExpandFromEnvironment(text);
}

Text MapOfflinePath(TextView path, const PathVariables& vars) {
  if (!vars.offline || vars.installRoot.size() <= 1) return Text(path);
  if (StartsWithIgnoreCase(path, vars.installRoot)) return Text(path);
  if (path.size() >= 3 && (path[0] == u'C' || path[0] == u'c') && path[1] == u':' &&
      path[2] == u'\\') {
    return vars.installRoot + Text(path.substr(3));
  }
  constexpr TextView kSystemRoot = u"\\SystemRoot\\";
  if (StartsWithIgnoreCase(path, kSystemRoot)) {
    return vars.windowsFolder + Text(path.substr(kSystemRoot.size() - 1));
  }
  return Text(path);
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
