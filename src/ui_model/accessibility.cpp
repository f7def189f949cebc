#include "ui_model/accessibility.h"

#include "ui_model/publisher_text.h"

namespace wisp::ui {

namespace {

// "Refresh (F5)" gives "Refresh" and "F5"; a text without a closing parenthesis stays whole.
void SplitKey(TextView tooltip, Text* name, Text* key) {
  const size_t open = tooltip.rfind(u" (");
  if (tooltip.empty() || tooltip.back() != u')' || open == TextView::npos) {
    *name = Text(tooltip);
    return;
  }
  *name = Text(tooltip.substr(0, open));
  *key = Text(tooltip.substr(open + 2, tooltip.size() - open - 3));
}

}  // namespace

AccessibleItem ToolbarButtonAccessible(const ToolbarButton& button, bool available, bool on,
                                       bool focused) {
  AccessibleItem item;
  item.location = button.rect;
  item.state = msaa::kStateFocusable;
  if (!available) item.state |= msaa::kStateUnavailable;
  if (focused) item.state |= msaa::kStateFocused;
  const TextView tooltip = button.tooltip != nullptr ? TextView(button.tooltip) : TextView();
  if (button.label != nullptr) {
    item.name = button.label;
    item.role = msaa::kRoleCheckButton;
    item.description = Text(tooltip);
    if (on) item.state |= msaa::kStateChecked | msaa::kStatePressed;
    item.defaultAction = on ? u"Uncheck" : u"Check";
    return item;
  }
  SplitKey(tooltip, &item.name, &item.shortcut);
  if (button.commandId == kCommandMore) {
    item.role = msaa::kRoleButtonMenu;
    item.state |= msaa::kStateHasPopup;
    item.defaultAction = u"Open";
  } else {
    item.role = msaa::kRolePushButton;
    item.defaultAction = u"Press";
  }
  return item;
}

AccessibleItem ProblemFilterAccessible(const Text& problemsText, bool filtering, bool focused,
                                       const Rect& area) {
  AccessibleItem item;
  item.name = problemsText;
  item.role = msaa::kRoleCheckButton;
  item.state = msaa::kStateFocusable | (filtering ? msaa::kStateChecked | msaa::kStatePressed : 0) |
               (focused ? msaa::kStateFocused : 0);
  item.description = filtering ? u"Shows only the problems; press to show all entries"
                               : u"Press to show only the problems";
  item.defaultAction = filtering ? u"Uncheck" : u"Check";
  item.location = area;
  return item;
}

AccessibleItem StatusTextAccessible(const Text& counts, const Text& shown, const Text& besides,
                                    const Rect& bar) {
  AccessibleItem item;
  item.role = msaa::kRoleStaticText;
  item.state = msaa::kStateReadOnly;
  // The counts end in " | " before the problem count, which is an item of its own.
  Text name = counts;
  while (!name.empty() && (name.back() == u' ' || name.back() == u'|')) name.pop_back();
  if (!shown.empty()) name += shown;
  if (!besides.empty()) name += u"; " + besides;
  item.name = name;
  item.location = bar;
  return item;
}

AccessibleItem EntryRowAccessible(const StartupEntry& entry, bool selected, bool focused,
                                  const Rect& location) {
  AccessibleItem item;
  item.name = entry.name;
  item.role = msaa::kRoleListItem;
  item.value = entry.enabled ? u"On" : u"Off";
  item.description = publisherText(entry);
  item.state = msaa::kStateSelectable | msaa::kStateFocusable |
               (entry.enabled ? msaa::kStateChecked : 0) | (selected ? msaa::kStateSelected : 0) |
               (focused ? msaa::kStateFocused : 0);
  item.defaultAction = entry.enabled ? u"Switch off" : u"Switch on";
  item.location = location;
  return item;
}

}  // namespace wisp::ui
