// Compiling expression texts: tokens, precedence, types, result sizes, error texts and the
// error window, the validators and the parser's stack limit.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/ExpressionFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ExpressionCompileTestSource {

using namespace ExprTesting;
namespace Base = Tzcommon;

namespace {

// Checks what the expression compiler makes of a text: stack code with a result type and size, or
// a recorded error. Each test starts the engine on an in-memory table in area 1, and may change
// that table afterwards because the engine was given its address. AssignExpr returns a handle, or
// null with DBFError and ErrorMessage set; DumpCode and SEvaluate then work from the handle.
// Handles live until DisposeExpr or engine shutdown, and LiveExpressions counts them, which is how
// the tests notice leaks.
class Compile : public ::testing::Test {
protected:
    void SetUp() override
    {
        tables.Areas[1] = SightingArea();
        ResetEngine(&tables);
    }
    // The engine was given a pointer to the tables member, so it is shut down here, before the
    // fixture destroys that member. This also frees the handles that a test did not dispose.
    void TearDown() override { EngineStartup::ShutDownEngine(); }

    MemoryTables tables;
};

// Code lists the operands before the operation, and the number after a slash is how many operands
// it takes. A plain field is read by its number, so ID gives PUSH 9; READ_C/1. An alias adds the
// area number, so sighting->price gives PUSH 8; PUSH 1; READ_N/2.
struct CompiledCase {
    const char* Text;
    const char* Code;
    char Type;
    // A bare field keeps its declared width, 6 for ID, and UPPER and TRIM pass it on, while LEFT,
    // STR and joined texts give 0. Computed numbers get 13, which with 2 decimals and the point
    // leaves ten places in front.
    int Length;
    int Decimals;
};

// Fields of area 1: CNAME C30, TOTAL N3, JUV L, INT L, ADULT L, DATE D, NOTES M, PRICE N8.2, ID C6.
const CompiledCase CompiledCases[] = {
    {"UPPER(ID)", "PUSH 9; READ_C/1; UPPER/1; END", 'C', 6, 0},
    {"upper(id)", "PUSH 9; READ_C/1; UPPER/1; END", 'C', 6, 0},
    {"Upper ( Id )", "PUSH 9; READ_C/1; UPPER/1; END", 'C', 6, 0},
    {"TRIM(CNAME)", "PUSH 1; READ_C/1; TRIM/1; END", 'C', 30, 0},
    {"LEFT(ID, 3)", "PUSH 9; READ_C/1; PUSH 3; LEFT/2; END", 'C', 0, 0},
    {"'AB' + 'CD'", "PUSH 'AB'; PUSH 'CD'; CONCAT/2; END", 'C', 0, 0},
    {"\"it's\"", "PUSH 'it's'; END", 'C', 0, 0},
    {"''", "PUSH ''; END", 'C', 0, 0},
    {"JUV = .T. .OR. TOTAL > 0",
     "PUSH 3; READ_L/1; PUSH 1; EQ_L/2; PUSH 2; READ_N/1; PUSH 0; GT_N/2; OR/2; END", 'L', 1, 0},
    {"JUV = .F. .AND. INT = .F. .AND. ADULT = .F. .AND. TOTAL = 0",
     "PUSH 3; READ_L/1; PUSH 0; EQ_L/2; PUSH 4; READ_L/1; PUSH 0; EQ_L/2; AND/2; PUSH 5; READ_L/1; PUSH 0; "
     "EQ_L/2; AND/2; PUSH 2; READ_N/1; PUSH 0; EQ_N/2; AND/2; END", 'L', 1, 0},
    {"INT = .T.", "PUSH 4; READ_L/1; PUSH 1; EQ_L/2; END", 'L', 1, 0},
    {"INT(TOTAL)", "PUSH 2; READ_N/1; INT/1; END", 'N', 13, 2},
    {"DATE", "PUSH 6; READ_D/1; END", 'D', 8, 0},
    {"DATE()", "DATE/0; END", 'D', 8, 0},
    {"CNAME == 'Abc'", "PUSH 1; READ_C/1; PUSH 'Abc'; EXACT_C/2; END", 'L', 1, 0},
    {"1E3", "PUSH 1000; END", 'N', 13, 2},
    {"1E-3", "PUSH 1; PUSH 3; SUB_N/2; END", 'N', 13, 2},
    {"1E2E3", "PUSH 100; END", 'N', 13, 2},
    {"SIGHTING->CNAME", "PUSH 1; PUSH 1; READ_C/2; END", 'C', 30, 0},
    {"sighting->price", "PUSH 8; PUSH 1; READ_N/2; END", 'N', 8, 2},
    {".t.", "PUSH 1; END", 'L', 1, 0},
    {"CMON(DATE())", "DATE/0; CMONTH/1; END", 'C', 0, 0},
    {"TOTAL", "PUSH 2; READ_N/1; END", 'N', 3, 0},
    {"TOTAL + 1", "PUSH 2; READ_N/1; PUSH 1; ADD_N/2; END", 'N', 13, 2},
    {"PRICE", "PUSH 8; READ_N/1; END", 'N', 8, 2},
    {"NOTES", "PUSH 7; READ_M/1; END", 'M', 256, 0},
    {"(NOTES)", "PUSH 7; READ_M/1; END", 'M', 256, 0},
    {"DATE() - DATE()", "DATE/0; DATE/0; SUB_DD/2; END", 'N', 13, 2},
    {"DATE() + 1", "DATE/0; PUSH 1; ADD_DN/2; END", 'D', 8, 0},
    {"1 + DATE", "PUSH 1; PUSH 6; READ_D/1; ADD_ND/2; END", 'D', 8, 0},
    {"MAX(DATE(), DATE())", "DATE/0; DATE/0; MAX_D/2; END", 'D', 8, 0},
    {"MIN(1, TOTAL)", "PUSH 1; PUSH 2; READ_N/1; MIN_N/2; END", 'N', 13, 2},
    // Precedence: prefix operators bind tightest, infix operators are left-associative.
    {"-TOTAL ^ 2", "PUSH 2; READ_N/1; NEG/1; PUSH 2; POW/2; END", 'N', 13, 2},
    {"2 ^ 3 ** 2", "PUSH 2; PUSH 3; POW/2; PUSH 2; POW/2; END", 'N', 13, 2},
    {".NOT. JUV .AND. INT", "PUSH 3; READ_L/1; NOT/1; PUSH 4; READ_L/1; AND/2; END", 'L', 1, 0},
    {"JUV = INT .AND. ADULT = JUV",
     "PUSH 3; READ_L/1; PUSH 4; READ_L/1; EQ_L/2; PUSH 5; READ_L/1; PUSH 3; READ_L/1; EQ_L/2; AND/2; END", 'L', 1, 0},
    {"CNAME == ID = .T.", "PUSH 1; READ_C/1; PUSH 9; READ_C/1; EXACT_C/2; PUSH 1; EQ_L/2; END", 'L', 1, 0},
    {"1 + 2 * 3 - 4 / 5", "PUSH 1; PUSH 2; PUSH 3; MUL/2; ADD_N/2; PUSH 4; PUSH 5; DIV/2; SUB_N/2; END", 'N', 13, 2},
    {"'A' $ CNAME .OR. CNAME < 'B'",
     "PUSH 'A'; PUSH 1; READ_C/1; CONTAINS/2; PUSH 1; READ_C/1; PUSH 'B'; LT_C/2; OR/2; END", 'L', 1, 0},
    {"--+TOTAL", "PUSH 2; READ_N/1; NEG/1; NEG/1; END", 'N', 3, 0},
    {"TOTAL # 1 .AND. TOTAL <> 2", "PUSH 2; READ_N/1; PUSH 1; NE_N/2; PUSH 2; READ_N/1; PUSH 2; NE_N/2; AND/2; END", 'L', 1, 0},
    {"STR(TOTAL)", "PUSH 2; READ_N/1; STR/1; END", 'C', 0, 0},
    {"STR(TOTAL, 5, 1)", "PUSH 2; READ_N/1; PUSH 5; PUSH 1; STR/3; END", 'C', 0, 0},
    {"IIF(JUV, 'Y', 'N')", "PUSH 3; READ_L/1; PUSH 'Y'; PUSH 'N'; IIF/3; END", 'C', 0, 0},
    {"STUFF(ID, 2, 1, 'x')", "PUSH 9; READ_C/1; PUSH 2; PUSH 1; PUSH 'x'; STUFF/4; END", 'C', 0, 0},
    {"RECNO() + 0", "RECNO/0; PUSH 0; ADD_N/2; END", 'N', 13, 2},
    {"DELE()", "DELETED/0; END", 'L', 1, 0},
    {"REPLICATE('-', 3)", "PUSH '-'; PUSH 3; REPLICATE/2; END", 'C', 0, 0},
};

TEST_F(Compile, TextsGiveTheirCodeTypeAndSize)
{
    for (const CompiledCase& c : CompiledCases) {
        SCOPED_TRACE(c.Text);
        Tzparser::ExprHandle h = Tzparser::AssignExpr(c.Text);
        ASSERT_NE(h, nullptr) << Base::ErrorMessage;
        EXPECT_EQ(Tzparser::DumpCode(h), c.Code);
        EXPECT_EQ(h->ResultType, c.Type);
        EXPECT_EQ(h->ResultLen, c.Length);
        EXPECT_EQ(h->ResultDec, c.Decimals);
        // The text is kept as written even though names match in either case: "upper(id)" and
        // "UPPER(ID)" compile to the same code but keep their own spelling here.
        EXPECT_EQ(h->ExprText, c.Text);
        // DisposeExpr takes the handle by reference and sets it to null, so the variable cannot be
        // used by mistake after the release.
        Tzparser::DisposeExpr(h);
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(Tzparser::LiveExpressions(), 0u);
}

// Message is only the inner part of the error; ErrorContext adds the fixed prefix, the window and
// the routine name around it. Function names in it are the full ones, so UPPE(NOTES) is reported
// as "UPPER".
struct ErrorCase {
    const char* Text;
    const char* Message;
};

// Short texts: the window is the whole text.
const ErrorCase ErrorCases[] = {
    {"", "Syntax error"},
    {".5", "Syntax error"},
    {"12.5.3", "Syntax error"},
    {"A-B", "Syntax error"},
    {".Y.", "Syntax error"},
    {"T", "Syntax error"},
    {"CMO(DATE())", "Syntax error"},
    {"TOTAL +", "Syntax error"},
    {"(TOTAL", "Syntax error"},
    {"TOTAL)", "Syntax error"},
    {"TOTAL TOTAL", "Syntax error"},
    {"'open", "Syntax error"},
    {"TOTAL ! 1", "Syntax error"},
    {"STR(1,2,3,4)", "Syntax error"},
    {"SUBSTR(CNAME, 2)", "Syntax error"},
    {"RECNO(1)", "Syntax error"},
    {"UPPER", "Syntax error"},
    {"CNAME == 5", "PARSER:Type mismatch in expression \"==\""},
    {"TOTAL ** 'x'", "PARSER:Type mismatch in expression \"** or ^\""},
    {"JUV # 1", "PARSER:Type mismatch in expression \"<>\""},
    {"CNAME - 1", "PARSER:Type mismatch in expression \"-\""},
    {"TOTAL .OR. JUV", "PARSER:Type mismatch in expression \".OR.\""},
    {".NOT. TOTAL", "PARSER:Type mismatch in expression \".NOT.\""},
    {"-CNAME", "PARSER:Type mismatch in expression \"Unary -\""},
    {"+JUV", "PARSER:Type mismatch in expression \"Unary +\""},
    {"UPPER(5)", "PARSER:Type mismatch in function \"UPPER\""},
    {"UPPE(NOTES)", "PARSER:Type mismatch in function \"UPPER\""},
    {"NOTES + 'x'", "PARSER:Type mismatch in expression \"+\""},
    {"MAX(DATE(), 1)", "PARSER:Type mismatch in function \"MAX\""},
    {"IIF(JUV, 1, 2) + 1", "PARSER:Type mismatch in function \"IIF\""},
};

std::string ErrorContext(const std::string& message, const std::string& window)
{
    return "Error in expression : " + message + "\r\n" + window + "\r\n [AssignExpr]";
}

TEST_F(Compile, ErrorsGiveCode351WithMessageAndWindow)
{
    for (const ErrorCase& c : ErrorCases) {
        SCOPED_TRACE(c.Text);
        // Cleared on every pass so that the 351 checked below comes from this text and not from
        // the one before it.
        Base::DBFError = 0;
        Tzparser::ExprHandle h = Tzparser::AssignExpr(c.Text);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(Base::DBFError, 351);
        EXPECT_EQ(Base::ErrorMessage, ErrorContext(c.Message, std::string("[") + c.Text + "]"));
    }
    // A failed compile must also free whatever it had built before the error, or the count would
    // stay above zero.
    EXPECT_EQ(Tzparser::LiveExpressions(), 0u);
}

// In a long text the window ends where the parser stood: an infix operator's types are
// checked after the token that follows its right operand, a function's at its ")".
TEST_F(Compile, ErrorWindowEndsAfterTheTokenThatTriggeredTheCheck)
{
    std::string pad;
    // Each piece is 10 characters long, so eight of them make 80. That puts more than 50
    // characters before the error, which forces the window to be cut at the front. The pieces are
    // valid logical terms and cause no error themselves.
    while (pad.size() < 80)
        pad += "JUV .AND. ";
    std::string infix = pad + "CNAME == 5 .AND. JUV";
    EXPECT_EQ(Tzparser::AssignExpr(infix), nullptr);
    // The search starts behind the padding, which holds the same operator many times. CNAME == 5
    // and a blank take 11 characters, so the operator starts at 91 and the window ends at 96,
    // covering offsets 45 to 95.
    std::size_t end = infix.find(".AND. JUV", pad.size()) + 5;
    EXPECT_EQ(Base::ErrorMessage, ErrorContext("PARSER:Type mismatch in expression \"==\"",
                                               "[..." + infix.substr(end - 51, 51) + "...]"));

    std::string call = pad + "UPPER(5) = 'A'";
    EXPECT_EQ(Tzparser::AssignExpr(call), nullptr);
    // The padding has no parentheses, so the first ")" is the call's own, at offset 87. The window
    // ends right behind it and does not reach the comparison that follows.
    end = call.find(')') + 1;
    EXPECT_EQ(Base::ErrorMessage, ErrorContext("PARSER:Type mismatch in function \"UPPER\"",
                                               "[..." + call.substr(end - 51, 51) + "...]"));
}

TEST_F(Compile, ErrorWindowShowsFiftyCharactersBeforeTheErrorAndMarksCutEnds)
{
    std::string text = "1";
    while (text.size() < 119)
        text += "+1";
    text += "+!";  // the stray character is the 121st
    while (text.size() < 199)
        text += "+1";
    text += " ";
    ASSERT_EQ(text.size(), 200u);
    EXPECT_EQ(Tzparser::AssignExpr(text), nullptr);
    // The stray character is at offset 120, and 51 characters from offset 70 end exactly on it:
    // fifty before it and the character itself. Text is missing on both sides, hence dots at both
    // ends.
    std::string expected = "Error in expression : Syntax error\r\n[..." + text.substr(70, 51) + "...]\r\n [AssignExpr]";
    EXPECT_EQ(Base::ErrorMessage, expected);
}

// Gives "1+(" depth times, a final 1 and the closing parentheses. The length is 4 * depth + 1 and
// the value depth + 1, so depth 2 gives "1+(1+(1))", 9 characters with the value 3.
std::string NestedParentheses(int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "1+(";
    s += "1";
    s += std::string(static_cast<std::size_t>(depth), ')');
    return s;
}

TEST_F(Compile, FortyNineNestedParenthesesCompileAndFiftyOverflowTheStack)
{
    Tzparser::ExprHandle h = Tzparser::AssignExpr(NestedParentheses(49));
    ASSERT_NE(h, nullptr) << Base::ErrorMessage;
    EXPECT_EQ(Tzparser::SEvaluate(h), "        50.00");
    Tzparser::DisposeExpr(h);

    std::string fifty = NestedParentheses(50);
    // At 201 characters the text is well within the 255 that AssignExpr accepts, so the failure
    // below comes from the nesting and not from the length.
    ASSERT_EQ(fifty.size(), 201u);
    EXPECT_EQ(Tzparser::AssignExpr(fifty), nullptr);
    EXPECT_EQ(Base::DBFError, 351);
    EXPECT_NE(Base::ErrorMessage.find("Error in expression : Parser_stack_overflow\r\n"), std::string::npos);
}

TEST_F(Compile, TextLongerThan255CharactersIsRefusedNotCut)
{
    std::string text = "TOTAL";
    // Starting from 5 characters and adding 2 each time, the loop passes 253 and stops at 255, the
    // longest text accepted.
    while (text.size() < 254)
        text += "+1";
    ASSERT_NE(Tzparser::AssignExpr(text), nullptr);  // 255 characters
    // The extra "0" turns the last "+1" into "+10", which is still correct syntax. Only the length
    // of 256 can be the reason for the refusal.
    EXPECT_EQ(Tzparser::AssignExpr(text + "0"), nullptr);
    EXPECT_EQ(Base::DBFError, 351);
}

TEST_F(Compile, AnEarlierExpressionErrorIsClearedButOtherErrorsStay)
{
    // 358 is what a division by zero leaves behind when an expression runs. A new compile clears
    // it, but leaves 215 alone, so callers can still find an unrelated error after compiling.
    Base::DBFError = 358;
    Tzparser::ExprHandle h = Tzparser::AssignExpr("TOTAL");
    EXPECT_EQ(Base::DBFError, 0);
    Tzparser::DisposeExpr(h);
    Base::DBFError = 215;
    h = Tzparser::AssignExpr("TOTAL");
    EXPECT_EQ(Base::DBFError, 215);
    Tzparser::DisposeExpr(h);
}

TEST_F(Compile, ValidatorsGiveTheirCodesAndLeaveNoError)
{
    // Key chooses between the index key check and the logical check. Blank texts give 359, results
    // of an unsuitable type 361 for a key and 362 for a condition, and texts that do not compile
    // 351. The 221 letters name no field, yet they give 360 and not 351, so the length is reported
    // ahead of the syntax.
    struct {
        bool Key;
        std::string Text;
        int Code;
    } cases[] = {
        {false, "TOTAL > 0", 0},
        {false, "TOTAL", 362},
        {false, "NOTES", 362},
        {false, "  \t ", 359},
        {false, "", 359},
        {false, "TOTAL >", 351},
        {true, "UPPER(ID)", 0},
        {true, "UPPER(ID)   ", 0},
        {true, "JUV", 361},
        {true, "NOTES", 361},
        {true, "DATE", 0},
        {true, "TOTAL + PRICE", 0},
        {true, std::string(221, 'A'), 360},
        {true, "     ", 359},
        {true, "UPPER(5)", 351},
    };
    uint16_t pool = Tzparser::GetMemoPoolSize();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Set again for each text, so that the check after the call shows that the validator left
        // it on, even for a text that failed to compile.
        Base::AutoHalt = true;
        int code = c.Key ? Tzparser::ValidKeyExpr(c.Text) : Tzparser::ValidLogicalExpr(c.Text);
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(Base::DBFError, 0);
        EXPECT_TRUE(Base::AutoHalt);
        EXPECT_EQ(Tzparser::GetMemoPoolSize(), pool);
    }
    EXPECT_EQ(Tzparser::LiveExpressions(), 0u);
}

TEST_F(Compile, DecimalSettingIgnoresValuesOutsideZeroToEighteen)
{
    Tzparser::SetDecimalsTo(4);
    Tzparser::SetDecimalsTo(19);
    Tzparser::SetDecimalsTo(-1);
    EXPECT_EQ(Tzparser::GetDecimals(), 4);
    Tzparser::ExprHandle h = Tzparser::AssignExpr("TOTAL + 1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->ResultDec, 4);
    // The width grows with the decimals: 11 + 4 gives 15, just as the usual 2 decimals give 13.
    // The calls with 19 and -1 had no effect.
    EXPECT_EQ(h->ResultLen, 15);
    EXPECT_EQ(Tzparser::SEvaluate(h), "         6.0000");
}

TEST_F(Compile, MemoFieldTakesTheMemoPoolSize)
{
    // Set before compiling, because the handle takes its pool size and result length from this
    // setting at that point; without the call a memo result has length 256.
    Tzparser::SetMemoPoolSize(100);
    Tzparser::ExprHandle h = Tzparser::AssignExpr("NOTES");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->ResultLen, 100);
    EXPECT_EQ(h->PoolSize, 100);
}

TEST_F(Compile, FieldNamesResolveInTheSelectedAreaOrByAlias)
{
    MemoryArea other;
    other.Alias = "ABCDEFGHIJ";
    other.Fields = {{"X", 'N', 4, 1}};
    other.Append({"2.5"});
    tables.Areas[2] = other;
    // Area 3 differs from area 2 only in its alias, which is two letters longer. Both hold the
    // same record, so the value 2.5 cannot tell them apart; the area number in the dumped code
    // does.
    MemoryArea longAlias = other;
    longAlias.Alias = "ABCDEFGHIJKL";
    tables.Areas[3] = longAlias;

    // ABCDEFGHIJKL-> is cut to ten characters and so finds area 2.
    Tzparser::ExprHandle h = Tzparser::AssignExpr("ABCDEFGHIJKL->X");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Tzparser::DumpCode(h), "PUSH 1; PUSH 2; READ_N/2; END");
    EXPECT_EQ(Tzparser::SEvaluate(h), " 2.5");
    EXPECT_EQ(Tzparser::AssignExpr("X"), nullptr);  // not in the selected area
    // From here X resolves without an alias, and CNAME, a field of area 1, no longer does.
    tables.SelectedArea = 2;
    EXPECT_NE(Tzparser::AssignExpr("X"), nullptr);
    EXPECT_EQ(Tzparser::AssignExpr("NOSUCH->X"), nullptr);
    EXPECT_EQ(Tzparser::AssignExpr("CNAME"), nullptr);

    // With no field source names cannot be resolved, but an expression made only of constants
    // still compiles.
    Tzparser::SetFieldSource(nullptr);
    EXPECT_EQ(Tzparser::AssignExpr("X"), nullptr);
    EXPECT_NE(Tzparser::AssignExpr("1 + 1"), nullptr);
}

TEST_F(Compile, DisposeIgnoresForeignHandlesAndShutdownFreesAll)
{
    Tzparser::ExprHandle a = Tzparser::AssignExpr("TOTAL");
    Tzparser::ExprHandle b = Tzparser::AssignExpr("CNAME");
    ASSERT_NE(a, nullptr);
    Tzparser::ParseBufferStruct foreign;
    // This object was not made by AssignExpr and lives on the stack, so releasing it would be an
    // invalid free. DisposeExpr leaves both the object and the handle variable untouched.
    Tzparser::ExprHandle f = &foreign;
    Tzparser::DisposeExpr(f);
    EXPECT_EQ(f, &foreign);
    Tzparser::ExprHandle copy = a;
    Tzparser::DisposeExpr(a);
    EXPECT_EQ(a, nullptr);
    Tzparser::DisposeExpr(copy);  // already freed: ignored, not freed twice
    EXPECT_NE(copy, nullptr);
    // The one left is b, which is freed by the shutdown below and must not be used after it.
    EXPECT_EQ(Tzparser::LiveExpressions(), 1u);
    EXPECT_TRUE(Base::TzPARSERPresent);
    EngineStartup::ShutDownEngine();
    EXPECT_EQ(Tzparser::LiveExpressions(), 0u);
    EXPECT_FALSE(Base::TzPARSERPresent);
    EXPECT_EQ(Base::Routines(Base::TRoutineRecord::Parser), nullptr);
    EXPECT_EQ(Tzndxlow::MakeParserEnginePtr, nullptr);
    EXPECT_EQ(Tzparser::GetFieldSource(), nullptr);  // the fixture's table is not kept
    (void)b;
}

TEST_F(Compile, EngineStartedWithoutTheUnitLeavesFiltersToError220)
{
    // The parser named here is the unit the engine starts without, as the next checks show: it is
    // not marked present and has no registered routines.
    EngineStartup::StartEngine({EngineStartup::TEngineUnit::Parser});
    Base::AutoHalt = false;
    EXPECT_FALSE(Base::TzPARSERPresent);
    // The text passed in becomes ErrorMessage when the routines are missing, so each caller can
    // add its own name in brackets. When they are present, as in the last check, the text is not
    // used as an error.
    EXPECT_EQ(Base::RoutinesOrError<Tzparser::ParserRoutinesRecord>(
                  Base::TRoutineRecord::Parser, std::string(Base::ParserAbsentText) + "[Set_Filter_To]"),
              nullptr);
    EXPECT_EQ(Base::DBFError, 220);
    EXPECT_EQ(Base::ErrorMessage, "TZParser unit not linked in. [Set_Filter_To]");
    EXPECT_EQ(Tzndxlow::MakeParserEnginePtr, nullptr);

    // Starting again with the usual setup registers the parser once more, which shows that leaving
    // it out does not outlast a restart.
    ResetEngine(&tables);
    EXPECT_TRUE(Base::TzPARSERPresent);
    EXPECT_NE(Base::RoutinesOrError<Tzparser::ParserRoutinesRecord>(Base::TRoutineRecord::Parser, "x"), nullptr);
}

}  // namespace

}  // namespace ExpressionCompileTestSource
