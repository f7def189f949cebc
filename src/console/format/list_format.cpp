#include "console/format/list_format.h"

#include <algorithm>

#include "console/format/cell_guards.h"
#include "console/format/console_commands.h"
#include "ui_model/publisher_text.h"

namespace wisp::console {

namespace {

enum class FieldKind { Number, Flag, String };

// One column of the JSON and CSV forms; both print these in this order.
struct ListField {
  TextView key;
  FieldKind kind;
  Text (*value)(const StartupEntry& entry);
};

Text FlagText(bool flag) { return flag ? u"true" : u"false"; }

// The cached key text when the entry has one; otherwise the same text made on a scratch entry
// that holds the identity fields, so that printing never writes into the entries it is given.
Text ListedKeyText(const StartupEntry& entry) {
  if (!entry.keyText.empty()) return entry.keyText;
  EntryPtr scratch = CreateEntry(entry.source);
  scratch->userName = entry.userName;
  scratch->location = entry.location;
  scratch->valueName = entry.valueName;
  scratch->name = entry.name;
  return EntryKeyText(*scratch);
}

const ListField kListFields[] = {
    {u"source", FieldKind::Number,
     [](const StartupEntry& e) {
       return FormatText(u"%u", {static_cast<uint32_t>(e.source)});
     }},
    {u"sourceLabel", FieldKind::String,
     [](const StartupEntry& e) { return SourceLabel(e.source, e.userName); }},
    {u"name", FieldKind::String, [](const StartupEntry& e) { return e.name; }},
    {u"enabled", FieldKind::Flag, [](const StartupEntry& e) { return FlagText(e.enabled != 0); }},
    {u"fileState", FieldKind::String,
     [](const StartupEntry& e) { return Text(FileStateName(e.fileState)); }},
    {u"trustStatus", FieldKind::String,
     [](const StartupEntry& e) { return Text(TrustStatusName(e.trustStatus)); }},
    {u"publisher", FieldKind::String, [](const StartupEntry& e) { return e.publisher; }},
    {u"publisherText", FieldKind::String,
     [](const StartupEntry& e) { return publisherText(e); }},
    {u"command", FieldKind::String, [](const StartupEntry& e) { return e.command; }},
    {u"programPath", FieldKind::String, [](const StartupEntry& e) { return e.programPath; }},
    {u"arguments", FieldKind::String, [](const StartupEntry& e) { return e.arguments; }},
    {u"targetPath", FieldKind::String, [](const StartupEntry& e) { return e.targetPath; }},
    {u"workingDirectory", FieldKind::String,
     [](const StartupEntry& e) { return e.workingDirectory; }},
    {u"userName", FieldKind::String, [](const StartupEntry& e) { return e.userName; }},
    {u"location", FieldKind::String, [](const StartupEntry& e) { return e.location; }},
    {u"valueName", FieldKind::String, [](const StartupEntry& e) { return e.valueName; }},
    {u"keyText", FieldKind::String, [](const StartupEntry& e) { return ListedKeyText(e); }},
    {u"isMicrosoft", FieldKind::Flag,
     [](const StartupEntry& e) { return FlagText(e.isMicrosoft != 0); }},
    // Windows' own switch: the approval value's bytes in hexadecimal, its type, what it says
    // and the UTC time it holds (empty when there is no value, or no time in it).
    {u"approval", FieldKind::String,
     [](const StartupEntry& e) { return HexText(e.approval.data.data(), e.approval.data.size()); }},
    {u"approvalType", FieldKind::String,
     [](const StartupEntry& e) {
       return e.approval.state == ApprovalState::None ? Text()
                                                      : RegistryTypeName(e.approval.valueType);
     }},
    {u"approvalState", FieldKind::String,
     [](const StartupEntry& e) { return Text(ApprovalStateName(e.approval.state)); }},
    {u"approvalTime", FieldKind::String,
     [](const StartupEntry& e) {
       return e.approval.time == 0 ? Text() : FileTimeIsoUtcText(e.approval.time);
     }},
    {u"category", FieldKind::String,
     [](const StartupEntry& e) { return Text(SourceCategory(e.source)); }},
    {u"note", FieldKind::String, [](const StartupEntry& e) { return e.note; }},
};

constexpr TextView kFileStateNames[] = {u"NoFile", u"Present", u"Missing", u"Unknown",
                                        u"ProbePending"};
constexpr TextView kTrustStatusNames[] = {u"Pending", u"Signed", u"NotSigned",
                                          u"InvalidSignature", u"Unavailable"};

void AppendTableField(Text& out, TextView label, TextView value) {
  out += label;
  out += OneLine(value);
  out += u"\r\n";
}

bool StartsWithDashes(TextView argument) {
  return argument.size() > 1 && argument.starts_with(u"--");
}

}  // namespace

Text OneLine(TextView value) { return ReadableOneLine(value); }

bool TakeOfflineFolder(std::span<const Text> arguments, size_t& at, Text* folder, Text* problem) {
  if (!folder->empty()) {
    *problem = u"--offline is given more than once";
    return false;
  }
  // A following option means the folder was left out; no Windows folder is named like one.
  if (at + 1 >= arguments.size() || Trim(arguments[at + 1]).empty() ||
      StartsWithDashes(arguments[at + 1])) {
    *problem = u"--offline needs a Windows folder";
    return false;
  }
  ++at;
  *folder = arguments[at];
  return true;
}

// Digits only, 1 to kMaxAnswerWaitSeconds.
[[nodiscard]] static bool ParseSeconds(TextView text, uint32_t* seconds) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
  }
  if (value == 0 || value > kMaxAnswerWaitSeconds) return false;
  *seconds = value;
  return true;
}

bool ParseListArguments(std::span<const Text> arguments, ListOptions* options, Text* problem) {
  ListOptions parsed;
  bool csv = false;
  bool json = false;
  bool wait = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Text& argument = arguments[i];
    if (argument == u"--csv") {
      csv = true;
    } else if (argument == u"--json") {
      json = true;
    } else if (argument == u"--offline") {
      if (!TakeOfflineFolder(arguments, i, &parsed.offlineFolder, problem)) return false;
    } else if (argument == u"--wait") {
      if (wait || i + 1 >= arguments.size() ||
          !ParseSeconds(arguments[i + 1], &parsed.answerWaitSeconds)) {
        *problem = wait ? Text(u"--wait is given more than once")
                        : Text(u"--wait needs a number of seconds from 1 to 86400");
        return false;
      }
      wait = true;
      ++i;
    } else if (StartsWithDashes(argument)) {
      *problem = Text(u"unknown option ") + argument;
      return false;
    } else {
      *problem = Text(u"list takes no argument ") + argument;
      return false;
    }
  }
  if (csv && json) {
    *problem = u"--csv and --json cannot be used together";
    return false;
  }
  parsed.format = csv ? ListOptions::Csv : json ? ListOptions::Json : ListOptions::Table;
  *options = std::move(parsed);
  return true;
}

TextView FileStateName(FileState state) {
  const auto index = static_cast<size_t>(state);
  return index < std::size(kFileStateNames) ? kFileStateNames[index] : TextView();
}

TextView TrustStatusName(TrustStatus status) {
  const auto index = static_cast<size_t>(status);
  return index < std::size(kTrustStatusNames) ? kTrustStatusNames[index] : TextView();
}

void SortForListing(std::vector<const StartupEntry*>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const StartupEntry* a, const StartupEntry* b) {
                     if (a->source != b->source) return a->source < b->source;
                     const int names = platform::Text().CompareOrdinalIgnoreCase(a->name, b->name);
                     if (names != 0) return names < 0;
                     return a->id < b->id;
                   });
}

namespace {

void AppendTableRecord(Text& out, const StartupEntry& e, bool first) {
  if (!first) out += u"\r\n";
  AppendTableField(out, u"source:      ", SourceLabel(e.source, e.userName));
  AppendTableField(out, u"name:        ", e.name);
  AppendTableField(out, u"publisher:   ", publisherText(e));
  AppendTableField(out, u"enabled:     ", e.enabled ? u"yes" : u"no");
  AppendTableField(out, u"fileState:   ", FileStateName(e.fileState));
  AppendTableField(out, u"trustStatus: ", TrustStatusName(e.trustStatus));
  AppendTableField(out, u"command:     ", e.command);
  AppendTableField(out, u"targetPath:  ", e.targetPath);
  if (e.payload != HostPayload::None) AppendTableField(out, u"payload:     ", payloadText(e.payload));
  AppendTableField(out, u"category:    ", SourceCategory(e.source));
  if (!e.note.empty()) AppendTableField(out, u"note:        ", e.note);
}

constexpr char16_t kJsonHead[] = u"{\r\n  \"entries\": [";

void AppendJsonEntry(Text& out, const StartupEntry& entry, bool first) {
  out += first ? u"\r\n    {" : u",\r\n    {";
  for (size_t f = 0; f < std::size(kListFields); ++f) {
    const ListField& field = kListFields[f];
    if (f > 0) out += u", ";
    out += JsonString(field.key);
    out += u": ";
    const Text value = field.value(entry);
    out += field.kind == FieldKind::String ? JsonString(value) : value;
  }
  out += u"}";
}

void AppendJsonTail(Text& out, bool noEntries, const std::vector<Text>& errors) {
  out += noEntries ? u"],\r\n" : u"\r\n  ],\r\n";
  out += u"  \"errors\": [";
  for (size_t i = 0; i < errors.size(); ++i) {
    out += i == 0 ? u"\r\n    " : u",\r\n    ";
    out += JsonString(errors[i]);
  }
  out += errors.empty() ? u"]\r\n}\r\n" : u"\r\n  ]\r\n}\r\n";
}

void AppendCsvHeader(Text& out) {
  for (size_t f = 0; f < std::size(kListFields); ++f) {
    if (f > 0) out += u',';
    out += kListFields[f].key;
  }
  out += u"\r\n";
}

void AppendCsvRow(Text& out, const StartupEntry& entry, bool) {
  for (size_t f = 0; f < std::size(kListFields); ++f) {
    if (f > 0) out += u',';
    out += CsvField(GuardCsvFormula(kListFields[f].value(entry)));
  }
  out += u"\r\n";
}

// A listing as its pieces: what comes before the first record, one record, and what follows
// the last. The one-text forms and the stream are both made of them, so that they cannot differ.
struct ListingForm {
  void (*head)(Text& out);
  void (*record)(Text& out, const StartupEntry& entry, bool first);
};

void NoHead(Text&) {}
void JsonHead(Text& out) { out += kJsonHead; }

constexpr ListingForm kTableForm = {&NoHead, &AppendTableRecord};
constexpr ListingForm kJsonForm = {&JsonHead, &AppendJsonEntry};
constexpr ListingForm kCsvForm = {&AppendCsvHeader, &AppendCsvRow};

Text WholeListing(const ListingForm& form, const std::vector<const StartupEntry*>& entries) {
  Text out;
  form.head(out);
  for (size_t i = 0; i < entries.size(); ++i) form.record(out, *entries[i], i == 0);
  return out;
}

}  // namespace

Text ListTableText(const std::vector<const StartupEntry*>& entries) {
  return WholeListing(kTableForm, entries);
}

Text ListJson(const std::vector<const StartupEntry*>& entries, const std::vector<Text>& errors) {
  Text out = WholeListing(kJsonForm, entries);
  AppendJsonTail(out, entries.empty(), errors);
  return out;
}

Text CsvField(TextView field) {
  if (field.find_first_of(u",\"\r\n") == TextView::npos) return Text(field);
  Text out = u"\"";
  for (const char16_t c : field) {
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
  return out;
}

Text ListCsv(const std::vector<const StartupEntry*>& entries) {
  return WholeListing(kCsvForm, entries);
}

Text ListErrorsText(const std::vector<Text>& errors) {
  Text out;
  for (const Text& error : errors) {
    out += OneLine(error);
    out += u"\r\n";
  }
  return out;
}

void WriteListing(ListOptions::Format format, std::vector<const StartupEntry*> entries,
                  const std::vector<Text>& errors, OutputStream& out, OutputStream& err) {
  SortForListing(entries);
  const ListingForm& form = format == ListOptions::Json  ? kJsonForm
                            : format == ListOptions::Csv ? kCsvForm
                                                         : kTableForm;
  // Written as it is made, a piece of about kListingPieceUnits at a time: the whole listing is
  // never held, and every piece ends where a record ends, so that the conversion at the edge
  // never sees half of a surrogate pair.
  Text piece;
  piece.reserve(kListingPieceUnits + kListingPieceUnits / 4);
  const auto flush = [&] {
    if (!piece.empty()) out.Write(piece);
    piece.clear();
  };
  form.head(piece);
  for (size_t i = 0; i < entries.size(); ++i) {
    form.record(piece, *entries[i], i == 0);
    if (piece.size() >= kListingPieceUnits) flush();
  }
  if (format == ListOptions::Json) {
    AppendJsonTail(piece, entries.empty(), errors);
    flush();
    return;
  }
  flush();
  if (!errors.empty()) err.Write(ListErrorsText(errors));
}

}  // namespace wisp::console
