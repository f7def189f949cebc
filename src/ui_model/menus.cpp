#include "ui_model/menus.h"

#include "ui_model/scaling.h"

namespace wisp::ui {

MenuEntry MenuCommand(int32_t id, TextView text, bool enabled, bool adminMark) {
  MenuEntry menuEntry;
  menuEntry.id = id;
  menuEntry.enabled = enabled;
  const size_t tab = text.find(u'\t');
  menuEntry.item.label = Text(text.substr(0, tab));
  if (tab != TextView::npos) menuEntry.item.shortcutText = Text(text.substr(tab + 1));
  menuEntry.item.hasAdminMark = adminMark && enabled;
  return menuEntry;
}

namespace {

char16_t LowerLetter(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
  return c;
}
bool IsLetterOrDigit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

}  // namespace

void AssignMnemonics(std::vector<MenuEntry>& items) {
  Text taken;
  for (MenuEntry& entry : items) {
    PopupMenuItem& item = entry.item;
    item.mnemonic = 0;
    if (item.isSeparator || item.isSpacer) continue;
    for (char16_t c : item.label) {
      const char16_t letter = LowerLetter(c);
      if (!IsLetterOrDigit(c) || taken.find(letter) != Text::npos) continue;
      item.mnemonic = letter;
      taken += letter;
      break;
    }
  }
}

Text AccessibleMenuText(const PopupMenuItem& item) {
  Text text;
  bool marked = item.mnemonic == 0;
  for (char16_t c : item.label) {
    if (!marked && LowerLetter(c) == item.mnemonic) {
      text += u'&';
      marked = true;
    }
    text += c;
    if (c == u'&') text += u'&';
  }
  if (!item.shortcutText.empty()) text += u'\t' + item.shortcutText;
  return text;
}

int MenuItemForCharacter(const std::vector<const PopupMenuItem*>& items,
                         const std::vector<bool>& enabled, char16_t character) {
  const char16_t letter = LowerLetter(character);
  for (size_t i = 0; i < items.size(); ++i) {
    const PopupMenuItem* item = items[i];
    if (item != nullptr && item->mnemonic != 0 && item->mnemonic == letter && i < enabled.size() &&
        enabled[i])
      return static_cast<int>(i);
  }
  return -1;
}

std::vector<MenuEntry> EmptyListMenuItems(const CommandContext& context) {
  return {
      MenuCommand(kCommandAdd, u"Add program to startup\u2026\tCtrl+N",
                  isCommandAvailable(kCommandAdd, context), false),
      MenuCommand(kCommandRefresh, u"Refresh\tF5", true, false),
      MenuSpacer(),
  };
}

MenuEntry MenuSeparator() {
  MenuEntry menuEntry;
  menuEntry.item.isSeparator = true;
  return menuEntry;
}

MenuEntry MenuSpacer() {
  MenuEntry menuEntry;
  menuEntry.item.isSpacer = true;
  return menuEntry;
}

std::vector<MenuEntry> EntryMenuItems(const CommandContext& context,
                                         const StartupEntry* current) {
  const auto command = [&](int32_t id, TextView text) {
    return MenuCommand(id, text, isCommandAvailable(id, context), needsAdministrator(id, context));
  };
  const auto action = [&](int32_t id, TextView text) {
    return MenuCommand(id, text, isEntryActionEnabled(id, current, context.offline), false);
  };
  const bool disable = current == nullptr || current->enabled != 0;
  return {
      command(kCommandToggle, disable ? u"Disable\tSpace" : u"Enable\tSpace"),
      command(kCommandDelay, u"Delay startup\u2026\tCtrl+D"),
      command(kCommandDelete, u"Delete\tDel"),
      MenuSeparator(),
      action(kCommandOpenFileLocation, u"Open file location"),
      action(kCommandCommandPrompt, u"Open command prompt here"),
      action(kCommandJumpToRegistry, u"Jump to registry entry"),
      action(kCommandProperties, u"File properties\tEnter"),
      action(kCommandSearchWeb, u"Search in Google"),
      action(kCommandCopyPath, u"Copy path"),
      MenuSpacer(),
  };
}

std::vector<MenuEntry> MoreMenuItems(bool isAdministrator, bool hasDonationPage,
                                     bool detailsShown) {
  std::vector<MenuEntry> items = {
      MenuCommand(kCommandRunAsAdministrator, u"Run as Admin", !isAdministrator, true)};
  if (hasDonationPage) items.push_back(MenuCommand(kCommandDonate, u"Donate", true, false));
  items.push_back(MenuSeparator());
  items.push_back(MenuCommand(kCommandToggleDetails,
                              detailsShown ? u"Hide details\tCtrl+I" : u"Show details\tCtrl+I",
                              true, false));
  items.push_back(MenuSpacer());
  return items;
}

Size MeasureMenuItem(const PopupMenuItem& item, int labelWidth, int shortcutWidth, int dpi) {
  if (item.isSpacer) return {0, Scale(3, dpi)};
  if (item.isSeparator) return {0, Scale(9, dpi)};
  int width = Scale(12, dpi) + Scale(12, dpi) + labelWidth;
  if (!item.shortcutText.empty()) width += Scale(32, dpi) + shortcutWidth;
  if (item.hasAdminMark) width += Scale(20, dpi);
  return {width, Scale(28, dpi)};
}

MenuItemGeometry MenuItemPaintGeometry(const Rect& r, int labelWidth, int dpi) {
  MenuItemGeometry g;
  g.highlight = {r.left + Scale(4, dpi), r.top + Scale(1, dpi), r.right - Scale(4, dpi),
                 r.bottom - Scale(1, dpi)};
  g.text = {r.left + Scale(12, dpi), r.top, r.right - Scale(12, dpi), r.bottom};
  const int middle = (r.top + r.bottom) / 2;
  g.separator = {r.left + Scale(8, dpi), middle, r.right - Scale(8, dpi), middle + 1};
  const int side = Scale(12, dpi);
  const int left = r.left + Scale(12, dpi) + labelWidth + Scale(6, dpi);
  const int top = (r.top + r.bottom - side) / 2;
  g.shield = {left, top, left + side, top + side};
  return g;
}

Colour MenuLabelColour(bool disabled) { return disabled ? palette::kMuted : palette::kText; }
Colour MenuShortcutColour(bool disabled) { return disabled ? palette::kMuted : palette::kDimText; }

PointI KeyboardMenuPoint(const Rect* focusedRow, int dpi) {
  if (focusedRow == nullptr) return {Scale(24, dpi), Scale(40, dpi)};
  return {focusedRow->left + Scale(24, dpi), focusedRow->bottom};
}

}  // namespace wisp::ui
