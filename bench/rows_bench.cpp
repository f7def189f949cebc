// The row rules over 100,000 entries against the in-memory platform: a keystroke in the filter
// box (the sorted order is walked again, nothing is sorted) and a full re-sort, each the median
// of repeated runs, beside the floor: a plain sort of one 24-byte key per entry. Prints figures;
// asserts nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "support/fake/fake_system.h"
#include "synthetic_entries.h"
#include "ui_model/row_order.h"

namespace wisp {
namespace {

constexpr int kEntryCount = 100000;
constexpr int kRepeats = 15;

template <typename Work>
double MedianMs(Work work) {
  std::vector<double> times;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work(i);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + kRepeats / 2, times.end());
  return times[kRepeats / 2];
}

void BM_ShownRows(benchmark::State& state) {
  platform::fake::ScopedFake fake;
  const std::vector<EntryPtr> entries = bench::SyntheticEntries(kEntryCount);
  const std::vector<Text> prefixes = {u"c:\\windows\\", u"c:\\program files\\"};
  ui::RowView view;
  view.hideMicrosoft = true;
  ui::computeShownRows(entries, view, true, prefixes);
  static const char16_t* const kTyped[] = {u"u", u"up", u"upd", u"upda", u"updat", u"update"};
  for (auto _ : state) {
    const double keystroke = MedianMs([&](int i) {
      view.filterText = kTyped[i % 6];
      ui::computeShownRows(entries, view, false, prefixes);
      benchmark::DoNotOptimize(view.shownRows.data());
    });
    view.filterText.clear();
    const double byName = MedianMs([&](int i) {
      view.sortColumn = ui::kSortByName;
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
    // The floor: a plain sort of 24-byte keys, one per entry (two words of the name's first
    // code units and the index), made before the clock starts, compared as integers.
    struct PlainKey {
      uint64_t high, low;
      uint32_t index, id;
    };
    static_assert(sizeof(PlainKey) == 24);
    std::vector<PlainKey> plain(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const Text& name = entries[i]->name;
      uint64_t high = 0, low = 0;
      for (size_t u = 0; u < 16; ++u) {
        const uint64_t c = u < name.size() ? name[u] & 0xFF : 0;
        (u < 8 ? high : low) = ((u < 8 ? high : low) << 8) | c;
      }
      plain[i] = {high, low, static_cast<uint32_t>(i), entries[i]->id};
    }
    std::vector<PlainKey> sorting;
    const double floor = MedianMs([&](int) {
      sorting = plain;
      std::sort(sorting.begin(), sorting.end(), [](const PlainKey& a, const PlainKey& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        return a.id < b.id;
      });
      benchmark::DoNotOptimize(sorting.data());
    });
    state.counters["floor_plain_key_sort_median_ms"] = floor;
    state.counters["resort_by_name_to_floor_ratio"] = byName / floor;
    state.counters["resort_by_source_to_floor_ratio"] = bySource / floor;
    state.counters["resort_by_publisher_to_floor_ratio"] = byPublisher / floor;
    state.counters["filter_keystroke_median_ms"] = keystroke;
    state.counters["resort_by_source_median_ms"] = bySource;
    state.counters["resort_by_name_median_ms"] = byName;
    state.counters["resort_by_publisher_median_ms"] = byPublisher;
  }
}
BENCHMARK(BM_ShownRows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wisp
