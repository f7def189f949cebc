// Decides from a task file's bytes alone whether it carries a document type declaration, so
// that such a file is never handed to an XML parser that may not enforce ProhibitDTD.
#pragma once

#include <cstdint>
#include <vector>

namespace wisp {

// True when a <!DOCTYPE appears before the root element under any of the encodings a parser
// could read the bytes in: UTF-8 or another ASCII-based single-byte encoding, UTF-16 little
// or big endian, UTF-32 little or big endian, each with or without its byte-order mark. Also
// true when the XML declaration names an encoding outside those, in which the declaration
// could be hidden. Comments, processing instructions, the XML declaration and white space are
// passed over; anything else before the root is skipped character by character.
bool HasDocumentTypeDeclaration(const std::vector<uint8_t>& bytes);

}  // namespace wisp
