// The engine's error word, its texts, the error policy (handler, exception, halt) and the
// routine registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/engine/EngineTestSupport.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TzcommonErrorTestSource {

using namespace Tzcommon;

namespace {

// Follows an error from the moment it is recorded to what the program does about it, then checks
// how units are looked up in the registry. SetError records a code with its context and applies
// the policy; StoreError records without applying it, and OnErrorHalt applies it afterwards. With
// AutoHalt on, the policy ends in the handler, an ERovevError or a halt, depending on the
// switches. These switches and DBFError are engine-wide, so each test sets what it needs before it
// raises an error. Halts run inside EXPECT_EXIT, in a child process.
class ErrorWordTest : public EngineTest::EngineFixture {};

TEST_F(ErrorWordTest, ErrorTextsCoverEveryBand)
{
    // The codes sit inside and at the edges of the bands: 1203 and 1299 share one text, 1300 has
    // its own, and 1301 falls back to the undefined text.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, ""},
        {2, "Error # 2 (File not found)"},
        {7, "Error # 7 (Undefined error)"},
        {101, "Error # 101 (Disk write error (probable cause: Disk Full).)"},
        {150, "Error # 150 (Disk write-protected)"},
        {161, "Error # 161 (Device read fault)"},
        {162, "Error # 162 (File sharing violation)"},
        {215, "Error # 215 (No database in use)"},
        {227, "Error # 227 (Insufficient disk space )"},
        {357, "Error # 357 (Undefined error)"},
        {1006, "Error # 1006 (Undefined error)"},
        {1103, "Error # 1103 (Invalid Operation )"},
        {1203, "Error # 1203 (Network Error)"},
        {1299, "Error # 1299 (Network Error)"},
        {1300, "Error # 1300 (File format not supported)"},
        {1301, "Error # 1301 (Undefined error)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorCodeText(c.code), c.text) << c.code;
}

TEST_F(ErrorWordTest, LastErrorMessageIsReadOnce)
{
    EXPECT_EQ(TzLastErrorMessage(), "");
    // With no error pending, the call returns an empty text and must not clear ErrorMessage.
    ErrorMessage = "left alone";
    EXPECT_EQ(TzLastErrorMessage(), "");
    EXPECT_EQ(ErrorMessage, "left alone");

    SetError(215, " [GO]");
    EXPECT_EQ(TzLastErrorMessage(), "Error # 215 (No database in use)\r\n [GO]");
    EXPECT_EQ(TzLastErrorMessage(), "");
    // Reading the message uses up the text but not the code, so callers can still test DBFError
    // afterwards.
    EXPECT_EQ(DBFError, 215);
    EXPECT_EQ(ErrorMessage, "");
}

TEST_F(ErrorWordTest, SetErrorKeepsLow16BitsOfTheCode)
{
    // 65536 + 212 is 212 in the low 16 bits.
    SetError(65536 + 212, "x");
    EXPECT_EQ(DBFError, 212);
}

TEST_F(ErrorWordTest, DirectStoreIsReportedByLastErrorMessage)
{
    // An older error that nobody read must not stand in for the newer direct store.
    SetError(1200, "Record not locked [RecallRec]");
    StoreError(212);
    EXPECT_EQ(DBFError, 212);
    // Without a context the message ends after the line break; the older RecallRec context must
    // not appear there.
    EXPECT_EQ(TzLastErrorMessage(), "Error # 212 (Request beyond range)\r\n");

    StoreError(220, "Data cannot be larger than 12 bytes [PutInDBF].");
    EXPECT_EQ(TzLastErrorMessage(), "Error # 220 (Invalid parameter)\r\nData cannot be larger than 12 bytes [PutInDBF].");
}

TEST_F(ErrorWordTest, DirectStoreDoesNotRunThePolicy)
{
    int calls = 0;
    AutoHalt = true;
    Set_ErrorHandler_To([&] { ++calls; });
    StoreError(212);
    EXPECT_EQ(calls, 0);
    OnErrorHalt();  // the routine then applies the policy itself
    EXPECT_EQ(calls, 1);
}

TEST_F(ErrorWordTest, HandlerIsCalledOncePerError)
{
    int calls = 0;
    uint16_t seen = 0;
    AutoHalt = true;
    // The handler reads DBFError, which shows that the code is stored before the handler runs.
    Set_ErrorHandler_To([&] {
        ++calls;
        seen = DBFError;
    });
    SetError(5, "Error erasing X");
    OnErrorHalt();  // a routine that reports again after SetError
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, 5);

    SetError(5, "Error erasing Y");  // the same code again is a new error
    EXPECT_EQ(calls, 2);

    SetError(0, "");  // with a handler, even code 0 reaches it
    EXPECT_EQ(calls, 3);

    DBFError = 103;  // a code written by hand counts as new
    OnErrorHalt();
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(seen, 103);
}

TEST_F(ErrorWordTest, ErrorInsideHandlerDoesNotCallItAgain)
{
    int calls = 0;
    AutoHalt = true;
    // SetError inside the handler would call the handler again without end if the policy did not
    // guard against it. The inner code is still recorded and outlives the outer one.
    Set_ErrorHandler_To([&] {
        ++calls;
        SetError(217, "inner");
    });
    SetError(2, "outer");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(DBFError, 217);
}

TEST_F(ErrorWordTest, ExceptionCarriesTheHaltTextAndConsumesTheContext)
{
    AutoHalt = true;
    // The switch returns its previous value, so this also proves that exceptions were off before.
    EXPECT_FALSE(SetTzException(true));
    try {
        SetError(1200, "Record not locked [RecallRec]");
        FAIL() << "no exception";
    } catch (const ERovevError& e) {
        EXPECT_EQ(e.Message, "Error # 1200 (Record not locked)\r\nRecord not locked [RecallRec]");
    }
    // Catching the exception leaves the code in place, but its message has already been taken.
    EXPECT_EQ(DBFError, 1200);
    EXPECT_EQ(TzLastErrorMessage(), "");
    EXPECT_TRUE(SetTzException(false));
}

TEST_F(ErrorWordTest, SwitchesComeBackWhenAnErrorUnwinds)
{
    AutoHalt = true;
    SetTzException(true);
    CenturyOn = false;
    // The exception leaves the block through the destructors of both guards. CenturyOn is true
    // inside and must be false again afterwards.
    EXPECT_THROW(
        {
            TSwitchRestorer<bool> century(CenturyOn, true);
            TAutoHaltOff guarded;
            AutoHalt = true;  // the inner routine runs under the policy again
            SetError(2, "x");
        },
        ERovevError);
    EXPECT_FALSE(CenturyOn);
    EXPECT_TRUE(AutoHalt);
}

TEST_F(ErrorWordTest, SwitchesReturnTheirPreviousValue)
{
    EXPECT_FALSE(SetAutoHalt(true));
    EXPECT_TRUE(SetAutoHalt(false));
    EXPECT_FALSE(SetTzException(true));
    EXPECT_TRUE(SetTzException(true));
}

TEST_F(ErrorWordTest, CodeZeroWithoutHandlerShowsNothing)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    AutoHalt = true;
    // Getting past this line is part of the test: with AutoHalt on and no handler, code 0 must
    // neither halt nor open a box.
    SetError(0, "nothing");
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(ErrorWordTest, FreeingNilIsError9)
{
    void* p = nullptr;
    FreeMem(p, 10);
    EXPECT_EQ(DBFError, 9);
    EXPECT_EQ(TzLastErrorMessage(), "Error # 9 (Memory block address invalid)\r\nAttempt to free NIL pointer [FreeMem()]");
    GetMem(p, 16);
    ASSERT_NE(p, nullptr);
    // The code from the nil case is still set, so it is cleared by hand to let the good release
    // prove that it adds none.
    DBFError = 0;
    FreeMem(p, 16);
    // FreeMem sets the caller's pointer to nil, so a second release of it would give error 9 and
    // not free the block twice.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(DBFError, 0);
    GetMem(p, 0);
    EXPECT_EQ(p, nullptr);
}

// The halt: the box, then the runtime's halt with the finalizers and the exit status.
void HaltWith(int code, const char* context)
{
    // The box is replaced by a line on stderr, because that is the output EXPECT_EXIT matches.
    // Line breaks become bars to keep each box on one line.
    RuntimeHooks::SetMessageBoxHandler([](const std::string& text, const std::string& caption, uint32_t flags) {
        std::string oneLine = text;
        for (char& c : oneLine)
            if (c == '\r' || c == '\n')
                c = '|';
        std::fprintf(stderr, "BOX<%s><%s><%u>\n", caption.c_str(), oneLine.c_str(), flags);
        return RuntimeHooks::IDOK;
    });
    RuntimeHooks::RegisterFinalizer([] {
        // An error during shutdown is recorded but shows no second box.
        SetError(5, "during shutdown");
        std::fprintf(stderr, "FINALIZER ran, DBFError=%u\n", DBFError);
    });
    AutoHalt = true;
    SetError(code, context);
    // Reached only if SetError returns; the exit status 0 then fails the expectation of the
    // calling test.
    std::fprintf(stderr, "NOT HALTED\n");
    std::exit(0);
}

TEST_F(ErrorWordTest, HaltShowsTheBoxRunsFinalizersAndExitsWithTheCode)
{
    // The finalizer changes DBFError to 5, yet the status stays 215, so the halt keeps its own
    // code. A second box would print its line before the finalizer's and break the match.
    EXPECT_EXIT(HaltWith(215, " [GO]"), ::testing::ExitedWithCode(215),
                "BOX<Program halted\\.><Error # 215 \\(No database in use\\)\\|\\| \\[GO\\]><16>\n"
                "FINALIZER ran, DBFError=5\n"
                "Program halted with code 215");
}

TEST_F(ErrorWordTest, HaltWithALargeCodeExits255AndPrintsTheFullCode)
{
    // An exit status has eight bits, and 1203 would be cut to 179, which looks like another error.
    // Large codes therefore exit with 255, and the full number goes to the output.
    EXPECT_EXIT(HaltWith(1203, "lock"), ::testing::ExitedWithCode(255),
                "Error # 1203 \\(Network Error\\)[^\n]*\nFINALIZER ran[^\n]*\nProgram halted with code 1203");
}

TEST_F(ErrorWordTest, HaltTextEqualsTheExceptionMessage)
{
    // The same error under the exception switch and under the halt.
    AutoHalt = true;
    SetTzException(true);
    std::string exceptionText;
    try {
        SetError(1004, "Memo [WriteMemo]");
    } catch (const ERovevError& e) {
        exceptionText = e.Message;
    }
    // The child process inherits this switch, and HaltWith does not set it; left on, SetError
    // would throw and not halt.
    SetTzException(false);
    std::string expected = exceptionText;
    // Makes the same replacement as the box handler. It must come before the escaping, since a
    // bare bar means "or" in the pattern.
    for (char& c : expected)
        if (c == '\r' || c == '\n')
            c = '|';
    std::string escaped;
    for (char c : expected) {
        if (std::string_view("[]().|").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    expected = escaped;
    EXPECT_EXIT(HaltWith(1004, "Memo [WriteMemo]"), ::testing::ExitedWithCode(255),
                "BOX<Program halted\\.><" + expected + "><16>");
}

TEST_F(ErrorWordTest, HaltBoxCutsLongTextsTo255)
{
    std::string longContext(400, 'x');
    AutoHalt = true;
    SetTzException(true);
    try {
        SetError(220, longContext);
    } catch (const ERovevError& e) {
        // The 2 is the line break between the code's text and the 400 characters of context.
        EXPECT_EQ(e.Message.size(), ErrorCodeText(220).size() + 2 + 400);  // the exception has it all
    }
    // Code text, line break and 400 characters exceed the limit, so the box gets exactly 255. The
    // exception switch is still on from above and is turned off within the child.
    EXPECT_EXIT(
        {
            RuntimeHooks::SetMessageBoxHandler([](const std::string& text, const std::string&, uint32_t) {
                std::fprintf(stderr, "LEN=%zu\n", text.size());
                return RuntimeHooks::IDOK;
            });
            SetTzException(false);
            SetError(220, std::string(400, 'x'));
        },
        ::testing::ExitedWithCode(220), "LEN=255\n");
}

// ---- routine registry -----------------------------------------------------------------------

struct FakeParser : TUnitRoutines {
    // The value marks this class, so a test can see that the lookup returned a usable FakeParser.
    int Compile() { return 42; }
};

class RoutineRegistryTest : public EngineTest::EngineFixture {};

TEST_F(RoutineRegistryTest, AbsentUnitGives220WithTheCallersContext)
{
    // The set names the units to leave out, not those to start, so this engine runs without the
    // parser.
    EngineStartup::StartEngine({EngineStartup::TEngineUnit::Parser});
    // StartEngine turns AutoHalt on; without this line the error below would halt the test
    // program.
    AutoHalt = false;
    std::string ctx = std::string(ParserAbsentText) + "[Set_Filter_To]";
    EXPECT_EQ(RoutinesOrError<FakeParser>(TRoutineRecord::Parser, ctx), nullptr);
    EXPECT_EQ(DBFError, 220);
    EXPECT_EQ(TzLastErrorMessage(), "Error # 220 (Invalid parameter)\r\nTZParser unit not linked in. [Set_Filter_To]");
    EXPECT_FALSE(TzPARSERPresent);
}

TEST_F(RoutineRegistryTest, AbsentVirtualFileManagerGives1101)
{
    // This unit is absent without being left out by the test, and it has a code of its own, 1101
    // in place of 220.
    EXPECT_EQ(RoutinesOrError<TUnitRoutines>(TRoutineRecord::LL, "[Use]"), nullptr);
    EXPECT_EQ(DBFError, 1101);
}

TEST_F(RoutineRegistryTest, RegisteredUnitIsReachedAndRestartResetsTheRegistry)
{
    FakeParser parser;
    // The registry is given the address of a local object. The restart below empties the entry
    // before that object goes out of scope.
    RegisterRoutines(TRoutineRecord::Parser, &parser);
    EXPECT_TRUE(TzPARSERPresent);
    FakeParser* p = RoutinesOrError<FakeParser>(TRoutineRecord::Parser, "x");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Compile(), 42);
    EXPECT_EQ(DBFError, 0);

    EngineStartup::StartEngine({EngineStartup::TEngineUnit::Parser});
    AutoHalt = false;
    EXPECT_FALSE(TzPARSERPresent);
    // Routines is the plain lookup: it returns nil for an absent unit, where RoutinesOrError would
    // also record an error.
    EXPECT_EQ(Routines(TRoutineRecord::Parser), nullptr);
}

TEST_F(RoutineRegistryTest, StartUpAndShutDownAreRepeatable)
{
    // Leaves an error behind on purpose, so that the zero after the restart shows that StartEngine
    // clears it.
    SetError(215, "x");
    AutoHalt = false;
    EngineStartup::ShutDownEngine();
    EXPECT_FALSE(EngineStartup::EngineRunning());
    EngineStartup::StartEngine({EngineStartup::TEngineUnit::Index});
    EXPECT_TRUE(EngineStartup::EngineRunning());
    EXPECT_EQ(DBFError, 0);
    EXPECT_TRUE(AutoHalt);
    EXPECT_FALSE(EngineStartup::UnitStarted(EngineStartup::TEngineUnit::Index));
    AutoHalt = false;
}

}  // namespace

}  // namespace TzcommonErrorTestSource
