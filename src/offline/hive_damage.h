// How much of a hive its reader had to leave out. The reader skips damaged records and reads
// on (a damaged hive is still shown); counting them lets the user be told that entries may be
// missing instead of seeing fewer without a word.
#pragma once

#include <cstddef>

#include "offline/hive_file.h"

namespace wisp::offline {

// The damaged records met on the way through every key reachable from the root: entries of
// subkey and value lists that the reader leaves out, lists that are missing, of no known kind
// or cut short (HiveListCheck), and records that share a cell with one before them. Each key
// is counted once. The count is taken by the one walk that parsing the hive makes
// (HiveFile::damagedRecords), which no cell can make longer than the hive: a list that a key
// before shares counts as one damaged record and is not read again.
size_t CountDamagedRecords(const HiveFile& hive);

}  // namespace wisp::offline
