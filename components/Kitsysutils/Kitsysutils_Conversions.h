// Values to text and back, in the library's own small formats: binary, octal and Roman
// numerals, Booleans, four-part version numbers, points and rectangles, dates and times in a
// caller's field layout, memory blocks as hexadecimal text, escaped web addresses, and the
// replacement of the date or time part of a date-time.  Plain routines that touch only their
// arguments (the date and time readers work on a copy of the program's format settings, never
// on the settings themselves); any thread.
//
// Decisions: docs/component-utilities.md, section "Value conversions and URL encoding".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/runtime/text/DateTimes.h"
#include "framework/visual/core/Types.h"

namespace Kitsysutils {

using DateTimes::TDateTime;

// Eight characters '0' or '1', the most significant bit first.
std::string kitByteToBin(uint8_t b);
// The binary numeral of value's 32 bits without leading zeros ("0" for zero), padded with
// zeros in front to digits characters when digits > 0; never shortened (negatives give 32).
std::string kitIntToBin(int32_t value, int32_t digits);
// The value of a binary numeral, in 32-bit arithmetic (a 33rd digit from the right adds
// nothing); "" is 0.  Throws Exceptions::EConvertError "<s> is not valid Binary value".
int32_t kitBinToInt(std::string_view s);
// The octal numeral of value's magnitude, without sign ("10" for -8), padded as kitIntToBin.
// Every magnitude up to 2^31 (that of the lowest integer) is written in full.
std::string kitIntToOct(int32_t value, int32_t digits);
// The value of an octal numeral, in 32-bit arithmetic (a digit at the twelfth place from the
// right or beyond adds nothing); "" is 0.  Throws EConvertError "<s> is not valid Octal value".
int32_t kitOctToInt(std::string_view s);
// The Roman numeral of value ("" for 0, a '-' in front of negatives, one 'M' per thousand).
std::string kitIntToRoman(int32_t value);
// The value of a Roman numeral, case and blanks ignored, an optional leading '-'; a smaller
// numeral before a larger one is subtracted, so non-canonical forms sum ('IIII' is 4).
// Throws EConvertError "<s> is not valid Roman value".
int32_t kitRomanToInt(std::string_view s);

// "True" or "False".
std::string kitBooleanToStr(bool b);
// True only for "True" in any ASCII case.
bool kitStrToBoolean(std::string_view s);

// A packed version (major in the highest byte, build in the lowest) as "1.2.3.4".
std::string kitVersionToStr(uint32_t version);
// The packed version of up to four dotted parts; missing or unreadable parts are 0, a part
// above 255 ORs its high bits into the next higher byte, anything after the fourth is ignored.
uint32_t kitStrToVersion(std::string_view s);

// "X,Y" and back; unreadable parts are 0, a text without a comma is (0, 0).
std::string kitPointToStr(const Types::TPoint& p);
Types::TPoint kitStrToPoint(std::string_view s);
// "Left,Top,Right,Bottom" and back; with fewer than two commas the top-left corner is (0, 0)
// and the bottom-right corner is read from the whole text.
std::string kitRectToStr(const Types::TRect& r);
Types::TRect kitStrToRect(std::string_view s);

// A date read with the field layout of format (letters d, m or M, y).  The characters '/',
// '\', blank, ':' and '-' in s count as the date separator; when neither format nor s holds a
// separator, one is put between the fields of a compact layout ('ddmmyyyy' reads '01022003').
// Throws EConvertError "'<adjusted s>' is not a valid date".
TDateTime kitStrToDate(std::string s, std::string format);
// A time of day read the same way with the time separator ('hhnn' reads '1230').  Throws
// EConvertError "'<adjusted s>' is not a valid time".
TDateTime kitStrToTime(std::string s, std::string format);

// Each of the size bytes at buffer as two upper-case hexadecimal digits; "" when size <= 0.
std::string kitBinaryToString(const void* buffer, int32_t size);
// The hexadecimal digits of s (everything else skipped, an odd last digit ignored) written as
// bytes to buffer, at most size of them; the number written, or -1 for no buffer or size < 1.
int32_t kitStringToBinary(std::string_view s, void* buffer, int32_t size);

// Text escaped for a web address: blank, '*', '#', '%', '<', '>' and every byte of 128 or
// more become '%' and two upper-case hexadecimal digits; everything else stays.
std::string kitUrlEncode(std::string_view s);
// The reverse: '+' becomes a blank first, then '%' with one or two hexadecimal digits becomes
// that byte (a zero byte is dropped); a '%' followed by anything else drops what it takes.
std::string kitUrlDecode(std::string_view s);
// Keeps the date of dateTime (its whole part) and takes the time of newTime (the magnitude of
// its fraction), counted away from zero for dates before day zero.
void ReplaceTime(TDateTime& dateTime, TDateTime newTime);
// Keeps the time of dateTime and takes the date of newDate.
void ReplaceDate(TDateTime& dateTime, TDateTime newDate);

}  // namespace Kitsysutils
