// Running compiled expressions over an in-memory table: operators, the functions, field reads
// (blank records, empty tables, end of file), memo texts and the working pool, date styles,
// and the unit's routine interfaces.
#include <gtest/gtest.h>

#include <string>

#include "framework/runtime/text/DateTimes.h"
#include "tests/engine/ExpressionFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ExpressionEvaluateTestSource {

using namespace ExprTesting;
namespace Base = Tzcommon;

namespace {

// Compiles expressions, runs them on the current record of an in-memory table and compares the
// results, mostly as formatted text. Tests move between records or alter the table through the
// fixture's member, which the engine reads again on each run. Date style, century, memo pool size
// and clock are shared settings, so a test sets them before evaluating. The later tests keep a
// handle over several runs, read raw results through their pointers and call the parser through
// the routines that other units use.
class Evaluate : public ::testing::Test {
protected:
    void SetUp() override
    {
        tables.Areas[1] = SightingArea();
        ResetEngine(&tables);
    }
    void TearDown() override { EngineStartup::ShutDownEngine(); }

    // The result is copied into a string before the handle is freed. The null check is an EXPECT
    // because ASSERT macros cannot be used in a function that returns a value; a failed compile
    // then goes on to SEvaluate, which answers null with an empty text.
    std::string Eval(const std::string& text)
    {
        Tzparser::ExprHandle h = Tzparser::AssignExpr(text);
        EXPECT_NE(h, nullptr) << text << ": " << Base::ErrorMessage;
        std::string s = Tzparser::SEvaluate(h);
        Tzparser::DisposeExpr(h);
        return s;
    }

    MemoryTables tables;
};

// Result is compared to the last blank, so the widths count. TOTAL alone prints in its field width
// as "  5", while TOTAL + 1 is a computed number and prints in 13 columns with 2 decimals.
struct EvalCase {
    const char* Text;
    const char* Result;
};

// Record 1: CNAME "ABC" and 27 blanks, TOTAL 5, JUV "T", INT "F", ADULT "y", DATE 20000101,
// NOTES block 7 ("ab", "cd", "ef"), PRICE 12.50, ID "001-01".  Date style 0, two-digit years.
const EvalCase Record1Cases[] = {
    // "=" between texts is a begins-with test; "==" is exact; "#" negates "==".
    {"CNAME = 'ABC'", ".T."},
    {"CNAME == 'ABC'", ".F."},
    {"CNAME # 'ABC'", ".T."},
    {"CNAME <> 'ABC                           '", ".F."},
    {"TRIM(CNAME) == 'ABC'", ".T."},
    {"'AB' $ CNAME", ".T."},
    {"'' $ CNAME", ".F."},
    {"'ABC' = 'AB'", ".T."},
    {"'AB' = 'ABC'", ".F."},
    {"'ABC' = ''", ".F."},
    {"'' = ''", ".F."},
    {"'' == ''", ".T."},
    {"'AB' < 'ABC' .AND. 'B' > 'ABC' .AND. 'A' <= 'A' .AND. 'Z' >= 'A'", ".T."},
    {"CHR(200) > 'z'", ".T."},
    {"'AB  ' - 'CD'", "ABCD  "},
    {"'AB  ' + 'CD'", "AB  CD"},
    {"'   ' - 'X'", "X   "},
    // Logical fields: "T" and "y" are true, "F" false; no short cut, both sides run.
    {"JUV = .T. .AND. ADULT .AND. .NOT. INT", ".T."},
    {"JUV = .F. .AND. INT = .F. .AND. ADULT = .F. .AND. TOTAL = 0", ".F."},
    {"JUV # INT", ".T."},
    // Numbers
    {"TOTAL", "  5"},
    {"TOTAL + 1", "         6.00"},
    {"PRICE", "   12.50"},
    {"-PRICE", "  -12.50"},
    {"PRICE * 2", "        25.00"},
    {"1 + 2 * 3 - 4 / 8", "         6.50"},
    {"2 ^ 10", "      1024.00"},
    {"-2 ^ 2", "         4.00"},
    {"ABS(-3)", "         3.00"},
    {"INT(-2.5)", "        -2.00"},
    {"MOD(-7, 3)", "        -1.00"},
    {"MOD(7, -3)", "         1.00"},
    {"MAX(TOTAL, 7) + MIN(TOTAL, 7)", "        12.00"},
    {"ROUND(1.99, 0)", "         1.00"},
    {"ROUND(2.3, 1) = 2.3", ".T."},
    {"ROUND(2.75, 1) = 2.7", ".T."},
    {"ROUND(-2.75, 1) = -2.7", ".T."},
    {"ROUND(0.1 + 0.2, 1) = 0.3", ".T."},
    {"ROUND(1234.5678, 2) = 1234.56", ".T."},
    {"ROUND(-7.9, -1) = -7", ".T."},
    {"STR(3.14159, 6, 2)", "  3.14"},
    {"STR(1E11)", "**********"},
    {"STR(-5)", "        -5"},
    {"STR(2.5)", "         3"},
    {"STR(-2.5)", "        -3"},
    {"STR(0.125, 5, 2)", " 0.13"},
    {"STR(TOTAL, 3)", "  5"},
    {"STR(PRICE, 0)", ""},
    {"VAL('  12.5  ')", "        12.50"},
    {"VAL('12abc')", "        12.00"},
    {"VAL('-3')", "        -3.00"},
    {"VAL('abc')", "         0.00"},
    {"ASC('A')", "        65.00"},
    {"ASC('')", "         0.00"},
    {"AT('', 'ABC')", "         0.00"},
    {"AT('C', 'ABC')", "         3.00"},
    {"AT('X', 'ABC')", "         0.00"},
    // The width is the last field's length when a field ends the text (LEN(CNAME): 30).
    {"LEN(CNAME)", "                         30.00"},
    {"LEN(TRIM(CNAME)) + 0", "         3.00"},
    {"RECNO()", "         1.00"},
    {"DELETED()", ".F."},
    // Texts
    {"CHR(65)", "A"},
    {"CHR(256 + 66)", "B"},
    {"CHR(-190)", "B"},
    {"CHR(0)", ""},
    {"UPPER('abc') + LOWER('DEF')", "ABCdef"},
    {"LTRIM('  x ')", "x "},
    {"RTRIM('  x ')", "  x"},
    {"TRIM('   ')", ""},
    {"LEFT('HELLO', 2)", "HE"},
    {"LEFT('HELLO', 9)", "HELLO"},
    {"LEFT('HELLO', -1)", ""},
    {"RIGHT('HELLO', 2)", "LO"},
    {"RIGHT('HELLO', 0)", ""},
    {"RIGHT('HELLO', 99)", "HELLO"},
    {"SUBSTR('HELLO', 0, 2)", "HE"},
    {"SUBSTR('HELLO', 6, 1)", ""},
    {"SUBSTR('HELLO', 2, 99)", "ELLO"},
    {"SUBSTR('HELLO', 2, -1)", ""},
    {"STUFF('HELLO', 2, 3, 'XY')", "HXYO"},
    {"STUFF('HELLO', 0, 2, 'XY')", "XYHELLO"},
    {"STUFF('HELLO', 9, 2, 'XY')", "HELLOXY"},
    {"STUFF('HELLO', 4, 9, '')", "HEL"},
    {"REPLICATE('ab', 3)", "ababab"},
    {"REPLICATE('ab', -2)", ""},
    {"LEN(REPLICATE('ab', 300))", "       255.00"},
    {"SPACE(3) + 'x'", "   x"},
    {"LEN(SPACE(1000))", "       255.00"},
    {"LEN(SPACE(200) + SPACE(200))", "       255.00"},
    {"SOUNDEX('Ashcraft') + SOUNDEX('tymczak')", "A226T522"},
    {"SOUNDEX(' X')", " 200"},
    {"IIF(JUV, 'yes', 'no')", "yes"},
    {"IIF(INT, 'yes', 'no')", "no"},
    {"UPPER(ID)", "001-01"},
    {"SIGHTING->CNAME = 'AB'", ".T."},
    // Dates
    {"DATE", "01/01/00"},
    {"DTOS(DATE)", "20000101"},
    {"DTOC(DATE + 59)", "02/29/00"},
    {"DTOC(59 + DATE)", "02/29/00"},
    {"DTOC(DATE - 1)", "12/31/99"},
    {"DATE - CTOD('12/31/99')", "         1.00"},
    {"CTOD('02/29/00') = DATE + 59", ".T."},
    {"DTOC(CTOD('02/30/00'))", "  /  /  "},
    {"DTOS(CTOD('13/01/00'))", "        "},
    {"DAY(DATE + 30)", "        31.00"},
    {"MONTH(DATE + 31)", "         2.00"},
    {"YEAR(DATE)", "    0.00"},
    {"YEAR(DATE - 1)", "        99.00"},
    {"DOW(DATE)", "    7.00"},
    {"CDOW(DATE)", "Saturday "},
    {"CMONTH(DATE)", "January  "},
    {"MAX(DATE, CTOD('06/01/99')) = DATE", ".T."},
    {"DATE > CTOD('12/31/99') .AND. DATE >= DATE .AND. DATE <= DATE .AND. DATE # DATE + 1", ".T."},
    // Memo: the lines without their line ends.
    {"NOTES", "abcdef"},
    {"(SIGHTING->NOTES)", "abcdef"},
};

// The table pins down rules that are easy to miss. ROUND cuts digits off, so 2.75 to one place
// gives 2.7, while STR rounds halves away from zero, so 2.5 gives 3. MOD takes the sign of the
// first operand: MOD(-7, 3) is -1. Texts stop at 255 characters, and impossible dates such as
// 02/30/00 become blank.
TEST_F(Evaluate, OperatorsAndFunctionsOnTheFirstRecord)
{
    for (const EvalCase& c : Record1Cases) {
        SCOPED_TRACE(c.Text);
        Base::DBFError = 0;
        EXPECT_EQ(Eval(c.Text), c.Result);
        // Results that look like failures, such as the asterisks for a number too wide for STR or
        // the blank for an impossible date, must not record an error.
        EXPECT_EQ(Base::DBFError, 0) << Base::ErrorMessage;
    }
}

TEST_F(Evaluate, DeletedAndBlankRecords)
{
    // Moving the record number is enough to change the results, since fields are read when the
    // expression runs.
    tables.Areas[1].RecNo = 2;
    EXPECT_EQ(Eval("DELETED()"), ".T.");
    EXPECT_EQ(Eval("RECNO()"), "         2.00");
    EXPECT_EQ(Eval("TRIM(CNAME)"), "Queen Angelfish");
    EXPECT_EQ(Eval("PRICE"), "   -3.25");
    EXPECT_EQ(Eval("DTOC(DATE)"), "12/31/99");

    tables.Areas[1].RecNo = 3;  // every field blank
    EXPECT_EQ(Eval("CNAME"), std::string(30, ' '));
    EXPECT_EQ(Eval("TOTAL"), "  0");
    EXPECT_EQ(Eval("JUV .OR. INT .OR. ADULT"), ".F.");
    EXPECT_EQ(Eval("DTOC(DATE)"), "  /  /  ");
    EXPECT_EQ(Eval("DTOS(DATE)"), "        ");
    // A blank field and a conversion of an empty text give the same blank date, so the two compare
    // equal.
    EXPECT_EQ(Eval("DATE = CTOD('')"), ".T.");
    EXPECT_EQ(Eval("DATE > CTOD('12/31/99')"), ".T.");  // the blank date sorts last
    EXPECT_EQ(Eval("NOTES"), "");
}

TEST_F(Evaluate, EmptyTableReadsEveryFieldBlank)
{
    tables.Areas[1].Records.clear();
    // The record number goes to 0 together with the records, as an empty table has no current one.
    // Fields still give blanks in their declared widths, so callers need no special case for an
    // empty table.
    tables.Areas[1].RecNo = 0;
    EXPECT_EQ(Eval("CNAME"), std::string(30, ' '));
    EXPECT_EQ(Eval("TOTAL"), "  0");
    EXPECT_EQ(Eval("JUV"), ".F.");
    EXPECT_EQ(Eval("DATE"), "  /  /  ");
    EXPECT_EQ(Eval("DTOC(DATE)"), "  /  /  ");
    EXPECT_EQ(Eval("NOTES"), "");
    EXPECT_EQ(Eval("RECNO()"), "         0.00");
}

TEST_F(Evaluate, AtEndOfFileOnlyTheDatasetCallReadsBlank)
{
    tables.Areas[1].Eof = true;  // the record buffer still holds record 1 here
    EXPECT_EQ(Eval("TOTAL"), "  5");
    // At end of file the flag decides between the record still in the buffer and blanks: TOTAL
    // reads 5 without it and 0 with it.
    Tzparser::iEvaluateCall = true;
    EXPECT_EQ(Eval("TOTAL"), "  0");
    EXPECT_EQ(Eval("CNAME"), std::string(30, ' '));
    // The flag is a global of the parser unit and not part of the fixture, so it is put back by
    // hand before other expressions run.
    Tzparser::iEvaluateCall = false;
}

TEST_F(Evaluate, DatesFollowTheDateStyleAndCentury)
{
    // Style 0 puts the month first, 1 the year, 2 and 5 the day. Two-digit years are split at 56:
    // 55 is read as 2055 and 56 as 1956. CTOD takes short years even with the century on, and
    // blank dates keep their separators with room for the longer year.
    struct {
        uint8_t Style;
        bool Century;
        const char* Text;
        const char* Result;
    } cases[] = {
        {0, true, "DTOC(DATE)", "01/01/2000"},
        {1, false, "DTOC(DATE)", "00.01.01"},
        {2, true, "DTOC(DATE)", "01/01/2000"},
        {2, false, "DTOC(DATE + 40)", "10/02/00"},
        {3, false, "DTOC(DATE)", "01-01-00"},
        {4, false, "DTOC(DATE)", "01.01.00"},
        {5, true, "DTOC(DATE - 1)", "31.12.1999"},
        {2, false, "CTOD('31/12/99') = DATE - 1", ".T."},
        {5, false, "CTOD('29.02.00') = DATE + 59", ".T."},
        {1, false, "CTOD('00.02.29') = DATE + 59", ".T."},
        {3, true, "CTOD('01-01-1956') = CTOD('01-01-56')", ".T."},
        {0, false, "DTOS(CTOD('01/01/55'))", "20550101"},
        {0, false, "DTOS(CTOD('01/01/56'))", "19560101"},
        {0, true, "YEAR(DATE)", " 2000.00"},
        {2, true, "DTOC(CTOD(''))", "  /  /    "},
        {1, true, "DTOC(CTOD(''))", "    .  .  "},
        {3, false, "DTOC(CTOD(''))", "  -  -  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Both settings are engine-wide, so every case sets both; otherwise a case would inherit
        // the values of the one before.
        Base::DateFormat = c.Style;
        Base::CenturyOn = c.Century;
        EXPECT_EQ(Eval(c.Text), c.Result);
    }
}

TEST_F(Evaluate, DateFunctionReadsTheLocalClock)
{
    // The fixed clock stands at 18:00 on 4 January 2009. The time of day has to be dropped by
    // DATE(), or the difference to 1 January below would be 3.75 and not 3.00.
    DateTimes::TClock old = DateTimes::SetClock([] { return DateTimes::EncodeDate(2009, 1, 4) + 0.75; });
    EXPECT_EQ(Eval("DTOS(DATE())"), "20090104");
    EXPECT_EQ(Eval("CDOW(DATE()) + STR(DOW(DATE()), 2)"), "Sunday    1");
    EXPECT_EQ(Eval("DATE() - CTOD('01/01/09')"), "         3.00");
    // The clock is shared by the whole program, so the earlier one is put back for the tests that
    // follow.
    DateTimes::SetClock(old);
}

TEST_F(Evaluate, DivisionByZeroGivesAsterisksAndError358)
{
    Tzparser::ExprHandle h = Tzparser::AssignExpr("10 / 0");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Tzparser::SEvaluate(h), std::string(13, '*'));
    EXPECT_EQ(Base::DBFError, 358);
    EXPECT_EQ(Base::ErrorMessage, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
    // The raw result is a fixed huge number and not an infinity. Callers that read the double
    // directly get this value, while SEvaluate shows 13 asterisks, the full width of a computed
    // number.
    EXPECT_EQ(*static_cast<const double*>(Tzparser::Evaluate(h)), 1.0E+250);
    Tzparser::DisposeExpr(h);

    Base::DBFError = 0;
    // The divisor 0.5 counts as 0 here, so MOD reports the same error as a plain division by zero.
    // The error was cleared first so that the 358 is known to come from this call.
    EXPECT_EQ(Eval("MOD(5, 0.5)"), std::string(13, '*'));
    EXPECT_EQ(Base::DBFError, 358);
}

TEST_F(Evaluate, MemoTextIsCutToThePoolLessOne)
{
    // A pool of 4 leaves room for three characters of "abcdef". Sizes 1 and 0 leave room for none,
    // and 0 must give an empty text as well and not wrap to a huge length.
    Tzparser::SetMemoPoolSize(4);
    EXPECT_EQ(Eval("NOTES"), "abc");
    Tzparser::SetMemoPoolSize(1);
    EXPECT_EQ(Eval("NOTES"), "");
    Tzparser::SetMemoPoolSize(0);
    EXPECT_EQ(Eval("NOTES"), "");

    // A line longer than 255 characters keeps its first 255.
    tables.Areas[1].Memos[7] = std::string(300, 'x') + "\nyz\n";
    // Large enough that the pool is not the limit, so only the cut of the single line shows.
    Tzparser::SetMemoPoolSize(1000);
    Tzparser::ExprHandle h = Tzparser::AssignExpr("NOTES");
    ASSERT_NE(Tzparser::Evaluate(h), nullptr);
    // The pool holds 257 characters, 255 from the long line and 2 from the next. SEvaluate returns
    // only the first 255, so a caller that needs the whole memo has to read ResultPtr.
    EXPECT_EQ(std::string(static_cast<const char*>(h->ResultPtr)), std::string(255, 'x') + "yz");
    EXPECT_EQ(Tzparser::SEvaluate(h), std::string(255, 'x'));

    // Without the memo unit the same handle gives an empty text, with no need to compile again.
    tables.Areas[1].MemoUnit = false;
    EXPECT_EQ(Tzparser::SEvaluate(h), "");
}

TEST_F(Evaluate, ATableChangedAfterCompilingDoesNotBreakTheRun)
{
    Tzparser::ExprHandle h = Tzparser::AssignExpr("CNAME + ID");
    ASSERT_NE(h, nullptr);
    tables.Areas[1].Fields[0].Length = 200;  // the pool was sized for 30
    // The record is lengthened too, so that a field of 200 characters can really be read from it
    // and the pool is what runs out.
    tables.Areas[1].Records[0].append(200, 'z');
    // CNAME no longer fits and adds nothing, so the 6 characters of ID are all that is left. The
    // run goes on to its end and reports the overflow through error 354.
    EXPECT_EQ(Tzparser::SEvaluate(h).size(), 6u);
    EXPECT_EQ(Base::DBFError, 354);
    EXPECT_EQ(Base::ErrorMessage, "Working pool overflow [PARSER/Allocate]");

    // With the area gone the fields read as empty text and no error is set, so a handle may
    // outlive its table.
    tables.Areas.erase(1);  // closed
    Base::DBFError = 0;
    EXPECT_EQ(Tzparser::SEvaluate(h), "");
    EXPECT_EQ(Base::DBFError, 0);
}

TEST_F(Evaluate, ResultsLiveWhereCallersReadThem)
{
    Tzparser::ExprHandle n = Tzparser::AssignExpr("TOTAL * 2");
    Tzparser::ExprHandle l = Tzparser::AssignExpr("JUV");
    Tzparser::ExprHandle c = Tzparser::AssignExpr("UPPER(ID)");
    // The pointer has to be cast according to the result type: double for numbers, int32_t for
    // logical values, and a zero-terminated text for characters.
    EXPECT_EQ(*static_cast<const double*>(Tzparser::Evaluate(n)), 10.0);
    EXPECT_EQ(*static_cast<const int32_t*>(Tzparser::Evaluate(l)), 1);
    EXPECT_STREQ(static_cast<const char*>(Tzparser::Evaluate(c)), "001-01");
    // The text lies at the start of the pool that the handle owns, so it must be copied before the
    // handle is disposed.
    EXPECT_EQ(c->ResultPtr, c->PoolBase.get());
    EXPECT_EQ(Tzparser::Evaluate(nullptr), nullptr);

    // The index unit's key callback runs the handle it was given.
    Tzndxlow::MakeParserHandle = n;
    ASSERT_NE(Tzndxlow::MakeParserEnginePtr, nullptr);
    tables.Areas[1].RecNo = 2;
    EXPECT_EQ(*static_cast<const double*>(Tzndxlow::MakeParserEnginePtr()), 0.0);

    // The table unit's filters go through the registered routines.
    auto* routines = Base::RoutinesOrError<Tzparser::ParserRoutinesRecord>(Base::TRoutineRecord::Parser, "x");
    ASSERT_NE(routines, nullptr);
    // Record 2 is deleted and has the price -3.25, so the filter gives 1. Record 1 is neither
    // deleted nor below zero and gives 0 from the same handle, without a second compile.
    Tzparser::ExprHandle f = routines->Compile("DELETED() .AND. PRICE < 0");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(*static_cast<const int32_t*>(routines->Evaluate(f)), 1);
    tables.Areas[1].RecNo = 1;
    EXPECT_EQ(*static_cast<const int32_t*>(routines->Evaluate(f)), 0);
    routines->Dispose(f);
    EXPECT_EQ(f, nullptr);
}

TEST_F(Evaluate, SEvaluateOfNoExpressionRecords357)
{
    // A null handle is answered with an empty text and an error of its own, so a forgotten compile
    // can be told from an expression whose result is empty.
    EXPECT_EQ(Tzparser::SEvaluate(nullptr), "");
    EXPECT_EQ(Base::DBFError, 357);
    EXPECT_EQ(Base::ErrorMessage, "Possibly AssignExpr has not been called [SEvaluate]");
}

TEST_F(Evaluate, IEvaluateCompilesRunsAndFrees)
{
    EXPECT_EQ(Tzparser::iEvaluate("TRIM(CNAME) + '!'"), "ABC!");
    // A text that does not compile also returns an empty string, so callers must look at DBFError
    // to tell this from a real empty result. No handle is left behind in either case.
    EXPECT_EQ(Tzparser::iEvaluate("TRIM(CNAME) +"), "");
    EXPECT_EQ(Base::DBFError, 351);
    EXPECT_EQ(Tzparser::LiveExpressions(), 0u);
}

}  // namespace

}  // namespace ExpressionEvaluateTestSource
