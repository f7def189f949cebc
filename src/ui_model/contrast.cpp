#include "ui_model/contrast.h"

#include <algorithm>
#include <cmath>

namespace wisp::ui {

namespace {

double Linear(uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(Colour c) {
  return 0.2126 * Linear(RedOf(c)) + 0.7152 * Linear(GreenOf(c)) + 0.0722 * Linear(BlueOf(c));
}

}  // namespace

double ContrastRatio(Colour a, Colour b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Colour HighContrastColour(Colour c, const SystemColours& s) {
  using namespace palette;
  switch (c) {
    case kWindowBackground:
    case kField:
    case kRowHot:
    case kDangerDark:
      return s.window;
    case kBand:
    case kMenu:
    case kHot:
    case kPressed:
    case kMenuHot:
      return s.buttonFace;
    case kText:
    case kDimText:
    case kWarning:
    case kDanger:
    case kFieldBorder:
      return s.windowText;
    case kDivider:
    case kMuted:
      return s.grayText;
    case kAccent:
    case kAccentDark:
    case kAccentDarkHot:
    case kAccentDarkPressed:
    case kRowSelected:
    case kSelectionFrame:
    case kFocusedSelectionFrame:
      return s.highlight;
    default:
      return c;
  }
}

}  // namespace wisp::ui
