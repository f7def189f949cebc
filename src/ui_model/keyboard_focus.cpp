#include "ui_model/keyboard_focus.h"

#include <array>

namespace wisp::ui {

FocusPart NextFocusPart(FocusPart from, bool forward, bool detailsShown) {
  constexpr std::array<FocusPart, 5> kOrder = {FocusPart::Toolbar, FocusPart::Filter,
                                               FocusPart::List, FocusPart::Details,
                                               FocusPart::Problems};
  int index = 0;
  for (int i = 0; i < static_cast<int>(kOrder.size()); ++i)
    if (kOrder[static_cast<size_t>(i)] == from) index = i;
  const int count = static_cast<int>(kOrder.size());
  for (int step = 1; step <= count; ++step) {
    const int next = ((index + (forward ? step : -step)) % count + count) % count;
    const FocusPart part = kOrder[static_cast<size_t>(next)];
    if (part != FocusPart::Details || detailsShown) return part;
  }
  return from;
}

int NextToolbarFocus(const ToolbarButtons& buttons, int current, int step) {
  const int count = static_cast<int>(buttons.size());
  if (current < 0 || current >= count || buttons[static_cast<size_t>(current)].commandId == 0)
    return step < 0 ? LastToolbarFocus(buttons) : FirstToolbarFocus(buttons);
  for (int i = 1; i <= count; ++i) {
    const int next = ((current + (step < 0 ? -i : i)) % count + count) % count;
    if (buttons[static_cast<size_t>(next)].commandId != 0) return next;
  }
  return current;
}

int FirstToolbarFocus(const ToolbarButtons& buttons) {
  for (int i = 0; i < static_cast<int>(buttons.size()); ++i)
    if (buttons[static_cast<size_t>(i)].commandId != 0) return i;
  return -1;
}

int LastToolbarFocus(const ToolbarButtons& buttons) {
  for (int i = static_cast<int>(buttons.size()) - 1; i >= 0; --i)
    if (buttons[static_cast<size_t>(i)].commandId != 0) return i;
  return -1;
}

}  // namespace wisp::ui
