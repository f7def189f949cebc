// The shell actions on the current entry: its folder, a prompt, its properties, its path, a web search, its registry key, and the donation page.
#include "changes/commands.h"

namespace wisp::changes {

void OpenFileLocation(ChangeHost&) {}
void OpenCommandPromptHere(ChangeHost&) {}
void JumpToRegistryEntry(ChangeHost&) {}
void ShowFileProperties(ChangeHost&) {}
void CopyEntryPath(ChangeHost&) {}
void SearchWeb(ChangeHost&) {}
void OpenDonationPage(ChangeHost&) {}

}  // namespace wisp::changes
