#include "startup/shortcut_structure.h"

#include <string>

namespace wisp {

namespace {

constexpr uint32_t kHeaderBytes = 0x4C;
constexpr uint8_t kShellLinkClassId[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Link flags.
constexpr uint32_t kHasTargetIdList = 0x01;
constexpr uint32_t kHasLinkInfo = 0x02;
constexpr uint32_t kIsUnicode = 0x80;
// HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation: the counted strings,
// in the order they are stored.
constexpr uint32_t kStringFlags[] = {0x04, 0x08, 0x10, 0x20, 0x40};
constexpr const char* kStringNames[] = {"name", "relative path", "working folder", "arguments",
                                        "icon location"};

// LinkInfo.
constexpr uint32_t kLinkInfoMinimumHeader = 0x1C;
constexpr uint32_t kLinkInfoUnicodeHeader = 0x24;
constexpr uint32_t kVolumeIdMinimum = 0x10;
constexpr uint32_t kNetworkLinkMinimum = 0x14;
constexpr uint32_t kHasVolumeIdAndLocalPath = 0x1;
constexpr uint32_t kHasNetworkLink = 0x2;

// The extra data blocks whose layout is fixed: a block of such a kind is at least this large.
struct KnownBlock {
  uint32_t signature;
  uint32_t minimumBytes;
};
constexpr KnownBlock kKnownBlocks[] = {
    {0xA0000001, 0x314},  // environment variables
    {0xA0000002, 0xCC},   // console
    {0xA0000003, 0x60},   // tracker
    {0xA0000004, 0x0C},   // console code page
    {0xA0000005, 0x10},   // special folder
    {0xA0000006, 0x314},  // Darwin
    {0xA0000007, 0x314},  // icon environment
    {0xA0000008, 0x88},   // shim
    {0xA0000009, 0x0C},   // property store
    {0xA000000B, 0x1C},   // known folder
    {0xA000000C, 0x0A},   // item list of Vista and later
};
constexpr uint32_t kBlockHeaderBytes = 8;  // size and signature
constexpr uint32_t kTerminalBelow = 4;     // a block size under 4 ends the list

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

Text Number(uint64_t n) { return Ascii(std::to_string(n)); }

// Walks the file front to back; every read is checked against what is left.
class Checker {
 public:
  explicit Checker(std::span<const uint8_t> file) : file_(file) {}

  ShortcutLayout Run(Text* problem) {
    problem_ = problem;
    if (!HasSignature()) return ShortcutLayout::NotAShortcut;
    return Header() && IdList() && LinkInfo() && Strings() && ExtraData()
               ? ShortcutLayout::Sound
               : ShortcutLayout::Damaged;
  }

 private:
  size_t Left() const { return file_.size() - at_; }

  // A part of `bytes` bytes at the current offset: false, with the problem said, when it does
  // not fit.
  bool Fits(uint64_t bytes, const char* part) {
    if (bytes <= Left()) return true;
    return Fail(Text(u"its ") + Ascii(part) + u" of " + Number(bytes) + u" bytes at offset " +
                Number(at_) + u" does not fit in the file of " + Number(file_.size()) +
                u" bytes");
  }
  bool Fail(Text what) {
    *problem_ = std::move(what);
    return false;
  }

  // The header size and the class identifier, the first 20 bytes.
  bool HasSignature() const {
    if (file_.size() < 4 + sizeof kShellLinkClassId || Le32(file_.data()) != kHeaderBytes)
      return false;
    for (size_t i = 0; i < sizeof kShellLinkClassId; ++i) {
      if (file_[4 + i] != kShellLinkClassId[i]) return false;
    }
    return true;
  }

  bool Header() {
    if (file_.size() < kHeaderBytes)
      return Fail(u"the file of " + Number(file_.size()) +
                  u" bytes is shorter than its header of 76 bytes");
    flags_ = Le32(file_.data() + 0x14);
    at_ = kHeaderBytes;
    return true;
  }

  bool IdList() {
    if ((flags_ & kHasTargetIdList) == 0) return true;
    if (!Fits(2, "item list size")) return false;
    const uint32_t listBytes = Le16(file_.data() + at_);
    at_ += 2;
    if (!Fits(listBytes, "item list")) return false;
    const uint8_t* list = file_.data() + at_;
    uint32_t within = 0;
    for (;;) {
      if (listBytes - within < 2)
        return Fail(u"its item list of " + Number(listBytes) + u" bytes has no terminator");
      const uint32_t itemBytes = Le16(list + within);
      if (itemBytes == 0) break;
      if (itemBytes < 2 || itemBytes > listBytes - within)
        return Fail(u"an item of " + Number(itemBytes) + u" bytes at offset " +
                    Number(at_ + within) + u" does not fit in its item list of " +
                    Number(listBytes) + u" bytes");
      within += itemBytes;
    }
    at_ += listBytes;
    return true;
  }

  // A structure that a LinkInfo offset leads to: it lies inside the LinkInfo, and so does the
  // size it declares (`sizeMinimum` > 0) or its terminating NUL (`sizeMinimum` == 0).
  bool InsideLinkInfo(const uint8_t* info, uint32_t infoBytes, uint32_t offset,
                      uint32_t sizeMinimum, const char* part) {
    auto broken = [&](const Text& why) {
      return Fail(Text(u"the ") + Ascii(part) + u" of its LinkInfo " + why);
    };
    if (offset >= infoBytes)
      return broken(u"at offset " + Number(offset) + u" lies outside its " + Number(infoBytes) +
                    u" bytes");
    if (sizeMinimum == 0) {
      for (uint32_t i = offset; i < infoBytes; ++i) {
        if (info[i] == 0) return true;
      }
      return broken(u"has no end inside it");
    }
    if (infoBytes - offset < 4) return broken(u"is cut short");
    const uint32_t size = Le32(info + offset);
    if (size < sizeMinimum || size > infoBytes - offset)
      return broken(u"declares " + Number(size) + u" bytes, which do not fit");
    return true;
  }

  bool LinkInfo() {
    if ((flags_ & kHasLinkInfo) == 0) return true;
    if (!Fits(8, "LinkInfo header")) return false;
    const uint8_t* info = file_.data() + at_;
    const uint32_t infoBytes = Le32(info);
    const uint32_t headerBytes = Le32(info + 4);
    if (!Fits(infoBytes, "LinkInfo")) return false;
    if (headerBytes < kLinkInfoMinimumHeader || headerBytes > infoBytes)
      return Fail(u"its LinkInfo header of " + Number(headerBytes) + u" bytes does not fit in a " +
                  u"LinkInfo of " + Number(infoBytes) + u" bytes");
    const uint32_t infoFlags = Le32(info + 8);
    if ((infoFlags & kHasVolumeIdAndLocalPath) != 0 &&
        (!InsideLinkInfo(info, infoBytes, Le32(info + 12), kVolumeIdMinimum, "volume") ||
         !InsideLinkInfo(info, infoBytes, Le32(info + 16), 0, "local path")))
      return false;
    if ((infoFlags & kHasNetworkLink) != 0 &&
        !InsideLinkInfo(info, infoBytes, Le32(info + 20), kNetworkLinkMinimum, "network link"))
      return false;
    if (!InsideLinkInfo(info, infoBytes, Le32(info + 24), 0, "path suffix")) return false;
    if (headerBytes >= kLinkInfoUnicodeHeader) {
      if ((infoFlags & kHasVolumeIdAndLocalPath) != 0 &&
          !InsideLinkInfo(info, infoBytes, Le32(info + 28), 0, "Unicode local path"))
        return false;
      if (!InsideLinkInfo(info, infoBytes, Le32(info + 32), 0, "Unicode path suffix"))
        return false;
    }
    at_ += infoBytes;
    return true;
  }

  bool Strings() {
    const uint32_t unitBytes = (flags_ & kIsUnicode) != 0 ? 2 : 1;
    for (size_t i = 0; i < std::size(kStringFlags); ++i) {
      if ((flags_ & kStringFlags[i]) == 0) continue;
      if (!Fits(2, kStringNames[i])) return false;
      const uint32_t chars = Le16(file_.data() + at_);
      at_ += 2;
      if (!Fits(static_cast<uint64_t>(chars) * unitBytes, kStringNames[i])) return false;
      at_ += static_cast<size_t>(chars) * unitBytes;
    }
    return true;
  }

  bool ExtraData() {
    // A file may end after its strings, or at any block's end, without the terminal block.
    while (Left() >= 4) {
      const uint32_t blockBytes = Le32(file_.data() + at_);
      if (blockBytes < kTerminalBelow) return true;
      if (blockBytes < kBlockHeaderBytes || !Fits(blockBytes, "extra data block")) {
        if (blockBytes < kBlockHeaderBytes)
          return Fail(u"its extra data block at offset " + Number(at_) + u" declares " +
                      Number(blockBytes) + u" bytes");
        return false;
      }
      const uint32_t signature = Le32(file_.data() + at_ + 4);
      for (const KnownBlock& known : kKnownBlocks) {
        if (known.signature == signature && blockBytes < known.minimumBytes)
          return Fail(u"its extra data block at offset " + Number(at_) + u" declares " +
                      Number(blockBytes) + u" bytes, less than its kind holds");
      }
      at_ += blockBytes;
    }
    // Fewer than 4 bytes after the last block declare nothing: the loader stops there.
    return true;
  }

  std::span<const uint8_t> file_;
  size_t at_ = 0;
  uint32_t flags_ = 0;
  Text* problem_ = nullptr;
};

}  // namespace

ShortcutLayout CheckShortcutStructure(std::span<const uint8_t> file, Text* problem) {
  Text found;
  const ShortcutLayout layout = Checker(file).Run(&found);
  if (layout == ShortcutLayout::Damaged) *problem = std::move(found);
  return layout;
}

}  // namespace wisp
