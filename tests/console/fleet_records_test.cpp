// The records a fleet joins: one JSON object a line whatever the entry holds, each with the
// place as Windows names it and whose it is.
#include <gtest/gtest.h>

#include "console/format/json_reader.h"
#include "console/format/list_format.h"
#include "support/fake/fake_system.h"

namespace wisp::console {
namespace {

using platform::fake::ScopedFake;

class FleetRecordsTest : public ::testing::Test {
 protected:
  // The reference stays good while more entries are added: the vector may move its pointers, but
  // not the entries they own. Ids count up from 1.
  StartupEntry& Add(EntrySource source, TextView name) {
    owned_.push_back(CreateEntry(source));
    StartupEntry& e = *owned_.back();
    e.id = static_cast<uint32_t>(owned_.size());
    e.name = name;
    return e;
  }
  // The pointers are borrowed from owned_ and come in the order of adding.
  std::vector<const StartupEntry*> All() const {
    std::vector<const StartupEntry*> all;
    for (const EntryPtr& e : owned_) all.push_back(e.get());
    return all;
  }
  ScopedFake fake;
  std::vector<EntryPtr> owned_;
};

// Names and commands that hold line breaks, quotes, control characters, lone surrogates and
// many characters stay one record a line, and each line reads back as the entry's object.
TEST_F(FleetRecordsTest, JsonLinesKeepsOneRecordALine) {
  // The lone surrogate is built from single units because in a literal the "b" after it would be
  // read as another hex digit.
  const std::vector<Text> hostile = {
      u"line\nbreak",          u"cr\rreturn",           u"\"quotes\" and \\",
      u"\x01\x1B[31m\x7F",     Text{u'a', char16_t{0xDC00}, u'b'},
      u"\u2028\u2029\u202E",   Text(100000, u'x'),       u"",
  };
  for (const Text& text : hostile) {
    StartupEntry& e = Add(EntrySource::HkcuRun, text);
    e.command = text + u" --arg";
    e.location = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  }
  const Text lines = ListJsonLines(All());
  const std::string utf8 = ToUtf8(lines);
  // Eight entries must give exactly eight line feeds, so a break inside a name has to be escaped.
  // This form ends its lines in LF alone, hence no CR may appear either.
  ASSERT_EQ(std::count(utf8.begin(), utf8.end(), '\n'), static_cast<long>(hostile.size()));
  ASSERT_EQ(utf8.find('\r'), std::string::npos);

  // The keys of a line are those of the JSON form's entries, in the same order.
  JsonValue document;
  Text problem;
  ASSERT_TRUE(ParseJson(ToUtf8(ListJson(All(), {})), &document, &problem)) << ToUtf8(problem);
  // Refers into document, which therefore has to stay alive and unchanged through the loop below.
  const JsonValue& firstEntry = document.Member(u"entries")->items.at(0);

  size_t start = 0;
  std::vector<Text> names;
  while (start < utf8.size()) {
    // Relies on the last line ending in a line feed too: without one, end would be npos, and end +
    // 1 would wrap to 0 and start the loop over.
    const size_t end = utf8.find('\n', start);
    JsonValue record;
    ASSERT_TRUE(ParseJson(utf8.substr(start, end - start), &record, &problem)) << ToUtf8(problem);
    // Asserted before the loop, which uses one index for both member lists.
    ASSERT_EQ(record.members.size(), firstEntry.members.size());
    for (size_t i = 0; i < record.members.size(); ++i)
      EXPECT_EQ(record.members[i].name, firstEntry.members[i].name);
    names.push_back(record.Member(u"name")->string);
    // A lone surrogate gets through the UTF-8 conversion because the JSON text holds it as an
    // escape.
    EXPECT_EQ(record.Member(u"command")->string, names.back() + u" --arg");
    start = end + 1;
  }
  // Holds the names as they were added; the sorting is done on the copy. Both sides are sorted, so
  // this test does not fix the order of the lines.
  std::vector<Text> sortedHostile;
  for (const StartupEntry* e : All()) sortedHostile.push_back(e->name);
  std::vector<Text> expected = sortedHostile;
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
}

TEST_F(FleetRecordsTest, FullPathNamesTheHiveAsWindowsDoes) {
  ListingContext context;
  // Stands in for an entry without a user of its own: the process user's Run key and the Startup
  // file get this SID. Bob has a name but no SID, and his stays empty rather than taking this one.
  context.currentUserSid = u"S-1-5-21-1-2-3-1001";
  const Text run = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  struct Case {
    const char* label;
    EntrySource source;
    platform::RegistryKey root;
    Text location;
    Text userName;
    Text userSid;
    Text fullPath;
    Text sid;
  };
  // What goes in front depends on the source and on what is known. A machine value without a root
  // key has a location relative to its hive, so SOFTWARE is added; a service's location is just
  // its name, so the whole Services path is. Bob's name takes the place of the missing SID in the
  // path. Files and tasks already have a full path and keep it.
  const Case cases[] = {
      {"the process user's Run key", EntrySource::HkcuRun, platform::kCurrentUser, run, u"", u"",
       u"HKEY_USERS\\S-1-5-21-1-2-3-1001\\" + run, u"S-1-5-21-1-2-3-1001"},
      {"the machine's Run key", EntrySource::HklmRun, platform::kLocalMachine, run, u"", u"",
       u"HKEY_LOCAL_MACHINE\\" + run, u""},
      {"another user's Run key", EntrySource::HkcuRunOnce, {}, run, u"alice",
       u"S-1-5-21-9-9-9-1002", u"HKEY_USERS\\S-1-5-21-9-9-9-1002\\" + run,
       u"S-1-5-21-9-9-9-1002"},
      {"an offline user whose SID is not known", EntrySource::HkcuRun, {}, run, u"bob", u"",
       u"HKEY_USERS\\bob\\" + run, u""},
      {"an offline machine Run key", EntrySource::HklmRun, {},
       u"Microsoft\\Windows\\CurrentVersion\\Run", u"", u"",
       u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", u""},
      {"a service", EntrySource::Services, {}, u"WispSvc", u"", u"",
       u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WispSvc", u""},
      {"a Startup file", EntrySource::UserStartupFolder, {}, u"C:\\Users\\user\\Startup\\A.lnk",
       u"", u"", u"C:\\Users\\user\\Startup\\A.lnk", u"S-1-5-21-1-2-3-1001"},
      {"a task", EntrySource::TaskScheduler, {}, u"\\Vendor\\Update", u"", u"",
       u"\\Vendor\\Update", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartupEntry& e = Add(c.source, u"x");
    e.rootKey = c.root;
    e.location = c.location;
    e.userName = c.userName;
    e.userSid = c.userSid;
    // Entries pile up in owned_ over the loop, but each is checked by itself, so earlier cases
    // have no influence.
    EXPECT_EQ(EntryFullPath(e, context), c.fullPath);
    EXPECT_EQ(EntryUserSid(e, context), c.sid);
  }
}

}  // namespace
}  // namespace wisp::console
