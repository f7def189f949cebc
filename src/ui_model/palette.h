// The colours of the dark theme, as COLORREF values (0x00BBGGRR), one name per use. Every
// painting of the window takes its colours from here.
#pragma once

#include <cstdint>

namespace wisp::ui {

using Colour = uint32_t;  // COLORREF: 0x00BBGGRR

// The value of "no colour" where a fill or border may be left out.
inline constexpr Colour kNoColour = 0xFFFFFFFF;

namespace palette {
inline constexpr Colour kWindowBackground = 0x111111;
inline constexpr Colour kBand = 0x151515;
inline constexpr Colour kDivider = 0x272727;
inline constexpr Colour kText = 0xF2F2F2;
inline constexpr Colour kDimText = 0x8C8C8C;
inline constexpr Colour kField = 0x1C1C1C;
inline constexpr Colour kFieldBorder = 0x3A3A3A;
inline constexpr Colour kAccent = 0x3AFFD4;             // #D4FF3A
inline constexpr Colour kAccentDark = 0x1E2C29;         // #292C1E
inline constexpr Colour kAccentDarkHot = 0x1F3530;      // #30351F
inline constexpr Colour kAccentDarkPressed = 0x1E2725;  // #25271E
inline constexpr Colour kHot = 0x242424;
inline constexpr Colour kPressed = 0x2A2A2A;
inline constexpr Colour kRowHot = 0x191919;
inline constexpr Colour kRowSelected = 0x222222;
inline constexpr Colour kWarning = 0x3AC9F0;     // #F0C93A
inline constexpr Colour kDanger = 0x8A93E8;      // #E8938A
inline constexpr Colour kDangerDark = 0x1C1E2A;  // #2A1E1C
inline constexpr Colour kMuted = 0x505050;
inline constexpr Colour kMenu = 0x1F1F1F;
inline constexpr Colour kMenuHot = 0x2C2C2C;
// The frame of a selected row, at least 3:1 against the rows around it and its own fill: grey
// while the list has no focus, the accent's shade while it has.
inline constexpr Colour kSelectionFrame = 0x767676;
inline constexpr Colour kFocusedSelectionFrame = 0x27856F;  // #6F8527
}  // namespace palette

// The bytes of a COLORREF.
constexpr uint8_t RedOf(Colour c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(Colour c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(Colour c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// The opaque ARGB value that GDI+ takes for a COLORREF.
constexpr uint32_t OpaqueArgb(Colour c) {
  return 0xFF000000u | (uint32_t{RedOf(c)} << 16) | (uint32_t{GreenOf(c)} << 8) | BlueOf(c);
}

}  // namespace wisp::ui
