/*
 * Turns UTF-8 JSON text into a tree of JsonValue by recursive descent. One cursor, `at_`, moves
 * through the bytes and is shared by all parsing methods: those for values and strings start at
 * the first byte of their construct and on success leave the cursor just behind it. A method that
 * fails returns false and its callers pass that straight up, so the first failure ends the parse.
 * Strings come out as UTF-16, from plain UTF-8 or from escapes.
 */
#include "console/format/json_reader.h"

#include <charconv>
#include <string>

namespace wisp::console {

// Scans in order, so of two members with the same name the first is found, though both are kept in
// `members`. The pointer goes into this object and lasts only while `members` is not changed.
const JsonValue* JsonValue::Member(TextView name) const {
  if (kind != Kind::Object) return nullptr;
  for (const auto& [key, value] : members) {
    if (key == name) return &value;
  }
  return nullptr;
}

namespace {

// Each level costs a few stack frames, so the limit keeps deeply nested input from using up the
// stack.
constexpr int kMaxDepth = 256;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {
    // Skipping the mark by moving the cursor, not by shortening the view, keeps reported byte
    // positions true to the input.
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }

  bool ParseDocument(JsonValue* value) {
    SkipBlanks();
    if (!ParseValue(value, 0)) return false;
    SkipBlanks();
    // One document is one value: `{} {}` fails here at byte 3.
    if (at_ != text_.size()) return Fail("text after the end of the value");
    return true;
  }

  Text problem() const { return problem_; }

 private:
  bool Fail(const char* what) {
    // Only the first problem is kept. An empty `what` means that the text ended too soon, and so
    // does a cursor at the end, whatever the caller had expected there.
    if (problem_.empty()) {
      problem_ = at_ >= text_.size() || *what == 0
                     ? Ascii("unexpected end of the text")
                                     : Ascii(std::string(what) + " at byte " + std::to_string(at_));
    }
    return false;
  }

  void SkipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
      ++at_;
  }

  bool Take(char expected) {
    if (at_ < text_.size() && text_[at_] == expected) {
      ++at_;
      return true;
    }
    return false;
  }

  bool TakeWord(std::string_view word) {
    // substr stops at the end of the text, so a cut-off `tru` is compared as it is and fails
    // without reading beyond the end.
    if (text_.substr(at_, word.size()) != word) return Fail("unknown word");
    at_ += word.size();
    return true;
  }

  // `value` must be freshly made, since the parsers add to its string, items and members. The
  // outermost value has depth 0, so one at depth 256 is still read and one at 257 refused.
  bool ParseValue(JsonValue* value, int depth) {
    if (depth > kMaxDepth) return Fail("nesting too deep");
    if (at_ >= text_.size()) return Fail("");
    switch (text_[at_]) {
      case '{': return ParseObject(value, depth);
      case '[': return ParseArray(value, depth);
      case '"':
        value->kind = JsonValue::Kind::String;
        return ParseString(&value->string);
      case 't':
        value->kind = JsonValue::Kind::Boolean;
        value->boolean = true;
        return TakeWord("true");
      case 'f':
        value->kind = JsonValue::Kind::Boolean;
        value->boolean = false;
        return TakeWord("false");
      case 'n':
        value->kind = JsonValue::Kind::Null;
        return TakeWord("null");
      // Anything else is tried as a number, so a stray character such as the `]` in `[1,]` is
      // reported as a missing value.
      default: return ParseNumber(value);
    }
  }

  bool ParseObject(JsonValue* value, int depth) {
    ++at_;
    value->kind = JsonValue::Kind::Object;
    SkipBlanks();
    if (Take('}')) return true;
    for (;;) {
      SkipBlanks();
      // Checked again after each comma, so `{"a":1,}` is refused.
      if (at_ >= text_.size() || text_[at_] != '"') return Fail("a member name was expected");
      Text key;
      if (!ParseString(&key)) return false;
      SkipBlanks();
      if (!Take(':')) return Fail("':' was expected");
      SkipBlanks();
      JsonValue member;
      if (!ParseValue(&member, depth + 1)) return false;
      value->members.push_back(JsonMember{std::move(key), std::move(member)});
      SkipBlanks();
      if (Take('}')) return true;
      if (!Take(',')) return Fail("',' or '}' was expected");
    }
  }

  bool ParseArray(JsonValue* value, int depth) {
    ++at_;
    value->kind = JsonValue::Kind::Array;
    SkipBlanks();
    if (Take(']')) return true;
    for (;;) {
      SkipBlanks();
      JsonValue item;
      if (!ParseValue(&item, depth + 1)) return false;
      value->items.push_back(std::move(item));
      SkipBlanks();
      if (Take(']')) return true;
      if (!Take(',')) return Fail("',' or ']' was expected");
    }
  }

  bool ParseNumber(JsonValue* value) {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [this] {
      const size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (!digits()) return Fail("a value was expected");
    if (Take('.') && !digits()) return Fail("a digit was expected");
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return Fail("a digit was expected");
    }
    value->kind = JsonValue::Kind::Number;
    // from_chars takes a point as the decimal separator whatever the locale. The steps above have
    // already fixed the range, and they refuse forms that it would accept, such as `inf`.
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_,
                                              value->number);
    (void)end;
    if (error == std::errc::invalid_argument) return Fail("a number was expected");
    return true;
  }

  bool ParseHex4(uint32_t* unit) {
    if (text_.size() - at_ < 4) return Fail("");
    // Four bits per digit: `20AC` builds 0x2, 0x20, 0x20A, 0x20AC.
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_ + i];
      result <<= 4;
      if (c >= '0' && c <= '9') result |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') result |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') result |= static_cast<uint32_t>(c - 'A' + 10);
      else return Fail("a hexadecimal digit was expected");
    }
    at_ += 4;
    *unit = result;
    return true;
  }

  bool ParseEscape(Text* out) {
    if (at_ >= text_.size()) return Fail("");
    const char c = text_[at_++];
    switch (c) {
      case '"': *out += u'"'; return true;
      case '\\': *out += u'\\'; return true;
      case '/': *out += u'/'; return true;
      case 'b': *out += u'\b'; return true;
      case 'f': *out += u'\f'; return true;
      case 'n': *out += u'\n'; return true;
      case 'r': *out += u'\r'; return true;
      case 't': *out += u'\t'; return true;
      case 'u': {
        uint32_t unit = 0;
        if (!ParseHex4(&unit)) return false;
        *out += static_cast<char16_t>(unit);  // a pair arrives as two escapes, a lone half as one
        return true;
      }
      // Steps back so that the message names the byte of the unknown letter.
      default: --at_; return Fail("unknown escape");
    }
  }

  // One UTF-8 sequence at `at_`, appended as UTF-16; overlong forms and encoded surrogates are
  // refused, as they are not UTF-8.
  bool ParseUtf8(Text* out) {
    const auto byte = [this](size_t i) { return static_cast<uint8_t>(text_[i]); };
    const uint8_t lead = byte(at_);
    int extra = 0;
    uint32_t codePoint = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
      *out += static_cast<char16_t>(lead);
      ++at_;
      return true;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, codePoint = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, codePoint = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, codePoint = lead & 0x07, least = 0x10000;
    } else {
      return Fail("invalid UTF-8");
    }
    if (text_.size() - at_ <= static_cast<size_t>(extra)) return Fail("invalid UTF-8");
    for (int i = 1; i <= extra; ++i) {
      const uint8_t next = byte(at_ + i);
      if ((next & 0xC0) != 0x80) return Fail("invalid UTF-8");
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // `least` is the smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is
    // refused, while E2 82 AC gives 0x20AC, above 0x800, and passes.
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
      return Fail("invalid UTF-8");
    at_ += static_cast<size_t>(extra) + 1;
    return AppendCodePoint(codePoint, *out);
  }

  bool ParseString(Text* out) {
    ++at_;  // the opening quote
    for (;;) {
      if (at_ >= text_.size()) return Fail("");
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        ++at_;
        // Consumes the escaped character too, so an escaped quote is not seen as the end of the
        // string.
        if (!ParseEscape(out)) return false;
      } else if (static_cast<uint8_t>(c) < 0x20) {
        return Fail("a control character in a string");
      } else if (!ParseUtf8(out)) {
        return false;
      }
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  Text problem_;
};

}  // namespace

bool ParseJson(std::string_view utf8, JsonValue* value, Text* problem) {
  Parser parser(utf8);
  JsonValue parsed;
  if (!parser.ParseDocument(&parsed)) {
    *problem = parser.problem();
    return false;
  }
  *value = std::move(parsed);
  return true;
}

}  // namespace wisp::console
