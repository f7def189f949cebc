#include "startup/task_file_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/text.h"

namespace wisp {
namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16LeBom, Utf16Be, Utf16BeBom, Utf32LeBom, Utf32BeBom };

constexpr Encoding kEncodings[] = {Encoding::Utf8,       Encoding::Utf8Bom,    Encoding::Utf16Le,
                                   Encoding::Utf16LeBom, Encoding::Utf16Be,    Encoding::Utf16BeBom,
                                   Encoding::Utf32LeBom, Encoding::Utf32BeBom};

const char* Name(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf8Bom: return "UTF-8 with BOM";
    case Encoding::Utf16Le: return "UTF-16LE";
    case Encoding::Utf16LeBom: return "UTF-16LE with BOM";
    case Encoding::Utf16Be: return "UTF-16BE";
    case Encoding::Utf16BeBom: return "UTF-16BE with BOM";
    case Encoding::Utf32LeBom: return "UTF-32LE with BOM";
    case Encoding::Utf32BeBom: return "UTF-32BE with BOM";
  }
  return "";
}

// The text in the encoding; every character is below U+10000.
std::vector<uint8_t> Encode(const Text& text, Encoding encoding) {
  std::vector<uint8_t> bytes;
  auto put16 = [&](char16_t c, bool big) {
    const auto lo = static_cast<uint8_t>(c & 0xFF), hi = static_cast<uint8_t>(c >> 8);
    bytes.push_back(big ? hi : lo);
    bytes.push_back(big ? lo : hi);
  };
  auto put32 = [&](char16_t c, bool big) {
    const uint8_t b[4] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8), 0, 0};
    for (int i = 0; i < 4; ++i) bytes.push_back(big ? b[3 - i] : b[i]);
  };
  switch (encoding) {
    case Encoding::Utf8Bom: bytes = {0xEF, 0xBB, 0xBF}; [[fallthrough]];
    case Encoding::Utf8: {
      const std::string utf8 = ToUtf8(text);
      bytes.insert(bytes.end(), utf8.begin(), utf8.end());
      break;
    }
    case Encoding::Utf16LeBom: put16(0xFEFF, false); [[fallthrough]];
    case Encoding::Utf16Le:
      for (char16_t c : text) put16(c, false);
      break;
    case Encoding::Utf16BeBom: put16(0xFEFF, true); [[fallthrough]];
    case Encoding::Utf16Be:
      for (char16_t c : text) put16(c, true);
      break;
    case Encoding::Utf32LeBom:
      put32(0xFEFF, false);
      for (char16_t c : text) put32(c, false);
      break;
    case Encoding::Utf32BeBom:
      put32(0xFEFF, true);
      for (char16_t c : text) put32(c, true);
      break;
  }
  return bytes;
}

struct Case {
  const char* what;
  const char16_t* text;
  bool hasDeclaration;
};

constexpr Case kCases[] = {
    {"plain task", u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Task version=\"1.2\"/>", false},
    {"internal entity",
     u"<?xml version=\"1.0\"?>\n<!DOCTYPE Task [<!ENTITY x \"C:\\evil.exe\">]>\n<Task>&x;</Task>",
     true},
    {"external subset", u"<!DOCTYPE Task SYSTEM \"file:///c:/x.dtd\"><Task/>", true},
    {"lower-case keyword", u"  \r\n\t<!doctype Task><Task/>", true},
    {"after comments and instructions",
     u"<?xml version=\"1.0\"?><!-- note --><?pi data?>\n<!DOCTYPE Task><Task/>", true},
    {"only inside a comment", u"<!-- <!DOCTYPE Task> --><Task/>", false},
    {"only inside an instruction", u"<?pi <!DOCTYPE Task> ?><Task/>", false},
    {"only after the root starts", u"<Task><![CDATA[<!DOCTYPE Task>]]></Task>", false},
    {"text before it", u"junk < <!DOCTYPE Task><Task/>", true},
    {"cut off after the keyword", u"<?xml version=\"1.0\"?><!DOCTYPE", true},
    {"unterminated comment before it", u"<!-- <!DOCTYPE Task>", false},
    {"empty", u"", false},
    {"a non-ASCII root", u"<Tâche>é</Tâche>", false},
    {"a single-byte code page", u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><Task/>", false},
    {"an encoding that can hide markup", u"<?xml version=\"1.0\" encoding=\"UTF-7\"?><Task/>", true},
    {"an encoding named in single quotes", u"<?xml version='1.0' encoding='ebcdic-cp-us'?><Task/>",
     true},
};

TEST(TaskFileGuardTest, FindsTheDeclarationBeforeTheRootInEveryEncoding) {
  for (const Case& c : kCases) {
    for (Encoding encoding : kEncodings) {
      SCOPED_TRACE(std::string(c.what) + ", " + Name(encoding));
      EXPECT_EQ(HasDocumentTypeDeclaration(Encode(c.text, encoding)), c.hasDeclaration);
    }
  }
}

TEST(TaskFileGuardTest, BytesThatAreNoTextAtAllCarryNoDeclaration) {
  EXPECT_FALSE(HasDocumentTypeDeclaration({0xFF}));
  EXPECT_FALSE(HasDocumentTypeDeclaration({0xFE, 0xFF, 0x00}));
  EXPECT_FALSE(HasDocumentTypeDeclaration({0x00, 0x00, 0x00}));
  EXPECT_FALSE(HasDocumentTypeDeclaration(std::vector<uint8_t>(4096, 0xA5)));
}

}  // namespace
}  // namespace wisp
