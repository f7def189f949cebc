// wisp_bench_win.exe: the figures that need the real system, printed one a line as
// "name: value unit". Run by scripts/bench under Wine in a prefix of its own; every command
// removes what it added to the registry and the disk before it returns.
//   wisp_bench_win run-keys COUNT          the main-thread read against the raw calls it needs
//   wisp_bench_win verify FIXTURE_FOLDER   a full scan with verification of 20 files
//   wisp_bench_win probe LABEL=PATH...     how long a probe of each path holds the queue
//   wisp_bench_win memory WISPC COUNT      peak working set of `wispc list`
#include <objbase.h>
#include <psapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "command_shapes.h"
#include "console/worker_window.h"
#include "platform/system_text.h"
#include "platform/trust.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_system.h"
#include "startup/full_scan.h"
#include "startup/run_keys.h"
#include "startup/scan/scan_run.h"
#include "startup/startup_folders.h"
#include "worker/worker.h"

namespace wisp::bench {
namespace {

using platform::win32::Wide;
Text FromWide(const wchar_t* text) { return Text(platform::win32::Utf16(text)); }

void Figure(const char* name, double value, const char* unit) {
  std::printf("%s: %.6g %s\n", name, value, unit);
  std::fflush(stdout);
}
void Figure(const std::string& name, double value, const char* unit) {
  Figure(name.c_str(), value, unit);
}
void Word(const std::string& name, const char* value, const char* unit) {
  std::printf("%s: %s %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

double NowMs() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Text Expanded(const Text& text) {
  wchar_t buffer[4096];
  const DWORD needed = ExpandEnvironmentStringsW(Wide(text), buffer, 4096);
  return needed == 0 || needed > 4096 ? text : FromWide(buffer);
}

// --- What the bench adds to the system, removed again when it goes out of scope -------------

struct RunKeyPlace {
  HKEY root;
  Text path;
};

RunKeyPlace PlaceOfSource(EntrySource source) {
  return {RunKeyRoot(source) == platform::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
          Text(RunKeyPath(source))};
}

class AddedValues {
 public:
  AddedValues() = default;
  AddedValues(const AddedValues&) = delete;
  AddedValues& operator=(const AddedValues&) = delete;
  ~AddedValues() { RemoveAll(); }

  bool Add(EntrySource source, const Text& name, const Text& data) {
    const RunKeyPlace place = PlaceOfSource(source);
    HKEY key = nullptr;
    if (RegCreateKeyExW(place.root, Wide(place.path), 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
    const DWORD type = data.find(u'%') != Text::npos ? REG_EXPAND_SZ : REG_SZ;
    const LONG set = RegSetValueExW(key, Wide(name), 0, type,
                                    reinterpret_cast<const BYTE*>(data.c_str()),
                                    static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) return false;
    added_.push_back({source, name});
    return true;
  }

  void RemoveAll() {
    for (const auto& [source, name] : added_) {
      const RunKeyPlace place = PlaceOfSource(source);
      HKEY key = nullptr;
      if (RegOpenKeyExW(place.root, Wide(place.path), 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        &key) != ERROR_SUCCESS)
        continue;
      RegDeleteValueW(key, Wide(name));
      RegCloseKey(key);
    }
    added_.clear();
  }

 private:
  std::vector<std::pair<EntrySource, Text>> added_;
};

class AddedFiles {
 public:
  AddedFiles() = default;
  AddedFiles(const AddedFiles&) = delete;
  AddedFiles& operator=(const AddedFiles&) = delete;
  ~AddedFiles() { RemoveAll(); }

  // An empty file, or a copy of `source` when it is given.
  bool Add(const Text& path, const Text* source = nullptr) {
    MakeFolders(path);
    bool made = false;
    if (source != nullptr) {
      made = CopyFileW(Wide(*source), Wide(path), FALSE) != 0;
    } else {
      HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      made = file != INVALID_HANDLE_VALUE;
      if (made) CloseHandle(file);
    }
    if (made) files_.push_back(path);
    return made;
  }

  void RemoveAll() {
    for (const Text& file : files_) DeleteFileW(Wide(file));
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
      RemoveDirectoryW(Wide(*folder));
    files_.clear();
    folders_.clear();
  }

 private:
  void MakeFolders(const Text& path) {
    for (size_t at = path.find(u'\\', 3); at != Text::npos; at = path.find(u'\\', at + 1)) {
      const Text folder = path.substr(0, at);
      if (CreateDirectoryW(Wide(folder), nullptr)) folders_.push_back(folder);
    }
  }

  std::vector<Text> files_;
  std::vector<Text> folders_;
};

// The command mix: `count` values over the six Run keys, and the files that exist.
bool AddMix(int count, AddedValues& values, AddedFiles& files) {
  for (int i = 0; i < count; ++i) {
    if (!values.Add(static_cast<EntrySource>(i % kRunKeySourceCount), ValueNameOfMix(i),
                    CommandOfMix(i)))
      return false;
  }
  for (const Text& file : ExistingFilesOfMix(count)) {
    if (!files.Add(Expanded(file))) return false;
  }
  return true;
}

// --- Wrappers over the Win32 backends ------------------------------------------------------

// One file-system call as the analysis made it, to be made again raw.
struct FileCall {
  enum class Kind { Attributes, Search, Drive } kind = Kind::Attributes;
  std::u16string path;  // the path, the searched name, or the drive root
  bool hasSearchPath = false;
  std::u16string searchPath;
  bool hasExtension = false;
  std::u16string extension;
  uint32_t capacity = 0;
};

class RecordingFiles final : public platform::FileSystem {
 public:
  explicit RecordingFiles(platform::FileSystem& inner) : inner_(inner) {}

  bool recording = false;
  std::vector<FileCall> calls;

  uint32_t GetFileAttributes(const std::u16string& path, uint32_t* attributes) override {
    if (recording) calls.push_back({FileCall::Kind::Attributes, path, false, {}, false, {}, 0});
    return inner_.GetFileAttributes(path, attributes);
  }
  uint32_t SearchPath(const std::u16string* searchPath, const std::u16string& name,
                      const std::u16string* extension, char16_t* buffer,
                      uint32_t capacity) override {
    if (recording) {
      calls.push_back({FileCall::Kind::Search, name, searchPath != nullptr,
                       searchPath ? *searchPath : std::u16string(), extension != nullptr,
                       extension ? *extension : std::u16string(), capacity});
    }
    return inner_.SearchPath(searchPath, name, extension, buffer, capacity);
  }
  platform::DriveType GetDriveType(const std::u16string& root) override {
    if (recording) calls.push_back({FileCall::Kind::Drive, root, false, {}, false, {}, 0});
    return inner_.GetDriveType(root);
  }
  uint32_t GetSystemDirectory(char16_t* buffer, uint32_t capacity) override {
    return inner_.GetSystemDirectory(buffer, capacity);
  }
  uint32_t GetSystemWindowsDirectory(char16_t* buffer, uint32_t capacity) override {
    return inner_.GetSystemWindowsDirectory(buffer, capacity);
  }
  uint32_t ReadFileBytes(const std::u16string& path, uint32_t maxBytes,
                         std::vector<uint8_t>* bytes) override {
    return inner_.ReadFileBytes(path, maxBytes, bytes);
  }
  uint32_t GetFileType(const std::u16string& path, platform::FileType* type) override {
    return inner_.GetFileType(path, type);
  }

 private:
  platform::FileSystem& inner_;
};

// Counts the verifications that reach WinVerifyTrust, and the lower-cased paths they were for.
class CountingTrust final : public platform::Trust {
 public:
  explicit CountingTrust(platform::Trust& inner) : inner_(inner) {}

  platform::TrustVerification VerifyFileSignature(const std::u16string& path,
                                                  platform::HashFile file) override {
    Note(path, &fileCalls_);
    return inner_.VerifyFileSignature(path, file);
  }
  platform::TrustVerification VerifyCatalogMember(const platform::CatalogMember& member) override {
    Note(member.memberFile, &catalogCalls_);
    return inner_.VerifyCatalogMember(member);
  }
  uint32_t AcquireSha256Context(platform::CatalogAdmin* admin) override {
    return inner_.AcquireSha256Context(admin);
  }
  uint32_t AcquireDefaultContext(platform::CatalogAdmin* admin) override {
    return inner_.AcquireDefaultContext(admin);
  }
  void ReleaseContext(platform::CatalogAdmin admin) override { inner_.ReleaseContext(admin); }
  uint32_t OpenFileForHashing(const std::u16string& path, platform::HashFile* file) override {
    return inner_.OpenFileForHashing(path, file);
  }
  uint32_t RewindFile(platform::HashFile file) override { return inner_.RewindFile(file); }
  void CloseFile(platform::HashFile file) override { inner_.CloseFile(file); }
  uint32_t GetFileType(platform::HashFile file, platform::FileType* type) override {
    return inner_.GetFileType(file, type);
  }
  uint32_t CalcHashFromFileHandle2(platform::CatalogAdmin admin, platform::HashFile file,
                                   uint8_t* buffer, uint32_t* bytes) override {
    return inner_.CalcHashFromFileHandle2(admin, file, buffer, bytes);
  }
  uint32_t CalcHashFromFileHandle(platform::HashFile file, uint8_t* buffer,
                                  uint32_t* bytes) override {
    return inner_.CalcHashFromFileHandle(file, buffer, bytes);
  }
  uint32_t EnumCatalogFromHash(platform::CatalogAdmin admin, const uint8_t* hash, uint32_t bytes,
                               platform::CatalogInfo* catalog) override {
    return inner_.EnumCatalogFromHash(admin, hash, bytes, catalog);
  }
  uint32_t CatalogInfoFromContext(platform::CatalogInfo catalog,
                                  std::u16string* catalogFile) override {
    return inner_.CatalogInfoFromContext(catalog, catalogFile);
  }
  void ReleaseCatalogContext(platform::CatalogAdmin admin, platform::CatalogInfo catalog) override {
    inner_.ReleaseCatalogContext(admin, catalog);
  }

  // Taken once the worker has stopped.
  uint64_t fileCalls() const { return fileCalls_; }
  uint64_t catalogCalls() const { return catalogCalls_; }
  std::set<Text> paths() const {
    std::lock_guard guard(lock_);
    return paths_;
  }

 private:
  void Note(const std::u16string& path, uint64_t* counter) {
    std::lock_guard guard(lock_);
    ++*counter;
    paths_.insert(ToLower(path));
  }

  platform::Trust& inner_;
  mutable std::mutex lock_;
  uint64_t fileCalls_ = 0;
  uint64_t catalogCalls_ = 0;
  std::set<Text> paths_;
};

// --- The worker's messages, as the console front end receives them -------------------------

using MessageWindow = console::WorkerMessageWindow;
using WindowMessages = console::QueuedWorkerMessages;

// --- 1. The main-thread read against the raw calls -----------------------------------------

void ReadRunSources(EntryList& list) {
  ReadRunKeys(list);
  for (const StartupFolderPlace& place : RunningStartupFolders()) ReadStartupFolder(place, list);
}

// A bare RegEnumValueW loop over the six keys, with buffers as large as the reader's.
size_t EnumerateRaw(std::vector<wchar_t>& name, std::vector<BYTE>& data) {
  size_t values = 0;
  for (size_t number = 0; number < kRunKeySourceCount; ++number) {
    const RunKeyPlace place = PlaceOfSource(static_cast<EntrySource>(number));
    HKEY key = nullptr;
    if (RegOpenKeyExW(place.root, Wide(place.path), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
      continue;
    for (DWORD index = 0;; ++index) {
      DWORD nameChars = static_cast<DWORD>(name.size());
      DWORD dataBytes = static_cast<DWORD>(data.size());
      DWORD type = 0;
      const LONG result = RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type,
                                        data.data(), &dataBytes);
      if (result == ERROR_NO_MORE_ITEMS) break;
      if (result == ERROR_SUCCESS) ++values;
    }
    RegCloseKey(key);
  }
  return values;
}

// Makes the recorded calls again, all of them or those of one kind.
size_t Replay(const std::vector<FileCall>& calls, std::vector<wchar_t>& buffer,
              const FileCall::Kind* only = nullptr) {
  size_t answered = 0;
  for (const FileCall& call : calls) {
    if (only != nullptr && call.kind != *only) continue;
    switch (call.kind) {
      case FileCall::Kind::Attributes:
        answered += GetFileAttributesW(Wide(call.path)) != INVALID_FILE_ATTRIBUTES;
        break;
      case FileCall::Kind::Search: {
        const DWORD capacity = std::min<DWORD>(call.capacity, static_cast<DWORD>(buffer.size()));
        answered += SearchPathW(call.hasSearchPath ? Wide(call.searchPath) : nullptr,
                                Wide(call.path), call.hasExtension ? Wide(call.extension) : nullptr,
                                capacity, buffer.data(), nullptr) != 0;
        break;
      }
      case FileCall::Kind::Drive:
        answered += GetDriveTypeW(Wide(call.path)) == DRIVE_REMOTE;
        break;
    }
  }
  return answered;
}

int RunKeysCommand(int count) {
  AddedValues values;
  AddedFiles files;
  if (!AddMix(count, values, files)) {
    std::fprintf(stderr, "wisp_bench_win: could not add the command mix\n");
    return 1;
  }
  platform::Services services = platform::Win32Services();
  RecordingFiles recorder(*services.files);
  services.files = &recorder;
  platform::Install(services);

  // The first read records the calls; it also warms the registry and file caches for both.
  recorder.recording = true;
  size_t entries = 0;
  {
    EntryList list;
    ReadRunSources(list);
    entries = list.entries.size();
  }
  recorder.recording = false;
  const std::vector<FileCall> calls = recorder.calls;

  std::vector<wchar_t> name(platform::kMaxValueNameChars + 1);
  std::vector<BYTE> data(32768);
  std::vector<wchar_t> found(32768);
  // Each round takes seconds under Wine, so few rounds; the median of the rounds is reported.
  constexpr int kRounds = 3;
  std::vector<double> wispMs, rawMs, enumMs;
  size_t rawValues = 0;
  for (int round = 0; round < kRounds; ++round) {
    double start = NowMs();
    {
      EntryList list;
      ReadRunSources(list);
    }
    wispMs.push_back(NowMs() - start);
    start = NowMs();
    rawValues = EnumerateRaw(name, data);
    enumMs.push_back(NowMs() - start);
    Replay(calls, found);
    rawMs.push_back(NowMs() - start);
  }

  // Where the raw time goes, kind by kind.
  double kindMs[3] = {};
  const FileCall::Kind kinds[3] = {FileCall::Kind::Attributes, FileCall::Kind::Search,
                                   FileCall::Kind::Drive};
  for (int kind = 0; kind < 3; ++kind) {
    const double start = NowMs();
    Replay(calls, found, &kinds[kind]);
    kindMs[kind] = NowMs() - start;
  }

  size_t attributes = 0, searches = 0, drives = 0;
  for (const FileCall& call : calls) {
    attributes += call.kind == FileCall::Kind::Attributes;
    searches += call.kind == FileCall::Kind::Search;
    drives += call.kind == FileCall::Kind::Drive;
  }
  const double perEntry = entries == 0 ? 0.0 : 1.0 / static_cast<double>(entries);
  Figure("run_keys_wine_entries", static_cast<double>(entries), "entries");
  Figure("run_keys_wine_raw_values", static_cast<double>(rawValues), "values");
  Figure("run_keys_wine_read", Median(wispMs), "ms");
  Figure("run_keys_wine_raw_calls", Median(rawMs), "ms");
  Figure("run_keys_wine_raw_enumeration_only", Median(enumMs), "ms");
  Figure("run_keys_wine_raw_attribute_calls_only", kindMs[0], "ms");
  Figure("run_keys_wine_raw_search_calls_only", kindMs[1], "ms");
  Figure("run_keys_wine_raw_drive_calls_only", kindMs[2], "ms");
  Figure("run_keys_wine_read_vs_raw", Median(wispMs) / Median(rawMs), "ratio");
  Figure("run_keys_wine_read_per_entry", Median(wispMs) * 1000.0 * perEntry, "us");
  Figure("run_keys_wine_fs_calls_per_entry", static_cast<double>(calls.size()) * perEntry, "calls");
  Figure("run_keys_wine_attribute_calls_per_entry", static_cast<double>(attributes) * perEntry,
         "calls");
  Figure("run_keys_wine_search_calls_per_entry", static_cast<double>(searches) * perEntry, "calls");
  Figure("run_keys_wine_drive_calls_per_entry", static_cast<double>(drives) * perEntry, "calls");
  platform::Install(platform::Win32Services());
  return 0;
}

// --- 2. A full scan with verification ------------------------------------------------------

// `path` with the letters whose position fits `variant` in upper case, the others in lower
// case; variant 0 is the path as given.
Text MixedCase(const Text& path, int variant) {
  if (variant == 0) return path;
  Text mixed = path;
  for (size_t i = 0; i < mixed.size(); ++i) {
    const char16_t c = mixed[i];
    const bool upper = (i + static_cast<size_t>(variant)) % static_cast<size_t>(variant + 1) == 0;
    if (upper && c >= u'a' && c <= u'z') mixed[i] = static_cast<char16_t>(c - 32);
    if (!upper && c >= u'A' && c <= u'Z') mixed[i] = static_cast<char16_t>(c + 32);
  }
  return mixed;
}

int VerifyCommand(const Text& fixtures) {
  constexpr int kFiles = 20;
  constexpr int kEntries = 200;
  const char16_t* const kinds[] = {u"signed", u"unsigned", u"tampered"};
  const Text folder = u"C:\\wisp-bench\\Verify\\";
  AddedFiles files;
  std::vector<Text> targets;
  for (int k = 0; k < kFiles; ++k) {
    const Text kind = kinds[k % 3];
    const Text source = fixtures + u"\\" + kind + u".exe";
    const Text target = folder + FormatText(u"%s%02d.exe", {kind, k});
    if (!files.Add(target, &source)) {
      std::fprintf(stderr, "wisp_bench_win: could not copy %ls\n", Wide(source));
      return 1;
    }
    targets.push_back(target);
  }
  AddedValues values;
  for (int i = 0; i < kEntries; ++i) {
    const Text command = Quoted(MixedCase(targets[i % kFiles], i / kFiles)) +
                         FormatText(u" /run %d", {i});
    if (!values.Add(static_cast<EntrySource>(i % kRunKeySourceCount),
                    FormatText(u"WispVerify%03d", {i}), command)) {
      std::fprintf(stderr, "wisp_bench_win: could not add the Run values\n");
      return 1;
    }
  }

  platform::Services services = platform::Win32Services();
  CountingTrust counter(*services.trust);
  services.trust = &counter;
  platform::Install(services);

  MessageWindow window;
  QuietScanView view;
  bool completed = false;
  double scanMs = 0, refreshMs = 0, scanMergedMs = 0;
  int signatureMessages = 0;
  size_t requested = 0;
  int signedCount = 0, unsignedCount = 0, invalidCount = 0, otherCount = 0, fixtureEntries = 0;
  {
    BackgroundWorker worker(&ReadTasksAndServices);
    ScanState scan(worker, view);
    if (window.get() && worker.StartWorker(window.handle())) {
      WindowMessages messages(window, worker);
      // RunScanToCompletion's loop, with the time of each step taken.
      const double start = NowMs();
      scan.Refresh();
      refreshMs = NowMs() - start;
      completed = true;
      while (!scan.IsSettled()) {
        uint32_t message = 0;
        intptr_t lParam = 0;
        if (!messages.Next(&message, &lParam)) {
          completed = false;
          break;
        }
        const bool isScan = message == kScanResultMessage;
        scan.HandleWorkerMessage(message, lParam);
        if (isScan) scanMergedMs = NowMs() - start;
        if (message == kSignatureResultMessage) ++signatureMessages;
      }
      scanMs = NowMs() - start;
    }
    worker.StopWorker(5000);
    requested = scan.requestedSignatureChecks.size();
    for (const EntryPtr& entry : scan.entries) {
      if (!StartsWithIgnoreCase(entry->targetPath, folder)) continue;
      ++fixtureEntries;
      switch (entry->trustStatus) {
        case TrustStatus::Signed: ++signedCount; break;
        case TrustStatus::NotSigned: ++unsignedCount; break;
        case TrustStatus::InvalidSignature: ++invalidCount; break;
        default: ++otherCount; break;
      }
    }
  }
  platform::Install(platform::Win32Services());
  if (!completed) {
    std::fprintf(stderr, "wisp_bench_win: the scan did not complete\n");
    return 1;
  }
  const std::set<Text> paths = counter.paths();
  const Text lowerFolder = ToLower(folder);
  const size_t fixturePaths = static_cast<size_t>(std::count_if(
      paths.begin(), paths.end(), [&](const Text& path) { return path.starts_with(lowerFolder); }));
  // The other paths (the programs of the prefix's own services and tasks) go to the error
  // stream, for whoever wonders what they were.
  for (const Text& path : paths) {
    if (!path.starts_with(lowerFolder)) std::fprintf(stderr, "also verified: %ls\n", Wide(path));
  }
  Figure("verify_fixture_entries", fixtureEntries, "entries");
  Figure("verify_fixture_files", kFiles, "files");
  Figure("verify_fixture_distinct_paths", static_cast<double>(fixturePaths), "paths");
  Figure("verify_signed_entries", signedCount, "entries");
  Figure("verify_not_signed_entries", unsignedCount, "entries");
  Figure("verify_invalid_signature_entries", invalidCount, "entries");
  Figure("verify_other_status_entries", otherCount, "entries");
  Figure("verify_requested_checks", static_cast<double>(requested), "paths");
  Figure("verify_wintrust_calls", static_cast<double>(counter.fileCalls()), "calls");
  Figure("verify_wintrust_catalog_calls", static_cast<double>(counter.catalogCalls()), "calls");
  Figure("verify_distinct_paths", static_cast<double>(paths.size()), "paths");
  Figure("verify_signature_results", signatureMessages, "results");
  Figure("verify_refresh_main_thread", refreshMs, "ms");
  Figure("verify_refresh_to_full_scan_merged", scanMergedMs, "ms");
  Figure("verify_refresh_to_last_merge", scanMs, "ms");
  return 0;
}

// --- 3. A probe that does not answer -------------------------------------------------------

const char* FileStateWord(FileState state) {
  switch (state) {
    case FileState::Present: return "present";
    case FileState::Missing: return "missing";
    case FileState::Unknown: return "unknown";
    default: return "other";
  }
}

int ProbeCommand(const std::vector<std::pair<std::string, Text>>& probes) {
  platform::Install(platform::Win32Services());
  Text local(256, u'\0');
  local.resize(GetSystemDirectoryW(Wide(local.data()), 256));
  local += u"\\notepad.exe";
  MessageWindow window;
  BackgroundWorker worker(&ReadTasksAndServices);
  if (!window.get() || !worker.StartWorker(window.handle())) return 1;
  int status = 0;
  for (const auto& [label, path] : probes) {
    const double start = NowMs();
    worker.QueueProbe(path);
    worker.QueueSignatureCheck(local);
    double probeMs = -1, holdMs = -1;
    FileState state = FileState::Unknown;
    for (int answers = 0; answers < 2;) {
      uint32_t message = 0;
      intptr_t lParam = 0;
      if (!window.Next(60000, &message, &lParam)) {
        std::fprintf(stderr, "wisp_bench_win: no answer for %s\n", label.c_str());
        status = 1;
        break;
      }
      if (message == kProbeResultMessage) {
        probeMs = NowMs() - start;
        state = reinterpret_cast<const ProbeResult*>(lParam)->fileState;
        ++answers;
      } else if (message == kSignatureResultMessage) {
        holdMs = NowMs() - start;
        ++answers;
      }
      DestroyWorkerMessage(message, lParam);
    }
    Figure("probe_" + label + "_answer", probeMs, "ms");
    Figure("probe_" + label + "_queue_hold", holdMs, "ms");
    Word("probe_" + label + "_file_state", FileStateWord(state), "state");
  }
  // A probe thread that is still stuck is left behind; the process ends without waiting for it.
  worker.StopWorker(1000);
  return status;
}

// Reports GetDriveTypeW of each root: run apart from the probes, as it may itself block.
int DriveTypeCommand(const std::vector<std::pair<std::string, Text>>& roots) {
  for (const auto& [label, root] : roots) {
    Figure("drive_" + label + "_type", GetDriveTypeW(Wide(root)), "(4=remote)");
  }
  return 0;
}

// --- 5. Peak working set of `wispc list` ---------------------------------------------------

struct ListRun {
  bool ran = false;
  DWORD exitCode = 0;
  SIZE_T peakWorkingSet = 0;
  size_t outputLines = 0;
  double elapsedMs = 0;
};

DWORD WINAPI DrainPipe(void* context) {
  auto* pipe = static_cast<std::pair<HANDLE, size_t>*>(context);
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(pipe->first, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    pipe->second += static_cast<size_t>(std::count(buffer, buffer + read, '\n'));
  return 0;
}

// Starts `wispc list` with its output into a pipe that a thread drains, and reads the child's
// peak working set until it ends (the counters of an ended process may no longer be readable).
ListRun RunList(const Text& wispc) {
  ListRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  Text commandLine = Quoted(wispc) + u" list";
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(nullptr, Wide(commandLine.data()),
                                      nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                      &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return run;
  }
  const double start = NowMs();
  std::pair<HANDLE, size_t> pipe{readEnd, 0};
  HANDLE drain = CreateThread(nullptr, 0, DrainPipe, &pipe, 0, nullptr);
  for (;;) {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof(counters)))
      run.peakWorkingSet = std::max(run.peakWorkingSet, counters.PeakWorkingSetSize);
    if (WaitForSingleObject(process.hProcess, 2) == WAIT_OBJECT_0) break;
  }
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof(counters)))
    run.peakWorkingSet = std::max(run.peakWorkingSet, counters.PeakWorkingSetSize);
  run.elapsedMs = NowMs() - start;
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  if (drain) {
    WaitForSingleObject(drain, 30000);
    CloseHandle(drain);
  }
  CloseHandle(readEnd);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.outputLines = pipe.second;
  run.ran = true;
  return run;
}

int MemoryCommand(const Text& wispc, int count) {
  const ListRun empty = RunList(wispc);
  AddedValues values;
  AddedFiles files;
  if (!AddMix(count, values, files)) {
    std::fprintf(stderr, "wisp_bench_win: could not add the command mix\n");
    return 1;
  }
  const ListRun full = RunList(wispc);
  if (!empty.ran || !full.ran || empty.exitCode != 0 || full.exitCode != 0) {
    std::fprintf(stderr, "wisp_bench_win: wispc list failed (%lu, %lu)\n", empty.exitCode,
                 full.exitCode);
    return 1;
  }
  constexpr double kMb = 1024.0 * 1024.0;
  Figure("memory_empty_list_lines", static_cast<double>(empty.outputLines), "lines");
  Figure("memory_full_list_lines", static_cast<double>(full.outputLines), "lines");
  Figure("memory_empty_list_time", empty.elapsedMs, "ms");
  Figure("memory_full_list_time", full.elapsedMs, "ms");
  Figure("memory_empty_peak_working_set", static_cast<double>(empty.peakWorkingSet) / kMb, "MiB");
  Figure("memory_full_peak_working_set", static_cast<double>(full.peakWorkingSet) / kMb, "MiB");
  Figure("memory_bytes_per_entry",
         (static_cast<double>(full.peakWorkingSet) - static_cast<double>(empty.peakWorkingSet)) /
             count,
         "bytes");
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: wisp_bench_win run-keys COUNT | verify FIXTURE_FOLDER | "
               "probe LABEL=PATH... | drive-type LABEL=ROOT... | memory WISPC COUNT\n");
  return 2;
}

std::vector<std::pair<std::string, Text>> LabelledPaths(int argc, wchar_t** argv) {
  std::vector<std::pair<std::string, Text>> labelled;
  for (int i = 2; i < argc; ++i) {
    const Text argument = FromWide(argv[i]);
    const size_t equals = argument.find(u'=');
    if (equals == Text::npos) continue;
    labelled.emplace_back(ToUtf8(TextView(argument).substr(0, equals)),
                          argument.substr(equals + 1));
  }
  return labelled;
}

}  // namespace
}  // namespace wisp::bench

int wmain(int argc, wchar_t** argv) {
  using namespace wisp::bench;
  if (argc < 2) return Usage();
  wisp::platform::Install(wisp::platform::Win32Services());
  // Shortcuts in the Startup folders are resolved on a single-threaded apartment, as in wisp.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const wisp::Text command = FromWide(argv[1]);
  int status = 2;
  if (command == u"run-keys" && argc == 3) {
    status = RunKeysCommand(_wtoi(argv[2]));
  } else if (command == u"verify" && argc == 3) {
    status = VerifyCommand(FromWide(argv[2]));
  } else if (command == u"probe" && argc >= 3) {
    status = ProbeCommand(LabelledPaths(argc, argv));
  } else if (command == u"drive-type" && argc >= 3) {
    status = DriveTypeCommand(LabelledPaths(argc, argv));
  } else if (command == u"memory" && argc == 4) {
    status = MemoryCommand(FromWide(argv[2]), _wtoi(argv[3]));
  } else {
    status = Usage();
  }
  if (SUCCEEDED(apartment)) CoUninitialize();
  std::fflush(stdout);
  // A probe thread stuck on a path that never answers must not keep the process alive.
  ExitProcess(static_cast<UINT>(status));
}
