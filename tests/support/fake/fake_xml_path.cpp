/*
 * Reads an XPath expression into location paths and walks a parsed document with them.
 * ReadSelectionNamespaces fills the prefix map, ReadExpression resolves prefixes through it while
 * parsing, and Evaluate then needs just the paths, whose steps hold full URIs. So the namespaces
 * must be read first, and changing the map later does not alter paths already read. A false return
 * means the text was refused; null from Evaluate means nothing matched.
 */
#include "support/fake/fake_xml_path.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace wisp::platform::fake::xml {

namespace {

using Text = std::u16string;
using TextView = std::u16string_view;

class ExpressionReader {
 public:
  ExpressionReader(TextView text, const std::map<Text, Text>& prefixes)
      : text_(text), prefixes_(prefixes) {}

  // Paths are appended as they are read, so a refusal can leave some behind: for "/a | b" the path
  // /a is already in the vector when b fails for want of a slash. The output counts only after
  // true.
  bool Read(std::vector<LocationPath>* paths) {
    for (;;) {
      LocationPath path;
      if (!ReadPath(&path)) return false;
      paths->push_back(std::move(path));
      SkipSpace();
      if (pos_ == text_.size()) return true;
      if (text_[pos_] != u'|') return false;
      ++pos_;
    }
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && IsXmlSpace(text_[pos_])) ++pos_;
  }

  bool ReadPath(LocationPath* path) {
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != u'/') return false;
    while (pos_ < text_.size() && text_[pos_] == u'/') {
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] == u'/') return false;  // '//' is not modelled
      SkipSpace();
      Step step;
      // A slash must be followed by a step, so "/" and "/a/" are refused and a path that is read
      // has at least one step.
      if (!ReadStep(&step)) return false;
      path->push_back(std::move(step));
      SkipSpace();
    }
    return true;
  }

  bool ReadStep(Step* step) {
    const size_t start = pos_;
    // Refusing a leading colon keeps the prefix cut out below from being empty.
    if (pos_ >= text_.size() || !IsNameStart(text_[pos_]) || text_[pos_] == u':') return false;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    const Text qname(text_.substr(start, pos_ - start));
    const size_t colon = qname.find(u':');
    if (colon == Text::npos) {
      step->localName = qname;
    } else {
      auto it = prefixes_.find(qname.substr(0, colon));
      if (it == prefixes_.end()) return false;  // an undeclared prefix
      step->namespaceUri = it->second;
      step->localName = qname.substr(colon + 1);
      if (step->localName.empty() || step->localName.find(u':') != Text::npos) return false;
    }
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == u'[') {
      ++pos_;
      SkipSpace();
      size_t value = 0;
      const size_t digitsStart = pos_;
      while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
        value = value * 10 + (text_[pos_] - u'0');
        // Checked after each digit, so the value is at most 1000000 before the next multiplication
        // and cannot overflow, however many digits follow.
        if (value > 1000000) return false;
        ++pos_;
      }
      if (pos_ == digitsStart) return false;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != u']') return false;
      ++pos_;
      // [0] is a valid predicate that selects nothing.
      step->position = value == 0 ? SIZE_MAX : value;
    }
    return true;
  }

  TextView text_;
  const std::map<Text, Text>& prefixes_;
  size_t pos_ = 0;
};


const Node* EvaluatePath(const Node& document, const LocationPath& path) {
  std::vector<const Node*> current{&document};
  for (const Step& step : path) {
    std::vector<const Node*> next;
    for (const Node* node : current) {
      // Counting restarts for each parent: /r/g/i[2] over two g elements keeps the second i of
      // each, so up to two nodes go on.
      size_t seen = 0;
      for (const auto& child : node->children) {
        if (!child->isElement || child->localName != step.localName ||
            child->namespaceUri != step.namespaceUri)
          continue;
        ++seen;
        if (step.position == 0 || step.position == seen) next.push_back(child.get());
        if (step.position != 0 && seen >= step.position) break;
      }
    }
    current = std::move(next);
  }
  const Node* first = nullptr;
  for (const Node* node : current)
    if (first == nullptr || node->order < first->order) first = node;
  return first;
}


}  // namespace

bool ReadExpression(TextView text, const std::map<Text, Text>& prefixes,
                    std::vector<LocationPath>* paths) {
  return ExpressionReader(text, prefixes).Read(paths);
}

const Node* Evaluate(const Node& document, const std::vector<LocationPath>& paths) {
  const Node* first = nullptr;
  for (const LocationPath& path : paths) {
    const Node* found = EvaluatePath(document, path);
    // Compared by order, not by the path's place in the union, so "/r/b | /r/a" gives a when a
    // stands earlier in the document.
    if (found != nullptr && (first == nullptr || found->order < first->order)) first = found;
  }
  return first;
}

// SelectionNamespaces: white-space separated xmlns:prefix='uri' declarations.
bool ReadSelectionNamespaces(TextView text, std::map<Text, Text>* prefixes) {
  // Collected aside so that a refused text leaves the caller's map as it was; success replaces the
  // whole map, and an empty text clears it.
  std::map<Text, Text> result;
  size_t pos = 0;
  for (;;) {
    while (pos < text.size() && IsXmlSpace(text[pos])) ++pos;
    if (pos == text.size()) break;
    if (text.substr(pos, 5) != u"xmlns") return false;
    pos += 5;
    Text prefix;
    if (pos < text.size() && text[pos] == u':') {
      const size_t start = ++pos;
      while (pos < text.size() && IsNameChar(text[pos]) && text[pos] != u':') ++pos;
      prefix = Text(text.substr(start, pos - start));
      if (prefix.empty()) return false;
    }
    if (pos >= text.size() || text[pos] != u'=') return false;
    ++pos;
    if (pos >= text.size() || (text[pos] != u'\'' && text[pos] != u'"')) return false;
    const char16_t quote = text[pos++];
    // The value ends at the quote character that opened it, so the other kind may occur inside.
    const size_t end = text.find(quote, pos);
    if (end == TextView::npos) return false;
    // The default namespace declaration is accepted; XPath names without prefix still mean
    // no namespace.
    if (!prefix.empty()) result[prefix] = Text(text.substr(pos, end - pos));
    pos = end + 1;
  }
  *prefixes = std::move(result);
  return true;
}

}  // namespace wisp::platform::fake::xml
