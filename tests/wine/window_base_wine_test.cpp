// The window base under Wine: the object of a window is stashed at WM_NCCREATE and forgotten at
// WM_NCDESTROY, an object that goes first takes its window with it without hearing it, and a
// subclassed control's handler lets go of the control when it is destroyed.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/window_base.h"
#include "ui/window_owners.h"

namespace wisp::ui {
namespace {

constexpr wchar_t kTestClass[] = L"Wisp.WindowBaseTest";

// Notes every message it is given into a log that outlives it.
class RecordingWindow final : public WindowBase {
 public:
  explicit RecordingWindow(std::vector<UINT>& log) : log_(log) {}
  HWND Create() {
    // The creation parameter reaches the window procedure with WM_NCCREATE, and that is how the
    // window finds its object. A null here would give a window without an object, as in the test
    // of the plain window below.
    return CreateWindowExW(0, kTestClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                           nullptr, GetModuleHandleW(nullptr), CreationParameter());
  }

 private:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The message is noted before the default procedure runs, so a message sent from inside that
    // call is logged after the one that caused it.
    log_.push_back(message);
    // The default answer matters at WM_NCCREATE: returning FALSE there would make CreateWindowExW
    // fail.
    return DefWindowProcW(window(), message, wParam, lParam);
  }
  std::vector<UINT>& log_;
};

bool RegisterTestClass() {
  // The static runs the registration once per process, for whichever test comes first, and later
  // calls return the stored result.
  static const bool registered = [] {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowBase::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kTestClass;
    // GetLastError is read only after a failed registration. A class that is already registered
    // counts as success.
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

size_t Count(const std::vector<UINT>& log, UINT message) {
  size_t count = 0;
  // The comparison adds 1 for a match and 0 otherwise: a log of WM_CREATE, WM_SIZE, WM_CREATE
  // counts 2 for WM_CREATE.
  for (UINT seen : log) count += seen == message;
  return count;
}

TEST(WindowBaseWine, TheObjectHearsItsWindowFromNcCreateToNcDestroy) {
  ASSERT_TRUE(RegisterTestClass());
  std::vector<UINT> log;
  // The object keeps a reference to the log, so the log is declared first and destroyed last.
  RecordingWindow object(log);
  HWND window = object.Create();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(object.window(), window);
  EXPECT_EQ(WindowBase::ObjectOf(window), &object);
  ASSERT_FALSE(log.empty());
  // What comes before WM_NCCREATE (WM_GETMINMAXINFO) has no object yet.
  EXPECT_EQ(log.front(), static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(Count(log, WM_CREATE), 1u);

  // DestroyWindow sends its messages before it returns, so the log can be checked without pumping.
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(Count(log, WM_DESTROY), 1u);
  EXPECT_EQ(log.back(), static_cast<UINT>(WM_NCDESTROY)) << "the last message it hears";
  EXPECT_EQ(object.window(), nullptr) << "the window is forgotten";
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(WindowBase::ObjectOf(window), nullptr);
}

TEST(WindowBaseWine, AnObjectThatGoesFirstTakesItsWindowWithoutHearingIt) {
  ASSERT_TRUE(RegisterTestClass());
  std::vector<UINT> log;
  auto object = std::make_unique<RecordingWindow>(log);
  HWND window = object->Create();
  ASSERT_NE(window, nullptr);
  // DestroyWindow would normally add WM_DESTROY and WM_NCDESTROY to the log. An unchanged size
  // after the reset shows that neither reached HandleMessage.
  const size_t heard = log.size();
  object.reset();
  EXPECT_FALSE(IsWindow(window)) << "the object's window goes with it";
  EXPECT_EQ(log.size(), heard) << "no message reaches an object that is being destroyed";
}

TEST(WindowBaseWine, AWindowNotCreatedForAnObjectGoesToTheDefaultProcedure) {
  ASSERT_TRUE(RegisterTestClass());
  HWND window = CreateWindowExW(0, kTestClass, L"plain", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(WindowBase::ObjectOf(window), nullptr);
  wchar_t title[16] = {};
  // The title is stored and read back by the default procedure, so getting "plain" shows that
  // messages without an object still end up there.
  GetWindowTextW(window, title, 16);
  EXPECT_STREQ(title, L"plain");
  EXPECT_TRUE(DestroyWindow(window));
}

struct ControlLog {
  std::vector<UINT> messages;
};

LRESULT NoteControlMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                           void* data) {
  static_cast<ControlLog*>(data)->messages.push_back(message);
  // Passing the message on is what lets the edit control store and return its text. Without this
  // call the handler would swallow everything.
  return DefSubclassProc(control, message, wParam, lParam);
}

TEST(WindowBaseWine, ASubclassedControlsHandlerLetsGoWhenTheControlIsDestroyed) {
  ASSERT_TRUE(RegisterTestClass());
  std::vector<UINT> log;
  RecordingWindow parent(log);
  ASSERT_NE(parent.Create(), nullptr);
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 50, 20, parent.window(), nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(edit, nullptr);
  // The handler writes through this pointer, so the log has to live until the control is destroyed
  // further down.
  ControlLog control;
  ASSERT_TRUE(SubclassControl(edit, NoteControlMessage, &control));
  SetWindowTextW(edit, L"typed");
  EXPECT_EQ(Count(control.messages, WM_SETTEXT), 1u);
  wchar_t text[16] = {};
  GetWindowTextW(edit, text, 16);
  EXPECT_STREQ(text, L"typed") << "the control's own procedure still answers";

  ASSERT_TRUE(DestroyWindow(edit));
  EXPECT_EQ(Count(control.messages, WM_DESTROY), 1u);
  EXPECT_EQ(Count(control.messages, WM_NCDESTROY), 0u) << "the trampoline ends the subclass itself";
}

TEST(WindowBaseWine, EditColoursAreSetOnTheContextWithTheDcBrush) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  // The device context travels as a WPARAM, the way WM_CTLCOLOREDIT delivers it.
  const LRESULT brush = ColourEditControl(reinterpret_cast<WPARAM>(dc), RGB(1, 2, 3), RGB(40, 50, 60));
  // The stock DC brush paints in the colour set on the context, so the brush colour is checked
  // along with the background colour. A stock object needs no deleting.
  EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH)));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(dc), RGB(40, 50, 60));
  EXPECT_EQ(GetDCBrushColor(dc), RGB(40, 50, 60));
  DeleteDC(dc);
}

TEST(WindowBaseWine, AMenuOwnerDestroysItsMenuOnce) {
  HMENU menu = CreatePopupMenu();
  ASSERT_NE(menu, nullptr);
  {
    // The inner block makes the owner's destructor run before the menu is checked again.
    const UniqueMenu owner(menu);
    EXPECT_TRUE(IsMenu(menu));
  }
  EXPECT_FALSE(IsMenu(menu));
  UniqueMenu moved(CreatePopupMenu());
  // The raw handle is kept because the owner it came from is empty after the move. If both owners
  // still held it, the menu would be destroyed twice.
  HMENU second = moved.get();
  UniqueMenu target(std::move(moved));
  EXPECT_EQ(moved.get(), nullptr);
  EXPECT_TRUE(IsMenu(second));
  target.reset();
  EXPECT_FALSE(IsMenu(second));
}

}  // namespace
}  // namespace wisp::ui
