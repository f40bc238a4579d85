/*
 * Supplies colour names and conversions, dialog-unit arithmetic and drawing helpers for a canvas.
 * The name functions search the table of extra colours first and fall back to Colors;
 * InitializeUnit registers them there and FinalizeUnit withdraws them, both guarded by one
 * registration id. The byte-order conversions start from the same resolved RGB value. Among the
 * drawing helpers, kitFillRect and kitFrameRect put the canvas's brush back, while the border,
 * gradient and text helpers leave their last brush or font colour set.
 */
#include "components/kitControls/Kitgraphics.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <strings.h>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/visual/forms/Forms.h"

namespace Kitgraphics {

// Plain values hold blue, green and red from high to low: clOrange, 0x000068FF, is red FF, green
// 68, blue 00. Values starting with 0x80 name system colours and have to be resolved before use as
// RGB. The number of rows must match kExtraColorCount, because rows left empty would hand a null
// name to strcasecmp.
const TColorName ExtraColorNames[kExtraColorCount] = {
    {static_cast<TColor>(0x8000001A), "clHotLight"},
    {static_cast<TColor>(0x8000001B), "clGradientActiveCaption"},
    {static_cast<TColor>(0x8000001C), "clGradientInactiveCaption"},
    {static_cast<TColor>(0x8000001D), "clMenuHighlight"},
    {static_cast<TColor>(0x8000001E), "clMenuBar"},
    {0x20000000, "clDefault"},
    {0x00003090, "clBrown"},
    {0x00003030, "clOliveGreen"},
    {0x00003000, "clDarkGreen"},
    {0x00603000, "clDarkTeal"},
    {0x00903030, "clIndigo"},
    {0x00303030, "clNight"},
    {0x000068FF, "clOrange"},
    {0x00906060, "clBlueGray"},
    {0x000098FF, "clLightOrange"},
    {0x00609830, "clSeaGreen"},
    {0x00FF6830, "clLightBlue"},
    {0x00909090, "clMetal"},
    {0x0000C8FF, "clGold"},
    {0x00603090, "clPlum"},
    {0x00D098FF, "clRose"},
    {0x00A0C8FF, "clTan"},
    {0x0090FFFF, "clLightYellow"},
    {0x00D0FFD0, "clLightGreen"},
    {0x00FFFFC0, "clLightTurquoise"},
    {0x00FFC890, "clPaleBlue"},
    {0x00FF98C0, "clLavender"},
    {0x00C0DCC0, "clMoneyGreen"},
    {0x00FFC800, "clSkyBlue"},
    {0x00A6CAF0, "clCream"},
};

namespace {

int gNamesRegistration = 0;  // id of the registered name mapping, 0 when none

// The 52 letters whose average width measures a font.
constexpr char kAverageCharSample[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Must equal the length of the sample above, since both average widths are divided by it.
constexpr int kAverageCharCount = 52;
// Dialog units: four per average character width, eight per character height.
constexpr int kDialogUnitsX = 4, kDialogUnitsY = 8;

// Resolves system colours to real ones; red ends up in the lowest byte, then green, then blue.
uint32_t Packed(TColor color) { return static_cast<uint32_t>(Colors::ColorToRGB(color)); }

}  // namespace

void InitializeUnit()
{
    // A repeated call must not register again: the first id would be overwritten and could no
    // longer be unregistered.
    if (gNamesRegistration)
        return;
    gNamesRegistration = Colors::RegisterColorNames(kitIdentToColor, kitColorToIdent);
}

void FinalizeUnit()
{
    if (!gNamesRegistration)
        return;
    Colors::UnregisterColorNames(gNamesRegistration);
    gNamesRegistration = 0;
}

bool kitColorToIdent(TColor color, std::string& ident)
{
    // The search is by exact value, so a system colour is found by its symbolic value and not by
    // the RGB it currently resolves to.
    for (const TColorName& c : ExtraColorNames)
        if (c.Value == color) {
            ident = c.Name;
            return true;
        }
    return Colors::ColorToIdent(color, ident);
}

bool kitIdentToColor(const std::string& ident, TColor& color)
{
    // Names match without regard to case: "CLORANGE" finds clOrange. color is written only on a
    // match; otherwise Colors decides.
    for (const TColorName& c : ExtraColorNames)
        if (strcasecmp(c.Name, ident.c_str()) == 0) {
            color = c.Value;
            return true;
        }
    return Colors::IdentToColor(ident, color);
}

std::string kitColorToString(TColor color)
{
    std::string ident;
    if (kitColorToIdent(color, ident))
        return ident;
    // Reached when neither table has a name for the value.
    return Colors::ColorToString(color);
}

TColor kitStringToColor(const std::string& text)
{
    TColor color;
    // color starts uninitialised and is read only after a successful lookup.
    if (kitIdentToColor(text, color))
        return color;
    return Colors::StringToColor(text);
}

void kitGetColorValues(const std::function<void(const std::string&)>& proc)
{
    Colors::GetColorValues(proc);
    for (const TColorName& c : ExtraColorNames)
        proc(c.Name);
}

uint32_t kitColorToABGR(TColor color) { return Packed(color); }

uint32_t kitColorToRGBA(TColor color)
{
    const uint32_t c = Packed(color);
    // Red moves to the top byte and the source's top byte to the bottom as alpha, unchanged:
    // clOrange, 0x000068FF, becomes 0xFF680000. No opaque alpha is filled in.
    return (c & 0xFF) << 24 | (c >> 8 & 0xFF) << 16 | (c >> 16 & 0xFF) << 8 | (c >> 24);
}

uint32_t kitColorToARGB(TColor color)
{
    const uint32_t c = Packed(color);
    // Swaps red and blue and leaves the top byte in place: 0x000068FF becomes 0x00FF6800.
    return (c >> 24) << 24 | (c & 0xFF) << 16 | (c >> 8 & 0xFF) << 8 | (c >> 16 & 0xFF);
}

uint32_t kitColorToBGRA(TColor color)
{
    const uint32_t c = Packed(color);
    // Blue goes to the top byte, and the source's top byte to the bottom: 0x000068FF becomes
    // 0x0068FF00.
    return (c >> 16 & 0xFF) << 24 | (c >> 8 & 0xFF) << 16 | (c & 0xFF) << 8 | (c >> 24);
}

int kitGetCurrentBPP() { return Forms::Screen().Depth(); }

TColor kitGetColorUnderCursor()
{
    // Cursor and screens need a running GUI application; without one the answer is black, as for
    // the other failures below.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Colors::clBlack;
    const QPoint pos = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(pos);
    // The position may lie on no screen, for instance in a gap between monitors of different size.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return Colors::clBlack;
    // The grab takes coordinates relative to the screen: with a screen starting at x = 1920, a
    // cursor at 2000 is local 80.
    const QPoint local = pos - screen->geometry().topLeft();
    QImage img = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    // A desktop that does not permit screen capture yields an empty picture.
    if (img.isNull())
        return Colors::clBlack;
    return Graphics::FromQColor(img.pixelColor(0, 0));
}

TSize kitGetAverageCharSize(Graphics::TCanvas& canvas)
{
    TSize ext = canvas.TextExtent(kAverageCharSample);
    // The division cuts off the fraction: a sample 363 pixels wide gives 6, one of 364 gives 7.
    return TSize{ext.cx / kAverageCharCount, ext.cy};
}

TSize GetDialogBaseUnits()
{
    const QFont font = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::font() : QFont();
    QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QString::fromLatin1(kAverageCharSample)) / kAverageCharCount;
    // Both units are at least 1, so the conversions from pixels can divide by them.
    return TSize{std::max(1, width), std::max(1, fm.height())};
}

int kitDialogUnitsToPixelsX(uint16_t units, TSize base)
{
    // Multiplying before dividing keeps the precision: 50 units at a base width of 7 are 350 / 4 =
    // 87 pixels. Two 16-bit factors cannot overflow the 32-bit product.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(base.cx)) * units / kDialogUnitsX);
}

int kitDialogUnitsToPixelsY(uint16_t units, TSize base)
{
    // With a base height of 16, 14 units are 224 / 8 = 28 pixels.
    return static_cast<int>(static_cast<uint32_t>(units) * static_cast<uint16_t>(base.cy) / kDialogUnitsY);
}

int kitPixelsToDialogUnitsX(uint16_t pixels, TSize base)
{
    // The low 16 bits of base.cx must not be zero. Rounding down makes a round trip lossy: 87
    // pixels at a base width of 7 give 348 / 7 = 49 units, not the 50 they came from.
    return static_cast<int>(static_cast<uint32_t>(pixels) * kDialogUnitsX / static_cast<uint16_t>(base.cx));
}

int kitPixelsToDialogUnitsY(uint16_t pixels, TSize base)
{
    // The low 16 bits of base.cy must not be zero. With a base height of 16, 28 pixels give 224 /
    // 16 = 14 units.
    return static_cast<int>(static_cast<uint32_t>(pixels) * kDialogUnitsY / static_cast<uint16_t>(base.cy));
}

bool kitSetLayeredWindowAttributes(QWidget* wnd, uint32_t, uint8_t alpha, uint32_t flags)
{
    constexpr double kOpaqueAlpha = 255.0;
    // A colour key is refused before anything changes, even when alpha is asked for too; the key
    // colour parameter is therefore unused.
    if (!wnd || (flags & LWA_COLORKEY))
        return false;
    // Alpha 0 to 255 maps to opacity 0.0 to 1.0, so 128 gives about 0.5. Without LWA_ALPHA the
    // opacity stays as it is and the call still succeeds.
    if (flags & LWA_ALPHA)
        wnd->setWindowOpacity(alpha / kOpaqueAlpha);
    return true;
}

namespace {

// Runs draw with a solid brush of color on dc; the canvas's own brush is back afterwards,
// also when drawing fails.
void WithSolidBrush(Graphics::TCanvas& dc, TColor color, void (Graphics::TCanvas::*draw)(const TRect&), const TRect& rect)
{
    // The destructor does the restoring, so it also runs when draw throws. The brush is copied
    // here, before the next statement replaces it.
    struct Restore {
        Graphics::TCanvas& dc;
        Graphics::TBrush keep;
        ~Restore() { dc.Brush = keep; }
    } restore{dc, dc.Brush};
    dc.Brush = Graphics::TBrush{Colors::ColorToRGB(color), Graphics::TBrushStyle::bsSolid, nullptr};
    (dc.*draw)(rect);
}

}  // namespace

void kitFillRect(Graphics::TCanvas& dc, const TRect& rect, TColor color)
{
    WithSolidBrush(dc, color, &Graphics::TCanvas::FillRect, rect);
}

void kitFrameRect(Graphics::TCanvas& dc, const TRect& rect, TColor color)
{
    WithSolidBrush(dc, color, &Graphics::TCanvas::FrameRect, rect);
}

void kitDrawWideBorder(Graphics::TCanvas& canvas, const TRect& rect, TColor color, int width)
{
    canvas.Brush.Color = color;
    // The four strips lie inside rect and overlap at the corners. For a rectangle from (0, 0) to
    // (100, 50) and width 3, the top strip covers rows 0 to 2 and the bottom one rows 47 to 49.
    canvas.FillRect(Types::Rect(rect.Left, rect.Top, rect.Right, rect.Top + width));
    canvas.FillRect(Types::Rect(rect.Left, rect.Bottom - width, rect.Right, rect.Bottom));
    canvas.FillRect(Types::Rect(rect.Left, rect.Top, rect.Left + width, rect.Bottom));
    canvas.FillRect(Types::Rect(rect.Right - width, rect.Top, rect.Right, rect.Bottom));
}

std::vector<std::pair<TRect, TColor>> kitGradientBands(const TRect& rect, TColor beginColor, TColor endColor,
                                                       bool horizontal)
{
    std::vector<std::pair<TRect, TColor>> bands;
    const int w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
    if (w < 1 || h < 1)
        return bands;
    const TColor c1 = Colors::ColorToRGB(beginColor), c2 = Colors::ColorToRGB(endColor);
    const int r1 = Colors::GetRValue(c1), g1 = Colors::GetGValue(c1), b1 = Colors::GetBValue(c1);
    const int dr = Colors::GetRValue(c2) - r1, dg = Colors::GetGValue(c2) - g1, db = Colors::GetBValue(c2) - b1;
    // One step for each level of the channel that changes most, plus one, so n is at least 1 and
    // the division below is defined. Equal colours give a single band.
    const int n = Kitsysutils::Max(Kitsysutils::Max(std::abs(dr), std::abs(dg)), std::abs(db)) + 1;
    const int d = horizontal ? w : h;
    // Rounding up past d / n guarantees that n bands cover the whole length. A length of 100 with
    // n = 10 gives s = 11: nine full bands reach 99 and the tenth is cut to one pixel.
    const int s = d / n + 1;
    TRect band = horizontal ? Types::Rect(rect.Left, rect.Top, rect.Left + s, rect.Bottom)
                            : Types::Rect(rect.Left, rect.Top, rect.Right, rect.Top + s);
    for (int i = 0; i < n; ++i) {
        // The colour follows the band's starting offset i * s and not its index, so it stays right
        // when there are fewer bands than steps. With s = 11, d = 100 and dr = 9, band 9 adds 99 *
        // 9 / 100 = 8 to red.
        const int red = (r1 + i * s * dr / d) & 0xFF, green = (g1 + i * s * dg / d) & 0xFF,
                  blue = (b1 + i * s * db / d) & 0xFF;
        // S rounds up, so the last band can reach past the far edge: it is cut there.
        const TRect clipped = Types::IntersectRect(band, rect);
        // A band that starts exactly at the far edge is cut to nothing and left out.
        if (!clipped.IsEmpty())
            bands.emplace_back(clipped, Colors::RGB(red, green, blue));
        if (horizontal) {
            band.Left += s;
            // With more colour steps than pixels s is 1, and the loop ends here long before n.
            if (band.Left > rect.Right)
                break;
            band.Right += s;
        } else {
            band.Top += s;
            if (band.Top > rect.Bottom)
                break;
            band.Bottom += s;
        }
    }
    return bands;
}

void kitDrawGradient(Graphics::TCanvas& canvas, const TRect& rect, TColor beginColor, TColor endColor, bool horizontal)
{
    const auto bands = kitGradientBands(rect, beginColor, endColor, horizontal);
    // An empty rectangle leaves the canvas's brush untouched.
    if (bands.empty())
        return;
    canvas.Brush.Style = Graphics::TBrushStyle::bsSolid;
    for (const auto& [band, colour] : bands) {
        canvas.Brush.Color = colour;
        canvas.FillRect(band);
    }
}

void kitDrawText(Graphics::TCanvas& canvas, const std::string& text, TRect& rect, TColor color, bool enabled,
                 uint32_t flags)
{
    TRect r = rect;
    TColor colour = color;
    // Disabled text looks engraved: a highlight copy one pixel right and down, then the shadow
    // colour at the original place over it. The caller's color is not used in this case.
    if (!enabled) {
        Types::OffsetRect(r, 1, 1);
        canvas.Font.Color = Colors::clBtnHighlight;
        Graphics::DrawText(canvas, text, r, flags);
        Types::OffsetRect(r, -1, -1);
        colour = Colors::clBtnShadow;
    }
    canvas.Font.Color = colour;
    Graphics::DrawText(canvas, text, r, flags);
    // The caller gets back the rectangle as the last draw left it.
    rect = r;
}

void kitDrawTextShadow(Graphics::TCanvas& canvas, const std::string& text, TRect& rect, TColor, TColor shadowColor,
                       int offsetX, int offsetY, uint32_t flags)
{
    // Without an offset the shadow would lie exactly under the text, so nothing is drawn and
    // neither font colour nor rect changes.
    if (offsetX == 0 && offsetY == 0)
        return;
    // The shift stays in the caller's rect. Only the shadow is drawn here, so a caller that draws
    // the text next needs its own copy of the unshifted rectangle.
    Types::OffsetRect(rect, offsetX, offsetY);
    canvas.Font.Color = shadowColor;
    Graphics::DrawText(canvas, text, rect, flags);
}

std::vector<TPoint> kitTextBorderOffsets(int sizeX, int sizeY)
{
    std::vector<TPoint> offsets;
    // The top and bottom rows, corners included but without x = 0. Sizes 1 and 1 give just the
    // four corners; sizes 0 and 0 give an empty list.
    if (sizeX != 0)
        for (int x = -sizeX; x <= sizeX; ++x) {
            if (x == 0)
                continue;
            offsets.push_back(Types::Point(x, -sizeY));
            offsets.push_back(Types::Point(x, sizeY));
        }
    // The rows at -sizeY and sizeY are complete after the first loop, so the sides leave them out.
    // Sizes 2 and 2 give 8 offsets above and 4 here, for y = -1 and 1. When sizeX is 0 the first
    // loop has not run and the sides take the full height.
    const int e = sizeX != 0 ? 1 : 0;
    if (sizeY != 0)
        for (int y = -sizeY + e; y <= sizeY - e; ++y) {
            if (y == 0)
                continue;
            offsets.push_back(Types::Point(-sizeX, y));
            offsets.push_back(Types::Point(sizeX, y));
        }
    return offsets;
}

void kitDrawTextBorder(Graphics::TCanvas& canvas, const std::string& text, const TRect& rect, TColor,
                       TColor borderColor, int sizeX, int sizeY, uint32_t flags)
{
    canvas.Font.Color = borderColor;
    for (const TPoint& off : kitTextBorderOffsets(sizeX, sizeY)) {
        // Each copy starts from the original rectangle, so the offsets do not add up. The text
        // itself is not drawn here; it has to be drawn afterwards to lie on top of its border.
        TRect r = rect;
        Types::OffsetRect(r, off.X, off.Y);
        Graphics::DrawText(canvas, text, r, flags);
    }
}

}  // namespace Kitgraphics
