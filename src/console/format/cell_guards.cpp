#include "console/format/cell_guards.h"

namespace wisp::console {

namespace {

bool StartsFormula(char16_t c) {
  return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void AppendEscape(Text& out, char16_t c) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  out += u"<U+";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 0xF];
  out += u'>';
}

}  // namespace

Text GuardCsvFormula(TextView cell) {
  if (cell.empty() || !StartsFormula(cell.front())) return Text(cell);
  Text guarded = u"'";
  guarded += cell;
  return guarded;
}

bool IsDisguisingCharacter(char16_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C || c == 0x2028 || c == 0x2029;
}

Text ReadableOneLine(TextView value) {
  Text line;
  line.reserve(value.size());
  for (const char16_t c : value) {
    if (IsControl(c)) {
      line += u' ';
    } else if (IsDisguisingCharacter(c)) {
      AppendEscape(line, c);
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace wisp::console
