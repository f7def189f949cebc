#include "offline/hive_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "support/fake/fake_case.h"

namespace wisp::test {

namespace {

using platform::fake::ToUpperChar;
using platform::fake::UpperCase;

constexpr uint32_t kNone = 0xFFFFFFFF;  // "no cell" in every offset field
constexpr uint32_t kBinBytes = 4096;
constexpr uint32_t kBinHeaderBytes = 32;
constexpr uint64_t kWriteTime = 0x01D9000000000000ull;  // a FILETIME in 2022
constexpr uint16_t kKeyHiveEntry = 0x0004;
constexpr uint16_t kKeyNoDelete = 0x0008;
constexpr uint16_t kKeyCompressedName = 0x0020;
constexpr uint16_t kValueCompressedName = 0x0001;
constexpr uint32_t kInlineData = 0x80000000;

bool SameName(TextView a, TextView b) { return UpperCase(a) == UpperCase(b); }

// The name as a hive stores it: one byte per character when every character fits one.
std::vector<uint8_t> EncodeName(TextView name, bool allowCompressed, bool* compressed) {
  *compressed = allowCompressed &&
                std::all_of(name.begin(), name.end(), [](char16_t c) { return c <= 0xFF; });
  std::vector<uint8_t> bytes;
  for (char16_t c : name) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    if (!*compressed) bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// The security descriptor every key shares: owner and group Administrators, a DACL that gives
// Everyone full access.
std::vector<uint8_t> SecurityDescriptor() {
  return {
      1, 0, 0x04, 0x80, 48, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0,  // header
      2, 0, 28, 0, 1, 0, 0, 0,                                              // ACL
      0, 0x02, 20, 0, 0x3F, 0x00, 0x0F, 0x00,                              // ACE, KEY_ALL_ACCESS
      1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,                                  // S-1-1-0
      1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0,               // S-1-5-32-544
      1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0,
  };
}

class Writer {
 public:
  explicit Writer(const HiveWriteOptions& options) : options_(options), out_(kBinBytes, 0) {}

  std::vector<uint8_t> Write(const HiveKey& root) {
    security_ = Allocate(20 + static_cast<uint32_t>(SecurityDescriptor().size()));
    const uint32_t rootCell = WriteKey(root, kNone, true);
    CloseBin();
    const std::vector<uint8_t> descriptor = SecurityDescriptor();
    PutBytes(security_, 0, {'s', 'k'});
    Put32(security_, 4, security_);
    Put32(security_, 8, security_);
    Put32(security_, 12, keyCount_);
    Put32(security_, 16, static_cast<uint32_t>(descriptor.size()));
    PutBytes(security_, 20, descriptor);
    WriteBaseBlock(rootCell);
    return std::move(out_);
  }

 private:
  // --- cells ---

  // A new allocated cell with room for `payload` bytes; returns its offset from the first bin.
  uint32_t Allocate(uint32_t payload) {
    const uint32_t size = (payload + 4 + 7) & ~7u;
    if (cursor_ == 0 || cursor_ + size > binEnd_) OpenBin(size);
    const uint32_t cell = cursor_ - kHiveBinsStart;
    WriteLe32(out_, cursor_, static_cast<uint32_t>(-static_cast<int32_t>(size)));
    cursor_ += size;
    return cell;
  }

  void OpenBin(uint32_t cellSize) {
    CloseBin();
    const uint32_t binSize =
        std::max(kBinBytes, (cellSize + kBinHeaderBytes + kBinBytes - 1) / kBinBytes * kBinBytes);
    const auto start = static_cast<uint32_t>(out_.size());
    out_.resize(start + binSize, 0);
    std::memcpy(&out_[start], "hbin", 4);
    WriteLe32(out_, start + 4, start - kHiveBinsStart);
    WriteLe32(out_, start + 8, binSize);
    WriteLe32(out_, start + 0x14, static_cast<uint32_t>(kWriteTime));
    WriteLe32(out_, start + 0x18, static_cast<uint32_t>(kWriteTime >> 32));
    binEnd_ = start + binSize;
    cursor_ = start + kBinHeaderBytes;
  }

  // The rest of the open bin becomes one free cell (a positive size).
  void CloseBin() {
    if (cursor_ != 0 && cursor_ < binEnd_) WriteLe32(out_, cursor_, binEnd_ - cursor_);
    cursor_ = binEnd_;
  }

  // Field access inside the payload of a cell (after its size).
  void Put16(uint32_t cell, uint32_t at, uint16_t value) {
    const size_t offset = kHiveBinsStart + cell + 4 + at;
    out_[offset] = static_cast<uint8_t>(value);
    out_[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  void Put32(uint32_t cell, uint32_t at, uint32_t value) {
    WriteLe32(out_, kHiveBinsStart + cell + 4 + at, value);
  }
  void PutBytes(uint32_t cell, uint32_t at, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) std::memcpy(&out_[kHiveBinsStart + cell + 4 + at], bytes.data(), bytes.size());
  }

  // --- keys and values ---

  uint32_t WriteKey(const HiveKey& key, uint32_t parent, bool isRoot) {
    ++keyCount_;
    bool compressed = false;
    const Text name = key.name.empty() && isRoot ? Text(u"ROOT") : key.name;
    const std::vector<uint8_t> nameBytes = EncodeName(name, options_.compressedNames, &compressed);
    const uint32_t nk = Allocate(0x4C + static_cast<uint32_t>(nameBytes.size()));
    uint16_t flags = compressed ? kKeyCompressedName : 0;
    if (isRoot) flags |= kKeyHiveEntry | kKeyNoDelete;
    PutBytes(nk, 0, {'n', 'k'});
    Put16(nk, 0x02, flags);
    Put32(nk, 0x04, static_cast<uint32_t>(kWriteTime));
    Put32(nk, 0x08, static_cast<uint32_t>(kWriteTime >> 32));
    Put32(nk, 0x10, parent);
    Put32(nk, 0x20, kNone);  // volatile subkeys
    Put32(nk, 0x2C, security_);
    Put32(nk, 0x30, kNone);  // no class name
    Put16(nk, 0x48, static_cast<uint16_t>(nameBytes.size()));
    PutBytes(nk, 0x4C, nameBytes);

    uint32_t valueList = kNone, longestValueName = 0, largestData = 0;
    if (!key.values.empty()) {
      valueList = Allocate(4 * static_cast<uint32_t>(key.values.size()));
      for (size_t i = 0; i < key.values.size(); ++i) {
        const HiveValue& value = key.values[i];
        Put32(valueList, static_cast<uint32_t>(4 * i), WriteValue(value));
        longestValueName = std::max(longestValueName, static_cast<uint32_t>(value.name.size() * 2));
        largestData = std::max(largestData, static_cast<uint32_t>(value.data.size()));
      }
    }

    std::vector<size_t> order(key.subkeys.size());
    std::iota(order.begin(), order.end(), 0);
    if (options_.sortSubkeys) {
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return UpperCase(key.subkeys[a].name) < UpperCase(key.subkeys[b].name);
      });
    }
    std::vector<uint32_t> children;
    std::vector<Text> childNames;
    uint32_t longestSubkeyName = 0;
    for (size_t index : order) {
      const HiveKey& child = key.subkeys[index];
      children.push_back(WriteKey(child, nk, false));
      childNames.push_back(child.name);
      longestSubkeyName = std::max(longestSubkeyName, static_cast<uint32_t>(child.name.size() * 2));
    }
    const uint32_t subkeyList = children.empty() ? kNone : WriteSubkeyList(children, childNames);

    Put32(nk, 0x14, static_cast<uint32_t>(children.size()));
    Put32(nk, 0x1C, subkeyList);
    Put32(nk, 0x24, static_cast<uint32_t>(key.values.size()));
    Put32(nk, 0x28, valueList);
    Put32(nk, 0x34, longestSubkeyName);
    Put32(nk, 0x3C, longestValueName);
    Put32(nk, 0x40, largestData);
    return nk;
  }

  uint32_t WriteSubkeyList(const std::vector<uint32_t>& cells, const std::vector<Text>& names) {
    if (options_.subkeyList != HiveListKind::Ri) {
      return WriteLeaf(options_.subkeyList, cells, names, 0, cells.size());
    }
    const size_t per = std::max<uint32_t>(1, options_.riLeafSize);
    std::vector<uint32_t> leaves;
    for (size_t start = 0; start < cells.size(); start += per) {
      leaves.push_back(WriteLeaf(options_.riLeafKind, cells, names, start,
                                 std::min(cells.size(), start + per)));
    }
    const uint32_t ri = Allocate(4 + 4 * static_cast<uint32_t>(leaves.size()));
    PutBytes(ri, 0, {'r', 'i'});
    Put16(ri, 2, static_cast<uint16_t>(leaves.size()));
    for (size_t i = 0; i < leaves.size(); ++i) Put32(ri, static_cast<uint32_t>(4 + 4 * i), leaves[i]);
    return ri;
  }

  uint32_t WriteLeaf(HiveListKind kind, const std::vector<uint32_t>& cells,
                     const std::vector<Text>& names, size_t begin, size_t end) {
    const auto count = static_cast<uint32_t>(end - begin);
    const uint32_t entryBytes = kind == HiveListKind::Li ? 4 : 8;
    const uint32_t leaf = Allocate(4 + entryBytes * count);
    const char* signature = kind == HiveListKind::Li ? "li" : kind == HiveListKind::Lf ? "lf" : "lh";
    PutBytes(leaf, 0, {static_cast<uint8_t>(signature[0]), static_cast<uint8_t>(signature[1])});
    Put16(leaf, 2, static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = 4 + entryBytes * i;
      Put32(leaf, at, cells[begin + i]);
      if (kind == HiveListKind::Lf) {
        std::vector<uint8_t> hint(4, 0);
        const Text& name = names[begin + i];
        for (size_t c = 0; c < 4 && c < name.size(); ++c) hint[c] = static_cast<uint8_t>(name[c]);
        PutBytes(leaf, at + 4, hint);
      } else if (kind == HiveListKind::Lh) {
        uint32_t hash = 0;
        for (char16_t c : names[begin + i]) hash = hash * 37 + ToUpperChar(c);
        Put32(leaf, at + 4, hash);
      }
    }
    return leaf;
  }

  uint32_t WriteValue(const HiveValue& value) {
    bool compressed = false;
    const std::vector<uint8_t> nameBytes =
        EncodeName(value.name, options_.compressedNames, &compressed);
    const uint32_t vk = Allocate(0x14 + static_cast<uint32_t>(nameBytes.size()));
    const auto size = static_cast<uint32_t>(value.data.size());
    PutBytes(vk, 0, {'v', 'k'});
    Put16(vk, 0x02, static_cast<uint16_t>(nameBytes.size()));
    Put32(vk, 0x0C, value.type);
    Put16(vk, 0x10, compressed ? kValueCompressedName : 0);
    PutBytes(vk, 0x14, nameBytes);
    if (options_.inlineSmallData && size <= 4) {
      Put32(vk, 0x04, size | kInlineData);
      std::vector<uint8_t> inlineBytes(value.data);
      inlineBytes.resize(4, 0);
      PutBytes(vk, 0x08, inlineBytes);
    } else if (size == 0) {
      Put32(vk, 0x04, 0);
      Put32(vk, 0x08, kNone);
    } else if (options_.minorVersion >= 4 && size > kBigDataSegmentBytes) {
      Put32(vk, 0x04, size);
      Put32(vk, 0x08, WriteBigData(value.data));
    } else {
      const uint32_t data = Allocate(size);
      PutBytes(data, 0, value.data);
      Put32(vk, 0x04, size);
      Put32(vk, 0x08, data);
    }
    return vk;
  }

  uint32_t WriteBigData(const std::vector<uint8_t>& data) {
    const auto count =
        static_cast<uint32_t>((data.size() + kBigDataSegmentBytes - 1) / kBigDataSegmentBytes);
    const uint32_t db = Allocate(8);
    const uint32_t list = Allocate(4 * count);
    PutBytes(db, 0, {'d', 'b'});
    Put16(db, 2, static_cast<uint16_t>(count));
    Put32(db, 4, list);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t begin = static_cast<size_t>(i) * kBigDataSegmentBytes;
      const size_t end = std::min(data.size(), begin + kBigDataSegmentBytes);
      const uint32_t segment = Allocate(static_cast<uint32_t>(end - begin));
      PutBytes(segment, 0, std::vector<uint8_t>(data.begin() + begin, data.begin() + end));
      Put32(list, 4 * i, segment);
    }
    return db;
  }

  // --- base block ---

  void WriteBaseBlock(uint32_t rootCell) {
    const uint32_t sequence = 7;
    std::memcpy(&out_[0], "regf", 4);
    WriteLe32(out_, 0x04, sequence);
    WriteLe32(out_, 0x08, options_.dirty ? sequence - 1 : sequence);
    WriteLe32(out_, 0x0C, static_cast<uint32_t>(kWriteTime));
    WriteLe32(out_, 0x10, static_cast<uint32_t>(kWriteTime >> 32));
    WriteLe32(out_, 0x14, 1);  // major version
    WriteLe32(out_, 0x18, options_.minorVersion);
    WriteLe32(out_, 0x1C, 0);  // primary file
    WriteLe32(out_, 0x20, 1);  // direct memory load
    WriteLe32(out_, 0x24, rootCell);
    WriteLe32(out_, 0x28, static_cast<uint32_t>(out_.size()) - kHiveBinsStart);
    WriteLe32(out_, 0x2C, 1);  // clustering factor
    const char16_t fileName[] = u"wisp-test.hive";
    for (size_t i = 0; fileName[i] != 0; ++i) {
      out_[0x30 + 2 * i] = static_cast<uint8_t>(fileName[i]);
      out_[0x30 + 2 * i + 1] = static_cast<uint8_t>(fileName[i] >> 8);
    }
    FixHiveChecksum(out_);
  }

  HiveWriteOptions options_;
  std::vector<uint8_t> out_;
  uint32_t cursor_ = 0;  // file offset of the next free byte in the open bin
  uint32_t binEnd_ = 0;
  uint32_t security_ = 0;
  uint32_t keyCount_ = 0;
};

}  // namespace

HiveKey& HiveKey::Key(TextView path) {
  HiveKey* key = this;
  for (const Text& part : SplitSkippingEmpty(path, u'\\')) {
    auto found = std::find_if(key->subkeys.begin(), key->subkeys.end(),
                              [&](const HiveKey& child) { return SameName(child.name, part); });
    if (found == key->subkeys.end()) {
      key->subkeys.push_back(HiveKey{part, {}, {}});
      key = &key->subkeys.back();
    } else {
      key = &*found;
    }
  }
  return *key;
}

HiveKey& HiveKey::SetValue(TextView name, uint32_t type, std::vector<uint8_t> data) {
  auto found = std::find_if(values.begin(), values.end(),
                            [&](const HiveValue& value) { return SameName(value.name, name); });
  if (found != values.end()) {
    found->type = type;
    found->data = std::move(data);
  } else {
    values.push_back(HiveValue{Text(name), type, std::move(data)});
  }
  return *this;
}

HiveKey& HiveKey::SetString(TextView name, TextView text, uint32_t type) {
  std::vector<uint8_t> data((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    data[2 * i] = static_cast<uint8_t>(text[i]);
    data[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return SetValue(name, type, std::move(data));
}

HiveKey& HiveKey::SetDword(TextView name, uint32_t value) {
  return SetValue(name, 4,
                  {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                   static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

std::vector<uint8_t> WriteHive(const HiveKey& root, const HiveWriteOptions& options) {
  return Writer(options).Write(root);
}

uint32_t ReadLe32(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

void WriteLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void FixHiveChecksum(std::vector<uint8_t>& bytes) {
  // The XOR of the first 127 dwords; 0 and 0xFFFFFFFF are reserved and moved aside.
  uint32_t sum = 0;
  for (size_t offset = 0; offset < 0x1FC; offset += 4) sum ^= ReadLe32(bytes, offset);
  if (sum == 0) sum = 1;
  if (sum == 0xFFFFFFFF) sum = 0xFFFFFFFE;
  WriteLe32(bytes, 0x1FC, sum);
}

size_t FindKeyCell(const std::vector<uint8_t>& image, std::string_view name) {
  for (size_t at = kHiveBinsStart + 32; at + 0x50 <= image.size(); at += 8) {
    if (image[at + 4] != 'n' || image[at + 5] != 'k') continue;
    const size_t length = image[at + 0x4C] | (image[at + 0x4D] << 8);
    if (length != name.size() || at + 0x50 + length > image.size()) continue;
    if (std::string_view(reinterpret_cast<const char*>(&image[at + 0x50]), length) == name)
      return at;
  }
  return 0;
}

}  // namespace wisp::test
