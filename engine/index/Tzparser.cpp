/*
 * Compiles expression texts into postfix code and hands that code to RunExpression for evaluation.
 * AssignExpr copies the text into a shared buffer and resets the lexer; the parser then pulls
 * tokens with NextToken, checks operand types as it reduces, and appends operations to the
 * target's CodeList. While reading, the lexer also adds up the pool bytes and notes the length and
 * decimals from which AssignExpr sizes the result. ExprList owns the compiled expressions, and a
 * handle is a plain pointer into it until DisposeExpr. The lexer state is common to the whole
 * unit, so one compilation must end before another starts. Initialization must run before the
 * index unit can use the callback or the registered routines.
 */
#include "engine/index/Tzparser.h"
#include "engine/index/Tzparser_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/text/Numbers.h"

namespace Tzparser {

namespace Base = Tzcommon;
using namespace Tzndxlow;

bool iEvaluateCall = false;
// Resolves field names during compilation. While it is nil no name is taken as a field.
// Initialization leaves it alone, Finalization clears it.
FieldSource* Source = nullptr;

namespace {

// =====================================================================  unit state

int GlobalDecimals = DefaultDecimals;
// Pool given to expressions whose result is a memo; ValidateExpr sets it to 0 for the time of a
// trial compilation.
uint16_t MemoPoolSize = DefaultMemoPoolSize;
// Never destroyed: tags still open when a program exits without closing its tables dispose of
// their expressions from the index unit's own static destructors, which may run after this
// file's.
std::vector<std::unique_ptr<ParseBufferStruct>>& ExprList = *new std::vector<std::unique_ptr<ParseBufferStruct>>;

constexpr uint16_t MaxPoolSize = std::numeric_limits<uint16_t>::max();
// GetChar returns this at the end of the text, so a character with code 255 inside the text ends
// it as well.
constexpr unsigned char EndMarker = 255;

// =====================================================================  keyword table

enum FuncId {
    // The values index Functions, so a new function needs its row there at the same position.
    FnABS, FnASC, FnAT, FnCDOW, FnCHR, FnCMONTH, FnCTOD, FnDATE, FnDAY, FnDELETED, FnDOW, FnDTOC,
    FnDTOS, FnIIF, FnINT, FnLEFT, FnLEN, FnLOWER, FnLTRIM, FnMAX, FnMIN, FnMOD, FnMONTH, FnRECNO,
    FnREPLICATE, FnRIGHT, FnROUND, FnRTRIM, FnSOUNDEX, FnSPACE, FnSTR, FnSTUFF, FnSUBSTR, FnTRIM,
    FnUPPER, FnVAL, FnYEAR, FnNone
};

enum Tok {
    TEnd, TNumber, TString, TField, TFunc, TTrue, TFalse, TNot, TOr, TAnd, TNe, TLe, TGe,
    // TChar carries a single character in Token::Ch. TUnresolved is a name that is neither field
    // nor keyword, which the parser refuses as a syntax error.
    TExactEq, TContains, TPower, TChar, TUnresolved
};

// One accepted spelling. Abbreviations have rows of their own, because LookupKeyword compares
// whole names.
struct KeywordRec {
    const char* Name;
    Tok Token;
    FuncId Func;
    uint16_t PoolBytes;
};

// Searched in order; names match in full.  Pool bytes: room the function's result needs.
const KeywordRec KeywordTable[] = {
    {"ABS", TFunc, FnABS, 0}, {"ASC", TFunc, FnASC, 0}, {"AT", TFunc, FnAT, 0},
    {"CDOW", TFunc, FnCDOW, 15}, {"CHR", TFunc, FnCHR, 2},
    {"CMON", TFunc, FnCMONTH, 15}, {"CMONT", TFunc, FnCMONTH, 15}, {"CMONTH", TFunc, FnCMONTH, 15},
    {"CTOD", TFunc, FnCTOD, 0}, {"DATE", TFunc, FnDATE, 0}, {"DAY", TFunc, FnDAY, 0},
    {"DELE", TFunc, FnDELETED, 0}, {"DELET", TFunc, FnDELETED, 0}, {"DELETE", TFunc, FnDELETED, 0},
    {"DELETED", TFunc, FnDELETED, 0}, {"DOW", TFunc, FnDOW, 0}, {"DTOC", TFunc, FnDTOC, 11},
    {"DTOS", TFunc, FnDTOS, 9}, {"IIF", TFunc, FnIIF, 256}, {"INT", TFunc, FnINT, 0},
    {"LEFT", TFunc, FnLEFT, 0}, {"LEN", TFunc, FnLEN, 0}, {"LOWE", TFunc, FnLOWER, 0},
    {"LOWER", TFunc, FnLOWER, 0}, {"LTRI", TFunc, FnLTRIM, 0}, {"LTRIM", TFunc, FnLTRIM, 0},
    {"MAX", TFunc, FnMAX, 0}, {"MIN", TFunc, FnMIN, 0}, {"MOD", TFunc, FnMOD, 0},
    {"MONT", TFunc, FnMONTH, 0}, {"MONTH", TFunc, FnMONTH, 0}, {"RECN", TFunc, FnRECNO, 0},
    {"RECNO", TFunc, FnRECNO, 0}, {"REPL", TFunc, FnREPLICATE, 256}, {"REPLI", TFunc, FnREPLICATE, 256},
    {"REPLIC", TFunc, FnREPLICATE, 256}, {"REPLICA", TFunc, FnREPLICATE, 256},
    {"REPLICAT", TFunc, FnREPLICATE, 256}, {"REPLICATE", TFunc, FnREPLICATE, 256},
    {"RIGH", TFunc, FnRIGHT, 0}, {"RIGHT", TFunc, FnRIGHT, 0}, {"ROUN", TFunc, FnROUND, 0},
    {"ROUND", TFunc, FnROUND, 0}, {"RTRI", TFunc, FnRTRIM, 0}, {"RTRIM", TFunc, FnRTRIM, 0},
    {"SOUN", TFunc, FnSOUNDEX, 15}, {"SOUND", TFunc, FnSOUNDEX, 15}, {"SOUNDE", TFunc, FnSOUNDEX, 15},
    {"SOUNDEX", TFunc, FnSOUNDEX, 15}, {"SPAC", TFunc, FnSPACE, 256}, {"SPACE", TFunc, FnSPACE, 256},
    {"STR", TFunc, FnSTR, 256}, {"STUF", TFunc, FnSTUFF, 0}, {"STUFF", TFunc, FnSTUFF, 0},
    {"SUBS", TFunc, FnSUBSTR, 0}, {"SUBST", TFunc, FnSUBSTR, 0}, {"SUBSTR", TFunc, FnSUBSTR, 0},
    {"TRIM", TFunc, FnTRIM, 0}, {"UPPE", TFunc, FnUPPER, 0}, {"UPPER", TFunc, FnUPPER, 0},
    {"VAL", TFunc, FnVAL, 0}, {"YEAR", TFunc, FnYEAR, 0},
    {".F.", TFalse, FnNone, 0}, {".T.", TTrue, FnNone, 0}, {".NOT.", TNot, FnNone, 0},
    {".OR.", TOr, FnNone, 0}, {".AND.", TAnd, FnNone, 0},
    {"$EOT$", TUnresolved, FnNone, 0},
};

// Accepted argument types of a function (one letter per argument), its result and operation.
struct Signature {
    // Null in the unused entries of FunctionRec::Forms, whereas "" is a real form that takes no
    // arguments, as for DATE.
    const char* Args;
    char Result;
    int32_t Op;
};

struct FunctionRec {
    const char* Name;  // as error texts name it
    int MinArgs;
    int MaxArgs;
    // Alternatives tried in order by FinishCall; MAX uses two, one for numbers and one for dates.
    Signature Forms[3];
};

const FunctionRec Functions[] = {
    {"ABS", 1, 1, {{"N", 'N', OpABS}}},
    {"ASC", 1, 1, {{"C", 'N', OpASC}}},
    {"AT", 2, 2, {{"CC", 'N', OpAT}}},
    {"CDOW", 1, 1, {{"D", 'C', OpCDOW}}},
    {"CHR", 1, 1, {{"N", 'C', OpCHR}}},
    {"CMONTH", 1, 1, {{"D", 'C', OpCMONTH}}},
    {"CTOD", 1, 1, {{"C", 'D', OpCTOD}}},
    {"DATE", 0, 0, {{"", 'D', OpDATE}}},
    {"DAY", 1, 1, {{"D", 'N', OpDAY}}},
    {"DELETED", 0, 0, {{"", 'L', OpDELETED}}},
    {"DOW", 1, 1, {{"D", 'N', OpDOW}}},
    {"DTOC", 1, 1, {{"D", 'C', OpDTOC}}},
    {"DTOS", 1, 1, {{"D", 'C', OpDTOS}}},
    {"IIF", 3, 3, {{"LCC", 'C', OpIIF}}},
    {"INT", 1, 1, {{"N", 'N', OpINT}}},
    {"LEFT", 2, 2, {{"CN", 'C', OpLEFT}}},
    {"LEN", 1, 1, {{"C", 'N', OpLEN}}},
    {"LOWER", 1, 1, {{"C", 'C', OpLOWER}}},
    {"LTRIM", 1, 1, {{"C", 'C', OpLTRIM}}},
    {"MAX", 2, 2, {{"NN", 'N', OpMAXN}, {"DD", 'D', OpMAXD}}},
    {"MIN", 2, 2, {{"NN", 'N', OpMINN}, {"DD", 'D', OpMIND}}},
    {"MOD", 2, 2, {{"NN", 'N', OpMOD}}},
    {"MONTH", 1, 1, {{"D", 'N', OpMONTH}}},
    {"RECNO", 0, 0, {{"", 'N', OpRECNO}}},
    {"REPLICATE", 2, 2, {{"CN", 'C', OpREPLICATE}}},
    {"RIGHT", 2, 2, {{"CN", 'C', OpRIGHT}}},
    {"ROUND", 2, 2, {{"NN", 'N', OpROUND}}},
    {"RTRIM", 1, 1, {{"C", 'C', OpRTRIM}}},
    {"SOUNDEX", 1, 1, {{"C", 'C', OpSOUNDEX}}},
    {"SPACE", 1, 1, {{"N", 'C', OpSPACE}}},
    {"STR", 1, 3, {{"N", 'C', OpSTR}, {"NN", 'C', OpSTR}, {"NNN", 'C', OpSTR}}},
    {"STUFF", 4, 4, {{"CNNC", 'C', OpSTUFF}}},
    {"SUBSTR", 3, 3, {{"CNN", 'C', OpSUBSTR}}},
    {"TRIM", 1, 1, {{"C", 'C', OpTRIM}}},
    {"UPPER", 1, 1, {{"C", 'C', OpUPPER}}},
    {"VAL", 1, 1, {{"C", 'N', OpVAL}}},
    {"YEAR", 1, 1, {{"D", 'N', OpYEAR}}},
};
// Checks only the number of rows; their order must follow FuncId too.
static_assert(sizeof(Functions) / sizeof(Functions[0]) == FnNone);

// Indexed by operation code in DumpCode, so the names must stand in the order of the codes.
const char* const OpNames[OpCount] = {
    "PUSH", "READ_C", "READ_N", "READ_L", "READ_D", "READ_M",
    "ADD_N", "ADD_ND", "ADD_DN", "CONCAT", "SUB_N", "SUB_DN", "SUB_DD", "CONCAT_TRIM",
    "MUL", "DIV", "POW",
    "EQ_N", "BEGINS_C", "EQ_D", "EQ_L", "NE_N", "NE_C", "NE_D", "NE_L", "EXACT_C", "CONTAINS",
    "GT_N", "GT_C", "GT_D", "LT_N", "LT_C", "LT_D", "GE_N", "GE_C", "GE_D", "LE_N", "LE_C", "LE_D",
    "AND", "OR", "NOT", "NEG",
    "ABS", "ASC", "AT", "CDOW", "CHR", "CMONTH", "CTOD", "DATE", "DAY", "DELETED", "DOW",
    "DTOC", "DTOS", "IIF", "INT", "LEFT", "LEN", "LOWER", "LTRIM", "MAX_N", "MAX_D", "MIN_N",
    "MIN_D", "MOD", "MONTH", "RECNO", "REPLICATE", "RIGHT", "ROUND", "RTRIM", "SOUNDEX",
    "SPACE", "STR", "STUFF", "SUBSTR", "TRIM", "UPPER", "VAL", "YEAR",
};

// =====================================================================  lexer

char ExprTextBuf[ExprTextBufSize];
// Index of the next character to read. It may run past the end of the text, because GetChar
// advances there too.
int32_t ReadPos = 0;
// Length of the field read last, or 0 after a constant or function name.
uint8_t LexLength = 0;
// Decimals of the result so far; DecimalsNotSet until the first constant, function or numeric
// field.
uint8_t LexDecimals = DecimalsNotSet;
// Sum of the bytes that the text fields, string constants and functions read so far need for their
// values.
uint32_t LexPoolSize = 0;

struct Token {
    Tok Kind = TEnd;
    char Ch = 0;
    double Number = 0;
    std::string Text;
    char FieldType = 0;
    int FieldNo = 0;
    // The work area for an aliased field, SelectedAreaMarker for one without alias.
    int Area = 0;
    bool Aliased = false;
    FuncId Func = FnNone;
};

void ResetLexer()
{
    ReadPos = 0;
    LexLength = 0;
    LexDecimals = DecimalsNotSet;
    LexPoolSize = 0;
}

unsigned char GetChar(bool UpperCase)
{
    unsigned char c = EndMarker;
    if (ReadPos >= 0 && ReadPos < static_cast<int32_t>(ExprTextBufSize) && ExprTextBuf[ReadPos] != '\0')
        c = static_cast<unsigned char>(ExprTextBuf[ReadPos]);
    // Advancing at the end as well keeps each UngetChar an exact undo of one GetChar. Otherwise
    // stepping back at the end would read the last character again.
    ++ReadPos;
    if (UpperCase && c >= 'a' && c <= 'z')
        c = static_cast<unsigned char>(c - 'a' + 'A');
    return c;
}

void UngetChar()
{
    if (ReadPos > 0)
        --ReadPos;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void SetAttributesForConstant()
{
    // Length 0 means that the result's width cannot be taken from a field. NextToken calls this
    // for function names as well as constants.
    LexLength = 0;
    LexDecimals = static_cast<uint8_t>(GlobalDecimals);
}

Tok LookupKeyword(const std::string& Name, FuncId& Func)
{
    for (const KeywordRec& k : KeywordTable) {
        // The last row has the token TUnresolved and so matches any name, which ends the search
        // for unknown words.
        if (Name == k.Name || k.Token == TUnresolved) {
            LexPoolSize += k.PoolBytes;
            Func = k.Func;
            return k.Token;
        }
    }
    return TUnresolved;
}

Tok LookupField(const std::string& Name, bool Aliased, Token& t)
{
    if (!Source)
        return TUnresolved;
    int area;
    std::string fieldName = Name;
    if (Aliased) {
        // The lexer has written "->" as a dot, so the text before the first dot is the alias and
        // the rest is the field name.
        std::size_t dot = Name.find('.');
        std::string alias = Name.substr(0, std::min(dot, TypedAliasLength));
        fieldName = Name.substr(dot + 1);
        area = Source->AreaByAlias(alias);
        // Area numbers from SelectedAreaMarker upwards are refused, since that value stands for
        // "no alias" in a token.
        if (area < 1 || area >= SelectedAreaMarker)
            return TUnresolved;
    } else {
        area = Source->Selected();
    }
    if (!Source->IsOpen(area))
        return TUnresolved;
    int count = Source->FieldCount(area);
    for (int k = 1; k <= count; ++k) {
        FieldInfo info;
        if (!Source->Field(area, k, info) || info.Name != fieldName)
            continue;
        // Type F is treated as N from here on, so the parser and the read operations know one
        // numeric type.
        char type = info.Type == 'F' ? 'N' : info.Type;
        if (type != 'C' && type != 'N' && type != 'L' && type != 'D' && type != 'M')
            return TUnresolved;
        LexLength = static_cast<uint8_t>(std::clamp(info.Length, 0, 255));
        // One byte more than the field length, for the zero byte after the text.
        if (type == 'C')
            LexPoolSize += static_cast<uint32_t>(std::max(info.Length, 0)) + 1;
        // Only the first item to set decimals keeps its own: a field with 3 decimals alone gives
        // 3, but any numeric field after another number or constant switches to the global
        // setting.
        if (type == 'N')
            LexDecimals = LexDecimals == DecimalsNotSet ? static_cast<uint8_t>(std::clamp(info.Decimals, 0, 255))
                                                        : static_cast<uint8_t>(GlobalDecimals);
        t.FieldType = type;
        t.FieldNo = k;
        t.Area = Aliased ? area : SelectedAreaMarker;
        t.Aliased = Aliased;
        return TField;
    }
    return TUnresolved;
}

Token NextToken()
{
    Token t;
    unsigned char c = GetChar(true);
    while (c == ' ' || c == '\t')
        c = GetChar(true);
    // The default token has kind TEnd.
    if (c == EndMarker || c == '\0')
        return t;

    // A number begins with a digit and has at most one point. A leading sign is left to the parser
    // as a prefix operator.
    if (IsDigit(c)) {
        std::string number(1, static_cast<char>(c));
        bool dot = false;
        for (;;) {
            c = GetChar(true);
            if (IsDigit(c) || c == 'E' || (c == '.' && !dot)) {
                dot = dot || c == '.';
                // Characters beyond LexScanLimit are still consumed, so the rest of a long number
                // does not turn into a second token.
                if (number.size() < LexScanLimit)
                    number += static_cast<char>(c);
            } else {
                UngetChar();
                break;
            }
        }
        t.Kind = TNumber;
        t.Number = Numbers::LeadingFloat(number);
        SetAttributesForConstant();
        return t;
    }

    if (c == '\'' || c == '"') {
        unsigned char quote = c;
        std::string text;
        for (;;) {
            // Read without upper-casing, since the characters between the quotes are data. Either
            // quote may stand inside a text delimited by the other.
            unsigned char d = GetChar(false);
            if (d == EndMarker)
                return t;  // unterminated: the parser reports a syntax error
            if (d == quote)
                break;
            text += static_cast<char>(d);
            ++LexPoolSize;
        }
        ++LexPoolSize;  // the terminator
        t.Kind = TString;
        t.Text = std::move(text);
        SetAttributesForConstant();
        return t;
    }

    // Two-character operators need one character of lookahead. If it does not fit it is put back,
    // and the first character goes on below as a TChar.
    switch (c) {
    case '=':
        if (GetChar(false) == '=') { t.Kind = TExactEq; return t; }
        UngetChar();
        break;
    case '*':
        if (GetChar(false) == '*') { t.Kind = TPower; return t; }
        UngetChar();
        break;
    case '#': t.Kind = TNe; return t;
    case '$': t.Kind = TContains; return t;
    case '>':
        if (GetChar(false) == '=') { t.Kind = TGe; return t; }
        UngetChar();
        break;
    case '<': {
        unsigned char d = GetChar(false);
        if (d == '=') { t.Kind = TLe; return t; }
        if (d == '>') { t.Kind = TNe; return t; }
        UngetChar();
        break;
    }
    default: break;
    }

    if (!(IsLetter(c) || c == '.' || c == '_')) {
        t.Kind = TChar;
        t.Ch = static_cast<char>(c);
        return t;
    }

    std::string name(1, static_cast<char>(c));
    bool aliased = false;
    for (;;) {
        c = GetChar(true);
        // Dots belong to the name, so that words such as .AND. and .T. arrive in one piece.
        if (IsDigit(c) || IsLetter(c) || c == '_' || (c == '.' && !aliased)) {
            if (name.size() < LexScanLimit)
                name += static_cast<char>(c);
            continue;
        }
        // "->" joins alias and field. For any other "-" both characters are put back, one here and
        // one below, so "A-B" yields A and then a minus.
        if (c == '-' && !aliased) {
            if (GetChar(true) == '>') {
                if (name.size() < LexScanLimit)
                    name += '.';
                aliased = true;
                continue;
            }
            UngetChar();
        }
        UngetChar();
        break;
    }

    t.Kind = LookupField(name, aliased, t);
    // Fields take precedence over keywords, except before "(": a field named DATE is read as a
    // field, but DATE() still calls the function.
    if (t.Kind == TField) {
        unsigned char d = GetChar(false);
        while (d == ' ' || d == '\t')
            d = GetChar(false);
        // Puts back only the character that ended the blanks; the blanks themselves mean nothing
        // to the next token.
        UngetChar();
        if (d != '(')
            return t;
        t = Token();  // a field name used as a function name
    }
    SetAttributesForConstant();
    FuncId func = FnNone;
    t.Kind = LookupKeyword(name, func);
    t.Func = func;
    return t;
}

// =====================================================================  parser

void ReportError(const std::string& Message)
{
    std::string_view text(ExprTextBuf, strnlen(ExprTextBuf, ExprTextBufSize));
    // Position of the character read last. The window shows up to 50 characters before it and the
    // character itself: with ReadPos 81 it starts at 30 and ends at 80, with dots where text is
    // left out.
    int32_t q = ReadPos - 1;
    const int32_t before = 50, width = 51;
    std::size_t start = q < before ? 0 : static_cast<std::size_t>(q - before);
    std::string window = start < text.size() ? std::string(text.substr(start, width)) : std::string();
    std::string context = "Error in expression : " + Message + "\r\n" + (start > 0 ? "[..." : "[") + window +
                          (text.size() > start + width ? "...]" : "]") + "\r\n" + " [AssignExpr]";
    Base::SetError(ErrSyntax, context);
}

enum BinOp { BNone, BOr, BAnd, BEq, BNe, BExact, BContains, BLt, BGt, BLe, BGe, BAdd, BSub, BMul, BDiv, BPow };

// Higher binds tighter. BNone gets 0, below every operator, which makes AfterOperand reduce all
// pending ones when the lookahead is not an operator.
int Precedence(BinOp b)
{
    switch (b) {
    case BOr: return 1;
    case BAnd: return 2;
    case BEq: case BNe: return 3;
    case BExact: case BContains: return 4;
    // Ordering comparisons bind tighter than "=", so A = B < C compares A with the result of B <
    // C.
    case BLt: case BGt: case BLe: case BGe: return 5;
    case BAdd: case BSub: return 6;
    case BMul: case BDiv: return 7;
    case BPow: return 8;
    default: return 0;
    }
}

BinOp BinOpOf(const Token& t)
{
    // Words and two-character operators have token kinds of their own; the others are told apart
    // by their character.
    switch (t.Kind) {
    case TOr: return BOr;
    case TAnd: return BAnd;
    case TNe: return BNe;
    case TExactEq: return BExact;
    case TContains: return BContains;
    case TLe: return BLe;
    case TGe: return BGe;
    case TPower: return BPow;
    case TChar:
        switch (t.Ch) {
        case '=': return BEq;
        case '<': return BLt;
        case '>': return BGt;
        case '+': return BAdd;
        case '-': return BSub;
        case '*': return BMul;
        case '/': return BDiv;
        case '^': return BPow;
        default: return BNone;
        }
    default: return BNone;
    }
}

// One typed form of a binary operator. A combination without a row is a type mismatch, such as
// number minus date or any operation on a memo.
struct BinRule {
    BinOp Op;
    char Left, Right, Result;
    int32_t Code;
};

// Tried in order; the first pair that matches chooses the operation.
const BinRule BinRules[] = {
    {BAdd, 'N', 'N', 'N', OpAddN}, {BAdd, 'N', 'D', 'D', OpAddND}, {BAdd, 'D', 'N', 'D', OpAddDN},
    {BAdd, 'C', 'C', 'C', OpConcat},
    {BSub, 'N', 'N', 'N', OpSubN}, {BSub, 'D', 'N', 'D', OpSubDN}, {BSub, 'D', 'D', 'N', OpSubDD},
    {BSub, 'C', 'C', 'C', OpConcatTrim},
    {BMul, 'N', 'N', 'N', OpMul}, {BDiv, 'N', 'N', 'N', OpDiv}, {BPow, 'N', 'N', 'N', OpPow},
    {BEq, 'N', 'N', 'L', OpEqN}, {BEq, 'C', 'C', 'L', OpEqC}, {BEq, 'D', 'D', 'L', OpEqD}, {BEq, 'L', 'L', 'L', OpEqL},
    {BNe, 'N', 'N', 'L', OpNeN}, {BNe, 'C', 'C', 'L', OpNeC}, {BNe, 'D', 'D', 'L', OpNeD}, {BNe, 'L', 'L', 'L', OpNeL},
    {BExact, 'C', 'C', 'L', OpExactEq}, {BContains, 'C', 'C', 'L', OpContains},
    {BGt, 'N', 'N', 'L', OpGtN}, {BGt, 'C', 'C', 'L', OpGtC}, {BGt, 'D', 'D', 'L', OpGtD},
    {BLt, 'N', 'N', 'L', OpLtN}, {BLt, 'C', 'C', 'L', OpLtC}, {BLt, 'D', 'D', 'L', OpLtD},
    {BGe, 'N', 'N', 'L', OpGeN}, {BGe, 'C', 'C', 'L', OpGeC}, {BGe, 'D', 'D', 'L', OpGeD},
    {BLe, 'N', 'N', 'L', OpLeN}, {BLe, 'C', 'C', 'L', OpLeC}, {BLe, 'D', 'D', 'L', OpLeD},
    {BAnd, 'L', 'L', 'L', OpAnd}, {BOr, 'L', 'L', 'L', OpOr},
};

const char* BinOpName(BinOp b)
{
    switch (b) {
    case BAdd: return "+";
    case BSub: return "-";
    case BMul: return "*";
    case BDiv: return "/";
    case BPow: return "** or ^";
    case BEq: return "=";
    case BNe: return "<>";
    case BExact: return "==";
    case BContains: return "$";
    case BGt: return ">";
    case BLt: return "<";
    case BGe: return ">=";
    case BLe: return "<=";
    case BAnd: return ".AND.";
    case BOr: return ".OR.";
    default: return "";
    }
}

enum Prefix { PNot, PPlus, PMinus };

// One symbol of the unfinished parse.
enum EntryKind { EStart, EOperand, EBinOp, EPrefix, ELParen, EFunc, EFuncParen, EArgList, EComma, ERParen };

// Operator and bracket entries leave the type 0; only an operand's type takes part in the checks.
struct Entry {
    Entry(EntryKind k, char type = 0) : Kind(k), Type(type) {}
    EntryKind Kind;
    char Type;                  // EOperand: the value's type
    int Op = 0;                 // EBinOp: BinOp; EPrefix: Prefix
    FuncId Func = FnNone;       // EFunc
    std::string ArgTypes;       // EArgList: the types of the arguments so far
};

// Shift-reduce parser over a stack of symbols that holds types, not values; the code goes straight
// to CodeList. For 2+3*4 the three constants are emitted first, then the multiplication, then the
// addition, because "*" outranks the "+" still waiting on the stack.
class Parser {
public:
    explicit Parser(ParseBufferStruct& target) : target_(target) {}

    // 0 on success (the target holds the code and result type), 1 after a reported error.
    int Parse()
    {
        stack_.clear();
        // EStart stays at the bottom, so looking one entry below an operand is always possible.
        stack_.push_back(Entry(EStart));
        tok_ = NextToken();
        for (;;) {
            switch (Operand()) {
            case Step::Fail: return 1;
            case Step::Again: continue;
            case Step::Done: break;
            }
            switch (AfterOperand()) {
            case Step::Fail: return 1;
            case Step::Again: continue;
            case Step::Done: return 0;
            }
        }
    }

private:
    // Done from Operand means an operand is complete; Done from AfterOperand means the whole
    // expression is.
    enum class Step { Fail, Again, Done };

    Step Syntax()
    {
        ReportError("Syntax error");
        return Step::Fail;
    }

    bool Push(Entry e)
    {
        // Limits nesting: brackets, prefixes and pending operators each hold an entry until they
        // are reduced.
        if (stack_.size() >= static_cast<std::size_t>(ParserStackSize)) {
            ReportError("Parser_stack_overflow");
            return false;
        }
        stack_.push_back(std::move(e));
        return true;
    }

    // Appends an operation after its operands, whose code is already in CodeList; args is how many
    // values it takes.
    void Emit(int32_t op, uint32_t args)
    {
        StackNode n;
        n.OpCode = op;
        n.ArgCount = args;
        target_.CodeList.push_back(std::move(n));
    }

    void EmitConstant(char type, double number, int32_t logical, std::string text = {})
    {
        StackNode n;
        n.OpCode = OpPush;
        n.ValueType = type;
        n.Number = number;
        // Logical also carries whole numbers, namely the field number and work area that a read
        // operation takes as arguments.
        n.Logical = logical;
        n.Text = std::move(text);
        target_.CodeList.push_back(std::move(n));
    }

    bool IsChar(char c) const { return tok_.Kind == TChar && tok_.Ch == c; }

    // In operand position: shifts prefix operators, "(" and function heads until an operand is
    // complete (Done), or fails.  Again means: call once more.
    Step Operand()
    {
        switch (tok_.Kind) {
        case TNumber:
            EmitConstant('N', tok_.Number, 0);
            return Push({EOperand, 'N'}) ? Step::Done : Step::Fail;
        case TString:
            EmitConstant('C', 0, 0, tok_.Text);
            return Push({EOperand, 'C'}) ? Step::Done : Step::Fail;
        case TTrue:
        case TFalse:
            EmitConstant('L', 0, tok_.Kind == TTrue ? 1 : 0);
            return Push({EOperand, 'L'}) ? Step::Done : Step::Fail;
        case TField: {
            static const std::string types = "CNLDM";
            // The letters must stand in the order of the read codes that follow OpReadC: N is at
            // index 1 and gives the code after it.
            int32_t read = OpReadC + static_cast<int32_t>(types.find(tok_.FieldType));
            // The field number is pushed first and the area, if there is an alias, second; the
            // argument count 1 or 2 tells the read operation which form it has.
            EmitConstant('L', 0, tok_.FieldNo);
            if (tok_.Aliased)
                EmitConstant('L', 0, tok_.Area);
            Emit(read, tok_.Aliased ? 2 : 1);
            return Push({EOperand, tok_.FieldType}) ? Step::Done : Step::Fail;
        }
        case TFunc: {
            Entry f{EFunc};
            f.Func = tok_.Func;
            if (!Push(std::move(f)))
                return Step::Fail;
            tok_ = NextToken();
            // A function name without "(" is an error, even for functions that take no arguments.
            if (!IsChar('('))
                return Syntax();
            if (!Push({EFuncParen}))
                return Step::Fail;
            tok_ = NextToken();
            if (IsChar(')')) {
                // The function's entry lies right below the bracket just pushed. Empty brackets
                // are accepted only where no argument is required.
                if (Functions[stack_[stack_.size() - 2].Func].MinArgs != 0)
                    return Syntax();
                return FinishCall();
            }
            // Refuses DATE(x) before the argument is even parsed.
            if (Functions[stack_[stack_.size() - 2].Func].MaxArgs == 0)
                return Syntax();
            return Step::Again;
        }
        case TNot:
        case TChar:
            // Prefix operators only wait on the stack here; AfterOperand applies them once their
            // operand is complete.
            if (tok_.Kind == TNot || IsChar('+') || IsChar('-')) {
                Entry p{EPrefix};
                p.Op = tok_.Kind == TNot ? PNot : IsChar('+') ? PPlus : PMinus;
                if (!Push(std::move(p)))
                    return Step::Fail;
                tok_ = NextToken();
                return Step::Again;
            }
            if (IsChar('(')) {
                if (!Push({ELParen}))
                    return Step::Fail;
                tok_ = NextToken();
                return Step::Again;
            }
            return Syntax();
        default:
            return Syntax();
        }
    }

    // Reduces the function call whose ")" is the current token.
    Step FinishCall()
    {
        // Pushed and removed at once: its effect is that the closing bracket, too, counts towards
        // the stack limit.
        if (!Push({ERParen}))
            return Step::Fail;
        stack_.pop_back();
        std::string args;
        // From the top the stack now holds the argument list, if there were arguments, then the
        // bracket and the function.
        if (stack_.back().Kind == EArgList) {
            args = stack_.back().ArgTypes;
            stack_.pop_back();
        }
        stack_.pop_back();  // "("
        // Refers to the static table, so it stays valid when the function's entry is popped.
        const FunctionRec& f = Functions[stack_.back().Func];
        stack_.pop_back();
        if (static_cast<int>(args.size()) < f.MinArgs || static_cast<int>(args.size()) > f.MaxArgs)
            return Syntax();
        for (const Signature& s : f.Forms) {
            // The argument types must equal a form exactly: two dates give "DD", which selects the
            // date version of MAX, while "DN" fits none.
            if (s.Args && args == s.Args) {
                Emit(s.Op, static_cast<uint32_t>(args.size()));
                // No limit check is needed, as the function's own entry has just made room.
                stack_.push_back({EOperand, s.Result});
                return Step::Done;
            }
        }
        ReportError(std::string("PARSER:Type mismatch in function \"") + f.Name + "\"");
        return Step::Fail;
    }

    // Moves the completed operand on top into the argument list below it.
    void CollectArgument()
    {
        char type = stack_.back().Type;
        stack_.pop_back();
        // A comma below means that a list already exists beneath it; otherwise this is the first
        // argument and starts the list.
        if (stack_.back().Kind == EComma) {
            stack_.pop_back();
            stack_.back().ArgTypes += type;
        } else {
            Entry list{EArgList};
            list.ArgTypes = std::string(1, type);
            stack_.push_back(std::move(list));
        }
    }

    bool ReduceBinary()
    {
        // From the top: right operand, operator, left operand. They must be read before the erase
        // that replaces the three by the result.
        char right = stack_.back().Type;
        auto op = static_cast<BinOp>(stack_[stack_.size() - 2].Op);
        char left = stack_[stack_.size() - 3].Type;
        stack_.erase(stack_.end() - 3, stack_.end());
        for (const BinRule& r : BinRules) {
            if (r.Op == op && r.Left == left && r.Right == right) {
                Emit(r.Code, 2);
                stack_.push_back({EOperand, r.Result});
                return true;
            }
        }
        ReportError(std::string("PARSER:Type mismatch in expression \"") + BinOpName(op) + "\"");
        return false;
    }

    bool ReducePrefix()
    {
        char type = stack_.back().Type;
        auto p = static_cast<Prefix>(stack_[stack_.size() - 2].Op);
        stack_.erase(stack_.end() - 2, stack_.end());
        // Unary plus on a number emits nothing, and any other pairing of prefix and type is
        // refused.
        if (p == PNot && type == 'L') {
            Emit(OpNot, 1);
        } else if (p == PMinus && type == 'N') {
            Emit(OpNeg, 1);
        } else if (p != PPlus || type != 'N') {
            const char* name = p == PNot ? ".NOT." : p == PPlus ? "Unary +" : "Unary -";
            ReportError(std::string("PARSER:Type mismatch in expression \"") + name + "\"");
            return false;
        }
        stack_.push_back({EOperand, type});
        return true;
    }

    // With a completed operand on top: applies prefix operators, reads the lookahead, reduces
    // what it allows and shifts it.  Again: an operand is expected next.
    Step AfterOperand()
    {
        for (;;) {
            // Prefixes are applied before the next operator is looked at, so they bind tighter
            // than any binary one: -2^2 is (-2)^2 = 4, and .NOT. A = B negates A alone.
            while (stack_[stack_.size() - 2].Kind == EPrefix)
                if (!ReducePrefix())
                    return Step::Fail;
            tok_ = NextToken();
            BinOp b = BinOpOf(tok_);
            int prec = Precedence(b);
            // Equal precedence reduces too, which groups from the left: 10-4-3 is 3, and 2^3^2 is
            // (2^3)^2 = 64.
            while (stack_[stack_.size() - 2].Kind == EBinOp &&
                   Precedence(static_cast<BinOp>(stack_[stack_.size() - 2].Op)) >= prec)
                if (!ReduceBinary())
                    return Step::Fail;
            if (b != BNone) {
                Entry e{EBinOp};
                e.Op = b;
                if (!Push(std::move(e)))
                    return Step::Fail;
                tok_ = NextToken();
                return Step::Again;
            }
            // Pending operators are reduced by now, so this is the bracket, comma or start that
            // the operand belongs to.
            EntryKind below = stack_[stack_.size() - 2].Kind;
            if (IsChar(')')) {
                if (below == ELParen) {
                    if (!Push({ERParen}))
                        return Step::Fail;
                    // The operand lies between "(" and ")"; the brackets vanish and its type is
                    // kept.
                    char type = stack_[stack_.size() - 2].Type;
                    stack_.erase(stack_.end() - 3, stack_.end());
                    stack_.push_back({EOperand, type});
                    // Back to the top of the loop, so that a prefix before the bracket, as in
                    // -(A+B), is applied to the result.
                    continue;
                }
                if (below == EFuncParen || below == EComma) {
                    CollectArgument();
                    if (FinishCall() == Step::Fail)
                        return Step::Fail;
                    continue;
                }
                return Syntax();
            }
            if (IsChar(',')) {
                if (below != EFuncParen && below != EComma)
                    return Syntax();
                CollectArgument();
                std::size_t have = stack_.back().ArgTypes.size();
                // After CollectArgument the list is on top, with the bracket and then the function
                // below it.
                const FunctionRec& f = Functions[stack_[stack_.size() - 3].Func];
                // A comma announces one more argument, so it is refused once the list holds the
                // maximum.
                if (static_cast<int>(have) >= f.MaxArgs)
                    return Syntax();
                if (!Push({EComma}))
                    return Step::Fail;
                tok_ = NextToken();
                return Step::Again;
            }
            // The end is accepted only directly above EStart; with a bracket still open it is a
            // syntax error.
            if (tok_.Kind == TEnd && below == EStart) {
                target_.ResultType = stack_.back().Type;
                Emit(OpEnd, 0);
                return Step::Done;
            }
            return Syntax();
        }
    }

    ParseBufferStruct& target_;
    std::vector<Entry> stack_;
    Token tok_;
};

// The function behind MakeParserEnginePtr. It takes no argument, so the index unit must set
// MakeParserHandle first; without one the result is nil.
void* EvaluateHandle()
{
    if (!MakeParserHandle)
        return nullptr;
    return const_cast<void*>(RunExpression(MakeParserHandle));
}

int ValidateExpr(std::string& Text, bool KeyMode)
{
    // The caller's string is trimmed in place, and the length limit applies to the trimmed text.
    Text = Tzcommon::Trim(Text);
    if (Text.empty())
        return ErrEmptyExpr;
    if (KeyMode && Text.size() > MaxKeyExprText)
        return ErrKeyTooLong;
    // A memo result would otherwise get a pool of full size for an expression that is disposed of
    // at once. The old size must be restored before returning.
    uint16_t savedPool = MemoPoolSize;
    MemoPoolSize = 0;
    ExprHandle h;
    {
        Tzcommon::TAutoHaltOff guard;
        h = AssignExpr(Text);
    }
    int result;
    if (h) {
        // Read before DisposeExpr, which frees the expression and sets h to nil.
        char type = h->ResultType;
        DisposeExpr(h);
        // A key may be text, number or date; in the other mode only a logical result passes.
        if (KeyMode)
            result = (type == 'M' || type == 'L') ? ErrKeyType : 0;
        else
            result = type != 'L' ? ErrNotLogical : 0;
    } else {
        result = Base::DBFError;
    }
    // The error is passed on as the return value, so a failed check leaves no error set. This also
    // drops one that was pending before the call.
    Base::DBFError = 0;
    MemoPoolSize = savedPool;
    return result;
}

// Lets other units compile, evaluate and dispose through the registered record without calling
// this unit directly.
class ParserRoutinesImpl : public ParserRoutinesRecord {
public:
    ExprHandle Compile(std::string_view text) override { return AssignExpr(text); }
    void Dispose(ExprHandle& handle) override { DisposeExpr(handle); }
    const void* Evaluate(ExprHandle handle) override { return Tzparser::Evaluate(handle); }
};

ParserRoutinesImpl Routines;

}  // namespace

// =====================================================================  public

void SetFieldSource(FieldSource* S) { Source = S; }
FieldSource* GetFieldSource() { return Source; }

void SetDecimalsTo(int Count)
{
    // A count out of range is ignored and the old setting stays. Expressions already compiled keep
    // their ResultDec.
    if (Count >= 0 && Count <= MaxDecimals)
        GlobalDecimals = Count;
}
int GetDecimals() { return GlobalDecimals; }
void SetMemoPoolSize(uint16_t Size) { MemoPoolSize = Size; }
uint16_t GetMemoPoolSize() { return MemoPoolSize; }

ExprHandle AssignExpr(std::string_view Text)
{
    // Clears only a code left by this unit's own range; errors of other units stay for their
    // callers.
    if (Base::DBFError >= ErrFirstOwnCode && Base::DBFError <= ErrLastOwnCode)
        Base::DBFError = 0;
    auto owned = std::make_unique<ParseBufferStruct>();
    ParseBufferStruct* e = owned.get();

    // Zeroing the buffer first ends the copied text and removes the remains of a longer one before
    // it.
    std::memset(ExprTextBuf, 0, sizeof ExprTextBuf);
    std::memcpy(ExprTextBuf, Text.data(), std::min(Text.size(), MaxExprText));
    ResetLexer();
    if (Text.size() > MaxExprText) {
        // Places the reading position behind the copied part, so that the error text shows the
        // tail of what fitted.
        ReadPos = static_cast<int32_t>(MaxExprText) + 1;
        ReportError("Expression longer than 255 characters");
        return nullptr;
    }
    Parser parser(*e);
    // On failure the unfinished expression is freed with owned, and no handle to it exists.
    if (parser.Parse() != 0)
        return nullptr;
    e->ExprText.assign(Text);
    // A memo gets the configured size, because its length is not known from the field; other
    // results get the lexer's sum, capped at 65535.
    uint32_t pool = e->ResultType == 'M' ? MemoPoolSize : std::min<uint32_t>(LexPoolSize, MaxPoolSize);
    e->PoolSize = static_cast<uint16_t>(pool);
    if (pool > 0)
        e->PoolBase = std::make_unique<char[]>(pool);
    e->ResultDec = 0;
    switch (e->ResultType) {
    case 'C':
        e->ResultPtr = e->PoolBase.get();
        // The length is certain only when the pool holds exactly one field and nothing else: a
        // field of 20 gives pool 21 and length 20. Two such fields give 42, and LEFT(NAME,5) ends
        // with LexLength 0, so both get 0 for unknown.
        e->ResultLen = pool == static_cast<uint32_t>(LexLength) + 1 ? LexLength : 0;
        break;
    case 'D': e->ResultLen = DBFDateLength; break;
    case 'L': e->ResultLen = 1; break;
    case 'M':
        e->ResultPtr = e->PoolBase.get();
        e->ResultLen = static_cast<uint16_t>(pool);
        break;
    case 'N': {
        // Falls back to the global setting when the lexer's value is above MaxDecimals.
        e->ResultDec = static_cast<uint8_t>(LexDecimals <= MaxDecimals ? LexDecimals : GlobalDecimals);
        // A field's width is used if it leaves at least two places besides the decimals; otherwise
        // the width is decimals + 11. Width 8 with 2 decimals stays 8, an unknown width gives 13.
        int length = LexLength < e->ResultDec + 2 ? 0 : LexLength;
        e->ResultLen = static_cast<uint16_t>(length != 0 ? length : e->ResultDec + 11);
        break;
    }
    default: break;
    }
    // The object itself does not move, so e remains a valid handle when the list grows.
    ExprList.push_back(std::move(owned));
    return e;
}

void DisposeExpr(ExprHandle& Handle)
{
    if (!Handle)
        return;
    // Looking the handle up first makes one that is not in the list harmless: it is ignored and
    // left unchanged.
    auto it = std::find_if(ExprList.begin(), ExprList.end(), [&](const auto& p) { return p.get() == Handle; });
    if (it == ExprList.end())
        return;
    // Keeps EvaluateHandle from running the freed expression; it returns nil until another handle
    // is set.
    if (MakeParserHandle == Handle)
        MakeParserHandle = nullptr;
    ExprList.erase(it);
    Handle = nullptr;
}

// Returns 0 when the text may serve as a key, otherwise an error code. Text is taken by value, so
// trimming does not reach the caller.
int ValidKeyExpr(std::string Text) { return ValidateExpr(Text, true); }
int ValidLogicalExpr(std::string Text) { return ValidateExpr(Text, false); }

const void* Evaluate(ExprHandle Handle)
{
    if (!Handle)
        return nullptr;
    return RunExpression(Handle);
}

std::string SEvaluate(ExprHandle Handle)
{
    if (!Handle) {
        Base::SetError(ErrNoExpression, "Possibly AssignExpr has not been called [SEvaluate]");
        return {};
    }
    const void* r = Evaluate(Handle);
    if (!r)
        return {};
    // The result type decides what the address points to: characters for C and M, a double for D
    // and N, a 32-bit integer for L.
    switch (Handle->ResultType) {
    case 'C':
    case 'M': return std::string(static_cast<const char*>(r), strnlen(static_cast<const char*>(r), MaxTextValue));
    case 'D': return InternalToDate(*static_cast<const double*>(r));
    case 'N': {
        double v = *static_cast<const double*>(r);
        // A number that cannot be shown fills its width with asterisks, so the column width is
        // kept.
        if (Base::DBFError == ErrDivideByZero || !std::isfinite(v))
            return std::string(Handle->ResultLen, '*');
        std::string s = Numbers::FormatFixed(v, 0, Handle->ResultDec);
        // Pads on the left and does not cut longer texts: 3.5 with 2 decimals and width 13 becomes
        // nine blanks and "3.50".
        if (s.size() < Handle->ResultLen)
            s.insert(0, Handle->ResultLen - s.size(), ' ');
        return s;
    }
    case 'L': return *static_cast<const int32_t*>(r) ? ".T." : ".F.";
    default: return {};
    }
}

std::string iEvaluate(std::string_view Text)
{
    ExprHandle h = AssignExpr(Text);
    if (!h)
        return {};
    // The text must be copied out before DisposeExpr, which frees the pool it may lie in.
    std::string s = SEvaluate(h);
    DisposeExpr(h);
    return s;
}

// Lists the code in execution order: numeric field 1 times 2 reads "PUSH 1; READ_N/1; PUSH 2;
// MUL/2; END", where the figure after the slash is the argument count.
std::string DumpCode(ExprHandle Handle)
{
    if (!Handle)
        return {};
    std::string out;
    for (const StackNode& n : Handle->CodeList) {
        if (!out.empty())
            out += "; ";
        if (n.OpCode == OpEnd) {
            out += "END";
        } else if (n.OpCode == OpPush) {
            switch (n.ValueType) {
            case 'C': out += "PUSH '" + n.Text + "'"; break;
            case 'L': out += "PUSH " + std::to_string(n.Logical); break;
            default: {
                char buf[64];
                auto r = std::to_chars(buf, buf + sizeof buf, n.Number);
                out += std::string("PUSH ") + (n.ValueType == 'D' ? "D" : "") + std::string(buf, r.ptr);
            }
            }
        } else if (n.OpCode > 0 && n.OpCode < OpCount) {
            out += std::string(OpNames[n.OpCode]) + "/" + std::to_string(n.ArgCount);
        }
    }
    return out;
}

std::size_t LiveExpressions() { return ExprList.size(); }

void Initialization()
{
    // Frees whatever an earlier run left behind; handles kept from before this call must not be
    // used again.
    ExprList.clear();
    GlobalDecimals = DefaultDecimals;
    MemoPoolSize = DefaultMemoPoolSize;
    iEvaluateCall = false;
    MakeParserHandle = nullptr;
    // From here on the index unit can evaluate keys through the pointer.
    MakeParserEnginePtr = &EvaluateHandle;
    Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Parser, &Routines);
}

void Finalization()
{
    ExprList.clear();
    // A source installed by a test or tool must not outlive this run of the engine.
    Source = nullptr;
    // Cleared with the list, since the expression it may point to has just been freed.
    MakeParserHandle = nullptr;
    MakeParserEnginePtr = nullptr;
    // Withdraws the registration, so the routines are no longer offered after the unit has shut
    // down.
    Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Parser, nullptr);
}

}  // namespace Tzparser
