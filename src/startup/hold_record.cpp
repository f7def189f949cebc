#include "startup/hold_record.h"

#include <cstring>

#include "model/registry_places.h"
#include "util/checksum.h"

namespace wisp {

namespace {

constexpr uint8_t kMagic[4] = {'W', 'H', 'L', 'D'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 20;  // magic, version, kind, payload length, payload CRC-32

class RecordWriter {
 public:
  void U8(uint8_t value) { bytes_.push_back(value); }
  void U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void U64(uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void String(TextView text) {
    U32(static_cast<uint32_t>(text.size()));
    for (char16_t c : text) {
      bytes_.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes_.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  void Blob(const std::vector<uint8_t>& data) {
    U32(static_cast<uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }

  // The header before the payload written so far.
  std::vector<uint8_t> Finish(HeldKind kind) const {
    RecordWriter header;
    header.bytes_.assign(kMagic, kMagic + 4);
    header.U32(kVersion);
    header.U32(static_cast<uint32_t>(kind));
    header.U32(static_cast<uint32_t>(bytes_.size()));
    header.U32(Crc32(bytes_.data(), bytes_.size()));
    std::vector<uint8_t> record = std::move(header.bytes_);
    record.insert(record.end(), bytes_.begin(), bytes_.end());
    return record;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads fields in order; any read past the end fails it for good.
class RecordReader {
 public:
  RecordReader(const uint8_t* bytes, size_t count) : bytes_(bytes), count_(count) {}

  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && at_ == count_; }

  uint8_t U8() {
    if (!Take(1)) return 0;
    return bytes_[at_ - 1];
  }
  uint32_t U32() {
    if (!Take(4)) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes_[at_ - 4 + i]) << (8 * i);
    return value;
  }
  uint64_t U64() {
    if (!Take(8)) return 0;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes_[at_ - 8 + i]) << (8 * i);
    return value;
  }
  Text String() {
    const uint32_t chars = U32();
    if (!ok_ || chars > (count_ - at_) / 2 || !Take(static_cast<size_t>(chars) * 2)) {
      ok_ = false;
      return {};
    }
    Text text(chars, u'\0');
    const uint8_t* at = bytes_ + at_ - static_cast<size_t>(chars) * 2;
    for (uint32_t i = 0; i < chars; ++i)
      text[i] = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
    return text;
  }
  std::vector<uint8_t> Blob() {
    const uint32_t size = U32();
    if (!ok_ || size > count_ - at_ || !Take(size)) {
      ok_ = false;
      return {};
    }
    return std::vector<uint8_t>(bytes_ + at_ - size, bytes_ + at_);
  }

 private:
  bool Take(size_t bytes) {
    if (!ok_ || bytes > count_ - at_) {
      ok_ = false;
      return false;
    }
    at_ += bytes;
    return true;
  }

  const uint8_t* bytes_;
  size_t count_;
  size_t at_ = 0;
  bool ok_ = true;
};

bool KindFitsSource(HeldKind kind, EntrySource source) {
  return kind == HeldKind::Value ? IsHeldValueSource(source) : IsFolderSource(source);
}

bool IsKnownRoot(uint32_t root) {
  return root == platform::kCurrentUser.value || root == platform::kLocalMachine.value;
}

EntryPtr DecodeEntry(HeldKind kind, RecordReader& in) {
  const uint32_t source = in.U32();
  const uint32_t root = in.U32();
  EntryPtr entry = CreateEntry(static_cast<EntrySource>(source < kSourceCount ? source : 0));
  entry->location = in.String();
  entry->valueName = in.String();
  entry->valueType = in.U32();
  entry->fileAttributes = in.U32();
  entry->creationTime = in.U64();
  entry->lastWriteTime = in.U64();
  entry->isComHandler = in.U8() != 0 ? 1 : 0;
  entry->name = in.String();
  entry->command = in.String();
  entry->programPath = in.String();
  entry->arguments = in.String();
  entry->targetPath = in.String();
  entry->workingDirectory = in.String();
  entry->userName = in.String();
  entry->savedData = in.Blob();
  if (!in.AtEnd() || source >= kSourceCount || !KindFitsSource(kind, entry->source)) return {};
  if (kind == HeldKind::Value) {
    if (!IsKnownRoot(root)) return {};
    entry->rootKey = platform::RegistryKey{root};
  } else if (root != 0) {
    return {};
  }
  entry->enabled = 0;
  entry->removedThisSession = 1;
  return entry;
}

}  // namespace

std::vector<uint8_t> EncodeHeldEntry(const StartupEntry& entry, const std::vector<uint8_t>& data) {
  const HeldKind kind = IsHeldValueSource(entry.source) ? HeldKind::Value : HeldKind::File;
  RecordWriter out;
  out.U32(static_cast<uint32_t>(entry.source));
  out.U32(kind == HeldKind::Value ? static_cast<uint32_t>(entry.rootKey.value) : 0);
  out.String(entry.location);
  out.String(entry.valueName);
  out.U32(entry.valueType);
  out.U32(entry.fileAttributes);
  out.U64(entry.creationTime);
  out.U64(entry.lastWriteTime);
  out.U8(entry.isComHandler);
  out.String(entry.name);
  out.String(entry.command);
  out.String(entry.programPath);
  out.String(entry.arguments);
  out.String(entry.targetPath);
  out.String(entry.workingDirectory);
  out.String(entry.userName);
  out.Blob(data);
  return out.Finish(kind);
}

std::vector<uint8_t> EncodeHeldService(const HeldService& service) {
  RecordWriter out;
  out.String(service.name);
  out.U8(service.delayedStart ? 1 : 0);
  return out.Finish(HeldKind::Service);
}

bool DecodeHeldRecord(const std::vector<uint8_t>& record, DecodedHold* decoded) {
  if (record.size() < kHeaderBytes || std::memcmp(record.data(), kMagic, 4) != 0) return false;
  RecordReader header(record.data() + 4, kHeaderBytes - 4);
  const uint32_t version = header.U32();
  const uint32_t kind = header.U32();
  const uint32_t length = header.U32();
  const uint32_t crc = header.U32();
  const uint8_t* payload = record.data() + kHeaderBytes;
  if (version != kVersion || length != record.size() - kHeaderBytes ||
      crc != Crc32(payload, length))
    return false;
  RecordReader in(payload, length);
  DecodedHold result;
  result.kind = static_cast<HeldKind>(kind);
  switch (result.kind) {
    case HeldKind::Value:
    case HeldKind::File:
      result.entry = DecodeEntry(result.kind, in);
      if (!result.entry) return false;
      break;
    case HeldKind::Service:
      result.service.name = in.String();
      result.service.delayedStart = in.U8() != 0;
      if (!in.AtEnd() || result.service.name.empty()) return false;
      break;
    default:
      return false;
  }
  *decoded = std::move(result);
  return true;
}

}  // namespace wisp
