// Dates and times of the runtime: TDateTime (days since 1899-12-30, the time of day as the
// fraction), the calendar arithmetic on it, the local clock behind an injectable seam so that
// tests can fix "now", the packed date-time of DOS file stamps, and a monotonic millisecond
// tick count that wraps at 2^32 like the one lock retries and timers expect.
// The clock seams are process-wide; set them from the user-interface thread only.
//
// Decisions: docs/framework.md, section "The runtime's files, code pages, numbers and dates".
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace DateTimes {

// Whole days since 1899-12-30 plus the fraction of the day.  Before that day the whole part
// is negative while the fraction still counts forward from midnight (-1.25 is 1899-12-29 6:00).
using TDateTime = double;

constexpr int kHoursPerDay = 24;
constexpr int kMinsPerHour = 60;
constexpr int kSecsPerMin = 60;
constexpr int kMSecsPerSec = 1000;
constexpr int kSecsPerDay = kHoursPerDay * kMinsPerHour * kSecsPerMin;
constexpr int kMSecsPerDay = kSecsPerDay * kMSecsPerSec;
// 1899-12-30 counted as a day number from 0001-01-01 = 1.
constexpr int kDateDelta = 693594;
// Days from 1899-12-30 to 1970-01-01.
constexpr int kUnixDateDelta = 25569;

bool IsLeapYear(int year);
// REQUIRES: 1 <= month <= 12.
int DaysInMonth(int year, int month);

// The date of year (1 to 9999), month and day; false when there is no such day.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
// As TryEncodeDate; throws Exceptions::EConvertError for an impossible date.
TDateTime EncodeDate(int year, int month, int day);
// The time of day; false unless hour < 24, min < 60, sec < 60 and msec < 1000.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeTime(int hour, int min, int sec, int msec);

// The calendar date of dt; out of the range of years 1 to 9999 gives 0, 0, 0 and false.
bool DecodeDate(TDateTime dt, int& year, int& month, int& day);
// The time of day of dt, rounded to the millisecond.
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime dt);

// Local date and time from the clock (the system's, or the one installed by SetClock).
TDateTime Now();
TDateTime Date();  // Now() without the time
TDateTime Time();  // Now() without the date

// Installs a clock that Now() asks instead of the system; an empty function restores the
// system clock.  Returns the clock that was installed before.
using TClock = std::function<TDateTime()>;
TClock SetClock(TClock clock);

// Seconds since 1970 (UTC) as local date and time, and back (an hour that the local clock
// skips or repeats is taken as the system's mktime takes it).
TDateTime UnixToLocal(std::time_t t);
std::time_t LocalToUnix(TDateTime dt);

// The packed date-time of DOS file stamps: date in the high word (bits 9-15 year - 1980,
// 5-8 month, 0-4 day), time in the low word (11-15 hour, 5-10 minute, 0-4 seconds / 2).
struct TDosDateTime {
    uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};
constexpr int kDosFirstYear = 1980;
constexpr int kDosLastYear = 2107;
// Splits a packed value into its fields as stored (no check).
TDosDateTime UnpackDosDateTime(int32_t packed);
// Packs the fields; throws Exceptions::EConvertError for an impossible date or time or a year
// outside 1980 to 2107.  Odd seconds are rounded down.
int32_t PackDosDateTime(const TDosDateTime& dt);
// TDateTime to and from the packed form; FileDateToDateTime throws EConvertError for a
// packed value that holds no real date or time.
int32_t DateTimeToFileDate(TDateTime dt);
TDateTime FileDateToDateTime(int32_t packed);

// Milliseconds from a monotonic clock, wrapping at 2^32 (about 49.7 days).
uint32_t GetTickCount();
// Installs a tick source for tests; an empty function restores the monotonic clock.
// Returns the source that was installed before.
using TTickSource = std::function<uint32_t()>;
TTickSource SetTickSource(TTickSource source);

}  // namespace DateTimes
