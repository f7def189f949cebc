// Where the keyboard focus goes in the main window: the parts Tab walks through in the order
// they stand on screen, and the arrow keys' walk over the toolbar's buttons.
#pragma once

#include "ui_model/toolbar.h"

namespace wisp::ui {

// The parts, top to bottom: the toolbar's buttons (one stop; the arrow keys move between
// them), the filter box, the list, the details band, the status line's problem filter.
enum class FocusPart { Toolbar, Filter, List, Details, Problems };

// The part after `from` (Tab) or before it (Shift+Tab), wrapping; the details band is left out
// while it is hidden.
FocusPart NextFocusPart(FocusPart from, bool forward, bool detailsShown);

// The button `step` places from `current` (+1 right, -1 left), over every button that is not
// a separator (command id 0), wrapping at the ends; a `current` that is no button starts from
// the first one (or from the last one going left).
int NextToolbarFocus(const ToolbarButtons& buttons, int current, int step);
// The first and the last button that is not a separator (Home and End).
int FirstToolbarFocus(const ToolbarButtons& buttons);
int LastToolbarFocus(const ToolbarButtons& buttons);

}  // namespace wisp::ui
