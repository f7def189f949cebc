// Registry hive files read by the program itself, for systems that cannot load application
// hives. A loaded hive is reached through ordinary platform::Registry calls: a layer installed
// over the current registry answers for the keys of loaded hives and passes every other key
// to the registry below it. Hive keys are read-only; the file is read once and never written.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vocabulary.h"
#include "util/text.h"

namespace wisp::offline {

// ERROR_BADDB: "The configuration registry database is corrupt".
inline constexpr uint32_t kBadDatabase = 1009;

// Opens the hive file at `path` and returns error::kSuccess with `*root` set to a key handle
// for the hive's root key, to be closed with platform::Reg().CloseKey. The file is mapped
// read-only (platform::Files().MapFileReadOnly), shared with readers only, and stays mapped
// until its last key is closed; a file that another program has open for writing is read into
// a copy instead (ReadFileBytes: sharing read, write and delete). Otherwise returns the error
// code (2, 3, 5, 32, ...) or kBadDatabase for a file that is not a well-formed hive, and leaves
// `*root` alone. Installs the hive layer first (EnsureHiveRegistry).
[[nodiscard]] uint32_t LoadHiveFile(const Text& path, platform::RegistryKey* root);

// The same for a hive image already in memory.
[[nodiscard]] uint32_t LoadHiveImage(std::vector<uint8_t> image, platform::RegistryKey* root);

// Installs a copy of platform::Current() whose registry is the hive layer over the current
// registry, unless the current registry already is such a layer. Like every Install, call it
// before other threads use the platform; LoadHiveFile calls it.
void EnsureHiveRegistry();

// Keys of loaded hives that are open (the image of a hive is freed with its last open key).
size_t OpenHiveKeyCount();

// The damaged records that reading the hive of `key` leaves out (CountDamagedRecords), walked
// through once when asked; 0 for a key that belongs to no hive of this layer.
size_t HiveDamageCount(platform::RegistryKey key);

// Bytes of hive bins that the hive of `key` declares and that could not be read (damaged bins
// and what the file is cut short by: HiveFile::unreadBinBytes); 0 for a whole hive, and for a
// key that belongs to no hive of this layer.
uint32_t HiveUnreadBinBytes(platform::RegistryKey key);

}  // namespace wisp::offline
