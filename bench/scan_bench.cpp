// The main-thread read and the worker's probe against the in-memory platform: what reading the
// Run keys and Startup folders costs per entry (time and file-system calls), and how long a
// target that never answers keeps the worker's queue waiting. Prints figures; asserts nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "command_shapes.h"
#include "scan/scan.h"
#include "startup/full_scan.h"
#include "startup/run_keys.h"
#include "startup/startup_folders.h"
#include "support/fake/fake_system.h"
#include "support/fake/fake_threading.h"
#include "worker/worker.h"

namespace wisp {
namespace {

using platform::fake::Call;
using platform::fake::FakeSystem;
using platform::fake::PostedMessage;
using platform::fake::ScopedFake;

constexpr int kRunValueCount = 10000;

// 10,000 values of the command mix spread over the six Run keys, half of their files present.
std::unique_ptr<FakeSystem> MachineWithRunValues() {
  std::unique_ptr<FakeSystem> system = FakeSystem::TypicalWindows();
  for (int i = 0; i < kRunValueCount; ++i) {
    const auto source = static_cast<EntrySource>(i % kRunKeySourceCount);
    const Text command = bench::CommandOfMix(i);
    const uint32_t type = command.find(u'%') != Text::npos ? platform::reg_type::kExpandString
                                                           : platform::reg_type::kString;
    system->SetRegistryString(RunKeyRoot(source), Text(RunKeyPath(source)),
                              bench::ValueNameOfMix(i), command, type);
  }
  for (const Text& file : bench::ExistingFilesOfMix(kRunValueCount)) {
    char16_t buffer[1024];
    const uint32_t needed = system->ExpandEnvironmentStrings(file, buffer, 1024);
    system->AddFile(needed == 0 || needed > 1024 ? file : Text(buffer, needed - 1));
  }
  return system;
}

// The read as the program makes it, with its memo, and the same read without the memo.
void ReadRunSources(EntryList& list) { ReadMainThreadSources(nullptr, list); }
void ReadRunSourcesWithoutMemo(EntryList& list) {
  ReadRunKeys(list);
  for (const StartupFolderPlace& place : RunningStartupFolders()) ReadStartupFolder(place, list);
}

// Built once: Google Benchmark calls the function several times while it sizes the run.
FakeSystem& RunValuesMachine() {
  static const std::unique_ptr<FakeSystem> machine = MachineWithRunValues();
  return *machine;
}

void ReadBenchmark(benchmark::State& state, void (*read)(EntryList&)) {
  FakeSystem* fake = &RunValuesMachine();
  const platform::Services previous = platform::Current();
  platform::Install(fake->services());
  fake->ResetCallCounts();
  int64_t entries = 0;
  for (auto _ : state) {
    EntryList list;
    read(list);
    entries += static_cast<int64_t>(list.entries.size());
    benchmark::DoNotOptimize(list.entries.data());
  }
  const double perEntry = entries == 0 ? 0.0 : 1.0 / static_cast<double>(entries);
  state.SetItemsProcessed(entries);
  state.counters["entries"] = static_cast<double>(entries) / static_cast<double>(state.iterations());
  state.counters["fs_calls_per_entry"] = static_cast<double>(fake->FileSystemCallCount()) * perEntry;
  state.counters["attribute_calls_per_entry"] =
      static_cast<double>(fake->CallCount(Call::GetFileAttributes)) * perEntry;
  state.counters["search_calls_per_entry"] =
      static_cast<double>(fake->CallCount(Call::SearchPath)) * perEntry;
  state.counters["drive_calls_per_entry"] =
      static_cast<double>(fake->CallCount(Call::GetDriveType)) * perEntry;
  state.counters["expansion_calls_per_entry"] =
      static_cast<double>(fake->CallCount(Call::ExpandEnvironmentStrings)) * perEntry;
  platform::Install(previous);
}

void BM_ReadRunSources(benchmark::State& state) { ReadBenchmark(state, ReadRunSources); }
BENCHMARK(BM_ReadRunSources)->Unit(benchmark::kMillisecond);
void BM_ReadRunSourcesWithoutMemo(benchmark::State& state) {
  ReadBenchmark(state, ReadRunSourcesWithoutMemo);
}
BENCHMARK(BM_ReadRunSourcesWithoutMemo)->Unit(benchmark::kMillisecond);

// A probe of a share that never answers, queued before a signature check of a local file: the
// time until the probe gives up, and until the check behind it is answered.
void BM_ProbeHold(benchmark::State& state) {
  ScopedFake fake;
  const Text unreachable = u"\\\\wisp-nohost\\share\\tool.exe";
  const Text local = u"C:\\Windows\\System32\\notepad.exe";
  platform::fake::FakeThreading& threads = fake->threading();
  const platform::WindowHandle window = threads.CreateMessageWindow();
  double probeMs = 0;
  double holdMs = 0;
  for (auto _ : state) {
    fake->SetAttributesHang(unreachable);
    BackgroundWorker worker(&ReadTasksAndServices);
    if (!worker.StartWorker(window)) {
      state.SkipWithError("the worker did not start");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    worker.QueueProbe(unreachable);
    worker.QueueSignatureCheck(local);
    for (int answers = 0; answers < 2;) {
      PostedMessage posted;
      if (!threads.TakePostedMessage(window, 10000, &posted)) {
        state.SkipWithError("the worker did not answer");
        break;
      }
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (posted.message == kProbeResultMessage) {
        probeMs += ms;
        ++answers;
      } else if (posted.message == kSignatureResultMessage) {
        holdMs += ms;
        state.SetIterationTime(ms / 1000.0);
        ++answers;
      }
      DestroyWorkerMessage(posted.message, posted.lParam);
    }
    worker.StopWorker(5000);
    fake->ReleaseHungCalls();
  }
  threads.WaitForAllThreads(5000);
  threads.DestroyMessageWindow(window);
  const double runs = static_cast<double>(state.iterations());
  state.counters["probe_answer_ms"] = probeMs / runs;
  state.counters["queue_hold_ms"] = holdMs / runs;
}
BENCHMARK(BM_ProbeHold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace wisp
