#include "framework/runtime/text/Numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/runtime/core/Exceptions.h"

namespace Numbers {

TFormatSettings FormatSettings;

namespace {

constexpr int kMaxDecimals = 60;
constexpr int kMaxSignificant = 17;  // enough to write every double back unchanged
// Room for the 309 integer digits of the largest double, a sign, a point and the fraction.
constexpr std::size_t kFixedBuffer = 320 + kMaxDecimals + 2;
constexpr int kGeneralLowestExponent = -5;
constexpr int kMantissaBits = std::numeric_limits<double>::digits;

std::string NonFinite(double value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string ToFixed(double value, int decimals)
{
    char buf[kFixedBuffer];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// Adds one unit in the last digit of a fixed text made of an optional "-", digits and at
// most one ".".
void IncrementLastDigit(std::string& s)
{
    for (std::size_t i = s.size(); i-- > 0;) {
        if (s[i] == '.')
            continue;
        if (s[i] == '-') {
            s.insert(i + 1, 1, '1');
            return;
        }
        if (s[i] != '9') {
            ++s[i];
            return;
        }
        s[i] = '0';
    }
    s.insert(0, 1, '1');
}

// True when value lies exactly half-way between two numbers of decimals places.  Decided
// from the binary form, without printing: value = m / 2^k with m odd has exactly k digits
// after the point, and a tie at decimals places has exactly decimals + 1 of them, the last a 5.
bool IsExactTie(double value, int decimals)
{
    if (value == 0.0 || !std::isfinite(value))
        return false;
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent);
    auto m = static_cast<uint64_t>(std::ldexp(fraction, kMantissaBits));
    int k = kMantissaBits - exponent;
    if (k <= 0)
        return false;  // a whole number
    while ((m & 1u) == 0) {
        m >>= 1;
        --k;
    }
    return k == decimals + 1;
}

bool AllZeroDigits(std::string_view s) { return s.find_first_of("123456789") == std::string_view::npos; }

std::string PadLeft(std::string s, int width)
{
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

std::string WithDecimalSeparator(std::string s, char separator)
{
    if (separator != '.') {
        std::size_t p = s.find('.');
        if (p != std::string::npos)
            s[p] = separator;
    }
    return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits that always make an exact double (below 2^53), and the powers of ten up to them.
constexpr int kExactDigits = 15;
constexpr double kExactPowersOfTen[kExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// How far text forms a number.  numberEnd: the end of the longest prefix that is a number
// (0 when none); stopAt: where the grammar broke (text.size() when it did not).
struct Scan {
    std::size_t numberEnd = 0;
    std::size_t stopAt = 0;
    bool negative = false;
    std::string normalized;  // digits with "." and exponent, without sign: for from_chars
};

Scan ScanNumber(std::string_view t, char decimalPoint)
{
    Scan s;
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        s.negative = t[i] == '-';
        ++i;
    }
    std::size_t digits = 0;
    while (i < t.size() && IsDigit(t[i])) {
        s.normalized += t[i++];
        ++digits;
    }
    if (i < t.size() && t[i] == decimalPoint) {
        ++i;
        s.normalized += '.';
        while (i < t.size() && IsDigit(t[i])) {
            s.normalized += t[i++];
            ++digits;
        }
    }
    if (digits == 0) {
        s.stopAt = i;
        s.normalized.clear();
        return s;
    }
    s.numberEnd = i;
    std::size_t mantissaLength = s.normalized.size();
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < t.size() && (t[j] == '+' || t[j] == '-'))
            exponent += t[j++];
        std::size_t first = j;
        while (j < t.size() && IsDigit(t[j]))
            exponent += t[j++];
        if (j > first) {
            s.normalized += exponent;
            s.numberEnd = i = j;
        } else {
            s.normalized.resize(mantissaLength);
            i = j;  // "1E" and "1E+" break at their end
        }
    }
    s.stopAt = i;
    return s;
}

// The value of a scanned number; false when it is out of the double range.
bool ValueOf(const Scan& s, double& out)
{
    if (s.normalized.empty()) {
        out = 0;
        return true;
    }
    double v = 0;
    const char* b = s.normalized.data();
    const char* e = b + s.normalized.size();
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is no number at all.
        std::size_t ePos = s.normalized.find('e');
        if (ePos == std::string::npos || s.normalized[ePos + 1] != '-')
            return false;
        v = 0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = s.negative ? -v : v;
    return true;
}

}  // namespace

namespace {

// The short route's reach: up to 17 places (5^17 * 2^53 fits 128 bits), and up to 18 digits
// in all.
constexpr int kMaxFastDecimals = 17;
constexpr uint64_t kMaxFastWhole = 1'000'000'000'000'000'000u;
constexpr std::size_t kFastFixedBuffer = 24;  // a sign, 18 digits or 17 places and "0.", a spare
constexpr int kWideBits = 128;

constexpr std::array<uint64_t, kMaxFastDecimals + 1> PowersOfFive()
{
    std::array<uint64_t, kMaxFastDecimals + 1> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 5;
    return p;
}
constexpr std::array<uint64_t, kMaxFastDecimals + 1> kPowersOfFive = PowersOfFive();

// FormatFixed's text of a value whose magnitude in units of the last place stays below 10^18,
// rounded from the exact binary value as the general route rounds it (the nearest, a tie away
// from zero), without printing every digit: |value| = m * 2^e, so |value| * 10^decimals =
// m * 5^decimals / 2^(-e - decimals) in 128-bit integers.  The text's length in out, or 0
// for the rest.
std::size_t FastFixed(double value, int decimals, char (&out)[kFastFixedBuffer])
{
    if (decimals > kMaxFastDecimals)
        return 0;
    constexpr int kFractionBits = kMantissaBits - 1;
    constexpr int kExponentBias = 1075;  // of the stored exponent, with the fraction as a whole number
    constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
    constexpr unsigned kExponentMask = 0x7FF;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto stored = static_cast<int>((bits >> kFractionBits) & kExponentMask);
    uint64_t m = bits & kFractionMask;
    int exponent = 1 - kExponentBias;  // a subnormal's
    if (stored != 0) {
        m |= uint64_t{1} << kFractionBits;
        exponent = stored - kExponentBias;
    }
    using Wide = unsigned __int128;
    const Wide scaled = Wide{m} * kPowersOfFive[static_cast<std::size_t>(decimals)];
    const int shift = -exponent - decimals;  // |value| * 10^decimals = scaled / 2^shift
    uint64_t whole = 0;
    if (shift <= 0) {
        if (-shift >= kWideBits / 2 || (scaled >> (kWideBits / 2 + shift)) != 0)
            return 0;
        whole = static_cast<uint64_t>(scaled << -shift);
    } else if (shift < kWideBits) {
        const Wide kept = scaled >> shift;
        if (kept >= kMaxFastWhole)
            return 0;
        whole = static_cast<uint64_t>(kept);
        const Wide rest = scaled - (kept << shift);
        if (rest >= Wide{1} << (shift - 1))
            ++whole;  // at or past the half: a tie goes away from zero
    }  // else far below half the last place: 0
    if (whole >= kMaxFastWhole)
        return 0;
    // Written backwards from the last place: the places (zeros where the number has fewer
    // digits), the point, the whole part (at least one digit), the sign; then moved to the
    // front whole, a copy of known size with no call.
    const bool negative = (bits >> (kFractionBits + 11)) != 0 && whole != 0;
    char text[2 * kFastFixedBuffer];
    char* const end = text + kFastFixedBuffer;
    char* p = end;
    for (int i = 0; i < decimals; ++i, whole /= 10)
        *--p = static_cast<char>('0' + whole % 10);
    if (decimals > 0)
        *--p = '.';
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative)
        *--p = '-';
    std::memcpy(out, p, kFastFixedBuffer);
    return static_cast<std::size_t>(end - p);
}

}  // namespace

std::string FormatFixed(double value, int width, int decimals)
{
    if (!std::isfinite(value))
        return PadLeft(NonFinite(value), width);
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    if (char fast[kFastFixedBuffer]; std::size_t n = FastFixed(value, decimals, fast)) {
        std::string s(static_cast<std::size_t>(std::max(width, static_cast<int>(n))) - n, ' ');
        s.append(fast, n);
        return s;
    }
    std::string s;
    if (IsExactTie(value, decimals)) {
        s = ToFixed(value, decimals + 1);
        s.pop_back();
        if (s.back() == '.')
            s.pop_back();
        IncrementLastDigit(s);
    } else {
        s = ToFixed(value, decimals);
    }
    if (s[0] == '-' && AllZeroDigits(s))
        s.erase(0, 1);
    return PadLeft(std::move(s), width);
}

std::size_t FormatFixedInto(double value, int decimals, char (&out)[FixedTextCapacity])
{
    static_assert(FixedTextCapacity == kFastFixedBuffer);
    if (!std::isfinite(value) || decimals < 0)
        return 0;
    return FastFixed(value, decimals, out);
}

std::string FormatFixed(double value, int width, int decimals, const TFormatSettings& settings)
{
    return WithDecimalSeparator(FormatFixed(value, width, decimals), settings.DecimalSeparator);
}

std::string FormatGeneral(double value, int precision)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    if (value == 0)
        return "0";
    precision = std::clamp(precision, 1, kMaxSignificant);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
    std::string sci(buf, r.ptr);
    std::size_t ePos = sci.find('e');
    int exponent = std::stoi(sci.substr(ePos + 1));
    auto stripZeros = [](std::string& m) {
        if (m.find('.') == std::string::npos)
            return;
        while (m.back() == '0')
            m.pop_back();
        if (m.back() == '.')
            m.pop_back();
    };
    if (exponent >= kGeneralLowestExponent && exponent < precision) {
        std::string fixed = ToFixed(value, std::max(0, precision - 1 - exponent));
        stripZeros(fixed);
        return fixed;
    }
    std::string mantissa = sci.substr(0, ePos);
    stripZeros(mantissa);
    return mantissa + "E" + std::to_string(exponent);
}

std::string FloatToStr(double value, const TFormatSettings& settings)
{
    return WithDecimalSeparator(FormatGeneral(value), settings.DecimalSeparator);
}

namespace {

// The common short number without building a text: blanks, sign, at most
// kExactDigits digits with at most one decimal point, blanks.  The digits make an exact
// integer and the power of ten is exact, so one division rounds as from_chars does.  False
// when the text needs the general reading.
bool TryParseShort(std::string_view t, char decimalPoint, double& out)
{
    if (decimalPoint == ' ' || decimalPoint == '+' || decimalPoint == '-' || IsDigit(decimalPoint))
        return false;
    std::size_t i = 0;
    const std::size_t n = t.size();
    while (i < n && t[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    uint64_t mantissa = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char c = t[i];
        if (IsDigit(c)) {
            if (++digits > kExactDigits)
                return false;
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            decimals += point ? 1 : 0;
        } else if (c == decimalPoint && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    while (i < n && t[i] == ' ')
        ++i;
    if (i != n)
        return false;
    const double v = static_cast<double>(mantissa) / kExactPowersOfTen[decimals];
    out = negative ? -v : v;
    return true;
}

}  // namespace

bool TryParseFloat(std::string_view text, double& out, char decimalPoint)
{
    if (TryParseShort(text, decimalPoint, out))
        return true;
    Scan s = ScanNumber(text, decimalPoint);
    if (s.numberEnd == 0)
        return false;
    std::size_t i = s.numberEnd;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i != text.size())
        return false;
    double v = 0;
    if (!ValueOf(s, v))
        return false;
    out = v;
    return true;
}

void Val(std::string_view text, double& value, int& code)
{
    Scan s = ScanNumber(text, '.');
    value = 0;
    if (s.numberEnd != 0 && !ValueOf(s, value)) {
        value = 0;
        code = static_cast<int>(text.size()) + 1;
        return;
    }
    if (s.numberEnd == text.size() && s.numberEnd != 0) {
        code = 0;
        return;
    }
    code = static_cast<int>(std::max(s.stopAt, s.numberEnd)) + 1;
}

double LeadingFloat(std::string_view text, char decimalPoint)
{
    Scan s = ScanNumber(text, decimalPoint);
    double v = 0;
    if (s.numberEnd == 0 || !ValueOf(s, v))
        return 0;
    return v;
}

bool TryStrToFloat(std::string_view text, double& out, const TFormatSettings& settings)
{
    return TryParseFloat(text, out, settings.DecimalSeparator);
}

double StrToFloat(std::string_view text, const TFormatSettings& settings)
{
    double v = 0;
    if (!TryParseFloat(text, v, settings.DecimalSeparator))
        throw Exceptions::EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return v;
}

int64_t RoundHalfAway(double value)
{
    constexpr double kLimit = 9.2e18;  // inside the int64 range
    double r = std::round(value);
    if (std::isnan(r))
        return 0;
    return static_cast<int64_t>(std::clamp(r, -kLimit, kLimit));
}

}  // namespace Numbers
