// Date and number conversions that run once per field on every record read and write,
// beside the standard library's own conversions of the same kind.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"

namespace {

// A Julian day number, which counts days from a far earlier epoch than std::chrono's 1970; the
// chrono benchmarks start from 10957, the same calendar day as days since 1 January 1970.
constexpr int32_t FirstDay = 2451545;  // 1 January 2000

void BM_JulianToYMD(benchmark::State& state)
{
    int32_t j = FirstDay;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Timedate::YMDFromJulian(j));
        // Steps a day per iteration and wraps after 36,501 days (1 January 2000 to 7 December
        // 2099), so the conversion meets changing months and leap years instead of one repeated
        // input.
        j = j == FirstDay + 36500 ? FirstDay : j + 1;
    }
}
BENCHMARK(BM_JulianToYMD);

void BM_ChronoDaysToYMD(benchmark::State& state)
{
    using namespace std::chrono;
    int32_t j = 10957;
    for (auto _ : state) {
        benchmark::DoNotOptimize(year_month_day(sys_days(days(j))));
        // The same wrap as in BM_JulianToYMD, so both sides convert the same calendar days.
        j = j == 10957 + 36500 ? 10957 : j + 1;
    }
}
BENCHMARK(BM_ChronoDaysToYMD);

void BM_YMDToJulian(benchmark::State& state)
{
    Timedate::TDateRecord r{2009, 1, 5};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Timedate::JulianFromYMD(r));
        // Cycles the day through 1 to 28 (5 becomes 6, 28 becomes 1), which is a valid date in
        // whatever month the record holds.
        r.Day = static_cast<uint8_t>(r.Day % 28 + 1);
    }
}
BENCHMARK(BM_YMDToJulian);

void BM_ChronoYMDToDays(benchmark::State& state)
{
    using namespace std::chrono;
    unsigned d = 5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sys_days(year{2009} / January / day{d}));
        d = d % 28 + 1;
    }
}
BENCHMARK(BM_ChronoYMDToDays);

// Stored YYYYMMDD to the date text of the current style, and back.
void BM_DTOC(benchmark::State& state)
{
    Tzcommon::Set_Date(static_cast<uint8_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Timedate::DTOC("20090105"));
    // The style set above outlives this function, so it is put back to 0 for the benchmarks that
    // run after it.
    Tzcommon::Set_Date(0);
}
// Two runs, one in date style 0 and one in style 5.
BENCHMARK(BM_DTOC)->Arg(0)->Arg(5);

void BM_CTOD(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Timedate::CTOD("01/05/09"));
}
BENCHMARK(BM_CTOD);

void BM_DateFromJulian(benchmark::State& state)
{
    int32_t j = FirstDay;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Timedate::DateFromJulian(j));
        j = j == FirstDay + 36500 ? FirstDay : j + 1;
    }
}
BENCHMARK(BM_DateFromJulian);

void BM_JulianFromDate(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Timedate::JulianFromDate("01/05/09"));
}
BENCHMARK(BM_JulianFromDate);

// The same work as DateFromJulian with the standard library: day count to "mm/dd/yy".
void BM_ChronoFormatDate(benchmark::State& state)
{
    using namespace std::chrono;
    int32_t j = 10957;
    char buf[16];
    for (auto _ : state) {
        year_month_day ymd{sys_days{days{j}}};
        char* p = buf;
        // Writes exactly two digits, so v must be below 100: 7 gives "07".
        auto two = [&p](unsigned v) {
            *p++ = static_cast<char>('0' + v / 10);
            *p++ = static_cast<char>('0' + v % 10);
        };
        two(unsigned(ymd.month()));
        *p++ = '/';
        two(unsigned(ymd.day()));
        *p++ = '/';
        // Keeps the last two digits of the year: 2009 gives 9, written as "09".
        two(static_cast<unsigned>(int(ymd.year()) % 100));
        benchmark::DoNotOptimize(buf);
        // Makes the compiler treat buf as read, so the character writes are not dropped as dead
        // stores.
        benchmark::ClobberMemory();
        j = j == 10957 + 36500 ? 10957 : j + 1;
    }
}
BENCHMARK(BM_ChronoFormatDate);

// A numeric field's text: 12 wide, 2 decimals.
void BM_SRealTo(benchmark::State& state)
{
    char buf[32];
    double v = 1234.5678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tzutils::SRealTo(buf, sizeof buf, v, 12, 2));
        // Changes the input each time so that no iteration repeats the previous value; BM_ToChars
        // takes the same steps.
        v += 0.01;
    }
}
BENCHMARK(BM_SRealTo);

void BM_SRealTie(benchmark::State& state)
{
    char buf[32];
    // 2.5 is exact in binary, so rounding to 0 decimals is a true tie between 2 and 3.
    for (auto _ : state)
        benchmark::DoNotOptimize(Tzutils::SRealTo(buf, sizeof buf, 2.5, 12, 0));
}
BENCHMARK(BM_SRealTie);

void BM_ToChars(benchmark::State& state)
{
    char buf[32];
    double v = 1234.5678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2));
        v += 0.01;
    }
}
BENCHMARK(BM_ToChars);

void BM_RealVal(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Tzutils::RealVal("    1234.57"));
}
BENCHMARK(BM_RealVal);

void BM_FromChars(benchmark::State& state)
{
    // No leading blanks here, unlike the text for RealVal: std::from_chars does not skip them and
    // would report an error.
    const char text[] = "1234.57";
    double v;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::from_chars(text, text + 7, v));
}
BENCHMARK(BM_FromChars);

}  // namespace

int main(int argc, char** argv)
{
    // The engine is started before any benchmark runs and shut down only after the last one has
    // finished.
    EngineStartup::StartEngine();
    Tzcommon::AutoHalt = false;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    EngineStartup::ShutDownEngine();
}
