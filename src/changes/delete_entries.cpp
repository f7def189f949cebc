// Deleting the selected entries.
#include <algorithm>
#include <vector>

#include "changes/as_listed.h"
#include "changes/change_outcome.h"
#include "changes/command_flows.h"
#include "changes/copy_to_clipboard.h"
#include "changes/system_changes.h"
#include "model/registry_places.h"
#include "startup/hold_store.h"

namespace wisp::changes {

namespace {

constexpr size_t kListedNames = 10;

bool IsMicrosoftService(const StartupEntry* entry) {
  return entry->source == EntrySource::Services && entry->isMicrosoft;
}

// The names of the first ten entries, one a line, and how many more there are.
Text ListText(const std::vector<StartupEntry*>& selected) {
  Text list;
  for (size_t i = 0; i < selected.size() && i < kListedNames; ++i) {
    if (i != 0) list += u'\n';
    list += selected[i]->name;
  }
  if (selected.size() > kListedNames)
    list += FormatText(u"\nand %d more", {static_cast<int32_t>(selected.size() - kListedNames)});
  return list;
}

bool ConfirmDelete(ChangeHost& host, const std::vector<StartupEntry*>& selected) {
  const auto count = static_cast<int32_t>(selected.size());
  DialogRequest request;
  request.title = u"Delete from startup";
  request.mainText = count == 1 ? Text(u"Delete this entry from startup?")
                                : FormatText(u"Delete %d entries from startup?", {count});
  request.noteText = ListText(selected);
  request.warningText =
      u"The program files on disk are not touched. Deleting cannot be undone; the command lines "
      u"are copied to the clipboard.";
  request.buttons = {{1, u"Delete", ButtonStyle::Danger}, {2, u"Cancel", ButtonStyle::Normal}};
  request.defaultId = 2;
  request.cancelId = 2;
  return host.RunDialog(request) == 1;
}

bool ConfirmServiceDelete(ChangeHost& host, int32_t services) {
  DialogRequest request;
  request.title = u"Delete services";
  request.mainText = services == 1
                         ? Text(u"You are about to delete a Windows service.")
                         : FormatText(u"You are about to delete %d Windows services.", {services});
  request.warningText =
      u"A deleted service is removed from Windows permanently and cannot be restored by Wisp. "
      u"The program that provides it may stop working. Disabling is usually the safer choice.";
  request.buttons = {
      {1, services == 1 ? Text(u"Delete service") : Text(u"Delete services"), ButtonStyle::Danger},
      {2, u"Cancel", ButtonStyle::Normal}};
  request.defaultId = 2;
  request.cancelId = 2;
  return host.RunDialog(request) == 1;
}

uint32_t DeleteOne(StartupEntry& entry) {
  if (entry.source == EntrySource::TaskScheduler)
    return static_cast<uint32_t>(DeleteTask(entry.location));
  if (entry.source == EntrySource::Services) {
    const uint32_t deleted = DeleteService(entry.location);
    // A deleted service has nothing left to list or to switch on.
    if (deleted == 0) (void)RemoveHeldRecord(HeldServiceRecordName(entry.location));
    return deleted;
  }
  return DeleteEntry(entry);
}

}  // namespace

void DeleteSelectedEntries(ChangeHost& host) {
  const std::vector<StartupEntry*> selected = host.SelectedEntries();
  if (selected.empty() || IsOfflineActive(host)) return;
  if (std::any_of(selected.begin(), selected.end(), IsMicrosoftService)) return;
  if (std::any_of(selected.begin(), selected.end(),
                  [](const StartupEntry* entry) { return !CanDeleteSource(entry->source); }))
    return;
  const auto services = static_cast<int32_t>(
      std::count_if(selected.begin(), selected.end(), [](const StartupEntry* entry) {
        return entry->source == EntrySource::Services;
      }));
  if (!ConfirmDelete(host, selected)) return;
  if (services > 0 && !ConfirmServiceDelete(host, services)) return;

  ChangeOutcome outcome;
  Text commands;
  bool anyCommand = false;
  for (StartupEntry* entry : selected) {
    // A value or file in the system is deleted only as it is listed: one that changed since
    // then is not the one the user chose to delete, and one that is gone has nothing to delete.
    const bool inSystem = (IsRegistryValueSource(entry->source) || IsFolderSource(entry->source)) &&
                          !entry->removedThisSession;
    uint32_t result = 0;
    if (inSystem) {
      Text why;
      result = CheckStillAsListed(*entry, /*changedRefuses=*/true, &why);
      if (!why.empty()) {
        outcome.RecordRefusal(why + u" It was not deleted.");
        continue;
      }
    }
    if (result == 0) result = DeleteOne(*entry);
    if (!outcome.Record(*entry, result)) continue;
    if (anyCommand) commands += u"\r\n";
    commands += entry->command;
    anyCommand = true;
    // A held entry is deleted by dropping its backup: no longer held, the refresh below lets
    // it go with the other entries its sources no longer show, after the window has taken
    // its selection and before it rebuilds its rows.
    const bool heldHere = IsHeldValueSource(entry->source) || IsFolderSource(entry->source);
    if (entry->removedThisSession && heldHere) {
      entry->removedThisSession = 0;
      entry->heldRecord.clear();
      std::vector<uint8_t>().swap(entry->savedData);
    }
  }

  const bool copied = !commands.empty() && CopyTextToClipboard(host, commands);
  // The clipboard is named only when it took the commands.
  const Text notCopied = outcome.changed() == 1
                             ? Text(u". The command could not be copied to the clipboard")
                             : Text(u". The commands could not be copied to the clipboard");
  const Text done = outcome.DoneText(ChangeVerb::Delete);
  if (outcome.changed() == 1) {
    host.ShowTransientMessage(done + (copied           ? Text(u". Command copied to clipboard")
                                      : commands.empty() ? Text()
                                                         : notCopied));
  } else if (outcome.changed() > 1) {
    host.ShowTransientMessage(done + (copied || commands.empty() ? Text() : notCopied));
  }
  host.Scan().Refresh();
  outcome.ReportProblems(host, u"Could not delete entry", ChangeVerb::Delete);
}

}  // namespace wisp::changes
