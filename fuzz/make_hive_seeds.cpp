// Writes the seed corpus of the hive fuzz target: small hives of every list kind and data
// layout the reader knows, and the hostile hives of the tests (records sharing data, a segment
// list naming itself, a damaged last bin), one file each, into the folder given as the only
// argument.
#include <cstdio>
#include <string>

#include "offline/hive_writer.h"
#include "offline/hostile_hives.h"

namespace {

using wisp::test::HiveKey;
using wisp::test::HiveListKind;
using wisp::test::HiveWriteOptions;

HiveKey SeedTree() {
  HiveKey root;
  HiveKey& run = root.Key(u"Microsoft\\Windows\\CurrentVersion\\Run");
  run.SetString(u"Tool", u"C:\\Tool\\tool.exe /x");
  run.SetString(u"Expand", u"%SystemRoot%\\a.exe", 2);
  run.SetDword(u"Number", 7);
  run.SetValue(u"Multi", 7, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0});
  run.SetValue(u"Big", 3, std::vector<uint8_t>(20000, 0x41));
  run.SetString(u"", u"default");
  for (const char16_t* name : {u"Beta", u"alpha", u"\u00c9cole", u"\u041a\u043b\u044e\u0447", u"Delta"})
    root.Key(u"Services").Key(name).SetDword(u"Start", 2);
  return root;
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_hive_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  struct Seed {
    const char* name;
    HiveListKind list;
    HiveListKind leaf;
    bool compressed;
    unsigned minor;
  } const seeds[] = {
      {"lh", HiveListKind::Lh, HiveListKind::Lh, true, 5},
      {"lf", HiveListKind::Lf, HiveListKind::Lh, true, 5},
      {"li", HiveListKind::Li, HiveListKind::Lh, true, 5},
      {"ri-lh", HiveListKind::Ri, HiveListKind::Lh, true, 5},
      {"ri-li", HiveListKind::Ri, HiveListKind::Li, false, 5},
      {"v13", HiveListKind::Lf, HiveListKind::Lh, false, 3},
  };
  for (const Seed& seed : seeds) {
    HiveWriteOptions options;
    options.subkeyList = seed.list;
    options.riLeafKind = seed.leaf;
    options.compressedNames = seed.compressed;
    options.minorVersion = seed.minor;
    if (!Save(folder + "/" + seed.name + ".hive", wisp::test::WriteHive(SeedTree(), options)))
      return 1;
  }
  // Hostile ones, for the memory bound and the damage that leaves the rest readable.
  if (!Save(folder + "/shared-data.hive", wisp::test::SharedDataHive(64, 8192)) ||
      !Save(folder + "/self-naming-segments.hive", wisp::test::SelfNamingSegmentsHive()) ||
      !Save(folder + "/damaged-last-bin.hive", wisp::test::DamagedLastBinHive()) ||
      !Save(folder + "/damaged-middle-bin.hive", wisp::test::DamagedMiddleBinHive()))
    return 1;
  return 0;
}
