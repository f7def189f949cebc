// The list's context menu and the "More" menu as data, and the measures of the owner-drawn
// items that the window builds from them.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "ui_model/commands.h"
#include "ui_model/geometry.h"
#include "ui_model/layout.h"
#include "ui_model/palette.h"
#include "util/text.h"

namespace wisp::ui {

// What an owner-drawn item draws; the menu item's data points to one.
struct PopupMenuItem {
  Text label;         // the text before the first tab
  Text shortcutText;  // the text after it, right-aligned; empty without a tab
  bool isSeparator = false;
  bool hasAdminMark = false;
  bool isSpacer = false;  // an empty, disabled item 3 high at the top and bottom of every menu
  char16_t mnemonic = 0;  // the lower-case letter that chooses it from the keyboard; 0: none
};

// One item of a menu to build: its command id (0 for separators and spacers), whether it is
// enabled, and what it draws.
struct MenuEntry {
  int32_t id = 0;
  bool enabled = false;
  PopupMenuItem item;
};

// A command item: `text` is the label, optionally a tab and the shortcut text. A disabled item
// never carries the mark.
MenuEntry MenuCommand(int32_t id, TextView text, bool enabled, bool adminMark);
MenuEntry MenuSeparator();
MenuEntry MenuSpacer();

// Gives each command item of a menu the first letter of its label that no item before it
// took, so that every letter chooses one item; an item whose letters are all taken gets none.
void AssignMnemonics(std::vector<MenuEntry>& items);
// The item's text as the menu itself holds it for assistive technology: the label with its
// mnemonic marked by "&" (a literal "&" doubled), a tab and the shortcut text.
Text AccessibleMenuText(const PopupMenuItem& item);
// The item (index into `items`) that a typed character chooses; -1 for none. Disabled items
// and items without a mnemonic are never chosen.
int MenuItemForCharacter(const std::vector<const PopupMenuItem*>& items,
                         const std::vector<bool>& enabled, char16_t character);

// The items that follow the top spacer every dark menu starts with, down to its bottom spacer.
// `current` is the current entry (null when none is selected).
std::vector<MenuEntry> EntryMenuItems(const CommandContext& context,
                                         const StartupEntry* current);
// "Run as Admin" (with the mark while it is enabled), "Donate" when the build has a donation
// page, and the switch of the details band ("Hide details" while it is shown).
std::vector<MenuEntry> MoreMenuItems(bool isAdministrator, bool hasDonationPage,
                                     bool detailsShown);

// The menu of the list's empty space: "Add program to startup…" (unless adding is unavailable,
// as offline) and "Refresh".
std::vector<MenuEntry> EmptyListMenuItems(const CommandContext& context);

// The size of an item, from the widths of its label and shortcut text in the interface font.
Size MeasureMenuItem(const PopupMenuItem& item, int labelWidth, int shortcutWidth, int dpi);

// Where an item's parts are painted in its rectangle.
struct MenuItemGeometry {
  Rect highlight;  // the rounded hot background (radius 4)
  Rect text;       // label left-aligned, shortcut right-aligned
  Rect separator;  // a 1-pixel line
  Rect shield;     // the 12 x 12 mark after the label
};
MenuItemGeometry MenuItemPaintGeometry(const Rect& item, int labelWidth, int dpi);

// The colours of a normal item's label and shortcut.
Colour MenuLabelColour(bool disabled);
Colour MenuShortcutColour(bool disabled);

// Where the context menu opens when asked for by keyboard: 24 right of the focused row's left
// edge, just below it, or (24, 40) without a row; list client coordinates.
struct PointI {
  int x = 0;
  int y = 0;
  bool operator==(const PointI&) const = default;
};
PointI KeyboardMenuPoint(const Rect* focusedRow, int dpi);

}  // namespace wisp::ui
