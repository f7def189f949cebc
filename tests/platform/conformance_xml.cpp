// The XML documents and the Task Scheduler service, the fake against the system on the same
// files and calls. Documents are set up as the offline task reader sets them up.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/conformance.h"
#include "platform/task_scheduler.h"
#include "platform/xml_documents.h"
#include "util/text.h"

namespace wisp::platform::conformance {
namespace {

// Namespaces are compared character by character. SampleTask spells this one out in its own text,
// so the two must be changed together or the queries with `t:` find nothing.
constexpr char16_t kTaskNamespace[] = u"http://schemas.microsoft.com/windows/2004/02/mit/task";

enum class Encoding { Utf8, Utf8Bom, Utf16LeBom, Utf16Le, Utf16BeBom };

// `encoding` chooses the bytes and `declared` what the XML declaration claims. They are separate
// because "UTF-16" is declared for either byte order; a byte order mark or the first bytes tell
// which one it is.
struct EncodingCase {
  const char* name;
  Encoding encoding;
  const char16_t* declared;
};

constexpr EncodingCase kEncodings[] = {
    {"UTF-8", Encoding::Utf8, u"UTF-8"},
    {"UTF-8 with BOM", Encoding::Utf8Bom, u"UTF-8"},
    {"UTF-16LE with BOM", Encoding::Utf16LeBom, u"UTF-16"},
    {"UTF-16LE without BOM", Encoding::Utf16Le, u"UTF-16"},
    {"UTF-16BE with BOM", Encoding::Utf16BeBom, u"UTF-16"},
};

// Turns the text into file bytes. An accented e (U+00E9) becomes C3 A9 in UTF-8, E9 00 in
// little-endian and 00 E9 in big-endian UTF-16. The cases with a mark put it in first and then
// share the code of the case without one.
std::vector<uint8_t> Encode(const std::u16string& text, Encoding encoding) {
  std::vector<uint8_t> bytes;
  switch (encoding) {
    case Encoding::Utf8Bom: bytes = {0xEF, 0xBB, 0xBF}; [[fallthrough]];
    case Encoding::Utf8: {
      const std::string utf8 = ToUtf8(text);
      bytes.insert(bytes.end(), utf8.begin(), utf8.end());
      return bytes;
    }
    case Encoding::Utf16LeBom: bytes = {0xFF, 0xFE}; [[fallthrough]];
    case Encoding::Utf16Le:
      // Goes by code units, so a surrogate pair is written as its two halves in order.
      for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
      }
      return bytes;
    case Encoding::Utf16BeBom:
      bytes = {0xFE, 0xFF};
      for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c >> 8));
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      }
      return bytes;
  }
  return bytes;
}

// For the tests where the encoding is not the point.
std::vector<uint8_t> Utf8(const std::u16string& text) { return Encode(text, Encoding::Utf8); }

// The parts are picked so that a wrong selection shows. The two triggers hold different words,
// "yes" and "true", only the first Exec has arguments, and neither has a working directory. The
// accented letter in the first command comes out wrong if the bytes are decoded wrongly.
std::u16string SampleTask(const std::u16string& declaredEncoding) {
  return u"<?xml version=\"1.0\" encoding=\"" + declaredEncoding + u"\"?>\r\n"
         u"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
         u"  <Triggers>\r\n"
         u"    <BootTrigger><Enabled>yes</Enabled></BootTrigger>\r\n"
         u"    <LogonTrigger><Enabled>true</Enabled></LogonTrigger>\r\n"
         u"  </Triggers>\r\n"
         u"  <Settings><Enabled>false</Enabled></Settings>\r\n"
         u"  <Actions Context=\"Author\">\r\n"
         u"    <Exec><Command>C:\\first \u00e9.exe</Command><Arguments>-a</Arguments></Exec>\r\n"
         u"    <Exec><Command>C:\\second.exe</Command></Exec>\r\n"
         u"  </Actions>\r\n"
         u"</Task>\r\n";
}

class XmlFixture {
 public:
  XmlFixture(Backend& backend, const Services& services) : backend_(backend), services_(services) {}

  // A document set up as the task reader sets it up.
  std::unique_ptr<XmlDocument> Document(bool prohibitDtd = true) {
    std::unique_ptr<XmlDocument> document;
    EXPECT_EQ(services_.xml->CreateDocument(&document), hresult::kOk);
    // EXPECT does not stop the function, so a failed creation returns null here, and each caller
    // asserts on the pointer before using it.
    if (!document) return nullptr;
    // Load must not return before the parsing is done, since the callers query the document right
    // after it.
    EXPECT_EQ(document->SetAsync(false), hresult::kOk);
    // Keeps the load to well-formedness: with validation on, a document could also fail against a
    // schema or document type. The next line keeps it from fetching anything outside the file.
    EXPECT_EQ(document->SetValidateOnParse(false), hresult::kOk);
    EXPECT_EQ(document->SetResolveExternals(false), hresult::kOk);
    // These properties are set before Load because the document type rule applies while the file
    // is parsed.
    EXPECT_EQ(document->SetProperty(u"ProhibitDTD", prohibitDtd), hresult::kOk);
    // Binds the prefix `t` for the queries only. XPath has no default namespace, so without this
    // binding no query could name the elements of a task.
    EXPECT_EQ(document->SetProperty(u"SelectionNamespaces",
                                    std::u16string(u"xmlns:t='") + kTaskNamespace + u"'"),
              hresult::kOk);
    return document;
  }

  // Writes the file and loads it: the load's VARIANT_BOOL.
  bool Load(XmlDocument& document, const std::u16string& name, const std::vector<uint8_t>& bytes) {
    const std::u16string path = backend_.ScratchFolder() + u"\\" + name;
    // Tests that load in a loop use one file name again and again, so each round replaces the file
    // of the round before.
    EXPECT_TRUE(backend_.MakeFileWithContents(path, bytes));
    bool loaded = false;
    const int32_t result = document.Load(path, &loaded);
    // A file that does not parse is no failing HRESULT: the result is S_FALSE and the flag is
    // false. The two must agree on every load.
    EXPECT_EQ(result, loaded ? hresult::kOk : hresult::kFalse);
    return loaded;
  }

  // The selected node's text; `*result` is the selection's HRESULT.
  static std::u16string Text(XmlDocument& document, const std::u16string& query,
                             int32_t* result = nullptr) {
    std::unique_ptr<XmlNode> node;
    const int32_t selected = document.SelectSingleNode(query, &node);
    // Stored before the early return, so the caller also learns why nothing was found.
    if (result != nullptr) *result = selected;
    if (selected != hresult::kOk || !node) return u"<none>";
    std::u16string text;
    EXPECT_EQ(node->GetText(&text), hresult::kOk);
    return text;
  }

 private:
  Backend& backend_;
  const Services& services_;
};

TEST_P(XmlConformance, TaskFilesLoadInEveryEncoding) {
  XmlFixture xml(backend(), services());
  for (const EncodingCase& c : kEncodings) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XmlDocument> document = xml.Document();
    ASSERT_NE(document, nullptr);
    // A new document for every encoding, so nothing left from the round before can satisfy the
    // queries.
    ASSERT_TRUE(xml.Load(*document, u"task.xml", Encode(SampleTask(c.declared), c.encoding)));
    // The query names the logon trigger first, but the boot trigger comes first in the file, so
    // "yes" and not "true" is right. Each trigger's text is that of the Enabled element inside it.
    EXPECT_EQ(Printable(XmlFixture::Text(
                  *document, u"/t:Task/t:Triggers/t:LogonTrigger | /t:Task/t:Triggers/t:BootTrigger")),
              "yes");  // the first of the union in document order
    EXPECT_EQ(Printable(XmlFixture::Text(*document, u"/t:Task/t:Actions/t:Exec[1]/t:Command")),
              Printable(u"C:\\first \u00e9.exe"));
    EXPECT_EQ(Printable(XmlFixture::Text(*document, u"/t:Task/t:Actions/t:Exec[1]/t:Arguments")),
              "-a");
    EXPECT_EQ(Printable(XmlFixture::Text(*document, u"/t:Task/t:Actions/t:Exec[2]/t:Command")),
              "C:\\second.exe");
    EXPECT_EQ(Printable(XmlFixture::Text(*document, u"/t:Task/t:Settings/t:Enabled")), "false");
    int32_t result = 0;
    // A valid query that selects nothing succeeds with S_FALSE and no node.
    EXPECT_EQ(Printable(XmlFixture::Text(*document, u"/t:Task/t:Actions/t:Exec[1]/t:WorkingDirectory",
                                         &result)),
              "<none>");
    EXPECT_EQ(result, hresult::kFalse);
    // Names without a prefix mean no namespace, whatever the document's default.
    EXPECT_EQ(Printable(XmlFixture::Text(*document, u"/Task/Settings/Enabled", &result)), "<none>");
    EXPECT_EQ(result, hresult::kFalse);
  }
}

TEST_P(XmlConformance, TextIsTrimmedAndReferencesAreExpanded) {
  XmlFixture xml(backend(), services());
  std::unique_ptr<XmlDocument> document = xml.Document();
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(xml.Load(*document, u"text.xml",
                       Utf8(std::u16string(u"<x:Task xmlns:x='") + kTaskNamespace +
                            u"'><x:A>\r\n  padded value \t</x:A>"
                            u"<x:B>a &amp; b &#x41;&#66; <![CDATA[<c>]]></x:B><x:C/>"
                            u"<x:D><!-- note -->in<?pi x?>side</x:D></x:Task>")));
  // The namespace counts, not the prefix the document spells it with.
  EXPECT_EQ(Printable(XmlFixture::Text(*document, u"/t:Task/t:A")), "padded value");
  // Put together from the plain text "a ", the ampersand, " b ", then A (hex 41) and B (decimal
  // 66), a blank and the CDATA text, whose angle brackets stay as they are.
  EXPECT_EQ(Printable(XmlFixture::Text(*document, u"/t:Task/t:B")), "a & b AB <c>");
  EXPECT_EQ(Printable(XmlFixture::Text(*document, u"/t:Task/t:C")), "");
  // The comment and the processing instruction add nothing, and the text on their two sides is
  // joined without a gap.
  EXPECT_EQ(Printable(XmlFixture::Text(*document, u"/t:Task/t:D")), "inside");
}

TEST_P(XmlConformance, UnionsAndPositionsSelectInDocumentOrder) {
  XmlFixture xml(backend(), services());
  std::unique_ptr<XmlDocument> document = xml.Document();
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(xml.Load(*document, u"order.xml",
                       Utf8(std::u16string(u"<Task xmlns='") + kTaskNamespace +
                            u"'><Actions><ComHandler><ClassId>{1}</ClassId></ComHandler>"
                            u"<Exec><Command>one</Command></Exec>"
                            u"<Exec><Command>two</Command></Exec></Actions>"
                            u"<Actions><Exec><Command>three</Command></Exec></Actions></Task>")));
  // A position counts within each parent and only among elements of the named kind. Exec[1]
  // therefore matches both "one" and "three", and the first in the document wins; Exec[2] is "two"
  // although a ComHandler stands before it. No Actions element has three Execs, so Exec[3] finds
  // nothing, even with three in the whole file. The union lists its halves in reverse order, and
  // the last query checks that blanks between the parts are allowed.
  const struct {
    const char16_t* query;
    const char* text;
  } cases[] = {
      {u"/t:Task/t:Actions/t:Exec[1]/t:Command", "one"},
      {u"/t:Task/t:Actions/t:Exec[2]/t:Command", "two"},
      {u"/t:Task/t:Actions/t:Exec/t:Command", "one"},
      {u"/t:Task/t:Actions[2]/t:Exec[1]/t:Command", "three"},
      {u"/t:Task/t:Actions/t:Exec[1]/t:Command | /t:Task/t:Actions/t:ComHandler[1]/t:ClassId", "{1}"},
      {u"/t:Task/t:Actions/t:Exec[3]/t:Command", "<none>"},
      {u" /t:Task / t:Actions [ 1 ] /t:ComHandler/t:ClassId ", "{1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.query));
    EXPECT_EQ(Printable(XmlFixture::Text(*document, c.query)), c.text);
  }
  int32_t result = 0;
  XmlFixture::Text(*document, u"/q:Task", &result);
  EXPECT_LT(result, 0);  // an undeclared prefix is an error, not an empty selection
}

TEST_P(XmlConformance, DocumentsThatAreNotWellFormedDoNotLoad) {
  XmlFixture xml(backend(), services());
  // Each text breaks one rule of well-formed XML. The last one has a single blank before its
  // declaration, which is enough, as a declaration may only stand at the very start.
  const struct {
    const char* what;
    const char16_t* text;
  } cases[] = {
      {"mismatched end tag", u"<Task><A></B></Task>"},
      {"two roots", u"<Task/><Task/>"},
      {"text after the root", u"<Task/>tail"},
      {"undeclared prefix", u"<p:Task/>"},
      {"unclosed element", u"<Task><A>"},
      {"repeated attribute", u"<Task a='1' a='2'/>"},
      {"undefined entity", u"<Task>&undefined;</Task>"},
      {"no root", u"<?xml version='1.0'?>"},
      {"declaration not at the start", u" <?xml version='1.0'?><Task/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // libxml2 underneath Wine's MSXML only warns about an undeclared prefix.
    if (backend().IsWine() && std::string_view(c.what) == "undeclared prefix") continue;
    std::unique_ptr<XmlDocument> document = xml.Document();
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(xml.Load(*document, u"bad.xml", Utf8(c.text)));
    // A failed load must leave the document empty and still usable: the query finds nothing, even
    // where a Task element was read before the mistake, as with two roots.
    int32_t result = 0;
    XmlFixture::Text(*document, u"/Task", &result);
    EXPECT_EQ(result, hresult::kFalse);
  }
  std::unique_ptr<XmlDocument> document = xml.Document();
  ASSERT_NE(document, nullptr);
  // Starts as true, so the false below must come from the call.
  bool loaded = true;
  // Called directly, because the fixture's Load would first create the file. A missing file is
  // reported like one that does not parse, by S_FALSE.
  EXPECT_EQ(document->Load(backend().ScratchFolder() + u"\\missing.xml", &loaded), hresult::kFalse);
  EXPECT_FALSE(loaded);
}

TEST_P(XmlConformance, ADocumentTypeDeclarationIsReadOnlyWhenAllowed) {
  XmlFixture xml(backend(), services());
  // The document type declares an entity inside the file itself, so the command's text is known
  // only if the declaration is read.
  const std::vector<uint8_t> bytes =
      Utf8(std::u16string(u"<?xml version='1.0'?>\n<!DOCTYPE Task [<!ENTITY cmd 'C:\\evil.exe'>]>\n"
                          u"<Task xmlns='") + kTaskNamespace + u"'><Command>&cmd;</Command></Task>");
  std::unique_ptr<XmlDocument> allowed = xml.Document(false);
  ASSERT_NE(allowed, nullptr);
  ASSERT_TRUE(xml.Load(*allowed, u"dtd.xml", bytes));
  EXPECT_EQ(Printable(XmlFixture::Text(*allowed, u"/t:Task/t:Command")), "C:\\evil.exe");

  // The same bytes with the other setting, so nothing but ProhibitDTD can make the difference.
  std::unique_ptr<XmlDocument> prohibited = xml.Document(true);
  ASSERT_NE(prohibited, nullptr);
  const bool loaded = xml.Load(*prohibited, u"dtd.xml", bytes);
  // The skip comes late on purpose: the allowed half has been checked under Wine too by now.
  if (backend().IsWine() && loaded)
    GTEST_SKIP() << "Wine's MSXML accepts ProhibitDTD but does not enforce it";
  EXPECT_FALSE(loaded);
}

TEST_P(TaskSchedulerConformance, TheServiceConnectsAndOpensTheRootFolder) {
  std::unique_ptr<TaskService> service;
  ASSERT_EQ(services().taskScheduler->CreateService(&service), hresult::kOk);
  ASSERT_NE(service, nullptr);
  std::unique_ptr<TaskFolder> folder;
  // Which failure it is does not matter here, only that it is one and that no folder is handed out
  // before Connect.
  EXPECT_LT(service->GetFolder(u"\\", &folder), 0);  // not connected yet
  EXPECT_EQ(folder, nullptr);
  ASSERT_EQ(service->Connect(), hresult::kOk);
  ASSERT_EQ(service->GetFolder(u"\\", &folder), hresult::kOk);
  ASSERT_NE(folder, nullptr);

  std::unique_ptr<TaskCollection<RegisteredTask>> tasks;
  // The flag asks for hidden tasks too, which the listing leaves out otherwise.
  ASSERT_EQ(folder->GetTasks(kTaskEnumHidden, &tasks), hresult::kOk);
  ASSERT_NE(tasks, nullptr);
  // No count can be -1, so the value shows below whether a failed call left it alone.
  int32_t count = -1;
  const int32_t counted = tasks->GetCount(&count);
  if (backend().IsWine() && counted == hresult::kNotImplemented) {
    // Wine's registered-task collection has no Count: the reader then lists nothing.
    EXPECT_EQ(count, -1);
  } else {
    EXPECT_EQ(counted, hresult::kOk);
    EXPECT_GE(count, 0);
    std::unique_ptr<RegisteredTask> task;
    // Items are numbered from 1, so `count` is the last one and count + 1 the first that does not
    // exist. With no tasks at all this asks for item 1.
    EXPECT_LT(tasks->GetItem(count + 1, &task), 0);  // past the last item
    EXPECT_EQ(task, nullptr);
  }

  std::unique_ptr<TaskCollection<TaskFolder>> folders;
  ASSERT_EQ(folder->GetFolders(&folders), hresult::kOk);
  ASSERT_NE(folders, nullptr);
  // Only the call is checked, since the number of folders depends on the machine.
  EXPECT_EQ(folders->GetCount(&count), hresult::kOk);

  std::unique_ptr<TaskFolder> missing;
  // Windows answers "file not found" for a folder that does not exist, Wine "path not found".
  const int32_t notFound = backend().IsWine() ? static_cast<int32_t>(0x80070003u) : hresult::kFileNotFound;
  EXPECT_EQ(service->GetFolder(u"\\Wisp Conformance No Such Folder", &missing), notFound);
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
}  // namespace wisp::platform::conformance
