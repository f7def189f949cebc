// The window's commands by id, and the rules that decide, without a window, whether a command
// can run on the current selection and whether it shows the administrator shield.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"

namespace wisp::ui {

// Ids of the toolbar buttons, accelerators, list keys and menu items.
enum Command : int {
  kCommandAdd = 100,
  kCommandDelete = 101,
  kCommandToggle = 102,
  kCommandRefresh = 103,
  kCommandDelay = 104,
  kCommandFocusFilter = 105,
  kCommandShowPrograms = 106,
  kCommandShowTasks = 107,
  kCommandShowServices = 108,
  kCommandHideMicrosoft = 109,
  kCommandMore = 110,
  kCommandOpenFileLocation = 111,
  kCommandCommandPrompt = 112,
  kCommandJumpToRegistry = 113,
  kCommandProperties = 114,
  kCommandCopyPath = 115,
  kCommandSearchWeb = 116,
  kCommandRunAsAdministrator = 117,
  kCommandDonate = 118,
  kCommandShowSystem = 119,
  // Carried out by the window itself, apart from the change commands' range.
  kCommandToggleDetails = 125,  // show or hide the details band
};
inline constexpr int kFirstCommand = kCommandAdd;
inline constexpr int kLastCommand = kCommandShowSystem;

// The group toggles and "Hide MS": switched in the view, never in the system.
constexpr bool IsViewToggle(int command) {
  return (command >= kCommandShowPrograms && command <= kCommandHideMicrosoft) ||
         command == kCommandShowSystem;
}

// What the rules look at: the selected entries in row order, whether an offline analysis is
// shown (then nothing may change) and whether the process is elevated.
struct CommandContext {
  std::vector<const StartupEntry*> selected;
  bool offline = false;
  bool isAdministrator = false;
};

// Whether a button or menu item of `command` is enabled now.
bool isCommandAvailable(int command, const CommandContext& context);
// Whether its button or menu item carries the shield: a selected entry lives where only an
// administrator may change it, and the process is not one.
bool needsAdministrator(int command, const CommandContext& context);

// Only an administrator may change the machine's Run keys, the common Startup folder, tasks,
// services and the places that the table gives to administrators.
bool SourceNeedsAdministrator(EntrySource source);

// Why the change command (delete or switch) cannot run on the selection: the reason of the
// first selected entry whose place forbids it; empty when none does.
TextView ChangeRefusal(int command, const CommandContext& context);

// A Microsoft service can be switched off but not deleted.
bool IsMicrosoftService(const StartupEntry& entry);
bool SelectionHasMicrosoftService(const CommandContext& context);

// The entry of the context menu "has a file": one that exists and can be shown or opened.
bool HasPresentFile(const StartupEntry& entry);
// Whether the context menu enables the single-entry command `command` (111 to 116) for
// `entry` (null: no entry).
bool isEntryActionEnabled(int command, const StartupEntry* entry, bool offline);
// What the dispatcher itself asks before it runs one of them, however the id arrived.
bool CanDispatchEntryAction(int command, const StartupEntry* entry);

}  // namespace wisp::ui
