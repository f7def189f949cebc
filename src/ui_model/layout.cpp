#include "ui_model/layout.h"

#include <algorithm>

#include "ui_model/scaling.h"

namespace wisp::ui {

// Wide enough for the five toggles and the narrowest filter box beside them.
Size StartClientSize(int dpi) { return {Scale(720, dpi), Scale(600, dpi)}; }
Size MinimumClientSize(int dpi) { return {Scale(720, dpi), Scale(360, dpi)}; }

Rect PlaceMainWindow(const Rect& workArea, Size outer) {
  const int width = std::min(outer.width, workArea.width());
  const int height = std::min(outer.height, workArea.height());
  const int left = workArea.left + (workArea.width() - width) / 2;
  const int top = workArea.top + (workArea.height() - height) / 2;
  return {left, top, left + width, top + height};
}

ToolbarLayout LayoutToolbar(int width, int dpi,
                            const std::array<int, kToggleButtonCount>& toggleLabelWidths,
                            int fontHeight) {
  ToolbarLayout layout;
  const int top = Scale(8, dpi);
  const int bottom = Scale(36, dpi);
  int x = Scale(8, dpi);
  for (int i = 0; i < kMoreButton; ++i) {
    if (i == kToolbarSeparator) {
      x += Scale(10, dpi);
    } else if (i >= kFirstToggleButton) {
      const int buttonWidth = Scale(22, dpi) + toggleLabelWidths[i - kFirstToggleButton];
      layout.buttons[i].rect = {x, top, x + buttonWidth, bottom};
      x += buttonWidth + Scale(6, dpi);
    } else {
      layout.buttons[i].rect = {x, top, x + Scale(28, dpi), bottom};
      x += Scale(28, dpi);
    }
  }
  const int moreRight = width - Scale(8, dpi);
  layout.buttons[kMoreButton].rect = {moreRight - Scale(28, dpi), top, moreRight, bottom};

  const int frameRight = layout.buttons[kMoreButton].rect.left - Scale(8, dpi);
  // At most 240 wide, and never narrower than 120 even when that overlaps the toggles.
  const int frameWidth =
      std::max(std::min(frameRight - x - Scale(8, dpi), Scale(240, dpi)), Scale(120, dpi));
  layout.filterFrame = {frameRight - frameWidth, top, frameRight, bottom};

  const int boxHeight = fontHeight + Scale(2, dpi);
  const int boxLeft = layout.filterFrame.left + Scale(30, dpi);
  const int boxTop = (layout.filterFrame.top + layout.filterFrame.bottom - boxHeight) / 2;
  layout.filterBox = {boxLeft, boxTop, boxLeft + frameWidth - Scale(38, dpi), boxTop + boxHeight};
  return layout;
}

MainLayout LayoutMainWindow(int width, int height, int dpi, bool offline,
                            const std::array<int, kToggleButtonCount>& toggleLabelWidths,
                            int fontHeight, int detailsHeight) {
  MainLayout layout;
  const int bandHeight = Scale(44, dpi);
  const int statusHeight = Scale(26, dpi);
  layout.toolbarBand = {0, 0, width, bandHeight};
  int listTop = bandHeight;
  if (offline) {
    layout.offlineBanner = {0, bandHeight, width, bandHeight + Scale(26, dpi)};
    listTop = layout.offlineBanner.bottom;
  }
  layout.statusBar = {0, height - statusHeight, width, height};
  int listHeight = height - statusHeight - listTop - 2;
  // The band and the divider line above it, unless they would leave the list less than three
  // rows and its header.
  const int band = detailsHeight > 0 ? detailsHeight + 1 : 0;
  if (band > 0 && listHeight - band >= Scale(30 + 3 * 28, dpi)) {
    listHeight -= band;
    layout.details = {0, listTop + 2 + listHeight, width, listTop + 1 + listHeight + band};
    layout.detailsDivider = {0, listTop + 1 + listHeight, width, listTop + 2 + listHeight};
  }
  layout.list = {0, listTop + 1, width, listTop + 1 + listHeight};
  layout.topDivider = {0, listTop, width, listTop + 1};
  layout.bottomDivider = {0, layout.statusBar.top - 1, width, layout.statusBar.top};
  layout.toolbar = LayoutToolbar(width, dpi, toggleLabelWidths, fontHeight);
  return layout;
}

}  // namespace wisp::ui
