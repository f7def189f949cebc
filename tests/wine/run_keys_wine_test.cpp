// The Run-key source against the real registry: values written to the six keys (the 32-bit
// ones through the 32-bit view, as a 32-bit installer writes them) are read back.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/system_text.h"
#include "startup/run_keys.h"
#include "test_bytes.h"
#include "wine/prefix_entries.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

// Writes command values into the real Run and RunOnce keys, runs ReadRunKeys over the registry and
// checks the entries it lists. The fixture's WrittenRunValues does the writing and deletes the
// values when the fixture goes, so a failed ASSERT leaves nothing behind. The first test covers
// the six keys with one plain command each, and the second covers odd value shapes in a single
// key. Values have to be stored before the read, because the list is filled once and then searched
// by source and value name.
constexpr const char16_t* kValue = u"WispWineTestValue";

std::vector<uint8_t> Utf16(std::u16string_view text) { return test::Utf16Bytes(text); }

class RunKeysWineTest : public testing::Test {
 protected:
  // Both source and name must match, since the first test stores the same value name in all six
  // keys. The pointer belongs to the list and is valid only while the list keeps the entry.
  const StartupEntry* Find(const EntryList& list, EntrySource source, TextView valueName) {
    for (const EntryPtr& entry : list.entries) {
      if (entry->source == source && entry->valueName == valueName) return entry.get();
    }
    return nullptr;
  }
  ScopedWin32Platform platform_;
  WrittenRunValues values;
  const Text system = RealSystemDirectory();
};

TEST_F(RunKeysWineTest, EachOfTheSixKeysIsReadWithItsSourceAndKeyText) {
  for (const RunKeyPlace& key : kRunKeyPlaces) {
    // The source number in the arguments shows which key a command came from. HklmRun and
    // HklmRun32 share one path and differ only in registry view, so equal commands would hide a
    // mix-up.
    const Text command = FormatText(u"\"%s\\notepad.exe\" /source%d", {system, static_cast<int32_t>(key.source)});
    ASSERT_TRUE(values.SetString(key, kValue, command));
  }
  EntryList list;
  RunInMultithreadedApartment([&list] { ReadRunKeys(list); });
  EXPECT_TRUE(list.errors.empty()) << (list.errors.empty() ? "" : ToUtf8(list.errors[0]));
  for (const RunKeyPlace& key : kRunKeyPlaces) {
    SCOPED_TRACE(ToUtf8(SourceLabel(key.source, u"")));
    StartupEntry* entry = const_cast<StartupEntry*>(Find(list, key.source, kValue));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->location, RunKeyPath(key.source));
    EXPECT_EQ(entry->rootKey, RunKeyRoot(key.source));
    EXPECT_EQ(entry->arguments, FormatText(u"/source%d", {static_cast<int32_t>(key.source)}));
    EXPECT_TRUE(EqualsIgnoreCase(entry->targetPath, system + u"\\notepad.exe"));
    EXPECT_EQ(entry->fileState, FileState::Present);
    // The key text is the source number, an empty field, the lowercased key path and the
    // lowercased value name, parted by bars.
    EXPECT_EQ(EntryKeyText(*entry),
              FormatText(u"%d||", {static_cast<int32_t>(key.source)}) + ToLower(RunKeyPath(key.source)) +
                  u"|wispwinetestvalue");
  }
}

TEST_F(RunKeysWineTest, ValueShapesAsTheSystemStoresThem) {
  // Indexing by the enum value works only while kRunKeyPlaces keeps the order of EntrySource.
  const RunKeyPlace& key = kRunKeyPlaces[static_cast<size_t>(EntrySource::HkcuRun)];
  const Text notepad = system + u"\\notepad.exe";
  // 3 + 16380 characters take 32766 bytes, so the last two zero bytes of the 32768 form the NUL.
  std::vector<uint8_t> exact(32768, 0);
  const Text longCommand = Text(u"C:\\") + Text(16380, u'z');
  std::memcpy(exact.data(), longCommand.data(), longCommand.size() * 2);
  ASSERT_TRUE(values.Set(key, u"WispUnterminated", REG_SZ, Utf16(notepad)));
  ASSERT_TRUE(values.Set(key, u"WispEmbedded", REG_SZ,
                         Utf16(notepad + Text(1, u'\0') + u"tail")));
  // The explicit length 35 counts 33 visible characters, the written NUL and the literal's own
  // terminator; without it the view would end at the first NUL.
  ASSERT_TRUE(values.Set(key, u"WispExpand", REG_EXPAND_SZ,
                         Utf16(std::u16string_view(u"%SystemRoot%\\system32\\notepad.exe\0", 35))));
  ASSERT_TRUE(values.Set(key, u"WispDword", REG_DWORD, {1, 0, 0, 0}));
  ASSERT_TRUE(values.Set(key, u"WispExact", REG_SZ, exact));
  // An odd size: 32769 bytes give 16384 whole units of 0x6161, and the last byte is dropped.
  ASSERT_TRUE(values.Set(key, u"WispOneByteMore", REG_SZ,
                         std::vector<uint8_t>(32769, 'a')));
  // Padding does not hide a command that Windows runs; one too long to read is listed by size.
  const Text padded = notepad + Text(17000, u' ') + u"/x";
  ASSERT_TRUE(values.Set(key, u"WispPadded", REG_SZ, Utf16(padded)));
  ASSERT_TRUE(values.Set(key, u"WispTooLong", REG_SZ,
                         std::vector<uint8_t>(1024 * 1024 + 2, 'a')));

  EntryList list;
  ReadRunKeys(list);
  EXPECT_TRUE(list.errors.empty());
  const StartupEntry* unterminated = Find(list, key.source, u"WispUnterminated");
  ASSERT_NE(unterminated, nullptr);
  EXPECT_EQ(unterminated->command, notepad);
  const StartupEntry* embedded = Find(list, key.source, u"WispEmbedded");
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->command, notepad);
  const StartupEntry* expand = Find(list, key.source, u"WispExpand");
  ASSERT_NE(expand, nullptr);
  EXPECT_EQ(expand->valueType, static_cast<uint32_t>(REG_EXPAND_SZ));
  EXPECT_EQ(expand->command, u"%SystemRoot%\\system32\\notepad.exe");
  EXPECT_TRUE(EqualsIgnoreCase(expand->targetPath, notepad));
  EXPECT_EQ(Find(list, key.source, u"WispDword"), nullptr);
  const StartupEntry* exactEntry = Find(list, key.source, u"WispExact");
  ASSERT_NE(exactEntry, nullptr);
  EXPECT_EQ(exactEntry->command, longCommand);
  const StartupEntry* oneMore = Find(list, key.source, u"WispOneByteMore");
  ASSERT_NE(oneMore, nullptr);
  EXPECT_EQ(oneMore->command, Text(16384, u'\x6161'));
  const StartupEntry* paddedEntry = Find(list, key.source, u"WispPadded");
  ASSERT_NE(paddedEntry, nullptr);
  EXPECT_EQ(paddedEntry->command, padded);
  EXPECT_TRUE(EqualsIgnoreCase(paddedEntry->targetPath, notepad)) << ToUtf8(paddedEntry->targetPath);
  EXPECT_EQ(paddedEntry->fileState, FileState::Present);
  const StartupEntry* tooLong = Find(list, key.source, u"WispTooLong");
  ASSERT_NE(tooLong, nullptr);
  EXPECT_EQ(tooLong->command, u"(value too long: 1048578 bytes)");
}

}  // namespace
}  // namespace wisp::wine
