// What the entry list shows after each rebuild and interaction, in this process through real
// messages: which rows are in view, the focus bar, the list tooltip's text, the status line's
// notice beside long counts, and the columns after a divider drag.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/entry_list.h"
#include "ui/graphics.h"
#include "ui/toolbar_band.h"
#include "ui_model/entry_rows.h"
#include "ui_model/contrast.h"
#include "ui_model/status_line.h"
#include "ui_model/work_progress.h"
#include "platform/system_text.h"
#include "util/text.h"
#include "wine/window_fixture.h"

namespace wisp::wine {
namespace {

// The helpers ask and move the list view through its own messages, so positions are the control's,
// not the model's. A failed ASSERT in ScrollToEnd or ScrollTo leaves only that helper; the test
// that called it runs on.
class WindowViewTest : public WindowTest {
 protected:
  // `count` signed Run values "Row 000" ...
  void AddRows(int count) {
    // Leading zeros make the order by name the order by number up to "Row 999".
    for (int i = 0; i < count; ++i) {
      wchar_t name[16];
      wsprintfW(name, L"Row %03d", i);
      // wchar_t has 16 bits on Windows, so the cast reads the same UTF-16 units.
      AddRunValue(reinterpret_cast<const char16_t*>(name), SignedCommand());
    }
  }

  // Entries put straight into the window's list, as if a scan had found them: a list far
  // larger than the prefix can hold in reasonable time. `flagged` of them are unsigned.
  void InjectEntries(int count, int flagged) {
    // Names and ids are numbered from zero in each call, so a second call in the same test would
    // repeat both.
    for (int i = 0; i < count; ++i) {
      EntryPtr entry = CreateEntry(EntrySource::Services);
      wchar_t name[32];
      wsprintfW(name, L"Injected %05d", i);
      entry->name = reinterpret_cast<const char16_t*>(name);
      entry->valueName = entry->name;
      entry->location = u"injected";
      entry->id = 1000000u + static_cast<uint32_t>(i);
      entry->fileState = FileState::Present;
      // The unsigned entries are the first by name: with 10312 and 312, "Injected 00000" to
      // "Injected 00311" are flagged and "Injected 00312" to "Injected 10311" are signed.
      entry->trustStatus = i < flagged ? TrustStatus::NotSigned : TrustStatus::Signed;
      entry->publisher = u"Injected Publisher";
      entry->enabled = i % 2 == 0 ? 1 : 0;
      // These entries never pass through a scan, so the text the filter searches is filled in
      // here, in lower case like the filters the tests type.
      entry->searchText = ToLower(entry->name);
      app_->scan().AppendEntry(std::move(entry));
    }
    // One rebuild after the loop; a rebuild per entry would sort the growing list thousands of
    // times.
    app_->refreshListView(true);
  }

  int Top() const { return static_cast<int>(SendMessageW(list(), LVM_GETTOPINDEX, 0, 0)); }
  int PerPage() const { return static_cast<int>(SendMessageW(list(), LVM_GETCOUNTPERPAGE, 0, 0)); }
  void ScrollToEnd() {
    // FALSE asks for the last row to be wholly in view, not just partly.
    SendMessageW(list(), LVM_ENSUREVISIBLE, RowCount() - 1, FALSE);
    // A list that fits on one page stays at row 0, and the "back at the top" checks that follow a
    // scroll would then pass without proving anything.
    ASSERT_GT(Top(), 0);
  }
  void ScrollTo(int top) {
    // The left field is an input here: LVM_GETITEMRECT reads from it which rectangle of the row is
    // wanted, then overwrites it.
    RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(list(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds)));
    // LVM_SCROLL takes pixels in report view, so the distance in rows is multiplied by the height
    // of one. From row 0 to row 12 with rows of 28 pixels that is 336; a negative distance scrolls
    // up.
    SendMessageW(list(), LVM_SCROLL, 0, (top - Top()) * (bounds.bottom - bounds.top));
    // The control stops at its last page, so a top too near the end of the list is not reached and
    // fails here.
    ASSERT_EQ(Top(), top);
  }
  void SetFilter(const wchar_t* text) {
    SetWindowTextW(app_->band().filterBox(), text);  // EN_CHANGE rebuilds the rows
    PumpFor(20);
  }
  // The rectangle is in the list's client coordinates, as the mouse messages and PixelAt(list(),
  // ...) use them.
  RECT RowBounds(int row) const {
    RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
    return bounds;
  }
};

TEST_F(WindowViewTest, TheFirstRowsAreInViewAfterStartSortAndFilter) {
  AddRows(60);
  AddRunValue(u"Unsigned", plain_->path());  // flagged: sorts first once its check is back
  Start();
  // More than a page of rows, with ten to spare, so that ScrollToEnd really moves the top.
  ASSERT_GT(RowCount(), PerPage() + 10);
  EXPECT_EQ(Top(), 0) << "the first fill and the worker's merge open at the first row";

  ScrollToEnd();
  ClickHeader(ui::kNameColumn);
  ASSERT_EQ(app_->rows().sortColumn, ui::kSortByName);
  EXPECT_EQ(Top(), 0) << "a new order starts at its top";

  ScrollToEnd();
  SetFilter(L"row 0");  // "Row 000" to "Row 059"
  // "Unsigned" does not contain the filter text, so exactly the 60 numbered rows are left.
  ASSERT_EQ(RowCount(), 60);
  EXPECT_EQ(Top(), 0) << "a new filter shows its first matches";
  SetFilter(L"");

  // A refresh that finds the same rows in the same order keeps the scroll position.
  ScrollTo(12);
  // The 1 in the high word marks the command as coming from an accelerator, as F5 sends it.
  SendMessageW(window(), WM_COMMAND, MAKEWPARAM(ui::kCommandRefresh, 1), 0);
  Settle();
  EXPECT_EQ(Top(), 12);
  // The same again with a rebuild alone, without a new scan.
  app_->refreshListView(true);
  EXPECT_EQ(Top(), 12);
}

TEST_F(WindowViewTest, AFocusedRowInViewStaysWhereItWasOnScreenThroughANewOrder) {
  AddRows(60);
  Start();
  ScrollTo(20);
  // Row 25 with row 20 at the top is five rows down; that distance is what has to survive the new
  // order.
  const int focused = 25;
  const Text name = NameAt(focused);
  SelectOnly(focused);
  // The first click sorts by name ascending, the second reverses it.
  ClickHeader(ui::kNameColumn);
  ClickHeader(ui::kNameColumn);  // descending: the row moves far
  const std::vector<int> rows = Rows(LVNI_FOCUSED);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(NameAt(rows[0]), name);
  // Had the row kept its index, the distance check below would hold even if the list did nothing
  // to follow it.
  EXPECT_NE(rows[0], focused);
  // If the row lands at 34, say, the top has to be 29.
  EXPECT_EQ(rows[0] - Top(), focused - 20) << "five rows below the top, as before";

  // Out of view, the focused row does not pull the list: the new order starts at its top.
  ScrollTo(0);
  // With the top at row 0 and more rows than a page, the last row is below the visible part.
  SelectOnly(RowCount() - 1);
  ClickHeader(ui::kNameColumn);
  EXPECT_EQ(Top(), 0);
}

TEST_F(WindowViewTest, TenThousandRowsOpenAtTheTopAndKeepTheirPlaceThroughARefresh) {
  AddRows(3);
  Start();
  InjectEntries(10312, 312);
  // At least, not exactly: the three Run values are in the list besides the injected entries.
  ASSERT_GE(RowCount(), 10312);
  EXPECT_EQ(Top(), 0);

  ScrollTo(5000);
  app_->refreshListView(true);  // what timer 2 does after a signature result
  EXPECT_EQ(Top(), 5000) << "the same rows in the same order";

  ScrollToEnd();
  SetFilter(L"injected 001");  // "Injected 00100" to "Injected 00199"
  // Two digits are free after "001", which gives 10 x 10 names.
  ASSERT_EQ(RowCount(), 100);
  EXPECT_EQ(Top(), 0);
  // Entries 100 to 199 are all below 312 and so all flagged; within that one group the name
  // decides, and 00100 comes first.
  EXPECT_EQ(NameAt(0), u"Injected 00100");
}

// Each row's pixel at the left edge: the accent of the focus bar, or not.
std::vector<int> RowsWithFocusBar(HWND list, int rows) {
  std::vector<int> marked;
  // Paints what is still invalid, or the pixels read below would be those from before the last key
  // or click.
  UpdateWindow(list);
  HDC dc = GetDC(list);
  for (int row = 0; row < rows; ++row) {
    RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
    if (!SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds))) continue;
    // The bar covers the leftmost pixels, so x = 0 at half the row's height is enough. For a row
    // outside the visible part GetPixel gives CLR_INVALID, which is not the accent, and the row is
    // not counted.
    if (GetPixel(dc, 0, (bounds.top + bounds.bottom) / 2) == ui::palette::kAccent) marked.push_back(row);
  }
  ReleaseDC(list, dc);
  return marked;
}

TEST_F(WindowViewTest, OnlyTheFocusedRowCarriesTheFocusBarAfterAClickAndArrowKeys) {
  AddRows(8);
  Start();
  SetForegroundWindow(window());
  SetFocus(list());
  ASSERT_EQ(GetFocus(), list());
  const RECT second = RowBounds(1);
  const LPARAM onName = MAKELPARAM(second.left + 60, (second.top + second.bottom) / 2);
  // Both messages are posted, so that the button-up is already in the queue if the list starts a
  // loop of its own on the button-down to see whether a drag begins.
  PostMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, onName);
  PostMessageW(list(), WM_LBUTTONUP, 0, onName);
  PumpFor(30);
  // Comparing the whole vector also shows that no other row carries a bar, so one left behind on
  // the previous row fails the test.
  EXPECT_EQ(RowsWithFocusBar(list(), RowCount()), (std::vector<int>{1}));
  PostKey(list(), VK_DOWN);
  PumpFor(20);
  PostKey(list(), VK_DOWN);
  PumpFor(30);
  // Two steps down from row 1; the step up below then ends on row 2.
  ASSERT_EQ(Rows(LVNI_FOCUSED), (std::vector<int>{3}));
  EXPECT_EQ(RowsWithFocusBar(list(), RowCount()), (std::vector<int>{3}));
  PostKey(list(), VK_UP);
  PumpFor(30);
  EXPECT_EQ(RowsWithFocusBar(list(), RowCount()), (std::vector<int>{2}));
}

TEST_F(WindowViewTest, TheListTooltipForgetsItsCellAtEveryRebuild) {
  const Text longName = u"Long " + Text(40, u'W') + u" name that cannot fit in its column";
  AddRunValue(u"A " + longName, SignedCommand());
  AddRunValue(u"B short", SignedCommand());
  AddRunValue(u"C short", SignedCommand());
  Start();
  ClickHeader(ui::kNameColumn);  // by name: A, B, C among the prefix's own entries
  // A row of -1 aims four pixels above the list's bottom edge, which is empty as long as the rows
  // do not reach it. The move is sent, not posted, so the text is up to date when it is read.
  const auto hover = [&](int row) {
    LPARAM at;
    if (row >= 0) {
      const RECT bounds = RowBounds(row);
      at = MAKELPARAM(bounds.left + 60, (bounds.top + bounds.bottom) / 2);
    } else {
      RECT client;
      GetClientRect(list(), &client);
      at = MAKELPARAM(client.right / 2, client.bottom - 4);
    }
    SendMessageW(list(), WM_MOUSEMOVE, 0, at);
    return app_->list().tooltipText();
  };
  const int longRow = RowNamed(u"A " + longName);
  ASSERT_GE(longRow, 0);
  EXPECT_EQ(hover(longRow), Text(kPrefix) + u"A " + longName);
  // Another filter puts a short name on the same row, with no mouse move since.
  SetFilter(L"short");
  ASSERT_EQ(NameAt(0), u"B short");
  // Read without hovering first: the rebuild itself has to drop the old cell's text.
  EXPECT_NE(app_->list().tooltipText(), Text(kPrefix) + u"A " + longName);
  EXPECT_EQ(hover(0), u"");

  // Over the empty list the tooltip invites a drop; once rows are back under the pointer, the
  // cell under it is looked at again without waiting for a mouse move.
  const RECT first = RowBounds(0);
  // The point is worked out while row 0 exists; under the next filter there is no row to measure.
  POINT onFirst = {first.left + 60, (first.top + first.bottom) / 2};
  SetFilter(L"no entry has this in its name");
  ASSERT_EQ(RowCount(), 0);
  EXPECT_EQ(hover(-1), ui::kEmptyListText);
  ClientToScreen(list(), &onFirst);
  // The real pointer is moved because hover() only sends a message. A rebuild that looks for the
  // cell under the pointer needs the pointer's actual place, in screen coordinates.
  SetCursorPos(onFirst.x, onFirst.y);
  SetFilter(L"short");
  ASSERT_GT(RowCount(), 0);
  // Where the pointer really is (the display may have kept it elsewhere): over a row, that
  // row's cell is current and the drop invitation is gone; elsewhere no cell is current.
  POINT cursor = {};
  GetCursorPos(&cursor);
  if (WindowFromPoint(cursor) == list()) {
    LVHITTESTINFO hit = {};
    hit.pt = cursor;
    ScreenToClient(list(), &hit.pt);
    SendMessageW(list(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    // The hit test gives -1 where the pointer is over the list but below its rows; nothing is
    // checked then.
    if (hit.iItem >= 0) {
      EXPECT_EQ(app_->list().tooltipRow(), hit.iItem) << "the row now under the pointer";
      EXPECT_NE(app_->list().tooltipText(), ui::kEmptyListText);
    }
  } else {
    EXPECT_EQ(app_->list().tooltipRow(), -2);
    EXPECT_EQ(app_->list().tooltipText(), u"");
  }

  // Leaving the list forgets the cell and its text.
  SetFilter(L"");
  EXPECT_EQ(hover(RowNamed(u"A " + longName)), Text(kPrefix) + u"A " + longName);
  SendMessageW(list(), WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(app_->list().tooltipText(), u"");
}

TEST_F(WindowViewTest, TheNoticeStandsAfterTheCountsAndIsCutRatherThanCoverThem) {
  AddRows(3);
  Start();
  InjectEntries(10312, 312);
  SetFilter(L"injected");  // " | Shown: 10312" lengthens the counts
  // One unreadable source brings up the notice. The worker's own errors are passed back unchanged,
  // so only the first list is replaced.
  app_->scan().SetSourceErrors({u"HKLM Run: Access is denied"}, app_->scan().workerSourceErrors());
  InvalidateRect(window(), nullptr, FALSE);
  UpdateWindow(window());

  const ui::Rect bar = app_->layout().statusBar;
  // Texts and widths are worked out here with the functions of the status line model and the
  // window's font, to know where the painted parts should be.
  const ui::StatusTexts texts = ui::StatusLineTexts(
      ui::CountEntries(app_->scan().entries(), app_->ProblemFolderPrefixes()), RowCount(), true);
  int counts = 0, problems = 0, shown = 0, notice = 0;
  {
    HDC dc = GetDC(window());
    counts = ui::TextWidth(dc, texts.counts, ui::UiFont());
    problems = ui::TextWidth(dc, texts.problems, ui::UiFont());
    shown = ui::TextWidth(dc, texts.shown, ui::UiFont());
    notice = ui::TextWidth(dc, ui::kSourcesUnreadableNotice, ui::UiFont());
    ReleaseDC(window(), dc);
  }
  const ui::StatusLineGeometry g =
      ui::LayoutStatusLine(bar, bar.width(), counts, problems, shown, notice, 96);
  const int countsEnd = g.shownX + shown;
  // Without room for the notice its rectangle would be empty and the dot's position below would
  // mean nothing.
  ASSERT_FALSE(g.notice.empty());
  EXPECT_GT(g.noticeDotX - g.noticeDotRadius, countsEnd);
  EXPECT_EQ(PixelAt(window(), static_cast<int>(g.noticeDotX), static_cast<int>(g.noticeDotY)),
            ui::palette::kWarning);
  // Between the counts' end and the dot nothing is drawn: the band shows.
  for (int x = countsEnd + 2; x < static_cast<int>(g.noticeDotX - g.noticeDotRadius) - 1; ++x) {
    // The strip leaves out the pixels next to the text and the dot. With the counts ending at 400
    // and a dot of radius 4 centred on 420, x runs from 402 to 414.
    SCOPED_TRACE(x);
    EXPECT_EQ(PixelAt(window(), x, static_cast<int>(g.noticeDotY)), ui::palette::kBand);
  }
}

TEST_F(WindowViewTest, TheColumnsFillTheListAfterEveryDividerDrag) {
  AddRows(3);
  Start();
  HWND header = app_->list().header();
  const auto widths = [&] {
    ui::ColumnWidths w = {};
    for (int c = 0; c < ui::kListColumnCount; ++c)
      w[c] = static_cast<int>(SendMessageW(list(), LVM_GETCOLUMNWIDTH, c, 0));
    return w;
  };
  // Grabs the divider one pixel inside the column's right edge and moves in two steps, so the
  // header sees a drag in progress before the release: -99 goes by -49, then -99.
  const auto drag = [&](int column, int dx) {
    RECT item = {};
    SendMessageW(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&item));
    const int y = (item.top + item.bottom) / 2;
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(item.right - 1, y));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(item.right - 1 + dx / 2, y));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(item.right - 1 + dx, y));
    SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(item.right - 1 + dx, y));
    PumpFor(20);
  };
  RECT client;
  GetClientRect(list(), &client);
  const ui::ColumnWidths before = widths();
  // The sums below mean something only if the columns fill the client width exactly to begin with.
  ASSERT_EQ(before[0] + before[1] + before[2], client.right);

  drag(ui::kNameColumn, -99);
  ui::ColumnWidths after = widths();
  EXPECT_EQ(after[0], before[0] - 99) << "the name column keeps what the user dragged";
  EXPECT_EQ(after[0] + after[1] + after[2], client.right) << "the publisher takes the rest";

  drag(ui::kPublisherColumn, 40);
  after = widths();
  // The publisher already holds the 99 pixels the name gave up. Starting from 468 and 200, the
  // first drag gives 369 and 299, and this one makes the publisher 339.
  EXPECT_EQ(after[1], before[1] + 99 + 40);
  EXPECT_EQ(after[0] + after[1] + after[2], client.right);

  // A drag past the end stops where the name keeps its least width.
  drag(ui::kPublisherColumn, 2000);
  after = widths();
  // 2000 pixels is wider than the window, so the drag has to be limited; the sum shows that the
  // publisher gets no more than what is left.
  EXPECT_EQ(after[0], 120);
  EXPECT_EQ(after[0] + after[1] + after[2], client.right);
}

Text WindowTextOf(HWND window) {
  wchar_t buffer[2048] = {};
  // Longer text is cut to 2047 characters and a terminator.
  GetWindowTextW(window, buffer, ARRAYSIZE(buffer));
  return reinterpret_cast<const char16_t*>(buffer);
}

Text ClipboardText() {
  Text text;
  // An empty result can mean that the clipboard was held by another window, that it has no Unicode
  // text, or that the text is empty.
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const char16_t*>(GlobalLock(data))) {
      // The memory belongs to the clipboard: the text is copied while it is locked, and the handle
      // is not freed.
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

TEST_F(WindowViewTest, TheDetailsBandSaysWhatTheFocusedEntryRunsAndWhyItIsFlagged) {
  const Text gone = tree_.root() + u"\\gone.exe";
  AddRunValue(u"Gone", gone + u" --start");
  AddRunValue(u"Signed", SignedCommand());
  Start();
  const Application& s = *app_;
  HWND details = s.detailsBox();
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(IsWindowVisible(details));
  // Nothing is focused after the start, so the band shows its placeholder.
  EXPECT_EQ(WindowTextOf(details), ui::kNoEntryDetailsText);

  SetFocus(list());
  SelectOnly(RowNamed(u"Gone"));
  PumpFor(20);
  // The command keeps its argument, while the "Runs" line has only the file taken from it.
  EXPECT_EQ(WindowTextOf(details),
            u"Command: " + gone + u" --start\r\n"
            u"Location: HKCU Run: HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run, "
            u"value \"" + Text(kPrefix) + u"Gone\"\r\n"
            u"Runs: " + gone + u" \u2014 file not found\r\n"
            u"State: on; a problem: the file it runs does not exist");
  SelectOnly(RowNamed(u"Signed"));
  PumpFor(20);
  EXPECT_NE(WindowTextOf(details).find(u"Runs: " + signed_->path() + u" \u2014 signed by Wisp Test Signer"),
            Text::npos);

  // Between the list and the status line, as high as four lines of the font and its margins.
  const auto lineHeight = [&] {
    // Measured anew at each call, because the font is another one after the DPI change further
    // down. The old font goes back into the DC before its release.
    TEXTMETRICW metrics = {};
    HDC dc = GetDC(window());
    HGDIOBJ old = SelectObject(dc, ui::UiFont());
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window(), dc);
    return static_cast<int>(metrics.tmHeight);
  };
  const int band96 = ui::DetailsBandHeight(lineHeight(), 96);
  EXPECT_EQ(s.layout().details.height(), band96);
  EXPECT_EQ(s.layout().details.bottom, s.layout().bottomDivider.top);
  RECT listRect;
  GetWindowRect(list(), &listRect);
  // Two points are one rectangle: this turns the list's screen rectangle into the main window's
  // client coordinates, in which the layout is kept.
  MapWindowPoints(nullptr, window(), reinterpret_cast<POINT*>(&listRect), 2);
  EXPECT_EQ(listRect.bottom, s.layout().detailsDivider.top);
  EXPECT_EQ(PixelAt(window(), s.layout().details.left + 2, s.layout().details.top + 2), ui::palette::kBand);

  // The copy menu puts one line on the clipboard.
  {
    // "#32768" is the window class of popup menus. The steps are set up before the menu opens,
    // since an open menu runs its own message loop. Down marks the first item and Return chooses
    // it.
    ScriptedSteps steps(L"#32768", {[](HWND popup) {
      PostKey(popup, VK_DOWN);
      PostKey(popup, VK_RETURN);
    }});
    // Posted, because sending it would not return until the menu had closed. The position -1, -1
    // is what the keyboard's menu key gives.
    PostMessageW(window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(details), MAKELPARAM(-1, -1));
    PumpUntil([&] { return steps.done() == 1 && app_->counters().menusTracked > 0; }, 3000);
    PumpFor(50);
  }
  EXPECT_EQ(ClipboardText(), SignedCommand());

  // Ctrl+I hides the band, and the list reaches the status line; again shows it.
  HeldKey control(VK_CONTROL);
  PostKey(window(), 'I');
  PumpWithAccelerators(*app_, 50);
  EXPECT_FALSE(IsWindowVisible(details));
  EXPECT_TRUE(s.layout().details.empty());
  GetWindowRect(list(), &listRect);
  MapWindowPoints(nullptr, window(), reinterpret_cast<POINT*>(&listRect), 2);
  EXPECT_EQ(listRect.bottom, s.layout().bottomDivider.top);
  PostKey(window(), 'I');
  PumpWithAccelerators(*app_, 50);
  EXPECT_TRUE(IsWindowVisible(details));

  // At 144 DPI the band grows with the font.
  RECT outer;
  GetWindowRect(window(), &outer);
  // 144 / 96 is 3 / 2, so the suggested window is one and a half times as wide and high.
  RECT suggested = {outer.left, outer.top, outer.left + (outer.right - outer.left) * 3 / 2,
                    outer.top + (outer.bottom - outer.top) * 3 / 2};
  SendMessageW(window(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  PumpFor(20);
  EXPECT_EQ(s.layout().details.height(), ui::DetailsBandHeight(lineHeight(), 144));
  // Only a growth of more than a quarter is asked for, as font heights are rounded: a band of 80
  // has to exceed 100.
  EXPECT_GT(s.layout().details.height(), band96 * 5 / 4);
  SendMessageW(window(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&outer));
}

TEST_F(WindowViewTest, SelectedRowsCarryAFrameThatStandsOutWithOrWithoutTheFocus) {
  AddRows(4);
  Start();
  const int row = 1;
  SelectOnly(row);
  const RECT bounds = RowBounds(row);
  // The middle of the row at its very top edge meets the frame; three pixels further down is the
  // fill, still above the text.
  const int x = (bounds.left + bounds.right) / 2;
  SetFocus(list());
  EXPECT_EQ(PixelAt(list(), x, bounds.top), ui::palette::kFocusedSelectionFrame);
  EXPECT_EQ(PixelAt(list(), x, bounds.top + 3), ui::palette::kAccentDark);
  SetFocus(app_->band().filterBox());
  const COLORREF frame = PixelAt(list(), x, bounds.top);
  EXPECT_EQ(frame, ui::palette::kSelectionFrame) << "the list without the focus";
  // Row 2 is not selected, so its fill is the plain background the frame has to stand out from.
  EXPECT_GE(ui::ContrastRatio(frame, PixelAt(list(), x, RowBounds(row + 1).top + 3)), 3.0)
      << "against the row below";
  EXPECT_EQ(PixelAt(list(), x, RowBounds(row + 1).top + 3), ui::palette::kWindowBackground);
}

TEST_F(WindowViewTest, InHighContrastTheWindowPaintsWithTheSystemsColours) {
  AddRows(4);
  Start();
  ui::SystemColours system;
  // All eight values differ, some by very little, so that a pixel tells which system colour was
  // used: 0x000000 is the window, 0x020202 the button face.
  system.window = 0x000000;
  system.windowText = 0xFFFFFF;
  system.highlight = 0xFFEB1A;
  system.highlightText = 0x010101;
  system.grayText = 0x3FF23F;
  system.buttonFace = 0x020202;
  system.buttonText = 0xFEFEFE;
  system.hotLight = 0xFFFF00;
  // Whatever happens below, the next tests paint in the dark theme again.
  struct DarkAgain {
    ~DarkAgain() { ui::UseSystemColours(false, ui::SystemColours()); }
  } darkAgain;
  ui::UseSystemColours(true, system);
  // The list is given its colours separately. The redraw then paints the window and its children
  // at once, before any pixel is read.
  app_->list().ApplyColours();
  RedrawWindow(window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  SelectOnly(1);
  SetFocus(list());
  const Application& s = *app_;
  EXPECT_EQ(PixelAt(window(), s.layout().toolbarBand.right - 2, s.layout().toolbarBand.top + 2), system.buttonFace);
  EXPECT_EQ(PixelAt(window(), s.layout().statusBar.right - 2, s.layout().statusBar.top + 3), system.buttonFace);
  const RECT selected = RowBounds(1), plain = RowBounds(2);
  const int x = (selected.left + selected.right) / 2;
  EXPECT_EQ(PixelAt(list(), x, selected.top + 3), system.highlight) << "the selection";
  EXPECT_EQ(PixelAt(list(), x, plain.top + 3), system.window);
  // The toggle that is on sits on the highlight.
  const ui::Rect& programs = Button(ui::kFirstToggleButton);
  EXPECT_EQ(PixelAt(window(), programs.left + 4, (programs.top + programs.bottom) / 2), system.highlight);
  // Back to the dark theme when the system's setting says so.
  SendMessageW(window(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  // The window has read the system's real setting again, which replaces the colours put in by hand
  // above.
  EXPECT_FALSE(ui::HighContrastActive()) << "this prefix runs without high contrast";
  EXPECT_EQ(PixelAt(window(), s.layout().toolbarBand.right - 2, s.layout().toolbarBand.top + 2), ui::palette::kBand);
}

TEST_F(WindowViewTest, TheSystemsHighContrastSwitchReachesTheWindow) {
  AddRows(2);
  Start();
  HIGHCONTRASTW before = {};
  // SystemParametersInfoW needs the size filled in before the call, even when it only reads.
  before.cbSize = sizeof before;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof before, &before, 0));
  HIGHCONTRASTW on = {};
  on.cbSize = sizeof on;
  on.dwFlags = HCF_HIGHCONTRASTON;
  const BOOL set = SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof on, &on, SPIF_SENDCHANGE);
  ui::SystemColours colours;
  const bool reported = ui::ReadHighContrast(&colours);
  // A successful call is not enough: the setting must also read back as on. Otherwise the flag is
  // cleared and written back before the test is skipped.
  if (!set || !reported) {
    before.dwFlags &= ~static_cast<DWORD>(HCF_HIGHCONTRASTON);
    SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof before, &before, 0);
    GTEST_SKIP() << "Wine keeps no high-contrast setting (SPI_SETHIGHCONTRAST is not kept); the "
                    "painting in the system's colours is tested through UseSystemColours";
  }
  // Sent directly as well, so that the window has handled the change before the check, whenever
  // the broadcast arrives.
  SendMessageW(window(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  EXPECT_TRUE(ui::HighContrastActive());
  HIGHCONTRASTW off = on;
  off.dwFlags = 0;
  SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof off, &off, SPIF_SENDCHANGE);
  SendMessageW(window(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  EXPECT_FALSE(ui::HighContrastActive());
}

TEST_F(WindowViewTest, TheStatusLineCountsTheChecksStillOpenAndBigRebuildsShowTheWaitCursor) {
  AddRows(3);
  Start();
  EXPECT_EQ(ui::ProgressText(app_->workProgress()), u"") << "settled: nothing runs";
  // Two checks asked for and not answered yet.
  const size_t total = app_->scan().requestedSignatureChecks().size() + 2;
  // The checks requested during the start count as done. With three of them the total is 5 and the
  // text reads "Checking signatures: 3 of 5".
  const size_t done = total - 2;
  // Only the request is recorded; no check is started for these paths, so the count stays open
  // until they are removed below.
  app_->scan().AddRequestedSignatureCheck(u"c:\\wisp-pending\\one.exe");
  app_->scan().AddRequestedSignatureCheck(u"c:\\wisp-pending\\two.exe");
  const Text expected = FormatText(u"Checking signatures: %d of %d",
                                   {static_cast<int>(done), static_cast<int>(total)});
  EXPECT_EQ(ui::ProgressText(app_->workProgress()), expected);
  InvalidateRect(window(), nullptr, FALSE);
  UpdateWindow(window());
  // Where the message goes, right-aligned: its last pixels are not the band's.
  const ui::Rect& bar = app_->layout().statusBar;
  // Both loops stop at the first pixel that is not the band's colour.
  bool drawn = false;
  for (int x = bar.right - 60; x < bar.right - 8 && !drawn; ++x)
    for (int y = bar.top + 4; y < bar.bottom - 4 && !drawn; ++y)
      drawn = PixelAt(window(), x, y) != ui::palette::kBand;
  EXPECT_TRUE(drawn) << "the progress is painted at the right of the status line";
  app_->scan().RemoveRequestedSignatureCheck(u"c:\\wisp-pending\\one.exe");
  app_->scan().RemoveRequestedSignatureCheck(u"c:\\wisp-pending\\two.exe");

  // The counter only shows a difference, so each step is compared with the value from before.
  const uint32_t before = app_->counters().waitCursors;
  app_->refreshListView(true);
  EXPECT_EQ(app_->counters().waitCursors, before) << "a few rows: no wait cursor";
  InjectEntries(10312, 0);
  // InjectEntries ends with a rebuild of its own, now with more than ten thousand rows.
  EXPECT_GT(app_->counters().waitCursors, before);
}

}  // namespace
}  // namespace wisp::wine
