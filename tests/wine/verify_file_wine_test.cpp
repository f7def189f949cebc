// Signature verification against the real WinTrust, on copies of a program signed at test
// time with a throwaway certificate (tests/fixtures/make-signed-fixtures.sh, run by ctest
// before this program; WISP_SIGNED_FIXTURES names the folder). Verification runs on a thread
// of the multithreaded apartment, as on the worker. Wine has no catalogs, so the catalog
// fallback is tested against the fake (tests/worker/verify_file_test.cpp); here an unsigned
// file goes through Wine's real catalog calls and is found in none.
#include <gtest/gtest.h>
#include <windows.h>

#include <wincrypt.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/trust.h"
#include "wine/wine_support.h"
#include "worker/verify_file.h"

namespace wisp::wine {
namespace {

constexpr const char16_t* kSignerName = u"Wisp Test Signer";  // the certificate's CN

// The fixture folder as a Windows path. ctest passes a Unix path, which Wine takes as one on
// the current drive once its separators are turned round.
Text FixtureFolder() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"WISP_SIGNED_FIXTURES", buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  Text folder(Utf16(buffer), length);
  for (char16_t& c : folder)
    if (c == u'/') c = u'\\';
  return folder;
}

std::vector<uint8_t> ReadAll(const Text& path) {
  std::vector<uint8_t> bytes;
  HANDLE file = ::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size = {};
  if (::GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (1 << 20)) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
      read = 0;
    bytes.resize(read);
  }
  ::CloseHandle(file);
  return bytes;
}

// The throwaway certificate in the machine's root store for the lifetime of the object, so
// that Windows trusts the signature. Needs administrator rights; `added()` says whether it is.
class ScopedTrustedRoot {
 public:
  explicit ScopedTrustedRoot(const std::vector<uint8_t>& certificate) {
    store_ = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE,
                             L"Root");
    if (store_ == nullptr || certificate.empty()) return;
    if (!::CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, certificate.data(),
                                            static_cast<DWORD>(certificate.size()),
                                            CERT_STORE_ADD_NEW, &added_))
      added_ = nullptr;
  }
  ~ScopedTrustedRoot() {
    if (added_ != nullptr) ::CertDeleteCertificateFromStore(added_);  // frees the context
    if (store_ != nullptr) ::CertCloseStore(store_, 0);
  }
  ScopedTrustedRoot(const ScopedTrustedRoot&) = delete;
  ScopedTrustedRoot& operator=(const ScopedTrustedRoot&) = delete;
  bool added() const { return added_ != nullptr; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

class VerifyFileWineTest : public testing::Test {
 protected:
  void SetUp() override {
    fixtures_ = FixtureFolder();
    ASSERT_FALSE(fixtures_.empty()) << "WISP_SIGNED_FIXTURES must name the signed fixtures";
    ASSERT_NE(::GetFileAttributesW(Wide(Fixture(u"signed.exe"))), INVALID_FILE_ATTRIBUTES)
        << "no signed.exe in " << ToUtf8(fixtures_);
  }

  Text Fixture(const char16_t* name) const { return fixtures_ + u"\\" + name; }

  // VerifyFile on a thread of the multithreaded apartment, over `context`.
  SignatureCheck Verify(VerificationContext& context, const Text& path) {
    SignatureCheck check;
    RunInMultithreadedApartment([&] { check = VerifyFile(context, path); });
    return check;
  }
  SignatureCheck Verify(const Text& path) { return Verify(*context_, path); }

  ScopedWin32Platform platform_;
  // Destroyed before the platform goes: it releases its catalog contexts through it.
  std::unique_ptr<VerificationContext> context_ = std::make_unique<VerificationContext>();
  Text fixtures_;
};

TEST_F(VerifyFileWineTest, SignedFileGivesItsSignersNameAsPublisher) {
  ScopedTrustedRoot root(ReadAll(Fixture(u"signer.cer")));
  if (!root.added() && !IsWine())
    GTEST_SKIP() << "trusting the throwaway root needs administrator rights";

  const SignatureCheck check = Verify(Fixture(u"signed.exe"));

  EXPECT_EQ(check.trustStatus, TrustStatus::Signed);
  EXPECT_EQ(check.publisher, kSignerName);
}

TEST_F(VerifyFileWineTest, SelfSignedFileIsInvalidWhileItsRootIsUntrusted) {
  if (IsWine())
    GTEST_SKIP() << "Wine accepts a signature from an untrusted self-signed root (result 0); "
                    "Windows gives CERT_E_UNTRUSTEDROOT (0x800B0109)";
  const platform::TrustVerification raw =
      platform::Signatures().VerifyFileSignature(Fixture(u"signed.exe"), {});
  EXPECT_EQ(raw.result, platform::trust_result::kUntrustedRoot);

  const SignatureCheck check = Verify(Fixture(u"signed.exe"));
  EXPECT_EQ(check.trustStatus, TrustStatus::InvalidSignature);
  EXPECT_EQ(check.publisher, u"");
}

TEST_F(VerifyFileWineTest, FileChangedAfterSigningIsInvalid) {
  const platform::TrustVerification raw =
      platform::Signatures().VerifyFileSignature(Fixture(u"tampered.exe"), {});
  EXPECT_EQ(raw.result, platform::trust_result::kBadDigest)
      << std::hex << static_cast<uint32_t>(raw.result);

  const SignatureCheck check = Verify(Fixture(u"tampered.exe"));
  EXPECT_EQ(check.trustStatus, TrustStatus::InvalidSignature);
  EXPECT_EQ(check.publisher, u"");
}

TEST_F(VerifyFileWineTest, UnsignedFileInNoCatalogIsNotSigned) {
  const platform::TrustVerification raw =
      platform::Signatures().VerifyFileSignature(Fixture(u"unsigned.exe"), {});
  EXPECT_EQ(raw.result, platform::trust_result::kNoSignature)
      << std::hex << static_cast<uint32_t>(raw.result);

  const SignatureCheck check = Verify(Fixture(u"unsigned.exe"));
  EXPECT_EQ(check.trustStatus, TrustStatus::NotSigned);
  EXPECT_EQ(check.publisher, u"");
}

TEST_F(VerifyFileWineTest, MissingFileIsUnavailable) {
  const Text missing = Fixture(u"missing.exe");
  // Wine gives the plain code 2 here, Windows 0x80070002: both mean the file is gone.
  const SignatureCheck check = Verify(missing);
  EXPECT_EQ(check.trustStatus, TrustStatus::Unavailable);
  EXPECT_EQ(check.publisher, u"");
}

TEST_F(VerifyFileWineTest, LockedFileIsUnavailable) {
  ScratchTree scratch(u"C:\\wisp-verify-locked");
  const Text copy = scratch.root() + u"\\Locked.exe";
  ASSERT_TRUE(::CopyFileW(Wide(Fixture(u"signed.exe")), Wide(copy), FALSE));
  HANDLE lock = ::CreateFileW(Wide(copy), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);

  const platform::TrustVerification raw = platform::Signatures().VerifyFileSignature(copy, {});
  const SignatureCheck check = Verify(copy);
  ::CloseHandle(lock);

  EXPECT_EQ(check.trustStatus, TrustStatus::Unavailable)
      << "result " << std::hex << static_cast<uint32_t>(raw.result);
  EXPECT_EQ(check.publisher, u"");
}

// A path that leads to a pipe is opened, seen to be no disk file, and closed unread: read, it
// would wait for ever for a server that never writes. A reserved device name is never opened.
TEST_F(VerifyFileWineTest, APipeOrADeviceIsNeverRead) {
  const std::wstring name = L"\\\\.\\pipe\\wisp-verify-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const Text pipe = u"\\\\?\\pipe\\wisp-verify-" + Ascii(std::to_string(GetCurrentProcessId()));

  struct Outcome {
    Text path;
    SignatureCheck check;
    bool done = false;
  };
  std::vector<Outcome> outcomes = {
      {pipe, {}, false}, {u"C:\\windows\\CON", {}, false}, {u"C:/windows/con.exe", {}, false}};
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread verifier([&] {
    RunInMultithreadedApartment([&] {
      for (Outcome& outcome : outcomes) {
        outcome.check = VerifyFile(*context_, outcome.path);
        outcome.done = true;
      }
    });
    SetEvent(finished);
  });
  const bool inTime = WaitForSingleObject(finished, 10000) == WAIT_OBJECT_0;
  CloseHandle(server);  // ends a read that is waiting, should there be one
  verifier.join();
  CloseHandle(finished);
  ASSERT_TRUE(inTime) << "a verification waited on the pipe";
  for (const Outcome& outcome : outcomes) {
    SCOPED_TRACE(ToUtf8(outcome.path));
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.check.fileState, FileState::Missing);
    EXPECT_EQ(outcome.check.trustStatus, TrustStatus::Unavailable);
  }
}

// C:/x and C:\x are one file to the system: verified alike, once.
TEST_F(VerifyFileWineTest, ForwardSlashesNameTheSameFile) {
  Text slashed = Fixture(u"unsigned.exe");
  for (char16_t& c : slashed)
    if (c == u'\\') c = u'/';
  const SignatureCheck check = Verify(slashed);
  EXPECT_EQ(check.trustStatus, TrustStatus::NotSigned);
  EXPECT_EQ(check.fileState, FileState::Present);
  EXPECT_EQ(Verify(Fixture(u"unsigned.exe")).trustStatus, TrustStatus::NotSigned);
  EXPECT_EQ(context_->cache().size(), 1u);
}

TEST_F(VerifyFileWineTest, PathInOtherLetterCaseIsAnsweredFromTheCache) {
  ScratchTree scratch(u"C:\\wisp-verify-cache");
  const Text copy = scratch.root() + u"\\Signed.exe";
  ASSERT_TRUE(::CopyFileW(Wide(Fixture(u"signed.exe")), Wide(copy), FALSE));

  const SignatureCheck first = Verify(copy);
  ASSERT_TRUE(::DeleteFileW(Wide(copy)));
  const SignatureCheck again = Verify(u"c:\\WISP-VERIFY-CACHE\\signed.EXE");

  // The file is gone: only the cache can still answer as before.
  EXPECT_NE(first.trustStatus, TrustStatus::Unavailable);
  EXPECT_EQ(again.trustStatus, first.trustStatus);
  EXPECT_EQ(again.publisher, first.publisher);
  VerificationContext fresh;
  EXPECT_NE(Verify(fresh, copy).trustStatus, first.trustStatus)
      << "a context without the cache has to look at the file, which is gone";
}

}  // namespace
}  // namespace wisp::wine
