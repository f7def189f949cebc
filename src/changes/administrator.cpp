// Administrator rights: the restart elevated, and what closing would lose.
#include "changes/administrator.h"

#include <vector>

#include "changes/command_flows.h"
#include "platform/processes.h"
#include "platform/system_text.h"
#include "startup/hold_store.h"
#include "util/text.h"

namespace wisp::changes {

namespace {

// "entry" or "entries" as "%d entr%s" spells it.
const char16_t* EntrySuffix(int32_t count) { return count == 1 ? u"y" : u"ies"; }

Text LostEntriesWarning(int32_t unsaved) {
  return FormatText(
      u"%d entr%s switched off here could not be kept in the hold and will be lost. Their "
      u"command lines were copied to the clipboard when you disabled them.",
      {unsaved, EntrySuffix(unsaved)});
}

// Where the held entries are, and that the next start lists them again.
Text KeptEntriesNote(int32_t held) {
  return FormatText(
      u"%d entr%s switched off here %s kept in HKEY_CURRENT_USER\\Software\\Wisp and will be "
      u"listed again after the restart.",
      {held, EntrySuffix(held), held == 1 ? u"is" : u"are"});
}

constexpr uint32_t kModulePathChars = 32768;

}  // namespace

int32_t HeldEntryCount(ChangeHost& host) {
  int32_t held = 0;
  for (const EntryPtr& entry : host.Scan().entries()) {
    if (entry->removedThisSession) ++held;
  }
  return held;
}

int32_t UnsavedHeldEntryCount(ChangeHost& host) {
  int32_t unsaved = 0;
  for (const EntryPtr& entry : host.Scan().entries()) {
    if (entry->removedThisSession && entry->heldRecord.empty()) ++unsaved;
  }
  return unsaved;
}

void ShowAdministratorRequired(ChangeHost& host) {
  const int32_t held = HeldEntryCount(host);
  const int32_t unsaved = UnsavedHeldEntryCount(host);
  DialogRequest request;
  request.title = u"Administrator rights required";
  request.mainText = u"Some of the selected entries can only be changed by an administrator.";
  if (held > unsaved) request.noteText = KeptEntriesNote(held - unsaved);
  if (unsaved > 0) {
    request.warningText = FormatText(
        u"Restarting loses %d entr%s switched off here that could not be kept in the hold "
        u"(their command lines were copied to the clipboard).",
        {unsaved, EntrySuffix(unsaved)});
  }
  request.buttons = {{1, u"Restart as administrator", ButtonStyle::Accent},
                     {2, u"Cancel", ButtonStyle::Normal}};
  request.defaultId = 1;
  request.cancelId = 2;
  if (host.RunDialog(request) == 1) RestartAsAdministrator(host, false);
}

void RestartAsAdministrator(ChangeHost& host, bool askedFromMenu) {
  const int32_t held = HeldEntryCount(host);
  const int32_t unsaved = UnsavedHeldEntryCount(host);
  // Held entries are in the hold, which the new instance reads: only what is not there could
  // be lost, and only that, or the user's own request, needs a question.
  if (askedFromMenu || unsaved > 0) {
    DialogRequest request;
    request.title = u"Restart as administrator";
    request.mainText = u"Wisp will restart with administrator rights.";
    if (held > unsaved) request.noteText = KeptEntriesNote(held - unsaved);
    if (unsaved > 0) request.warningText = LostEntriesWarning(unsaved);
    request.buttons = {{1, u"Restart", ButtonStyle::Accent}, {2, u"Cancel", ButtonStyle::Normal}};
    request.defaultId = 1;
    request.cancelId = 2;
    if (host.RunDialog(request) != 1) return;
  }
  std::vector<char16_t> path(kModulePathChars, u'\0');
  const uint32_t length = platform::ProcessLauncher().GetModuleFileName(path.data(),
                                                                        kModulePathChars);
  if (length == 0 || length >= kModulePathChars) {
    // No path, or a cut one: nothing is started, and the user is told why.
    host.ShowMessage(u"Could not restart",
                     u"Wisp could not read the full path of its own program file, so it cannot "
                     u"start it again. Nothing was changed.");
    return;
  }
  platform::ShellExecuteRequest start;
  start.mask = platform::shell_execute::kMaskNoAsync;
  start.parent = host.MainWindowHandle();
  start.verb = u"runas";
  start.file.assign(path.data(), length);
  // Elevation may run under another account, whose HKCU is not this user's: the new instance
  // is told whose hold to keep.
  Text sid;
  if (platform::ProcessLauncher().GetCurrentUserSid(&sid) == platform::error::kSuccess &&
      IsSidText(sid))
    start.parameters = Text(kHoldOfOption) + u" " + sid;
  start.show = platform::shell_execute::kShowNormal;
  const uint32_t started = platform::ProcessLauncher().ShellExecuteEx(start);
  if (started == platform::error::kSuccess) {
    host.DestroyMainWindow();
  } else if (started != platform::error::kCancelled) {
    // A declined prompt is the user's own answer; any other failure is said.
    host.ShowMessage(u"Could not restart", u"Wisp could not be started with administrator "
                                           u"rights: " + ErrorText(started) + u". Nothing was changed.");
  }
}

void RunAsAdministrator(ChangeHost& host) {
  if (host.IsAdministrator()) return;
  RestartAsAdministrator(host, true);
}

bool ConfirmClose(ChangeHost& host) {
  // What the hold keeps is listed again at the next start: closing loses only what it does not.
  const int32_t unsaved = UnsavedHeldEntryCount(host);
  if (unsaved == 0) return true;
  DialogRequest request;
  request.title = u"Close Wisp";
  request.mainText = u"Close Wisp and lose the entries that could not be kept in the hold?";
  request.warningText = LostEntriesWarning(unsaved);
  request.buttons = {{1, u"Close", ButtonStyle::Danger}, {2, u"Cancel", ButtonStyle::Normal}};
  request.defaultId = 2;
  request.cancelId = 2;
  return host.RunDialog(request) == 1;
}

}  // namespace wisp::changes
