#include "startup/run_keys.h"

#include <vector>

#include "analysis/command_line.h"
#include "analysis/entry_check.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/vocabulary.h"

namespace wisp {

namespace {

constexpr uint32_t kNameCapacity = 16384;       // characters, with the NUL
constexpr uint32_t kFirstDataCapacity = 32768;  // bytes: what every value is read with first
// Longer data are not read; the value is listed by its size. Windows still runs it, so padding
// must not hide it.
constexpr uint32_t kMaxDataBytes = 1024 * 1024;
constexpr uint32_t kSpareBytes = 4;  // zeros after the data, so accepted data ends in NUL
// Rounds of reading one value that changes size while it is read; then it is skipped.
constexpr int kReadAttempts = 4;

constexpr TextView kSoftwarePrefix = u"Software\\";

// The key's own copy of the name and data buffers, allocated once and reused for every value;
// the data buffer grows to the longest value read so far.
struct EnumBuffers {
  std::vector<char16_t> name = std::vector<char16_t>(kNameCapacity, u'\0');
  std::vector<uint8_t> data = std::vector<uint8_t>(kFirstDataCapacity + kSpareBytes, 0);

  uint32_t dataCapacity() const { return static_cast<uint32_t>(data.size()) - kSpareBytes; }
  void GrowData(uint32_t bytes) { data.assign(bytes + kSpareBytes, 0); }
};

bool IsTextType(uint32_t type) {
  return type == platform::reg_type::kString || type == platform::reg_type::kExpandString;
}

// What one enumerated value gave.
enum class ValueData { InBuffer, TooLong, NotText };

// RegEnumValueW of `index` with its data read whole, up to kMaxDataBytes. When the data do not
// fit, the value is asked for again without data (its name, type and size), and read once more
// into a buffer of that size. Returns the enumeration's code: error::kMoreData only for a name
// that does not fit (no registry holds one) or a value that kept changing size.
uint32_t EnumValueWhole(platform::RegistryKey key, uint32_t index, EnumBuffers& buffers,
                        uint32_t* nameChars, uint32_t* type, uint32_t* dataBytes,
                        ValueData* outcome) {
  platform::Registry& registry = platform::Reg();
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    *nameChars = kNameCapacity;
    *dataBytes = buffers.dataCapacity();
    *type = 0;
    uint32_t result = registry.EnumValue(key, index, buffers.name.data(), nameChars, type,
                                         buffers.data.data(), dataBytes);
    if (result != platform::error::kMoreData) {
      *outcome = IsTextType(*type) ? ValueData::InBuffer : ValueData::NotText;
      return result;
    }
    *nameChars = kNameCapacity;
    *type = 0;
    uint32_t size = 0;
    result = registry.EnumValue(key, index, buffers.name.data(), nameChars, type, nullptr, &size);
    if (result != platform::error::kSuccess) return result;
    *dataBytes = size;
    if (!IsTextType(*type)) {
      *outcome = ValueData::NotText;
      return result;
    }
    if (size > kMaxDataBytes) {
      *outcome = ValueData::TooLong;
      return result;
    }
    // Read again: into a buffer of the size asked for, or, when the value has shrunk since,
    // into the one there is.
    if (size > buffers.dataCapacity()) buffers.GrowData(size);
  }
  return platform::error::kMoreData;
}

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

// The record of one value: where it lives and what it is called, before its command.
EntryPtr EntryOfValueRecord(platform::RegistryKey rootKey, TextView keyPath, EntrySource source,
                            TextView userName, Text valueName, uint32_t type) {
  EntryPtr entry = CreateEntry(source);
  entry->userName = Text(userName);
  entry->rootKey = rootKey;
  entry->location = Text(keyPath);
  entry->name = valueName.empty() ? Text(u"(Default)") : valueName;
  entry->valueName = std::move(valueName);
  entry->valueType = type;
  return entry;
}

EntryPtr EntryOfValue(platform::RegistryKey rootKey, TextView keyPath, EntrySource source,
                      TextView userName, Text valueName, uint32_t type, Text command,
                      const PathVariables& vars) {
  EntryPtr entry =
      EntryOfValueRecord(rootKey, keyPath, source, userName, std::move(valueName), type);
  entry->command = std::move(command);
  // Expandable data stays as stored: expansion belongs to the analysis.
  CommandTarget target = AnalyzeCommandLine(entry->command, vars, 0);
  entry->programPath = std::move(target.programPath);
  entry->arguments = std::move(target.arguments);
  entry->targetPath = std::move(target.targetPath);
  entry->payload = target.payload;
  CheckEntryFile(*entry, vars);
  return entry;
}

// A value whose data are too long to be read: listed, by its size, without an analysis.
EntryPtr EntryOfLongValue(platform::RegistryKey rootKey, TextView keyPath, EntrySource source,
                          TextView userName, Text valueName, uint32_t type, uint32_t bytes) {
  EntryPtr entry =
      EntryOfValueRecord(rootKey, keyPath, source, userName, std::move(valueName), type);
  entry->command = FormatText(u"(value too long: %u bytes)", {bytes});
  entry->fileState = FileState::NoFile;
  entry->trustStatus = TrustStatus::Unavailable;
  return entry;
}

// True when the key has a value at `index` (a name is enough; the data are not read).
bool HasValueAt(platform::RegistryKey key, uint32_t index, EnumBuffers& buffers) {
  uint32_t nameChars = kNameCapacity;
  const uint32_t result =
      platform::Reg().EnumValue(key, index, buffers.name.data(), &nameChars, nullptr, nullptr,
                                nullptr);
  return result == platform::error::kSuccess || result == platform::error::kMoreData;
}

}  // namespace

void ReadRunKey(platform::RegistryKey openRoot, platform::RegistryKey rootKey, TextView keyPath,
                EntrySource source, TextView userName, const PathVariables& vars, EntryList& list,
                uint32_t valueLimit) {
  platform::UniqueRegistryKey key;
  const uint32_t opened =
      platform::Reg().OpenKey(openRoot, Text(keyPath), platform::key_access::kQueryValue, key.put());
  if (opened == platform::error::kFileNotFound) return;
  if (opened != platform::error::kSuccess) {
    list.AppendError(SourceErrorText(source, userName, opened));
    return;
  }

  EnumBuffers buffers;
  size_t firstEntry = list.entries.size();
  uint32_t index = 0;
  for (; index < valueLimit; ++index) {
    uint32_t nameChars = 0;
    uint32_t dataBytes = 0;
    uint32_t type = 0;
    ValueData data = ValueData::NotText;
    const uint32_t result =
        EnumValueWhole(key.get(), index, buffers, &nameChars, &type, &dataBytes, &data);
    if (result == platform::error::kNoMoreItems) break;
    if (result == platform::error::kMoreData) continue;  // a name longer than any registry's
    if (result != platform::error::kSuccess) {
      list.AppendError(SourceErrorText(source, userName, result));
      break;
    }
    Text name(buffers.name.data(), nameChars);
    if (data == ValueData::TooLong) {
      list.Append(EntryOfLongValue(rootKey, keyPath, source, userName, std::move(name), type,
                                   dataBytes));
    } else if (data == ValueData::InBuffer) {
      list.Append(EntryOfValue(rootKey, keyPath, source, userName, std::move(name), type,
                               CommandOfData(buffers.data.data(), dataBytes), vars));
    }
    if (list.PassOnDue()) {
      StampKeyLastWriteTime(key.get(), list, firstEntry);
      list.PassOnIfDue();
      firstEntry = list.entries.size();
    }
  }
  if (index == valueLimit && HasValueAt(key.get(), index, buffers)) {
    // Windows runs them all; what is not listed must at least be said.
    list.AppendError(SourceLabel(source, userName) +
                     FormatText(u": only the first %u values are listed", {valueLimit}));
  }
  StampKeyLastWriteTime(key.get(), list, firstEntry);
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
  ReadUserHiveRunKeys(user, OfflineVariables(target, user.profileFolder), list);
}

void ReadUserHiveRunKeys(const OfflineUser& user, const PathVariables& vars, EntryList& list) {
  if (!user.hive) return;
  for (const EntrySource source : {EntrySource::HkcuRun, EntrySource::HkcuRunOnce}) {
    ReadRunKey(user.hive.get(), {}, RunKeyPath(source), source, user.name, vars, list);
  }
}

}  // namespace wisp
