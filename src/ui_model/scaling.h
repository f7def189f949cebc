// Sizes written at 96 DPI and scaled to the monitor, the font height, and colour blending.
#pragma once

#include <cstdint>

#include "ui_model/palette.h"

namespace wisp::ui {

inline constexpr int kDefaultDpi = 96;

// a × b / c rounded to the nearest integer, halves away from zero (the rounding of MulDiv);
// -1 when c is 0.
int MulDivRounded(int a, int b, int c);

// A size of the interface written at 96 DPI, at `dpi`.
inline int Scale(int n, int dpi) { return MulDivRounded(n, dpi, kDefaultDpi); }

// The interface font's 9 point, as the negative character height (LOGFONT.lfHeight) at `dpi`.
inline constexpr int kUiFontTenthsOfPoint = 90;
inline int UiFontHeight(int dpi) { return -MulDivRounded(kUiFontTenthsOfPoint, dpi, 720); }

// The colour a fraction `t` of the way from `from` to `to`, byte by byte, in single precision.
Colour BlendColour(Colour from, Colour to, float t);

}  // namespace wisp::ui
