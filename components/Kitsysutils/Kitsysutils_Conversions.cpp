/*
 * Turns small values into text and back, one pair of routines per format. The binary and octal
 * readers walk from the last digit and add in unsigned 32-bit arithmetic, so an oversized numeral
 * wraps instead of overflowing a signed integer. Numeral readers throw through NotValid on a bad
 * character, while the version, point and rectangle readers fall back to zeros. Dates and times
 * are first brought to one separator here, then read by DateTexts with a local copy of the format
 * settings. No routine keeps state between calls.
 */
#include "components/Kitsysutils/Kitsysutils_Conversions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "components/Kitsysutils/Kitconsts.h"
#include "components/Kitsysutils/Kitsysutils_Strings.h"
#include "framework/runtime/text/DateTexts.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/text/Strings.h"

namespace Kitsysutils {

namespace {

constexpr int kBitsPerByte = 8;
constexpr int kBitsPerInteger = 32;
constexpr unsigned kOctalBase = 8;
constexpr int kBitsPerOctalDigit = 3;
// 8 to the power 11 no longer fits 32 bits: digits from that place on add nothing.
constexpr int kOctalPlacesIn32Bits = 11;
constexpr int kVersionParts = 4;
constexpr char kHexDigits[] = "0123456789ABCDEF";
// Must list just the characters HexValue accepts: kitStringToBinary filters with this set and then
// uses HexValue's result unchecked.
constexpr std::string_view kHexDigitChars = "0123456789ABCDEFabcdef";
// Characters that a caller may use between date or time fields.
constexpr std::string_view kFieldSeparators = "/\\ :-";
// What the framework's date format writes for its date separator.
constexpr char kFormatDateSeparator = '/';
// The characters that kitUrlEncode escapes besides the bytes of 128 and more.
constexpr std::string_view kUrlEscaped = " *#%<>";
constexpr unsigned char kFirstHighByte = 128;

// Callers hand over their original argument, so the message shows the text as it was given. Being
// noreturn, it lets them go straight on without a return value for the bad case.
[[noreturn]] void NotValid(std::string_view s, const char* what)
{
    throw Exceptions::EConvertError(std::string(s) + " is not valid " + what + " value");
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Outside the range 0 to 15, so a caller can tell a bad character from the digit 0.
    return -1;
}

std::string PadLeft(std::string s, int32_t digits)
{
    // The sign test has to come first: a negative count cast to size_t would become a huge width.
    if (digits > 0 && s.size() < static_cast<size_t>(digits))
        s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
    return s;
}

// The value of a Roman letter, or 0 for any other character.
int RomanValue(char c)
{
    switch (c) {
    case 'C': return 100;
    case 'D': return 500;
    case 'I': return 1;
    case 'L': return 50;
    case 'M': return 1000;
    case 'V': return 5;
    case 'X': return 10;
    default: return 0;
    }
}

// One decimal place of a Roman numeral: nine, five (then ones), four, else ones.
void AppendRomanPlace(std::string& out, int64_t& n, int64_t one, char unit, char five, char ten)
{
    // Expects n below 10 * one and leaves it below one, ready for the next smaller place. The
    // tests must run from nine downwards, since 9 * one also satisfies the later ones. With n = 94
    // and one = 10 this writes "XC" and leaves 4.
    if (n >= 9 * one) {
        out += unit;
        out += ten;
        n -= 9 * one;
    } else if (n >= 5 * one) {
        out += five;
        n -= 5 * one;
        for (; n >= one; n -= one)
            out += unit;
    } else if (n >= 4 * one) {
        out += unit;
        out += five;
        n -= 4 * one;
    } else {
        for (; n >= one; n -= one)
            out += unit;
    }
}

// Every field separator a caller may write becomes sep.
void UnifySeparators(std::string& s, char sep)
{
    for (char& c : s)
        if (kFieldSeparators.find(c) != std::string_view::npos)
            c = sep;
}

// For a compact layout such as 'ddmmyyyy', puts sep between its fields and at the same places
// of s, which must then have the same field widths.
void SplitCompactLayout(std::string& s, std::string& format, char sep)
{
    if (format.size() < 2)
        return;
    // Runs from the right so that an insertion does not shift the boundaries still to be visited.
    // 'ddmmyyyy' with '01022003' gets a separator at 4, then at 2, giving 01/02/2003 for a '/'
    // separator.
    for (size_t i = format.size() - 1; i >= 1; --i) {
        if (format[i] != format[i - 1]) {
            format.insert(i, 1, sep);
            // The clamp keeps the position valid when s is shorter than the layout;
            // std::string::insert throws for a position past the end.
            s.insert(std::min(i, s.size()), 1, sep);
        }
    }
}

}  // namespace

std::string kitByteToBin(uint8_t b)
{
    std::string out(kBitsPerByte, '0');
    for (int i = 0; i < kBitsPerByte; ++i)
        if (b & (0x80u >> i))
            out[static_cast<size_t>(i)] = '1';
    return out;
}

std::string kitIntToBin(int32_t value, int32_t digits)
{
    // Unsigned, so a negative value shows its two's complement bits and the shifts below bring in
    // zeros.
    const auto u = static_cast<uint32_t>(value);
    std::string bits;
    for (int shift = kBitsPerInteger - kBitsPerByte; shift >= 0; shift -= kBitsPerByte)
        bits += kitByteToBin(static_cast<uint8_t>(u >> shift));
    size_t first = bits.find('1');
    bits = first == std::string::npos ? std::string("0") : bits.substr(first);
    return PadLeft(std::move(bits), digits);
}

int32_t kitBinToInt(std::string_view s)
{
    uint32_t result = 0;
    uint32_t weight = 1;
    // After 32 places the weight has been shifted out to 0, yet the loop goes on, so a bad
    // character further left still throws.
    for (size_t i = s.size(); i-- > 0; weight <<= 1) {
        if (s[i] == '1')
            result += weight;
        else if (s[i] != '0')
            NotValid(s, "Binary");
    }
    // 32 ones come back as -1, which makes this the inverse of kitIntToBin for negative values
    // too.
    return static_cast<int32_t>(result);
}

std::string kitIntToOct(int32_t value, int32_t digits)
{
    // The magnitude as unsigned, so that 2^30 and more (up to the lowest integer's 2^31) are
    // written in full instead of running into a weight that no longer fits.
    uint32_t m = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    std::string out;
    // The body runs before the test so that 0 still yields one digit. For 8 it puts down '0', then
    // '1' in front: "10".
    do {
        out.insert(out.begin(), static_cast<char>('0' + m % kOctalBase));
        m /= kOctalBase;
    } while (m != 0);
    return PadLeft(std::move(out), digits);
}

int32_t kitOctToInt(std::string_view s)
{
    uint32_t result = 0;
    int place = 0;
    for (size_t i = s.size(); i-- > 0; ++place) {
        char c = s[i];
        if (c < '0' || c > '7')
            NotValid(s, "Octal");
        // The place test also avoids shifting a 32-bit value by 33 or more, which is undefined. At
        // the eleventh digit (place 10) the product may wrap: a 7 there adds 3 * 2^30, the part of
        // 7 * 2^30 that fits.
        uint32_t weight = place < kOctalPlacesIn32Bits ? 1u << (kBitsPerOctalDigit * place) : 0u;
        result += static_cast<uint32_t>(c - '0') * weight;
    }
    return static_cast<int32_t>(result);
}

std::string kitIntToRoman(int32_t value)
{
    // Widened before the negation, because the lowest 32-bit integer has no positive counterpart
    // in 32 bits.
    int64_t n = value < 0 ? -static_cast<int64_t>(value) : value;
    std::string out;
    // Leaves n below 1000, as the hundreds call below requires. 1994 gives "M", then "CM", "XC"
    // and "IV".
    for (; n >= 1000; n -= 1000)
        out += 'M';
    AppendRomanPlace(out, n, 100, 'C', 'D', 'M');
    AppendRomanPlace(out, n, 10, 'X', 'L', 'C');
    AppendRomanPlace(out, n, 1, 'I', 'V', 'X');
    if (value < 0)
        out.insert(out.begin(), '-');
    return out;
}

int32_t kitRomanToInt(std::string_view s)
{
    std::string t;
    // Blanks go before the sign is looked for, so a '-' behind leading blanks is still found.
    for (char c : Strings::UpperCaseAscii(s))
        if (c != ' ')
            t += c;
    bool negative = !t.empty() && t[0] == '-';
    if (negative)
        t.erase(0, 1);
    uint32_t total = 0;
    // Larger than any Roman letter's value, so the first letter is never treated as following a
    // smaller one.
    int previous = 10000;
    for (char c : t) {
        int value = RomanValue(c);
        if (value == 0)
            NotValid(s, "Roman");
        // The smaller letter was already added, so it is taken off twice: once to undo that, once
        // to subtract it. "IX" is 1 + (10 - 2) = 9. A larger letter is worth at least double a
        // smaller one, so the difference is never negative.
        if (previous < value)
            total += static_cast<uint32_t>(value - 2 * previous);
        else
            total += static_cast<uint32_t>(value);
        previous = value;
    }
    if (negative)
        total = 0u - total;
    return static_cast<int32_t>(total);
}

std::string kitBooleanToStr(bool b)
{
    return std::string(Kitconsts::BooleanText(b));
}

bool kitStrToBoolean(std::string_view s)
{
    return Strings::SameTextAscii(s, kitBooleanToStr(true));
}

std::string kitVersionToStr(uint32_t version)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", version >> 24, (version >> 16) & 0xFFu, (version >> 8) & 0xFFu,
                  version & 0xFFu);
    return buf;
}

uint32_t kitStrToVersion(std::string_view s)
{
    uint32_t result = 0;
    std::string_view t = s;
    for (int k = kVersionParts - 1; k >= 0; --k) {
        size_t p = t.find('.');
        auto part = static_cast<uint32_t>(Strings::StrToIntDef(t.substr(0, p), 0));
        result |= part << (kBitsPerByte * k);
        if (p == std::string_view::npos)
            break;
        t.remove_prefix(p + 1);
    }
    return result;
}

std::string kitPointToStr(const Types::TPoint& p)
{
    return Strings::IntToStr(p.X) + "," + Strings::IntToStr(p.Y);
}

Types::TPoint kitStrToPoint(std::string_view s)
{
    size_t p = s.find(',');
    if (p == std::string_view::npos)
        return {};
    return {Strings::StrToIntDef(Strings::Trim(s.substr(0, p)), 0), Strings::StrToIntDef(Strings::Trim(s.substr(p + 1)), 0)};
}

std::string kitRectToStr(const Types::TRect& r)
{
    return kitPointToStr({r.Left, r.Top}) + "," + kitPointToStr({r.Right, r.Bottom});
}

Types::TRect kitStrToRect(std::string_view s)
{
    size_t first = s.find(',');
    size_t second = first == std::string_view::npos ? std::string_view::npos : s.find(',', first + 1);
    Types::TPoint topLeft;
    Types::TPoint bottomRight;
    if (second == std::string_view::npos) {
        bottomRight = kitStrToPoint(s);
    } else {
        // Splitting at the second comma leaves two "X,Y" halves: "1,2,3,4" becomes "1,2" and
        // "3,4".
        topLeft = kitStrToPoint(s.substr(0, second));
        bottomRight = kitStrToPoint(s.substr(second + 1));
    }
    return {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

TDateTime kitStrToDate(std::string s, std::string format)
{
    // A copy of the program's conventions: the layout given here must never reach other code
    // that formats or reads dates meanwhile.
    Numbers::TFormatSettings settings = Numbers::FormatSettings;
    const char sep = settings.DateSeparator;
    UnifySeparators(s, sep);
    bool formatHasSeparator = format.find(sep) != std::string::npos || format.find(kFormatDateSeparator) != std::string::npos;
    // Runs after UnifySeparators, since only sep is searched for in s. If either text is already
    // divided, inserting more separators would break the match between them.
    if (!formatHasSeparator && s.find(sep) == std::string::npos)
        SplitCompactLayout(s, format, sep);
    settings.ShortDateFormat = format;
    return DateTexts::StrToDate(s, settings);
}

TDateTime kitStrToTime(std::string s, std::string format)
{
    Numbers::TFormatSettings settings = Numbers::FormatSettings;
    const char sep = settings.TimeSeparator;
    UnifySeparators(s, sep);
    if (format.find(sep) == std::string::npos && s.find(sep) == std::string::npos)
        SplitCompactLayout(s, format, sep);
    // Only the adjusted text goes on; the layout serves just to find where separators belong.
    // 'hhnn' turns '1230' into '12:30' when the separator is ':'.
    return DateTexts::StrToTime(s, settings);
}

std::string kitBinaryToString(const void* buffer, int32_t size)
{
    std::string out;
    if (!buffer || size <= 0)
        return out;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    out.reserve(static_cast<size_t>(size) * 2);
    for (int32_t i = 0; i < size; ++i) {
        out += kHexDigits[bytes[i] >> 4];
        out += kHexDigits[bytes[i] & 0x0F];
    }
    return out;
}

int32_t kitStringToBinary(std::string_view s, void* buffer, int32_t size)
{
    if (!buffer || size < 1)
        return -1;
    // Digits are paired after everything else is removed, so grouping in the text does not matter:
    // "1 23 4" gives the bytes 12 and 34.
    const std::string hex = kitLeaveCharSet(kitCharSet(kHexDigitChars), s);
    const int32_t n = std::min(size, static_cast<int32_t>(hex.size() / 2));
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (int32_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(HexValue(hex[2 * static_cast<size_t>(i)]) * 16 +
                                              HexValue(hex[2 * static_cast<size_t>(i) + 1]));
    return n;
}

std::string kitUrlEncode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Plain char may be signed; without the cast a high byte could be negative, miss the
        // comparison and index outside the digit table.
        auto b = static_cast<unsigned char>(c);
        if (b >= kFirstHighByte || kUrlEscaped.find(c) != std::string_view::npos) {
            out += '%';
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string kitUrlDecode(std::string_view s)
{
    std::string t(s);
    // Must precede the decoding of '%', so that a '+' written as "%2B" survives as a plus.
    kitReplaceChars(t, '+', ' ');
    std::string out;
    for (size_t i = 0; i < t.size();) {
        if (t[i] != '%') {
            out += t[i++];
            continue;
        }
        ++i;
        // One or no characters may be left at the end of the text, so a final "%4" is the byte 4
        // and a lone final '%' vanishes.
        size_t taken = std::min<size_t>(2, t.size() - i);
        int value = 0;
        bool allHex = taken > 0;
        for (size_t k = 0; k < taken; ++k) {
            int v = HexValue(t[i + k]);
            if (v < 0)
                allHex = false;
            value = value * 16 + std::max(v, 0);
        }
        if (allHex && value != 0)
            out += static_cast<char>(value);
        // Skips the characters even when they were no valid digits: "a%zzb" becomes "ab".
        i += taken;
    }
    return out;
}

void ReplaceTime(TDateTime& dateTime, TDateTime newTime)
{
    // The fraction is a magnitude on both sides of day zero: -2.75 given the time 0.25 becomes
    // -2.25, not -1.75.
    dateTime = std::trunc(dateTime);
    double time = std::fabs(newTime - std::trunc(newTime));
    if (dateTime >= 0)
        dateTime += time;
    else
        dateTime -= time;
}

void ReplaceDate(TDateTime& dateTime, TDateTime newDate)
{
    // Works on a copy because dateTime must still hold its old time when ReplaceTime reads it:
    // 10.5 with the new date 20.25 becomes 20.5.
    TDateTime copy = newDate;
    ReplaceTime(copy, dateTime);
    dateTime = copy;
}

}  // namespace Kitsysutils
