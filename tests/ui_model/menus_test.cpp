#include "ui_model/menus.h"

#include <gtest/gtest.h>

#include "ui_model/ui_printers.h"

namespace wisp::ui {
namespace {

// One line per item: "id label|shortcut [enabled] [shield]", "---" for a separator and "..."
// for a spacer, so that a whole menu compares at once.
std::vector<std::string> Describe(const std::vector<MenuEntry>& items) {
  std::vector<std::string> lines;
  for (const MenuEntry& menuEntry : items) {
    if (menuEntry.item.isSpacer) {
      lines.push_back("...");
      continue;
    }
    if (menuEntry.item.isSeparator) {
      lines.push_back("---");
      continue;
    }
    std::string line = std::to_string(menuEntry.id) + " ";
    for (char16_t c : menuEntry.item.label) line += c < 0x80 ? static_cast<char>(c) : '~';
    if (!menuEntry.item.shortcutText.empty()) {
      line += "|";
      for (char16_t c : menuEntry.item.shortcutText) line += static_cast<char>(c);
    }
    if (!menuEntry.enabled) line += " (grey)";
    if (menuEntry.item.hasAdminMark) line += " (shield)";
    lines.push_back(line);
  }
  return lines;
}

TEST(EntryMenuTest, NoSelectionGreysEverythingAndOffersDisable) {
  EXPECT_EQ(Describe(EntryMenuItems({}, nullptr)),
            (std::vector<std::string>{"102 Disable|Space (grey)", "104 Delay startup~|Ctrl+D (grey)",
                                      "101 Delete|Del (grey)", "---",
                                      "111 Open file location (grey)",
                                      "112 Open command prompt here (grey)",
                                      "113 Jump to registry entry (grey)",
                                      "114 File properties|Enter (grey)",
                                      "116 Search in Google (grey)", "115 Copy path (grey)",
                                      "..."}));
  EXPECT_EQ(EntryMenuItems({}, nullptr)[1].item.label, u"Delay startup\u2026");
}

TEST(EntryMenuTest, MachineEntryCarriesTheShieldOnTheEnabledChangeItems) {
  EntryPtr entry = CreateEntry(EntrySource::HklmRun);
  entry->targetPath = u"C:\\Tools\\tool.exe";
  entry->fileState = FileState::Present;
  CommandContext context;
  context.selected = {entry.get()};
  EXPECT_EQ(Describe(EntryMenuItems(context, entry.get())),
            (std::vector<std::string>{"102 Disable|Space (shield)",
                                      "104 Delay startup~|Ctrl+D (shield)",
                                      "101 Delete|Del (shield)", "---", "111 Open file location",
                                      "112 Open command prompt here",
                                      "113 Jump to registry entry",
                                      "114 File properties|Enter", "116 Search in Google",
                                      "115 Copy path", "..."}));
  // Elevated: the same items without shields.
  context.isAdministrator = true;
  for (const MenuEntry& menuEntry : EntryMenuItems(context, entry.get()))
    EXPECT_FALSE(menuEntry.item.hasAdminMark);
}

TEST(EntryMenuTest, DisabledUserEntryWithMissingFile) {
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->enabled = 0;
  entry->targetPath = u"C:\\Gone\\gone.exe";
  entry->fileState = FileState::Missing;
  CommandContext context;
  context.selected = {entry.get()};
  EXPECT_EQ(Describe(EntryMenuItems(context, entry.get())),
            (std::vector<std::string>{"102 Enable|Space", "104 Delay startup~|Ctrl+D (grey)",
                                      "101 Delete|Del", "---", "111 Open file location (grey)",
                                      "112 Open command prompt here (grey)",
                                      "113 Jump to registry entry",
                                      "114 File properties|Enter (grey)", "116 Search in Google",
                                      "115 Copy path", "..."}));
}

TEST(EntryMenuTest, MicrosoftServiceAndTask) {
  EntryPtr service = CreateEntry(EntrySource::Services);
  service->isMicrosoft = 1;
  CommandContext context;
  context.selected = {service.get()};
  std::vector<std::string> lines = Describe(EntryMenuItems(context, service.get()));
  EXPECT_EQ(lines[0], "102 Disable|Space (shield)");
  EXPECT_EQ(lines[2], "101 Delete|Del (grey)");  // greyed: no mark
  EXPECT_EQ(lines[6], "113 Jump to registry entry");
  EXPECT_EQ(lines[9], "115 Copy path (grey)");  // no target path

  EntryPtr task = CreateEntry(EntrySource::TaskScheduler);
  context.selected = {task.get()};
  lines = Describe(EntryMenuItems(context, task.get()));
  EXPECT_EQ(lines[6], "113 Jump to registry entry (grey)");
  // Offline: every change greyed, no shield, and no jump into this system's registry.
  EntryPtr run = CreateEntry(EntrySource::HklmRun);
  context.selected = {run.get()};
  context.offline = true;
  lines = Describe(EntryMenuItems(context, run.get()));
  EXPECT_EQ(lines[0], "102 Disable|Space (grey)");
  EXPECT_EQ(lines[6], "113 Jump to registry entry (grey)");
  EXPECT_EQ(lines[8], "116 Search in Google");
}

TEST(MoreMenuTest, RunAsAdminMarkedUnlessElevatedDonateOnlyWithAPage) {
  EXPECT_EQ(Describe(MoreMenuItems(false, true, true)),
            (std::vector<std::string>{"117 Run as Admin (shield)", "118 Donate", "---",
                                      "125 Hide details|Ctrl+I", "..."}));
  EXPECT_EQ(Describe(MoreMenuItems(true, true, true)),
            (std::vector<std::string>{"117 Run as Admin (grey)", "118 Donate", "---",
                                      "125 Hide details|Ctrl+I", "..."}));
  EXPECT_EQ(Describe(MoreMenuItems(false, false, false)),
            (std::vector<std::string>{"117 Run as Admin (shield)", "---",
                                      "125 Show details|Ctrl+I", "..."}));
}

TEST(EmptyListMenuTest, AddAndRefreshAndNoAddOffline) {
  CommandContext context;
  EXPECT_EQ(Describe(EmptyListMenuItems(context)),
            (std::vector<std::string>{"100 Add program to startup~|Ctrl+N", "103 Refresh|F5", "..."}));
  context.offline = true;
  EXPECT_EQ(Describe(EmptyListMenuItems(context)),
            (std::vector<std::string>{"100 Add program to startup~|Ctrl+N (grey)", "103 Refresh|F5",
                                      "..."}));
}

TEST(MenuCommandTest, SplitsAtTheFirstTabOnly) {
  const MenuEntry menuEntry = MenuCommand(7, u"A\tB\tC", true, false);
  EXPECT_EQ(menuEntry.item.label, u"A");
  EXPECT_EQ(menuEntry.item.shortcutText, u"B\tC");
  EXPECT_EQ(MenuCommand(7, u"R&D Tool", true, false).item.label, u"R&D Tool");
}

TEST(MenuMnemonicTest, EveryItemOfAMenuGetsItsOwnLetter) {
  CommandContext context;
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  context.selected = {entry.get()};
  std::vector<MenuEntry> items = EntryMenuItems(context, entry.get());
  AssignMnemonics(items);
  Text letters;
  for (const MenuEntry& item : items) {
    if (item.item.isSeparator || item.item.isSpacer) {
      EXPECT_EQ(item.item.mnemonic, 0);
      continue;
    }
    ASSERT_NE(item.item.mnemonic, 0) << std::string(item.item.label.begin(), item.item.label.end());
    EXPECT_EQ(letters.find(item.item.mnemonic), Text::npos) << "each letter once";
    letters += item.item.mnemonic;
  }
  // "Disable" takes d, so "Delay startup" takes e and "Delete" l.
  EXPECT_EQ(letters.substr(0, 3), u"del");
  EXPECT_EQ(AccessibleMenuText(items[1].item), u"D&elay startup\u2026\tCtrl+D");
  PopupMenuItem ampersand;
  ampersand.label = u"R&D Tool";
  ampersand.mnemonic = u'r';
  EXPECT_EQ(AccessibleMenuText(ampersand), u"&R&&D Tool");
  ampersand.mnemonic = 0;
  EXPECT_EQ(AccessibleMenuText(ampersand), u"R&&D Tool");

  const std::vector<const PopupMenuItem*> records = {nullptr, &items[0].item, &items[1].item};
  EXPECT_EQ(MenuItemForCharacter(records, {false, true, true}, u'E'), 2);
  EXPECT_EQ(MenuItemForCharacter(records, {false, true, false}, u'e'), -1) << "greyed";
  EXPECT_EQ(MenuItemForCharacter(records, {false, true, true}, u'q'), -1);
}

TEST(MenuMeasureTest, SpacersSeparatorsAndItemsAt96And144) {
  PopupMenuItem spacer;
  spacer.isSpacer = true;
  PopupMenuItem separator;
  separator.isSeparator = true;
  PopupMenuItem plain;
  plain.label = u"Copy path";
  PopupMenuItem withShortcut;
  withShortcut.label = u"Delete";
  withShortcut.shortcutText = u"Del";
  PopupMenuItem everything = withShortcut;
  everything.hasAdminMark = true;
  EXPECT_EQ(MeasureMenuItem(spacer, 0, 0, 96), (Size{0, 3}));
  EXPECT_EQ(MeasureMenuItem(separator, 0, 0, 96), (Size{0, 9}));
  EXPECT_EQ(MeasureMenuItem(plain, 60, 0, 96), (Size{84, 28}));
  EXPECT_EQ(MeasureMenuItem(withShortcut, 40, 20, 96), (Size{40 + 24 + 32 + 20, 28}));
  EXPECT_EQ(MeasureMenuItem(everything, 40, 20, 96), (Size{40 + 24 + 32 + 20 + 20, 28}));
  EXPECT_EQ(MeasureMenuItem(spacer, 0, 0, 144), (Size{0, 5}));  // 4.5 rounds up
  EXPECT_EQ(MeasureMenuItem(separator, 0, 0, 144), (Size{0, 14}));
  EXPECT_EQ(MeasureMenuItem(everything, 60, 30, 144), (Size{60 + 36 + 48 + 30 + 30, 42}));
}

TEST(MenuPaintGeometryTest, HighlightTextSeparatorAndShield) {
  const MenuItemGeometry g = MenuItemPaintGeometry({0, 10, 200, 38}, 50, 96);
  EXPECT_EQ(g.highlight, (Rect{4, 11, 196, 37}));
  EXPECT_EQ(g.text, (Rect{12, 10, 188, 38}));
  EXPECT_EQ(g.separator, (Rect{8, 24, 192, 25}));
  EXPECT_EQ(g.shield, (Rect{68, 18, 80, 30}));
  EXPECT_EQ(MenuLabelColour(true), palette::kMuted);
  EXPECT_EQ(MenuLabelColour(false), palette::kText);
  EXPECT_EQ(MenuShortcutColour(true), palette::kMuted);
  EXPECT_EQ(MenuShortcutColour(false), palette::kDimText);
}

TEST(KeyboardMenuPointTest, BelowTheFocusedRowOrAtTheTopLeft) {
  const Rect row = {0, 58, 600, 86};
  EXPECT_EQ(KeyboardMenuPoint(&row, 96), (PointI{24, 86}));
  EXPECT_EQ(KeyboardMenuPoint(&row, 144), (PointI{36, 86}));
  EXPECT_EQ(KeyboardMenuPoint(nullptr, 96), (PointI{24, 40}));
  EXPECT_EQ(KeyboardMenuPoint(nullptr, 144), (PointI{36, 60}));
}

}  // namespace
}  // namespace wisp::ui
