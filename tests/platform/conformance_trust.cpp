// WinTrust and the catalog calls as the signature check relies on them, for files that carry
// no signature: the verification results, the catalog contexts, opening a file for hashing,
// the hash sizes and buffer rule, the file position and the catalog look-up. Signed files need
// a certificate made on the Linux side; they are tested in verify_file_wine_test.cpp.
#include <string>
#include <vector>

#include "platform/conformance.h"
#include "platform/trust.h"

namespace wisp::platform::conformance {

namespace {

Trust& TrustOf(const Services& services) { return *services.trust; }

const std::vector<uint8_t> kContents = {'M', 'Z', 'w', 'i', 's', 'p', ' ', 't', 'e', 's', 't'};

bool IsNoSignatureResult(int32_t result) {
  return result == trust_result::kNoSignature || result == trust_result::kSubjectFormUnknown ||
         result == trust_result::kProviderUnknown;
}

// Closes a file opened for hashing when the test leaves, even on a failed assertion.
class HashFileGuard {
 public:
  HashFileGuard(Trust& trust, HashFile file) : trust_(trust), file_(file) {}
  ~HashFileGuard() {
    if (file_) trust_.CloseFile(file_);
  }
  HashFileGuard(const HashFileGuard&) = delete;
  HashFileGuard& operator=(const HashFileGuard&) = delete;

 private:
  Trust& trust_;
  HashFile file_;
};

}  // namespace

TEST_P(TrustConformance, FileWithoutSignatureGivesANoSignatureResult) {
  const std::u16string path = Scratch(u"plain.exe");
  ASSERT_TRUE(backend().MakeFileWithContents(path, kContents));

  const TrustVerification verification = TrustOf(services()).VerifyFileSignature(path, {});

  EXPECT_TRUE(IsNoSignatureResult(verification.result))
      << std::hex << static_cast<uint32_t>(verification.result);
  EXPECT_EQ(verification.signer, u"");
}

TEST_P(TrustConformance, OpenFileIsVerifiedThroughItsHandle) {
  Trust& trust = TrustOf(services());
  const std::u16string path = Scratch(u"opened.exe");
  ASSERT_TRUE(backend().MakeFileWithContents(path, kContents));
  HashFile file;
  ASSERT_EQ(trust.OpenFileForHashing(path, &file), error::kSuccess);
  HashFileGuard guard(trust, file);
  FileType type = FileType::Unknown;
  ASSERT_EQ(trust.GetFileType(file, &type), error::kSuccess);
  EXPECT_EQ(type, FileType::Disk);

  const TrustVerification verification = trust.VerifyFileSignature(path, file);

  EXPECT_TRUE(IsNoSignatureResult(verification.result))
      << std::hex << static_cast<uint32_t>(verification.result);
  EXPECT_EQ(verification.signer, u"");
}

// A device opens like a file; only its type tells it apart, before anything reads it.
TEST_P(TrustConformance, DeviceOpensAsACharacterDevice) {
  Trust& trust = TrustOf(services());
  for (const std::u16string& path : {Scratch(u"NUL"), std::u16string(u"\\\\?\\NUL")}) {
    SCOPED_TRACE(Printable(path));
    HashFile file;
    ASSERT_EQ(trust.OpenFileForHashing(path, &file), error::kSuccess);
    HashFileGuard guard(trust, file);
    FileType type = FileType::Unknown;
    ASSERT_EQ(trust.GetFileType(file, &type), error::kSuccess);
    EXPECT_EQ(type, FileType::Char);
  }
}

// WinVerifyTrust reports a file it cannot open with the plain Win32 code, not an HRESULT
// (measured under Wine).
TEST_P(TrustConformance, MissingFileGivesThePlainFileNotFoundCode) {
  const TrustVerification verification =
      TrustOf(services()).VerifyFileSignature(Scratch(u"missing.exe"), {});
  EXPECT_EQ(verification.result, static_cast<int32_t>(error::kFileNotFound))
      << std::hex << static_cast<uint32_t>(verification.result);
  EXPECT_EQ(verification.signer, u"");
}

TEST_P(TrustConformance, DefaultCatalogContextIsAcquiredAndReleased) {
  Trust& trust = TrustOf(services());
  CatalogAdmin admin;
  ASSERT_EQ(trust.AcquireDefaultContext(&admin), error::kSuccess);
  EXPECT_TRUE(admin);
  trust.ReleaseContext(admin);
}

TEST_P(TrustConformance, Sha256CatalogContextIsAcquiredAndReleased) {
  Trust& trust = TrustOf(services());
  CatalogAdmin admin;
  const uint32_t acquired = trust.AcquireSha256Context(&admin);
  if (backend().IsWine()) {
    EXPECT_EQ(acquired, trust_error::kCallNotImplemented);
    EXPECT_FALSE(admin);
    GTEST_SKIP() << "Wine's CryptCATAdminAcquireContext2 fails with 120 "
                    "(ERROR_CALL_NOT_IMPLEMENTED); the fake models that as an injected failure";
  }
  ASSERT_EQ(acquired, error::kSuccess);
  EXPECT_TRUE(admin);
  trust.ReleaseContext(admin);
}

TEST_P(TrustConformance, OpeningForHashingFailsForMissingFilesAndFolders) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"folder")));
  struct Case {
    std::u16string path;
    uint32_t error;
  };
  const Case cases[] = {{Scratch(u"missing.exe"), error::kFileNotFound},
                        {Scratch(u"absent\\missing.exe"), error::kPathNotFound},
                        {Scratch(u"folder"), error::kAccessDenied}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.path));
    HashFile file;
    EXPECT_EQ(TrustOf(services()).OpenFileForHashing(c.path, &file), c.error);
    EXPECT_FALSE(file);
  }
}

TEST_P(TrustConformance, DefaultHashIsTwentyBytesOfTheContents) {
  Trust& trust = TrustOf(services());
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"one.exe"), kContents));
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"two.exe"), kContents));
  std::vector<uint8_t> other(kContents);
  other.back() ^= 1;
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"other.exe"), other));

  std::vector<std::vector<uint8_t>> hashes;
  for (const char16_t* name : {u"one.exe", u"two.exe", u"other.exe"}) {
    HashFile file;
    ASSERT_EQ(trust.OpenFileForHashing(Scratch(name), &file), error::kSuccess);
    HashFileGuard guard(trust, file);
    uint8_t buffer[kCatalogHashCapacity] = {};
    uint32_t bytes = sizeof buffer;
    ASSERT_EQ(trust.CalcHashFromFileHandle(file, buffer, &bytes), error::kSuccess);
    ASSERT_EQ(bytes, 20u);
    hashes.emplace_back(buffer, buffer + bytes);
  }
  EXPECT_EQ(hashes[0], hashes[1]) << "the same contents hash the same";
  EXPECT_NE(hashes[0], hashes[2]);
}

TEST_P(TrustConformance, SmallHashBufferGivesTheSizeNeeded) {
  Trust& trust = TrustOf(services());
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"one.exe"), kContents));
  HashFile file;
  ASSERT_EQ(trust.OpenFileForHashing(Scratch(u"one.exe"), &file), error::kSuccess);
  HashFileGuard guard(trust, file);
  uint8_t buffer[4] = {};
  uint32_t bytes = sizeof buffer;
  EXPECT_EQ(trust.CalcHashFromFileHandle(file, buffer, &bytes), error::kInsufficientBuffer);
  EXPECT_EQ(bytes, 20u);
}

TEST_P(TrustConformance, HashReadsFromTheFilePositionUntilRewound) {
  Trust& trust = TrustOf(services());
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"one.exe"), kContents));
  HashFile file;
  ASSERT_EQ(trust.OpenFileForHashing(Scratch(u"one.exe"), &file), error::kSuccess);
  HashFileGuard guard(trust, file);
  auto hash = [&] {
    uint8_t buffer[kCatalogHashCapacity] = {};
    uint32_t bytes = sizeof buffer;
    EXPECT_EQ(trust.CalcHashFromFileHandle(file, buffer, &bytes), error::kSuccess);
    return std::vector<uint8_t>(buffer, buffer + bytes);
  };

  const std::vector<uint8_t> first = hash();
  const std::vector<uint8_t> atEnd = hash();
  ASSERT_EQ(trust.RewindFile(file), error::kSuccess);
  const std::vector<uint8_t> rewound = hash();

  EXPECT_NE(atEnd, first) << "the second hash starts where the first stopped";
  EXPECT_EQ(rewound, first);
}

TEST_P(TrustConformance, HashThatNoCatalogListsFindsNoCatalog) {
  Trust& trust = TrustOf(services());
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"one.exe"), kContents));
  CatalogAdmin admin;
  ASSERT_EQ(trust.AcquireDefaultContext(&admin), error::kSuccess);
  HashFile file;
  ASSERT_EQ(trust.OpenFileForHashing(Scratch(u"one.exe"), &file), error::kSuccess);
  HashFileGuard guard(trust, file);
  uint8_t buffer[kCatalogHashCapacity] = {};
  uint32_t bytes = sizeof buffer;
  ASSERT_EQ(trust.CalcHashFromFileHandle(file, buffer, &bytes), error::kSuccess);

  // The code varies (Wine, which has no catalog folder, gives ERROR_FILE_NOT_FOUND); the
  // signature check relies only on the failure.
  CatalogInfo catalog;
  EXPECT_NE(trust.EnumCatalogFromHash(admin, buffer, bytes, &catalog), error::kSuccess);
  EXPECT_FALSE(catalog);
  trust.ReleaseContext(admin);
}

// The catalog choice of WinVerifyTrust with a catalog that does not exist: a failure without a
// signer, whatever the code (Wine has no catalogs to verify a member of a real one).
TEST_P(TrustConformance, MemberOfAMissingCatalogDoesNotVerify) {
  Trust& trust = TrustOf(services());
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"one.exe"), kContents));
  CatalogAdmin admin;
  ASSERT_EQ(trust.AcquireDefaultContext(&admin), error::kSuccess);
  HashFile file;
  ASSERT_EQ(trust.OpenFileForHashing(Scratch(u"one.exe"), &file), error::kSuccess);
  HashFileGuard guard(trust, file);
  uint8_t buffer[kCatalogHashCapacity] = {};
  uint32_t bytes = sizeof buffer;
  ASSERT_EQ(trust.CalcHashFromFileHandle(file, buffer, &bytes), error::kSuccess);

  CatalogMember member;
  member.catalogFile = Scratch(u"none.cat");
  member.memberTag = u"00";
  member.memberFile = Scratch(u"one.exe");
  member.file = file;
  member.hash = buffer;
  member.hashBytes = bytes;
  member.admin = admin;
  const TrustVerification verification = trust.VerifyCatalogMember(member);

  EXPECT_NE(verification.result, 0);
  EXPECT_EQ(verification.signer, u"");
  trust.ReleaseContext(admin);
}

}  // namespace wisp::platform::conformance
