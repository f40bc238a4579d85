// The engine's xBase date and time functions.  Dates travel as texts of up to 10 characters in
// the current date style (Tzcommon's DateFormat, CenturyOn, Epoch), are stored as YYYYMMDD and
// counted as Julian day numbers (the Julian calendar before 15 October 1582, the Gregorian one
// after it, without the leap day of years divisible by 4000).  Times are 8-character texts
// hh:mm:ss with Tzcommon's TimeSymbol.
//
// Called once per field on every record read and write: the text routines work on short
// strings on the stack and allocate nothing, except the written-out dates.  Date failures
// record error 220 through Tzcommon::SetError; time failures only set TimeError (239..243).
// User-interface thread only.
//
// Decisions: docs/engine.md, section "The engine's base".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/Tzcommon.h"

namespace Timedate {

using Tzcommon::String10;
using Tzcommon::String2;
using Tzcommon::String4;
using Tzcommon::String8;
using String30 = Strings::ShortString<30>;
using TimeType = Strings::ShortString<8>;
using NameText = Strings::ShortString<16>;  // a day or month name at its run's width

enum class TimeUnits : uint8_t { Hours, Minutes, Seconds, Ticks };

using YearType = int16_t;  // -4713 .. 19999
using MonthType = uint8_t;
using DayType = uint8_t;

struct TDateRecord {
    YearType Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
};

constexpr int32_t FirstGregorianDay = 2299161;  // 15 October 1582
constexpr int32_t LastJulianDay = 9025905;      // 31 December 19999
constexpr double TicksPerSecond = 18.20648193;  // the PC timer

// Time failure codes.
constexpr int32_t teMissingColon = 239;
constexpr int32_t teNonNumeric = 240;
constexpr int32_t teInvalidTime = 241;
constexpr int32_t teNegativeTime = 242;
constexpr int32_t teNegativeDiff = 243;

// 0, or the code of the last time failure.
extern int32_t TimeError;

// ---- day numbers ----------------------------------------------------------------------------
bool IsLeapYearNumber(int32_t year);
int32_t JulianFromYMD(const TDateRecord& d);
// REQUIRES: 0 <= j <= LastJulianDay.
TDateRecord YMDFromJulian(int32_t j);
// Date record of a month-first text mm/dd/yy or mm/dd/yyyy.
TDateRecord YMDFromAmerican(std::string_view american);
// Every blank becomes "0".
void ZeroFill(String10& s);

// ---- date texts -----------------------------------------------------------------------------
// Stored form YYYYMMDD of a date text (eight blanks for the blank date).
String8 CTOD(std::string_view date);
// Date text of a stored YYYYMMDD.
String10 DTOC(std::string_view stored);
String10 AnsiDate(std::string_view date);
// True for a valid or blank date, which is then rewritten in normal form.
bool TzValidateDate(String10& date);
bool ValidDate(std::string_view date);
uint8_t DOW(std::string_view date);  // 1 Sunday .. 7 Saturday
NameText CDOW(std::string_view date);
String10 CMonth(std::string_view date);
String2 CDay(std::string_view date);
String4 CYear(std::string_view date);
uint8_t Month(std::string_view date);
uint8_t Day(std::string_view date);
int32_t Year(std::string_view date);
uint8_t DaysInMonth(std::string_view date);
uint16_t DayOfYear(std::string_view date);
bool IsLeapYear(std::string_view date);
int16_t DaysInYear(std::string_view date);
// Day arithmetic; failures are error 220.
String10 DatePlus(std::string_view date, int32_t days);
int32_t DateDiff(std::string_view date1, std::string_view date2);
int32_t JulianFromDate(std::string_view date);
// Empty with error 220 outside 0..LastJulianDay.
String10 DateFromJulian(int32_t j);
String10 DateFrom(YearType year, MonthType month, DayType day);
String10 SystemDate();
std::string FullDate(std::string_view date);
std::string LetterDate(std::string_view date);
// The names of a style's language at their run's width (1-based), blanks when out of range.
NameText DayName(uint8_t style, int dayOfWeek);
NameText MonthName(uint8_t style, int month);

// ---- times ----------------------------------------------------------------------------------
TimeType SystemTime();
TimeType TimeFrom(int32_t hours, int32_t minutes, int32_t seconds);
TimeType Time(TimeUnits units, double value);
TimeType TimeDiff(std::string_view t1, std::string_view t2);
TimeType TimePlus(std::string_view t1, std::string_view t2);
double InHours(std::string_view t);
double InMinutes(std::string_view t);
double InSeconds(std::string_view t);
double InTicks(std::string_view t);
std::string AM_PM(std::string_view t);
bool TzValidateTime(String30& t);
// The time parser: the normal form of t, or t unchanged with TimeError set.
String30 ParseTime(std::string_view t, bool strict);
uint32_t TzTimerStamp();    // milliseconds since the system started
uint32_t TzTimerSeconds();

// ---- settings, passed to Tzcommon -----------------------------------------------------------
inline void Set_Date(uint8_t style) { Tzcommon::Set_Date(style); }
inline void SetDate(uint8_t style) { Tzcommon::Set_Date(style); }
inline void Set_Century_On() { Tzcommon::Set_Century_On(); }
inline void SetCenturyOn() { Tzcommon::Set_Century_On(); }
inline void Set_Century_Off() { Tzcommon::Set_Century_Off(); }
inline void SetCenturyOff() { Tzcommon::Set_Century_Off(); }
inline void Set_Epoch_To(uint16_t year) { Tzcommon::Epoch = year; }
inline void SetEpochTo(uint16_t year) { Tzcommon::Epoch = year; }

}  // namespace Timedate
