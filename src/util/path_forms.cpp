#include "util/path_forms.h"

#include <algorithm>

namespace wisp {

namespace {

constexpr TextView kLiteralPrefix = u"\\\\?\\";  // \\?\ : no separator or name processing
constexpr TextView kNtPrefix = u"\\??\\";        // \??\ : the same, in the kernel's spelling
constexpr TextView kDevicePrefix = u"\\\\.\\";   // \\.\ : the device namespace

bool IsLiteral(TextView path) {
  return path.starts_with(kLiteralPrefix) || path.starts_with(kNtPrefix);
}

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool SameAscii(TextView text, TextView upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (AsciiUpper(text[i]) != upper[i]) return false;
  return true;
}

// COM and LPT take a digit from 1 to 9, or one of the superscripts 1, 2 and 3 (U+00B9, U+00B2,
// U+00B3), which the system counts as digits here.
bool IsPortDigit(char16_t c) {
  return (c >= u'1' && c <= u'9') || c == u'\x00B9' || c == u'\x00B2' || c == u'\x00B3';
}

// `name` exactly, case ignored, is one of the reserved device names.
bool IsDeviceName(TextView name) {
  for (TextView reserved : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
    if (SameAscii(name, reserved)) return true;
  }
  return name.size() == 4 && (SameAscii(name.substr(0, 3), u"COM") ||
                              SameAscii(name.substr(0, 3), u"LPT")) &&
         IsPortDigit(name[3]);
}

// The system's reading of a last component: the name before any extension or stream, without
// the blanks that may stand before them.
TextView DeviceNamePart(TextView component) {
  TextView name = component.substr(0, component.find_first_of(u".:"));
  while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
  return name;
}

// X:\... : a drive and a path on it.
bool IsDrivePath(TextView path) {
  return path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == u':' && path[2] == u'\\';
}

}  // namespace

Text NormalizeSeparators(TextView path) {
  Text normal(path);
  if (IsLiteral(path)) return normal;
  std::replace(normal.begin(), normal.end(), u'/', u'\\');
  // Only \??\ as written is the kernel's prefix; spelt with slashes it is an ordinary (and
  // invalid) path on the current drive, and must not become the prefix by the normalising.
  if (IsLiteral(normal) && !normal.starts_with(kLiteralPrefix)) {
    normal[0] = path[0];
    normal[3] = path[3];
  }
  return normal;
}

Text OrdinaryForm(TextView path) {
  if (!IsLiteral(path)) return Text(path);
  const TextView rest = path.substr(kLiteralPrefix.size());
  if (IsDrivePath(rest)) return Text(rest);
  if (rest.size() > 4 && SameAscii(rest.substr(0, 4), u"UNC\\")) return u"\\\\" + Text(rest.substr(4));
  return Text(path);
}

bool IsDevicePath(TextView path) {
  // Normalised first, so that a path the system reads as literal once its slashes are turned
  // (//?/NUL) is judged as the literal path it is.
  const Text normal = NormalizeSeparators(path);
  const TextView text = normal;
  if (IsLiteral(text)) {
    const TextView rest = text.substr(kLiteralPrefix.size());
    return IsDeviceName(rest.substr(0, rest.find(u'\\')));
  }
  if (text.starts_with(kDevicePrefix)) {
    // \\.\UNC\server\share\... is a network path, as \\?\UNC\ is.
    const TextView rest = text.substr(kDevicePrefix.size());
    return !IsDrivePath(rest) && !(rest.size() >= 4 && SameAscii(rest.substr(0, 4), u"UNC\\"));
  }
  if (text == u"\\\\.") return true;             // the root of the device namespace
  if (text.starts_with(u"\\\\")) return false;   // a network path
  size_t start = text.find_last_of(u'\\');
  if (start == TextView::npos) {
    // C:CON names the device as well: the drive prefix is no part of the name.
    start = text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == u':' ? 2 : 0;
  } else {
    ++start;
  }
  return IsDeviceName(DeviceNamePart(text.substr(start)));
}

PathReservation ReservedPathPart(TextView path, Text* part) {
  part->clear();
  if (IsLiteral(path)) return PathReservation::None;
  const Text normal = NormalizeSeparators(path);
  if (IsLiteral(normal)) return PathReservation::None;  // //?/ is read as \\?\ too
  const TextView text = normal;
  const size_t slash = text.find_last_of(u'\\');
  const size_t lastStart = slash == TextView::npos ? 0 : slash + 1;
  if (!text.starts_with(u"\\\\") && IsDevicePath(text)) {
    TextView last = text.substr(lastStart);
    if (slash == TextView::npos && last.size() >= 2 && last[1] == u':') last.remove_prefix(2);
    *part = Text(DeviceNamePart(last));
    if (part->empty()) *part = Text(last);
    return PathReservation::DeviceName;
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\\', start);
    if (end == TextView::npos) end = text.size();
    const TextView component = text.substr(start, end - start);
    const bool dotsOnly = component.find_first_not_of(u'.') == TextView::npos;
    const bool isLast = end == text.size();
    if (!component.empty() && !dotsOnly &&
        (component.back() == u'.' || (isLast && component.back() == u' '))) {
      *part = Text(component);
      return PathReservation::TrailingDotOrBlank;
    }
    start = end + 1;
  }
  return PathReservation::None;
}

}  // namespace wisp
