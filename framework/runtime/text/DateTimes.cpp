/*
 * Converts between calendar fields, TDateTime, Unix seconds and packed DOS stamps, and supplies
 * the current time and a tick count. The TryEncode functions hold the range checks, and the
 * throwing encoders and the DOS conversions rely on them. In the other direction DecodeDate,
 * DecodeTime and DayOfWeek all go through Split, so they share one rounding to the millisecond.
 * The only state is the pair of installed functions, clock and tick source, which Now and
 * GetTickCount look up on each call; when one is empty, the system's clock is read instead.
 */
#include "framework/runtime/text/DateTimes.h"

#include <cmath>
#include <string>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/Preconditions.h"

namespace DateTimes {

namespace {

constexpr int kMaxYear = 9999;
constexpr int kMonthsPerYear = 12;
// 400 years hold 97 leap days (400 * 365 + 97), a century that does not end in a leap year 24, and
// four years with a leap year 1.
constexpr int kDaysPer400Years = 146097;
constexpr int kDaysPer100Years = 36524;
constexpr int kDaysPer4Years = 1461;
constexpr int kDaysPerYear = 365;
constexpr int kDaysPerWeek = 7;

// DOS packed layout.
constexpr int kDosYearShift = 25, kDosMonthShift = 21, kDosDayShift = 16;
constexpr int kDosHourShift = 11, kDosMinuteShift = 5;
constexpr uint32_t kDosYearMask = 0x7F, kDosMonthMask = 0x0F, kDosDayMask = 0x1F;
constexpr uint32_t kDosHourMask = 0x1F, kDosMinuteMask = 0x3F, kDosHalfSecMask = 0x1F;
constexpr int kDosSecondsPerUnit = 2;

// A static inside the function is built on first use, so a clock can be installed even while other
// globals are still being initialized.
TClock& InstalledClock()
{
    static TClock clock;
    return clock;
}

TTickSource& InstalledTicks()
{
    static TTickSource ticks;
    return ticks;
}

TDateTime SystemNow()
{
    // One reading serves both the date and the time; two readings could fall on either side of
    // midnight.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    TDateTime d = 0;
    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, d);
    TDateTime t = 0;
    // A leap second (tm_sec 60) counts as the last second of its minute.
    TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, kSecsPerMin - 1),
                  static_cast<int>(ts.tv_nsec / 1000000), t);
    return d + t;
}

// Days of dt and milliseconds of its day, rounded to the millisecond.
void Split(TDateTime dt, int64_t& days, int64_t& msOfDay)
{
    // Cutting toward zero and taking the size of the rest suits dates before the base day: -1.25
    // gives day -1 and 21600000 ms, which is 6:00.
    double whole = std::trunc(dt);
    // Rounding can yield the full 86400000, which would decode as hour 24.
    int64_t ms = std::llround(std::fabs(dt - whole) * kMSecsPerDay);
    days = static_cast<int64_t>(whole);
    if (ms >= kMSecsPerDay) {  // rounding reached midnight of the next day
        ms -= kMSecsPerDay;
        days += dt < 0 ? -1 : 1;
    }
    msOfDay = ms;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month)
{
    FG_REQUIRE(month >= 1 && month <= kMonthsPerYear);
    static constexpr int kDays[kMonthsPerYear] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    // The month is checked before DaysInMonth is called, because that function requires a month
    // from 1 to 12. On failure out keeps its old value.
    if (year < 1 || year > kMaxYear || month < 1 || month > kMonthsPerYear || day < 1 || day > DaysInMonth(year, month))
        return false;
    int64_t days = day;
    for (int m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    int64_t y = year - 1;
    // Adds the days of the complete years before this one, leap days included. For 1899-12-30, y
    // is 1898: 692770 + 474 - 18 + 4, plus 364 days within the year, is 693594, which is
    // kDateDelta, so out is 0.
    days += y * kDaysPerYear + y / 4 - y / 100 + y / 400;
    out = static_cast<double>(days - kDateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r = 0;
    if (!TryEncodeDate(year, month, day, r))
        throw Exceptions::EConvertError("Invalid date: year " + std::to_string(year) + ", month " +
                                        std::to_string(month) + ", day " + std::to_string(day));
    return r;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out)
{
    if (hour < 0 || hour >= kHoursPerDay || min < 0 || min >= kMinsPerHour || sec < 0 || sec >= kSecsPerMin ||
        msec < 0 || msec >= kMSecsPerSec)
        return false;
    // The largest input gives 86399999 / 86400000, so the result stays below 1 and cannot spill
    // into the next day. 6:00 gives 0.25.
    out = (((hour * kMinsPerHour + min) * kSecsPerMin + sec) * static_cast<double>(kMSecsPerSec) + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime r = 0;
    if (!TryEncodeTime(hour, min, sec, msec, r))
        throw Exceptions::EConvertError("Invalid time: " + std::to_string(hour) + ":" + std::to_string(min) + ":" +
                                        std::to_string(sec) + "." + std::to_string(msec));
    return r;
}

bool DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    year = month = day = 0;
    // Infinities and NaN have no whole day number, so they must not reach Split.
    if (!std::isfinite(dt))
        return false;
    int64_t days = 0, ms = 0;
    Split(dt, days, ms);
    int64_t n = days + kDateDelta - 1;  // days since 0001-01-01, 0-based
    // The bound is the number of days in years 1 to 9999.
    if (n < 0 || n >= static_cast<int64_t>(kMaxYear) * kDaysPerYear + kMaxYear / 4 - kMaxYear / 100 + kMaxYear / 400)
        return false;
    int64_t q400 = n / kDaysPer400Years;
    n %= kDaysPer400Years;
    // The last day of a 400-year cycle would divide to 4, hence the limit of 3 here and for q1.
    // For 2000-12-31 n is 146096 at this point: q100 is 3 instead of 4, q4 is 24, q1 is 3 instead
    // of 4, and day index 365 is left, the 366th day of 2000.
    int64_t q100 = std::min<int64_t>(n / kDaysPer100Years, 3);
    n -= q100 * kDaysPer100Years;
    int64_t q4 = n / kDaysPer4Years;
    n %= kDaysPer4Years;
    int64_t q1 = std::min<int64_t>(n / kDaysPerYear, 3);
    n -= q1 * kDaysPerYear;
    year = static_cast<int>(q400 * 400 + q100 * 100 + q4 * 4 + q1 + 1);
    month = 1;
    while (n >= DaysInMonth(year, month)) {
        n -= DaysInMonth(year, month);
        ++month;
    }
    day = static_cast<int>(n + 1);
    return true;
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec)
{
    int64_t days = 0, ms = 0;
    // A value that is not finite decodes as 0:00:00.000.
    if (std::isfinite(dt))
        Split(dt, days, ms);
    msec = static_cast<int>(ms % kMSecsPerSec);
    ms /= kMSecsPerSec;
    sec = static_cast<int>(ms % kSecsPerMin);
    ms /= kSecsPerMin;
    min = static_cast<int>(ms % kMinsPerHour);
    hour = static_cast<int>(ms / kMinsPerHour);
}

int DayOfWeek(TDateTime dt)
{
    int64_t days = 0, ms = 0;
    Split(dt, days, ms);
    // Day 1 (0001-01-01) was a Monday, which is 2 when Sunday is 1.
    int64_t n = (days + kDateDelta) % kDaysPerWeek;
    // The remainder takes the sign of the dividend, so days before the year 1 need lifting into 0
    // to 6.
    if (n < 0)
        n += kDaysPerWeek;
    return static_cast<int>(n) + 1;
}

TDateTime Now()
{
    const TClock& clock = InstalledClock();
    return clock ? clock() : SystemNow();
}

TDateTime Date() { return std::floor(Now()); }

TDateTime Time()
{
    // Uses a single reading for both terms; the clock could move between two calls.
    TDateTime n = Now();
    return n - std::floor(n);
}

TClock SetClock(TClock clock)
{
    // Passing the returned function back to SetClock restores the earlier state, also when it is
    // empty.
    TClock old = std::move(InstalledClock());
    InstalledClock() = std::move(clock);
    return old;
}

TDateTime UnixToLocal(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    TDateTime d = 0, tm = 0;
    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, d);
    TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, kSecsPerMin - 1), 0, tm);
    return d + tm;
}

std::time_t LocalToUnix(TDateTime dt)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(dt, y, mo, d);
    DecodeTime(dt, h, mi, s, ms);
    std::tm local{};
    local.tm_year = y - 1900;
    local.tm_mon = mo - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = mi;
    local.tm_sec = s;
    // Lets mktime work out whether daylight saving applies; a fixed 0 would put summer times off
    // by the daylight shift.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TDosDateTime UnpackDosDateTime(int32_t packed)
{
    // From 2044 on the year reaches the top bit and packed is negative, so the shifts work on the
    // unsigned form.
    uint32_t p = static_cast<uint32_t>(packed);
    TDosDateTime r;
    r.Year = static_cast<uint16_t>(((p >> kDosYearShift) & kDosYearMask) + kDosFirstYear);
    r.Month = static_cast<uint16_t>((p >> kDosMonthShift) & kDosMonthMask);
    r.Day = static_cast<uint16_t>((p >> kDosDayShift) & kDosDayMask);
    r.Hour = static_cast<uint16_t>((p >> kDosHourShift) & kDosHourMask);
    r.Min = static_cast<uint16_t>((p >> kDosMinuteShift) & kDosMinuteMask);
    r.Sec = static_cast<uint16_t>((p & kDosHalfSecMask) * kDosSecondsPerUnit);
    return r;
}

int32_t PackDosDateTime(const TDosDateTime& dt)
{
    // Only receives the results of the checks and is not used. Those checks also ensure that the
    // fields fit their bits and cannot run into each other.
    TDateTime check = 0;
    if (dt.Year < kDosFirstYear || dt.Year > kDosLastYear || !TryEncodeDate(dt.Year, dt.Month, dt.Day, check) ||
        !TryEncodeTime(dt.Hour, dt.Min, dt.Sec, 0, check))
        throw Exceptions::EConvertError("Invalid file date: " + std::to_string(dt.Year) + "-" + std::to_string(dt.Month) +
                                        "-" + std::to_string(dt.Day) + " " + std::to_string(dt.Hour) + ":" +
                                        std::to_string(dt.Min) + ":" + std::to_string(dt.Sec));
    uint32_t p = (static_cast<uint32_t>(dt.Year - kDosFirstYear) << kDosYearShift) |
                 (static_cast<uint32_t>(dt.Month) << kDosMonthShift) | (static_cast<uint32_t>(dt.Day) << kDosDayShift) |
                 (static_cast<uint32_t>(dt.Hour) << kDosHourShift) | (static_cast<uint32_t>(dt.Min) << kDosMinuteShift) |
                 static_cast<uint32_t>(dt.Sec / kDosSecondsPerUnit);
    // 1980-01-01 0:00 packs to (1 << 21) | (1 << 16), which is 2162688.
    return static_cast<int32_t>(p);
}

int32_t DateTimeToFileDate(TDateTime dt)
{
    TDosDateTime f;
    int y, mo, d, h, mi, s, ms;
    if (!DecodeDate(dt, y, mo, d))
        throw Exceptions::EConvertError("Invalid file date");
    // The milliseconds are dropped, and PackDosDateTime refuses years outside the DOS range.
    DecodeTime(dt, h, mi, s, ms);
    f.Year = static_cast<uint16_t>(y);
    f.Month = static_cast<uint16_t>(mo);
    f.Day = static_cast<uint16_t>(d);
    f.Hour = static_cast<uint16_t>(h);
    f.Min = static_cast<uint16_t>(mi);
    f.Sec = static_cast<uint16_t>(s);
    return PackDosDateTime(f);
}

TDateTime FileDateToDateTime(int32_t packed)
{
    TDosDateTime f = UnpackDosDateTime(packed);
    TDateTime d = 0, t = 0;
    // A packed 0 fails here because its month and day are 0; so do stored seconds units of 30 and
    // 31, which unpack to 60 and 62.
    if (!TryEncodeDate(f.Year, f.Month, f.Day, d) || !TryEncodeTime(f.Hour, f.Min, f.Sec, 0, t))
        throw Exceptions::EConvertError("Invalid file date: " + std::to_string(packed));
    return d + t;
}

uint32_t GetTickCount()
{
    const TTickSource& source = InstalledTicks();
    if (source)
        return source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * kMSecsPerSec + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    // Keeps the low 32 bits. Subtracting two ticks as uint32_t still gives the elapsed time across
    // one wrap: 0x10 - 0xFFFFFFF0 is 32.
    return static_cast<uint32_t>(ms);
}

TTickSource SetTickSource(TTickSource source)
{
    TTickSource old = std::move(InstalledTicks());
    InstalledTicks() = std::move(source);
    return old;
}

}  // namespace DateTimes
