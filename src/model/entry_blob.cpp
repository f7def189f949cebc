#include "model/entry_blob.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace wisp {

// Adding a field to these records means adding it to EachField below (the round-trip test sets
// every field and compares it). The sizes hold for the 64-bit hosts we build on with libstdc++:
// Linux x86-64 (GCC, clang) and MinGW-w64 x86-64.
#if defined(__x86_64__) && defined(__GLIBCXX__)
static_assert(sizeof(StartupEntry) == 624,
              "StartupEntry changed: add the new field to EachField in model/entry_blob.cpp "
              "and to the round-trip test, then update this size");
static_assert(sizeof(StartupApproval) == 48,
              "StartupApproval changed: add the new field to EachField in model/entry_blob.cpp "
              "and to the round-trip test, then update this size");
#endif

namespace {

// Every field, in one order for writing and reading. `E` is `const StartupEntry` for the writer
// and `StartupEntry` for the reader.
template <typename E, typename Io>
void EachField(E& e, Io& io) {
  io.Number(e.id);
  io.Byte(e.source);
  io.Byte(e.enabled);
  io.Byte(e.removedThisSession);
  io.Byte(e.isComHandler);
  io.Byte(e.accessDenied);
  io.Byte(e.isMicrosoft);
  io.Byte(e.delayedStart);
  io.Byte(e.outsideInstallation);
  io.Byte(e.payload);
  io.Byte(e.fileState);
  io.Byte(e.trustStatus);
  io.Units(e.name);
  io.Units(e.command);
  io.Units(e.targetPath);
  io.Units(e.programPath);
  io.Units(e.arguments);
  io.Units(e.workingDirectory);
  io.Units(e.publisher);
  io.Units(e.userName);
  io.Number(e.rootKey.value);
  io.Units(e.location);
  io.Units(e.valueName);
  io.Number(e.valueType);
  io.Number(e.serviceStartType);
  io.Number(e.fileAttributes);
  io.Number(e.creationTime);
  io.Number(e.lastWriteTime);
  io.Number(e.fileSize);
  io.Units(e.savedData);
  io.Units(e.heldRecord);
  io.Byte(e.approval.state);
  io.Number(e.approval.valueType);
  io.Number(e.approval.dataBytes);
  io.Units(e.approval.data);
  io.Number(e.approval.time);
  io.Number(e.keyLastWriteTime);
  io.Units(e.userSid);
  io.Units(e.searchText);
  io.Units(e.keyText);
  io.Units(e.note);
}

// Numbers as LEB128 (seven bits a byte, low first): most fields are small or zero, so an
// entry costs about one byte a number and one byte an empty text.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  template <typename T>
  void Byte(T value) {
    static_assert(sizeof(T) == 1);
    out_.push_back(static_cast<char>(value));
  }

  template <typename T>
  void Number(T value) {
    static_assert(std::is_unsigned_v<T>);
    uint64_t rest = value;
    while (rest >= 0x80) {
      out_.push_back(static_cast<char>((rest & 0x7F) | 0x80));
      rest >>= 7;
    }
    out_.push_back(static_cast<char>(rest));
  }

  // A text's UTF-16 units or a byte vector: its count, then its units in host order.
  template <typename Sequence>
  void Units(const Sequence& units) {
    Number(units.size());
    out_.append(reinterpret_cast<const char*>(units.data()),
                units.size() * sizeof(typename Sequence::value_type));
  }

 private:
  std::string& out_;
};

// Reads in the writer's order; after the first fault it reads nothing more and keeps `ok_`
// false, so a damaged blob leaves the remaining fields as they were.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool Whole() const { return ok_ && at_ == end_; }

  template <typename T>
  void Byte(T& value) {
    static_assert(sizeof(T) == 1);
    if (!ok_ || at_ == end_) {
      ok_ = false;
      return;
    }
    value = static_cast<T>(static_cast<uint8_t>(*at_++));
  }

  void Byte(EntrySource& source) {
    uint8_t raw = 0;
    Byte(raw);
    if (raw >= kSourceCount) ok_ = false;  // the source tables are indexed by it
    if (ok_) source = static_cast<EntrySource>(raw);
  }

  template <typename T>
  void Number(T& value) {
    static_assert(std::is_unsigned_v<T>);
    uint64_t read = 0;
    if (ReadNumber(read) && read <= std::numeric_limits<T>::max()) {
      value = static_cast<T>(read);
    } else {
      ok_ = false;
    }
  }

  template <typename Sequence>
  void Units(Sequence& units) {
    using Unit = typename Sequence::value_type;
    uint64_t count = 0;
    if (!ReadNumber(count) || count > static_cast<uint64_t>(end_ - at_) / sizeof(Unit)) {
      ok_ = false;
      return;
    }
    units.resize(static_cast<size_t>(count));
    if (count != 0) std::memcpy(units.data(), at_, static_cast<size_t>(count) * sizeof(Unit));
    at_ += count * sizeof(Unit);
  }

 private:
  // At most ten bytes; the tenth may carry only the top bit of 64. Only the shortest form is
  // accepted (no zero last byte after the first), so a blob reads back to the bytes it came from.
  bool ReadNumber(uint64_t& value) {
    if (!ok_) return false;
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ == end_) return ok_ = false;
      const uint8_t byte = static_cast<uint8_t>(*at_++);
      if (shift == 63 && byte > 1) return ok_ = false;
      if (shift != 0 && byte == 0) return ok_ = false;
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return ok_ = false;
  }

  const char* at_;
  const char* end_;
  bool ok_ = true;
};

}  // namespace

void AppendEntryBlob(const StartupEntry& entry, std::string& out) {
  Writer writer(out);
  EachField(entry, writer);
}

bool ReadEntryBlob(std::string_view bytes, StartupEntry* entry) {
  Reader reader(bytes);
  EachField(*entry, reader);
  return reader.Whole();
}

}  // namespace wisp
