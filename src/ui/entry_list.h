// The entry list: a virtual list view that asks for each row, painted by the program (status
// dot and name, publisher text, on/off switch), with its own header painting, the selection
// kept by key text across every rebuild, type-ahead and tooltips for cut cell texts.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "model/entry.h"
#include "model/selection_snapshot.h"
#include "ui/main_window.h"

namespace wisp::ui {

// Creates the list view, its columns, header settings and tooltip; the layout places it.
void createEntryList(Application& app);
// Every WM_NOTIFY from the list view; returns what the window procedure returns.
LRESULT handleListNotify(Application& app, NMHDR* notification);

StartupEntry* entryAtRow(Application& app, int row);
std::vector<StartupEntry*> selectedEntries(Application& app);
StartupEntry* currentEntry(Application& app);

SelectionSnapshot captureSelection(Application& app);
void rebuildShownRows(Application& app, bool resort);
// The same after the sort column or direction changed alone: sorts by what the last sort read
// of the entries (resortShownRows), or anew while results wait to be shown.
void reorderShownRows(Application& app);
void restoreSelection(Application& app, const SelectionSnapshot& snapshot, bool ensureVisible);
void selectEntriesByKey(Application& app, const std::vector<Text>& keys);
// Ctrl+A: every shown row selected.
void selectAllRows(Application& app);
// The name column takes the width the others leave (after a resize or a DPI change).
void fitNameColumn(Application& app);
// The columns fill the list again after `dragged`'s divider moved (-1: after a resize).
void fitColumns(Application& app, int dragged);
// Every row 28 high (scaled), through a one-pixel-wide image list.
void updateRowHeight(Application& app);
// The list's own background and text colours, for the theme in use.
void applyListColours(Application& app);
// Fonts and the tooltip's width after a DPI change.
void applyListFonts(Application& app);

}  // namespace wisp::ui
