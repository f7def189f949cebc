// The reader of the in-memory MSXML (fake_xml.h): a document's bytes, in UTF-8 or UTF-16, to
// a tree of elements and text nodes, by the rules described there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wisp::platform::fake::xml {

struct Node {
  bool isElement = false;
  std::u16string localName;
  std::u16string namespaceUri;
  std::u16string text;  // text nodes
  size_t order = 0;  // position in document order
  std::vector<std::unique_ptr<Node>> children;
};

// The document node of a well-formed document, or null. A document type declaration is
// refused while `prohibitDtd` is set.
std::unique_ptr<Node> ParseDocument(const std::vector<uint8_t>& bytes, bool prohibitDtd);

// Appends the text of every text node below `node`, in document order.
void CollectText(const Node& node, std::u16string& out);

bool IsXmlSpace(char16_t c);
bool IsNameStart(char16_t c);
bool IsNameChar(char16_t c);

// `text` without XML white space at either end.
std::u16string TrimXmlSpace(const std::u16string& text);

}  // namespace wisp::platform::fake::xml
