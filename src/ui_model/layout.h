// Where the main window goes on the monitor and where its parts go in its client area. Every
// size is written at 96 DPI and scaled; text widths are measured by the caller.
#pragma once

#include <array>

#include "ui_model/geometry.h"
#include "ui_model/toolbar.h"

namespace wisp::ui {

// The client area the window asks for at start, and the smallest one it can be given.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};
Size StartClientSize(int dpi);
Size MinimumClientSize(int dpi);

// The outer rectangle of the window: `outer` (the frame around the start client size) capped
// at the work area and centred in it.
Rect PlaceMainWindow(const Rect& workArea, Size outer);

struct ToolbarLayout {
  ToolbarButtons buttons = kToolbarTable;  // with their rectangles; the separator's is empty
  Rect filterFrame;
  Rect filterBox;  // the edit box inside the frame, right of the search icon
};

// The band's buttons and the filter for client width `width`; `toggleLabelWidths` are the
// widths of "Programs", "Tasks", "Services", "System" and "Hide MS" in the interface font, whose text
// height is `fontHeight`.
ToolbarLayout LayoutToolbar(int width, int dpi,
                            const std::array<int, kToggleButtonCount>& toggleLabelWidths,
                            int fontHeight);

struct MainLayout {
  Rect toolbarBand;
  Rect offlineBanner;  // empty unless an offline analysis is active
  Rect statusBar;
  Rect list;           // the list view's window
  Rect details;        // the details band under the list; empty while it is hidden
  Rect detailsDivider; // a 1-pixel line between the list and the band
  Rect topDivider;     // a 1-pixel line above the list
  Rect bottomDivider;  // a 1-pixel line just above the status bar
  ToolbarLayout toolbar;
};

// `detailsHeight` is the details band's height (0 while it is hidden); it takes from the list,
// which keeps at least 3 rows' height (28 scaled each) before the band gives way.
MainLayout LayoutMainWindow(int width, int height, int dpi, bool offline,
                            const std::array<int, kToggleButtonCount>& toggleLabelWidths,
                            int fontHeight, int detailsHeight = 0);

}  // namespace wisp::ui
