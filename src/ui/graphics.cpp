/*
 * Draws the window's shapes, icons and text through GDI and the GDI+ flat functions, and holds the
 * DPI, fonts and dark-mode switch that the drawing and the controls depend on. These settings sit
 * in one Theme object, the contrast setting in a second static, and both are used without locks.
 * StartGraphics must come before the first GDI+ shape, ChooseFontFace before CreateFonts, and
 * InitDarkMode before controls are themed. The drawing functions that take a colour send it
 * through Themed themselves, so callers hand over plain palette colours. GDI+ objects last for one
 * call, while status dots stay cached.
 */
#include "ui/graphics.h"

#include "ui_model/contrast.h"

#include <dwmapi.h>
#include <uxtheme.h>

#include <gdiplus.h>

#include <vector>

#include "ui/gdi_owners.h"
#include "util/owner.h"
#include "ui_model/shapes.h"

namespace wisp::ui {

namespace gp = Gdiplus::DllExports;

namespace {

// GDI+ objects are made and deleted within each call that draws. A failed delete leaves
// nothing to do.
void DeleteGraphics(Gdiplus::GpGraphics* graphics) { (void)gp::GdipDeleteGraphics(graphics); }
void DeletePen(Gdiplus::GpPen* pen) { (void)gp::GdipDeletePen(pen); }
void DeleteBrush(Gdiplus::GpSolidFill* brush) { (void)gp::GdipDeleteBrush(brush); }
void DeletePath(Gdiplus::GpPath* path) { (void)gp::GdipDeletePath(path); }
void DisposeBitmap(Gdiplus::GpBitmap* bitmap) { (void)gp::GdipDisposeImage(bitmap); }
using GraphicsOwner = Owner<Gdiplus::GpGraphics*, DeleteGraphics>;
using PenOwner = Owner<Gdiplus::GpPen*, DeletePen>;
using BrushOwner = Owner<Gdiplus::GpSolidFill*, DeleteBrush>;
using PathOwner = Owner<Gdiplus::GpPath*, DeletePath>;
using BitmapOwner = Owner<Gdiplus::GpBitmap*, DisposeBitmap>;

constexpr int kSmoothingAntiAlias = 4;   // SmoothingModeAntiAlias
// With the half offset, pixel 0 covers the units 0 to 1 and has its centre at 0.5. The inset in
// DrawRoundedRectangle counts on this to keep a one-pixel border sharp.
constexpr int kPixelOffsetHalf = 4;      // PixelOffsetModeHalf
// The colour channels are already multiplied by alpha, which is the form AlphaBlend needs from its
// source when AC_SRC_ALPHA is set.
constexpr Gdiplus::PixelFormat kPremultipliedArgb = 0xE200B;  // PixelFormat32bppPARGB

// One cached dot, found again by colour and DPI together. The handles are plain ones without an
// owner, so when the vector grows and copies its entries, no GDI object is duplicated or deleted.
struct DotBitmap {
  // The colour after Themed, so a dot drawn in high contrast gets an entry of its own when its
  // system colour differs from the palette colour.
  Colour colour;
  int dpi;
  HDC dc;          // memory context holding the bitmap; both kept for the process's life
  HBITMAP bitmap;
  int side;
};

// Process-wide theme state, owned by the main thread.
struct Theme {
  int dpi = kDefaultDpi;
  ULONG_PTR gdiplusToken = 0;
  std::wstring fontFace = L"Segoe UI";
  UniqueFont uiFont;
  UniqueFont uiSemiboldFont;
  using PerWindowDarkSwitch = BOOL(WINAPI*)(HWND, BOOL);
  // Stays null until InitDarkMode finds the export, and for good when it is missing.
  // ApplyControlTheme tests it before each call.
  PerWindowDarkSwitch perWindowDarkSwitch = nullptr;
  // Only grows: dots of an earlier DPI stay and serve again if that DPI comes back. Adding one can
  // move the entries, so a pointer from FindDot holds only until the next MakeDot.
  std::vector<DotBitmap> dots;
};
Theme& theme() {
  static Theme* state = new Theme();  // never destroyed: the process exit releases it
  return *state;
}

// A GDI+ surface on a device context, smoothed and with half-pixel offset.
GraphicsOwner Surface(HDC dc) {
  GraphicsOwner graphics;
  // Fails when GDI+ has not been started, for example. The empty owner returned then tells the
  // caller to draw nothing.
  if (gp::GdipCreateFromHDC(dc, graphics.put()) != Gdiplus::Ok) return GraphicsOwner();
  gp::GdipSetSmoothingMode(graphics.get(), static_cast<Gdiplus::SmoothingMode>(kSmoothingAntiAlias));
  gp::GdipSetPixelOffsetMode(graphics.get(),
                             static_cast<Gdiplus::PixelOffsetMode>(kPixelOffsetHalf));
  return graphics;
}

BrushOwner SolidBrush(Colour colour) {
  BrushOwner brush;
  gp::GdipCreateSolidFill(OpaqueArgb(colour), brush.put());
  return brush;
}

// Adds the figure to `path` without drawing it, so that the caller can fill and outline the same
// path.
void AddFigure(Gdiplus::GpPath* path, const RoundedRectangleFigure& figure) {
  if (figure.plain) {
    const RectF& r = figure.rectangle;
    gp::GdipAddPathRectangle(path, r.x, r.y, r.width, r.height);
    return;
  }
  // Only the arcs are added: GDI+ joins the end of one arc to the start of the next with a
  // straight line, which gives the sides. Closing the figure adds the last side, so the order of
  // the arcs matters.
  for (const Arc& arc : figure.arcs)
    gp::GdipAddPathArc(path, arc.box.x, arc.box.y, arc.box.width, arc.box.height, arc.startAngle,
                       arc.sweepAngle);
  gp::GdipClosePathFigure(path);
}

// GDI+ wants one contiguous array of its own point type. The caller has to keep the returned
// vector in a variable for as long as it uses data().
std::vector<Gdiplus::PointF> GdiplusPoints(const std::vector<PointF>& points) {
  std::vector<Gdiplus::PointF> result;
  result.reserve(points.size());
  for (const PointF& p : points) result.emplace_back(p.x, p.y);
  return result;
}

// Called by EnumFontFamiliesExW for a font of the wanted family. `found` carries the address of a
// bool in ChooseFontFace, which stays false if no call comes.
BOOL CALLBACK NoteFamilyFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;  // one is enough
}

// The caller owns the font returned. The face is read from the theme, so a later ChooseFontFace
// changes nothing until the fonts are made again.
HFONT MakeFont(int dpi, int weight) {
  LOGFONTW font = {};
  font.lfHeight = UiFontHeight(dpi);
  font.lfWeight = weight;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  // Copies at most 31 characters and always ends with a null, so a longer face name is cut rather
  // than written past the array.
  lstrcpynW(font.lfFaceName, theme().fontFace.c_str(), LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

// Makes the cached dot bitmap of `colour` at the current DPI; false when it cannot be made.
bool MakeDot(Colour colour) {
  const StatusDotGeometry geometry = StatusDotFor(theme().dpi);
  const int side = geometry.side;
  UniqueMemoryDc dc;
  {
    // The screen's context is needed just as a pattern, and the inner scope gives it back at once.
    const WindowDc screen(nullptr);
    dc.reset(CreateCompatibleDC(screen.get()));
  }
  if (!dc) return false;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = side;
  // The negative height puts the top row first in memory, which matches the positive stride given
  // to GDI+ below. With a positive height the rows would run from the bottom up.
  info.bmiHeader.biHeight = -side;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueGdiObject bitmap(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return false;
  // The bitmap stays selected for good, as DrawStatusDot blends straight from this context. The
  // stock bitmap it replaces is therefore not put back.
  SelectObject(dc.get(), bitmap.get());
  {
    // GDI+ draws into the same memory that the GDI bitmap uses. At 4 bytes a pixel, a side of 10
    // gives rows of 40 bytes. The scope ends the GDI+ objects, the graphics before its image,
    // before GDI reads the pixels.
    BitmapOwner image;
    gp::GdipCreateBitmapFromScan0(side, side, 4 * side, kPremultipliedArgb,
                                  static_cast<BYTE*>(bits), image.put());
    GraphicsOwner graphics;
    if (image) gp::GdipGetImageGraphicsContext(image.get(), graphics.put());
    if (graphics) {
      gp::GdipSetSmoothingMode(graphics.get(),
                               static_cast<Gdiplus::SmoothingMode>(kSmoothingAntiAlias));
      // Zero is fully transparent, so around the smoothed edge the background shows through when
      // the dot is blended.
      gp::GdipGraphicsClear(graphics.get(), 0);
      BrushOwner brush = SolidBrush(colour);
      const RectF& c = geometry.circle;
      gp::GdipFillEllipse(graphics.get(), brush.get(), c.x, c.y, c.width, c.height);
    }
  }
  // The cache keeps both for the rest of the process.
  theme().dots.push_back({colour, theme().dpi, dc.release(),
                          static_cast<HBITMAP>(bitmap.release()), side});
  return true;
}

// Looks from the newest entry back, since the dots of the current DPI tend to be at the end. Null
// means that the dot must be made first.
const DotBitmap* FindDot(Colour colour) {
  const std::vector<DotBitmap>& dots = theme().dots;
  for (auto it = dots.rbegin(); it != dots.rend(); ++it)
    if (it->colour == colour && it->dpi == theme().dpi) return &*it;
  return nullptr;
}

// The dark-mode functions of the visual-styles library are exported by number only. A number
// that also carries a name belongs to some other function (Wine numbers its named exports so),
// and calling that with these arguments would crash: such a number counts as missing.
void* UnnamedExport(HMODULE module, WORD ordinal) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  // The module is already mapped, so the offsets in its headers are added directly to its base
  // address.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0 || directory.Size == 0) return nullptr;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  if (ordinal < exports->Base) return nullptr;
  // The name table holds indices counted from Base, not ordinals. With a Base of 100, ordinal 135
  // has index 35, and 35 is what the loop looks for. The check above keeps the subtraction from
  // wrapping below zero.
  const DWORD index = ordinal - exports->Base;
  const auto* nameIndices = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    if (nameIndices[i] == index) return nullptr;
  // The ordinal travels in the place of the name pointer. GetProcAddress returns null for a number
  // that is not exported, so callers have one test for both kinds of missing.
  return reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

int CurrentDpi() { return theme().dpi; }
void SetCurrentDpi(int dpi) { theme().dpi = dpi; }

void StartGraphics() {
  // A token other than zero means GDI+ is running, so a repeated call does not start it a second
  // time.
  if (theme().gdiplusToken != 0) return;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&theme().gdiplusToken, &input, nullptr);
}

// Must not run while a GDI+ object is alive. The owners here end within their drawing call, so
// between two calls there is none left.
void ShutdownGraphics() {
  if (theme().gdiplusToken == 0) return;
  Gdiplus::GdiplusShutdown(theme().gdiplusToken);
  // Zero makes a second shutdown do nothing and lets StartGraphics start GDI+ again.
  theme().gdiplusToken = 0;
}

void ChooseFontFace() {
  constexpr wchar_t kVariableFace[] = L"Segoe UI Variable Text";
  LOGFONTW wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, kVariableFace, LF_FACESIZE);
  bool found = false;
  const WindowDc screen(nullptr);
  // With a face name set, the enumeration reports fonts of that family alone, and DEFAULT_CHARSET
  // keeps a character set from ruling it out.
  EnumFontFamiliesExW(screen.get(), &wanted, NoteFamilyFound, reinterpret_cast<LPARAM>(&found), 0);
  theme().fontFace = found ? kVariableFace : L"Segoe UI";
}

const std::wstring& FontFace() { return theme().fontFace; }

// Handles taken earlier from UiFont or UiSemiboldFont are dead after this, so controls that were
// given one need WM_SETFONT again, as OnDpiChanged does.
void CreateFonts(int dpi) {
  // The old fonts go once the new ones are in place.
  theme().uiFont.reset(MakeFont(dpi, FW_NORMAL));
  theme().uiSemiboldFont.reset(MakeFont(dpi, FW_SEMIBOLD));
}

HFONT UiFont() { return theme().uiFont.get(); }
HFONT UiSemiboldFont() { return theme().uiSemiboldFont.get(); }

void InitDarkMode() {
  HMODULE uxtheme = GetModuleHandleW(L"uxtheme.dll");
  // The search is limited to the system directory. The module is not freed, because the function
  // pointer kept in the theme points into it.
  if (uxtheme == nullptr) uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (uxtheme == nullptr) return;
  // The four exports have no names: 135 sets the application's preferred mode (2: always
  // dark), 104 refreshes the colour policy, 136 flushes the menu themes, 133 switches one window.
  using SetPreferredMode = int(WINAPI*)(int);
  using NoArguments = void(WINAPI*)();
  const auto ordinal = [&](WORD number) { return UnnamedExport(uxtheme, number); };
  if (auto setMode = reinterpret_cast<SetPreferredMode>(ordinal(135))) setMode(2);
  if (auto refresh = reinterpret_cast<NoArguments>(ordinal(104))) refresh();
  if (auto flush = reinterpret_cast<NoArguments>(ordinal(136))) flush();
  theme().perWindowDarkSwitch = reinterpret_cast<Theme::PerWindowDarkSwitch>(ordinal(133));
}

bool HasPerWindowDarkSwitch() { return theme().perWindowDarkSwitch != nullptr; }

void ApplyDarkTitleBar(HWND window) {
  const BOOL dark = TRUE;
  constexpr DWORD kImmersiveDarkMode = 20, kImmersiveDarkModeBefore20H1 = 19;
  // Older systems know the dark frame under the number 19, so that is tried when 20 is refused.
  if (FAILED(DwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof dark)))
    DwmSetWindowAttribute(window, kImmersiveDarkModeBefore20H1, &dark, sizeof dark);
  constexpr DWORD kBorderColour = 34, kCaptionColour = 35, kCaptionTextColour = 36;
  const COLORREF caption = palette::kBand, captionText = palette::kText, border = palette::kDivider;
  // The results of these three calls are dropped: where an attribute is unknown, the frame just
  // keeps the system's colour.
  DwmSetWindowAttribute(window, kCaptionColour, &caption, sizeof caption);
  DwmSetWindowAttribute(window, kCaptionTextColour, &captionText, sizeof captionText);
  DwmSetWindowAttribute(window, kBorderColour, &border, sizeof border);
}

void ApplyControlTheme(HWND window, const wchar_t* themeName) {
  if (theme().perWindowDarkSwitch != nullptr) theme().perWindowDarkSwitch(window, TRUE);
  SetWindowTheme(window, themeName, nullptr);
}

namespace {

struct ContrastState {
  bool on = false;
  SystemColours colours;
};
ContrastState& Contrast() {
  static ContrastState state;
  return state;
}

}  // namespace

// `colours` is filled in either case, even when the result is false. A failed query of the setting
// counts as contrast off.
bool ReadHighContrast(SystemColours* colours) {
  const auto system = [](int index) { return static_cast<Colour>(GetSysColor(index)); };
  colours->window = system(COLOR_WINDOW);
  colours->windowText = system(COLOR_WINDOWTEXT);
  colours->highlight = system(COLOR_HIGHLIGHT);
  colours->highlightText = system(COLOR_HIGHLIGHTTEXT);
  colours->grayText = system(COLOR_GRAYTEXT);
  colours->buttonFace = system(COLOR_BTNFACE);
  colours->buttonText = system(COLOR_BTNTEXT);
  colours->hotLight = system(COLOR_HOTLIGHT);
  HIGHCONTRASTW contrast = {};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void UseSystemColours(bool highContrast, const SystemColours& colours) {
  Contrast().on = highContrast;
  Contrast().colours = colours;
}

bool HighContrastActive() { return Contrast().on; }
const SystemColours& CurrentSystemColours() { return Contrast().colours; }

// kNoColour passes through unchanged, so the tests for it after theming in DrawRoundedRectangle
// still work.
Colour Themed(Colour colour) {
  return Contrast().on && colour != kNoColour ? HighContrastColour(colour, Contrast().colours)
                                              : colour;
}

void FillSolid(HDC dc, const Rect& rect, Colour colour) {
  colour = Themed(colour);
  // The stock DC brush takes its colour from the context, so no brush has to be made or deleted
  // for a fill. FillRect leaves out the right and bottom edge: a rectangle from 0 to 10 fills the
  // pixels 0 to 9.
  SetDCBrushColor(dc, ToColorref(colour));
  const RECT r = ToRECT(rect);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void DrawRoundedRectangle(HDC dc, const Rect& rect, float radius, Colour fill, Colour border) {
  if (fill == kNoColour && border == kNoColour) return;
  fill = Themed(fill);
  border = Themed(border);
  GraphicsOwner graphics = Surface(dc);
  if (!graphics) return;
  // A one-pixel pen covers half a pixel on each side of the path. For a rectangle from 0 to 100
  // the path runs from 0.5 to 99.5, so the border fills pixels 0 and 99 exactly. Without the inset
  // it would be smeared over two rows and cross the edge.
  const float inset = border != kNoColour ? 0.5f : 0.0f;
  PathOwner path;
  if (gp::GdipCreatePath(Gdiplus::FillModeAlternate, path.put()) != Gdiplus::Ok) return;
  AddFigure(path.get(), AddRoundedRectangle(static_cast<float>(rect.left) + inset,
                                            static_cast<float>(rect.top) + inset,
                                            static_cast<float>(rect.width()) - 2 * inset,
                                            static_cast<float>(rect.height()) - 2 * inset, radius));
  // Filled first, so that the border lies on top of the fill's edge.
  if (fill != kNoColour) {
    BrushOwner brush = SolidBrush(fill);
    gp::GdipFillPath(graphics.get(), brush.get(), path.get());
  }
  if (border != kNoColour) {
    PenOwner pen;
    gp::GdipCreatePen1(OpaqueArgb(border), 1.0f, Gdiplus::UnitPixel, pen.put());
    gp::GdipDrawPath(graphics.get(), pen.get(), path.get());
  }
}

void FillCircle(HDC dc, float cx, float cy, float radius, Colour colour) {
  colour = Themed(colour);
  GraphicsOwner graphics = Surface(dc);
  if (!graphics) return;
  BrushOwner brush = SolidBrush(colour);
  gp::GdipFillEllipse(graphics.get(), brush.get(), cx - radius, cy - radius, 2 * radius, 2 * radius);
}

// Draws from the cache and makes the dot at its first use. If it cannot be made, nothing is drawn
// and the next call tries again.
void DrawStatusDot(HDC dc, int cx, int cy, Colour colour) {
  colour = Themed(colour);
  const DotBitmap* dot = FindDot(colour);
  if (dot == nullptr) {
    if (!MakeDot(colour)) return;
    // MakeDot adds its dot at the end. The pointer is taken after the push, when the vector has
    // finished moving its entries.
    dot = &theme().dots.back();
  }
  const int side = dot->side;
  // The constant alpha of 255 leaves the per-pixel alpha as the only one that counts.
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // Centres the dot with whole-number halves: a side of 9 at cx 100 starts at 96 and ends with
  // pixel 104, so 100 is the middle.
  AlphaBlend(dc, cx - side / 2, cy - side / 2, side, side, dot->dc, 0, 0, side, side, blend);
}

size_t DotCacheSize() { return theme().dots.size(); }

// Draws the shapes that VectorIconShapes lists, in their order, with one pen and one brush of the
// same colour. An icon without shapes returns before any GDI+ object is made.
void DrawVectorIcon(HDC dc, int icon, float x, float y, float size, Colour colour,
                    float strokeFactor) {
  const std::vector<IconShape> shapes = VectorIconShapes(icon, x, y, size);
  if (shapes.empty()) return;
  colour = Themed(colour);
  GraphicsOwner graphics = Surface(dc);
  if (!graphics) return;
  PenOwner pen;
  gp::GdipCreatePen1(OpaqueArgb(colour), IconStrokeWidth(size, strokeFactor), Gdiplus::UnitPixel,
                     pen.put());
  gp::GdipSetPenStartCap(pen.get(), Gdiplus::LineCapRound);
  gp::GdipSetPenEndCap(pen.get(), Gdiplus::LineCapRound);
  gp::GdipSetPenLineJoin(pen.get(), Gdiplus::LineJoinRound);
  BrushOwner brush = SolidBrush(colour);
  Gdiplus::GpGraphics* g = graphics.get();
  for (const IconShape& shape : shapes) {
    const RectF& box = shape.box;
    switch (shape.kind) {
      case IconShapeKind::Line:
        // A line needs at least two points, as both are read without a check.
        gp::GdipDrawLine(g, pen.get(), shape.points[0].x, shape.points[0].y, shape.points[1].x,
                         shape.points[1].y);
        break;
      case IconShapeKind::Polyline: {
        const auto points = GdiplusPoints(shape.points);
        gp::GdipDrawLines(g, pen.get(), points.data(), static_cast<INT>(points.size()));
        break;
      }
      case IconShapeKind::Arc:
        gp::GdipDrawArc(g, pen.get(), shape.arc.box.x, shape.arc.box.y, shape.arc.box.width,
                        shape.arc.box.height, shape.arc.startAngle, shape.arc.sweepAngle);
        break;
      case IconShapeKind::Ellipse:
        gp::GdipDrawEllipse(g, pen.get(), box.x, box.y, box.width, box.height);
        break;
      case IconShapeKind::FilledEllipse:
        gp::GdipFillEllipse(g, brush.get(), box.x, box.y, box.width, box.height);
        break;
      case IconShapeKind::FilledPolygon: {
        const auto points = GdiplusPoints(shape.points);
        gp::GdipFillPolygon(g, brush.get(), points.data(), static_cast<INT>(points.size()),
                            Gdiplus::FillModeAlternate);
        break;
      }
      case IconShapeKind::RoundedOutline: {
        PathOwner path;
        if (gp::GdipCreatePath(Gdiplus::FillModeAlternate, path.put()) != Gdiplus::Ok) break;
        AddFigure(path.get(), shape.figure);
        gp::GdipDrawPath(g, pen.get(), path.get());
        break;
      }
      case IconShapeKind::FilledPath: {
        PathOwner path;
        if (gp::GdipCreatePath(Gdiplus::FillModeAlternate, path.put()) != Gdiplus::Ok) break;
        // The segments form one outline, each going on from the one before. A Bezier segment must
        // have four points (start, two controls, end) and a line two, because the indices are not
        // checked.
        for (const PathSegment& segment : shape.segments) {
          const std::vector<PointF>& p = segment.points;
          if (segment.bezier) {
            gp::GdipAddPathBezier(path.get(), p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y,
                                  p[3].x, p[3].y);
          } else {
            gp::GdipAddPathLine(path.get(), p[0].x, p[0].y, p[1].x, p[1].y);
          }
        }
        gp::GdipClosePathFigure(path.get());
        gp::GdipFillPath(g, brush.get(), path.get());
        break;
      }
    }
  }
}

// The font is put back on return, but the text colour and the transparent background mode stay set
// in `dc`. DT_NOPREFIX is added to the caller's format so that an ampersand in a name is drawn as
// a character.
void DrawTextLine(HDC dc, TextView text, const Rect& rect, Colour colour, HFONT font,
                  UINT format) {
  const SelectedObject selected(dc, font);
  SetTextColor(dc, ToColorref(Themed(colour)));
  SetBkMode(dc, TRANSPARENT);
  RECT r = ToRECT(rect);
  DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()), &r,
            format | DT_NOPREFIX);
}

int TextWidth(HDC dc, TextView text, HFONT font) {
  const SelectedObject selected(dc, font);
  // Starts at zero, so a failed measurement gives a width of 0.
  SIZE size = {};
  GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.data()),
                        static_cast<int>(text.size()), &size);
  return size.cx;
}

int WrappedTextHeight(HDC dc, TextView text, HFONT font, int width) {
  if (text.empty()) return 0;
  const SelectedObject selected(dc, font);
  // DT_CALCRECT draws nothing but grows this rectangle to fit the text. As its top is 0, the
  // bottom is the height.
  RECT r = {0, 0, width, 0};
  DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  return r.bottom;
}

}  // namespace wisp::ui
