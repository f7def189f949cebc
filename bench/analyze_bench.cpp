// AnalyzeCommandLine throughput on a fixed mix of 10,000 startup commands shaped like the
// ones found on real machines, against the in-memory platform. Prints figures; asserts nothing.
#include <benchmark/benchmark.h>

#include <vector>

#include "analysis/command_line.h"
#include "platform/fake/fake_system.h"

namespace wisp {
namespace {

using platform::fake::FakeSystem;

constexpr int kCommandCount = 10000;

// Command shapes; {n} is replaced by a number so that every line is distinct.
const char16_t* const kShapes[] = {
    u"\"C:\\Program Files\\Vendor{n}\\App\\app{n}.exe\" --minimized",
    u"C:\\Program Files\\Vendor{n}\\Tray\\tray.exe /background",
    u"C:\\Program Files (x86)\\Gone{n}\\gone.exe -autostart",
    u"%ProgramFiles%\\Vendor{n}\\App\\app{n}.exe",
    u"%LOCALAPPDATA%\\Updater{n}\\update.exe --check",
    u"rundll32.exe shell32.dll,Control_RunDLL {n}",
    u"C:\\Windows\\system32\\rundll32.exe \"C:\\Program Files\\Vendor{n}\\lib{n}.dll\",Start",
    u"cmd.exe /c start \"\" /min \"C:\\Program Files\\Vendor{n}\\App\\app{n}.exe\" --flag",
    u"cmd /c \"C:\\Scripts\\job{n}.cmd\"",
    u"powershell.exe -NoProfile -ExecutionPolicy Bypass -File C:\\Scripts\\s{n}.ps1",
    u"wscript.exe //B \"C:\\Scripts\\w{n}.vbs\"",
    u"\\\\fileserver\\apps\\client{n}.exe -silent",
    u"notepad",
    u"regsvr32 /s missing{n}",
    u"%SystemRoot%\\system32\\svchost.exe -k netsvcs -p",
    u"mshta.exe \"javascript:close()\"",
};

Text Fill(const char16_t* shape, int n) {
  const Text number = FormatText(u"%d", {n});
  Text line;
  for (const char16_t* p = shape; *p != 0; ++p) {
    if (p[0] == u'{' && p[1] == u'n' && p[2] == u'}') {
      line += number;
      p += 2;
    } else {
      line += *p;
    }
  }
  return line;
}

struct Mix {
  std::unique_ptr<FakeSystem> system = FakeSystem::TypicalWindows();
  std::vector<Text> commands;

  Mix() {
    platform::Install(system->services());
    for (int i = 0; i < kCommandCount; ++i) {
      const int shape = i % static_cast<int>(std::size(kShapes));
      const int n = i / static_cast<int>(std::size(kShapes));
      commands.push_back(Fill(kShapes[shape], n));
      // About half of the programs exist.
      if (n % 2 == 0) {
        system->AddFile(Fill(u"C:\\Program Files\\Vendor{n}\\App\\app{n}.exe", n));
        system->AddFile(Fill(u"C:\\Program Files\\Vendor{n}\\Tray\\tray.exe", n));
        system->AddFile(Fill(u"C:\\Program Files\\Vendor{n}\\lib{n}.dll", n));
        system->AddFile(Fill(u"C:\\Scripts\\s{n}.ps1", n));
        system->AddFile(Fill(u"C:\\Users\\user\\AppData\\Local\\Updater{n}\\update.exe", n));
      }
    }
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
