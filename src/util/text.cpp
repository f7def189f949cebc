#include "util/text.h"

#include <cstring>

namespace wisp {

Text Trim(TextView text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  return Text(text.substr(begin, end - begin));
}

std::vector<Text> SplitSkippingEmpty(TextView text, char16_t separator) {
  std::vector<Text> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == TextView::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<size_t> LastSeparator(TextView path) {
  const size_t position = path.find_last_of(u"\\/");
  if (position == TextView::npos) return std::nullopt;
  return position;
}

Text FileNamePart(TextView path) {
  const auto separator = LastSeparator(path);
  return Text(separator ? path.substr(*separator + 1) : path);
}

Text ParentFolder(TextView path) {
  const auto separator = LastSeparator(path);
  return separator ? Text(path.substr(0, *separator)) : Text();
}

std::optional<size_t> ExtensionDot(TextView path) {
  const size_t dot = path.rfind(u'.');
  if (dot == TextView::npos) return std::nullopt;
  const auto separator = LastSeparator(path);
  if (separator && dot < *separator) return std::nullopt;
  return dot;
}

Text RemoveExtension(TextView path) {
  const auto dot = ExtensionDot(path);
  return Text(dot && *dot != 0 ? path.substr(0, *dot) : path);
}

bool DecimalNumber(TextView text, size_t maxDigits, int32_t* value) {
  if (text.empty() || text.size() > maxDigits || maxDigits > 9) return false;
  int32_t number = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    number = number * 10 + (c - u'0');
  }
  *value = number;
  return true;
}

Text Quoted(TextView text) {
  Text result;
  result.reserve(text.size() + 2);
  result += u'"';
  result += text;
  result += u'"';
  return result;
}

Text HexText(const uint8_t* bytes, size_t count) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  Text result;
  result.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    result += kDigits[bytes[i] >> 4];
    result += kDigits[bytes[i] & 0x0F];
  }
  return result;
}

Text UrlQueryEncode(TextView text) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  const std::string utf8 = ToUtf8(text);
  Text result;
  result.reserve(utf8.size() * 3);
  for (const char c : utf8) {
    const auto byte = static_cast<uint8_t>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                       byte == '_' || byte == '~';
    if (plain) {
      result += static_cast<char16_t>(byte);
    } else if (byte == ' ') {
      result += u'+';
    } else {
      result += u'%';
      result += kDigits[byte >> 4];
      result += kDigits[byte & 0x0F];
    }
  }
  return result;
}

namespace {

// wvsprintfW writes at most 1024 characters with the terminating NUL.
constexpr size_t kFormatLimit = 1023;

void AppendNumber(Text& out, uint32_t value, bool isSigned, unsigned base, bool upper) {
  static constexpr char16_t kLower[] = u"0123456789abcdef";
  static constexpr char16_t kUpper[] = u"0123456789ABCDEF";
  const char16_t* digits = upper ? kUpper : kLower;
  uint64_t magnitude = value;
  bool negative = false;
  if (isSigned && static_cast<int32_t>(value) < 0) {
    negative = true;
    magnitude = static_cast<uint64_t>(-static_cast<int64_t>(static_cast<int32_t>(value)));
  }
  char16_t buffer[24];
  size_t n = 0;
  do {
    buffer[n++] = digits[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) buffer[n++] = u'-';
  while (n > 0) out += buffer[--n];
}

}  // namespace

Text FormatText(TextView format, std::initializer_list<FormatArg> values) {
  Text out;
  const FormatArg* next = values.begin();
  const FormatArg* const end = values.end();
  size_t i = 0;
  while (i < format.size() && out.size() < kFormatLimit) {
    const char16_t c = format[i++];
    if (c != u'%') {
      out += c;
      continue;
    }
    bool leftAlign = false;
    bool zeroPad = false;
    size_t width = 0;
    size_t precision = TextView::npos;
    while (i < format.size() && (format[i] == u'-' || format[i] == u'0' || format[i] == u'#')) {
      if (format[i] == u'-') leftAlign = true;
      if (format[i] == u'0') zeroPad = true;
      ++i;
    }
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
      width = width * 10 + (format[i++] - u'0');
    }
    if (i < format.size() && format[i] == u'.') {
      ++i;
      precision = 0;
      while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
        precision = precision * 10 + (format[i++] - u'0');
      }
    }
    if (i < format.size() && (format[i] == u'l' || format[i] == u'h')) ++i;
    if (i >= format.size()) break;
    const char16_t type = format[i++];
    Text field;
    bool numeric = true;
    const FormatArg empty(0u);
    const FormatArg& arg = next != end ? *next : empty;
    switch (type) {
      case u'd':
      case u'i':
        AppendNumber(field, arg.number(), true, 10, false);
        break;
      case u'u':
        AppendNumber(field, arg.number(), false, 10, false);
        break;
      case u'x':
        AppendNumber(field, arg.number(), false, 16, false);
        break;
      case u'X':
        AppendNumber(field, arg.number(), false, 16, true);
        break;
      case u's':
      case u'S':
        numeric = false;
        field = Text(arg.text().substr(0, precision));
        break;
      case u'c':
      case u'C':
        numeric = false;
        field = Text(1, static_cast<char16_t>(arg.number()));
        break;
      default:  // %% and unknown types: the character itself, no argument taken
        out += type;
        continue;
    }
    if (next != end) ++next;
    if (numeric && precision != TextView::npos && field.size() < precision) {
      field.insert(0, precision - field.size(), u'0');
    }
    if (field.size() < width) {
      const size_t pad = width - field.size();
      if (leftAlign) {
        field.append(pad, u' ');
      } else if (zeroPad && numeric) {
        const size_t at = (!field.empty() && field[0] == u'-') ? 1 : 0;
        field.insert(at, pad, u'0');
      } else {
        field.insert(0, pad, u' ');
      }
    }
    out += field;
  }
  if (out.size() > kFormatLimit) out.resize(kFormatLimit);
  return out;
}

std::string ToUtf8(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate, as the system's conversion replaces it
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

Text FromUtf8(std::string_view text) {
  Text out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                  : (lead >> 3) == 0x1E ? 4 : 0;
    uint32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F)
                                                                                 : (lead & 0x07);
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (valid) {
      static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= kMinimum[length];
    }
    if (!valid || !AppendCodePoint(cp, out)) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    i += length;
  }
  return out;
}

bool AppendCodePoint(uint32_t codePoint, Text& out) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
  if (codePoint >= 0x10000) {
    codePoint -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
    out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
  } else {
    out += static_cast<char16_t>(codePoint);
  }
  return true;
}

Text Ascii(std::string_view text) { return Text(text.begin(), text.end()); }

}  // namespace wisp
