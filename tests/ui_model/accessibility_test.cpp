/*
 * Checks the MSAA descriptions built for toolbar buttons, the status line and list rows. Each test
 * passes a button, text or entry with its flags to a builder function and compares the name, role,
 * state and other fields of the item it returns. States are compared for equality, so an extra bit
 * fails as surely as a missing one. No window is created for this.
 */
#include "ui_model/accessibility.h"

#include <gtest/gtest.h>

namespace wisp::ui {
namespace {

using namespace msaa;

TEST(ToolbarAccessibleTest, IconButtonsTogglesAndMoreSayWhatTheyAreAndDo) {
  const struct {
    int index;
    bool available, on, focused;
    const char16_t* name;
    uint32_t role, state;
    const char16_t* shortcut;
  } cases[] = {
      {0, true, false, false, u"Add program to startup", kRolePushButton, kStateFocusable, u"Ctrl+N"},
      {1, false, false, false, u"Delete selected entries", kRolePushButton,
       kStateFocusable | kStateUnavailable, u"Del"},
      {3, true, false, true, u"Refresh", kRolePushButton, kStateFocusable | kStateFocused, u"F5"},
      {4, true, false, false, u"Delay startup of selected entry", kRolePushButton, kStateFocusable, u""},
      {kFirstToggleButton, true, true, false, u"Programs", kRoleCheckButton,
       kStateFocusable | kStateChecked | kStatePressed, u""},
      {kFirstToggleButton + 1, true, false, false, u"Tasks", kRoleCheckButton, kStateFocusable, u""},
      {kMoreButton, true, false, false, u"More", kRoleButtonMenu, kStateFocusable | kStateHasPopup, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    ToolbarButton button = kToolbarTable[static_cast<size_t>(c.index)];
    // The row is copied so that a rectangle can be set without touching the shared table; its four
    // different numbers make a swapped edge show in the location check.
    button.rect = {10, 8, 38, 36};
    const AccessibleItem item = ToolbarButtonAccessible(button, c.available, c.on, c.focused);
    EXPECT_EQ(item.name, c.name);
    EXPECT_EQ(item.role, c.role);
    EXPECT_EQ(item.state, c.state);
    EXPECT_EQ(item.shortcut, c.shortcut);
    EXPECT_EQ(item.location, button.rect);
  }
  // A toggle is described by its tooltip, parentheses and all.
  EXPECT_EQ(ToolbarButtonAccessible(kToolbarTable[kFirstToggleButton], true, true, false).description,
            u"Show programs (Run keys and Startup folders)");
}

TEST(StatusAccessibleTest, TheProblemFilterIsACheckButtonAndTheCountsOneText) {
  const Rect area = {200, 577, 280, 597};
  AccessibleItem item = ProblemFilterAccessible(u"Problems: 3", true, true, area);
  EXPECT_EQ(item.name, u"Problems: 3");
  EXPECT_EQ(item.role, kRoleCheckButton);
  EXPECT_EQ(item.state, kStateFocusable | kStateChecked | kStatePressed | kStateFocused);
  EXPECT_EQ(item.location, area);
  // Off and unfocused still leaves the button focusable, even at a count of zero.
  EXPECT_EQ(ProblemFilterAccessible(u"Problems: 0", false, false, area).state, kStateFocusable);
  // The first part ends in a separator and the second begins with one, yet the joined name has a
  // single bar between them, and the message follows a semicolon.
  item = StatusTextAccessible(u"Total: 5 | Enabled: 4 | Disabled: 1 | ", u" | Shown: 2",
                              u"Refreshed", {0, 574, 640, 600});
  EXPECT_EQ(item.name, u"Total: 5 | Enabled: 4 | Disabled: 1 | Shown: 2; Refreshed");
  EXPECT_EQ(item.role, kRoleStaticText);
  // With no suffix and no message, the trailing separator is dropped too and no semicolon is
  // added.
  EXPECT_EQ(StatusTextAccessible(u"Total: 5 | Enabled: 5 | Disabled: 0 | ", u"", u"", {}).name,
            u"Total: 5 | Enabled: 5 | Disabled: 0");
}

TEST(RowAccessibleTest, TheSwitchIsTheValueAndTheCheckedState) {
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->name = u"Tool";
  entry->trustStatus = TrustStatus::Signed;
  entry->publisher = u"Tool Maker";
  AccessibleItem item = EntryRowAccessible(*entry, true, true, {0, 30, 600, 58});
  EXPECT_EQ(item.name, u"Tool");
  EXPECT_EQ(item.role, kRoleListItem);
  EXPECT_EQ(item.value, u"On");
  EXPECT_EQ(item.description, u"Tool Maker");
  EXPECT_EQ(item.state, kStateSelectable | kStateFocusable | kStateChecked | kStateSelected | kStateFocused);
  EXPECT_EQ(item.defaultAction, u"Switch off");
  entry->enabled = 0;
  // The publisher is still set here, so the description below shows that a missing file takes
  // precedence over it.
  entry->fileState = FileState::Missing;
  item = EntryRowAccessible(*entry, false, false, {});
  EXPECT_EQ(item.value, u"Off");
  EXPECT_EQ(item.description, u"File not found");
  EXPECT_EQ(item.state, kStateSelectable | kStateFocusable);
}

}  // namespace
}  // namespace wisp::ui
