#include "offline/hostile_hives.h"

#include <string>

#include "offline/hive_writer.h"

namespace wisp::test {

namespace {

constexpr uint32_t kValueCellDataSize = 0x08;  // offsets in a value record's cell
constexpr uint32_t kValueCellDataCell = 0x0C;

uint32_t ValueRecordCell(const std::vector<uint8_t>& image, size_t key, uint32_t index) {
  const uint32_t list = kHiveBinsStart + ReadLe32(image, key + kKeyCellValueList);
  return kHiveBinsStart + ReadLe32(image, list + 4 + 4 * index);
}

}  // namespace

std::vector<uint8_t> SharedDataHive(uint32_t records, uint32_t dataBytes) {
  HiveKey tree;
  HiveKey& run = tree.Key(kHostileRunKey);
  const size_t chars = dataBytes >= 4 ? dataBytes / 2 - 1 : 1;
  run.SetString(u"First", Text(chars, u'x'));
  for (uint32_t i = 0; i < records; ++i) run.SetString(Ascii("v" + std::to_string(i)), u"C:\\v.exe");
  run.SetString(u"Last", u"C:\\last.exe");
  std::vector<uint8_t> image = WriteHive(tree);
  const size_t key = FindKeyCell(image, "Run");
  const uint32_t first = ValueRecordCell(image, key, 0);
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
  run.SetString(u"Big", Text(19999, u'b'));
  run.SetString(u"Z", u"C:\\z.exe");
  std::vector<uint8_t> image = WriteHive(tree);
  const uint32_t big = ValueRecordCell(image, FindKeyCell(image, "Run"), 1);
  const uint32_t db = kHiveBinsStart + ReadLe32(image, big + kValueCellDataCell);
  const uint32_t list = ReadLe32(image, db + 8);
  WriteLe32(image, kHiveBinsStart + list + 4 + 4 * 2, list);
  return image;
}

std::vector<uint8_t> DamagedLastBinHive(uint32_t* lastBinBytes) {
  constexpr uint32_t kFillerBytes = 12000;
  HiveKey tree;
  HiveKey& run = tree.Key(kHostileRunKey);
  run.SetString(u"A", u"C:\\a.exe");
  run.SetString(u"Z", u"C:\\z.exe");
  tree.Key(u"Zfill").SetValue(u"Filler", 3, std::vector<uint8_t>(16, 0x46));
  std::vector<uint8_t> image = WriteHive(tree);
  // A last bin of 16 KB holding the filler's data, and the filler pointed at it.
  constexpr uint32_t kBin = 16384;
  const auto binAt = static_cast<uint32_t>(image.size());
  image.resize(binAt + kBin, 0);
  image[binAt] = 'h';
  image[binAt + 1] = 'b';
  image[binAt + 2] = 'i';
  image[binAt + 3] = 'n';
  WriteLe32(image, binAt + 4, binAt - kHiveBinsStart);
  WriteLe32(image, binAt + 8, kBin);
  const uint32_t cell = binAt + 32;
  const uint32_t cellBytes = (kFillerBytes + 4 + 7) / 8 * 8;
  WriteLe32(image, cell, static_cast<uint32_t>(-static_cast<int32_t>(cellBytes)));
  for (uint32_t i = 0; i < kFillerBytes; ++i) image[cell + 4 + i] = 0x46;
  WriteLe32(image, cell + cellBytes, binAt + kBin - (cell + cellBytes));  // the rest is free
  const uint32_t filler = ValueRecordCell(image, FindKeyCell(image, "Zfill"), 0);
  WriteLe32(image, filler + kValueCellDataSize, kFillerBytes);
  WriteLe32(image, filler + kValueCellDataCell, cell - kHiveBinsStart);
  WriteLe32(image, 0x28, ReadLe32(image, 0x28) + kBin);
  FixHiveChecksum(image);
  if (lastBinBytes != nullptr) *lastBinBytes = kBin;
  image[binAt] = 'x';  // "xbin"
  return image;
}

}  // namespace wisp::test
