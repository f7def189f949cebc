// The SHA-256, SHA-1 and MD5 of the files that entries really run, with each file's size and
// last-write time: what a fleet's records are joined on. A path is read once however many
// entries name it; a file that never answers (a hung drive or server) holds up neither the
// caller nor the other files for longer than the bound.
#pragma once

#include <cstdint>
#include <vector>

#include "util/digest.h"
#include "util/text.h"

namespace wisp {

struct FileHashes {
  uint32_t error = 0;  // 0, or the Win32 code of why the file could not be read
  bool answered = false;  // false: the read did not end within the bound
  uint64_t size = 0;
  uint64_t lastWriteTime = 0;  // FILETIME
  FileDigests digests;
};

// Reads the file at `path` once through the platform and digests it.
FileHashes HashFile(const Text& path);

// Hashes `paths` one after another on a thread of their own, waiting at most `answerWaitMs`
// for each file; once a file has not answered in time, it and the files after it are left
// unanswered (`answered` false) and the thread is left to finish on its own. The result has one
// record per path, in the same order.
std::vector<FileHashes> HashFiles(const std::vector<Text>& paths, uint32_t answerWaitMs);

}  // namespace wisp
