/*
 * Turns date and time text into TDateTime values in two stages. SplitNumbers cuts the trimmed text
 * into small whole numbers, then the TryEncode functions of DateTimes decide whether they form a
 * real day or time. StrToDate also works out from the caller's format which number is which. A
 * failure at either stage throws with the text as the caller gave it.
 */
#include "framework/runtime/text/DateTexts.h"

#include <string>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Strings.h"

namespace DateTexts {

using DateTimes::TDateTime;

namespace {

constexpr int TwoDigitYearPivot = 50;   // yy below it is 20yy, else 19yy
// Keeps a number at or below 9999, so the int in SplitNumbers cannot overflow.
constexpr int MaxDateNumberDigits = 4;

// Splits text into unsigned numbers separated by any of seps; false on anything else.
bool SplitNumbers(std::string_view text, std::string_view seps, std::vector<int>& out)
{
    out.clear();
    int value = 0;
    int digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (digits >= MaxDateNumberDigits)
                return false;
            value = value * 10 + (c - '0');
            ++digits;
        } else if (seps.find(c) != std::string_view::npos && digits > 0) {
            out.push_back(value);
            value = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    // Empty text and text that ends in a separator, such as "1/2/", have no last number.
    if (digits == 0)
        return false;
    out.push_back(value);
    return true;
}

[[noreturn]] void BadDate(std::string_view text)
{
    throw Exceptions::EConvertError("'" + std::string(text) + "' is not a valid date");
}

[[noreturn]] void BadTime(std::string_view text)
{
    throw Exceptions::EConvertError("'" + std::string(text) + "' is not a valid time");
}

}  // namespace

TDateTime StrToDate(std::string_view text, const Numbers::TFormatSettings& settings)
{
    std::string t = Strings::Trim(text);
    const std::string seps = std::string(1, settings.DateSeparator) + "/-.";
    std::vector<int> n;
    if (!SplitNumbers(t, seps, n) || n.size() != 3)
        BadDate(text);
    // The order of day, month and year as the short date format has them.
    int pos[3] = {-1, -1, -1};   // index into n of day, month, year
    int next = 0;
    for (char c : settings.ShortDateFormat) {
        int which = (c == 'd' || c == 'D') ? 0 : (c == 'M' || c == 'm') ? 1 : (c == 'y' || c == 'Y') ? 2 : -1;
        if (which >= 0 && pos[which] < 0 && next < 3)
            pos[which] = next++;
    }
    // A format without all three letters means month, day, year; the loop may have filled some
    // places, so all are set anew.
    if (next != 3) {
        pos[0] = 1;
        pos[1] = 0;
        pos[2] = 2;
    }
    int d = n[pos[0]], m = n[pos[1]], y = n[pos[2]];
    // The written length decides the century, not the value: "05" becomes 2005 while "0005" stays
    // year 5, and n no longer tells them apart.
    size_t yearDigits = 0;
    {
        // Count the digits of the year as written.
        int index = 0;
        size_t run = 0;
        for (char c : t) {
            if (c >= '0' && c <= '9') {
                ++run;
            } else {
                if (index == pos[2])
                    yearDigits = run;
                ++index;
                run = 0;
            }
        }
        // The last number has no separator after it to trigger the check in the loop.
        if (index == pos[2])
            yearDigits = run;
    }
    if (yearDigits <= 2)
        y += y < TwoDigitYearPivot ? 2000 : 1900;
    TDateTime out = 0;
    if (!DateTimes::TryEncodeDate(y, m, d, out))
        BadDate(text);
    return out;
}

TDateTime StrToTime(std::string_view text, const Numbers::TFormatSettings& settings)
{
    std::vector<int> n;
    const std::string seps = std::string(1, settings.TimeSeparator) + ":.";
    if (!SplitNumbers(Strings::Trim(text), seps, n) || n.size() < 2 || n.size() > 4)
        BadTime(text);
    TDateTime out = 0;
    // Absent seconds and milliseconds count as 0, so "8:30" is 8:30:00.000.
    if (!DateTimes::TryEncodeTime(n[0], n[1], n.size() > 2 ? n[2] : 0, n.size() > 3 ? n[3] : 0, out))
        BadTime(text);
    return out;
}

}  // namespace DateTexts
