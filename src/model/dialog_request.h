// What a command asks of the user: the program's own modal dialog, filled by the change flows
// and shown by the window. Sizes and colours are the window's; this is only the question.
#pragma once

#include <cstdint>
#include <vector>

#include "util/text.h"

namespace wisp {

enum class ButtonStyle : int32_t { Normal = 0, Accent = 1, Danger = 2 };

struct DialogButton {
  int32_t id = 0;  // the dialog's result when chosen, and the button's control id
  Text label;
  ButtonStyle style = ButtonStyle::Normal;
};

enum class InputKind : int32_t { None = 0, WholeNumber = 1 };

struct DialogRequest {
  Text title;
  Text mainText;
  Text noteText;     // grey, with a bar to its left; left out when empty
  Text warningText;  // with an amber bar to its left; left out when empty
  InputKind inputKind = InputKind::None;
  Text inputLabel;
  Text inputText;  // the field's first text; after a validated close, what the user entered
  int32_t inputMin = 0;
  int32_t inputMax = 0;
  std::vector<DialogButton> buttons;  // left to right, right-aligned; none: one "OK" (Accent)
  int32_t defaultId = 1;  // chosen by Enter when no button has the focus
  int32_t cancelId = 2;   // the result of Escape and of the close box; never validated
};

}  // namespace wisp
