/*
 * Turns two saved JSON listings into a report of what was added, removed or changed between them.
 * ReadSnapshot parses a listing into entries whose compared members are plain text,
 * CompareSnapshots pairs the entries by keyText, and CompareOutput renders the differences as
 * text, JSON or CSV. One table of compared fields drives the reading, the comparison and the field
 * lists of the text and JSON forms. The differences point into both snapshots, so these must stay
 * alive and unmodified until the output is made.
 */
#include "console/format/cell_guards.h"
#include "console/format/snapshot_compare.h"

#include <map>
#include <set>

#include "console/format/console_commands.h"
#include "console/format/json_reader.h"
#include "console/format/list_format.h"

namespace wisp::console {

namespace {

// The members compared, in the order they are reported.
struct ComparedField {
  TextView key;
  Text SnapshotEntry::*member;
};
// Each key is both the JSON name that is read and the name that is reported, so a row added here
// is read, compared and printed without further code. The CSV form names the command itself for
// added and removed entries.
constexpr ComparedField kComparedFields[] = {
    {u"command", &SnapshotEntry::command},     {u"targetPath", &SnapshotEntry::targetPath},
    {u"publisher", &SnapshotEntry::publisher}, {u"enabled", &SnapshotEntry::enabled},
    {u"sha256", &SnapshotEntry::sha256},
};

// Brings a member to comparable text: a boolean becomes the word true or false, and a missing
// member, a null or a number becomes empty. An absent key and an empty string therefore compare as
// equal.
Text MemberText(const JsonValue& object, TextView key) {
  const JsonValue* member = object.Member(key);
  if (member == nullptr) return {};
  switch (member->kind) {
    case JsonValue::Kind::String: return member->string;
    case JsonValue::Kind::Boolean: return member->boolean ? u"true" : u"false";
    default: return {};
  }
}

constexpr char16_t kNotAListing[] =
    u"this is not a listing written by wispc list --json (it has no \"entries\" with a "
    u"\"keyText\")";

}  // namespace

// Fills a local snapshot and moves it out only at the end, so a failure leaves `*snapshot` as it
// was. An empty "entries" array is a valid listing with no entries.
bool ReadSnapshot(std::string_view utf8, Snapshot* snapshot, Text* problem) {
  JsonValue document;
  Text parseProblem;
  if (!ParseJson(utf8, &document, &parseProblem)) {
    *problem = u"this is not valid JSON: " + parseProblem;
    return false;
  }
  const JsonValue* entries = document.Member(u"entries");
  if (entries == nullptr || entries->kind != JsonValue::Kind::Array) {
    *problem = kNotAListing;
    return false;
  }
  Snapshot read;
  read.entries.reserve(entries->items.size());
  for (const JsonValue& item : entries->items) {
    const JsonValue* key = item.Member(u"keyText");
    // keyText is the identity that entries are paired by, so one item without it rejects the whole
    // listing. The other members may be missing and are then empty.
    if (key == nullptr || key->kind != JsonValue::Kind::String) {
      *problem = kNotAListing;
      return false;
    }
    SnapshotEntry entry;
    entry.keyText = key->string;
    entry.sourceLabel = MemberText(item, u"sourceLabel");
    entry.name = MemberText(item, u"name");
    for (const ComparedField& field : kComparedFields) {
      entry.*field.member = MemberText(item, field.key);
    }
    read.entries.push_back(std::move(entry));
  }
  *snapshot = std::move(read);
  return true;
}

// Returns the removed entries first, in the order of `before`, then the added and changed ones
// together in the order of `after`. Two entries with the same keyText count as one entry even if
// their names differ.
std::vector<SnapshotDifference> CompareSnapshots(const Snapshot& before, const Snapshot& after) {
  // Each identity's entries of `before`, in order; a match takes the first one left.
  std::map<Text, std::vector<const SnapshotEntry*>> waiting;
  for (const SnapshotEntry& entry : before.entries) waiting[entry.keyText].push_back(&entry);
  std::map<Text, size_t> taken;

  std::vector<SnapshotDifference> added;
  std::vector<const SnapshotEntry*> matched;
  for (const SnapshotEntry& entry : after.entries) {
    const auto found = waiting.find(entry.keyText);
    // Counts how many old entries of this keyText are used up, starting at zero. With two old
    // entries and three new ones under one key, the first two pair up in order and the third is
    // reported as added.
    size_t& next = taken[entry.keyText];
    if (found == waiting.end() || next >= found->second.size()) {
      added.push_back({SnapshotDifference::Kind::Added, nullptr, &entry, {}});
      continue;
    }
    const SnapshotEntry* old = found->second[next++];
    // Recorded before the fields are compared, because a pair without changes is not reported but
    // its old entry must not appear as removed.
    matched.push_back(old);
    SnapshotDifference changed{SnapshotDifference::Kind::Changed, old, &entry, {}};
    for (const ComparedField& field : kComparedFields) {
      const Text& was = old->*field.member;
      const Text& now = entry.*field.member;
      // A hash that one listing lacks (taken without --hashes) says nothing of a change.
      if (field.member == &SnapshotEntry::sha256 && (was.empty() || now.empty())) continue;
      if (was != now) changed.changes.push_back({Text(field.key), was, now});
    }
    if (!changed.changes.empty()) added.push_back(std::move(changed));
  }

  // Holds addresses rather than keys: when three old entries share a keyText and two are matched,
  // the third must still be reported as removed.
  const std::set<const SnapshotEntry*> kept(matched.begin(), matched.end());
  std::vector<SnapshotDifference> differences;
  for (const SnapshotEntry& entry : before.entries) {
    if (!kept.contains(&entry)) {
      differences.push_back({SnapshotDifference::Kind::Removed, &entry, nullptr, {}});
    }
  }
  differences.insert(differences.end(), std::make_move_iterator(added.begin()),
                     std::make_move_iterator(added.end()));
  return differences;
}

namespace {

// These words are also the names of the three arrays in the JSON form, so changing one changes
// that layout.
constexpr TextView KindName(SnapshotDifference::Kind kind) {
  switch (kind) {
    case SnapshotDifference::Kind::Added: return u"added";
    case SnapshotDifference::Kind::Removed: return u"removed";
    case SnapshotDifference::Kind::Changed: return u"changed";
  }
  return u"";
}

// The entry that identifies a difference: the new one where there is one, else the old one. At
// least one of the two pointers must be set, and a changed entry is shown under its new name and
// source.
const SnapshotEntry& Subject(const SnapshotDifference& difference) {
  return difference.after != nullptr ? *difference.after : *difference.before;
}

void AppendLine(Text& out, TextView label, TextView value) {
  out += label;
  out += OneLine(value);
  out += u"\r\n";
}

// The label of a readable field, padded to the width of the listing's labels.
Text Label(TextView key) {
  // With the colon, "command:" has 8 characters and gets 5 blanks. A label that already fills 13
  // or more still gets one blank, so it never touches its value.
  Text label = Text(key) + u":";
  while (label.size() < 13) label += u' ';
  if (label.back() != u' ') label += u' ';
  return label;
}

Text CompareText(const std::vector<SnapshotDifference>& differences) {
  Text out;
  size_t counts[3] = {};
  for (const SnapshotDifference& difference : differences) {
    // The kind is used as an index, and the closing line reads slots 0, 1 and 2 as added, removed
    // and changed. The enumerators must keep those values.
    ++counts[static_cast<size_t>(difference.kind)];
    const SnapshotEntry& entry = Subject(difference);
    AppendLine(out, u"change:      ", KindName(difference.kind));
    AppendLine(out, u"source:      ", entry.sourceLabel);
    AppendLine(out, u"name:        ", entry.name);
    if (difference.kind == SnapshotDifference::Kind::Changed) {
      for (const FieldChange& change : difference.changes) {
        AppendLine(out, Label(change.field), change.before);
        AppendLine(out, u"  becomes:   ", change.after);
      }
    } else {
      for (const ComparedField& field : kComparedFields) {
        const Text& value = entry.*field.member;
        // Empty fields are left out for an added or removed entry, whereas a change prints both
        // sides even when one is empty.
        if (!value.empty()) AppendLine(out, Label(field.key), value);
      }
    }
    out += u"\r\n";
  }
  out += FormatText(u"%u added, %u removed, %u changed\r\n",
                    {static_cast<uint32_t>(counts[0]), static_cast<uint32_t>(counts[1]),
                     static_cast<uint32_t>(counts[2])});
  return out;
}

void AppendJsonPair(Text& out, TextView key, TextView value, bool first = false) {
  if (!first) out += u", ";
  out += JsonString(key);
  out += u": ";
  out += JsonString(value);
}

void AppendJsonEntry(Text& out, const SnapshotEntry& entry) {
  out += u"{";
  AppendJsonPair(out, u"keyText", entry.keyText, true);
  AppendJsonPair(out, u"sourceLabel", entry.sourceLabel);
  AppendJsonPair(out, u"name", entry.name);
  for (const ComparedField& field : kComparedFields) {
    const Text& value = entry.*field.member;
    if (field.member == &SnapshotEntry::enabled) {
      out += u", \"enabled\": ";
      out += value.empty() ? TextView(u"null") : TextView(value);
    } else {
      AppendJsonPair(out, field.key, value);
    }
  }
  out += u"}";
}

Text CompareJson(const std::vector<SnapshotDifference>& differences) {
  Text out = u"{";
  // One pass over the differences for each kind groups them without sorting, keeps their order
  // within the group, and writes the array even when it is empty.
  for (const auto kind : {SnapshotDifference::Kind::Added, SnapshotDifference::Kind::Removed,
                          SnapshotDifference::Kind::Changed}) {
    out += kind == SnapshotDifference::Kind::Added ? u"\r\n  " : u",\r\n  ";
    out += JsonString(KindName(kind));
    out += u": [";
    // Tells whether an element has been written: it decides on the comma before the next one and
    // lets an empty group close on the same line as [].
    bool any = false;
    for (const SnapshotDifference& difference : differences) {
      if (difference.kind != kind) continue;
      out += any ? u",\r\n    " : u"\r\n    ";
      any = true;
      if (kind != SnapshotDifference::Kind::Changed) {
        AppendJsonEntry(out, Subject(difference));
        continue;
      }
      const SnapshotEntry& entry = Subject(difference);
      out += u"{";
      AppendJsonPair(out, u"keyText", entry.keyText, true);
      AppendJsonPair(out, u"sourceLabel", entry.sourceLabel);
      AppendJsonPair(out, u"name", entry.name);
      out += u", \"changes\": [";
      for (size_t i = 0; i < difference.changes.size(); ++i) {
        const FieldChange& change = difference.changes[i];
        out += i == 0 ? u"{" : u", {";
        // Both sides are written as JSON strings for every field, so a change of enabled reads
        // "true" and "false" in quotes, and a missing value is an empty string.
        AppendJsonPair(out, u"field", change.field, true);
        AppendJsonPair(out, u"before", change.before);
        AppendJsonPair(out, u"after", change.after);
        out += u"}";
      }
      out += u"]}";
    }
    out += any ? u"\r\n  ]" : u"]";
  }
  out += u"\r\n}\r\n";
  return out;
}

void AppendCsvRow(Text& out, std::initializer_list<TextView> fields) {
  bool first = true;
  for (const TextView field : fields) {
    if (!first) out += u',';
    first = false;
    // The guard must see the raw value, so it runs before the quoting; CsvField then quotes
    // whatever the guard returns.
    out += CsvField(GuardCsvFormula(field));
  }
  out += u"\r\n";
}

// An added or removed entry takes one row, which carries its command on the side where it exists.
// A changed entry takes one row per changed field, so a new command and a new publisher make two
// rows with the same keyText.
Text CompareCsv(const std::vector<SnapshotDifference>& differences) {
  Text out;
  AppendCsvRow(out, {u"change", u"sourceLabel", u"name", u"keyText", u"field", u"before",
                     u"after"});
  for (const SnapshotDifference& difference : differences) {
    const SnapshotEntry& entry = Subject(difference);
    const TextView kind = KindName(difference.kind);
    switch (difference.kind) {
      case SnapshotDifference::Kind::Added:
        AppendCsvRow(out, {kind, entry.sourceLabel, entry.name, entry.keyText, u"command", u"",
                           entry.command});
        break;
      case SnapshotDifference::Kind::Removed:
        AppendCsvRow(out, {kind, entry.sourceLabel, entry.name, entry.keyText, u"command",
                           entry.command, u""});
        break;
      case SnapshotDifference::Kind::Changed:
        for (const FieldChange& change : difference.changes) {
          AppendCsvRow(out, {kind, entry.sourceLabel, entry.name, entry.keyText, change.field,
                             change.before, change.after});
        }
        break;
    }
  }
  return out;
}

}  // namespace

Text CompareOutput(CompareFormat format, const std::vector<SnapshotDifference>& differences) {
  switch (format) {
    case CompareFormat::Json: return CompareJson(differences);
    case CompareFormat::Csv: return CompareCsv(differences);
    case CompareFormat::Text: break;
  }
  // Reached for the text form and also for a value outside the enumeration.
  return CompareText(differences);
}

}  // namespace wisp::console
