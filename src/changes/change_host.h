// What the change flows need of the window they run in: the scan and its selection, the
// status line, the dialog and the main window's handle. The window implements it; tests put
// a recording host in its place. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "model/dialog_request.h"
#include "model/entry.h"
#include "scan/scan.h"
#include "util/text.h"

namespace wisp::changes {

// One item of a popup menu that a flow shows (the choice after a drop with Shift held).
struct MenuChoice {
  int32_t id = 0;  // returned when chosen; 0 for a separator
  Text text;
  bool isSeparator = false;
};

class ChangeHost {
 public:
  virtual ~ChangeHost() = default;
  // The scan: its entries, the disabled-service table, Refresh and the offline target.
  virtual ScanState& Scan() = 0;
  // The selected entries in row order.
  virtual std::vector<StartupEntry*> SelectedEntries() = 0;
  // The focused entry when it is selected, else the first selected one; null when none is.
  virtual StartupEntry* CurrentEntry() = 0;
  // Selects the entries with these key texts and focuses the first.
  virtual void SelectEntriesByKey(const std::vector<Text>& keys) = 0;
  virtual void ShowTransientMessage(const Text& text) = 0;
  // The modal dialog: the chosen button's id, or the request's cancelId.
  virtual int32_t RunDialog(DialogRequest& request) = 0;
  // One "OK" button; the result is not used.
  virtual void ShowMessage(const Text& title, const Text& text) = 0;
  // Decided once at start-up.
  virtual bool IsAdministrator() = 0;
  // The main window (an HWND): the clipboard's owner and the parent of shell windows.
  virtual uintptr_t MainWindowHandle() = 0;
  // Ends the program as closing the main window does (after an elevated instance started).
  virtual void DestroyMainWindow() = 0;
  // Brings the main window to the foreground and tracks a dark popup menu of `items` at the
  // screen point: the chosen item's id, or 0 when the menu was dismissed.
  virtual int32_t TrackChoiceMenu(const std::vector<MenuChoice>& items, int32_t x,
                                  int32_t y) = 0;
};

// True while an offline analysis is shown: then no flow may write anything.
inline bool IsOfflineActive(ChangeHost& host) {
  return static_cast<bool>(host.Scan().offlineTarget());
}

}  // namespace wisp::changes
