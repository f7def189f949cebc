/*
 * Tests that AppendEntryBlob and ReadEntryBlob undo each other exactly and that damaged bytes are
 * refused. FullEntry builds an entry of distinct, awkward values, Blob writes it to a fresh
 * string, and ExpectSameEntry compares what was read back. The damage tests edit blobs at known
 * offsets and so depend on the format: a number takes seven bits a byte, lowest first, with the
 * top bit set on all but its last byte, and a text is its count of UTF-16 units followed by their
 * raw bytes.
 */
#include "model/entry_blob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace wisp {
namespace {

// Every field, one by one; StartupEntry has no operator==, and a missed field is what this
// guards against.
void ExpectSameEntry(const StartupEntry& expected, const StartupEntry& actual) {
  // EXPECT rather than ASSERT, so one run names all the fields that differ. A new field of
  // StartupEntry needs a line here and a value in FullEntry, or its loss goes unseen.
  EXPECT_EQ(expected.id, actual.id);
  EXPECT_EQ(expected.source, actual.source);
  EXPECT_EQ(expected.enabled, actual.enabled);
  EXPECT_EQ(expected.removedThisSession, actual.removedThisSession);
  EXPECT_EQ(expected.isComHandler, actual.isComHandler);
  EXPECT_EQ(expected.accessDenied, actual.accessDenied);
  EXPECT_EQ(expected.isMicrosoft, actual.isMicrosoft);
  EXPECT_EQ(expected.delayedStart, actual.delayedStart);
  EXPECT_EQ(expected.outsideInstallation, actual.outsideInstallation);
  EXPECT_EQ(expected.payload, actual.payload);
  EXPECT_EQ(expected.fileState, actual.fileState);
  EXPECT_EQ(expected.trustStatus, actual.trustStatus);
  EXPECT_EQ(expected.name, actual.name);
  EXPECT_EQ(expected.command, actual.command);
  EXPECT_EQ(expected.targetPath, actual.targetPath);
  EXPECT_EQ(expected.programPath, actual.programPath);
  EXPECT_EQ(expected.arguments, actual.arguments);
  EXPECT_EQ(expected.workingDirectory, actual.workingDirectory);
  EXPECT_EQ(expected.publisher, actual.publisher);
  EXPECT_EQ(expected.userName, actual.userName);
  EXPECT_EQ(expected.rootKey, actual.rootKey);
  EXPECT_EQ(expected.location, actual.location);
  EXPECT_EQ(expected.valueName, actual.valueName);
  EXPECT_EQ(expected.valueType, actual.valueType);
  EXPECT_EQ(expected.serviceStartType, actual.serviceStartType);
  EXPECT_EQ(expected.fileAttributes, actual.fileAttributes);
  EXPECT_EQ(expected.creationTime, actual.creationTime);
  EXPECT_EQ(expected.lastWriteTime, actual.lastWriteTime);
  EXPECT_EQ(expected.fileSize, actual.fileSize);
  EXPECT_EQ(expected.savedData, actual.savedData);
  EXPECT_EQ(expected.heldRecord, actual.heldRecord);
  EXPECT_EQ(expected.approval.state, actual.approval.state);
  EXPECT_EQ(expected.approval.valueType, actual.approval.valueType);
  EXPECT_EQ(expected.approval.dataBytes, actual.approval.dataBytes);
  EXPECT_EQ(expected.approval.data, actual.approval.data);
  EXPECT_EQ(expected.approval.time, actual.approval.time);
  EXPECT_EQ(expected.keyLastWriteTime, actual.keyLastWriteTime);
  EXPECT_EQ(expected.userSid, actual.userSid);
  EXPECT_EQ(expected.searchText, actual.searchText);
  EXPECT_EQ(expected.keyText, actual.keyText);
  EXPECT_EQ(expected.note, actual.note);
}

// A text unlike every other one of `tag`, with what UTF-8 would not carry through: a NUL,
// a lone high and a lone low surrogate, and non-ASCII letters.
Text Awkward(TextView tag) {
  Text text(tag);
  text += u"\u00e9\u65e5";
  // Pushed as a single unit because appending a literal would stop at the NUL and add nothing.
  text.push_back(u'\0');
  text.push_back(static_cast<char16_t>(0xD800));
  // The x keeps the two surrogates apart; side by side they would form a valid pair and no longer
  // test lone ones.
  text += u"x";
  text.push_back(static_cast<char16_t>(0xDFFF));
  return text;
}

// Every field set, each to a value no other field has and none of them the default.
EntryPtr FullEntry() {
  EntryPtr e = CreateEntry(EntrySource::BootExecute);  // the last source
  e->id = std::numeric_limits<uint32_t>::max();
  e->enabled = 0;
  // Values above 1 show that these flags travel as whole numbers: a writer that reduced them to
  // true or false would bring back 1.
  e->removedThisSession = 2;
  e->isComHandler = 3;
  e->accessDenied = 4;
  e->isMicrosoft = 5;
  e->delayedStart = 6;
  e->outsideInstallation = 0xFF;
  e->payload = HostPayload::NotFound;
  e->fileState = FileState::ProbePending;
  e->trustStatus = TrustStatus::InvalidSignature;
  e->name = Awkward(u"name");
  e->command = Awkward(u"command");
  e->targetPath = Awkward(u"targetPath");
  e->programPath = Awkward(u"programPath");
  e->arguments = Awkward(u"arguments");
  e->workingDirectory = Awkward(u"workingDirectory");
  e->publisher = Awkward(u"publisher");
  e->userName = Awkward(u"userName");
  e->rootKey = platform::kUsers;
  e->location = Awkward(u"location");
  e->valueName = Awkward(u"valueName");
  e->valueType = 7;
  e->serviceStartType = 0x80;  // the first number that takes two bytes
  e->fileAttributes = 0x12345678;
  e->creationTime = std::numeric_limits<uint64_t>::max();
  e->lastWriteTime = 0x01D9'0000'0000'0001;
  // This is 2^32, which would come back as 0 if the size were cut to 32 bits.
  e->fileSize = 0x1'0000'0000;
  // Includes a NUL and bytes with the top bit set, which would end a C string or continue a number
  // if the data were not copied raw.
  e->savedData = {0x00, 0xFF, 0x80, 0x7F, 0x01};
  e->heldRecord = Awkward(u"heldRecord");
  e->approval.state = ApprovalState::NotAnApproval;
  e->approval.valueType = 11;
  // One above kMaxApprovalBytes, and still expected to come back unchanged.
  e->approval.dataBytes = kMaxApprovalBytes + 1;
  // 300 is 44 + 2 * 128, so its count is written as 0xAC 0x02.
  e->approval.data.assign(300, 0xA5);  // a count over 127 takes two bytes
  e->approval.data[0] = 0x03;
  e->approval.time = 0x01DA'1234'5678'9ABC;
  e->keyLastWriteTime = 0x01DB'0000'0000'0002;
  e->userSid = Awkward(u"S-1-5-21-1-2-3-1001");
  // Awkward adds six units to these 200, so the count of 206 needs two bytes here as well, this
  // time for a text.
  e->searchText = Awkward(Text(200, u'\u4e2d'));
  e->keyText = Awkward(u"keyText");
  e->note = Awkward(u"note");
  return e;
}

std::string Blob(const StartupEntry& entry) {
  std::string blob;
  AppendEntryBlob(entry, blob);
  return blob;
}

TEST(EntryBlobTest, EveryFieldRoundTrips) {
  const EntryPtr full = FullEntry();
  const std::string blob = Blob(*full);
  StartupEntry read;
  ASSERT_TRUE(ReadEntryBlob(blob, &read));
  ExpectSameEntry(*full, read);
  // Writing the read entry again must give the same bytes, which also catches a stored field that
  // the comparison above leaves out.
  EXPECT_EQ(Blob(read), blob);
}

TEST(EntryBlobTest, EmptyEntryRoundTripsOverAFullOneAndIsSmall) {
  const StartupEntry empty;
  const std::string blob = Blob(empty);
  // About a byte a field: every empty text and every zero number is one byte.
  EXPECT_LT(blob.size(), 64u);
  // The target starts full so that a field the reader skips keeps its old value and fails the
  // comparison; a fresh entry would hide that.
  const EntryPtr target = FullEntry();
  ASSERT_TRUE(ReadEntryBlob(blob, target.get()));
  ExpectSameEntry(empty, *target);
}

TEST(EntryBlobTest, BlobsOneAfterAnotherReadFromTheirOwnRanges) {
  const EntryPtr first = FullEntry();
  EntryPtr second = CreateEntry(EntrySource::HkcuRunOnce);
  second->id = 2;
  second->name = u"Second";
  second->savedData = {9};

  std::string file;
  AppendEntryBlob(*first, file);
  // The boundary has to be noted between the two appends, since the reader takes exactly the range
  // it is given and does not look for the end of a blob.
  const size_t split = file.size();
  AppendEntryBlob(*second, file);
  const std::string_view bytes = file;

  StartupEntry readFirst;
  StartupEntry readSecond;
  ASSERT_TRUE(ReadEntryBlob(bytes.substr(0, split), &readFirst));
  ASSERT_TRUE(ReadEntryBlob(bytes.substr(split), &readSecond));
  ExpectSameEntry(*first, readFirst);
  ExpectSameEntry(*second, readSecond);
  StartupEntry both;
  // Both blobs as one range are refused: bytes left over after the first entry count as damage.
  EXPECT_FALSE(ReadEntryBlob(bytes, &both));
}

// The blob of `entry` whose name is a known marker, and where that name's count byte lies.
size_t NameCountOffset(const std::string& blob, TextView name) {
  // The count is written as one byte, so the name must be shorter than 128 units. With the count
  // in front, the match starts at the count byte itself; "@@marker@@" gives 0x0A and then 20
  // bytes.
  std::string marker(1, static_cast<char>(name.size()));
  marker.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(char16_t));
  const size_t at = blob.find(marker);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(blob.find(marker, at + 1), std::string::npos) << "the marker must be unique";
  return at;
}

TEST(EntryBlobTest, DamagedBlobsAreRefused) {
  const EntryPtr full = FullEntry();
  const std::string valid = Blob(*full);
  const EntryPtr marked = CreateEntry(EntrySource::HklmRun);
  marked->name = u"@@marker@@";
  const std::string markedBlob = Blob(*marked);
  const size_t countAt = NameCountOffset(markedBlob, marked->name);

  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Covers each proper prefix, from the empty one to the blob short of its last byte. The full
  // size is left out because that blob is valid.
  for (size_t size = 0; size < valid.size(); ++size) {
    cases.push_back({"the first " + std::to_string(size) + " bytes", valid.substr(0, size)});
  }
  cases.push_back({"a byte appended", valid + '\0'});
  cases.push_back({"a whole blob appended", valid + valid});
  std::string pastEnd = markedBlob;
  pastEnd[countAt] = 0x7F;  // 127 units: more than the rest of the blob holds
  cases.push_back({"a text count past the end", pastEnd});
  std::string huge = markedBlob;
  // Nine bytes of seven set bits make 63 bits, and the final 1 sets the last. Adding such a count
  // to a position wraps around, so a bounds check that adds first would let it pass.
  huge.replace(countAt, 1, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 10);  // 2^64 - 1 units
  cases.push_back({"a text count of 2^64 - 1", huge});
  std::string tooLong = markedBlob;
  // Ten continued bytes already carry 70 bits, more than a 64-bit number holds, and an eleventh
  // follows.
  tooLong.replace(countAt, 1, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 11);
  cases.push_back({"a number of eleven bytes", tooLong});
  std::string overlong = markedBlob;
  // 0x8A 0x00 also means 10, the true count, so only the form is wrong. The braces build the
  // string from two characters, which keeps the NUL that a plain literal would lose.
  overlong.replace(countAt, 1, std::string{static_cast<char>(0x80 | marked->name.size()), '\0'});
  cases.push_back({"a number not in its shortest form", overlong});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartupEntry entry;
    EXPECT_FALSE(ReadEntryBlob(c.bytes, &entry));
  }
}

TEST(EntryBlobTest, ANumberTooWideForItsFieldAndAnUnknownSourceAreRefused) {
  // The default entry starts with its id (0) and its source.
  StartupEntry entry;
  const std::string blob = Blob(entry);
  // The edits below replace bytes 0 and 1 by position, so the test stops here if id and source are
  // not one zero byte each.
  ASSERT_EQ(blob[0], '\0');
  ASSERT_EQ(blob[1], '\0');
  std::string wideId = blob;
  // The four 0x80 bytes add nothing but shift 0x10 up by 28 bits: 16 * 2^28 = 2^32, one more than
  // a 32-bit id can hold.
  wideId.replace(0, 1, "\x80\x80\x80\x80\x10", 5);  // 2^32
  EXPECT_FALSE(ReadEntryBlob(wideId, &entry));
  std::string widestId = blob;
  widestId.replace(0, 1, "\xFF\xFF\xFF\xFF\x0F", 5);  // 2^32 - 1 still fits
  EXPECT_TRUE(ReadEntryBlob(widestId, &entry));
  EXPECT_EQ(entry.id, std::numeric_limits<uint32_t>::max());
  std::string unknownSource = blob;
  // Written as a single byte, which is a complete number only while kSourceCount stays below 128.
  unknownSource[1] = static_cast<char>(kSourceCount);
  EXPECT_FALSE(ReadEntryBlob(unknownSource, &entry));
}

// Any byte of a valid blob changed: read or refused, never a crash (the sanitizer build checks
// the reads), and what is read writes back to exactly the bytes it came from.
TEST(EntryBlobTest, EveryByteChangedIsReadBackExactlyOrRefused) {
  const std::string valid = Blob(*FullEntry());
  for (size_t at = 0; at < valid.size(); ++at) {
    // These are the ends of the two byte kinds: 0x00 and 0x7F finish a number, 0x80 and 0xFF
    // continue it, so a change can also shift where later fields begin.
    for (const uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::string bytes = valid;
      bytes[at] = static_cast<char>(value);
      StartupEntry entry;
      if (ReadEntryBlob(bytes, &entry)) {
        // This holds only because the reader refuses overlong numbers: if it took 0x8A 0x00 for
        // 10, writing back would give the shorter 0x0A.
        ASSERT_EQ(Blob(entry), bytes) << "byte " << at << " set to " << int{value};
      }
    }
  }
}

}  // namespace
}  // namespace wisp
