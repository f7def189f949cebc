// The soak: many refreshes in a row with the background worker running, on a system with 500
// startup entries of the program's own making (Run and RunOnce values in all six keys,
// Startup-folder files and shortcuts, services). Each refresh is carried until its full scan
// is merged and every check it asked for has answered, as the console front end does. Prints
// the process's memory, handle and GUI object counts at three points; the status is non-zero
// when handles or GUI objects grew beyond a small allowance, or when memory did not stay flat.
// Everything it created is removed again at the end.
//
// wisp_soak [REFRESHES]       1000 by default; the middle point is at half of them
// wisp_soak --pieces [ROUNDS]  each source read ROUNDS times alone (100 by default)
#include <objbase.h>
#include <psapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <taskschd.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "console/worker_window.h"
#include "model/entry.h"
#include "platform/system_text.h"
#include "platform/win32/com_text.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/win32_system.h"
#include "scan/scan_run.h"  // QuietScanView, WorkerMessages
#include "startup/full_scan.h"
#include "startup/run_keys.h"
#include "startup/scheduled_tasks.h"
#include "startup/services_source.h"
#include "startup/startup_folders.h"
#include "util/text.h"
#include "wine/wine_support.h"
#include "worker/worker.h"

namespace wisp {
namespace {

using platform::win32::ComPtr;
using platform::win32::UniqueKey;
using wine::Wide;

// Allowances. A leak of one handle or GUI object per refresh shows as hundreds; a handle the
// system opens late (a cache, a thread pool) shows as a few.
constexpr long kHandleAllowance = 8;
constexpr long kGuiObjectAllowance = 4;
// Memory is flat when the heaps' busy bytes and the private bytes at the last point exceed
// those at the first by at most a fixed amount for what the system keeps once (caches, a page
// of a heap) plus less than 4 bytes per entry and refresh between the two points: a leak of
// 4 bytes per entry and refresh shows at any number of refreshes, and over 1,000 it is 2 MB.
// (Wine's ITaskService::Connect keeps 143 bytes per call, less than half a byte per entry and
// full scan; that is Wine's, and stays inside.)
constexpr double kMemoryOnceBytes = 256.0 * 1024;
constexpr double kMemoryBytesPerEntryAndRefresh = 4.0;

double MemoryAllowanceBytes(int refreshes, size_t entries) {
  return kMemoryOnceBytes +
         kMemoryBytesPerEntryAndRefresh * static_cast<double>(entries) * refreshes;
}

constexpr int kRunValueCount = 402;    // 67 in each of the six keys
constexpr int kStartupFileCount = 88;  // half in each folder, half of them shortcuts
constexpr int kServiceCount = 10;

const Text kPrefix = u"WispSoak";

Text Number(int n) { return FormatText(u"%d", {static_cast<uint32_t>(n)}); }

// Commands of the kinds found in Run keys: present and missing files, hosts, variables.
Text RunCommand(int n, const Text& systemFolder, const Text& present) {
  switch (n % 7) {
    case 0:
      return u"\"" + present + u"\" --minimized " + Number(n);
    case 1:
      return systemFolder + u"\\rundll32.exe \"C:\\Program Files\\Soak Vendor " + Number(n) +
             u"\\lib.dll\",Start";
    case 2:
      return u"%SystemRoot%\\system32\\notepad.exe /n" + Number(n);
    case 3:
      return u"cmd.exe /c start \"\" /min \"" + present + u"\" /job" + Number(n);
    case 4:
      return u"\"C:\\Program Files (x86)\\Soak Gone " + Number(n) + u"\\gone.exe\" -autostart";
    case 5:
      return systemFolder + u"\\cmd.exe /c exit " + Number(n);
    default:
      return u"C:\\SoakMissing\\tool" + Number(n % 20) + u".exe";
  }
}

// Creates the folder and its missing parents; remembers what it created.
bool EnsureFolder(const Text& folder, std::vector<Text>& created) {
  if (::GetFileAttributesW(Wide(folder)) != INVALID_FILE_ATTRIBUTES) return true;
  const size_t slash = folder.find_last_of(u'\\');
  if (slash != Text::npos && slash > 2 && !EnsureFolder(folder.substr(0, slash), created))
    return false;
  if (!::CreateDirectoryW(Wide(folder), nullptr)) return false;
  created.push_back(folder);
  return true;
}

bool WriteSmallFile(const Text& path, const char* content) {
  platform::win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(std::strlen(content));
  return ::WriteFile(file.get(), content, size, &written, nullptr) && written == size;
}

bool SaveShortcut(const Text& path, const Text& target, const Text& arguments) {
  ComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.putVoid())))
    return false;
  ComPtr<IPersistFile> file;
  return SUCCEEDED(link->SetPath(Wide(target))) && SUCCEEDED(link->SetArguments(Wide(arguments))) &&
         SUCCEEDED(link.As(&file)) && SUCCEEDED(file->Save(Wide(path), TRUE));
}

// What the soak puts into the system, taken away again by the destructor.
class SoakEntries {
 public:
  ~SoakEntries() { Remove(); }

  bool Create() {
    const Text systemFolder = wine::RealSystemDirectory();
    const Text present = tree_.AddFile(u"Soak Tool\\soak tool.exe");
    if (present.empty()) return Fail("the scratch tree");
    for (int n = 0; n < kRunValueCount; ++n) {
      const auto source = static_cast<EntrySource>(n % 6);
      const Text name = kPrefix + u" " + Number(n);
      const Text command = RunCommand(n, systemFolder, present);
      const DWORD type = n % 7 == 2 ? REG_EXPAND_SZ : REG_SZ;
      UniqueKey key;
      const HKEY root =
          RunKeyRoot(source) == platform::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
      if (::RegCreateKeyExW(root, Wide(Text(RunKeyPath(source))), 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(),
                            nullptr) != ERROR_SUCCESS ||
          ::RegSetValueExW(key.get(), Wide(name), 0, type,
                           reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>((command.size() + 1) * 2)) != ERROR_SUCCESS)
        return Fail("a Run value");
      values_.push_back({root, Text(RunKeyPath(source)), name});
    }
    const Text folders[] = {KnownFolder(platform::known_folder::kStartup),
                            KnownFolder(platform::known_folder::kCommonStartup)};
    for (const Text& folder : folders) {
      if (folder.empty() || !EnsureFolder(folder, createdFolders_)) return Fail("a Startup folder");
    }
    for (int n = 0; n < kStartupFileCount; ++n) {
      const Text& folder = folders[n % 2];
      Text path;
      bool made = false;
      if (n % 4 < 2) {
        path = folder + u"\\" + kPrefix + u" " + Number(n) + u".lnk";
        made = SaveShortcut(path, n % 8 < 4 ? present : systemFolder + u"\\notepad.exe",
                            u"/soak " + Number(n));
      } else {
        path = folder + u"\\" + kPrefix + u" " + Number(n) + u".cmd";
        made = WriteSmallFile(path, "@echo off\r\n");
      }
      if (!made) return Fail("a Startup file");
      files_.push_back(path);
    }
    for (int n = 0; n < kServiceCount; ++n) {
      const std::wstring name = reinterpret_cast<const wchar_t*>((kPrefix + Number(n)).c_str());
      const Text binary =
          n % 2 == 0 ? u"\"" + present + u"\" -service" : systemFolder + u"\\soak-missing.exe";
      const Text display = u"Wisp soak service " + Number(n);
      services_.push_back(
          std::make_unique<wine::ScopedService>(name, Wide(display), SERVICE_WIN32_OWN_PROCESS,
                                                SERVICE_AUTO_START, std::wstring(Wide(binary))));
      if (services_.back()->error() != ERROR_SUCCESS) return Fail("a service");
    }
    return true;
  }

  int count() const { return static_cast<int>(values_.size() + files_.size() + services_.size()); }

  void Remove() {
    for (const Value& value : values_) {
      UniqueKey key;
      if (::RegOpenKeyExW(value.root, Wide(value.path), 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                          key.put()) == ERROR_SUCCESS)
        ::RegDeleteValueW(key.get(), Wide(value.name));
    }
    values_.clear();
    for (const Text& file : files_) ::DeleteFileW(Wide(file));
    files_.clear();
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it)
      ::RemoveDirectoryW(Wide(*it));
    createdFolders_.clear();
    services_.clear();
  }

 private:
  struct Value {
    HKEY root;
    Text path;
    Text name;
  };

  static bool Fail(const char* what) {
    std::fprintf(stderr, "wisp_soak: could not create %s (error %lu)\n", what, ::GetLastError());
    return false;
  }

  wine::ScratchTree tree_{u"C:\\WispSoak"};
  std::vector<Value> values_;
  std::vector<Text> files_;
  std::vector<Text> createdFolders_;
  std::vector<std::unique_ptr<wine::ScopedService>> services_;
};

using console::QueuedWorkerMessages;

struct Sample {
  int refresh = 0;
  double seconds = 0;
  size_t entries = 0;
  SIZE_T workingSet = 0;
  SIZE_T privateBytes = 0;
  SIZE_T pagefile = 0;
  double heapBytes = 0;  // blocks in use in every heap of the process
  size_t heapBlocks = 0;
  DWORD handles = 0;
  long tableHandles = -1;  // -1: the system's handle table could not be read
  long gdiObjects = -1;    // -1: GetGuiResources is not implemented
  long userObjects = -1;
};

// NtQuerySystemInformation(SystemHandleInformation): the process's entries in the system's
// handle table. Wine answers GetProcessHandleCount with 0, but keeps this table.
struct SystemHandleEntry {
  ULONG ownerProcessId;
  UCHAR objectType;
  UCHAR flags;
  USHORT handleValue;
  PVOID object;
  ACCESS_MASK access;
};
struct SystemHandleTable {
  ULONG count;
  SystemHandleEntry handles[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

long TableHandleCount() {
  constexpr ULONG kSystemHandleInformation = 16;
  static const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  std::vector<uint8_t> buffer(1 << 20);
  for (int attempt = 0; attempt < 6; ++attempt) {
    ULONG needed = 0;
    const LONG status =
        query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) {
      const auto* table = reinterpret_cast<const SystemHandleTable*>(buffer.data());
      long count = 0;
      for (ULONG i = 0; i < table->count; ++i)
        if (table->handles[i].ownerProcessId == ::GetCurrentProcessId()) ++count;
      return count;
    }
    if (status != static_cast<LONG>(0xC0000004)) return -1;  // STATUS_INFO_LENGTH_MISMATCH
    buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
  }
  return -1;
}

long GuiObjects(DWORD which) {
  ::SetLastError(ERROR_SUCCESS);
  const DWORD count = ::GetGuiResources(::GetCurrentProcess(), which);
  if (count == 0 && ::GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) return -1;
  return static_cast<long>(count);
}

// Sums the busy blocks of every heap: what the program, the C runtime and the system
// libraries hold, without the pages the heaps keep for reuse.
void MeasureHeaps(double* bytes, size_t* blocks) {
  std::vector<HANDLE> heaps(64);
  DWORD count = ::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  if (count > heaps.size()) {
    heaps.resize(count);
    count = ::GetProcessHeaps(count, heaps.data());
  }
  *bytes = 0;
  *blocks = 0;
  for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
    if (!::HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (::HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
        *bytes += entry.cbData;
        ++*blocks;
      }
    }
    ::HeapUnlock(heaps[i]);
  }
}

Sample Measure(int refresh, double seconds, size_t entries) {
  Sample sample;
  sample.refresh = refresh;
  sample.seconds = seconds;
  sample.entries = entries;
  PROCESS_MEMORY_COUNTERS_EX memory = {};
  memory.cb = sizeof(memory);
  if (::GetProcessMemoryInfo(::GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory))) {
    sample.workingSet = memory.WorkingSetSize;
    sample.privateBytes = memory.PrivateUsage;
    sample.pagefile = memory.PagefileUsage;
  }
  ::GetProcessHandleCount(::GetCurrentProcess(), &sample.handles);
  sample.tableHandles = TableHandleCount();
  sample.gdiObjects = GuiObjects(GR_GDIOBJECTS);
  sample.userObjects = GuiObjects(GR_USEROBJECTS);
  MeasureHeaps(&sample.heapBytes, &sample.heapBlocks);
  return sample;
}

// A count that the system may not report (-1).
void PrintCount(int refresh, const char* name, long count, const char* unit) {
  if (count < 0) {
    std::printf("soak_refresh_%d_%s: unavailable\n", refresh, name);
  } else {
    std::printf("soak_refresh_%d_%s: %ld %s\n", refresh, name, count, unit);
  }
}

void Print(const Sample& s) {
  std::printf("soak_refresh_%d_entries: %zu entries\n", s.refresh, s.entries);
  std::printf("soak_refresh_%d_elapsed: %.1f s\n", s.refresh, s.seconds);
  std::printf("soak_refresh_%d_working_set: %.0f KB\n", s.refresh, s.workingSet / 1024.0);
  std::printf("soak_refresh_%d_private_bytes: %.0f KB\n", s.refresh, s.privateBytes / 1024.0);
  std::printf("soak_refresh_%d_pagefile_usage: %.0f KB\n", s.refresh, s.pagefile / 1024.0);
  std::printf("soak_refresh_%d_heap_in_use: %.0f KB\n", s.refresh, s.heapBytes / 1024.0);
  std::printf("soak_refresh_%d_heap_blocks: %zu blocks\n", s.refresh, s.heapBlocks);
  std::printf("soak_refresh_%d_handles: %lu handles\n", s.refresh, s.handles);
  PrintCount(s.refresh, "handle_table_entries", s.tableHandles, "handles");
  PrintCount(s.refresh, "gdi_objects", s.gdiObjects, "objects");
  PrintCount(s.refresh, "user_objects", s.userObjects, "objects");
  std::fflush(stdout);
}

double Now() {
  LARGE_INTEGER counter, frequency;
  ::QueryPerformanceCounter(&counter);
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The Task Scheduler calls that reading the tasks makes, made raw: service, connection, the
// root folder, its tasks (hidden ones too) and its subfolders, each released at once.
void RawTaskCalls(EntryList&) {
  ComPtr<ITaskService> service;
  if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskService, service.putVoid())))
    return;
  VARIANT empty;
  ::VariantInit(&empty);
  if (FAILED(service->Connect(empty, empty, empty, empty))) return;
  platform::win32::UniqueBstr rootName(::SysAllocString(L"\\"));
  ComPtr<ITaskFolder> root;
  if (!rootName || FAILED(service->GetFolder(rootName.get(), root.put())) || !root) return;
  ComPtr<IRegisteredTaskCollection> tasks;
  if (SUCCEEDED(root->GetTasks(TASK_ENUM_HIDDEN, tasks.put())) && tasks) {
    LONG count = 0;
    tasks->get_Count(&count);
  }
  ComPtr<ITaskFolderCollection> folders;
  if (SUCCEEDED(root->GetFolders(0, folders.put())) && folders) {
    LONG count = 0;
    folders->get_Count(&count);
  }
}

// Each source read on its own, `rounds` times in a row: how long one read takes and what the
// heaps hold more afterwards, to tell which part of a refresh a growth comes from.
int RunPieces(int rounds) {
  SoakEntries created;
  if (!created.Create()) return 1;
  struct Piece {
    const char* name;
    void (*read)(EntryList&);
  };
  const Piece pieces[] = {
      {"run_keys", [](EntryList& list) { ReadRunKeys(list); }},
      {"startup_folders",
       [](EntryList& list) {
         for (const StartupFolderPlace& place : RunningStartupFolders())
           ReadStartupFolder(place, list);
       }},
      {"services", [](EntryList& list) { ReadServices(list, {}); }},
      {"tasks", [](EntryList& list) { ReadTasks(list); }},
      {"raw_task_scheduler_calls", RawTaskCalls},
  };
  for (const Piece& piece : pieces) {
    size_t entries = 0;
    {
      EntryList warm;
      piece.read(warm);
      entries = warm.entries.size();
    }
    double bytesBefore = 0, bytesAfter = 0;
    size_t blocksBefore = 0, blocksAfter = 0;
    MeasureHeaps(&bytesBefore, &blocksBefore);
    const double start = Now();
    for (int round = 0; round < rounds; ++round) {
      EntryList list;
      piece.read(list);
    }
    const double seconds = Now() - start;
    MeasureHeaps(&bytesAfter, &blocksAfter);
    std::printf("soak_piece_%s_entries: %zu entries\n", piece.name, entries);
    std::printf("soak_piece_%s_time_per_read: %.2f ms\n", piece.name, 1000.0 * seconds / rounds);
    std::printf("soak_piece_%s_heap_growth: %+.0f bytes (%d reads)\n", piece.name,
                bytesAfter - bytesBefore, rounds);
    std::printf("soak_piece_%s_heap_block_growth: %+ld blocks (%d reads)\n", piece.name,
                static_cast<long>(blocksAfter) - static_cast<long>(blocksBefore), rounds);
  }
  return 0;
}

int RunSoak(int refreshes) {
  SoakEntries created;
  if (!created.Create()) return 1;
  std::printf("soak_entries_created: %d entries\n", created.count());

  const console::WorkerMessageWindow messageWindow;
  if (messageWindow.get() == nullptr) {
    std::fprintf(stderr, "wisp_soak: no message window\n");
    return 1;
  }

  const int points[] = {10, refreshes / 2, refreshes};
  std::vector<Sample> samples;
  bool completed = true;
  const double start = Now();
  double mainThreadSeconds = 0;
  {
    QuietScanView view;
    BackgroundWorker worker(&ReadTasksAndServices);
    ScanState scan(worker, view);
    if (!worker.StartWorker(messageWindow.handle())) {
      std::fprintf(stderr, "wisp_soak: the worker did not start\n");
      completed = false;
    }
    QueuedWorkerMessages messages(messageWindow, worker);
    for (int refresh = 1; completed && refresh <= refreshes; ++refresh) {
      // RunScanToCompletion, with the main-thread part timed apart.
      const double before = Now();
      scan.Refresh();
      mainThreadSeconds += Now() - before;
      bool settled = true;
      while (settled && !scan.IsSettled()) {
        uint32_t message = 0;
        intptr_t lParam = 0;
        settled = messages.Next(&message, &lParam);
        if (settled) scan.HandleWorkerMessage(message, lParam);
      }
      if (!settled) {
        std::fprintf(stderr, "wisp_soak: refresh %d did not complete\n", refresh);
        completed = false;
        break;
      }
      if (refresh == 1) {
        std::printf("soak_first_refresh: %.2f s\n", Now() - start);
        std::printf("soak_first_refresh_errors: %zu errors\n",
                    scan.mainSourceErrors().size() + scan.workerSourceErrors().size());
      }
      for (int point : points) {
        if (refresh == point) {
          samples.push_back(Measure(refresh, Now() - start, scan.entries().size()));
          Print(samples.back());
          break;
        }
      }
    }
    worker.StopWorker(5000);
  }
  const double total = Now() - start;
  if (!completed || samples.size() != std::size(points)) return 1;
  // Fewer entries than were made: something else changed the system (another soak in the same
  // prefix), and the figures do not describe 500 entries.
  for (const Sample& sample : samples) {
    if (sample.entries < static_cast<size_t>(created.count())) {
      std::fprintf(stderr, "wisp_soak: only %zu entries at refresh %d\n", sample.entries,
                   sample.refresh);
      return 1;
    }
  }

  const Sample& first = samples.front();
  const Sample& last = samples.back();
  std::printf("soak_refreshes: %d refreshes\n", refreshes);
  std::printf("soak_duration: %.1f s\n", total);
  std::printf("soak_time_per_refresh: %.1f ms\n",
              1000.0 * (last.seconds - first.seconds) / (last.refresh - first.refresh));
  std::printf("soak_main_thread_read_per_refresh: %.1f ms\n",
              1000.0 * mainThreadSeconds / refreshes);

  // Wine answers GetProcessHandleCount with 0 and has no PrivateUsage: the handle table and
  // the anonymous memory (PagefileUsage) stand in for them there.
  const bool countedHandles = first.handles != 0 || last.handles != 0;
  const long handleGrowth = countedHandles
                                ? static_cast<long>(last.handles) - static_cast<long>(first.handles)
                                : last.tableHandles - first.tableHandles;
  const bool handlesKnown = countedHandles || (first.tableHandles >= 0 && last.tableHandles >= 0);
  const bool privateKnown = first.privateBytes != 0 || last.privateBytes != 0;
  const double privateGrowth =
      privateKnown
          ? static_cast<double>(last.privateBytes) - static_cast<double>(first.privateBytes)
          : static_cast<double>(last.pagefile) - static_cast<double>(first.pagefile);
  const double heapGrowth = last.heapBytes - first.heapBytes;
  const double workingSetGrowth =
      static_cast<double>(last.workingSet) - static_cast<double>(first.workingSet);
  std::printf("soak_handle_growth: %ld handles (%s)\n", handlesKnown ? handleGrowth : 0,
              countedHandles ? "GetProcessHandleCount" : "system handle table");
  const bool guiKnown = first.gdiObjects >= 0 && first.userObjects >= 0;
  if (guiKnown) {
    std::printf("soak_gdi_object_growth: %ld objects\n", last.gdiObjects - first.gdiObjects);
    std::printf("soak_user_object_growth: %ld objects\n", last.userObjects - first.userObjects);
  } else {
    std::printf("soak_gui_objects: unavailable (GetGuiResources not implemented)\n");
  }
  std::printf("soak_heap_growth: %.0f KB\n", heapGrowth / 1024.0);
  std::printf("soak_heap_block_growth: %ld blocks\n",
              static_cast<long>(last.heapBlocks) - static_cast<long>(first.heapBlocks));
  std::printf("soak_%s_growth: %.0f KB\n", privateKnown ? "private_bytes" : "pagefile_usage",
              privateGrowth / 1024.0);
  std::printf("soak_working_set_growth: %.0f KB\n", workingSetGrowth / 1024.0);

  const bool handlesFlat = handlesKnown && handleGrowth <= kHandleAllowance;
  const bool guiFlat = !guiKnown || (last.gdiObjects - first.gdiObjects <= kGuiObjectAllowance &&
                                     last.userObjects - first.userObjects <= kGuiObjectAllowance);
  const double memoryAllowance =
      MemoryAllowanceBytes(last.refresh - first.refresh, static_cast<size_t>(created.count()));
  const bool memoryFlat = heapGrowth <= memoryAllowance && privateGrowth <= memoryAllowance;
  std::printf("soak_handles_flat: %s (at most +%ld)\n",
              !handlesKnown ? "unknown"
              : handlesFlat ? "yes"
                            : "no",
              kHandleAllowance);
  std::printf("soak_gui_objects_flat: %s (at most +%ld each)\n",
              !guiKnown ? "unknown"
              : guiFlat ? "yes"
                        : "no",
              kGuiObjectAllowance);
  std::printf("soak_memory_allowance: %.0f KB (%.0f KB once, %.0f bytes per entry and refresh)\n",
              memoryAllowance / 1024, kMemoryOnceBytes / 1024, kMemoryBytesPerEntryAndRefresh);
  std::printf("soak_memory_flat: %s (heap and private bytes at most +%.0f KB)\n",
              memoryFlat ? "yes" : "no", memoryAllowance / 1024);
  return handlesFlat && guiFlat && memoryFlat ? 0 : 3;
}

}  // namespace
}  // namespace wisp

int wmain(int argc, wchar_t** argv) {
  wisp::platform::Install(wisp::platform::Win32Services());
  const bool pieces = argc > 1 && std::wcscmp(argv[1], L"--pieces") == 0;
  const wchar_t* count = argc > (pieces ? 2 : 1) ? argv[pieces ? 2 : 1] : nullptr;
  const int rounds = count != nullptr ? static_cast<int>(std::wcstol(count, nullptr, 10))
                     : pieces         ? 100
                                      : 1000;
  // The three sample points (10, half, all) must differ.
  if (rounds < (pieces ? 1 : 22)) {
    std::fprintf(stderr,
                 "usage: wisp_soak [REFRESHES, at least 22] | wisp_soak --pieces [ROUNDS]\n");
    return 2;
  }
  // Shortcuts are resolved on this thread, as on the window's.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int status = pieces ? wisp::RunPieces(rounds) : wisp::RunSoak(rounds);
  if (SUCCEEDED(com)) ::CoUninitialize();
  std::fflush(stdout);
  ::ExitProcess(static_cast<UINT>(status));
}
