// The change flows' view of the main window: its scan and list selection, its status line,
// its dialogs and menus. One per Application; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "changes/change_host.h"

namespace wisp::ui {

class EntryList;
class WindowServices;

class WindowChangeHost final : public changes::ChangeHost {
 public:
  WindowChangeHost(WindowServices& window, EntryList& list) : window_(window), list_(list) {}

  ScanState& Scan() override;
  std::vector<StartupEntry*> SelectedEntries() override;
  StartupEntry* CurrentEntry() override;
  // Selects exactly these entries, focuses the first and scrolls it into view.
  void SelectEntriesByKey(const std::vector<Text>& keys) override;
  void ShowTransientMessage(const Text& text) override;
  // Over the main window, which is disabled meanwhile; centred on the work area when the
  // window is minimised.
  int32_t RunDialog(DialogRequest& request) override;
  void ShowMessage(const Text& title, const Text& text) override;
  bool IsAdministrator() override;
  uintptr_t MainWindowHandle() override;
  void DestroyMainWindow() override;
  int32_t TrackChoiceMenu(const std::vector<changes::MenuChoice>& items, int32_t x,
                          int32_t y) override;

 private:
  WindowServices& window_;
  EntryList& list_;
};

}  // namespace wisp::ui
