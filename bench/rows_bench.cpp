// The row rules over 100,000 entries against the in-memory platform: a keystroke in the filter
// box (the sorted order is walked again, nothing is sorted) and a full re-sort, each the median
// of repeated runs. Prints figures; asserts nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/fake/fake_system.h"
#include "synthetic_entries.h"
#include "ui_model/row_order.h"

namespace wisp {
namespace {

constexpr int kEntryCount = 100000;
// Odd, so the median is one measured value, index 7 of the 15 sorted times, and no averaging is
// needed.
constexpr int kRepeats = 15;

// Passes the run index to work so that each run can vary its input; the clock covers the whole
// call.
template <typename Work>
double MedianMs(Work work) {
  std::vector<double> times;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work(i);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // Only index 7 has to land in its sorted place, so a full sort is not needed.
  std::nth_element(times.begin(), times.begin() + kRepeats / 2, times.end());
  return times[kRepeats / 2];
}

void BM_ShownRows(benchmark::State& state) {
  platform::fake::ScopedFake fake;
  const std::vector<EntryPtr> entries = bench::SyntheticEntries(kEntryCount);
  const std::vector<Text> prefixes = {u"c:\\windows\\", u"c:\\program files\\"};
  ui::RowView view;
  view.hideMicrosoft = true;
  // Builds the sorted order first, because the keystroke runs pass false and walk the order
  // already there.
  ui::computeShownRows(entries, view, true, prefixes);
  static const char16_t* const kTyped[] = {u"u", u"up", u"upd", u"upda", u"updat", u"update"};
  for (auto _ : state) {
    const double keystroke = MedianMs([&](int i) {
      // 15 runs over six texts: the first three are used three times, the others twice.
      view.filterText = kTyped[i % 6];
      ui::computeShownRows(entries, view, false, prefixes);
      benchmark::DoNotOptimize(view.shownRows.data());
    });
    // The last run (14 % 6 = 2) leaves "upd" in the box, which would narrow the rows during the
    // re-sorts.
    view.filterText.clear();
    const double byName = MedianMs([&](int i) {
      view.sortColumn = ui::kSortByName;
      // Alternates so that successive sorts ask for opposite orders; run 14 ends on -1, which the
      // source and publisher sorts below inherit.
      view.sortDirection = i % 2 ? 1 : -1;
      ui::computeShownRows(entries, view, true, prefixes);
    });
    const double bySource = MedianMs([&](int) {
      view.sortColumn = ui::kSortBySource;
      ui::computeShownRows(entries, view, true, prefixes);
    });
    const double byPublisher = MedianMs([&](int) {
      view.sortColumn = ui::kSortByPublisher;
      ui::computeShownRows(entries, view, true, prefixes);
    });
    state.counters["filter_keystroke_median_ms"] = keystroke;
    state.counters["resort_by_source_median_ms"] = bySource;
    state.counters["resort_by_name_median_ms"] = byName;
    state.counters["resort_by_publisher_median_ms"] = byPublisher;
  }
}
// One iteration is enough since MedianMs does the repeating; further ones would only overwrite the
// counters.
BENCHMARK(BM_ShownRows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wisp
