// The offline hive reader on a hive the size of a real SOFTWARE hive. `write` builds the hive
// files (SOFTWARE with the four machine Run keys and a Classes\CLSID key of tens of thousands
// of class registrations, NTUSER.DAT with the user's two) and the lists of what is read;
// `read` loads them through the program's own reader and reads every one of those keys and
// values through the registry interface, timed. scripts/bench runs the other tools on the same
// files. `read` also prints a hash of the content it read (see ContentHash) and the peak of
// private memory beside the peak working set. Prints "name: value unit" lines; asserts nothing.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/path_variables.h"
#include "offline/hive_registry.h"
#include "offline/hive_writer.h"
#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/vocabulary.h"
#include "startup/services_source.h"
#include "support/fake/fake_system.h"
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

// --- The content of what is read, as every reader can tell it ----------------------------
// One record per key ("K", its path) and per value ("V", its key's path, its name, its type in
// decimal, its data in hexadecimal), fields apart by tabs, UTF-8. Paths run from the hive's
// root with backslashes. String data (types 1 and 2) is the text up to its first NUL, in UTF-8,
// as every reader presents strings; other data is its bytes. The hash of a set of records is
// the sum of their 64-bit FNV-1a hashes, so that readers that walk in other orders agree.
// scripts/bench computes the same of reglookup's and hivexregedit's output, and
// bench/hive_walk.c of hivex's library.
class ContentHash {
 public:
  void Key(std::string_view path) {
    Record record;
    record.Add("K\t").Add(path);
    Add(record);
  }
  void Value(std::string_view path, TextView name, uint32_t type, const uint8_t* data,
             uint32_t bytes) {
    Record record;
    record.Add("V\t").Add(path).Add("\t").AddUtf8(name).Add("\t");
    char number[16];
    const int digits = std::snprintf(number, sizeof number, "%u", type);
    record.Add(std::string_view(number, static_cast<size_t>(digits))).Add("\t");
    if (type == reg_type::kString || type == reg_type::kExpandString) {
      size_t units = bytes / 2;
      for (size_t i = 0; i < bytes / 2; ++i) {
        if ((data[2 * i] | data[2 * i + 1]) == 0) {
          units = i;
          break;
        }
      }
      record.AddUtf8AsHex(data, units);
    } else {
      record.AddHex(data, bytes);
    }
    Add(record);
  }

  uint64_t sum() const { return sum_; }
  uint64_t records() const { return records_; }

 private:
  // One record's FNV-1a hash, fed as the record's bytes come, without building the record.
  class Record {
   public:
    Record& Add(std::string_view bytes) {
      for (const char c : bytes) Byte(static_cast<uint8_t>(c));
      return *this;
    }
    Record& AddHex(const uint8_t* bytes, size_t count) {
      static const char kDigits[] = "0123456789abcdef";
      for (size_t i = 0; i < count; ++i) {
        Byte(static_cast<uint8_t>(kDigits[bytes[i] >> 4]));
        Byte(static_cast<uint8_t>(kDigits[bytes[i] & 15]));
      }
      return *this;
    }
    Record& AddUtf8(TextView text) {
      Utf8(text, [this](uint8_t b) { Byte(b); });
      return *this;
    }
    // UTF-16LE code units as UTF-8, written in hexadecimal.
    Record& AddUtf8AsHex(const uint8_t* units, size_t count) {
      Text text(count, u'\0');
      for (size_t i = 0; i < count; ++i)
        text[i] = static_cast<char16_t>(units[2 * i] | units[2 * i + 1] << 8);
      Utf8(text, [this](uint8_t b) { AddHex(&b, 1); });
      return *this;
    }
    uint64_t hash() const { return hash_; }

   private:
    void Byte(uint8_t b) {
      hash_ ^= b;
      hash_ *= 0x100000001b3ull;
    }
    // UTF-8 as the system's conversion makes it (ToUtf8): a lone surrogate becomes U+FFFD.
    template <typename Out>
    static void Utf8(TextView text, Out out) {
      for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
          ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
          c = 0xFFFD;
        }
        if (c < 0x80) {
          out(static_cast<uint8_t>(c));
        } else if (c < 0x800) {
          out(static_cast<uint8_t>(0xC0 | c >> 6));
          out(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
          out(static_cast<uint8_t>(0xE0 | c >> 12));
          out(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
          out(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        } else {
          out(static_cast<uint8_t>(0xF0 | c >> 18));
          out(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
          out(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
          out(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
      }
    }

    uint64_t hash_ = 0xcbf29ce484222325ull;
  };

  void Add(const Record& record) {
    sum_ += record.hash();
    ++records_;
  }

  uint64_t sum_ = 0;
  uint64_t records_ = 0;
};

struct Totals {
  uint64_t keys = 0;
  uint64_t values = 0;
  uint64_t dataBytes = 0;
  uint64_t failures = 0;
  ContentHash content;
};

// --- Memory, as Linux counts it ----------------------------------------------------------

// A figure of /proc/self/status in KB ("RssAnon": private memory in use, "VmHWM": peak
// resident set, the working set's peak).
uint64_t StatusKb(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  uint64_t kb = 0;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      kb = std::strtoull(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kb;
}

// Linux keeps no peak of private memory: it is sampled as the read goes.
uint64_t g_peakPrivateKb = 0;
void SamplePrivate() { g_peakPrivateKb = std::max(g_peakPrivateKb, StatusKb("RssAnon")); }

// The file system of this machine for the hive files: MapFileReadOnly maps the file as the
// Win32 backend does (read-only, shared with the file); everything else is the fake's.
class PosixMappedFiles final : public platform::ForwardingFileSystem {
 public:
  explicit PosixMappedFiles(platform::FileSystem& fake) : ForwardingFileSystem(fake) {}

  uint32_t MapFileReadOnly(const std::u16string& path,
                           std::unique_ptr<platform::FileView>* view) override {
    view->reset();
    const int file = ::open(ToUtf8(path).c_str(), O_RDONLY);
    if (file < 0) return error::kFileNotFound;
    struct stat facts = {};
    if (::fstat(file, &facts) != 0 || !S_ISREG(facts.st_mode)) {
      ::close(file);
      return error::kAccessDenied;
    }
    const auto size = static_cast<size_t>(facts.st_size);
    void* base = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0);
    ::close(file);
    if (base == MAP_FAILED) return error::kAccessDenied;
    *view = std::make_unique<View>(static_cast<const uint8_t*>(base), size);
    return error::kSuccess;
  }

 private:
  class View final : public platform::FileView {
   public:
    View(const uint8_t* base, size_t size) : base_(base), size_(size) {}
    ~View() override {
      if (base_ != nullptr) ::munmap(const_cast<uint8_t*>(base_), size_);
    }
    const uint8_t* data() const override { return base_; }
    size_t size() const override { return size_; }

   private:
    const uint8_t* base_;
    size_t size_;
  };

};

// --- The read ----------------------------------------------------------------------------

// Every value of an open key, names and data, as a RegEnumValueW loop reads them.
void ReadValues(RegistryKey key, const std::string& path, std::vector<char16_t>& name,
                std::vector<uint8_t>& data, Totals& totals) {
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
    totals.content.Value(path, TextView(name.data(), nameChars), type, data.data(), dataBytes);
  }
}

// The key and everything below it: subkeys by EnumKey, each opened by name as it comes.
void ReadTree(RegistryKey key, const std::string& path, std::vector<char16_t>& name,
              std::vector<uint8_t>& data, Totals& totals) {
  if (++totals.keys % 4096 == 0) SamplePrivate();
  totals.content.Key(path);
  ReadValues(key, path, name, data, totals);
  for (uint32_t index = 0;; ++index) {
    uint32_t nameChars = static_cast<uint32_t>(name.size());
    const uint32_t result = platform::Reg().EnumKey(key, index, name.data(), &nameChars);
    if (result != error::kSuccess) break;
    const Text child(name.data(), nameChars);
    RegistryKey open;
    if (platform::Reg().OpenKey(key, child, platform::key_access::kRead, &open) !=
        error::kSuccess) {
      ++totals.failures;
      continue;
    }
    ReadTree(open, path + "\\" + ToUtf8(child), name, data, totals);
    (void)platform::Reg().CloseKey(open);
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void PrintHash(const char* name, const ContentHash& content) {
  std::printf("hive_wisp_%s_records: %llu records\n", name,
              static_cast<unsigned long long>(content.records()));
  std::printf("hive_wisp_%s_hash: %016llx hash\n", name,
              static_cast<unsigned long long>(content.sum()));
}

// Reads the hives as LoadHiveFile opens them, through a read-only mapping; with `copy`, as
// the reader did before it mapped them: the whole file read into memory first.
int Read(const std::string& folder, bool copy) {
  platform::fake::ScopedFake fake;
  PosixMappedFiles files(*fake);
  platform::Services services = platform::Current();
  services.files = &files;
  platform::Install(services);
  std::vector<char16_t> name(16384);
  std::vector<uint8_t> data(4096);
  Totals runTotals, classTotals;
  SamplePrivate();
  const uint64_t privateBeforeKb = g_peakPrivateKb;
  const auto start = std::chrono::steady_clock::now();

  RegistryKey softwareRoot, userRoot;
  const std::string softwarePath = folder + "/SOFTWARE", userPath = folder + "/NTUSER.DAT";
  bool loaded = true;
  if (copy) {
    std::vector<uint8_t> software, user;
    loaded = ReadFileBytes(softwarePath, &software) && ReadFileBytes(userPath, &user) &&
             offline::LoadHiveImage(std::move(software), &softwareRoot) == error::kSuccess &&
             offline::LoadHiveImage(std::move(user), &userRoot) == error::kSuccess;
  } else {
    loaded = offline::LoadHiveFile(FromUtf8(softwarePath), &softwareRoot) == error::kSuccess &&
             offline::LoadHiveFile(FromUtf8(userPath), &userRoot) == error::kSuccess;
  }
  if (!loaded) {
    std::fprintf(stderr, "hive_bench: the hives in %s do not load\n", folder.c_str());
    return 1;
  }
  const double loadSeconds = Seconds(start);
  SamplePrivate();

  auto readRunKey = [&](RegistryKey root, const char16_t* path) {
    RegistryKey key;
    if (platform::Reg().OpenKey(root, path, platform::key_access::kRead, &key) != error::kSuccess) {
      ++runTotals.failures;
      return;
    }
    ++runTotals.keys;
    runTotals.content.Key(ToUtf8(path));
    ReadValues(key, ToUtf8(path), name, data, runTotals);
    (void)platform::Reg().CloseKey(key);
  };
  for (const char16_t* path : kMachineRunKeys) readRunKey(softwareRoot, path);
  for (const char16_t* path : kUserRunKeys) readRunKey(userRoot, path);
  const double runKeysRead = Seconds(start);

  RegistryKey clsid;
  if (platform::Reg().OpenKey(softwareRoot, kClassesKey, platform::key_access::kRead, &clsid) ==
      error::kSuccess) {
    ReadTree(clsid, ToUtf8(kClassesKey), name, data, classTotals);
    (void)platform::Reg().CloseKey(clsid);
  } else {
    ++classTotals.failures;
  }
  SamplePrivate();
  (void)platform::Reg().CloseKey(softwareRoot);
  (void)platform::Reg().CloseKey(userRoot);
  const double total = Seconds(start);

  const char* mode = copy ? "hive_wisp_copy" : "hive_wisp";
  std::printf("%s_load: %.4f s\n", mode, loadSeconds);
  std::printf("%s_run_keys: %.4f s\n", mode, runKeysRead - loadSeconds);
  std::printf("%s_clsid_tree: %.4f s\n", mode, total - runKeysRead);
  std::printf("%s_total: %.4f s\n", mode, total);
  std::printf("%s_peak_private_memory: %llu KB\n", mode,
              static_cast<unsigned long long>(g_peakPrivateKb));
  std::printf("%s_private_memory_before_load: %llu KB\n", mode,
              static_cast<unsigned long long>(privateBeforeKb));
  std::printf("%s_peak_working_set: %llu KB\n", mode,
              static_cast<unsigned long long>(StatusKb("VmHWM")));
  if (!copy) {
    std::printf("hive_wisp_run_values: %llu values\n",
                static_cast<unsigned long long>(runTotals.values));
    std::printf("hive_wisp_clsid_keys: %llu keys\n",
                static_cast<unsigned long long>(classTotals.keys));
    std::printf("hive_wisp_clsid_values: %llu values\n",
                static_cast<unsigned long long>(classTotals.values));
    PrintHash("run", runTotals.content);
    PrintHash("clsid", classTotals.content);
  }
  std::printf("%s_open_keys_left: %zu keys\n", mode, offline::OpenHiveKeyCount());
  const uint64_t failures = runTotals.failures + classTotals.failures;
  if (failures != 0) {
    std::fprintf(stderr, "hive_bench: %llu reads failed\n",
                 static_cast<unsigned long long>(failures));
    return 1;
  }
  return 0;
}

// The offline services read of SYSTEM hives with `count` automatic services: seconds.
double ReadServicesOf(uint32_t count) {
  HiveKey root;
  root.Key(u"Select").SetDword(u"Current", 1);
  HiveKey& services = root.Key(u"ControlSet001\\Services");
  services.subkeys.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    HiveKey service;
    service.name = u"Service" + Ascii(std::to_string(i));
    service.SetDword(u"Type", 0x10).SetDword(u"Start", 2);
    service.SetString(u"ImagePath", u"C:\\Program Files\\Agent\\agent.exe", 2);
    services.subkeys.push_back(std::move(service));
  }
  platform::fake::ScopedFake fake;
  OfflineTarget target;
  target.windowsFolder = u"D:\\Windows";
  target.installRoot = u"D:\\";
  RegistryKey system;
  if (offline::LoadHiveImage(test::WriteHive(root), &system) != error::kSuccess) return -1;
  target.systemHive.reset(system);
  EntryList list;
  const auto start = std::chrono::steady_clock::now();
  ReadOfflineServices(list, target);
  const double seconds = Seconds(start);
  return list.entries.size() == count ? seconds : -1;
}

// Reading an installation's services grows with their number, not with its square.
int Services() {
  const double ten = ReadServicesOf(10000), twenty = ReadServicesOf(20000);
  if (ten < 0 || twenty < 0) {
    std::fprintf(stderr, "hive_bench: the offline services were not all read\n");
    return 1;
  }
  std::printf("offline_services_10000: %.4f s\n", ten);
  std::printf("offline_services_20000: %.4f s\n", twenty);
  std::printf("offline_services_ratio_20000_to_10000: %.2f ratio\n", twenty / ten);
  return 0;
}

}  // namespace
}  // namespace wisp

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "write" && argc == 4)
    return wisp::Write(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  if (command == "services" && argc == 2) return wisp::Services();
  if (command == "read" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "copy")))
    return wisp::Read(argv[2], argc == 4);
  std::fprintf(stderr,
               "usage: hive_bench write FOLDER CLASS_COUNT | hive_bench read FOLDER [copy] | "
               "hive_bench services\n");
  return 2;
}
