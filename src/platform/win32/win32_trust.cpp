// WinTrust and catalog administration over wintrust and crypt32. The SHA-256 forms of the
// catalog calls are declared by mscat.h but missing from MinGW's import library, so they are
// looked up in wintrust.dll at their first use.
#include <windows.h>

// WIN32_LEAN_AND_MEAN leaves wincrypt.h out of windows.h; the others build on it.
#include <wincrypt.h>
#include <wintrust.h>
#include <mscat.h>
#include <softpub.h>

#include "platform/trust.h"
#include "platform/win32/wide_text.h"

namespace wisp::platform {

namespace {

using AcquireContext2Function = BOOL(WINAPI*)(HCATADMIN*, const GUID*, const WCHAR*,
                                              const CERT_STRONG_SIGN_PARA*, DWORD);
using CalcHash2Function = BOOL(WINAPI*)(HCATADMIN, HANDLE, DWORD*, BYTE*, DWORD);

// wintrust.dll is loaded through the import of WinVerifyTrust and stays for the whole process,
// so the module handle is never freed.
FARPROC WintrustExport(const char* name) {
  HMODULE library = ::GetModuleHandleW(L"wintrust.dll");
  if (library == nullptr) library = ::LoadLibraryW(L"wintrust.dll");
  return library != nullptr ? ::GetProcAddress(library, name) : nullptr;
}

AcquireContext2Function AcquireContext2Export() {
  static const AcquireContext2Function function = reinterpret_cast<AcquireContext2Function>(
      reinterpret_cast<void*>(WintrustExport("CryptCATAdminAcquireContext2")));
  return function;
}

CalcHash2Function CalcHash2Export() {
  static const CalcHash2Function function = reinterpret_cast<CalcHash2Function>(
      reinterpret_cast<void*>(WintrustExport("CryptCATAdminCalcHashFromFileHandle2")));
  return function;
}

using win32::Utf16;
using win32::Wide;

HCATADMIN Native(CatalogAdmin admin) { return reinterpret_cast<HCATADMIN>(admin.value); }
HANDLE Native(HashFile file) { return reinterpret_cast<HANDLE>(file.value); }
HCATINFO Native(CatalogInfo catalog) { return reinterpret_cast<HCATINFO>(catalog.value); }

constexpr DWORD kSignerNameChars = 256;

// The simple display name of the first signer's certificate; empty when any step is missing.
std::u16string SignerName(HANDLE stateData) {
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(stateData);
  if (provider == nullptr) return {};
  CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (signer == nullptr) return {};
  CRYPT_PROVIDER_CERT* certificate = ::WTHelperGetProvCertFromChain(signer, 0);
  if (certificate == nullptr || certificate->pCert == nullptr) return {};
  wchar_t name[kSignerNameChars] = {};
  const DWORD count = ::CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                                           nullptr, name, kSignerNameChars);
  if (count < 2) return {};  // only the terminator
  return std::u16string(Utf16(name), count - 1);
}

// Releases the state a verification left, on every path, with the close call.
class VerificationState {
 public:
  VerificationState(GUID* action, WINTRUST_DATA* data) : action_(action), data_(data) {}
  ~VerificationState() {
    data_->dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), action_, data_);
  }
  VerificationState(const VerificationState&) = delete;
  VerificationState& operator=(const VerificationState&) = delete;

 private:
  GUID* action_;
  WINTRUST_DATA* data_;
};

// One verification of a WINTRUST_DATA that has its union choice and pointer set.
TrustVerification Verify(WINTRUST_DATA* data) {
  data->cbStruct = sizeof *data;
  data->dwUIChoice = WTD_UI_NONE;
  data->fdwRevocationChecks = WTD_REVOKE_NONE;
  data->dwStateAction = WTD_STATEACTION_VERIFY;
  data->dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  TrustVerification verification;
  VerificationState state(&action, data);
  verification.result = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, data);
  if (data->hWVTStateData != nullptr) verification.signer = SignerName(data->hWVTStateData);
  return verification;
}

// The result of a hash call whose capacity was `*bytes` and whose size is now `size`. Wine
// answers a buffer that is too small with TRUE and the size needed, writing nothing; that is
// reported as the failure it is.
[[nodiscard]] uint32_t HashResult(BOOL ok, DWORD size, uint32_t* bytes) {
  const DWORD error =
      ok ? (size > *bytes ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS) : ::GetLastError();
  if (error == ERROR_SUCCESS || error == ERROR_INSUFFICIENT_BUFFER) *bytes = size;
  return error;
}

class Win32TrustImpl final : public Trust {
 public:
  TrustVerification VerifyFileSignature(const std::u16string& path, HashFile opened) override {
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = Wide(path);
    // With a handle the system reads the file that was opened and checked, not whatever the
    // path names by the time it gets there.
    file.hFile = opened ? Native(opened) : nullptr;
    WINTRUST_DATA data = {};
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    return Verify(&data);
  }

  TrustVerification VerifyCatalogMember(const CatalogMember& member) override {
    WINTRUST_CATALOG_INFO catalog = {};
    catalog.cbStruct = sizeof catalog;
    catalog.dwCatalogVersion = 0;
    catalog.pcwszCatalogFilePath = Wide(member.catalogFile);
    catalog.pcwszMemberTag = Wide(member.memberTag);
    catalog.pcwszMemberFilePath = Wide(member.memberFile);
    catalog.hMemberFile = Native(member.file);
    // The system reads the hash only; the structure's field is not const.
    catalog.pbCalculatedFileHash = const_cast<BYTE*>(member.hash);
    catalog.cbCalculatedFileHash = member.hashBytes;
    catalog.pcCatalogContext = nullptr;
    catalog.hCatAdmin = Native(member.admin);
    WINTRUST_DATA data = {};
    data.dwUnionChoice = WTD_CHOICE_CATALOG;
    data.pCatalog = &catalog;
    return Verify(&data);
  }

  uint32_t AcquireSha256Context(CatalogAdmin* admin) override {
    AcquireContext2Function function = AcquireContext2Export();
    if (function == nullptr) return ERROR_PROC_NOT_FOUND;
    GUID action = DRIVER_ACTION_VERIFY;
    HCATADMIN handle = nullptr;
    if (!function(&handle, &action, L"SHA256", nullptr, 0)) return ::GetLastError();
    admin->value = reinterpret_cast<uintptr_t>(handle);
    return ERROR_SUCCESS;
  }

  uint32_t AcquireDefaultContext(CatalogAdmin* admin) override {
    GUID action = DRIVER_ACTION_VERIFY;
    HCATADMIN handle = nullptr;
    if (!::CryptCATAdminAcquireContext(&handle, &action, 0)) return ::GetLastError();
    admin->value = reinterpret_cast<uintptr_t>(handle);
    return ERROR_SUCCESS;
  }

  void ReleaseContext(CatalogAdmin admin) override {
    ::CryptCATAdminReleaseContext(Native(admin), 0);
  }

  uint32_t OpenFileForHashing(const std::u16string& path, HashFile* file) override {
    HANDLE handle =
        ::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
    file->value = reinterpret_cast<uintptr_t>(handle);
    return ERROR_SUCCESS;
  }

  uint32_t RewindFile(HashFile file) override {
    LARGE_INTEGER start = {};
    return ::SetFilePointerEx(Native(file), start, nullptr, FILE_BEGIN) ? ERROR_SUCCESS
                                                                        : ::GetLastError();
  }

  void CloseFile(HashFile file) override { ::CloseHandle(Native(file)); }

  uint32_t GetFileType(HashFile file, FileType* type) override {
    // FILE_TYPE_UNKNOWN is a failure only when the call leaves an error behind.
    ::SetLastError(NO_ERROR);
    const DWORD kind = ::GetFileType(Native(file));
    if (kind == FILE_TYPE_UNKNOWN) {
      const DWORD error = ::GetLastError();
      if (error != NO_ERROR) return error;
    }
    *type = static_cast<FileType>(kind);
    return ERROR_SUCCESS;
  }

  uint32_t CalcHashFromFileHandle2(CatalogAdmin admin, HashFile file, uint8_t* buffer,
                                   uint32_t* bytes) override {
    CalcHash2Function function = CalcHash2Export();
    if (function == nullptr) return ERROR_PROC_NOT_FOUND;
    DWORD size = *bytes;
    const BOOL ok = function(Native(admin), Native(file), &size, buffer, 0);
    return HashResult(ok, size, bytes);
  }

  uint32_t CalcHashFromFileHandle(HashFile file, uint8_t* buffer, uint32_t* bytes) override {
    DWORD size = *bytes;
    const BOOL ok = ::CryptCATAdminCalcHashFromFileHandle(Native(file), &size, buffer, 0);
    return HashResult(ok, size, bytes);
  }

  uint32_t EnumCatalogFromHash(CatalogAdmin admin, const uint8_t* hash, uint32_t bytes,
                               CatalogInfo* catalog) override {
    // The system reads the hash only; the parameter is not const.
    HCATINFO found = ::CryptCATAdminEnumCatalogFromHash(Native(admin), const_cast<BYTE*>(hash),
                                                        bytes, 0, nullptr);
    if (found == nullptr) return ::GetLastError();
    catalog->value = reinterpret_cast<uintptr_t>(found);
    return ERROR_SUCCESS;
  }

  uint32_t CatalogInfoFromContext(CatalogInfo catalog, std::u16string* catalogFile) override {
    CATALOG_INFO info = {};
    info.cbStruct = sizeof info;
    if (!::CryptCATCatalogInfoFromContext(Native(catalog), &info, 0)) return ::GetLastError();
    *catalogFile = Utf16(info.wszCatalogFile);
    return ERROR_SUCCESS;
  }

  void ReleaseCatalogContext(CatalogAdmin admin, CatalogInfo catalog) override {
    ::CryptCATAdminReleaseCatalogContext(Native(admin), Native(catalog), 0);
  }
};

}  // namespace

// Registered by Win32Services(); lives for the whole process.
Trust& Win32Trust() {
  static Win32TrustImpl trust;
  return trust;
}

}  // namespace wisp::platform
