// The theme on the Win32 side: the current DPI, the two interface fonts and their face, the
// dark frame and dark common controls, and the drawing primitives (rectangles, rounded
// rectangles, circles, cached status dots, vector icons, text). Main thread only; what is drawn
// where is decided by the callers and by ui_model.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/win32/wide_text.h"
#include "ui_model/geometry.h"
#include "ui_model/palette.h"
#include "ui_model/scaling.h"
#include "util/text.h"

namespace wisp::ui {

// The main window's DPI: 96 until the start-up sets it, then on every DPI change.
int CurrentDpi();
void SetCurrentDpi(int dpi);
// A size written at 96 DPI, at the current DPI.
inline int Scale(int n) { return Scale(n, CurrentDpi()); }

// GDI+ for the anti-aliased shapes; its result is not needed, drawing simply fails without it.
void StartGraphics();
void ShutdownGraphics();

// "Segoe UI Variable Text" when that family is installed, else "Segoe UI".
void ChooseFontFace();
const std::wstring& FontFace();
// The 9-point regular and semibold fonts for `dpi`; the previous two are deleted.
void CreateFonts(int dpi);
HFONT UiFont();
HFONT UiSemiboldFont();

// Dark popup menus and controls for the process, through the visual-styles library's
// undocumented exports; every missing piece is skipped.
void InitDarkMode();
// Whether the per-window dark switch (ordinal 133) was found.
bool HasPerWindowDarkSwitch();
void ApplyDarkTitleBar(HWND window);
void ApplyControlTheme(HWND window, const wchar_t* themeName);

// High contrast: while it is on, every colour of the dark palette that the primitives below
// are given is drawn as the system colour it stands for (HighContrastColour); colours that are
// no palette colour, such as system colours, are drawn as they are.
struct SystemColours;
// The system's setting now: true when high contrast is on, with its colours.
bool ReadHighContrast(SystemColours* colours);
// What the window draws with from now on.
void UseSystemColours(bool highContrast, const SystemColours& colours);
bool HighContrastActive();
const SystemColours& CurrentSystemColours();
// A palette colour as it is drawn now.
Colour Themed(Colour colour);

inline COLORREF ToColorref(Colour colour) { return static_cast<COLORREF>(colour); }
inline RECT ToRECT(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
inline Rect FromRECT(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

void FillSolid(HDC dc, const Rect& rect, Colour colour);
// `fill` or `border` may be kNoColour.
void DrawRoundedRectangle(HDC dc, const Rect& rect, float radius, Colour fill, Colour border);
void FillCircle(HDC dc, float cx, float cy, float radius, Colour colour);
// An 8-pixel dot (at 96 DPI) from the bitmap cache: one bitmap per colour and DPI.
void DrawStatusDot(HDC dc, int cx, int cy, Colour colour);
// The number of dot bitmaps made so far; the cache lives as long as the process.
size_t DotCacheSize();
void DrawVectorIcon(HDC dc, int icon, float x, float y, float size, Colour colour,
                    float strokeFactor);

void DrawTextLine(HDC dc, TextView text, const Rect& rect, Colour colour, HFONT font,
                  UINT format);
int TextWidth(HDC dc, TextView text, HFONT font);
int WrappedTextHeight(HDC dc, TextView text, HFONT font, int width);

using platform::win32::Utf16;
using platform::win32::Wide;

}  // namespace wisp::ui
