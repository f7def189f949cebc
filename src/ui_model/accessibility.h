// What assistive technology is told of the parts the program paints itself: each part's name,
// role and state as Microsoft Active Accessibility numbers them, decided without a window.
#pragma once

#include <cstdint>

#include "model/entry.h"
#include "ui_model/geometry.h"
#include "ui_model/toolbar.h"
#include "util/text.h"

namespace wisp::ui {

// The documented role and state numbers of Active Accessibility (oleacc.h).
namespace msaa {
inline constexpr uint32_t kRoleWindow = 0x09;
inline constexpr uint32_t kRoleClient = 0x0A;
inline constexpr uint32_t kRoleDialog = 0x12;
inline constexpr uint32_t kRoleToolbar = 0x16;
inline constexpr uint32_t kRoleStatusBar = 0x17;
inline constexpr uint32_t kRoleList = 0x21;
inline constexpr uint32_t kRoleListItem = 0x22;
inline constexpr uint32_t kRoleStaticText = 0x29;
inline constexpr uint32_t kRolePushButton = 0x2B;
inline constexpr uint32_t kRoleCheckButton = 0x2C;
inline constexpr uint32_t kRoleButtonMenu = 0x39;

inline constexpr uint32_t kStateUnavailable = 0x1;
inline constexpr uint32_t kStateSelected = 0x2;
inline constexpr uint32_t kStateFocused = 0x4;
inline constexpr uint32_t kStatePressed = 0x8;
inline constexpr uint32_t kStateChecked = 0x10;
inline constexpr uint32_t kStateReadOnly = 0x40;
inline constexpr uint32_t kStateFocusable = 0x100000;
inline constexpr uint32_t kStateSelectable = 0x200000;
inline constexpr uint32_t kStateMultiSelectable = 0x1000000;
inline constexpr uint32_t kStateHasPopup = 0x40000000;
}  // namespace msaa

// One accessible part: simple elements of a window's client object.
struct AccessibleItem {
  Text name;
  uint32_t role = msaa::kRoleStaticText;
  uint32_t state = 0;
  Text value;
  Text description;
  Text shortcut;       // the keys that run it, as the program's texts write them
  Text defaultAction;  // what "do default action" does; empty: nothing
  Rect location;       // client pixels of its window
};

// A toolbar button: an icon button's name is its tooltip without the key in parentheses, which
// becomes its shortcut; a toggle is a check button named by its label, pressed and checked while
// on, described by its tooltip; "More" is a menu button. Unavailable buttons say so.
AccessibleItem ToolbarButtonAccessible(const ToolbarButton& button, bool available, bool on,
                                       bool focused);

// The status line's problem count: a check button, checked while it filters the list.
AccessibleItem ProblemFilterAccessible(const Text& problemsText, bool filtering, bool focused,
                                       const Rect& area);
// The rest of the status line: its counts, then the message or the notice shown beside them.
AccessibleItem StatusTextAccessible(const Text& counts, const Text& shown, const Text& besides,
                                    const Rect& bar);

// A row of the entry list: a list item named by the entry, its switch as the value ("On" or
// "Off") and as the checked state, the publisher text as its description.
inline constexpr char16_t kListAccessibleName[] = u"Startup entries";
AccessibleItem EntryRowAccessible(const StartupEntry& entry, bool selected, bool focused,
                                  const Rect& location);

}  // namespace wisp::ui
