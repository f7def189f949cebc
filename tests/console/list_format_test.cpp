/*
 * Checks how startup entries are printed as a readable table, CSV, JSON and JSON lines, and how
 * the list and analyze commands reach that printing. The first fixture builds entries by hand and
 * compares whole texts, so a changed key, column or blank shows up. WriteListing is then run over
 * capturing streams for its sorting, the place of the errors and the size of its pieces. The later
 * tests parse the list arguments and run the commands through a backend that records its calls, to
 * show that arguments are checked before a folder is opened and a folder before a listing is run.
 */
#include "console/format/list_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "console/format/console_commands.h"
#include "startup/approval_cases.h"
#include "support/fake/fake_system.h"
#include "util/version.h"

namespace wisp::console {
namespace {

using platform::fake::ScopedFake;

class CapturedStream final : public OutputStream {
 public:
  void Write(TextView text) override {
    text_ += text;
    // Counted so that a test can tell one write from several, and no write from an empty one.
    ++writes_;
  }
  Text text_;
  int writes_ = 0;
};

// Entries as the readers and the scan leave them, owned here and handed out as the listing
// takes them.
class ListFormatTest : public testing::Test {
 protected:
  // What a test does not set stays as CreateEntry leaves it; the CSV line-break test shows such an
  // entry as enabled, NoFile and Pending. The reference stays good as owned_ grows, since the
  // entries are held by pointer.
  StartupEntry& Add(EntrySource source, TextView name, uint32_t id = 0) {
    owned_.push_back(CreateEntry(source));
    StartupEntry& entry = *owned_.back();
    entry.name = name;
    entry.id = id;
    return entry;
  }

  // An HKLM Run value whose file is present and signed by Microsoft.
  StartupEntry& AddSignedRunValue() {
    StartupEntry& e = Add(EntrySource::HklmRun, u"SecurityHealth", 4);
    // The command keeps its variable unexpanded while the program path is expanded, so a form that
    // mixed up the two fields would show it.
    e.command = u"%windir%\\system32\\SecurityHealthSystray.exe";
    e.programPath = u"C:\\Windows\\system32\\SecurityHealthSystray.exe";
    e.targetPath = e.programPath;
    e.fileState = FileState::Present;
    e.trustStatus = TrustStatus::Signed;
    e.publisher = u"Microsoft Windows";
    e.isMicrosoft = 1;
    e.rootKey = platform::kLocalMachine;
    e.location = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    e.valueName = u"SecurityHealth";
    e.valueType = 2;
    // FILETIME counts 100 ns steps from 1601: 13,300,000,000 seconds, less the 11,644,473,600 up
    // to 1970, leaves 1,655,526,400 in Unix time, which is the date given here.
    e.keyLastWriteTime = 133'000'000'000'000'000ull;  // 2022-06-18T04:26:40Z
    return e;
  }

  // A disabled task of an offline user whose file is missing; its texts are not ASCII.
  StartupEntry& AddMissingUserTask() {
    // The emoji is a surrogate pair, and the accented capital letters in the user name and
    // location test case folding in the key text, where "José" becomes "josé".
    StartupEntry& e = Add(EntrySource::TaskScheduler, u"Mise à jour \U0001F600", 9);
    e.enabled = 0;
    e.command = u"\"D:\\Program Files\\Outil\\maj.exe\" /q, \"silent\"";
    e.programPath = u"D:\\Program Files\\Outil\\maj.exe";
    // The comma and the quotes make the CSV form quote this field and the JSON form escape it.
    e.arguments = u"/q, \"silent\"";
    e.targetPath = e.programPath;
    e.workingDirectory = u"D:\\Program Files\\Outil";
    e.fileState = FileState::Missing;
    // The publisher is left empty on purpose: the forms then print "File not found" as the
    // publisher's text, while the plain publisher field stays empty.
    e.trustStatus = TrustStatus::Unavailable;
    e.userName = u"José";
    e.location = u"\\Outil\\Mise à jour";
    return e;
  }

  // Gives the entries in the order of adding, unsorted, as borrowed pointers.
  std::vector<const StartupEntry*> All() const {
    std::vector<const StartupEntry*> entries;
    for (const EntryPtr& entry : owned_) entries.push_back(entry.get());
    return entries;
  }

  ScopedFake fake;
  std::vector<EntryPtr> owned_;
};

TEST_F(ListFormatTest, EnumeratorNames) {
  // The last row of each table is a value outside the enumerators, for which the name is an empty
  // text.
  const std::pair<FileState, const char16_t*> files[] = {
      {FileState::NoFile, u"NoFile"},   {FileState::Present, u"Present"},
      {FileState::Missing, u"Missing"}, {FileState::Unknown, u"Unknown"},
      {FileState::ProbePending, u"ProbePending"}, {static_cast<FileState>(5), u""}};
  for (const auto& [state, name] : files) EXPECT_EQ(FileStateName(state), name);
  const std::pair<TrustStatus, const char16_t*> trusts[] = {
      {TrustStatus::Pending, u"Pending"},
      {TrustStatus::Signed, u"Signed"},
      {TrustStatus::NotSigned, u"NotSigned"},
      {TrustStatus::InvalidSignature, u"InvalidSignature"},
      {TrustStatus::Unavailable, u"Unavailable"},
      {static_cast<TrustStatus>(200), u""}};
  for (const auto& [status, name] : trusts) EXPECT_EQ(TrustStatusName(status), name);
}

TEST_F(ListFormatTest, SortsBySourceThenNameIgnoringCaseThenId) {
  Add(EntrySource::Services, u"Alpha", 1);
  Add(EntrySource::HklmRun, u"zeta", 2);
  Add(EntrySource::HklmRun, u"Tool", 8);
  Add(EntrySource::HklmRun, u"TOOL", 3);  // equal to "Tool" when case is ignored: id decides
  Add(EntrySource::HkcuRun, u"beta", 5);
  Add(EntrySource::HklmRun, u"apple", 6);
  Add(EntrySource::HkcuRun, u"Alpha", 7);
  std::vector<const StartupEntry*> entries = All();
  SortForListing(entries);
  std::vector<uint32_t> ids;
  for (const StartupEntry* e : entries) ids.push_back(e->id);
  // The two HKCU entries come first, Alpha (7) before beta (5). In HKLM Run follow apple (6), the
  // two spellings of tool by id (3, 8) and zeta (2). The service comes last although its name is
  // Alpha, since the source outranks the name.
  EXPECT_EQ(ids, (std::vector<uint32_t>{7, 5, 6, 3, 8, 2, 1}));
}

TEST_F(ListFormatTest, EntriesEqualInEveryKeyKeepTheirOrder) {
  // The ids are all 0 and the names differ in case alone, so no key separates the entries. Forty
  // are used because common std::sort implementations finish short ranges with an insertion sort,
  // which would keep the order by chance.
  for (uint32_t i = 0; i < 40; ++i) Add(EntrySource::HkcuRun, i % 2 ? u"same" : u"SAME", 0);
  std::vector<const StartupEntry*> entries = All();
  SortForListing(entries);
  EXPECT_EQ(entries, All());
}

TEST_F(ListFormatTest, TableHasOneRecordPerEntry) {
  AddSignedRunValue();
  StartupEntry& task = AddMissingUserTask();
  // Each control character becomes one blank: two for CR LF before "source:", and two at the end
  // of the name for the C1 pair added next. The forged label therefore stays inside the name's
  // line.
  task.name += u"\r\nsource:      fake";  // a value cannot add lines of its own
  task.name += u"\x0085\x009B";              // nor break one in C1 form
  EXPECT_EQ(ListTableText(All()),
            u"source:      HKLM Run\r\n"
            u"name:        SecurityHealth\r\n"
            u"publisher:   Microsoft Windows\r\n"
            u"enabled:     yes\r\n"
            u"fileState:   Present\r\n"
            u"trustStatus: Signed\r\n"
            u"command:     %windir%\\system32\\SecurityHealthSystray.exe\r\n"
            u"targetPath:  C:\\Windows\\system32\\SecurityHealthSystray.exe\r\n"
            u"category:    Run\r\n"
            u"\r\n"
            u"source:      Task Scheduler (José)\r\n"
            u"name:        Mise à jour \U0001F600  source:      fake  \r\n"
            u"publisher:   File not found\r\n"
            u"enabled:     no\r\n"
            u"fileState:   Missing\r\n"
            u"trustStatus: Unavailable\r\n"
            u"command:     \"D:\\Program Files\\Outil\\maj.exe\" /q, \"silent\"\r\n"
            u"targetPath:  D:\\Program Files\\Outil\\maj.exe\r\n"
            u"category:    Scheduled task\r\n");
  // No entries give no text at all, unlike the CSV form, which still has its header row.
  EXPECT_EQ(ListTableText({}), u"");
}

// Where and when a listing was made, and the facts of the one file it hashed.
ListingContext ContextWithHashes(const std::map<Text, FileHashes>* files) {
  ListingContext context;
  context.hostName = u"WISP-TEST";
  // 13,443,364,800 seconds from 1601 less 11,644,473,600 is 1,798,891,200 in Unix time, the noon
  // printed as scanTime.
  context.scanTime = 134'433'648'000'000'000ull;  // 2027-01-02T12:00:00Z
  context.currentUserSid = u"S-1-5-21-1-2-3-1001";
  context.files = files;
  return context;
}

std::map<Text, FileHashes> HashedSecurityHealth() {
  FileHashes hashes;
  hashes.answered = true;
  hashes.size = 3;
  hashes.lastWriteTime = 132'500'000'000'000'000ull;  // 2020-11-16T11:33:20Z
  // In the order SHA-256, SHA-1, MD5, as the keys of the expected JSON show.
  hashes.digests = {u"ba78", u"a999", u"9001"};
  // The key is the path in lower case, while the entry's targetPath has capitals. The file's facts
  // are found only if the lookup folds the case as well.
  return {{u"c:\\windows\\system32\\securityhealthsystray.exe", hashes}};
}

TEST_F(ListFormatTest, JsonCarriesEveryKeyInOrder) {
  AddSignedRunValue();
  AddMissingUserTask();
  // A named local, because the context made in the next statement points to it.
  const std::map<Text, FileHashes> files = HashedSecurityHealth();
  // The first entry's target is in the map and gets digests, size and time. The task's is not, so
  // its digests and time are empty texts and its size is null, which keeps an unknown size apart
  // from a size of 0. The key text joins source, user, location and value name with bars, in lower
  // case; the machine entry has no user, hence the two bars after the 2.
  EXPECT_EQ(
      ListJson(All(), {u"Services: Access is denied", u"NTUSER.DAT (José): \"locked\""},
               ContextWithHashes(&files)),
      u"{\r\n"
      u"  \"tool\": \"wispc\",\r\n"
      u"  \"toolVersion\": \"" + Text(ProductVersion()) + u"\",\r\n"
      u"  \"schemaVersion\": 2,\r\n"
      u"  \"hostName\": \"WISP-TEST\",\r\n"
      u"  \"scanTime\": \"2027-01-02T12:00:00Z\",\r\n"
      u"  \"entries\": [\r\n"
      u"    {\"source\": 2, \"sourceLabel\": \"HKLM Run\", \"name\": \"SecurityHealth\", "
      u"\"enabled\": true, \"fileState\": \"Present\", \"trustStatus\": \"Signed\", "
      u"\"publisher\": \"Microsoft Windows\", \"publisherText\": \"Microsoft Windows\", "
      u"\"command\": \"%windir%\\\\system32\\\\SecurityHealthSystray.exe\", "
      u"\"programPath\": \"C:\\\\Windows\\\\system32\\\\SecurityHealthSystray.exe\", "
      u"\"arguments\": \"\", "
      u"\"targetPath\": \"C:\\\\Windows\\\\system32\\\\SecurityHealthSystray.exe\", "
      u"\"workingDirectory\": \"\", \"userName\": \"\", "
      u"\"location\": \"Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run\", "
      u"\"valueName\": \"SecurityHealth\", "
      u"\"keyText\": "
      u"\"2||software\\\\microsoft\\\\windows\\\\currentversion\\\\run|securityhealth\", "
      u"\"isMicrosoft\": true, \"approval\": \"\", \"approvalType\": \"\", "
      u"\"approvalState\": \"None\", \"approvalTime\": \"\", \"category\": \"Run\", "
      u"\"note\": \"\", "
      u"\"fullPath\": \"HKEY_LOCAL_MACHINE\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run\", "
      u"\"userSid\": \"\", \"keyLastWriteTime\": \"2022-06-18T04:26:40Z\", "
      u"\"sha256\": \"ba78\", \"sha1\": \"a999\", \"md5\": \"9001\", \"fileSize\": 3, "
      u"\"fileModified\": \"2020-11-16T11:33:20Z\"},\r\n"
      u"    {\"source\": 8, \"sourceLabel\": \"Task Scheduler (José)\", "
      u"\"name\": \"Mise à jour \U0001F600\", \"enabled\": false, \"fileState\": \"Missing\", "
      u"\"trustStatus\": \"Unavailable\", \"publisher\": \"\", "
      u"\"publisherText\": \"File not found\", "
      u"\"command\": \"\\\"D:\\\\Program Files\\\\Outil\\\\maj.exe\\\" /q, \\\"silent\\\"\", "
      u"\"programPath\": \"D:\\\\Program Files\\\\Outil\\\\maj.exe\", "
      u"\"arguments\": \"/q, \\\"silent\\\"\", "
      u"\"targetPath\": \"D:\\\\Program Files\\\\Outil\\\\maj.exe\", "
      u"\"workingDirectory\": \"D:\\\\Program Files\\\\Outil\", \"userName\": \"José\", "
      u"\"location\": \"\\\\Outil\\\\Mise à jour\", \"valueName\": \"\", "
      u"\"keyText\": \"8|josé|\\\\outil\\\\mise à jour|\", \"isMicrosoft\": false, "
      u"\"approval\": \"\", \"approvalType\": \"\", \"approvalState\": \"None\", "
      u"\"approvalTime\": \"\", \"category\": \"Scheduled task\", \"note\": \"\", "
      u"\"fullPath\": \"\\\\Outil\\\\Mise à jour\", \"userSid\": \"\", "
      u"\"keyLastWriteTime\": \"\", \"sha256\": \"\", \"sha1\": \"\", \"md5\": \"\", "
      u"\"fileSize\": null, \"fileModified\": \"\"}\r\n"
      u"  ],\r\n"
      u"  \"errors\": [\r\n"
      u"    \"Services: Access is denied\",\r\n"
      u"    \"NTUSER.DAT (José): \\\"locked\\\"\"\r\n"
      u"  ]\r\n"
      u"}\r\n");
}

// Windows' own switch: the value's bytes in hexadecimal, its type, what it says and its time
// in UTC; an entry it holds off is not enabled.
TEST_F(ListFormatTest, BothFormsCarryTheApprovalOfWindowsOwnSwitch) {
  fake->SetLocalTimeOffset(120);  // the forms print UTC whatever the local clock says
  struct Case {
    const char16_t* name;
    uint32_t type;
    std::vector<uint8_t> data;
    bool present;
    const char16_t* json;
    const char16_t* csv;
  };
  // In the first row the hexadecimal text starts with the state, 03000000, and the other eight
  // bytes are the switch time, low byte first. A time of zero prints as an empty text. The third
  // row also begins with 3, but its type is REG_DWORD, so it is NotAnApproval and the entry stays
  // enabled. The patterns run on to the path, so a key or column put in between would fail.
  const Case cases[] = {
      {u"Off", 3, test::ApprovalBytes(3, test::kSwitchTime), true,
       u"\"enabled\": false, .*\"approval\": \"0300000000D8D7DDD46BDA01\", "
       u"\"approvalType\": \"REG_BINARY\", \"approvalState\": \"Disabled\", "
       u"\"approvalTime\": \"2024-03-01T12:34:56Z\", "
       u"\"category\": \"Run\", \"note\": \"\", \"fullPath\"",
       u",false,.*,0300000000D8D7DDD46BDA01,REG_BINARY,Disabled,2024-03-01T12:34:56Z,Run,,HKEY_"},
      {u"On", 3, test::ApprovalBytes(2, 0), true,
       u"\"enabled\": true, .*\"approval\": \"020000000000000000000000\", "
       u"\"approvalType\": \"REG_BINARY\", \"approvalState\": \"Enabled\", "
       u"\"approvalTime\": \"\", "
       u"\"category\": \"Run\", \"note\": \"\", \"fullPath\"",
       u",true,.*,020000000000000000000000,REG_BINARY,Enabled,,Run,,HKEY_"},
      {u"Odd", 4, {3, 0, 0, 0}, true,
       u"\"enabled\": true, .*\"approval\": \"03000000\", \"approvalType\": \"REG_DWORD\", "
       u"\"approvalState\": \"NotAnApproval\", \"approvalTime\": \"\", "
       u"\"category\": \"Run\", \"note\": \"\", \"fullPath\"",
       u",true,.*,03000000,REG_DWORD,NotAnApproval,,Run,,HKEY_"},
      {u"None", 0, {}, false,
       u"\"enabled\": true, .*\"approval\": \"\", \"approvalType\": \"\", "
       u"\"approvalState\": \"None\", \"approvalTime\": \"\", "
       u"\"category\": \"Run\", \"note\": \"\", \"fullPath\"",
       u",true,.*,,,None,,Run,,HKEY_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    // Leaves one entry in the listing, so the ".*" of a pattern cannot reach into the record of an
    // earlier case.
    owned_.clear();
    StartupEntry& e = Add(EntrySource::HkcuRun, c.name, 1);
    if (c.present) {
      e.approval = DecodeApproval(c.type, c.data, static_cast<uint32_t>(c.data.size()));
      // The forms print the enabled field as they find it and do not work it out from the
      // approval, so the test sets it here.
      if (e.approval.state == ApprovalState::Disabled) e.enabled = 0;
    }
    const std::string json = ToUtf8(ListJson(All(), {}));
    EXPECT_TRUE(std::regex_search(json, std::regex(ToUtf8(c.json)))) << json;
    const std::string csv = ToUtf8(ListCsv(All()));
    EXPECT_TRUE(std::regex_search(csv, std::regex(ToUtf8(c.csv)))) << csv;
  }
}

TEST_F(ListFormatTest, JsonOfNothing) {
  // Empty lists stay on one line as "[]", and a context that was not filled in gives an empty host
  // name and, for its zero time, an empty scan time.
  EXPECT_EQ(ListJson({}, {}), u"{\r\n  \"tool\": \"wispc\",\r\n  \"toolVersion\": \"" +
                                  Text(ProductVersion()) +
                                  u"\",\r\n  \"schemaVersion\": 2,\r\n  \"hostName\": \"\",\r\n"
                                  u"  \"scanTime\": \"\",\r\n  \"entries\": [],\r\n"
                                  u"  \"errors\": []\r\n}\r\n");
  // Without a record there is no line either: JSON lines have no frame around them.
  EXPECT_EQ(ListJsonLines({}), u"");
}

TEST_F(ListFormatTest, JsonKeepsLoneSurrogatesAsEscapes) {
  // The literal is split because the "b" would be read as another digit of the escape. The name
  // has a lone high half, a full pair and a lone low half; the pair has to stay whole next to the
  // escaped ones.
  StartupEntry& e = Add(EntrySource::HkcuRun, u"a\xD800" u"b\U0001F600\xDC00");
  e.command = u"\xDBFF";
  const Text json = ListJson(All(), {u"x\xDFFF"});
  EXPECT_NE(json.find(u"\"name\": \"a\\ud800b\U0001F600\\udc00\""), Text::npos) << ToUtf8(json);
  EXPECT_NE(json.find(u"\"command\": \"\\udbff\""), Text::npos);
  EXPECT_NE(json.find(u"\"x\\udfff\""), Text::npos);
  // Nothing is left for the UTF-8 conversion at the edge to replace.
  EXPECT_EQ(ToUtf8(json).find("\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(ListFormatTest, KeyTextDoesNotWriteIntoTheEntry) {
  StartupEntry& e = AddSignedRunValue();
  const Text json = ListJson(All(), {});
  // The key text is worked out for printing and not stored, so making a listing leaves the
  // caller's entry as it was.
  EXPECT_TRUE(e.keyText.empty());
  // An entry whose key text was cached prints the cached text.
  EXPECT_NE(json.find(Text(u"\"keyText\": ") + JsonString(EntryKeyText(e))), Text::npos);
  // The cached text is taken as it is, even though it does not match the entry's fields.
  e.keyText = u"cached";
  EXPECT_NE(ListJson(All(), {}).find(u"\"keyText\": \"cached\""), Text::npos);
}

TEST(CsvFieldTest, QuotesOnlyWhatNeedsIt) {
  // A comma, a quote, CR or LF brings on the quoting; blanks at the ends, tabs and other
  // characters do not. Quotes inside are doubled, so a single quote mark comes out as four: two
  // around the field and two for itself.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"", u""},
      {u"plain text", u"plain text"},
      {u" padded ", u" padded "},
      {u"é\U0001F600", u"é\U0001F600"},
      {u"a,b", u"\"a,b\""},
      {u"say \"hi\"", u"\"say \"\"hi\"\"\""},
      {u"\"", u"\"\"\"\""},
      {u"line\nbreak", u"\"line\nbreak\""},
      {u"cr\r", u"\"cr\r\""},
      {u"\r\n", u"\"\r\n\""},
      {u"tab\there", u"tab\there"},
  };
  for (const auto& [field, expected] : cases) {
    SCOPED_TRACE(ToUtf8(field));
    EXPECT_EQ(CsvField(field), expected);
  }
}

TEST_F(ListFormatTest, CsvHasAHeaderRowAndOneRowPerEntry) {
  AddSignedRunValue();
  AddMissingUserTask();
  const Text header =
      u"source,sourceLabel,name,enabled,fileState,trustStatus,publisher,publisherText,command,"
      u"programPath,arguments,targetPath,workingDirectory,userName,location,valueName,keyText,"
      u"isMicrosoft,approval,approvalType,approvalState,approvalTime,category,note,fullPath,"
      u"userSid,keyLastWriteTime,sha256,sha1,md5,fileSize,fileModified\r\n";
  // This call passes no file facts, so the five last columns of both rows are empty, a missing
  // size included, where the JSON form would print null. The task's command is quoted for its
  // comma and has its inner quotes doubled.
  EXPECT_EQ(ListCsv(All()),
            header +
                u"2,HKLM Run,SecurityHealth,true,Present,Signed,Microsoft Windows,"
                u"Microsoft Windows,%windir%\\system32\\SecurityHealthSystray.exe,"
                u"C:\\Windows\\system32\\SecurityHealthSystray.exe,,"
                u"C:\\Windows\\system32\\SecurityHealthSystray.exe,,,"
                u"Software\\Microsoft\\Windows\\CurrentVersion\\Run,SecurityHealth,"
                u"2||software\\microsoft\\windows\\currentversion\\run|securityhealth,true,,,"
                u"None,,Run,,HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run,,"
                u"2022-06-18T04:26:40Z,,,,,\r\n"
                u"8,Task Scheduler (José),Mise à jour \U0001F600,false,Missing,Unavailable,,"
                u"File not found,\"\"\"D:\\Program Files\\Outil\\maj.exe\"\" /q, \"\"silent\"\"\","
                u"D:\\Program Files\\Outil\\maj.exe,\"/q, \"\"silent\"\"\","
                u"D:\\Program Files\\Outil\\maj.exe,D:\\Program Files\\Outil,José,"
                u"\\Outil\\Mise à jour,,8|josé|\\outil\\mise à jour|,false,,,None,,"
                u"Scheduled task,,\\Outil\\Mise à jour,,,,,,,\r\n");
  EXPECT_EQ(ListCsv({}), header);
}

TEST_F(ListFormatTest, CsvKeepsAValueWithALineBreakInOneField) {
  StartupEntry& e = Add(EntrySource::HkcuRun, u"two\r\nlines");
  e.command = u"a\xD800";  // a lone surrogate stays as it is until the writer's conversion
  // The line break stays in the field and the quotes hold it together, where the table form would
  // print blanks instead.
  const Text csv = ListCsv(All());
  EXPECT_NE(csv.find(u",\"two\r\nlines\",true,NoFile,Pending,,,a\xD800,"), Text::npos)
      << ToUtf8(csv);
}

// A spreadsheet that opens the listing must not run what a hostile entry names: every
// field that begins like a formula is text there, and the text form shows what reorders text.
TEST_F(ListFormatTest, HostileTextIsDefusedInEveryReadableForm) {
  StartupEntry& e = Add(EntrySource::HkcuRun, u"=HYPERLINK(\"http://x/\",\"Update\")");
  e.command = u"=cmd|' /C calc'!A0";
  e.programPath = u"+cmd";
  // A leading hyphen is enough for the guard, so ordinary switches such as this one get the
  // apostrophe too.
  e.arguments = u"-x";
  e.targetPath = u"@y";
  e.workingDirectory = u"\t=1";
  e.valueName = u"\r=2";
  e.location = u"Software\\Run";
  const Text csv = ListCsv(All());
  // The apostrophe stands inside the quotes: the guard is applied first and the result is then
  // quoted. The other way round, the cell would still begin with "=" once the quotes were taken
  // off.
  EXPECT_NE(csv.find(u",\"'=HYPERLINK(\"\"http://x/\"\",\"\"Update\"\")\",true,"),
            Text::npos)
      << ToUtf8(csv);
  // The tab is guarded but needs no quotes, while the CR needs both. The empty field before
  // "Software\Run" is the user name.
  EXPECT_NE(csv.find(u",'=cmd|' /C calc'!A0,'+cmd,'-x,'@y,'\t=1,,Software\\Run,\"'\r=2\","),
            Text::npos)
      << ToUtf8(csv);
  // The header row and the numbers stay as they are.
  EXPECT_EQ(csv.rfind(u"source,sourceLabel,", 0), 0u);
  EXPECT_NE(csv.find(u"\r\n0,HKCU Run,"), Text::npos);

  StartupEntry& disguised = Add(EntrySource::HkcuRun, u"Invoice\u202Efdp.exe", 1);
  disguised.command = u"C:\\a\u2028b\u2066.exe";
  // Takes just the second entry, so that the text has one record to search.
  const Text table = ListTableText({&disguised});
  EXPECT_NE(table.find(u"name:        Invoice<U+202E>fdp.exe\r\n"), Text::npos) << ToUtf8(table);
  EXPECT_NE(table.find(u"command:     C:\\a<U+2028>b<U+2066>.exe\r\n"), Text::npos);
  // The errors of the readable forms are shown the same way; JSON keeps every character.
  EXPECT_EQ(ListErrorsText({u"HKCU Run: \u202Ebad"}), u"HKCU Run: <U+202E>bad\r\n");
  // The character is legal in a JSON string and is kept, so a program that reads the listing gets
  // the name exactly as it was stored.
  EXPECT_NE(ListJson({&disguised}, {}).find(u"Invoice\u202Efdp.exe"), Text::npos);
}

TEST_F(ListFormatTest, WritingSortsAndSendsErrorsWhereTheFormatSays) {
  // Added in the reverse of the listing order, so the check on the positions below fails unless
  // WriteListing sorts.
  Add(EntrySource::Services, u"svc", 1);
  Add(EntrySource::HkcuRun, u"run", 2);
  // The second error has a line break, which has to come out as a blank on standard error, or one
  // error would look like two.
  const std::vector<Text> errors = {u"Services: Access is denied", u"HKLM Run: bad\nline"};
  struct Case {
    ListOptions::Format format;
    bool errorsOnErr;
  } cases[] = {{ListOptions::Table, true}, {ListOptions::Csv, true}, {ListOptions::Json, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    CapturedStream out;
    CapturedStream err;
    WriteListing(c.format, All(), errors, out, err);
    // A listing this small goes out in a single write; the next test covers one that is split.
    EXPECT_EQ(out.writes_, 1);
    EXPECT_LT(out.text_.find(u"run"), out.text_.find(u"svc"));
    if (c.errorsOnErr) {
      EXPECT_EQ(err.text_, u"Services: Access is denied\r\nHKLM Run: bad line\r\n");
      EXPECT_EQ(err.writes_, 1);
      EXPECT_EQ(out.text_.find(u"Access is denied"), Text::npos);
    } else {
      // The JSON form carries the errors in its own document, so standard error is not written to
      // at all.
      EXPECT_EQ(err.writes_, 0);
      EXPECT_NE(out.text_.find(u"\"Services: Access is denied\""), Text::npos);
    }
  }
}

// A large listing goes out as it is printed, in several pieces of whole records, and is the
// same text as the one-text form, surrogate pairs and all.
TEST_F(ListFormatTest, ALargeListingIsWrittenInPiecesOfWholeRecordsWithTheSameText) {
  for (int i = 0; i < 3000; ++i) {
    // Goes round through the sources, so the entries arrive unsorted. The emoji in the name and
    // command would expose a cut through a surrogate pair, and the comma in the folder makes the
    // CSV form quote.
    StartupEntry& e = Add(static_cast<EntrySource>(i % kSourceCount),
                          u"Entry \U0001F600 " + Ascii(std::to_string(i)), static_cast<uint32_t>(i));
    e.command = u"\"C:\\Program Files\\Vendor, Inc\\tool.exe\" /x \U0001F680";
    e.targetPath = u"C:\\Program Files\\Vendor, Inc\\tool.exe";
  }
  const std::vector<Text> errors = {u"HKLM Run: Access is denied"};
  std::vector<const StartupEntry*> sorted = All();
  // WriteListing sorts what it is given, so the one-text forms get the entries already sorted;
  // otherwise the two texts could differ in order alone.
  SortForListing(sorted);
  struct Case {
    ListOptions::Format format;
    Text whole;
  } cases[] = {{ListOptions::Table, ListTableText(sorted)},
               {ListOptions::Csv, ListCsv(sorted)},
               {ListOptions::Json, ListJson(sorted, errors)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    class Pieces final : public OutputStream {
     public:
      // Copies the text, since the view need not outlast the call, and keeps the writes apart so
      // that their ends can be checked.
      void Write(TextView text) override { pieces.emplace_back(text); }
      std::vector<Text> pieces;
    } out;
    CapturedStream err;
    WriteListing(c.format, All(), errors, out, err);
    ASSERT_GT(out.pieces.size(), 2u) << "the listing was held and written at once";
    Text joined;
    for (const Text& piece : out.pieces) {
      ASSERT_FALSE(piece.empty());
      // Twice the constant leaves room for a piece that runs on to the end of its record.
      EXPECT_LE(piece.size(), 2 * kListingPieceUnits);
      // A record ends in a line break (readable, CSV) or its closing brace (JSON).
      const char16_t last = piece.back();
      // A JSON piece may end at the brace because the comma and line break between two entries
      // then open the next piece.
      EXPECT_TRUE(last == u'\n' || last == u'}') << static_cast<int>(last);
      joined += piece;
    }
    // Compared with == inside EXPECT_TRUE so that a failure does not print two listings of 3000
    // entries.
    EXPECT_TRUE(joined == c.whole) << "the pieces differ from the one-text form";
    EXPECT_EQ(err.writes_, c.format == ListOptions::Json ? 0 : 1);
  }
}

TEST_F(ListFormatTest, TableOfNothingWritesNothing) {
  // Not even an empty write is made, which the counters show and the text alone would not.
  CapturedStream out;
  CapturedStream err;
  WriteListing(ListOptions::Table, {}, {}, out, err);
  EXPECT_EQ(out.writes_ + err.writes_, 0);
}

// --- Arguments ---

struct ListArgumentsCase {
  std::vector<Text> arguments;
  bool valid;
  // The format and the folder are compared for valid cases only, so the invalid rows leave them
  // empty.
  ListOptions::Format format;
  Text folder;
};

TEST(ListArgumentsTest, ParsesFormatsAndTheOfflineFolder) {
  // Naming the same format twice is accepted, two different ones are not. The folder must be given
  // once, must not be blank, and is not taken from a following option such as "--json". A wait is
  // a whole number from 1 to 86400 and may be given once.
  const ListArgumentsCase cases[] = {
      {{}, true, ListOptions::Table, u""},
      {{u"--csv"}, true, ListOptions::Csv, u""},
      {{u"--json"}, true, ListOptions::Json, u""},
      {{u"--json", u"--json"}, true, ListOptions::Json, u""},
      {{u"--offline", u"D:\\Windows\\"}, true, ListOptions::Table, u"D:\\Windows\\"},
      {{u"--offline", u"E:\\Win dows", u"--csv"}, true, ListOptions::Csv, u"E:\\Win dows"},
      {{u"--csv", u"--json"}, false, {}, {}},
      {{u"--json", u"--offline", u"D:\\W", u"--csv"}, false, {}, {}},
      {{u"--offline"}, false, {}, {}},
      {{u"--offline", u""}, false, {}, {}},
      {{u"--offline", u" \t"}, false, {}, {}},
      {{u"--offline", u"--json"}, false, {}, {}},
      {{u"--offline", u"D:\\A", u"--offline", u"D:\\B"}, false, {}, {}},
      {{u"--table"}, false, {}, {}},
      {{u"-j"}, false, {}, {}},
      {{u"D:\\Windows"}, false, {}, {}},
      {{u"--"}, false, {}, {}},
      {{u"--wait", u"0"}, false, {}, {}},
      {{u"--wait", u"86401"}, false, {}, {}},
      {{u"--wait", u"5s"}, false, {}, {}},
      {{u"--wait", u"-5"}, false, {}, {}},
      {{u"--wait"}, false, {}, {}},
      {{u"--wait", u"5", u"--wait", u"6"}, false, {}, {}},
      {{u"--jsonl"}, true, ListOptions::Jsonl, u""},
      {{u"--jsonl", u"--all-users", u"--hashes"}, true, ListOptions::Jsonl, u""},
      {{u"--jsonl", u"--json"}, false, {}, {}},
      {{u"--csv", u"--jsonl"}, false, {}, {}},
      {{u"--all-user"}, false, {}, {}},
  };
  for (const ListArgumentsCase& c : cases) {
    Text joined;
    for (const Text& a : c.arguments) joined += a + u" ";
    SCOPED_TRACE(ToUtf8(joined));
    ListOptions options;
    // Preset to tell two outcomes apart: a refused parse leaves this text in place, while an
    // accepted one without --offline has to replace it with an empty folder.
    options.offlineFolder = u"untouched";
    Text problem;
    EXPECT_EQ(ParseListArguments(c.arguments, &options, &problem), c.valid);
    if (c.valid) {
      EXPECT_EQ(options.format, c.format);
      // The two flags have no columns in the table; what is expected is read from the arguments.
      // This works as long as no case uses these words as the value of another option.
      const auto named = [&](const char16_t* option) {
        return std::find(c.arguments.begin(), c.arguments.end(), Text(option)) !=
               c.arguments.end();
      };
      EXPECT_EQ(options.allUsers, named(u"--all-users"));
      EXPECT_EQ(options.hashes, named(u"--hashes"));
      EXPECT_EQ(options.offlineFolder, c.folder);
      EXPECT_TRUE(problem.empty());
    } else {
      EXPECT_EQ(options.offlineFolder, u"untouched");
      // A refusal has to come with a text, which the command can show before the usage.
      EXPECT_FALSE(problem.empty());
    }
  }
}

TEST(ListArgumentsTest, TheWaitForAnswersIsTheUsersToSet) {
  struct WaitCase {
    std::vector<Text> arguments;
    uint32_t seconds;
  };
  // Without the option the wait is 30 seconds. The largest, 86400, is one day, and leading zeros
  // are read as decimal, so "007" is 7.
  const WaitCase cases[] = {
      {{}, 30},
      {{u"--wait", u"1"}, 1},
      {{u"--json", u"--wait", u"120"}, 120},
      {{u"--wait", u"86400", u"--offline", u"D:\\Windows"}, 86400},
      {{u"--wait", u"007"}, 7},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.seconds);
    ListOptions options;
    Text problem;
    ASSERT_TRUE(ParseListArguments(c.arguments, &options, &problem)) << ToUtf8(problem);
    EXPECT_EQ(options.answerWaitSeconds, c.seconds);
  }
}

// --- The commands through a backend ---

class FakeBackend final : public ConsoleBackend {
 public:
  // Records the folder before deciding, so refused folders are counted too. With a rejection text
  // set it fails and leaves the target alone; otherwise it hands out the fixture's target whatever
  // the folder is.
  bool OpenOffline(const Text& folder, OfflineTargetRef* target, Text* rejection) override {
    openedFolders.push_back(folder);
    if (!rejectionText.empty()) {
      *rejection = rejectionText;
      return false;
    }
    *target = offlineTarget;
    return true;
  }
  // Keeps a copy of what it was called with and prints one fixed line, so a test can see that the
  // output came from here and a failing stream has something to refuse.
  int RunList(const ListOptions& options, const OfflineTargetRef& target, OutputStream& out,
              OutputStream&) override {
    ++listRuns;
    listOptions = options;
    listTarget = target;
    out.Write(u"listed\r\n");
    return listExitCode;
  }

  OfflineTargetRef offlineTarget;
  Text rejectionText;
  int listExitCode = kExitSuccess;
  std::vector<Text> openedFolders;
  int listRuns = 0;
  ListOptions listOptions;
  OfflineTargetRef listTarget;
};

class ConsoleBackendTest : public testing::Test {
 protected:
  ConsoleBackendTest() {
    auto target = std::make_shared<OfflineTarget>();
    target->windowsFolder = u"D:\\Windows";
    // The analyze test below expects %ProgramFiles% on this drive, not on that of the running
    // system.
    target->installRoot = u"D:\\";
    backend.offlineTarget = target;
  }
  int Run(const std::vector<Text>& arguments) {
    // The form with a backend; the last test of this file calls the one without.
    return RunConsoleCommand(arguments, out, err, backend);
  }
  ScopedFake fake;
  FakeBackend backend;
  CapturedStream out;
  CapturedStream err;
};

TEST_F(ConsoleBackendTest, ListRunsOnTheRunningSystem) {
  backend.listExitCode = 7;  // whatever the scan answers is the exit code
  EXPECT_EQ(Run({u"list", u"--csv"}), 7);
  EXPECT_EQ(backend.listRuns, 1);
  EXPECT_EQ(backend.listOptions.format, ListOptions::Csv);
  // A null target stands for the running system, and no folder was opened to get there.
  EXPECT_EQ(backend.listTarget, nullptr);
  EXPECT_TRUE(backend.openedFolders.empty());
  EXPECT_EQ(out.text_, u"listed\r\n");
}

TEST_F(ConsoleBackendTest, ListOpensTheOfflineFolderFirst) {
  EXPECT_EQ(Run({u"list", u"--offline", u"D:\\Windows\\", u"--json"}), kExitSuccess);
  // The folder reaches the backend as it was typed, with its last backslash; nothing is trimmed on
  // the way.
  EXPECT_EQ(backend.openedFolders, std::vector<Text>{u"D:\\Windows\\"});
  EXPECT_EQ(backend.listRuns, 1);
  EXPECT_EQ(backend.listOptions.format, ListOptions::Json);
  EXPECT_EQ(backend.listOptions.offlineFolder, u"D:\\Windows\\");
  // The same object that opening returned is passed on, not a second one made from the folder's
  // name.
  EXPECT_EQ(backend.listTarget, backend.offlineTarget);
}

TEST_F(ConsoleBackendTest, RejectedFolderExitsWithThreeAndTheText) {
  backend.rejectionText =
      u"This folder is not a Windows folder: System32\\config\\SOFTWARE was not found.";
  // Covers both commands, and for analyze the option before and after the command line.
  const std::vector<std::vector<Text>> cases = {
      {u"list", u"--offline", u"D:\\Data"},
      {u"analyze", u"--offline", u"D:\\Data", u"notepad.exe"},
      {u"analyze", u"notepad.exe", u"--json", u"--offline", u"D:\\Data"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(ToUtf8(arguments[0]));
    out.text_.clear();
    err.text_.clear();
    EXPECT_EQ(Run(arguments), kExitOfflineRejected);
    // The backend's text stands alone, without the "wispc: " in front and the usage behind that
    // bad arguments get.
    EXPECT_EQ(err.text_, backend.rejectionText + u"\r\n");
    EXPECT_TRUE(out.text_.empty());
  }
  EXPECT_EQ(backend.listRuns, 0);
}

TEST_F(ConsoleBackendTest, BadArgumentsNeverOpenTheFolder) {
  // The last analyze cases name a folder but no command line, or have "--" where the folder
  // belongs. They show that the whole argument list is checked before the backend is asked.
  const std::vector<std::vector<Text>> cases = {
      {u"list", u"--csv", u"--json"},
      {u"list", u"--offline"},
      {u"list", u"--offline", u"--csv"},
      {u"list", u"--verbose"},
      {u"list", u"extra"},
      {u"list", u"--offline", u"D:\\A", u"--offline", u"D:\\B"},
      {u"analyze", u"--offline"},
      {u"analyze", u"--offline", u"D:\\Windows"},
      {u"analyze", u"--offline", u"D:\\Windows", u"--"},
      {u"analyze", u"--offline", u"--", u"notepad.exe"},
  };
  for (const auto& arguments : cases) {
    Text joined;
    for (const Text& a : arguments) joined += a + u" ";
    SCOPED_TRACE(ToUtf8(joined));
    out.text_.clear();
    err.text_.clear();
    EXPECT_EQ(Run(arguments), kExitBadArguments);
    EXPECT_TRUE(out.text_.empty());
    EXPECT_TRUE(err.text_.starts_with(u"wispc: "));
    EXPECT_NE(err.text_.find(u"Usage:"), Text::npos);
  }
  // Checked after the loop because the backend's records are not cleared between cases, so one
  // opened folder in any case would show here.
  EXPECT_TRUE(backend.openedFolders.empty());
  EXPECT_EQ(backend.listRuns, 0);
}

TEST_F(ConsoleBackendTest, AnalyzeOfflineUsesTheInstallationsVariables) {
  // The bare names rundll32.exe and shell32.dll are looked up in the offline System32, so both
  // files are put there. The tool under %ProgramFiles% is not added: expanding a variable does not
  // need the file to exist.
  fake->AddFile(u"D:\\Windows\\System32\\rundll32.exe");
  fake->AddFile(u"D:\\Windows\\System32\\shell32.dll");
  EXPECT_EQ(Run({u"analyze", u"--offline", u"D:\\Windows",
                 u"rundll32.exe shell32.dll,Control_RunDLL", u"%ProgramFiles%\\Tool\\t.exe"}),
            kExitSuccess);
  EXPECT_EQ(backend.openedFolders, std::vector<Text>{u"D:\\Windows"});
  EXPECT_EQ(out.text_,
            u"command:     rundll32.exe shell32.dll,Control_RunDLL\r\n"
            u"programPath: D:\\Windows\\System32\\rundll32.exe\r\n"
            u"arguments:   shell32.dll,Control_RunDLL\r\n"
            u"targetPath:  D:\\Windows\\System32\\shell32.dll\r\n"
            u"\r\n"
            u"command:     %ProgramFiles%\\Tool\\t.exe\r\n"
            u"programPath: D:\\Program Files\\Tool\\t.exe\r\n"
            u"arguments:   \r\n"
            u"targetPath:  D:\\Program Files\\Tool\\t.exe\r\n");
  EXPECT_TRUE(err.text_.empty());
}

TEST_F(ConsoleBackendTest, DoubleDashStillEndsTheOptions) {
  EXPECT_EQ(Run({u"analyze", u"--", u"--offline", u"D:\\Windows"}), kExitSuccess);
  // Behind "--" the word "--offline" is a command line like the path after it, so both get a
  // record and no folder is opened.
  EXPECT_TRUE(backend.openedFolders.empty());
  EXPECT_NE(out.text_.find(u"command:     --offline\r\n"), Text::npos);
  EXPECT_NE(out.text_.find(u"command:     D:\\Windows\r\n"), Text::npos);
}

TEST_F(ConsoleBackendTest, ListThatCannotWriteItsOutputExitsWithFour) {
  class ClosedStream final : public OutputStream {
   public:
    void Write(TextView) override { written_ = true; }
    // Reports the error only after a write, as the real failure would, so the command has to ask
    // once the backend is done.
    uint32_t WriteError() const override { return written_ ? 232u : 0u; }  // pipe being closed
    bool written_ = false;
  } closed;
  // The backend itself answers success; the failed output turns that into the exit code for output
  // errors.
  EXPECT_EQ(RunConsoleCommand({u"list", u"--json"}, closed, err, backend), kExitOutputFailed);
  EXPECT_EQ(backend.listRuns, 1);
  EXPECT_TRUE(err.text_.starts_with(u"wispc: standard output could not be written: "));
  // One line and no usage, since the arguments were right.
  EXPECT_EQ(std::count(err.text_.begin(), err.text_.end(), u'\n'), 1);
}

TEST_F(ConsoleBackendTest, WithoutAHostListAndOfflineAreUnavailable) {
  // Without a backend, list fails in general, while an offline folder counts as rejected, the same
  // code as for a folder the backend refuses. The wording is left open; some text on standard
  // error is required.
  EXPECT_EQ(RunConsoleCommand({u"list"}, out, err), kExitFailure);
  EXPECT_TRUE(out.text_.empty());
  EXPECT_FALSE(err.text_.empty());
  err.text_.clear();
  EXPECT_EQ(RunConsoleCommand({u"analyze", u"--offline", u"D:\\Windows", u"x.exe"}, out, err),
            kExitOfflineRejected);
  EXPECT_TRUE(out.text_.empty());
  EXPECT_FALSE(err.text_.empty());
}

}  // namespace
}  // namespace wisp::console
