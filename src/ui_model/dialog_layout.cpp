#include "ui_model/dialog_layout.h"

#include <algorithm>

#include "ui_model/scaling.h"

namespace wisp::ui {

namespace {

constexpr Colour Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return Colour{r} | (Colour{g} << 8) | (Colour{b} << 16);
}

}  // namespace

std::vector<DialogButton> DialogButtonsOf(const DialogRequest& request) {
  if (!request.buttons.empty()) return request.buttons;
  return {DialogButton{1, u"OK", ButtonStyle::Accent}};
}

DialogLayout LayoutDialog(const DialogRequest& request, const std::vector<DialogButton>& buttons,
                          int dpi, const std::function<int(TextView, int)>& textHeight,
                          const std::function<int(TextView)>& textWidth, int fontHeight) {
  const auto s = [dpi](int n) { return Scale(n, dpi); };
  const int m = s(20), w = s(420), c = w - 2 * m;
  DialogLayout layout;
  int y = m;
  layout.mainText = {m, y, w - m, y + textHeight(request.mainText, c)};
  y = layout.mainText.bottom;
  if (!request.noteText.empty()) {
    const int top = y + s(10);
    layout.noteText = {m + s(12), top, w - m, top + textHeight(request.noteText, c - s(12))};
    layout.noteBar = {layout.noteText.left - s(12), top, layout.noteText.left - s(10),
                      layout.noteText.bottom};
    y = layout.noteText.bottom;
  }
  if (request.inputKind == InputKind::WholeNumber) {
    layout.inputLabel = {m, y + s(14), w - m, y + s(14) + textHeight(request.inputLabel, c)};
    y = layout.inputLabel.bottom;
    layout.fieldFrame = {m, y + s(6), w - m, y + s(6) + s(32)};
    y += s(6);
    layout.errorLine = {m, y + s(36), w - m, y + s(36) + textHeight(u"X", c)};
    y = layout.errorLine.bottom;
    const Rect& f = layout.fieldFrame;
    const int editHeight = fontHeight + s(2);
    const int editTop = (f.top + f.bottom - s(2) - fontHeight) / 2;
    layout.edit = {f.left + s(10), editTop, f.right - s(10), editTop + editHeight};
  }
  if (!request.warningText.empty()) {
    const int top = y + s(12);
    layout.warningText = {m + s(14), top, w - m, top + textHeight(request.warningText, c - s(14))};
    layout.warningBar = {layout.warningText.left - s(14), top + s(2),
                         layout.warningText.left - s(11), layout.warningText.bottom - s(2)};
    y = layout.warningText.bottom;
  }
  // One row, right-aligned, the last button rightmost.
  const int buttonTop = y + s(22);
  std::vector<int> widths;
  int total = 0;
  for (const DialogButton& button : buttons) {
    widths.push_back(std::max(textWidth(button.label) + s(32), s(88)));
    total += widths.back();
  }
  if (!buttons.empty()) total += s(8) * static_cast<int>(buttons.size() - 1);
  int x = w - m - total;
  for (int width : widths) {
    layout.buttons.push_back({x, buttonTop, x + width, buttonTop + s(32)});
    x += width + s(8);
  }
  layout.client = {w, buttonTop + s(32) + m};
  return layout;
}

Point2 PlaceDialog(const Rect& around, Size window) {
  return {around.left + (around.width() - window.width) / 2,
          around.top + (around.height() - window.height) / 3};
}

DialogButtonColours ColoursOfDialogButton(ButtonStyle style, bool hovered, bool pressed,
                                          bool focused) {
  DialogButtonColours colours;
  switch (style) {
    case ButtonStyle::Accent:
      colours.label = Rgb(212, 255, 58);
      colours.fill = pressed ? Rgb(37, 39, 30) : hovered ? Rgb(48, 53, 31) : Rgb(41, 44, 30);
      break;
    case ButtonStyle::Danger: {
      const Colour base = Rgb(42, 30, 28);
      colours.label = dialog_colours::kError;
      colours.fill = pressed   ? BlendColour(base, dialog_colours::kBackground, 0.40f)
                     : hovered ? BlendColour(base, dialog_colours::kError, 0.12f)
                               : base;
      break;
    }
    case ButtonStyle::Normal:
    default:
      colours.label = dialog_colours::kText;
      colours.fill = pressed ? Rgb(42, 42, 42) : hovered ? Rgb(36, 36, 36) : Rgb(28, 28, 28);
      colours.border = dialog_colours::kFieldBorder;
      break;
  }
  if (focused)
    colours.border = style == ButtonStyle::Danger ? dialog_colours::kError : dialog_colours::kFocus;
  return colours;
}

bool IsValidWholeNumber(TextView text, int32_t min, int32_t max) {
  // A pasted text can hold more than digits; only digits make a number.
  int32_t value = 0;
  return DecimalNumber(text, 6, &value) && value >= min && value <= max;
}

Text WholeNumberMessage(int32_t min, int32_t max) {
  return FormatText(u"Enter a whole number from %d to %d.", {min, max});
}

}  // namespace wisp::ui
