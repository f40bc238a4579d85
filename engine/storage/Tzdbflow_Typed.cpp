// The typed record: the caller-visible form of the current record, converted from and to the
// record as stored (ExportDataLow, ImportDataLow), and the reading of stored numbers.
#include "engine/storage/Tzdbflow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/Numbers.h"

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

uint32_t TypedRecordSize(const FieldArray& Fields)
{
    uint32_t size = 1;
    for (const FieldRecord& f : Fields)
        size += TypedSlotSize(f);
    return size;
}

namespace {

// The longest date text: two-digit day and month, four-digit year, two separators.
constexpr std::size_t MaxDateText = 10;

// The stored YYYYMMDD (blank-padded when short) as a date text in the current style, written
// to out; its length.  Runs for every date field of every record read: no allocation.
std::size_t DateTextOf(std::string_view stored, char (&out)[MaxDateText])
{
    char s[DateLength];
    std::size_t n = std::min(stored.size(), DateLength);
    std::memcpy(s, stored.data(), n);
    std::memset(s + n, ' ', DateLength - n);
    const std::string_view year = CenturyOn ? std::string_view(s, 4) : std::string_view(s + 2, 2);
    const std::string_view month(s + 4, 2), day(s + 6, 2);
    std::string_view first = day, second = month, third = year;
    char separator = '/';
    switch (DateFormat) {
    case 0: first = month; second = day; break;
    case 1: first = year; third = day; separator = '.'; break;
    case 3: separator = '-'; break;
    case 4: case 5: case 6: case 7: case 8: separator = '.'; break;
    default: break;
    }
    char* p = out;
    for (std::string_view part : {first, second, third}) {
        if (p != out)
            *p++ = separator;
        std::memcpy(p, part.data(), part.size());
        p += part.size();
    }
    return static_cast<std::size_t>(p - out);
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
        const Tzcommon::String2 century = Tzcommon::DefaultCentury(text.substr(year, 2));
        if (century.size() != 2)
            return false;
        std::memcpy(p, century.data(), 2);
        p += 2;
    }
    std::memcpy(p, text.data() + year, yearLen);
    p += yearLen;
    std::memcpy(p, text.data() + month, 2);
    std::memcpy(p + 2, text.data() + day, 2);
    return true;
}

}  // namespace

void ExportDataLow(const dbfRecord& Table, uint8_t* TypedRecord)
{
    uint8_t* out = TypedRecord;
    *out++ = Table.RecBuf.empty() || Table.RecBuf[0] != DeletedFlag ? 0 : 1;
    for (const FieldRecord& f : Table.Fields) {
        std::string_view text = FieldText(Table, f);
        uint32_t slot = TypedSlotSize(f);
        switch (f.FieldType) {
        case 'C':
            out[0] = f.FieldLen;
            std::memcpy(out + 1, text.data(), text.size());
            break;
        case 'D': {
            char date[MaxDateText];
            std::size_t n = std::min<std::size_t>(DateTextOf(text, date), slot - 1);
            out[0] = static_cast<uint8_t>(n);
            std::memcpy(out + 1, date, n);
            break;
        }
        case 'N':
        case 'F':
            // A blank field (no value; every field of a blank record) reads as 0 unparsed.
            if (f.FieldDec > 0) {
                double v = 0;
                if (IsBlank(text) || !ParseNumber(text, v))
                    v = 0;
                std::memcpy(out, &v, sizeof v);
            } else {
                int32_t v = IsBlank(text) ? 0 : IntegerOf(text);
                std::memcpy(out, &v, sizeof v);
            }
            break;
        case 'L':
            out[0] = (!text.empty() && std::strchr("TtYy", text[0]) && text[0] != 0) ? 1 : 0;
            break;
        case 'M': {
            int32_t v = 0;
            std::string t = Strings::Trim(text);
            std::from_chars(t.data(), t.data() + t.size(), v);
            std::memcpy(out, &v, sizeof v);
            break;
        }
        default: break;
        }
        out += slot;
    }
}

void ImportDataLow(dbfRecord& Table, const uint8_t* TypedRecord)
{
    const uint8_t* in = TypedRecord;
    if (Table.RecBuf.empty())
        return;
    Table.RecBuf[0] = *in++ ? DeletedFlag : LiveFlag;
    for (const FieldRecord& f : Table.Fields) {
        uint8_t* field = Table.RecBuf.data() + f.FieldOff;
        uint32_t slot = TypedSlotSize(f);
        switch (f.FieldType) {
        case 'C': {
            std::size_t n = std::min<std::size_t>(in[0], f.FieldLen);
            std::memcpy(field, in + 1, n);
            std::memset(field + n, ' ', f.FieldLen - n);
            break;
        }
        case 'D': {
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
            if (f.FieldDec > 0) {
                double v;
                std::memcpy(&v, in, sizeof v);
                PutRightAligned(field, f.FieldLen, FixedText(v, f.FieldDec));
            } else {
                int32_t v;
                std::memcpy(&v, in, sizeof v);
                // A stored number too large for the typed slot is kept unless the caller
                // changed the (saturated) value it was given.
                bool overflow = false;
                int32_t shown = IntegerOf(FieldText(Table, f), &overflow);
                if (overflow && shown == v)
                    break;
                PutRightAligned(field, f.FieldLen, std::to_string(v));
            }
            break;
        case 'L': field[0] = in[0] ? 'T' : 'F'; break;
        case 'M': {
            int32_t v;
            std::memcpy(&v, in, sizeof v);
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
