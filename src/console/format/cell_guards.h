// Guards on single printed values, so that what the listing prints cannot be turned against
// the person or the tool that reads it. Each works on one cell or one field at a time, whatever
// builds the rows around it.
#pragma once

#include "util/text.h"

namespace wisp::console {

// A spreadsheet takes a cell that begins with '=', '+', '-' or '@' (or with a tab or a carriage
// return before one of them) as a formula and may run what it names. Such a cell gets a leading
// apostrophe, which the spreadsheet reads as "this is text" and does not show; any other cell
// is returned as it is.
Text GuardCsvFormula(TextView cell);

// Characters that change the order or the lines in which the rest of a text is shown without
// showing themselves: the bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069), the direction marks (U+200E, U+200F, U+061C) and the line and paragraph
// separators (U+2028, U+2029). A name can use them to look like another.
bool IsDisguisingCharacter(char16_t c);

// `value` on one line for the readable forms: each control character (U+0000 to U+001F,
// U+007F, U+0080 to U+009F) becomes a blank, and each disguising character is written out as
// "<U+XXXX>" with four upper-case hexadecimal digits.
Text ReadableOneLine(TextView value);

}  // namespace wisp::console
