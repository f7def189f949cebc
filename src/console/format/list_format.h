// `wispc list`: its options, the order of the listed entries and the three printed forms.
// Everything here is a pure function of the entries it is given: the scan that produces them
// belongs to the caller.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <vector>

#include "model/entry.h"
#include "util/text.h"
#include "worker/file_hashes.h"

namespace wisp::console {

class OutputStream;

struct ListOptions {
  enum Format { Table, Csv, Json, Jsonl };
  Format format = Table;
  Text offlineFolder;  // empty: the running system
  // --all-users: every user's places of the running system, not only the process user's.
  bool allUsers = false;
  // --hashes: the digests, size and time of the file each entry really runs.
  bool hashes = false;
  // --wait SECONDS: how long the listing waits for the next answer of the background work
  // before it prints what it has, naming what did not finish.
  uint32_t answerWaitSeconds = 30;
};
inline constexpr uint32_t kMaxAnswerWaitSeconds = 86400;

// The option --offline at `arguments[at]` takes the next argument as its folder: on success
// stores it and moves `at` onto it. A missing or empty folder, or a second --offline, is a problem.
[[nodiscard]] bool TakeOfflineFolder(std::span<const Text> arguments, size_t& at, Text* folder,
                                     Text* problem);

// Parses the arguments that follow the word `list`. On failure returns false with `*problem`
// set and `*options` untouched.
[[nodiscard]] bool ParseListArguments(std::span<const Text> arguments, ListOptions* options,
                                      Text* problem);

// The enumerator's own name ("Present", "Signed"); empty for a value outside the enumeration.
TextView FileStateName(FileState state);
TextView TrustStatusName(TrustStatus status);

// The version of the record layout of the JSON, JSON Lines and CSV forms: raised when a key
// changes its meaning or goes; new keys are added at the end without raising it.
inline constexpr uint32_t kListSchemaVersion = 2;

// What a listing says beyond its entries: where and when it was made (the JSON form's header),
// whose hive HKEY_CURRENT_USER is, and the facts of the files the entries run when they were
// hashed (keyed by lower-cased path; null when they were not).
struct ListingContext {
  Text hostName;
  uint64_t scanTime = 0;  // FILETIME, UTC
  Text currentUserSid;
  const std::map<Text, FileHashes>* files = nullptr;
};

// The registry key, with its hive as Windows names it, or the file, task or service key that
// holds the entry: HKEY_USERS\S-1-5-21-...\Software\...\Run, HKEY_LOCAL_MACHINE\SOFTWARE\...,
// C:\Users\...\Startup\App.lnk, \Folder\Task.
Text EntryFullPath(const StartupEntry& entry, const ListingContext& context);
// The SID of the user the entry belongs to; empty for the machine's places.
Text EntryUserSid(const StartupEntry& entry, const ListingContext& context);

// Source, then name (ordinal, case ignored, through the platform's comparison), then id. Entries
// that agree on all three keep the order they came in.
void SortForListing(std::vector<const StartupEntry*>& entries);

// A value of the readable forms (`list` and `analyze`) on one line: each control character
// (U+0000 to U+001F, U+007F, U+0080 to U+009F) is shown as a blank, so that a value can neither
// start a line of its own nor move the cursor, and each character that would reorder or break
// the text unseen is shown escaped (ReadableOneLine).
Text OneLine(TextView value);

// One record per entry, fields one to a line, records separated by an empty line. Control
// characters are shown as blanks so that a value cannot break the layout.
Text ListTableText(const std::vector<const StartupEntry*>& entries);
// One JSON object: the header ("tool", "toolVersion", "schemaVersion", "hostName",
// "scanTime"), then "entries": [...] and "errors": [...].
Text ListJson(const std::vector<const StartupEntry*>& entries, const std::vector<Text>& errors,
              const ListingContext& context = {});
// JSON Lines: one entry object a line (LF), nothing around them.
Text ListJsonLines(const std::vector<const StartupEntry*>& entries,
                   const ListingContext& context = {});
// RFC 4180: a header row of the JSON keys, one row per entry, CRLF after every row. A cell that
// a spreadsheet would take as a formula is guarded first (GuardCsvFormula).
Text ListCsv(const std::vector<const StartupEntry*>& entries, const ListingContext& context = {});
// One CSV field: quoted, with its quotes doubled, when it holds a comma, a quote, CR or LF.
Text CsvField(TextView field);
// The source errors, one to a line, for standard error (the table and CSV forms).
Text ListErrorsText(const std::vector<Text>& errors);

// Sorts the entries and writes them in `format` to `out` as they are printed, in pieces of
// whole records of about kListingPieceUnits code units (the same text as the one-text forms
// above); the JSON form carries the errors, the others write them to `err` in one piece at the
// end.
inline constexpr size_t kListingPieceUnits = 32 * 1024;
void WriteListing(ListOptions::Format format, std::vector<const StartupEntry*> entries,
                  const std::vector<Text>& errors, OutputStream& out, OutputStream& err,
                  const ListingContext& context = {});
// The same for `count` entries already in their listing order, each given by `entryAt` when
// its record is written (it stays valid until the next call); null for one that cannot be
// given, which is left out after `entryAt` has added its error to `errors`.
void WriteListingInOrder(ListOptions::Format format, size_t count,
                         const std::function<const StartupEntry*(size_t)>& entryAt,
                         const std::vector<Text>& errors, OutputStream& out, OutputStream& err,
                         const ListingContext& context = {});

}  // namespace wisp::console
