// Colours and drawing helpers of the component library.
//
// Colours: thirty extra colour names (ExtraColorNames) that, once the unit has started
// (InitializeUnit), stored forms read and write like the standard names; conversions of a
// colour to text and to four packed byte orders; measurements of the display and of text;
// dialog units.  Drawing: fills and frames in a colour, wide borders, two-colour gradients in
// bands, and text drawn embossed, with a shadow or with an outline.  The "device context" of
// the drawing routines is a canvas.  User-interface thread.
//
// Decisions: docs/start-up.md, section "One explicit start-up per library, called by the program".
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/visual/graphics/Graphics.h"

namespace Kitgraphics {

using Colors::TColor;
using Types::TPoint;
using Types::TRect;
using Types::TSize;

struct TColorName {
    TColor Value;
    const char* Name;
};
constexpr int kExtraColorCount = 30;
extern const TColorName ExtraColorNames[kExtraColorCount];

// Registers the extra names with the framework's colour-name mapping (once); FinalizeUnit
// takes them back.
void InitializeUnit();
void FinalizeUnit();

// The extra name of color (the first entry with that value), else the standard one.
bool kitColorToIdent(TColor color, std::string& ident);
// The colour of an extra name (case-insensitive), else of a standard one.
bool kitIdentToColor(const std::string& ident, TColor& color);
// The name when there is one, else the hexadecimal text "$00BBGGRR".
std::string kitColorToString(TColor color);
// A name or a number; throws EConvertError for other text.
TColor kitStringToColor(const std::string& text);
// Every standard name, then the 30 extra names in table order.
void kitGetColorValues(const std::function<void(const std::string&)>& proc);

// The colour (system colours resolved) packed as bytes R, G, B, A from the most significant
// down; A, R, G, B; B, G, R, A; A, B, G, R.
uint32_t kitColorToRGBA(TColor color);
uint32_t kitColorToARGB(TColor color);
uint32_t kitColorToBGRA(TColor color);
uint32_t kitColorToABGR(TColor color);

// Bits per pixel of the screen.
int kitGetCurrentBPP();
// The colour of the screen pixel under the mouse (clBlack when the screen cannot be read).
TColor kitGetColorUnderCursor();
// The average width of the 52 letters A-Z a-z in the canvas's font (integer division) and
// the font's full height.
TSize kitGetAverageCharSize(Graphics::TCanvas& canvas);

// The dialog base units of the system font: average character width and height.
TSize GetDialogBaseUnits();
int kitDialogUnitsToPixelsX(uint16_t units, TSize base = GetDialogBaseUnits());
int kitDialogUnitsToPixelsY(uint16_t units, TSize base = GetDialogBaseUnits());
int kitPixelsToDialogUnitsX(uint16_t pixels, TSize base = GetDialogBaseUnits());
int kitPixelsToDialogUnitsY(uint16_t pixels, TSize base = GetDialogBaseUnits());

// Layered-window flags.
constexpr uint32_t LWA_COLORKEY = 0x1, LWA_ALPHA = 0x2;
// Makes a window translucent: LWA_ALPHA sets its opacity to alpha/255.  The window system has
// no colour keys: with LWA_COLORKEY (or no window) nothing happens and the answer is false.
bool kitSetLayeredWindowAttributes(QWidget* wnd, uint32_t key, uint8_t alpha, uint32_t flags);

// Fills rect on the canvas with a solid colour, leaving the canvas's brush as it was.
void kitFillRect(Graphics::TCanvas& dc, const TRect& rect, TColor color);
// A one-pixel frame along the inside of rect, leaving the canvas's brush as it was.
void kitFrameRect(Graphics::TCanvas& dc, const TRect& rect, TColor color);
// Fills bands of width pixels along the inside of rect: top, bottom, left, right.  The brush
// colour stays color.
void kitDrawWideBorder(Graphics::TCanvas& canvas, const TRect& rect, TColor color, int width);

// The bands of a gradient from beginColor to endColor across rect (left to right when
// horizontal, else top to bottom), clipped to rect, in drawing order.
std::vector<std::pair<TRect, TColor>> kitGradientBands(const TRect& rect, TColor beginColor, TColor endColor,
                                                       bool horizontal);
// Draws kitGradientBands with a solid brush.
void kitDrawGradient(Graphics::TCanvas& canvas, const TRect& rect, TColor beginColor, TColor endColor, bool horizontal);

// Draws text into rect by flags in color; disabled text is embossed (highlight one pixel down
// and right, then the shadow colour in place).  rect becomes the rectangle DrawText left
// (the measured one with DT_CALCRECT).
void kitDrawText(Graphics::TCanvas& canvas, const std::string& text, TRect& rect, TColor color, bool enabled,
                 uint32_t flags);
// Moves rect by the offsets and draws text there in shadowColor (nothing when both are 0);
// the caller draws the text itself.
void kitDrawTextShadow(Graphics::TCanvas& canvas, const std::string& text, TRect& rect, TColor color,
                       TColor shadowColor, int offsetX, int offsetY, uint32_t flags);
// The offsets at which kitDrawTextBorder draws, in order (never (0, 0)).
std::vector<TPoint> kitTextBorderOffsets(int sizeX, int sizeY);
// Draws text in borderColor at each of kitTextBorderOffsets around rect; the caller draws the
// text itself on top.
void kitDrawTextBorder(Graphics::TCanvas& canvas, const std::string& text, const TRect& rect, TColor color,
                       TColor borderColor, int sizeX, int sizeY, uint32_t flags);

}  // namespace Kitgraphics
