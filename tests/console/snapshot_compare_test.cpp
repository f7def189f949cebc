/*
 * Tests the path that a startup listing takes through the compare feature: text is parsed as JSON,
 * turned into a snapshot, matched against a second snapshot, and printed as text, JSON or CSV. The
 * early tests call the parser and the snapshot reader directly, and the middle ones build
 * snapshots by hand to pin down matching and output. The last group drives the whole command
 * through a backend that keeps its files and the live listing in memory. SnapshotTest makes real
 * listings from entries it owns, and the command fixture derives from it, so a listing depends on
 * which entries were added before it was taken.
 */
#include "console/format/snapshot_compare.h"

#include <gtest/gtest.h>

#include <map>

#include "console/format/console_commands.h"
#include "console/format/json_reader.h"
#include "console/format/list_format.h"
#include "support/fake/fake_system.h"

namespace wisp::console {
namespace {

using platform::fake::ScopedFake;

// Joins successive writes into one text, so expectations do not depend on how the output was split
// into calls. It keeps growing until a caller clears text_.
class CapturedStream final : public OutputStream {
 public:
  void Write(TextView text) override { text_ += text; }
  Text text_;
};

// --- The JSON reader ---

TEST(JsonReaderTest, ReadsEveryKindOfValue) {
  JsonValue value;
  Text problem;
  // The input starts with a UTF-8 byte order mark and a space, both of which must be skipped. The
  // é appears once as an escape (in "a") and once as raw UTF-8 (in "d"), to cover both decoding
  // routes.
  ASSERT_TRUE(ParseJson("\xEF\xBB\xBF {\"a\": [1, -2.5e3, true, false, null, \"x\\u00e9\\n\"],"
                        " \"b\": {}, \"c\": [], \"d\": \"\xC3\xA9\xF0\x9F\x98\x80\"}",
                        &value, &problem))
      << ToUtf8(problem);
  ASSERT_EQ(value.kind, JsonValue::Kind::Object);
  const JsonValue* a = value.Member(u"a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->items.size(), 6u);
  EXPECT_EQ(a->items[0].number, 1);
  EXPECT_EQ(a->items[1].number, -2500);
  EXPECT_TRUE(a->items[2].boolean);
  EXPECT_EQ(a->items[3].kind, JsonValue::Kind::Boolean);
  EXPECT_FALSE(a->items[3].boolean);
  EXPECT_EQ(a->items[4].kind, JsonValue::Kind::Null);
  EXPECT_EQ(a->items[5].string, u"x\u00e9\n");
  EXPECT_EQ(value.Member(u"b")->kind, JsonValue::Kind::Object);
  // The four-byte UTF-8 sequence must become two UTF-16 code units, which is what the \U escape
  // yields in a u"" literal.
  EXPECT_EQ(value.Member(u"d")->string, u"\u00e9\U0001F600");
  EXPECT_EQ(value.Member(u"missing"), nullptr);
}

// wispc writes a lone surrogate of a name as its escape; it comes back as that code unit.
TEST(JsonReaderTest, EscapesKeepLoneSurrogatesAndPairs) {
  JsonValue value;
  Text problem;
  ASSERT_TRUE(ParseJson("\"a\\ud800b\\udc00\\ud83d\\ude00\"", &value, &problem));
  const Text expected = {u'a', char16_t{0xD800}, u'b', char16_t{0xDC00}, char16_t{0xD83D},
                         char16_t{0xDE00}};
  EXPECT_EQ(value.string, expected);
}

// Places are byte offsets counted from zero. In {"a" 1} the space at byte 4 is skipped and the 1
// at byte 5 is blamed; for an unknown escape the place is the letter after the backslash, and for
// bad UTF-8 it is the first byte of the sequence. Text that simply ends early gets a message with
// no place.
TEST(JsonReaderTest, MalformedTextIsRefusedWithItsPlace) {
  struct Case {
    const char* name;
    std::string text;
    const char16_t* problem;
  };
  // The nesting case has 300 opening brackets but is refused at byte 257, so the limit takes
  // effect during the descent and not after the whole text has been read.
  const std::vector<Case> cases = {
      {"empty", "", u"unexpected end of the text"},
      {"truncated object", "{\"entries\": [{\"keyText\": \"a", u"unexpected end of the text"},
      {"truncated escape", "\"\\u00", u"unexpected end of the text"},
      {"text after the value", "{} {}", u"text after the end of the value at byte 3"},
      {"missing colon", "{\"a\" 1}", u"':' was expected at byte 5"},
      {"trailing comma", "[1,]", u"a value was expected at byte 3"},
      {"unknown escape", "\"\\q\"", u"unknown escape at byte 2"},
      {"raw control character", "\"a\nb\"", u"a control character in a string at byte 2"},
      {"invalid UTF-8", "\"\xC3\x28\"", u"invalid UTF-8 at byte 1"},
      {"overlong UTF-8", "\"\xC0\xAF\"", u"invalid UTF-8 at byte 1"},
      {"encoded surrogate", "\"\xED\xA0\x80\"", u"invalid UTF-8 at byte 1"},
      {"unknown word", "[truth]", u"unknown word at byte 1"},
      {"nesting too deep", std::string(300, '[') + std::string(300, ']'),
       u"nesting too deep at byte 257"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonValue value;
    // A marker value: a failed parse must leave the caller's result as it was, even when the error
    // comes late in the text.
    value.string = u"untouched";
    Text problem;
    EXPECT_FALSE(ParseJson(c.text, &value, &problem));
    EXPECT_EQ(problem, Text(c.problem));
    EXPECT_EQ(value.string, u"untouched");
  }
}

// --- Listings written by `wispc list --json`, read back ---

class SnapshotTest : public testing::Test {
 protected:
  // The entry is owned by owned_, and the returned reference is to the entry itself, not to the
  // vector's slot, so it stays usable when later calls make the vector grow. Ids follow the order
  // of adding and start at 1, since the size is taken after the push.
  StartupEntry& Add(EntrySource source, TextView name, TextView command) {
    owned_.push_back(CreateEntry(source));
    StartupEntry& e = *owned_.back();
    e.id = static_cast<uint32_t>(owned_.size());
    e.name = name;
    e.command = command;
    e.targetPath = command;
    e.location = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    e.valueName = name;
    return e;
  }

  // The listing of the entries added so far, as `wispc list --json` prints it.
  Text Listing() const {
    // These pointers only borrow from owned_, and sorting them leaves the fixture's own order
    // alone. A message is passed along with the entries, so each listing read back in these tests
    // was made with a reported problem present.
    std::vector<const StartupEntry*> entries;
    for (const EntryPtr& e : owned_) entries.push_back(e.get());
    SortForListing(entries);
    return ListJson(entries, {u"Task Scheduler: Access is denied"});
  }

  // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
  // that returns one. After a failure the test goes on with whatever the snapshot holds, so
  // callers check the entry count themselves.
  Snapshot Read(TextView listing) {
    Snapshot snapshot;
    Text problem;
    EXPECT_TRUE(ReadSnapshot(ToUtf8(listing), &snapshot, &problem)) << ToUtf8(problem);
    return snapshot;
  }

  // Declared before owned_, so it is constructed first and destroyed after the entries are gone.
  ScopedFake fake;
  std::vector<EntryPtr> owned_;
};

TEST_F(SnapshotTest, HostileTextsComeBackExactly) {
  const Text lone = {u'x', char16_t{0xD800}, u'y'};
  // Each name strains a different part of the round trip: line breaks, quotes and backslashes,
  // control characters, a lone surrogate, great length, and a leading equals sign that must stay
  // unaltered in JSON.
  const std::vector<Text> names = {u"line\r\nbreak", u"\"quoted\" \\ back", u"\x01\x1B[2J",
                                   lone, Text(40000, u'L'), u"=HYPERLINK(\"x\")"};
  for (const Text& name : names) Add(EntrySource::HkcuRun, name, u"\"C:\\a b\\" + name + u"\"");
  const Snapshot snapshot = Read(Listing());
  ASSERT_EQ(snapshot.entries.size(), names.size());
  for (const SnapshotEntry& read : snapshot.entries) {
    // Looked up by name because the listing is sorted and need not follow the order of adding.
    // Together with the size check above, an altered name fails here.
    const auto found = std::find(names.begin(), names.end(), read.name);
    ASSERT_NE(found, names.end()) << ToUtf8(read.name);
    EXPECT_EQ(read.command, u"\"C:\\a b\\" + *found + u"\"");
    EXPECT_EQ(read.sourceLabel, u"HKCU Run");
    // A snapshot entry holds this state as text, not as a bool, so it can be compared and printed
    // like the other fields.
    EXPECT_EQ(read.enabled, u"true");
    EXPECT_FALSE(read.keyText.empty());
  }
}

TEST_F(SnapshotTest, AnotherProgramsJsonIsNotAListing) {
  // The cases go inward step by step: a root that is no object, no "entries", "entries" that is no
  // array, an entry without keyText, a keyText that is no string, and an entry that is no object.
  // All are valid JSON, so the refusal has to come from the snapshot reader and not from the
  // parser.
  for (const char* text : {"[1, 2]", "{\"items\": []}", "{\"entries\": {}}",
                           "{\"entries\": [{\"name\": \"x\"}]}",
                           "{\"entries\": [{\"keyText\": 5}]}", "{\"entries\": [7]}"}) {
    SCOPED_TRACE(text);
    Snapshot snapshot;
    // One blank entry serves as a marker that a refused text leaves the caller's snapshot
    // unchanged.
    snapshot.entries.resize(1);
    Text problem;
    EXPECT_FALSE(ReadSnapshot(text, &snapshot, &problem));
    EXPECT_NE(problem.find(u"not a listing written by wispc list --json"), Text::npos);
    EXPECT_EQ(snapshot.entries.size(), 1u);
  }
}

// --- Comparing ---

SnapshotEntry Entry(TextView key, TextView command, TextView sha256 = u"") {
  // Fields not passed in get the same values every time, so two entries with equal arguments
  // compare as equal and a test varies only what it is about. The key doubles as the name.
  SnapshotEntry e;
  e.keyText = key;
  e.sourceLabel = u"HKCU Run";
  e.name = key;
  e.command = command;
  e.targetPath = u"C:\\t.exe";
  e.publisher = u"Signer";
  e.enabled = u"true";
  e.sha256 = sha256;
  return e;
}

TEST(CompareSnapshotsTest, EveryKindOfDifference) {
  Snapshot before;
  Snapshot after;
  // "same" sits at index 0 here and at index 2 in the other listing, yet must yield no difference:
  // entries are matched by identity, not by position.
  before.entries = {Entry(u"same", u"a"), Entry(u"gone", u"b"), Entry(u"cmd", u"old"),
                    Entry(u"flags", u"c", u"aa"), Entry(u"hashonce", u"d", u"bb")};
  after.entries = {Entry(u"new", u"n"), Entry(u"cmd", u"new"), Entry(u"same", u"a"),
                   Entry(u"flags", u"c", u"cc"), Entry(u"hashonce", u"d")};
  // Index 3 is "flags", whose hash also differs (aa against cc), so four of its fields change at
  // once.
  after.entries[3].enabled = u"false";
  after.entries[3].publisher = u"";
  after.entries[3].targetPath = u"C:\\u.exe";

  const std::vector<SnapshotDifference> differences = CompareSnapshots(before, after);
  ASSERT_EQ(differences.size(), 4u);
  // The expected order is the removed entry first, then the others as they stand in the newer
  // listing: "new" at 0, "cmd" at 1, "flags" at 3. A removed entry is read through before, an
  // added one through after.
  EXPECT_EQ(differences[0].kind, SnapshotDifference::Kind::Removed);
  EXPECT_EQ(differences[0].before->keyText, u"gone");
  EXPECT_EQ(differences[1].kind, SnapshotDifference::Kind::Added);
  EXPECT_EQ(differences[1].after->keyText, u"new");
  EXPECT_EQ(differences[2].kind, SnapshotDifference::Kind::Changed);
  ASSERT_EQ(differences[2].changes.size(), 1u);
  EXPECT_EQ(differences[2].changes[0].field, u"command");
  EXPECT_EQ(differences[2].changes[0].before, u"old");
  EXPECT_EQ(differences[2].changes[0].after, u"new");
  // A hash present in only one listing ("hashonce") is no difference; a different one is.
  EXPECT_EQ(differences[3].after->keyText, u"flags");
  std::vector<Text> fields;
  for (const FieldChange& change : differences[3].changes) fields.push_back(change.field);
  // Fields come in a fixed order, not the order in which the test changed them: enabled was set
  // first above but is expected third.
  EXPECT_EQ(fields, (std::vector<Text>{u"targetPath", u"publisher", u"enabled", u"sha256"}));
}

// Entries sharing a key are paired one to one. With "twice" present two times before and once
// after, one pair matches and the unmatched entry, with command 2, counts as removed; a plain
// lookup by key would miss it.
TEST(CompareSnapshotsTest, EqualListingsAndRepeatedIdentities) {
  Snapshot before;
  before.entries = {Entry(u"twice", u"1"), Entry(u"twice", u"2"), Entry(u"x", u"x")};
  EXPECT_TRUE(CompareSnapshots(before, before).empty());

  Snapshot after;
  after.entries = {Entry(u"twice", u"1"), Entry(u"x", u"x")};
  const auto differences = CompareSnapshots(before, after);
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_EQ(differences[0].kind, SnapshotDifference::Kind::Removed);
  EXPECT_EQ(differences[0].before->command, u"2");
}

TEST(CompareOutputTest, TheThreeFormsKeepOneRecordPerLine) {
  Snapshot before;
  Snapshot after;
  before.entries = {Entry(u"a", u"old\r\nforged: line")};
  after.entries = {Entry(u"a", u"new"), Entry(u"=cmd|' /C calc'!A0", u"x,\"y\"")};
  const auto differences = CompareSnapshots(before, after);

  const Text text = CompareOutput(CompareFormat::Text, differences);
  // The carriage return and the line feed each become a space, hence the two spaces in "old
  // forged: line"; otherwise the value could pass for a line of its own. A changed entry shows
  // just the field that differs, while an added one shows its details, with no line for the empty
  // sha256.
  EXPECT_EQ(text,
            u"change:      changed\r\n"
            u"source:      HKCU Run\r\n"
            u"name:        a\r\n"
            u"command:     old  forged: line\r\n"
            u"  becomes:   new\r\n"
            u"\r\n"
            u"change:      added\r\n"
            u"source:      HKCU Run\r\n"
            u"name:        =cmd|' /C calc'!A0\r\n"
            u"command:     x,\"y\"\r\n"
            u"targetPath:  C:\\t.exe\r\n"
            u"publisher:   Signer\r\n"
            u"enabled:     true\r\n"
            u"\r\n"
            u"1 added, 0 removed, 1 changed\r\n");

  // The JSON form reads back as what it says.
  JsonValue json;
  Text problem;
  ASSERT_TRUE(ParseJson(ToUtf8(CompareOutput(CompareFormat::Json, differences)), &json, &problem))
      << ToUtf8(problem);
  ASSERT_EQ(json.Member(u"added")->items.size(), 1u);
  // The entry holds enabled as the text "true", but the JSON form must write a real boolean.
  EXPECT_TRUE(json.Member(u"added")->items[0].Member(u"enabled")->boolean);
  EXPECT_TRUE(json.Member(u"removed")->items.empty());
  const JsonValue& changed = json.Member(u"changed")->items.at(0);
  EXPECT_EQ(changed.Member(u"keyText")->string, u"a");
  const JsonValue& change = changed.Member(u"changes")->items.at(0);
  // Unlike the text form, JSON keeps the line break, because escaping it already holds the record
  // together.
  EXPECT_EQ(change.Member(u"before")->string, u"old\r\nforged: line");
  EXPECT_EQ(change.Member(u"after")->string, u"new");

  // CSV: a header and a row per added entry and per changed field; a field with a line break
  // stays inside its quotes.
  const Text csv = CompareOutput(CompareFormat::Csv, differences);
  EXPECT_TRUE(csv.starts_with(u"change,sourceLabel,name,keyText,field,before,after\r\n"));
  EXPECT_NE(csv.find(u"changed,HKCU Run,a,a,command,\"old\r\nforged: line\",new\r\n"), Text::npos);

  // The added entry's name, which a spreadsheet would run, is text there, as in wispc list.
  EXPECT_NE(csv.find(u",'=cmd|' /C calc'!A0,"), Text::npos) << ToUtf8(csv);
  // Entry() uses the key as the name too, so the same text fills both the name and the keyText
  // column. This check covers both, where the one above would pass with a single cell prefixed.
  EXPECT_EQ(csv.find(u",=cmd"), Text::npos) << ToUtf8(csv);
}

// --- The command ---

class CompareBackend final : public ConsoleBackend {
 public:
  bool OpenOffline(const Text&, OfflineTargetRef*, Text* rejection) override {
    *rejection = u"no";
    return false;
  }
  // Writes the listing even when the exit code reports failure, so a test can show that the
  // command looks at the code and not just at the text. The flag is set only for a JSON request
  // with no offline target.
  int RunList(const ListOptions& options, const OfflineTargetRef& target, OutputStream& out,
              OutputStream&) override {
    listedAsJson = options.format == ListOptions::Json && target == nullptr;
    out.Write(liveListing);
    return listExitCode;
  }
  // Looks the path up exactly as given on the command line. For an unknown path only the problem
  // text is set and the bytes are left alone.
  bool ReadInputFile(const Text& path, std::string* bytes, Text* problem) override {
    const auto found = files.find(path);
    if (found == files.end()) {
      *problem = u"The system cannot find the file specified";
      return false;
    }
    *bytes = found->second;
    return true;
  }

  std::map<Text, std::string> files;
  Text liveListing;
  int listExitCode = kExitSuccess;
  bool listedAsJson = false;
};

class CompareCommandTest : public SnapshotTest {
 protected:
  // Clears both streams first, so expectations see the latest run alone. The backend is not reset:
  // its files, live listing and exit code carry over from one run to the next.
  int Run(const std::vector<Text>& arguments) {
    out.text_.clear();
    err.text_.clear();
    return RunConsoleCommand(arguments, out, err, backend);
  }
  CompareBackend backend;
  CapturedStream out;
  CapturedStream err;
};

TEST_F(CompareCommandTest, ExitStatusSaysWhetherTheListingsDiffer) {
  Add(EntrySource::HkcuRun, u"Tool", u"C:\\tool.exe");
  // Listing() covers the entries added so far, so the moment of the call matters: this one holds
  // only Tool, the next one Tool and Installed.
  backend.files[u"old.json"] = ToUtf8(Listing());
  Add(EntrySource::HklmRun, u"Installed", u"C:\\installed.exe");
  backend.files[u"new.json"] = ToUtf8(Listing());

  EXPECT_EQ(Run({u"compare", u"old.json", u"old.json"}), kExitSame);
  EXPECT_EQ(out.text_, u"0 added, 0 removed, 0 changed\r\n");
  EXPECT_EQ(Run({u"compare", u"old.json", u"new.json"}), kExitDifferent);
  EXPECT_NE(out.text_.find(u"name:        Installed\r\n"), Text::npos);
  // With the order of the files swapped, Installed is missing from the second listing and so must
  // appear as removed. The brace after the bracket shows that the array is not empty.
  EXPECT_EQ(Run({u"compare", u"--json", u"new.json", u"old.json"}), kExitDifferent);
  EXPECT_NE(out.text_.find(u"\"removed\": [\r\n    {"), Text::npos);
  EXPECT_TRUE(err.text_.empty());

  // "-" is the running system, listed now in the JSON form.
  backend.liveListing = Listing();
  EXPECT_EQ(Run({u"compare", u"new.json", u"-"}), kExitSame);
  EXPECT_TRUE(backend.listedAsJson);
  // The live text is still complete and equal to new.json; only the exit code changes. A failed
  // listing must therefore be refused, not compared.
  backend.listExitCode = kExitFailure;
  EXPECT_EQ(Run({u"compare", u"new.json", u"-"}), kExitBadInput);
  EXPECT_NE(err.text_.find(u"the running system could not be listed"), Text::npos);
}

TEST_F(CompareCommandTest, UnreadableInputExitsWithTwoAndSaysWhich) {
  Add(EntrySource::HkcuRun, u"Tool", u"C:\\tool.exe");
  const std::string whole = ToUtf8(Listing());
  backend.files[u"good.json"] = whole;
  // Half of the text leaves the outer object unclosed, so this fails as JSON, whereas other.json
  // parses and fails only as a listing.
  backend.files[u"cut.json"] = whole.substr(0, whole.size() / 2);
  backend.files[u"other.json"] = "{\"name\": \"package\", \"version\": \"1.0\"}";
  struct Case {
    std::vector<Text> arguments;
    const char16_t* said;
  };
  // The first three cases fail on a file and must name it. In the other cases with a, b or c,
  // those paths are not in the backend either, yet the message must be about the arguments.
  const std::vector<Case> cases = {
      {{u"compare", u"good.json", u"cut.json"}, u"cut.json: this is not valid JSON"},
      {{u"compare", u"other.json", u"good.json"}, u"other.json: this is not a listing"},
      {{u"compare", u"good.json", u"none.json"},
       u"none.json: The system cannot find the file specified"},
      {{u"compare", u"good.json"}, u"compare needs two listings"},
      {{u"compare", u"a", u"b", u"c"}, u"compare needs two listings"},
      {{u"compare", u"--csv", u"--json", u"a", u"b"}, u"cannot be used together"},
      {{u"compare", u"--tsv", u"a", u"b"}, u"unknown option --tsv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.said));
    EXPECT_EQ(Run(c.arguments), kExitBadInput);
    // An error must leave standard output empty, so that a script reading it does not take a
    // partial result for a comparison.
    EXPECT_TRUE(out.text_.empty());
    EXPECT_NE(err.text_.find(c.said), Text::npos) << ToUtf8(err.text_);
  }
}

}  // namespace
}  // namespace wisp::console
