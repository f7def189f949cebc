/*
 * Digests files piece by piece, either directly or, for a list, on a thread that works through the
 * paths in order. That thread appends each record under the lock and signals an event; the caller
 * collects records by position until all are in or one takes too long. The shared run is held by a
 * reference on each side, so it stays alive for a thread that is left behind.
 */
#include "worker/file_hashes.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/file_handles.h"
#include "platform/threading.h"

namespace wisp {

namespace {

constexpr uint32_t kPieceBytes = 1 << 20;

// What the hashing thread and its caller share; either may be the last to let go of it.
struct HashRun {
  std::vector<Text> paths;
  std::mutex lock;
  std::vector<FileHashes> results;  // guarded by `lock`; filled in order
  platform::UniqueEvent progress;
  std::atomic<bool> abandoned = false;
};

uint32_t HashThread(void* context) {
  // Takes over the heap-allocated reference, so that every return frees it.
  std::unique_ptr<std::shared_ptr<HashRun>> owner(static_cast<std::shared_ptr<HashRun>*>(context));
  HashRun& run = **owner;
  for (const Text& path : run.paths) {
    // Looked at only between files: a stuck read is not interrupted, but no further file is
    // started after it.
    if (run.abandoned.load()) break;
    FileHashes hashes = HashFile(path);
    {
      std::lock_guard<std::mutex> guard(run.lock);
      run.results.push_back(std::move(hashes));
    }
    platform::Threads().SignalEvent(run.progress.get());
  }
  return 0;
}

}  // namespace

FileHashes HashFile(const Text& path) {
  FileHashes hashes;
  platform::FileHandle opened;
  // Set up front: a failure to open or read is an answer too, given in `error`.
  hashes.answered = true;
  hashes.error = platform::FileIo().OpenFile(
      path, platform::file_access::kGenericRead,
      platform::file_share::kRead | platform::file_share::kWrite | platform::file_share::kDelete,
      platform::file_disposition::kOpenExisting, 0, &opened);
  if (hashes.error != 0) return hashes;
  platform::UniqueFileHandle file(opened);
  uint64_t lastWrite = 0;
  uint64_t size = 0;
  if ((hashes.error = platform::FileIo().GetFileTime(file.get(), nullptr, nullptr, &lastWrite)) !=
          0 ||
      (hashes.error = platform::FileIo().GetFileSize(file.get(), &size)) != 0) {
    return hashes;
  }
  DigestSet digests;
  std::vector<uint8_t> piece(kPieceBytes);
  uint64_t total = 0;
  for (;;) {
    uint32_t read = 0;
    if ((hashes.error = platform::FileIo().ReadFile(file.get(), piece.data(), kPieceBytes,
                                                    &read)) != 0) {
      return hashes;
    }
    // An empty file ends here at once, with size 0 and the digests of no bytes.
    if (read == 0) break;
    digests.Update(piece.data(), read);
    total += read;
  }
  // The bytes digested are the size that is reported, even for a file that grew meanwhile.
  hashes.size = total;
  hashes.lastWriteTime = lastWrite;
  hashes.digests = digests.Finish();
  return hashes;
}

std::vector<FileHashes> HashFiles(const std::vector<Text>& paths, uint32_t answerWaitMs) {
  std::vector<FileHashes> results(paths.size());
  if (paths.empty()) return results;
  auto run = std::make_shared<HashRun>();
  run->paths = paths;
  run->progress.reset(platform::Threads().CreateAutoResetEvent());
  auto* context = new std::shared_ptr<HashRun>(run);
  platform::UniqueThread thread(
      run->progress ? platform::Threads().StartThread(&HashThread, context, 0) : 0);
  // HashThread never ran, so its reference is freed here; the files are then hashed on this
  // thread, without a bound.
  if (!thread) {
    delete context;
    for (size_t i = 0; i < paths.size(); ++i) results[i] = HashFile(paths[i]);
    return results;
  }
  size_t taken = 0;
  while (taken < paths.size()) {
    {
      std::lock_guard<std::mutex> guard(run->lock);
      // One signal can stand for several files, so everything finished is taken. Moved-from
      // records stay in place, which keeps both lists on the same index.
      while (taken < run->results.size()) {
        results[taken] = std::move(run->results[taken]);
        ++taken;
      }
    }
    if (taken == paths.size()) break;
    // The event is set after each file; a file that does not end within the bound is given up.
    if (!platform::Threads().WaitForEvent(run->progress.get(), answerWaitMs)) {
      std::lock_guard<std::mutex> guard(run->lock);
      // A file may have finished just as the wait ran out, so the run is given up only when
      // nothing new came. With three paths and the second stuck, results 1 and 2 keep `answered`
      // false.
      if (taken == run->results.size()) {
        run->abandoned = true;
        break;
      }
    }
  }
  return results;
}

}  // namespace wisp
