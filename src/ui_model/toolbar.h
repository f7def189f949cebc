// The toolbar band's table (five icon buttons, a gap, five text toggles, "More"), its
// tooltips, hit-testing and how each button looks in each state. The window paints and
// hit-tests these; it has no button windows.
#pragma once

#include <array>
#include <cstdint>

#include "ui_model/commands.h"
#include "ui_model/geometry.h"
#include "ui_model/palette.h"
#include "util/text.h"

namespace wisp::ui {

inline constexpr int kToolbarButtonCount = 12;
inline constexpr int kToolbarSeparator = 5;
inline constexpr int kFirstToggleButton = 6;
inline constexpr int kToggleButtonCount = 5;
inline constexpr int kDeleteButton = 1;
inline constexpr int kToggleButton = 2;
inline constexpr int kMoreButton = 11;

struct ToolbarButton {
  int32_t commandId = 0;    // 0 for the separator
  int32_t icon = -1;        // a VectorIcon; -1 for none
  const char16_t* label = nullptr;  // the toggles' text; null for icon buttons
  const char16_t* tooltip = nullptr;
  Rect rect;                // client pixels, filled by the layout; empty for the separator
};

inline constexpr std::array<ToolbarButton, kToolbarButtonCount> kToolbarTable = {{
    {kCommandAdd, 0, nullptr, u"Add program to startup (Ctrl+N)", {}},
    {kCommandDelete, 1, nullptr, u"Delete selected entries (Del)", {}},
    {kCommandToggle, 2, nullptr, u"Enable or disable selected entries (Space)", {}},
    {kCommandRefresh, 3, nullptr, u"Refresh (F5)", {}},
    {kCommandDelay, 4, nullptr, u"Delay startup of selected entry", {}},
    {0, -1, nullptr, nullptr, {}},
    {kCommandShowPrograms, -1, u"Programs", u"Show programs (Run keys and Startup folders)", {}},
    {kCommandShowTasks, -1, u"Tasks", u"Show scheduled tasks", {}},
    {kCommandShowServices, -1, u"Services", u"Show services", {}},
    {kCommandShowSystem, -1, u"System",
     u"Show the other places where Windows starts programs (policies, Winlogon, RunOnceEx, "
     u"Active Setup, debuggers, BootExecute)",
     {}},
    {kCommandHideMicrosoft, -1, u"Hide MS", u"Hide Microsoft entries", {}},
    {kCommandMore, 5, nullptr, u"More", {}},
}};
using ToolbarButtons = std::array<ToolbarButton, kToolbarButtonCount>;

inline constexpr char16_t kMicrosoftServiceDeleteTip[] =
    u"Microsoft services can be disabled but not deleted.";

// The tooltip tool of the status line; the buttons' tools are their table indices.
inline constexpr int kStatusLineTool = 100;

// The text of the toolbar tooltip for a button's tool id (its table index); the empty text for
// any other id. The delete and switch buttons say why they are greyed when a Microsoft service
// or an entry of a read-only place is selected.
Text ToolbarTooltipText(int toolId, const CommandContext& context);

// The first button but the separator whose rectangle holds the point; -1 for none.
int ToolbarButtonAt(const ToolbarButtons& buttons, int x, int y);

// How a button is painted. `available` is isCommandAvailable of its command; an unavailable
// button never looks hot or pressed. `on` is a toggle's flag; `shield` needsAdministrator.
struct ToolbarButtonLook {
  Colour background = kNoColour;  // a rounded rectangle of radius 6 under the button
  Colour foreground = palette::kText;  // the toggle's label, or the icon
  bool shield = false;
  Rect icon;        // icon buttons: the 18 x 18 icon, centred
  Rect shieldIcon;  // the 9 x 9 shield at the bottom-right corner
};
ToolbarButtonLook LookOfToolbarButton(const ToolbarButton& button, bool available, bool hot,
                                      bool pressed, bool on, bool shield, int dpi);

}  // namespace wisp::ui
