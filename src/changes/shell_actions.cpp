// The shell actions on the current entry: its folder, a prompt, its properties, its path, a
// web search, its registry key, and the donation page. None changes the startup
// configuration; the registry jump writes only the key Registry Editor opens at.
#include "changes/shell_actions.h"

#include <vector>

#include "analysis/path_expansion.h"
#include "changes/command_flows.h"
#include "changes/copy_to_clipboard.h"
#include "model/registry_places.h"
#include "platform/desktop_shell.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/registry_writes.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"
#include "startup/services_source.h"

namespace wisp::changes {

namespace {

constexpr uint32_t kLastKeyBytes = 4096;

// ShellExecuteW(main window, "open", file, no parameters, folder, SW_SHOWNORMAL); the result
// is not looked at.
void Open(ChangeHost& host, const Text& file, const Text& folder) {
  (void)platform::ProcessLauncher().ShellExecute(host.MainWindowHandle(), u"open", file, Text(),
                                                 folder, platform::shell_execute::kShowNormal);
}

// "LastKey" as stored, when it is a string that fits the buffer.
std::optional<Text> ReadLastKey() {
  std::vector<char16_t> buffer(kLastKeyBytes / sizeof(char16_t) + 1, u'\0');
  uint32_t bytes = kLastKeyBytes;
  if (platform::Reg().GetValue(platform::kCurrentUser, kRegistryEditorKey, u"LastKey",
                               platform::reg_flag::kTypeString, nullptr, buffer.data(),
                               &bytes) != platform::error::kSuccess)
    return std::nullopt;
  return Text(buffer.data());
}

void WriteLastKey(const Text& value) {
  platform::RegistryKey opened;
  if (platform::RegWrites().CreateKey(platform::kCurrentUser, kRegistryEditorKey,
                                      platform::key_access::kSetValue, &opened,
                                      nullptr) != platform::error::kSuccess)
    return;
  platform::UniqueRegistryKey key(opened);
  (void)platform::RegWrites().SetValue(
      key.get(), u"LastKey", platform::reg_type::kString,
      reinterpret_cast<const uint8_t*>(value.c_str()),
      static_cast<uint32_t>((value.size() + 1) * sizeof(char16_t)));
}

}  // namespace

Text SearchAddress(const StartupEntry& entry) {
  const Text query = entry.targetPath.empty() ? entry.name : FileNamePart(entry.targetPath);
  return Text(SearchBaseAddress()) + u"/search?q=" + UrlQueryEncode(query);
}

Text RegistryKeyPath(const StartupEntry& entry, bool offline) {
  if (offline) return Text();
  if (IsRegistryValueSource(entry.source)) {
    return (entry.rootKey == platform::kLocalMachine ? Text(u"HKEY_LOCAL_MACHINE\\")
                                                     : Text(u"HKEY_CURRENT_USER\\")) +
           entry.location;
  }
  if (entry.source == EntrySource::Services)
    return u"HKEY_LOCAL_MACHINE\\" + Text(kServicesKeyPrefix) + entry.location;
  return Text();
}

Text RegistryEditorLastKey(const std::optional<Text>& stored, TextView keyPath) {
  Text prefix = u"Computer";
  if (stored) {
    const size_t root = stored->find(u"\\HKEY_", 1);
    if (root != Text::npos) {
      prefix = stored->substr(0, root);
    } else if (StartsWithIgnoreCase(*stored, u"HKEY_")) {
      prefix.clear();
    }
  }
  return prefix.empty() ? Text(keyPath) : prefix + u"\\" + Text(keyPath);
}

void OpenFileLocation(ChangeHost& host) {
  StartupEntry* entry = host.CurrentEntry();
  if (entry == nullptr || entry->targetPath.empty()) return;
  std::unique_ptr<platform::ItemIdList> list =
      platform::Desktop().CreateItemIdList(entry->targetPath);
  if (list) (void)platform::Desktop().OpenFolderAndSelectItem(*list);
}

void OpenCommandPromptHere(ChangeHost& host) {
  StartupEntry* entry = host.CurrentEntry();
  if (entry == nullptr || entry->targetPath.empty()) return;
  // The system's own prompt by its full path: the shell looks for a bare name in the working
  // folder first, and the entry's folder may hold a program called cmd.exe.
  const Text system = SystemDirectory();
  if (system.empty()) return;
  Open(host, system + u"\\cmd.exe", ParentFolder(entry->targetPath));
}

void ShowFileProperties(ChangeHost& host) {
  StartupEntry* entry = host.CurrentEntry();
  if (entry == nullptr || entry->targetPath.empty() || entry->fileState != FileState::Present)
    return;
  (void)platform::Desktop().ShowObjectProperties(host.MainWindowHandle(),
                                                 platform::kObjectFilePath, entry->targetPath);
}

void CopyEntryPath(ChangeHost& host) {
  StartupEntry* entry = host.CurrentEntry();
  if (entry == nullptr || entry->targetPath.empty()) return;
  host.ShowTransientMessage(CopyTextToClipboard(host, entry->targetPath)
                                ? Text(u"Path copied to clipboard")
                                : Text(u"The path could not be copied to the clipboard"));
}

void SearchWeb(ChangeHost& host) {
  StartupEntry* entry = host.CurrentEntry();
  if (entry == nullptr) return;
  Open(host, SearchAddress(*entry), Text());
}

void OpenDonationPage(ChangeHost& host) {
  if (!HasDonationPage()) return;
  Open(host, Text(DonationPageAddress()), Text());
}

void JumpToRegistryEntry(ChangeHost& host) {
  StartupEntry* entry = host.CurrentEntry();
  if (entry == nullptr) return;
  const Text keyPath = RegistryKeyPath(*entry, IsOfflineActive(host));
  if (keyPath.empty()) return;
  if (platform::Desktop().WindowOfClassExists(kRegistryEditorClass)) {
    host.ShowMessage(u"Registry Editor is open",
                     u"Close Registry Editor, then choose Jump to registry entry again. Wisp "
                     u"does not close it for you.");
    return;
  }
  WriteLastKey(RegistryEditorLastKey(ReadLastKey(), keyPath));
  platform::ShellExecuteRequest request;
  request.parent = host.MainWindowHandle();
  // By its full path, so that no regedit.exe in the current folder is started instead.
  const Text windows = WindowsDirectory();
  if (windows.empty()) return;
  request.file = windows + u"\\regedit.exe";
  request.show = platform::shell_execute::kShowNormal;
  (void)platform::ProcessLauncher().ShellExecuteEx(request);
}

}  // namespace wisp::changes
