#include "startup/task_file_guard.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/text.h"

namespace wisp {

namespace {

// How the bytes are cut into characters. Markup characters are ASCII in every encoding that
// matters here, so no multi-byte decoding is needed: a byte or unit above 0x7F never matches.
enum class Width : uint8_t { One, TwoLittle, TwoBig, FourLittle, FourBig };

class Units {
 public:
  Units(const std::vector<uint8_t>& bytes, Width width) : bytes_(bytes), width_(width) {
    size_ = (bytes.size() - Start()) / Size();
  }

  size_t size() const { return size_; }

  uint32_t operator[](size_t index) const {
    const uint8_t* b = bytes_.data() + Start() + index * Size();
    switch (width_) {
      case Width::One: return b[0];
      case Width::TwoLittle: return b[0] | (b[1] << 8);
      case Width::TwoBig: return (b[0] << 8) | b[1];
      case Width::FourLittle:
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
      case Width::FourBig:
        return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    }
    return 0;
  }

 private:
  size_t Size() const {
    switch (width_) {
      case Width::One: return 1;
      case Width::TwoLittle:
      case Width::TwoBig: return 2;
      default: return 4;
    }
  }
  bool Begins(std::initializer_list<uint8_t> mark) const {
    if (bytes_.size() < mark.size()) return false;
    size_t i = 0;
    for (uint8_t m : mark)
      if (bytes_[i++] != m) return false;
    return true;
  }
  // The byte-order mark of the encoding, when the bytes begin with it.
  size_t Start() const {
    switch (width_) {
      case Width::One: return Begins({0xEF, 0xBB, 0xBF}) ? 3 : 0;
      case Width::TwoLittle:
        return Begins({0xFF, 0xFE}) && !Begins({0xFF, 0xFE, 0, 0}) ? 2 : 0;
      case Width::TwoBig: return Begins({0xFE, 0xFF}) ? 2 : 0;
      case Width::FourLittle: return Begins({0xFF, 0xFE, 0, 0}) ? 4 : 0;
      case Width::FourBig: return Begins({0, 0, 0xFE, 0xFF}) ? 4 : 0;
    }
    return 0;
  }

  const std::vector<uint8_t>& bytes_;
  Width width_;
  size_t size_ = 0;
};

bool Matches(const Units& units, size_t at, std::string_view literal, bool ignoreCase) {
  if (at + literal.size() > units.size()) return false;
  for (size_t i = 0; i < literal.size(); ++i) {
    const uint32_t c = units[at + i];
    const auto wanted = static_cast<uint32_t>(static_cast<unsigned char>(literal[i]));
    if (ignoreCase ? LowerAscii(c) != LowerAscii(wanted) : c != wanted) return false;
  }
  return true;
}

// Position just after the next `terminator` at or after `from`, or none.
size_t After(const Units& units, size_t from, std::string_view terminator) {
  for (size_t i = from; i + terminator.size() <= units.size(); ++i)
    if (Matches(units, i, terminator, false)) return i + terminator.size();
  return std::string_view::npos;
}

bool IsSpace(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStart(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

// Encodings whose markup characters are read by one of the widths above.
bool IsKnownEncoding(const std::string& name) {
  static constexpr std::string_view kNames[] = {
      "utf-8", "utf8", "utf-16", "utf-16le", "utf-16be", "ucs-2", "unicode",
      "iso-10646-ucs-2", "utf-32", "utf-32le", "utf-32be", "ucs-4", "iso-10646-ucs-4",
      "us-ascii", "ascii", "latin1", "iso-latin-1"};
  for (std::string_view known : kNames)
    if (name == known) return true;
  // The ISO and Windows single-byte code pages keep ASCII as it is.
  return name.starts_with("iso-8859-") || name.starts_with("windows-125") ||
         name.starts_with("cp125");
}

// The declaration from `start` (at "<?xml") to `end` (after "?>"): false when it names an
// encoding outside the known ones.
bool DeclaresKnownEncoding(const Units& units, size_t start, size_t end) {
  for (size_t i = start; i + 8 <= end; ++i) {
    if (!Matches(units, i, "encoding", false)) continue;
    size_t at = i + 8;
    while (at < end && IsSpace(units[at])) ++at;
    if (at >= end || units[at] != '=') return true;
    ++at;
    while (at < end && IsSpace(units[at])) ++at;
    if (at >= end || (units[at] != '"' && units[at] != '\'')) return false;
    const uint32_t quote = units[at++];
    std::string name;
    for (; at < end && units[at] != quote; ++at) {
      if (units[at] > 0x7F || name.size() > 64) return false;
      name += static_cast<char>(LowerAscii(units[at]));
    }
    return IsKnownEncoding(name);
  }
  return true;
}

bool HasDeclarationIn(const Units& units) {
  for (size_t i = 0; i < units.size();) {
    if (units[i] != '<') {
      ++i;
      continue;
    }
    if (Matches(units, i, "<!--", false)) {
      i = After(units, i + 4, "-->");
      if (i == std::string_view::npos) return false;
    } else if (Matches(units, i, "<?", false)) {
      const size_t end = After(units, i + 2, "?>");
      if (end == std::string_view::npos) return false;
      if (Matches(units, i, "<?xml", true) && i + 5 < units.size() && IsSpace(units[i + 5]) &&
          !DeclaresKnownEncoding(units, i, end))
        return true;
      i = end;
    } else if (Matches(units, i, "<!doctype", true)) {
      return true;
    } else if (i + 1 < units.size() && IsNameStart(units[i + 1])) {
      return false;  // the root element
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

bool HasDocumentTypeDeclaration(const std::vector<uint8_t>& bytes) {
  for (Width width :
       {Width::One, Width::TwoLittle, Width::TwoBig, Width::FourLittle, Width::FourBig}) {
    if (HasDeclarationIn(Units(bytes, width))) return true;
  }
  return false;
}

}  // namespace wisp
