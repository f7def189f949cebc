/*
 * Computes SHA-256, SHA-1 and MD5 over a stream of bytes on top of one shared buffering and
 * padding scheme. Update cuts the input into 64-byte blocks and hands each to the digest's own
 * Block, which mixes it into state_; Finish pads what is left, runs the last one or two blocks and
 * writes state_ out as bytes. Padding goes through the same buffer and state, and nothing resets
 * them, so an object serves one stream: construct it, call Update as often as needed, then Finish
 * once.
 */
#include "util/digest.h"

#include <cstring>

namespace wisp {

namespace {

// `bits` must be 1 to 31: with 0 the other shift would be by 32, which is undefined for a 32-bit
// value.
constexpr uint32_t RotateLeft(uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}
constexpr uint32_t RotateRight(uint32_t value, int bits) {
  return (value >> bits) | (value << (32 - bits));
}

// Built byte by byte, so neither the host's byte order nor the alignment of `bytes` matters: 01 02
// 03 04 gives 0x01020304 here and 0x04030201 in LittleEndian32.
uint32_t BigEndian32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}
uint32_t LittleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
         (uint32_t{bytes[3]} << 24);
}

// Digests are written in lower case, as the tools that compare them print them.
Text LowerHex(const uint8_t* bytes, size_t count) {
  Text text = HexText(bytes, count);
  for (char16_t& c : text) c = LowerAscii(c);
  return text;
}

constexpr uint32_t kSha256Rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// Per round: the shift, and the sine-derived constant of RFC 1321.
constexpr int kMd5Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kMd5Constants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

}  // namespace

Sha256::Sha256()
    : BlockDigest({0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c,
                   0x1f83d9ab, 0x5be0cd19}) {}

// Works on a copy of the state and adds it back at the end. The sums rely on uint32_t wrapping
// modulo 2^32.
void Sha256::Block(const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = BigEndian32(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    // The last term is a plain shift, not a rotation. The first word made here, w[16], comes from
    // w[0], w[1], w[9] and w[14].
    const uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choice + kSha256Rounds[i] + w[i];
    const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten, and t1 and t2 already hold what the old values gave.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding to the old state, not replacing it, chains the blocks, so their order counts.
  state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
  state_[4] += e, state_[5] += f, state_[6] += g, state_[7] += h;
}

Sha1::Sha1() : BlockDigest({0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}) {}

void Sha1::Block(const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = BigEndian32(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f = 0;
    uint32_t k = 0;
    // Each group of 20 rounds has its own mixing function and constant.
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = RotateLeft(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = t;
  }
  state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d, state_[4] += e;
}

Md5::Md5() : BlockDigest({0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}) {}

void Md5::Block(const uint8_t* block) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = LittleEndian32(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f = 0;
    int g = 0;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // The three formulas change the order in which message words are read: rounds 16, 17 and 18
      // take words 1, 6 and 11. Within each group of 16 rounds every word is used once.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t rotated = RotateLeft(a + f + kMd5Constants[i] + m[g], kMd5Shifts[i]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
}

template <typename Digest, size_t Words, size_t Size, bool BigEndian>
void BlockDigest<Digest, Words, Size, BigEndian>::Update(const uint8_t* bytes, size_t count) {
  length_ += count;
  if (buffered_ > 0) {
    // With 60 bytes buffered and 10 arriving, 4 complete the block and the other 6 start the next
    // one.
    const size_t take = count < 64 - buffered_ ? count : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, bytes, take);
    buffered_ += take;
    bytes += take;
    count -= take;
    // The block is still short and the input is used up. Going on would set buffered_ to 0 below
    // and lose these bytes.
    if (buffered_ < 64) return;
    Block(buffer_);
    buffered_ = 0;
  }
  // Whole blocks are read straight from the caller's memory, without a copy.
  for (; count >= 64; bytes += 64, count -= 64) Block(bytes);
  if (count > 0) std::memcpy(buffer_, bytes, count);
  // Leaves 0 to 63 bytes waiting, so Finish has room for its 0x80 byte.
  buffered_ = count;
}

// The padding: 0x80, zeros, and the length in bits in the last eight bytes of a block; then the
// state, word by word in the digest's byte order.
template <typename Digest, size_t Words, size_t Size, bool BigEndian>
std::array<uint8_t, Size> BlockDigest<Digest, Words, Size, BigEndian>::Finish() {
  const uint64_t bits = length_ * 8;
  buffer_[buffered_++] = 0x80;
  // The length needs bytes 56 to 63. With 55 bytes waiting, the 0x80 makes 56 and one block is
  // enough; with 56 it makes 57, so this block is closed with zeros and the length goes into
  // another.
  if (buffered_ > 56) {
    std::memset(buffer_ + buffered_, 0, 64 - buffered_);
    Block(buffer_);
    buffered_ = 0;
  }
  std::memset(buffer_ + buffered_, 0, 56 - buffered_);
  // For a 3-byte message, 24 bits, the value 24 lands in buffer_[63] when big-endian and in
  // buffer_[56] when little-endian.
  for (int i = 0; i < 8; ++i)
    buffer_[56 + i] = static_cast<uint8_t>(bits >> (BigEndian ? 56 - 8 * i : 8 * i));
  Block(buffer_);
  std::array<uint8_t, Size> out{};
  for (size_t i = 0; i < Size; ++i) {
    // Byte 5 of the digest comes from state_[1], shifted by 16 when big-endian and by 8 when
    // little-endian.
    const int shift = BigEndian ? static_cast<int>(24 - 8 * (i % 4)) : static_cast<int>(8 * (i % 4));
    out[i] = static_cast<uint8_t>(state_[i / 4] >> shift);
  }
  return out;
}

// Update and Finish are defined in this source file, so other sources can link to them only for
// the digests instantiated here; a new digest needs its own line.
template class BlockDigest<Sha256, 8, 32, true>;
template class BlockDigest<Sha1, 5, 20, true>;
template class BlockDigest<Md5, 4, 16, false>;

FileDigests DigestSet::Finish() {
  const auto sha256 = sha256_.Finish();
  const auto sha1 = sha1_.Finish();
  const auto md5 = md5_.Finish();
  return {LowerHex(sha256.data(), sha256.size()), LowerHex(sha1.data(), sha1.size()),
          LowerHex(md5.data(), md5.size())};
}

}  // namespace wisp
