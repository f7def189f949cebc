#include "analysis/entry_check.h"

#include "analysis/command_line.h"
#include "analysis/path_expansion.h"
#include "platform/file_system.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"
#include "util/path_forms.h"

namespace wisp {

namespace {

void SetState(StartupEntry& entry, FileState file, TrustStatus trust) {
  entry.fileState = file;
  entry.trustStatus = trust;
}

// Addresses, shell names and class identifiers name no file.
bool IsNonFileTarget(TextView target) {
  return target.find(u"://") != TextView::npos || StartsWithIgnoreCase(target, u"shell:") ||
         StartsWithIgnoreCase(target, u"::") || target.front() == u'{';
}

TextView StatusWord(const StartupEntry& entry) {
  if (entry.fileState == FileState::Missing) return u"file not found";
  switch (entry.trustStatus) {
    case TrustStatus::Signed:
      return entry.publisher;
    case TrustStatus::NotSigned:
      return u"not signed";
    case TrustStatus::InvalidSignature:
      return u"invalid signature";
    default:
      return {};
  }
}

}  // namespace

bool IsAbsolutePath(TextView path) {
  if (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') return true;
  return path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\';
}

void CheckEntryFile(StartupEntry& entry, const PathVariables& vars) {
  entry.outsideInstallation = 0;
  // Another drive, volume or share than the installation's: what this machine holds there says
  // nothing of the installation, and no server named by its data is contacted.
  if (!entry.targetPath.empty() && IsOutsideInstallation(entry.targetPath, vars)) {
    entry.outsideInstallation = 1;
    SetState(entry, FileState::Unknown, TrustStatus::Unavailable);
    return;
  }
  if (entry.isComHandler) {
    SetState(entry, FileState::NoFile,
             IsExistingFile(entry.targetPath) ? TrustStatus::Pending : TrustStatus::Unavailable);
    return;
  }
  if (entry.targetPath.empty() || IsNonFileTarget(entry.targetPath)) {
    SetState(entry, FileState::NoFile, TrustStatus::Unavailable);
    return;
  }
  // A device is never looked at: reading one (a console) can wait for ever. It is no file to
  // run, and is marked as one that is missing.
  if (IsDevicePath(entry.targetPath)) {
    SetState(entry, FileState::Missing, TrustStatus::Unavailable);
    return;
  }
  // The tests below read the path as the system will, with '/' as a separator.
  const Text target = NormalizeSeparators(entry.targetPath);
  const bool absolute = IsAbsolutePath(target);
  if (absolute && IsRemotePath(target)) {
    SetState(entry, FileState::ProbePending, TrustStatus::Pending);
    return;
  }
  if (!absolute) {
    SetState(entry, FileState::Missing, TrustStatus::Unavailable);
    return;
  }
  uint32_t attributes = 0;
  const uint32_t looked = platform::Files().GetFileAttributes(target, &attributes);
  if (looked == platform::error::kTimeout) {
    // The drive did not answer in time: it is left to the worker's probe, as a share is.
    SetState(entry, FileState::ProbePending, TrustStatus::Pending);
    return;
  }
  if (looked != platform::error::kSuccess) {
    // Any failure on a local path counts as missing, access denied included.
    SetState(entry, FileState::Missing, TrustStatus::Unavailable);
    return;
  }
  SetState(entry, FileState::Present,
           (attributes & platform::attribute::kDirectory) != 0 ? TrustStatus::Unavailable
                                                                : TrustStatus::Pending);
}

void BuildSearchText(StartupEntry& entry) {
  const TextView status = StatusWord(entry);
  const Text label = SourceLabel(entry.source, entry.userName);
  Text text;
  text.reserve(entry.name.size() + entry.command.size() + entry.targetPath.size() +
               status.size() + label.size() + 4);
  for (const TextView part : {TextView(entry.name), TextView(entry.command),
                              TextView(entry.targetPath), status}) {
    text += part;
    text += kSearchSeparator;
  }
  text += label;
  // Switched off in Windows' own settings: the words the details show find it.
  if (IsSwitchedOffInWindows(entry)) {
    text += kSearchSeparator;
    text += kDisabledInWindowsText;
  }
  ToLowerInPlace(text);
  entry.searchText = std::move(text);
  EntryKeyText(entry);
}

}  // namespace wisp
