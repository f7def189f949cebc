// The program's modal dialog without a window: where its texts, number field and buttons go,
// their colours, and the number field's validation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "model/dialog_request.h"
#include "ui_model/geometry.h"
#include "ui_model/layout.h"
#include "ui_model/palette.h"
#include "util/text.h"

namespace wisp::ui {

namespace dialog_colours {
inline constexpr Colour kBackground = 0x151515;   // RGB(21,21,21)
inline constexpr Colour kText = 0xF2F2F2;         // RGB(242,242,242)
inline constexpr Colour kNote = 0x8C8C8C;         // RGB(140,140,140)
inline constexpr Colour kNoteBar = 0x3A3A3A;      // RGB(58,58,58)
inline constexpr Colour kField = 0x1C1C1C;        // RGB(28,28,28)
inline constexpr Colour kFieldBorder = 0x272727;  // RGB(39,39,39)
inline constexpr Colour kFocus = 0x3AFFD4;        // RGB(212,255,58)
inline constexpr Colour kError = 0x8A93E8;        // RGB(232,147,138)
inline constexpr Colour kWarningBar = 0x3AC9F0;   // RGB(240,201,58)
}  // namespace dialog_colours

// The request's buttons, or one "OK" (id 1, Accent) when it has none.
std::vector<DialogButton> DialogButtonsOf(const DialogRequest& request);

// Every rectangle of the client area, in pixels at `dpi`. `textHeight(text, width)` is the
// height of `text` word-wrapped at `width` pixels, `textWidth` the width of one line, both in
// the interface font, whose text height is `fontHeight`.
struct DialogLayout {
  Rect mainText;
  Rect noteText, noteBar;        // empty without a note
  Rect inputLabel, fieldFrame, edit, errorLine;  // empty without a number field
  Rect warningText, warningBar;  // empty without a warning
  std::vector<Rect> buttons;     // in the order of the buttons
  Size client;
};
DialogLayout LayoutDialog(const DialogRequest& request, const std::vector<DialogButton>& buttons,
                          int dpi, const std::function<int(TextView, int)>& textHeight,
                          const std::function<int(TextView)>& textWidth, int fontHeight);

// Left and top of the window: centred across the owner's rectangle (or the work area), a third
// of the free height above it.
struct Point2 {
  int x = 0;
  int y = 0;
  bool operator==(const Point2&) const = default;
};
Point2 PlaceDialog(const Rect& around, Size window);

struct DialogButtonColours {
  Colour label = dialog_colours::kText;
  Colour fill = kNoColour;
  Colour border = kNoColour;
};
// Pressed wins over hovered; the keyboard focus gives the border its focus colour.
DialogButtonColours ColoursOfDialogButton(ButtonStyle style, bool hovered, bool pressed,
                                          bool focused);

// The number field's check: nothing but one to six decimal digits, within [min, max]. On
// failure, the message for the line below the field.
bool IsValidWholeNumber(TextView text, int32_t min, int32_t max);
Text WholeNumberMessage(int32_t min, int32_t max);

}  // namespace wisp::ui
