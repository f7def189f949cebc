// Case mapping and ordinal comparison: the logic lower-cases keys and compares names with
// these two calls only, so their results on every script it meets must agree with Windows.
#include "platform/conformance.h"
#include "platform/text_services.h"

namespace wisp::platform::conformance {
namespace {

struct LowerCaseCase {
  const char* label;
  std::u16string input;
  std::u16string expected;
};

const LowerCaseCase kLowerCaseCases[] = {
    {"ascii", u"ABC xyz 019 @[`{", u"abc xyz 019 @[`{"},
    {"path", u"C:\\Program Files\\App.EXE", u"c:\\program files\\app.exe"},
    {"latin1", u"\u00C0\u00C9\u00CE\u00D5\u00DC\u00DE", u"\u00E0\u00E9\u00EE\u00F5\u00FC\u00FE"},
    {"multiplication sign stays", u"\u00D7\u00F7", u"\u00D7\u00F7"},
    {"sharp s stays", u"\u00DF", u"\u00DF"},
    {"latin extended-a even pairs", u"\u0100\u0102\u0150\u0160", u"\u0101\u0103\u0151\u0161"},
    {"latin extended-a odd pairs", u"\u0139\u0147\u0179\u017D", u"\u013A\u0148\u017A\u017E"},
    {"y with diaeresis", u"\u0178", u"\u00FF"},
    {"greek", u"\u0391\u0392\u03A3\u03A9", u"\u03B1\u03B2\u03C3\u03C9"},
    {"cyrillic", u"\u0410\u042F\u0401\u0402\u040F", u"\u0430\u044F\u0451\u0452\u045F"},
    {"full-width latin", u"\uFF21\uFF3A", u"\uFF41\uFF5A"},
    {"lower case stays", u"abc\u00E9\u03C9\u044F", u"abc\u00E9\u03C9\u044F"},
    {"empty", u"", u""},
};

TEST_P(TextConformance, LowerCaseMapsEachScript) {
  for (const LowerCaseCase& c : kLowerCaseCases) {
    SCOPED_TRACE(c.label);
    std::u16string text = c.input;
    services().text->LowerCase(text.data(), text.size());
    EXPECT_EQ(text, c.expected) << Printable(text);
  }
}

TEST_P(TextConformance, LowerCaseStopsAtTheGivenLength) {
  std::u16string text = u"ABCDEF";
  services().text->LowerCase(text.data(), 3);
  EXPECT_EQ(text, u"abcDEF");
}

TEST_P(TextConformance, LowerCaseDoesNotStopAtNul) {
  std::u16string text(u"AB\0CD", 5);
  services().text->LowerCase(text.data(), text.size());
  EXPECT_EQ(text, std::u16string(u"ab\0cd", 5));
}

struct CompareCase {
  const char* label;
  std::u16string a;
  std::u16string b;
  int expected;
};

const CompareCase kCompareCases[] = {
    {"equal ignoring case", u"abc", u"ABC", 0},
    {"path", u"C:\\Windows\\System32", u"c:\\WINDOWS\\system32", 0},
    {"less", u"a", u"b", -1},
    {"greater across case", u"B", u"a", 1},
    // Ordinal after upper-casing: '_' (0x5F) sorts after 'A' (0x41), not before 'a'.
    {"upper-cased before comparing", u"_", u"a", 1},
    {"shorter is less", u"ab", u"abc", -1},
    {"longer is greater", u"abc", u"ab", 1},
    {"empty equals empty", u"", u"", 0},
    {"empty is less", u"", u"a", -1},
    {"latin1", u"\u00E4\u00F6", u"\u00C4\u00D6", 0},
    {"greek", u"\u03C9", u"\u03A9", 0},
    {"cyrillic", u"\u044F", u"\u042F", 0},
    {"full-width", u"\uFF41\uFF42", u"\uFF21\uFF22", 0},
    {"differs after a folded character", u"\u00E4a", u"\u00C4b", -1},
    {"embedded nul compared", std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), -1},
};

TEST_P(TextConformance, CompareOrdinalIgnoreCase) {
  for (const CompareCase& c : kCompareCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(services().text->CompareOrdinalIgnoreCase(c.a, c.b), c.expected);
    EXPECT_EQ(services().text->CompareOrdinalIgnoreCase(c.b, c.a), -c.expected);
  }
}

}  // namespace
}  // namespace wisp::platform::conformance
