#include "ui_model/commands.h"

#include "model/registry_places.h"

namespace wisp::ui {

bool SourceNeedsAdministrator(EntrySource source) {
  if (const RegistryPlace* place = PlaceOf(source)) return !place->userWritable;
  return source != EntrySource::HkcuRun && source != EntrySource::HkcuRunOnce &&
         source != EntrySource::UserStartupFolder;
}

bool IsMicrosoftService(const StartupEntry& entry) {
  return entry.source == EntrySource::Services && entry.isMicrosoft != 0;
}

bool SelectionHasMicrosoftService(const CommandContext& context) {
  for (const StartupEntry* entry : context.selected)
    if (IsMicrosoftService(*entry)) return true;
  return false;
}

TextView ChangeRefusal(int command, const CommandContext& context) {
  for (const StartupEntry* entry : context.selected) {
    const TextView reason = command == kCommandDelete   ? DeleteRefusal(entry->source)
                            : command == kCommandToggle ? SwitchOffRefusal(entry->source)
                                                        : TextView();
    if (!reason.empty()) return reason;
  }
  return {};
}

const CommandRow* FindCommand(int command) {
  for (const CommandRow& row : kCommandTable)
    if (row.id == command) return &row;
  return nullptr;
}

bool isCommandAvailable(int command, const CommandContext& context) {
  const CommandRow* row = FindCommand(command);
  if (row == nullptr || row->button == ButtonRule::NotAButton) return false;
  if (row->button == ButtonRule::Always) return true;
  if (context.offline) return false;
  if (row->button == ButtonRule::Add) return true;
  if (context.selected.empty()) return false;
  switch (row->button) {
    case ButtonRule::Delete:
    case ButtonRule::Toggle:
      if (!ChangeRefusal(command, context).empty()) return false;
      return row->button == ButtonRule::Toggle || !SelectionHasMicrosoftService(context);
    case ButtonRule::Delay: {
      if (context.selected.size() != 1) return false;
      const StartupEntry& entry = *context.selected.front();
      // A RunOnce value runs once; a logon task would run it at every logon.
      return entry.source < EntrySource::TaskScheduler && !IsRunOnceSource(entry.source) &&
             entry.enabled == 1 && entry.removedThisSession == 0;
    }
    default:
      return false;
  }
}

bool needsAdministrator(int command, const CommandContext& context) {
  if (context.isAdministrator || context.offline) return false;
  const CommandRow* row = FindCommand(command);
  if (row == nullptr || row->shield != ShieldRule::SelectionNeedsAdministrator) return false;
  for (const StartupEntry* entry : context.selected)
    if (SourceNeedsAdministrator(entry->source)) return true;
  return false;
}

bool CanRunCommand(int command, const CommandContext& context) {
  const CommandRow* row = FindCommand(command);
  if (row == nullptr) return false;
  switch (row->run) {
    case RunRule::Always: return true;
    case RunRule::AsButton: return isCommandAvailable(command, context);
    case RunRule::EntryAction: return CanDispatchEntryAction(command, context.current);
    case RunRule::NotAdministrator: return !context.isAdministrator;
    case RunRule::DonationPage: return context.hasDonationPage;
  }
  return false;
}

bool HasPresentFile(const StartupEntry& entry) {
  return !entry.targetPath.empty() && entry.fileState == FileState::Present;
}

bool isEntryActionEnabled(int command, const StartupEntry* entry, bool offline) {
  if (entry == nullptr) return false;
  switch (command) {
    case kCommandOpenFileLocation:
    case kCommandCommandPrompt:
    case kCommandProperties:
      return HasPresentFile(*entry);
    case kCommandCopyPath:
      return !entry->targetPath.empty();
    case kCommandJumpToRegistry:
      return !offline &&
             (IsRegistryValueSource(entry->source) || entry->source == EntrySource::Services);
    case kCommandSearchWeb:
      return true;
    default:
      return false;
  }
}

bool CanDispatchEntryAction(int command, const StartupEntry* entry) {
  if (entry == nullptr) return false;
  switch (command) {
    case kCommandOpenFileLocation:
    case kCommandCommandPrompt:
    case kCommandCopyPath:
      return !entry->targetPath.empty();
    case kCommandProperties:
      return HasPresentFile(*entry);
    case kCommandJumpToRegistry:
    case kCommandSearchWeb:
      return true;
    default:
      return false;
  }
}

}  // namespace wisp::ui
