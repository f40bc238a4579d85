// The date and time library: day numbers against std::chrono, date texts in every style,
// validation, names, and the time texts with their error codes.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"
#include "tests/engine/EngineTestSupport.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TimedateTestSource {

using namespace Timedate;
using namespace std::chrono;
namespace TC = Tzcommon;

namespace {

// Checks the date and time library from two sides: day numbers and weekdays against independent
// references, then the texts against fixed expectations. ReferenceDay and ValidUnderRules restate
// the calendar rules apart from the library, so the day-number test does not compare the library
// with itself. The text tests work on engine-wide state: the date style, CenturyOn, Epoch,
// DBFError and TimeError. Expectations therefore depend on the calls above them, and a check moved
// within a test may need its switches set again.
class TimedateTest : public EngineTest::EngineFixture {};

constexpr int32_t UnixEpochJulianDay = 2440588;  // 1 January 1970

// The reference day number of a date: the Julian calendar's formula before the reform,
// std::chrono's proleptic Gregorian calendar after it, less the leap days that the rule
// "no leap day in years divisible by 4000" drops.
int64_t ReferenceDay(int y, int m, int d)
{
    // Year -1 becomes 0 and -4713 becomes -4712, which puts the leap years before our era back on
    // multiples of four.
    int astro = y < 0 ? y + 1 : y;  // no year 0 in the texts
    bool julian = y < 1582 || (y == 1582 && (m < 10 || (m == 10 && d < 15)));
    if (julian) {
        // Counts years from March, so that a leap day falls at the end of the counted year. a is 1
        // for January and February, which belong to the year before, and 0 otherwise.
        int64_t a = (14 - m) / 12, yy = astro + 4800 - a, mm = m + 12 * a - 3;
        auto fdiv = [](int64_t x, int64_t n) { return x >= 0 ? x / n : -((-x + n - 1) / n); };
        // For 1 January -4713, yy is 87 and mm is 10, so the sum is 1 + 306 + 31755 + 21 - 32083 =
        // 0, the first day number.
        return d + fdiv(153 * mm + 2, 5) + 365 * yy + fdiv(yy, 4) - 32083;
    }
    int64_t days = sys_days(year_month_day{year{astro}, month{unsigned(m)}, day{unsigned(d)}}).time_since_epoch().count();
    int64_t dropped = 0;
    // Year k itself counts from March on, once its missing 29 February would have passed. 28
    // February 4000 drops nothing, 1 March 4000 drops one day, and 31 December 19999 drops four
    // (4000, 8000, 12000, 16000).
    for (int k = 4000; k < y || (k == y && m > 2); k += 4000)
        ++dropped;
    return days + UnixEpochJulianDay - dropped;
}

bool ValidUnderRules(const TDateRecord& r)
{
    if (r.Month < 1 || r.Month > 12 || r.Day < 1)
        return false;
    int astro = r.Year < 0 ? r.Year + 1 : r.Year;
    bool julian = r.Year < 1582 || (r.Year == 1582 && (r.Month < 10 || (r.Month == 10 && r.Day < 15)));
    // The Julian side tests the shifted year, so year -1 (0 after the shift) is a leap year. The
    // Gregorian side also refuses multiples of 4000, in step with the days that ReferenceDay
    // drops.
    bool leap = julian ? astro % 4 == 0 : (year{astro}.is_leap() && r.Year % 4000 != 0);
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return r.Day <= days[r.Month - 1] + (r.Month == 2 && leap ? 1 : 0);
}

TEST_F(TimedateTest, EveryDayNumberAgreesWithChronoAndRoundTrips)
{
    // The loop stops after five failures, as one wrong rule could otherwise report millions of
    // days.
    int failures = 0;
    TDateRecord prev = YMDFromJulian(0);
    EXPECT_EQ(prev.Year, -4713);
    EXPECT_EQ(prev.Month, 1);
    EXPECT_EQ(prev.Day, 1);
    for (int32_t j = 0; j <= LastJulianDay && failures < 5; ++j) {
        TDateRecord r = YMDFromJulian(j);
        // The validity check must come first: it stops a month or day outside the calendar from
        // reaching the reference formula. The last comparison then proves the way back from date
        // to number.
        if (!ValidUnderRules(r) || ReferenceDay(r.Year, r.Month, r.Day) != j || JulianFromYMD(r) != j) {
            ADD_FAILURE() << "day " << j << " gives " << r.Year << "-" << int(r.Month) << "-" << int(r.Day);
            ++failures;
        }
    }
    TDateRecord last = YMDFromJulian(LastJulianDay);
    EXPECT_EQ(last.Year, 19999);
    EXPECT_EQ(last.Month, 12);
    EXPECT_EQ(last.Day, 31);
}

TEST_F(TimedateTest, DayOfWeekAgreesWithChronoFrom1583)
{
    // The texts built below carry four-digit years, so the century switch has to be on before DOW
    // reads them.
    TC::CenturyOn = true;
    int failures = 0;
    // Starts with the first full year after the reform and ends with the last year of four digits.
    // From 1 March 4000 the library's day number runs one behind chrono's count, so a weekday
    // taken from the day number modulo seven would fail here.
    for (sys_days d = sys_days(year{1583} / January / 1); d <= sys_days(year{9999} / December / 31) && failures < 5;
         d += days{1}) {
        year_month_day ymd(d);
        char text[24];
        std::snprintf(text, sizeof text, "%02u/%02u/%04d", unsigned(ymd.month()), unsigned(ymd.day()), int(ymd.year()));
        // c_encoding counts Sunday as 0 to Saturday as 6, so expected runs from 1 to 7.
        unsigned expected = weekday(d).c_encoding() + 1;  // 1 Sunday
        if (DOW(text) != expected) {
            ADD_FAILURE() << text << ": " << int(DOW(text)) << " != " << expected;
            ++failures;
        }
    }
}

TEST_F(TimedateTest, DateFromJulianRefusesYear20000)
{
    EXPECT_EQ(DateFromJulian(9025905).str(), "12/31/99");  // 31 Dec 19999: shown like any year
    EXPECT_EQ(TC::DBFError, 0);
    // A refused number gives an empty text, not a blank date with its slashes, and the message
    // repeats the number that was passed.
    EXPECT_EQ(DateFromJulian(9025906).str(), "");
    EXPECT_EQ(TC::TzLastErrorMessage(), "Error # 220 (Invalid parameter)\r\n[DateFromJulian(9025906)]");
    EXPECT_EQ(DateFromJulian(9026059).str(), "");
    EXPECT_EQ(DateFromJulian(-1).str(), "");
    EXPECT_EQ(TC::DBFError, 220);
    // Neighbouring day numbers span the reform: 4 October 1582 is followed directly by 15 October.
    EXPECT_EQ(DateFromJulian(2299160).str(), "10/04/82");
    EXPECT_EQ(DateFromJulian(2299161).str(), "10/15/82");
    TC::Set_Century_On();
    EXPECT_EQ(DateFromJulian(2451545).str(), "01/01/2000");
    // Early years keep their century: year 99, not 1999 (found by the text fuzzer).
    EXPECT_EQ(DateFromJulian(JulianFromDate("01/01/0099")).str(), "01/01/0099");
    EXPECT_EQ(DatePlus("12/31/0099", 1).str(), "01/01/0100");
    EXPECT_EQ(DateFrom(150, 1, 1).str(), "01/01/0150");
}

TEST_F(TimedateTest, DateTextEdgeCases)
{
    EXPECT_EQ(CTOD("01/05/09").str(), "20090105");
    // A blank date is a value of its own: it turns into eight spaces here and back into bare
    // slashes in DTOC.
    EXPECT_EQ(CTOD("  /  /  ").str(), "        ");
    EXPECT_EQ(DTOC("20090105").str(), "01/05/09");
    EXPECT_EQ(DTOC("        ").str(), "  /  /  ");
    TC::Set_Century_On();
    EXPECT_EQ(DTOC("20090105").str(), "01/05/2009");
    EXPECT_EQ(CTOD("01/05/2009").str(), "20090105");
    EXPECT_EQ(AnsiDate("01/05/2009").str(), "2009.01.05");
    TC::Set_Century_Off();
    EXPECT_EQ(AnsiDate("01/05/09").str(), "09.01.05");

    EXPECT_EQ(DOW("01/04/09"), 1);
    EXPECT_EQ(CDOW("01/04/09").str(), "Sunday   ");
    EXPECT_EQ(CDOW("  /  /  ").str(), "          ");
    EXPECT_EQ(CMonth("01/04/09").str(), "January  ");
    EXPECT_EQ(CDay("01/05/09").str(), "5");
    EXPECT_EQ(CYear("01/05/09").str(), "09");
    // With the century off the year comes back as written, 9 and not 2009.
    EXPECT_EQ(Year("01/05/09"), 9);
    EXPECT_EQ(Day("01/xx/09"), 0);
    // The result is the first date minus the second. 2000 is a leap year, so 29 February lies
    // between them and the answer is 2.
    EXPECT_EQ(DateDiff("03/01/00", "02/28/00"), 2);
    EXPECT_EQ(DatePlus("12/31/99", 1).str(), "01/01/00");
    EXPECT_EQ(DatePlus("12/31/99", 0).str(), "12/31/99");
    // Adding zero days to a blank date is no error, while adding one day is error 220; both return
    // the zero date.
    EXPECT_EQ(DatePlus("  /  /  ", 0).str(), "00/00/00");
    EXPECT_EQ(TC::DBFError, 0);
    EXPECT_EQ(DatePlus("  /  /  ", 1).str(), "00/00/00");
    EXPECT_EQ(TC::TzLastErrorMessage(), "Error # 220 (Invalid parameter)\r\n[DatePlus(00/00/00,1)]");
    EXPECT_EQ(JulianFromDate("01/01/2000"), 2451545);
    EXPECT_EQ(JulianFromDate("13/01/00"), 0);
    EXPECT_EQ(TC::DBFError, 220);

    // April has 30 days, yet this text is built without an error. The next call records 220 and
    // still returns its text, so callers cannot tell a refusal from the result alone.
    EXPECT_EQ(DateFrom(9, 4, 31).str(), "04/31/09");
    EXPECT_EQ(TC::DBFError, 0);
    EXPECT_EQ(DateFrom(2009, 2, 29).str(), "02/29/2009");
    EXPECT_EQ(TC::TzLastErrorMessage(), "Error # 220 (Invalid parameter)\r\n[DateFrom(2009, 2,29)]");

    // A valid text is rewritten in place in the current style: the month gains its zero and the
    // year shrinks to two digits.
    String10 d("2/29/2000");
    EXPECT_TRUE(TzValidateDate(d));
    EXPECT_EQ(d.str(), "02/29/00");
    for (const char* bad : {"02/29/1900", "04/31/09", "1/5/09x", "13/01/09", "00/10/09", "02/30/00", "03/22/-4", "+3/22/04", "01/01/0000"}) {
        String10 b(bad);
        EXPECT_FALSE(TzValidateDate(b)) << bad;
        // A refused text stays exactly as the caller passed it, so it can still be shown or
        // corrected.
        EXPECT_EQ(b.str(), bad);
    }
    // The two checks differ on blank dates: TzValidateDate accepts one as an unfilled entry,
    // ValidDate does not.
    String10 blank("  /  /  ");
    EXPECT_TRUE(TzValidateDate(blank));
    EXPECT_FALSE(ValidDate("  /  /  "));
    EXPECT_TRUE(ValidDate("12/31/99"));

    EXPECT_EQ(DaysInMonth("02/10/00"), 29);
    TC::Epoch = 1900;  // "00" as 1900 still counts its two digits as written
    EXPECT_EQ(DaysInMonth("02/10/00"), 29);
    // Puts the two-digit window back so that "00" means 2000 again; the next line needs the leap
    // day: 31 + 29 + 1 = 61.
    TC::Epoch = 1956;
    EXPECT_EQ(DayOfYear("03/01/00"), 61);
    EXPECT_EQ(DayOfYear("13/45/00"), 1);
    EXPECT_TRUE(IsLeapYear("06/01/04"));
    EXPECT_FALSE(IsLeapYear("06/01/05"));
    EXPECT_EQ(DaysInYear("06/01/05"), 365);

    EXPECT_EQ(FullDate("01/01/09"), "Thursday, January 1st, 2009");
    EXPECT_EQ(FullDate("01/22/09"), "Thursday, January 22nd, 2009");
    EXPECT_EQ(LetterDate("01/05/09"), "January 5, 2009");
    // FullDate and LetterDate print four-digit years although the century is off, and must leave
    // the switch as they found it.
    EXPECT_FALSE(TC::CenturyOn);
}

TEST_F(TimedateTest, DateTextsInEveryStyle)
{
    struct Case {
        uint8_t style;
        const char* text;  // 5 January 2009
        const char* full;
        const char* letter;
    } cases[] = {
        {0, "01/05/09", "Monday, January 5th, 2009", "January 5, 2009"},
        {1, "09.01.05", "Monday, January 5th, 2009", "5 January 2009"},
        {2, "05/01/09", "Monday, January 5th, 2009", "5 January 2009"},
        {3, "05-01-09", "Lunedi, Gennaio 5th, 2009", "5 Gennaio 2009"},
        {4, "05.01.09", "Lundi 5 Janvier 2009", "5 Janvier 2009"},
        {5, "05.01.09", "Montag, den 5. Januar 2009", "5. Januar 2009"},
        {6, "05.01.09", "Lunes, Enero 5th, 2009", "5 Enero 2009"},
        {7, "05.01.09", "Lundi 5 Janvier 2009", "5 Janvier 2009"},
        {8, "05.01.09", "\x8F\xAE\xAD\xA5\xA4\xA5\xAB\xEC\xAD\xA8\xAA, 5 \x9F\xAD\xA2\xA0\xE0\xEF 2009",
         "5 \x9F\xAD\xA2\xA0\xE0\xEC 2009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        // The style is engine-wide, so it must be set before c.text is read or compared; the same
        // text can mean another day in another style.
        TC::Set_Date(c.style);
        EXPECT_EQ(DateFrom(9, 1, 5).str(), c.text);
        EXPECT_EQ(CTOD(c.text).str(), "20090105");
        EXPECT_EQ(DTOC("20090105").str(), c.text);
        // 2009 has 365 days, so the sum lands on 5 January 2010.
        EXPECT_EQ(DatePlus(c.text, 365).str(), DateFrom(10, 1, 5).str());
        EXPECT_EQ(JulianFromDate(c.text), 2454837);
        EXPECT_EQ(DOW(c.text), 2);
        EXPECT_EQ(FullDate(c.text), c.full);
        EXPECT_EQ(LetterDate(c.text), c.letter);
    }
    TC::Set_Date(4);
    EXPECT_EQ(FullDate("01.01.09"), "Jeudi 1er Janvier 2009");
    TC::Set_Date(5);
    EXPECT_EQ(CDOW("04.01.09").str(), "Sonntag   ");
    TC::Set_Date(8);
    std::string march = FullDate("05.03.09");
    // The last ten bytes are the month's five, a space and the year's four digits, which leaves
    // the weekday out of the comparison.
    EXPECT_EQ(march.substr(march.size() - 10), "\x8C\xA0\xE0\xE2\xA0 2009");
}

TEST_F(TimedateTest, NamesAreTheStoredCodePageBytes)
{
    std::vector<std::string> expected = EngineTest::RunOracle("names", {});
    // Six languages with seven days and twelve months each. This must stop the test on a short
    // list, because expected[k] below is not range-checked.
    ASSERT_EQ(expected.size(), 6u * 19u);
    // The order must match the order of the oracle's lines, since k simply runs on through all of
    // them.
    const uint8_t styleOf[] = {0, 3, 4, 5, 6, 8};  // en it fr de es ru
    std::size_t k = 0;
    for (uint8_t style : styleOf) {
        for (int d = 1; d <= 7; ++d, ++k) {
            std::string name = DayName(style, d).str();
            // Names come padded with spaces; the padding goes before the comparison, and the
            // widths are checked separately below.
            name.erase(name.find_last_not_of(' ') + 1);
            EXPECT_EQ(expected[k].substr(3), EngineTest::Hex(name)) << expected[k];
        }
        for (int m = 1; m <= 12; ++m, ++k) {
            std::string name = MonthName(style, m).str();
            name.erase(name.find_last_not_of(' ') + 1);
            EXPECT_EQ(expected[k].substr(3), EngineTest::Hex(name)) << expected[k];
        }
    }
    struct Width {
        uint8_t style, day, month;
    } widths[] = {{0, 9, 9}, {3, 9, 9}, {4, 8, 9}, {5, 10, 9}, {6, 9, 10}, {7, 8, 9}, {8, 11, 8}};
    for (const Width& w : widths) {
        EXPECT_EQ(DayName(w.style, 3).size(), w.day);
        EXPECT_EQ(MonthName(w.style, 5).size(), w.month);
    }
}

TEST_F(TimedateTest, TimeTexts)
{
    // Valid texts are normalised in place: parts gain leading zeros, the suffix becomes upper
    // case, and 60 seconds carry over, so 0:59:60 becomes 01:00:00.
    struct Valid {
        const char *in, *out;
    } valid[] = {{"1:5 pm", "01:05 PM"}, {"7:30", "07:30"}, {"12:00:00 n.", "12:00:00 N."},
                 {"12:00 m.", "12:00 M."}, {" 23:59:59 ", "23:59:59"}, {"0:59:60", "01:00:00"},
                 {":                           pm", "00:00                       PM"}};
    for (const Valid& v : valid) {
        String30 t(v.in);
        EXPECT_TRUE(TzValidateTime(t)) << v.in;
        EXPECT_EQ(t.str(), v.out);
        EXPECT_EQ(TimeError, 0);
    }
    struct Invalid {
        const char* in;
        int32_t code;
    } invalid[] = {{"13:00 pm", 241}, {"12.30", 239}, {"1a:00", 240}, {"11:00:00 n.", 241}};
    for (const Invalid& v : invalid) {
        // The parsed value is ignored here; what counts is the code left in TimeError, before
        // TzValidateTime refuses the same text.
        ParseTime(v.in, false);
        EXPECT_EQ(TimeError, v.code) << v.in;
        String30 t(v.in);
        EXPECT_FALSE(TzValidateTime(t));
        EXPECT_EQ(t.str(), v.in);
    }
    EXPECT_EQ(InSeconds("01:00:30"), 3630);
    EXPECT_NEAR(InTicks("00:00:10"), 182.0648193, 1e-9);
    // TzValidateTime accepts "7:30", but the calculating routines are stricter: they return 0 or a
    // blank time and set 239.
    EXPECT_EQ(InHours("7:30"), 0);
    EXPECT_EQ(TimeError, 239);
    EXPECT_EQ(InMinutes("01:30:30"), 90.5);
    EXPECT_EQ(Time(TimeUnits::Hours, 1.5).str(), "01:30:00");
    EXPECT_EQ(Time(TimeUnits::Seconds, 59.5).str(), "00:01:00");
    EXPECT_EQ(Time(TimeUnits::Seconds, 58.5).str(), "00:00:58");  // halves to even
    EXPECT_EQ(Time(TimeUnits::Seconds, -1).str(), "  :  :  ");
    EXPECT_EQ(TimeError, 242);
    // The result is the second time minus the first. It is usable although TimeError is 243
    // afterwards, so a non-zero code does not by itself mean a blank result.
    EXPECT_EQ(TimeDiff("10:00:00", "12:30:00").str(), "02:30:00");
    EXPECT_EQ(TimeError, 243);
    EXPECT_EQ(TimeDiff("10:00", "12:30:00").str(), "  :  :  ");
    EXPECT_EQ(TimeError, 239);
    // Sums do not wrap at midnight.
    EXPECT_EQ(TimePlus("23:00:00", "02:00:00").str(), "25:00:00");
    // Adding zero hands the first text back even when it is no time at all.
    EXPECT_EQ(TimePlus("xx", "00:00:00").str(), "xx");
    EXPECT_EQ(TimeFrom(1, 2, 3).str(), "01:02:03");
    EXPECT_EQ(AM_PM("00:30:00"), "00:30:00 am");
    EXPECT_EQ(AM_PM("12:30:00"), "12:30:00 pm");
    EXPECT_EQ(AM_PM("13:45:00"), "01:45:00 pm");
    // Exact noon and 24:00:00 have their own suffixes, and hours past 24 get asterisks. Half past
    // midnight above keeps its 00 and does not become 12.
    EXPECT_EQ(AM_PM("12:00:00"), "12:00:00 n.");
    EXPECT_EQ(AM_PM("24:00:00"), "12:00:00 m.");
    EXPECT_EQ(AM_PM("25:00:00"), "25:00:00 **");
    EXPECT_EQ(TC::DBFError, 0);  // time routines never touch the error word
    EXPECT_EQ(SystemTime().size(), 8u);
    EXPECT_EQ(SystemDate().size(), 8u);
    EXPECT_TRUE(ValidDate(SystemDate().view()));
}

}  // namespace

}  // namespace TimedateTestSource
