/*
 * Translates colour values to screen colours and to and from text. ColorToRGB resolves system
 * colours from the Qt palette or a fixed table. Text goes through layers: the registered mappings,
 * newest first, then the standard name table, then numbers; ReadColorProperty puts the reader's
 * errors on top of that. The mappings live in one list shared by the whole program, which is
 * changed without a lock.
 */
#include "framework/visual/graphics/Colors.h"

#include <QApplication>
#include <QPalette>

#include <cstdio>
#include <limits>
#include <strings.h>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/visual/core/Classes.h"

namespace Colors {

namespace {

struct NamedColor {
    TColor value;
    const char* name;
};

// The order is what GetColorValues reports, and searches take the first match. clLtGray and
// clDkGray share their values with clSilver and clGray and so are written under those names.
const NamedColor kStandardColors[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"}, {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"}, {clMenu, "clMenu"}, {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"}, {clMenuText, "clMenuText"}, {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"}, {clActiveBorder, "clActiveBorder"}, {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"}, {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"}, {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"}, {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"}, {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"}, {clInfoBk, "clInfoBk"}, {clNone, "clNone"},
};

// The classic values of the system colours, used where the style has no counterpart.
const TColor kClassicSystemColors[kSystemColorCount] = {
    0xC8D0D4, 0x000000, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xF0CAA6, 0xF0E3D7, 0xFF9933, 0xC8D0D4};

TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

struct Mapping {
    int id;
    IdentToIntFn identToInt;
    IntToIdentFn intToIdent;
};

std::vector<Mapping>& Mappings()
{
    static std::vector<Mapping> list;
    return list;
}

}  // namespace

TColor ColorToRGB(TColor color)
{
    // Only the top bit marks a system colour, so clNone (0x1FFFFFFF) and clDefault (0x20000000)
    // come back unchanged.
    if (!(static_cast<uint32_t>(color) & kSystemColorFlag))
        return color;
    // The low byte can name more slots than the table has: 0x80000020 gives index 32 and falls
    // back to black instead of reading past the end.
    int index = color & 0xFF;
    if (index >= kSystemColorCount)
        return clBlack;
    // A palette needs a QApplication; with none, or with a plain QCoreApplication, the classic
    // table answers.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const QPalette pal = QApplication::palette();
        switch (color) {
        case clWindow: return FromQColor(pal.color(QPalette::Base));
        case clWindowText: return FromQColor(pal.color(QPalette::Text));
        case clBtnFace: case clMenu: case clScrollBar: return FromQColor(pal.color(QPalette::Button));
        case clBtnText: case clMenuText: return FromQColor(pal.color(QPalette::ButtonText));
        case clHighlight: return FromQColor(pal.color(QPalette::Highlight));
        case clHighlightText: return FromQColor(pal.color(QPalette::HighlightedText));
        case clBtnHighlight: return FromQColor(pal.color(QPalette::Light));
        case clBtnShadow: return FromQColor(pal.color(QPalette::Dark));
        case cl3DDkShadow: return FromQColor(pal.color(QPalette::Shadow));
        case cl3DLight: return FromQColor(pal.color(QPalette::Midlight));
        case clGrayText: return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
        case clInfoBk: return FromQColor(pal.color(QPalette::ToolTipBase));
        case clInfoText: return FromQColor(pal.color(QPalette::ToolTipText));
        // System colours without a palette role, such as clActiveCaption, go on to the classic
        // table: slot 2 holds 0x6A240A, which is red 0x0A, green 0x24, blue 0x6A.
        default: break;
        }
    }
    return kClassicSystemColors[index];
}

bool ColorToIdent(TColor color, std::string& ident)
{
    for (const NamedColor& c : kStandardColors)
        if (c.value == color) {
            ident = c.name;
            return true;
        }
    return false;
}

bool IdentToColor(const std::string& ident, TColor& color)
{
    for (const NamedColor& c : kStandardColors)
        if (strcasecmp(c.name, ident.c_str()) == 0) {
            color = c.value;
            return true;
        }
    return false;
}

std::string ColorToString(TColor color)
{
    std::string ident;
    if (ColorToIdent(color, ident))
        return ident;
    char buf[16];
    // "$", eight digits and the end mark take 10 of the 16 bytes. Red 1, green 2, blue 3 is
    // written "$00030201".
    std::snprintf(buf, sizeof buf, "$%.8X", static_cast<unsigned>(color));
    return buf;
}

TColor StringToColor(const std::string& text)
{
    TColor color;
    if (IdentToColor(text, color))
        return color;
    const char* s = text.c_str();
    bool negative = false;
    // The sign stands before the base prefix, so "-$5" is read as hexadecimal 5, negated.
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    int base = 10;
    if (*s == '$') {
        base = 16;
        ++s;
    } else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    // Catches empty text as well as a lone sign or prefix, which the digit loop would otherwise
    // take as 0.
    if (*s == '\0')
        throw Exceptions::EConvertError("'" + text + "' is not a valid integer value");
    uint64_t value = 0;
    for (; *s; ++s) {
        int digit;
        if (*s >= '0' && *s <= '9') digit = *s - '0';
        else if (base == 16 && *s >= 'a' && *s <= 'f') digit = *s - 'a' + 10;
        else if (base == 16 && *s >= 'A' && *s <= 'F') digit = *s - 'A' + 10;
        else throw Exceptions::EConvertError("'" + text + "' is not a valid integer value");
        value = value * base + digit;
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > 0xFFFFFFFFull)
            throw Exceptions::EConvertError("'" + text + "' is not a valid integer value");
    }
    // Decimal numbers must fit a signed 32-bit integer, while hexadecimal ones may use the full
    // pattern: "$FFFFFFFB" gives -5, but "4294967291", the same bits, is refused.
    if (base == 10 && value > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        throw Exceptions::EConvertError("'" + text + "' is not a valid integer value");
    uint32_t bits = static_cast<uint32_t>(value);
    // Negating in unsigned arithmetic keeps "-2147483648" free of signed overflow.
    return static_cast<TColor>(negative ? 0u - bits : bits);
}

void GetColorValues(const std::function<void(const std::string&)>& proc)
{
    for (const NamedColor& c : kStandardColors)
        proc(c.name);
}

int RegisterColorNames(IdentToIntFn identToInt, IntToIdentFn intToIdent)
{
    // Ids count up from 1 and are not given out again after a mapping is removed, so an old id
    // cannot remove a newer mapping.
    static int nextId = 1;
    Mappings().push_back(Mapping{nextId, std::move(identToInt), std::move(intToIdent)});
    return nextId++;
}

void UnregisterColorNames(int id)
{
    auto& list = Mappings();
    std::erase_if(list, [id](const Mapping& m) { return m.id == id; });
}

std::string ColorToPropertyText(TColor color)
{
    auto& list = Mappings();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // A fresh string for each mapping keeps what a declining one may have written out of the
        // next answer.
        std::string ident;
        if (it->intToIdent && it->intToIdent(color, ident))
            return ident;
    }
    return ColorToString(color);
}

TColor PropertyTextToColor(const std::string& text)
{
    auto& list = Mappings();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        TColor c;
        if (it->identToInt && it->identToInt(text, c))
            return c;
    }
    return StringToColor(text);
}

TColor ReadColorProperty(Classes::TReader& reader)
{
    if (reader.ValueKind() == Classes::TReader::TValueKind::vaInteger) {
        const int64_t value = reader.ReadInt64();
        // Accepts what fits 32 bits as a signed or an unsigned number; -5 and 4294967291 then give
        // the same colour.
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
            reader.PropertyError(std::to_string(value) + " is out of range");
        return static_cast<TColor>(static_cast<uint32_t>(value));
    }
    const std::string name = reader.ReadIdent();
    // Errors of number parsing and of the registered mappings are turned into the reader's own
    // error.
    try {
        return PropertyTextToColor(name);
    } catch (const Exceptions::Exception&) {
        reader.PropertyError("'" + name + "' is not a colour");
    }
}

}  // namespace Colors
