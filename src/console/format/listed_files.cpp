/*
 * Collects the distinct target paths of the present entries, hashes them as one batch and returns
 * the results under the lower-cased paths.
 */
#include "console/format/listed_files.h"

#include "platform/system_text.h"

namespace wisp::console {

std::map<Text, FileHashes> HashListedFiles(const std::vector<const StartupEntry*>& entries,
                                           uint32_t answerWaitMs, std::vector<Text>* errors) {
  std::map<Text, Text> paths;  // lower-cased -> as the first entry spells it
  for (const StartupEntry* entry : entries) {
    if (entry->fileState != FileState::Present || entry->targetPath.empty() ||
        entry->outsideInstallation)
      continue;
    // The first spelling wins: C:\App\a.exe and then c:\app\A.EXE leave one path, spelled the
    // first way.
    paths.try_emplace(ToLower(entry->targetPath), entry->targetPath);
  }
  std::vector<Text> spelled;
  spelled.reserve(paths.size());
  for (const auto& [key, path] : paths) spelled.push_back(path);
  std::vector<FileHashes> hashed = HashFiles(spelled, answerWaitMs);

  std::map<Text, FileHashes> files;
  size_t index = 0;
  // Walks the unchanged map in the order that filled `spelled`, so `index` pairs each path with
  // its own result.
  for (const auto& [key, path] : paths) {
    FileHashes& hashes = hashed[index++];
    if (!hashes.answered) {
      errors->push_back(FormatText(u"Hashes of %s: no answer within %u s",
                                   {path, answerWaitMs / 1000}));
    }
    files.emplace(key, std::move(hashes));
  }
  return files;
}

}  // namespace wisp::console
