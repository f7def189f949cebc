// AnalyzeCommandLine throughput on a fixed mix of 10,000 startup commands shaped like the
// ones found on real machines, against the in-memory platform. Prints figures; asserts nothing.
#include <benchmark/benchmark.h>

#include <vector>

#include "analysis/command_line.h"
#include "command_shapes.h"
#include "support/fake/fake_system.h"

namespace wisp {
namespace {

using platform::fake::FakeSystem;

constexpr int kCommandCount = 10000;

struct Mix {
  std::unique_ptr<FakeSystem> system = FakeSystem::TypicalWindows();
  std::vector<Text> commands;

  Mix() {
    platform::Install(system->services());
    for (int i = 0; i < kCommandCount; ++i) commands.push_back(bench::CommandOfMix(i));
    for (const Text& file : bench::ExistingFilesOfMix(kCommandCount)) {
      system->AddFile(ExpandedFile(file));
    }
  }

  // The fake's own expansion, as the analysis sees it.
  Text ExpandedFile(const Text& file) {
    char16_t buffer[1024];
    const uint32_t needed = system->ExpandEnvironmentStrings(file, buffer, 1024);
    return needed == 0 || needed > 1024 ? file : Text(buffer, needed - 1);
  }
};

Mix& TheMix() {
  static Mix mix;
  return mix;
}

void BM_AnalyzeCommandLine(benchmark::State& state) {
  Mix& mix = TheMix();
  const PathVariables running;
  mix.system->ResetCallCounts();
  int64_t analysed = 0;
  for (auto _ : state) {
    for (const Text& command : mix.commands) {
      benchmark::DoNotOptimize(AnalyzeCommandLine(command, running, 0));
    }
    analysed += kCommandCount;
  }
  state.SetItemsProcessed(analysed);
  state.counters["fs_calls_per_command"] =
      static_cast<double>(mix.system->FileSystemCallCount()) / static_cast<double>(analysed);
}
BENCHMARK(BM_AnalyzeCommandLine)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wisp

BENCHMARK_MAIN();
