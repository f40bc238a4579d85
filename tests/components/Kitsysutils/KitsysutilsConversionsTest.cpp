// Values to text and back: numerals, Booleans, versions, points and rectangles, dates and
// times in a caller's layout, hex blocks, escaped web addresses and date-time replacement.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "components/Kitsysutils/Kitsysutils_Conversions.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Numbers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitsysutilsConversionsTestSource {

using namespace Kitsysutils;

namespace {

// The message of the conversion error that f raises, or "" when it raises none.
template <class F>
std::string ConvertErrorOf(F f)
{
    // Runs f for its exception alone and drops its result. The empty answer for no error makes a
    // comparison with an expected message fail, and an exception of another type passes through
    // and fails the test.
    try {
        f();
    } catch (const Exceptions::EConvertError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(KitConversions, BinaryNumerals)
{
    EXPECT_EQ(kitByteToBin(0x05), "00000101");
    EXPECT_EQ(kitByteToBin(0x80), "10000000");
    struct Case { int32_t value, digits; const char* text; };
    // digits is a least width and never cuts: 255 in 4 still has eight digits. Negative values are
    // written as their 32-bit pattern, and wider padding is zeros, not copies of the sign: -1 in
    // 40 is eight zeros and 32 ones.
    const Case cases[] = {
        {5, 0, "101"}, {5, 8, "00000101"}, {0, 0, "0"}, {255, 4, "11111111"},
        {-1, 0, "11111111111111111111111111111111"}, {-1, 40, "0000000011111111111111111111111111111111"},
        {INT_MIN, 0, "10000000000000000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kitIntToBin(c.value, c.digits), c.text) << c.value << " in " << c.digits;

    EXPECT_EQ(kitBinToInt(""), 0);
    EXPECT_EQ(kitBinToInt("0101"), 5);
    EXPECT_EQ(kitBinToInt("11111111111111111111111111111111"), -1);
    // A 33rd digit from the right adds nothing; the 32nd is the sign bit.
    EXPECT_EQ(kitBinToInt("110000000000000000000000000000001"), INT_MIN + 1);
    // A blank is not skipped but refused like any other strange character, and the message quotes
    // the whole text, not the bad character.
    EXPECT_EQ(ConvertErrorOf([] { kitBinToInt("10 1"); }), "10 1 is not valid Binary value");
    EXPECT_EQ(ConvertErrorOf([] { kitBinToInt("2"); }), "2 is not valid Binary value");
}

TEST(KitConversions, OctalNumeralsIncludingMagnitudesOf2To30AndMore)
{
    struct Case { int32_t value, digits; const char* text; };
    // Unlike the binary form, octal writes the magnitude and drops the sign, so -8 and 8 both give
    // "10". Padding works the same way: -INT_MAX has eleven digits and gets one zero to fill 12.
    const Case cases[] = {
        {8, 0, "10"}, {8, 4, "0010"}, {0, 0, "0"}, {0, 3, "000"}, {-8, 0, "10"}, {511, 2, "777"},
        // From 2^30 on the next weight no longer fits 32 bits; the magnitude is still written
        // in full, and the lowest integer's 2^31 too.
        {1 << 30, 0, "10000000000"}, {INT_MAX, 0, "17777777777"}, {INT_MIN, 0, "20000000000"},
        {-INT_MAX, 12, "017777777777"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kitIntToOct(c.value, c.digits), c.text) << c.value;

    EXPECT_EQ(kitOctToInt(""), 0);
    EXPECT_EQ(kitOctToInt("17"), 15);
    EXPECT_EQ(kitOctToInt("17777777777"), INT_MAX);
    // 2 * 8^10 is 2^31, one more than INT_MAX, so the result wraps to the lowest integer instead
    // of raising an error.
    EXPECT_EQ(kitOctToInt("20000000000"), INT_MIN);
    // The twelfth place from the right adds nothing.
    EXPECT_EQ(kitOctToInt("700000000017"), 15);
    EXPECT_EQ(ConvertErrorOf([] { kitOctToInt("18"); }), "18 is not valid Octal value");
    // Positive values only, since a negative one loses its sign in kitIntToOct and would come back
    // as its magnitude.
    for (int32_t v : {1, 7, 64, 1 << 29, (1 << 30) + 5, INT_MAX})
        EXPECT_EQ(kitOctToInt(kitIntToOct(v, 0)), v);
}

TEST(KitConversions, RomanNumerals)
{
    struct Case { int32_t value; const char* text; };
    // These hold in both directions. Zero pairs with the empty text, and thousands are plain
    // repeats of M, so 4000 is "MMMM" and there is no upper limit at 3999.
    const Case cases[] = {
        {0, ""}, {4, "IV"}, {9, "IX"}, {14, "XIV"}, {40, "XL"}, {90, "XC"}, {400, "CD"}, {3999, "MMMCMXCIX"},
        {-12, "-XII"}, {1994, "MCMXCIV"}, {4000, "MMMM"}, {8, "VIII"}, {600, "DC"}, {49, "XLIX"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kitIntToRoman(c.value), c.text) << c.value;
        EXPECT_EQ(kitRomanToInt(c.text), c.value) << c.text;
    }
    // Reading is looser than writing: blanks and case are ignored, and a digit is subtracted when
    // a larger one follows it. "IM" is 1000 - 1 = 999, and "IIV" is 1 - 1 + 5 = 5.
    const Case readOnly[] = {{-12, "-XII"}, {14, " x i v "}, {4, "IIII"}, {999, "IM"}, {5, "IIV"}, {1994, "mcmxciv"}};
    for (const Case& c : readOnly)
        EXPECT_EQ(kitRomanToInt(c.text), c.value) << c.text;
    EXPECT_EQ(ConvertErrorOf([] { kitRomanToInt("ABC"); }), "ABC is not valid Roman value");
    // A minus sign counts only at the front. The message repeats the text as given, blanks
    // included, which is why two blanks stand before "is".
    EXPECT_EQ(ConvertErrorOf([] { kitRomanToInt(" x-i "); }), " x-i  is not valid Roman value");
    // The lowest integer has no positive form, yet gives a numeral without overflow.
    const std::string lowest = kitIntToRoman(INT_MIN);
    // 2147483648 is 2147483 thousands, one M each, and a rest of 648, which is DCXLVIII with eight
    // letters.
    EXPECT_EQ(lowest.size(), 1u + 2147483u + 8u);  // '-', the thousands, DCXLVIII
    EXPECT_EQ(lowest.substr(lowest.size() - 8), "DCXLVIII");
}

TEST(KitConversions, BooleansVersionsPointsAndRectangles)
{
    EXPECT_EQ(kitBooleanToStr(true), "True");
    EXPECT_EQ(kitBooleanToStr(false), "False");
    for (const char* yes : {"True", "TRUE", "true"})
        EXPECT_TRUE(kitStrToBoolean(yes)) << yes;
    // Apart from case the word must match exactly: a leading blank, "1" or a shortened "Tru" reads
    // as false and raises no error.
    for (const char* no : {" True", "1", "False", "", "Tru"})
        EXPECT_FALSE(kitStrToBoolean(no)) << no;

    EXPECT_EQ(kitVersionToStr(0x01020304u), "1.2.3.4");
    EXPECT_EQ(kitVersionToStr(0xFFFEFDFCu), "255.254.253.252");
    struct Version { const char* text; uint32_t packed; };
    // Each part is a byte, the first one highest. Missing, empty or unreadable parts count as 0
    // and a fifth is ignored. Parts are not limited to 255: the 256 in "1.2.256" shifted by 8 bits
    // is 0x10000, which turns the second part from 2 into 3.
    const Version versions[] = {
        {"1.2.3.4", 0x01020304u}, {"1.2", 0x01020000u}, {"1.2.3.4.5", 0x01020304u}, {"", 0u},
        {"1.x.3", 0x01000300u}, {"1.2.256", 0x01030000u}, {"..9.1", 0x00000901u},
    };
    for (const Version& v : versions)
        EXPECT_EQ(kitStrToVersion(v.text), v.packed) << v.text;

    EXPECT_EQ(kitPointToStr({10, -4}), "10,-4");
    EXPECT_EQ(kitStrToPoint(" 10 , 20 "), (Types::TPoint{10, 20}));
    // The text is split at the first comma, so the second number would be "20,30"; that does not
    // read as a number and becomes 0. Points and rectangles raise no error for bad text, unlike
    // the numerals above.
    EXPECT_EQ(kitStrToPoint("10,20,30"), (Types::TPoint{10, 0}));
    EXPECT_EQ(kitStrToPoint("abc"), (Types::TPoint{0, 0}));
    EXPECT_EQ(kitRectToStr(Types::Rect(1, 2, 3, 4)), "1,2,3,4");
    EXPECT_EQ(kitStrToRect("1,2,3,4"), Types::Rect(1, 2, 3, 4));
    EXPECT_EQ(kitStrToRect(kitRectToStr(Types::Rect(-5, 0, 70, -9))), Types::Rect(-5, 0, 70, -9));
    // A lone pair fills the right and bottom edges and leaves left and top at 0.
    EXPECT_EQ(kitStrToRect("5,6"), Types::Rect(0, 0, 5, 6));
    EXPECT_EQ(kitStrToRect(""), Types::Rect(0, 0, 0, 0));
}

TEST(KitConversions, DatesAndTimesInACallersLayoutLeaveTheProgramsFormatAlone)
{
    const Numbers::TFormatSettings before = Numbers::FormatSettings;
    struct DateCase { const char* text; const char* format; int y, m, d; };
    // The layout gives the order and width of the fields; separators in the text need not match it
    // and may be absent on either side. "2003-02-01" reads under "yyyy/mm/dd", and "2003\12\31"
    // under "yyyymmdd".
    const DateCase dates[] = {
        {"01022003", "ddmmyyyy", 2003, 2, 1},     {"01/02/2003", "dd/mm/yyyy", 2003, 2, 1},
        {"2003-02-01", "yyyy/mm/dd", 2003, 2, 1}, {"02 01 2003", "mm/dd/yyyy", 2003, 2, 1},
        {"2003\\12\\31", "yyyymmdd", 2003, 12, 31}, {"20031231", "yyyymmdd", 2003, 12, 31},
    };
    for (const DateCase& c : dates)
        EXPECT_EQ(kitStrToDate(c.text, c.format), DateTimes::EncodeDate(c.y, c.m, c.d)) << c.text << " " << c.format;
    // The message shows the text after the separators were put in, "31/02/2003", and not the bare
    // digits the caller passed.
    EXPECT_EQ(ConvertErrorOf([] { kitStrToDate("31022003", "ddmmyyyy"); }), "'31/02/2003' is not a valid date");
    EXPECT_EQ(ConvertErrorOf([] { kitStrToDate("x", "dd/mm/yyyy"); }), "'x' is not a valid date");

    struct TimeCase { const char* text; const char* format; int h, n, s; };
    const TimeCase times[] = {
        {"1230", "hhnn", 12, 30, 0}, {"12:30", "hhnn", 12, 30, 0}, {"23-59-58", "hh:nn:ss", 23, 59, 58},
        {"083015", "hhnnss", 8, 30, 15},
    };
    for (const TimeCase& c : times)
        EXPECT_EQ(kitStrToTime(c.text, c.format), DateTimes::EncodeTime(c.h, c.n, c.s, 0)) << c.text;
    EXPECT_EQ(ConvertErrorOf([] { kitStrToTime("2561", "hhnn"); }), "'25:61' is not a valid time");

    // The layout given is the routines' own: the program's short date format never changes.
    EXPECT_EQ(Numbers::FormatSettings.ShortDateFormat, before.ShortDateFormat);
    EXPECT_EQ(Numbers::FormatSettings.DateSeparator, before.DateSeparator);
    EXPECT_EQ(Numbers::FormatSettings.TimeSeparator, before.TimeSeparator);

    // With another separator in force, the caller's characters still read.
    Numbers::FormatSettings.DateSeparator = '.';
    Numbers::FormatSettings.TimeSeparator = '.';
    EXPECT_EQ(kitStrToDate("01/02/2003", "dd.mm.yyyy"), DateTimes::EncodeDate(2003, 2, 1));
    EXPECT_EQ(kitStrToDate("01022003", "ddmmyyyy"), DateTimes::EncodeDate(2003, 2, 1));
    // The error text uses the separator now in force, so the same kind of message has dots here
    // where it had slashes above.
    EXPECT_EQ(ConvertErrorOf([] { kitStrToDate("99999999", "ddmmyyyy"); }), "'99.99.9999' is not a valid date");
    EXPECT_EQ(kitStrToTime("1230", "hhnn"), DateTimes::EncodeTime(12, 30, 0, 0));
    // The format settings are global, so they must go back before other tests run. No ASSERT
    // stands above, so failed checks do not skip this line.
    Numbers::FormatSettings = before;
}

TEST(KitConversions, HexBlocks)
{
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(kitBinaryToString(bytes, 2), "0AFF");
    EXPECT_EQ(kitBinaryToString(bytes, 0), "");
    EXPECT_EQ(kitBinaryToString(bytes, -3), "");

    std::array<unsigned char, 10> out{};
    // Characters that are not hex digits, like the dash, are passed over. The last argument is the
    // room in bytes and the result is the number of bytes written, here 2 of 10.
    EXPECT_EQ(kitStringToBinary("0a-ff", out.data(), 10), 2);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0);

    // Fills the buffer with a value the call would not write, so that an untouched byte can be
    // told from one set to zero.
    out.fill(0x55);
    EXPECT_EQ(kitStringToBinary("0a-ff", out.data(), 1), 1);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0x55) << "nothing past Size is written";

    out.fill(0x55);
    EXPECT_EQ(kitStringToBinary("abc", out.data(), 10), 1) << "an odd last digit is ignored";
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0x55);
    // -1 means there is nowhere to write, either no buffer or no room. Empty text with a usable
    // buffer is no error and gives 0.
    EXPECT_EQ(kitStringToBinary("0a", nullptr, 10), -1);
    EXPECT_EQ(kitStringToBinary("0a", out.data(), 0), -1);
    EXPECT_EQ(kitStringToBinary("", out.data(), 4), 0);
}

TEST(KitConversions, UrlEncodingAndDecoding)
{
    struct Case { std::string in, out; };
    // Blank, #, %, <, >, * and the byte 0xE9 are escaped here, while +, &, ?, =, /, :, quotes and
    // the tab stay. A whole address thus keeps its structure.
    const Case encode[] = {
        {"a b#c", "a%20b%23c"}, {"100%", "100%25"}, {"\xE9", "%E9"}, {"x+y&z", "x+y&z"},
        {"<*>", "%3C%2A%3E"}, {"a\tb?c=d/e:\"f\"", "a\tb?c=d/e:\"f\""},
    };
    for (const Case& c : encode)
        EXPECT_EQ(kitUrlEncode(c.in), c.out) << c.in;

    // An escape takes up to two characters after the percent sign, valid or not. "%2" at the end
    // is the byte 2, while "%zz", "%g1" and "%00" add nothing to the result, so a zero byte cannot
    // come out of decoding.
    const Case decode[] = {
        {"a+b%41", "a bA"}, {"%4a", "J"}, {"%00x", "x"}, {"%zzq", "q"}, {"%2", std::string(1, '\x02')},
        {"ab%", "ab"}, {"%2B", "+"}, {"%E9", "\xE9"}, {"%4", std::string(1, '\x04')}, {"%g1z", "z"},
    };
    for (const Case& c : decode)
        EXPECT_EQ(kitUrlDecode(c.in), c.out) << c.in;

    // Decoding an encoding gives the text back, except that '+' comes back as a blank.
    std::string every;
    // Starts at 1 because decoding drops a zero byte, and leaves out '+' because it would come
    // back as a blank.
    for (int b = 1; b < 256; ++b)
        if (b != '+')
            every += static_cast<char>(b);
    EXPECT_EQ(kitUrlDecode(kitUrlEncode(every)), every);
    EXPECT_EQ(kitUrlDecode(kitUrlEncode("1+1 = 2")), "1 1 = 2");
}

TEST(KitConversions, ReplacingTheTimeOrTheDate)
{
    // The new time is the fraction's size without its sign, and it moves away from zero with the
    // day. Day -2 with time 0.5 is -2.5, not -1.5, and day -7 with the time of 3.75 is -7.75.
    struct Case { double dateTime, other, time, date; };
    // time: ReplaceTime(dateTime, other); date: ReplaceDate(dateTime, other).
    const Case cases[] = {
        {-2.25, 0.5, -2.5, 0.25},
        {3.75, 0.25, 3.25, 0.75},
        {3.75, -7.125, 3.125, -7.75},
        {10.75, 20.2, 10.2, 20.75},
    };
    for (const Case& c : cases) {
        // Both routines change their first argument in place, so each gets a fresh copy of
        // dateTime.
        double t = c.dateTime;
        ReplaceTime(t, c.other);
        EXPECT_DOUBLE_EQ(t, c.time) << c.dateTime << " with time " << c.other;
        double d = c.dateTime;
        ReplaceDate(d, c.other);
        EXPECT_DOUBLE_EQ(d, c.date) << c.dateTime << " with date " << c.other;
    }
}

}  // namespace KitsysutilsConversionsTestSource
