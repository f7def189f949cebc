// Message digests of file contents, fed in pieces: SHA-256 for today's tools, SHA-1 and MD5 for
// the older ones a fleet's records are still joined with. One pass over the bytes feeds all three.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "util/text.h"

namespace wisp {

class Sha256 {
 public:
  static constexpr size_t kSize = 32;
  Sha256();
  void Update(const uint8_t* bytes, size_t count);
  std::array<uint8_t, kSize> Finish();

 private:
  void Block(const uint8_t* block);
  uint32_t state_[8];
  uint8_t buffer_[64] = {};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

class Sha1 {
 public:
  static constexpr size_t kSize = 20;
  Sha1();
  void Update(const uint8_t* bytes, size_t count);
  std::array<uint8_t, kSize> Finish();

 private:
  void Block(const uint8_t* block);
  uint32_t state_[5];
  uint8_t buffer_[64] = {};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

class Md5 {
 public:
  static constexpr size_t kSize = 16;
  Md5();
  void Update(const uint8_t* bytes, size_t count);
  std::array<uint8_t, kSize> Finish();

 private:
  void Block(const uint8_t* block);
  uint32_t state_[4];
  uint8_t buffer_[64] = {};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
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
