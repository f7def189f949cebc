// The row rules over 100,000 entries against the in-memory platform: a keystroke in the filter
// box (the sorted order is walked again, nothing is sorted), re-sorts after a click on a column
// (by what the last sort read of the entries) and sorts anew (every entry read again, as after
// the entries changed), each the median of repeated runs, beside the floor: a plain sort of one
// 24-byte key per entry, made before the clock starts, in the same run. Prints figures; fails
// (an error of the benchmark) when the fixture is not what it claims or a sort's order is wrong.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "support/fake/fake_system.h"
#include "synthetic_entries.h"
#include "ui_model/publisher_text.h"
#include "ui_model/row_order.h"

namespace wisp {
namespace {

constexpr int kEntryCount = 100000;
// Odd, so the median is one measured value, index 7 of the 15 sorted times, and no averaging is
// needed.
constexpr int kRepeats = 15;

// The median time of `work(i)` over the repeats; `afterClock(i)` runs after each, untimed.
template <typename Work, typename AfterClock>
double MedianMs(Work work, AfterClock afterClock) {
  std::vector<double> times;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work(i);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    afterClock(i);
  }
  std::nth_element(times.begin(), times.begin() + kRepeats / 2, times.end());
  return times[kRepeats / 2];
}

template <typename Work>
double MedianMs(Work work) {
  return MedianMs(work, [](int) {});
}

// The fault of an order that is not the pairwise comparison's, or empty.
std::string OrderFault(const std::vector<EntryPtr>& entries, const ui::RowView& view) {
  if (view.sortedOrder.size() != entries.size()) return "the order does not hold every entry";
  std::vector<uint8_t> seen(entries.size(), 0);
  for (const uint32_t index : view.sortedOrder) {
    if (index >= entries.size() || seen[index]++) return "the order is not a permutation";
  }
  for (size_t i = 1; i < view.sortedOrder.size(); ++i) {
    if (!ui::compareEntries(*entries[view.sortedOrder[i - 1]], *entries[view.sortedOrder[i]],
                            view.sortColumn, view.sortDirection)) {
      return "column " + std::to_string(view.sortColumn) + ", direction " +
             std::to_string(view.sortDirection) + ": rows " + std::to_string(i - 1) + " and " +
             std::to_string(i) + " are out of order";
    }
  }
  return {};
}

void BM_ShownRows(benchmark::State& state) {
  platform::fake::ScopedFake fake;
  const std::vector<EntryPtr> entries = bench::SyntheticEntries(kEntryCount);
  // The fixture as it claims to be: every entry, names that repeat but many distinct ones, every
  // entry its own key text, a handful of publisher texts.
  std::set<Text> names, keys, publishers;
  for (const EntryPtr& entry : entries) {
    names.insert(entry->name);
    keys.insert(entry->valueName);
    publishers.insert(publisherText(*entry));
  }
  if (entries.size() != kEntryCount || keys.size() != entries.size() || names.size() < 10000 ||
      names.size() == entries.size() || publishers.size() < 5) {
    state.SkipWithError("the fixture is not 100,000 entries with keys of their own, names that "
                        "repeat and several publishers");
    return;
  }
  const std::vector<Text> prefixes = {u"c:\\windows\\", u"c:\\program files\\"};
  ui::RowView view;
  view.hideMicrosoft = true;
  ui::computeShownRows(entries, view, true, prefixes);
  static const char16_t* const kTyped[] = {u"u", u"up", u"upd", u"upda", u"updat", u"update"};
  std::string fault;
  // A sort of one column, both directions in turn, each order checked after the clock.
  const auto sortMs = [&](int32_t column, bool anew) {
    return MedianMs([&](int i) {
      view.sortColumn = column;
      view.sortDirection = i % 2 ? 1 : -1;
      if (anew) {
        ui::computeShownRows(entries, view, true, prefixes);
      } else {
        ui::resortShownRows(entries, view, prefixes);
      }
      benchmark::DoNotOptimize(view.shownRows.data());
    }, [&](int i) {
      if (i < 2 && fault.empty()) fault = OrderFault(entries, view);
    });
  };
  for (auto _ : state) {
    const double keystroke = MedianMs([&](int i) {
      view.filterText = kTyped[i % 6];
      ui::computeShownRows(entries, view, false, prefixes);
      benchmark::DoNotOptimize(view.shownRows.data());
    });
    view.filterText.clear();
    const double byName = sortMs(ui::kSortByName, false);
    const double bySource = sortMs(ui::kSortBySource, false);
    const double byPublisher = sortMs(ui::kSortByPublisher, false);
    const double anewByName = sortMs(ui::kSortByName, true);
    const double anewBySource = sortMs(ui::kSortBySource, true);
    const double anewByPublisher = sortMs(ui::kSortByPublisher, true);
    if (!fault.empty()) {
      state.SkipWithError(fault.c_str());
      return;
    }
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
    std::set<std::pair<uint64_t, uint64_t>> distinctPlain;
    for (const PlainKey& key : plain) distinctPlain.insert({key.high, key.low});
    state.counters["fixture_distinct_floor_keys"] = static_cast<double>(distinctPlain.size());
    if (plain.size() != entries.size() || distinctPlain.size() < 10000) {
      state.SkipWithError("the floor's keys are not one per entry, with as many distinct ones as names");
      return;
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
    state.counters["fixture_entries"] = static_cast<double>(entries.size());
    state.counters["fixture_distinct_names"] = static_cast<double>(names.size());
    state.counters["fixture_distinct_publishers"] = static_cast<double>(publishers.size());
    state.counters["floor_plain_key_sort_median_ms"] = floor;
    state.counters["resort_by_name_to_floor_ratio"] = byName / floor;
    state.counters["resort_by_source_to_floor_ratio"] = bySource / floor;
    state.counters["resort_by_publisher_to_floor_ratio"] = byPublisher / floor;
    state.counters["sort_anew_by_name_to_floor_ratio"] = anewByName / floor;
    state.counters["sort_anew_by_source_to_floor_ratio"] = anewBySource / floor;
    state.counters["sort_anew_by_publisher_to_floor_ratio"] = anewByPublisher / floor;
    state.counters["filter_keystroke_median_ms"] = keystroke;
    state.counters["resort_by_source_median_ms"] = bySource;
    state.counters["resort_by_name_median_ms"] = byName;
    state.counters["resort_by_publisher_median_ms"] = byPublisher;
    state.counters["sort_anew_by_source_median_ms"] = anewBySource;
    state.counters["sort_anew_by_name_median_ms"] = anewByName;
    state.counters["sort_anew_by_publisher_median_ms"] = anewByPublisher;
  }
}
BENCHMARK(BM_ShownRows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wisp
