// The Run-key source against the real registry: values written to the six keys (the 32-bit
// ones through the 32-bit view, as a 32-bit installer writes them) are read back.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/system_text.h"
#include "startup/run_keys.h"
#include "test_bytes.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

constexpr const char16_t* kValue = u"WispWineTestValue";

struct KeyUnderTest {
  EntrySource source;
  HKEY root;
  const char16_t* writePath;  // as a program of that bitness names it
  REGSAM view;
};

const KeyUnderTest kKeys[] = {
    {EntrySource::HkcuRun, HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_64KEY},
    {EntrySource::HkcuRunOnce, HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_64KEY},
    {EntrySource::HklmRun, HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_64KEY},
    {EntrySource::HklmRunOnce, HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_64KEY},
    {EntrySource::HklmRun32, HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_32KEY},
    {EntrySource::HklmRunOnce32, HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_32KEY},
};

// Writes values into real keys and removes exactly those values again.
class RunValues {
 public:
  ~RunValues() {
    for (const Written& written : written_) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(written.root, Wide(written.path), 0, KEY_SET_VALUE | written.view, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, Wide(written.name));
        RegCloseKey(key);
      }
    }
  }

  // Stores exactly `data`: non-zero padding keeps RegSetValueExW from adding a NUL.
  bool Set(HKEY root, const Text& path, REGSAM view, const Text& name, DWORD type, std::vector<uint8_t> data) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, Wide(path), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const DWORD size = static_cast<DWORD>(data.size());
    data.push_back(0xFF);
    data.push_back(0xFF);
    const bool stored = RegSetValueExW(key, Wide(name), 0, type, data.data(), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (stored) written_.push_back({root, path, view, name});
    return stored;
  }

  bool SetString(HKEY root, const Text& path, REGSAM view, const Text& name, const Text& text) {
    return Set(root, path, view, name, REG_SZ, test::Utf16Bytes(text, 1));
  }

 private:
  struct Written {
    HKEY root;
    Text path;
    REGSAM view;
    Text name;
  };
  std::vector<Written> written_;
};

std::vector<uint8_t> Utf16(std::u16string_view text) { return test::Utf16Bytes(text); }

class RunKeysWineTest : public testing::Test {
 protected:
  const StartupEntry* Find(const EntryList& list, EntrySource source, TextView valueName) {
    for (const EntryPtr& entry : list.entries) {
      if (entry->source == source && entry->valueName == valueName) return entry.get();
    }
    return nullptr;
  }
  ScopedWin32Platform platform_;
  RunValues values;
  const Text system = RealSystemDirectory();
};

TEST_F(RunKeysWineTest, EachOfTheSixKeysIsReadWithItsSourceAndKeyText) {
  for (const KeyUnderTest& key : kKeys) {
    const Text command = FormatText(u"\"%s\\notepad.exe\" /source%d", {system, static_cast<int32_t>(key.source)});
    ASSERT_TRUE(values.SetString(key.root, key.writePath, key.view, kValue, command));
  }
  EntryList list;
  RunInMultithreadedApartment([&list] { ReadRunKeys(list); });
  EXPECT_TRUE(list.errors.empty()) << (list.errors.empty() ? "" : ToUtf8(list.errors[0]));
  for (const KeyUnderTest& key : kKeys) {
    SCOPED_TRACE(ToUtf8(SourceLabel(key.source, u"")));
    StartupEntry* entry = const_cast<StartupEntry*>(Find(list, key.source, kValue));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->location, RunKeyPath(key.source));
    EXPECT_EQ(entry->rootKey, RunKeyRoot(key.source));
    EXPECT_EQ(entry->arguments, FormatText(u"/source%d", {static_cast<int32_t>(key.source)}));
    EXPECT_TRUE(EqualsIgnoreCase(entry->targetPath, system + u"\\notepad.exe"));
    EXPECT_EQ(entry->fileState, FileState::Present);
    EXPECT_EQ(EntryKeyText(*entry),
              FormatText(u"%d||", {static_cast<int32_t>(key.source)}) + ToLower(RunKeyPath(key.source)) +
                  u"|wispwinetestvalue");
  }
}

TEST_F(RunKeysWineTest, ValueShapesAsTheSystemStoresThem) {
  const KeyUnderTest& key = kKeys[static_cast<size_t>(EntrySource::HkcuRun)];
  const Text path = key.writePath;
  const Text notepad = system + u"\\notepad.exe";
  std::vector<uint8_t> exact(32768, 0);
  const Text longCommand = Text(u"C:\\") + Text(16380, u'z');
  std::memcpy(exact.data(), longCommand.data(), longCommand.size() * 2);
  ASSERT_TRUE(values.Set(key.root, path, key.view, u"WispUnterminated", REG_SZ, Utf16(notepad)));
  ASSERT_TRUE(values.Set(key.root, path, key.view, u"WispEmbedded", REG_SZ,
                         Utf16(notepad + Text(1, u'\0') + u"tail")));
  ASSERT_TRUE(values.Set(key.root, path, key.view, u"WispExpand", REG_EXPAND_SZ,
                         Utf16(std::u16string_view(u"%SystemRoot%\\system32\\notepad.exe\0", 35))));
  ASSERT_TRUE(values.Set(key.root, path, key.view, u"WispDword", REG_DWORD, {1, 0, 0, 0}));
  ASSERT_TRUE(values.Set(key.root, path, key.view, u"WispExact", REG_SZ, exact));
  ASSERT_TRUE(values.Set(key.root, path, key.view, u"WispOneByteMore", REG_SZ,
                         std::vector<uint8_t>(32769, 'a')));
  // Padding does not hide a command that Windows runs; one too long to read is listed by size.
  const Text padded = notepad + Text(17000, u' ') + u"/x";
  ASSERT_TRUE(values.Set(key.root, path, key.view, u"WispPadded", REG_SZ, Utf16(padded)));
  ASSERT_TRUE(values.Set(key.root, path, key.view, u"WispTooLong", REG_SZ,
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
