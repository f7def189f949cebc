// The main window started in the test process over Run values this fixture puts into the
// prefix, and a message pump like the program's own.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/main_window.h"
#include "ui_model/entry_rows.h"
#include "wine/prefix_entries.h"
#include "wine/wine_support.h"

namespace wisp::wine {

using ui::Application;

constexpr DWORD kSettleMs = 30000;

// Dispatches this thread's messages until `done` holds or `timeoutMs` has passed; true when it
// held. A WM_QUIT is noted in `quit`.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, bool* quit = nullptr) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        if (quit != nullptr) *quit = true;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done && done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 10)),
                              QS_ALLINPUT);
  }
}

inline void PumpFor(DWORD ms) { PumpUntil({}, ms); }

// As the program's own loop does: every message meets the window's accelerators first.
inline void PumpWithAccelerators(const Application& app, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  while (GetTickCount64() < deadline) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;
      if (TranslateAcceleratorW(app.mainWindow(), app.accelerators(), &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// A key held down for the thread's key state (what GetKeyState and the accelerators read)
// while the object lives.
class HeldKey {
 public:
  explicit HeldKey(int key) : key_(key) { Set(0x80); }
  ~HeldKey() { Set(0); }
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;

 private:
  void Set(BYTE state) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[key_] = state;
    SetKeyboardState(keys);
  }
  int key_;
};

// Runs `steps` one by one on a thread timer, from whatever loop is running then (a dialog's or
// a menu's own loop); each step gets the window of `windowClass` once it is shown, and the
// steps wait until it is. After the last step the timer ends.
class ScriptedSteps {
 public:
  using Step = std::function<void(HWND)>;
  ScriptedSteps(const wchar_t* windowClass, std::vector<Step> steps)
      : windowClass_(windowClass), steps_(std::move(steps)), outer_(current()) {
    current() = this;
    timer_ = SetTimer(nullptr, 0, 40, &ScriptedSteps::Tick);
  }
  ~ScriptedSteps() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
    current() = outer_;
  }
  ScriptedSteps(const ScriptedSteps&) = delete;
  ScriptedSteps& operator=(const ScriptedSteps&) = delete;
  size_t done() const { return next_; }

 private:
  static ScriptedSteps*& current() {
    static ScriptedSteps* script = nullptr;
    return script;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    ScriptedSteps* self = current();
    if (self == nullptr || self->next_ >= self->steps_.size()) return;
    HWND window = FindWindowW(self->windowClass_, nullptr);
    if (++self->ticks_ > 150) {
      // Six seconds without the window or without the steps ending it: end it anyway, so that
      // a failing test does not hang in the loop of what it drives.
      ADD_FAILURE() << "the scripted steps did not finish (" << self->next_ << " of "
                    << self->steps_.size() << " done)";
      self->next_ = self->steps_.size();
      if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
      EndMenu();
      return;
    }
    if (window == nullptr || !IsWindowVisible(window)) return;
    const Step step = self->steps_[self->next_++];
    step(window);
  }

  const wchar_t* windowClass_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int ticks_ = 0;
  ScriptedSteps* outer_;  // the steps of an outer loop, which go on after these
  UINT_PTR timer_ = 0;
};

inline void PostKey(HWND target, WPARAM key) { PostMessageW(target, WM_KEYDOWN, key, 1); }

// A pixel of a window's client area as it is on the screen, once its pending paint is done.
inline COLORREF PixelAt(HWND window, int x, int y) {
  UpdateWindow(window);
  HDC dc = GetDC(window);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

// Entries of this suite all begin with this, so that the prefix's own services are told apart.
constexpr char16_t kPrefix[] = u"Wisp Window ";

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    fixtures_ = SignedFixtures();
    ASSERT_FALSE(fixtures_.empty()) << "WISP_SIGNED_FIXTURES is not set";
    signed_ = std::make_unique<ScopedCopy>(fixtures_ + u"\\signed.exe", tree_.root() + u"\\signed tool.exe");
    plain_ = std::make_unique<ScopedCopy>(fixtures_ + u"\\unsigned.exe", tree_.root() + u"\\plain.exe");
    ASSERT_TRUE(signed_->copied() && plain_->copied());
  }

  void TearDown() override { Close(); }

  void AddRunValue(const Text& name, const Text& command) {
    values_.push_back(std::make_unique<ScopedRunValue>(std::wstring(Wide(kPrefix + name)), command));
    ASSERT_TRUE(values_.back()->stored());
  }
  Text SignedCommand() const { return u"\"" + signed_->path() + u"\" /tray"; }

  // Starts the window and waits until the worker's results are merged and shown.
  void Start(int showCommand = SW_SHOWNORMAL) {
    app_ = ui::StartApplication(GetModuleHandleW(nullptr), showCommand, {});
    ASSERT_NE(app_, nullptr);
    Settle();
  }
  void Settle() {
    ASSERT_TRUE(PumpUntil([&] { return app_->scan().IsSettled() && !app_->refreshPending(); },
                          kSettleMs))
        << "the worker's results were not all merged within " << kSettleMs << " ms";
    PumpFor(50);
  }

  void Close() {
    if (!app_) return;
    bool quit = false;
    if (IsWindow(app_->mainWindow())) {
      PostMessageW(app_->mainWindow(), WM_CLOSE, 0, 0);
      PumpUntil([&] { return quit; }, 5000, &quit);
    }
    app_.reset();
    PumpFor(20);
  }

  HWND window() const { return app_->mainWindow(); }
  HWND list() const { return app_->list().window(); }
  int RowCount() const { return static_cast<int>(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0)); }

  // A cell's text as the list view gets it: through its own LVN_GETDISPINFOW.
  Text CellText(int row, int column) const {
    wchar_t buffer[512] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = ARRAYSIZE(buffer);
    SendMessageW(list(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return reinterpret_cast<const char16_t*>(buffer);
  }

  // "name | publisher" of this suite's rows, in row order, without the prefix.
  std::vector<Text> OwnRows() const {
    std::vector<Text> rows;
    for (int row = 0; row < RowCount(); ++row) {
      const Text name = CellText(row, 0);
      if (name.rfind(kPrefix, 0) != 0) continue;
      rows.push_back(name.substr(std::char_traits<char16_t>::length(kPrefix)) + u" | " +
                     CellText(row, 1));
    }
    return rows;
  }

  // The names of this suite's rows, in row order, without the prefix.
  std::vector<Text> OwnRowNames() const {
    std::vector<Text> names;
    for (const Text& row : OwnRows()) names.push_back(row.substr(0, row.find(u" |")));
    return names;
  }

  // A click in the middle of a column's header item, as the mouse gives it.
  void ClickHeader(int column) {
    HWND header = app_->list().header();
    RECT item = {};
    SendMessageW(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(header, WM_LBUTTONUP, 0, at);
    PumpFor(20);
  }

  int RowNamed(const Text& name) const {
    for (int row = 0; row < RowCount(); ++row)
      if (CellText(row, 0) == kPrefix + name) return row;
    return -1;
  }

  std::vector<int> Rows(UINT flag) const {
    std::vector<int> rows;
    for (int row = static_cast<int>(SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), flag));
         row >= 0; row = static_cast<int>(SendMessageW(list(), LVM_GETNEXTITEM, row, flag)))
      rows.push_back(row);
    return rows;
  }

  void SetRowState(int row, UINT state, UINT mask) {
    LVITEMW item = {};
    item.state = state;
    item.stateMask = mask;
    SendMessageW(list(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
  }

  // Selects and focuses `row` alone.
  void SelectOnly(int row) {
    SetRowState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SetRowState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }

  // The rectangle of the band's button `index`, in the main window.
  const ui::Rect& Button(int index) const { return app_->layout().toolbar.buttons[index].rect; }

  // A press at one point of the main window and a release at another, as the mouse posts them.
  void Click(POINT down, POINT up) {
    PostMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
    PostMessageW(window(), WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
    PumpFor(30);
  }
  static POINT Centre(const ui::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  void Click(const ui::Rect& r) { Click(Centre(r), Centre(r)); }

  // A click on the switch of `row`, as the mouse posts it.
  void ClickSwitch(int row) {
    RECT cell = {LVIR_BOUNDS, ui::kSwitchColumn, 0, 0};
    ASSERT_TRUE(SendMessageW(list(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell)));
    RECT header = {};
    SendMessageW(app_->list().header(), HDM_GETITEMRECT, ui::kSwitchColumn, reinterpret_cast<LPARAM>(&header));
    const LPARAM onSwitch = MAKELPARAM((header.left + header.right) / 2, (cell.top + cell.bottom) / 2);
    PostMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, onSwitch);
    PostMessageW(list(), WM_LBUTTONUP, 0, onSwitch);
    PumpFor(50);
  }

  Text NameAt(int row) const {
    const Text name = CellText(row, 0);
    return name.rfind(kPrefix, 0) == 0 ? name.substr(std::char_traits<char16_t>::length(kPrefix)) : name;
  }

  ScopedWin32Platform platform_;
  ScratchTree tree_{u"C:\\wisp-window-test"};
  Text fixtures_;
  std::unique_ptr<ScopedCopy> signed_, plain_;
  std::vector<std::unique_ptr<ScopedRunValue>> values_;
  std::unique_ptr<Application> app_;
};

}  // namespace wisp::wine
