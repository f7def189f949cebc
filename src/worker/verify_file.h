// Signature verification of single files for the background worker: a file's embedded
// Authenticode signature, else a signature over a system catalog that lists the file's hash.
// Every outcome is remembered per path for the life of the worker. Everything here runs on
// the worker thread alone and takes no lock.
#pragma once

#include <cstddef>
#include <unordered_map>

#include "model/entry.h"
#include "platform/trust.h"
#include "util/text.h"

namespace wisp {

// What the verification decided about one file.
struct SignatureCheck {
  TrustStatus trustStatus = TrustStatus::Pending;
  Text publisher;  // the signer's simple display name; empty unless Signed
  // Missing when the path turned out to lead to no disk file (a device or a pipe, which shows
  // only once it is open): it is never read, and reads as a file that is missing.
  FileState fileState = FileState::Present;
};

// Outcomes by lower-cased path. An entry, once added, is never replaced or removed, and there
// is no size limit: a path is verified at most once per worker.
class SignatureCache {
 public:
  // The entry of `lowerPath`, or null.
  const SignatureCheck* Find(const Text& lowerPath) const;
  // Adds the entry unless the path has one; returns the entry the cache holds.
  const SignatureCheck& Add(const Text& lowerPath, SignatureCheck signature);
  size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<Text, SignatureCheck> entries_;
};

// The state of verification on one worker: the cache and the two catalog contexts (SHA-256,
// and the default one). Each context is acquired at the first catalog look-up and again at
// every later one while it is missing; both are released when this object is destroyed, which
// the worker thread does when it ends. The platform that acquired them must still be installed.
class VerificationContext {
 public:
  VerificationContext() = default;
  VerificationContext(const VerificationContext&) = delete;
  VerificationContext& operator=(const VerificationContext&) = delete;

  SignatureCache& cache() { return cache_; }
  const SignatureCache& cache() const { return cache_; }

  // Acquires whichever catalog context is still missing.
  void AcquireMissingCatalogContexts();
  platform::CatalogAdmin sha256Context() const { return sha256Context_.get(); }
  platform::CatalogAdmin defaultContext() const { return defaultContext_.get(); }

 private:
  SignatureCache cache_;
  platform::UniqueCatalogAdmin sha256Context_;
  platform::UniqueCatalogAdmin defaultContext_;
};

// The trust status and publisher of the file at `path`, from the cache when the path (in any
// letter case, with either separator) was verified before. Never fails: every failure is a
// status. The file is opened once and must be a disk file; the signature, and a catalog's
// hash, are then read through that handle. A device is never opened, a pipe never read.
SignatureCheck VerifyFile(VerificationContext& context, const Text& path);

}  // namespace wisp
