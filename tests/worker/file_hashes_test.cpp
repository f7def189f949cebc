/*
 * Checks that HashFiles gives one result per path, in the order asked, holding either the size,
 * write time and digests or the error that stopped it. The files exist only in the fake system,
 * which must be set up before the call. A second test takes threads away and expects the file to
 * be hashed all the same.
 */
#include "worker/file_hashes.h"

#include <gtest/gtest.h>

#include "support/fake/fake_system.h"
#include "support/fake/fake_threading.h"

namespace wisp {
namespace {

using platform::fake::ScopedFake;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(FileHashesTest, DigestsSizeAndTimeOfEachPathInOrder) {
  ScopedFake fake;
  fake->SetFileContents(u"C:\\Tools\\abc.exe", Bytes("abc"));
  fake->SetFileTimes(u"C:\\Tools\\abc.exe", 1, 133'000'000'000'000'000ull);
  // Larger than one piece of the read: the digest covers every piece.
  fake->SetFileContents(u"C:\\Tools\\big.bin", std::vector<uint8_t>((1 << 20) + 3, 'a'));
  fake->AddFolder(u"C:\\Tools\\folder");

  const std::vector<FileHashes> hashes =
      HashFiles({u"C:\\TOOLS\\ABC.EXE", u"C:\\Tools\\gone.exe", u"C:\\Tools\\big.bin",
                 u"C:\\Tools\\folder"},
                5000);
  ASSERT_EQ(hashes.size(), 4u);
  EXPECT_TRUE(hashes[0].answered);
  EXPECT_EQ(hashes[0].error, 0u);
  EXPECT_EQ(hashes[0].size, 3u);
  EXPECT_EQ(hashes[0].lastWriteTime, 133'000'000'000'000'000ull);
  // The digests of "abc" are well-known test values, so they check the algorithms without relying
  // on DigestSet.
  EXPECT_EQ(hashes[0].digests.sha256,
            u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hashes[0].digests.sha1, u"a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hashes[0].digests.md5, u"900150983cd24fb0d6963f7d28e17f72");

  // A missing file still counts as answered; the error tells what the answer was.
  EXPECT_TRUE(hashes[1].answered);
  EXPECT_EQ(hashes[1].error, platform::error::kFileNotFound);
  EXPECT_TRUE(hashes[1].digests.sha256.empty());

  EXPECT_EQ(hashes[2].size, (1u << 20) + 3);
  // Here DigestSet gets all 1,048,579 bytes in one Update, so a piece that HashFiles lost or took
  // twice would change its digest.
  DigestSet expected;
  const std::vector<uint8_t> big((1 << 20) + 3, 'a');
  expected.Update(big.data(), big.size());
  EXPECT_EQ(hashes[2].digests.sha256, expected.Finish().sha256);

  // A folder is not a file that runs: its open is refused, as on Windows.
  EXPECT_EQ(hashes[3].error, platform::error::kAccessDenied);
}

TEST(FileHashesTest, NoThreadStillHashesOnTheCallersThread) {
  ScopedFake fake;
  fake->SetFileContents(u"C:\\a.exe", Bytes("abc"));
  fake->threading().SetThreadStartFailure(true);
  const std::vector<FileHashes> hashes = HashFiles({u"C:\\a.exe"}, 5000);
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].size, 3u);
}

}  // namespace
}  // namespace wisp
