/*
 * Turns the bytes of an XML file into a tree of nodes, or into null when they cannot be decoded or
 * break a rule the reader checks. ParseDocument decodes to UTF-16, normalizes line ends and then
 * runs a Reader, whose methods share one cursor that moves forward through the text. Namespaces
 * are resolved during reading, so the tree keeps elements with their URIs and non-blank text, but
 * no attributes, comments or prefixes. The text helpers at the end serve both the reader and the
 * users of the tree.
 */
#include "support/fake/fake_xml_parser.h"

#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "util/text.h"

namespace wisp::platform::fake::xml {

namespace {

using Text = std::u16string;
using TextView = std::u16string_view;

// Entity expansion stops a document at this many characters of replacement text.
constexpr size_t kMaxExpansion = 1024 * 1024;

// --- Decoding ---

bool DecodeUtf8(const uint8_t* bytes, size_t size, Text& out) {
  // The lead byte gives the top bits and the number of continuation bytes, each of which adds six
  // bits. For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC, the euro sign.
  for (size_t i = 0; i < size;) {
    const uint8_t lead = bytes[i];
    uint32_t c = 0;
    size_t extra = 0;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      c = lead & 0x1F, extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      c = lead & 0x0F, extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      c = lead & 0x07, extra = 3;
    } else {
      // Reached by a stray continuation byte, by C0 and C1, which could only start overlong forms,
      // and by F5 and above, which lie beyond Unicode.
      return false;
    }
    // i + extra is the index of the last byte needed, so a sequence cut off by the end is refused
    // before it is read.
    if (extra > 0 && i + extra >= size) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (bytes[i + k] & 0x3F);
    }
    // Overlong forms.
    if ((extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000)) return false;
    if (!AppendCodePoint(c, out)) return false;
    i += extra + 1;
  }
  return true;
}

bool DecodeUtf16(const uint8_t* bytes, size_t size, bool bigEndian, Text& out) {
  if (size % 2 != 0) return false;
  out.reserve(size / 2);
  for (size_t i = 0; i < size; i += 2) {
    // The bytes 3C 00 give 0x003C, '<', in little endian; big endian needs 00 3C.
    const auto unit = static_cast<char16_t>(bigEndian ? (bytes[i] << 8) | bytes[i + 1]
                                                      : bytes[i] | (bytes[i + 1] << 8));
    out += unit;
  }
  return true;
}

// The document as UTF-16: a byte-order mark decides, else the pattern of zero bytes in the
// first two (a document begins with '<' or white space), else UTF-8.
bool Decode(const std::vector<uint8_t>& bytes, Text& out) {
  const size_t n = bytes.size();
  const uint8_t* b = bytes.data();
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return DecodeUtf8(b + 3, n - 3, out);
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return DecodeUtf16(b + 2, n - 2, false, out);
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return DecodeUtf16(b + 2, n - 2, true, out);
  if (n >= 2 && b[0] != 0 && b[1] == 0) return DecodeUtf16(b, n, false, out);
  if (n >= 2 && b[0] == 0 && b[1] != 0) return DecodeUtf16(b, n, true, out);
  // Empty input ends up here too; it decodes to empty text, which the Reader refuses for lack of a
  // root element.
  return DecodeUtf8(b, n, out);
}

// Judges single UTF-16 units, so surrogate halves must pass: they are parts of characters above
// 0xFFFF.
bool IsAllowedCharacter(char16_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// A recursive-descent reader over the decoded text. Every method returns false as soon as
// the document is found not to be well-formed.
class Reader {
 public:
  // Keeps only a view, so the text must outlive the Reader.
  Reader(TextView text, bool prohibitDtd) : text_(text), prohibitDtd_(prohibitDtd) {}

  bool Read(std::unique_ptr<Node>* document) {
    // Checking all literal characters up front leaves only character references to be checked
    // later, in Expand.
    for (char16_t c : text_)
      if (!IsAllowedCharacter(c)) return false;
    // A nameless holder above the document element, which becomes its child.
    auto root = std::make_unique<Node>();
    // The white space after "<?xml" keeps <?xml-stylesheet ...?> from being taken for the
    // declaration. A declared encoding is not consulted, as decoding is already done.
    if (At(u"<?xml") && pos_ + 5 < text_.size() && IsXmlSpace(text_[pos_ + 5])) {
      if (!SkipProcessingInstruction()) return false;
    }
    if (!ReadMisc()) return false;
    if (At(u"<!DOCTYPE")) {
      if (prohibitDtd_ || !ReadDoctype()) return false;
      if (!ReadMisc()) return false;
    }
    if (!At(u"<")) return false;
    // The xml prefix is bound without any declaration.
    std::map<Text, Text> namespaces{{u"xml", u"http://www.w3.org/XML/1998/namespace"}};
    if (!ReadElement(namespaces, *root)) return false;
    if (!ReadMisc()) return false;
    // Anything left over, such as a second root element or stray text, fails the document.
    if (pos_ != text_.size()) return false;
    *document = std::move(root);
    return true;
  }

 private:
  // substr cuts a short tail, which then compares unequal, but it throws if pos_ is past the end.
  // So the cursor may only advance over characters already matched.
  bool At(TextView literal) const { return text_.substr(pos_, literal.size()) == literal; }
  bool AtEnd() const { return pos_ >= text_.size(); }
  void SkipSpace() {
    while (!AtEnd() && IsXmlSpace(text_[pos_])) ++pos_;
  }
  bool SkipPast(TextView terminator) {
    const size_t end = text_.find(terminator, pos_);
    if (end == TextView::npos) return false;
    pos_ = end + terminator.size();
    return true;
  }

  bool SkipProcessingInstruction() {
    pos_ += 2;
    if (!ReadName()) return false;
    return SkipPast(u"?>");
  }
  bool SkipComment() {
    pos_ += 4;
    // XML forbids "--" inside a comment, so the first one must begin the terminator: <!-- a -- b
    // --> is refused.
    const size_t end = text_.find(u"--", pos_);
    if (end == TextView::npos || text_.substr(end, 3) != u"-->") return false;
    pos_ = end + 3;
    return true;
  }

  // White space, comments and processing instructions between the top-level parts.
  bool ReadMisc() {
    for (;;) {
      SkipSpace();
      if (At(u"<!--")) {
        if (!SkipComment()) return false;
      } else if (At(u"<?")) {
        if (At(u"<?xml") && pos_ + 5 <= text_.size() &&
            (pos_ + 5 == text_.size() || !IsNameChar(text_[pos_ + 5])))
          return false;  // a declaration that is not at the very start
        if (!SkipProcessingInstruction()) return false;
      } else {
        return true;
      }
    }
  }

  std::optional<Text> ReadName() {
    if (AtEnd() || !IsNameStart(text_[pos_])) return std::nullopt;
    const size_t start = pos_;
    while (!AtEnd() && IsNameChar(text_[pos_])) ++pos_;
    return Text(text_.substr(start, pos_ - start));
  }

  // Returns the raw value with its references unexpanded; the other kind of quote may occur inside
  // it.
  std::optional<Text> ReadQuoted() {
    if (AtEnd() || (text_[pos_] != u'"' && text_[pos_] != u'\'')) return std::nullopt;
    const char16_t quote = text_[pos_++];
    const size_t end = text_.find(quote, pos_);
    if (end == TextView::npos) return std::nullopt;
    Text value(text_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return value;
  }

  // <!DOCTYPE name [external id] [internal subset]>, keeping the internal text entities.
  bool ReadDoctype() {
    pos_ += 9;
    SkipSpace();
    if (!ReadName()) return false;
    SkipSpace();
    if (At(u"SYSTEM") || At(u"PUBLIC")) {
      const bool isPublic = At(u"PUBLIC");
      // Both keywords have six letters.
      pos_ += 6;
      SkipSpace();
      if (!ReadQuoted()) return false;
      // PUBLIC is followed by two quoted strings, the public and the system identifier; SYSTEM has
      // just the latter.
      if (isPublic) {
        SkipSpace();
        if (!ReadQuoted()) return false;
      }
      SkipSpace();
    }
    if (At(u"[")) {
      ++pos_;
      for (;;) {
        SkipSpace();
        if (AtEnd()) return false;
        if (At(u"]")) {
          ++pos_;
          break;
        }
        // Comments and entities must be tested before the general "<!" branch, which would match
        // them as well.
        if (At(u"<!--")) {
          if (!SkipComment()) return false;
        } else if (At(u"<?")) {
          if (!SkipProcessingInstruction()) return false;
        } else if (At(u"<!ENTITY")) {
          if (!ReadEntityDeclaration()) return false;
        } else if (At(u"<!")) {
          if (!SkipDeclaration()) return false;
        } else if (At(u"%")) {
          // A parameter entity reference is passed over, not expanded, so declarations it would
          // bring in stay unknown.
          if (!SkipPast(u";")) return false;
        } else {
          return false;
        }
      }
      SkipSpace();
    }
    if (!At(u">")) return false;
    ++pos_;
    return true;
  }

  // Any other markup declaration: up to its '>', passing over quoted text.
  bool SkipDeclaration() {
    pos_ += 2;
    return SkipToDeclarationEnd();
  }
  bool SkipToDeclarationEnd() {
    while (!AtEnd() && text_[pos_] != u'>') {
      if (text_[pos_] == u'"' || text_[pos_] == u'\'') {
        if (!ReadQuoted()) return false;
      } else {
        ++pos_;
      }
    }
    if (AtEnd()) return false;
    ++pos_;
    return true;
  }

  bool ReadEntityDeclaration() {
    pos_ += 8;
    SkipSpace();
    // Parameter entities are checked for form but not stored: they have a name space of their own
    // and cannot be referenced from content.
    const bool parameter = At(u"%");
    if (parameter) {
      ++pos_;
      SkipSpace();
    }
    const std::optional<Text> name = ReadName();
    if (!name) return false;
    SkipSpace();
    if (At(u"SYSTEM") || At(u"PUBLIC")) {
      // External entities are never fetched; a reference to one fails the document.
      return SkipToDeclarationEnd();
    }
    const std::optional<Text> value = ReadQuoted();
    if (!value) return false;
    SkipSpace();
    if (!At(u">")) return false;
    ++pos_;
    // The first declaration of a name binds it.
    if (!parameter) entities_.try_emplace(*name, *value);
    return true;
  }

  // Expands the references in `raw` (attribute values, text, entity replacement text).
  bool Expand(TextView raw, Text& out, int depth) {
    // Each nested entity adds one level, so an entity that refers to itself ends here instead of
    // recursing forever.
    if (depth > 8) return false;
    for (size_t i = 0; i < raw.size(); ++i) {
      const char16_t c = raw[i];
      if (c == u'<' && depth > 0) return false;  // markup in replacement text is not modelled
      if (c != u'&') {
        out += c;
        continue;
      }
      const size_t end = raw.find(u';', i);
      if (end == TextView::npos) return false;
      const TextView name = raw.substr(i + 1, end - i - 1);
      // Leaves i on the semicolon; the loop's increment then steps past it.
      i = end;
      if (!name.empty() && name[0] == u'#') {
        uint32_t code = 0;
        const bool hex = name.size() > 1 && name[1] == u'x';
        const TextView digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        for (char16_t d : digits) {
          uint32_t v = 0;
          if (d >= u'0' && d <= u'9') {
            v = d - u'0';
          } else if (hex && d >= u'a' && d <= u'f') {
            v = d - u'a' + 10;
          } else if (hex && d >= u'A' && d <= u'F') {
            v = d - u'A' + 10;
          } else {
            return false;
          }
          // For &#x41; the digits give 4, then 4 * 16 + 1 = 65, 'A'. Testing the limit after each
          // digit also keeps code from overflowing, however many digits follow.
          code = code * (hex ? 16 : 10) + v;
          if (code > 0x10FFFF) return false;
        }
        // The cast would cut off higher code points, so only those that fit one unit are tested;
        // &#0; is refused here.
        if (code < 0x10000 && !IsAllowedCharacter(static_cast<char16_t>(code))) return false;
        if (!AppendCodePoint(code, out)) return false;
      } else if (name == u"lt") {
        // Results are appended without being scanned again, so &amp;lt; yields the text &lt; and
        // not '<'.
        out += u'<';
      } else if (name == u"gt") {
        out += u'>';
      } else if (name == u"amp") {
        out += u'&';
      } else if (name == u"quot") {
        out += u'"';
      } else if (name == u"apos") {
        out += u'\'';
      } else {
        auto it = entities_.find(Text(name));
        if (it == entities_.end()) return false;
        // Adds the raw length for each reference, nested ones included, over the whole document.
        // If a is "&b;&b;" and b has 1000 characters, one &a; costs 6 + 2000. This bounds entities
        // that multiply each other within the depth limit.
        expanded_ += it->second.size();
        if (expanded_ > kMaxExpansion) return false;
        if (!Expand(it->second, out, depth + 1)) return false;
      }
    }
    return true;
  }

  // Needed because ReadName accepts colons anywhere: "a:b" splits, "b" gets an empty prefix, and
  // ":b", "a:" and "a:b:c" are refused.
  static bool SplitName(const Text& qname, Text* prefix, Text* local) {
    const size_t colon = qname.find(u':');
    if (colon == Text::npos) {
      prefix->clear();
      *local = qname;
      return true;
    }
    if (colon == 0 || colon + 1 == qname.size() || qname.find(u':', colon + 1) != Text::npos)
      return false;
    *prefix = qname.substr(0, colon);
    *local = qname.substr(colon + 1);
    return true;
  }

  // Expects the cursor on '<' and leaves it after the element's end. The element is attached to
  // the parent before its content is read, so a failure can leave a partial tree, which Read
  // discards.
  bool ReadElement(const std::map<Text, Text>& outer, Node& parent) {
    ++pos_;  // '<'
    const std::optional<Text> qname = ReadName();
    if (!qname) return false;
    std::vector<std::pair<Text, Text>> attributes;
    bool empty = false;
    for (;;) {
      const size_t before = pos_;
      SkipSpace();
      if (At(u"/>")) {
        pos_ += 2;
        empty = true;
        break;
      }
      if (At(u">")) {
        ++pos_;
        break;
      }
      if (pos_ == before) return false;  // attributes are separated by white space
      const std::optional<Text> name = ReadName();
      if (!name) return false;
      SkipSpace();
      if (!At(u"=")) return false;
      ++pos_;
      SkipSpace();
      const std::optional<Text> raw = ReadQuoted();
      // Tested on the raw value, because &lt; is legal there and expands to the same character.
      if (!raw || raw->find(u'<') != Text::npos) return false;
      Text value;
      if (!Expand(*raw, value, 0)) return false;
      for (const auto& attribute : attributes)
        if (attribute.first == *name) return false;
      attributes.emplace_back(*name, std::move(value));
    }

    // Scope is built only after all attributes are read, since a declaration applies to the
    // element that carries it, including its own prefix. Working on a copy keeps it from reaching
    // siblings.
    std::map<Text, Text> scope = outer;
    for (const auto& [name, value] : attributes) {
      if (name == u"xmlns") {
        // The empty key stands for the default namespace; xmlns="" stores an empty URI, which puts
        // unprefixed names back in no namespace.
        scope[Text()] = value;
      } else if (name.compare(0, 6, u"xmlns:") == 0) {
        if (value.empty()) return false;
        scope[name.substr(6)] = value;
      }
    }
    Text prefix, local;
    if (!SplitName(*qname, &prefix, &local)) return false;
    auto uri = scope.find(prefix);
    if (!prefix.empty() && uri == scope.end()) return false;

    auto element = std::make_unique<Node>();
    element->isElement = true;
    element->localName = local;
    element->namespaceUri = uri == scope.end() ? Text() : uri->second;
    // Numbers rise in document order, a parent before its children.
    element->order = ++order_;
    // Refers to the node itself, which stays in place when its unique_ptr is moved into the
    // parent.
    Node& self = *element;
    parent.children.push_back(std::move(element));
    if (empty) return true;

    // Comments, CDATA and processing instructions do not end it, so a<!--x-->b becomes one text
    // node "ab".
    Text pending;  // character data collected up to the next markup
    auto flush = [&]() {
      bool blank = true;
      for (char16_t c : pending) blank = blank && IsXmlSpace(c);
      if (!blank) {
        auto node = std::make_unique<Node>();
        node->text = std::move(pending);
        node->order = ++order_;
        self.children.push_back(std::move(node));
      }
      // Also needed after the move, which leaves the string in an unspecified state.
      pending.clear();
    };
    for (;;) {
      if (AtEnd()) return false;
      if (At(u"</")) {
        pos_ += 2;
        const std::optional<Text> closing = ReadName();
        // Compared as written, prefix included, so another prefix for the same URI does not close
        // the element.
        if (!closing || *closing != *qname) return false;
        SkipSpace();
        if (!At(u">")) return false;
        ++pos_;
        flush();
        return true;
      }
      if (At(u"<!--")) {
        if (!SkipComment()) return false;
      } else if (At(u"<![CDATA[")) {
        pos_ += 9;
        const size_t end = text_.find(u"]]>", pos_);
        if (end == TextView::npos) return false;
        // CDATA is taken literally: an ampersand in it starts no reference.
        pending += text_.substr(pos_, end - pos_);
        pos_ = end + 3;
      } else if (At(u"<?")) {
        if (!SkipProcessingInstruction()) return false;
      } else if (At(u"<")) {
        // Text before a child must become a node first, or it would be placed and numbered after
        // that child.
        flush();
        if (!ReadElement(scope, self)) return false;
      } else {
        const size_t end = text_.find(u'<', pos_);
        const TextView raw = text_.substr(pos_, end == TextView::npos ? TextView::npos : end - pos_);
        if (raw.find(u"]]>") != TextView::npos) return false;
        if (!Expand(raw, pending, 0)) return false;
        pos_ += raw.size();
      }
    }
  }

  TextView text_;
  bool prohibitDtd_;
  size_t pos_ = 0;
  size_t order_ = 0;
  size_t expanded_ = 0;
  std::map<Text, Text> entities_;
};

// Line ends become LF before anything else is read, as the XML rules say.
Text NormalizeLineEnds(const Text& text) {
  Text out;
  out.reserve(text.size());
  // "a\r\nb\rc" becomes "a\nb\nc". A carriage return written as &#13; is expanded later and so
  // survives.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<Node> ParseDocument(const std::vector<uint8_t>& bytes, bool prohibitDtd) {
  Text decoded;
  if (!Decode(bytes, decoded)) return nullptr;
  // Must be a named local, since the Reader only views it.
  const Text text = NormalizeLineEnds(decoded);
  std::unique_ptr<Node> document;
  Reader reader(text, prohibitDtd);
  if (!reader.Read(&document)) return nullptr;
  return document;
}

// Appends to out without clearing it, in document order and without separators: <a>x<b>y</b>z</a>
// gives "xyz".
void CollectText(const Node& node, Text& out) {
  for (const auto& child : node.children) {
    if (child->isElement) {
      CollectText(*child, out);
    } else {
      out += child->text;
    }
  }
}

bool IsXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Every unit from 0x80 up is accepted, which is wider than XML's own name rules.
bool IsNameStart(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
         c >= 0x80;
}
bool IsNameChar(char16_t c) {
  return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

// Text that is all white space gives an empty string, as start runs up to end.
Text TrimXmlSpace(const Text& text) {
  size_t start = 0, end = text.size();
  while (start < end && IsXmlSpace(text[start])) ++start;
  while (end > start && IsXmlSpace(text[end - 1])) --end;
  return text.substr(start, end - start);
}

}  // namespace wisp::platform::fake::xml
