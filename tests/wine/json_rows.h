// Reads the entries of wispc list --json back: each entry object is one line of flat keys with
// string, number or boolean values. Enough of JSON for what the program prints, for tests.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace wisp::wine {

using JsonRow = std::map<std::string, std::string>;  // key -> value (strings unescaped)

// The escapes the program writes: \" \\ \/ \b \f \n \r \t and \uXXXX (as UTF-8; a lone
// surrogate is kept as its three bytes so that a test can still see it).
inline bool ReadJsonString(std::string_view text, size_t& at, std::string* out) {
  if (at >= text.size() || text[at] != '"') return false;
  ++at;
  out->clear();
  while (at < text.size() && text[at] != '"') {
    char c = text[at++];
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (at >= text.size()) return false;
    c = text[at++];
    switch (c) {
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'u': {
        if (at + 4 > text.size()) return false;
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
          const char h = text[at++];
          const int digit = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
          if (digit < 0) return false;
          code = code * 16 + static_cast<unsigned>(digit);
        }
        if (code < 0x80) {
          *out += static_cast<char>(code);
        } else if (code < 0x800) {
          *out += static_cast<char>(0xC0 | (code >> 6));
          *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          *out += static_cast<char>(0xE0 | (code >> 12));
          *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          *out += static_cast<char>(0x80 | (code & 0x3F));
        }
        break;
      }
      default: *out += c; break;  // \" \\ \/
    }
  }
  if (at >= text.size()) return false;
  ++at;
  return true;
}

// The entry objects of the output, in order; an object that does not parse ends the list.
inline std::vector<JsonRow> ParseJsonEntries(std::string_view text) {
  std::vector<JsonRow> rows;
  size_t at = text.find("\"entries\": [");
  if (at == std::string_view::npos) return rows;
  at = text.find('[', at) + 1;
  for (;;) {
    at = text.find_first_not_of(" \r\n,", at);
    if (at == std::string_view::npos || text[at] != '{') return rows;
    ++at;
    JsonRow row;
    for (;;) {
      at = text.find_first_not_of(" ,", at);
      if (at == std::string_view::npos) return rows;
      if (text[at] == '}') {
        ++at;
        break;
      }
      std::string key;
      if (!ReadJsonString(text, at, &key)) return rows;
      if (text.substr(at, 2) != ": ") return rows;
      at += 2;
      std::string value;
      if (at < text.size() && text[at] == '"') {
        if (!ReadJsonString(text, at, &value)) return rows;
      } else {
        const size_t end = text.find_first_of(",}", at);
        if (end == std::string_view::npos) return rows;
        value = std::string(text.substr(at, end - at));
        at = end;
      }
      row[key] = value;
    }
    rows.push_back(std::move(row));
  }
}

// The first row whose `key` is `value`, or null.
inline const JsonRow* FindJsonRow(const std::vector<JsonRow>& rows, const std::string& key,
                                  const std::string& value) {
  for (const JsonRow& row : rows) {
    const auto it = row.find(key);
    if (it != row.end() && it->second == value) return &row;
  }
  return nullptr;
}

}  // namespace wisp::wine
