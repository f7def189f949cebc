// An in-memory MSXML: documents that load files of the fake file system with a small XML
// reader of their own, and answer the XPath forms that task files are queried with.
//
// The reader takes UTF-8 and UTF-16 (little and big endian) with or without a byte-order
// mark; elements, attributes, namespaces (default and prefixed), text, CDATA, comments,
// processing instructions, character references and the predefined entities. A document type
// declaration is refused while ProhibitDTD is set (MSXML 6's default); otherwise it is read
// and its internal text entities are expanded. Whitespace-only text is dropped and a node's
// text is trimmed at both ends, as MSXML does with preserveWhiteSpace off.
//
// The XPath evaluator knows absolute location paths of names (prefix:name or name, child
// axis), each step optionally with a position predicate [n], and unions of such paths
// ("a | b"); prefixes come from the SelectionNamespaces property.
//
// The reader is fake_xml_parser.h, the evaluator fake_xml_path.h; this class and its
// documents put them behind the XmlDocuments interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/xml_documents.h"

namespace wisp::platform::fake {

class FakeXmlDocuments final : public XmlDocuments {
 public:
  // Documents read their files through `files` (ReadFileBytes).
  explicit FakeXmlDocuments(FileSystem& files);
  ~FakeXmlDocuments() override;

  // CoCreateInstance fails with `result` (hresult::kOk: succeeds).
  void SetCreateResult(int32_t result);
  uint64_t CreateCount() const;
  // Documents handed out and not destroyed yet.
  int64_t LiveDocumentCount() const;

  int32_t CreateDocument(std::unique_ptr<XmlDocument>* document) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace wisp::platform::fake
