/*
 * Turns field values between their forms and holds the list of field definitions, plus the
 * throwing helpers for errors. Dates pass through a signed day count and a non-negative
 * millisecond part: SplitDateTime takes a TDateTime apart for the native forms, and JoinDateTime
 * puts one together again. The text functions read Numbers::FormatSettings on each call, so a
 * changed setting shows in the next conversion. Definitions are numbered as they are added and
 * found by name without regard to ASCII case.
 */
#include "framework/dataset/DB.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "framework/runtime/text/DateTexts.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/text/Strings.h"

namespace DB {

namespace {

constexpr int BooleanFieldDataSize = 2;

using DateTimes::kDateDelta;
using DateTimes::kMSecsPerDay;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Errors

std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args)
{
    // Arguments are used strictly in order, whichever of "%s" and "%d" stands there. A placeholder
    // without an argument left vanishes, surplus arguments are ignored, and any other "%" is
    // copied as it is. Inserted text is not scanned again, so a "%s" inside a value stays.
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
            if (arg != args.end())
                out += *arg++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args)
{
    throw EDatabaseError(FormatMessage(format, args));
}

// ---------------------------------------------------------------------------------------------
// Types and dates

const char* FieldTypeName(TFieldType type)
{
    switch (type) {
    case ftUnknown: return "Unknown";
    case ftString: return "String";
    case ftSmallint: return "SmallInt";
    case ftInteger: return "Integer";
    case ftWord: return "Word";
    case ftBoolean: return "Boolean";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftDateTime: return "DateTime";
    case ftBlob: return "Blob";
    case ftMemo: return "Memo";
    case ftGraphic: return "Graphic";
    case ftFmtMemo: return "FmtMemo";
    }
    // Reached only by a value outside the enumeration.
    return "Unknown";
}

int FieldTypeDataSize(TFieldType type, int size)
{
    switch (type) {
    case ftString: return size + 1;
    case ftSmallint: return sizeof(int16_t);
    case ftWord: return sizeof(uint16_t);
    case ftBoolean: return BooleanFieldDataSize;
    case ftInteger: return sizeof(int32_t);
    case ftFloat:
    case ftCurrency: return sizeof(double);
    case ftDate:
    case ftTime: return sizeof(int32_t);
    case ftDateTime: return sizeof(double);
    // Blob types and ftUnknown have no bytes in the record's native form.
    default: return 0;
    }
}

namespace {
// The sign belongs to the day alone; msecs counts forward from midnight even before day 0. So
// -1.25 gives day -1 and 21600000 ms, which is 06:00 on 1899-12-29.
void SplitDateTime(TDateTime value, int64_t& day, int64_t& msecs)
{
    double whole = std::trunc(value);
    day = static_cast<int64_t>(whole);
    msecs = std::llround(std::fabs(value - whole) * kMSecsPerDay);
    // Rounding can reach a full day: 1.9999999999 yields 86400000 ms, which becomes day 2 with 0
    // ms.
    if (msecs >= kMSecsPerDay) {
        msecs -= kMSecsPerDay;
        day += value < 0 ? -1 : 1;
    }
}
// Below day 0 the time is subtracted, the inverse of SplitDateTime: day -1 with 21600000 ms gives
// -1.25, whereas adding would give -0.75, another time of day.
TDateTime JoinDateTime(int64_t day, int64_t msecs)
{
    double t = static_cast<double>(msecs) / kMSecsPerDay;
    return day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t;
}
}  // namespace

int32_t DateTimeToNativeDate(TDateTime value)
{
    int64_t day, ms;
    SplitDateTime(value, day, ms);
    return static_cast<int32_t>(day + kDateDelta);
}

int32_t DateTimeToNativeTime(TDateTime value)
{
    int64_t day, ms;
    SplitDateTime(value, day, ms);
    return static_cast<int32_t>(ms);
}

// The native count runs evenly forward, so the time is added for negative days too: -1.25 becomes
// (kDateDelta - 1) * kMSecsPerDay + 21600000.
double DateTimeToNativeDateTime(TDateTime value)
{
    int64_t day, ms;
    SplitDateTime(value, day, ms);
    return static_cast<double>(day + kDateDelta) * kMSecsPerDay + static_cast<double>(ms);
}

TDateTime NativeDateToDateTime(int32_t days) { return static_cast<double>(days - kDateDelta); }

TDateTime NativeTimeToDateTime(int32_t msecs) { return static_cast<double>(msecs) / kMSecsPerDay; }

TDateTime NativeDateTimeToDateTime(double msecs)
{
    // floor keeps the remainder non-negative, as JoinDateTime expects; the shift by kDateDelta
    // comes after, and only then can the day turn negative.
    double days = std::floor(msecs / kMSecsPerDay);
    int64_t ms = std::llround(msecs - days * kMSecsPerDay);
    return JoinDateTime(static_cast<int64_t>(days) - kDateDelta, ms);
}

std::string DateToText(TDateTime value)
{
    int y, m, d;
    if (!DateTimes::DecodeDate(value, y, m, d))
        return {};
    const std::string& format = Numbers::FormatSettings.ShortDateFormat;
    std::string out;
    for (size_t i = 0; i < format.size();) {
        char c = format[i];
        size_t n = 1;
        // A run of one repeated character is one item, and its length picks the form. With
        // "dd/MM/yyyy" and the separator ".", 7 March 2005 gives "07.03.2005"; "d/M/yy" gives
        // "7.3.05". Runs of three or more d or M still give two-digit numbers, not names.
        while (i + n < format.size() && format[i + n] == c)
            ++n;
        char buf[16];
        if (c == 'd' || c == 'D') {
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", d);
            out += buf;
        } else if (c == 'M' || c == 'm') {
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", m);
            out += buf;
        } else if (c == 'y' || c == 'Y') {
            std::snprintf(buf, sizeof buf, n <= 2 ? "%02d" : "%04d", n <= 2 ? y % 100 : y);
            out += buf;
        } else if (c == '/') {
            out.append(n, Numbers::FormatSettings.DateSeparator);
        } else {
            out.append(n, c);
        }
        i += n;
    }
    return out;
}

std::string TimeToText(TDateTime value)
{
    int h, mi, sec, ms;
    DateTimes::DecodeTime(value, h, mi, sec, ms);
    const char sep = Numbers::FormatSettings.TimeSeparator;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", h, sep, mi, sep, sec);
    return buf;
}

std::string DateTimeToText(TDateTime value)
{
    int64_t day, ms;
    SplitDateTime(value, day, ms);
    std::string s = DateToText(value);
    // The test is on milliseconds while the text stops at seconds, so half a second past midnight
    // still shows "00:00:00".
    if (ms != 0)
        s += " " + TimeToText(value);
    return s;
}

TDateTime TextToDate(const std::string& text)
{
    return DateTexts::StrToDate(text, Numbers::FormatSettings);
}

TDateTime TextToTime(const std::string& text)
{
    return DateTexts::StrToTime(text, Numbers::FormatSettings);
}

TDateTime TextToDateTime(const std::string& text)
{
    std::string t = Strings::Trim(text);
    size_t blank = t.find(' ');
    // A single word is a time when it holds the time separator or ":", otherwise a date.
    if (blank == std::string::npos)
        return t.find(Numbers::FormatSettings.TimeSeparator) != std::string::npos || t.find(':') != std::string::npos
                   ? TextToTime(t)
                   : TextToDate(t);
    TDateTime date = TextToDate(t.substr(0, blank));
    TDateTime time = TextToTime(t.substr(blank + 1));
    // Before day 0 the time of day is subtracted, as in JoinDateTime: date -1 and 06:00 (0.25)
    // give -1.25.
    return date >= 0 ? date + time : date - time;
}

// ---------------------------------------------------------------------------------------------
// Field definitions

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required)
{
    // Count() is read before the new entry exists, so the first definition gets number 1. The
    // returned reference holds only until the next Add or Clear, since the vector may move its
    // items. Names are not checked for duplicates.
    items_.emplace_back(name, dataType, size, required, Count() + 1);
    return items_.back();
}

// Linear search; of several equal names the first wins.
int TFieldDefs::IndexOf(std::string_view name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Strings::SameTextAscii(items_[i].Name, name))
            return i;
    return -1;
}

// The pointer leads into the list itself and goes stale with a later Add or Clear.
const TFieldDef* TFieldDefs::Find(std::string_view name) const
{
    int i = IndexOf(name);
    return i < 0 ? nullptr : &items_[i];
}

}  // namespace DB
