// The xBase expression language of the table engine: a lexer that resolves names to fields of
// open work areas or to the keyword table, a hand-written shift-reduce parser that checks
// types and emits postfix code, and a stack machine that runs the code against the current
// record.  Index keys, FOR conditions, filters and while-conditions are compiled here.
//
// Field access goes through a FieldSource that the work-area unit registers at start-up; with
// none registered every name is unresolved.  Compilation and evaluation use unit-wide state:
// user-interface thread only, not re-entrant.
//
// Sources: Tzparser.cpp (keywords, lexer, parser and the operations below), Tzparser_Machine
// (the stack machine that runs compiled code); Tzparser_internal.h joins them.
//
// Decisions: docs/engine.md, section "Expressions and key encodings".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/Tzndxlow.h"
#include "engine/storage/Tzcommon.h"

namespace Tzparser {

// ---- Field access ----

// One field of an open table, as the expression unit needs it.
struct FieldInfo {
    std::string Name;   // upper case, at most 10 characters
    char Type = 'C';    // C, N, F, L, D or M
    int Length = 0;
    int Decimals = 0;
};

// What the expression unit reads from the work areas.  Areas are numbered 1 to 33; field
// numbers from 1 in the order of the table's field list.
class FieldSource {
public:
    virtual ~FieldSource() = default;
    // The selected work area.
    virtual int Selected() const = 0;
    // The area (1 to 32) whose alias equals Alias exactly, or 0.
    virtual int AreaByAlias(std::string_view Alias) const = 0;
    virtual bool IsOpen(int Area) const = 0;
    virtual int FieldCount(int Area) const = 0;
    // False when the area has no table or no such field.
    virtual bool Field(int Area, int FieldNo, FieldInfo& Out) const = 0;
    // The field's bytes in the area's record buffer (its stored text).
    virtual std::string_view FieldText(int Area, int FieldNo) const = 0;
    virtual uint32_t RecCount(int Area) const = 0;
    virtual uint32_t RecNo(int Area) const = 0;
    virtual bool AtEof(int Area) const = 0;
    // The record buffer's flag byte is "*".
    virtual bool Deleted(int Area) const = 0;
    // The memo text of block Block of the area's memo file, line ends included; false when no
    // memo unit is there to read it.
    virtual bool MemoText(int Area, int32_t Block, std::string& Text) const = 0;
};

// Installs the work areas' field access (nullptr removes it).  The caller keeps ownership.
void SetFieldSource(FieldSource* Source);
FieldSource* GetFieldSource();

// ---- Compiled expressions ----

constexpr std::size_t ExprTextBufSize = 256;   // the text and its terminator
constexpr std::size_t MaxExprText = ExprTextBufSize - 1;
constexpr std::size_t LiteralBufSize = 512;
constexpr std::size_t MaxTextValue = 255;      // character operands and results are cut to this
constexpr std::size_t LexScanLimit = 80;       // characters of a number or name that count
constexpr std::size_t TypedAliasLength = 10;   // characters of a typed alias that count
constexpr int ParserStackSize = 150;
constexpr uint8_t DecimalsNotSet = 19;
constexpr int MaxDecimals = 18;
constexpr int DefaultDecimals = 2;
constexpr uint16_t DefaultMemoPoolSize = 256;
constexpr std::size_t MaxKeyExprText = 220;
constexpr int SelectedAreaMarker = 33;         // a field read from whatever area is selected
constexpr double DivideByZeroResult = 1.0E+250;

// Error codes of this unit.
constexpr int ErrSyntax = 351;         // every compile error (text in the context)
constexpr int ErrPoolOverflow = 354;
constexpr int ErrNoExpression = 357;
constexpr int ErrDivideByZero = 358;
constexpr int ErrEmptyExpr = 359;
constexpr int ErrKeyTooLong = 360;
constexpr int ErrKeyType = 361;
constexpr int ErrNotLogical = 362;
constexpr int ErrFirstOwnCode = 350;
constexpr int ErrLastOwnCode = 363;
constexpr int ErrNoMemory = 217;

// Operation codes of the postfix code.
enum OpCode : int32_t {
    OpEnd = -1,
    OpPush = 0,
    OpReadC, OpReadN, OpReadL, OpReadD, OpReadM,
    OpAddN, OpAddND, OpAddDN, OpConcat, OpSubN, OpSubDN, OpSubDD, OpConcatTrim,
    OpMul, OpDiv, OpPow,
    OpEqN, OpEqC, OpEqD, OpEqL, OpNeN, OpNeC, OpNeD, OpNeL, OpExactEq, OpContains,
    OpGtN, OpGtC, OpGtD, OpLtN, OpLtC, OpLtD, OpGeN, OpGeC, OpGeD, OpLeN, OpLeC, OpLeD,
    OpAnd, OpOr, OpNot, OpNeg,
    // functions
    OpABS, OpASC, OpAT, OpCDOW, OpCHR, OpCMONTH, OpCTOD, OpDATE, OpDAY, OpDELETED, OpDOW,
    OpDTOC, OpDTOS, OpIIF, OpINT, OpLEFT, OpLEN, OpLOWER, OpLTRIM, OpMAXN, OpMAXD, OpMINN,
    OpMIND, OpMOD, OpMONTH, OpRECNO, OpREPLICATE, OpRIGHT, OpROUND, OpRTRIM, OpSOUNDEX,
    OpSPACE, OpSTR, OpSTUFF, OpSUBSTR, OpTRIM, OpUPPER, OpVAL, OpYEAR,
    OpCount
};

// One instruction: an operation with its argument count, or a constant to push.
struct StackNode {
    int32_t OpCode = OpEnd;
    uint32_t ArgCount = 0;
    char ValueType = 0;      // C, N, L, D (constants; field numbers are pushed as L)
    double Number = 0;       // N and D constants
    int32_t Logical = 0;     // L constants, field and area numbers
    std::string Text;        // C constants
};

}  // namespace Tzparser

namespace Tzndxlow {

// A compiled expression.  Callers read ExprText, ResultType, ResultLen, ResultDec and, after a
// run, ResultPtr; everything else belongs to the expression unit.
struct ParseBufferStruct {
    std::string ExprText;
    char ResultType = 0;     // C, N, L, D or M
    uint16_t ResultLen = 0;
    uint8_t ResultDec = 0;
    // After a run: C and M a zero-terminated text (the pool's start), N and D a double, L an int32.
    const void* ResultPtr = nullptr;

    std::vector<Tzparser::StackNode> CodeList;
    uint16_t PoolSize = 0;
    std::unique_ptr<char[]> PoolBase;
    double ResultNumber = 0;
    int32_t ResultLogical = 0;
};

}  // namespace Tzndxlow

namespace Tzparser {

using Tzndxlow::ExprHandle;
using Tzndxlow::ParseBufferStruct;

// Compiles Text; nullptr on any error (DBFError then holds 351 or 217, the context says why).
ExprHandle AssignExpr(std::string_view Text);
// Frees a compiled expression and sets Handle to nullptr; ignores handles it did not make.
void DisposeExpr(ExprHandle& Handle);
// 0 when Text compiles as an index key (not memo or logical), else 359, 360, 361 or the
// compile error; leaves DBFError 0.
int ValidKeyExpr(std::string Text);
// 0 when Text compiles as a logical condition, else 359, 362 or the compile error.
int ValidLogicalExpr(std::string Text);
// Decimals of computed numbers, 0 to 18 (other values are ignored); initially 2.
void SetDecimalsTo(int Count);
int GetDecimals();
void SetMemoPoolSize(uint16_t Size);
uint16_t GetMemoPoolSize();

// Runs the expression on the current record; its ResultPtr, or nullptr for a nullptr handle.
const void* Evaluate(ExprHandle Handle);
// The result as text (C, M cut to 255 characters; D in the current date style; N right-aligned
// in ResultLen with ResultDec decimals, or asterisks after a division by 0; L ".T."/".F.").
std::string SEvaluate(ExprHandle Handle);
// Compiles, evaluates as text and disposes; "" when the text does not compile.
std::string iEvaluate(std::string_view Text);
// True while the dataset layer evaluates: fields then read blank also at end of file.
extern bool iEvaluateCall;

// Readable listing of the postfix code ("FIELD 1; READ_C/1; UPPER/1; END"), for tools and tests.
std::string DumpCode(ExprHandle Handle);
// Number of live compiled expressions.
std::size_t LiveExpressions();

// What the table unit calls for filters and while-conditions; registered as the Parser routine
// record at start-up (absent: callers record 220 "TZParser unit not linked in. [...]").
class ParserRoutinesRecord : public Tzcommon::TUnitRoutines {
public:
    // AssignExpr of the text.
    virtual ExprHandle Compile(std::string_view Text) = 0;
    virtual void Dispose(ExprHandle& Handle) = 0;
    // Evaluate of the handle: for a condition, the address of its int32 truth value.
    virtual const void* Evaluate(ExprHandle Handle) = 0;
};

// Unit start-up (engine start-up calls it): registers the routine record, the key-evaluate
// callback and the presence flag, and resets the unit's settings.
void Initialization();
// Frees every live expression and unregisters the unit.
void Finalization();

}  // namespace Tzparser
