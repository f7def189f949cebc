// The main window in this process, through its real window procedure and real messages,
// against Run values, a Startup file and a service put into the test prefix.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/trust.h"
#include "ui/entry_list.h"
#include "ui/graphics.h"
#include "ui/main_window.h"
#include "ui_model/entry_rows.h"
#include "wine/prefix_entries.h"
#include "wine/window_fixture.h"
#include "wine/wine_support.h"
#include "worker/worker.h"

namespace wisp::wine {
namespace {

TEST_F(WindowTest, ShowsRunValuesStartupFileAndServiceInRowOrderWithPublishers) {
  AddRunValue(u"Signed", SignedCommand());
  AddRunValue(u"Plain", plain_->path());
  AddRunValue(u"Gone", tree_.root() + u"\\gone.exe --start");
  const Text startupFolder = KnownFolderPath(FOLDERID_Startup);
  ASSERT_FALSE(startupFolder.empty());
  CreateDirectoryW(Wide(startupFolder), nullptr);
  ScopedCopy startupFile(fixtures_ + u"\\signed.exe", startupFolder + u"\\" + kPrefix + u"Startup.exe");
  ASSERT_TRUE(startupFile.copied());
  ScopedService service(L"WispWindowService", L"Wisp Window Service", SERVICE_WIN32_OWN_PROCESS,
                        SERVICE_AUTO_START, std::wstring(Wide(plain_->path())) + L" -service");
  ASSERT_EQ(service.error(), static_cast<DWORD>(ERROR_SUCCESS));

  Start();
  // Flagged first (a missing and two unsigned files), by source then name; then the rest.
  EXPECT_EQ(OwnRows(), (std::vector<Text>{u"Gone | File not found", u"Plain | Not signed",
                                          u"Service | Not signed", u"Signed | Wisp Test Signer",
                                          u"Startup.exe | Wisp Test Signer"}));
  EXPECT_EQ(CellText(RowNamed(u"Signed"), 2), u"");
  EXPECT_TRUE(IsWindowVisible(app_->mainWindow()));
}

TEST_F(WindowTest, SelectionAndTopRowKeptAcrossARefreshWhileRowsMove) {
  for (int i = 0; i < 40; ++i) {
    wchar_t name[16];
    wsprintfW(name, L"Row %02d", i);
    AddRunValue(reinterpret_cast<const char16_t*>(name), SignedCommand());
  }
  Start();
  const int row20 = RowNamed(u"Row 20"), row25 = RowNamed(u"Row 25"), row15 = RowNamed(u"Row 15");
  ASSERT_GE(row20, 0);
  SetRowState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  SetRowState(row20, LVIS_SELECTED, LVIS_SELECTED);
  SetRowState(row25, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
  ASSERT_TRUE(SendMessageW(list(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds)));
  const int top = static_cast<int>(SendMessageW(list(), LVM_GETTOPINDEX, 0, 0));
  SendMessageW(list(), LVM_SCROLL, 0, (row15 - top) * (bounds.bottom - bounds.top));
  ASSERT_EQ(SendMessageW(list(), LVM_GETTOPINDEX, 0, 0), row15);

  // Three new values sort before all of them: every row moves down by three.
  AddRunValue(u"Added 1", SignedCommand());
  AddRunValue(u"Added 2", SignedCommand());
  AddRunValue(u"Added 3", SignedCommand());
  SendMessageW(app_->mainWindow(), WM_COMMAND, MAKEWPARAM(ui::kCommandRefresh, 1), 0);
  Settle();

  ASSERT_EQ(RowNamed(u"Row 20"), row20 + 3);
  std::vector<Text> selected;
  for (int row : Rows(LVNI_SELECTED)) selected.push_back(NameAt(row));
  EXPECT_EQ(selected, (std::vector<Text>{u"Row 20", u"Row 25"}));
  const std::vector<int> focused = Rows(LVNI_FOCUSED);
  ASSERT_EQ(focused.size(), 1u);
  EXPECT_EQ(NameAt(focused[0]), u"Row 25");
  EXPECT_EQ(NameAt(static_cast<int>(SendMessageW(list(), LVM_GETTOPINDEX, 0, 0))), u"Row 15");
}

// The restore asks only the rows whose state changes: whatever was selected before, exactly the
// snapshot's rows are selected after it, and the focus is on its focused row alone.
TEST_F(WindowTest, SelectionRestoreKeepsExactlyTheRowsItShouldAt0_1_64And65Selected) {
  Start();
  for (int i = 0; i < 300; ++i) {
    EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
    entry->id = 1000000u + static_cast<uint32_t>(i);
    entry->name = kPrefix + Ascii("Many " + std::to_string(1000 + i));
    entry->location = u"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    entry->valueName = entry->name;
    entry->fileState = FileState::Present;
    entry->trustStatus = TrustStatus::Signed;
    entry->publisher = u"Wisp Test Signer";
    app_->scan().AppendEntry(std::move(entry));
  }
  app_->refreshListView(true);
  std::vector<int> own;  // the rows of these entries, in row order
  for (int row = 0; row < RowCount(); ++row)
    if (NameAt(row).rfind(u"Many ", 0) == 0) own.push_back(row);
  ASSERT_EQ(own.size(), 300u);
  const auto keyOf = [&](int row) { return EntryKeyText(*app_->list().EntryAtRow(row)); };

  for (int count : {0, 1, 64, 65}) {
    SCOPED_TRACE(testing::Message() << count << " selected");
    // Selected before: every third row, the focus on the last of them (or on a row of its own).
    SetRowState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int i = 0; i < count; ++i) SetRowState(own[3 * i], LVIS_SELECTED, LVIS_SELECTED);
    SetRowState(count > 0 ? own[3 * (count - 1)] : own[5], LVIS_FOCUSED, LVIS_FOCUSED);
    // The snapshot: as many rows, every second one, the focus on the first.
    SelectionSnapshot snapshot;
    std::vector<int> expected;
    for (int i = 0; i < count; ++i) {
      expected.push_back(own[2 * i]);
      snapshot.selectedKeys.push_back(keyOf(own[2 * i]));
    }
    if (count > 0) snapshot.focusedKey = snapshot.selectedKeys.front();
    app_->list().RestoreSelection(snapshot, false);
    EXPECT_EQ(Rows(LVNI_SELECTED), expected);
    EXPECT_EQ(SendMessageW(list(), LVM_GETSELECTEDCOUNT, 0, 0), count);
    EXPECT_EQ(Rows(LVNI_FOCUSED), count > 0 ? std::vector<int>{own[0]} : std::vector<int>{});
  }
}

TEST_F(WindowTest, HeaderClickReversesTheNameOrderAndTheSwitchColumnDoesNothing) {
  AddRunValue(u"Bravo", SignedCommand());
  AddRunValue(u"Alpha", SignedCommand());
  AddRunValue(u"Charlie", SignedCommand());
  Start();
  ClickHeader(0);
  ASSERT_EQ(app_->rows().sortColumn, ui::kSortByName) << "no LVN_COLUMNCLICK from a header click";
  EXPECT_EQ(OwnRowNames(), (std::vector<Text>{u"Alpha", u"Bravo", u"Charlie"}));
  ClickHeader(0);
  EXPECT_EQ(app_->rows().sortDirection, -1);
  EXPECT_EQ(OwnRowNames(), (std::vector<Text>{u"Charlie", u"Bravo", u"Alpha"}));
  ClickHeader(2);
  EXPECT_EQ(app_->rows().sortColumn, ui::kSortByName);
  EXPECT_EQ(app_->rows().sortDirection, -1);
  EXPECT_EQ(OwnRowNames(), (std::vector<Text>{u"Charlie", u"Bravo", u"Alpha"}));
}

// A click on a column re-sorts by what the last sort read of the entries, but the entries as
// they are now: one switched off in place since then (a problem place no longer in force) and
// one that turned unsigned are sorted by their new state.
TEST_F(WindowTest, HeaderClickSortsEntriesThatChangedInPlaceByWhatTheyAreNow) {
  AddRunValue(u"Bravo", SignedCommand());
  AddRunValue(u"Alpha", SignedCommand());
  AddRunValue(u"Charlie", SignedCommand());
  Start();
  ClickHeader(0);
  ASSERT_EQ(app_->rows().sortColumn, ui::kSortByName) << "no LVN_COLUMNCLICK from a header click";
  ASSERT_EQ(OwnRowNames(), (std::vector<Text>{u"Alpha", u"Bravo", u"Charlie"}));
  ASSERT_FALSE(app_->refreshPending());
  for (const EntryPtr& entry : app_->scan().entries()) {
    if (entry->name == kPrefix + Text(u"Charlie")) entry->trustStatus = TrustStatus::NotSigned;
  }
  ClickHeader(0);
  EXPECT_EQ(app_->rows().sortDirection, -1);
  EXPECT_EQ(OwnRowNames(), (std::vector<Text>{u"Charlie", u"Bravo", u"Alpha"}));
  ClickHeader(0);
  EXPECT_EQ(app_->rows().sortDirection, 1);
  EXPECT_EQ(OwnRowNames(), (std::vector<Text>{u"Charlie", u"Alpha", u"Bravo"}))
      << "the unsigned entry is flagged: first in both directions";
}

TEST_F(WindowTest, TypeAheadSelectsTheNextMatchingNameAndWraps) {
  // Names outside this suite's prefix, so that the typed letters pick them alone.
  std::vector<std::unique_ptr<ScopedRunValue>> values;
  for (const wchar_t* name : {L"Quill alpha", L"Quill beta", L"Rook"}) {
    values.push_back(std::make_unique<ScopedRunValue>(name, SignedCommand()));
    ASSERT_TRUE(values.back()->stored());
  }
  Start();
  const auto rowOf = [&](const Text& name) {
    for (int row = 0; row < RowCount(); ++row)
      if (CellText(row, 0) == name) return row;
    return -1;
  };
  const int beta = rowOf(u"Quill beta"), rook = rowOf(u"Rook");
  ASSERT_GE(beta, 0);
  // "Rook" has to come after both "Quill" rows, otherwise a search that starts there would reach
  // them without wrapping.
  ASSERT_GT(rook, beta);
  SetFocus(list());
  SetRowState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  SetRowState(rook, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // The list's own search asks the window (LVN_ODFINDITEMW) from the focused row (Wine) or the
  // one after it (Windows); "Rook" does not match, so both wrap to the first "Quill".
  SendMessageW(list(), WM_CHAR, L'q', 1);  // a repeat count of 1, as a key press gives
  PumpFor(20);
  const std::vector<int> focused = Rows(LVNI_FOCUSED);
  ASSERT_EQ(focused.size(), 1u);
  EXPECT_EQ(CellText(focused[0], 0), u"Quill alpha");  // past the end, from the top again

  // A start index of -1 searches from the first row, and LVFI_PARTIAL accepts a name that merely
  // begins with the text. The lower-case "ro" and "quill b" also show that case is ignored, and -1
  // is the answer when nothing matches.
  LVFINDINFOW find = {};
  find.flags = LVFI_STRING | LVFI_PARTIAL;
  find.psz = L"ro";
  EXPECT_EQ(SendMessageW(list(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)),
            rowOf(u"Rook"));
  find.psz = L"quill b";
  EXPECT_EQ(SendMessageW(list(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)),
            beta);
  find.psz = L"zz-no-such-name";
  EXPECT_EQ(SendMessageW(list(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), -1);
}

TEST_F(WindowTest, FiveSignatureResultsWithinTheDelayGiveOneRebuild) {
  AddRunValue(u"Signed", SignedCommand());
  Start();
  const uint32_t before = app_->counters().rebuilds;
  for (int i = 0; i < 5; ++i) {
    auto* result = new SignatureResult;
    result->path = tree_.root() + u"\\burst" + Text(1, static_cast<char16_t>(u'0' + i)) + u".exe";
    result->trustStatus = TrustStatus::NotSigned;
    ASSERT_TRUE(PostMessageW(app_->mainWindow(), kSignatureResultMessage, 0,
                             reinterpret_cast<LPARAM>(result)));
  }
  PumpUntil([&] { return app_->refreshPending(); }, 1000);
  EXPECT_EQ(app_->counters().rebuilds, before) << "the results are applied, the rows wait";
  PumpFor(3 * ui::kRebuildDelayMs + 100);
  EXPECT_EQ(app_->counters().rebuilds, before + 1);
  EXPECT_FALSE(app_->refreshPending());
}

// Reads one pixel of a row painted by the window's own custom draw into a memory bitmap.
class RowPicture {
 public:
  // The bitmap is made compatible with the screen and not with the new memory DC, which starts
  // with a monochrome 1 x 1 bitmap and would give a monochrome one. The object it replaces is kept
  // for the destructor.
  RowPicture(HWND list, int width, int height) : list_(list) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~RowPicture() {
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a DC.
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  // Builds the notification that a list view sends to its parent before it draws an item, but with
  // the memory DC as the target. The main window's handler then paints the row into the bitmap,
  // and nothing depends on the list being repainted on screen. The handler's answer is kept for
  // result().
  void Paint(HWND mainWindow, int row) {
    NMLVCUSTOMDRAW draw = {};
    draw.nmcd.hdr.hwndFrom = list_;
    draw.nmcd.hdr.idFrom = ui::kListViewId;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.hdc = dc_;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    result_ = SendMessageW(mainWindow, WM_NOTIFY, ui::kListViewId, reinterpret_cast<LPARAM>(&draw));
  }
  // Coordinates are cut to whole pixels, so 12.7 reads pixel 12. A point outside the bitmap gives
  // CLR_INVALID, which equals none of the colours compared here.
  COLORREF At(float x, float y) const { return GetPixel(dc_, static_cast<int>(x), static_cast<int>(y)); }
  LRESULT result() const { return result_; }

 private:
  HWND list_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  LRESULT result_ = 0;
};

TEST_F(WindowTest, PaintedRowHasTheDotOfItsStatusAndTheKnobOnTheSideOfItsState) {
  AddRunValue(u"Signed", SignedCommand());
  AddRunValue(u"Plain", plain_->path());
  AddRunValue(u"Gone", tree_.root() + u"\\gone.exe");
  Start();
  // Switched off here directly: the command that does it comes with the change commands.
  for (const EntryPtr& entry : app_->scan().entries())
    if (entry->name == kPrefix + Text(u"Plain")) entry->enabled = 0;

  RECT client;
  GetClientRect(list(), &client);
  std::array<ui::ColumnEdges, ui::kListColumnCount> edges = {};
  for (int i = 0; i < ui::kListColumnCount; ++i) {
    RECT item = {};
    SendMessageW(app_->list().header(), HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&item));
    edges[i] = {item.left, item.right};
  }
  const size_t dotsBefore = ui::DotCacheSize();
  const struct {
    const char16_t* name;
    bool enabled;
    ui::Colour dot;
  } cases[] = {
      {u"Signed", true, ui::palette::kAccent},
      {u"Plain", false, ui::palette::kMuted},
      {u"Gone", true, ui::palette::kDanger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << Wide(Text(c.name)));
    const int row = RowNamed(c.name);
    ASSERT_GE(row, 0);
    RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(list(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds)));
    RowPicture picture(list(), client.right, client.bottom);
    picture.Paint(app_->mainWindow(), row);
    EXPECT_EQ(picture.result(), CDRF_SKIPDEFAULT);
    const ui::RowGeometry g = ui::ComputeRowGeometry(ui::FromRECT(bounds), client.left, client.right,
                                                     edges, c.enabled, ui::CurrentDpi());
    EXPECT_EQ(picture.At(g.dotX, g.dotY), c.dot);
    const ui::Colour knob = c.enabled ? ui::palette::kAccent : ui::palette::kMuted;
    const ui::Colour track = c.enabled ? ui::palette::kAccentDarkHot : ui::palette::kField;
    EXPECT_EQ(picture.At(g.toggle.knobCentre.x, g.toggle.knobCentre.y), knob);
    // Where the knob would be in the other state there is only the track.
    const float otherX = c.enabled ? g.toggle.track.left + g.toggle.radius
                                   : g.toggle.track.right - g.toggle.radius;
    EXPECT_EQ(picture.At(otherX, g.toggle.knobCentre.y), track);
  }
  // One dot bitmap per colour at this DPI, however many rows are painted.
  EXPECT_LE(ui::DotCacheSize(), dotsBefore + 3);
  const size_t dotsAfter = ui::DotCacheSize();
  RowPicture again(list(), client.right, client.bottom);
  again.Paint(app_->mainWindow(), RowNamed(u"Signed"));
  EXPECT_EQ(ui::DotCacheSize(), dotsAfter);
}

TEST_F(WindowTest, DpiChangeKeepsColumnProportionsAndRefitsTheNameColumn) {
  AddRunValue(u"Signed", SignedCommand());
  Start();
  ASSERT_EQ(ui::CurrentDpi(), 96) << "the tests run on a 96-DPI screen";
  RECT first = {LVIR_BOUNDS, 0, 0, 0};
  ASSERT_TRUE(SendMessageW(list(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)));
  const int rowHeightBefore = first.bottom - first.top;
  if (IsWine()) EXPECT_LE(rowHeightBefore - 28, 1);
  else EXPECT_EQ(rowHeightBefore, 28);
  int before[ui::kListColumnCount];
  for (int i = 0; i < ui::kListColumnCount; ++i)
    before[i] = static_cast<int>(SendMessageW(list(), LVM_GETCOLUMNWIDTH, i, 0));
  RECT window;
  GetWindowRect(app_->mainWindow(), &window);
  RECT suggested = {window.left, window.top, window.left + (window.right - window.left) * 3 / 2,
                    window.top + (window.bottom - window.top) * 3 / 2};
  SendMessageW(app_->mainWindow(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  PumpFor(20);

  EXPECT_EQ(ui::CurrentDpi(), 144);
  LOGFONTW font = {};
  GetObjectW(ui::UiFont(), sizeof font, &font);
  EXPECT_EQ(font.lfHeight, -18);
  const int publisher = static_cast<int>(SendMessageW(list(), LVM_GETCOLUMNWIDTH, 1, 0));
  const int toggle = static_cast<int>(SendMessageW(list(), LVM_GETCOLUMNWIDTH, 2, 0));
  EXPECT_EQ(publisher, ui::ColumnWidthAtDpi(before[1], 96, 144));
  EXPECT_EQ(toggle, ui::ColumnWidthAtDpi(before[2], 96, 144));
  RECT client;
  GetClientRect(list(), &client);
  EXPECT_EQ(SendMessageW(list(), LVM_GETCOLUMNWIDTH, 0, 0),
            ui::FittedNameColumnWidth(client.right, publisher, toggle, 144));
  // Every row is 28 high at the new scale. Wine's list view adds one pixel to the height of the
  // image list that sets it, at every DPI.
  RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
  ASSERT_TRUE(SendMessageW(list(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds)));
  const int padding = IsWine() ? rowHeightBefore - 28 : 0;
  EXPECT_EQ(bounds.bottom - bounds.top, 42 + padding);
}

TEST_F(WindowTest, OnlyCutCellTextsAndTheEmptyAreaHaveTooltips) {
  const Text longName = u"Long " + Text(40, u'W') + u" name that cannot fit in its column";
  AddRunValue(longName, SignedCommand());
  AddRunValue(u"Short", SignedCommand());
  Start();
  const auto hover = [&](int row, int column) {
    RECT cell = {LVIR_BOUNDS, column, 0, 0};
    if (row >= 0) {
      SendMessageW(list(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
      RECT item = {};
      SendMessageW(app_->list().header(), HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&item));
      cell.left = item.left;
      cell.right = item.right;
    } else {
      RECT client;
      GetClientRect(list(), &client);
      cell = {client.left, client.bottom - 4, client.right, client.bottom - 4};
    }
    SendMessageW(list(), WM_MOUSEMOVE, 0, MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
    return app_->list().tooltipText();
  };
  const int longRow = RowNamed(longName), shortRow = RowNamed(u"Short");
  ASSERT_GE(longRow, 0);
  ASSERT_GE(shortRow, 0);
  EXPECT_EQ(hover(longRow, ui::kNameColumn), kPrefix + longName);
  EXPECT_EQ(hover(shortRow, ui::kNameColumn), u"");
  EXPECT_EQ(hover(shortRow, ui::kPublisherColumn), u"");
  EXPECT_EQ(hover(shortRow, ui::kSwitchColumn), u"");
  ASSERT_LT(RowCount() * 28, 400) << "the test needs room below the rows";
  EXPECT_EQ(hover(-1, 0), ui::kEmptyListText);
  // The same cell again keeps its text without asking anew; leaving the list forgets the cell.
  EXPECT_EQ(hover(longRow, ui::kNameColumn), kPrefix + longName);
  SendMessageW(list(), WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(app_->list().tooltipRow(), -2);
  EXPECT_EQ(app_->list().hotRow(), -1);
}

TEST_F(WindowTest, StartsAtTheDesignedSizeWithTheListBetweenTheBands) {
  AddRunValue(u"Signed", SignedCommand());
  Start();
  ASSERT_EQ(ui::CurrentDpi(), 96) << "the tests run on a 96-DPI screen";
  RECT client;
  GetClientRect(app_->mainWindow(), &client);
  EXPECT_EQ(client.right, 720);
  EXPECT_EQ(client.bottom, 600);
  RECT list;
  GetWindowRect(app_->list().window(), &list);
  MapWindowPoints(nullptr, app_->mainWindow(), reinterpret_cast<POINT*>(&list), 2);
  // The list down to the details band, which ends above the status line.
  EXPECT_EQ(ui::FromRECT(list), (ui::Rect{0, 45, 720, app_->layout().detailsDivider.top}));
  EXPECT_EQ(app_->layout().details.bottom, 573);
  // The name column takes what the other two leave.
  RECT listClient;
  GetClientRect(app_->list().window(), &listClient);
  EXPECT_EQ(SendMessageW(this->list(), LVM_GETCOLUMNWIDTH, 0, 0),
            ui::FittedNameColumnWidth(listClient.right, 200, 52, 96));
  // The smallest size is that of a 720 x 360 client.
  MINMAXINFO info = {};
  SendMessageW(app_->mainWindow(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  RECT frame = {0, 0, 720, 360};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, 96);
  EXPECT_EQ(info.ptMinTrackSize.x, frame.right - frame.left);
  EXPECT_EQ(info.ptMinTrackSize.y, frame.bottom - frame.top);
}

TEST_F(WindowTest, KeysOfTheListAndTheAcceleratorsFromTheFilterBox) {
  AddRunValue(u"Signed", SignedCommand());
  Start();
  SetFocus(list());
  {
    // Shift+Tab goes up to the filter box (Tab goes on down to the details band).
    HeldKey shift(VK_SHIFT);
    SendMessageW(list(), WM_KEYDOWN, VK_TAB, 1);
  }
  EXPECT_EQ(GetFocus(), app_->band().filterBox());
  // F5 in the filter box refreshes: every message meets the accelerators first.
  const int32_t generation = app_->scan().scanGeneration();
  MSG key = {app_->band().filterBox(), WM_KEYDOWN, VK_F5, 1, 0, {}};
  EXPECT_NE(TranslateAcceleratorW(app_->mainWindow(), app_->accelerators(), &key), 0);
  EXPECT_EQ(app_->scan().scanGeneration(), generation + 1);
  EXPECT_EQ(app_->transientMessage(), u"Refreshed");
  Settle();
  // Typing in the filter box narrows the rows without sorting them.
  const uint32_t shownBefore = static_cast<uint32_t>(RowCount());
  SetWindowTextW(app_->band().filterBox(), L"wisp window sig");
  EXPECT_EQ(OwnRows(), (std::vector<Text>{u"Signed | Wisp Test Signer"}));
  EXPECT_LT(static_cast<uint32_t>(RowCount()), shownBefore);
  SetWindowTextW(app_->band().filterBox(), L"no entry has this text");
  EXPECT_EQ(RowCount(), 0);
  SetWindowTextW(app_->band().filterBox(), L"");
  EXPECT_EQ(static_cast<uint32_t>(RowCount()), shownBefore);
}

struct ShowCase {
  const char* label;
  int showCommand;
  bool minimised;
};

class WindowShowTest : public WindowTest, public testing::WithParamInterface<ShowCase> {};

TEST_P(WindowShowTest, HiddenOrInactiveStartsAreShownNormally) {
  Start(GetParam().showCommand);
  EXPECT_TRUE(IsWindowVisible(app_->mainWindow()));
  EXPECT_EQ(IsIconic(app_->mainWindow()) != 0, GetParam().minimised);
}

const ShowCase kShowCases[] = {
    {"Hide", SW_HIDE, false},
    {"MinimisedWithoutActivation", SW_SHOWMINNOACTIVE, false},
    {"Minimised", SW_SHOWMINIMIZED, true},
    {"Normal", SW_SHOWNORMAL, false},
};

INSTANTIATE_TEST_SUITE_P(Starts, WindowShowTest, testing::ValuesIn(kShowCases),
                         [](const testing::TestParamInfo<ShowCase>& info) {
                           // The label becomes the end of the test's name, so it has to be unique
                           // and made of letters, digits or underscores only.
                           return std::string(info.param.label);
                         });

// The system's verification, except that one file's check does not answer until released.
class HangingTrust final : public platform::Trust {
 public:
  // The event is reset by hand: once released it stays signalled, and a later check of the same
  // path passes without waiting. The inner object is only referenced and has to outlive this one.
  explicit HangingTrust(platform::Trust& inner) : inner_(inner), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~HangingTrust() override { CloseHandle(release_); }
  // The path is a plain string that the worker thread reads without a lock, so it has to be set
  // before this object is installed and the worker started.
  void HangOn(const Text& path) { hangingPath_ = path; }
  void Release() { SetEvent(release_); }
  bool entered() const { return entered_; }
  // The worker thread that hangs here, for the test to wait until it has ended once released:
  // a thread left running would verify on into the next test's platform.
  HANDLE hungThread() const { return hungThread_; }

  // The file is opened and then verified; whichever of the two comes first for the path hangs.
  platform::TrustVerification VerifyFileSignature(const std::u16string& path,
                                                  platform::HashFile file) override {
    HangFor(path);
    return inner_.VerifyFileSignature(path, file);
  }
  platform::TrustVerification VerifyCatalogMember(const platform::CatalogMember& member) override {
    return inner_.VerifyCatalogMember(member);
  }
  uint32_t AcquireSha256Context(platform::CatalogAdmin* admin) override { return inner_.AcquireSha256Context(admin); }
  uint32_t AcquireDefaultContext(platform::CatalogAdmin* admin) override { return inner_.AcquireDefaultContext(admin); }
  void ReleaseContext(platform::CatalogAdmin admin) override { inner_.ReleaseContext(admin); }
  uint32_t OpenFileForHashing(const std::u16string& path, platform::HashFile* file) override {
    HangFor(path);
    return inner_.OpenFileForHashing(path, file);
  }
  uint32_t RewindFile(platform::HashFile file) override { return inner_.RewindFile(file); }
  void CloseFile(platform::HashFile file) override { inner_.CloseFile(file); }
  uint32_t GetFileType(platform::HashFile file, platform::FileType* type) override {
    return inner_.GetFileType(file, type);
  }
  uint32_t CalcHashFromFileHandle2(platform::CatalogAdmin admin, platform::HashFile file, uint8_t* buffer,
                                   uint32_t* bytes) override {
    return inner_.CalcHashFromFileHandle2(admin, file, buffer, bytes);
  }
  uint32_t CalcHashFromFileHandle(platform::HashFile file, uint8_t* buffer, uint32_t* bytes) override {
    return inner_.CalcHashFromFileHandle(file, buffer, bytes);
  }
  uint32_t EnumCatalogFromHash(platform::CatalogAdmin admin, const uint8_t* hash, uint32_t bytes,
                               platform::CatalogInfo* catalog) override {
    return inner_.EnumCatalogFromHash(admin, hash, bytes, catalog);
  }
  uint32_t CatalogInfoFromContext(platform::CatalogInfo catalog, std::u16string* file) override {
    return inner_.CatalogInfoFromContext(catalog, file);
  }
  void ReleaseCatalogContext(platform::CatalogAdmin admin, platform::CatalogInfo catalog) override {
    inner_.ReleaseCatalogContext(admin, catalog);
  }

 private:
  void HangFor(const std::u16string& path) {
    if (path != hangingPath_) return;
    HANDLE self = nullptr;
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it. The duplicate is
    // a real handle that the test thread can wait on, which is all that SYNCHRONIZE allows, and
    // has to close.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE,
                    FALSE, 0);
    // The handle is stored before the flag is set, so a thread that sees entered() as true also
    // finds the handle.
    hungThread_ = self;
    entered_ = true;
    // The limit of a minute lets the worker go on even if the test fails before it calls Release.
    WaitForSingleObject(release_, 60000);
  }

  platform::Trust& inner_;
  HANDLE release_;
  Text hangingPath_;
  std::atomic<bool> entered_{false};
  std::atomic<HANDLE> hungThread_{nullptr};
};

TEST_F(WindowTest, ClosingWhileAVerificationHangsWaitsAtMost500Ms) {
  // Lives past the worker thread, which is still inside it when the window goes.
  static HangingTrust* trust = new HangingTrust(*platform::Current().trust);
  trust->HangOn(plain_->path());
  platform::Services services = platform::Current();
  services.trust = trust;
  platform::Install(services);
  AddRunValue(u"Slow", plain_->path());

  app_ = ui::StartApplication(GetModuleHandleW(nullptr), SW_SHOWNORMAL, {});
  ASSERT_NE(app_, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return trust->entered(); }, kSettleMs)) << "the verification never started";

  const ULONGLONG start = GetTickCount64();
  SendMessageW(app_->mainWindow(), WM_CLOSE, 0, 0);
  const ULONGLONG waited = GetTickCount64() - start;
  EXPECT_FALSE(IsWindow(app_->mainWindow()));
  EXPECT_FALSE(app_->workerStopped()) << "the worker cannot have ended inside the hanging check";
  EXPECT_GE(waited, ui::kWorkerStopWaitMs - 20);
  EXPECT_LT(waited, ui::kWorkerStopWaitMs + 1000);
  bool quit = false;
  EXPECT_TRUE(PumpUntil([&] { return quit; }, 2000, &quit));
  trust->Release();
  HANDLE worker = trust->hungThread();
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0) << "the released worker did not end";
  CloseHandle(worker);
  app_.reset();
}

TEST(ThemeWineTest, DarkModeSwitchAndTitleBarOnWine) {
  if (!ui::HasPerWindowDarkSwitch()) {
    GTEST_SKIP() << "Wine's uxtheme has no unnamed exports 133, 135 and 136 (its numbers there "
                    "belong to named functions); the dark switch of each control is skipped, and "
                    "DwmSetWindowAttribute accepts the frame colours without drawing them";
  }
}

}  // namespace
}  // namespace wisp::wine
