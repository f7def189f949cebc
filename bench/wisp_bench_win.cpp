// wisp_bench_win.exe: the figures that need the real system, printed one a line as
// "name: value unit". Run by scripts/bench under Wine in a prefix of its own; every command
// removes what it added to the registry and the disk before it returns.
//   wisp_bench_win run-keys COUNT          the main-thread read against the raw calls it needs
//   wisp_bench_win verify FIXTURE_FOLDER   a full scan with verification of 20 files
//   wisp_bench_win probe LABEL=PATH...     how long a probe of each path holds the queue
//   wisp_bench_win memory WISPC COUNT      peak working set of `wispc list`
//   wisp_bench_win list-scale WISPC COUNT... `wispc list` in every form at each size: time per
//                                          entry and peak private memory, against reg query
//   wisp_bench_win hive-memory HIVE [copy] private memory and working set of a large hive read
//   wisp_bench_win hostile                 time and memory of hostile shortcuts and hives
#include <objbase.h>
#include <psapi.h>
#include <windows.h>
#include <shlobj.h>
// WIN32_LEAN_AND_MEAN leaves wincrypt.h out of windows.h; wintrust.h builds on it.
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "command_shapes.h"
#include "console/worker_window.h"
#include "offline/hive_registry.h"
#include "offline/hostile_hives.h"
#include "platform/forwarding_file_system.h"
#include "platform/read_memo.h"
#include "platform/system_text.h"
#include "platform/trust.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_system.h"
#include "scan/scan.h"
#include "scan/scan_run.h"
#include "startup/full_scan.h"
#include "startup/run_keys.h"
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

// --- What the read asks the system --------------------------------------------------------

// One call that reached the system, to be made again raw: a file, drive, search or
// expansion question, or one of the registry calls that the read's enumeration is made of.
struct FileCall {
  enum class Kind { Attributes, Search, Drive, List, Expand, OpenKey, EnumValue, CloseKey };
  Kind kind = Kind::Attributes;
  // The path, the searched name, the drive root, the expanded text or the subkey.
  std::u16string path;
  bool hasSearchPath = false;
  std::u16string searchPath;
  bool hasExtension = false;
  std::u16string extension;
  uint32_t capacity = 0;  // of the result buffer; of the value name for EnumValue
  // Registry calls: the key (as the recorded read saw it), the key OpenKey gave, the access,
  // the index and the data capacity of EnumValue, and the call's place in the recording.
  uintptr_t key = 0;
  uintptr_t opened = 0;
  uint32_t access = 0;
  uint32_t index = 0;
  uint32_t dataCapacity = 0;
  bool hasData = false;
  size_t serial = 0;
};
FileCall CallOf(FileCall::Kind kind, const std::u16string& path = {}) {
  FileCall call;
  call.kind = kind;
  call.path = path;
  return call;
}
constexpr int kCallKinds = 8;
const char* const kKindNames[kCallKinds] = {"attribute", "search",   "drive",           "listing",
                                            "expansion", "open_key", "enumerate_value", "close_key"};
constexpr bool IsRegistryCall(FileCall::Kind kind) { return kind >= FileCall::Kind::OpenKey; }

// The question a call asks, as the read memo tells questions apart: paths and roots with their
// letter case ignored, searches and expansions exactly as given. Every registry call of the
// enumeration is a question of its own.
Text QuestionOf(const FileCall& call) {
  const Text kind(1, static_cast<char16_t>(u'0' + static_cast<int>(call.kind)));
  switch (call.kind) {
    case FileCall::Kind::Attributes:
    case FileCall::Kind::Drive:
    case FileCall::Kind::List:
      return kind + ToLower(call.path);
    case FileCall::Kind::Search:
      return kind + (call.hasSearchPath ? u"+" + call.searchPath : u"-") + u'\0' + call.path +
             u'\0' + (call.hasExtension ? u"+" + call.extension : u"-") + u'\0' +
             FormatText(u"%u", {call.capacity});
    case FileCall::Kind::Expand:
      return kind + call.path + u'\0' + FormatText(u"%u", {call.capacity});
    default:
      return kind + FormatText(u"%u", {static_cast<uint32_t>(call.serial)});
  }
}

// The first call of each question, in the order the read made them.
std::vector<FileCall> DistinctCalls(const std::vector<FileCall>& calls) {
  std::set<Text> seen;
  std::vector<FileCall> distinct;
  for (const FileCall& call : calls)
    if (seen.insert(QuestionOf(call)).second) distinct.push_back(call);
  return distinct;
}

// Makes `call` and adds the time it took to `*ms`.
template <typename Call>
auto TimedCall(double* ms, Call&& call) {
  const double start = NowMs();
  auto result = call();
  *ms += NowMs() - start;
  return result;
}

// Records the file-system, environment and registry calls that reach the Win32 backends
// while `recording` is set, and adds up the time spent inside them in `insideMs`. Installed
// below everything the program puts over them, so it sees what the system is asked, not what
// the analysis asks.
class RecordingSystem final : public platform::ForwardingFileSystem,
                              public platform::Environment,
                              public platform::Registry {
 public:
  explicit RecordingSystem(const platform::Services& system)
      : ForwardingFileSystem(*system.files),
        files_(*system.files),
        environment_(*system.environment),
        registry_(*system.registry) {}

  bool recording = false;
  std::vector<FileCall> calls;
  double insideMs = 0;

  uint32_t GetFileAttributes(const std::u16string& path, uint32_t* attributes) override {
    if (recording) Note(CallOf(FileCall::Kind::Attributes, path));
    return TimedCall(&insideMs, [&] { return files_.GetFileAttributes(path, attributes); });
  }
  uint32_t SearchPath(const std::u16string* searchPath, const std::u16string& name,
                      const std::u16string* extension, char16_t* buffer,
                      uint32_t capacity) override {
    if (recording) {
      FileCall call = CallOf(FileCall::Kind::Search, name);
      call.hasSearchPath = searchPath != nullptr;
      if (searchPath != nullptr) call.searchPath = *searchPath;
      call.hasExtension = extension != nullptr;
      if (extension != nullptr) call.extension = *extension;
      call.capacity = capacity;
      Note(std::move(call));
    }
    return TimedCall(&insideMs, [&] {
      return files_.SearchPath(searchPath, name, extension, buffer, capacity);
    });
  }
  platform::DriveType GetDriveType(const std::u16string& root) override {
    if (recording) Note(CallOf(FileCall::Kind::Drive, root));
    return TimedCall(&insideMs, [&] { return files_.GetDriveType(root); });
  }
  uint32_t ListFolderNames(const std::u16string& folder, size_t limit,
                           std::vector<std::u16string>* names) override {
    if (recording) Note(CallOf(FileCall::Kind::List, folder));
    return TimedCall(&insideMs, [&] { return files_.ListFolderNames(folder, limit, names); });
  }
  uint32_t ExpandEnvironmentStrings(const std::u16string& text, char16_t* buffer,
                                    uint32_t capacity) override {
    if (recording) {
      FileCall call = CallOf(FileCall::Kind::Expand, text);
      call.capacity = capacity;
      Note(std::move(call));
    }
    return TimedCall(&insideMs,
                     [&] { return environment_.ExpandEnvironmentStrings(text, buffer, capacity); });
  }
  // Not part of any read; passed on unrecorded.
  uint32_t GetVariable(const std::u16string& name, char16_t* buffer, uint32_t capacity) override {
    return environment_.GetVariable(name, buffer, capacity);
  }
  bool GetUserName(char16_t* buffer, uint32_t* chars) override {
    return environment_.GetUserName(buffer, chars);
  }

  uint32_t GetValue(platform::RegistryKey key, const std::u16string& subKey,
                    const std::u16string& valueName, uint32_t flags, uint32_t* type, void* data,
                    uint32_t* dataBytes) override {
    return registry_.GetValue(key, subKey, valueName, flags, type, data, dataBytes);
  }
  uint32_t OpenKey(platform::RegistryKey key, const std::u16string& subKey, uint32_t access,
                   platform::RegistryKey* result) override {
    const uint32_t status =
        TimedCall(&insideMs, [&] { return registry_.OpenKey(key, subKey, access, result); });
    if (recording && status == ERROR_SUCCESS) {
      FileCall call = CallOf(FileCall::Kind::OpenKey, subKey);
      call.key = key.value;
      call.opened = result->value;
      call.access = access;
      Note(std::move(call));
    }
    return status;
  }
  uint32_t EnumValue(platform::RegistryKey key, uint32_t index, char16_t* name,
                     uint32_t* nameChars, uint32_t* type, uint8_t* data,
                     uint32_t* dataBytes) override {
    if (recording) {
      FileCall call = CallOf(FileCall::Kind::EnumValue);
      call.key = key.value;
      call.index = index;
      call.capacity = *nameChars;
      call.hasData = data != nullptr;
      call.dataCapacity = dataBytes != nullptr ? *dataBytes : 0;
      Note(std::move(call));
    }
    return TimedCall(&insideMs, [&] {
      return registry_.EnumValue(key, index, name, nameChars, type, data, dataBytes);
    });
  }
  uint32_t EnumKey(platform::RegistryKey key, uint32_t index, char16_t* name,
                   uint32_t* nameChars) override {
    return registry_.EnumKey(key, index, name, nameChars);
  }
  uint32_t CloseKey(platform::RegistryKey key) override {
    if (recording) {
      FileCall call = CallOf(FileCall::Kind::CloseKey);
      call.key = key.value;
      Note(std::move(call));
    }
    return TimedCall(&insideMs, [&] { return registry_.CloseKey(key); });
  }

 private:
  void Note(FileCall call) {
    call.serial = calls.size();
    calls.push_back(std::move(call));
  }

  platform::FileSystem& files_;
  platform::Environment& environment_;
  platform::Registry& registry_;
};

// --- WinVerifyTrust, counted at the call -----------------------------------------------------

// Every WinVerifyTrust call this program makes goes through its import table; the entry for
// wintrust.dll's WinVerifyTrust is pointed at Counted, which notes the call's state action
// (and, for a verification, the file it is about) and calls the real function.
class WinVerifyTrustCounter {
 public:
  using Function = LONG(WINAPI*)(HWND, GUID*, void*);

  // Patches this executable's import of WinVerifyTrust; false when it cannot be found.
  static bool Install() {
    HMODULE wintrust = GetModuleHandleW(L"wintrust.dll");
    if (wintrust == nullptr) return false;
    real_ = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(wintrust, "WinVerifyTrust")));
    if (real_ == nullptr) return false;
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    bool patched = false;
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name != 0; ++module) {
      if (lstrcmpiA(reinterpret_cast<const char*>(base + module->Name), "wintrust.dll") != 0)
        continue;
      for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
           slot->u1.Function != 0; ++slot) {
        if (slot->u1.Function != reinterpret_cast<ULONG_PTR>(real_)) continue;
        DWORD protection = 0;
        if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                            &protection))
          return false;
        slot->u1.Function = reinterpret_cast<ULONG_PTR>(&Counted);
        VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
        patched = true;
      }
    }
    return patched;
  }

  // Taken once the worker has stopped.
  static uint64_t verifyCalls() { return verify_; }
  static uint64_t closeCalls() { return close_; }
  static uint64_t otherCalls() { return other_; }
  static uint64_t catalogVerifyCalls() { return catalog_; }
  static std::set<Text> verifiedPaths() {
    std::lock_guard guard(lock_);
    return paths_;
  }

 private:
  static LONG WINAPI Counted(HWND window, GUID* action, void* data) {
    const auto* trust = static_cast<const WINTRUST_DATA*>(data);
    {
      std::lock_guard guard(lock_);
      if (trust == nullptr) {
        ++other_;
      } else if (trust->dwStateAction == WTD_STATEACTION_VERIFY) {
        ++verify_;
        const wchar_t* path = nullptr;
        if (trust->dwUnionChoice == WTD_CHOICE_FILE && trust->pFile != nullptr) {
          path = trust->pFile->pcwszFilePath;
        } else if (trust->dwUnionChoice == WTD_CHOICE_CATALOG && trust->pCatalog != nullptr) {
          path = trust->pCatalog->pcwszMemberFilePath;
          ++catalog_;
        }
        if (path != nullptr) paths_.insert(ToLower(FromWide(path)));
      } else if (trust->dwStateAction == WTD_STATEACTION_CLOSE) {
        ++close_;
      } else {
        ++other_;
      }
    }
    return real_(window, action, data);
  }

  static inline Function real_ = nullptr;
  static inline std::mutex lock_;
  static inline uint64_t verify_ = 0;
  static inline uint64_t close_ = 0;
  static inline uint64_t other_ = 0;
  static inline uint64_t catalog_ = 0;
  static inline std::set<Text> paths_;
};

// --- The worker's messages, as the console front end receives them -------------------------

using MessageWindow = console::WorkerMessageWindow;
using WindowMessages = console::QueuedWorkerMessages;

// --- 1. The main-thread read against the calls it must make --------------------------------

// The read as the program makes it: ReadMainThreadSources, with its memo.
void ReadAsTheProgramDoes(EntryList& list) { ReadMainThreadSources(nullptr, list); }

// The same read without the memo: every question the analysis asks goes to the system.
void ReadWithoutMemo(EntryList& list) {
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

// The buffers a replay makes its calls with, as large as the read's.
struct ReplayBuffers {
  std::vector<wchar_t> text = std::vector<wchar_t>(32768);
  std::vector<BYTE> data = std::vector<BYTE>(32768 + 4);
};

// A recorded key as the system knows it: the predefined roots are 32-bit values that the
// system sign-extends, the others are the keys the replay opened in their place.
HKEY ReplayKey(uintptr_t recorded, const std::unordered_map<uintptr_t, HKEY>& opened) {
  if (recorded >= 0x80000000u && recorded <= 0x800000FFu)
    return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(recorded)));
  const auto found = opened.find(recorded);
  return found != opened.end() ? found->second : nullptr;
}

// Makes the recorded calls again, raw and in their order: all of them, or those of the kinds
// `only` accepts.
size_t Replay(const std::vector<FileCall>& calls, ReplayBuffers& buffers,
              bool (*only)(FileCall::Kind) = nullptr) {
  size_t answered = 0;
  std::unordered_map<uintptr_t, HKEY> opened;
  std::vector<wchar_t>& buffer = buffers.text;
  for (const FileCall& call : calls) {
    if (only != nullptr && !only(call.kind)) continue;
    const DWORD capacity = std::min<DWORD>(call.capacity, static_cast<DWORD>(buffer.size()));
    switch (call.kind) {
      case FileCall::Kind::Attributes:
        answered += GetFileAttributesW(Wide(call.path)) != INVALID_FILE_ATTRIBUTES;
        break;
      case FileCall::Kind::Search:
        answered += SearchPathW(call.hasSearchPath ? Wide(call.searchPath) : nullptr,
                                Wide(call.path), call.hasExtension ? Wide(call.extension) : nullptr,
                                capacity, buffer.data(), nullptr) != 0;
        break;
      case FileCall::Kind::Drive:
        answered += GetDriveTypeW(Wide(call.path)) == DRIVE_REMOTE;
        break;
      case FileCall::Kind::List: {
        // As the backend lists a folder: every item at the basic level, fetched in large batches.
        WIN32_FIND_DATAW item;
        const std::u16string pattern = call.path + u"\\*";
        HANDLE find = FindFirstFileExW(Wide(pattern), FindExInfoBasic, &item,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) break;
        while (FindNextFileW(find, &item)) ++answered;
        FindClose(find);
        break;
      }
      case FileCall::Kind::Expand:
        answered += ExpandEnvironmentStringsW(Wide(call.path), capacity ? buffer.data() : nullptr,
                                              capacity) != 0;
        break;
      case FileCall::Kind::OpenKey: {
        HKEY key = nullptr;
        if (RegOpenKeyExW(ReplayKey(call.key, opened), Wide(call.path), 0,
                          call.access | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
          opened[call.opened] = key;
          ++answered;
        }
        break;
      }
      case FileCall::Kind::EnumValue: {
        DWORD nameChars = capacity;
        DWORD type = 0;
        DWORD dataBytes =
            std::min<DWORD>(call.dataCapacity, static_cast<DWORD>(buffers.data.size()));
        answered += RegEnumValueW(ReplayKey(call.key, opened), call.index, buffer.data(),
                                  &nameChars, nullptr, &type,
                                  call.hasData ? buffers.data.data() : nullptr,
                                  call.hasData ? &dataBytes : nullptr) == ERROR_SUCCESS;
        break;
      }
      case FileCall::Kind::CloseKey:
        if (HKEY key = ReplayKey(call.key, opened); key != nullptr) {
          RegCloseKey(key);
          opened.erase(call.key);
        }
        break;
    }
  }
  for (const auto& [recorded, key] : opened) RegCloseKey(key);
  return answered;
}

// Median and spread (largest less smallest) of a few rounds.
struct Rounds {
  std::vector<double> ms;
  double median() const { return Median(ms); }
  double spread() const {
    if (ms.empty()) return 0;
    const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
    return *high - *low;
  }
};

void RoundFigures(const std::string& name, const Rounds& rounds) {
  Figure(name + "_median", rounds.median(), "ms");
  Figure(name + "_spread", rounds.spread(), "ms");
}

void CallFigures(const std::string& name, const std::vector<FileCall>& calls, double perEntry) {
  size_t kinds[kCallKinds] = {};
  for (const FileCall& call : calls) ++kinds[static_cast<int>(call.kind)];
  size_t fileSystem = 0;
  for (int kind = 0; kind < kCallKinds; ++kind) {
    Figure(name + "_" + kKindNames[kind] + "_per_entry",
           static_cast<double>(kinds[kind]) * perEntry, "calls");
    if (kind < static_cast<int>(FileCall::Kind::Expand)) fileSystem += kinds[kind];
  }
  Figure(name + "_fs_per_entry", static_cast<double>(fileSystem) * perEntry, "calls");
}

int RunKeysCommand(int count) {
  AddedValues values;
  AddedFiles files;
  if (!AddMix(count, values, files)) {
    std::fprintf(stderr, "wisp_bench_win: could not add the command mix\n");
    return 1;
  }
  platform::Services services = platform::Win32Services();
  RecordingSystem recorder(services);
  services.files = &recorder;
  services.environment = &recorder;
  services.registry = &recorder;
  platform::Install(services);

  // One recorded read of each kind; it also warms the registry and file caches for the rest.
  auto record = [&](void (*read)(EntryList&), size_t* entries) {
    recorder.calls.clear();
    recorder.recording = true;
    EntryList list;
    read(list);
    recorder.recording = false;
    *entries = list.entries.size();
    return std::move(recorder.calls);
  };
  size_t entries = 0, entriesWithoutMemo = 0;
  const std::vector<FileCall> calls = record(ReadAsTheProgramDoes, &entries);
  const std::vector<FileCall> callsWithoutMemo = record(ReadWithoutMemo, &entriesWithoutMemo);
  const std::vector<FileCall> distinct = DistinctCalls(callsWithoutMemo);

  std::vector<wchar_t> name(platform::kMaxValueNameChars + 1);
  std::vector<BYTE> data(32768);
  ReplayBuffers buffers;
  // Rounds interleaved, so that a drift of the machine touches every figure alike. The
  // replays make the registry calls of the read's enumeration too, in the read's order.
  constexpr int kRounds = 5;
  Rounds read, readWithoutMemo, replay, floor, enumeration, warm;
  size_t rawValues = 0;
  auto timed = [](Rounds& rounds, auto&& work) {
    const double start = NowMs();
    work();
    rounds.ms.push_back(NowMs() - start);
  };
  Rounds inside;
  for (int round = 0; round < kRounds; ++round) {
    recorder.insideMs = 0;
    timed(read, [] { EntryList list; ReadAsTheProgramDoes(list); });
    inside.ms.push_back(recorder.insideMs);
    timed(readWithoutMemo, [] { EntryList list; ReadWithoutMemo(list); });
    timed(enumeration, [&] { rawValues = EnumerateRaw(name, data); });
    timed(replay, [&] { Replay(calls, buffers); });
    timed(floor, [&] { Replay(distinct, buffers); });
  }
  {
    // The read again with every answer already in memory (a memo of this thread below the
    // read's own): what the read costs beside its file questions, that is its own work, the
    // registry enumeration and the memo's look-ups.
    const platform::ReadMemo answered;
    EntryList first;
    ReadAsTheProgramDoes(first);
    for (int round = 0; round < kRounds; ++round)
      timed(warm, [] { EntryList list; ReadAsTheProgramDoes(list); });
  }
  // Where the floor's time goes: the file questions kind by kind, the registry calls together.
  constexpr int kFloorParts = 5;
  const char* const partNames[kFloorParts] = {"attribute", "search", "drive", "expansion",
                                              "registry"};
  // (The floor has no listings: the read without the memo lists nothing.)
  bool (*const parts[kFloorParts])(FileCall::Kind) = {
      [](FileCall::Kind k) { return k == FileCall::Kind::Attributes; },
      [](FileCall::Kind k) { return k == FileCall::Kind::Search; },
      [](FileCall::Kind k) { return k == FileCall::Kind::Drive; },
      [](FileCall::Kind k) { return k == FileCall::Kind::Expand; },
      [](FileCall::Kind k) { return IsRegistryCall(k); },
  };
  double partMs[kFloorParts] = {};
  for (int part = 0; part < kFloorParts; ++part) {
    const double start = NowMs();
    Replay(distinct, buffers, parts[part]);
    partMs[part] = NowMs() - start;
  }

  const double perEntry = entries == 0 ? 0.0 : 1.0 / static_cast<double>(entries);
  Figure("run_keys_wine_entries", static_cast<double>(entries), "entries");
  Figure("run_keys_wine_raw_values", static_cast<double>(rawValues), "values");
  Figure("run_keys_wine_rounds", kRounds, "rounds");
  // What reached the system in the program's read, and how many distinct questions the read
  // asks (the same with or without the memo; without it, each is asked as often as the
  // analysis comes upon it).
  CallFigures("run_keys_wine_calls", calls, perEntry);
  CallFigures("run_keys_wine_distinct_calls", distinct, perEntry);
  CallFigures("run_keys_wine_calls_without_memo", callsWithoutMemo, perEntry);
  Figure("run_keys_wine_repeated_calls",
         static_cast<double>(calls.size() - DistinctCalls(calls).size()), "calls");
  RoundFigures("run_keys_wine_read", read);
  RoundFigures("run_keys_wine_replay_of_calls", replay);
  RoundFigures("run_keys_wine_replay_of_distinct_calls_floor", floor);
  RoundFigures("run_keys_wine_raw_enumeration_only", enumeration);
  RoundFigures("run_keys_wine_read_with_every_answer_known", warm);
  // Of the read's time, what its calls took inside the system, and what is left: the read's
  // own work between them.
  RoundFigures("run_keys_wine_read_inside_its_calls", inside);
  Figure("run_keys_wine_read_outside_its_calls_median", read.median() - inside.median(), "ms");
  RoundFigures("run_keys_wine_read_without_memo", readWithoutMemo);
  for (int part = 0; part < kFloorParts; ++part)
    Figure(std::string("run_keys_wine_floor_") + partNames[part] + "_calls_only", partMs[part],
           "ms");
  Figure("run_keys_wine_read_vs_floor", read.median() / floor.median(), "ratio");
  Figure("run_keys_wine_read_vs_replay", read.median() / replay.median(), "ratio");
  Figure("run_keys_wine_read_without_memo_vs_floor", readWithoutMemo.median() / floor.median(),
         "ratio");
  Figure("run_keys_wine_read_per_entry", read.median() * 1000.0 * perEntry, "us");
  platform::Install(platform::Win32Services());
  if (entriesWithoutMemo != entries) {
    std::fprintf(stderr, "wisp_bench_win: %zu entries with the memo, %zu without\n", entries,
                 entriesWithoutMemo);
    return 1;
  }
  // The fixture is what it says: every value of the mix is enumerated and listed.
  if (rawValues < static_cast<size_t>(count) || entries < static_cast<size_t>(count)) {
    std::fprintf(stderr, "wisp_bench_win: %zu values enumerated and %zu entries read of %d\n",
                 rawValues, entries, count);
    return 1;
  }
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

  if (!WinVerifyTrustCounter::Install()) {
    std::fprintf(stderr, "wisp_bench_win: the import of WinVerifyTrust was not found\n");
    return 1;
  }
  platform::Install(platform::Win32Services());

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
    requested = scan.requestedSignatureChecks().size();
    for (const EntryPtr& entry : scan.entries()) {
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
  const std::set<Text> paths = WinVerifyTrustCounter::verifiedPaths();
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
  Figure("verify_wintrust_verify_calls", static_cast<double>(WinVerifyTrustCounter::verifyCalls()),
         "calls");
  Figure("verify_wintrust_close_calls", static_cast<double>(WinVerifyTrustCounter::closeCalls()),
         "calls");
  Figure("verify_wintrust_other_calls", static_cast<double>(WinVerifyTrustCounter::otherCalls()),
         "calls");
  Figure("verify_wintrust_catalog_verify_calls",
         static_cast<double>(WinVerifyTrustCounter::catalogVerifyCalls()), "calls");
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
  // The largest private (anonymous) memory seen while it ran: Wine reports a process's
  // anonymous resident and swapped memory as its PagefileUsage, and no peak of it.
  SIZE_T peakPrivate = 0;
  size_t outputLines = 0;
  size_t emptyLines = 0;  // lines with nothing but their CR LF: the readable form's record breaks
  double elapsedMs = 0;
};

// The output of a child as it arrives: its lines, and the empty ones among them.
struct DrainedPipe {
  HANDLE handle = nullptr;
  size_t lines = 0;
  size_t emptyLines = 0;
  size_t lineLength = 0;  // of the line being read, its CR not counted
};

DWORD WINAPI DrainPipe(void* context) {
  auto* pipe = static_cast<DrainedPipe*>(context);
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(pipe->handle, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    for (DWORD i = 0; i < read; ++i) {
      if (buffer[i] == '\n') {
        ++pipe->lines;
        if (pipe->lineLength == 0) ++pipe->emptyLines;
        pipe->lineLength = 0;
      } else if (buffer[i] != '\r') {
        ++pipe->lineLength;
      }
    }
  }
  return 0;
}

// Starts `wispc list` with its output into a pipe that a thread drains, and reads the child's
// peak working set until it ends (the counters of an ended process may no longer be readable).
ListRun RunProgram(const Text& commandLine);
ListRun RunList(const Text& wispc, const Text& arguments = u"list") {
  return RunProgram(Quoted(wispc) + u" " + arguments);
}

ListRun RunProgram(const Text& commandLine) {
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
  Text line = commandLine;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(nullptr, Wide(line.data()),
                                      nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                      &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return run;
  }
  const double start = NowMs();
  DrainedPipe pipe;
  pipe.handle = readEnd;
  HANDLE drain = CreateThread(nullptr, 0, DrainPipe, &pipe, 0, nullptr);
  for (;;) {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof(counters))) {
      run.peakWorkingSet = std::max(run.peakWorkingSet, counters.PeakWorkingSetSize);
      run.peakPrivate = std::max({run.peakPrivate, counters.PagefileUsage, counters.PeakPagefileUsage});
    }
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
  run.outputLines = pipe.lines;
  run.emptyLines = pipe.emptyLines;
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

// --- 5b. `wispc list` at two sizes: time per entry and peak private memory -------------------

// What grows by one with each entry listed: the empty lines between the readable form's
// records (a record has as many lines as it has fields to show), the lines of CSV and JSON.
size_t RecordMarks(const Text& format, const ListRun& run) {
  return format.empty() ? run.emptyLines : run.outputLines;
}

// `wispc list` in each form over COUNTS Run values of the mix (ascending, added one size after
// the other), against an empty list: the time per added entry, its growth from the first size
// to the last, and the same for `reg query` of the six keys (the floor: reading the same values
// and printing them); the peak private memory at each size and its growth. Fails when a listing
// does not have the lines its entries make, or a run fails.
int ListScaleCommand(const Text& wispc, const std::vector<int>& counts) {
  const Text formats[] = {u"", u"--csv", u"--json"};
  const char* names[] = {"table", "csv", "json"};
  Text regQuery;
  {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    regQuery = Quoted(FromWide(system) + u"\\reg.exe");
  }
  const auto queryAll = [&] {
    ListRun total;
    total.ran = true;
    for (size_t s = 0; s < kRunKeySourceCount; ++s) {
      const RunKeyPlace place = PlaceOfSource(static_cast<EntrySource>(s));
      const Text root = place.root == HKEY_CURRENT_USER ? u"HKCU\\" : u"HKLM\\";
      const ListRun one = RunProgram(regQuery + u" query " + Quoted(root + place.path));
      total.elapsedMs += one.elapsedMs;
      total.outputLines += one.outputLines;
      if (!one.ran) total.ran = false;
    }
    return total;
  };
  // A first run warms the prefix's session and the file cache, so that the empty list's time
  // is the program's own.
  (void)RunList(wispc, u"list");
  ListRun empty[3];
  for (int f = 0; f < 3; ++f) empty[f] = RunList(wispc, u"list " + formats[f]);
  const ListRun emptyQuery = queryAll();
  AddedValues values;
  AddedFiles files;
  std::vector<ListRun> runs[3];
  std::vector<ListRun> queries;
  int added = 0;
  for (int count : counts) {
    for (; added < count; ++added) {
      if (!values.Add(static_cast<EntrySource>(added % kRunKeySourceCount), ValueNameOfMix(added),
                      CommandOfMix(added))) {
        std::fprintf(stderr, "wisp_bench_win: could not add value %d\n", added);
        return 1;
      }
    }
    files.RemoveAll();
    for (const Text& file : ExistingFilesOfMix(count)) {
      if (!files.Add(Expanded(file))) {
        std::fprintf(stderr, "wisp_bench_win: could not add the mix's files\n");
        return 1;
      }
    }
    for (int f = 0; f < 3; ++f) runs[f].push_back(RunList(wispc, u"list " + formats[f]));
    queries.push_back(queryAll());
  }
  int status = 0;
  const double first = counts.front(), last = counts.back();
  for (int f = 0; f < 3; ++f) {
    const std::string name = std::string("list_scale_") + names[f];
    if (!empty[f].ran || empty[f].exitCode != 0) {
      std::fprintf(stderr, "wisp_bench_win: wispc %s failed on the empty list\n", names[f]);
      return 1;
    }
    for (size_t i = 0; i < counts.size(); ++i) {
      const ListRun& run = runs[f][i];
      const std::string at = name + "_" + std::to_string(counts[i]);
      if (!run.ran || run.exitCode != 0) {
        std::fprintf(stderr, "wisp_bench_win: wispc list %s failed at %d values\n", names[f], counts[i]);
        return 1;
      }
      const size_t expected = RecordMarks(formats[f], empty[f]) + static_cast<size_t>(counts[i]);
      if (RecordMarks(formats[f], run) != expected) {
        std::fprintf(stderr, "wisp_bench_win: %s has %zu records, not %zu\n", at.c_str(),
                    RecordMarks(formats[f], run) - RecordMarks(formats[f], empty[f]),
                    static_cast<size_t>(counts[i]));
        status = 1;
      }
      Figure(at + "_time", run.elapsedMs, "ms");
      Figure(at + "_time_per_entry", (run.elapsedMs - empty[f].elapsedMs) * 1000.0 / counts[i], "us");
      Figure(at + "_peak_private", static_cast<double>(run.peakPrivate) / (1024.0 * 1024.0), "MiB");
    }
    const double small = (runs[f].front().elapsedMs - empty[f].elapsedMs) / first;
    const double large = (runs[f].back().elapsedMs - empty[f].elapsedMs) / last;
    Figure(name + "_time_per_entry_growth", small > 0 ? large / small : 0, "x");
    Figure(name + "_peak_private_growth",
           runs[f].front().peakPrivate > 0
               ? static_cast<double>(runs[f].back().peakPrivate) / static_cast<double>(runs[f].front().peakPrivate)
               : 0,
           "x");
    Figure(name + "_empty_peak_private", static_cast<double>(empty[f].peakPrivate) / (1024.0 * 1024.0), "MiB");
  }
  // The floor: reg.exe reading and printing the same values.
  for (size_t i = 0; i < counts.size(); ++i)
    Figure("list_scale_floor_reg_query_" + std::to_string(counts[i]) + "_time_per_entry",
           (queries[i].elapsedMs - emptyQuery.elapsedMs) * 1000.0 / counts[i], "us");
  const double querySmall = (queries.front().elapsedMs - emptyQuery.elapsedMs) / first;
  const double queryLarge = (queries.back().elapsedMs - emptyQuery.elapsedMs) / last;
  Figure("list_scale_floor_reg_query_time_per_entry_growth",
         querySmall > 0 ? queryLarge / querySmall : 0, "x");
  return status;
}

// --- 6. Memory of a large hive read by the program's own reader ---------------------------

// What the process holds: private bytes (PrivateUsage; Wine reports 0 there, and its
// PagefileUsage counts the same private memory), and the working set.
struct ProcessMemory {
  SIZE_T privateBytes = 0;
  SIZE_T pagefile = 0;
  SIZE_T workingSet = 0;
  SIZE_T peakWorkingSet = 0;
};

ProcessMemory MemoryNow() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  ProcessMemory memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters)) {
    memory = {counters.PrivateUsage, counters.PagefileUsage, counters.WorkingSetSize,
              counters.PeakWorkingSetSize};
  }
  return memory;
}

// The largest private figure seen, sampled as the read goes.
struct PeakMemory {
  ProcessMemory peak;
  void Sample() {
    const ProcessMemory now = MemoryNow();
    peak.privateBytes = std::max(peak.privateBytes, now.privateBytes);
    peak.pagefile = std::max(peak.pagefile, now.pagefile);
    peak.workingSet = std::max(peak.workingSet, now.workingSet);
    peak.peakWorkingSet = std::max(peak.peakWorkingSet, now.peakWorkingSet);
  }
};

// Every key and value below `key`, read as the hive benchmark reads them.
size_t ReadHiveTree(platform::RegistryKey key, std::vector<char16_t>& name,
                    std::vector<uint8_t>& data, PeakMemory& memory, size_t* values) {
  size_t keys = 1;
  for (uint32_t index = 0;; ++index) {
    uint32_t nameChars = static_cast<uint32_t>(name.size());
    uint32_t dataBytes = static_cast<uint32_t>(data.size());
    uint32_t type = 0;
    if (platform::Reg().EnumValue(key, index, name.data(), &nameChars, &type, data.data(),
                                  &dataBytes) != ERROR_SUCCESS)
      break;
    ++*values;
  }
  for (uint32_t index = 0;; ++index) {
    uint32_t nameChars = static_cast<uint32_t>(name.size());
    if (platform::Reg().EnumKey(key, index, name.data(), &nameChars) != ERROR_SUCCESS) break;
    const Text child(name.data(), nameChars);
    platform::RegistryKey open;
    if (platform::Reg().OpenKey(key, child, platform::key_access::kRead, &open) != ERROR_SUCCESS)
      continue;
    keys += ReadHiveTree(open, name, data, memory, values);
    (void)platform::Reg().CloseKey(open);
    if (keys % 4096 == 0) memory.Sample();
  }
  return keys;
}

// Loads the hive as an offline analysis does (mapped; with `copy`, read into memory first as
// the reader did before) and reads its Classes\CLSID tree, with the process's private memory
// and working set before and at their peak.
int HiveMemoryCommand(const Text& path, bool copy) {
  platform::Install(platform::Win32Services());
  const ProcessMemory before = MemoryNow();
  PeakMemory memory;
  memory.Sample();
  platform::RegistryKey root;
  uint32_t loaded = ERROR_SUCCESS;
  if (copy) {
    std::vector<uint8_t> image;
    loaded = platform::Files().ReadFileBytes(path, 0x80000000u, &image);
    if (loaded == ERROR_SUCCESS) loaded = offline::LoadHiveImage(std::move(image), &root);
  } else {
    loaded = offline::LoadHiveFile(path, &root);
  }
  if (loaded != ERROR_SUCCESS) {
    std::fprintf(stderr, "wisp_bench_win: the hive did not load (%u)\n", loaded);
    return 1;
  }
  memory.Sample();
  std::vector<char16_t> name(16384);
  std::vector<uint8_t> data(65536);
  size_t keys = 0, values = 0;
  platform::RegistryKey clsid;
  if (platform::Reg().OpenKey(root, u"Classes\\CLSID", platform::key_access::kRead, &clsid) ==
      ERROR_SUCCESS) {
    keys = ReadHiveTree(clsid, name, data, memory, &values);
    (void)platform::Reg().CloseKey(clsid);
  }
  memory.Sample();
  (void)platform::Reg().CloseKey(root);
  constexpr double kKb = 1024.0;
  const std::string mode = copy ? "hive_win_copy" : "hive_win";
  const bool privateKnown = memory.peak.privateBytes != 0;
  const SIZE_T privatePeak = privateKnown ? memory.peak.privateBytes : memory.peak.pagefile;
  const SIZE_T privateBefore = privateKnown ? before.privateBytes : before.pagefile;
  const char* privateName = privateKnown ? "private_bytes" : "pagefile_usage";
  Figure(mode + "_clsid_keys", static_cast<double>(keys), "keys");
  Figure(mode + "_clsid_values", static_cast<double>(values), "values");
  Figure(mode + "_peak_" + privateName, static_cast<double>(privatePeak) / kKb, "KB");
  Figure(mode + "_" + privateName + "_before_load", static_cast<double>(privateBefore) / kKb,
         "KB");
  Figure(mode + "_private_growth", (static_cast<double>(privatePeak) - privateBefore) / kKb, "KB");
  Figure(mode + "_peak_working_set", static_cast<double>(memory.peak.peakWorkingSet) / kKb, "KB");
  Figure(mode + "_working_set_before_load", static_cast<double>(before.workingSet) / kKb, "KB");
  return keys == 0 ? 1 : 0;
}

// --- 7. Hostile input: damaged shortcuts and hives that describe more than they hold -------

// The private memory the process holds now (PrivateUsage, or PagefileUsage under Wine).
SIZE_T PrivateNow() {
  const ProcessMemory now = MemoryNow();
  return now.privateBytes != 0 ? now.privateBytes : now.pagefile;
}

bool WriteBytes(const Text& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// Ten shortcuts of 90 bytes whose LinkInfo says 4 GB, in the user's Startup folder: the time
// and private memory of reading the folder, against ten sound shortcuts to the same program.
int HostileShortcuts() {
  const StartupFolderPlace place = RunningStartupFolders()[0];
  CreateDirectoryW(Wide(place.folder), nullptr);
  std::vector<uint8_t> damaged(0x4C, 0);
  damaged[0] = 0x4C;
  const uint8_t classId[] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  std::copy(std::begin(classId), std::end(classId), damaged.begin() + 4);
  damaged[0x14] = 0x02;  // HasLinkInfo
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0x1C, 0x00, 0x00, 0x00}) damaged.push_back(b);
  damaged.resize(90, 0);
  auto measure = [&](const char* label, auto make) {
    std::vector<Text> paths;
    for (int i = 0; i < 10; ++i) {
      const Text path = place.folder + u"\\WispBenchHostile" + Ascii(std::to_string(i)) + u".lnk";
      if (!make(path)) break;
      paths.push_back(path);
    }
    const SIZE_T before = PrivateNow();
    const double start = NowMs();
    EntryList list;
    ReadStartupFolder(place, list);
    const double elapsed = NowMs() - start;
    const SIZE_T after = PrivateNow();
    for (const Text& path : paths) DeleteFileW(Wide(path));
    Figure(std::string("hostile_shortcuts_") + label + "_files", static_cast<double>(paths.size()),
           "files");
    Figure(std::string("hostile_shortcuts_") + label + "_read_time", elapsed, "ms");
    Figure(std::string("hostile_shortcuts_") + label + "_private_growth",
           (static_cast<double>(after) - static_cast<double>(before)) / 1024.0, "KB");
    Figure(std::string("hostile_shortcuts_") + label + "_errors",
           static_cast<double>(list.errors.size()), "errors");
    // Each damaged file is said once; a sound one is no error.
    const size_t expectedErrors = std::string(label) == "damaged" ? paths.size() : 0;
    return paths.size() == 10 && list.errors.size() == expectedErrors;
  };
  const bool sound = measure("sound", [](const Text& path) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
      return false;
    IPersistFile* file = nullptr;
    const bool saved = SUCCEEDED(link->SetPath(L"C:\\windows\\system32\\notepad.exe")) &&
                       SUCCEEDED(link->QueryInterface(IID_IPersistFile,
                                                      reinterpret_cast<void**>(&file))) &&
                       SUCCEEDED(file->Save(Wide(path), TRUE));
    if (file != nullptr) file->Release();
    link->Release();
    return saved;
  });
  const bool hostile = measure("damaged", [&](const Text& path) { return WriteBytes(path, damaged); });
  return sound && hostile ? 0 : 1;
}

// A hive file written to the temporary folder, loaded by the program's own reader and read as
// a Run key: its size, the text its entries hold, and the time and private memory it costs.
bool HostileHive(const std::string& label, const std::vector<uint8_t>& image) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const Text path = FromWide(folder) + u"wisp-bench-hostile.hive";
  if (!WriteBytes(path, image)) return false;
  const SIZE_T before = PrivateNow();
  const double start = NowMs();
  platform::RegistryKey root;
  if (offline::LoadHiveFile(path, &root) != ERROR_SUCCESS) {
    DeleteFileW(Wide(path));
    return false;
  }
  const size_t damaged = offline::HiveDamageCount(root);
  EntryList list;
  const PathVariables offline{true, u"D:\\Windows", u"D:\\", u""};
  ReadRunKey(root, {}, test::kHostileRunKey, EntrySource::HklmRun, u"", offline, list);
  const double elapsed = NowMs() - start;
  const SIZE_T peak = PrivateNow();
  size_t textBytes = 0;
  for (const EntryPtr& entry : list.entries)
    textBytes += 2 * (entry->command.size() + entry->programPath.size() +
                      entry->arguments.size() + entry->targetPath.size());
  const size_t entries = list.entries.size();
  list.entries.clear();
  (void)platform::Reg().CloseKey(root);
  DeleteFileW(Wide(path));
  constexpr double kKb = 1024.0;
  Figure("hostile_hive_" + label + "_file", static_cast<double>(image.size()) / kKb, "KB");
  Figure("hostile_hive_" + label + "_entries", static_cast<double>(entries), "entries");
  Figure("hostile_hive_" + label + "_errors", static_cast<double>(list.errors.size()), "errors");
  Figure("hostile_hive_" + label + "_damaged_records", static_cast<double>(damaged), "records");
  Figure("hostile_hive_" + label + "_entry_text", static_cast<double>(textBytes) / kKb, "KB");
  Figure("hostile_hive_" + label + "_load_and_read_time", elapsed, "ms");
  Figure("hostile_hive_" + label + "_private_growth",
         (static_cast<double>(peak) - static_cast<double>(before)) / kKb, "KB");
  // The bound: the entries hold no more text than four times the file (each of the four texts
  // at most the value's data, which no two values share).
  if (textBytes > 4 * image.size()) {
    std::fprintf(stderr, "wisp_bench_win: %s: the entries hold more text than the bound\n",
                 label.c_str());
    return false;
  }
  return true;
}

int HostileCommand() {
  bool ok = HostileShortcuts() == 0;
  // Value records that all point at one data cell of 1 MB (the 200 and 800).
  ok = HostileHive("shared_200", test::SharedDataHive(200, 1 << 20)) && ok;
  ok = HostileHive("shared_800", test::SharedDataHive(800, 1 << 20)) && ok;
  ok = HostileHive("self_naming_segments", test::SelfNamingSegmentsHive()) && ok;
  ok = HostileHive("damaged_last_bin", test::DamagedLastBinHive()) && ok;
  ok = HostileHive("damaged_middle_bin", test::DamagedMiddleBinHive()) && ok;
  return ok ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: wisp_bench_win run-keys COUNT | verify FIXTURE_FOLDER | "
               "probe LABEL=PATH... | drive-type LABEL=ROOT... | memory WISPC COUNT | "
               "hive-memory HIVE_FILE [copy] | hostile\n");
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
  } else if (command == u"hive-memory" &&
             (argc == 3 || (argc == 4 && FromWide(argv[3]) == u"copy"))) {
    status = HiveMemoryCommand(FromWide(argv[2]), argc == 4);
  } else if (command == u"hostile" && argc == 2) {
    status = HostileCommand();
  } else if (command == u"list-scale" && argc >= 4) {
    std::vector<int> counts;
    for (int i = 3; i < argc; ++i) counts.push_back(_wtoi(argv[i]));
    std::sort(counts.begin(), counts.end());
    status = ListScaleCommand(FromWide(argv[2]), counts);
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
