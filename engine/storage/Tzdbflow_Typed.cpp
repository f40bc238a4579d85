// The typed record: the caller-visible form of the current record, converted from and to the
// record as stored (ExportDataLow, ImportDataLow), and the reading of stored numbers.
#include "engine/storage/Tzdbflow.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/text/Numbers.h"

namespace Tzdbflow {

using namespace Layout;

namespace {

using Tzcommon::CenturyOn;
using Tzcommon::DateFormat;

std::string_view FieldText(const dbfRecord& t, const FieldRecord& f)
{
    return std::string_view(reinterpret_cast<const char*>(t.RecBuf.data()) + f.FieldOff, f.FieldLen);
}

// A stored number; false when it is not one (blank, "***", garbage).
bool ParseNumber(std::string_view text, double& value)
{
    return Numbers::TryParseFloat(text, value) && std::isfinite(value);
}

constexpr std::size_t ExactDigits = 15;  // an integer of up to 15 digits is exact in a double
constexpr double ExactPowersOfTen[ExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// ---- Stored numbers in their plain form ------------------------------------------------------
//
// A number field holds its text right-aligned: blanks, an optional minus, digits, and for a
// field with decimal places a point and exactly that many digits.  A text of that form without
// a minus is read here in one pass of known length, with the value the general reading gives
// (an exact integer over an exact power of ten: one correctly rounded division); any other
// text goes the general way.

// The value of the digits [p, end), read as one word when they are at most eight and the
// eight bytes that end at end lie within the text (from start): the bytes before p are the
// blanks stepped over, read as '0'.  False when that does not apply or a byte is no digit
// (the caller then reads them one at a time).
inline bool EightDigitsAt(const char* start, const char* p, const char* end, uint64_t& value)
{
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        constexpr uint64_t EachByte = 0x0101010101010101ULL;
        const auto digits = static_cast<std::size_t>(end - p);
        if (digits == 0 || digits > 8 || end - start < 8)
            return false;
        uint64_t word;
        std::memcpy(&word, end - 8, sizeof word);
        // The blanks before p (the low bytes) become '0'.
        word |= digits == 8 ? 0 : (~uint64_t{0} >> (8 * digits)) & (EachByte * 0x10);
        // Every byte '0' to '9': the high half 3, and 6 more leaves it 3.
        if ((((word & (EachByte * 0xF0)) ^ (EachByte * '0')) |
             (((word + EachByte * 6) & (EachByte * 0xF0)) ^ (EachByte * '0'))) != 0)
            return false;
        // Pairs, then fours, then the eight: each step multiplies the higher part up.
        word = ((word & (EachByte * 0x0F)) * 2561) >> 8;
        word = ((word & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
        value = ((word & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
        return true;
    }
}

// The value of the whole part [start, whole) when it is at least eight bytes, blanks before
// its last eight and, in those, blanks then at least one digit: the eight bytes are read as
// one word, the blanks found by the first byte that is not one (a blank's low half is 0, so it
// adds nothing).  False otherwise (a sign, more than eight digits, blanks alone, anything
// else): the caller then reads the text a character at a time.
inline bool WholeDigitsAsWord(const char* start, const char* whole, uint64_t& value)
{
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        constexpr uint64_t EachByte = 0x0101010101010101ULL;
        if (whole - start < 8)
            return false;
        for (const char* q = start; q < whole - 8; ++q)
            if (*q != ' ')
                return false;
        uint64_t word;
        std::memcpy(&word, whole - 8, sizeof word);
        const uint64_t notBlank = word ^ (EachByte * ' ');
        if (notBlank == 0)
            return false;
        // The leading blanks are the low bytes; every byte above them must be a digit: its
        // high half 3, and 6 more leaves it 3 (a byte that carries into the next is no digit
        // itself, so the carry cannot hide one).
        const unsigned blankBits = static_cast<unsigned>(std::countr_zero(notBlank)) & ~7u;
        const uint64_t notDigit = ((word & (EachByte * 0xF0)) ^ (EachByte * '0')) |
                                  (((word + EachByte * 6) & (EachByte * 0xF0)) ^ (EachByte * '0'));
        if ((notDigit >> blankBits) != 0)
            return false;
        // Pairs, then fours, then the eight: each step multiplies the higher part up.
        word = ((word & (EachByte * 0x0F)) * 2561) >> 8;
        word = ((word & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
        value = ((word & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
        return true;
    }
}

// The digits of a field's text in the plain form with `decimals` places, as one integer; false
// when the text is not that form (the caller reads it the general way).  Blanks alone read 0.
[[gnu::always_inline]] inline bool PlainFieldNumber(std::string_view text, std::size_t decimals, uint64_t& mantissa)
{
    const std::size_t n = text.size();
    if (n > ExactDigits + 1 || (decimals > 0 && decimals + 1 >= n))
        return false;
    const char* p = text.data();
    const char* const end = p + n;
    const char* const whole = decimals > 0 ? end - decimals - 1 : end;
    uint64_t m = 0;
    if (WholeDigitsAsWord(p, whole, m)) {
        p = whole;
    } else {
        // Eight blanks at a time: a blank field (every number field of a cleared record that
        // an append writes) is mostly blanks.
        constexpr uint64_t EightBlanks = 0x2020202020202020ULL;
        for (uint64_t word = 0; whole - p >= 8; p += 8) {
            std::memcpy(&word, p, sizeof word);
            if (word != EightBlanks)
                break;
        }
        while (p < whole && *p == ' ')
            ++p;
        if (EightDigitsAt(text.data(), p, whole, m))
            p = whole;
    }
    for (; p < whole; ++p) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
        if (digit >= 10)
            return false;
        m = m * 10 + digit;
    }
    if (decimals > 0) {
        if (*p++ != '.')
            return false;
        for (; p < end; ++p) {
            const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
            if (digit >= 10)
                return false;
            m = m * 10 + digit;
        }
    }
    mantissa = m;
    return true;
}

// A mantissa of at most sixteen digits as a double: through a signed integer, which converts
// in one instruction (the unsigned conversion tests and shifts), to the same value.
inline double MantissaValue(uint64_t mantissa) { return static_cast<double>(static_cast<int64_t>(mantissa)); }

// The text in the plain form with `decimals` places is the one writing its value puts there:
// at least one digit before the point, and no leading zero but a lone one.
bool WrittenForm(std::string_view text, std::size_t decimals)
{
    const std::size_t whole = decimals > 0 ? text.size() - decimals - 1 : text.size();
    const std::size_t first = text.find_first_not_of(' ');
    return first < whole && (text[first] != '0' || first + 1 == whole);
}

// The field already holds what writing v puts there (so the write can leave it): its text is
// in the written plain form and reads exactly as v.  Such a text has at most 15 digits, so v
// is the double nearest to it and far nearer to it than half a last place: the text is the
// one FixedText makes of v.
bool HoldsNumber(std::string_view text, std::size_t decimals, double v)
{
    uint64_t mantissa = 0;
    return PlainFieldNumber(text, decimals, mantissa) && WrittenForm(text, decimals) &&
           MantissaValue(mantissa) / ExactPowersOfTen[decimals] == v;
}

// As HoldsNumber for an integer field, whose text read in the plain form (plain) gave mantissa.
bool HoldsInteger(std::string_view text, bool plain, uint64_t mantissa, int32_t v)
{
    return v >= 0 && plain && mantissa == static_cast<uint64_t>(v) && WrittenForm(text, 0);
}

}  // namespace

bool PlainStoredNumber(std::string_view text, int decimals, double& value)
{
    uint64_t mantissa = 0;
    if (decimals >= 0 && PlainFieldNumber(text, static_cast<std::size_t>(decimals), mantissa)) {
        value = MantissaValue(mantissa) / ExactPowersOfTen[decimals];
        return true;
    }
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && *p == ' ')
        ++p;
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    mantissa = 0;
    unsigned digit = 0;
    const char* const first = p;
    for (; p < end && (digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0') < 10; ++p)
        mantissa = mantissa * 10 + digit;
    std::size_t digits = static_cast<std::size_t>(p - first), places = 0;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        for (; p < end && (digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0') < 10; ++p)
            mantissa = mantissa * 10 + digit;
        places = static_cast<std::size_t>(p - fraction);
        digits += places;
    }
    if (p != end || digits == 0 || digits > ExactDigits)
        return false;
    const double v = MantissaValue(mantissa) / ExactPowersOfTen[places];
    value = negative ? -v : v;
    return true;
}

namespace {

// The typed integer of a stored number in its plain form (blanks, an optional minus, digits)
// when it fits 32 bits as it stands; false for any other text (IntegerOf decides).
bool PlainStoredInteger(std::string_view text, int32_t& value)
{
    constexpr std::size_t Int32Digits = 9;
    if (uint64_t v = 0; PlainFieldNumber(text, 0, v)) {
        if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return false;
        value = static_cast<int32_t>(v);
        return true;
    }
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && p[i] == ' ')
        ++i;
    const bool negative = i < n && p[i] == '-';
    i += negative ? 1 : 0;
    if (i == n || n - i > Int32Digits)
        return false;
    int32_t v = 0;
    for (; i < n; ++i) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(p[i])) - '0';
        if (digit >= 10)
            return false;
        v = v * 10 + static_cast<int32_t>(digit);
    }
    value = negative ? -v : v;
    return true;
}

// A stored number is right-aligned, so only a field that ends in a blank can be all blanks.
bool IsBlank(std::string_view text)
{
    return text.empty() || (text.back() == ' ' && text.find_first_not_of(' ') == std::string_view::npos);
}

constexpr double Int32Min = std::numeric_limits<int32_t>::min();
constexpr double Int32Max = std::numeric_limits<int32_t>::max();

// The typed integer of a stored number: truncated, saturated when it does not fit 32 bits.
int32_t IntegerOf(std::string_view text, bool* overflow = nullptr)
{
    double v = 0;
    if (overflow)
        *overflow = false;
    if (!ParseNumber(text, v))
        return 0;
    v = std::trunc(v);
    if (v < Int32Min || v > Int32Max) {
        if (overflow)
            *overflow = true;
        return v < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(v);
}

// Puts text right-aligned into a field; a text too long fills it with "*".
void PutRightAligned(uint8_t* field, std::size_t length, std::string_view text)
{
    if (text.size() > length) {
        std::memset(field, '*', length);
        return;
    }
    std::size_t pad = length - text.size();
    std::memset(field, ' ', pad);
    std::memcpy(field + pad, text.data(), text.size());
}

constexpr int MaxFixedDecimals = 60;

// A number with the given decimal places; a value that cannot be written gives a text too
// long for any field, so that the field is filled with "*".
std::string FixedText(double v, int decimals)
{
    if (!std::isfinite(v) || decimals > MaxFixedDecimals)
        return std::string(Layout::MaxFieldLength + 1, '*');
    return Numbers::FormatFixed(v, 0, decimals);
}

// Size of one field's slot in the typed record.
uint32_t TypedSlotSize(const FieldRecord& f)
{
    switch (f.FieldType) {
    case 'C': return f.FieldLen + 1u;
    case 'D': return f.FieldLen + 3u;
    case 'N':
    case 'F': return f.FieldDec > 0 ? sizeof(double) : sizeof(int32_t);
    case 'L': return 1;
    case 'M': return sizeof(int32_t);
    default: return 0;
    }
}

}  // namespace

// ---- The typed record ----------------------------------------------------------------------

namespace {

// A move of N bytes, N known to the compiler.
template <std::size_t N>
void Move(uint8_t* to, const void* from)
{
    std::memcpy(to, from, N);
}

}  // namespace

void CopyShort(uint8_t* to, const void* from, std::size_t n)
{
    const auto* p = static_cast<const uint8_t*>(from);
    if (n >= 16) {
        for (std::size_t at = 0; at + 16 < n; at += 16)
            Move<16>(to + at, p + at);
        Move<16>(to + n - 16, p + n - 16);
    } else if (n >= 8) {
        Move<8>(to, p);
        Move<8>(to + n - 8, p + n - 8);
    } else if (n >= 4) {
        Move<4>(to, p);
        Move<4>(to + n - 4, p + n - 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = p[i];
    }
}

void FillShort(uint8_t* to, uint8_t byte, std::size_t n)
{
    uint8_t pattern[16];
    std::memset(pattern, byte, sizeof pattern);
    if (n >= 16) {
        for (std::size_t at = 0; at + 16 < n; at += 16)
            Move<16>(to + at, pattern);
        Move<16>(to + n - 16, pattern);
    } else if (n >= 8) {
        Move<8>(to, pattern);
        Move<8>(to + n - 8, pattern);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = byte;
    }
}

uint32_t TypedRecordSize(const FieldArray& Fields)
{
    uint32_t size = 1;
    for (const FieldRecord& f : Fields)
        size += TypedSlotSize(f);
    return size;
}

namespace {

constexpr std::size_t MaxDateText = MaxDateTextLength;

// Where each style (0 MM/DD/YY, 1 YY.MM.DD, 2 DD/MM/YY, 3 DD-MM-YY, 4 to 8 DD.MM.YY, then any
// other number: DD/MM/YY) takes its three pairs from the stored YYYYMMDD read as one
// little-endian word (shifts in bits), and its two separators in place.
struct TDateOrder {
    uint8_t First, Second, Third;
    uint64_t Separators;
};

constexpr TDateOrder DateOrderOf(std::size_t first, std::size_t second, std::size_t third, char separator)
{
    const uint64_t between = static_cast<uint8_t>(separator);
    return {static_cast<uint8_t>(8 * first), static_cast<uint8_t>(8 * second), static_cast<uint8_t>(8 * third),
            between << 16 | between << 40};
}

constexpr std::size_t MonthAt = 4, DayAt = 6, YearAt = 2;
constexpr TDateOrder DateOrders[Tzcommon::MaxDateFormat + 2] = {
    DateOrderOf(MonthAt, DayAt, YearAt, '/'), DateOrderOf(YearAt, MonthAt, DayAt, '.'),
    DateOrderOf(DayAt, MonthAt, YearAt, '/'), DateOrderOf(DayAt, MonthAt, YearAt, '-'),
    DateOrderOf(DayAt, MonthAt, YearAt, '.'), DateOrderOf(DayAt, MonthAt, YearAt, '.'),
    DateOrderOf(DayAt, MonthAt, YearAt, '.'), DateOrderOf(DayAt, MonthAt, YearAt, '.'),
    DateOrderOf(DayAt, MonthAt, YearAt, '.'), DateOrderOf(DayAt, MonthAt, YearAt, '/')};

// DateTextOf for any field length and style, the century included.
[[gnu::noinline]] std::size_t DateTextAnyWay(std::string_view stored, char (&out)[MaxDateText])
{
    char s[DateLength];
    if (stored.size() >= DateLength) {
        std::memcpy(s, stored.data(), DateLength);
    } else {
        std::memcpy(s, stored.data(), stored.size());
        std::memset(s + stored.size(), ' ', DateLength - stored.size());
    }
    // The three parts in the order of the style (0 MM/DD/YY, 1 YY.MM.DD, 2 DD/MM/YY,
    // 3 DD-MM-YY, 4 to 8 DD.MM.YY), each a two-character pair of s; the year's pair is its
    // last two digits, with the century's pair before it when CenturyOn.
    constexpr std::size_t Month = 4, Day = 6, Year = 2;
    std::size_t first = Day, second = Month, third = Year;
    const bool slash = DateFormat == 0 || DateFormat == 2 || DateFormat > Tzcommon::MaxDateFormat;
    const char separator = slash ? '/' : DateFormat == 3 ? '-' : '.';
    if (DateFormat == 0) {
        first = Month;
        second = Day;
    } else if (DateFormat == 1) {
        first = Year;
        third = Day;
    }
    char* p = out;
    const auto pair = [&](std::size_t at) {
        if (at == Year && CenturyOn) {
            p[0] = s[0];
            p[1] = s[1];
            p += 2;
        }
        p[0] = s[at];
        p[1] = s[at + 1];
        p += 2;
    };
    pair(first);
    *p++ = separator;
    pair(second);
    *p++ = separator;
    pair(third);
    return static_cast<std::size_t>(p - out);
}

// The stored YYYYMMDD (blank-padded when short) as a date text in the current style, written
// to out; its length.  Runs for every date field of every record read: no allocation, and
// without the century no call.
inline std::size_t DateTextOf(std::string_view stored, char (&out)[MaxDateText])
{
    if constexpr (std::endian::native == std::endian::little) {
        if (!CenturyOn && stored.size() >= DateLength) {
            // Eight characters, put together in one word: the pairs and the separators.
            const TDateOrder& o = DateOrders[std::min<std::size_t>(DateFormat, Tzcommon::MaxDateFormat + 1)];
            uint64_t digits;
            std::memcpy(&digits, stored.data(), sizeof digits);
            const uint64_t text = ((digits >> o.First) & 0xFFFF) | ((digits >> o.Second) & 0xFFFF) << 24 |
                                  ((digits >> o.Third) & 0xFFFF) << 48 | o.Separators;
            std::memcpy(out, &text, sizeof text);
            return sizeof text;
        }
    }
    return DateTextAnyWay(stored, out);
}

bool IsBlankDateText(std::string_view t)
{
    static const char* const blanks[] = {"        ", "          ", "  /  /  ", "  /  /    ", "  -  -  ",
                                         "  -  -    ", "  .  .  ",  "  .  .    "};
    if (t.empty())
        return true;
    for (const char* b : blanks)
        if (t == b)
            return true;
    return false;
}

// A date text in the current style as the stored YYYYMMDD (8 blanks for no date).
std::string StoredDateOf(std::string text)
{
    std::size_t full = CenturyOn ? 10 : 8;
    if (!text.empty() && text.size() != full) {
        Tzcommon::String10 date(text);
        text = Timedate::TzValidateDate(date) ? date.str() : std::string();
    }
    if (IsBlankDateText(text))
        return std::string(DateLength, ' ');
    std::size_t yearLen = CenturyOn ? 4 : 2;
    auto part = [&](std::size_t at, std::size_t n) {
        std::string p = at < text.size() ? text.substr(at, n) : std::string();
        p.resize(n, ' ');
        return p;
    };
    std::string year, month, day;
    if (DateFormat == 0) {
        year = part(6, yearLen), month = part(0, 2), day = part(3, 2);
    } else if (DateFormat == 1) {
        year = part(0, yearLen), month = part(yearLen + 1, 2), day = part(yearLen + 4, 2);
    } else {
        year = part(6, yearLen), month = part(3, 2), day = part(0, 2);
    }
    if (yearLen == 2)
        year = Tzcommon::DefaultCentury(year).str() + year;
    return (year + month + day).substr(0, DateLength);
}

// The stored YYYYMMDD of a date text of full length in the current style whose day, month
// and year are digits, written to out without allocating (a date field of every record
// written passes here); false for any other text, which StoredDateOf decides.
bool StoredDigitDate(std::string_view text, char (&out)[DateLength])
{
    const std::size_t yearLen = CenturyOn ? 4 : 2;
    if (text.size() != yearLen + 6)
        return false;
    std::size_t year = 6, month = 3, day = 0;
    if (DateFormat == 0)
        month = 0, day = 3;
    else if (DateFormat == 1)
        year = 0, month = yearLen + 1, day = yearLen + 4;
    auto digits = [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i < at + n; ++i)
            if (text[i] < '0' || text[i] > '9')
                return false;
        return true;
    };
    if (!digits(year, yearLen) || !digits(month, 2) || !digits(day, 2))
        return false;
    char* p = out;
    if (yearLen == 2) {
        // The century of the window in line for the common four-digit one (a date field of
        // every record written passes here); DefaultCentury decides any other.
        const unsigned yy = static_cast<unsigned>(text[year] - '0') * 10u + static_cast<unsigned>(text[year + 1] - '0');
        const unsigned base = Tzcommon::Epoch / 100u * 100u;
        const unsigned century = yy < Tzcommon::Epoch % 100u ? base + 100u : base;
        if (century >= 1000u && century < 10000u) {
            p[0] = static_cast<char>('0' + century / 1000u);
            p[1] = static_cast<char>('0' + century / 100u % 10u);
        } else {
            const Tzcommon::String2 text2 = Tzcommon::DefaultCentury(text.substr(year, 2));
            if (text2.size() != 2)
                return false;
            std::memcpy(p, text2.data(), 2);
        }
        p += 2;
    }
    std::memcpy(p, text.data() + year, yearLen);
    p += yearLen;
    std::memcpy(p, text.data() + month, 2);
    std::memcpy(p + 2, text.data() + day, 2);
    return true;
}

}  // namespace

// ---- Field values as the typed record holds them ----------------------------------------------
// One reading per field type, shared by the typed record and the readers of single fields.

bool ParseMemoReference(std::string_view text, int32_t& block)
{
    block = 0;
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    if (b == e)
        return true;
    // from_chars takes a minus sign and then digits only; a plus sign is no number here.
    const auto [end, ec] = std::from_chars(text.data() + b, text.data() + e, block);
    if (ec == std::errc() && end == text.data() + e)
        return true;
    block = BadMemoReference;
    return false;
}

namespace {

std::string_view TextOf(const char* record, const FieldRecord& f) { return {record + f.FieldOff, f.FieldLen}; }

// The plain form is read at once; a blank field (no value; every field of a blank record)
// reads as 0 unparsed.
inline double NumberOf(std::string_view text, int decimals)
{
    // The plain form in line (a scan reads a number field of every record), the rest by call.
    if (uint64_t mantissa = 0; decimals >= 0 && PlainFieldNumber(text, static_cast<std::size_t>(decimals), mantissa))
        return MantissaValue(mantissa) / ExactPowersOfTen[decimals];
    double v = 0;
    if (!PlainStoredNumber(text, decimals, v) && (IsBlank(text) || !ParseNumber(text, v)))
        v = 0;
    return v;
}

inline int32_t TypedIntegerOf(std::string_view text)
{
    int32_t v = 0;
    if (!PlainStoredInteger(text, v))
        v = IsBlank(text) ? 0 : IntegerOf(text);
    return v;
}

inline bool LogicalOf(std::string_view text)
{
    const char c = text.empty() ? 0 : text[0];
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// The block number as it stands between blanks; read in place.
inline int32_t MemoBlockOf(std::string_view text)
{
    int32_t v = 0;
    ParseMemoReference(text, v);
    return v;
}

// Fills the slot of one field at out and returns the slot's end (TypedSlotSize, spelt out
// per case: this runs for every field of every record read).
[[gnu::always_inline]] inline uint8_t* ExportField(const char* record, const FieldRecord& f, uint8_t* out)
{
    const std::string_view text = TextOf(record, f);
    switch (f.FieldType) {
    case 'C':
        out[0] = f.FieldLen;
        CopyShort(out + 1, text.data(), text.size());
        return out + f.FieldLen + 1u;
    case 'D': {
        char date[MaxDateText];
        const std::size_t n = std::min<std::size_t>(DateTextOf(text, date), f.FieldLen + 2u);
        out[0] = static_cast<uint8_t>(n);
        CopyShort(out + 1, date, n);
        return out + f.FieldLen + 3u;
    }
    case 'N':
    case 'F':
        if (f.FieldDec > 0) {
            const double v = NumberOf(text, f.FieldDec);
            std::memcpy(out, &v, sizeof v);
            return out + sizeof v;
        } else {
            const int32_t v = TypedIntegerOf(text);
            std::memcpy(out, &v, sizeof v);
            return out + sizeof v;
        }
    case 'L': out[0] = LogicalOf(text) ? 1 : 0; return out + 1;
    case 'M': {
        const int32_t v = MemoBlockOf(text);
        std::memcpy(out, &v, sizeof v);
        return out + sizeof v;
    }
    default: return out;
    }
}

const char* RecordOf(const dbfRecord& t) { return reinterpret_cast<const char*>(t.RecBuf.data()); }

}  // namespace

void ExportDataLow(const dbfRecord& Table, uint8_t* TypedRecord)
{
    uint8_t* out = TypedRecord;
    *out++ = Table.RecBuf.empty() || Table.RecBuf[0] != DeletedFlag ? 0 : 1;
    const char* const record = RecordOf(Table);
    for (const FieldRecord& f : Table.Fields)
        out = ExportField(record, f, out);
}

void ExportFieldLow(const dbfRecord& Table, int FieldNo, uint8_t* Slot)
{
    if (FieldNo < 1 || FieldNo > static_cast<int>(Table.Fields.size()) || Table.RecBuf.empty())
        return;
    ExportField(RecordOf(Table), Table.Field(FieldNo), Slot);
}

double StoredNumber(const dbfRecord& Table, const FieldRecord& Field)
{
    if ((Field.FieldType != 'N' && Field.FieldType != 'F') || Table.RecBuf.empty())
        return 0;
    const std::string_view text = TextOf(RecordOf(Table), Field);
    return Field.FieldDec > 0 ? NumberOf(text, Field.FieldDec) : TypedIntegerOf(text);
}

int32_t StoredInteger(const dbfRecord& Table, const FieldRecord& Field)
{
    if (Table.RecBuf.empty())
        return 0;
    switch (Field.FieldType) {
    case 'N':
    case 'F': return TypedIntegerOf(TextOf(RecordOf(Table), Field));
    case 'M': return MemoBlockOf(TextOf(RecordOf(Table), Field));
    default: return 0;
    }
}

std::string_view StoredDateText(const dbfRecord& Table, const FieldRecord& Field, char (&Out)[MaxDateTextLength])
{
    if (Field.FieldType != 'D' || Table.RecBuf.empty())
        return {};
    const std::size_t n = std::min<std::size_t>(DateTextOf(StoredText(Table, Field), Out), Field.FieldLen + 2u);
    return {Out, n};
}

void ImportDataLow(dbfRecord& Table, const uint8_t* TypedRecord)
{
    const uint8_t* in = TypedRecord;
    if (Table.RecBuf.empty())
        return;
    Table.RecBuf[0] = *in++ ? DeletedFlag : LiveFlag;
    for (const FieldRecord& f : Table.Fields) {
        uint8_t* field = Table.RecBuf.data() + f.FieldOff;
        // The slot's size (TypedSlotSize) set by each case: one dispatch per field.
        uint32_t slot = 0;
        switch (f.FieldType) {
        case 'C': {
            slot = f.FieldLen + 1u;
            std::size_t n = std::min<std::size_t>(in[0], f.FieldLen);
            CopyShort(field, in + 1, n);
            FillShort(field + n, ' ', f.FieldLen - n);
            break;
        }
        case 'D': {
            slot = f.FieldLen + 3u;
            std::size_t n = std::min<std::size_t>(in[0], slot - 1);
            const std::string_view text(reinterpret_cast<const char*>(in + 1), n);
            char digits[DateLength];
            if (f.FieldLen == DateLength && StoredDigitDate(text, digits)) {
                std::memcpy(field, digits, DateLength);
                break;
            }
            std::string stored = StoredDateOf(std::string(text));
            stored.resize(std::max<std::size_t>(stored.size(), f.FieldLen), ' ');
            std::memcpy(field, stored.data(), f.FieldLen);
            break;
        }
        case 'N':
        case 'F':
            slot = f.FieldDec > 0 ? sizeof(double) : sizeof(int32_t);
            // A field that holds the value already is left as it is (most fields of a
            // record that a replace writes back).
            if (f.FieldDec > 0) {
                double v;
                std::memcpy(&v, in, sizeof v);
                if (HoldsNumber(FieldText(Table, f), f.FieldDec, v))
                    break;
                // Written without a string where the fast route makes the text (every append
                // writes its numbers).
                char fast[Numbers::FixedTextCapacity];
                if (const std::size_t n = Numbers::FormatFixedInto(v, f.FieldDec, fast))
                    PutRightAligned(field, f.FieldLen, std::string_view(fast, n));
                else
                    PutRightAligned(field, f.FieldLen, FixedText(v, f.FieldDec));
            } else {
                int32_t v;
                std::memcpy(&v, in, sizeof v);
                const std::string_view stored = FieldText(Table, f);
                uint64_t plain = 0;
                const bool isPlain = PlainFieldNumber(stored, 0, plain);
                if (HoldsInteger(stored, isPlain, plain, v))
                    break;
                // A stored number too large for the typed slot is kept unless the caller
                // changed the (saturated) value it was given.  One in the plain form that fits
                // 32 bits is none such, and needs no reading in full.
                if (int32_t fits = 0; !(isPlain && plain <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) &&
                                      !PlainStoredInteger(stored, fits)) {
                    bool overflow = false;
                    const int32_t shown = IntegerOf(stored, &overflow);
                    if (overflow && shown == v)
                        break;
                }
                char digits[std::numeric_limits<int32_t>::digits10 + 3];  // a sign, the digits, a spare
                const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
                PutRightAligned(field, f.FieldLen, std::string_view(digits, static_cast<std::size_t>(end - digits)));
            }
            break;
        case 'L': slot = 1; field[0] = in[0] ? 'T' : 'F'; break;
        case 'M': {
            slot = sizeof(int32_t);
            int32_t v;
            std::memcpy(&v, in, sizeof v);
            // A field that names the block already is left as it stands, and so is one that
            // names none the engine can read (nothing of it is lost).
            int32_t stored = 0;
            if (ParseMemoReference(FieldText(Table, f), stored) ? v != 0 && stored == v : v == BadMemoReference)
                break;
            // No memo is written as blanks: some readers fail on "0".
            if (v == 0)
                std::memset(field, ' ', f.FieldLen);
            else
                PutRightAligned(field, f.FieldLen, std::to_string(v));
            break;
        }
        default: break;
        }
        in += slot;
    }
}

}  // namespace Tzdbflow
