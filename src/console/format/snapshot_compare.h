// `wispc compare`: two listings written by `wispc list --json`, taken back and set side by side
// by the entries' identity (`keyText`), and the differences in the three printed forms.
#pragma once

#include <string_view>
#include <vector>

#include "util/text.h"

namespace wisp::console {

class OutputStream;

// What a snapshot says of one entry; a member the snapshot lacks is empty. A hash that only one
// of two listings has (the other was taken without hashes) is not a difference.
struct SnapshotEntry {
  Text keyText;
  Text sourceLabel;
  Text name;
  Text command;
  Text targetPath;
  Text publisher;
  Text enabled;  // "true" or "false"
  Text sha256;
};

struct Snapshot {
  std::vector<SnapshotEntry> entries;
};

// Reads a listing. False with `*problem` set for text that is not JSON or not such a listing
// (no "entries" array of objects with a text "keyText"); `*snapshot` is then untouched.
[[nodiscard]] bool ReadSnapshot(std::string_view utf8, Snapshot* snapshot, Text* problem);

struct FieldChange {
  Text field;  // the listing's key: "command", "targetPath", "publisher", "enabled", "sha256"
  Text before;
  Text after;
};

struct SnapshotDifference {
  enum class Kind { Added, Removed, Changed };
  Kind kind = Kind::Changed;
  const SnapshotEntry* before = nullptr;  // null when added
  const SnapshotEntry* after = nullptr;   // null when removed
  std::vector<FieldChange> changes;       // when changed
};

// Removed entries in the order of `before`, then added and changed ones in the order of `after`.
// Entries of one identity that occur more than once are paired in the order they occur.
std::vector<SnapshotDifference> CompareSnapshots(const Snapshot& before, const Snapshot& after);

enum class CompareFormat { Text, Json, Csv };

// The differences in `format`: records like `wispc list` for the readable form, one object
// {"added": [...], "removed": [...], "changed": [...]} for JSON, one row per changed field
// (and per added or removed entry) for CSV.
Text CompareOutput(CompareFormat format, const std::vector<SnapshotDifference>& differences);

}  // namespace wisp::console
