// Disabling and enabling the selected entries.
#include <vector>

#include "changes/change_outcome.h"
#include "changes/clipboard.h"
#include "changes/commands.h"
#include "changes/system_changes.h"
#include "model/registry_places.h"
#include "platform/system_text.h"

namespace wisp::changes {

namespace {

// Switches one entry towards `enable`: the code of its source's change (an HRESULT for tasks),
// with the entry and the disabled-service table brought up to date on success.
uint32_t SwitchEntry(ChangeHost& host, StartupEntry& entry, bool enable) {
  if (IsRunKeySource(entry.source) || IsFolderSource(entry.source) || IsPlaceSource(entry.source))
    return enable ? EnableEntry(entry) : DisableEntry(entry);
  if (entry.source == EntrySource::TaskScheduler) {
    const auto result = static_cast<uint32_t>(SetTaskEnabled(entry.location, enable));
    if (result == 0) entry.enabled = enable ? 1 : 0;
    return result;
  }
  // A service: enabling gives back the delayed start it had when this run first disabled it.
  auto& table = host.Scan().disabledServiceTable;
  const Text key = ToLower(entry.location);
  bool delayed = false;
  if (enable) {
    const auto known = table.find(key);
    delayed = known != table.end() ? known->second : entry.delayedStart != 0;
  }
  const uint32_t result = SetServiceStartType(entry.location, enable, delayed);
  if (result == 0) {
    if (!enable) table.try_emplace(key, entry.delayedStart != 0);
    entry.enabled = enable ? 1 : 0;
  }
  return result;
}

}  // namespace

void ToggleSelectedEntries(ChangeHost& host) {
  const std::vector<StartupEntry*> selected = host.SelectedEntries();
  if (selected.empty() || IsOfflineActive(host)) return;
  // A place whose entries are never switched off refuses the whole selection, as its command.
  for (const StartupEntry* entry : selected)
    if (!CanSwitchOffSource(entry->source)) return;
  StartupEntry* deciding = host.CurrentEntry();
  if (deciding == nullptr) return;
  const uint8_t switchedFrom = deciding->enabled;
  const bool enable = switchedFrom == 0;

  std::vector<Text> keys;
  keys.reserve(selected.size());
  for (StartupEntry* entry : selected) keys.push_back(EntryKeyText(*entry));

  ChangeOutcome outcome;
  Text commands;
  bool anyCommand = false;
  for (StartupEntry* entry : selected) {
    if (entry->enabled != switchedFrom) continue;
    if (outcome.Record(*entry, SwitchEntry(host, *entry, enable)) && !enable) {
      if (anyCommand) commands += u"\r\n";
      commands += entry->command;
      anyCommand = true;
    }
  }

  if (outcome.changed() > 0) {
    if (!enable) {
      if (!commands.empty()) (void)CopyTextToClipboard(host, commands);
      host.ShowTransientMessage(
          outcome.changed() == 1
              ? Text(u"Disabled. Command copied to clipboard")
              : FormatText(u"%d entries disabled. Commands copied to clipboard",
                           {outcome.changed()}));
    } else {
      host.ShowTransientMessage(outcome.changed() == 1
                                    ? Text(u"Enabled")
                                    : FormatText(u"%d entries enabled", {outcome.changed()}));
    }
  }
  // The entries' pointers do not outlive the refresh; only the keys are used after it.
  host.Scan().Refresh();
  host.SelectEntriesByKey(keys);
  outcome.ReportProblems(host, u"Could not change entry");
}

}  // namespace wisp::changes
