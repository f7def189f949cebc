#include "changes/as_listed.h"

#include "analysis/command_line.h"
#include "analysis/entry_check.h"
#include "model/registry_places.h"
#include "platform/folder_listing.h"
#include "platform/registry_writes.h"
#include "startup/exact_value.h"
#include "startup/startup_folders.h"
#include "util/path_forms.h"

namespace wisp::changes {

namespace {

namespace error = platform::error;

// Longer string data are listed by their size, not read (the Run-key reader's limit).
constexpr size_t kListedDataBytes = 1024 * 1024;

bool IsTextType(uint32_t type) {
  return type == platform::reg_type::kString || type == platform::reg_type::kExpandString;
}

uint32_t LookAtValue(const StartupEntry& entry, ListedState* state) {
  platform::UniqueRegistryKey key;
  const uint32_t opened = platform::Reg().OpenKey(
      entry.rootKey, entry.location,
      platform::key_access::kQueryValue | platform::key_access::kSetValue, key.put());
  if (opened == error::kFileNotFound) {
    *state = ListedState::Gone;
    return error::kSuccess;
  }
  if (opened != error::kSuccess) return opened;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  const uint32_t read = ReadValueExact(key.get(), entry.valueName, &type, &data);
  if (read == error::kFileNotFound) {
    *state = ListedState::Gone;
    return error::kSuccess;
  }
  if (read != error::kSuccess) return read;
  // A value listed as REG_EXPAND_SZ that is REG_SZ now runs another command, though its text
  // is the same.
  const bool sameType = IsTextType(entry.valueType) ? type == entry.valueType : IsTextType(type);
  *state = sameType && ListedCommandOf(data) == entry.command ? ListedState::AsListed
                                                              : ListedState::Changed;
  return error::kSuccess;
}

// The file as the folder lists it now, by the listing's own call, so that its size and times
// are told the way the scan was told them.
uint32_t LookAtFile(const StartupEntry& entry, ListedState* state) {
  platform::UniqueFindHandle search;
  platform::FoundItem item;
  const uint32_t found = platform::Folders().FindFirst(entry.location, search.put(), &item);
  if (found == error::kFileNotFound || found == error::kPathNotFound) {
    *state = ListedState::Gone;
    return error::kSuccess;
  }
  if (found != error::kSuccess) return found;
  const bool folder = (item.attributes & platform::attribute::kDirectory) != 0;
  *state = !folder && item.size == entry.fileSize && item.lastWriteTime == entry.lastWriteTime
               ? ListedState::AsListed
               : ListedState::Changed;
  return error::kSuccess;
}

}  // namespace

Text ReservedPathText(const StartupEntry& entry, TextView path) {
  return ReservedPathText(entry.name, path);
}

Text ReservedPathText(TextView shownName, TextView path) {
  Text part;
  const PathReservation reservation = ReservedPathPart(path, &part);
  const Text name = u"\u201C" + Text(shownName) + u"\u201D: ";
  switch (reservation) {
    case PathReservation::None:
      return Text();
    case PathReservation::DeviceName:
      return name + Text(path) + u" names the device " + part +
             u", not a file: Windows keeps that name for the device, with any extension.";
    case PathReservation::TrailingDotOrBlank:
      break;
  }
  return name + Text(path) + u" cannot be reached by its name: Windows drops the dot or blank " +
         u"at the end of \u201C" + part + u"\u201D and looks for another name.";
}

uint32_t CheckStillAsListed(const StartupEntry& entry, bool changedRefuses, Text* why,
                            ListedState* state) {
  ListedState found = ListedState::AsListed;
  if (state != nullptr) *state = found;
  if (IsFolderSource(entry.source)) {
    if (Text reserved = ReservedPathText(entry, entry.location); !reserved.empty()) {
      *why = std::move(reserved);
      return error::kInvalidName;
    }
  }
  if (uint32_t looked = LookAtListedEntry(entry, &found); looked != error::kSuccess)
    return looked;
  if (state != nullptr) *state = found;
  if (found == ListedState::AsListed || (found == ListedState::Changed && !changedRefuses))
    return error::kSuccess;
  *why = MovedOnText(entry, found);
  return found == ListedState::Gone ? error::kFileNotFound : kChangedSinceListed;
}

uint32_t LookAtListedEntry(const StartupEntry& entry, ListedState* state) {
  if (IsFolderSource(entry.source)) return LookAtFile(entry, state);
  return LookAtValue(entry, state);
}

Text MovedOnText(const StartupEntry& entry, ListedState state) {
  const Text name = u"\u201C" + entry.name + u"\u201D";
  switch (state) {
    case ListedState::AsListed:
      return Text();
    case ListedState::Gone:
      if (IsFolderSource(entry.source)) return name + u" is no longer in its Startup folder.";
      if (IsRunKeySource(entry.source)) return name + u" is no longer in its Run key.";
      return name + u" is no longer in the registry.";
    case ListedState::Changed:
      break;
  }
  return name + u" was changed since it was listed; refresh (F5) to see it as it is now.";
}

Text ListedCommandOf(const std::vector<uint8_t>& data) {
  if (data.size() > kListedDataBytes)
    return FormatText(u"(value too long: %u bytes)", {static_cast<uint32_t>(data.size())});
  Text text(data.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  if (const size_t nul = text.find(u'\0'); nul != Text::npos) text.resize(nul);
  return text;
}

void AdoptValueAsItIs(StartupEntry& entry, uint32_t type, const std::vector<uint8_t>& data) {
  entry.valueType = type;
  if (!IsTextType(type)) return;  // no command a reader would list: the shown one stays
  entry.command = ListedCommandOf(data);
  const CommandTarget target = AnalyzeCommandLine(entry.command, PathVariables());
  entry.programPath = target.programPath;
  entry.arguments = target.arguments;
  entry.targetPath = target.targetPath;
  entry.payload = target.payload;
  CheckEntryFile(entry);
}

void AdoptFileAsItIs(StartupEntry& entry) {
  ResolveStartupFile(entry, PathVariables());
  CheckEntryFile(entry);
}

}  // namespace wisp::changes
