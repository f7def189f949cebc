#include "ui_model/toolbar.h"

#include "ui_model/scaling.h"

namespace wisp::ui {

namespace {

bool Contains(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

Text ToolbarTooltipText(int toolId, const CommandContext& context) {
  if (toolId < 0 || toolId >= kToolbarButtonCount || toolId == kToolbarSeparator) return Text();
  if (toolId == kDeleteButton || toolId == kToggleButton) {
    const int command = kToolbarTable[static_cast<size_t>(toolId)].commandId;
    if (!context.offline) {
      if (const TextView refusal = ChangeRefusal(command, context); !refusal.empty())
        return Text(refusal);
    }
  }
  if (toolId == kDeleteButton && SelectionHasMicrosoftService(context))
    return kMicrosoftServiceDeleteTip;
  return kToolbarTable[static_cast<size_t>(toolId)].tooltip;
}

int ToolbarButtonAt(const ToolbarButtons& buttons, int x, int y) {
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    if (i == kToolbarSeparator) continue;
    if (Contains(buttons[static_cast<size_t>(i)].rect, x, y)) return i;
  }
  return -1;
}

ToolbarButtonLook LookOfToolbarButton(const ToolbarButton& button, bool available, bool hot,
                                      bool pressed, bool on, bool shield, int dpi) {
  ToolbarButtonLook look;
  hot = hot && available;
  pressed = pressed && hot;
  const Rect& r = button.rect;
  if (button.label != nullptr) {
    if (on) {
      look.background = pressed ? palette::kAccentDarkPressed
                        : hot   ? palette::kAccentDarkHot
                                : palette::kAccentDark;
      look.foreground = palette::kAccent;
    } else {
      look.background = pressed ? palette::kPressed : hot ? palette::kHot : kNoColour;
      look.foreground = hot ? palette::kText : palette::kDimText;
    }
    return look;
  }
  if (hot) look.background = pressed ? palette::kPressed : palette::kHot;
  look.foreground = available ? palette::kText : BlendColour(palette::kBand, palette::kText, 0.4f);
  const int icon = Scale(18, dpi);
  const int left = (r.left + r.right - icon) / 2, top = (r.top + r.bottom - icon) / 2;
  look.icon = {left, top, left + icon, top + icon};
  look.shield = available && shield;
  const int shieldLeft = r.right - Scale(11, dpi), shieldTop = r.bottom - Scale(11, dpi);
  look.shieldIcon = {shieldLeft, shieldTop, shieldLeft + Scale(9, dpi), shieldTop + Scale(9, dpi)};
  return look;
}

}  // namespace wisp::ui
