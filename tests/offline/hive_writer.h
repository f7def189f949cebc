// Writes registry hive files ("regf") for tests: a tree of keys and values becomes the bytes
// of a hive image that the offline reader, Windows and independent tools can load.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace wisp::test {

struct HiveValue {
  Text name;  // empty: the key's unnamed value
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct HiveKey {
  Text name;  // an empty root name is written as "ROOT"
  std::vector<HiveValue> values;    // written in this order
  std::vector<HiveKey> subkeys;

  // Finds or creates the subkey path "A\\B\\C" (names compared ignoring case).
  HiveKey& Key(TextView path);
  // A REG_SZ (or `type`) value holding `text` and its NUL; replaces a value of that name.
  HiveKey& SetString(TextView name, TextView text, uint32_t type = 1);
  HiveKey& SetDword(TextView name, uint32_t value);
  // Any value; replaces a value of that name.
  HiveKey& SetValue(TextView name, uint32_t type, std::vector<uint8_t> data);
};

// The kinds of subkey list a key node can point at.
enum class HiveListKind : uint8_t {
  Li,  // plain offsets
  Lf,  // offsets with the first four characters of each name
  Lh,  // offsets with a hash of each name
  Ri,  // an index of leaf lists (of `riLeafKind`)
};

struct HiveWriteOptions {
  // Sequence numbers differ, as in a hive whose last changes are only in its logs.
  bool dirty = false;
  HiveListKind subkeyList = HiveListKind::Lh;
  HiveListKind riLeafKind = HiveListKind::Lh;  // Li, Lf or Lh
  uint32_t riLeafSize = 2;                      // subkeys per leaf below an ri list
  // Names of only Latin-1 characters are stored in one byte per character; false stores every
  // name as UTF-16.
  bool compressedNames = true;
  // Subkey lists sorted by upper-cased name, as Windows keeps them; false keeps the given order.
  bool sortSubkeys = true;
  // 5: data over 16344 bytes goes into "db" segment lists; 3: it stays in one cell.
  uint32_t minorVersion = 5;
  // Data of at most four bytes is kept inside the value record, as Windows does.
  bool inlineSmallData = true;
};

std::vector<uint8_t> WriteHive(const HiveKey& root, const HiveWriteOptions& options = {});

// Layout facts the corruption tests patch against.
inline constexpr uint32_t kHiveBinsStart = 4096;     // file offset of the first hive bin
inline constexpr uint32_t kBigDataSegmentBytes = 16344;

// Little-endian field access in a written image.
uint32_t ReadLe32(const std::vector<uint8_t>& bytes, size_t offset);
void WriteLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
// Recomputes the base block's checksum after a test changed the base block.
void FixHiveChecksum(std::vector<uint8_t>& bytes);

// Offsets of key node fields from the start of the node's cell (its size field included).
inline constexpr uint32_t kKeyCellSubkeyCount = 0x18;
inline constexpr uint32_t kKeyCellSubkeyList = 0x20;
inline constexpr uint32_t kKeyCellValueCount = 0x28;
inline constexpr uint32_t kKeyCellValueList = 0x2C;

// The file offset of the cell of the first key node named `name` (as written, one byte per
// character), or 0 when there is none: for tests that damage one key of a written hive.
size_t FindKeyCell(const std::vector<uint8_t>& image, std::string_view name);

}  // namespace wisp::test
