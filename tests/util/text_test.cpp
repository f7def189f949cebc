/*
 * Checks the text helpers: trimming, case, splitting, reference expansion, path parts, encoding,
 * formatting, number parsing and error codes, and the readers for folders and the registry. Most
 * tests run a table of inputs against expected results, with SCOPED_TRACE naming the failing row.
 * Tests that depend on the system use the TextTest fixture and first set drive types, messages,
 * folders or registry values on its fake, then call the helper. The others need no fake and are
 * plain tests.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include "support/fake/fake_system.h"
#include "platform/system_text.h"

namespace wisp {
namespace {

using platform::fake::ScopedFake;

// A new fixture is built for each test, so each starts with its own fake object.
class TextTest : public testing::Test {
 protected:
  ScopedFake fake;
};

TEST_F(TextTest, TrimRemovesOnlyTheSixWhiteSpaceCharacters) {
  EXPECT_EQ(Trim(u"\t\r\n\v\f "), u"");
  EXPECT_EQ(Trim(u"  a b\t"), u"a b");
  EXPECT_EQ(Trim(u"\x00A0x\x00A0"), u"\x00A0x\x00A0");  // no-break space is not white space
  EXPECT_EQ(Trim(u""), u"");
}

TEST_F(TextTest, CaseRules) {
  // Case folding goes beyond ASCII here: the umlaut and the Cyrillic letter change too, unlike in
  // LowerAscii.
  EXPECT_EQ(ToLower(u"C:\\WINDOWS\\Ä\x0416"), u"c:\\windows\\ä\x0436");
  EXPECT_EQ(ToLower(u""), u"");
  EXPECT_TRUE(EqualsIgnoreCase(u"ÉCOLE.exe", u"école.EXE"));
  EXPECT_FALSE(EqualsIgnoreCase(u"a", u"ab"));
  EXPECT_TRUE(EqualsIgnoreCase(u"", u""));
  EXPECT_TRUE(StartsWithIgnoreCase(u"c:\\windows\\x", u"C:\\WINDOWS\\"));
  // A text shorter than the prefix does not match, even when all it has agrees.
  EXPECT_FALSE(StartsWithIgnoreCase(u"C:", u"C:\\"));
  EXPECT_TRUE(StartsWithIgnoreCase(u"anything", u""));
}

TEST(AsciiCaseTest, OnlyTheAsciiLettersChange) {
  // The neighbours of each letter range, a Latin-1 letter, and a code point above U+FFFF whose
  // low 16 bits are an ASCII letter: none of them changes.
  constexpr char16_t kUnchanged[] = {u'@', u'[', u'`', u'{', u'0', 0x00E9, 0x00C9};
  for (char16_t c : kUnchanged) {
    SCOPED_TRACE(static_cast<uint32_t>(c));
    EXPECT_EQ(UpperAscii(c), c);
    EXPECT_EQ(LowerAscii(c), c);
  }
  EXPECT_EQ(UpperAscii(u'a'), u'A');
  EXPECT_EQ(UpperAscii(u'z'), u'Z');
  EXPECT_EQ(LowerAscii(u'A'), u'a');
  EXPECT_EQ(LowerAscii(u'Z'), u'z');
  EXPECT_EQ(LowerAscii(uint32_t{0x10041}), 0x10041u);
  EXPECT_EQ(UpperAscii(uint32_t{0x10061}), 0x10061u);
  EXPECT_EQ(LowerAscii(uint32_t{'Q'}), uint32_t{'q'});
}

TEST(SplitSkippingEmptyTest, EmptyPiecesAreLeftOut) {
  using Pieces = std::vector<Text>;
  EXPECT_EQ(SplitSkippingEmpty(u";a;;b c;", u';'), (Pieces{u"a", u"b c"}));
  EXPECT_EQ(SplitSkippingEmpty(u"\\Software\\\\Classes", u'\\'), (Pieces{u"Software", u"Classes"}));
  EXPECT_EQ(SplitSkippingEmpty(u"a/b", u'\\'), (Pieces{u"a/b"}));
  EXPECT_EQ(SplitSkippingEmpty(u";;", u';'), Pieces{});
  EXPECT_EQ(SplitSkippingEmpty(u"", u';'), Pieces{});
}

TEST(ExpandReferencesTest, TheSystemsScan) {
  const Text value = u"V";
  // A null pointer means the name is undefined. The comparison is exact, so just the name a has a
  // value.
  auto lookup = [&value](TextView name) { return name == u"a" ? &value : nullptr; };
  struct Case {
    const char16_t* text;
    const char16_t* expanded;
  };
  const Case cases[] = {
      {u"%a%\\x", u"V\\x"},
      {u"%x%a%", u"%xV"},  // the closing '%' of an undefined name opens the next reference
      {u"%x%%a%", u"%x%V"},
      {u"%%a%", u"%V"},     // an empty name is never looked up
      {u"%a%%", u"V%"},
      {u"100%", u"100%"},
      {u"%a", u"%a"},
      {u"", u""},
  };
  // Traced for "%x%%a%": x is undefined, so "%x" is copied and its closing sign is tried as an
  // opening one. That finds an empty name, so the sign is copied too, and "%a%" then becomes V,
  // giving "%x%V".
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(ExpandReferences(c.text, lookup), c.expanded);
  }
}

struct PathCase {
  const char16_t* path;
  const char16_t* fileName;
  const char16_t* parent;
  const char16_t* extension;
  const char16_t* withoutExtension;
};

TEST_F(TextTest, PathParts) {
  // The rows fix the odd cases: a drive colon does not separate a file name, a dot in a folder
  // name starts no extension, and the extension comes back in lower case. A name that begins with
  // its only dot, such as .hidden, is reported as an extension but not removed.
  const PathCase cases[] = {
      {u"C:\\a\\b.exe", u"b.exe", u"C:\\a", u".exe", u"C:\\a\\b"},
      {u"C:b.exe", u"C:b.exe", u"", u".exe", u"C:b"},
      {u"b.exe", u"b.exe", u"", u".exe", u"b"},
      {u"D:\\Windows", u"Windows", u"D:", u"", u"D:\\Windows"},
      {u"C:\\dir.d\\file", u"file", u"C:\\dir.d", u"", u"C:\\dir.d\\file"},
      {u"a.B.EXE", u"a.B.EXE", u"", u".exe", u"a.B"},
      {u".hidden", u".hidden", u"", u".hidden", u".hidden"},
      {u"name.", u"name.", u"", u".", u"name"},
      {u"x/y\\z.Lnk", u"z.Lnk", u"x/y", u".lnk", u"x/y\\z"},
      {u"dir\\", u"", u"dir", u"", u"dir\\"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(FileNamePart(c.path), c.fileName);
    EXPECT_EQ(ParentFolder(c.path), c.parent);
    EXPECT_EQ(ExtensionPart(c.path), c.extension);
    EXPECT_EQ(RemoveExtension(c.path), c.withoutExtension);
  }
  EXPECT_FALSE(LastSeparator(u"plain").has_value());
  // The result is an index, and both kinds of slash count: in a/b\c the last one is at 3.
  EXPECT_EQ(LastSeparator(u"a/b\\c"), 3u);
}

TEST_F(TextTest, QuotedAndHex) {
  EXPECT_EQ(Quoted(u"C:\\a b"), u"\"C:\\a b\"");
  const uint8_t bytes[] = {0x00, 0x9F, 0xA0, 0xFF};
  EXPECT_EQ(HexText(bytes, 4), u"009FA0FF");
  EXPECT_EQ(HexText(bytes, 0), u"");
}

TEST_F(TextTest, UrlQueryEncode) {
  // A blank becomes a plus sign, so a real plus must be escaped or the two could not be told
  // apart.
  EXPECT_EQ(UrlQueryEncode(u"a+b c.exe"), u"a%2Bb+c.exe");
  EXPECT_EQ(UrlQueryEncode(u"é"), u"%C3%A9");
  EXPECT_EQ(UrlQueryEncode(u"AZaz09-._~"), u"AZaz09-._~");
  EXPECT_EQ(UrlQueryEncode(u"\U0001F600/"), u"%F0%9F%98%80%2F");
  EXPECT_EQ(UrlQueryEncode(u"\xD800"), u"%EF%BF%BD");  // lone surrogate: U+FFFD
  EXPECT_EQ(UrlQueryEncode(u""), u"");
}

TEST_F(TextTest, Utf8RoundTripAndReplacement) {
  // The characters take one, two, three and four bytes in UTF-8, the last being a surrogate pair
  // in UTF-16.
  const std::u16string text = u"Ab\x00E9\x4E2D\U0001F600";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(FromUtf8("\xC3"), u"\xFFFD");          // truncated sequence
  EXPECT_EQ(FromUtf8("\xC0\xAF"), u"\xFFFD\xFFFD");  // over-long form
  EXPECT_EQ(FromUtf8("\xED\xA0\x80"), u"\xFFFD\xFFFD\xFFFD");  // encoded surrogate
}

struct RemoteCase {
  const char16_t* path;
  bool remote;
};

TEST_F(TextTest, IsRemotePath) {
  // Z and E are given types, Q is left unset and counts as local. A drive is looked at when a
  // separator follows the colon, so "Z:" alone is not remote. UNC after a device prefix must be a
  // whole component, which is why UNCX does not match.
  fake->SetDriveType(u'Z', platform::DriveType::Remote);
  fake->SetDriveType(u'E', platform::DriveType::CdRom);
  const RemoteCase cases[] = {
      {u"\\\\server\\share\\a.exe", true}, {u"\\\\?\\UNC\\server\\share\\a", true},
      {u"\\\\?\\unc\\server\\share\\a", true}, {u"\\\\?\\C:\\a", false},
      {u"\\\\.\\UNC\\server\\share\\a.exe", true}, {u"//./unc/server/share/a", true},
      {u"\\\\.\\C:\\a", false},        {u"\\\\.\\UNCX\\a", false},
      {u"\\\\.\\PhysicalDrive0", false},    {u"\\\\", true},
      {u"\\\\?", true},                     {u"\\\\?x", true},
      {u"C:\\a", false},                    {u"Z:\\a.exe", true},
      {u"z:\\", true},                      {u"E:\\setup.exe", false},
      {u"Q:\\unknown-drive", false},        {u"Z:", false},
      {u"relative\\a.exe", false},          {u"", false},
  };
  for (const RemoteCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(IsRemotePath(c.path), c.remote);
  }
}

TEST_F(TextTest, UncPathsAskNothingOfTheSystem) {
  // Zeroed first, so that the count below covers this one call. A UNC path is recognised from its
  // text, without a file system call.
  fake->ResetCallCounts();
  EXPECT_TRUE(IsRemotePath(u"\\\\server\\share\\a.exe"));
  EXPECT_EQ(fake->FileSystemCallCount(), 0u);
}

TEST_F(TextTest, FormatTextSpecifications) {
  EXPECT_EQ(FormatText(u"%d|", {9}), u"9|");
  EXPECT_EQ(FormatText(u"%d", {-42}), u"-42");
  // The width is a minimum filled with zeros: 1 becomes 001, and 0xAB becomes 000000AB.
  EXPECT_EQ(FormatText(u"ControlSet%03u\\Services", {1u}), u"ControlSet001\\Services");
  EXPECT_EQ(FormatText(u"Error 0x%08X", {0x80070005u}), u"Error 0x80070005");
  EXPECT_EQ(FormatText(u"%08X", {0xABu}), u"000000AB");
  EXPECT_EQ(FormatText(u"%s: %s", {u"HKLM Run", Text(u"Access is denied")}),
            u"HKLM Run: Access is denied");
  // The doubled sign prints one and takes no argument, so 3 still goes to %d.
  EXPECT_EQ(FormatText(u"100%% %d task(s)", {3}), u"100% 3 task(s)");
  EXPECT_EQ(FormatText(u"", {}), u"");
}

TEST_F(TextTest, FormatTextStopsAt1023Characters) {
  const Text longText(2000, u'x');
  // Longer output is cut without an error: of 2000 characters the first 1023 remain.
  EXPECT_EQ(FormatText(u"%s", {longText}).size(), 1023u);
}

TEST_F(TextTest, ErrorTextDropsTheFinalFullStop) {
  fake->SetMessage(5, u"Access is denied.\r\n");
  fake->SetMessage(77, u"Two sentences. Second one.");
  // The line end goes first, then one full stop; the stop inside the second message stays.
  EXPECT_EQ(ErrorText(5), u"Access is denied");
  EXPECT_EQ(ErrorText(77), u"Two sentences. Second one");
  // The code is looked up as it is. Message 5 exists, but 0x80070005 is not reduced to it and
  // falls back to the number in eight hex digits.
  EXPECT_EQ(ErrorText(0x80070005u), u"Error 0x80070005");
  // No English text: the system's default language answers.
  fake->SetDefaultLanguageMessage(4321, u"  Texte local.\r\n");
  EXPECT_EQ(ErrorText(4321), u"Texte local");
  EXPECT_EQ(ErrorText(0xDEADu), u"Error 0x0000DEAD");
}

TEST_F(TextTest, KnownFolderAndWindowsDirectory) {
  fake->SetKnownFolder(platform::known_folder::kStartup, u"C:\\Users\\user\\Startup");
  EXPECT_EQ(KnownFolder(platform::known_folder::kStartup), u"C:\\Users\\user\\Startup");
  // An id the fake was not told about gives an empty text.
  EXPECT_EQ(KnownFolder(platform::Guid{1, 2, 3, {4}}), u"");
  // The folder is not verified: a known folder that does not exist still has its path.
  fake->SetKnownFolder(platform::known_folder::kCommonStartup, u"C:\\Nowhere\\Startup");
  EXPECT_EQ(KnownFolder(platform::known_folder::kCommonStartup), u"C:\\Nowhere\\Startup");
  EXPECT_EQ(WindowsDirectory(), u"C:\\Windows");
  // This path has 303 characters; the result is empty, not a shortened path.
  fake->SetWindowsDirectory(Text(u"C:\\") + Text(300, u'w'));
  EXPECT_EQ(WindowsDirectory(), u"");
}

TEST_F(TextTest, RegistryReadsKeepToTheirTypes) {
  using platform::kLocalMachine;
  const Text key = u"Software\\WispTest";
  fake->SetRegistryString(kLocalMachine, key, u"Str", u"value");
  fake->SetRegistryString(kLocalMachine, key, u"Exp", u"%SystemRoot%\\x", platform::reg_type::kExpandString);
  fake->SetRegistryDword(kLocalMachine, key, u"Num", 7);
  fake->SetRegistryString(kLocalMachine, key, u"Long", Text(5000, u'a'));
  // Eight bytes make four UTF-16 units: a, zero, b, zero. Reading stops at the first zero, so the
  // result is just a.
  fake->SetRegistryValue(kLocalMachine, key, u"Embedded", platform::reg_type::kString,
                         {'a', 0, 0, 0, 'b', 0, 0, 0});
  // Value names are matched without regard to case.
  EXPECT_EQ(ReadRegistryString(kLocalMachine, key, u"str"), u"value");
  EXPECT_EQ(ReadRegistryString(kLocalMachine, key, u"Exp"), u"%SystemRoot%\\x");
  EXPECT_EQ(ReadRegistryString(kLocalMachine, key, u"Num"), u"");
  // 5000 characters take 10000 bytes. The value is refused whole, not cut at the limit.
  EXPECT_EQ(ReadRegistryString(kLocalMachine, key, u"Long"), u"");  // more than 8192 bytes
  EXPECT_EQ(ReadRegistryString(kLocalMachine, key, u"Embedded"), u"a");
  EXPECT_EQ(ReadRegistryString(kLocalMachine, key, u"Missing"), u"");
  EXPECT_EQ(ReadRegistryDword(kLocalMachine, key, u"Num", 9), 7u);
  // A value of another type gives the caller's default, as a missing key does below.
  EXPECT_EQ(ReadRegistryDword(kLocalMachine, key, u"Str", 9), 9u);
  EXPECT_EQ(ReadRegistryDword(kLocalMachine, u"Software\\Nowhere", u"Num", 4), 4u);
}

}  // namespace
}  // namespace wisp

namespace wisp {
namespace {

TEST(DecimalNumberTest, OnlyDigitsUpToTheLimitMakeANumber) {
  // The limit counts digits, not size: 000045 has six and passes, 1000000 has seven and fails.
  // Nine digits always fit an int32_t, ten may not, so a limit of 10 fails even for "1". The
  // full-width digit is not accepted.
  const struct {
    const char16_t* text;
    size_t maxDigits;
    bool valid;
    int32_t value;
  } cases[] = {
      {u"0", 6, true, 0},           {u"3600", 6, true, 3600},     {u"000045", 6, true, 45},
      {u"999999", 6, true, 999999}, {u"1000000", 6, false, 0},    {u"", 6, false, 0},
      {u"12a", 6, false, 0},        {u" 12", 6, false, 0},        {u"-5", 6, false, 0},
      {u"\uFF11", 6, false, 0},     {u"999999999", 9, true, 999999999},
      {u"1", 10, false, 0},  // more digits than a value can hold are never asked for
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    // Starts at -1, which no valid row yields, so a write on failure would show.
    int32_t value = -1;
    EXPECT_EQ(DecimalNumber(c.text, c.maxDigits, &value), c.valid);
    EXPECT_EQ(value, c.valid ? c.value : -1) << "untouched unless valid";
  }
}

TEST(ReduceWin32HresultTest, OnlyTheWin32FacilityIsReduced) {
  // The upper half 0x8007 marks a wrapped Win32 code and the lower half is the code: 0x80070005
  // gives 5. Values with another upper half, including a plain 5, come back unchanged.
  EXPECT_EQ(ReduceWin32Hresult(0x80070005u), 5u);
  EXPECT_EQ(ReduceWin32Hresult(0x800706BAu), 0x6BAu);
  EXPECT_EQ(ReduceWin32Hresult(0x80004005u), 0x80004005u);  // E_FAIL: facility 0
  EXPECT_EQ(ReduceWin32Hresult(0x8004D000u), 0x8004D000u);  // another facility
  EXPECT_EQ(ReduceWin32Hresult(5u), 5u);
}

}  // namespace
}  // namespace wisp
