// Signature verification against the fake WinTrust and catalog database: how each result is
// judged, the catalog fallback through either context, the context life cycle, and the cache.
// Catalogs exist only here: Wine has none, so the catalog path is tested against the fake.
#include "worker/verify_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake/fake_system.h"
#include "support/fake/fake_trust.h"

namespace wisp {
namespace {

using platform::fake::CatalogHash;
using platform::fake::FakeCatalog;
using platform::fake::FakeSignature;
using platform::fake::FakeTrust;
using platform::fake::TrustCall;
namespace trust_result = platform::trust_result;

constexpr const char16_t* kApp = u"C:\\Program Files\\Contoso\\App.exe";
constexpr const char16_t* kDriverHost = u"C:\\Windows\\System32\\DriverHost.exe";
constexpr const char16_t* kSha256Catalog = u"C:\\Windows\\System32\\CatRoot\\{F750E6C3}\\Sha256.cat";
constexpr const char16_t* kSha1Catalog = u"C:\\Windows\\System32\\CatRoot\\{F750E6C3}\\Sha1.cat";

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Each test gets one VerificationContext, which holds the catalog contexts and the cache for all
// its Verify calls. It is declared after system_, so it is destroyed first and can still release
// its contexts into the fake.
class VerifyFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // Distinct contents: the catalogs list files by the hash of their bytes.
    system_->SetFileContents(kApp, Bytes("MZ contoso app"));
    system_->SetFileContents(kDriverHost, Bytes("MZ driver host"));
  }
  // Runs while context_ is still alive, so the catalog contexts it keeps may be open at this
  // point; only what a single verification opens has to be closed by now.
  void TearDown() override {
    EXPECT_EQ(trust().OpenFileCount(), 0u) << "every file opened for hashing is closed";
    EXPECT_EQ(trust().OpenCatalogCount(), 0u) << "every catalog context is released";
  }

  FakeTrust& trust() { return system_->trust(); }
  uint64_t Calls(TrustCall call) { return trust().CallCount(call); }
  // Members are given as paths but listed by the hash of their bytes at this moment, so a file's
  // contents must be set before its catalog is added. A memberResult of 0 lets the member verify.
  void AddCatalog(const char16_t* path, CatalogHash hash, std::vector<Text> members,
                  int32_t memberResult = 0, Text signer = u"Microsoft Windows") {
    FakeCatalog catalog;
    catalog.path = path;
    catalog.hash = hash;
    catalog.members = std::move(members);
    catalog.memberResult = memberResult;
    catalog.signer = std::move(signer);
    trust().AddCatalog(catalog);
  }
  // Uses the shared context, so a second call for the same path is answered from the cache. A test
  // that needs a new judgement has to use another path.
  SignatureCheck Verify(const Text& path) { return VerifyFile(*context_, path); }

  platform::fake::ScopedFake system_;
  std::unique_ptr<VerificationContext> context_ = std::make_unique<VerificationContext>();
};

// --- How a file's own verification is judged ---

struct OutcomeCase {
  const char* name;
  int32_t result;
  TrustStatus status;
  bool publisherKept;   // the signer survives only a result of 0
  bool catalogLookup;   // only the three "no signature" results go on to the catalogs
};

// The codes fall into four groups: 0 is signed, three mean that there is no signature, a few mean
// that the file could not be reached, and the rest make the signature invalid. The unreachable
// codes are tried as named constants and as plain numbers such as 5 and 32, and both must give
// Unavailable.
const OutcomeCase kOutcomeCases[] = {
    {"Verified", 0, TrustStatus::Signed, true, false},
    {"NoSignature", trust_result::kNoSignature, TrustStatus::NotSigned, false, true},
    {"SubjectFormUnknown", trust_result::kSubjectFormUnknown, TrustStatus::NotSigned, false, true},
    {"ProviderUnknown", trust_result::kProviderUnknown, TrustStatus::NotSigned, false, true},
    {"BadDigest", trust_result::kBadDigest, TrustStatus::InvalidSignature, false, false},
    {"UntrustedRoot", trust_result::kUntrustedRoot, TrustStatus::InvalidSignature, false, false},
    {"Expired", trust_result::kExpired, TrustStatus::InvalidSignature, false, false},
    {"Distrusted", trust_result::kExplicitDistrust, TrustStatus::InvalidSignature, false, false},
    {"FileNotFound", trust_result::kFileNotFound, TrustStatus::Unavailable, false, false},
    {"AccessDenied", trust_result::kAccessDenied, TrustStatus::Unavailable, false, false},
    {"SharingViolation", trust_result::kSharingViolation, TrustStatus::Unavailable, false, false},
    {"PlainAccessDenied", 5, TrustStatus::Unavailable, false, false},
    {"PlainSharingViolation", 32, TrustStatus::Unavailable, false, false},
    {"PlainFileNotFound", 2, TrustStatus::Unavailable, false, false},
    // Only the codes named above mean "unreachable"; any other HRESULT does not.
    {"PathNotFound", static_cast<int32_t>(0x80070003u), TrustStatus::InvalidSignature, false, false},
    {"Failure", static_cast<int32_t>(0x80004005u), TrustStatus::InvalidSignature, false, false},
};

// The test framework builds a new fixture for each row, so each case starts with an empty cache
// and all of them can use kApp.
class VerifyOutcomeTest : public VerifyFileTest,
                          public testing::WithParamInterface<OutcomeCase> {};

TEST_P(VerifyOutcomeTest, JudgesTheFilesOwnVerification) {
  const OutcomeCase& c = GetParam();
  // The signer is set in every row, even for failures, so that an empty publisher proves the name
  // was dropped and not merely absent.
  trust().SetSignature(kApp, FakeSignature{c.result, u"Contoso Ltd"});

  const SignatureCheck check = Verify(kApp);

  EXPECT_EQ(check.trustStatus, c.status);
  EXPECT_EQ(check.publisher, c.publisherKept ? Text(u"Contoso Ltd") : Text());
  EXPECT_EQ(Calls(TrustCall::VerifyFileSignature), 1u);
  EXPECT_EQ(Calls(TrustCall::OpenFileForHashing), 1u) << "opened once; the catalogs hash that";
  // Compared as yes or no because the number depends on how many contexts look: with no catalog
  // added, both do.
  EXPECT_EQ(Calls(TrustCall::EnumCatalogFromHash) > 0, c.catalogLookup);
  EXPECT_EQ(Calls(TrustCall::VerifyCatalogMember), 0u) << "no catalog lists the file";
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Results, VerifyOutcomeTest, testing::ValuesIn(kOutcomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The result code alone decides the status; a missing signer name does not turn a verified file
// into an unsigned one.
TEST_F(VerifyFileTest, VerifiedFileWithoutSignerNameIsSignedWithEmptyPublisher) {
  trust().SetSignature(kApp, FakeSignature{0, u""});
  const SignatureCheck check = Verify(kApp);
  EXPECT_EQ(check.trustStatus, TrustStatus::Signed);
  EXPECT_EQ(check.publisher, u"");
}

// --- Catalogs ---

struct CatalogCase {
  const char* name;
  int32_t ownResult;  // the file's own verification
  CatalogHash hash;   // the kind of catalog that lists the file
};

// Between them the rows cover both kinds of catalog and each of the three results that lead to a
// look-up.
const CatalogCase kCatalogCases[] = {
    {"Sha256NoSignature", trust_result::kNoSignature, CatalogHash::Sha256},
    {"Sha1NoSignature", trust_result::kNoSignature, CatalogHash::Sha1},
    {"Sha256SubjectFormUnknown", trust_result::kSubjectFormUnknown, CatalogHash::Sha256},
    {"Sha1ProviderUnknown", trust_result::kProviderUnknown, CatalogHash::Sha1},
};

class VerifyCatalogTest : public VerifyFileTest,
                          public testing::WithParamInterface<CatalogCase> {};

// The file's own verification finds no signature, so its hash is looked up in the catalogs, and
// the catalog found is then verified with the file as its member. Status and publisher come from
// that second verification.
TEST_P(VerifyCatalogTest, CatalogThatListsTheFileSignsIt) {
  const CatalogCase& c = GetParam();
  const Text catalogPath = c.hash == CatalogHash::Sha256 ? kSha256Catalog : kSha1Catalog;
  AddCatalog(catalogPath.c_str(), c.hash, {kDriverHost}, 0, u"Microsoft Windows");
  // The file's own signer is left empty, so the publisher expected below can only be the
  // catalog's.
  trust().SetSignature(kDriverHost, FakeSignature{c.ownResult, u""});

  const SignatureCheck check = Verify(kDriverHost);

  EXPECT_EQ(check.trustStatus, TrustStatus::Signed);
  EXPECT_EQ(check.publisher, u"Microsoft Windows");
  const auto verified = trust().MemberVerifications();
  ASSERT_EQ(verified.size(), 1u);
  EXPECT_EQ(verified[0].catalogFile, catalogPath);
  EXPECT_EQ(verified[0].memberFile, kDriverHost);
  // Worked out apart from the code under test, from the same bytes and with the catalog's own kind
  // of hash. The tag must be the hex text of exactly that hash.
  const std::vector<uint8_t> hash = FakeTrust::HashOf(Bytes("MZ driver host"), c.hash);
  EXPECT_EQ(verified[0].hash, hash);
  EXPECT_EQ(verified[0].memberTag, HexText(hash.data(), hash.size()));
  // The SHA-256 context is asked first; the default context only when it found nothing. Its
  // hash is of the whole file although the SHA-256 hash read to the end: the file is rewound.
  EXPECT_EQ(Calls(TrustCall::CalcHashFromFileHandle2), 1u);
  EXPECT_EQ(Calls(TrustCall::CalcHashFromFileHandle), c.hash == CatalogHash::Sha1 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VerifyCatalogTest, testing::ValuesIn(kCatalogCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyFileTest, MemberTagIsUpperCaseHexOfTheHash) {
  AddCatalog(kSha256Catalog, CatalogHash::Sha256, {kDriverHost});
  ASSERT_EQ(Verify(kDriverHost).trustStatus, TrustStatus::Signed);
  const auto verified = trust().MemberVerifications();
  ASSERT_EQ(verified.size(), 1u);
  const Text& tag = verified[0].memberTag;
  EXPECT_EQ(tag.size(), 64u) << "two digits per byte of the 32-byte hash";
  // Digits a to f in lower case are not in this set, so a tag written in lower case would fail
  // here.
  EXPECT_EQ(tag.find_first_not_of(u"0123456789ABCDEF"), Text::npos);
}

TEST_F(VerifyFileTest, FirstCatalogFoundDecidesEvenWhenItsMemberDoesNotVerify) {
  AddCatalog(kSha256Catalog, CatalogHash::Sha256, {kDriverHost}, trust_result::kBadDigest);
  // This catalog and the SHA-1 one below would both verify the file. If the search went on after
  // the first catalog's bad digest, the result would be Signed and not InvalidSignature.
  AddCatalog(u"C:\\Windows\\System32\\CatRoot\\{F750E6C3}\\Later.cat", CatalogHash::Sha256,
             {kDriverHost});
  AddCatalog(kSha1Catalog, CatalogHash::Sha1, {kDriverHost});

  const SignatureCheck check = Verify(kDriverHost);

  EXPECT_EQ(check.trustStatus, TrustStatus::InvalidSignature);
  EXPECT_EQ(check.publisher, u"") << "the signer of a failed verification is not shown";
  const auto verified = trust().MemberVerifications();
  ASSERT_EQ(verified.size(), 1u) << "no second catalog and no second context";
  EXPECT_EQ(verified[0].catalogFile, kSha256Catalog);
  EXPECT_EQ(Calls(TrustCall::CalcHashFromFileHandle), 0u);
}

// The result of a member verification is judged like that of the file itself: a sharing violation
// says nothing about the signature, so it gives Unavailable and not InvalidSignature.
TEST_F(VerifyFileTest, CatalogMemberThatIsLockedIsUnavailable) {
  AddCatalog(kSha1Catalog, CatalogHash::Sha1, {kDriverHost}, trust_result::kSharingViolation);
  EXPECT_EQ(Verify(kDriverHost).trustStatus, TrustStatus::Unavailable);
}

TEST_F(VerifyFileTest, FileChangedSinceItsCatalogWasMadeIsNotSigned) {
  AddCatalog(kSha256Catalog, CatalogHash::Sha256, {kDriverHost});
  // Changed after the catalog was added, so the catalog still lists the hash of the old bytes.
  // Neither context finds the new hash, and there is no member to verify.
  system_->SetFileContents(kDriverHost, Bytes("MZ driver host, patched"));

  const SignatureCheck check = Verify(kDriverHost);

  EXPECT_EQ(check.trustStatus, TrustStatus::NotSigned);
  EXPECT_EQ(Calls(TrustCall::EnumCatalogFromHash), 2u) << "both contexts looked";
  EXPECT_EQ(Calls(TrustCall::VerifyCatalogMember), 0u);
}

// Only the open for hashing fails here. The file's own verification still reports no signature,
// and without an open file neither context can compute a hash, so that first result stands.
TEST_F(VerifyFileTest, FileThatCannotBeOpenedForHashingIsNotSigned) {
  AddCatalog(kSha256Catalog, CatalogHash::Sha256, {kDriverHost});
  trust().SetOpenError(kDriverHost, platform::error::kAccessDenied);

  const SignatureCheck check = Verify(kDriverHost);

  EXPECT_EQ(check.trustStatus, TrustStatus::NotSigned);
  EXPECT_EQ(check.publisher, u"");
  EXPECT_EQ(Calls(TrustCall::CalcHashFromFileHandle2), 0u);
  EXPECT_EQ(Calls(TrustCall::CalcHashFromFileHandle), 0u);
}

TEST_F(VerifyFileTest, FailedSha256HashFallsBackToTheDefaultContext) {
  AddCatalog(kSha1Catalog, CatalogHash::Sha1, {kDriverHost});
  trust().SetHashError(kDriverHost, CatalogHash::Sha256, platform::error::kInvalidParameter);

  const SignatureCheck check = Verify(kDriverHost);

  EXPECT_EQ(check.trustStatus, TrustStatus::Signed);
  // The SHA-256 context was there but gave no hash, so the single look-up is the one made through
  // the default context.
  EXPECT_EQ(Calls(TrustCall::EnumCatalogFromHash), 1u) << "no look-up without a hash";
}

// Each look-up tries again to acquire a context that is still missing and keeps one it already
// has. The SHA-256 attempts therefore go 1, 2, 3 over the first three files and stay at 3 for the
// fourth, while the default context is acquired once.
TEST_F(VerifyFileTest, FailingSha256ContextFallsBackAndIsTriedAgainAtTheNextLookup) {
  constexpr const char16_t* kOther = u"C:\\Windows\\System32\\Other.exe";
  constexpr const char16_t* kThird = u"C:\\Windows\\System32\\Third.exe";
  system_->SetFileContents(kOther, Bytes("MZ other"));
  system_->SetFileContents(kThird, Bytes("MZ third"));
  AddCatalog(kSha1Catalog, CatalogHash::Sha1, {kDriverHost});
  // Listed only by SHA-256, so this file can be found only after that context has been acquired.
  AddCatalog(kSha256Catalog, CatalogHash::Sha256, {kThird});
  trust().SetAcquireError(CatalogHash::Sha256, platform::trust_error::kCallNotImplemented);

  const SignatureCheck first = Verify(kDriverHost);
  EXPECT_EQ(first.trustStatus, TrustStatus::Signed) << "found through the default context";
  EXPECT_EQ(Calls(TrustCall::CalcHashFromFileHandle2), 0u) << "no SHA-256 context to hash with";

  EXPECT_EQ(Verify(kOther).trustStatus, TrustStatus::NotSigned);
  EXPECT_EQ(Calls(TrustCall::AcquireSha256Context), 2u) << "tried again while missing";
  EXPECT_EQ(Calls(TrustCall::AcquireDefaultContext), 1u) << "kept once acquired";

  // An error of 0 lets the next acquisition succeed; the VerificationContext itself is not
  // rebuilt.
  trust().SetAcquireError(CatalogHash::Sha256, 0);
  EXPECT_EQ(Verify(kThird).trustStatus, TrustStatus::Signed) << "found through SHA-256";
  EXPECT_EQ(Calls(TrustCall::AcquireSha256Context), 3u);

  system_->SetFileContents(u"C:\\Windows\\System32\\Fourth.exe", Bytes("MZ fourth"));
  // A path not seen before is needed, because a cached one would return before any look-up and
  // prove nothing about the contexts.
  Verify(u"C:\\Windows\\System32\\Fourth.exe");
  EXPECT_EQ(Calls(TrustCall::AcquireSha256Context), 3u) << "both held now";
  EXPECT_EQ(Calls(TrustCall::AcquireDefaultContext), 1u);
}

// With both contexts failing, the look-up ends without computing a hash. The failure is not passed
// on: the file keeps the NotSigned of its own verification.
TEST_F(VerifyFileTest, NoContextAtAllMeansNotSigned) {
  AddCatalog(kSha1Catalog, CatalogHash::Sha1, {kDriverHost});
  trust().SetAcquireError(CatalogHash::Sha256, platform::trust_error::kCallNotImplemented);
  trust().SetAcquireError(CatalogHash::Sha1, platform::error::kAccessDenied);

  EXPECT_EQ(Verify(kDriverHost).trustStatus, TrustStatus::NotSigned);
  EXPECT_EQ(Calls(TrustCall::CalcHashFromFileHandle), 0u);
}

TEST_F(VerifyFileTest, CatalogContextsAreAcquiredAtTheFirstLookupAndReleasedWithTheContext) {
  trust().SetSignature(kApp, FakeSignature{0, u"Contoso Ltd"});
  Verify(kApp);
  EXPECT_EQ(trust().OpenContextCount(), 0u) << "a signed file needs no catalog";

  // This file has no signature and no catalog, so the look-up goes on from the SHA-256 context to
  // the default one and leaves both open.
  Verify(kDriverHost);
  EXPECT_EQ(trust().OpenContextCount(), 2u);
  EXPECT_EQ(Calls(TrustCall::ReleaseContext), 0u) << "kept for the life of the worker";

  // Destroying the VerificationContext is what releases the two catalog contexts; nothing before
  // this has done so.
  context_.reset();
  EXPECT_EQ(trust().OpenContextCount(), 0u);
  EXPECT_EQ(Calls(TrustCall::ReleaseContext), 2u);
}

// --- What the path leads to ---

TEST_F(VerifyFileTest, FileIsVerifiedThroughTheHandleItWasCheckedWith) {
  trust().SetSignature(kApp, FakeSignature{0, u"Contoso Ltd"});
  EXPECT_EQ(Verify(kApp).trustStatus, TrustStatus::Signed);
  EXPECT_EQ(Calls(TrustCall::OpenFileForHashing), 1u);
  EXPECT_EQ(Calls(TrustCall::GetFileType), 1u);
  // The single open supplies the handle for the type check and for the verification. If the
  // verification opened the path a second time, it could reach a different file from the one that
  // was checked.
  EXPECT_EQ(trust().HandleVerificationCount(), 1u);
}

// A refused open does not make the file missing: it stays Present, and the verification runs by
// path without a handle. Its own access-denied result is what gives Unavailable.
TEST_F(VerifyFileTest, FileThatCannotBeOpenedIsLeftToTheVerificationToOpen) {
  trust().SetOpenError(kApp, platform::error::kAccessDenied);
  trust().SetSignature(kApp, FakeSignature{trust_result::kAccessDenied, u""});
  const SignatureCheck check = Verify(kApp);
  EXPECT_EQ(check.trustStatus, TrustStatus::Unavailable);
  EXPECT_EQ(check.fileState, FileState::Present);
  EXPECT_EQ(Calls(TrustCall::VerifyFileSignature), 1u);
  EXPECT_EQ(trust().HandleVerificationCount(), 0u);
}

// A device is never opened; a path that opens as something other than a disk file (a link to
// a pipe or a console) is closed unread. Either reads as a missing file.
TEST_F(VerifyFileTest, DevicesAndPipesAreNeverRead) {
  system_->AddDevice(u"C:\\Links\\pipe.exe", platform::FileType::Pipe);
  system_->AddDevice(u"\\\\?\\pipe\\wisp", platform::FileType::Pipe);
  system_->AddDevice(u"C:\\Links\\console.exe", platform::FileType::Char);
  struct Case {
    const char16_t* path;
    bool opened;  // only a name that is no device's may be opened to see what it is
  } const cases[] = {
      {u"C:\\Windows\\CON", false},       {u"C:/Windows/con.exe", false},
      {u"\\\\.\\pipe\\wisp", false},       {u"C:\\Links\\pipe.exe", true},
      {u"\\\\?\\pipe\\wisp", true},        {u"C:\\Links\\console.exe", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    // Counts add up over calls, so they are cleared to make the expected 0 or 1 apply to this path
    // alone. Each row has a path of its own, so no answer comes from the cache.
    trust().ResetCallCounts();
    const SignatureCheck check = Verify(c.path);
    EXPECT_EQ(check.fileState, FileState::Missing);
    EXPECT_EQ(check.trustStatus, TrustStatus::Unavailable);
    EXPECT_EQ(check.publisher, u"");
    EXPECT_EQ(Calls(TrustCall::OpenFileForHashing), c.opened ? 1u : 0u);
    EXPECT_EQ(Calls(TrustCall::VerifyFileSignature), 0u);
  }
  EXPECT_EQ(trust().DeviceReadCount(), 0u);
  EXPECT_EQ(Verify(u"C:\\Links\\PIPE.EXE").fileState, FileState::Missing) << "cached";
}

// --- The cache ---

TEST_F(VerifyFileTest, PathWithForwardSlashesIsTheSameFile) {
  trust().SetSignature(kApp, FakeSignature{0, u"Contoso Ltd"});
  EXPECT_EQ(Verify(u"C:/Program Files/Contoso/App.exe").trustStatus, TrustStatus::Signed);
  EXPECT_EQ(Verify(kApp).trustStatus, TrustStatus::Signed);
  EXPECT_EQ(Calls(TrustCall::VerifyFileSignature), 1u);
  // Both spellings lead to one entry, so slashes are made alike before the cache is searched.
  EXPECT_EQ(context_->cache().size(), 1u);
}

TEST_F(VerifyFileTest, PathInOtherLetterCaseIsAnsweredFromTheCache) {
  trust().SetSignature(kApp, FakeSignature{0, u"Contoso Ltd"});

  const SignatureCheck first = Verify(kApp);
  const SignatureCheck second = Verify(u"c:\\PROGRAM FILES\\contoso\\APP.EXE");

  EXPECT_EQ(second.trustStatus, TrustStatus::Signed);
  EXPECT_EQ(second.publisher, first.publisher);
  EXPECT_EQ(Calls(TrustCall::VerifyFileSignature), 1u);
  EXPECT_EQ(context_->cache().size(), 1u);
  // Find is given the path in the form in which it is stored; the letter case of the first call
  // does not survive in the key.
  EXPECT_NE(context_->cache().Find(u"c:\\program files\\contoso\\app.exe"), nullptr)
      << "kept under the lower-cased path";
}

// Even an outcome that may pass, such as Unavailable for a locked file, is kept. The first round
// fills the cache with one Unavailable and one NotSigned, and the second must repeat both.
TEST_F(VerifyFileTest, EveryOutcomeIsCachedAndNeverReplaced) {
  struct Step {
    const char16_t* path;
    TrustStatus status;
  };
  trust().SetSignature(kApp, FakeSignature{trust_result::kSharingViolation, u""});
  const Step steps[] = {{kApp, TrustStatus::Unavailable}, {kDriverHost, TrustStatus::NotSigned}};
  for (const Step& step : steps) ASSERT_EQ(Verify(step.path).trustStatus, step.status);

  // The files change; the cached outcomes stay until the worker ends.
  trust().SetSignature(kApp, FakeSignature{0, u"Contoso Ltd"});
  // After these two changes a new verification would find both files signed, so the old statuses
  // can only come from the cache.
  AddCatalog(kSha256Catalog, CatalogHash::Sha256, {kDriverHost});
  trust().ResetCallCounts();
  for (const Step& step : steps) {
    SCOPED_TRACE(ToUtf8(step.path));
    EXPECT_EQ(Verify(step.path).trustStatus, step.status);
  }
  EXPECT_EQ(Calls(TrustCall::VerifyFileSignature), 0u);
  EXPECT_EQ(Calls(TrustCall::OpenFileForHashing), 0u);
}

TEST(SignatureCacheTest, AddKeepsTheFirstEntry) {
  SignatureCache cache;
  cache.Add(u"c:\\a.exe", {TrustStatus::Unavailable, u""});
  // Add returns the entry that the cache holds, which need not be the one passed in. Here Signed
  // is offered for a path already stored as Unavailable, and the returned reference still says
  // Unavailable.
  const SignatureCheck& kept = cache.Add(u"c:\\a.exe", {TrustStatus::Signed, u"Contoso Ltd"});
  EXPECT_EQ(kept.trustStatus, TrustStatus::Unavailable);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.Find(u"c:\\b.exe"), nullptr);
}

}  // namespace
}  // namespace wisp
