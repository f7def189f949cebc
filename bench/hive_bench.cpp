// The offline hive reader on a hive the size of a real SOFTWARE hive. `write` builds the hive
// files (SOFTWARE with the four machine Run keys and a Classes\CLSID key of tens of thousands
// of class registrations, NTUSER.DAT with the user's two) and the lists of what is read;
// `read` loads them through the program's own reader and reads every one of those keys and
// values through the registry interface, timed. scripts/bench runs the other tools on the same
// files. Prints "name: value unit" lines; asserts nothing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "offline/hive_registry.h"
#include "offline/hive_writer.h"
#include "platform/fake/fake_system.h"
#include "platform/platform.h"
#include "util/text.h"

namespace wisp {
namespace {

using platform::RegistryKey;
using test::HiveKey;
namespace error = platform::error;
namespace reg_type = platform::reg_type;

// Paths inside the hives, as scripts/bench hands them to the other tools.
const char16_t* const kMachineRunKeys[] = {
    u"Microsoft\\Windows\\CurrentVersion\\Run",
    u"Microsoft\\Windows\\CurrentVersion\\RunOnce",
    u"WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
    u"WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
};
const char16_t* const kUserRunKeys[] = {
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
};
const char16_t kClassesKey[] = u"Classes\\CLSID";

// A fixed sequence, so that every run writes the same hive.
class Sequence {
 public:
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 32);
  }

 private:
  uint64_t state_ = 0x5EED;
};

Text Hex(uint32_t value, int digits) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  Text text(static_cast<size_t>(digits), u'0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<size_t>(i)] = kDigits[value & 15];
  return text;
}

Text Guid(Sequence& random) {
  const uint32_t a = random.Next(), b = random.Next(), c = random.Next(), d = random.Next();
  return u"{" + Hex(a, 8) + u"-" + Hex(b >> 16, 4) + u"-" + Hex(b & 0xFFFF, 4) + u"-" +
         Hex(c >> 16, 4) + u"-" + Hex(c & 0xFFFF, 4) + Hex(d, 8) + u"}";
}

Text Number(uint32_t n) { return FormatText(u"%u", {n}); }

// Run-key commands of the kinds real machines hold.
Text RunCommand(uint32_t n) {
  switch (n % 6) {
    case 0:
      return u"\"C:\\Program Files\\Vendor" + Number(n) + u"\\App\\app.exe\" --minimized";
    case 1:
      return u"C:\\Windows\\system32\\rundll32.exe \"C:\\Program Files\\Vendor" + Number(n) +
             u"\\lib.dll\",Start";
    case 2:
      return u"%ProgramFiles%\\Vendor" + Number(n) + u"\\tray.exe";
    case 3:
      return u"cmd.exe /c start \"\" /min \"C:\\Tools\\job" + Number(n) + u".cmd\"";
    case 4:
      return u"C:\\Program Files (x86)\\Gone" + Number(n) + u"\\gone.exe -autostart";
    default:
      return u"\\\\fileserver\\apps\\client" + Number(n) + u".exe -silent";
  }
}

void AddRunValues(HiveKey& key, uint32_t count, uint32_t first) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = first + i;
    key.SetString(u"Program " + Number(n), RunCommand(n),
                  n % 3 == 2 ? reg_type::kExpandString : reg_type::kString);
  }
}

// One class registration as SOFTWARE holds them: a name, an in-process server with its
// threading model, and for some a ProgID, a version and a type library.
HiveKey ClassKey(const Text& guid, uint32_t n) {
  HiveKey key;
  key.name = guid;
  key.SetString(u"", u"Vendor Component " + Number(n) + u" Class");
  if (n % 4 == 0) key.SetString(u"AppID", guid);
  HiveKey server;
  server.name = u"InprocServer32";
  if (n % 2 == 0) {
    server.SetString(u"", u"%SystemRoot%\\System32\\component" + Number(n % 700) + u".dll",
                     reg_type::kExpandString);
  } else {
    server.SetString(u"", u"C:\\Program Files\\Vendor" + Number(n % 300) + u"\\Shared\\module" +
                              Number(n % 50) + u".dll");
  }
  server.SetString(u"ThreadingModel", n % 3 == 0 ? u"Apartment" : u"Both");
  key.subkeys.push_back(std::move(server));
  if (n % 3 != 2) {
    HiveKey progId;
    progId.name = u"ProgID";
    progId.SetString(u"", u"Vendor.Component" + Number(n) + u".1");
    key.subkeys.push_back(std::move(progId));
    HiveKey version;
    version.name = u"Version";
    version.SetString(u"", u"1.0");
    key.subkeys.push_back(std::move(version));
  }
  if (n % 5 == 0) {
    HiveKey typeLib;
    typeLib.name = u"TypeLib";
    typeLib.SetString(u"", guid);
    key.subkeys.push_back(std::move(typeLib));
  }
  return key;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  uint8_t buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes->insert(bytes->end(), buffer, buffer + got);
  std::fclose(file);
  return true;
}

int Write(const std::string& folder, uint32_t classCount) {
  Sequence random;
  HiveKey software;
  for (size_t i = 0; i < std::size(kMachineRunKeys); ++i)
    AddRunValues(software.Key(kMachineRunKeys[i]), 40, static_cast<uint32_t>(i * 100));
  // The keys beside CLSID that a real Classes key has, so that CLSID is not the only child.
  HiveKey& classes = software.Key(u"Classes");
  for (const char16_t* extension :
       {u".txt", u".exe", u".dll", u"*", u"Directory", u"Interface", u"TypeLib"})
    classes.Key(extension).SetString(u"", u"placeholder");
  HiveKey& clsid = classes.Key(u"CLSID");
  clsid.subkeys.reserve(classCount);
  std::vector<Text> guids;
  guids.reserve(classCount);
  for (uint32_t n = 0; n < classCount; ++n) {
    guids.push_back(Guid(random));
    clsid.subkeys.push_back(ClassKey(guids.back(), n));
  }
  HiveKey user;
  for (size_t i = 0; i < std::size(kUserRunKeys); ++i)
    AddRunValues(user.Key(kUserRunKeys[i]), 40, static_cast<uint32_t>(1000 + i * 100));

  const std::vector<uint8_t> softwareBytes = test::WriteHive(software);
  const std::vector<uint8_t> userBytes = test::WriteHive(user);
  if (!WriteFileBytes(folder + "/SOFTWARE", softwareBytes) ||
      !WriteFileBytes(folder + "/NTUSER.DAT", userBytes)) {
    std::fprintf(stderr, "hive_bench: cannot write into %s\n", folder.c_str());
    return 1;
  }
  std::printf("hive_software_size: %.1f MB\n", softwareBytes.size() / 1e6);
  std::printf("hive_clsid_subkeys: %u keys\n", classCount);
  return 0;
}

struct Totals {
  uint64_t keys = 0;
  uint64_t values = 0;
  uint64_t dataBytes = 0;
  uint64_t failures = 0;
};

// Every value of an open key, names and data, as a RegEnumValueW loop reads them.
void ReadValues(RegistryKey key, std::vector<char16_t>& name, std::vector<uint8_t>& data,
                Totals& totals) {
  for (uint32_t index = 0;; ++index) {
    uint32_t nameChars = static_cast<uint32_t>(name.size());
    uint32_t type = 0;
    uint32_t dataBytes = static_cast<uint32_t>(data.size());
    uint32_t result = platform::Reg().EnumValue(key, index, name.data(), &nameChars, &type,
                                                data.data(), &dataBytes);
    if (result == error::kMoreData && dataBytes > data.size()) {
      data.resize(dataBytes);
      nameChars = static_cast<uint32_t>(name.size());
      result = platform::Reg().EnumValue(key, index, name.data(), &nameChars, &type, data.data(),
                                         &dataBytes);
    }
    if (result == error::kNoMoreItems) return;
    if (result != error::kSuccess) {
      ++totals.failures;
      return;
    }
    ++totals.values;
    totals.dataBytes += dataBytes;
  }
}

// The key and everything below it: subkeys by EnumKey, each opened by name.
void ReadTree(RegistryKey key, std::vector<char16_t>& name, std::vector<uint8_t>& data,
              Totals& totals) {
  ++totals.keys;
  ReadValues(key, name, data, totals);
  std::vector<Text> children;
  for (uint32_t index = 0;; ++index) {
    uint32_t nameChars = static_cast<uint32_t>(name.size());
    const uint32_t result = platform::Reg().EnumKey(key, index, name.data(), &nameChars);
    if (result != error::kSuccess) break;
    children.emplace_back(name.data(), nameChars);
  }
  for (const Text& child : children) {
    platform::UniqueRegistryKey open;
    if (platform::Reg().OpenKey(key, child, platform::key_access::kRead, open.put()) !=
        error::kSuccess) {
      ++totals.failures;
      continue;
    }
    ReadTree(open.get(), name, data, totals);
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Read(const std::string& folder) {
  platform::fake::ScopedFake fake;
  std::vector<char16_t> name(16384);
  std::vector<uint8_t> data(4096);
  Totals runTotals, classTotals;
  const auto start = std::chrono::steady_clock::now();

  // The file read into memory as LoadHiveFile reads it, then the image parsed.
  std::vector<uint8_t> software, user;
  if (!ReadFileBytes(folder + "/SOFTWARE", &software) ||
      !ReadFileBytes(folder + "/NTUSER.DAT", &user)) {
    std::fprintf(stderr, "hive_bench: the hives are missing in %s\n", folder.c_str());
    return 1;
  }
  platform::UniqueRegistryKey softwareRoot, userRoot;
  if (offline::LoadHiveImage(std::move(software), softwareRoot.put()) != error::kSuccess ||
      offline::LoadHiveImage(std::move(user), userRoot.put()) != error::kSuccess) {
    std::fprintf(stderr, "hive_bench: the hives do not load\n");
    return 1;
  }
  const double loaded = Seconds(start);

  auto readRunKey = [&](RegistryKey root, const char16_t* path) {
    platform::UniqueRegistryKey key;
    if (platform::Reg().OpenKey(root, path, platform::key_access::kRead, key.put()) !=
        error::kSuccess) {
      ++runTotals.failures;
      return;
    }
    ++runTotals.keys;
    ReadValues(key.get(), name, data, runTotals);
  };
  for (const char16_t* path : kMachineRunKeys) readRunKey(softwareRoot.get(), path);
  for (const char16_t* path : kUserRunKeys) readRunKey(userRoot.get(), path);
  const double runKeysRead = Seconds(start);

  platform::UniqueRegistryKey clsid;
  if (platform::Reg().OpenKey(softwareRoot.get(), kClassesKey, platform::key_access::kRead,
                              clsid.put()) == error::kSuccess) {
    ReadTree(clsid.get(), name, data, classTotals);
    clsid.reset();
  } else {
    ++classTotals.failures;
  }
  // Closed inside the measured time, as a reader closes them.
  softwareRoot.reset();
  userRoot.reset();
  const double total = Seconds(start);

  std::printf("hive_wisp_load: %.3f s\n", loaded);
  std::printf("hive_wisp_run_keys: %.4f s\n", runKeysRead - loaded);
  std::printf("hive_wisp_clsid_tree: %.3f s\n", total - runKeysRead);
  std::printf("hive_wisp_total: %.3f s\n", total);
  std::printf("hive_wisp_run_values: %llu values\n",
              static_cast<unsigned long long>(runTotals.values));
  std::printf("hive_wisp_clsid_keys: %llu keys\n",
              static_cast<unsigned long long>(classTotals.keys));
  std::printf("hive_wisp_clsid_values: %llu values\n",
              static_cast<unsigned long long>(classTotals.values));
  std::printf("hive_wisp_open_keys_left: %zu keys\n", offline::OpenHiveKeyCount());
  const uint64_t failures = runTotals.failures + classTotals.failures;
  if (failures != 0) {
    std::fprintf(stderr, "hive_bench: %llu reads failed\n",
                 static_cast<unsigned long long>(failures));
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace wisp

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "write" && argc == 4)
    return wisp::Write(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  if (command == "read" && argc == 3) return wisp::Read(argv[2]);
  std::fprintf(stderr, "usage: hive_bench write FOLDER CLASS_COUNT | hive_bench read FOLDER\n");
  return 2;
}
