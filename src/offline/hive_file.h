// A registry hive file ("regf") held in memory and read in place. The image comes from a file
// of another installation and is treated as hostile: every offset, length and count is checked
// against the image before it is followed, lists are walked without recursion and within
// bounds, and anything malformed reads as absent. Immutable once parsed, so any number of
// threads may read one at the same time. Never writes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"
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
  // Checks the base block ("regf", major version 1, a primary file, a whole number of hive
  // bins), the hive bin headers and that the root cell is a key node. A damaged bin is stepped
  // over to the next sound one, and a file cut short keeps the bins it holds: what could not
  // be read is unreadBinBytes(). Null when the base block is no hive's, no bin is sound, or
  // the root is no key node of the sound bins.
  //
  // Each bin's cells are then followed from size to size, and only a cell that begins where
  // the one before it ends is a cell: a "cell" made up inside another one's data is none. And
  // every key reachable from the root is walked once, so that no cell serves two records: a
  // whole hive never has two keys share a list, a list name one key or value twice, two
  // values share their data, or a key two subkeys of one name, but a hostile one can make a
  // small file describe gigabytes that way (a thousand values pointing at one data cell of
  // 1 MB). Of the records that share a cell (or a name) the first in the walk keeps it; the
  // others are left out as damaged (sharedRecords), so that reading every value of the hive
  // never gives more data than the file holds.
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
  // Bytes of hive bins that the base block declares and that could not be read: damaged bins,
  // and the part of the bins beyond the end of the file. 0 for a whole hive.
  uint32_t unreadBinBytes() const { return unreadBinBytes_; }
  // Records left out because a record before them in the walk uses the same cell (a key named
  // twice, a list shared by two keys, a value record listed twice, data shared by two values)
  // or, for a subkey, the same name as a sibling before it.
  // Each is one of the damaged records that SubKeys and Values count.
  size_t sharedRecords() const { return rejected_.size(); }
  // The damaged records that SubKeys and Values leave out of every key reachable from the
  // root, each key counted once (HiveListCheck::damaged over the whole tree), found by the
  // walk that Parse makes.
  size_t damagedRecords() const { return damagedRecords_; }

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
  // to the key itself), and so are leaves an "ri" index names twice or that are "ri" indexes,
  // and records that share a cell with an earlier one.
  std::vector<HiveCell> SubKeys(HiveCell key, HiveListCheck* check = nullptr) const;
  // The values of `key` in the order of its value list. Records that are not well-formed value
  // records, whose data (each segment of it included) do not lie inside the hive, or that
  // share a cell with an earlier record are left out.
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

  // What one record of a list may be left out for, in `rejected_`.
  enum class Rejected : uint64_t { SubkeyEntry = 0, ValueEntry = 1, SubkeyList = 2, ValueList = 3 };
  static uint64_t RejectedKey(HiveCell key, Rejected kind, size_t position = 0) {
    return static_cast<uint64_t>(key) << 32 | static_cast<uint64_t>(position) << 2 |
           static_cast<uint64_t>(kind);
  }
  bool IsRejected(HiveCell key, Rejected kind, size_t position = 0) const {
    return !rejected_.empty() && rejected_.count(RejectedKey(key, kind, position)) != 0;
  }

  explicit HiveFile(HiveImage image) : image_(std::move(image)) {}

  // Reads the bins up to the first damaged one and marks where their cells begin; false when
  // no bin is sound.
  [[nodiscard]] bool ReadBins(uint32_t binsBytes);
  // The walk that decides, for every cell that records share, which record keeps it.
  void ClaimCells();
  // Of the subkeys of `key` at the positions `kept`, leaves out (and drops from `kept`) each
  // whose name, case ignored, an earlier one already has: a look-up by name finds the first,
  // so each later one would read the first again.
  void LeaveOutRepeatedNames(HiveCell key, const std::vector<HiveCell>& subkeys,
                             std::vector<size_t>& kept);

  [[nodiscard]] bool Cell(HiveCell cell, Span* payload) const;
  [[nodiscard]] bool KeyNode(HiveCell cell, Span* node) const;
  [[nodiscard]] bool ValueRecord(HiveCell cell, Span* record) const;
  // The lists as stored, before records that share a cell are left out. `listCells`, when
  // given, receives the cells of the list itself (an "ri" index and each of its leaves).
  std::vector<HiveCell> StoredSubKeys(HiveCell key, HiveListCheck& met,
                                      std::vector<HiveCell>* listCells) const;
  std::vector<HiveCell> StoredValues(HiveCell key, HiveListCheck& met, HiveCell* listCell) const;
  // With `data`: reads a value's data. Without: checks that every part of it lies inside the
  // hive, and gives in `cells` (when not null) the cells that hold it. False when any part is
  // missing or too short.
  [[nodiscard]] bool ReadData(const Span& record, std::vector<uint8_t>* data,
                              std::vector<HiveCell>* cells = nullptr) const;

  HiveImage image_;
  const uint8_t* binsData_ = nullptr;  // the first hive bin in `image_`, which never moves
  std::vector<Bin> bins_;  // in file order, contiguous
  std::vector<uint32_t> binOfPage_;  // for each 4 KB page of the bins, its bin in `bins_`
                                     // (kNoBin in a damaged one)
  std::vector<uint64_t> cellStarts_;  // a bit per 8 bytes of the bins: a cell begins there
  // Records left out because an earlier record keeps a cell they share (RejectedKey).
  std::unordered_set<uint64_t> rejected_;
  HiveCell root_ = 0;
  bool dirty_ = false;
  uint32_t minorVersion_ = 0;
  uint32_t unreadBinBytes_ = 0;
  size_t damagedRecords_ = 0;
  size_t maxListEntries_ = 0;  // no key can have more subkeys or values than fit the hive
};

}  // namespace wisp::offline
