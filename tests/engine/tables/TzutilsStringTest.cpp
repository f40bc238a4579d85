// String and number helpers: occurrences, replacing, clauses, reading and writing numbers
// (against Python's decimal rounding), amounts in words (against num2words), and the same
// under a process locale with a decimal comma.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"
#include "tests/engine/EngineTestSupport.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TzutilsStringTestSource {

using namespace Tzutils;
namespace TC = Tzcommon;

namespace {

// Checks the text, number and amount-in-words helpers against fixed expected texts and against an
// outside oracle, and again under a process locale with a decimal comma. The fixture tests call
// the helpers directly, but several results depend on engine globals such as the decimal symbol
// and the country, so the order of assignments inside a test matters. Two tests generate inputs,
// send them to the oracle as lines and compare the answers by index. The last test starts this
// same executable as a child with an environment variable set, and the global test environment
// reads that variable to switch the locale before the child's tests run.
class StringHelpersTest : public EngineTest::EngineFixture {};

TEST_F(StringHelpersTest, Occurrences)
{
    // Positions count from 1, and the first argument picks the occurrence: "a" stands at 2, 4 and
    // 6, so the second is at 4. A negative number counts from the right, and one beyond the last
    // match gives 0.
    EXPECT_EQ(PosOf(2, "a", "banana"), 4);
    // Occurrences may overlap here: "ana" is found at 2 and again at 4, sharing the middle "a".
    // CountOf below skips past each match instead and finds only one.
    EXPECT_EQ(PosOf(2, "ana", "banana"), 4);
    EXPECT_EQ(PosOf(-1, "an", "banana"), 4);
    EXPECT_EQ(PosOf(-2, "an", "banana"), 2);
    EXPECT_EQ(PosOf(-3, "an", "banana"), 0);
    EXPECT_EQ(PosOf(-1, "a", "banana"), 6);
    EXPECT_EQ(PosOf(0, "a", "banana"), 0);
    EXPECT_EQ(PosOf(1, "", "banana"), 0);
    EXPECT_EQ(CountOf("ana", "banana"), 1);
    EXPECT_EQ(CountOf("a", "banana"), 3);
    EXPECT_EQ(CountOf("", "banana"), 0);
    // The span runs from the first opening mark to the last closing one, so the inner pair stays
    // in the result. When the closing mark comes before the opening one, the result is empty.
    EXPECT_EQ(Between("(", ")", "f(a(b)c)d"), "a(b)c");
    EXPECT_EQ(Between("(", ")", "f)(d"), "");
    EXPECT_EQ(Before("=", "key=value"), "key");
    EXPECT_EQ(After("=", "key=value"), "value");
    EXPECT_EQ(After("#", "key=value"), "");
}

TEST_F(StringHelpersTest, TextsHoldingThornAndYDiaeresisAreServed)
{
    // Bytes 254 and 255 are ordinary letters of code page 1252.
    EXPECT_EQ(PosOf(2, "\xFF", "a\xFF" "b\xFF"), 4);
    EXPECT_EQ(PosOf(2, "\xFE\xFE", "\xFE\xFE\xFE"), 2);
    EXPECT_EQ(PosOf(1, "x", "\xFF\xFFx"), 3);
    std::string s = "caf\xFE caf\xFE";
    int32_t count = 0;
    ReplaceStr("caf\xFE", "tea", s, true, true, false, 0, count);
    EXPECT_EQ(s, "tea tea");
    EXPECT_EQ(count, 2);
    // The bytes FF and FE count as letters, so the first "cat" is part of a longer word and only
    // the free-standing one is replaced. The literal is split after \xFF because a hexadecimal
    // escape takes every hex digit that follows, and "ca" would be swallowed.
    s = "\xFF" "cat\xFE" " cat";
    ReplaceStr("cat", "dog", s, false, true, false, 0, count);
    EXPECT_EQ(s, "\xFF" "cat\xFE" " dog");
}

TEST_F(StringHelpersTest, ReplacingWords)
{
    // A maxLen of 0 sets no limit. When the result would be longer than maxLen, the text stays as
    // it was and the count comes back negative: "cat cat" would still need 7 characters against a
    // limit of 3, so its two matches are reported as -2.
    struct Case {
        const char *oldText, *newText, *in;
        bool caseSensitive, wholeWords;
        uint8_t maxLen;
        const char* out;
        int32_t count;
    } cases[] = {
        {"cat", "dog", "Cat catalog CAT", false, true, 0, "dog catalog dog", 2},
        {"cat", "dog", "cat", false, true, 0, "dog", 1},
        {"cat", "dog", "cat cat", false, true, 3, "cat cat", -2},
        {"cat", "dog", "Cat catalog", true, false, 0, "Cat dogalog", 1},
        {"cat", "dog", "catcat", false, false, 0, "dog", 1},  // adjacent occurrences form one run
        {"cat", "dog", "(cat)-cat.", false, true, 0, "(dog)-dog.", 2},
        {"a-", "b", "a-a-", false, true, 0, "a-a-", 0},
        {"\xE9t\xE9", "x", "\xC9T\xC9 \xE9t\xE9", false, true, 0, "x x", 2},
        {"", "x", "abc", false, false, 0, "abc", 0},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        // No row expects 99, so a call that leaves the count unset fails the comparison.
        int32_t count = 99;
        ReplaceStr(c.oldText, c.newText, s, c.caseSensitive, c.wholeWords, false, c.maxLen, count);
        EXPECT_EQ(s, c.out) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
}

TEST_F(StringHelpersTest, CaseClausesAndPads)
{
    // A letter that follows a non-letter is raised and the others are lowered, so the hyphen and
    // the bracket start new words just as a blank does.
    EXPECT_EQ(ProperCase("NEW york-city (usa)"), "New York-City (Usa)");
    // Sharp s (DF) has no capital in code page 1252 and stays as it is, while FF has its capital
    // far away at 9F, so a fixed offset between the cases would not do.
    EXPECT_EQ(Upper("stra\xDF" "e \xE9\xFF"), "STRA\xDF" "E \xC9\x9F");
    EXPECT_EQ(Lower("\xC9\x8A"), "\xE9\x9A");
    EXPECT_TRUE(IsAlpha("\xE9"));
    EXPECT_FALSE(IsAlpha("1"));
    EXPECT_FALSE(IsAlpha(""));
    EXPECT_TRUE(IsUpper("\xC0"));
    EXPECT_TRUE(IsLower("\xDF"));
    // D7 is the multiplication sign, which sits in the middle of the accented capitals; a plain
    // range test would take it for a letter.
    EXPECT_FALSE(IsUpper("\xD7"));

    std::string s = "data.dbf exclusive";
    // A successful strip also turns the rest of the text into upper case.
    EXPECT_TRUE(StripClause(" EXCLUSIVE", s));
    EXPECT_EQ(s, "DATA.DBF");
    s = "DATA.DBF EXCLUSIVEX";
    EXPECT_FALSE(StripClause(" EXCLUSIVE", s));
    EXPECT_EQ(s, "DATA.DBF EXCLUSIVEX");
    // The first match runs on into "_1" and so is not the clause; the search has to go on to the
    // second, free-standing word.
    s = "a.dbf exclusive_1 exclusive nocase";
    EXPECT_TRUE(StripClause(" EXCLUSIVE", s));
    EXPECT_EQ(s, "A.DBF EXCLUSIVE_1 NOCASE");

    // Only the left side is filled: (7 - 2) / 2 gives two blanks, and nothing is added on the
    // right.
    EXPECT_EQ(Center("ab", 7), "  ab");
    EXPECT_EQ(LeftPad("ab", 4), "  ab");
    EXPECT_EQ(Pad("ab", 4), "ab  ");
    EXPECT_EQ(LPad("abc", 2), "abc");
    EXPECT_EQ(Replicate('*', 3), "***");
    EXPECT_EQ(Space(-1), "");
    EXPECT_EQ(SInteger(42, 5), "   42");
    // A width too small for the number is exceeded; digits are not cut off.
    EXPECT_EQ(SInteger(-123456, 3), "-123456");
    EXPECT_EQ(SBoolean(true), 'Y');
    EXPECT_EQ(Plural(2, "box"), "2 boxes");
    EXPECT_EQ(Plural(3, "city"), "3 cities");
    EXPECT_EQ(Plural(2, "key"), "2 keys");
    EXPECT_EQ(Plural(0, "hero"), "No heroes");
    EXPECT_EQ(Plural(1, "box"), "1 box");
    EXPECT_EQ(Plural(2, "x"), "2 ");
    EXPECT_EQ(Plural(2, "church"), "2 churches");
}

TEST_F(StringHelpersTest, ReadingNumbers)
{
    // Leading blanks, a plus sign and thousands separators are passed over, and reading stops at
    // the first character that cannot belong to the number.
    EXPECT_EQ(IntegerVal("  +1,234 apples"), 1234);
    // Values above the 16-bit range are held at 32767 instead of wrapping round.
    EXPECT_EQ(IntegerVal("99999"), 32767);
    EXPECT_EQ(IntegerVal("-5"), -5);
    EXPECT_EQ(IntegerVal("abc"), 0);
    EXPECT_EQ(IntegerVal("5-3"), 5);
    EXPECT_EQ(RealVal("$ -1,234.50"), -1234.5);
    EXPECT_EQ(LongVal("12.9"), 12);
    EXPECT_EQ(RealVal(""), 0);
    EXPECT_EQ(RealVal("-"), 0);
    EXPECT_EQ(RealVal(".5"), 0.5);
    EXPECT_EQ(RealVal("- .5"), -0.5);
    // Exponents are not read: the "e" ends the number, leaving 1. A second decimal point ends it
    // in the same way in the next check.
    EXPECT_EQ(RealVal("1e5"), 1);
    EXPECT_EQ(RealVal("12.34.56"), 12.34);
    // With a decimal comma the dot becomes the thousands separator, so "1.234" reads as 1234 and
    // no longer as a fraction.
    TC::DecimalSymbol = ',';
    EXPECT_EQ(RealVal("1.234,5"), 1234.5);
    EXPECT_EQ(LongVal("1.234,9"), 1234);
    EXPECT_EQ(IntegerVal("1.234"), 1234);
}

TEST_F(StringHelpersTest, WritingNumbers)
{
    EXPECT_EQ(SReal(2.5, 6, 1), "   2.5");
    // Ties go away from zero, on both sides of it. With rounding to even, 2.5 would give 2.
    EXPECT_EQ(SReal(2.5, 0, 0), "3");
    EXPECT_EQ(SReal(-2.5, 0, 0), "-3");
    EXPECT_EQ(SReal(9.5, 0, 0), "10");
    EXPECT_EQ(SReal(-99.5, 0, 0), "-100");
    EXPECT_EQ(SReal(0.125, 0, 2), "0.13");
    EXPECT_EQ(SReal(-0.125, 0, 2), "-0.13");
    EXPECT_EQ(SReal(2.675, 0, 2), "2.67");  // 2.675 is stored just below the tie
    // A negative value that rounds to zero loses its sign.
    EXPECT_EQ(SReal(-0.001, 0, 2), "0.00");
    EXPECT_EQ(SReal(1e20, 0, 1), "100000000000000000000.0");
    char buf[32];
    // The text goes into the caller's buffer and the length is returned; the string is built from
    // that length and needs no terminating zero.
    std::size_t n = SRealTo(buf, sizeof buf, 1234.5, 10, 2);
    EXPECT_EQ(std::string(buf, n), "   1234.50");
    TC::DecimalSymbol = ',';
    EXPECT_EQ(SReal(2.5, 6, 1), "   2,5");
    EXPECT_EQ(SReal(2.0, 3, 0), "  2");
    // The Commas checks below expect a dot before the decimals, so the symbol must be set back
    // first.
    TC::DecimalSymbol = '.';

    int32_t i = -1234;
    // The value is passed by address with a separate type tag, so the tag has to match the
    // variable's real type.
    EXPECT_EQ(Commas(&i, VarTypes::_li, 8, 0), "  -1,234");
    double d = 1234567.891;
    EXPECT_EQ(Commas(&d, VarTypes::_Double, 12, 2), "1,234,567.89");
    uint8_t b = 200;
    EXPECT_EQ(Commas(&b, VarTypes::_b, 0, 0), "200");
    std::string text = "1234567";
    EXPECT_EQ(Commas(&text, VarTypes::_s, 0, 0), "1,234,567");
    // A tag that Commas does not handle gives an empty text and leaves error 220 behind, although
    // the pointer itself is valid.
    EXPECT_EQ(Commas(&d, VarTypes::_M, 0, 0), "");
    EXPECT_EQ(TC::TzLastErrorMessage(), "Error # 220 (Invalid parameter)\r\nInvalid type specified. [Commas()]");

    // The second argument is the denominator: 0.75 is 6/8, which is then reduced to 3/4. A
    // denominator of 0 drops the fraction, as the last check shows.
    EXPECT_EQ(FractString(2.75, 8), "    2 3/4");
    EXPECT_EQ(FractString(-1.5, 2), "-   1 1/2");
    EXPECT_EQ(FractString(12, 4), "   12");
    EXPECT_EQ(FractString(2.5, 0), "    2");
}

TEST_F(StringHelpersTest, SRealAgreesWithDecimalRoundHalfUp)
{
    // A fixed seed gives the same raw random sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(20261212);
    std::vector<std::pair<double, int>> values;
    std::uniform_int_distribution<int> decimals(0, 6);
    // The exponent is drawn evenly, not the value, so small magnitudes near 1e-8 are tested as
    // often as large ones near 1e12.
    std::uniform_real_distribution<double> mag(-8, 12);
    for (int k = 0; k < 200000; ++k) {
        double v = std::pow(10.0, mag(rng)) * (rng() & 1 ? -1 : 1);
        values.emplace_back(v, decimals(rng));
    }
    // Exact ties at every place, and their neighbours.
    for (int d = 0; d <= 6; ++d)
        for (int64_t m = 1; m < 4000; m += 7) {
            // An odd number over a power of two is held exactly in a double and ends in a 5 one
            // place beyond the d kept decimals. With m = 1 and d = 1 it is 3/4 = 0.75, exactly
            // halfway between 0.7 and 0.8.
            double tie = (2 * m + 1) / std::pow(2.0, d + 1);
            // The nearest doubles on either side of the tie must round down and up respectively,
            // which shows that the exact stored value decides.
            for (double v : {tie, -tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)})
                values.emplace_back(v, d);
        }
    // 4503599627370495.5 is the largest double that still has a fraction of one half. The negative
    // zero checks the sign.
    for (double v : {0.5, 1.5, 2.5, 0.125, 0.375, 1e15 + 0.5, 4503599627370495.5, 0.0, -0.0})
        for (int d = 0; d <= 3; ++d)
            values.emplace_back(v, d);
    std::vector<std::string> lines;
    for (auto& [v, d] : values) {
        // std::to_chars writes no "0x", so the prefix is added after any minus sign: -2.5 becomes
        // "-0x1.4p+1". Decimal text could blur the very bits under test.
        char h[64];  // hexadecimal, exact and locale-free
        auto r = std::to_chars(h, h + sizeof h, v, std::chars_format::hex);
        std::string line(h, r.ptr);
        if (line[0] == '-')
            line.insert(1, "0x");
        else
            line.insert(0, "0x");
        lines.push_back(line + " " + std::to_string(d));
    }
    std::vector<std::string> expected = EngineTest::RunOracle("sreal", lines);
    // The answers are matched to the values by index, so a short reply has to stop the test here.
    ASSERT_EQ(expected.size(), values.size());
    int failures = 0;
    // Ten mismatches are enough to show a pattern; a broken rounding rule would otherwise print
    // many thousands.
    for (std::size_t k = 0; k < values.size() && failures < 10; ++k) {
        std::string got = SReal(values[k].first, 0, static_cast<uint8_t>(values[k].second));
        if (got != expected[k]) {
            ADD_FAILURE() << lines[k] << ": " << got << " != " << expected[k];
            ++failures;
        }
    }
}

TEST_F(StringHelpersTest, AmountsInWords)
{
    EXPECT_EQ(Dollars(0), "ZERO and NO/100");
    EXPECT_EQ(Dollars(0.5), "ZERO and 50/100");
    EXPECT_EQ(Dollars(100.05), "One Hundred and 05/100");
    EXPECT_EQ(Dollars(1234.56), "One Thousand Two Hundred Thirty-Four and 56/100");
    EXPECT_EQ(Dollars(1), "One and NO/100");
    EXPECT_EQ(Dollars(1000000), "One Million and NO/100");
    EXPECT_EQ(Dollars(-2), "Minus Two and NO/100");
    TC::Set_Country_To(5);
    EXPECT_EQ(Dollars(21), "Einundzwanzig DM und keine Pf");
    // Sharp s appears as byte E1, its place in DOS code page 850, and not as the DF of code page
    // 1252 used in the tests above.
    EXPECT_EQ(Dollars(1234.56), "Eintausendzweihundertvierunddrei\xE1ig DM und 56 Pf");
    EXPECT_EQ(Dollars(1), "Eine DM und keine Pf");
    EXPECT_EQ(Dollars(0.5), "NULL DM und 50 Pf");
    EXPECT_EQ(Dollars(1000000), "Einemillion DM und keine Pf");
    EXPECT_EQ(Dollars(2000000000), "Zweimilliarden DM und keine Pf");
}

// The engine's style against num2words: lower case, no blanks, commas or "and"; German "eins"
// before a group word or at the end reads "ein" / "eine" as the engine writes it.
std::string Normalised(const std::string& s, bool german)
{
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == ',')
            continue;
        // Only the ASCII letters are lowered. Higher bytes pass unchanged, so both sides of a
        // comparison must hold the same byte for sharp s.
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (german) {
        // Turns "einstausend" into "eintausend". The replacement no longer contains the searched
        // text, so the inner loop comes to an end.
        for (const char* group : {"tausend", "millionen", "milliarden"}) {
            std::string from = std::string("eins") + group, to = std::string("ein") + group;
            for (std::size_t p; (p = out.find(from)) != std::string::npos;)
                out.replace(p, from.size(), to);
        }
        if (out.size() >= 4 && out.compare(out.size() - 4, 4, "eins") == 0)
            out.replace(out.size() - 4, 4, "eine");
    }
    return out;
}

std::string EnglishNormalised(std::string s)
{
    // The blanks are part of the search so that the "and" inside "thousand" survives. Only the
    // oracle's text goes through here; a stray "and" in the engine's words still shows up as a
    // difference.
    for (std::size_t p; (p = s.find(" and ")) != std::string::npos;)
        s.replace(p, 5, " ");
    return Normalised(s, false);
}

std::string FromHex(const std::string& h)
{
    // Each pair of hex digits gives one byte, which carries letters outside ASCII unharmed through
    // the oracle's text lines. A single digit left at the end is ignored.
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

TEST_F(StringHelpersTest, AmountsInWordsAgreeWithNum2words)
{
    std::mt19937_64 rng(7);
    std::vector<int64_t> amounts;
    for (int64_t a = 1; a <= 1200; ++a)
        amounts.push_back(a);
    // Round amounts, and amounts just above them, exercise the singular group words and the groups
    // that are zero and must be left out.
    for (int64_t a : {1000000LL, 1000001LL, 2000000LL, 1001000LL, 21000021LL, 1000000000LL, 2000000001LL,
                      999999999999LL, 101101101LL})
        amounts.push_back(a);
    for (int k = 0; k < 2000; ++k)
        amounts.push_back(static_cast<int64_t>(rng() % 999999999999ULL) + 1);
    std::vector<std::string> lines;
    for (int64_t a : amounts)
        lines.push_back(std::to_string(a));
    std::vector<std::string> english = EngineTest::RunOracle("words en", lines);
    std::vector<std::string> german = EngineTest::RunOracle("words de", lines);
    ASSERT_EQ(english.size(), amounts.size());
    ASSERT_EQ(german.size(), amounts.size());
    int failures = 0;
    for (std::size_t k = 0; k < amounts.size() && failures < 10; ++k) {
        // The amounts stay below 2^53, so the conversion to double is exact.
        double a = static_cast<double>(amounts[k]);
        // The previous pass left the German setting on, so the country is chosen anew before each
        // call.
        TC::Set_Country_To(0);
        std::string en = Dollars(a);
        // Whole amounts end in this fixed tail. If it is missing, rfind gives npos, the whole text
        // is kept and the comparison fails.
        std::string enWords = en.substr(0, en.rfind(" and NO/100"));
        TC::Set_Country_To(5);
        std::string de = Dollars(a);
        std::string deWords = de.substr(0, de.rfind(" DM und keine Pf"));
        if (Normalised(enWords, false) != EnglishNormalised(english[k])) {
            ADD_FAILURE() << amounts[k] << ": " << enWords << " / " << english[k];
            ++failures;
        }
        if (Normalised(deWords, true) != Normalised(FromHex(german[k]), true)) {
            ADD_FAILURE() << amounts[k] << ": " << deWords << " / " << FromHex(german[k]);
            ++failures;
        }
    }
}

// The number texts must not follow the process locale (a GUI sets it to the user's).
TEST_F(StringHelpersTest, NumbersIgnoreTheProcessLocale)
{
    EngineTest::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    // The name is copied because a later setlocale call may overwrite the returned text.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "")) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed; the decimal-comma case was not run";
    }
    // The destructor puts the old locale back on every way out, including the early return of a
    // failed ASSERT.
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
    } restore{previous};
    // Without a real decimal comma in force, the checks below would pass and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(SReal(1234.5, 0, 2), "1234.50");
    EXPECT_EQ(SReal(2.5, 0, 0), "3");
    EXPECT_EQ(RealVal("1234.5"), 1234.5);
    EXPECT_EQ(LongVal("12.9"), 12);
    double d = 1234567.891;
    EXPECT_EQ(Commas(&d, VarTypes::_Double, 12, 2), "1,234,567.89");
    EXPECT_EQ(Dollars(1234.56), "One Thousand Two Hundred Thirty-Four and 56/100");
    EXPECT_EQ(TC::ErrorCodeText(215), "Error # 215 (No database in use)");
}

}  // namespace

namespace {

// With FG_ENGINE_LOCALE_RUN set, the whole executable runs under the locale of the environment,
// as a program does once its window system has called setlocale(LC_ALL, "").
class UserLocaleEnvironment : public ::testing::Environment {
public:
    // Runs once before the first test, so fixtures and tests alike see the changed locale.
    void SetUp() override
    {
        if (std::getenv("FG_ENGINE_LOCALE_RUN"))
            std::setlocale(LC_ALL, "");
    }
};
::testing::Environment* const userLocale = ::testing::AddGlobalTestEnvironment(new UserLocaleEnvironment);

TEST(EngineUnderUserLocaleTest, EveryEngineTestPassesUnderADecimalCommaLocale)
{
    // Keeps the child run from starting a further child, should the filter ever let this test
    // through.
    if (std::getenv("FG_ENGINE_LOCALE_RUN"))
        GTEST_SKIP() << "already the locale run";
    // This only asks whether the locale exists; newlocale does not change the one the process is
    // using.
    locale_t de = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    if (!de)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed; the decimal-comma run was not made";
    freelocale(de);
    // Only the engine's own helpers: the tests of the units above them have their own runs.
    std::string log = (TestPaths::OutputDir() / "engine-locale-run.log").string();
    // The path holds this process's own number because "/proc/self" would be resolved by the shell
    // or its child. The part of the filter after the minus sign leaves out the tests with "Halt"
    // in their names.
    std::string cmd = "FG_ENGINE_LOCALE_RUN=1 LC_ALL=de_DE.UTF-8 /proc/" + std::to_string(getpid()) +
                      "/exe --gtest_brief=1 --gtest_filter='ErrorWordTest.*:RoutineRegistryTest.*:SettingsTest.*:"
                      "StartupCountryTest.*:FileHelpersTest.*:TimedateTest.*:StringHelpersTest.*:-*Halt*' > '" +
                      log + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only the last 4000 characters are shown, where the failure summary stands; a shorter log
        // is shown whole.
        ADD_FAILURE() << "the locale run failed: " << cmd << "\n" << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    }
}

}  // namespace

}  // namespace TzutilsStringTestSource
