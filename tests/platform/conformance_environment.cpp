// ExpandEnvironmentStringsW as the path expansion uses it: size query, then the expansion
// into a buffer of that size, with undefined references left as written.
#include <vector>

#include "platform/conformance.h"
#include "platform/environment.h"

namespace wisp::platform::conformance {
namespace {

struct ExpandCase {
  const char* label;
  std::u16string input;
  std::u16string expected;
  // Why Wine's result differs from Windows', or null.
  const char* wineDiffers = nullptr;
};

// Windows copies the '%' and the name of an undefined reference and goes on scanning at its
// closing '%'; Wine copies the closing '%' as well and goes on after it.
constexpr const char* kWineSkipsClosingPercent =
    "Wine resumes after the closing '%' of an undefined name";

const ExpandCase kExpandCases[] = {
    {"defined", u"%WISPCONF_A%", u"alpha"},
    {"names ignore case", u"%wispconf_a%\\x", u"alpha\\x"},
    {"inside text", u"x%WISPCONF_A%y%WISPCONF_B%z", u"xalphaybz"},
    {"adjacent", u"%WISPCONF_A%%WISPCONF_A%", u"alphaalpha"},
    {"undefined stays", u"%WISPCONF_UNDEFINED%\\a.exe", u"%WISPCONF_UNDEFINED%\\a.exe"},
    {"double percent", u"%%", u"%%"},
    {"trailing percent", u"100%", u"100%"},
    {"lone percent", u"%", u"%"},
    {"unclosed", u"%WISPCONF_A", u"%WISPCONF_A"},
    // The closing '%' of an undefined name opens the next reference.
    {"closing percent reopens", u"%WISPCONF_UNDEFINED%WISPCONF_A%", u"%WISPCONF_UNDEFINEDalpha",
     kWineSkipsClosingPercent},
    {"empty name reopens", u"%%WISPCONF_A%%", u"%alpha%", kWineSkipsClosingPercent},
    {"undefined then percent", u"%WISPCONF_UNDEFINED%%WISPCONF_A%", u"%WISPCONF_UNDEFINED%alpha"},
    {"value not expanded again", u"%WISPCONF_NESTED%", u"%WISPCONF_A%"},
    {"empty value", u"[%WISPCONF_EMPTY%]", u"[]"},
    {"no percent", u"C:\\Tools\\a.exe", u"C:\\Tools\\a.exe"},
    {"empty", u"", u""},
};

void SetVariables(Backend& backend) {
  const std::u16string a = u"alpha", b = u"b", nested = u"%WISPCONF_A%", empty;
  ASSERT_TRUE(backend.SetVariable(u"WISPCONF_A", &a));
  ASSERT_TRUE(backend.SetVariable(u"WISPCONF_B", &b));
  ASSERT_TRUE(backend.SetVariable(u"WISPCONF_NESTED", &nested));
  ASSERT_TRUE(backend.SetVariable(u"WISPCONF_EMPTY", &empty));
  ASSERT_TRUE(backend.SetVariable(u"WISPCONF_UNDEFINED", nullptr));
}

// Runs the cases whose Wine result is (wineDiffers false) or is not (true) Windows' result.
void ExpectExpansions(Environment& environment, bool wineDiffers) {
  for (const ExpandCase& c : kExpandCases) {
    if ((c.wineDiffers != nullptr) != wineDiffers) continue;
    SCOPED_TRACE(c.label);
    uint32_t needed = environment.ExpandEnvironmentStrings(c.input, nullptr, 0);
    EXPECT_EQ(needed, c.expected.size() + 1);
    std::vector<char16_t> buffer(c.expected.size() + 1, u'#');
    uint32_t written = environment.ExpandEnvironmentStrings(
        c.input, buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(written, c.expected.size() + 1);
    std::u16string result(buffer.data(), c.expected.size());
    EXPECT_EQ(result, c.expected) << Printable(result);
    EXPECT_EQ(buffer.back(), u'\0');
  }
}

TEST_P(EnvironmentConformance, ExpandsAsTheSystemDoes) {
  SetVariables(backend());
  ExpectExpansions(*services().environment, false);
}

TEST_P(EnvironmentConformance, UndefinedNameHandsItsClosingPercentOn) {
  if (backend().IsWine()) GTEST_SKIP() << kWineSkipsClosingPercent;
  SetVariables(backend());
  ExpectExpansions(*services().environment, true);
}

TEST_P(EnvironmentConformance, TooSmallBufferLeavesTheBufferAlone) {
  const std::u16string a = u"alpha";
  ASSERT_TRUE(backend().SetVariable(u"WISPCONF_A", &a));
  std::vector<char16_t> buffer(8, u'#');
  EXPECT_EQ(services().environment->ExpandEnvironmentStrings(u"x\\%WISPCONF_A%\\y",
                                                             buffer.data(), 5),
            10u);
  EXPECT_EQ(buffer, std::vector<char16_t>(8, u'#'));
}

TEST_P(EnvironmentConformance, TooSmallBufferReportsTheNeededSize) {
  const std::u16string a = u"alpha";
  ASSERT_TRUE(backend().SetVariable(u"WISPCONF_A", &a));
  const std::u16string text = u"x\\%WISPCONF_A%\\y";  // x\alpha\y: 9 characters and the NUL
  for (uint32_t capacity : {0u, 1u, 5u, 9u}) {
    SCOPED_TRACE(capacity);
    std::vector<char16_t> buffer(capacity + 1, u'#');
    EXPECT_EQ(services().environment->ExpandEnvironmentStrings(text, buffer.data(), capacity), 10u);
  }
}

// The path expansion refuses results above 32768 characters; it relies on the size query
// reporting such a size (or 0) rather than cutting the result short.
TEST_P(EnvironmentConformance, OversizedResultIsNotCutShort) {
  const std::u16string big(20000, u'v');
  ASSERT_TRUE(backend().SetVariable(u"WISPCONF_BIG", &big));
  uint32_t needed = services().environment->ExpandEnvironmentStrings(
      u"%WISPCONF_BIG%%WISPCONF_BIG%", nullptr, 0);
  EXPECT_TRUE(needed == 0 || needed > 32768) << needed;
}

}  // namespace
}  // namespace wisp::platform::conformance

namespace wisp::platform::conformance {

TEST_P(EnvironmentConformance, HostNameAndTheTimeNow) {
  std::u16string name;
  ASSERT_TRUE(services().environment->GetHostName(&name));
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find(u'\0'), std::u16string::npos);
  // Some time after 2020 and before 2100, as a FILETIME.
  const uint64_t now = services().environment->CurrentFileTime();
  EXPECT_GT(now, 132'223'104'000'000'000ull);
  EXPECT_LT(now, 157'469'184'000'000'000ull);
}

}  // namespace wisp::platform::conformance
