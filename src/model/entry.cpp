#include "model/entry.h"

#include "model/registry_places.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/text_services.h"
#include "platform/vocabulary.h"

namespace wisp {

namespace {

constexpr TextView kLabels[kFirstPlaceSource] = {
    u"HKCU Run",           u"HKCU RunOnce",          u"HKLM Run",
    u"HKLM RunOnce",       u"HKLM Run (32-bit)",     u"HKLM RunOnce (32-bit)",
    u"User Startup folder", u"Common Startup folder", u"Task Scheduler",
    u"Services",
};

constexpr TextView kCategories[kFirstPlaceSource] = {
    u"Run",     u"RunOnce", u"Run",     u"RunOnce", u"Run",
    u"RunOnce", u"Startup folder", u"Startup folder", u"Scheduled task", u"Service",
};

constexpr TextView kRunKeyPaths[kRunKeySourceCount] = {
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
    u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
    u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
};

}  // namespace

TextView RunKeyPath(EntrySource source) {
  const auto index = static_cast<size_t>(source);
  return index < kRunKeySourceCount ? kRunKeyPaths[index] : TextView();
}

platform::RegistryKey RunKeyRoot(EntrySource source) {
  switch (source) {
    case EntrySource::HkcuRun:
    case EntrySource::HkcuRunOnce:
      return platform::kCurrentUser;
    case EntrySource::HklmRun:
    case EntrySource::HklmRunOnce:
    case EntrySource::HklmRun32:
    case EntrySource::HklmRunOnce32:
      return platform::kLocalMachine;
    default:
      return {};
  }
}

EntryPtr CreateEntry(EntrySource source) {
  auto entry = std::make_unique<StartupEntry>();
  entry->source = source;
  return entry;
}

Text SourceLabel(uint8_t source, TextView userName) {
  const RegistryPlace* place = PlaceOf(static_cast<EntrySource>(source));
  Text label(source < kFirstPlaceSource ? kLabels[source]
             : place != nullptr         ? place->label
                                        : TextView());
  if (!userName.empty()) {
    label += u" (";
    label += userName;
    label += u')';
  }
  return label;
}

TextView SourceCategory(EntrySource source) {
  const auto number = static_cast<size_t>(source);
  if (number < kFirstPlaceSource) return kCategories[number];
  const RegistryPlace* place = PlaceOf(source);
  return place != nullptr ? place->category : TextView();
}

Text SourceErrorText(EntrySource source, TextView userName, uint32_t code) {
  return SourceLabel(source, userName) + u": " + ErrorText(code);
}

const Text& EntryKeyText(StartupEntry& entry) {
  if (entry.keyText.empty()) {
    Text key = FormatText(u"%d|", {static_cast<int32_t>(entry.source)});
    key += entry.userName;
    key += u'|';
    key += entry.location;
    key += u'|';
    key += entry.valueName;
    // The items of one BootExecute value share its name: each is told apart by its text.
    if (entry.source == EntrySource::BootExecute) {
      key += u'|';
      key += entry.name;
    }
    ToLowerInPlace(key);
    entry.keyText = std::move(key);
  }
  return entry.keyText;
}

void StampKeyLastWriteTime(platform::RegistryKey key, EntryList& list, size_t first) {
  if (first >= list.entries.size()) return;
  uint64_t written = 0;
  if (platform::Reg().QueryKeyLastWriteTime(key, &written) != platform::error::kSuccess) return;
  for (size_t i = first; i < list.entries.size(); ++i) list.entries[i]->keyLastWriteTime = written;
}

bool ListingBefore(const ListingKey& a, const ListingKey& b) {
  if (a.source != b.source) return a.source < b.source;
  const int names = platform::Text().CompareOrdinalIgnoreCase(a.name, b.name);
  if (names != 0) return names < 0;
  return a.id < b.id;
}

}  // namespace wisp
