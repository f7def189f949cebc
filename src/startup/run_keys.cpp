#include "startup/run_keys.h"

#include <vector>

#include "analysis/command_line.h"
#include "analysis/entry_check.h"

namespace wisp {

namespace {

constexpr uint32_t kNameCapacity = 16384;  // characters, with the NUL
constexpr uint32_t kDataCapacity = 32768;  // bytes
constexpr uint32_t kSpareBytes = 4;        // zeros after the data, so accepted data ends in NUL
constexpr uint32_t kIndexLimit = 100000;

constexpr TextView kSoftwarePrefix = u"Software\\";

// The key's own copy of the name and data buffers, allocated once and reused for every value.
struct EnumBuffers {
  std::vector<char16_t> name = std::vector<char16_t>(kNameCapacity, u'\0');
  std::vector<uint8_t> data = std::vector<uint8_t>(kDataCapacity + kSpareBytes, 0);
};

// The data as text, up to its first NUL within the returned byte count.
Text CommandOfData(const uint8_t* data, uint32_t bytes) {
  const size_t chars = bytes / sizeof(char16_t);
  Text text(chars, u'\0');
  for (size_t i = 0; i < chars; ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const size_t nul = text.find(u'\0');
  if (nul != Text::npos) text.resize(nul);
  return text;
}

EntryPtr EntryOfValue(platform::RegistryKey rootKey, TextView keyPath, EntrySource source,
                      TextView userName, Text valueName, uint32_t type, Text command,
                      const PathVariables& vars) {
  EntryPtr entry = CreateEntry(source);
  entry->userName = Text(userName);
  entry->rootKey = rootKey;
  entry->location = Text(keyPath);
  entry->name = valueName.empty() ? Text(u"(Default)") : valueName;
  entry->valueName = std::move(valueName);
  entry->valueType = type;
  entry->command = std::move(command);
  // Expandable data stays as stored: expansion belongs to the analysis.
  CommandTarget target = AnalyzeCommandLine(entry->command, vars, 0);
  entry->programPath = std::move(target.programPath);
  entry->arguments = std::move(target.arguments);
  entry->targetPath = std::move(target.targetPath);
  CheckEntryFile(*entry);
  return entry;
}

}  // namespace

void ReadRunKey(platform::RegistryKey openRoot, platform::RegistryKey rootKey, TextView keyPath,
                EntrySource source, TextView userName, const PathVariables& vars, EntryList& list) {
  platform::Registry& registry = platform::Reg();
  platform::UniqueRegistryKey key;
  const uint32_t opened =
      registry.OpenKey(openRoot, Text(keyPath), platform::key_access::kQueryValue, key.put());
  if (opened == platform::error::kFileNotFound) return;
  if (opened != platform::error::kSuccess) {
    list.AppendError(SourceErrorText(source, userName, opened));
    return;
  }

  EnumBuffers buffers;
  for (uint32_t index = 0; index < kIndexLimit; ++index) {
    uint32_t nameChars = kNameCapacity;
    uint32_t dataBytes = kDataCapacity;
    uint32_t type = 0;
    const uint32_t result = registry.EnumValue(key.get(), index, buffers.name.data(), &nameChars, &type,
                                               buffers.data.data(), &dataBytes);
    if (result == platform::error::kNoMoreItems) break;
    if (result == platform::error::kMoreData) continue;  // over-long name or data: skipped
    if (result != platform::error::kSuccess) {
      list.AppendError(SourceErrorText(source, userName, result));
      break;
    }
    if (type != platform::reg_type::kString && type != platform::reg_type::kExpandString) continue;
    list.Append(EntryOfValue(rootKey, keyPath, source, userName,
                             Text(buffers.name.data(), nameChars), type,
                             CommandOfData(buffers.data.data(), dataBytes), vars));
  }
}

void ReadRunKeys(EntryList& list) {
  const PathVariables running;
  for (uint8_t number = 0; number < kRunKeySourceCount; ++number) {
    const auto source = static_cast<EntrySource>(number);
    const platform::RegistryKey root = RunKeyRoot(source);
    ReadRunKey(root, root, RunKeyPath(source), source, u"", running, list);
  }
}

void ReadOfflineMachineRunKeys(const OfflineTarget& target, EntryList& list) {
  if (!target.softwareHive) return;
  const PathVariables machine = OfflineVariables(target);
  for (const EntrySource source : {EntrySource::HklmRun, EntrySource::HklmRunOnce,
                                   EntrySource::HklmRun32, EntrySource::HklmRunOnce32}) {
    ReadRunKey(target.softwareHive.get(), {}, RunKeyPath(source).substr(kSoftwarePrefix.size()),
               source, u"", machine, list);
  }
}

void ReadOfflineUserRunKeys(const OfflineTarget& target, const OfflineUser& user,
                            EntryList& list) {
  if (!user.hive) return;
  const PathVariables vars = OfflineVariables(target, user.profileFolder);
  for (const EntrySource source : {EntrySource::HkcuRun, EntrySource::HkcuRunOnce}) {
    ReadRunKey(user.hive.get(), {}, RunKeyPath(source), source, user.name, vars, list);
  }
}

}  // namespace wisp
