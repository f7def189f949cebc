// The change flows from the window's own inputs, end to end: the real window procedure, the
// real flows and the prefix's real registry. Space and a click on the switch disable and
// enable a Run value; Delete and the toolbar's delete button ask, and delete only when told.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <vector>

#include "ui/dialog.h"
#include "ui_model/entry_rows.h"
#include "wine/window_fixture.h"

namespace wisp::wine {
namespace {

constexpr int kDeleteButton = 1;  // the band's second button

struct StoredValue {
  bool present = false;
  DWORD type = 0;
  std::vector<uint8_t> bytes;
  friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

// The value of this suite's name in HKCU Run, as stored.
StoredValue RunValue(const Text& name) {
  StoredValue value;
  value.present = ReadRunValue(kRunKeyPlaces[0], kPrefix + name, &value.type, &value.bytes);
  if (!value.present) value = StoredValue();
  return value;
}

class WindowChangesTest : public WindowTest {
 protected:
  // The entry the row of this name shows, or null.
  const StartupEntry* EntryNamed(const Text& name) const {
    for (const EntryPtr& entry : app_->scan().entries())
      if (entry->name == kPrefix + name) return entry.get();
    return nullptr;
  }
};

TEST_F(WindowChangesTest, SpaceDisablesAndTheSwitchEnablesARealRunValueByteForByte) {
  AddRunValue(u"Toggled", SignedCommand());
  const StoredValue before = RunValue(u"Toggled");
  ASSERT_TRUE(before.present);
  Start();
  ASSERT_GE(RowNamed(u"Toggled"), 0);
  SetFocus(list());
  SelectOnly(RowNamed(u"Toggled"));

  PostKey(list(), VK_SPACE);
  PumpUntil([&] { return !RunValue(u"Toggled").present; }, 3000);
  EXPECT_FALSE(RunValue(u"Toggled").present) << "Space disables: the value is gone";
  EXPECT_EQ(app_->transientMessage(), u"Disabled. Command copied to clipboard");
  Settle();
  const int held = RowNamed(u"Toggled");
  ASSERT_GE(held, 0) << "the disabled entry stays in the list";
  ASSERT_NE(EntryNamed(u"Toggled"), nullptr);
  EXPECT_FALSE(EntryNamed(u"Toggled")->enabled);
  EXPECT_TRUE(EntryNamed(u"Toggled")->removedThisSession);

  ClickSwitch(held);
  PumpUntil([&] { return RunValue(u"Toggled").present; }, 3000);
  EXPECT_EQ(RunValue(u"Toggled"), before) << "the switch enables it again as it was stored";
  EXPECT_EQ(app_->transientMessage(), u"Enabled");
  Settle();
  ASSERT_NE(EntryNamed(u"Toggled"), nullptr);
  EXPECT_TRUE(EntryNamed(u"Toggled")->enabled);
}

TEST_F(WindowChangesTest, DeleteAsksAndTheToolbarButtonDeletesARealRunValue) {
  AddRunValue(u"Doomed", SignedCommand());
  Start();
  SetFocus(list());
  SelectOnly(RowNamed(u"Doomed"));

  Text asked;
  {
    ScriptedSteps steps(ui::kDialogClass, {[&](HWND dialog) {
      wchar_t title[128] = {};
      GetWindowTextW(dialog, title, ARRAYSIZE(title));
      asked = reinterpret_cast<const char16_t*>(title);
      PostKey(GetFocus(), VK_ESCAPE);
    }});
    PostKey(list(), VK_DELETE);
    PumpUntil([&] { return steps.done() == 1 && FindWindowW(ui::kDialogClass, nullptr) == nullptr; }, 5000);
  }
  EXPECT_FALSE(asked.empty()) << "Delete asks first";
  EXPECT_TRUE(RunValue(u"Doomed").present) << "cancelled: nothing is deleted";
  Settle();

  SelectOnly(RowNamed(u"Doomed"));
  {
    // The question's default is Cancel; the user chooses "Delete" (id 1).
    ScriptedSteps steps(ui::kDialogClass, {[&](HWND dialog) {
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    }});
    Click(Button(kDeleteButton));
    PumpUntil([&] { return steps.done() == 1 && FindWindowW(ui::kDialogClass, nullptr) == nullptr; }, 5000);
  }
  EXPECT_FALSE(RunValue(u"Doomed").present) << "the toolbar's delete button deleted it";
  Settle();
  EXPECT_LT(RowNamed(u"Doomed"), 0);
}

// Wine's Task Scheduler cannot make a logon trigger, so the delay fails for real: the user is
// told so and the entry stays as it was.
TEST_F(WindowChangesTest, AFailedDelayFromCtrlDLeavesTheRunValueAsItWas) {
  AddRunValue(u"Delayed", SignedCommand());
  const StoredValue before = RunValue(u"Delayed");
  Start();
  SelectOnly(RowNamed(u"Delayed"));
  std::vector<Text> titles;
  const auto answer = [&](HWND dialog) {
    wchar_t title[128] = {};
    GetWindowTextW(dialog, title, ARRAYSIZE(title));
    titles.emplace_back(reinterpret_cast<const char16_t*>(title));
    PostKey(GetFocus(), VK_RETURN);
  };
  {
    // The question, then the report: each dialog is gone before the next is made.
    ScriptedSteps steps(ui::kDialogClass, {answer, answer});
    // As the accelerator of Ctrl+D sends it.
    SendMessageW(window(), WM_COMMAND, MAKEWPARAM(104, 1), 0);
    PumpUntil([&] { return steps.done() == 2 && FindWindowW(ui::kDialogClass, nullptr) == nullptr; }, 8000);
  }
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles[1], u"Could not create task");
  EXPECT_EQ(RunValue(u"Delayed"), before) << "the entry is left in place";
  Settle();
  EXPECT_GE(RowNamed(u"Delayed"), 0);
}

}  // namespace
}  // namespace wisp::wine
