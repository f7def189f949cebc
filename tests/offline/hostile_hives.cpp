/*
 * Builds whole hives with the test writer and then overwrites single offsets, sizes or bin
 * headers, so that each image is wrong in one chosen way. The values to patch are found by their
 * place in the Run key, which works because the writer stores values in the order they were set.
 * Patches inside existing cells leave the base block alone; adding a bin changes it, so those
 * hives have their checksum recomputed.
 */
#include "offline/hostile_hives.h"

#include <algorithm>
#include <string>

#include "offline/hive_writer.h"

namespace wisp::test {

namespace {

// Counted from the start of the cell, its size field included, so each is 4 more than the payload
// offset the writer uses.
constexpr uint32_t kValueCellDataSize = 0x08;  // offsets in a value record's cell
constexpr uint32_t kValueCellDataCell = 0x0C;

uint32_t ValueRecordCell(const std::vector<uint8_t>& image, size_t key, uint32_t index) {
  // `key` and the result are file offsets, while the image stores offsets from the first bin,
  // hence the added kHiveBinsStart. The 4 in the next step skips the size field of the list's
  // cell.
  const uint32_t list = kHiveBinsStart + ReadLe32(image, key + kKeyCellValueList);
  return kHiveBinsStart + ReadLe32(image, list + 4 + 4 * index);
}

}  // namespace

std::vector<uint8_t> SharedDataHive(uint32_t records, uint32_t dataBytes) {
  HiveKey tree;
  HiveKey& run = tree.Key(kHostileRunKey);
  // Leaves room for the NUL: 100 bytes give 49 characters. An odd size loses a byte, and sizes
  // below 4 give one character.
  const size_t chars = dataBytes >= 4 ? dataBytes / 2 - 1 : 1;
  run.SetString(u"First", Text(chars, u'x'));
  for (uint32_t i = 0; i < records; ++i) run.SetString(Ascii("v" + std::to_string(i)), u"C:\\v.exe");
  run.SetString(u"Last", u"C:\\last.exe");
  std::vector<uint8_t> image = WriteHive(tree);
  const size_t key = FindKeyCell(image, "Run");
  const uint32_t first = ValueRecordCell(image, key, 0);
  // Index 0 is First and index records + 1 is Last; both keep their own data. The cells the other
  // records used before stay in the image with nothing pointing at them.
  for (uint32_t i = 1; i <= records; ++i) {
    const uint32_t record = ValueRecordCell(image, key, i);
    WriteLe32(image, record + kValueCellDataSize, ReadLe32(image, first + kValueCellDataSize));
    WriteLe32(image, record + kValueCellDataCell, ReadLe32(image, first + kValueCellDataCell));
  }
  return image;
}

std::vector<uint8_t> SelfNamingSegmentsHive() {
  HiveKey tree;
  HiveKey& run = tree.Key(kHostileRunKey);
  run.SetString(u"A", u"C:\\a.exe");
  // 19,999 characters and the NUL make 40,000 bytes, enough for the writer to use a segment list.
  run.SetString(u"Big", Text(19999, u'b'));
  run.SetString(u"Z", u"C:\\z.exe");
  std::vector<uint8_t> image = WriteHive(tree);
  const uint32_t big = ValueRecordCell(image, FindKeyCell(image, "Run"), 1);
  const uint32_t db = kHiveBinsStart + ReadLe32(image, big + kValueCellDataCell);
  // Kept as an offset from the first bin, because that is the form in which it is written back as
  // a segment.
  const uint32_t list = ReadLe32(image, db + 8);
  WriteLe32(image, kHiveBinsStart + list + 4 + 4 * 2, list);
  return image;
}

namespace {

// Appends a hive bin of `binBytes` holding one cell with `data` (the rest free), and counts it
// in the base block; returns the cell's offset from the first bin.
uint32_t AppendBinWithData(std::vector<uint8_t>& image, uint32_t binBytes,
                           const std::vector<uint8_t>& data) {
  const auto binAt = static_cast<uint32_t>(image.size());
  image.resize(binAt + binBytes, 0);
  image[binAt] = 'h';
  image[binAt + 1] = 'b';
  image[binAt + 2] = 'i';
  image[binAt + 3] = 'n';
  WriteLe32(image, binAt + 4, binAt - kHiveBinsStart);
  WriteLe32(image, binAt + 8, binBytes);
  const uint32_t cell = binAt + 32;
  // Same rounding as the writer's: 12,000 bytes take a cell of 12,008, which leaves 16384 - 32 -
  // 12008 = 4344 bytes free in a bin of 16 KB.
  const auto cellBytes = static_cast<uint32_t>((data.size() + 4 + 7) / 8 * 8);
  WriteLe32(image, cell, static_cast<uint32_t>(-static_cast<int32_t>(cellBytes)));
  std::copy(data.begin(), data.end(), image.begin() + cell + 4);
  WriteLe32(image, cell + cellBytes, binAt + binBytes - (cell + cellBytes));  // the rest is free
  // This field lies under the base block's checksum, so the caller has to run FixHiveChecksum
  // afterwards.
  WriteLe32(image, 0x28, ReadLe32(image, 0x28) + binBytes);
  return cell - kHiveBinsStart;
}

// Points the value record at `record` to the data cell `cell` of `bytes` bytes.
void PointData(std::vector<uint8_t>& image, uint32_t record, uint32_t cell, uint32_t bytes) {
  WriteLe32(image, record + kValueCellDataSize, bytes);
  WriteLe32(image, record + kValueCellDataCell, cell);
}

constexpr uint32_t kDamagedBinBytes = 16384;
// Below the segment size of 16,344, so the data is valid as one plain cell.
constexpr uint32_t kFillerBytes = 12000;

}  // namespace

std::vector<uint8_t> DamagedLastBinHive(uint32_t* lastBinBytes) {
  HiveKey tree;
  HiveKey& run = tree.Key(kHostileRunKey);
  run.SetString(u"A", u"C:\\a.exe");
  run.SetString(u"Z", u"C:\\z.exe");
  // The 16 bytes just give the value a record; its size and offset are replaced below.
  tree.Key(u"Zfill").SetValue(u"Filler", 3, std::vector<uint8_t>(16, 0x46));
  std::vector<uint8_t> image = WriteHive(tree);
  // Taken before the append: the new bin starts where the image ends now.
  const auto binAt = static_cast<uint32_t>(image.size());
  const uint32_t cell =
      AppendBinWithData(image, kDamagedBinBytes, std::vector<uint8_t>(kFillerBytes, 0x46));
  PointData(image, ValueRecordCell(image, FindKeyCell(image, "Zfill"), 0), cell, kFillerBytes);
  // The damage that follows lies outside the base block, so this checksum still matches.
  FixHiveChecksum(image);
  if (lastBinBytes != nullptr) *lastBinBytes = kDamagedBinBytes;
  image[binAt] = 'x';  // "xbin"
  return image;
}

std::vector<uint8_t> DamagedMiddleBinHive(uint32_t* damagedBinBytes) {
  HiveKey tree;
  HiveKey& run = tree.Key(kHostileRunKey);
  run.SetString(u"A", u"C:\\a.exe");
  run.SetString(u"Late", u"C:\\late.exe");
  run.SetString(u"Z", u"C:\\z.exe");
  tree.Key(u"Zfill").SetValue(u"Filler", 3, std::vector<uint8_t>(16, 0x46));
  std::vector<uint8_t> image = WriteHive(tree);
  const auto damagedAt = static_cast<uint32_t>(image.size());
  const uint32_t filler =
      AppendBinWithData(image, kDamagedBinBytes, std::vector<uint8_t>(kFillerBytes, 0x46));
  PointData(image, ValueRecordCell(image, FindKeyCell(image, "Zfill"), 0), filler, kFillerBytes);
  const size_t key = FindKeyCell(image, "Run");
  const uint32_t late = ValueRecordCell(image, key, 1);
  const uint32_t lateBytes = ReadLe32(image, late + kValueCellDataSize);
  const uint32_t lateData = kHiveBinsStart + ReadLe32(image, late + kValueCellDataCell) + 4;
  // Copied out first, since appending a bin resizes the image. "C:\late.exe" is 24 bytes with its
  // NUL, too long to be kept inline, so the record does hold a cell offset.
  const std::vector<uint8_t> text(image.begin() + lateData, image.begin() + lateData + lateBytes);
  // Appended after the filler's bin, so a reader reaches this data only if it gets past the
  // damaged header.
  PointData(image, late, AppendBinWithData(image, 4096, text), lateBytes);
  FixHiveChecksum(image);
  if (damagedBinBytes != nullptr) *damagedBinBytes = kDamagedBinBytes;
  image[damagedAt] = 'x';  // "xbin"
  return image;
}

}  // namespace wisp::test
