#include "ui/popup_menu.h"

#include <commctrl.h>
#include <dwmapi.h>

#include <memory>

#include "ui/gdi_owners.h"
#include "ui/graphics.h"
#include "ui/window_base.h"
#include "ui_model/shapes.h"

namespace wisp::ui {

namespace {


// The records of the menu being shown. They outlive the menu's tracking; the next menu made
// replaces them.
std::vector<std::unique_ptr<PopupMenuItem>>& ItemRecords() {
  static auto* records = new std::vector<std::unique_ptr<PopupMenuItem>>();
  return *records;
}

HBRUSH MenuBrush() {
  static HBRUSH brush = CreateSolidBrush(palette::kMenu);  // kept for the process's life
  return brush;
}

LRESULT FramePainter(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void*) {
  if (message == WM_NCPAINT) {
    const WindowDc frame(window, WindowDc::kWholeWindow);
    if (HDC dc = frame.get()) {
      RECT outer, client;
      GetWindowRect(window, &outer);
      GetClientRect(window, &client);
      MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
      OffsetRect(&client, -outer.left, -outer.top);
      ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
      FillSolid(dc, {0, 0, outer.right - outer.left, outer.bottom - outer.top}, palette::kMenu);
    }
    return 0;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void CALLBACK StyleMenuWindow(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) {
  if (window == nullptr) return;
  constexpr DWORD kBorderColour = 34, kCornerPreference = 33;
  const COLORREF none = 0xFFFFFFFE;  // DWMWA_COLOR_NONE
  const int round = 2;               // DWMWCP_ROUND
  DwmSetWindowAttribute(window, kBorderColour, &none, sizeof none);
  DwmSetWindowAttribute(window, kCornerPreference, &round, sizeof round);
  (void)SubclassControl(window, FramePainter, nullptr);
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Spacers and separators are separators to the menu, so that the arrow keys pass over them;
// every item is drawn by the window all the same.
void AppendRecord(HMENU menu, bool enabled, UINT id, std::unique_ptr<PopupMenuItem> record) {
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA;
  info.fType = MFT_OWNERDRAW | (record->isSpacer || record->isSeparator ? MFT_SEPARATOR : 0);
  info.fState = enabled ? MFS_ENABLED : MFS_DISABLED;
  info.wID = id;
  info.dwItemData = reinterpret_cast<ULONG_PTR>(record.get());
  // The text, though the window paints the item, is what assistive technology reads.
  const Text text = record->isSpacer || record->isSeparator ? Text() : AccessibleMenuText(*record);
  if (!text.empty()) {
    info.fMask |= MIIM_STRING;
    info.dwTypeData = const_cast<wchar_t*>(Wide(text));
  }
  InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &info);
  ItemRecords().push_back(std::move(record));
}

}  // namespace

HMENU CreateDarkPopupMenu() {
  static const bool hooked = [] {
    // Every popup of this thread gets its frame painted as it opens; the hook stays.
    SetWinEventHook(EVENT_SYSTEM_MENUPOPUPSTART, EVENT_SYSTEM_MENUPOPUPSTART, nullptr,
                    StyleMenuWindow, GetCurrentProcessId(), GetCurrentThreadId(),
                    WINEVENT_OUTOFCONTEXT);
    return true;
  }();
  (void)hooked;
  ItemRecords().clear();
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  MENUINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = MIM_BACKGROUND | MIM_STYLE;
  info.dwStyle = MNS_NOCHECK;
  info.hbrBack = MenuBrush();
  SetMenuInfo(menu, &info);
  AppendMenuSpacer(menu);
  return menu;
}

void AppendMenuCommand(HMENU menu, int id, TextView text, bool enabled, bool adminMark) {
  const MenuEntry menuEntry = MenuCommand(id, text, enabled, adminMark);
  AppendRecord(menu, enabled, static_cast<UINT>(id),
               std::make_unique<PopupMenuItem>(menuEntry.item));
}

void AppendMenuSeparator(HMENU menu) {
  auto record = std::make_unique<PopupMenuItem>();
  record->isSeparator = true;
  AppendRecord(menu, false, 0, std::move(record));
}

void AppendMenuSpacer(HMENU menu) {
  auto record = std::make_unique<PopupMenuItem>();
  record->isSpacer = true;
  AppendRecord(menu, false, 0, std::move(record));
}

HMENU BuildDarkPopupMenu(const std::vector<MenuEntry>& entries) {
  HMENU menu = CreateDarkPopupMenu();
  if (menu == nullptr) return nullptr;
  std::vector<MenuEntry> items = entries;
  AssignMnemonics(items);
  for (const MenuEntry& menuEntry : items) {
    if (menuEntry.item.isSpacer) {
      AppendMenuSpacer(menu);
    } else if (menuEntry.item.isSeparator) {
      AppendMenuSeparator(menu);
    } else {
      AppendRecord(menu, menuEntry.enabled, static_cast<UINT>(menuEntry.id),
                   std::make_unique<PopupMenuItem>(menuEntry.item));
    }
  }
  return menu;
}

const PopupMenuItem* MenuItemRecord(HMENU menu, UINT position) {
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA | MIIM_FTYPE;
  if (!GetMenuItemInfoW(menu, position, TRUE, &info) || (info.fType & MFT_OWNERDRAW) == 0)
    return nullptr;
  return reinterpret_cast<const PopupMenuItem*>(info.dwItemData);
}

LRESULT answerMenuChar(HMENU menu, wchar_t character) {
  const int count = GetMenuItemCount(menu);
  std::vector<const PopupMenuItem*> records;
  std::vector<bool> enabled;
  for (int i = 0; i < count; ++i) {
    const PopupMenuItem* record = MenuItemRecord(menu, static_cast<UINT>(i));
    records.push_back(record);
    enabled.push_back(record != nullptr && !record->isSeparator && !record->isSpacer &&
                      (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_DISABLED) == 0);
  }
  const int chosen = MenuItemForCharacter(records, enabled, static_cast<char16_t>(character));
  return chosen >= 0 ? MAKELRESULT(chosen, MNC_EXECUTE) : MAKELRESULT(0, MNC_IGNORE);
}

bool measureMenuItem(HWND window, MEASUREITEMSTRUCT* measure) {
  const auto* item = reinterpret_cast<const PopupMenuItem*>(measure->itemData);
  if (item == nullptr) return false;
  int labelWidth = 0, shortcutWidth = 0;
  if (!item->isSpacer && !item->isSeparator) {
    const WindowDc dc(window);
    labelWidth = TextWidth(dc.get(), item->label, UiFont());
    if (!item->shortcutText.empty()) shortcutWidth = TextWidth(dc.get(), item->shortcutText, UiFont());
  }
  const Size size = MeasureMenuItem(*item, labelWidth, shortcutWidth, CurrentDpi());
  measure->itemWidth = static_cast<UINT>(size.width);
  measure->itemHeight = static_cast<UINT>(size.height);
  return true;
}

bool paintMenuItem(const DRAWITEMSTRUCT* draw) {
  const auto* item = reinterpret_cast<const PopupMenuItem*>(draw->itemData);
  if (item == nullptr) return false;
  HDC dc = draw->hDC;
  const Rect r = FromRECT(draw->rcItem);
  FillSolid(dc, r, palette::kMenu);
  if (item->isSpacer) return true;
  const int dpi = CurrentDpi();
  if (item->isSeparator) {
    FillSolid(dc, MenuItemPaintGeometry(r, 0, dpi).separator, palette::kDivider);
    return true;
  }
  const bool disabled = (draw->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
  const int labelWidth = TextWidth(dc, item->label, UiFont());
  const MenuItemGeometry g = MenuItemPaintGeometry(r, labelWidth, dpi);
  if ((draw->itemState & ODS_SELECTED) != 0 && !disabled)
    DrawRoundedRectangle(dc, g.highlight, static_cast<float>(Scale(4)), palette::kMenuHot, kNoColour);
  constexpr UINT kLine = DT_SINGLELINE | DT_VCENTER;
  DrawTextLine(dc, item->label, g.text, MenuLabelColour(disabled), UiFont(), kLine | DT_LEFT);
  if (!item->shortcutText.empty())
    DrawTextLine(dc, item->shortcutText, g.text, MenuShortcutColour(disabled), UiFont(),
                 kLine | DT_RIGHT);
  if (item->hasAdminMark)
    DrawVectorIcon(dc, static_cast<int>(VectorIcon::Shield), static_cast<float>(g.shield.left),
                   static_cast<float>(g.shield.top), static_cast<float>(g.shield.width()),
                   palette::kWarning, 1.5f);
  return true;
}

}  // namespace wisp::ui
