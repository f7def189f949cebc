// The writes and launches the change flows rely on: exact values by counted name and their
// buffer rules, key creation, value deletion and the access a key was opened with; files made,
// written, timed, attributed and deleted through handles, with the system's sharing and
// read-only rules; service start types and deletion; task lookup and deletion; the clipboard's
// text; the shell's starts and the executable's path.
#include <algorithm>
#include <cstring>

#include "platform/clipboard.h"
#include "platform/conformance.h"
#include "platform/file_handles.h"
#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/registry_writes.h"
#include "platform/service_manager.h"
#include "platform/services.h"
#include "platform/task_scheduler.h"
#include "platform/vocabulary.h"
#include "startup/hold_store.h"

namespace wisp::platform::conformance {

namespace {

// Exercises the calls that change the system, checking the exact code each returns and then the
// state it leaves. Tests make their own keys, files, services and tasks through the backend or the
// service under test, change them, and read them back, often through a second service. Handles
// matter to the order of steps: one that is still open affects sharing, delete-on-close and the
// removal of a service, so closes are placed deliberately. Where Wine is known to behave
// differently, a test relaxes or skips just that expectation, mostly after its other checks have
// run.
uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  // Copied rather than read through a cast pointer, because a byte vector promises no alignment
  // for the field. The caller must make sure that four bytes exist at the offset; nothing here
  // checks it.
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// A key below the scratch key, opened (created) for the test and closed at its end.
class ScratchKey {
 public:
  // Creation is checked with EXPECT because a constructor cannot use ASSERT, which returns from
  // the function. A test therefore goes on after a failed creation, and its own first ASSERT on
  // the key stops it.
  ScratchKey(const Services& services, const std::u16string& path, uint32_t access)
      : services_(services) {
    EXPECT_EQ(services_.registryWrites->CreateKey(kCurrentUser, path, access, &key_, nullptr),
              error::kSuccess);
  }
  ~ScratchKey() {
    // A key that was never obtained is not closed, so a failed creation is reported once and not a
    // second time here.
    if (key_) {
      EXPECT_EQ(services_.registry->CloseKey(key_), error::kSuccess);
    }
  }
  // The handle is only lent. The destructor closes it, so a caller must neither close it nor keep
  // it beyond this object's scope.
  RegistryKey get() const { return key_; }

 private:
  // Held by reference and used again in the destructor, so the services must outlive this object.
  const Services& services_;
  RegistryKey key_;
};

// Both rights are needed on one handle: the tests write or delete a value and then query it
// through the same key.
constexpr uint32_t kReadWrite = key_access::kQueryValue | key_access::kSetValue;

// What NtQueryValueKey answers for one value with a buffer of `capacity` bytes.
struct Queried {
  uint32_t status = 0;
  // The size of the whole answer, header included. It can be larger than the buffer, and that is
  // how a caller learns how much to allocate.
  uint32_t resultLength = 0;
  std::vector<uint8_t> buffer;
};
// Makes one query and hands back the status unjudged, since several tests expect a failure. A
// capacity of 0 passes a null pointer. The buffer keeps its full capacity, so callers cut it at
// resultLength before comparing bytes.
Queried Query(RegistryWrites& writes, RegistryKey key, std::u16string_view name,
              uint32_t capacity) {
  Queried result;
  // A filler other than zero keeps bytes that were never written from passing as a zero field.
  result.buffer.assign(capacity, 0xCC);
  result.status = writes.QueryValueKey(key, name, capacity ? result.buffer.data() : nullptr,
                                       capacity, &result.resultLength);
  return result;
}

}  // namespace

// --- RegistryWrites ---

TEST_P(RegistryWritesConformance, CreateKeyMakesMissingParentsAndTellsANewKeyFromAnOldOne) {
  // Neither "New" nor "Deeper" exists yet, so a single call has to make two levels.
  const std::u16string path = backend().ScratchKey() + u"\\New\\Deeper";
  RegistryKey key;
  bool created = false;
  ASSERT_EQ(services().registryWrites->CreateKey(kCurrentUser, path, kReadWrite, &key, &created),
            error::kSuccess);
  EXPECT_TRUE(created);
  EXPECT_EQ(services().registry->CloseKey(key), error::kSuccess);
  // The same path in another case must open the existing key. "created" is still true from the
  // first call, so the false expected below has to be written by this one.
  ASSERT_EQ(services().registryWrites->CreateKey(kCurrentUser, backend().ScratchKey() +
                                                                  u"\\NEW\\deeper",
                                                 kReadWrite, &key, &created),
            error::kSuccess);
  EXPECT_FALSE(created);
  EXPECT_EQ(services().registry->CloseKey(key), error::kSuccess);
}

TEST_P(RegistryWritesConformance, ExactValuesComeBackWithTheirTypeAndBytes) {
  struct Case {
    const char* label;
    std::u16string name;
    uint32_t type;
    std::vector<uint8_t> data;
  };
  // Values must be stored as given: a string without a terminator, a type number outside the usual
  // set and a length of zero must all come back unchanged, not tidied up.
  const std::vector<Case> cases = {
      {"REG_SZ without its NUL", u"Unterminated", reg_type::kString, Utf16Bytes(u"abc", 0)},
      {"REG_EXPAND_SZ", u"Expand", reg_type::kExpandString, Utf16Bytes(u"%WINDIR%\\x.exe")},
      {"REG_BINARY", u"Blob", reg_type::kBinary, {0, 1, 2, 0xFF}},
      {"an unusual type", u"Odd", 0x12345, {9, 8, 7}},
      {"the unnamed value", u"", reg_type::kString, Utf16Bytes(u"default")},
      {"no data", u"Empty", reg_type::kBinary, {}},
  };
  ScratchKey key(services(), backend().ScratchKey(), kReadWrite);
  RegistryWrites& writes = *services().registryWrites;
  for (const Case& value : cases) {
    SCOPED_TRACE(value.label);
    // The data pointer of an empty vector is unspecified, so a value without data is passed as an
    // explicit null with size 0.
    ASSERT_EQ(writes.SetValueKey(key.get(), value.name, value.type,
                                 value.data.empty() ? nullptr : value.data.data(),
                                 static_cast<uint32_t>(value.data.size())),
              nt_status::kSuccess);
    const Queried read = Query(writes, key.get(), value.name, 1024);
    ASSERT_EQ(read.status, nt_status::kSuccess);
    // Holds for a value without data too, where the answer is the header alone. "abc" without its
    // NUL gives the header plus 6 bytes, two for each character.
    ASSERT_EQ(read.resultLength, kPartialInformationHeaderBytes + value.data.size());
    // In the partial-information layout the type is at offset 4 and the data length at offset 8,
    // after a 32-bit title index at offset 0.
    EXPECT_EQ(Le32At(read.buffer, 4), value.type);
    EXPECT_EQ(Le32At(read.buffer, 8), value.data.size());
    // Cut at resultLength because the rest of the 1024 bytes is still filler.
    EXPECT_EQ(std::vector<uint8_t>(read.buffer.begin() + kPartialInformationHeaderBytes,
                                   read.buffer.begin() + read.resultLength),
              value.data);
  }
}

TEST_P(RegistryWritesConformance, AQueryTooSmallForTheDataStillTellsTheSizeNeeded) {
  ScratchKey key(services(), backend().ScratchKey(), kReadWrite);
  RegistryWrites& writes = *services().registryWrites;
  const std::vector<uint8_t> data(100, 0x5A);
  ASSERT_EQ(writes.SetValueKey(key.get(), u"Big", reg_type::kBinary, data.data(), 100),
            nt_status::kSuccess);
  const uint32_t needed = kPartialInformationHeaderBytes + 100;

  // With no room even for the fixed fields the status is kBufferTooSmall, and the needed size is
  // the only thing learned.
  const Queried none = Query(writes, key.get(), u"Big", 0);
  EXPECT_EQ(none.status, nt_status::kBufferTooSmall);
  EXPECT_EQ(none.resultLength, needed);

  // 16 bytes hold the fixed fields but not the 100 bytes of data. That gives kBufferOverflow
  // instead: the type and the full data length are valid, and only the data is cut.
  const Queried header = Query(writes, key.get(), u"Big", 16);
  EXPECT_EQ(header.status, nt_status::kBufferOverflow);
  EXPECT_EQ(header.resultLength, needed);
  EXPECT_EQ(Le32At(header.buffer, 4), reg_type::kBinary);
  EXPECT_EQ(Le32At(header.buffer, 8), 100u);

  // A buffer of exactly the reported size is enough, so a caller can allocate that much and ask
  // again without adding room.
  EXPECT_EQ(Query(writes, key.get(), u"Big", needed).status, nt_status::kSuccess);
}

TEST_P(RegistryWritesConformance, NamesAreFoundIgnoringCaseAndByTheirWholeLength) {
  ScratchKey key(services(), backend().ScratchKey(), kReadWrite);
  RegistryWrites& writes = *services().registryWrites;
  const std::vector<uint8_t> data = {1};
  ASSERT_EQ(writes.SetValueKey(key.get(), u"MyValue", reg_type::kBinary, data.data(), 1),
            nt_status::kSuccess);
  EXPECT_EQ(Query(writes, key.get(), u"MYVALUE", 64).status, nt_status::kSuccess);
  // A counted name is not cut at its end: "MyValu" and "MyValue2" are other names.
  const std::u16string longer = u"MyValue2";
  // The view is six characters of a longer string, followed in memory by "e2" and not by a NUL, so
  // the callee must go by the count.
  EXPECT_EQ(Query(writes, key.get(), std::u16string_view(longer).substr(0, 6), 64).status,
            nt_status::kObjectNameNotFound);
  EXPECT_EQ(Query(writes, key.get(), longer, 64).status, nt_status::kObjectNameNotFound);
}

TEST_P(RegistryWritesConformance, ACountedDeleteTakesOnlyTheNameWithTheNulInside) {
  ScratchKey key(services(), backend().ScratchKey(), kReadWrite);
  RegistryWrites& writes = *services().registryWrites;
  const std::u16string shorter = u"WispName";
  // 15 counts 8 characters of "WispName", the NUL and 6 characters of "Hidden". Without the count
  // the string would equal the shorter name and the test would show nothing.
  const std::u16string longer(u"WispName\0Hidden", 15);
  // Different data under the two names tells which value a query really found: 2 is the longer
  // name's, 1 the shorter one's.
  const uint8_t one = 1, two = 2;
  ASSERT_EQ(writes.SetValueKey(key.get(), shorter, reg_type::kBinary, &one, 1), nt_status::kSuccess);
  ASSERT_EQ(writes.SetValueKey(key.get(), longer, reg_type::kBinary, &two, 1), nt_status::kSuccess);
  const Queried hidden = Query(writes, key.get(), longer, 64);
  ASSERT_EQ(hidden.status, nt_status::kSuccess);
  EXPECT_EQ(hidden.buffer[kPartialInformationHeaderBytes], 2);
  EXPECT_EQ(writes.DeleteValueKey(key.get(), longer), nt_status::kSuccess);
  EXPECT_EQ(Query(writes, key.get(), longer, 64).status, nt_status::kObjectNameNotFound);
  // Had the delete stopped at the NUL, it would have taken this value and left the longer one.
  const Queried kept = Query(writes, key.get(), shorter, 64);
  ASSERT_EQ(kept.status, nt_status::kSuccess);
  EXPECT_EQ(kept.buffer[kPartialInformationHeaderBytes], 1);
  EXPECT_EQ(writes.DeleteValueKey(key.get(), longer), nt_status::kObjectNameNotFound);
}

TEST_P(RegistryWritesConformance, StatusesMapToTheirWin32Codes) {
  struct Case {
    uint32_t status;
    uint32_t code;
  };
  // The two buffer statuses stay distinct after the mapping: a partial answer becomes kMoreData,
  // and an answer with no room at all becomes kInsufficientBuffer.
  for (const Case& c : {Case{nt_status::kSuccess, error::kSuccess},
                        Case{nt_status::kObjectNameNotFound, error::kFileNotFound},
                        Case{nt_status::kAccessDenied, error::kAccessDenied},
                        Case{nt_status::kBufferOverflow, error::kMoreData},
                        Case{nt_status::kBufferTooSmall, error::kInsufficientBuffer},
                        Case{nt_status::kKeyDeleted, error::kKeyDeleted}}) {
    EXPECT_EQ(services().registryWrites->NtStatusToDosError(c.status), c.code) << c.status;
  }
}

TEST_P(RegistryWritesConformance, DeleteValueRemovesOnceThenReportsNotFound) {
  ScratchKey key(services(), backend().ScratchKey(), kReadWrite);
  RegistryWrites& writes = *services().registryWrites;
  const std::vector<uint8_t> data = Utf16Bytes(u"x.exe");
  ASSERT_EQ(writes.SetValue(key.get(), u"Gone", reg_type::kString, data.data(),
                            static_cast<uint32_t>(data.size())),
            error::kSuccess);
  uint8_t read[64];
  // Goes in as the capacity of the buffer and comes back as the size of the data, which the
  // comparison below uses.
  uint32_t bytes = sizeof(read);
  uint32_t type = 0;
  ASSERT_EQ(services().registry->GetValue(key.get(), u"", u"gone", reg_flag::kTypeAny, &type, read,
                                          &bytes),
            error::kSuccess);
  EXPECT_EQ(type, reg_type::kString);
  EXPECT_EQ(std::vector<uint8_t>(read, read + bytes), data);
  // The value was set as "Gone", read as "gone" and is deleted as "GONE", so each of these calls
  // has to ignore case. The second delete then finds nothing.
  EXPECT_EQ(writes.DeleteValue(key.get(), u"GONE"), error::kSuccess);
  EXPECT_EQ(writes.DeleteValue(key.get(), u"Gone"), error::kFileNotFound);
  EXPECT_EQ(Query(writes, key.get(), u"Gone", 64).status, nt_status::kObjectNameNotFound);
}

TEST_P(RegistryWritesConformance, AKeyOpenedForReadingRefusesWrites) {
  // The value is made through the backend, because the key opened below has no right to write it.
  ASSERT_TRUE(backend().SetRegistryValue(kCurrentUser, backend().ScratchKey(), u"Kept",
                                         reg_type::kBinary, {1, 2}));
  RegistryKey key;
  ASSERT_EQ(services().registry->OpenKey(kCurrentUser, backend().ScratchKey(),
                                         key_access::kQueryValue, &key),
            error::kSuccess);
  RegistryWrites& writes = *services().registryWrites;
  const uint8_t data[] = {3};
  // The same refusal appears in two forms: the native call returns an NTSTATUS and the next one a
  // Win32 error. Code that checks results must compare with the constant of the matching family.
  EXPECT_EQ(writes.SetValueKey(key, u"New", reg_type::kBinary, data, 1),
            nt_status::kAccessDenied);
  EXPECT_EQ(writes.SetValue(key, u"New", reg_type::kBinary, data, 1), error::kAccessDenied);
  EXPECT_EQ(writes.DeleteValue(key, u"Kept"), error::kAccessDenied);
  // The refused delete must leave the value in place, and the query right alone is enough to see
  // it.
  EXPECT_EQ(Query(writes, key, u"Kept", 64).status, nt_status::kSuccess);
  EXPECT_EQ(services().registry->CloseKey(key), error::kSuccess);
}

TEST_P(RegistryWritesConformance, AKeyIsDeletedWithItsValuesButNeverWithItsSubkeys) {
  const std::u16string parent = backend().ScratchKey() + u"\\Holder";
  RegistryWrites& writes = *services().registryWrites;
  {
    // Creating the child makes "Holder" as well. The block ends before the deletes so that the
    // child's handle is closed by then; a deleted key with an open handle does not go away
    // completely.
    ScratchKey child(services(), parent + u"\\Child", kReadWrite);
    const uint8_t data[] = {7, 8};
    ASSERT_EQ(writes.SetValueKey(child.get(), u"Value", reg_type::kBinary, data, 2),
              nt_status::kSuccess);
    EXPECT_EQ(writes.FlushKey(child.get()), error::kSuccess);
  }
  // The order is the point: the parent is refused while "Child" exists, and the same call succeeds
  // once the child is gone. A caller must therefore delete from the bottom up.
  EXPECT_EQ(writes.DeleteKey(kCurrentUser, parent), error::kAccessDenied);
  EXPECT_EQ(writes.DeleteKey(kCurrentUser, parent + u"\\CHILD"), error::kSuccess);
  EXPECT_EQ(writes.DeleteKey(kCurrentUser, parent + u"\\Child"), error::kFileNotFound);
  EXPECT_EQ(writes.DeleteKey(kCurrentUser, parent), error::kSuccess);
  RegistryKey gone;
  EXPECT_EQ(services().registry->OpenKey(kCurrentUser, parent, key_access::kQueryValue, &gone),
            error::kFileNotFound);
}

// --- FileHandles ---

namespace {

// File times count units of 100 nanoseconds. The two values differ, so a call that mixed up
// creation and last write would be noticed.
constexpr uint64_t kCreation = 0x01D5000000000000ull;   // 2019
constexpr uint64_t kLastWrite = 0x01D7000000000000ull;  // 2021

// Makes test data that shows misplaced reads. The values run 1, 8, 15 and so on, modulo 256; since
// 7 is odd, a value comes back only after 256 bytes, so a block read from a slightly wrong offset
// does not match.
std::vector<uint8_t> Bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

}  // namespace

TEST_P(FileHandlesConformance, ANewFileIsWrittenTimedAndReadBack) {
  FileHandles& io = *services().fileHandles;
  const std::u16string path = Scratch(u"made.lnk");
  const std::vector<uint8_t> bytes = Bytes(3000);
  FileHandle file;
  ASSERT_EQ(io.OpenFile(path, file_access::kGenericWrite, file_share::kNone,
                        file_disposition::kCreateNew, attribute::kNormal, &file),
            error::kSuccess);
  uint32_t written = 0;
  ASSERT_EQ(io.WriteFile(file, bytes.data(), 1000, &written), error::kSuccess);
  EXPECT_EQ(written, 1000u);
  // Continues where the first write ended, so the file holds 1000 + 2000 = 3000 bytes in order.
  ASSERT_EQ(io.WriteFile(file, bytes.data() + 1000, 2000, &written), error::kSuccess);
  // Set after the last write, because a later write would move the last-write time again. The null
  // leaves the access time alone.
  ASSERT_EQ(io.SetFileTime(file, &kCreation, nullptr, &kLastWrite), error::kSuccess);
  ASSERT_EQ(io.CloseFile(file), error::kSuccess);

  uint32_t attributes = 0;
  ASSERT_EQ(services().files->GetFileAttributes(path, &attributes), error::kSuccess);
  EXPECT_EQ(attributes, attribute::kArchive);  // a new file is marked for backup

  ASSERT_EQ(io.OpenFile(path, file_access::kGenericRead, file_share::kRead,
                        file_disposition::kOpenExisting, attribute::kNormal, &file),
            error::kSuccess);
  uint64_t size = 0;
  ASSERT_EQ(io.GetFileSize(file, &size), error::kSuccess);
  EXPECT_EQ(size, bytes.size());
  std::vector<uint8_t> read(4000);
  uint32_t count = 0;
  // Asking for 4000 of 3000 bytes succeeds with a short count, so a caller must use the count and
  // not the size it asked for.
  ASSERT_EQ(io.ReadFile(file, read.data(), 4000, &count), error::kSuccess);
  read.resize(count);
  EXPECT_EQ(read, bytes);
  // Reaching the end is not an error: the call succeeds, and only a count of 0 tells a reading
  // loop to stop.
  ASSERT_EQ(io.ReadFile(file, read.data(), 10, &count), error::kSuccess);
  EXPECT_EQ(count, 0u);  // at the end
  uint64_t creation = 0, lastWrite = 0;
  ASSERT_EQ(io.GetFileTime(file, &creation, nullptr, &lastWrite), error::kSuccess);
  EXPECT_EQ(lastWrite, kLastWrite);
  if (!backend().IsWine()) {
    EXPECT_EQ(creation, kCreation);  // Wine keeps no creation time
  }
  EXPECT_EQ(io.CloseFile(file), error::kSuccess);
}

TEST_P(FileHandlesConformance, AReadAtAnOffsetGetsTheBytesFromThereAndNoneAtOrPastTheEnd) {
  FileHandles& io = *services().fileHandles;
  const std::vector<uint8_t> bytes = Bytes(1000);
  FileHandle file;
  // One handle both writes and reads here, since with no sharing a second open would be refused.
  ASSERT_EQ(io.OpenFile(Scratch(u"spilled.bin"), file_access::kGenericRead | file_access::kGenericWrite,
                        file_share::kNone, file_disposition::kCreateNew, attribute::kNormal, &file),
            error::kSuccess);
  uint32_t written = 0;
  ASSERT_EQ(io.WriteFile(file, bytes.data(), 1000, &written), error::kSuccess);
  ASSERT_EQ(written, 1000u);
  struct Case {
    const char* label;
    uint64_t offset;
    uint32_t asked;
    uint32_t expected;
  };
  // Out of order, as a reader of spilled records goes back and forth.
  const Case cases[] = {
      {"the middle", 400, 200, 200},
      {"the start", 0, 100, 100},
      {"fewer left than asked", 900, 300, 100},
      {"the last byte", 999, 1, 1},
      {"exactly at the end", 1000, 10, 0},
      {"past the end", 5000, 10, 0},
      {"past 4 GiB (the high half of the offset)", 0x100000000ull + 5, 10, 0},
      {"nothing asked", 10, 0, 0},
  };
  // An offset of 4 GiB + 5 separates the two halves: if the high half were dropped, the read would
  // start at byte 5 and return 10 bytes instead of none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The 16 extra bytes give the check at index "asked" something to read even when 0 bytes are
    // asked, and they catch a write beyond the request.
    std::vector<uint8_t> read(c.asked + 16, 0xEE);
    // An impossible starting count shows that the call writes 0 itself when there is nothing to
    // read.
    uint32_t count = 12345;
    ASSERT_EQ(io.ReadFileAt(file, c.offset, read.data(), c.asked, &count), error::kSuccess);
    ASSERT_EQ(count, c.expected);
    // The offset is limited to the data's length so that the iterator stays valid. For 5000 it
    // becomes the end, and with an expected count of 0 the compared range is empty.
    const auto from = bytes.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(c.offset, 1000));
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + count),
              std::vector<uint8_t>(from, from + count));
    EXPECT_EQ(read[c.asked], 0xEE);  // nothing beyond what was asked
  }
  // A read that got bytes leaves the position just after them.
  uint32_t count = 0;
  std::vector<uint8_t> read(50);
  // 20 bytes from offset 300 leave the position at 320, so the plain read that follows returns
  // bytes 320 to 369. Code that mixes the two kinds of read must allow for this shift.
  ASSERT_EQ(io.ReadFileAt(file, 300, read.data(), 20, &count), error::kSuccess);
  ASSERT_EQ(io.ReadFile(file, read.data(), 50, &count), error::kSuccess);
  ASSERT_EQ(count, 50u);
  EXPECT_EQ(read, std::vector<uint8_t>(bytes.begin() + 320, bytes.begin() + 370));
  EXPECT_EQ(io.CloseFile(file), error::kSuccess);

  // Possible only after the first handle was closed, as that one shared nothing. This handle may
  // write but not read.
  ASSERT_EQ(io.OpenFile(Scratch(u"spilled.bin"), file_access::kGenericWrite, file_share::kNone,
                        file_disposition::kOpenExisting, attribute::kNormal, &file),
            error::kSuccess);
  EXPECT_EQ(io.ReadFileAt(file, 0, read.data(), 10, &count), error::kAccessDenied);
  // The count was 50 after the last read, so a refused read must set it to 0 and not leave the old
  // number.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(io.CloseFile(file), error::kSuccess);
}

TEST_P(FileHandlesConformance, ADeleteOnCloseFileIsThereWhileOpenAndGoesWithItsLastHandle) {
  FileHandles& io = *services().fileHandles;
  FileSystem& files = *services().files;
  const std::u16string path = Scratch(u"spill.tmp");
  constexpr uint32_t kScratchFile = file_flag::kDeleteOnClose | file_flag::kAttributeTemporary;
  // Hides the registry constant of the same name for this test; these are file rights, and the two
  // must not be exchanged.
  constexpr uint32_t kReadWrite = file_access::kGenericRead | file_access::kGenericWrite;
  uint32_t attributes = 0;

  // Alone: gone as soon as it is closed.
  FileHandle file;
  ASSERT_EQ(io.OpenFile(path, kReadWrite, file_share::kNone, file_disposition::kCreateNew,
                        kScratchFile, &file),
            error::kSuccess);
  const uint8_t byte = 7;
  uint32_t written = 0;
  ASSERT_EQ(io.WriteFile(file, &byte, 1, &written), error::kSuccess);
  // Asking for attributes by path works although the open handle shares nothing, because it reads
  // no data.
  ASSERT_EQ(files.GetFileAttributes(path, &attributes), error::kSuccess);
  // Only these two bits are checked, so other bits, such as the temporary mark asked for at
  // creation, may be set or not.
  EXPECT_EQ(attributes & (attribute::kDirectory | attribute::kReadOnly), 0u);
  ASSERT_EQ(io.CloseFile(file), error::kSuccess);
  EXPECT_EQ(files.GetFileAttributes(path, &attributes), error::kFileNotFound);

  // Its own open asks for delete access: a handle that does not share delete refuses it.
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"held.txt"), {1, 2, 3}));
  FileHandle other;
  ASSERT_EQ(io.OpenFile(Scratch(u"held.txt"), file_access::kGenericRead,
                        file_share::kRead | file_share::kWrite, file_disposition::kOpenExisting,
                        attribute::kNormal, &other),
            error::kSuccess);
  EXPECT_EQ(io.OpenFile(Scratch(u"held.txt"), file_access::kGenericRead,
                        file_share::kRead | file_share::kWrite | file_share::kDelete,
                        file_disposition::kOpenExisting, kScratchFile, &file),
            error::kSharingViolation);
  EXPECT_EQ(io.CloseFile(other), error::kSuccess);
  // The refused open must not have put its delete-on-close mark on the file, which has to survive
  // after its only handle is closed.
  EXPECT_EQ(files.GetFileAttributes(Scratch(u"held.txt"), &attributes), error::kSuccess);

  // Beside other handles: every other open must share delete, and the file lasts until the
  // last handle is closed.
  ASSERT_EQ(io.OpenFile(path, kReadWrite, file_share::kRead | file_share::kDelete,
                        file_disposition::kCreateNew, kScratchFile, &file),
            error::kSuccess);
  // The first handle shares reading, so the access asked for is fine. What fails is the other
  // direction: this open does not tolerate the delete access that the first handle already holds.
  EXPECT_EQ(io.OpenFile(path, file_access::kGenericRead, file_share::kRead | file_share::kWrite,
                        file_disposition::kOpenExisting, attribute::kNormal, &other),
            error::kSharingViolation);
  ASSERT_EQ(io.OpenFile(path, file_access::kGenericRead,
                        file_share::kRead | file_share::kWrite | file_share::kDelete,
                        file_disposition::kOpenExisting, attribute::kNormal, &other),
            error::kSuccess);
  // Closing the marked handle decides that the file will go, while "other" still keeps it in
  // existence. That is the state the next open meets.
  ASSERT_EQ(io.CloseFile(file), error::kSuccess);
  FileHandle late;
  // Kept in a variable and judged at the end, because the two systems answer differently and the
  // cleanup below has to run in both cases.
  const uint32_t lateOpen =
      io.OpenFile(path, file_access::kGenericRead,
                  file_share::kRead | file_share::kWrite | file_share::kDelete,
                  file_disposition::kOpenExisting, attribute::kNormal, &late);
  // A successful open adds one more handle, which would keep the file alive and break the check
  // that it goes with "other".
  if (lateOpen == error::kSuccess) {
    EXPECT_EQ(io.CloseFile(late), error::kSuccess);
  }
  ASSERT_EQ(io.CloseFile(other), error::kSuccess);
  EXPECT_EQ(files.GetFileAttributes(path, &attributes), error::kFileNotFound);
  // The skip comes after the closes and the check that the file is gone, so Wine is excused only
  // from the last expectation.
  if (backend().IsWine() && lateOpen == error::kSuccess) {
    GTEST_SKIP() << "Wine opens a file whose delete-on-close handle is closed while others are "
                    "open; Windows refuses it as delete-pending with ERROR_ACCESS_DENIED";
  }
  EXPECT_EQ(lateOpen, error::kAccessDenied);  // a file about to go opens no more
}

TEST_P(FileHandlesConformance, AMovedFileKeepsItsBytesAttributesAndTimesAndNeverReplaces) {
  FileHandles& io = *services().fileHandles;
  const std::vector<uint8_t> bytes = Bytes(700);
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"script.cmd"), bytes));
  ASSERT_TRUE(backend().SetFileTimes(Scratch(u"script.cmd"), kCreation, kLastWrite));
  ASSERT_EQ(io.SetFileAttributes(Scratch(u"script.cmd"), attribute::kReadOnly | attribute::kArchive),
            error::kSuccess);
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"Delayed")));
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"Delayed\\taken.cmd"), {9}));

  // The existing target is spelled in another case and must still count as the same name.
  EXPECT_EQ(io.MoveFile(Scratch(u"script.cmd"), Scratch(u"Delayed\\TAKEN.cmd")),
            error::kAlreadyExists);
  EXPECT_EQ(io.MoveFile(Scratch(u"script.cmd"), Scratch(u"Missing\\script.cmd")),
            error::kPathNotFound);
  EXPECT_EQ(io.MoveFile(Scratch(u"nothing.cmd"), Scratch(u"Delayed\\nothing.cmd")),
            error::kFileNotFound);
  // Succeeds only if the three refused moves left the source where it was. The source is read-only
  // at this point, which does not hinder a move.
  ASSERT_EQ(io.MoveFile(Scratch(u"script.cmd"), Scratch(u"Delayed\\script.cmd")), error::kSuccess);

  uint32_t attributes = 0;
  EXPECT_EQ(services().files->GetFileAttributes(Scratch(u"script.cmd"), &attributes),
            error::kFileNotFound);
  ASSERT_EQ(services().files->GetFileAttributes(Scratch(u"Delayed\\script.cmd"), &attributes),
            error::kSuccess);
  EXPECT_EQ(attributes, attribute::kReadOnly | attribute::kArchive);
  std::vector<uint8_t> read;
  ASSERT_EQ(services().files->ReadFileBytes(Scratch(u"Delayed\\script.cmd"), 4096, &read),
            error::kSuccess);
  EXPECT_EQ(read, bytes);
  FileHandle file;
  ASSERT_EQ(io.OpenFile(Scratch(u"Delayed\\script.cmd"), file_access::kGenericRead,
                        file_share::kRead, file_disposition::kOpenExisting, attribute::kNormal,
                        &file),
            error::kSuccess);
  uint64_t lastWrite = 0;
  // Times that are not wanted are passed as null.
  EXPECT_EQ(io.GetFileTime(file, nullptr, nullptr, &lastWrite), error::kSuccess);
  EXPECT_EQ(lastWrite, kLastWrite);
  EXPECT_EQ(io.CloseFile(file), error::kSuccess);
  EXPECT_EQ(io.SetFileAttributes(Scratch(u"Delayed\\script.cmd"), attribute::kNormal),
            error::kSuccess);  // so that the scratch folder can go
}

TEST_P(FileHandlesConformance, OpensFailWithTheSystemsCodes) {
  FileHandles& io = *services().fileHandles;
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"there.txt"), {1, 2, 3}));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"locked.txt"), attribute::kReadOnly));
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"folder")));
  struct Case {
    const char* label;
    std::u16string path;
    uint32_t access;
    uint32_t disposition;
    uint32_t expected;
    const char* wineOpens = nullptr;  // why Wine may open it all the same, or null
  };
  // The first row spells the existing file's name in another case, so create-new must notice it
  // all the same. The two missing paths show the difference between a missing file and a missing
  // folder.
  const std::vector<Case> cases = {
      {"create-new of an existing file", Scratch(u"THERE.txt"), file_access::kGenericWrite,
       file_disposition::kCreateNew, error::kFileExists},
      {"open of a missing file", Scratch(u"missing.txt"), file_access::kGenericRead,
       file_disposition::kOpenExisting, error::kFileNotFound},
      {"a missing folder", Scratch(u"nowhere\\x.txt"), file_access::kGenericWrite,
       file_disposition::kCreateNew, error::kPathNotFound},
      {"writing a read-only file", Scratch(u"locked.txt"), file_access::kGenericWrite,
       file_disposition::kOpenExisting, error::kAccessDenied,
       "Wine keeps the read-only bit as Unix permissions, which bind no root user"},
      {"a folder", Scratch(u"folder"), file_access::kGenericRead,
       file_disposition::kOpenExisting, error::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared inside the loop so that each row starts with an empty handle; the check that a
    // refused open yields none would otherwise see an earlier row's value.
    FileHandle file;
    const uint32_t opened = io.OpenFile(c.path, c.access, file_share::kRead, c.disposition,
                                        attribute::kNormal, &file);
    // Only a row that gives a reason is excused, and only on Wine. The handle is then real and
    // must be closed before going on to the next row.
    if (backend().IsWine() && c.wineOpens != nullptr && opened == error::kSuccess) {
      EXPECT_EQ(io.CloseFile(file), error::kSuccess) << c.wineOpens;
      continue;
    }
    EXPECT_EQ(opened, c.expected);
    EXPECT_FALSE(file);
  }
}

TEST_P(FileHandlesConformance, SharingDecidesWhatASecondOpenAndADeleteMayDo) {
  FileHandles& io = *services().fileHandles;
  const std::u16string path = Scratch(u"shared.txt");
  ASSERT_TRUE(backend().MakeFileWithContents(path, {1, 2, 3}));
  FileHandle reader;
  // This handle reads and shares only reading; the results below follow from those two settings.
  ASSERT_EQ(io.OpenFile(path, file_access::kGenericRead, file_share::kRead,
                        file_disposition::kOpenExisting, attribute::kNormal, &reader),
            error::kSuccess);
  FileHandle second;
  // Both directions agree: the reader allows others to read, and this open allows reading, which
  // is what the reader does. Sharing writes as well does no harm.
  EXPECT_EQ(io.OpenFile(path, file_access::kGenericRead, file_share::kRead | file_share::kWrite,
                        file_disposition::kOpenExisting, attribute::kNormal, &second),
            error::kSuccess);
  EXPECT_EQ(io.CloseFile(second), error::kSuccess);
  // Refused because the reader does not share writing, although the file itself is writable.
  EXPECT_EQ(io.OpenFile(path, file_access::kGenericWrite, file_share::kRead,
                        file_disposition::kOpenExisting, attribute::kNormal, &second),
            error::kSharingViolation);
  // A delete needs every open handle to share deletion, and the reader does not. The same call
  // succeeds at the end, once the reader is closed.
  EXPECT_EQ(io.DeleteFile(path), error::kSharingViolation);
  uint32_t written = 0;
  const uint8_t byte = 9;
  // The handle's own access decides here and not sharing, so the code is kAccessDenied and not
  // kSharingViolation.
  EXPECT_EQ(io.WriteFile(reader, &byte, 1, &written), error::kAccessDenied);
  EXPECT_EQ(io.CloseFile(reader), error::kSuccess);
  EXPECT_EQ(io.DeleteFile(path), error::kSuccess);
}

TEST_P(FileHandlesConformance, AReadOnlyFileIsDeletedOnlyOnceTheBitIsCleared) {
  FileHandles& io = *services().fileHandles;
  const std::u16string path = Scratch(u"keep.lnk");
  ASSERT_TRUE(backend().MakeFile(path, attribute::kReadOnly | attribute::kArchive));
  // Not a sharing matter, as no handle is open: the read-only bit alone gives kAccessDenied, so
  // the caller has to clear it before deleting.
  EXPECT_EQ(io.DeleteFile(path), error::kAccessDenied);
  ASSERT_EQ(io.SetFileAttributes(path, attribute::kArchive), error::kSuccess);
  EXPECT_EQ(io.DeleteFile(path), error::kSuccess);
  EXPECT_EQ(io.DeleteFile(path), error::kFileNotFound);
  EXPECT_EQ(io.SetFileAttributes(path, attribute::kArchive), error::kFileNotFound);
  // A missing folder gives a different code from a missing file, so a caller that treats "already
  // gone" as success has to consider both.
  EXPECT_EQ(io.DeleteFile(Scratch(u"nowhere\\x")), error::kPathNotFound);
}

TEST_P(FileHandlesConformance, AttributesAreSetAsGivenAndNoneReadsAsNormal) {
  FileHandles& io = *services().fileHandles;
  const std::u16string path = Scratch(u"marked.txt");
  ASSERT_TRUE(backend().MakeFile(path, attribute::kArchive));
  uint32_t attributes = 0;
  ASSERT_EQ(io.SetFileAttributes(path, attribute::kReadOnly | attribute::kArchive),
            error::kSuccess);
  ASSERT_EQ(services().files->GetFileAttributes(path, &attributes), error::kSuccess);
  EXPECT_EQ(attributes, attribute::kReadOnly | attribute::kArchive);
  // NORMAL stands for "no other attribute" and is given alone; it clears the read-only and archive
  // bits set above.
  ASSERT_EQ(io.SetFileAttributes(path, attribute::kNormal), error::kSuccess);
  ASSERT_EQ(services().files->GetFileAttributes(path, &attributes), error::kSuccess);
  // Wine reports a file without attributes as an archive; Windows as NORMAL.
  EXPECT_EQ(attributes, backend().IsWine() ? attribute::kArchive : attribute::kNormal);
}

// --- ServiceChanges ---

namespace {

constexpr const char16_t* kChangedName = u"WispConformanceChanged";

// The manager, and one service opened with `access`, closed at the end of the test.
class OpenService {
 public:
  // The manager must open, but the service's result is only recorded, so the test can ASSERT on it
  // and stop; a constructor could not.
  OpenService(ServiceManager& scm, const std::u16string& name, uint32_t access) : scm_(scm) {
    EXPECT_EQ(scm_.OpenManager(service_access::kManagerConnect, &manager_), error::kSuccess);
    open_ = scm_.OpenNamedService(manager_, name, access, &service_);
  }
  // The service handle is closed before the manager handle it was opened from.
  ~OpenService() {
    Close();
    if (manager_) {
      EXPECT_EQ(scm_.CloseServiceHandle(manager_), error::kSuccess);
    }
  }
  // May be called early and again by the destructor: clearing the handle makes the second call do
  // nothing. The manager stays open, so a test can still look the service up afterwards.
  void Close() {
    if (service_) {
      EXPECT_EQ(scm_.CloseServiceHandle(service_), error::kSuccess);
    }
    service_ = {};
  }
  uint32_t openResult() const { return open_; }
  ServiceHandle manager() const { return manager_; }
  ServiceHandle get() const { return service_; }

 private:
  // Used again when the handles are closed, so the service manager must outlive this object.
  ServiceManager& scm_;
  ServiceHandle manager_;
  ServiceHandle service_;
  uint32_t open_ = 0;
};

// The service these cases change: automatic, its own process.
bool MakeChangedService(Backend& backend) {
  return backend.MakeService(kChangedName, u"Wisp Conformance Changed", service_type::kOwnProcess,
                             service_start::kAuto, u"C:\\windows\\system32\\notepad.exe");
}

// Needs a handle with kQueryConfig. A failed query is reported, but the function still returns the
// start type of the default config, so that value means nothing then.
uint32_t StartTypeOf(ServiceManager& scm, ServiceHandle service) {
  ServiceConfig config;
  uint32_t needed = 0;
  EXPECT_EQ(scm.QueryConfig(service, 8192, &needed, &config), error::kSuccess);
  return config.startType;
}

}  // namespace

TEST_P(ServiceChangesConformance, TheStartTypeSwitchesBetweenDisabledAndAutomatic) {
  ASSERT_TRUE(MakeChangedService(backend()));
  ServiceManager& scm = *services().serviceManager;
  // The name is given in lower case although the service was made with capitals, so the lookup
  // must ignore case.
  OpenService service(scm, u"wispconformancechanged",
                      service_access::kQueryConfig | service_access::kChangeConfig);
  ASSERT_EQ(service.openResult(), error::kSuccess);
  // The service starts out automatic, so disabling comes first; in the other order the first
  // change would prove nothing.
  ASSERT_EQ(scm.ChangeStartType(service.get(), service_start::kDisabled), error::kSuccess);
  EXPECT_EQ(StartTypeOf(scm, service.get()), service_start::kDisabled);
  ASSERT_EQ(scm.ChangeStartType(service.get(), service_start::kAuto), error::kSuccess);
  EXPECT_EQ(StartTypeOf(scm, service.get()), service_start::kAuto);
}

TEST_P(ServiceChangesConformance, DelayedAutomaticStartIsSetAndCleared) {
  ASSERT_TRUE(MakeChangedService(backend()));
  ServiceManager& scm = *services().serviceManager;
  OpenService service(scm, kChangedName,
                      service_access::kQueryConfig | service_access::kChangeConfig);
  ASSERT_EQ(service.openResult(), error::kSuccess);
  // The result is kept so that an unsupported information level on Wine can be told from a real
  // failure before anything is asserted.
  const uint32_t set = scm.SetDelayedAutoStart(service.get(), true);
  if (backend().IsWine() && set == service_error::kInvalidLevel)
    GTEST_SKIP() << "Wine has no delayed automatic start (ChangeServiceConfig2W gives 124)";
  ASSERT_EQ(set, error::kSuccess);
  uint32_t delayed = 0;
  ASSERT_EQ(scm.QueryDelayedAutoStart(service.get(), &delayed), error::kSuccess);
  EXPECT_EQ(delayed, 1u);
  // Clearing follows a confirmed 1, so the 0 read afterwards is the effect of this call and not
  // the initial state.
  ASSERT_EQ(scm.SetDelayedAutoStart(service.get(), false), error::kSuccess);
  ASSERT_EQ(scm.QueryDelayedAutoStart(service.get(), &delayed), error::kSuccess);
  EXPECT_EQ(delayed, 0u);
}

TEST_P(ServiceChangesConformance, ChangesNeedTheAccessTheyName) {
  ASSERT_TRUE(MakeChangedService(backend()));
  ServiceManager& scm = *services().serviceManager;
  // Opened with the right to query only. The open itself succeeds, and the refusals come later, at
  // each call that needs more.
  OpenService service(scm, kChangedName, service_access::kQueryConfig);
  ASSERT_EQ(service.openResult(), error::kSuccess);
  EXPECT_EQ(scm.ChangeStartType(service.get(), service_start::kDisabled), error::kAccessDenied);
  EXPECT_EQ(scm.DeleteService(service.get()), error::kAccessDenied);
  // Shows that neither refused call took effect: the service still exists and still starts
  // automatically.
  EXPECT_EQ(StartTypeOf(scm, service.get()), service_start::kAuto);
}

TEST_P(ServiceChangesConformance, ADeletedServiceGoesWithItsLastHandle) {
  ASSERT_TRUE(MakeChangedService(backend()));
  ServiceManager& scm = *services().serviceManager;
  OpenService service(scm, kChangedName, service_access::kDelete);
  ASSERT_EQ(service.openResult(), error::kSuccess);
  ASSERT_EQ(scm.DeleteService(service.get()), error::kSuccess);
  // A successful delete only marks the service while a handle is open, so repeating it reports the
  // mark and not a missing service.
  EXPECT_EQ(scm.DeleteService(service.get()), service_error::kServiceMarkedForDelete);
  // This is the last service handle, and closing it lets the service go. The manager handle stays
  // open for the lookup below.
  service.Close();
  ServiceHandle again;
  EXPECT_EQ(scm.OpenNamedService(service.manager(), kChangedName, service_access::kQueryConfig,
                                 &again),
            service_error::kServiceDoesNotExist);
}

// --- TaskChanges ---

TEST_P(TaskChangesConformance, AMissingTaskIsNotFoundNorDeleted) {
  std::unique_ptr<TaskService> service;
  ASSERT_EQ(services().taskScheduler->CreateService(&service), hresult::kOk);
  ASSERT_EQ(service->Connect(), hresult::kOk);
  std::unique_ptr<TaskFolder> root;
  ASSERT_EQ(service->GetFolder(u"\\", &root), hresult::kOk);
  std::unique_ptr<RegisteredTask> task;
  // The lookup takes a path that starts at the root, while DeleteTask takes a name relative to its
  // folder. Both report a missing task with the same code.
  EXPECT_EQ(root->GetTask(u"\\WispConformanceNoSuchTask", &task), hresult::kFileNotFound);
  EXPECT_EQ(task, nullptr);
  EXPECT_EQ(root->DeleteTask(u"WispConformanceNoSuchTask", 0), hresult::kFileNotFound);
}

TEST_P(TaskChangesConformance, ATaskIsFoundByItsPathSwitchedAndDeleted) {
  ASSERT_TRUE(backend().MakeTask(u"WispConformanceTask", u"C:\\windows\\system32\\notepad.exe"));
  std::unique_ptr<TaskService> service;
  ASSERT_EQ(services().taskScheduler->CreateService(&service), hresult::kOk);
  ASSERT_EQ(service->Connect(), hresult::kOk);
  std::unique_ptr<TaskFolder> root;
  ASSERT_EQ(service->GetFolder(u"\\", &root), hresult::kOk);
  std::unique_ptr<RegisteredTask> task;
  ASSERT_EQ(root->GetTask(u"\\WispConformanceTask", &task), hresult::kOk);
  ASSERT_NE(task, nullptr);
  std::u16string path;
  ASSERT_EQ(task->GetPath(&path), hresult::kOk);
  EXPECT_TRUE(SameIgnoringAsciiCase(path, u"\\WispConformanceTask")) << Printable(path);
  ASSERT_EQ(task->SetEnabled(false), hresult::kOk);
  // The state is read through a second object fetched after the change, so the answer does not
  // come from the object that made it. The name without the leading backslash finds the same task.
  std::unique_ptr<RegisteredTask> again;
  ASSERT_EQ(root->GetTask(u"WispConformanceTask", &again), hresult::kOk);
  bool enabled = true;
  ASSERT_EQ(again->GetEnabled(&enabled), hresult::kOk);
  if (!backend().IsWine()) {
    EXPECT_FALSE(enabled);  // Wine's put_Enabled changes nothing
  }
  // Both objects are released before the deletion, and "task" is then empty for the lookup that
  // must fail.
  task.reset();
  again.reset();
  EXPECT_EQ(root->DeleteTask(u"WispConformanceTask", 0), hresult::kOk);
  EXPECT_EQ(root->GetTask(u"\\WispConformanceTask", &task), hresult::kFileNotFound);
}

// --- Clipboard ---

TEST_P(ClipboardConformance, TextIsPutThereWholeAndReadBack) {
  Clipboard& clipboard = *services().clipboard;
  const WindowHandle owner = backend().MakeMessageWindow();
  // Emptying the clipboard makes the window given here its owner. Without an owner window, setting
  // data after emptying fails.
  ASSERT_EQ(clipboard.OpenClipboard(owner.value), error::kSuccess);
  ASSERT_EQ(clipboard.EmptyClipboard(), error::kSuccess);
  // Quotes, backslashes, line breaks and characters outside ASCII must all come back unchanged.
  const std::u16string text = u"\"C:\\a b\\x.exe\" -q\r\nC:\\y.exe\r\n\u00e9\u4e2d";
  ASSERT_EQ(clipboard.SetUnicodeText(text), error::kSuccess);
  ASSERT_EQ(clipboard.CloseClipboard(), error::kSuccess);

  // Reading needs no owner, so no window is given.
  ASSERT_EQ(clipboard.OpenClipboard(0), error::kSuccess);
  std::u16string read;
  // EXPECT and not ASSERT, so that a failed read still reaches CloseClipboard; a clipboard left
  // open would block other programs.
  EXPECT_EQ(clipboard.GetUnicodeText(&read), error::kSuccess);
  EXPECT_EQ(read, text);
  EXPECT_EQ(clipboard.CloseClipboard(), error::kSuccess);
}

TEST_P(ClipboardConformance, NothingIsPutThereWithoutOpeningIt) {
  Clipboard& clipboard = *services().clipboard;
  EXPECT_EQ(clipboard.CloseClipboard(), error::kClipboardNotOpen);
  EXPECT_EQ(clipboard.EmptyClipboard(), error::kClipboardNotOpen);
}

// --- Processes ---

TEST_P(ProcessesConformance, TheExecutablesPathIsAFullPathAndACutOneSaysSo) {
  Processes& processes = *services().processes;
  std::vector<char16_t> buffer(32768, u'\0');
  const uint32_t length = processes.GetModuleFileName(buffer.data(), 32768);
  ASSERT_GT(length, 3u);
  // A length equal to the capacity would mean a cut path, so only a smaller one proves the path
  // complete.
  ASSERT_LT(length, 32768u);
  const std::u16string path(buffer.data(), length);
  EXPECT_EQ(path[1], u':');
  EXPECT_TRUE(EndsWithIgnoringAsciiCase(path, u".exe")) << Printable(path);
  // Four characters cannot hold a full path. The call then returns the capacity, 4, of which only
  // the first three characters, such as "C:\", are compared.
  std::vector<char16_t> small(4, u'x');
  EXPECT_EQ(processes.GetModuleFileName(small.data(), 4), 4u);
  EXPECT_EQ(std::u16string(small.data(), 3), path.substr(0, 3));
  // Windows ends a cut path with a NUL; Wine copies four characters and no NUL. Callers look
  // at the length only.
  if (!backend().IsWine()) {
    EXPECT_EQ(small[3], u'\0');
  }
}

TEST_P(ProcessesConformance, TheUsersSidIsInItsStringForm) {
  std::u16string sid;
  ASSERT_EQ(services().processes->GetCurrentUserSid(&sid), error::kSuccess);
  EXPECT_EQ(sid.substr(0, 4), u"S-1-");
  EXPECT_TRUE(IsSidText(sid)) << ToUtf8(sid);
  // A second call must give the same text, so the SID can be compared between calls.
  std::u16string again;
  ASSERT_EQ(services().processes->GetCurrentUserSid(&again), error::kSuccess);
  EXPECT_EQ(again, sid);
}

TEST_P(ProcessesConformance, AMissingFileDoesNotStart) {
  Processes& processes = *services().processes;
  ShellExecuteRequest request;
  // A failure must come back as a code without a dialog, which would stop an unattended run.
  request.mask = shell_execute::kMaskNoAsync | shell_execute::kMaskFlagNoUi;
  request.verb = u"open";
  request.file = Scratch(u"no-such-program.exe");
  EXPECT_EQ(processes.ShellExecuteEx(request), error::kFileNotFound);
  // The older call has no separate error code: a value of 32 or less is the failure itself, and 2
  // means the file was not found.
  EXPECT_EQ(processes.ShellExecute(0, u"open", Scratch(u"no-such-program.exe"), u"", u"",
                                   shell_execute::kShowNormal),
            2);  // SE_ERR_FNF
}

}  // namespace wisp::platform::conformance
