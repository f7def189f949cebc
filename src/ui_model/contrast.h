// How clearly one colour stands against another, and the window's colours in the system's
// high-contrast mode: every colour of the dark palette has a system colour it stands for.
#pragma once

#include "ui_model/palette.h"

namespace wisp::ui {

// The contrast ratio of two colours (1 to 21), from their relative luminance in sRGB.
double ContrastRatio(Colour a, Colour b);

// The system's colours that high contrast uses (GetSysColor of the names below).
struct SystemColours {
  Colour window = 0;         // COLOR_WINDOW
  Colour windowText = 0;     // COLOR_WINDOWTEXT
  Colour highlight = 0;      // COLOR_HIGHLIGHT
  Colour highlightText = 0;  // COLOR_HIGHLIGHTTEXT
  Colour grayText = 0;       // COLOR_GRAYTEXT
  Colour buttonFace = 0;     // COLOR_BTNFACE
  Colour buttonText = 0;     // COLOR_BTNTEXT
  Colour hotLight = 0;       // COLOR_HOTLIGHT
  bool operator==(const SystemColours&) const = default;
};

// The system colour that a colour of the dark palette stands for in high contrast: surfaces
// become the window or button face, texts and marks the window text, the accent and the
// selection the highlight, disabled marks the grey text; status colours keep to the text
// colours (the texts beside them say the same). A colour outside the palette, and kNoColour,
// stay as they are.
Colour HighContrastColour(Colour darkColour, const SystemColours& system);

}  // namespace wisp::ui
