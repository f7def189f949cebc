// What the main window and its entry list tell assistive technology: the toolbar's buttons and
// toggles, the problem filter and the status text as simple elements of the window's client
// object beside its child windows, and the list's rows with their switches. Main thread only.
#pragma once

#include <windows.h>

#include "ui/main_window.h"

namespace wisp::ui {

// The trees and their roots of the main window and of the list; once, after both exist.
void createWindowAccessibility(Application& app);
// The index of the main window's child for the band part that has the focus; -1 for none.
int accessibleBandFocus(Application& app);
// Tells the focus of the toolbar or the problem filter, when the window has it.
void notifyBandFocus(Application& app);

}  // namespace wisp::ui
