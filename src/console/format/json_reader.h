// A reader of JSON text (RFC 8259) in UTF-8, for the snapshots that `wispc compare` takes back.
// Strings keep every code unit: a \u escape of a lone surrogate, which `wispc list --json`
// writes for names that hold one, comes back as that code unit.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "util/text.h"

namespace wisp::console {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  Text string;
  std::vector<JsonValue> items;                       // an array's
  // An object's, in the order written. A member of its own type and not a std::pair, which
  // may not hold the type it is part of (clang's library refuses it).
  std::vector<JsonMember> members;

  // The first member of that name, or null; also null when this is not an object.
  const JsonValue* Member(TextView name) const;
};

struct JsonMember {
  Text name;
  JsonValue value;
};

// Parses the whole of `utf8` (a byte-order mark before it is allowed) as one value. On failure
// returns false with `*problem` set ("unexpected end of the text", "invalid UTF-8 at byte 12")
// and `*value` untouched. Nesting deeper than 256 levels is refused rather than followed.
[[nodiscard]] bool ParseJson(std::string_view utf8, JsonValue* value, Text* problem);

}  // namespace wisp::console
