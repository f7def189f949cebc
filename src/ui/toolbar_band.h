// The bands around the list, painted into the main window: the toolbar's buttons with their
// hover, press and click, the filter frame and its box's keys, the offline banner, and the
// status line with its counts, clickable problem count, message and notice. Main thread only.
#pragma once

#include <windows.h>

#include "ui/main_window.h"

namespace wisp::ui {

// Into the main window's paint buffer.
void paintBands(Application& app, HDC dc);

// The main window's mouse messages over the bands (client coordinates).
void onBandMouseMove(Application& app, int x, int y);
void onBandButtonDown(Application& app, int x, int y);
void onBandButtonUp(Application& app, int x, int y);
void onBandMouseLeave(Application& app);
// The cursor at a client point: the hand over any button (also an unavailable one) and over
// the problem count, else the arrow.
void setBandCursor(Application& app, int x, int y);

// The toolbar tooltip's text for a tool; it lives in the state until the next request.
const Text& toolbarTooltipTextFor(Application& app, UINT toolId);

// The filter box's keys: Escape clears it; Tab, Enter and Down go to the list.
void subclassFilterBox(Application& app);
// EN_CHANGE of the filter box: the rows narrow at each keystroke.
void onFilterChanged(Application& app);
// Command 105: the focus to the filter box, its text selected.
void focusFilterBox(Application& app);

// The keyboard: which part has the focus now, the focus to a part, and Tab (forward) or
// Shift+Tab from the part that has it.
FocusPart currentFocusPart(Application& app);
void moveFocusTo(Application& app, FocusPart part);
void tabFrom(Application& app, bool forward);
// The main window's keys while it stands for the toolbar or the problem filter: the arrows,
// Home and End between the buttons, Space and Enter to press, Tab, Escape to the list. True
// when the key was used.
bool onBandKey(Application& app, WPARAM key);
// The flag of a toolbar toggle's command; null for any other command.
bool* toggleFlag(Application& app, int command);
// The problem filter on or off, as a click on the problem count does.
void toggleProblemFilter(Application& app);

}  // namespace wisp::ui
