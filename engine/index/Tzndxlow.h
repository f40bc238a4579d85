// What the expression unit and the index unit share: the 12-byte BCD form of numeric index
// keys and its comparison, day numbers (dates as 64-bit floats) and their conversion to and
// from date texts, the Soundex code, byte and float comparisons, zero-terminated text
// helpers, the doubly linked circular LINK lists, and the key-evaluate callback through which
// the index unit runs a compiled key expression.
//
// The key encodings are part of the index file format and are reproduced bit for bit.
// Engine units only; user-interface thread; not re-entrant.
//
// Decisions: docs/engine.md, section "Expressions and key encodings".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tzndxlow {

// ---- Numeric keys ----

// Bytes of a BCD key: exponent byte, sign/count byte, then up to 20 digits two per byte.
constexpr std::size_t BCDKeySize = 12;
constexpr std::size_t BCDExponentByte = 0;
constexpr std::size_t BCDFlagsByte = 1;
constexpr std::size_t BCDFirstDigitByte = 2;
constexpr uint8_t BCDExponentBias = 0x34;  // exponent of zero; 52 +/- the decimal places moved
constexpr uint8_t BCDSignBit = 0x80;
constexpr uint8_t BCDAlwaysSetBit = 0x01;
constexpr int BCDCountShift = 2;
constexpr uint8_t BCDCountMask = 0x1F;
constexpr int BCDMaxDigits = 20;
constexpr int BCDMinDigits = 10;  // digit count given to whole numbers without stored decimals
constexpr int BCDTextLimit = 50;  // characters of a number text that doubl2bcd uses

struct BCDType {
    std::array<uint8_t, BCDKeySize> bytes{};
};
using PBCDType = BCDType*;

// A key from Len characters of a number text (leading blanks, sign, digits, one point).
void chars2bcd(PBCDType Dest, const char* Text, uint8_t Len, uint8_t Decimals);
// A key from a number written in fixed-point notation with Decimals decimals (rounded).
void doubl2bcd(PBCDType Dest, double Value, uint8_t Decimals);
// Negative, 0 or positive as key A sorts before, with or after key B (Len is not used).
int bcdcmp(const void* A, const void* B, uint16_t Len);
// Compares Len bytes as unsigned values: 0, or the first differing byte of A minus that of B.
int memCmp(const void* A, const void* B, uint16_t Len);
// 0 when the 64-bit floats at A and B are equal, 1 when A is greater, -1 otherwise.
int double_compare(const void* A, const void* B, uint16_t Len);

// ---- Day numbers ----

constexpr double BlankDate = 1.0E+100;       // an empty or invalid date; sorts after every date
constexpr int32_t DayNumberOffset = 1721425;   // day number of "day 0" before 1 January of year 1
constexpr int32_t FirstDayNumber = 1721426;    // 1 January of year 1
constexpr int32_t LastDayNumber = 5373484;     // 31 December 9999
constexpr std::size_t DBFDateLength = 8;       // YYYYMMDD as stored in a table

int32_t DaysBeforeYear(int32_t Year);
// Day of the year from 1, or -1 when year, month or day is out of range.
int32_t DayOfYear(int32_t Year, int32_t Month, int32_t Day);
bool IsLeapYear(int32_t Year);

// The day number of an 8-character text YYYYMMDD (a table's date field); BlankDate when blank
// or invalid.  Reads up to a zero byte, at most 8 characters.
double DBFtoInternal(const char* Text);
double IntsToInternal(int32_t Year, int32_t Month, int32_t Day);
// The date text of a day number in the current date style; the style's blank text when out of range.
std::string InternalToDate(double Value);
// YYYYMMDD, or 8 blanks when out of range.
std::string Internal2DBF(double Value);
// The day number of a date text in the current style; BlankDate when invalid.
double CtoDInternal(std::string_view Text);
// YYYYMMDD of a date text in the current style (no validity check; "00000000" gives 8 blanks).
std::string CtoDDBF(std::string_view Text);
// The decimal digits of Value with "0" in front up to Width characters.
void LeadingZeros(uint16_t Value, uint16_t Width, std::string& Result);

// ---- Soundex ----

constexpr uint8_t DefaultSoundexLength = 4;
constexpr uint8_t MaxSoundexLength = 14;  // fits the working pool an expression reserves for it
constexpr std::size_t SoundexTextLimit = 100;
extern uint8_t SoundexLength;

void Soundex(std::string_view Text, std::string& Result);
// Sets SoundexLength: below 4 gives 4, above 14 gives 14.
void Set_Soundex_To(uint8_t Length);

// ---- Zero-terminated texts and memory ----

inline void* PtrPlus(void* P, std::size_t N) { return static_cast<char*>(P) + N; }
uint16_t strLen(const char* P);
void strCpy(char* Dest, const char* Src);
// S := the characters of P up to the zero byte, at most Max of them.
void CopyC2String(std::string& S, const char* P, uint8_t Max);
// REQUIRES: Dest holds S.size() + 1 bytes.
void CopyString2C(char* Dest, std::string_view S);
// Exchanges the N1 bytes at P with the N2 bytes that follow them, in place.
void aswap(void* P, uint16_t N1, uint16_t N2);

// ---- LINK lists ----

// Header of a node of a circular doubly linked list; the payload follows it.  A list variable
// points to its current node (the one added last unless a removal moved it); nil when empty.
struct LINK {
    LINK* next;
    LINK* prev;
    uint16_t size;  // bytes of the whole node, header included
};
using PLINK = LINK*;
using PPLINK = PLINK*;

// A zero-filled payload of Size bytes in a new node linked after the current one; nil when the
// node would not fit in 16-bit size.
void* allocate_and_link(PLINK& List, uint16_t Size);
void add_to_llist(PLINK& List, PLINK Node);
// Unlinks the current node and returns it (its predecessor becomes current); nil when empty.
PLINK remove_from_llist(PLINK& List);
// From nil on, visits every node from the oldest to the current one, then nil.
PLINK get_next_in_llist(PLINK& List, PLINK Node);
PLINK get_prev_in_llist(PLINK& List, PLINK Node);
void* link_payload(PLINK Node);
PLINK payload_link(void* Payload);
// Frees a node that is no longer linked.
void free_link(PLINK Node);
// Unlinks and frees every node of List.
void free_llist(PLINK& List);

// ---- Key-evaluate callback ----

struct ParseBufferStruct;  // a compiled expression (defined by the expression unit)
using ExprHandle = ParseBufferStruct*;

using MakeParserEngineFunc = void* (*)();
constexpr bool Parser_Dynamic = true;
// Set by the expression unit at start-up; runs MakeParserHandle and returns its result address.
extern MakeParserEngineFunc MakeParserEnginePtr;
// The expression the callback runs; set by the index unit before each call.
extern ExprHandle MakeParserHandle;

}  // namespace Tzndxlow
