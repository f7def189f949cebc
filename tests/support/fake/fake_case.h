// The fake's case mapping: the subset of the system's invariant case table that it models
// (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic, full-width Latin). Every part of the
// fake compares names and paths through it, as the system compares them.
#pragma once

#include <string>
#include <string_view>

namespace wisp::platform::fake {

char16_t ToUpperChar(char16_t c);
char16_t ToLowerChar(char16_t c);

// Names and paths are keyed by their upper-cased form.
std::u16string UpperCase(std::u16string_view text);

}  // namespace wisp::platform::fake
