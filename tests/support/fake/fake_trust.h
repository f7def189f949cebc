// WinTrust and the catalog database of the in-memory fake: embedded-signature results per
// path, catalogs that list the hashes of files, context and file failures that tests inject,
// and counters of every call. Files are those of the fake file system, read through its
// FileSystem (so those reads count there too); paths compare ignoring case. Thread-safe.
//
// What it models: a verification of a file answers its configured result and signer, else
// TRUST_E_NOSIGNATURE for an existing file and, as Wine's WinVerifyTrust does, the file
// system's plain Win32 code (not an HRESULT) for a missing or unreadable one. Hashing reads the file from its position to the end and leaves
// the position there, so a second hash without a rewind is that of no bytes; the SHA-256
// context gives 32 bytes, the default context 20. A catalog lists the hashes of its members'
// contents as they were when it was added. Member verification checks every field the caller
// fills (live context and file, the catalog's path, the member tag as the upper-case hex of the
// hash, a hash the catalog lists for that context) and answers TRUST_E_NOSIGNATURE when one is
// wrong, else the catalog's result and signer. Files open as the file system says (GetFileType):
// a device or pipe opens, but reading it (a verification or a hash through it, or a
// verification of its path) would wait on a real system, so each such read is counted and
// fails at once.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/trust.h"
#include "platform/vocabulary.h"

namespace wisp::platform::fake {

// The hash a catalog context computes.
enum class CatalogHash : uint8_t { Sha1, Sha256 };

// A file's own signature as WinVerifyTrust judges it.
struct FakeSignature {
  int32_t result = 0;
  std::u16string signer;  // empty: the state names no signer
};

// A signed catalog in the system's catalog database.
struct FakeCatalog {
  std::u16string path;                  // the .cat file, as CryptCATCatalogInfoFromContext gives it
  CatalogHash hash = CatalogHash::Sha256;
  std::vector<std::u16string> members;  // files whose current contents it lists
  int32_t memberResult = 0;             // what verifying a member gives
  std::u16string signer;
};

// What one VerifyCatalogMember call was given.
struct MemberVerification {
  std::u16string catalogFile;
  std::u16string memberTag;
  std::u16string memberFile;
  std::vector<uint8_t> hash;
};

enum class TrustCall : uint8_t {
  VerifyFileSignature,
  VerifyCatalogMember,
  GetFileType,
  AcquireSha256Context,
  AcquireDefaultContext,
  ReleaseContext,
  OpenFileForHashing,
  RewindFile,
  CloseFile,
  CalcHashFromFileHandle2,
  CalcHashFromFileHandle,
  EnumCatalogFromHash,
  CatalogInfoFromContext,
  ReleaseCatalogContext,
  Count
};

class FakeTrust final : public Trust {
 public:
  explicit FakeTrust(FileSystem& files);

  // --- Set-up ---
  void SetSignature(const std::u16string& path, const FakeSignature& signature);
  // Adds a catalog after those added before; look-ups find the first that lists a hash.
  void AddCatalog(const FakeCatalog& catalog);
  // Makes acquiring the context of `hash` fail with `error` (0: acquire normally).
  void SetAcquireError(CatalogHash hash, uint32_t error);
  // Makes opening `path` for hashing fail with `error` (0: open as the file system says).
  void SetOpenError(const std::u16string& path, uint32_t error);
  // Makes hashing `path` with the context of `hash` fail with `error` (0: hash normally).
  void SetHashError(const std::u16string& path, CatalogHash hash, uint32_t error);
  // A verification of `path` blocks until ReleaseHungVerifications, like one that reads a file
  // whose read never returns; then it answers as usual.
  void SetVerificationHang(const std::u16string& path);
  void ReleaseHungVerifications();

  // The hash that a context of `hash` computes over `bytes`.
  static std::vector<uint8_t> HashOf(const std::vector<uint8_t>& bytes, CatalogHash hash);

  // --- Observation ---
  uint64_t CallCount(TrustCall call) const;
  void ResetCallCounts();
  // Contexts, files and catalog contexts handed out and not released yet.
  size_t OpenContextCount() const;
  size_t OpenFileCount() const;
  size_t OpenCatalogCount() const;
  // Reads of a device or pipe: each would have waited for input on a real system.
  uint64_t DeviceReadCount() const;
  // Verifications of a file's own signature that were given the open file's handle.
  uint64_t HandleVerificationCount() const;
  std::vector<MemberVerification> MemberVerifications() const;

  // --- Trust ---
  TrustVerification VerifyFileSignature(const std::u16string& path, HashFile file) override;
  TrustVerification VerifyCatalogMember(const CatalogMember& member) override;
  uint32_t AcquireSha256Context(CatalogAdmin* admin) override;
  uint32_t AcquireDefaultContext(CatalogAdmin* admin) override;
  void ReleaseContext(CatalogAdmin admin) override;
  uint32_t OpenFileForHashing(const std::u16string& path, HashFile* file) override;
  uint32_t RewindFile(HashFile file) override;
  void CloseFile(HashFile file) override;
  uint32_t GetFileType(HashFile file, FileType* type) override;
  uint32_t CalcHashFromFileHandle2(CatalogAdmin admin, HashFile file, uint8_t* buffer,
                                   uint32_t* bytes) override;
  uint32_t CalcHashFromFileHandle(HashFile file, uint8_t* buffer, uint32_t* bytes) override;
  uint32_t EnumCatalogFromHash(CatalogAdmin admin, const uint8_t* hash, uint32_t bytes,
                               CatalogInfo* catalog) override;
  uint32_t CatalogInfoFromContext(CatalogInfo catalog, std::u16string* catalogFile) override;
  void ReleaseCatalogContext(CatalogAdmin admin, CatalogInfo catalog) override;

 private:
  struct StoredCatalog {
    FakeCatalog catalog;
    std::vector<std::vector<uint8_t>> memberHashes;
  };
  struct OpenFile {
    std::u16string key;  // the upper-cased path
    std::vector<uint8_t> bytes;
    size_t position = 0;
    FileType type = FileType::Disk;
  };
  struct OpenCatalog {
    uintptr_t admin = 0;
    size_t index = 0;  // into catalogs_
  };

  uint32_t AcquireLocked(CatalogHash hash, CatalogAdmin* admin);
  uint32_t HashLocked(CatalogHash hash, HashFile file, uint8_t* buffer, uint32_t* bytes);
  void Count(TrustCall call) { ++counts_[static_cast<size_t>(call)]; }

  FileSystem& files_;
  mutable std::mutex mutex_;
  std::map<std::u16string, FakeSignature> signatures_;  // by upper-cased path
  std::vector<StoredCatalog> catalogs_;
  std::array<uint32_t, 2> acquireErrors_{};  // by CatalogHash
  std::map<std::u16string, uint32_t> openErrors_;
  std::map<std::pair<std::u16string, CatalogHash>, uint32_t> hashErrors_;
  std::map<uintptr_t, CatalogHash> contexts_;
  std::map<uintptr_t, OpenFile> openFiles_;
  std::map<uintptr_t, OpenCatalog> openCatalogs_;
  uintptr_t nextHandle_ = 0x7A000;
  std::vector<MemberVerification> memberVerifications_;
  uint64_t deviceReads_ = 0;
  uint64_t handleVerifications_ = 0;
  std::vector<std::u16string> hungPaths_;  // upper-cased
  std::condition_variable hangReleased_;
  std::array<uint64_t, static_cast<size_t>(TrustCall::Count)> counts_{};
};

}  // namespace wisp::platform::fake
