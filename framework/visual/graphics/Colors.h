// Colour values of the visual layer (TColor) and their names.  A plain colour holds red in
// byte 0, green in byte 1 and blue in byte 2; a value with the top bit set names a system
// colour (its low byte is the index), resolved by ColorToRGB from the running style.  The
// standard names ("clRed", "clBtnFace", ...) are built in; other units may register a further
// name mapping for stored forms (RegisterColorNames).  User-interface thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Classes {
class TReader;
}

namespace Colors {

using TColor = int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clLtGray = clSilver, clDkGray = clGray;

constexpr uint32_t kSystemColorFlag = 0x80000000u;
constexpr TColor SystemColor(int index) { return static_cast<TColor>(kSystemColorFlag | static_cast<uint32_t>(index)); }

constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1), clActiveCaption = SystemColor(2),
                 clInactiveCaption = SystemColor(3), clMenu = SystemColor(4), clWindow = SystemColor(5),
                 clWindowFrame = SystemColor(6), clMenuText = SystemColor(7), clWindowText = SystemColor(8),
                 clCaptionText = SystemColor(9), clActiveBorder = SystemColor(10), clInactiveBorder = SystemColor(11),
                 clAppWorkSpace = SystemColor(12), clHighlight = SystemColor(13), clHighlightText = SystemColor(14),
                 clBtnFace = SystemColor(15), clBtnShadow = SystemColor(16), clGrayText = SystemColor(17),
                 clBtnText = SystemColor(18), clInactiveCaptionText = SystemColor(19), clBtnHighlight = SystemColor(20),
                 cl3DDkShadow = SystemColor(21), cl3DLight = SystemColor(22), clInfoText = SystemColor(23),
                 clInfoBk = SystemColor(24);
// The number of system colour slots the resolver knows (indexes 0 to 30).
constexpr int kSystemColorCount = 31;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// A plain colour from its components.
constexpr TColor RGB(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }

// System colours resolved to their present value (from the running Qt style when there is an
// application, from the classic defaults otherwise); any other value unchanged.
TColor ColorToRGB(TColor color);

// The standard name of a colour ("clRed"); false when it has none.
bool ColorToIdent(TColor color, std::string& ident);
// The colour of a standard name, compared without regard to case; false when unknown.
bool IdentToColor(const std::string& ident, TColor& color);
// The standard name, or the hexadecimal form "$00BBGGRR".
std::string ColorToString(TColor color);
// A standard name or a number ("$FF", "255"); throws EConvertError for other text.
TColor StringToColor(const std::string& text);
// Calls proc with every standard name, in table order.
void GetColorValues(const std::function<void(const std::string&)>& proc);

// A further mapping between names and colours (stored forms, property editors).
using IdentToIntFn = std::function<bool(const std::string&, TColor&)>;
using IntToIdentFn = std::function<bool(TColor, std::string&)>;
// Registers a mapping that PropertyTextToColor and ColorToPropertyText consult before the
// standard names (the last registered first); returns an id for UnregisterColorNames.
int RegisterColorNames(IdentToIntFn identToInt, IntToIdentFn intToIdent);
void UnregisterColorNames(int id);
// How stored forms write and read a colour: registered names, standard names, then numbers.
std::string ColorToPropertyText(TColor color);
TColor PropertyTextToColor(const std::string& text);
// The colour of the property line being read: a name PropertyTextToColor knows, or a number (a
// 32-bit pattern, so that "$FFFFFFFB", a negative colour as written, reads back).  Throws the
// reader's EReadError for anything else.
TColor ReadColorProperty(Classes::TReader& reader);

}  // namespace Colors
