// The program's dialog in this process, driven by keys posted while its own loop runs.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include "ui/accessible_object.h"
#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui_model/dialog_layout.h"
#include "wine/window_fixture.h"

namespace wisp::wine {
namespace {

constexpr wchar_t kDialog[] = L"Wisp.Dialog";

class DialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui::StartGraphics();
    if (ui::UiFont() == nullptr) ui::CreateFonts(ui::CurrentDpi());
  }
  void SetUp() override {
    owner_ = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50,
                             640, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    PumpFor(20);
  }

  // Runs the dialog with `steps` taken while it is shown; the dialog is gone afterwards.
  int32_t Run(DialogRequest& request, std::vector<ScriptedSteps::Step> steps) {
    ScriptedSteps script(kDialog, std::move(steps));
    const int32_t result = ui::RunDialog(owner_, request);
    stepsDone_ = script.done();
    EXPECT_EQ(FindWindowW(kDialog, nullptr), nullptr) << "the dialog outlived RunDialog";
    return result;
  }

  static DialogRequest Question() {
    DialogRequest request;
    request.title = u"Delete";
    request.mainText = u"Delete 2 entries from startup?";
    request.buttons = {{1, u"Delete", ButtonStyle::Danger}, {2, u"Cancel", ButtonStyle::Normal}};
    return request;
  }
  static DialogRequest NumberQuestion() {
    DialogRequest request;
    request.title = u"Delay startup";
    request.mainText = u"Start R&D Tool later";
    request.inputKind = InputKind::WholeNumber;
    request.inputLabel = u"Delay in seconds (1 to 3600):";
    request.inputText = u"";
    request.inputMin = 1;
    request.inputMax = 3600;
    request.buttons = {{1, u"Delay", ButtonStyle::Accent}, {2, u"Cancel", ButtonStyle::Normal}};
    return request;
  }

  HWND owner_ = nullptr;
  size_t stepsDone_ = 0;
};

TEST_F(DialogTest, EscapeGivesTheCancelIdEvenWithAnInvalidNumberAndTheOwnerIsDisabledMeanwhile) {
  DialogRequest request = NumberQuestion();
  request.cancelId = 7;
  request.buttons.push_back({7, u"Not now", ButtonStyle::Normal});
  bool ownerEnabledDuring = true;
  const int32_t result = Run(request, {[&](HWND dialog) {
                               ownerEnabledDuring = IsWindowEnabled(owner_) != 0;
                               EXPECT_EQ(GetFocus(), GetDlgItem(dialog, ui::kDialogEditId));
                               PostKey(GetFocus(), VK_ESCAPE);
                             }});
  EXPECT_EQ(stepsDone_, 1u);
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(ownerEnabledDuring);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_EQ(request.inputText, u"") << "a cancelled dialog keeps the first text";
}

TEST_F(DialogTest, ADialogOverAnotherLeavesTheOwnerDisabledForTheOuterOne) {
  DialogRequest outer = Question();
  bool ownerEnabledBetween = true;
  int32_t inner = 0;
  const int32_t result = Run(outer, {[&](HWND dialog) {
    // The inner dialog is found first by class: it is the newest window of the class.
    ScriptedSteps innerSteps(kDialog, {[&](HWND shown) {
      EXPECT_NE(shown, dialog);
      PostKey(GetFocus(), VK_ESCAPE);
    }});
    DialogRequest second = Question();
    inner = ui::RunDialog(owner_, second);
    ownerEnabledBetween = IsWindowEnabled(owner_) != 0;
    PostKey(dialog, VK_ESCAPE);
  }});
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(result, 2);
  EXPECT_FALSE(ownerEnabledBetween);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(DialogTest, EnterChoosesTheFocusedButtonAndTabWalksTheButtons) {
  DialogRequest request = Question();
  request.buttons.push_back({3, u"Keep", ButtonStyle::Accent});
  std::unique_ptr<HeldKey> shift;  // held until the posted Tab has been taken
  const int32_t result = Run(request, {
      [](HWND dialog) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1)) << "the default button has the focus first";
        PostKey(GetFocus(), VK_TAB);
      },
      [](HWND dialog) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 2));
        PostKey(GetFocus(), VK_TAB);
      },
      [](HWND dialog) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 3));
        PostKey(GetFocus(), VK_TAB);  // round to the first again
      },
      [&](HWND dialog) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1));
        shift = std::make_unique<HeldKey>(VK_SHIFT);
        PostKey(GetFocus(), VK_TAB);
      },
      [&](HWND dialog) {
        shift.reset();
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 3)) << "Shift+Tab goes back";
        PostKey(GetFocus(), VK_TAB);
      },
      [](HWND dialog) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1));
        PostKey(GetFocus(), VK_TAB);
      },
      [](HWND) { PostKey(GetFocus(), VK_RETURN); },
  });
  EXPECT_EQ(stepsDone_, 7u);
  EXPECT_EQ(result, 2) << "Enter on the focused button, not the default one";
}

TEST_F(DialogTest, EnterWithoutAFocusedButtonGivesTheDefaultId) {
  DialogRequest request = Question();
  request.buttons.push_back({5, u"Other", ButtonStyle::Normal});
  request.defaultId = 5;
  const int32_t result = Run(request, {[](HWND dialog) {
    SetFocus(dialog);
    PostKey(dialog, VK_RETURN);
  }});
  EXPECT_EQ(result, 5);
}

TEST_F(DialogTest, ADefaultCancelButtonStartsFocusedSoThatEnterCancels) {
  DialogRequest request = Question();
  request.defaultId = 2;
  const int32_t result = Run(request, {[](HWND dialog) {
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 2));
    PostKey(GetFocus(), VK_RETURN);
  }});
  EXPECT_EQ(result, 2);
}

TEST_F(DialogTest, NumberOutsideTheRangeKeepsTheDialogOpenWithTheMessageUntilTypingClearsIt) {
  DialogRequest request = NumberQuestion();
  const Text message = u"Enter a whole number from 1 to 3600.";
  HWND edit = nullptr;
  const auto enterThenExpectMessage = [&](HWND dialog) {
    EXPECT_EQ(ui::DialogErrorText(dialog), message);
    EXPECT_EQ(GetFocus(), edit) << "the focus returns to the field";
  };
  const int32_t result = Run(request, {
      [&](HWND dialog) {
        edit = GetDlgItem(dialog, ui::kDialogEditId);
        EXPECT_EQ(ui::DialogErrorText(dialog), u"");
        PostKey(edit, VK_RETURN);  // empty
      },
      [&](HWND dialog) {
        enterThenExpectMessage(dialog);
        PostMessageW(edit, WM_CHAR, L'0', 1);  // typing clears the message
      },
      [&](HWND dialog) {
        EXPECT_EQ(ui::DialogErrorText(dialog), u"");
        PostKey(edit, VK_RETURN);  // 0
      },
      [&](HWND dialog) {
        enterThenExpectMessage(dialog);
        SetWindowTextW(edit, L"3601");
        PostKey(edit, VK_RETURN);  // one above the maximum
      },
      [&](HWND dialog) {
        enterThenExpectMessage(dialog);
        // A click on a button is checked the same way.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
        EXPECT_EQ(ui::DialogErrorText(dialog), message);
        EXPECT_NE(FindWindowW(kDialog, nullptr), nullptr);
        SetWindowTextW(edit, L"3600");
        EXPECT_EQ(ui::DialogErrorText(dialog), u"");
        PostKey(edit, VK_RETURN);
      },
  });
  EXPECT_EQ(stepsDone_, 5u);
  EXPECT_EQ(result, 1) << "Enter in the field chooses the default button";
  EXPECT_EQ(request.inputText, u"3600");
}

TEST_F(DialogTest, TheFieldTakesSixDigitsAtMostAndStartsWithItsTextSelected) {
  DialogRequest request = NumberQuestion();
  request.inputText = u"30";
  request.inputMax = 999999;
  const int32_t result = Run(request, {
      [](HWND dialog) {
        HWND edit = GetDlgItem(dialog, ui::kDialogEditId);
        DWORD start = 1, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, 2u);
        for (wchar_t c : std::wstring(L"12345678")) PostMessageW(edit, WM_CHAR, c, 1);
      },
      [](HWND dialog) { PostKey(GetDlgItem(dialog, ui::kDialogEditId), VK_RETURN); },
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(request.inputText, u"123456");
}

TEST_F(DialogTest, TheCloseBoxCancelsWithoutValidation) {
  DialogRequest request = NumberQuestion();
  const int32_t result = Run(request, {[](HWND dialog) {
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  }});
  EXPECT_EQ(result, 2);
}

TEST_F(DialogTest, WithoutButtonsOneOkButtonAndItsPlaceOverTheOwner) {
  DialogRequest request;
  request.title = u"Wisp";
  request.mainText = u"R&D Tool could not be started.";
  request.noteText = u"C:\\Tools\\R&D Tool.exe";
  request.warningText = u"Nothing was changed.";
  RECT ownerRect;
  GetWindowRect(owner_, &ownerRect);
  const int32_t result = Run(request, {[&](HWND dialog) {
    HWND ok = GetDlgItem(dialog, 1);
    ASSERT_NE(ok, nullptr);
    wchar_t label[16] = {};
    GetWindowTextW(ok, label, 16);
    EXPECT_STREQ(label, L"OK");
    EXPECT_EQ(GetWindowLongPtrW(ok, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    wchar_t title[16] = {};
    GetWindowTextW(dialog, title, 16);
    EXPECT_STREQ(title, L"Wisp");
    RECT client, outer;
    GetClientRect(dialog, &client);
    GetWindowRect(dialog, &outer);
    EXPECT_EQ(client.right, ui::Scale(420));
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    EXPECT_EQ(outer.left, ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2);
    EXPECT_EQ(outer.top, ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 3);
    PostKey(GetFocus(), VK_RETURN);
  }});
  EXPECT_EQ(stepsDone_, 1u);
  EXPECT_EQ(result, 1);
}

TEST_F(DialogTest, ShowMessageClosesWithEnterOrEscape) {
  for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}}) {
    ScriptedSteps script(kDialog, {[&](HWND dialog) {
      EXPECT_NE(GetDlgItem(dialog, 1), nullptr);
      EXPECT_EQ(GetDlgItem(dialog, 2), nullptr);
      PostKey(GetFocus(), key);
    }});
    ui::ShowMessage(owner_, u"Wisp", u"The entry could not be changed.");
    EXPECT_EQ(script.done(), 1u);
    EXPECT_EQ(FindWindowW(kDialog, nullptr), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner_));
  }
}

TEST_F(DialogTest, AQuitWhileShownEndsItWithTwoAndIsPostedAgain) {
  DialogRequest request = Question();
  request.cancelId = 9;
  const int32_t result = Run(request, {[](HWND) { PostQuitMessage(42); }});
  EXPECT_EQ(result, 2);
  MSG quit = {};
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 42u);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(DialogTest, AmpersandsAreDrawnNotTakenAsMnemonics) {
  // Eight ampersands: taken as mnemonic prefixes they would show as four.
  DialogRequest request;
  request.mainText = u"&&&&&&&&";
  int drawnRight = -1;
  HDC measure = GetDC(owner_);
  const int eight = ui::TextWidth(measure, u"&&&&&&&&", ui::UiFont());
  const int four = ui::TextWidth(measure, u"&&&&", ui::UiFont());
  ReleaseDC(owner_, measure);
  const int32_t result = Run(request, {[&](HWND dialog) {
    UpdateWindow(dialog);
    HDC dc = GetDC(dialog);
    const int left = ui::Scale(20), top = ui::Scale(20);
    for (int x = left; x < ui::Scale(400); ++x)
      for (int y = top; y < top + ui::Scale(16); ++y)
        if (GetPixel(dc, x, y) != ui::dialog_colours::kBackground) drawnRight = x;
    ReleaseDC(dialog, dc);
    PostKey(GetFocus(), VK_ESCAPE);
  }});
  EXPECT_EQ(result, 2);
  ASSERT_GT(drawnRight, 0) << "nothing was drawn";
  EXPECT_GT(drawnRight - ui::Scale(20), (eight + four) / 2);
  EXPECT_LE(drawnRight - ui::Scale(20), eight + 2);
}

// A screen reader reads the painted texts in order, then the field and the buttons.
TEST_F(DialogTest, AScreenReaderReadsTheTextsTheFieldAndTheButtons) {
  DialogRequest request = NumberQuestion();
  request.noteText = u"The entry becomes a scheduled task.";
  std::vector<Text> names;
  std::vector<long> roles;
  Text dialogName;
  long childCount = -1;
  const auto readOut = [&](HWND dialog) {
    IAccessible* client = nullptr;
    if (AccessibleObjectFromWindow(dialog, static_cast<DWORD>(OBJID_CLIENT), ui::kIidAccessible,
                                   reinterpret_cast<void**>(&client)) != S_OK || client == nullptr)
      return;
    client->get_accChildCount(&childCount);
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (client->get_accName(self, &name) == S_OK) dialogName = reinterpret_cast<const char16_t*>(name);
    SysFreeString(name);
    for (long id = 1; id <= childCount; ++id) {
      VARIANT child;
      VariantInit(&child);
      child.vt = VT_I4;
      child.lVal = id;
      IDispatch* dispatch = nullptr;
      if (client->get_accChild(child, &dispatch) == S_OK && dispatch != nullptr) {
        // A window of its own (the field, a button), which answers for itself.
        dispatch->Release();
        names.push_back(u"(window)");
        roles.push_back(0);
        continue;
      }
      name = nullptr;
      client->get_accName(child, &name);
      names.push_back(name != nullptr ? Text(reinterpret_cast<const char16_t*>(name)) : Text());
      SysFreeString(name);
      VARIANT role;
      VariantInit(&role);
      client->get_accRole(child, &role);
      roles.push_back(role.vt == VT_I4 ? role.lVal : -1);
    }
    client->Release();
  };
  Run(request, {readOut, [](HWND dialog) { PostKey(GetFocus() != nullptr ? GetFocus() : dialog, VK_ESCAPE); }});
  EXPECT_EQ(dialogName, u"Delay startup");
  ASSERT_EQ(childCount, 6);
  EXPECT_EQ(names, (std::vector<Text>{u"Start R&D Tool later", u"The entry becomes a scheduled task.",
                                      u"Delay in seconds (1 to 3600):", u"(window)", u"(window)",
                                      u"(window)"}));
  EXPECT_EQ(roles[0], ROLE_SYSTEM_STATICTEXT);
}

}  // namespace
}  // namespace wisp::wine
