// libFuzzer target for the path rewriting of the analysis: ExpandPathVariables (offline table
// and the running system's environment), NormalizeImagePath and MapOfflinePath, and with the
// last the forms a path can take (NormalizeSeparators, IsDevicePath, IsRemotePath,
// ReservedPathPart). Input: the
// first byte picks the operation (bits 0-1) and the offline record (bits 2-3), the rest is the
// UTF-16LE text.
#include <algorithm>

#include "analysis/path_expansion.h"
#include "fuzz_support.h"
#include "platform/system_text.h"
#include "util/path_forms.h"

namespace {

using wisp::PathVariables;
using wisp::Text;
using wisp::TextView;
using wisp::fuzz::Check;
namespace fake = wisp::platform::fake;

// Installations as the offline loader records them. Every value of their variable table holds
// a ':', so no expanded value can complete a variable name. The last one lives in a folder on
// C:, so that an already moved path also begins with C:\.
PathVariables Offline(uint8_t choice) {
  switch (choice % 4) {
    case 0: return {true, u"D:\\Windows", u"D:\\", u""};
    case 1: return {true, u"D:\\Windows", u"D:\\", u"D:\\Users\\user1"};
    case 2: return {true, u"E:\\Mount\\WINNT", u"E:\\Mount\\", u""};
    default: return {true, u"C:\\Images\\Win10\\Windows", u"C:\\Images\\Win10\\", u""};
  }
}

size_t Percents(TextView text) { return std::count(text.begin(), text.end(), u'%'); }

bool StartsWith(TextView text, TextView prefix) { return text.starts_with(prefix); }

void CheckOfflineExpansion(TextView text, const PathVariables& vars) {
  const Text expanded = wisp::ExpandPathVariables(text, vars);
  if (Percents(text) == 0) {
    Check(expanded == text);
    return;
  }
  // Each reference takes its two % with it; the values bring none.
  Check(Percents(expanded) <= Percents(text) && (Percents(text) - Percents(expanded)) % 2 == 0);
  // Whatever is left of the % signs was looked at and matched nothing, and a value cannot
  // complete a name, so a second expansion changes nothing.
  Check(wisp::ExpandPathVariables(expanded, vars) == expanded);
}

void CheckRunningExpansion(TextView text) {
  fake::FakeSystem& machine = wisp::fuzz::Machine();
  const uint64_t calls = machine.CallCount(fake::Call::ExpandEnvironmentStrings);
  const Text expanded = wisp::ExpandPathVariables(text, PathVariables{});
  if (Percents(text) == 0) {
    // Returned as it is, without asking the system.
    Check(expanded == text);
    Check(machine.CallCount(fake::Call::ExpandEnvironmentStrings) == calls);
    return;
  }
  Check(Percents(expanded) <= Percents(text));
}

bool StartsWithIgnoreCase(TextView text, TextView prefix) {
  return wisp::StartsWithIgnoreCase(text, prefix);
}

void CheckNormalize(TextView text) {
  const Text result = wisp::NormalizeImagePath(text);
  const Text trimmed = wisp::Trim(text);
  const bool quoted = !trimmed.empty() && trimmed[0] == u'"';
  const TextView body = TextView(trimmed).substr(quoted ? 1 : 0);
  if (quoted) Check(!result.empty() && result[0] == u'"');
  const TextView rest = TextView(result).substr(quoted ? 1 : 0);
  // Only the kernel prefix changes; everything after it stays as written.
  if (StartsWithIgnoreCase(body, u"\\SystemRoot\\")) {
    Check(rest == Text(u"%SystemRoot%\\") + Text(body.substr(12)));
  } else if (StartsWithIgnoreCase(body, u"\\??\\")) {
    Check(rest == body.substr(4));
  } else if (StartsWithIgnoreCase(body, u"system32\\") || StartsWithIgnoreCase(body, u"SysWOW64\\")) {
    Check(rest == Text(u"%SystemRoot%\\") + Text(body));
  } else {
    Check(result == trimmed);
  }
  // What the kernel form means: on the running system it expands to the Windows folder.
  if (Percents(body) == 0 && (StartsWithIgnoreCase(body, u"\\SystemRoot\\") ||
                              StartsWithIgnoreCase(body, u"system32\\"))) {
    const Text expanded = wisp::ExpandPathVariables(rest, PathVariables{});
    Check(StartsWith(expanded, u"C:\\Windows\\"));
  }
}

bool IsLiteral(TextView path) {
  return path.starts_with(u"\\\\?\\") || path.starts_with(u"\\??\\");
}

// The drive and folders a path names: its separators normalised and a \\?\, \??\ or \\.\
// prefix dropped.
Text Named(TextView path) {
  const Text normal = wisp::NormalizeSeparators(path);
  for (TextView prefix : {u"\\\\?\\", u"\\??\\", u"\\\\.\\"}) {
    if (TextView(normal).starts_with(prefix))
      return wisp::NormalizeSeparators(TextView(normal).substr(prefix.size()));
  }
  return normal;
}

// Whether a component of `path` is . or .. (separators \ and /).
bool HasDotComponent(TextView path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && path[end] != u'\\' && path[end] != u'/') ++end;
    const TextView part = path.substr(start, end - start);
    if (part == u"." || part == u"..") return true;
    start = end + 1;
  }
  return false;
}

bool OnDriveC(TextView path) {
  return path.size() >= 3 && (path[0] == u'C' || path[0] == u'c') && path[1] == u':' &&
         path[2] == u'\\';
}

// What keeps a path from reaching its file is told the same in any spelling, names a part that
// is there, and is never found in a literal path, which the system takes as it stands.
void CheckReservation(TextView path, TextView normal) {
  Text part;
  const wisp::PathReservation reservation = wisp::ReservedPathPart(path, &part);
  Text normalPart;
  Check(wisp::ReservedPathPart(normal, &normalPart) == reservation);
  Check(normalPart == part);
  Check(part.empty() == (reservation == wisp::PathReservation::None));
  if (IsLiteral(path)) Check(reservation == wisp::PathReservation::None);
  if (reservation == wisp::PathReservation::DeviceName) Check(wisp::IsDevicePath(path));
  if (reservation == wisp::PathReservation::TrailingDotOrBlank) {
    Check(part.back() == u'.' || part.back() == u' ');
    Check(TextView(normal).find(part) != TextView::npos);
  }
}

// Forward slashes are separators, except in a path taken literally; neither way can a device
// or a network path hide behind them.
void CheckForms(TextView path) {
  const Text normal = wisp::NormalizeSeparators(path);
  Check(wisp::NormalizeSeparators(normal) == normal);
  if (IsLiteral(path)) {
    Check(normal == path);
  } else {
    // A slash is left only where turning it would make the kernel's prefix (\??\) of a path
    // that is none; //?/ does become \\?\, as the system reads it.
    const bool keptHead = normal.size() >= 4 && normal[1] == u'?' && normal[2] == u'?';
    Check(normal.find(u'/', keptHead ? 4 : 0) == Text::npos);
    Check(!normal.starts_with(u"\\??\\"));
  }
  Check(normal.size() == path.size());
  Check(wisp::IsDevicePath(path) == wisp::IsDevicePath(normal));
  Check(wisp::IsRemotePath(path) == wisp::IsRemotePath(normal));
  CheckReservation(path, normal);
}

// Below the installation's folder, or that folder itself as %SystemDrive% names it
// (C:\Images\Win10 for C:\Images\Win10\), which is never moved into itself.
bool InInstallation(TextView normal, const PathVariables& vars) {
  return StartsWithIgnoreCase(normal, vars.installRoot) ||
         wisp::EqualsIgnoreCase(Text(normal) + u"\\", vars.installRoot);
}

void CheckMap(TextView path, uint8_t choice) {
  CheckForms(path);
  // The running system: the identity.
  Check(wisp::MapOfflinePath(path, PathVariables{}) == path);
  const PathVariables vars = Offline(choice);
  const Text mapped = wisp::MapOfflinePath(path, vars);
  const bool inside = InInstallation(wisp::NormalizeSeparators(path), vars);
  const bool dots = HasDotComponent(path);
  if (inside && !dots) Check(mapped == path);
  if (!inside && !dots && OnDriveC(path)) Check(mapped == vars.installRoot + Text(path.substr(3)));
  if (!inside && !dots && StartsWithIgnoreCase(path, u"\\SystemRoot\\"))
    Check(mapped == vars.windowsFolder + Text(path.substr(11)));
  // A moved path has its . and .. applied, and none of them led out of the installation; or,
  // when they climb out of an installation that is not a whole drive (\SystemRoot\..\..\x
  // below E:\Mount\), it keeps them, to be told outside it.
  if (mapped != path)
    Check(HasDotComponent(mapped) == wisp::IsOutsideInstallation(mapped, vars));
  // Left with a . or .. in the installation's folder only when it climbs out of it.
  if (HasDotComponent(mapped) && StartsWithIgnoreCase(wisp::NormalizeSeparators(mapped), vars.installRoot))
    Check(wisp::IsOutsideInstallation(mapped, vars));
  // What is outside is outside in any spelling, and is never moved.
  if (!inside && !OnDriveC(Named(path)) && !StartsWithIgnoreCase(Named(path), vars.installRoot) &&
      wisp::IsOutsideInstallation(path, vars))
    Check(mapped == path);
  // A slashed path moves as its backslashed form does.
  Check(wisp::NormalizeSeparators(mapped) ==
        wisp::NormalizeSeparators(wisp::MapOfflinePath(wisp::NormalizeSeparators(path), vars)));
  // No path is left on drive C: of the running system, in any spelling: it is moved into the
  // installation (which may itself lie on C:).
  const Text named = Named(mapped);
  if (OnDriveC(named)) Check(InInstallation(named, vars));
  // A moved path lies inside the installation, so moving it again leaves it there.
  if (mapped != path) Check(StartsWithIgnoreCase(mapped, vars.installRoot));
  Check(wisp::MapOfflinePath(mapped, vars) == mapped);
  // An installation root of one character or none moves nothing.
  Check(wisp::MapOfflinePath(path, PathVariables{true, vars.windowsFolder, u"\\", u""}) == path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  wisp::fuzz::Machine();
  const wisp::fuzz::FuzzText input(data + 1, size - 1);
  const TextView text = input.view();
  const uint8_t choice = static_cast<uint8_t>(data[0] >> 2);
  switch (data[0] % 4) {
    case 0: CheckOfflineExpansion(text, Offline(choice)); break;
    case 1: CheckRunningExpansion(text); break;
    case 2: CheckNormalize(text); break;
    default: CheckMap(text, choice); break;
  }
  return 0;
}
