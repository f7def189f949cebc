#include "console/format/list_format.h"

#include <algorithm>

#include "console/format/cell_guards.h"
#include "console/format/console_commands.h"
#include "model/registry_places.h"
#include "model/startup_approval.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/text_services.h"
#include "platform/vocabulary.h"
#include "ui_model/publisher_text.h"
#include "util/version.h"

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
  bool jsonLines = false;
  bool wait = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Text& argument = arguments[i];
    if (argument == u"--csv") {
      csv = true;
    } else if (argument == u"--json") {
      json = true;
    } else if (argument == u"--jsonl") {
      jsonLines = true;
    } else if (argument == u"--all-users") {
      parsed.allUsers = true;
    } else if (argument == u"--hashes") {
      parsed.hashes = true;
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
  if (int{csv} + int{json} + int{jsonLines} > 1) {
    *problem = u"only one of --csv, --json and --jsonl can be given";
    return false;
  }
  parsed.format = csv         ? ListOptions::Csv
                  : json      ? ListOptions::Json
                  : jsonLines ? ListOptions::Jsonl
                              : ListOptions::Table;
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
                     return ListingBefore(ListingKeyOf(*a), ListingKeyOf(*b));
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

// The columns that need more than the entry: where it lives as Windows names it, whose it is,
// and the facts of its file when the listing hashed them. They follow the entry's own.
struct ContextField {
  TextView key;
  FieldKind kind;
  Text (*value)(const StartupEntry& entry, const ListingContext& context);
};

const FileHashes* HashesOf(const StartupEntry& entry, const ListingContext& context) {
  if (context.files == nullptr || entry.targetPath.empty()) return nullptr;
  const auto found = context.files->find(ToLower(entry.targetPath));
  if (found == context.files->end() || !found->second.answered || found->second.error != 0)
    return nullptr;
  return &found->second;
}

Text TimeText(uint64_t fileTime) { return fileTime == 0 ? Text() : FileTimeIsoUtcText(fileTime); }

const ContextField kContextFields[] = {
    {u"fullPath", FieldKind::String, &EntryFullPath},
    {u"userSid", FieldKind::String, &EntryUserSid},
    {u"keyLastWriteTime", FieldKind::String,
     [](const StartupEntry& e, const ListingContext&) { return TimeText(e.keyLastWriteTime); }},
    {u"sha256", FieldKind::String,
     [](const StartupEntry& e, const ListingContext& c) {
       const FileHashes* h = HashesOf(e, c);
       return h != nullptr ? h->digests.sha256 : Text();
     }},
    {u"sha1", FieldKind::String,
     [](const StartupEntry& e, const ListingContext& c) {
       const FileHashes* h = HashesOf(e, c);
       return h != nullptr ? h->digests.sha1 : Text();
     }},
    {u"md5", FieldKind::String,
     [](const StartupEntry& e, const ListingContext& c) {
       const FileHashes* h = HashesOf(e, c);
       return h != nullptr ? h->digests.md5 : Text();
     }},
    // A number when the file was hashed, null when it was not.
    {u"fileSize", FieldKind::Number,
     [](const StartupEntry& e, const ListingContext& c) {
       const FileHashes* h = HashesOf(e, c);
       return h != nullptr ? Ascii(std::to_string(h->size)) : Text();
     }},
    {u"fileModified", FieldKind::String,
     [](const StartupEntry& e, const ListingContext& c) {
       const FileHashes* h = HashesOf(e, c);
       return h != nullptr ? TimeText(h->lastWriteTime) : Text();
     }},
};

// Every column in order, as the JSON, JSON Lines and CSV forms print them.
template <typename Visit>
void ForEachColumn(const StartupEntry& entry, const ListingContext& context, Visit visit) {
  for (const ListField& field : kListFields) visit(field.key, field.kind, field.value(entry));
  for (const ContextField& field : kContextFields)
    visit(field.key, field.kind, field.value(entry, context));
}

void AppendJsonObject(Text& out, const StartupEntry& entry, const ListingContext& context) {
  out += u"{";
  bool first = true;
  ForEachColumn(entry, context, [&](TextView key, FieldKind kind, const Text& value) {
    if (!first) out += u", ";
    first = false;
    out += JsonString(key);
    out += u": ";
    if (kind == FieldKind::String) {
      out += JsonString(value);
    } else {
      out += value.empty() ? TextView(u"null") : TextView(value);
    }
  });
  out += u"}";
}

void AppendJsonHead(Text& out, const ListingContext& context) {
  out += u"{\r\n  \"tool\": \"wispc\",\r\n  \"toolVersion\": ";
  out += JsonString(ProductVersion());
  out += FormatText(u",\r\n  \"schemaVersion\": %u,\r\n  \"hostName\": ", {kListSchemaVersion});
  out += JsonString(context.hostName);
  out += u",\r\n  \"scanTime\": ";
  out += JsonString(TimeText(context.scanTime));
  out += u",\r\n  \"entries\": [";
}

void AppendJsonEntry(Text& out, const StartupEntry& entry, bool first,
                     const ListingContext& context) {
  out += first ? u"\r\n    " : u",\r\n    ";
  AppendJsonObject(out, entry, context);
}

// JSON Lines: each record on a line of its own; JsonString escapes every line break inside.
void AppendJsonLine(Text& out, const StartupEntry& entry, bool, const ListingContext& context) {
  AppendJsonObject(out, entry, context);
  out += u"\n";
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

void AppendCsvHeader(Text& out, const ListingContext&) {
  bool first = true;
  const auto header = [&](TextView key) {
    if (!first) out += u',';
    first = false;
    out += key;
  };
  for (const ListField& field : kListFields) header(field.key);
  for (const ContextField& field : kContextFields) header(field.key);
  out += u"\r\n";
}

void AppendCsvRow(Text& out, const StartupEntry& entry, bool, const ListingContext& context) {
  bool first = true;
  ForEachColumn(entry, context, [&](TextView, FieldKind, const Text& value) {
    if (!first) out += u',';
    first = false;
    out += CsvField(GuardCsvFormula(value));
  });
  out += u"\r\n";
}

void AppendTableEntry(Text& out, const StartupEntry& entry, bool first, const ListingContext&) {
  AppendTableRecord(out, entry, first);
}

// A listing as its pieces: what comes before the first record, and one record (the JSON form's
// tail follows the last). The one-text forms and the stream are both made of them, so that
// they cannot differ.
struct ListingForm {
  void (*head)(Text& out, const ListingContext& context);
  void (*record)(Text& out, const StartupEntry& entry, bool first, const ListingContext& context);
};

void NoHead(Text&, const ListingContext&) {}

constexpr ListingForm kTableForm = {&NoHead, &AppendTableEntry};
constexpr ListingForm kJsonForm = {&AppendJsonHead, &AppendJsonEntry};
constexpr ListingForm kJsonLinesForm = {&NoHead, &AppendJsonLine};
constexpr ListingForm kCsvForm = {&AppendCsvHeader, &AppendCsvRow};

const ListingForm& FormOf(ListOptions::Format format) {
  switch (format) {
    case ListOptions::Json: return kJsonForm;
    case ListOptions::Jsonl: return kJsonLinesForm;
    case ListOptions::Csv: return kCsvForm;
    case ListOptions::Table: break;
  }
  return kTableForm;
}

Text WholeListing(const ListingForm& form, const std::vector<const StartupEntry*>& entries,
                  const ListingContext& context) {
  Text out;
  form.head(out, context);
  for (size_t i = 0; i < entries.size(); ++i) form.record(out, *entries[i], i == 0, context);
  return out;
}

// The places in a user's hive or profile: below HKEY_CURRENT_USER online, in the user's
// NTUSER.DAT or profile offline.
bool IsPerUserSource(EntrySource source) {
  if (source == EntrySource::HkcuRun || source == EntrySource::HkcuRunOnce ||
      source == EntrySource::UserStartupFolder)
    return true;
  const RegistryPlace* place = PlaceOf(source);
  return place != nullptr && place->hive == PlaceHive::User;
}

// The machine hive an offline machine place was read from, as HKEY_LOCAL_MACHINE names it.
TextView OfflineMachineHiveName(EntrySource source) {
  const RegistryPlace* place = PlaceOf(source);
  return place != nullptr && place->hive == PlaceHive::System ? u"SYSTEM" : u"SOFTWARE";
}

// Whose hive a user place of the running system is below HKEY_USERS.
Text UsersHiveName(const StartupEntry& entry, const ListingContext& context) {
  if (!entry.userSid.empty()) return entry.userSid;
  if (entry.userName.empty() && !context.currentUserSid.empty()) return context.currentUserSid;
  return entry.userName;  // an offline user whose installation names no SID for the profile
}

}  // namespace

Text EntryUserSid(const StartupEntry& entry, const ListingContext& context) {
  if (!entry.userSid.empty()) return entry.userSid;
  if (!entry.userName.empty()) return Text();  // an offline user without a known SID
  return IsPerUserSource(entry.source) ? context.currentUserSid : Text();
}

Text EntryFullPath(const StartupEntry& entry, const ListingContext& context) {
  if (entry.source == EntrySource::Services)
    return u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + entry.location;
  if (!IsRegistryValueSource(entry.source)) return entry.location;  // a file or a task
  if (entry.rootKey == platform::kLocalMachine) return u"HKEY_LOCAL_MACHINE\\" + entry.location;
  if (IsPerUserSource(entry.source))
    return u"HKEY_USERS\\" + UsersHiveName(entry, context) + u"\\" + entry.location;
  // An offline machine place: the location is below the hive the place lives in.
  return u"HKEY_LOCAL_MACHINE\\" + Text(OfflineMachineHiveName(entry.source)) + u"\\" +
         entry.location;
}

Text ListTableText(const std::vector<const StartupEntry*>& entries) {
  return WholeListing(kTableForm, entries, {});
}

Text ListJson(const std::vector<const StartupEntry*>& entries, const std::vector<Text>& errors,
              const ListingContext& context) {
  Text out = WholeListing(kJsonForm, entries, context);
  AppendJsonTail(out, entries.empty(), errors);
  return out;
}

Text ListJsonLines(const std::vector<const StartupEntry*>& entries,
                   const ListingContext& context) {
  return WholeListing(kJsonLinesForm, entries, context);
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

Text ListCsv(const std::vector<const StartupEntry*>& entries, const ListingContext& context) {
  return WholeListing(kCsvForm, entries, context);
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
                  const std::vector<Text>& errors, OutputStream& out, OutputStream& err,
                  const ListingContext& context) {
  SortForListing(entries);
  WriteListingInOrder(
      format, entries.size(), [&](size_t i) { return entries[i]; }, errors, out, err, context);
}

void WriteListingInOrder(ListOptions::Format format, size_t count,
                         const std::function<const StartupEntry*(size_t)>& entryAt,
                         const std::vector<Text>& errors, OutputStream& out, OutputStream& err,
                         const ListingContext& context) {
  const ListingForm& form = FormOf(format);
  // Written as it is made, a piece of about kListingPieceUnits at a time: the whole listing is
  // never held, and every piece ends where a record ends, so that the conversion at the edge
  // never sees half of a surrogate pair.
  Text piece;
  piece.reserve(kListingPieceUnits + kListingPieceUnits / 4);
  const auto flush = [&] {
    if (!piece.empty()) out.Write(piece);
    piece.clear();
  };
  form.head(piece, context);
  bool first = true;
  for (size_t i = 0; i < count; ++i) {
    const StartupEntry* entry = entryAt(i);
    if (entry == nullptr) continue;
    form.record(piece, *entry, first, context);
    first = false;
    if (piece.size() >= kListingPieceUnits) flush();
  }
  // The errors are read only now: an entry that could not be given has added its own.
  if (format == ListOptions::Json) {
    AppendJsonTail(piece, first, errors);
    flush();
    return;
  }
  flush();
  if (!errors.empty()) err.Write(ListErrorsText(errors));
}

}  // namespace wisp::console
