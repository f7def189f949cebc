#include "offline/hive_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/system_text.h"

namespace wisp::offline {

namespace {

constexpr uint32_t kBaseBlockBytes = 4096;  // the hive bins follow the base block
constexpr uint32_t kBinAlignment = 4096;
constexpr uint32_t kBinHeaderBytes = 32;
constexpr uint32_t kNoCell = 0xFFFFFFFF;
constexpr uint32_t kNoBin = 0xFFFFFFFF;  // a page of no sound bin

// Key node fields, as offsets into the cell's payload (after its size).
constexpr uint32_t kKeyFlags = 0x02;
constexpr uint32_t kKeyLastWriteTime = 0x04;
constexpr uint32_t kKeyParent = 0x10;
constexpr uint32_t kKeySubkeyCount = 0x14;
constexpr uint32_t kKeySubkeyList = 0x1C;
constexpr uint32_t kKeyValueCount = 0x24;
constexpr uint32_t kKeyValueList = 0x28;
constexpr uint32_t kKeyNameBytes = 0x48;
constexpr uint32_t kKeyName = 0x4C;
constexpr uint16_t kKeyCompressedName = 0x0020;

// Value record fields.
constexpr uint32_t kValueNameBytes = 0x02;
constexpr uint32_t kValueDataSize = 0x04;
constexpr uint32_t kValueDataCell = 0x08;
constexpr uint32_t kValueType = 0x0C;
constexpr uint32_t kValueFlags = 0x10;
constexpr uint32_t kValueName = 0x14;
constexpr uint16_t kValueCompressedName = 0x0001;

constexpr uint32_t kInlineData = 0x80000000;  // data size flag: the data sits in the data field
constexpr uint32_t kSegmentBytes = 16344;     // data per segment of a "db" record
constexpr uint32_t kSmallestKeyCell = 0x50;
constexpr uint32_t kSmallestValueCell = 0x18;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool HasSignature(const uint8_t* p, const char* signature) {
  return p[0] == static_cast<uint8_t>(signature[0]) && p[1] == static_cast<uint8_t>(signature[1]);
}

// A name stored as Latin-1 (one byte per character) or as UTF-16LE.
Text DecodeName(const uint8_t* bytes, size_t count, bool compressed) {
  Text name;
  if (compressed) {
    name.resize(count);
    for (size_t i = 0; i < count; ++i) name[i] = bytes[i];
  } else {
    name.resize(count / 2);
    for (size_t i = 0; i < name.size(); ++i) name[i] = Le16(bytes + 2 * i);
  }
  return name;
}

}  // namespace

std::unique_ptr<HiveFile> HiveFile::Parse(HiveImage image) {
  if (image.size() < kBaseBlockBytes) return nullptr;
  const uint8_t* base = image.data();
  if (std::memcmp(base, "regf", 4) != 0) return nullptr;
  if (Le32(base + 0x14) != 1) return nullptr;  // major version
  if (Le32(base + 0x1C) != 0) return nullptr;  // a transaction log, not a primary file
  const uint32_t binsBytes = Le32(base + 0x28);
  if (binsBytes == 0 || binsBytes % kBinAlignment != 0) return nullptr;  // sizes no hive has

  const bool dirty = Le32(base + 0x04) != Le32(base + 0x08);
  const uint32_t minorVersion = Le32(base + 0x18);
  const HiveCell root = Le32(base + 0x24);
  std::unique_ptr<HiveFile> hive(new HiveFile(std::move(image)));
  hive->dirty_ = dirty;
  hive->minorVersion_ = minorVersion;
  hive->root_ = root;
  if (!hive->ReadBins(binsBytes)) return nullptr;
  Span rootNode;
  if (!hive->KeyNode(hive->root_, &rootNode)) return nullptr;
  hive->ClaimCells();
  return hive;
}

bool HiveFile::ReadBins(uint32_t binsBytes) {
  // A file cut short keeps the whole bins it still holds.
  const size_t inFile = (image_.size() - kBaseBlockBytes) / kBinAlignment * kBinAlignment;
  const uint32_t present = static_cast<uint32_t>(std::min<size_t>(binsBytes, inFile));
  const uint8_t* bins = image_.data() + kBaseBlockBytes;
  binsData_ = bins;
  // A damaged bin is stepped over page by page, to the next page that begins a sound bin
  // (its header names its own offset): the pages between belong to no bin.
  binOfPage_.assign(present / kBinAlignment, kNoBin);
  uint32_t read = 0;
  uint32_t at = 0;
  while (at < present) {
    const uint8_t* header = bins + at;
    const uint32_t size = Le32(header + 8);
    if (std::memcmp(header, "hbin", 4) != 0 || Le32(header + 4) != at || size == 0 ||
        size % kBinAlignment != 0 || size > present - at) {
      at += kBinAlignment;
      continue;
    }
    bins_.push_back(Bin{at, at + size});
    std::fill_n(binOfPage_.begin() + at / kBinAlignment, size / kBinAlignment,
                static_cast<uint32_t>(bins_.size() - 1));
    at += size;
    read += size;
  }
  if (bins_.empty()) return false;
  unreadBinBytes_ = binsBytes - read;
  maxListEntries_ = read / kSmallestValueCell;

  // Cells follow one another from the bin header to the bin's end, allocated (a negative size)
  // or free; a size that cannot be leaves the rest of its bin without cells.
  cellStarts_.assign((present / 8 + 63) / 64, 0);
  for (const Bin& bin : bins_) {
    uint32_t cell = bin.start + kBinHeaderBytes;
    while (bin.end - cell >= 8) {
      const auto size = static_cast<int32_t>(Le32(bins + cell));
      if (size == INT32_MIN) break;
      const uint32_t length = static_cast<uint32_t>(size < 0 ? -size : size);
      if (length < 8 || length % 8 != 0 || length > bin.end - cell) break;
      cellStarts_[cell / 8 / 64] |= uint64_t{1} << (cell / 8 % 64);
      cell += length;
    }
  }
  return true;
}

void HiveFile::ClaimCells() {
  // A bit per 8 bytes of the bins, as `cellStarts_`: a record has taken the cell there.
  std::vector<uint64_t> claimed(cellStarts_.size(), 0);
  auto claim = [&claimed](HiveCell cell) {
    uint64_t& word = claimed[cell / 8 / 64];
    const uint64_t bit = uint64_t{1} << (cell / 8 % 64);
    if ((word & bit) != 0) return false;
    word |= bit;
    return true;
  };
  auto claimAll = [&claim](const std::vector<HiveCell>& cells) {
    bool all = true;
    for (const HiveCell cell : cells) all = claim(cell) && all;
    return all;
  };

  std::vector<HiveCell> pending{root_};
  claim(root_);
  std::vector<HiveCell> cells;
  std::vector<size_t> kept;
  while (!pending.empty()) {
    const HiveCell key = pending.back();
    pending.pop_back();
    // The damage met is counted as SubKeys and Values count it afterwards: a list left out
    // is one damaged record, whatever it held.
    HiveListCheck subkeyCheck;
    cells.clear();
    const std::vector<HiveCell> subkeys = StoredSubKeys(key, subkeyCheck, &cells);
    if (!claimAll(cells)) {
      rejected_.insert(RejectedKey(key, Rejected::SubkeyList));
      ++damagedRecords_;
    } else {
      damagedRecords_ += subkeyCheck.damaged;
      kept.clear();
      for (size_t i = 0; i < subkeys.size(); ++i) {
        if (claim(subkeys[i])) {
          kept.push_back(i);
        } else {
          rejected_.insert(RejectedKey(key, Rejected::SubkeyEntry, i));
          ++damagedRecords_;
        }
      }
      LeaveOutRepeatedNames(key, subkeys, kept);
      for (const size_t i : kept) pending.push_back(subkeys[i]);
    }

    HiveListCheck valueCheck;
    HiveCell valueList = kNoCell;
    const std::vector<HiveCell> values = StoredValues(key, valueCheck, &valueList);
    if (valueList != kNoCell && !claim(valueList)) {
      rejected_.insert(RejectedKey(key, Rejected::ValueList));
      ++damagedRecords_;
      continue;
    }
    damagedRecords_ += valueCheck.damaged;
    for (size_t i = 0; i < values.size(); ++i) {
      Span record;
      cells.clear();
      bool owned = claim(values[i]);
      if (ValueRecord(values[i], &record) && ReadData(record, nullptr, &cells))
        owned = claimAll(cells) && owned;
      if (!owned) {
        rejected_.insert(RejectedKey(key, Rejected::ValueEntry, i));
        ++damagedRecords_;
      }
    }
  }
}

void HiveFile::LeaveOutRepeatedNames(HiveCell key, const std::vector<HiveCell>& subkeys,
                                     std::vector<size_t>& kept) {
  if (kept.size() < 2) return;
  // The registry keeps a list sorted by upper-cased name: ASCII names in strictly rising order
  // hold no name twice, which settles almost every list without sorting anything.
  {
    Text previous, current;
    bool rising = true;
    for (size_t n = 0; n < kept.size() && rising; ++n) {
      if (!KeyName(subkeys[kept[n]], &current)) return;  // cannot happen: each is a key node
      for (char16_t& c : current) {
        if (c >= 0x80) rising = false;
        c = UpperAscii(c);
      }
      if (n > 0 && !(previous < current)) rising = false;
      previous.swap(current);
    }
    if (rising) return;
  }
  // Each name folded so that names the registry takes for one compare equal: ASCII letters
  // upper-cased, and a name with other characters lower-cased through the system first.
  struct Named {
    Text folded;
    size_t position;
  };
  std::vector<Named> names;
  names.reserve(kept.size());
  for (const size_t i : kept) {
    Text name;
    if (!KeyName(subkeys[i], &name)) continue;  // cannot happen: each is a key node
    if (std::any_of(name.begin(), name.end(), [](char16_t c) { return c >= 0x80; }))
      ToLowerInPlace(name);
    for (char16_t& c : name) c = UpperAscii(c);
    names.push_back({std::move(name), i});
  }
  std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.position < b.position;
  });
  std::unordered_set<size_t> repeated;
  for (size_t n = 1; n < names.size(); ++n) {
    if (names[n].folded == names[n - 1].folded) repeated.insert(names[n].position);
  }
  if (repeated.empty()) return;
  std::erase_if(kept, [&](size_t i) {
    if (repeated.count(i) == 0) return false;
    rejected_.insert(RejectedKey(key, Rejected::SubkeyEntry, i));
    ++damagedRecords_;
    return true;
  });
}

bool HiveFile::Cell(HiveCell cell, Span* payload) const {
  if (cell % 8 != 0) return false;
  // Bins are whole pages, so the page of the cell names its bin.
  const size_t page = cell / kBinAlignment;
  if (page >= binOfPage_.size()) return false;
  // Not where a cell begins: inside another cell, or in no bin at all.
  if ((cellStarts_[cell / 8 / 64] >> (cell / 8 % 64) & 1) == 0) return false;
  const Bin* bin = &bins_[binOfPage_[page]];
  const uint64_t start = cell;
  if (start < bin->start + kBinHeaderBytes || start + 4 > bin->end) return false;
  const uint8_t* p = binsData_ + cell;
  const auto size = static_cast<int32_t>(Le32(p));
  if (size >= 0 || size == INT32_MIN) return false;  // a free cell, or no size at all
  const uint32_t length = static_cast<uint32_t>(-size);
  if (length < 8 || length % 8 != 0 || start + length > bin->end) return false;
  payload->data = p + 4;
  payload->size = length - 4;
  return true;
}

bool HiveFile::KeyNode(HiveCell cell, Span* node) const {
  if (!Cell(cell, node) || node->size < kKeyName || !HasSignature(node->data, "nk")) return false;
  return kKeyName + Le16(node->data + kKeyNameBytes) <= node->size;
}

bool HiveFile::ValueRecord(HiveCell cell, Span* record) const {
  if (!Cell(cell, record) || record->size < kValueName || !HasSignature(record->data, "vk"))
    return false;
  return kValueName + Le16(record->data + kValueNameBytes) <= record->size;
}

bool HiveFile::KeyName(HiveCell key, Text* name) const {
  Span node;
  if (!KeyNode(key, &node)) return false;
  *name = DecodeName(node.data + kKeyName, Le16(node.data + kKeyNameBytes),
                     (Le16(node.data + kKeyFlags) & kKeyCompressedName) != 0);
  return true;
}

bool HiveFile::KeyLastWriteTime(HiveCell key, uint64_t* fileTime) const {
  Span node;
  if (!KeyNode(key, &node)) return false;
  *fileTime = uint64_t{Le32(node.data + kKeyLastWriteTime)} |
              (uint64_t{Le32(node.data + kKeyLastWriteTime + 4)} << 32);
  return true;
}

size_t HiveFile::KeyNameLength(HiveCell key) const {
  Span node;
  if (!KeyNode(key, &node)) return 0;
  const size_t bytes = Le16(node.data + kKeyNameBytes);
  return (Le16(node.data + kKeyFlags) & kKeyCompressedName) != 0 ? bytes : bytes / 2;
}

bool HiveFile::KeyNameOfLength(HiveCell key, size_t length, Text* name) const {
  Span node;
  if (!KeyNode(key, &node)) return false;
  const size_t bytes = Le16(node.data + kKeyNameBytes);
  const bool compressed = (Le16(node.data + kKeyFlags) & kKeyCompressedName) != 0;
  if ((compressed ? bytes : bytes / 2) != length) return false;
  *name = DecodeName(node.data + kKeyName, bytes, compressed);
  return true;
}

std::vector<HiveCell> HiveFile::SubKeys(HiveCell key, HiveListCheck* check) const {
  HiveListCheck ignored;
  HiveListCheck& met = check != nullptr ? *check : ignored;
  if (IsRejected(key, Rejected::SubkeyList)) {
    ++met.damaged;
    return {};
  }
  std::vector<HiveCell> subkeys = StoredSubKeys(key, met, nullptr);
  if (rejected_.empty()) return subkeys;
  size_t kept = 0;
  for (size_t i = 0; i < subkeys.size(); ++i) {
    if (IsRejected(key, Rejected::SubkeyEntry, i)) {
      ++met.damaged;
    } else {
      subkeys[kept++] = subkeys[i];
    }
  }
  subkeys.resize(kept);
  return subkeys;
}

std::vector<HiveCell> HiveFile::StoredSubKeys(HiveCell key, HiveListCheck& met,
                                              std::vector<HiveCell>* listCells) const {
  std::vector<HiveCell> subkeys;
  Span node;
  if (!KeyNode(key, &node)) return subkeys;
  const uint32_t count = Le32(node.data + kKeySubkeyCount);
  const HiveCell list = Le32(node.data + kKeySubkeyList);
  if (count == 0) return subkeys;
  if (list == kNoCell) {
    ++met.damaged;  // subkeys counted, but no list of them
    return subkeys;
  }
  const size_t limit = std::min<size_t>(count, image_.size() / kSmallestKeyCell);

  // Adds the entries of one leaf list; false when `cell` is not a leaf list.
  auto addLeaf = [&](HiveCell cell) {
    Span leaf;
    if (!Cell(cell, &leaf) || leaf.size < 4) return false;
    uint32_t stride = 0;
    if (HasSignature(leaf.data, "li")) {
      stride = 4;
    } else if (HasSignature(leaf.data, "lf") || HasSignature(leaf.data, "lh")) {
      stride = 8;
    } else {
      return false;
    }
    const uint32_t entries = std::min<uint32_t>(Le16(leaf.data + 2), (leaf.size - 4) / stride);
    if (entries < Le16(leaf.data + 2)) ++met.damaged;  // more entries than its cell holds
    for (uint32_t i = 0; i < entries && subkeys.size() < limit; ++i) {
      ++met.entries;
      const HiveCell child = Le32(leaf.data + 4 + stride * i);
      Span childNode;
      if (child != key && KeyNode(child, &childNode) && Le32(childNode.data + kKeyParent) == key) {
        subkeys.push_back(child);
      } else {
        ++met.damaged;
      }
    }
    return true;
  };

  Span top;
  if (!Cell(list, &top) || top.size < 4) {
    ++met.damaged;
    return subkeys;
  }
  if (listCells != nullptr) listCells->push_back(list);
  if (!HasSignature(top.data, "ri")) {
    if (!addLeaf(list)) ++met.damaged;
    return subkeys;
  }
  // An index of leaves, one level deep: an entry that is itself an index is skipped, and a
  // leaf is read once however often the index names it.
  const uint32_t leaves = std::min<uint32_t>(Le16(top.data + 2), (top.size - 4) / 4);
  if (leaves < Le16(top.data + 2)) ++met.damaged;
  std::unordered_set<HiveCell> seen;
  for (uint32_t i = 0; i < leaves && subkeys.size() < limit; ++i) {
    ++met.entries;
    const HiveCell leaf = Le32(top.data + 4 + 4 * i);
    if (!seen.insert(leaf).second || !addLeaf(leaf)) {
      ++met.damaged;
    } else if (listCells != nullptr) {
      listCells->push_back(leaf);
    }
  }
  return subkeys;
}

std::vector<HiveCell> HiveFile::Values(HiveCell key, HiveListCheck* check) const {
  HiveListCheck ignored;
  HiveListCheck& met = check != nullptr ? *check : ignored;
  if (IsRejected(key, Rejected::ValueList)) {
    ++met.damaged;
    return {};
  }
  std::vector<HiveCell> values = StoredValues(key, met, nullptr);
  if (rejected_.empty()) return values;
  size_t kept = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (IsRejected(key, Rejected::ValueEntry, i)) {
      ++met.damaged;
    } else {
      values[kept++] = values[i];
    }
  }
  values.resize(kept);
  return values;
}

std::vector<HiveCell> HiveFile::StoredValues(HiveCell key, HiveListCheck& met,
                                             HiveCell* listCell) const {
  std::vector<HiveCell> values;
  Span node;
  if (!KeyNode(key, &node)) return values;
  const uint32_t count = Le32(node.data + kKeyValueCount);
  const HiveCell listCellOffset = Le32(node.data + kKeyValueList);
  Span list;
  if (count == 0) return values;
  if (listCellOffset == kNoCell || !Cell(listCellOffset, &list)) {
    ++met.damaged;  // values counted, but no list of them in the hive
    return values;
  }
  if (listCell != nullptr) *listCell = listCellOffset;
  const size_t entries = std::min<size_t>({count, list.size / 4, maxListEntries_});
  if (entries < count) ++met.damaged;  // a list shorter than its key says
  for (size_t i = 0; i < entries; ++i) {
    ++met.entries;
    const HiveCell value = Le32(list.data + 4 * i);
    Span record;
    if (ValueRecord(value, &record) && ReadData(record, nullptr)) {
      values.push_back(value);
    } else {
      ++met.damaged;
    }
  }
  return values;
}

bool HiveFile::ValueInfo(HiveCell value, HiveValueInfo* info) const {
  Span record;
  if (!ValueRecord(value, &record)) return false;
  info->name = DecodeName(record.data + kValueName, Le16(record.data + kValueNameBytes),
                          (Le16(record.data + kValueFlags) & kValueCompressedName) != 0);
  info->type = Le32(record.data + kValueType);
  info->dataBytes = Le32(record.data + kValueDataSize) & ~kInlineData;
  return true;
}

size_t HiveFile::ValueNameLength(HiveCell value) const {
  Span record;
  if (!ValueRecord(value, &record)) return 0;
  const size_t bytes = Le16(record.data + kValueNameBytes);
  return (Le16(record.data + kValueFlags) & kValueCompressedName) != 0 ? bytes : bytes / 2;
}

bool HiveFile::ValueData(HiveCell value, std::vector<uint8_t>* data) const {
  data->clear();
  Span record;
  if (!ValueRecord(value, &record)) return false;
  if (!ReadData(record, data)) {
    data->clear();
    return false;
  }
  return true;
}

bool HiveFile::ReadData(const Span& record, std::vector<uint8_t>* data,
                        std::vector<HiveCell>* cells) const {
  const uint32_t sizeField = Le32(record.data + kValueDataSize);
  const HiveCell cell = Le32(record.data + kValueDataCell);
  auto append = [data](const uint8_t* bytes, size_t count) {
    if (data != nullptr) data->insert(data->end(), bytes, bytes + count);
  };
  auto holds = [cells](HiveCell part) {
    if (cells != nullptr) cells->push_back(part);
  };
  if ((sizeField & kInlineData) != 0) {
    const uint32_t size = sizeField & ~kInlineData;
    if (size > 4) return false;
    append(record.data + kValueDataCell, size);
    return true;
  }
  const uint32_t size = sizeField;
  if (size == 0) return true;
  // No value holds more than the file: a "db" list naming one segment many times could
  // otherwise make a small file give gigabytes.
  if (size > image_.size()) return false;
  Span payload;
  if (!Cell(cell, &payload)) return false;
  holds(cell);
  // Hives from version 1.4 on keep data over one segment in a "db" list of segments.
  if (minorVersion_ >= 4 && size > kSegmentBytes && payload.size >= 8 &&
      HasSignature(payload.data, "db")) {
    const uint32_t segments = Le16(payload.data + 2);
    const uint32_t needed = (size + kSegmentBytes - 1) / kSegmentBytes;
    const HiveCell listCell = Le32(payload.data + 4);
    Span list;
    if (segments < needed || !Cell(listCell, &list) || list.size / 4 < needed) return false;
    holds(listCell);
    // Every segment is looked at before the value is listed: one that is missing or short (a
    // list naming itself) leaves out only its own value, not the rest of the key.
    if (data != nullptr) data->reserve(size);
    uint32_t remaining = size;
    for (uint32_t i = 0; i < needed; ++i) {
      Span segment;
      const uint32_t part = std::min(remaining, kSegmentBytes);
      const HiveCell segmentCell = Le32(list.data + 4 * i);
      if (!Cell(segmentCell, &segment) || segment.size < part) return false;
      holds(segmentCell);
      append(segment.data, part);
      remaining -= part;
    }
    return true;
  }
  if (payload.size < size) return false;
  append(payload.data, size);
  return true;
}

}  // namespace wisp::offline
