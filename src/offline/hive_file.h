// A registry hive file ("regf") held in memory and read in place. The image comes from a file
// of another installation and is treated as hostile: every offset, length and count is checked
// against the image before it is followed, lists are walked without recursion and within
// bounds, and anything malformed reads as absent. Immutable once parsed, so any number of
// threads may read one at the same time. Never writes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "util/text.h"

namespace wisp::offline {

// A cell: its offset from the start of the first hive bin (file offset 4096).
using HiveCell = uint32_t;

struct HiveValueInfo {
  Text name;  // empty for the unnamed value
  uint32_t type = 0;
  uint32_t dataBytes = 0;
};

// What reading one list of a key met: the entries looked at, and the records left out as
// damaged (an entry that is no key node of the key or no well-formed value record, a value
// whose data do not lie in the hive, a list that is missing, of no known kind or cut short).
struct HiveListCheck {
  size_t entries = 0;
  size_t damaged = 0;
};

// The bytes of a hive file: a read-only view of the file itself (pages the system reads in as
// they are touched and may drop again, so a large hive costs little private memory), or a copy
// in memory.
class HiveImage {
 public:
  explicit HiveImage(std::vector<uint8_t> copy) : copy_(std::move(copy)) {}
  explicit HiveImage(std::unique_ptr<platform::FileView> view) : view_(std::move(view)) {}

  const uint8_t* data() const { return view_ ? view_->data() : copy_.data(); }
  size_t size() const { return view_ ? view_->size() : copy_.size(); }

 private:
  std::vector<uint8_t> copy_;
  std::unique_ptr<platform::FileView> view_;
};

class HiveFile {
 public:
  // Checks the base block ("regf", major version 1, a primary file, hive bins inside the image),
  // every hive bin header, and that the root cell is a key node. Null when any check fails.
  static std::unique_ptr<HiveFile> Parse(HiveImage image);
  static std::unique_ptr<HiveFile> Parse(std::vector<uint8_t> image) {
    return Parse(HiveImage(std::move(image)));
  }

  HiveCell root() const { return root_; }
  // The bytes of the image.
  size_t size() const { return image_.size(); }
  // The primary and secondary sequence numbers differ: changes were written only to the logs.
  bool dirty() const { return dirty_; }
  uint32_t minorVersion() const { return minorVersion_; }

  // The name of a key node; false when `key` is not a well-formed key node.
  [[nodiscard]] bool KeyName(HiveCell key, Text* name) const;
  // The FILETIME a key node records as its last write; false when `key` is no key node.
  [[nodiscard]] bool KeyLastWriteTime(HiveCell key, uint64_t* fileTime) const;
  // Characters in a key node's name, read without decoding it; 0 when `key` is no key node.
  size_t KeyNameLength(HiveCell key) const;
  // KeyName for a name of `length` characters only: false for any other length.
  [[nodiscard]] bool KeyNameOfLength(HiveCell key, size_t length, Text* name) const;
  // The subkeys of `key` in the order of its subkey list, an "ri" index flattened. Entries that
  // are not key nodes naming `key` as their parent are left out (so a list can never lead back
  // to the key itself), and so are leaves an "ri" index names twice or that are "ri" indexes.
  std::vector<HiveCell> SubKeys(HiveCell key, HiveListCheck* check = nullptr) const;
  // The values of `key` in the order of its value list. Records that are not well-formed value
  // records, or whose data cell (or segment list) does not lie inside the hive, are left out;
  // the segments themselves are checked when the data is read.
  std::vector<HiveCell> Values(HiveCell key, HiveListCheck* check = nullptr) const;
  // Name, type and data size of a value returned by Values.
  [[nodiscard]] bool ValueInfo(HiveCell value, HiveValueInfo* info) const;
  // Characters in a value's name, read without decoding it.
  size_t ValueNameLength(HiveCell value) const;
  // The data of a value returned by Values, assembled from its segments when it has several.
  // False when a segment is missing or too short; the data is never larger than the file.
  [[nodiscard]] bool ValueData(HiveCell value, std::vector<uint8_t>* data) const;

 private:
  struct Bin {
    uint32_t start;  // offsets from the first hive bin
    uint32_t end;
  };
  struct Span {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
  };

  explicit HiveFile(HiveImage image) : image_(std::move(image)) {}

  [[nodiscard]] bool Cell(HiveCell cell, Span* payload) const;
  [[nodiscard]] bool KeyNode(HiveCell cell, Span* node) const;
  [[nodiscard]] bool ValueRecord(HiveCell cell, Span* record) const;
  // With `data`: reads a value's data, false when any part is missing. Without: checks in
  // constant time that its data cell, or its segment list, lies inside the hive.
  [[nodiscard]] bool ReadData(const Span& record, std::vector<uint8_t>* data) const;

  HiveImage image_;
  std::vector<Bin> bins_;  // in file order, contiguous
  std::vector<uint32_t> binOfPage_;  // for each 4 KB page of the bins, its bin in `bins_`
  HiveCell root_ = 0;
  bool dirty_ = false;
  uint32_t minorVersion_ = 0;
  size_t maxListEntries_ = 0;  // no key can have more subkeys or values than fit the hive
};

}  // namespace wisp::offline
