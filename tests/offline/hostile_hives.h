// Hives that describe far more than they hold, or are damaged at their end: written by the
// test hive writer and then patched the way no whole hive is. The native tests, the Wine tests
// (as real files of an offline installation), the fuzz seeds and the benchmark share them.
// Each keeps its values in "Microsoft\Windows\CurrentVersion\Run", the HKLM Run key of a
// SOFTWARE hive.
#pragma once

#include <cstdint>
#include <vector>

#include "util/text.h"

namespace wisp::test {

inline constexpr char16_t kHostileRunKey[] = u"Microsoft\\Windows\\CurrentVersion\\Run";

// "First" (REG_SZ data of `dataBytes` bytes), then `records` values v0, v1, ... whose records
// all point at the data of First, then "Last" (C:\last.exe). A file of about `dataBytes`
// bytes that, read naively, holds (records + 1) * dataBytes of text.
std::vector<uint8_t> SharedDataHive(uint32_t records, uint32_t dataBytes);

// "A" (C:\a.exe), "Big" (REG_SZ of 40,000 bytes in three segments, whose segment list names
// itself as its third segment) and "Z" (C:\z.exe).
std::vector<uint8_t> SelfNamingSegmentsHive();

// "A" (C:\a.exe) and "Z" (C:\z.exe) in the bins as written, and a key "Zfill" whose value
// of 12,000 bytes lies in a last bin of 16 KB, whose header is damaged. `*lastBinBytes`, when given,
// receives the size of that bin; the bins before it are whole.
std::vector<uint8_t> DamagedLastBinHive(uint32_t* lastBinBytes = nullptr);

// "A", "Late" and "Z" (C:\a.exe, C:\late.exe, C:\z.exe) and the key "Zfill", as above, but
// the damaged bin of 16 KB that holds the filler is followed by a sound one that holds the
// data of Late.
std::vector<uint8_t> DamagedMiddleBinHive(uint32_t* damagedBinBytes = nullptr);

}  // namespace wisp::test
