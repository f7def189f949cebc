// The entry list: a virtual list view that asks for each row, painted by the program (status
// dot and name, publisher text, on/off switch), with its own header painting, the selection
// kept by key text across every rebuild, type-ahead and tooltips for cut cell texts. Its state
// is its own (EntryListRoom, entry_list.cpp); it reaches the window through WindowServices.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <vector>

#include "model/entry.h"
#include "model/selection_snapshot.h"
#include "ui/window_services.h"

namespace wisp::ui {

struct EntryListRoom;

class EntryList {
 public:
  explicit EntryList(WindowServices& window);
  ~EntryList();
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;

  // Creates the list view, its columns, header settings and tooltip; the layout places it.
  void Create(HWND mainWindow);
  // Every WM_NOTIFY from the list view; returns what the window procedure returns.
  LRESULT HandleNotify(NMHDR* notification);

  StartupEntry* EntryAtRow(int row);
  std::vector<StartupEntry*> SelectedEntries();
  StartupEntry* CurrentEntry();

  SelectionSnapshot CaptureSelection();
  void RebuildShownRows(bool resort);
  void RestoreSelection(const SelectionSnapshot& snapshot, bool ensureVisible);
  void SelectEntriesByKey(const std::vector<Text>& keys);
  // Ctrl+A: every shown row selected.
  void SelectAllRows();
  // The name column takes the width the others leave (after a resize or a DPI change).
  void FitNameColumn();
  // The columns fill the list again after `dragged`'s divider moved (-1: after a resize).
  void FitColumns(int dragged);
  // After a DPI change: the columns' widths scaled, the row height, the fonts and the tooltip.
  void ApplyDpi(int oldDpi, int newDpi);
  // The list's own background and text colours, for the theme in use.
  void ApplyColours();

  // What the window and the tests read.
  HWND window() const;
  HWND header() const;
  int hotRow() const;
  int tooltipRow() const;
  const Text& tooltipText() const;

 private:
  std::unique_ptr<EntryListRoom> room_;
};

}  // namespace wisp::ui
