/*
 * Runs two text guards over tables of input and expected output: one for CSV cells that a
 * spreadsheet could take for a formula, one for values shown on a single line. The second test
 * also checks the predicate for disguising characters against a list of ranges written out again
 * here.
 */
#include "console/format/cell_guards.h"

#include <gtest/gtest.h>

#include <utility>

namespace wisp::console {
namespace {

TEST(GuardCsvFormulaTest, OnlyACellThatBeginsLikeAFormulaGetsAnApostrophe) {
  // The first character decides: "C:\Tool\a.exe -x =y" holds "=" later on and is kept. The last
  // row is split into two literals because a hex escape takes in the hex digits that follow it,
  // here the 1.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"=HYPERLINK(\"http://x\",\"a\")", u"'=HYPERLINK(\"http://x\",\"a\")"},
      {u"=cmd|' /C calc'!A0", u"'=cmd|' /C calc'!A0"},
      {u"+1+cmd|' /C calc'!A0", u"'+1+cmd|' /C calc'!A0"},
      {u"-2+3", u"'-2+3"},
      {u"@SUM(1)", u"'@SUM(1)"},
      {u"\t=1", u"'\t=1"},
      {u"\r=1", u"'\r=1"},
      {u"=", u"'="},
      // Anything else is left as it is: the text a reader sees is the value.
      {u"", u""},
      {u"C:\\Tool\\a.exe -x =y", u"C:\\Tool\\a.exe -x =y"},
      {u" =1", u" =1"},
      {u"'=1", u"'=1"},
      {u"\n=1", u"\n=1"},
      {u"\xFF1D" u"1", u"\xFF1D" u"1"},
  };
  for (const auto& [cell, expected] : cases) {
    SCOPED_TRACE(ToUtf8(cell));
    EXPECT_EQ(GuardCsvFormula(cell), expected);
  }
}

TEST(ReadableOneLineTest, ControlsAreBlanksAndDisguisingCharactersAreShownEscaped) {
  // Blanks are not merged: CR LF gives two, and the four controls after "b" give four.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"plain", u"plain"},
      {u"a\r\nb\x1B\x7F\x85\x9F", u"a  b    "},
      // "Tool\u202Eexe.txt" would show as "Tooltxt.exe".
      {u"Tool\u202Eexe.txt", u"Tool<U+202E>exe.txt"},
      {u"\u202A\u202B\u202C\u202D\u202E", u"<U+202A><U+202B><U+202C><U+202D><U+202E>"},
      {u"\u2066\u2067\u2068\u2069", u"<U+2066><U+2067><U+2068><U+2069>"},
      {u"\u200E\u200F\u061C", u"<U+200E><U+200F><U+061C>"},
      {u"one\u2028two\u2029", u"one<U+2028>two<U+2029>"},
      // Neighbours of the escaped ranges, and text outside the BMP, are kept.
      {u"\u2029\u202F\u2065\u206A\u200D\u2027", u"<U+2029>\u202F\u2065\u206A\u200D\u2027"},
      {u"\u05D0\u05D1 \U0001F600 Mise \u00E0 jour", u"\u05D0\u05D1 \U0001F600 Mise \u00E0 jour"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(ToUtf8(value));
    EXPECT_EQ(ReadableOneLine(value), expected);
  }
  // The bound excludes 0xFFFF because with <= the char16_t counter would wrap to 0 and the loop
  // would not end.
  for (char16_t c = 0; c < 0xFFFF; ++c) {
    const bool listed = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
                        c == 0x200E || c == 0x200F || c == 0x061C || c == 0x2028 || c == 0x2029;
    ASSERT_EQ(IsDisguisingCharacter(c), listed) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace wisp::console
