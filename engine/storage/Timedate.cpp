/*
 * Converts dates between their display text, the eight-character stored form and day numbers, and
 * parses, formats and adds times. Most date functions first turn the text into month-first order,
 * so that month, day and year stand at offsets 0, 3 and 6. Date arithmetic goes from there through
 * JulianFromYMD to a day number and back through YMDFromJulian, and the result is put into the
 * style that DateFormat and CenturyOn select. Time functions leave their numbers in the shared
 * LastTime and their outcome in TimeError, so both must be read before the next time call.
 */
#include "engine/storage/Timedate.h"

#include <cmath>
#include <cstdio>
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Preconditions.h"

namespace Timedate {

using namespace Tzcommon;

// Zero after success. ParseTime and Time reset it on entry, so a caller reads it right after the
// call it belongs to.
int32_t TimeError = 0;

namespace {

// ---- small text helpers (no allocation) -----------------------------------------------------

constexpr int32_t JulianYearOffset = 4716;
constexpr int32_t DaysIn4000Years = 1460969;  // ten 400-year cycles less the dropped leap day
// 400 * 365 days plus 97 leap days.
constexpr int32_t DaysIn400Years = 146097;
// 100 * 365 days plus 24 leap days: a century whose last year is not a leap year.
constexpr int32_t DaysIn100Years = 36524;
constexpr int32_t GregorianBase = 1721120;

// Collects the digits from the lowest up and appends them in reverse. The width is a minimum: 7 in
// width 2 with pad '0' gives "07", while 123 stays "123". The do loop makes 0 come out as one
// digit.
template <std::size_t N>
void AppendUnsigned(Strings::ShortString<N>& s, uint32_t v, int width, char pad)
{
    char buf[12];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = n; i < width; ++i)
        s += pad;
    while (n)
        s += buf[--n];
}

template <std::size_t N>
void AppendInt(Strings::ShortString<N>& s, int32_t v, int width = 0, char pad = ' ')
{
    if (v < 0) {
        // The sign sits before the padding only when the width leaves no room; enough here.
        Strings::ShortString<12> t;
        t += '-';
        // Widened to 64 bits before the sign is turned, because the lowest 32-bit number has no
        // positive counterpart in 32 bits.
        AppendUnsigned(t, static_cast<uint32_t>(-static_cast<int64_t>(v)), 0, pad);
        for (int i = static_cast<int>(t.size()); i < width; ++i)
            s += pad;
        s += t.view();
        return;
    }
    AppendUnsigned(s, static_cast<uint32_t>(v), width, pad);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Pascal's Val on a whole text: optional leading blanks, a sign, then digits up to the end.
bool ReadWhole(std::string_view s, int32_t& out)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        neg = s[i++] == '-';
    // Blanks alone, or a sign with nothing after it, are not a number.
    if (i == s.size())
        return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i]))
            return false;
        v = v * 10 + (s[i] - '0');
        // Checked after each digit, so the 64-bit sum cannot overflow however long the text is.
        // The output is left untouched on failure.
        if (v > INT32_MAX)
            return false;
    }
    out = static_cast<int32_t>(neg ? -v : v);
    return true;
}

int32_t ValueOr0(std::string_view s)
{
    int32_t v = 0;
    return ReadWhole(s, v) ? v : 0;
}

// The value of the leading digits (after blanks), 0 when there are none.
int32_t LeadingDigits(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    int32_t v = 0;
    // The bound keeps the sum within 32 bits: the largest value that still takes a digit is
    // 99999999, which becomes at most 999999999.
    for (; i < s.size() && IsDigit(s[i]) && v < 100000000; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

std::string_view Sub(std::string_view s, std::size_t from, std::size_t count = std::string_view::npos)
{
    // substr throws when the start lies past the end; short date texts get an empty part instead,
    // which the number readers turn into 0.
    if (from >= s.size())
        return {};
    return s.substr(from, count);
}

std::string_view TrimRightView(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// A month-first copy of a date text.
String10 American(std::string_view date)
{
    String10 a(date);
    Convert2American(a);
    return a;
}

// Trimming the right side lets one comparison cover blank dates with a two-digit and with a
// four-digit year.
bool IsBlankAmerican(const String10& a) { return TrimRightView(a.view()) == "  /  /"; }

String10 TrimmedCut10(std::string_view s)
{
    // Compared as unsigned, since OEM bytes from 0x80 up may be negative as char and would be
    // trimmed like blanks. Trimming comes before the cut to 10, so that leading blanks do not push
    // out part of the date.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return String10(s);
}

// Month "/" day "/" year, zero-filled, in the current style.
String10 StyledFromParts(int32_t month, int32_t day, int32_t year, bool fullYear)
{
    String10 a;
    AppendInt(a, month, 2, '0');
    a += '/';
    AppendInt(a, day, 2, '0');
    a += '/';
    if (fullYear)
        AppendInt(a, year, 4, '0');  // year 99 stays 0099, not a two-digit year to complete
    else
        AppendInt(a, (year < 0 ? -year : year) % 100, 2, '0');
    ZeroFill(a);
    // Comes last, because the text is built month-first up to this point.
    ConvertFromAmerican(a);
    return a;
}

// ---- names ----------------------------------------------------------------------------------

struct NameRun {
    // Sunday comes first, matching the day numbers 1 to 7 that DOW returns.
    const char* days[7];
    const char* months[12];
    // The width of the longest name in the language; shorter names are padded to it and missing
    // ones become that many blanks.
    uint8_t dayWidth, monthWidth;
};

// Stored as OEM bytes: code page 437 for the Latin languages, 866 for Russian.
constexpr NameRun English = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
    9, 9};
constexpr NameRun Italian = {
    {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"},
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto", "Settembre", "Ottobre",
     "Novembre", "Dicembre"},
    9, 9};
// The last month is split into two literals because the letters c and e after the escape are hex
// digits and would be read as part of it.
constexpr NameRun French = {
    {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"},
    {"Janvier", "F\x82vrier", "Mars", "Avril", "Mai", "Juin", "Juillet", "Ao\x96t", "Septembre", "Octobre",
     "Novembre", "D\x82" "cembre"},
    8, 9};
constexpr NameRun German = {
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"Januar", "Februar", "M\x84rz", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
     "November", "Dezember"},
    10, 9};
constexpr NameRun Spanish = {
    {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"},
    {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre", "Octubre",
     "Noviembre", "Diciembre"},
    9, 10};
constexpr NameRun Russian = {
    {"\x82\xAE\xE1\xAA\xE0\xA5\xE1\xA5\xAD\xEC\xA5", "\x8F\xAE\xAD\xA5\xA4\xA5\xAB\xEC\xAD\xA8\xAA",
     "\x82\xE2\xAE\xE0\xAD\xA8\xAA", "\x91\xE0\xA5\xA4\xA0", "\x97\xA5\xE2\xA2\xA5\xE0\xA3",
     "\x8F\xEF\xE2\xAD\xA8\xE6\xA0", "\x91\xE3\xA1\xA1\xAE\xE2\xA0"},
    {"\x9F\xAD\xA2\xA0\xE0\xEC", "\x94\xA5\xA2\xE0\xA0\xAB\xEC", "\x8C\xA0\xE0\xE2", "\x80\xAF\xE0\xA5\xAB\xEC",
     "\x8C\xA0\xA9", "\x88\xEE\xAD\xEC", "\x88\xEE\xAB\xEC", "\x80\xA2\xA3\xE3\xE1\xE2",
     "\x91\xA5\xAD\xE2\xEF\xA1\xE0\xEC", "\x8E\xAA\xE2\xEF\xA1\xE0\xEC", "\x8D\xAE\xEF\xA1\xE0\xEC",
     "\x84\xA5\xAA\xA0\xA1\xE0\xEC"},
    11, 8};

// Styles 4 and 7 share the French names but differ in how a date is written. Styles without a case
// of their own use English.
const NameRun& RunOf(uint8_t style)
{
    switch (style) {
    case 3: return Italian;
    case 4: case 7: return French;
    case 5: return German;
    case 6: return Spanish;
    case 8: return Russian;
    default: return English;
    }
}

NameText Padded(const char* name, uint8_t width)
{
    NameText t(name);
    while (t.size() < width)
        t += ' ';
    return t;
}

NameText Blanks(std::size_t n)
{
    NameText t;
    while (t.size() < n)
        t += ' ';
    return t;
}

// ---- time state -----------------------------------------------------------------------------

struct TimeState {
    // The numbers and the two-character texts of the same time. ParseTime stores some of them
    // before all its checks are done, so they hold a usable time only when TimeError is 0.
    int32_t hours = 0, minutes = 0, seconds = 0;
    String2 hoursText, minutesText, secondsText;
};
TimeState LastTime;

// The result the time functions give together with an error code.
TimeType BlankTime()
{
    TimeType t("  ");
    t += TimeSymbol;
    t += "  ";
    t += TimeSymbol;
    t += "  ";
    return t;
}

TimeType ZeroTime()
{
    TimeType t("00");
    t += TimeSymbol;
    t += "00";
    t += TimeSymbol;
    t += "00";
    return t;
}

String2 TwoDigits(int32_t v)
{
    String2 s;
    Strings::ShortString<12> t;
    AppendInt(t, v, 2, '0');
    s = t.view();  // the first two digits when wider
    return s;
}

// A time field: cut to 2 characters, blanks removed, empty as "0" when not strict.
bool ReadTimeField(std::string_view field, bool strict, int32_t& value)
{
    field = field.substr(0, 2);
    // Two characters are enough, as the field was cut to 2 above.
    char buf[2];
    std::size_t n = 0;
    for (char c : field)
        if (c != ' ')
            buf[n++] = c;
    if (n == 0) {
        if (strict)
            return false;
        value = 0;
        return true;
    }
    // A sign gets through here: "-5" reads as -5, which is why ParseTime tests each field for
    // negative values.
    return ReadWhole(std::string_view(buf, n), value);
}

}  // namespace

// ---- day numbers ----------------------------------------------------------------------------

bool IsLeapYearNumber(int32_t year)
{
    // The 400 rule goes first: 2000 is a leap year, 1900 is not.
    if (year % 400 == 0)
        return true;
    if (year % 4 != 0)
        return false;
    return year % 100 != 0;
}

// Computes the day number by the Julian calendar (j), corrects it to the Gregorian one (g) and
// picks between them. For 1 January 2000 the month becomes 13 of 1999, j is 428 + 2452653 + 1 -
// 1524 = 2451558, and g is 2451558 + 2 - 19 + 4 = 2451545.
int32_t JulianFromYMD(const TDateRecord& d)
{
    int32_t y = d.Year;
    // There is no year 0, so negative years move up by one: year -1 gives 4716 and year 1 gives
    // 4717.
    int32_t yy = static_cast<uint16_t>(y < 0 ? y + JulianYearOffset + 1 : y + JulianYearOffset);
    int32_t mm = d.Month;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (mm <= 2) {
        mm += 12;
        yy -= 1;
        y -= 1;
    }
    int32_t j = ((mm + 1) * 153) / 5 + (yy * 1461) / 4 + d.Day - 1524;
    int32_t g = j + 2 - y / 100 + y / 400 - y / 4000;
    // Days before FirstGregorianDay keep their Julian calendar number. YMDFromJulian branches at
    // the same day, so the two must change together.
    return g >= FirstGregorianDay ? g : j;
}

// The reverse of JulianFromYMD: it undoes the Gregorian correction, then splits the count into
// year, month and day. For 2451545 the correction b is 12 + 3 = 15, so a is 2451558; k is 2453082,
// d is 6715, e is 429 and m is 14, which gives 1 January 2000.
TDateRecord YMDFromJulian(int32_t j)
{
    FG_REQUIRE(j >= 0 && j <= LastJulianDay);
    int32_t a;
    if (j < FirstGregorianDay) {
        a = j;
    } else {
        int32_t r = j - GregorianBase;
        int32_t b = (r / DaysIn4000Years) * 31;
        r %= DaysIn4000Years;
        b += (r / DaysIn400Years) * 3;
        r %= DaysIn400Years;
        // The last day of a 400-year cycle is the extra leap day. 146096 / 36524 would give 4
        // there, one century too many, so 3 is set directly.
        b += r == DaysIn400Years - 1 ? 3 : r / DaysIn100Years;
        a = j + b - 2;
    }
    int32_t k = a + 1524;
    int32_t d = static_cast<uint16_t>((k * 20 - 2442) / 7305);
    int32_t e = k - (d * 1461) / 4;
    int32_t m = (e * 10000) / 306001;
    TDateRecord out;
    out.Day = static_cast<uint8_t>(e - (m * 306001) / 10000);
    // m runs from 4 for March to 15 for February; 14 and 15 wrap to months 1 and 2.
    out.Month = static_cast<uint8_t>(m >= 14 ? m - 13 : m - 1);
    // January and February belong to the calendar year after the counted one, so they subtract one
    // less.
    int32_t year = out.Month > 2 ? d - JulianYearOffset : d - (JulianYearOffset - 1);
    // Steps over the missing year 0, as JulianFromYMD does: 0 becomes -1.
    if (year < 1)
        --year;
    out.Year = static_cast<YearType>(year);
    return out;
}

// Does no validation: a part that is no number becomes 0. DatePlus therefore checks the date
// before it calls this.
TDateRecord YMDFromAmerican(std::string_view american)
{
    String10 a(american);
    ZeroFill(a);
    std::string_view v = a.view();
    TDateRecord r;
    r.Month = static_cast<uint8_t>(ValueOr0(Sub(v, 0, 2)));
    r.Day = static_cast<uint8_t>(ValueOr0(Sub(v, 3, 2)));
    // Eight characters mean a two-digit year, which gets its century from ThisCentury; other
    // lengths have the year read as written.
    if (v.size() == 8) {
        std::string_view yy = Sub(v, 6, 2);
        r.Year = static_cast<YearType>(ValueOr0(yy) + ThisCentury(yy));
    } else {
        r.Year = static_cast<YearType>(ValueOr0(Sub(v, 6, 4)));
    }
    return r;
}

void ZeroFill(String10& s)
{
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == ' ')
            s[i] = '0';
}

// ---- date texts -----------------------------------------------------------------------------

String8 CTOD(std::string_view date)
{
    // The stored form is year, month, day without separators, so it sorts in date order:
    // month-first "01/05/1998" becomes "19980105". A blank date becomes eight blanks.
    String10 a = American(date);
    if (IsBlankAmerican(a))
        return String8("        ");
    std::string_view v = a.view();
    String10 year(Sub(v, 6, 4));
    String8 out;
    if (year.size() < 4)
        out += DefaultCentury(year.view()).view();
    out += year.view();
    out += Sub(v, 0, 2);
    out += Sub(v, 3, 2);
    return out;
}

String10 DTOC(std::string_view stored)
{
    String10 a;
    a += Sub(stored, 4, 2);
    a += '/';
    a += Sub(stored, 6, 2);
    a += '/';
    // The stored year has four digits, so leaving out the century means starting two characters
    // later.
    a += CenturyOn ? Sub(stored, 0, 4) : Sub(stored, 2, 2);
    ConvertFromAmerican(a);
    return a;
}

String10 AnsiDate(std::string_view date)
{
    String10 in(date);
    std::string_view v = in.view();
    // Style 1 has the year in front already.
    if (DateFormat == 1)
        return in;
    String10 out;
    if (DateFormat == 0) {
        out += Sub(v, 6, CenturyOn ? 4 : 2);
        out += '.';
        out += Sub(v, 0, 2);
        out += '.';
        out += Sub(v, 3, 2);
    } else {
        // The remaining styles are read as day first, so month and day change places compared with
        // the branch above.
        out += Sub(v, 6);
        out += '.';
        out += Sub(v, 3, 2);
        out += '.';
        out += Sub(v, 0, 2);
    }
    return out;
}

namespace {

// Steps of the validation on a month-first text that is not blank: the date's numbers when
// it is a real date.
bool CheckAmerican(std::string_view v, TDateRecord& r)
{
    // The length test comes first and short-circuits, so the separators at 2 and 5 are looked up
    // in a text that is long enough.
    if ((v.size() != 8 && v.size() != 10) || v[2] != '/' || v[5] != '/')
        return false;
    // A signed field is no date: "22.3.-4" would otherwise read as 1996 and come back in a
    // form that no longer validates.
    if (v.find_first_of("+-") != std::string_view::npos)
        return false;
    int32_t year, month, day;
    if (!ReadWhole(v.substr(6), year) || !ReadWhole(v.substr(0, 2), month) || !ReadWhole(v.substr(3, 2), day))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // Day 29 passes for now: whether "02/29/00" exists depends on the century, which is added
    // further down, and the leap year test follows that.
    if (month == 2 && day > 29)
        return false;
    if ((month == 4 || month == 6 || month == 9 || month == 11) && day > 30)
        return false;
    if (v.size() == 8)
        year += ThisCentury(v.substr(6));
    if (year == 0)
        return false;  // the calendar has no year 0 ("0000")
    if (month == 2 && !IsLeapYearNumber(year) && day > 28)
        return false;
    r.Year = static_cast<YearType>(year);
    r.Month = static_cast<uint8_t>(month);
    r.Day = static_cast<uint8_t>(day);
    return true;
}

// The day number of a valid, non-blank date text, or false.
bool ValidDayNumber(std::string_view date, int32_t& j)
{
    String10 t = TrimmedCut10(date);
    Convert2American(t);
    TDateRecord r;
    // A blank date has no day number, so it is refused here although TzValidateDate accepts it.
    if (t == EmptyDate(0) || !CheckAmerican(t.view(), r))
        return false;
    j = JulianFromYMD(r);
    return true;
}

}  // namespace

// Checks the text and rewrites it in the current style. A blank date counts as valid, and on false
// the argument stays as it was.
bool TzValidateDate(String10& date)
{
    String10 t = TrimmedCut10(date.view());
    Convert2American(t);
    if (t != EmptyDate(0)) {
        TDateRecord r;
        std::string_view v = t.view();
        if (!CheckAmerican(v, r))
            return false;
        // Without the century a four-digit year loses its first two digits: "03/15/1998" keeps
        // "03/15/" and "98".
        if (v.size() == 10 && !CenturyOn) {
            String10 cut(v.substr(0, 6));
            cut += v.substr(8);
            t = cut;
        }
    }
    if (DateFormat != 0)
        ConvertFromAmerican(t);
    date = t;
    return true;
}

bool ValidDate(std::string_view date)
{
    String10 copy(date);
    // The check runs on a copy, which comes back normalized; comparing that with the empty date
    // shuts out the blank date that TzValidateDate lets through.
    return TzValidateDate(copy) && copy != EmptyDate(DateFormat);
}

// Zeller's congruence, 1 for Sunday to 7 for Saturday. For 1 January 2000 the month is 13, y is 99
// and c is 19, so w is 1 + 36 + 99 + 24 + 4 - 38 = 126; 126 % 7 is 0, which means Saturday, 7.
uint8_t DOW(std::string_view date)
{
    String10 a = American(date);
    std::string_view v = a.view();
    int32_t m = LeadingDigits(Sub(v, 0, 2));
    int32_t d = ValueOr0(Sub(v, 3, 2));
    std::string_view yt = Sub(v, 6);
    int32_t year = ValueOr0(yt);
    if (v.size() == 8)
        year += ThisCentury(yt);
    int32_t c = year / 100, y = year % 100;
    if (m == 1 || m == 2) {
        m += 12;
        // January of a century year belongs to year 99 of the century before.
        if (y == 0) {
            y = 99;
            c -= 1;
        } else {
            y -= 1;
        }
    }
    int32_t w = d + ((m + 1) * 26) / 10 + y + y / 4 + c / 4 - 2 * c;
    w %= 7;
    // The term 2 * c can make the sum negative, and % keeps that sign in C++.
    if (w < 0)
        w += 7;
    return static_cast<uint8_t>(w == 0 ? 7 : w);
}

NameText DayName(uint8_t style, int dayOfWeek)
{
    const NameRun& r = RunOf(style);
    if (dayOfWeek < 1 || dayOfWeek > 7)
        return Blanks(r.dayWidth);
    return Padded(r.days[dayOfWeek - 1], r.dayWidth);
}

NameText MonthName(uint8_t style, int month)
{
    const NameRun& r = RunOf(style);
    if (month < 1 || month > 12)
        return Blanks(r.monthWidth);
    return Padded(r.months[month - 1], r.monthWidth);
}

NameText CDOW(std::string_view date)
{
    // Tested first, because DOW would compute some weekday even from a blank date.
    if (IsBlankAmerican(American(date)))
        return Blanks(10);
    return DayName(DateFormat, DOW(date));
}

String10 CMonth(std::string_view date)
{
    if (IsBlankAmerican(American(date)))
        return String10("         ");
    return String10(MonthName(DateFormat, Month(date)).view());
}

String2 CDay(std::string_view date)
{
    String10 a = American(date);
    if (IsBlankAmerican(a))
        return String2("  ");
    std::string_view d = Sub(a.view(), 3, 2);
    // Drops the zero of "05", which EnglishSuffix and the French "1er" test depend on: they
    // compare with "1", not "01".
    if (!d.empty() && d[0] == '0')
        d.remove_prefix(1);
    return String2(d);
}

String4 CYear(std::string_view date)
{
    String10 a = American(date);
    if (IsBlankAmerican(a))
        return String4("    ");
    std::string_view v = a.view();
    if (v.size() == 10)
        return String4(Sub(v, 6, 4));
    std::string_view yy = Sub(v, 6, 2);
    // The year is shown as typed when the century is off. FullDate and LetterDate turn CenturyOn
    // on around their call to get four digits.
    if (!CenturyOn)
        return String4(yy);
    String4 out(DefaultCentury(yy).view());
    out += yy;
    return out;
}

uint8_t Month(std::string_view date)
{
    // LeadingDigits gives 0 for a blank month, which DaysInMonth and MonthName treat as out of
    // range.
    return static_cast<uint8_t>(LeadingDigits(Sub(American(date).view(), 0, 2)));
}

uint8_t Day(std::string_view date) { return static_cast<uint8_t>(ValueOr0(Sub(American(date).view(), 3, 2))); }

// Adds no century: a date written with year 98 gives 98.
int32_t Year(std::string_view date) { return ValueOr0(Sub(American(date).view(), 6)); }

uint8_t DaysInMonth(std::string_view date)
{
    static constexpr uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint8_t m = Month(date);
    if (m < 1 || m > 12)
        return 0;
    return static_cast<uint8_t>(days[m - 1] + (m == 2 && IsLeapYearNumber(Year(date)) ? 1 : 0));
}

uint16_t DayOfYear(std::string_view date)
{
    String4 y = CYear(date);
    String10 first;
    // 1 January has to be written in the current style, because DateDiff reads both its texts in
    // that style.
    switch (DateFormat) {
    case 1: first = y.view(); first += ".01.01"; break;
    case 3: first = "01-01-"; first += y.view(); break;
    case 4: case 5: case 6: case 8: first = "01.01."; first += y.view(); break;
    default: first = "01/01/"; first += y.view(); break;
    }
    // The difference is 0 on 1 January, hence the 1. An invalid date also gives 1, with the error
    // recorded by DateDiff.
    return static_cast<uint16_t>(DateDiff(date, first.view()) + 1);
}

bool IsLeapYear(std::string_view date)
{
    // Goes to day 365 of the same year, which is 31 December in a common year and 30 December in a
    // leap year.
    String10 end = DatePlus(date, 365 - DayOfYear(date));
    return Day(end.view()) == 30;
}

int16_t DaysInYear(std::string_view date) { return IsLeapYear(date) ? 366 : 365; }

String10 DatePlus(std::string_view date, int32_t days)
{
    DBFError = 0;
    String10 z(date);
    ZeroFill(z);
    // Zero days return the zero-filled text before any validation takes place.
    if (days == 0)
        return z;
    // Records the error and hands back the zero-filled input, so a failure shows in the error
    // state and not in the result.
    auto fail = [&] {
        Strings::ShortString<12> n;
        AppendInt(n, days);
        std::string ctx = "[DatePlus(" + z.str() + "," + std::string(n.view().substr(0, 4)) + ")]";
        SetError(ecInvalidParameter, ctx);
        return z;
    };
    if (!ValidDate(z.view()))
        return fail();
    String10 a = American(z.view());
    // The result keeps the year width of the input, whatever CenturyOn says.
    bool fourDigits = a.size() == 10;
    // Summed in 64 bits, since a large day count could overflow 32 bits. The range test below then
    // keeps the precondition of YMDFromJulian. One day after 31 December 1999 is 2451544 + 1 =
    // 2451545, 1 January 2000.
    int64_t j = int64_t{JulianFromYMD(YMDFromAmerican(a.view()))} + days;
    if (j < 0 || j > LastJulianDay)
        return fail();
    TDateRecord r = YMDFromJulian(static_cast<int32_t>(j));
    return StyledFromParts(r.Month, r.Day, r.Year, fourDigits);
}

// Positive when date1 is the later one. Zero is also the result for an invalid date, so the error
// state tells the two apart.
int32_t DateDiff(std::string_view date1, std::string_view date2)
{
    int32_t j1 = 0, j2 = 0;
    if (!ValidDayNumber(date1, j1) || !ValidDayNumber(date2, j2)) {
        SetError(ecInvalidParameter, "[DateDiff(" + std::string(date1) + "," + std::string(date2) + ")]");
        return 0;
    }
    DBFError = 0;
    return j1 - j2;
}

int32_t JulianFromDate(std::string_view date)
{
    int32_t j = 0;
    if (!ValidDayNumber(date, j)) {
        SetError(ecInvalidParameter, "[DateToJulian(" + std::string(date) + ")]");
        return 0;
    }
    DBFError = 0;
    return j;
}

String10 DateFromJulian(int32_t j)
{
    // Refused here because YMDFromJulian requires this range; the result is then an empty text,
    // not a blank date.
    if (j < 0 || j > LastJulianDay) {
        SetError(ecInvalidParameter, "[DateFromJulian(" + std::to_string(j) + ")]");
        return String10();
    }
    DBFError = 0;
    TDateRecord r = YMDFromJulian(j);
    return StyledFromParts(r.Month, r.Day, r.Year, CenturyOn);
}

String10 DateFrom(YearType year, MonthType month, DayType day)
{
    int32_t y = year;
    // Years 0 to 99 are taken as lacking a century, and ThisCentury supplies it.
    bool withoutCentury = year >= 0 && year <= 99;
    if (withoutCentury) {
        Strings::ShortString<4> yy;
        AppendInt(yy, year, 2, '0');
        y += ThisCentury(yy.view());
    }
    // Such a year is written with two digits only while the century is off: 98 gives "98", but
    // 1998 keeps four digits in either setting. The text is built before the check and is returned
    // even when an error is recorded.
    String10 result = StyledFromParts(month, day, y, !(withoutCentury && !CenturyOn));
    bool ok = month >= 1 && month <= 12 && day >= 1 && day <= 31 && !(month == 2 && day >= 29 && !IsLeapYearNumber(y));
    if (ok) {
        DBFError = 0;
    } else {
        Strings::ShortString<40> ctx("[DateFrom(");
        AppendInt(ctx, year);
        ctx += ',';
        AppendInt(ctx, month, 2);
        ctx += ',';
        AppendInt(ctx, day, 2);
        ctx += ")]";
        SetError(ecInvalidParameter, ctx.view());
    }
    return result;
}

String10 SystemDate()
{
    uint16_t y, m, d, w;
    GetDate(y, m, d, w);
    // With the century off the year is passed as two digits, so that DateFrom writes two digits as
    // well.
    return DateFrom(static_cast<YearType>(CenturyOn ? y : y % 100), static_cast<MonthType>(m), static_cast<DayType>(d));
}

namespace {

std::string TrimmedName(std::string_view n) { return std::string(TrimRightView(n)); }

// Expects the day without a leading zero, as CDay returns it. Days 11, 12 and 13 match no test and
// get "th".
const char* EnglishSuffix(std::string_view day)
{
    if (day == "1" || day == "21" || day == "31")
        return "st";
    if (day == "2" || day == "22")
        return "nd";
    if (day == "3" || day == "23")
        return "rd";
    return "th";
}

constexpr char CyrShortI = '\xA9';   // й
constexpr char CyrSoftSign = '\xEC'; // ь
constexpr char CyrA = '\xA0';        // а
constexpr char CyrYa = '\xEF';       // я

}  // namespace

std::string FullDate(std::string_view date)
{
    std::string year;
    {
        // Turned on for this block alone, so that CYear gives four digits while the other calls
        // see the caller's setting.
        TSwitchRestorer<bool> century(CenturyOn, true);
        year = CYear(date).str();
    }
    std::string dayName = TrimmedName(CDOW(date).view());
    std::string month = TrimmedName(CMonth(date).view());
    std::string day = CDay(date).str();
    switch (DateFormat) {
    case 5: return dayName + ", den " + day + ". " + month + " " + year;
    case 4:
    case 7:
        // French writes the first of a month as "1er".
        if (day == "1")
            return dayName + " " + day + "er " + month + " " + year;
        return dayName + " " + day + " " + month + " " + year;
    case 8: {
        // Russian dates need the month in the genitive: a final short i or soft sign gives way to
        // ya, while March and August keep their consonant and take a.
        if (!month.empty() && (month.back() == CyrShortI || month.back() == CyrSoftSign))
            month.pop_back();
        uint8_t m = Month(date);
        month += (m == 3 || m == 8) ? CyrA : CyrYa;
        return dayName + ", " + day + " " + month + " " + year;
    }
    default: return dayName + ", " + month + " " + day + EnglishSuffix(day) + ", " + year;
    }
}

std::string LetterDate(std::string_view date)
{
    std::string year;
    {
        TSwitchRestorer<bool> century(CenturyOn, true);
        year = CYear(date).str();
    }
    std::string month = TrimmedName(CMonth(date).view());
    std::string day = CDay(date).str();
    switch (DateFormat) {
    case 0: return month + " " + day + ", " + year;
    case 5: return day + ". " + month + " " + year;
    default: return day + " " + month + " " + year;
    }
}

// ---- times ----------------------------------------------------------------------------------

String30 ParseTime(std::string_view text, bool strict)
{
    // Checks a time text and returns it normalized, or unchanged with TimeError set. With a colon
    // as TimeSymbol, "9:5" becomes "09:05" when not strict. Strict mode takes no suffix, no empty
    // field and no missing seconds.
    String30 input(text);
    TimeError = 0;
    std::string_view s = input.view();
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    // Without an am or pm suffix the hours may reach 99, so lengths of time beyond a day pass as
    // well.
    int32_t hourLimit = 99;
    bool noonOrMidnight = false;
    std::string_view suffix, suffixBlanks;
    char suffixUpper[2] = {0, 0};
    if (!strict && s.size() >= 2) {
        char a = static_cast<char>(s[s.size() - 2] >= 'a' && s[s.size() - 2] <= 'z' ? s[s.size() - 2] - 32 : s[s.size() - 2]);
        char b = static_cast<char>(s[s.size() - 1] >= 'a' && s[s.size() - 1] <= 'z' ? s[s.size() - 1] - 32 : s[s.size() - 1]);
        // Two kinds of suffix: AM or PM, which limit the hours to 12, and "N." or "M." for noon
        // and midnight, which fit 12:00:00 alone. They are compared and returned in upper case.
        bool ampm = (a == 'A' || a == 'P') && b == 'M';
        bool nm = (a == 'N' || a == 'M') && b == '.';
        if (ampm || nm) {
            suffixUpper[0] = a;
            suffixUpper[1] = b;
            suffix = std::string_view(suffixUpper, 2);
            s.remove_suffix(2);
            std::size_t end = s.size();
            while (!s.empty() && s.back() == ' ')
                s.remove_suffix(1);
            // Keeps the blanks between time and suffix for the result. s is a view into input, so
            // the pointer difference gives its offset there.
            suffixBlanks = input.view().substr(static_cast<std::size_t>(s.data() - input.data()) + s.size(), end - s.size());
            if (ampm)
                hourLimit = 12;
            else
                noonOrMidnight = true;
        }
    }
    auto fail = [&](int32_t code) {
        TimeError = code;
        return input;
    };
    std::size_t sep = s.find(TimeSymbol);
    if (sep == std::string_view::npos)
        return fail(teMissingColon);
    int32_t h, m, sec;
    if (!ReadTimeField(s.substr(0, sep), strict, h))
        return fail(teNonNumeric);
    if (h < 0 || h > 99)
        return fail(teInvalidTime);
    LastTime.hours = h;
    s.remove_prefix(sep + 1);
    bool secondsPresent = true;
    std::string_view minutesField, secondsField;
    sep = s.find(TimeSymbol);
    if (sep == std::string_view::npos) {
        // Hours and minutes alone are accepted when not strict, if at most five characters follow
        // the first separator.
        if (TrimRightView(s).size() > 5 || strict)
            return fail(teMissingColon);
        // Remembered so that the result leaves the seconds out too.
        secondsPresent = false;
        minutesField = s;
        secondsField = "00";
    } else {
        minutesField = s.substr(0, sep);
        secondsField = s.substr(sep + 1, 2);
    }
    if (!ReadTimeField(minutesField, strict, m))
        return fail(teNonNumeric);
    if (m < 0)
        return fail(teInvalidTime);
    LastTime.minutes = m;
    if (!ReadTimeField(secondsField, strict, sec))
        return fail(teNonNumeric);
    if (sec < 0)
        return fail(teInvalidTime);
    // Surplus seconds and minutes carry over: 1:59:75 becomes 1:60:15 and then 2:00:15. One step
    // each is enough, as a field has at most two digits.
    if (sec > 59) {
        sec -= 60;
        ++m;
    }
    if (m > 59) {
        m -= 60;
        ++h;
    }
    LastTime.hours = h;
    LastTime.minutes = m;
    LastTime.seconds = sec;
    LastTime.hoursText = TwoDigits(h);
    LastTime.minutesText = TwoDigits(m);
    LastTime.secondsText = TwoDigits(sec);
    // Tested after the carry, which can push the hours over the limit: 99 hours with 60 minutes
    // make 100.
    if (h > hourLimit || m > 59 || sec > 59)
        return fail(teInvalidTime);
    if (noonOrMidnight && !(h == 12 && m == 0 && sec == 0))
        return fail(teInvalidTime);
    String30 out;
    out += LastTime.hoursText.view();
    out += TimeSymbol;
    out += LastTime.minutesText.view();
    if (secondsPresent) {
        out += TimeSymbol;
        out += LastTime.secondsText.view();
    }
    if (!suffix.empty()) {
        // Fewer blanks when needed, so that the suffix itself always fits the text.
        std::size_t room = String30::MaxLength - out.size() - suffix.size();
        out += suffixBlanks.substr(0, room);
        out += suffix;
    }
    return out;
}

// Rewrites t in normalized form when it is valid. The outcome is passed on through the result
// alone, since TimeError is cleared again.
bool TzValidateTime(String30& t)
{
    t = ParseTime(t.view(), false);
    bool ok = TimeError == 0;
    TimeError = 0;
    return ok;
}

namespace {

bool ParseStrict8(std::string_view t)
{
    // The returned text is dropped; the callers use the numbers this leaves in LastTime. Anything
    // after the first eight characters is ignored.
    ParseTime(t.substr(0, 8), true);
    return TimeError == 0;
}

double StateSeconds() { return LastTime.hours * 3600.0 + LastTime.minutes * 60.0 + LastTime.seconds; }

}  // namespace

// "01:30:00" gives 1.5. A text that fails gives 0.0, the same as midnight, so TimeError has to be
// looked at to tell them apart.
double InHours(std::string_view t)
{
    return ParseStrict8(t) ? LastTime.hours + LastTime.minutes / 60.0 + LastTime.seconds / 3600.0 : 0.0;
}

double InMinutes(std::string_view t)
{
    return ParseStrict8(t) ? LastTime.hours * 60.0 + LastTime.minutes + LastTime.seconds / 60.0 : 0.0;
}

double InSeconds(std::string_view t) { return ParseStrict8(t) ? StateSeconds() : 0.0; }

double InTicks(std::string_view t) { return ParseStrict8(t) ? StateSeconds() * TicksPerSecond : 0.0; }

TimeType Time(TimeUnits units, double value)
{
    TimeError = 0;
    if (value < 0) {
        TimeError = teNegativeTime;
        return BlankTime();
    }
    double secs = 0;
    switch (units) {
    case TimeUnits::Hours: secs = value * 3600; break;
    case TimeUnits::Minutes: secs = value * 60; break;
    case TimeUnits::Seconds: secs = value; break;
    case TimeUnits::Ticks: secs = value / TicksPerSecond; break;
    }
    // Halves go to the even neighbour here (the default rounding mode).
    double r = std::nearbyint(secs);
    // Capped before the cast, because converting a double that is out of range to an integer is
    // undefined.
    int64_t n = r > static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int64_t>(r);
    // 1.5 hours are 5400 seconds: 5400 / 3600 is 1, the remaining 1800 / 60 is 30, and no seconds
    // are left.
    LastTime.hours = static_cast<int32_t>(n / 3600);
    LastTime.minutes = static_cast<int32_t>((n - LastTime.hours * int64_t{3600}) / 60);
    LastTime.seconds = static_cast<int32_t>(n - LastTime.hours * int64_t{3600} - LastTime.minutes * int64_t{60});
    LastTime.hoursText = TwoDigits(LastTime.hours);
    LastTime.minutesText = TwoDigits(LastTime.minutes);
    LastTime.secondsText = TwoDigits(LastTime.seconds);
    TimeType t(LastTime.hoursText.view());
    t += TimeSymbol;
    t += LastTime.minutesText.view();
    t += TimeSymbol;
    t += LastTime.secondsText.view();
    return t;
}

TimeType TimeDiff(std::string_view t1, std::string_view t2)
{
    // Both texts are parsed for their errors first, because InSeconds would turn a bad one into
    // 0.0.
    ParseTime(t1, true);
    if (TimeError)
        return BlankTime();
    ParseTime(t2, true);
    if (TimeError)
        return BlankTime();
    double d = InSeconds(t1) - InSeconds(t2);
    TimeType r = Time(TimeUnits::Seconds, std::fabs(d));
    // Set after Time, which clears TimeError. The result is then still usable as the absolute
    // difference: 01:00:00 less 03:30:00 gives 02:30:00 with teNegativeDiff.
    if (d < 0)
        TimeError = teNegativeDiff;
    return r;
}

TimeType TimePlus(std::string_view t1, std::string_view t2)
{
    TimeType zero = ZeroTime();
    // A zero time returns the other text as it is, without parsing it and without touching
    // TimeError.
    if (t2 == zero.view())
        return TimeType(t1);
    if (t1 == zero.view())
        return TimeType(t2);
    ParseTime(t1, true);
    if (TimeError)
        return BlankTime();
    ParseTime(t2, true);
    if (TimeError)
        return BlankTime();
    double s1 = InSeconds(t1);
    return Time(TimeUnits::Seconds, s1 + InSeconds(t2));
}

// Joins the parts without a range check or carry; the width of 2 is a minimum.
TimeType TimeFrom(int32_t hours, int32_t minutes, int32_t seconds)
{
    TimeType t;
    AppendInt(t, hours, 2, '0');
    t += TimeSymbol;
    AppendInt(t, minutes, 2, '0');
    t += TimeSymbol;
    AppendInt(t, seconds, 2, '0');
    return t;
}

TimeType SystemTime()
{
    // The engine's own separator, so that InHours and its kin read the text back.
    int h = 0, m = 0, s = 0, ms = 0;
    DateTimes::DecodeTime(DateTimes::Now(), h, m, s, ms);
    return TimeFrom(h, m, s);
}

std::string AM_PM(std::string_view t)
{
    TimeType in(t);
    std::string s = in.str();
    std::string sym(1, TimeSymbol);
    if (s == "12" + sym + "00" + sym + "00")
        return s + " n.";
    // Midnight, written as 00 or as 24 hours, is shown as 12 with "m.".
    if (in == ZeroTime().view() || s == "24" + sym + "00" + sym + "00")
        return "12" + sym + "00" + sym + "00 m.";
    double h = InHours(s);
    if (h <= 12)
        return s + " am";
    if (h > 24)
        return s + " **";
    // The hour from 12 to 13 is already afternoon but keeps its number.
    if (h < 13)
        return s + " pm";
    // Replaces the first two characters and keeps the rest: 15:45:10 becomes "03", then ":45:10",
    // then " pm".
    return std::string(TwoDigits(static_cast<int32_t>(h) - 12).view()) + s.substr(std::min<std::size_t>(2, s.size())) + " pm";
}

// The 32-bit count starts again from 0 after its maximum, so compare two stamps by unsigned
// subtraction, not by size.
uint32_t TzTimerStamp() { return DateTimes::GetTickCount(); }

uint32_t TzTimerSeconds() { return DateTimes::GetTickCount() / 1000u; }

}  // namespace Timedate
