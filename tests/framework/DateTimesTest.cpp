// TDateTime calendar, the injectable clock, DOS packed stamps and the tick count.
#include <gtest/gtest.h>

#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace DateTimesTestSource {

using namespace DateTimes;

// Day 0 is a Saturday and DayOfWeek runs from 1 for Sunday to 7 for Saturday. 1900-03-01 is day
// 61, that is 2 + 31 + 28, because 1900 is no leap year.
TEST(DateTimes, DayNumbersCountFrom18991230)
{
    struct Case {
        int y, m, d;
        double day;
        int dayOfWeek;
    } cases[] = {
        {1899, 12, 30, 0, 7},  {1900, 1, 1, 2, 2},      {1900, 3, 1, 61, 5},   {2000, 2, 29, 36585, 3},
        {2026, 12, 12, 46368, 7}, {1, 1, 1, -693593, 2}, {9999, 12, 31, 2958465, 6}, {1899, 12, 29, -1, 6},
    };
    for (const Case& c : cases) {
        TDateTime dt = EncodeDate(c.y, c.m, c.d);
        EXPECT_EQ(dt, c.day) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        // Asserted, because y, m and d are read next and have no initial values.
        ASSERT_TRUE(DecodeDate(dt, y, m, d));
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
        EXPECT_EQ(DayOfWeek(dt), c.dayOfWeek) << c.y << "-" << c.m << "-" << c.d;
    }
    // TryEncodeDate reports an impossible date by returning false, where EncodeDate throws.
    TDateTime out = 0;
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, out));
    EXPECT_FALSE(TryEncodeDate(2023, 13, 1, out));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, out));
    EXPECT_THROW(EncodeDate(2001, 2, 29), Exceptions::EConvertError);
    int y, m, d;
    // Day 3,000,000 lies past 2958465, the last day of the year 9999.
    EXPECT_FALSE(DecodeDate(3e6, y, m, d));

    // Before 1899-12-30 the fraction still counts forward: -1.25 is 1899-12-29 06:00.
    int h, mi, s, ms;
    DecodeTime(-1.25, h, mi, s, ms);
    EXPECT_EQ(h, 6);
    ASSERT_TRUE(DecodeDate(-1.25, y, m, d));
    // The day part is cut towards zero, to -1. Rounding down would give -2, the 28th.
    EXPECT_EQ(d, 29);
    DecodeTime(EncodeTime(23, 59, 59, 999), h, mi, s, ms);
    EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 235959999);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), Exceptions::EConvertError);
}

TEST(DateTimes, NowComesFromTheInstalledClock)
{
    TDateTime fixed = EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0);
    // The clock serves the whole process, so the former one is kept and put back below; otherwise
    // later tests would see the fixed time.
    TClock old = SetClock([fixed] { return fixed; });
    EXPECT_EQ(Now(), fixed);
    EXPECT_EQ(Date(), EncodeDate(2026, 3, 4));
    // Compared with a tolerance because taking the time out of a full date and time can lose low
    // bits; 1e-9 day is about 86 microseconds.
    EXPECT_NEAR(Time(), EncodeTime(5, 6, 7, 0), 1e-9);
    SetClock(old);
    TDateTime real = Now();
    EXPECT_GT(real, EncodeDate(2020, 1, 1));
    EXPECT_NEAR(UnixToLocal(LocalToUnix(EncodeDate(2024, 6, 1) + EncodeTime(12, 0, 0, 0))),
                EncodeDate(2024, 6, 1) + EncodeTime(12, 0, 0, 0), 1e-9);
}

TEST(DateTimes, DosPackedStampsHoldTwoSecondSteps)
{
    TDosDateTime f;
    f.Year = 2026;
    f.Month = 12;
    f.Day = 12;
    f.Hour = 23;
    f.Min = 59;
    f.Sec = 59;
    int32_t p = PackDosDateTime(f);
    // The year is stored from 1980, so 2026 becomes 46, and the seconds are halved: 59 is stored
    // as 29 and comes back as 58.
    EXPECT_EQ(static_cast<uint32_t>(p), (46u << 25) | (12u << 21) | (12u << 16) | (23u << 11) | (59u << 5) | 29u);
    TDosDateTime back = UnpackDosDateTime(p);
    EXPECT_EQ(back.Sec, 58);
    EXPECT_EQ(back.Year, 2026);
    EXPECT_EQ(FileDateToDateTime(p), EncodeDate(2026, 12, 12) + EncodeTime(23, 59, 58, 0));
    EXPECT_EQ(DateTimeToFileDate(FileDateToDateTime(p)), p);
    // November has 30 days, so the 31st is refused, as is 1979 below, which precedes the first
    // year the stamp can hold.
    f.Day = 31;
    f.Month = 11;
    EXPECT_THROW(PackDosDateTime(f), Exceptions::EConvertError);
    f.Day = 1;
    f.Year = 1979;
    EXPECT_THROW(PackDosDateTime(f), Exceptions::EConvertError);
    EXPECT_THROW(FileDateToDateTime(0), Exceptions::EConvertError);  // month 0, day 0
}

TEST(DateTimes, TickCountIsMonotonicAndInjectable)
{
    uint32_t a = GetTickCount();
    uint32_t b = GetTickCount();
    // Unsigned subtraction keeps the difference right even if the counter wraps between the two
    // calls.
    EXPECT_LE(static_cast<uint32_t>(b - a), 1000u);
    TTickSource old = SetTickSource([] { return 0xFFFFFFF0u; });
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    SetTickSource(old);
    EXPECT_NE(GetTickCount(), 0xFFFFFFF0u);
}

}  // namespace DateTimesTestSource
