// The XPath of the in-memory MSXML (fake_xml.h): absolute location paths of names on the child
// axis, each step optionally with a position predicate [n], and unions of them ("a | b"), with
// prefixes from the SelectionNamespaces property.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake/fake_xml_parser.h"

namespace wisp::platform::fake::xml {

struct Step {
  std::u16string namespaceUri;
  std::u16string localName;
  size_t position = 0;  // 0: every match; n: the n-th match of each parent
};
using LocationPath = std::vector<Step>;

// Reads an expression into the paths of its union; false for one the evaluator does not know
// or that names an undeclared prefix.
bool ReadExpression(std::u16string_view text,
                    const std::map<std::u16string, std::u16string>& prefixes,
                    std::vector<LocationPath>* paths);

// The first node in document order that any of `paths` selects, or null.
const Node* Evaluate(const Node& document, const std::vector<LocationPath>& paths);

// SelectionNamespaces: white-space separated xmlns:prefix='uri' declarations.
bool ReadSelectionNamespaces(std::u16string_view text,
                             std::map<std::u16string, std::u16string>* prefixes);

}  // namespace wisp::platform::fake::xml
