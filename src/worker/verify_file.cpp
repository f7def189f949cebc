#include "worker/verify_file.h"

#include <optional>
#include <utility>

#include "platform/system_text.h"
#include "platform/vocabulary.h"
#include "util/path_forms.h"

namespace wisp {

namespace {

using platform::CatalogAdmin;
using platform::CatalogInfo;
using platform::HashFile;
using platform::Trust;
using platform::TrustVerification;
namespace trust_result = platform::trust_result;

// The results that mean the file carries no embedded signature of a kind the system knows:
// the catalogs may still vouch for it.
bool CarriesNoSignature(int32_t result) {
  return result == trust_result::kNoSignature || result == trust_result::kSubjectFormUnknown ||
         result == trust_result::kProviderUnknown;
}

// Failures to reach the file at all (gone, refused, locked), in HRESULT form or plain. Some
// systems (Wine among them) report a vanished file as a plain 2, which is as unreachable as its
// HRESULT form; judging it a bad signature would mark a missing file as tampered with.
bool IsUnreachable(int32_t result) {
  return result == trust_result::kFileNotFound || result == trust_result::kAccessDenied ||
         result == trust_result::kSharingViolation || result == 2 || result == 5 || result == 32;
}

SignatureCheck Judge(int32_t result, Text publisher) {
  if (result == 0) return {TrustStatus::Signed, std::move(publisher)};
  return {IsUnreachable(result) ? TrustStatus::Unavailable : TrustStatus::InvalidSignature, {}};
}

// The file opened for hashing and verifying through its handle; none when it cannot be opened.
platform::UniqueHashFile OpenForHashing(Trust& trust, const Text& path) {
  HashFile file;
  if (trust.OpenFileForHashing(path, &file) != platform::error::kSuccess) return {};
  return platform::UniqueHashFile(file);
}

// Looks the file's hash up with one context and verifies the first catalog that lists it.
// Nothing when the hash or the look-up fails or the catalog's path cannot be read.
std::optional<TrustVerification> VerifyWithContext(Trust& trust, CatalogAdmin admin, bool sha256,
                                                   HashFile file, const Text& path) {
  // A failed rewind leaves a hash of the wrong bytes, which no catalog lists.
  (void)trust.RewindFile(file);
  uint8_t hash[platform::kCatalogHashCapacity] = {};
  uint32_t bytes = sizeof hash;
  const uint32_t hashed = sha256 ? trust.CalcHashFromFileHandle2(admin, file, hash, &bytes)
                                 : trust.CalcHashFromFileHandle(file, hash, &bytes);
  if (hashed != platform::error::kSuccess) return std::nullopt;
  CatalogInfo found;
  if (trust.EnumCatalogFromHash(admin, hash, bytes, &found) != platform::error::kSuccess || !found)
    return std::nullopt;
  // Released when the verification is done, on every path.
  const platform::UniqueFoundCatalog catalog(platform::FoundCatalog{admin, found});
  platform::CatalogMember member;
  if (trust.CatalogInfoFromContext(found, &member.catalogFile) != platform::error::kSuccess)
    return std::nullopt;
  member.memberTag = HexText(hash, bytes);
  member.memberFile = path;
  member.file = file;
  member.hash = hash;
  member.hashBytes = bytes;
  member.admin = admin;
  return trust.VerifyCatalogMember(member);
}

// The verification of the file as a member of a system catalog: the SHA-256 context first,
// then the default one; the first catalog found decides. The file is hashed through `opened`,
// or, when it could not be opened before, through a handle of its own. Nothing when no catalog
// verification took place.
std::optional<TrustVerification> VerifyByCatalog(VerificationContext& context, const Text& path,
                                                 HashFile opened) {
  context.AcquireMissingCatalogContexts();
  Trust& trust = platform::Signatures();
  platform::UniqueHashFile own;
  if (!opened) {
    own = OpenForHashing(trust, path);
    if (!own) return std::nullopt;
    opened = own.get();
  }
  const std::pair<CatalogAdmin, bool> contexts[] = {{context.sha256Context(), true},
                                                    {context.defaultContext(), false}};
  for (const auto& [admin, sha256] : contexts) {
    if (!admin) continue;
    if (auto verification = VerifyWithContext(trust, admin, sha256, opened, path))
      return verification;
  }
  return std::nullopt;
}

// The verdict on a path that leads to no disk file: nothing was read from it.
SignatureCheck NoDiskFile() { return {TrustStatus::Unavailable, {}, FileState::Missing}; }

bool IsDiskFile(Trust& trust, HashFile file) {
  platform::FileType type = platform::FileType::Unknown;
  return trust.GetFileType(file, &type) == platform::error::kSuccess &&
         type == platform::FileType::Disk;
}

}  // namespace

const SignatureCheck* SignatureCache::Find(const Text& lowerPath) const {
  auto found = entries_.find(lowerPath);
  return found != entries_.end() ? &found->second : nullptr;
}

const SignatureCheck& SignatureCache::Add(const Text& lowerPath, SignatureCheck signature) {
  return entries_.try_emplace(lowerPath, std::move(signature)).first->second;
}

void VerificationContext::AcquireMissingCatalogContexts() {
  Trust& trust = platform::Signatures();
  CatalogAdmin admin;
  if (!sha256Context_ && trust.AcquireSha256Context(&admin) == platform::error::kSuccess)
    sha256Context_.reset(admin);
  admin = {};
  if (!defaultContext_ && trust.AcquireDefaultContext(&admin) == platform::error::kSuccess)
    defaultContext_.reset(admin);
}

SignatureCheck VerifyFile(VerificationContext& context, const Text& path) {
  // The path as the system reads it: C:/x and C:\x are one file, verified once.
  const Text file = NormalizeSeparators(path);
  const Text key = ToLower(file);
  if (const SignatureCheck* cached = context.cache().Find(key)) return *cached;
  if (IsDevicePath(file)) return context.cache().Add(key, NoDiskFile());

  // Opened once and checked before anything reads it: a console or a pipe reached through a
  // link would keep the verification waiting for ever. A file that cannot be opened here is
  // left to the verification to open, and to report as it finds it.
  Trust& trust = platform::Signatures();
  const platform::UniqueHashFile opened = OpenForHashing(trust, file);
  if (opened && !IsDiskFile(trust, opened.get())) return context.cache().Add(key, NoDiskFile());

  TrustVerification verification = trust.VerifyFileSignature(file, opened.get());
  if (CarriesNoSignature(verification.result)) {
    std::optional<TrustVerification> byCatalog = VerifyByCatalog(context, file, opened.get());
    if (!byCatalog) return context.cache().Add(key, {TrustStatus::NotSigned, {}});
    verification = std::move(*byCatalog);
  }
  return context.cache().Add(key, Judge(verification.result, std::move(verification.signer)));
}

}  // namespace wisp
