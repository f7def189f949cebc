// FormatMessageW texts: error texts shown to the user are the system's own sentences.
#include "platform/conformance.h"
#include "platform/system_messages.h"

namespace wisp::platform::conformance {
namespace {

struct MessageCase {
  uint32_t code;
  std::u16string text;
};

// The first test uses only the codes; the wording is compared in English and not on Wine.
const MessageCase kMessageCases[] = {
    {0, u"The operation completed successfully.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {5, u"Access is denied.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {234, u"More data is available.\r\n"},
    {259, u"No more data is available.\r\n"},
    {1060, u"The specified service does not exist as an installed service.\r\n"},
    {1168, u"Element not found.\r\n"},
    {1630, u"Data of this type is not supported.\r\n"},
};

constexpr uint32_t kEnglishUnitedStates = 0x409;

// ErrorText trims the text and drops one final full stop: every message must be one sentence
// ended by CR LF, in both languages that ErrorText asks for.
TEST_P(MessagesConformance, CommonCodesHaveOneLineTexts) {
  for (const MessageCase& c : kMessageCases) {
    SCOPED_TRACE(c.code);
    // 0 names no language and leaves the choice to the system, so the checks below look at the
    // shape of the text and not at its words.
    for (uint32_t language : {kEnglishUnitedStates, 0u}) {
      SCOPED_TRACE(language);
      // Old contents show whether the call replaces the string or adds to it.
      std::u16string text = u"stale";
      uint32_t length = services().messages->FormatSystemMessage(c.code, language, &text);
      EXPECT_EQ(length, text.size());
      // Room for one character and the three of the ending. It also keeps size() - 3 in the next
      // check from wrapping round below zero.
      ASSERT_GE(text.size(), 4u);
      EXPECT_EQ(text.substr(text.size() - 3), u".\r\n") << Printable(text);
      // The first line feed must be the last character, so no break is allowed inside. "Access is
      // denied." with its CR LF has 19 characters, and the line feed is at index 18.
      EXPECT_EQ(text.find(u'\n'), text.size() - 1) << Printable(text);
    }
  }
}

TEST_P(MessagesConformance, EnglishWordingOfWindows) {
  if (backend().IsWine()) {
    GTEST_SKIP() << "Wine has its own shorter texts (\"File not found.\" for 2, "
                    "\"Access denied.\" for 5)";
  }
  for (const MessageCase& c : kMessageCases) {
    SCOPED_TRACE(c.code);
    std::u16string text;
    const uint32_t chars =
        services().messages->FormatSystemMessage(c.code, kEnglishUnitedStates, &text);
    EXPECT_EQ(text, c.text) << Printable(text);
    EXPECT_EQ(chars, text.size());
  }
}

TEST_P(MessagesConformance, UnknownCodeGivesNothing) {
  // For a code without a text, both answers must agree: length 0 and an emptied string, not the
  // stale one.
  for (uint32_t code : {0x2000FFFFu, 0x0000FFFEu}) {
    SCOPED_TRACE(code);
    std::u16string text = u"stale";
    EXPECT_EQ(services().messages->FormatSystemMessage(code, kEnglishUnitedStates, &text), 0u);
    EXPECT_TRUE(text.empty());
  }
}

// The local time of a UTC time is the same instant on the local clock: whole quarter hours
// away (every time zone is), and never more than 14 hours.
TEST_P(MessagesConformance, LocalTimesAreTheSameInstantOnTheLocalClock) {
  constexpr int64_t kTicksPerMinute = 600000000;
  // 2024-01-15 and 2024-07-15 at 12:00 UTC: winter and summer in both hemispheres.
  for (const uint64_t utc : {133497936000000000ull, 133655184000000000ull}) {
    SCOPED_TRACE(utc);
    uint64_t local = 0;
    ASSERT_TRUE(services().messages->LocalFileTime(utc, &local));
    const int64_t offset = static_cast<int64_t>(local) - static_cast<int64_t>(utc);
    EXPECT_EQ(offset % (15 * kTicksPerMinute), 0);
    EXPECT_LE(offset < 0 ? -offset : offset, 14 * 60 * kTicksPerMinute);
  }
}

TEST_P(MessagesConformance, ATimeWithTheTopBitSetHasNoLocalForm) {
  uint64_t local = 42;
  EXPECT_FALSE(services().messages->LocalFileTime(0x8000000000000000ull, &local));
  EXPECT_EQ(local, 42u);
}

}  // namespace
}  // namespace wisp::platform::conformance
