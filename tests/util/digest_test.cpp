/*
 * Checks that DigestSet yields the known SHA-256, SHA-1 and MD5 of a message however it is cut up.
 * Cases supplies the messages and their lower-case hex digests; the test feeds each one through
 * Update in pieces and reads all three results from a single Finish.
 */
#include "util/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wisp {
namespace {

struct DigestCase {
  const char* name;
  std::string message;
  const char16_t* sha256;
  const char16_t* sha1;
  const char16_t* md5;
};

std::string Bytes256Thrice() {
  std::string bytes;
  for (int round = 0; round < 3; ++round) {
    // Appending one char at a time keeps the zero bytes, where a C string would end.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  }
  return bytes + "xyz";
}

// The published test vectors of FIPS 180 and RFC 1321, plus every byte value (771 bytes: the
// padding then spills into a block of its own).
const std::vector<DigestCase>& Cases() {
  // Static, so the million-byte message is built once. The 56-byte message is a padding edge: with
  // the marker byte and the 8-byte length it needs 65 bytes, one more than a block.
  static const std::vector<DigestCase> cases = {
      {"empty", "", u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       u"da39a3ee5e6b4b0d3255bfef95601890afd80709", u"d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "abc", u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       u"a9993e364706816aba3e25717850c26c9cd0d89d", u"900150983cd24fb0d6963f7d28e17f72"},
      {"fifty-six bytes", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       u"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       u"84983e441c3bd26ebaae4aa1f95129e5e54670f1", u"8215ef0796a20bcaaae116d3876c664a"},
      {"a million a", std::string(1000000, 'a'),
       u"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       u"34aa973cd4c4daa4f61eeb2bdbad27316534016f", u"7707d6ae4e027c70eea2a935c2296f21"},
      {"every byte value", Bytes256Thrice(),
       u"c88b6dc887c181168f0090f9b194fa95a4941342d49ba8bec914fd7ce64881a7",
       u"8551177c6ad04c4af9e64d3ed549cf4bb92dc097", u"87daa51868fc838745ddada9d6ed6201"},
  };
  return cases;
}

// The same digests whether the bytes come at once or in pieces that straddle the blocks.
TEST(DigestTest, KnownVectorsInAnySizeOfPiece) {
  for (const DigestCase& c : Cases()) {
    // Sizes just below, at and above the 64-byte block move the cut through it. The last size
    // gives the whole message in one piece, and adding 1 keeps the step above zero for the empty
    // message.
    for (const size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{4096},
                               c.message.size() + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      DigestSet digests;
      const auto* bytes = reinterpret_cast<const uint8_t*>(c.message.data());
      // The empty message never enters this loop, so its digests come from Finish without an
      // Update.
      for (size_t at = 0; at < c.message.size(); at += piece) {
        digests.Update(bytes + at, std::min(piece, c.message.size() - at));
      }
      const FileDigests result = digests.Finish();
      EXPECT_EQ(result.sha256, Text(c.sha256));
      EXPECT_EQ(result.sha1, Text(c.sha1));
      EXPECT_EQ(result.md5, Text(c.md5));
    }
  }
}

}  // namespace
}  // namespace wisp
