// WinTrust and catalog administration (wintrust, crypt32) as the signature check uses them:
// one WinVerifyTrust verification of a file's own signature or of a catalog member, the two
// catalog administrator contexts, and the file handle, hash and catalog look-up that a catalog
// verification is built from. Each method stands for one system call (or, for the two
// verifications, the fixed sequence that every verification is: the verify call, the signer's
// name read from the state it left, and the close call), with the system's result codes.
// Handles are opaque values; zero means none. Outputs are written only on success.
#pragma once

#include <cstdint>
#include <string>

#include "platform/services.h"
#include "platform/vocabulary.h"
#include "util/owner.h"

namespace wisp::platform {

// A catalog administrator context (HCATADMIN).
struct CatalogAdmin {
  uintptr_t value = 0;
  friend bool operator==(CatalogAdmin, CatalogAdmin) = default;
  explicit operator bool() const { return value != 0; }
};

// A file opened for verification and hashing (a CreateFileW HANDLE; INVALID_HANDLE_VALUE is
// never handed out).
struct HashFile {
  uintptr_t value = 0;
  friend bool operator==(HashFile, HashFile) = default;
  explicit operator bool() const { return value != 0; }
};

// One catalog found by CryptCATAdminEnumCatalogFromHash (HCATINFO).
struct CatalogInfo {
  uintptr_t value = 0;
  friend bool operator==(CatalogInfo, CatalogInfo) = default;
  explicit operator bool() const { return value != 0; }
};

// A catalog found with one administrator context: what CryptCATAdminReleaseCatalogContext
// needs to release it.
struct FoundCatalog {
  CatalogAdmin admin;
  CatalogInfo catalog;
  friend bool operator==(FoundCatalog, FoundCatalog) = default;
};

// Results that the trust calls give and the signature check names.
namespace trust_result {
inline constexpr int32_t kNoSignature = static_cast<int32_t>(0x800B0100u);        // TRUST_E_NOSIGNATURE
inline constexpr int32_t kSubjectFormUnknown = static_cast<int32_t>(0x800B0003u); // TRUST_E_SUBJECT_FORM_UNKNOWN
inline constexpr int32_t kProviderUnknown = static_cast<int32_t>(0x800B0001u);    // TRUST_E_PROVIDER_UNKNOWN
inline constexpr int32_t kBadDigest = static_cast<int32_t>(0x80096010u);          // TRUST_E_BAD_DIGEST
inline constexpr int32_t kUntrustedRoot = static_cast<int32_t>(0x800B0109u);      // CERT_E_UNTRUSTEDROOT
inline constexpr int32_t kExpired = static_cast<int32_t>(0x800B0101u);            // CERT_E_EXPIRED
inline constexpr int32_t kExplicitDistrust = static_cast<int32_t>(0x800B0111u);   // TRUST_E_EXPLICIT_DISTRUST
inline constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002u);
inline constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005u);
inline constexpr int32_t kSharingViolation = static_cast<int32_t>(0x80070020u);
}  // namespace trust_result

// Win32 codes of the catalog calls (GetLastError).
namespace trust_error {
inline constexpr uint32_t kCallNotImplemented = 120;  // ERROR_CALL_NOT_IMPLEMENTED
inline constexpr uint32_t kProcNotFound = 127;        // ERROR_PROC_NOT_FOUND
inline constexpr uint32_t kNotFound = 1168;           // ERROR_NOT_FOUND
}  // namespace trust_error

// CryptCATAdminCalcHashFromFileHandle(2) is given a buffer of this many bytes: the largest
// hash either context computes fits.
inline constexpr uint32_t kCatalogHashCapacity = 64;

// What one verification gives: WinVerifyTrust's result and, when the call left state data,
// the simple display name of the first signer's certificate (empty when the state has no
// signer, no certificate or no name).
struct TrustVerification {
  int32_t result = 0;
  std::u16string signer;
};

// The catalog member to verify: the fields of WINTRUST_CATALOG_INFO that the caller chooses.
// The catalog version is 0 and no catalog context is given.
struct CatalogMember {
  std::u16string catalogFile;  // the catalog's path, from CatalogInfoFromContext
  std::u16string memberTag;    // the member's hash in upper-case hexadecimal
  std::u16string memberFile;   // the file's path
  HashFile file;               // the file, open
  const uint8_t* hash = nullptr;
  uint32_t hashBytes = 0;
  CatalogAdmin admin;          // the context that computed the hash
};

class Trust {
 public:
  virtual ~Trust() = default;

  // Every verification fills WINTRUST_DATA with dwUIChoice WTD_UI_NONE, fdwRevocationChecks
  // WTD_REVOKE_NONE, dwStateAction WTD_STATEACTION_VERIFY and dwProvFlags
  // WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL (0x1010), and calls
  // WinVerifyTrust(INVALID_HANDLE_VALUE, WINTRUST_ACTION_GENERIC_VERIFY_V2, &data). When the
  // call left hWVTStateData the signer comes from WTHelperProvDataFromStateData,
  // WTHelperGetProvSignerFromChain(data, 0, FALSE, 0), WTHelperGetProvCertFromChain(signer, 0)
  // and CertGetNameStringW(CERT_NAME_SIMPLE_DISPLAY_TYPE, no flags, 256 characters; a count
  // below 2 is no name). The state is then released with WTD_STATEACTION_CLOSE.

  // The file's own signature: WTD_CHOICE_FILE, a WINTRUST_FILE_INFO with the path and, when
  // `file` is set, the handle of the file opened by OpenFileForHashing, which the system then
  // reads instead of opening the path itself.
  [[nodiscard]] virtual TrustVerification VerifyFileSignature(const std::u16string& path,
                                                              HashFile file) = 0;
  // A catalog member: WTD_CHOICE_CATALOG with the member's WINTRUST_CATALOG_INFO.
  [[nodiscard]] virtual TrustVerification VerifyCatalogMember(const CatalogMember& member) = 0;

  // CryptCATAdminAcquireContext2(&admin, DRIVER_ACTION_VERIFY, L"SHA256", null, 0):
  // error::kSuccess with `*admin`, or the error code (trust_error::kProcNotFound when wintrust
  // lacks the call).
  [[nodiscard]] virtual uint32_t AcquireSha256Context(CatalogAdmin* admin) = 0;
  // CryptCATAdminAcquireContext(&admin, DRIVER_ACTION_VERIFY, 0): the default (SHA-1) context.
  [[nodiscard]] virtual uint32_t AcquireDefaultContext(CatalogAdmin* admin) = 0;
  // CryptCATAdminReleaseContext(admin, 0).
  virtual void ReleaseContext(CatalogAdmin admin) = 0;

  // CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
  // null, OPEN_EXISTING, 0, null): error::kSuccess with `*file`, or the error code.
  [[nodiscard]] virtual uint32_t OpenFileForHashing(const std::u16string& path, HashFile* file) = 0;
  // SetFilePointerEx(file, 0, null, FILE_BEGIN): error::kSuccess or the error code. Hashing
  // reads on from the file's position and leaves it at the end.
  [[nodiscard]] virtual uint32_t RewindFile(HashFile file) = 0;
  // CloseHandle.
  virtual void CloseFile(HashFile file) = 0;
  // GetFileType of the open file: error::kSuccess with `*type` (FileType::Unknown when the
  // system cannot tell), or the error code when the call failed.
  virtual uint32_t GetFileType(HashFile file, FileType* type) = 0;

  // CryptCATAdminCalcHashFromFileHandle2(admin, file, &bytes, buffer, 0) with the SHA-256
  // context, and CryptCATAdminCalcHashFromFileHandle(file, &bytes, buffer, 0). `*bytes` holds
  // the capacity on entry and the hash's size on return: error::kSuccess with the hash in
  // `buffer`, error::kInsufficientBuffer with the size needed, or another error code.
  [[nodiscard]] virtual uint32_t CalcHashFromFileHandle2(CatalogAdmin admin, HashFile file,
                                                         uint8_t* buffer, uint32_t* bytes) = 0;
  [[nodiscard]] virtual uint32_t CalcHashFromFileHandle(HashFile file, uint8_t* buffer,
                                                        uint32_t* bytes) = 0;

  // CryptCATAdminEnumCatalogFromHash(admin, hash, bytes, 0, null): the first catalog that
  // lists the hash. error::kSuccess with `*catalog`, or the error code (trust_error::kNotFound
  // when no catalog lists it).
  [[nodiscard]] virtual uint32_t EnumCatalogFromHash(CatalogAdmin admin, const uint8_t* hash,
                                                     uint32_t bytes, CatalogInfo* catalog) = 0;
  // CryptCATCatalogInfoFromContext(catalog, &info, 0) with info.cbStruct set: error::kSuccess
  // with the catalog's path, or the error code.
  [[nodiscard]] virtual uint32_t CatalogInfoFromContext(CatalogInfo catalog,
                                                        std::u16string* catalogFile) = 0;
  // CryptCATAdminReleaseCatalogContext(admin, catalog, 0).
  virtual void ReleaseCatalogContext(CatalogAdmin admin, CatalogInfo catalog) = 0;
};

inline Trust& Signatures() { return *Current().trust; }

// Owners of what the trust calls hand out, released through the installed backend.
inline void ReleaseCatalogAdmin(CatalogAdmin admin) { Signatures().ReleaseContext(admin); }
inline void CloseHashFile(HashFile file) { Signatures().CloseFile(file); }
inline void ReleaseFoundCatalog(FoundCatalog found) {
  Signatures().ReleaseCatalogContext(found.admin, found.catalog);
}
using UniqueCatalogAdmin = Owner<CatalogAdmin, ReleaseCatalogAdmin>;
using UniqueHashFile = Owner<HashFile, CloseHashFile>;
using UniqueFoundCatalog = Owner<FoundCatalog, ReleaseFoundCatalog>;

}  // namespace wisp::platform
