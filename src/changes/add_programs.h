// Adding programs, scripts and shortcuts to the current user's startup, as a Run value or as a
// shortcut in the Startup folder, from the file dialog or from files dropped on the window.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "changes/change_host.h"
#include "util/text.h"

namespace wisp::changes {

enum class AddTarget { RunKey, StartupFolder };

// The choice menu's items after a drop with Shift held.
inline constexpr int32_t kMenuAddToRunKey = 119;
inline constexpr int32_t kMenuAddToStartupFolder = 120;
inline constexpr int32_t kMenuCancel = 121;

// The highest number a taken name is tried with: "App (999)".
inline constexpr int32_t kMaxNameNumber = 999;

// Whether `path` has one of the extensions that can be added (.exe .com .bat .cmd .lnk .vbs
// .js .wsf).
bool IsAcceptedExtension(TextView path);

// The first of `prefix` + `suffix`, then `prefix` + " (2)" + `suffix` up to " (999)", that
// `isTaken` leaves free; empty when all are taken.
Text FirstFreeName(TextView prefix, TextView suffix, const std::function<bool(const Text&)>& isTaken);

// "%d item%s ignored (folders and unsupported files)".
Text IgnoredItemsMessage(int32_t count);

// What is added for a path: a shortcut that resolves to a target gives its target and working
// folder (expanded) and its arguments; anything else the path itself.
struct AddedProgram {
  Text program;
  Text arguments;
  Text workingDirectory;
};
AddedProgram ProgramToAdd(const Text& path);

// A Run value under HKCU for the path, named after its file and never one of the `reserved`
// names: 0 with the new entry's key text, or the Win32 code of the failure (ERROR_ALREADY_EXISTS
// when every name up to "(999)" is taken; nothing is overwritten).
[[nodiscard]] uint32_t AddToRunKey(const Text& path, const std::vector<Text>& reserved, Text* key);
// A shortcut in the user's Startup folder, never at one of the `reserved` paths: 0 with the
// key text, or the failure (an HRESULT of the Win32 facility reduced to its code).
[[nodiscard]] uint32_t AddToStartupFolder(const Text& path, const std::vector<Text>& reserved,
                                          Text* key);

// Adds the paths (those that do not exist, are folders or have another extension are counted
// and left out), refreshes, selects what was added and reports.
void AddPrograms(ChangeHost& host, const std::vector<Text>& paths, AddTarget target);

// The file dialog; no paths when it is cancelled or cannot be shown.
std::vector<Text> PickProgramsToAdd(ChangeHost& host);

}  // namespace wisp::changes
