/*
 * Walks the key tree depth-first with an explicit stack, summing the damage the reader reports for
 * each key's two lists.
 */
#include "offline/hive_damage.h"

#include <unordered_set>
#include <vector>

namespace wisp::offline {

size_t CountDamagedRecords(const HiveFile& hive) {
  const size_t entryBudget = hive.size() / 4 + 1;
  size_t entries = 0;
  size_t damaged = 0;
  std::vector<HiveCell> pending{hive.root()};
  std::unordered_set<HiveCell> visited{hive.root()};
  while (!pending.empty()) {
    const HiveCell key = pending.back();
    pending.pop_back();
    HiveListCheck subkeys;
    HiveListCheck values;
    for (const HiveCell child : hive.SubKeys(key, &subkeys)) {
      if (visited.insert(child).second) pending.push_back(child);
    }
    hive.Values(key, &values);
    damaged += subkeys.damaged + values.damaged;
    entries += subkeys.entries + values.entries;
    // An 8192-byte hive allows 2049 entries; the test follows both lists, so the last key read may
    // overshoot that.
    if (entries > entryBudget) return damaged + 1;
  }
  return damaged;
}

}  // namespace wisp::offline
