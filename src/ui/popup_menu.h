// The program's dark popup menus: owner-drawn items (label, right-aligned shortcut, shield
// mark, separators and spacers) that the main window measures and paints, on the menu colour,
// with a frame painted over in the same colour. Main thread only.
#pragma once

#include <windows.h>

#include <vector>

#include "ui_model/menus.h"
#include "util/text.h"

namespace wisp::ui {

// A new, empty popup menu with the dark background, no check-mark column and its top spacer.
// The item records of the menus made before are destroyed: only one menu is shown at a time.
HMENU CreateDarkPopupMenu();
// `text` is the label, optionally a tab and the shortcut text; a disabled item has no mark.
void AppendMenuCommand(HMENU menu, int id, TextView text, bool enabled, bool adminMark);
void AppendMenuSeparator(HMENU menu);
void AppendMenuSpacer(HMENU menu);
// A dark menu of `items` (which end with their bottom spacer), each command with its own
// mnemonic letter and its text stored for assistive technology.
HMENU BuildDarkPopupMenu(const std::vector<MenuEntry>& items);
// WM_MENUCHAR of a menu built here: the enabled item whose mnemonic is the typed character.
LRESULT answerMenuChar(HMENU menu, wchar_t character);

// The record an owner-drawn item draws (its item data); null for another kind of item.
const PopupMenuItem* MenuItemRecord(HMENU menu, UINT position);

// WM_MEASUREITEM and WM_DRAWITEM of an ODT_MENU item; texts are measured on a device context
// of `window`. False for an item without a record, which keeps the system's measure.
bool measureMenuItem(HWND window, MEASUREITEMSTRUCT* measure);
bool paintMenuItem(const DRAWITEMSTRUCT* draw);

}  // namespace wisp::ui
