/*
 * Answers signature, hash and catalog queries from tables that a test fills, with file contents
 * and types taken from the given file system. The catalog path runs from acquiring a context and
 * opening a file, through hashing it and finding a catalog that lists the hash, to verifying the
 * member with those same handles. Handles are numbers from one counter, looked up in tables of
 * open contexts, files and catalogs, so what a caller forgets to release shows in the open counts.
 * One mutex guards this state, and calls into the file system are made without holding it.
 */
#include "support/fake/fake_trust.h"

#include <algorithm>

#include "support/fake/fake_case.h"
#include "platform/hresult.h"
#include "util/text.h"

namespace wisp::platform::fake {

namespace {

// Larger than any file a test gives contents.
constexpr uint32_t kReadLimit = 64u << 20;

// What the fake answers a read of a device with, at once, where a real one could wait.
constexpr uint32_t kInvalidFunction = 1;  // ERROR_INVALID_FUNCTION

// The digest lengths of SHA-256 and SHA-1 in bytes.
size_t HashSize(CatalogHash hash) { return hash == CatalogHash::Sha256 ? 32 : 20; }

}  // namespace

FakeTrust::FakeTrust(FileSystem& files) : files_(files) {}

// --- Set-up and observation ---

void FakeTrust::SetSignature(const std::u16string& path, const FakeSignature& signature) {
  std::lock_guard lock(mutex_);
  // Paths are stored through UpperCase and looked up the same way, so spellings that differ only
  // in case share an entry.
  signatures_[UpperCase(path)] = signature;
}

void FakeTrust::AddCatalog(const FakeCatalog& catalog) {
  StoredCatalog stored{catalog, {}};
  for (const std::u16string& member : catalog.members) {
    std::vector<uint8_t> bytes;
    // Members are hashed now, so a file must have its contents before its catalog is added, and
    // changing it later makes it stop matching. A member that cannot be read is left out without
    // an error.
    if (files_.ReadFileBytes(member, kReadLimit, &bytes) == error::kSuccess)
      stored.memberHashes.push_back(HashOf(bytes, catalog.hash));
  }
  std::lock_guard lock(mutex_);
  // Entries are only appended, which keeps the indexes held by open catalogs valid.
  catalogs_.push_back(std::move(stored));
}

void FakeTrust::SetAcquireError(CatalogHash hash, uint32_t error) {
  std::lock_guard lock(mutex_);
  // An error of 0 lets the context be acquired again.
  acquireErrors_[static_cast<size_t>(hash)] = error;
}

void FakeTrust::SetOpenError(const std::u16string& path, uint32_t error) {
  std::lock_guard lock(mutex_);
  openErrors_[UpperCase(path)] = error;
}

void FakeTrust::SetVerificationHang(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  hungPaths_.push_back(UpperCase(path));
}

void FakeTrust::ReleaseHungVerifications() {
  std::lock_guard lock(mutex_);
  // Frees every hung path at once; a path must be set again to hang later calls.
  hungPaths_.clear();
  hangReleased_.notify_all();
}

void FakeTrust::SetHashError(const std::u16string& path, CatalogHash hash, uint32_t error) {
  std::lock_guard lock(mutex_);
  hashErrors_[{UpperCase(path), hash}] = error;
}

// FNV-1a over the bytes, spread over the hash's size with SplitMix64: distinct contents give
// distinct hashes for every test's purposes, and the two kinds differ for the same bytes.
std::vector<uint8_t> FakeTrust::HashOf(const std::vector<uint8_t>& bytes, CatalogHash hash) {
  uint64_t state = hash == CatalogHash::Sha256 ? 0xCBF29CE484222325ull : 0x84222325CBF29CE4ull;
  // Each byte is mixed in before the multiplication, which wraps modulo 2^64, so the order of the
  // bytes matters.
  for (uint8_t byte : bytes) state = (state ^ byte) * 0x100000001B3ull;
  std::vector<uint8_t> result(HashSize(hash));
  for (size_t i = 0; i < result.size(); ++i) {
    // A fresh 64-bit word is made for every 8 bytes of output: four words for 32 bytes, three for
    // 20, where only the low half of the last is used.
    if (i % 8 == 0) {
      state += 0x9E3779B97F4A7C15ull;
      uint64_t mixed = state;
      mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
      mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
      state = mixed ^ (mixed >> 31);
    }
    // Takes the word's bytes lowest first: for i = 9 the shift is 8, giving the second byte of the
    // second word.
    result[i] = static_cast<uint8_t>(state >> (8 * (i % 8)));
  }
  return result;
}

uint64_t FakeTrust::CallCount(TrustCall call) const {
  std::lock_guard lock(mutex_);
  return counts_[static_cast<size_t>(call)];
}

void FakeTrust::ResetCallCounts() {
  std::lock_guard lock(mutex_);
  // Clears only the per-call counts; device reads, handle verifications and recorded member
  // verifications keep adding up.
  counts_.fill(0);
}

size_t FakeTrust::OpenContextCount() const {
  std::lock_guard lock(mutex_);
  return contexts_.size();
}

size_t FakeTrust::OpenFileCount() const {
  std::lock_guard lock(mutex_);
  return openFiles_.size();
}

size_t FakeTrust::OpenCatalogCount() const {
  std::lock_guard lock(mutex_);
  return openCatalogs_.size();
}

uint64_t FakeTrust::DeviceReadCount() const {
  std::lock_guard lock(mutex_);
  return deviceReads_;
}

uint64_t FakeTrust::HandleVerificationCount() const {
  std::lock_guard lock(mutex_);
  return handleVerifications_;
}

std::vector<MemberVerification> FakeTrust::MemberVerifications() const {
  std::lock_guard lock(mutex_);
  return memberVerifications_;
}

// --- Verification ---

TrustVerification FakeTrust::VerifyFileSignature(const std::u16string& path, HashFile file) {
  FileType pathType = FileType::Disk;
  // A failed type query counts as a disk file, so that a path without a set signature goes on to
  // the read below, which reports the error. With an open handle the type comes from its record
  // instead.
  if (!file && files_.GetFileType(path, &pathType) != error::kSuccess) pathType = FileType::Disk;
  {
    std::unique_lock lock(mutex_);
    // Counted before the possible hang, so a test can see that the call has arrived while it is
    // still blocked.
    Count(TrustCall::VerifyFileSignature);
    // The wait gives up mutex_, so other calls, including the one that releases the hang, go on
    // meanwhile.
    hangReleased_.wait(lock, [&] {
      return std::find(hungPaths_.begin(), hungPaths_.end(), UpperCase(path)) == hungPaths_.end();
    });
    if (file) {
      // Looked up after the wait, so a handle closed during a hang is reported as invalid.
      auto open = openFiles_.find(file.value);
      if (open == openFiles_.end()) return {static_cast<int32_t>(error::kInvalidHandle), {}};
      pathType = open->second.type;
      ++handleVerifications_;
    }
    // Checked before the signatures, so a device is refused even if a signature was set for its
    // path.
    if (pathType != FileType::Disk) {
      ++deviceReads_;
      return {static_cast<int32_t>(kInvalidFunction), {}};
    }
    auto found = signatures_.find(UpperCase(path));
    // A set signature decides without any read, so the path need not exist in the file system.
    if (found != signatures_.end()) return {found->second.result, found->second.signer};
    // An open handle shows that the file could be read when it was opened, so only the missing
    // signature is left to report.
    if (file) return {trust_result::kNoSignature, {}};
  }
  std::vector<uint8_t> bytes;
  // Done only for its error, which tells an unreadable file from an unsigned one; the bytes are
  // not used.
  const uint32_t error = files_.ReadFileBytes(path, 0, &bytes);
  if (error != error::kSuccess) return {static_cast<int32_t>(error), {}};
  return {trust_result::kNoSignature, {}};
}

TrustVerification FakeTrust::VerifyCatalogMember(const CatalogMember& member) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::VerifyCatalogMember);
  MemberVerification seen{member.catalogFile, member.memberTag, member.memberFile, {}};
  if (member.hash != nullptr) seen.hash.assign(member.hash, member.hash + member.hashBytes);
  // Recorded ahead of all checks, so rejected calls can be observed too. The hash is copied
  // because `member` only points to the caller's buffer.
  memberVerifications_.push_back(seen);

  auto context = contexts_.find(member.admin.value);
  // Both handles must still be open here: releasing the context or closing the file before
  // verification makes the call fail.
  if (context == contexts_.end() || openFiles_.count(member.file.value) == 0 ||
      member.hash == nullptr)
    return {hresult::kInvalidArgument, {}};
  const std::u16string catalogKey = UpperCase(member.catalogFile);
  auto catalog = std::find_if(catalogs_.begin(), catalogs_.end(), [&](const StoredCatalog& c) {
    return UpperCase(c.catalog.path) == catalogKey;
  });
  if (catalog == catalogs_.end()) return {trust_result::kFileNotFound, {}};
  // The catalog's hash kind must equal that of the context, and the given hash must be among those
  // computed in AddCatalog.
  const bool listed =
      catalog->catalog.hash == context->second &&
      std::find(catalog->memberHashes.begin(), catalog->memberHashes.end(), seen.hash) !=
          catalog->memberHashes.end();
  // The tag must be exactly the text HexText makes of the hash, so a difference in letter case
  // alone gives "no signature".
  if (!listed || member.memberTag != HexText(seen.hash.data(), seen.hash.size()) ||
      member.memberFile.empty())
    return {trust_result::kNoSignature, {}};
  return {catalog->catalog.memberResult, catalog->catalog.signer};
}

// --- Contexts ---

uint32_t FakeTrust::AcquireLocked(CatalogHash hash, CatalogAdmin* admin) {
  // The caller must hold mutex_. On an injected error `admin` is left untouched and no context is
  // opened.
  const uint32_t error = acquireErrors_[static_cast<size_t>(hash)];
  if (error != 0) return error;
  const uintptr_t handle = nextHandle_++;
  contexts_[handle] = hash;
  admin->value = handle;
  return error::kSuccess;
}

uint32_t FakeTrust::AcquireSha256Context(CatalogAdmin* admin) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::AcquireSha256Context);
  return AcquireLocked(CatalogHash::Sha256, admin);
}

uint32_t FakeTrust::AcquireDefaultContext(CatalogAdmin* admin) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::AcquireDefaultContext);
  // The default context hashes with SHA-1, and so finds only catalogs of that kind.
  return AcquireLocked(CatalogHash::Sha1, admin);
}

void FakeTrust::ReleaseContext(CatalogAdmin admin) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::ReleaseContext);
  // Catalogs found through the context are not closed with it; each needs its own
  // ReleaseCatalogContext.
  contexts_.erase(admin.value);
}

// --- Files and hashes ---

uint32_t FakeTrust::OpenFileForHashing(const std::u16string& path, HashFile* file) {
  const std::u16string key = UpperCase(path);
  {
    std::lock_guard lock(mutex_);
    Count(TrustCall::OpenFileForHashing);
    auto injected = openErrors_.find(key);
    if (injected != openErrors_.end() && injected->second != 0) return injected->second;
  }
  // The handle keeps its own copy of the contents, so later changes to the file do not alter its
  // hashes.
  OpenFile open{key, {}, 0, FileType::Disk};
  const uint32_t opened = files_.GetFileType(path, &open.type);
  if (opened != error::kSuccess) return opened;
  // A device opens successfully but is never read; hashing or verifying through its handle is what
  // fails.
  if (open.type == FileType::Disk) {
    const uint32_t error = files_.ReadFileBytes(path, kReadLimit, &open.bytes);
    if (error != error::kSuccess) return error;
  }
  std::lock_guard lock(mutex_);
  const uintptr_t handle = nextHandle_++;
  openFiles_[handle] = std::move(open);
  file->value = handle;
  return error::kSuccess;
}

uint32_t FakeTrust::RewindFile(HashFile file) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::RewindFile);
  auto open = openFiles_.find(file.value);
  if (open == openFiles_.end()) return error::kInvalidHandle;
  // Hashing leaves the position at the end, so a second hash of the same handle needs this call
  // first.
  open->second.position = 0;
  return error::kSuccess;
}

void FakeTrust::CloseFile(HashFile file) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::CloseFile);
  openFiles_.erase(file.value);
}

uint32_t FakeTrust::GetFileType(HashFile file, FileType* type) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::GetFileType);
  auto open = openFiles_.find(file.value);
  if (open == openFiles_.end()) return error::kInvalidHandle;
  *type = open->second.type;
  return error::kSuccess;
}

// The caller must hold mutex_. Checks run in a fixed order: handle, device, injected error, buffer
// size. An injected error therefore shows even in a call that only asks for the size.
uint32_t FakeTrust::HashLocked(CatalogHash hash, HashFile file, uint8_t* buffer,
                               uint32_t* bytes) {
  auto open = openFiles_.find(file.value);
  if (open == openFiles_.end()) return error::kInvalidHandle;
  if (open->second.type != FileType::Disk) {
    ++deviceReads_;
    return kInvalidFunction;
  }
  auto injected = hashErrors_.find({open->second.key, hash});
  if (injected != hashErrors_.end() && injected->second != 0) return injected->second;
  const uint32_t size = static_cast<uint32_t>(HashSize(hash));
  // Supports the two-step use: a null or short buffer, say 16 bytes for SHA-1, sets *bytes to 20
  // and fails. The position has not moved, so the caller can repeat the call without a rewind.
  if (buffer == nullptr || *bytes < size) {
    *bytes = size;
    return error::kInsufficientBuffer;
  }
  const std::vector<uint8_t>& all = open->second.bytes;
  // Hashes from the current position, not from the start of the file.
  const std::vector<uint8_t> rest(all.begin() + static_cast<std::ptrdiff_t>(open->second.position),
                                  all.end());
  // Without a rewind the next hash covers zero bytes: it succeeds, but yields the digest of empty
  // input.
  open->second.position = all.size();
  const std::vector<uint8_t> digest = HashOf(rest, hash);
  std::copy(digest.begin(), digest.end(), buffer);
  *bytes = size;
  return error::kSuccess;
}

uint32_t FakeTrust::CalcHashFromFileHandle2(CatalogAdmin admin, HashFile file, uint8_t* buffer,
                                            uint32_t* bytes) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::CalcHashFromFileHandle2);
  auto context = contexts_.find(admin.value);
  if (context == contexts_.end()) return error::kInvalidParameter;
  // The context chooses the hash kind; the older call below has no context and uses SHA-1.
  return HashLocked(context->second, file, buffer, bytes);
}

uint32_t FakeTrust::CalcHashFromFileHandle(HashFile file, uint8_t* buffer, uint32_t* bytes) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::CalcHashFromFileHandle);
  return HashLocked(CatalogHash::Sha1, file, buffer, bytes);
}

// --- Catalogs ---

uint32_t FakeTrust::EnumCatalogFromHash(CatalogAdmin admin, const uint8_t* hash, uint32_t bytes,
                                        CatalogInfo* catalog) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::EnumCatalogFromHash);
  auto context = contexts_.find(admin.value);
  if (context == contexts_.end() || hash == nullptr) return error::kInvalidParameter;
  const std::vector<uint8_t> wanted(hash, hash + bytes);
  // Each call starts at the first catalog added, so when several list the hash the earliest one of
  // the context's kind is returned.
  for (size_t i = 0; i < catalogs_.size(); ++i) {
    const StoredCatalog& stored = catalogs_[i];
    if (stored.catalog.hash != context->second) continue;
    // The comparison includes the length, so a 20-byte hash never matches in a SHA-256 context.
    if (std::find(stored.memberHashes.begin(), stored.memberHashes.end(), wanted) ==
        stored.memberHashes.end())
      continue;
    const uintptr_t handle = nextHandle_++;
    // Keeps an index, as a pointer into catalogs_ could dangle once AddCatalog grows the vector.
    // The context is kept too, so that the release can be matched to it.
    openCatalogs_[handle] = {admin.value, i};
    catalog->value = handle;
    return error::kSuccess;
  }
  return trust_error::kNotFound;
}

uint32_t FakeTrust::CatalogInfoFromContext(CatalogInfo catalog, std::u16string* catalogFile) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::CatalogInfoFromContext);
  auto open = openCatalogs_.find(catalog.value);
  if (open == openCatalogs_.end()) return error::kInvalidParameter;
  *catalogFile = catalogs_[open->second.index].catalog.path;
  return error::kSuccess;
}

void FakeTrust::ReleaseCatalogContext(CatalogAdmin admin, CatalogInfo catalog) {
  std::lock_guard lock(mutex_);
  Count(TrustCall::ReleaseCatalogContext);
  auto open = openCatalogs_.find(catalog.value);
  // A catalog closes only with the context it was found through; with another one it stays open
  // and remains in OpenCatalogCount.
  if (open != openCatalogs_.end() && open->second.admin == admin.value) openCatalogs_.erase(open);
}

}  // namespace wisp::platform::fake
