// The window's figures under Wine, in the window's own process (the program is the window code
// and this entry point): the time from process start to the first painted list rows against the
// time to the first painted window, with 500 entries in the prefix; the deferred rebuild itself
// with 10,000 entries; and the status-dot cache after painting a screen of 25 rows. Prints
// "name: value unit" lines; exits non-zero only when a count is wrong or nothing could be
// measured. Arguments: seed (writes the 500 Run values), start, rebuild, unseed; seed-10000 and
// unseed-10000 for a start with 10,000 Run values.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "changes/change_host.h"
#include "offline/hive_registry.h"
#include "platform/services.h"
#include "platform/win32/win32_system.h"
#include "synthetic_entries.h"
#include "ui/entry_list.h"
#include "ui/graphics.h"
#include "ui/main_window.h"
#include "ui_model/entry_rows.h"
#include "ui_model/row_order.h"

namespace {

using wisp::ui::Application;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr int kStartEntries = 500;
constexpr int kRebuildEntries = 10000;
constexpr int kPaintedRows = 25;

void Figure(const char* name, double value, const char* unit) {
  std::printf("%s: %.6g %s\n", name, value, unit);
}

double TicksToMs(uint64_t ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The performance counter's value when this process was created.
uint64_t ProcessStartTick() {
  FILETIME created, exited, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  LARGE_INTEGER counter, frequency;
  GetSystemTimePreciseAsFileTime(&now);
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  const auto value = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const uint64_t sinceStart100ns = value(now) - value(created);
  return static_cast<uint64_t>(counter.QuadPart) -
         sinceStart100ns * static_cast<uint64_t>(frequency.QuadPart) / 10000000u;
}

void Pump(DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  MSG msg;
  while (GetTickCount64() < deadline) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

template <typename Done>
bool PumpUntil(Done done, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  while (GetTickCount64() < deadline) {
    Pump(5);
    if (done()) return true;
  }
  return done();
}

// The 500 Run values: names of several words, half of them pointing at one existing program.
void WriteRunValues(bool remove, int count = kStartEntries) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  for (int i = 0; i < count; ++i) {
    wchar_t name[64], command[MAX_PATH + 32];
    wsprintfW(name, L"Wisp Bench Entry %03d", i);
    if (remove) {
      RegDeleteValueW(key, name);
      continue;
    }
    if (i % 2 == 0) wsprintfW(command, L"\"%s\\notepad.exe\" /bench %d", system, i);
    else wsprintfW(command, L"C:\\wisp-bench-missing\\tool%d.exe", i);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                   static_cast<DWORD>((lstrlenW(command) + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

void Close(std::unique_ptr<Application>& app) {
  if (!app) return;
  PostMessageW(app->mainWindow(), WM_CLOSE, 0, 0);
  Pump(200);
  app.reset();
}

// Run in a process of its own after `seed`, so that the time from the process's start is the
// window's alone.
int StartFigures() {
  const uint64_t processStart = ProcessStartTick();
  std::unique_ptr<Application> app = wisp::ui::StartApplication(GetModuleHandleW(nullptr), SW_SHOWNORMAL, {});
  if (!app) {
    std::fprintf(stderr, "the window could not be created\n");
    return 1;
  }
  PumpUntil([&] { return app->counters().firstRowPaintTick != 0; }, 20000);
  const bool painted = app->counters().firstPaintTick != 0 && app->counters().firstRowPaintTick != 0;
  if (painted) {
    const double window = TicksToMs(app->counters().firstPaintTick - processStart);
    const double rows = TicksToMs(app->counters().firstRowPaintTick - processStart);
    Figure("window_start_to_first_paint", window, "ms");
    Figure("window_start_to_first_rows", rows, "ms");
    Figure("window_first_rows_to_first_paint_ratio", rows / window, "x");
    Figure("window_start_entries", static_cast<double>(app->scan().entries().size()), "entries");
  }
  Close(app);
  if (!painted) std::fprintf(stderr, "no row was painted within 20 s\n");
  return painted ? 0 : 1;
}

// The fixture must be what the figures claim: every entry a key of its own (a key that repeats
// makes the restore select every entry that shares it) and the selection the rows carry.
bool DistinctKeys(Application& app) {
  std::set<wisp::Text> keys;
  for (const wisp::EntryPtr& entry : app.scan().entries()) keys.insert(wisp::EntryKeyText(*entry));
  if (keys.size() == app.scan().entries().size()) return true;
  std::fprintf(stderr, "the fixture has %u distinct keys for %u entries\n",
               static_cast<unsigned>(keys.size()), static_cast<unsigned>(app.scan().entries().size()));
  return false;
}

bool SelectedCountIs(Application& app, int expected, const char* when) {
  const int selected =
      static_cast<int>(SendMessageW(app.list().window(), LVM_GETSELECTEDCOUNT, 0, 0));
  if (selected == expected) return true;
  std::fprintf(stderr, "%d rows selected %s, not %d\n", selected, when, expected);
  return false;
}

int g_toggles = 0;
void CountToggle(wisp::changes::ChangeHost&) { ++g_toggles; }

int RebuildFigures() {
  std::unique_ptr<Application> app = wisp::ui::StartApplication(GetModuleHandleW(nullptr), SW_SHOWNORMAL, {});
  if (!app) return 1;
  PumpUntil([&] { return app->scan().IsSettled(); }, 20000);
  for (wisp::EntryPtr& entry : wisp::bench::SyntheticEntries(kRebuildEntries)) {
    wisp::EntryKeyText(*entry);
    app->scan().AppendEntry(std::move(entry));
  }
  app->rows().hideMicrosoft = false;
  if (!DistinctKeys(*app)) return 1;
  app->refreshListView(true);
  // A selection to carry, as a user's would be: three rows and the focus.
  const auto selectThree = [&] {
    LVITEMW clear = {};
    clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(app->list().window(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&clear));
    for (int row : {3, 40, 700}) {
      LVITEMW item = {};
      item.state = item.stateMask = LVIS_SELECTED | (row == 40 ? LVIS_FOCUSED : 0);
      SendMessageW(app->list().window(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }
  };
  selectThree();
  if (!SelectedCountIs(*app, 3, "before the rebuilds")) return 1;
  std::vector<double> times;
  for (int i = 0; i < 15; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    app->refreshListView(true);  // what timer 2 does
    QueryPerformanceCounter(&end);
    times.push_back(TicksToMs(static_cast<uint64_t>(end.QuadPart - start.QuadPart)));
    if (!SelectedCountIs(*app, 3, "after a rebuild")) return 1;
    Pump(10);
  }
  std::sort(times.begin(), times.end());
  Figure("window_rebuild_10000_selected_rows", 3, "rows");
  Figure("window_rebuild_10000_median", times[times.size() / 2], "ms");
  Figure("window_rebuild_10000_max", times.back(), "ms");

  // A click on a row's switch with three rows selected: the click selects that row alone and
  // asks for the toggle (a counter here, so that the figure is the click's own work).
  app->changeEntryPoints.flows[wisp::ui::kCommandToggle - wisp::ui::kFirstCommand] = &CountToggle;
  std::vector<double> clicks;
  for (int i = 0; i < 15; ++i) {
    selectThree();
    const int row = 100 + i;
    RECT cell = {LVIR_BOUNDS, wisp::ui::kSwitchColumn, 0, 0};
    SendMessageW(app->list().window(), LVM_ENSUREVISIBLE, row, FALSE);
    if (!SendMessageW(app->list().window(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell))) {
      std::fprintf(stderr, "no switch cell for row %d\n", row);
      return 1;
    }
    RECT header = {};
    SendMessageW(app->list().header(), HDM_GETITEMRECT, wisp::ui::kSwitchColumn,
                 reinterpret_cast<LPARAM>(&header));
    const LPARAM at = MAKELPARAM((header.left + header.right) / 2, (cell.top + cell.bottom) / 2);
    const int togglesBefore = g_toggles;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    SendMessageW(app->list().window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(app->list().window(), WM_LBUTTONUP, 0, at);
    QueryPerformanceCounter(&end);
    clicks.push_back(TicksToMs(static_cast<uint64_t>(end.QuadPart - start.QuadPart)));
    if (g_toggles != togglesBefore + 1 || !SelectedCountIs(*app, 1, "after a switch click")) {
      std::fprintf(stderr, "the switch click did not select its row alone and toggle it\n");
      return 1;
    }
    Pump(10);
  }
  std::sort(clicks.begin(), clicks.end());
  Figure("window_switch_click_10000_median", clicks[clicks.size() / 2], "ms");
  Figure("window_switch_click_10000_max", clicks.back(), "ms");
  selectThree();
  // Its three steps, for reading where the time goes.
  const auto timed = [&](auto step) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    step();
    QueryPerformanceCounter(&end);
    return TicksToMs(static_cast<uint64_t>(end.QuadPart - start.QuadPart));
  };
  wisp::SelectionSnapshot snapshot;
  const double capture = timed([&] { snapshot = app->list().CaptureSelection(); });
  const double rows = timed([&] { app->list().RebuildShownRows(true); });
  const uint32_t requestsBefore = app->counters().textRequests;
  const uint32_t paintedBefore = app->counters().rowsPainted;
  const double restore = timed([&] { app->list().RestoreSelection(snapshot, false); });
  Figure("window_rebuild_10000_restore_text_requests",
         static_cast<double>(app->counters().textRequests - requestsBefore), "requests");
  Figure("window_rebuild_10000_restore_rows_painted",
         static_cast<double>(app->counters().rowsPainted - paintedBefore), "rows");
  Figure("window_rebuild_10000_capture", capture, "ms");
  Figure("window_rebuild_10000_rows", rows, "ms");
  Figure("window_rebuild_10000_restore", restore, "ms");

  // A screen of 25 rows painted through the list's custom draw: the dots come from the cache.
  RECT client;
  GetClientRect(app->list().window(), &client);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom + 2000);
  ReleaseDC(nullptr, screen);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  const size_t before = wisp::ui::DotCacheSize();
  std::set<wisp::ui::Colour> colours;
  // The screen where the flagged rows end and the others begin, so that it shows several kinds.
  const int shown = static_cast<int>(app->rows().shownRows.size());
  int boundary = 0;
  while (boundary < shown && wisp::ui::IsFlagged(*app->list().EntryAtRow(boundary))) ++boundary;
  const int first = std::max(0, std::min(boundary - kPaintedRows / 2, shown - kPaintedRows));
  for (int row = first; row < first + kPaintedRows; ++row) {
    if (wisp::StartupEntry* entry = app->list().EntryAtRow(row)) {
      const wisp::ui::Colour dot = wisp::ui::DotColour(wisp::ui::StatusKindOf(*entry));
      if (dot != wisp::ui::kNoColour) colours.insert(dot);
    }
    NMLVCUSTOMDRAW draw = {};
    draw.nmcd.hdr.hwndFrom = app->list().window();
    draw.nmcd.hdr.idFrom = wisp::ui::kListViewId;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.hdc = dc;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    SendMessageW(app->mainWindow(), WM_NOTIFY, wisp::ui::kListViewId, reinterpret_cast<LPARAM>(&draw));
  }
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  const size_t dots = wisp::ui::DotCacheSize();
  Figure("window_painted_rows", kPaintedRows, "rows");
  Figure("window_dot_colours_in_rows", static_cast<double>(colours.size()), "colours");
  Figure("window_dot_bitmaps", static_cast<double>(dots), "bitmaps");
  Figure("window_dot_bitmaps_made_while_painting", static_cast<double>(dots - before), "bitmaps");
  Close(app);
  // One bitmap per colour at this DPI: painting makes at most one for each colour it shows, and
  // there are never more than the four colours a dot can have.
  if (dots > 4 || dots - before > colours.size()) {
    std::fprintf(stderr, "%u dot bitmaps for %u colours\n", static_cast<unsigned>(dots),
                 static_cast<unsigned>(colours.size()));
    return 1;
  }
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  wisp::platform::Install(wisp::platform::Win32Services());
  wisp::offline::EnsureHiveRegistry();
  const std::wstring what = commandLine != nullptr ? commandLine : L"";
  int status = 0;
  if (what == L"seed") WriteRunValues(false);
  else if (what == L"unseed") WriteRunValues(true);
  else if (what == L"seed-10000") WriteRunValues(false, kRebuildEntries);
  else if (what == L"unseed-10000") WriteRunValues(true, kRebuildEntries);
  else if (what == L"start") status = StartFigures();
  else if (what == L"rebuild") status = RebuildFigures();
  else status = 2;
  std::fflush(stdout);
  ExitProcess(static_cast<UINT>(status));
}
