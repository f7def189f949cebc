/*
 * Builds shortcut files in memory, sound and broken, and checks how CheckShortcutStructure classes
 * each one and words the problem of a damaged one. Link and the helpers write a well-formed file;
 * Cases then alters a part before Write or the finished bytes after it. Both tests walk the same
 * cases: the first compares the layout and the problem text, the second feeds in every shorter
 * length and every single-byte change.
 */
#include "startup/shortcut_structure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wisp {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low `bytes` bytes of value, least significant first, and drops the rest: 0x314 in 4
// bytes gives 14 03 00 00.
void Put(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A shortcut file put together part by part, as the shell lays one out.
struct Link {
  uint32_t flags = 0x80;  // IsUnicode
  Bytes idList;           // the item list's bytes after its size
  Bytes linkInfo;         // the whole LinkInfo, its size first
  std::vector<std::u16string> strings;  // in flag order, for the flags set
  Bytes extra = {0, 0, 0, 0};

  // Of the parts, just the item list depends on its flag here; the others go out as they are. A
  // sound file therefore needs flags that match the parts filled in, or a reader takes one part
  // for another.
  Bytes Write() const {
    Bytes out;
    Put(out, 0x4C, 4);
    for (uint8_t b : {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x46})
      out.push_back(b);
    Put(out, flags, 4);
    // The flags end at offset 24 and the rest of the header stays zero. The first part present
    // thus begins at 0x4C, which the offsets patched and expected in Cases rely on.
    out.resize(0x4C, 0);
    if ((flags & 0x01) != 0) {
      Put(out, static_cast<uint32_t>(idList.size()), 2);
      out.insert(out.end(), idList.begin(), idList.end());
    }
    out.insert(out.end(), linkInfo.begin(), linkInfo.end());
    for (const std::u16string& text : strings) {
      Put(out, static_cast<uint32_t>(text.size()), 2);
      for (char16_t c : text) Put(out, c, (flags & 0x80) != 0 ? 2 : 1);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }
};

// An item list with one item of `itemBytes` (its size included) and the terminator.
Bytes ItemList(uint32_t itemBytes) {
  Bytes list;
  Put(list, itemBytes, 2);
  // The length counts the two size bytes already written, so ItemList(20) gives an item of 20
  // bytes and 2 of terminator, 22 in all.
  list.resize(itemBytes, 0x31);
  Put(list, 0, 2);
  return list;
}

// A LinkInfo for a local path C:\a.exe: header of 0x1C bytes, a volume of 0x11 bytes.
Bytes LocalLinkInfo() {
  Bytes info;
  // Offsets count from the start of the LinkInfo: volume at 28, path at 28 + 17 = 45, suffix at 45
  // + 9 = 54. Cases patches bytes by these positions, so a change of layout here must be carried
  // there.
  const uint32_t volumeAt = 0x1C, pathAt = volumeAt + 0x11, suffixAt = pathAt + 9;
  Put(info, 0, 4);  // size, below
  Put(info, 0x1C, 4);
  Put(info, 1, 4);  // VolumeIDAndLocalBasePath
  Put(info, volumeAt, 4);
  Put(info, pathAt, 4);
  Put(info, 0, 4);
  Put(info, suffixAt, 4);
  Put(info, 0x11, 4);  // volume size
  Put(info, 3, 4);     // fixed drive
  Put(info, 0x1234, 4);
  Put(info, 0x10, 4);  // label offset
  info.push_back(0);   // empty label
  for (char c : std::string("C:\\a.exe")) info.push_back(static_cast<uint8_t>(c));
  info.push_back(0);
  info.push_back(0);  // empty suffix
  const auto size = static_cast<uint32_t>(info.size());
  // The total is known only now, 54 + 1 = 55 bytes, and goes over the four zero bytes reserved at
  // the start.
  for (int i = 0; i < 4; ++i) info[i] = static_cast<uint8_t>(size >> (8 * i));
  return info;
}

// The declared size and the bytes present are separate, so a block can claim more or less than it
// holds. With actualBytes below 8, resize would cut into the size or the signature.
Bytes Block(uint32_t size, uint32_t signature, uint32_t actualBytes) {
  Bytes block;
  Put(block, size, 4);
  Put(block, signature, 4);
  block.resize(actualBytes, 0);
  return block;
}

struct LayoutCase {
  const char* name;
  Bytes file;
  ShortcutLayout layout;
  const char16_t* problemPart;  // a part of the problem text of a damaged file
};

std::vector<LayoutCase> Cases() {
  std::vector<LayoutCase> cases;
  // The file is taken by value, so a buffer such as hugeInfo stays whole after its case and serves
  // as the base of the next ones.
  const auto add = [&](const char* name, Bytes file, ShortcutLayout layout,
                       const char16_t* part = u"") {
    cases.push_back({name, std::move(file), layout, part});
  };
  Link plain;
  add("header and terminal block only", plain.Write(), ShortcutLayout::Sound);
  Link full;
  full.flags = 0x80 | 0x01 | 0x02 | 0x08 | 0x10 | 0x20;
  full.idList = ItemList(20);
  full.linkInfo = LocalLinkInfo();
  full.strings = {u"..\\a.exe", u"C:\\", u"/x \u00e9"};
  full.extra = Block(0x314, 0xA0000001, 0x314);
  // Block replaced the default terminal block, so its four zero bytes are added again.
  Put(full.extra, 0, 4);
  add("every part", full.Write(), ShortcutLayout::Sound);
  Link ansi = full;
  ansi.flags &= ~0x80u;
  add("ANSI strings", ansi.Write(), ShortcutLayout::Sound);
  Link noTerminal = full;
  noTerminal.extra = {};
  add("no terminal block", noTerminal.Write(), ShortcutLayout::Sound);

  add("empty file", {}, ShortcutLayout::NotAShortcut);
  add("text", Bytes(200, 'x'), ShortcutLayout::NotAShortcut);
  Bytes otherClass = plain.Write();
  // The last of the 16 class bytes, which follow the 4-byte header size; that size is still right.
  otherClass[19] = 0x47;
  add("another class", otherClass, ShortcutLayout::NotAShortcut);

  // What the shell's loader would believe.
  Link withInfo;
  withInfo.flags = 0x80 | 0x02;
  Bytes hugeInfo = withInfo.Write();
  // Drops the terminal block so that the LinkInfo starts right after the header, at 76.
  hugeInfo.resize(0x4C);
  Put(hugeInfo, 0xFFFFFFFF, 4);
  Put(hugeInfo, 0x1C, 4);
  hugeInfo.resize(90, 0);
  add("LinkInfo of 4 GB", hugeInfo, ShortcutLayout::Damaged,
      u"its LinkInfo of 4294967295 bytes at offset 76 does not fit in the file of 90 bytes");
  Bytes shortHeader = hugeInfo;
  // The header size and class survive the cut, so this is a damaged shortcut and not some other
  // file.
  shortHeader.resize(70);
  add("cut inside the header", shortHeader, ShortcutLayout::Damaged,
      u"the file of 70 bytes is shorter than its header of 76 bytes");
  Bytes cutBeforeInfo = hugeInfo;
  cutBeforeInfo.resize(0x4E);
  add("cut before the LinkInfo size", cutBeforeInfo, ShortcutLayout::Damaged, u"LinkInfo header");
  Link smallInfoHeader = full;
  smallInfoHeader.linkInfo[4] = 0x08;
  add("LinkInfo header too small", smallInfoHeader.Write(), ShortcutLayout::Damaged,
      u"LinkInfo header of 8 bytes");
  Link volumeOutside = full;
  // The volume offset goes from 28 to 240: past the 55 bytes of the LinkInfo, yet still inside the
  // file because of the large extra block. A check against the file size alone would let it
  // through.
  volumeOutside.linkInfo[12] = 0xF0;
  add("volume outside the LinkInfo", volumeOutside.Write(), ShortcutLayout::Damaged,
      u"the volume of its LinkInfo at offset 240");
  Link volumeTooLong = full;
  volumeTooLong.linkInfo[0x1C] = 0xFF;
  add("volume larger than the LinkInfo", volumeTooLong.Write(), ShortcutLayout::Damaged,
      u"the volume of its LinkInfo declares 255 bytes");
  Link pathUnended = full;
  // Overwrites the zero of the suffix as well as that of the path; either one would give the path
  // an end.
  for (size_t i = 0x2D; i < pathUnended.linkInfo.size(); ++i) pathUnended.linkInfo[i] = 'x';
  add("local path without its end", pathUnended.Write(), ShortcutLayout::Damaged,
      u"has no end inside it");
  Link hugeList = full;
  hugeList.idList = ItemList(20);
  Bytes hugeListFile = hugeList.Write();
  hugeListFile[0x4C] = 0xFF;
  hugeListFile[0x4D] = 0xFF;
  add("item list of 64 KB", hugeListFile, ShortcutLayout::Damaged,
      u"its item list of 65535 bytes at offset 78");
  Link bigItem = full;
  bigItem.idList[0] = 0x40;
  add("item larger than its list", bigItem.Write(), ShortcutLayout::Damaged,
      u"an item of 64 bytes at offset 78 does not fit in its item list of 22 bytes");
  Link noItemEnd = full;
  // Two items of 2 bytes, their sizes alone, fill the list exactly, so a walk reaches its end
  // without meeting a zero size.
  noItemEnd.idList = {2, 0, 2, 0};
  add("item list without a terminator", noItemEnd.Write(), ShortcutLayout::Damaged,
      u"has no terminator");
  Link withArguments;
  withArguments.flags = 0x80 | 0x20;
  Bytes longString = withArguments.Write();
  longString.resize(0x4C);
  Put(longString, 0xFFFF, 2);
  Put(longString, 'a', 2);
  add("arguments of 65535 characters in 2 bytes", longString, ShortcutLayout::Damaged,
      u"its arguments of 131070 bytes at offset 78");
  Link hugeBlock = plain;
  hugeBlock.extra = Block(0x7FFFFFF0, 0xA0000003, 16);
  add("extra block of 2 GB", hugeBlock.Write(), ShortcutLayout::Damaged,
      u"its extra data block of 2147483632 bytes at offset 76");
  Link tinyBlock = plain;
  tinyBlock.extra = Block(6, 0xA0000003, 8);
  add("extra block smaller than its header", tinyBlock.Write(), ShortcutLayout::Damaged,
      u"declares 6 bytes");
  Link shortKnown = plain;
  // The block fits in the file and covers its own header; it fails because its signature, the one
  // given 0x314 bytes in the sound case, calls for more.
  shortKnown.extra = Block(0x10, 0xA0000001, 0x10);
  Put(shortKnown.extra, 0, 4);
  add("environment block of 16 bytes", shortKnown.Write(), ShortcutLayout::Damaged,
      u"less than its kind holds");
  return cases;
}

TEST(ShortcutStructureTest, EveryDeclaredSizeIsCheckedAgainstTheFile) {
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Text problem = u"untouched";
    EXPECT_EQ(CheckShortcutStructure(c.file, &problem), c.layout);
    if (c.layout == ShortcutLayout::Damaged) {
      EXPECT_NE(problem.find(c.problemPart), Text::npos) << ToUtf8(problem);
    } else {
      EXPECT_EQ(problem, u"untouched");
    }
  }
}

// Whatever a file is cut to, or whichever of its bytes are changed, the check ends and never
// reads outside it (the sanitizer builds watch the reads).
TEST(ShortcutStructureTest, AnyCutOrChangedFileIsJudgedWithinItsBytes) {
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (size_t length = 0; length <= c.file.size(); ++length) {
      // Each cut is a buffer of its own, so a read past the cut leaves the buffer instead of
      // landing in the rest of the file.
      const Bytes cut(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(length));
      Text problem;
      const ShortcutLayout layout = CheckShortcutStructure(cut, &problem);
      if (layout == ShortcutLayout::Damaged) {
        EXPECT_FALSE(problem.empty());
      }
    }
    for (size_t at = 0; at < c.file.size(); ++at) {
      Bytes changed = c.file;
      // Flipping all eight bits makes sure the byte differs. No layout is expected, since a
      // changed byte may leave the file sound.
      changed[at] ^= 0xFF;
      Text problem;
      (void)CheckShortcutStructure(changed, &problem);
    }
  }
}

}  // namespace
}  // namespace wisp
