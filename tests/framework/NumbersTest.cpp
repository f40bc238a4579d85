// Number text: fixed and general formatting, ties, parsing, and independence of the locale.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Numbers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace NumbersTestSource {

using namespace Numbers;

TEST(Numbers, FixedTextRoundsExactTiesAwayFromZero)
{
    struct Case {
        double value;
        int width, decimals;
        const char* text;
    } cases[] = {
        {0.125, 0, 2, "0.13"},       // an exact tie in binary: away from zero
        {-0.125, 0, 2, "-0.13"},
        {2.5, 0, 0, "3"},
        {-2.5, 4, 0, "  -3"},
        {0.5, 0, 0, "1"},
        {9.995, 0, 2, "9.99"},       // 9.995 is stored a little below: no tie
        {1.005, 0, 2, "1.00"},
        {99.5, 5, 0, "  100"},       // carry into a new digit
        {-999.5, 0, 0, "-1000"},
        {1234.5, 10, 2, "   1234.50"},
        {-0.001, 6, 2, "  0.00"},    // rounds to zero: no sign
        {-0.0, 0, 1, "0.0"},
        {123456.0, 3, 0, "123456"},  // wider than asked
        {1e20, 0, 0, "100000000000000000000"},
        {0.1, 0, 20, "0.10000000000000000555"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFixed(c.value, c.width, c.decimals), c.text) << c.value << ":" << c.width << ":" << c.decimals;
    EXPECT_EQ(FormatFixed(std::numeric_limits<double>::infinity(), 5, 2), "  INF");
    EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 0, 2), "NAN");
    TFormatSettings comma;
    comma.DecimalSeparator = ',';
    EXPECT_EQ(FormatFixed(2.5, 6, 1, comma), "   2,5");
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
    EXPECT_EQ(RoundHalfAway(2.4999), 2);
}

namespace {

// The fixed text by hand from the exact decimal expansion of the double (every double has a
// finite one, at most 1,074 places): cut at decimals places, rounded half away from zero.
std::string ExactFixed(double value, int decimals)
{
    static char buf[2048];
    constexpr int kAllPlaces = 1100;
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, kAllPlaces);
    std::string all(buf, r.ptr);
    const std::size_t point = all.find('.');
    std::string kept = all.substr(0, point) + all.substr(point + 1, static_cast<std::size_t>(decimals));
    if (all[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9')
            kept[--i] = '0';
        if (i == 0)
            kept.insert(0, 1, '1');
        else
            ++kept[i - 1];
    }
    if (decimals > 0)
        kept.insert(kept.size() - static_cast<std::size_t>(decimals), 1, '.');
    const bool zero = kept.find_first_of("123456789") == std::string::npos;
    return (value < 0 && !zero ? "-" : "") + kept;
}

}  // namespace

// Every value and number of places, whichever way the text is made: near ties (one unit of
// the last binary place either side of one), exact ties, the largest and smallest magnitudes
// and random values of every size.  The text written into a buffer (FormatFixedInto) is the
// same wherever it is made, and where it is not (0) the value takes the general route:
// beyond 17 places, or 10^18 units of the last place and more.
TEST(Numbers, FixedTextIsTheExactValueRounded)
{
    std::vector<double> values = {0.0,    -0.0,    0.5,       1.5,   2.675, 1.005,   0.045, 1e-300, 5e-324,
                                  1e15,   9.5e17,  1e18,      1e19,  123456789012.345,  999999999999999999.0,
                                  1.7976931348623157e308,     -2.5,  4503599627370495.5, 0.1};
    for (int k = 1; k <= 20; ++k) {
        const double tie = std::ldexp(std::ldexp(1.0, k) + 1, -k - 1) * 3;  // ends in a 5 at place k
        values.insert(values.end(), {tie, -tie, std::nextafter(tie, 0.0), std::nextafter(tie, 10.0)});
    }
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 4000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double mantissa = static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
        const int magnitude = static_cast<int>(state % 41) - 20;
        values.push_back((state & 1 ? -1 : 1) * mantissa * std::pow(10.0, magnitude));
        // A number of cents, as a money field holds.
        values.push_back(static_cast<double>(state % 100000000) / 100);
    }
    for (double v : values)
        for (int decimals : {0, 1, 2, 3, 4, 8, 16, 17, 18, 20}) {
            const std::string exact = ExactFixed(v, decimals);
            ASSERT_EQ(FormatFixed(v, 0, decimals), exact) << std::hexfloat << v << " " << decimals;
            char into[FixedTextCapacity];
            const std::size_t n = FormatFixedInto(v, decimals, into);
            const bool general = decimals > 17 || std::fabs(v) * std::pow(10.0, decimals) >= 0.99e18;  // a margin for the double product
            if (n == 0)
                ASSERT_TRUE(general) << std::hexfloat << v << " " << decimals << ": no text";
            else
                ASSERT_EQ(std::string(into, n), exact) << std::hexfloat << v << " " << decimals;
        }
    char into[FixedTextCapacity];
    EXPECT_EQ(FormatFixedInto(std::numeric_limits<double>::infinity(), 2, into), 0u);
    EXPECT_EQ(FormatFixedInto(std::numeric_limits<double>::quiet_NaN(), 2, into), 0u);
    EXPECT_EQ(FormatFixedInto(1.5, -1, into), 0u);
}

TEST(Numbers, GeneralTextIsShortAndRoundTrips)
{
    EXPECT_EQ(FormatGeneral(0), "0");
    EXPECT_EQ(FormatGeneral(1.5), "1.5");
    EXPECT_EQ(FormatGeneral(-1234567.891), "-1234567.891");
    EXPECT_EQ(FormatGeneral(0.1), "0.1");
    EXPECT_EQ(FormatGeneral(1e20), "1E20");
    EXPECT_EQ(FormatGeneral(1.25e-7), "1.25E-7");
    EXPECT_EQ(FormatGeneral(0.0001), "0.0001");
    EXPECT_EQ(FormatGeneral(1.0 / 3), "0.333333333333333");
    for (double v : {0.1, 1.0 / 3, 123456.789e10, -5e-300}) {
        double back = 0;
        ASSERT_TRUE(TryParseFloat(FormatGeneral(v, 17), back));
        EXPECT_EQ(back, v);
    }
}

// Stored numeric fields take a short route; it must give the correctly rounded value that
// from_chars gives, at every length up to and past the digits a double holds exactly.
TEST(Numbers, FieldTextsReadAsCorrectlyRoundedValues)
{
    std::srand(7);
    char text[48];
    for (int i = 0; i < 20000; ++i) {
        int digits = 1 + i % 18;
        int decimals = std::rand() % (digits + 1);
        std::string d;
        for (int k = 0; k < digits; ++k)
            d += static_cast<char>('0' + std::rand() % 10);
        std::snprintf(text, sizeof text, "%*s%s%.*s%s%s ", i % 3, "", i % 2 ? "-" : "", digits - decimals, d.c_str(),
                      decimals ? "." : "", d.c_str() + (digits - decimals));
        double v = 0;
        ASSERT_TRUE(TryParseFloat(text, v)) << text;
        std::string_view trimmed(text);
        trimmed.remove_prefix(trimmed.find_first_not_of(' '));
        trimmed.remove_suffix(1);
        double expected = 1;
        std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), expected);
        EXPECT_EQ(v, expected) << text;
        EXPECT_EQ(std::signbit(v), std::signbit(expected)) << text;
    }
}

TEST(Numbers, ParsingAcceptsOnlyWholeNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},     {"  -2.25  ", true, -2.25}, {"+3", true, 3},    {".5", true, 0.5},
        {"5.", true, 5},        {"1e3", true, 1000},        {"1E-2", true, 0.01}, {"1e-400", true, 0},
        {"", false, 0},         {" ", false, 0},            {"-", false, 0},    {".", false, 0},
        {"1,5", false, 0},      {"1.5x", false, 0},         {"1e", false, 0},   {"1e+", false, 0},
        {"1e999", false, 0},    {"inf", false, 0},          {"nan", false, 0},  {"1 2", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        double v = -7;
        EXPECT_EQ(TryParseFloat(c.text, v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : -7) << '"' << c.text << '"';
    }
    double v = 0;
    EXPECT_TRUE(TryParseFloat("1234,5", v, ','));
    EXPECT_EQ(v, 1234.5);
    EXPECT_THROW(StrToFloat("abc"), Exceptions::EConvertError);
    EXPECT_EQ(LeadingFloat("  12.5kg"), 12.5);
    EXPECT_EQ(LeadingFloat("3e"), 3);
    EXPECT_EQ(LeadingFloat("kg"), 0);

    int code = -1;
    Val("12.5", v, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(v, 12.5);
    Val("12x", v, code);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(v, 12);
    Val("", v, code);
    EXPECT_EQ(code, 1);
    Val("1.5 ", v, code);
    EXPECT_EQ(code, 4);
}

TEST(Numbers, TextIsTheSameUnderAGermanCLocale)
{
    const char* kGerman = "de_DE.UTF-8";
    std::string before = std::setlocale(LC_ALL, nullptr);
    const char* oldEnv = std::getenv("LC_ALL");
    std::string savedEnv = oldEnv ? oldEnv : "";
    ::setenv("LC_ALL", kGerman, 1);
    const char* active = std::setlocale(LC_ALL, "");
    if (!active || std::string(active).find("de_DE") == std::string::npos) {
        oldEnv ? ::setenv("LC_ALL", savedEnv.c_str(), 1) : ::unsetenv("LC_ALL");
        std::setlocale(LC_ALL, before.c_str());
        GTEST_SKIP() << "locale " << kGerman << " is not installed (Debian package locales-all)";
    }
    char cText[32];
    std::snprintf(cText, sizeof cText, "%.2f", 1234.5);
    EXPECT_STREQ(cText, "1234,50");  // the C library now writes German numbers

    EXPECT_EQ(FormatFixed(1234.5, 10, 2), "   1234.50");
    EXPECT_EQ(FormatGeneral(-0.75), "-0.75");
    double v = 0;
    EXPECT_TRUE(TryParseFloat("1234.5", v));
    EXPECT_EQ(v, 1234.5);
    EXPECT_FALSE(TryParseFloat("1234,5", v));

    oldEnv ? ::setenv("LC_ALL", savedEnv.c_str(), 1) : ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace NumbersTestSource
