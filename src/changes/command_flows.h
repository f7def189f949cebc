// The change layer's entry points: one per command of the window, each the whole flow of that
// command on the host's selection. The window's dispatcher checks what its menus check
// (availability, a current entry) before it calls them; the flows check again what keeps the
// system safe (no change during an offline analysis). Main thread only.
#pragma once

#include <cstdint>

#include "changes/change_host.h"

namespace wisp::changes {

void AddProgramFromDialog(ChangeHost& host);   // 100: file dialog, then the Run key
void DeleteSelectedEntries(ChangeHost& host);  // 101
void ToggleSelectedEntries(ChangeHost& host);  // 102: disable or enable
void DelaySelectedEntry(ChangeHost& host);     // 104
void OpenFileLocation(ChangeHost& host);       // 111
void OpenCommandPromptHere(ChangeHost& host);  // 112
void JumpToRegistryEntry(ChangeHost& host);    // 113
void ShowFileProperties(ChangeHost& host);     // 114
void CopyEntryPath(ChangeHost& host);          // 115
void SearchWeb(ChangeHost& host);              // 116
void RunAsAdministrator(ChangeHost& host);     // 117: the restart asked for from the menu
void OpenDonationPage(ChangeHost& host);       // 118

// WM_DROPFILES: `drop` is the message's HDROP; the flow releases it.
void HandleDroppedFiles(ChangeHost& host, uintptr_t drop);

// WM_CLOSE: true when the window may close now: everything switched off is in the hold (the
// next start lists it), or the user agreed to lose what is held in memory only.
[[nodiscard]] bool ConfirmClose(ChangeHost& host);

// Whether the build has a donation page; without one the "More" menu leaves "Donate" out.
[[nodiscard]] bool HasDonationPage();

}  // namespace wisp::changes
