// Disabling and enabling the selected entries.
#include <vector>

#include "changes/as_listed.h"
#include "changes/change_outcome.h"
#include "changes/command_flows.h"
#include "changes/copy_to_clipboard.h"
#include "changes/system_changes.h"
#include "changes/windows_switch.h"
#include "model/registry_places.h"
#include "platform/system_text.h"
#include "startup/hold_store.h"

namespace wisp::changes {

namespace {

// Switches one entry towards `enable`: the code of its source's change (an HRESULT for tasks),
// with the entry and the disabled-service table brought up to date on success.
uint32_t SwitchEntry(ChangeHost& host, StartupEntry& entry, bool enable) {
  // Switched off in Windows' settings, its value or file still in place: switched on there.
  if (enable && IsSwitchedOffInWindows(entry) && !entry.removedThisSession)
    return EnableInWindowsSettings(entry);
  if (IsRunKeySource(entry.source) || IsFolderSource(entry.source) || IsPlaceSource(entry.source))
    return enable ? EnableEntry(entry) : DisableEntry(entry);
  if (entry.source == EntrySource::TaskScheduler) {
    const auto result = static_cast<uint32_t>(SetTaskEnabled(entry.location, enable));
    if (result == 0) entry.enabled = enable ? 1 : 0;
    return result;
  }
  // A service: enabling gives back the delayed start it had when it was first disabled here.
  // The hold keeps that (and keeps the service listed while it is disabled) across restarts:
  // its record is written before the service is switched off and removed once it is on again.
  ScanState& scan = host.Scan();
  const auto& table = scan.disabledServiceTable();
  const Text key = ToLower(entry.location);
  const auto known = table.find(key);
  if (enable) {
    const bool delayed = known != table.end() ? known->second : entry.delayedStart != 0;
    const uint32_t result = SetServiceStartType(entry.location, true, delayed);
    if (result == 0 || IsDelayedStartFailure(result)) {  // on, with or without its delay
      (void)RemoveHeldRecord(HeldServiceRecordName(entry.location));
      entry.enabled = 1;
    }
    return result;
  }
  const bool delayed = known != table.end() ? known->second : entry.delayedStart != 0;
  if (uint32_t held = WriteHeldService({entry.location, delayed}); held != 0)
    return HoldFailure(held);
  const uint32_t result = SetServiceStartType(entry.location, false, false);
  if (result != 0) {
    (void)RemoveHeldRecord(HeldServiceRecordName(entry.location));  // it was not switched off
    return result;
  }
  scan.NoteServiceDisabled(key, entry.delayedStart != 0);
  entry.enabled = 0;
  return result;
}

// What switching off did, the clipboard included: it is named only when it took the commands.
Text DisabledText(const ChangeOutcome& outcome, const Text& commands, ChangeHost& host) {
  const bool one = outcome.changed() == 1;
  const Text done = outcome.DoneText(ChangeVerb::Disable);
  if (commands.empty()) return done;
  if (CopyTextToClipboard(host, commands))
    return done + (one ? u". Command copied to clipboard" : u". Commands copied to clipboard");
  return done + (one ? u". The command could not be copied to the clipboard"
                     : u". The commands could not be copied to the clipboard");
}

// Why a Run value or Startup file is not switched towards `enable` before anything is tried:
// its path names a device or loses its last dot or blank (either way), or, when switching
// off, it is no longer there. Empty when it may be tried; a value that changed since it was
// listed is switched off as it is now, its backup holding the bytes read at the click. A look
// that failed gives its code in `*code` instead.
Text RefusalBeforeSwitching(const StartupEntry& entry, bool enable, uint32_t* code) {
  *code = 0;
  const bool heldHere = IsHeldValueSource(entry.source) || IsFolderSource(entry.source);
  if (!heldHere || (enable && IsSwitchedOffInWindows(entry) && !entry.removedThisSession))
    return Text();
  const Text tail = enable ? Text(u" It was not switched on.") : Text(u" It was not switched off.");
  if (IsFolderSource(entry.source)) {
    if (Text reserved = ReservedPathText(entry, entry.location); !reserved.empty())
      return reserved + tail;
  }
  if (enable || entry.removedThisSession) return Text();
  Text why;
  *code = CheckStillAsListed(entry, /*changedRefuses=*/false, &why);
  if (why.empty()) return Text();
  *code = 0;
  return why + tail;
}

// A held Startup file whose folder is gone and could not be made again.
Text MissingFolderText(const StartupEntry& entry) {
  return u"\u201C" + entry.name + u"\u201D: its Startup folder " + ParentFolder(entry.location) +
         u" does not exist and could not be made. It stays switched off.";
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
    uint32_t looked = 0;
    if (Text refusal = RefusalBeforeSwitching(*entry, enable, &looked); !refusal.empty()) {
      outcome.RecordRefusal(std::move(refusal));
      continue;
    }
    const uint32_t result = looked != 0 ? looked : SwitchEntry(host, *entry, enable);
    if (enable && IsFolderSource(entry->source) && result == platform::error::kPathNotFound) {
      outcome.RecordRefusal(MissingFolderText(*entry));
      continue;
    }
    if (outcome.Record(*entry, result) && !enable) {
      if (anyCommand) commands += u"\r\n";
      commands += entry->command;
      anyCommand = true;
    }
  }

  if (outcome.changed() > 0) {
    host.ShowTransientMessage(enable ? outcome.DoneText(ChangeVerb::Enable)
                                     : DisabledText(outcome, commands, host));
  }
  // The entries' pointers do not outlive the refresh; only the keys are used after it.
  host.Scan().Refresh(keys);
  outcome.ReportProblems(host, u"Could not change entry",
                         enable ? ChangeVerb::Enable : ChangeVerb::Disable);
}

}  // namespace wisp::changes
