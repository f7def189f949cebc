/*
 * Returns the count stored during parsing, without walking the hive again.
 */
#include "offline/hive_damage.h"

namespace wisp::offline {

size_t CountDamagedRecords(const HiveFile& hive) { return hive.damagedRecords(); }

}  // namespace wisp::offline
