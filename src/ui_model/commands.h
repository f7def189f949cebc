// The window's commands by id, and the rules that decide, without a window, whether a command
// can run on the current selection and whether it shows the administrator shield. Every command
// is one row of kCommandTable: who carries it out, what its button or menu item shows, what the
// dispatcher asks before it runs it, and when it carries the shield.
#pragma once

#include <array>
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
  kCommandToggleDetails = 125,  // show or hide the details band, in the window itself
  kCommandSaveList = 126,  // "Save list…": the listing of wispc list --json, to a file
};
inline constexpr int kFirstCommand = kCommandAdd;
inline constexpr int kLastCommand = kCommandSaveList;

// The group toggles and "Hide MS": switched in the view, never in the system.
constexpr bool IsViewToggle(int command) {
  return (command >= kCommandShowPrograms && command <= kCommandHideMicrosoft) ||
         command == kCommandShowSystem;
}

// What the rules look at: the selected entries in row order, whether an offline analysis is
// shown (then nothing may change) and whether the process is elevated; for the dispatcher's
// rules also the current entry (the focused one when it is selected, else the first selected)
// and whether the build names a donation page.
struct CommandContext {
  std::vector<const StartupEntry*> selected;
  bool offline = false;
  bool isAdministrator = false;
  const StartupEntry* current = nullptr;
  bool hasDonationPage = false;
};

// Who carries a command out when it is dispatched.
enum class CommandRunner : uint8_t {
  Flow,    // a change flow: the window's entry point for the id (src/changes/command_flows.h)
  Window,  // the window itself: refresh, the filter's focus, the view toggles, the details band
  Menu,    // "More": its menu opens at its button; the id dispatched alone does nothing
};
// What its toolbar button or menu item shows as available (isCommandAvailable).
enum class ButtonRule : uint8_t {
  Always,
  Add,         // not offline
  Delete,      // not offline; a selection whose places allow it, no Microsoft service
  Toggle,      // not offline; a selection whose places allow it
  Delay,       // not offline; one enabled entry of a Run key or Startup folder, not RunOnce
  NotAButton,  // the dispatcher's own ids and the menus' entry actions
};
// What the dispatcher asks before it runs the command, however the id arrived.
enum class RunRule : uint8_t {
  Always,
  AsButton,          // isCommandAvailable
  EntryAction,       // CanDispatchEntryAction on the current entry
  NotAdministrator,  // the process is not elevated
  DonationPage,      // the build names a donation page
};
// When its button or menu item carries the administrator shield.
enum class ShieldRule : uint8_t { Never, SelectionNeedsAdministrator };

struct CommandRow {
  int id;
  CommandRunner runner;
  ButtonRule button;
  RunRule run;
  ShieldRule shield;
};

namespace command_rows {
using R = CommandRunner;
using B = ButtonRule;
using U = RunRule;
using S = ShieldRule;
inline constexpr auto kTable = std::to_array<CommandRow>({
    {kCommandAdd, R::Flow, B::Add, U::AsButton, S::Never},
    {kCommandDelete, R::Flow, B::Delete, U::AsButton, S::SelectionNeedsAdministrator},
    {kCommandToggle, R::Flow, B::Toggle, U::AsButton, S::SelectionNeedsAdministrator},
    {kCommandRefresh, R::Window, B::Always, U::Always, S::Never},
    {kCommandDelay, R::Flow, B::Delay, U::AsButton, S::SelectionNeedsAdministrator},
    {kCommandFocusFilter, R::Window, B::NotAButton, U::Always, S::Never},
    {kCommandShowPrograms, R::Window, B::Always, U::Always, S::Never},
    {kCommandShowTasks, R::Window, B::Always, U::Always, S::Never},
    {kCommandShowServices, R::Window, B::Always, U::Always, S::Never},
    {kCommandHideMicrosoft, R::Window, B::Always, U::Always, S::Never},
    {kCommandMore, R::Menu, B::Always, U::Always, S::Never},
    {kCommandOpenFileLocation, R::Flow, B::NotAButton, U::EntryAction, S::Never},
    {kCommandCommandPrompt, R::Flow, B::NotAButton, U::EntryAction, S::Never},
    {kCommandJumpToRegistry, R::Flow, B::NotAButton, U::EntryAction, S::Never},
    {kCommandProperties, R::Flow, B::NotAButton, U::EntryAction, S::Never},
    {kCommandCopyPath, R::Flow, B::NotAButton, U::EntryAction, S::Never},
    {kCommandSearchWeb, R::Flow, B::NotAButton, U::EntryAction, S::Never},
    {kCommandRunAsAdministrator, R::Flow, B::NotAButton, U::NotAdministrator, S::Never},
    {kCommandDonate, R::Flow, B::NotAButton, U::DonationPage, S::Never},
    {kCommandShowSystem, R::Window, B::Always, U::Always, S::Never},
    {kCommandToggleDetails, R::Window, B::NotAButton, U::Always, S::Never},
    // Saving the list writes a file the user chooses, never the analysed installation: it is
    // there offline too.
    {kCommandSaveList, R::Flow, B::Always, U::Always, S::Never},
});
}  // namespace command_rows

// Every command of the window, in id order.
inline constexpr const auto& kCommandTable = command_rows::kTable;

// The row of `command`; null for an id that is no command.
const CommandRow* FindCommand(int command);
// Whether the dispatcher runs `command` in `context`; false for an id that is no command.
bool CanRunCommand(int command, const CommandContext& context);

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
