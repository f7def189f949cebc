// The files a listing's entries really run, hashed once each for `wispc list --hashes`.
#pragma once

#include <map>
#include <vector>

#include "model/entry.h"
#include "worker/file_hashes.h"

namespace wisp::console {

// The digests of every distinct target path (lower-cased) whose file is present on this
// machine, each read once however many entries run it, waiting at most `answerWaitMs` for
// each. A file that does not answer in time is named in `errors` and left without hashes.
std::map<Text, FileHashes> HashListedFiles(const std::vector<const StartupEntry*>& entries,
                                           uint32_t answerWaitMs, std::vector<Text>* errors);

}  // namespace wisp::console
