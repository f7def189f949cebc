#include "startup/startup_folders.h"

#include <string>
#include <vector>

#include "analysis/command_line.h"
#include "analysis/entry_check.h"
#include "analysis/path_expansion.h"
#include "platform/file_system.h"
#include "platform/folder_listing.h"
#include "platform/services.h"
#include "platform/shell_links.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"
#include "startup/shortcut_structure.h"
#include "util/path_forms.h"

namespace wisp {

namespace {

constexpr TextView kUserStartupBelowProfile =
    u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
constexpr TextView kCommonStartupBelowRoot =
    u"ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";

// The text a shell link wrote into `buffer`, up to its NUL (or the whole buffer without one).
Text BufferText(const std::vector<char16_t>& buffer) {
  const TextView all(buffer.data(), buffer.size());
  return Text(all.substr(0, all.find(u'\0')));
}

// A drive path (X:...) or a UNC path. Parsing names of shell items ("::{CLSID}...") also have
// a colon second, but they are names in the shell's namespace, not paths.
bool IsAbsoluteTarget(TextView target) {
  if (target.size() < 2) return false;
  if (target[0] == u'\\' && target[1] == u'\\') return true;
  return target[1] == u':' && target[0] != u':';
}

void ResolveShortcutEntry(StartupEntry& entry, const ShortcutTexts& shortcut,
                          const PathVariables& vars) {
  const Text target = MapOfflinePath(ExpandPathVariables(shortcut.target, vars), vars);
  entry.workingDirectory =
      MapOfflinePath(ExpandPathVariables(shortcut.workingDirectory, vars), vars);
  const bool absolute = IsAbsoluteTarget(target);
  // The command shows the shortcut as stored; the analysis works on the expanded target.
  entry.command = absolute ? Quoted(shortcut.target) : shortcut.target;
  if (!shortcut.arguments.empty()) entry.command += u' ' + shortcut.arguments;
  if (!absolute) {
    // A shell name or a class-identifier path: nothing to analyse.
    entry.programPath.clear();
    entry.arguments.clear();
    entry.targetPath = target;
    return;
  }
  Text line = Quoted(target);
  if (!shortcut.arguments.empty()) line += u' ' + shortcut.arguments;
  CommandTarget analysed = AnalyzeCommandLine(line, vars, 0);
  entry.programPath = std::move(analysed.programPath);
  entry.arguments = std::move(analysed.arguments);
  entry.targetPath = std::move(analysed.targetPath);
  entry.payload = analysed.payload;
}

EntryPtr EntryOfFile(TextView folder, const platform::FoundItem& item, EntrySource source,
                     TextView userName, const PathVariables& vars, EntryList& list) {
  EntryPtr entry = CreateEntry(source);
  entry->userName = Text(userName);
  entry->location = Text(folder) + u'\\' + item.name;
  entry->fileAttributes = item.attributes;
  // As listed: a change compares them with the file as it is at its click.
  entry->creationTime = item.creationTime;
  entry->lastWriteTime = item.lastWriteTime;
  entry->fileSize = item.size;
  const Text extension = ExtensionPart(item.name);
  // A name that is nothing but the extension (".lnk") keeps it.
  entry->name = extension == u".lnk" || extension == u".url" ? RemoveExtension(item.name)
                                                              : item.name;
  Text damage;
  ResolveStartupFile(*entry, vars, &damage);
  // The entry stays, as a shortcut that could not be loaded; the error says why.
  if (!damage.empty())
    list.AppendError(SourceLabel(source, userName) + u": " + item.name +
                     u": damaged shortcut, not loaded (" + damage + u")");
  CheckEntryFile(*entry, vars);
  return entry;
}

// Whether `path` may be handed to a reader as a file: it names no device, and it opens as a
// file on a disk (a console reached through a link would keep the shell's reader waiting). A
// path that does not open at all is left to the reader, which reports that itself.
bool MayBeReadAsFile(const Text& path) {
  if (IsDevicePath(path)) return false;
  platform::FileType type = platform::FileType::Disk;
  const uint32_t opened = platform::Files().GetFileType(path, &type);
  if (opened == platform::error::kTimeout) return false;  // its drive does not answer
  if (opened != platform::error::kSuccess) return true;
  return type == platform::FileType::Disk;
}

// Reads the file at `path` and checks its layout before the shell's loader sees it, as the
// loader believes the sizes a file declares. False when the file cannot be read or is no
// shortcut at all (the loader would fail on it too) and, with `*damage` set, when it is a
// shortcut whose layout is broken.
bool IsSoundShortcutFile(const Text& path, Text* damage) {
  std::vector<uint8_t> bytes;
  if (platform::Files().ReadFileBytes(path, kMaxShortcutBytes + 1, &bytes) !=
      platform::error::kSuccess)
    return false;
  if (bytes.size() > kMaxShortcutBytes) {
    Text ignored;
    if (CheckShortcutStructure(std::span(bytes).first(kMaxShortcutBytes), &ignored) !=
        ShortcutLayout::NotAShortcut)
      *damage = u"the file is larger than " + Ascii(std::to_string(kMaxShortcutBytes >> 20)) +
                u" MB, which no shortcut is";
    return false;
  }
  return CheckShortcutStructure(bytes, damage) == ShortcutLayout::Sound;
}

bool LoadShortcut(const Text& path, ShortcutTexts* texts, Text* damage) {
  *texts = ShortcutTexts{};
  if (!IsSoundShortcutFile(path, damage)) return false;
  int32_t loaded = platform::hresult::kFail;
  std::unique_ptr<platform::ShellLink> link = platform::Shortcuts().Load(path, &loaded);
  if (link == nullptr || !platform::hresult::Succeeded(loaded)) return false;

  // One buffer serves the three texts, cleared before each call so that a call that writes
  // nothing reads as empty.
  std::vector<char16_t> buffer(platform::kShortcutTextCapacity, u'\0');
  const uint32_t capacity = platform::kShortcutTextCapacity;
  if (link->GetRawPath(buffer.data(), capacity) == platform::hresult::kOk)
    texts->target = BufferText(buffer);
  if (texts->target.empty()) {
    // No file-system path (S_FALSE): a shell item such as a virtual folder.
    Text name;
    if (platform::hresult::Succeeded(link->GetTargetParsingName(&name))) texts->target = name;
  }
  buffer[0] = u'\0';
  if (platform::hresult::Succeeded(link->GetArguments(buffer.data(), capacity)))
    texts->arguments = BufferText(buffer);
  buffer[0] = u'\0';
  if (platform::hresult::Succeeded(link->GetWorkingDirectory(buffer.data(), capacity)))
    texts->workingDirectory = BufferText(buffer);
  return true;
}

}  // namespace

bool ResolveShortcut(const Text& path, ShortcutTexts* texts, Text* damage) {
  Text found;
  if (!MayBeReadAsFile(path)) {
    *texts = ShortcutTexts{};
    return false;
  }
  const bool loaded = LoadShortcut(path, texts, &found);
  if (damage != nullptr) *damage = std::move(found);
  return loaded;
}

void ResolveStartupFile(StartupEntry& entry, const PathVariables& vars, Text* damage) {
  entry.programPath.clear();
  entry.arguments.clear();
  entry.targetPath.clear();
  entry.workingDirectory.clear();
  if (ExtensionPart(entry.location) == u".lnk" && MayBeReadAsFile(entry.location)) {
    ShortcutTexts shortcut;
    Text found;
    const bool loaded = LoadShortcut(entry.location, &shortcut, &found);
    if (damage != nullptr) *damage = std::move(found);
    if (loaded && !shortcut.target.empty()) {
      ResolveShortcutEntry(entry, shortcut, vars);
    } else {
      // Nothing to look at: CheckEntryFile marks it as having no file.
      entry.command = entry.location;
    }
    return;
  }
  // Any other file (.url included) is itself what starts; so is a device in the folder.
  entry.command = Quoted(entry.location);
  entry.programPath = entry.location;
  entry.targetPath = entry.location;
}

void ReadStartupFolder(TextView folder, EntrySource source, TextView userName,
                       const PathVariables& vars, EntryList& list) {
  if (folder.empty()) return;
  // A folder redirected to a server, or on a drive, that does not answer is not listed: the
  // look at it is bounded where the reader's thread must not wait (a scan's bounded questions).
  uint32_t attributes = 0;
  if (platform::Files().GetFileAttributes(Text(folder), &attributes) == platform::error::kTimeout) {
    list.AppendError(SourceLabel(source, userName) + kNotReadMark + u"the folder does not answer");
    return;
  }
  platform::FolderListing& listing = platform::Folders();
  platform::UniqueFindHandle search;
  platform::FoundItem item;
  const uint32_t started = listing.FindFirst(Text(folder) + u"\\*", search.put(), &item);
  if (started == platform::error::kFileNotFound || started == platform::error::kPathNotFound)
    return;
  if (started != platform::error::kSuccess) {
    list.AppendError(SourceErrorText(source, userName, started));
    return;
  }
  do {
    if ((item.attributes & platform::attribute::kDirectory) != 0) continue;
    if (EqualsIgnoreCase(item.name, u"desktop.ini")) continue;
    list.Append(EntryOfFile(folder, item, source, userName, vars, list));
  } while (listing.FindNext(search.get(), &item) == platform::error::kSuccess);
}

void ReadStartupFolder(const StartupFolderPlace& place, EntryList& list) {
  ReadStartupFolder(place.folder, place.source, place.userName, place.vars, list);
}

std::vector<StartupFolderPlace> RunningStartupFolders() {
  std::vector<StartupFolderPlace> places(2);
  places[0].folder = KnownFolder(platform::known_folder::kStartup);
  places[0].source = EntrySource::UserStartupFolder;
  places[1].folder = KnownFolder(platform::known_folder::kCommonStartup);
  places[1].source = EntrySource::CommonStartupFolder;
  return places;
}

StartupFolderPlace OfflineUserStartupFolder(const OfflineTarget& target, const OfflineUser& user) {
  StartupFolderPlace place;
  place.folder = user.profileFolder + Text(kUserStartupBelowProfile);
  place.source = EntrySource::UserStartupFolder;
  place.userName = user.name;
  place.vars = OfflineVariables(target, user.profileFolder);
  return place;
}

StartupFolderPlace OtherUserStartupFolder(const OfflineUser& user) {
  StartupFolderPlace place;
  place.folder = user.profileFolder + Text(kUserStartupBelowProfile);
  place.source = EntrySource::UserStartupFolder;
  place.userName = user.name;
  place.vars = OtherUserVariables(user);
  return place;
}

StartupFolderPlace OfflineCommonStartupFolder(const OfflineTarget& target) {
  StartupFolderPlace place;
  place.folder = target.installRoot + Text(kCommonStartupBelowRoot);
  place.source = EntrySource::CommonStartupFolder;
  place.vars = OfflineVariables(target);
  return place;
}

}  // namespace wisp
