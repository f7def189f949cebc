// How much of a hive its reader had to leave out. The reader skips damaged records and reads
// on (a damaged hive is still shown); counting them lets the user be told that entries may be
// missing instead of seeing fewer without a word.
#pragma once

#include <cstddef>

#include "offline/hive_file.h"

namespace wisp::offline {

// The damaged records met on the way through every key reachable from the root: entries of
// subkey and value lists that the reader leaves out, and lists that are missing, of no known
// kind or cut short (HiveListCheck). Each key is visited once. No whole hive has two keys
// share a list, so the lists of a whole hive hold at most one entry per four of its bytes; a
// walk that meets more stops there and counts the sharing as one damaged record more, which
// keeps a hostile hive from costing more than its size.
size_t CountDamagedRecords(const HiveFile& hive);

}  // namespace wisp::offline
