// Administrator rights: the restart elevated, and what closing loses.
#include "changes/administrator.h"

#include <vector>

#include "changes/commands.h"
#include "platform/processes.h"
#include "util/text.h"

namespace wisp::changes {

namespace {

// "entry" or "entries" as "%d entr%s" spells it.
const char16_t* EntrySuffix(int32_t count) { return count == 1 ? u"y" : u"ies"; }

Text LostEntriesWarning(int32_t held) {
  return FormatText(
      u"%d entr%s disabled in this session will be lost. Their command lines were copied to the "
      u"clipboard when you disabled them.",
      {held, EntrySuffix(held)});
}

constexpr uint32_t kModulePathChars = 32768;

}  // namespace

int32_t HeldEntryCount(ChangeHost& host) {
  int32_t held = 0;
  for (const EntryPtr& entry : host.Scan().entries) {
    if (entry->removedThisSession) ++held;
  }
  return held;
}

void ShowAdministratorRequired(ChangeHost& host) {
  const int32_t held = HeldEntryCount(host);
  DialogRequest request;
  request.title = u"Administrator rights required";
  request.mainText = u"Some of the selected entries can only be changed by an administrator.";
  if (held > 0) {
    request.warningText = FormatText(
        u"Restarting loses %d entr%s disabled in this session (their command lines were copied "
        u"to the clipboard).",
        {held, EntrySuffix(held)});
  }
  request.buttons = {{1, u"Restart as administrator", ButtonStyle::Accent},
                     {2, u"Cancel", ButtonStyle::Normal}};
  request.defaultId = 1;
  request.cancelId = 2;
  if (host.RunDialog(request) == 1) RestartAsAdministrator(host, false);
}

void RestartAsAdministrator(ChangeHost& host, bool askedFromMenu) {
  const int32_t held = HeldEntryCount(host);
  if (askedFromMenu || held > 0) {
    DialogRequest request;
    request.title = u"Restart as administrator";
    request.mainText =
        u"Wisp will restart with administrator rights. The current session is not carried over.";
    if (held > 0) request.warningText = LostEntriesWarning(held);
    request.buttons = {{1, u"Restart", ButtonStyle::Accent}, {2, u"Cancel", ButtonStyle::Normal}};
    request.defaultId = 1;
    request.cancelId = 2;
    if (host.RunDialog(request) != 1) return;
  }
  std::vector<char16_t> path(kModulePathChars, u'\0');
  const uint32_t length = platform::ProcessLauncher().GetModuleFileName(path.data(),
                                                                        kModulePathChars);
  if (length == 0 || length >= kModulePathChars) return;  // no path, or a cut one: start nothing
  platform::ShellExecuteRequest start;
  start.mask = platform::shell_execute::kMaskNoAsync;
  start.parent = host.MainWindowHandle();
  start.verb = u"runas";
  start.file.assign(path.data(), length);
  start.show = platform::shell_execute::kShowNormal;
  if (platform::ProcessLauncher().ShellExecuteEx(start) == platform::error::kSuccess)
    host.DestroyMainWindow();
}

void RunAsAdministrator(ChangeHost& host) {
  if (host.IsAdministrator()) return;
  RestartAsAdministrator(host, true);
}

bool ConfirmClose(ChangeHost& host) {
  const int32_t held = HeldEntryCount(host);
  if (held == 0) return true;
  DialogRequest request;
  request.title = u"Close Wisp";
  request.mainText = u"Close Wisp and lose the entries disabled in this session?";
  request.warningText = LostEntriesWarning(held);
  request.buttons = {{1, u"Close", ButtonStyle::Danger}, {2, u"Cancel", ButtonStyle::Normal}};
  request.defaultId = 2;
  request.cancelId = 2;
  return host.RunDialog(request) == 1;
}

}  // namespace wisp::changes
