// Message digests of file contents, fed in pieces: SHA-256 for today's tools, SHA-1 and MD5 for
// the older ones a fleet's records are still joined with. One pass over the bytes feeds all three.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "util/text.h"

namespace wisp {

// What the three digests share: 64-byte blocks fed in pieces, the padding with the length in
// bits, and the state written out as the digest, its words big-endian (SHA) or little-endian
// (MD5). `Digest` supplies Block(const uint8_t*) on its `state_`.
template <typename Digest, size_t Words, size_t Size, bool BigEndian>
class BlockDigest {
 public:
  static constexpr size_t kSize = Size;
  void Update(const uint8_t* bytes, size_t count);
  std::array<uint8_t, Size> Finish();

 protected:
  explicit BlockDigest(const uint32_t (&start)[Words]) {
    for (size_t i = 0; i < Words; ++i) state_[i] = start[i];
  }
  uint32_t state_[Words];

 private:
  void Block(const uint8_t* block) { static_cast<Digest*>(this)->Block(block); }
  uint8_t buffer_[64] = {};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

class Sha256 final : public BlockDigest<Sha256, 8, 32, true> {
 public:
  Sha256();
  void Block(const uint8_t* block);
};

class Sha1 final : public BlockDigest<Sha1, 5, 20, true> {
 public:
  Sha1();
  void Block(const uint8_t* block);
};

class Md5 final : public BlockDigest<Md5, 4, 16, false> {
 public:
  Md5();
  void Block(const uint8_t* block);
};

// The three digests of one stream of bytes, as lower-case hexadecimal text.
struct FileDigests {
  Text sha256;
  Text sha1;
  Text md5;
};

class DigestSet {
 public:
  void Update(const uint8_t* bytes, size_t count) {
    sha256_.Update(bytes, count);
    sha1_.Update(bytes, count);
    md5_.Update(bytes, count);
  }
  FileDigests Finish();

 private:
  Sha256 sha256_;
  Sha1 sha1_;
  Md5 md5_;
};

}  // namespace wisp
