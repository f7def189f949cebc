// The hold's records: an entry's and a service's record come back field for field, and nothing
// that is not one whole record of a known kind is ever taken for one.
#include "startup/hold_record.h"

#include <gtest/gtest.h>

#include "util/checksum.h"

namespace wisp {
namespace {

EntryPtr HeldValueEntry() {
  EntryPtr entry = CreateEntry(EntrySource::HklmRun32);
  entry->rootKey = platform::kLocalMachine;
  entry->location = u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
  entry->valueName = Text(u"Na\0me", 5);  // a NUL inside is part of the name
  entry->name = u"Name";
  entry->valueType = 0x00BADCAF;
  entry->command = u"C:\\Tool\\tool.exe /q";
  entry->programPath = u"C:\\Tool\\tool.exe";
  entry->arguments = u"/q";
  entry->targetPath = u"C:\\Tool\\tool.exe";
  entry->userName = u"";
  return entry;
}

// A debugger switched off: held as a value of its program's key.
EntryPtr HeldDebuggerEntry() {
  EntryPtr entry = CreateEntry(EntrySource::HklmDebugger);
  entry->rootKey = platform::kLocalMachine;
  entry->location =
      u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\sethc.exe";
  entry->valueName = u"Debugger";
  entry->name = u"sethc.exe is replaced by C:\\Tool\\tool.exe";
  entry->valueType = 1;
  entry->command = u"C:\\Tool\\tool.exe";
  entry->targetPath = u"C:\\Tool\\tool.exe";
  return entry;
}

EntryPtr HeldFileEntry() {
  EntryPtr entry = CreateEntry(EntrySource::CommonStartupFolder);
  entry->location = u"C:\\ProgramData\\Startup\\Tool \u00e9.lnk";
  entry->name = u"Tool \u00e9.lnk";
  entry->fileAttributes = 0x23;
  entry->creationTime = 0x01D5000000000001ull;
  entry->lastWriteTime = 0x01D7000000000002ull;
  entry->command = u"\"C:\\Tool\\tool.exe\" -x";
  entry->workingDirectory = u"C:\\Tool";
  entry->isComHandler = 0;
  return entry;
}

TEST(HoldRecord, AnEntryComesBackSwitchedOffWithEveryFieldAndItsBytes) {
  std::vector<EntryPtr> originals;
  originals.push_back(HeldValueEntry());
  originals.push_back(HeldFileEntry());
  originals.push_back(HeldDebuggerEntry());
  for (const EntryPtr& original : originals) {
    SCOPED_TRACE(static_cast<int>(original->source));
    const std::vector<uint8_t> data = {0, 1, 2, 0xFF, 0x00, 0x7F};
    DecodedHold decoded;
    ASSERT_TRUE(DecodeHeldRecord(EncodeHeldEntry(*original, data), &decoded));
    ASSERT_TRUE(decoded.entry);
    const StartupEntry& entry = *decoded.entry;
    EXPECT_EQ(decoded.kind,
              IsFolderSource(original->source) ? HeldKind::File : HeldKind::Value);
    EXPECT_EQ(entry.source, original->source);
    EXPECT_EQ(entry.rootKey, original->rootKey);
    EXPECT_EQ(entry.location, original->location);
    EXPECT_EQ(entry.valueName, original->valueName);
    EXPECT_EQ(entry.valueType, original->valueType);
    EXPECT_EQ(entry.fileAttributes, original->fileAttributes);
    EXPECT_EQ(entry.creationTime, original->creationTime);
    EXPECT_EQ(entry.lastWriteTime, original->lastWriteTime);
    EXPECT_EQ(entry.name, original->name);
    EXPECT_EQ(entry.command, original->command);
    EXPECT_EQ(entry.programPath, original->programPath);
    EXPECT_EQ(entry.arguments, original->arguments);
    EXPECT_EQ(entry.targetPath, original->targetPath);
    EXPECT_EQ(entry.workingDirectory, original->workingDirectory);
    EXPECT_EQ(entry.savedData, data);
    EXPECT_FALSE(entry.enabled);
    EXPECT_TRUE(entry.removedThisSession);
  }
}

TEST(HoldRecord, AServiceComesBackWithItsDelayedStart) {
  for (bool delayed : {false, true}) {
    DecodedHold decoded;
    ASSERT_TRUE(DecodeHeldRecord(EncodeHeldService({u"ToolSvc", delayed}), &decoded));
    EXPECT_EQ(decoded.kind, HeldKind::Service);
    EXPECT_EQ(decoded.service.name, u"ToolSvc");
    EXPECT_EQ(decoded.service.delayedStart, delayed);
  }
}

TEST(HoldRecord, EveryCutOrChangedRecordIsRefused) {
  const std::vector<uint8_t> whole = EncodeHeldEntry(*HeldFileEntry(), {9, 8, 7});
  DecodedHold decoded;
  for (size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(DecodeHeldRecord(std::vector<uint8_t>(whole.begin(), whole.begin() + size),
                                  &decoded));
  }
  for (size_t at = 0; at < whole.size(); ++at) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> changed = whole;
    changed[at] ^= 0x10;
    EXPECT_FALSE(DecodeHeldRecord(changed, &decoded));
  }
  std::vector<uint8_t> longer = whole;
  longer.push_back(0);
  EXPECT_FALSE(DecodeHeldRecord(longer, &decoded));
  EXPECT_FALSE(decoded.entry);  // a refused record leaves the output alone
}

// A record whose checksum is right but whose content does not fit its kind: a file kind with a
// Run-key source, an unknown source, an unknown kind, an unknown version.
TEST(HoldRecord, AWholeRecordThatDoesNotFitItsKindIsRefused) {
  auto resealed = [](std::vector<uint8_t> record, size_t at, uint8_t value) {
    record[at] = value;
    const uint32_t crc = Crc32(record.data() + 20, record.size() - 20);
    for (int i = 0; i < 4; ++i) record[16 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return record;
  };
  const std::vector<uint8_t> value = EncodeHeldEntry(*HeldValueEntry(), {1});
  DecodedHold decoded;
  ASSERT_TRUE(DecodeHeldRecord(resealed(value, 20, 4), &decoded));  // source 4 is a Run key too
  EXPECT_FALSE(DecodeHeldRecord(resealed(value, 8, 2), &decoded));   // kind File, source 4
  ASSERT_TRUE(DecodeHeldRecord(resealed(value, 20, 27), &decoded));  // a debugger is a value
  EXPECT_FALSE(DecodeHeldRecord(resealed(value, 20, 14), &decoded)); // Winlogon is never held
  EXPECT_FALSE(DecodeHeldRecord(resealed(value, 20, 16), &decoded)); // RunOnceEx is only deleted
  EXPECT_FALSE(DecodeHeldRecord(resealed(value, 20, 30), &decoded)); // no source 30
  EXPECT_FALSE(DecodeHeldRecord(resealed(value, 20, 8), &decoded));  // tasks are not held
  EXPECT_FALSE(DecodeHeldRecord(resealed(value, 8, 9), &decoded));   // no kind 9
  EXPECT_FALSE(DecodeHeldRecord(resealed(value, 4, 2), &decoded));   // a later version
  EXPECT_FALSE(DecodeHeldRecord(resealed(value, 24, 3), &decoded));  // root 0x80000003
}

TEST(Checksum, Crc32OfTheStandardCheckText) {
  const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(text, sizeof(text)), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

}  // namespace
}  // namespace wisp
