#include "startup/registry_place_readers.h"

#include <algorithm>
#include <array>
#include <vector>

#include "analysis/command_line.h"
#include "analysis/entry_check.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"
#include "startup/run_keys.h"

namespace wisp {

namespace {

namespace error = platform::error;
namespace reg_type = platform::reg_type;
using platform::RegistryKey;
using platform::UniqueRegistryKey;

constexpr uint32_t kKeyNameChars = 16384;  // with the NUL; no key name is longer
constexpr uint32_t kIndexLimit = 100000;
constexpr uint32_t kFirstValueBytes = 1024;
constexpr uint32_t kMaxValueBytes = 1024 * 1024;
constexpr int kReadAttempts = 4;

constexpr TextView kSoftwarePrefix = u"Software\\";
constexpr TextView kCurrentControlSet = u"System\\CurrentControlSet\\";

bool IsTextType(uint32_t type) {
  return type == reg_type::kString || type == reg_type::kExpandString;
}

// Opens `path` below `root`: false without a word when the key does not exist, false with the
// place's error text when it cannot be opened.
bool OpenPlaceKey(RegistryKey root, const Text& path, uint32_t access, EntrySource source,
                  TextView userName, EntryList& list, UniqueRegistryKey* key) {
  const uint32_t opened = platform::Reg().OpenKey(root, path, access, key->put());
  if (opened == error::kSuccess) return true;
  if (opened != error::kFileNotFound) list.AppendError(SourceErrorText(source, userName, opened));
  return false;
}

// One value of an open key, unexpanded, with its type and its bytes (a string's terminator
// included when stored). error::kFileNotFound when there is no such value; a value above
// kMaxValueBytes is error::kMoreData.
uint32_t ReadValueBytes(RegistryKey key, TextView name, uint32_t* type,
                        std::vector<uint8_t>* data) {
  std::vector<uint8_t> buffer(kFirstValueBytes, 0);
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    auto bytes = static_cast<uint32_t>(buffer.size());
    const uint32_t result =
        platform::Reg().GetValue(key, u"", Text(name),
                                 platform::reg_flag::kTypeAny | platform::reg_flag::kNoExpand,
                                 type, buffer.data(), &bytes);
    if (result == error::kMoreData) {
      if (bytes > kMaxValueBytes) return error::kMoreData;
      buffer.assign(std::max<size_t>(bytes, buffer.size()) + 4, 0);
      continue;
    }
    if (result != error::kSuccess) return result;
    buffer.resize(bytes);
    *data = std::move(buffer);
    return error::kSuccess;
  }
  return error::kMoreData;  // the value kept growing
}

// The data as UTF-16 code units, an odd last byte left out.
Text UnitsOf(const std::vector<uint8_t>& data) {
  Text text(data.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return text;
}

// A string value's text up to its first NUL.
Text TextOf(const std::vector<uint8_t>& data) {
  Text text = UnitsOf(data);
  const size_t nul = text.find(u'\0');
  if (nul != Text::npos) text.resize(nul);
  return text;
}

// The items of a REG_MULTI_SZ value (or the one text of a REG_SZ), empty ones left out.
std::vector<Text> ItemsOf(const std::vector<uint8_t>& data) {
  std::vector<Text> items;
  const Text units = UnitsOf(data);
  size_t start = 0;
  while (start <= units.size()) {
    size_t end = units.find(u'\0', start);
    if (end == Text::npos) end = units.size();
    if (end > start) items.push_back(units.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// A text value of an open key, unexpanded: false when it is absent, not text or blank; a value
// that could not be read adds the place's error text.
bool ReadTextValue(RegistryKey key, TextView name, EntrySource source, TextView userName,
                   EntryList& list, Text* text, uint32_t* type) {
  std::vector<uint8_t> data;
  const uint32_t result = ReadValueBytes(key, name, type, &data);
  if (result == error::kFileNotFound || result == error::kMoreData) return false;
  if (result != error::kSuccess) {
    list.AppendError(SourceErrorText(source, userName, result));
    return false;
  }
  if (!IsTextType(*type)) return false;
  *text = TextOf(data);
  return !Trim(*text).empty();
}

// The subkeys' names in the order the registry gives them. A failure other than the end adds
// the place's error text and ends the list there.
std::vector<Text> SubkeyNames(RegistryKey key, EntrySource source, TextView userName,
                              EntryList& list) {
  std::vector<Text> names;
  std::vector<char16_t> name(kKeyNameChars, u'\0');
  for (uint32_t index = 0; index < kIndexLimit; ++index) {
    uint32_t chars = kKeyNameChars;
    const uint32_t result = platform::Reg().EnumKey(key, index, name.data(), &chars);
    if (result == error::kNoMoreItems) break;
    if (result == error::kMoreData) continue;
    if (result != error::kSuccess) {
      list.AppendError(SourceErrorText(source, userName, result));
      break;
    }
    names.emplace_back(name.data(), chars);
  }
  return names;
}

// Fills the analysis of `analysed` (the part of the command that names the program) and the
// file check.
void Analyze(StartupEntry& entry, TextView analysed, const PathVariables& vars) {
  CommandTarget target = AnalyzeCommandLine(analysed, vars, 0);
  entry.programPath = std::move(target.programPath);
  entry.arguments = std::move(target.arguments);
  entry.targetPath = std::move(target.targetPath);
  CheckEntryFile(entry);
}

EntryPtr PlaceEntry(const RegistryPlace& place, RegistryKey rootKey, Text location,
                    TextView userName, Text valueName, uint32_t type, Text name, Text command) {
  EntryPtr entry = CreateEntry(place.source);
  entry->userName = Text(userName);
  entry->rootKey = rootKey;
  entry->location = std::move(location);
  entry->valueName = std::move(valueName);
  entry->valueType = type;
  entry->name = std::move(name);
  entry->command = std::move(command);
  return entry;
}

// What a RunOnceEx value runs: "||command" a command, "file.dll|function|arguments" a function
// of a library; anything else is a command.
Text RunOnceExAnalysed(TextView data) {
  if (data.starts_with(u"||")) return Text(data.substr(2));
  const size_t bar = data.find(u'|');
  if (bar == TextView::npos) return Text(data);
  return Quoted(Trim(data.substr(0, bar)));
}

// RunOnceEx: the named values of each subkey; the unnamed value of a subkey is its title.
void ReadSubkeyValues(const RegistryPlace& place, RegistryKey openRoot, RegistryKey rootKey,
                      const Text& keyPath, TextView userName, const PathVariables& vars,
                      EntryList& list) {
  UniqueRegistryKey key;
  if (!OpenPlaceKey(openRoot, keyPath, platform::key_access::kRead, place.source, userName, list,
                    &key))
    return;
  for (const Text& subkey : SubkeyNames(key.get(), place.source, userName, list)) {
    const size_t first = list.entries.size();
    ReadRunKey(openRoot, rootKey, keyPath + u"\\" + subkey, place.source, userName, vars, list);
    auto kept = list.entries.begin() + static_cast<ptrdiff_t>(first);
    for (auto it = kept; it != list.entries.end(); ++it) {
      StartupEntry& entry = **it;
      if (entry.valueName.empty()) continue;
      entry.name = subkey + u"\\" + entry.valueName;
      if (entry.command.find(u'|') != Text::npos) Analyze(entry, RunOnceExAnalysed(entry.command), vars);
      *kept++ = std::move(*it);
    }
    list.entries.erase(kept, list.entries.end());
  }
}

// The first of the comma-separated programs that is not one of `defaults`; the first item
// when all are.
Text FirstChangedItem(TextView data, const std::vector<Text>& defaults) {
  Text first;
  size_t start = 0;
  while (start <= data.size()) {
    size_t comma = data.find(u',', start);
    if (comma == TextView::npos) comma = data.size();
    const Text item = Trim(data.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    if (first.empty()) first = item;
    const bool isDefault = std::any_of(defaults.begin(), defaults.end(), [&](const Text& d) {
      return EqualsIgnoreCase(item, d);
    });
    if (!isDefault) return item;
  }
  return first;
}

void ReadLoadAndRun(const RegistryPlace& place, RegistryKey openRoot, RegistryKey rootKey,
                    const Text& keyPath, TextView userName, const PathVariables& vars,
                    EntryList& list) {
  UniqueRegistryKey key;
  if (!OpenPlaceKey(openRoot, keyPath, platform::key_access::kQueryValue, place.source, userName,
                    list, &key))
    return;
  for (const TextView valueName : {TextView(u"Load"), TextView(u"Run")}) {
    Text text;
    uint32_t type = 0;
    if (!ReadTextValue(key.get(), valueName, place.source, userName, list, &text, &type)) continue;
    EntryPtr entry = PlaceEntry(place, rootKey, keyPath, userName, Text(valueName), type,
                                Text(valueName), text);
    Analyze(*entry, FirstChangedItem(text, {}), vars);
    list.Append(std::move(entry));
  }
}

struct WinlogonValue {
  TextView name;
  TextView note;
};

constexpr std::array<WinlogonValue, 3> kWinlogonValues = {{
    {u"Shell", u"Changed from the Windows default: explorer.exe"},
    {u"Userinit",
     u"Changed from the Windows default: C:\\Windows\\system32\\userinit.exe, (with its trailing "
     u"comma)"},
    {u"Taskman", u"Windows has no Taskman value: this program starts in place of Task Manager"},
}};

// The texts that are Windows' own for a Winlogon value, and the programs among them.
void WinlogonDefaults(TextView valueName, const PathVariables& vars, std::vector<Text>* values,
                      std::vector<Text>* programs) {
  if (valueName == u"Shell") {
    *values = {Text(kDefaultShell)};
    *programs = {Text(kDefaultShell)};
  } else if (valueName == u"Userinit") {
    *values = {Text(kDefaultUserinit)};
    *programs = {u"userinit.exe", u"C:\\Windows\\system32\\userinit.exe"};
    if (!vars.offline) {
      // Windows installed on another drive or folder writes its own folder.
      const Text own = WindowsDirectory() + u"\\system32\\userinit.exe";
      values->push_back(own + u",");
      programs->push_back(own);
    }
  }
}

void ReadWinlogon(const RegistryPlace& place, RegistryKey openRoot, RegistryKey rootKey,
                  const Text& keyPath, TextView userName, const PathVariables& vars,
                  EntryList& list) {
  UniqueRegistryKey key;
  if (!OpenPlaceKey(openRoot, keyPath, platform::key_access::kQueryValue, place.source, userName,
                    list, &key))
    return;
  for (const WinlogonValue& value : kWinlogonValues) {
    Text text;
    uint32_t type = 0;
    if (!ReadTextValue(key.get(), value.name, place.source, userName, list, &text, &type)) continue;
    std::vector<Text> defaults;
    std::vector<Text> programs;
    WinlogonDefaults(value.name, vars, &defaults, &programs);
    const Text trimmed = Trim(text);
    if (std::any_of(defaults.begin(), defaults.end(),
                    [&](const Text& d) { return EqualsIgnoreCase(trimmed, d); }))
      continue;
    EntryPtr entry = PlaceEntry(place, rootKey, keyPath, userName, Text(value.name), type,
                                Text(value.name), text);
    entry->note = Text(value.note);
    Analyze(*entry, FirstChangedItem(text, programs), vars);
    list.Append(std::move(entry));
  }
}

// Calls `visit(subkey, path, key, text, type)` for each subkey of `keyPath` that holds the text
// value `valueName`; a subkey without it is passed over.
template <typename Visit>
void ForEachSubkeyWithText(const RegistryPlace& place, RegistryKey openRoot, const Text& keyPath,
                           TextView valueName, TextView userName, EntryList& list, Visit visit) {
  UniqueRegistryKey key;
  if (!OpenPlaceKey(openRoot, keyPath, platform::key_access::kRead, place.source, userName, list,
                    &key))
    return;
  for (const Text& subkey : SubkeyNames(key.get(), place.source, userName, list)) {
    const Text path = keyPath + u"\\" + subkey;
    UniqueRegistryKey child;
    if (!OpenPlaceKey(openRoot, path, platform::key_access::kQueryValue, place.source, userName,
                      list, &child))
      continue;
    Text text;
    uint32_t type = 0;
    if (!ReadTextValue(child.get(), valueName, place.source, userName, list, &text, &type))
      continue;
    visit(subkey, path, child.get(), text, type);
  }
}

void ReadActiveSetup(const RegistryPlace& place, RegistryKey openRoot, RegistryKey rootKey,
                     const Text& keyPath, TextView userName, const PathVariables& vars,
                     EntryList& list) {
  ForEachSubkeyWithText(
      place, openRoot, keyPath, u"StubPath", userName, list,
      [&](const Text& subkey, const Text& path, RegistryKey component, const Text& stubPath,
          uint32_t type) {
        Text title;
        uint32_t titleType = 0;
        const bool titled =
            ReadTextValue(component, u"", place.source, userName, list, &title, &titleType);
        EntryPtr entry = PlaceEntry(place, rootKey, path, userName, u"StubPath", type,
                                    titled ? Trim(title) : subkey, stubPath);
        // A component marked as not installed is not run.
        uint32_t installedType = 0;
        std::vector<uint8_t> installed;
        if (ReadValueBytes(component, u"IsInstalled", &installedType, &installed) ==
                error::kSuccess &&
            installedType == reg_type::kDword && installed.size() == 4 &&
            std::all_of(installed.begin(), installed.end(), [](uint8_t b) { return b == 0; }))
          entry->enabled = 0;
        Analyze(*entry, stubPath, vars);
        list.Append(std::move(entry));
      });
}

void ReadDebuggers(const RegistryPlace& place, RegistryKey openRoot, RegistryKey rootKey,
                   const Text& keyPath, TextView userName, const PathVariables& vars,
                   EntryList& list) {
  ForEachSubkeyWithText(
      place, openRoot, keyPath, u"Debugger", userName, list,
      [&](const Text& program, const Text& path, RegistryKey, const Text& debugger,
          uint32_t type) {
        const Text replacedBy = program + u" is replaced by " + Trim(debugger);
        EntryPtr entry =
            PlaceEntry(place, rootKey, path, userName, u"Debugger", type, replacedBy, debugger);
        entry->note = u"Whenever " + program + u" is started, Windows starts " + Trim(debugger) +
                      u" instead";
        Analyze(*entry, debugger, vars);
        list.Append(std::move(entry));
      });
}

// The words of a text separated by white space.
std::vector<Text> Words(TextView text) {
  std::vector<Text> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsWhiteSpace(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsWhiteSpace(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

bool IsDefaultBootItem(TextView item) {
  const std::vector<Text> words = Words(item);
  const std::vector<Text> standard = Words(kDefaultBootExecute);
  return words.size() == standard.size() &&
         std::equal(words.begin(), words.end(), standard.begin(),
                    [](const Text& a, const Text& b) { return EqualsIgnoreCase(a, b); });
}

// A BootExecute item names a native program of System32 ("autocheck" before it asks for the
// check of the disk): "prog arguments" runs %SystemRoot%\System32\prog.exe.
Text BootItemAnalysed(TextView item) {
  std::vector<Text> words = Words(item);
  size_t first = 0;
  if (!words.empty() && EqualsIgnoreCase(words[0], u"autocheck")) first = 1;
  if (first >= words.size()) return Text(item);
  Text program = words[first];
  if (!HasPathCharacter(program)) program = u"%SystemRoot%\\System32\\" + program;
  if (ExtensionPart(program).empty()) program += u".exe";
  Text analysed = Quoted(program);
  for (size_t i = first + 1; i < words.size(); ++i) analysed += u" " + words[i];
  return analysed;
}

void ReadBootExecute(const RegistryPlace& place, RegistryKey openRoot, RegistryKey rootKey,
                     const Text& keyPath, TextView userName, const PathVariables& vars,
                     EntryList& list) {
  UniqueRegistryKey key;
  if (!OpenPlaceKey(openRoot, keyPath, platform::key_access::kQueryValue, place.source, userName,
                    list, &key))
    return;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  const uint32_t result = ReadValueBytes(key.get(), u"BootExecute", &type, &data);
  if (result == error::kFileNotFound || result == error::kMoreData) return;
  if (result != error::kSuccess) {
    list.AppendError(SourceErrorText(place.source, userName, result));
    return;
  }
  if (type != reg_type::kMultiString && !IsTextType(type)) return;
  for (const Text& raw : ItemsOf(data)) {
    const Text item = Trim(raw);
    if (item.empty() || IsDefaultBootItem(item)) continue;
    EntryPtr entry =
        PlaceEntry(place, rootKey, keyPath, userName, u"BootExecute", type, item, item);
    Analyze(*entry, BootItemAnalysed(item), vars);
    list.Append(std::move(entry));
  }
}

constexpr TextView kWow64Segment = u"WOW6432Node\\";

// The path a 32-bit form's key has in the 64-bit view: without its "WOW6432Node\".
Text WithoutWow64Segment(TextView path) {
  const size_t at = path.find(kWow64Segment);
  if (at == TextView::npos) return Text(path);
  return Text(path.substr(0, at)) + Text(path.substr(at + kWow64Segment.size()));
}

// The 64-bit form of a 32-bit place (the row whose key is the same without "WOW6432Node\"),
// or null for a place that has no 32-bit form.
const RegistryPlace* SixtyFourBitFormOf(const RegistryPlace& place) {
  if (place.keyPath.find(kWow64Segment) == TextView::npos) return nullptr;
  const Text path = WithoutWow64Segment(place.keyPath);
  for (const RegistryPlace* other = PlacesBegin(); other != PlacesEnd(); ++other)
    if (other->hive == place.hive && other->keyPath == path) return other;
  return nullptr;
}

// On the running system a 32-bit key can be the 64-bit key itself under another name (Wine
// links the policy keys and Image File Execution Options): a value that both forms show alike,
// at the same place below them, is listed once, as the 64-bit one.
void DropMirroredValues(EntryList& list) {
  auto& entries = list.entries;
  auto mirrored = [&](const StartupEntry& entry) {
    const RegistryPlace* place = PlaceOf(entry.source);
    const RegistryPlace* wide = place != nullptr ? SixtyFourBitFormOf(*place) : nullptr;
    if (wide == nullptr) return false;
    const Text location = WithoutWow64Segment(entry.location);
    return std::any_of(entries.begin(), entries.end(), [&](const EntryPtr& other) {
      return other->source == wide->source && EqualsIgnoreCase(other->location, location) &&
             EqualsIgnoreCase(other->valueName, entry.valueName) &&
             other->command == entry.command;
    });
  };
  std::vector<bool> drop(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) drop[i] = mirrored(*entries[i]);
  std::vector<EntryPtr> kept;
  kept.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!drop[i]) kept.push_back(std::move(entries[i]));
  }
  entries = std::move(kept);
}

uint32_t CurrentControlSet(RegistryKey systemHive) {
  return ReadRegistryDword(systemHive, u"Select", u"Current", 1);
}

}  // namespace

Text OfflinePlacePath(const RegistryPlace& place, uint32_t controlSet) {
  switch (place.hive) {
    case PlaceHive::Software:
      return Text(place.keyPath.substr(kSoftwarePrefix.size()));
    case PlaceHive::System:
      return FormatText(u"ControlSet%03u\\", {controlSet}) +
             Text(place.keyPath.substr(kCurrentControlSet.size()));
    case PlaceHive::User:
      break;
  }
  return Text(place.keyPath);
}

void ReadRegistryPlace(const RegistryPlace& place, RegistryKey openRoot, RegistryKey rootKey,
                       TextView keyPath, TextView userName, const PathVariables& vars,
                       EntryList& list) {
  const Text path(keyPath);
  switch (place.reader) {
    case PlaceReader::Values:
      ReadRunKey(openRoot, rootKey, path, place.source, userName, vars, list);
      break;
    case PlaceReader::ValuesAndSubkeys:
      ReadRunKey(openRoot, rootKey, path, place.source, userName, vars, list);
      ReadSubkeyValues(place, openRoot, rootKey, path, userName, vars, list);
      break;
    case PlaceReader::NumberedSubkeys:
      ReadSubkeyValues(place, openRoot, rootKey, path, userName, vars, list);
      break;
    case PlaceReader::LoadAndRun:
      ReadLoadAndRun(place, openRoot, rootKey, path, userName, vars, list);
      break;
    case PlaceReader::Winlogon:
      ReadWinlogon(place, openRoot, rootKey, path, userName, vars, list);
      break;
    case PlaceReader::ActiveSetup:
      ReadActiveSetup(place, openRoot, rootKey, path, userName, vars, list);
      break;
    case PlaceReader::Debugger:
      ReadDebuggers(place, openRoot, rootKey, path, userName, vars, list);
      break;
    case PlaceReader::BootExecute:
      ReadBootExecute(place, openRoot, rootKey, path, userName, vars, list);
      break;
  }
}

void ReadRegistryPlaces(EntryList& list) {
  const PathVariables running;
  EntryList places;
  for (const RegistryPlace* place = PlacesBegin(); place != PlacesEnd(); ++place) {
    const RegistryKey root = PlaceRoot(place->source);
    ReadRegistryPlace(*place, root, root, place->keyPath, u"", running, places);
  }
  DropMirroredValues(places);
  for (EntryPtr& entry : places.entries) list.Append(std::move(entry));
  for (Text& text : places.errors) list.AppendError(std::move(text));
}

void ReadOfflineMachinePlaces(const OfflineTarget& target, EntryList& list) {
  const PathVariables machine = OfflineVariables(target);
  const RegistryKey software = target.softwareHive.get();
  const RegistryKey system = target.systemHive.get();
  const uint32_t controlSet = system ? CurrentControlSet(system) : 1;
  for (const RegistryPlace* place = PlacesBegin(); place != PlacesEnd(); ++place) {
    const RegistryKey hive = place->hive == PlaceHive::Software ? software
                             : place->hive == PlaceHive::System ? system
                                                                : RegistryKey();
    if (!hive) continue;
    ReadRegistryPlace(*place, hive, {}, OfflinePlacePath(*place, controlSet), u"", machine, list);
  }
}

void ReadOfflineUserPlaces(const OfflineTarget& target, const OfflineUser& user,
                           EntryList& list) {
  ReadUserHivePlaces(user, OfflineVariables(target, user.profileFolder), list);
}

void ReadUserHivePlaces(const OfflineUser& user, const PathVariables& vars, EntryList& list) {
  if (!user.hive) return;
  for (const RegistryPlace* place = PlacesBegin(); place != PlacesEnd(); ++place) {
    if (place->hive != PlaceHive::User) continue;
    ReadRegistryPlace(*place, user.hive.get(), {}, place->keyPath, user.name, vars, list);
  }
}

}  // namespace wisp
