// What the main window and its entry list tell assistive technology: the toolbar's buttons and
// toggles, the problem filter and the status text as simple elements of the window's client
// object beside its child windows, and the list's rows with their switches. Main thread only.
#pragma once

#include <windows.h>

#include <memory>

#include "ui/accessible_object.h"
#include "ui/entry_list.h"
#include "ui/toolbar_band.h"
#include "ui/window_services.h"

namespace wisp::ui {

// The parts the trees read.
struct WindowParts {
  WindowServices& window;
  EntryList& list;
  ToolbarBand& band;
};

// The trees of the main window and of the list, and their roots; the roots go first, so that
// objects still held elsewhere are disconnected before the trees go.
struct WindowAccessibility {
  std::unique_ptr<AccessibleTree> windowTree, listTree;
  std::unique_ptr<AccessibleRoot> windowAccessible, listAccessible;
};

// Once, after the main window and the list exist.
void CreateWindowAccessibility(WindowAccessibility& accessibility, const WindowParts& parts);
// The index of the main window's child for the band part that has the focus; -1 for none.
int AccessibleBandFocus(const WindowParts& parts);
// Tells the focus of the toolbar or the problem filter, when the window has it.
void NotifyBandFocus(const WindowParts& parts);

}  // namespace wisp::ui
