// Number text for the whole program, independent of the C locale: the visual layer lets the
// C library follow the user's locale, and a table must still hold "1234.50", never
// "1234,50".  Fixed-point output rounds an exact tie away from zero (0.125 to two places is
// 0.13), as the stored formats expect; anything else rounds to the nearest.
//
// FormatSettings holds the process-wide date, decimal and thousands conventions that the
// engine sets and the dataset layer shows; only the functions that take settings read them.
// Runs on the user-interface thread (FormatSettings is a plain global).
//
// Decisions: docs/framework.md, section "The runtime's files, code pages, numbers and dates".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Numbers {

// The user-visible conventions for dates and numbers.
struct TFormatSettings {
    std::string ShortDateFormat = "MM/dd/yyyy";  // letters d, M, y with the separator "/"
    char DateSeparator = '/';    // what "/" in ShortDateFormat stands for
    char TimeSeparator = ':';
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
};

// The program's settings; changed by the engine's country and date calls.
extern TFormatSettings FormatSettings;

// value in fixed notation with decimals places (0 to 60), right-aligned in at least width
// characters, "." as the decimal point.  A value that rounds to zero has no sign; NaN and
// infinities give "NAN", "INF" and "-INF".
std::string FormatFixed(double value, int width, int decimals);

// FormatFixed(value, 0, decimals) written into out, for writers of many numbers that need no
// string: its length, or 0 where it takes the general route (decimals above 17, a value that
// is not finite or whose magnitude in units of the last place reaches 10^18; call
// FormatFixed).
constexpr std::size_t FixedTextCapacity = 24;
std::size_t FormatFixedInto(double value, int decimals, char (&out)[FixedTextCapacity]);

// value with up to precision (1 to 17) significant digits and no trailing zeros, in fixed
// notation while the exponent lies from -5 to precision - 1, otherwise as d.dddE+xx.
std::string FormatGeneral(double value, int precision = 15);

// As FormatFixed / FormatGeneral, with the settings' decimal separator.
std::string FormatFixed(double value, int width, int decimals, const TFormatSettings& settings);
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings);

// Reads a whole text as a number: optional blanks, sign, digits with one decimal point
// (decimalPoint), optional exponent "E" or "e" with sign and digits, optional blanks.
// Returns false (out untouched) for anything else, or a value out of the double range.
bool TryParseFloat(std::string_view text, double& out, char decimalPoint = '.');

// The classic value reading: like TryParseFloat with "." and no trailing blanks allowed;
// code is 0 on success, otherwise the 1-based position of the first character that does
// not belong to a number (value then holds the number before it, or 0).
void Val(std::string_view text, double& value, int& code);

// Reads as much of text as forms a number (after leading blanks); the rest is ignored.
// Returns 0 when no digits lead.
double LeadingFloat(std::string_view text, char decimalPoint = '.');

// TryParseFloat with the settings' decimal separator; throws Exceptions::EConvertError
// naming the text when it is not a number.
double StrToFloat(std::string_view text, const TFormatSettings& settings = FormatSettings);
bool TryStrToFloat(std::string_view text, double& out, const TFormatSettings& settings = FormatSettings);

// value rounded to the nearest whole number, exact halves away from zero.
int64_t RoundHalfAway(double value);

}  // namespace Numbers
