// Adding programs to the current user's startup: the file dialog and dropped files.
#include "changes/add_programs.h"

#include <array>

#include "analysis/path_expansion.h"
#include "changes/as_listed.h"
#include "changes/command_flows.h"
#include "model/path_variables.h"
#include "platform/desktop_shell.h"
#include "platform/file_system.h"
#include "platform/hresult.h"
#include "platform/registry.h"
#include "platform/registry_writes.h"
#include "platform/services.h"
#include "platform/shell_links.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"
#include "startup/startup_folders.h"

namespace wisp::changes {

namespace {

constexpr std::array<TextView, 8> kAcceptedExtensions = {
    u".exe", u".com", u".bat", u".cmd", u".lnk", u".vbs", u".js", u".wsf"};

bool IsReserved(const Text& name, const std::vector<Text>& reserved) {
  for (const Text& held : reserved)
    if (EqualsIgnoreCase(held, name)) return true;
  return false;
}

// Whether `path` is a file that can be added: it exists and is no folder.
bool IsExistingFile(const Text& path) {
  uint32_t attributes = platform::attribute::kInvalid;
  if (platform::Files().GetFileAttributes(path, &attributes) != platform::error::kSuccess)
    return false;
  return (attributes & platform::attribute::kDirectory) == 0;
}

Text KeyText(EntrySource source, TextView location, TextView valueName) {
  EntryPtr entry = CreateEntry(source);
  entry->location = Text(location);
  entry->valueName = Text(valueName);
  return EntryKeyText(*entry);
}

// The names and paths that entries disabled in this run hold, so that enabling them again
// does not collide with what is added now.
void CollectReserved(ChangeHost& host, std::vector<Text>* valueNames, std::vector<Text>* files) {
  for (const EntryPtr& entry : host.Scan().entries()) {
    if (!entry->removedThisSession) continue;
    if (entry->source == EntrySource::HkcuRun) valueNames->push_back(entry->valueName);
    if (entry->source == EntrySource::UserStartupFolder) files->push_back(entry->location);
  }
}

constexpr uint32_t kRunKeyAccess =
    platform::key_access::kQueryValue | platform::key_access::kSetValue;

}  // namespace

bool IsAcceptedExtension(TextView path) {
  const Text extension = ExtensionPart(path);
  for (TextView accepted : kAcceptedExtensions)
    if (extension == accepted) return true;
  return false;
}

Text FirstFreeName(TextView prefix, TextView suffix,
                   const std::function<bool(const Text&)>& isTaken) {
  Text candidate = Text(prefix) + Text(suffix);
  if (!isTaken(candidate)) return candidate;
  for (int32_t number = 2; number <= kMaxNameNumber; ++number) {
    candidate = Text(prefix) + FormatText(u" (%d)", {number}) + Text(suffix);
    if (!isTaken(candidate)) return candidate;
  }
  return Text();
}

Text IgnoredItemsMessage(int32_t count) {
  return FormatText(u"%d item%s ignored (folders and unsupported files)",
                    {count, count == 1 ? u"" : u"s"});
}

AddedProgram ProgramToAdd(const Text& path) {
  AddedProgram added{path, Text(), Text()};
  if (ExtensionPart(path) != u".lnk") return added;
  ShortcutTexts texts;
  if (!ResolveShortcut(path, &texts) || texts.target.empty()) return added;
  const PathVariables running;
  added.program = ExpandPathVariables(texts.target, running);
  added.arguments = texts.arguments;
  added.workingDirectory = ExpandPathVariables(texts.workingDirectory, running);
  return added;
}

uint32_t AddToRunKey(const Text& path, const std::vector<Text>& reserved, Text* key) {
  const AddedProgram added = ProgramToAdd(path);
  Text command = Quoted(added.program);
  if (!added.arguments.empty()) command += u" " + added.arguments;

  const TextView runKeyPath = RunKeyPath(EntrySource::HkcuRun);
  platform::UniqueRegistryKey runKey;
  if (const uint32_t code = platform::RegWrites().CreateKey(
          platform::kCurrentUser, Text(runKeyPath), kRunKeyAccess, runKey.put(), nullptr);
      code != platform::error::kSuccess)
    return code;

  const Text name = FirstFreeName(RemoveExtension(FileNamePart(path)), u"", [&](const Text& name) {
    if (IsReserved(name, reserved)) return true;
    uint32_t bytes = 0;
    const uint32_t found =
        platform::Reg().GetValue(runKey.get(), Text(), name, platform::reg_flag::kTypeAny,
                                 nullptr, nullptr, &bytes);
    // Any answer but "no such value" counts as taken: nothing is ever overwritten.
    return found != platform::error::kFileNotFound;
  });
  if (name.empty()) return platform::error::kAlreadyExists;

  const auto* data = reinterpret_cast<const uint8_t*>(command.c_str());
  const auto bytes = static_cast<uint32_t>((command.size() + 1) * sizeof(char16_t));
  if (const uint32_t code = platform::RegWrites().SetValue(runKey.get(), name,
                                                          platform::reg_type::kString, data, bytes);
      code != platform::error::kSuccess)
    return code;
  *key = KeyText(EntrySource::HkcuRun, runKeyPath, name);
  return platform::error::kSuccess;
}

uint32_t AddToStartupFolder(const Text& path, const std::vector<Text>& reserved, Text* key) {
  const AddedProgram added = ProgramToAdd(path);
  const Text folder = KnownFolder(platform::known_folder::kStartup);
  if (folder.empty()) return platform::error::kPathNotFound;
  if (const uint32_t made = platform::Files().CreateFolder(folder);
      made != platform::error::kSuccess && made != platform::error::kAlreadyExists)
    return made == platform::error::kFileNotFound ? platform::error::kPathNotFound : made;

  const Text file =
      FirstFreeName(folder + u"\\" + RemoveExtension(FileNamePart(path)), u".lnk",
                    [&](const Text& candidate) {
                      if (IsReserved(candidate, reserved)) return true;
                      uint32_t attributes = 0;
                      // Only "no such file" leaves a name free: nothing is ever overwritten.
                      const uint32_t found =
                          platform::Files().GetFileAttributes(candidate, &attributes);
                      return found != platform::error::kFileNotFound;
                    });
  if (file.empty()) return platform::error::kAlreadyExists;

  const Text workingFolder =
      added.workingDirectory.empty() ? ParentFolder(added.program) : added.workingDirectory;
  const int32_t result =
      platform::Shortcuts().Save(file, added.program, added.arguments, workingFolder);
  if (!platform::hresult::Succeeded(result))
    return ReduceWin32Hresult(static_cast<uint32_t>(result));
  *key = KeyText(EntrySource::UserStartupFolder, file, u"");
  return platform::error::kSuccess;
}

// What a failed addition says: the two failures of this flow's own in its words, any other in
// the system's.
Text AddFailureText(uint32_t code, AddTarget target) {
  if (code == platform::error::kAlreadyExists)
    return u"every name it could be given is taken; nothing was overwritten.";
  if (code == platform::error::kPathNotFound && target == AddTarget::StartupFolder)
    return u"the Startup folder of this user does not exist and could not be made.";
  return ErrorText(code) + u".";
}

void AddPrograms(ChangeHost& host, const std::vector<Text>& paths, AddTarget target) {
  if (IsOfflineActive(host)) return;
  std::vector<Text> reservedNames;
  std::vector<Text> reservedFiles;
  CollectReserved(host, &reservedNames, &reservedFiles);

  std::vector<Text> keys;
  int32_t ignored = 0;
  Text failure;
  for (const Text& path : paths) {
    if (!IsExistingFile(path) || !IsAcceptedExtension(path)) {
      ++ignored;
      continue;
    }
    // A file named as a device, or with a dot or blank the system drops, is not what its
    // path reaches: neither it nor a shortcut's such target is added, and a shortcut of its
    // name would be such a path in the Startup folder too.
    Text reserved = ReservedPathText(FileNamePart(path), path);
    if (reserved.empty()) reserved = ReservedPathText(FileNamePart(path), ProgramToAdd(path).program);
    if (!reserved.empty()) {
      if (failure.empty()) failure = reserved + u" It was not added.";
      continue;
    }
    Text key;
    const uint32_t code = target == AddTarget::RunKey
                              ? AddToRunKey(path, reservedNames, &key)
                              : AddToStartupFolder(path, reservedFiles, &key);
    if (code == platform::error::kSuccess) {
      keys.push_back(key);
    } else if (failure.empty()) {
      failure = FileNamePart(path) + u": " + AddFailureText(code, target);
    }
  }

  host.Scan().Refresh(keys);
  if (ignored > 0) {
    host.ShowTransientMessage(IgnoredItemsMessage(ignored));
  } else if (!keys.empty()) {
    host.ShowTransientMessage(target == AddTarget::StartupFolder ? u"Added to Startup folder"
                                                                 : u"Added to HKCU Run");
  }
  if (!failure.empty()) host.ShowMessage(u"Could not add", failure);
}

std::vector<Text> PickProgramsToAdd(ChangeHost& host) {
  namespace option = platform::file_dialog_option;
  platform::FileDialogRequest request;
  request.owner = host.MainWindowHandle();
  request.title = u"Add program to startup";
  request.filters = {{u"Programs and shortcuts", u"*.exe;*.lnk;*.bat;*.cmd;*.com;*.vbs;*.js;*.wsf"},
                     {u"All files", u"*.*"}};
  request.addedOptions = option::kForceFileSystem | option::kAllowMultiSelect |
                         option::kFileMustExist | option::kNoDereferenceLinks |
                         option::kDontAddToRecent;
  std::vector<Text> paths;
  if (!platform::hresult::Succeeded(platform::Desktop().PickFiles(request, &paths))) return {};
  return paths;
}

void AddProgramFromDialog(ChangeHost& host) {
  if (IsOfflineActive(host)) return;
  AddPrograms(host, PickProgramsToAdd(host), AddTarget::RunKey);
}

void HandleDroppedFiles(ChangeHost& host, uintptr_t drop) {
  platform::DesktopShell& desktop = platform::Desktop();
  const std::vector<Text> paths = desktop.DroppedFiles(drop);
  int32_t x = 0;
  int32_t y = 0;
  if (!desktop.CursorPosition(&x, &y)) x = y = 0;
  desktop.FinishDrop(drop);

  if (IsOfflineActive(host)) {
    host.ShowTransientMessage(u"Offline analysis is read-only");
    return;
  }
  if (!desktop.IsShiftDown()) {
    AddPrograms(host, paths, AddTarget::RunKey);
    return;
  }
  const std::vector<MenuChoice> items = {
      {kMenuAddToRunKey, u"Add to Run (current user)", false},
      {kMenuAddToStartupFolder, u"Add to Startup folder (current user)", false},
      {0, Text(), true},
      {kMenuCancel, u"Cancel", false},
  };
  const int32_t choice = host.TrackChoiceMenu(items, x, y);
  if (choice == kMenuAddToRunKey) AddPrograms(host, paths, AddTarget::RunKey);
  if (choice == kMenuAddToStartupFolder) AddPrograms(host, paths, AddTarget::StartupFolder);
}

}  // namespace wisp::changes
