// What wispc needs of the system: the offline loader and one refresh carried out with the
// background worker, whose results arrive at a message-only window.
#include "console/wispc_backend.h"

#include <windows.h>

#include <optional>

#include "console/format/listed_files.h"
#include "console/worker_window.h"
#include "offline/offline_loader.h"
#include "offline/user_profiles.h"
#include "platform/environment.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/wide_text.h"
#include "scan/scan_run.h"
#include "scan/spilled_entries.h"
#include "startup/full_scan.h"
#include "worker/bounded_files.h"
#include "worker/worker.h"

namespace wisp::console {

namespace {

// A listing larger than this is not one wispc wrote of a real system; it is refused rather than
// held in memory.
constexpr uint64_t kLargestInputFile = uint64_t{1} << 30;

// The user's folder for temporary files (TEMP, else TMP); empty when neither names one.
Text TemporaryFolder() {
  for (const char16_t* name : {u"TEMP", u"TMP"}) {
    char16_t buffer[MAX_PATH] = {};
    const uint32_t length = platform::Env().GetVariable(name, buffer, MAX_PATH);
    if (length != 0 && length < MAX_PATH) return Text(buffer, length);
  }
  return Text();
}

// The kept entries and `others` in the listing's order, each kept one read back and given the
// answers that came after it was kept. One that cannot be read back is named, with how many,
// among the errors, which makes the listing incomplete.
void WriteSpilledListing(ListOptions::Format format, SpilledEntries& spill, const ScanState& scan,
                         const std::vector<const StartupEntry*>& others, std::vector<Text>& errors,
                         OutputStream& out, OutputStream& err, const ListingContext& context) {
  const std::vector<SpilledEntries::Listed> order = spill.ListingOrder(others);
  StartupEntry loaded;
  uint32_t lost = 0;
  size_t lostError = 0;
  WriteListingInOrder(
      format, order.size(),
      [&](size_t i) -> const StartupEntry* {
        const SpilledEntries::Listed& listed = order[i];
        if (!listed.kept) return others[listed.index];
        const uint32_t read = spill.Load(listed.index, &loaded);
        if (read == platform::error::kSuccess) {
          scan.FinishSpilledEntry(loaded);
          return &loaded;
        }
        Text text = FormatText(u"%u of the entries kept in the listing's scratch file",
                               {++lost}) +
                    kNotReadMark + ErrorText(read);
        if (lost == 1) {
          lostError = errors.size();
          errors.push_back(std::move(text));
        } else {
          errors[lostError] = std::move(text);
        }
        return nullptr;
      },
      errors, out, err, context);
}

}  // namespace

bool Win32ConsoleBackend::OpenOffline(const Text& folder, OfflineTargetRef* target,
                                   Text* rejection) {
  // A folder on a drive or share that does not answer is rejected before it is opened.
  if (Text silent = NotAnsweringFolderText(folder); !silent.empty()) {
    *rejection = std::move(silent);
    return false;
  }
  OfflineOpenResult opened = OpenOfflineTarget(folder);
  if (!opened.target) {
    *rejection = std::move(opened.rejection);
    return false;
  }
  *target = std::move(opened.target);
  return true;
}

int Win32ConsoleBackend::RunList(const ListOptions& options, const OfflineTargetRef& target,
                              OutputStream& out, OutputStream& err) {
  WorkerMessageWindow window;
  if (!window.get()) {
    err.Write(u"wispc: the message window could not be created\r\n");
    return kExitFailure;
  }
  // The wait for each answer of the worker. Its own checks give up after a few seconds, so a
  // wait this long has met work that takes longer (a great many services, a stalled call of the
  // system), and the listing goes on without it.
  const uint32_t answerWaitMs = options.answerWaitSeconds * 1000;
  QuietScanView view;
  ScanRunEnd end = ScanRunEnd::Ended;
  std::vector<const StartupEntry*> listed;
  BackgroundWorker worker(&ReadTasksAndServices);
  ScanState scan(worker, view);
  scan.SetKeepsSearchTexts(false);  // nothing here filters or selects
  scan.SetOfflineTarget(target);
  // The entries of the main-thread sources wait in a scratch file until they are printed, so
  // that a listing of a great many holds little more than what sorts them. The hashes of their
  // files are read from the entries at hand, so a listing with hashes keeps them in memory.
  std::optional<SpilledEntries> spill;
  if (!options.hashes) {
    spill.emplace(TemporaryFolder());
    scan.SetEntrySpill(&*spill);
  }
  ListingContext context;
  (void)platform::Env().GetHostName(&context.hostName);
  (void)platform::Env().GetUserSid(&context.currentUserSid);
  context.scanTime = platform::Env().CurrentFileTime();
  // An offline installation's users are read with it; the running system's others on request.
  std::vector<Text> profileErrors;
  if (options.allUsers && !target) {
    UserProfiles profiles = OpenOtherUserProfiles();
    profileErrors = std::move(profiles.errors);
    scan.SetOtherUsers(std::make_shared<const std::vector<OfflineUser>>(std::move(profiles.users)));
  }
  if (worker.StartWorker(window.handle())) {
    QueuedWorkerMessages messages(window, worker);
    end = RunScanToCompletion(scan, messages, answerWaitMs);
  }
  // A worker held by a call that never answers cannot stop; the process ends it on exit.
  worker.StopWorker(end == ScanRunEnd::TimedOut ? 0 : 5000);
  // What was read is listed whatever did not finish; what did not is named among the errors.
  std::vector<Text> errors = std::move(profileErrors);
  errors.insert(errors.end(), scan.mainSourceErrors().begin(), scan.mainSourceErrors().end());
  const bool scanned = scan.HasMergedLatestScan();
  if (scanned) {
    errors.insert(errors.end(), scan.workerSourceErrors().begin(), scan.workerSourceErrors().end());
  } else {
    errors.push_back(UnfinishedScanText(end, answerWaitMs));
  }
  for (Text& unanswered : UnansweredCheckTexts(scan, answerWaitMs))
    errors.push_back(std::move(unanswered));
  for (const EntryPtr& entry : scan.entries()) listed.push_back(entry.get());
  if (spill) {
    WriteSpilledListing(options.format, *spill, scan, listed, errors, out, err, context);
    return ListExitCode(errors);
  }
  std::map<Text, FileHashes> files;
  if (options.hashes) {
    files = HashListedFiles(listed, answerWaitMs, &errors);
    context.files = &files;
  }
  WriteListing(options.format, std::move(listed), errors, out, err, context);
  // A background scan that did not finish leaves the listing without its tasks and services,
  // which its error line says: the listing is incomplete.
  return ListExitCode(errors);
}

bool Win32ConsoleBackend::ReadInputFile(const Text& path, std::string* bytes, Text* problem) {
  platform::win32::UniqueFile file(CreateFileW(platform::win32::Wide(path.c_str()), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    *problem = ErrorText(GetLastError());
    return false;
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size)) {
    *problem = ErrorText(GetLastError());
    return false;
  }
  if (static_cast<uint64_t>(size.QuadPart) > kLargestInputFile) {
    *problem = u"the file is larger than 1 GiB";
    return false;
  }
  std::string read(static_cast<size_t>(size.QuadPart), '\0');
  size_t at = 0;
  while (at < read.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), read.data() + at, static_cast<DWORD>(read.size() - at), &got,
                  nullptr)) {
      *problem = ErrorText(GetLastError());
      return false;
    }
    if (got == 0) break;  // the file became shorter while it was read
    at += got;
  }
  read.resize(at);
  *bytes = std::move(read);
  return true;
}

}  // namespace wisp::console
