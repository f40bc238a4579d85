/*
 * Builds and compares the binary index keys and converts dates between text and day numbers, with
 * small text, memory and list helpers beside them. Numbers reach a key through a decimal text:
 * doubl2bcd formats the value and chars2bcd packs its digits, so that bcdcmp can order two keys by
 * sign, exponent and digit bytes. Dates pass through year, month and day: IntsToInternal joins
 * them into a day number and DateOfDayNumber splits one again, with BlankDate standing for what
 * cannot be converted. The LINK functions keep a ring whose list variable points at the current
 * node. The Soundex length, the date style switches and the parser callback are shared mutable
 * state.
 */
#include "engine/index/Tzndxlow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <new>

#include "engine/storage/Tzcommon.h"
#include "framework/runtime/text/Numbers.h"

namespace Tzndxlow {

using Tzcommon::CenturyOn;
using Tzcommon::DateFormat;

uint8_t SoundexLength = DefaultSoundexLength;
// Stays nil until the expression unit's Initialization installs its function, and is nil again
// after its Finalization.
MakeParserEngineFunc MakeParserEnginePtr = nullptr;
ExprHandle MakeParserHandle = nullptr;

// ---------------------------------------------------------------- numeric keys

void chars2bcd(PBCDType Dest, const char* Text, uint8_t Len, uint8_t Decimals)
{
    // Unused digit positions must stay zero, because bcdcmp may read past the shorter key's digit
    // count.
    auto& b = Dest->bytes;
    b.fill(0);
    int pos = 0;
    auto at = [&](int p) { return p < Len ? Text[p] : '\0'; };
    while (pos < Len && at(pos) == ' ')
        ++pos;
    bool negative = false;
    if (pos < Len && at(pos) == '+') {
        ++pos;
    } else if (pos < Len && at(pos) == '-') {
        negative = true;
        ++pos;
    }
    // Leading zeros carry no weight, so the first digit stored is a nonzero one and the exponent
    // alone gives the magnitude.
    while (pos < Len && (at(pos) == ' ' || at(pos) == '0'))
        ++pos;

    int exponent = BCDExponentBias;
    bool pointSeen = false;
    if (pos < Len && at(pos) == '.') {
        pointSeen = true;
        ++pos;
        int zeros = 0;
        while (pos < Len && at(pos) == '0') {
            ++zeros;
            ++pos;
        }
        // Zeros right after the point lower the exponent only when something follows them: "0.05"
        // gets 52 - 1 = 51, while "0.00" keeps 52 like a plain zero.
        if (pos < Len)
            exponent -= zeros;
    }

    int stored = 0;
    int trailingZeros = 0;
    for (; pos < Len; ++pos) {
        char c = at(pos);
        if (c >= '0' && c <= '9') {
            trailingZeros = c == '0' ? trailingZeros + 1 : 0;
            // Digits beyond the twentieth are dropped, not rounded.
            if (stored == BCDMaxDigits)
                break;
            uint8_t nibble = static_cast<uint8_t>(c - '0');
            std::size_t at2 = BCDFirstDigitByte + static_cast<std::size_t>(stored / 2);
            // Two digits share a byte, the first in the high half: "12.50" is stored as 0x12,
            // 0x50.
            b[at2] |= stored % 2 == 0 ? static_cast<uint8_t>(nibble << 4) : nibble;
            ++stored;
            // Each digit before the point raises the exponent by one, so "12.50" ends with 52 + 2
            // = 54.
            if (!pointSeen)
                ++exponent;
        } else if (c == '.' && !pointSeen) {
            pointSeen = true;
        } else {
            break;
        }
    }
    b[BCDExponentByte] = static_cast<uint8_t>(exponent);
    b[BCDFlagsByte] = BCDAlwaysSetBit | (negative ? BCDSignBit : 0);

    // The count normally leaves out trailing zeros and is raised to at least 10: "100" has one
    // significant digit and gets count 10.
    int minimum = BCDMinDigits;
    int takenOff = trailingZeros;
    // When more decimals are asked for than there are trailing zeros, the digits stored are
    // counted as they are: "12.50" with 2 decimals has one trailing zero and gets count 4.
    if (pointSeen && Decimals > trailingZeros) {
        minimum = 0;
        takenOff = 0;
    }
    int count = stored - takenOff;
    if (count != 0 && count < minimum)
        count = minimum;
    count = std::min(count, BCDMaxDigits);
    // A zero count loses its sign bit, so "-0" and "0" give the same key and bcdcmp does not part
    // them by sign.
    if (count == 0)
        b[BCDFlagsByte] &= static_cast<uint8_t>(~BCDSignBit);
    else
        b[BCDFlagsByte] |= static_cast<uint8_t>(count << BCDCountShift);
}

void doubl2bcd(PBCDType Dest, double Value, uint8_t Decimals)
{
    // Formatting to fixed decimals first gives equal rounded values equal digits. The text is cut
    // to BCDTextLimit so that its length fits the 8-bit Len.
    std::string text = Numbers::FormatFixed(Value, 0, Decimals);
    if (text.size() > static_cast<std::size_t>(BCDTextLimit))
        text.resize(BCDTextLimit);
    chars2bcd(Dest, text.c_str(), static_cast<uint8_t>(text.size()), Decimals);
}

namespace {

int BcdSign(const uint8_t* k) { return (k[BCDFlagsByte] & BCDSignBit) ? -1 : 1; }
int BcdCount(const uint8_t* k) { return (k[BCDFlagsByte] >> BCDCountShift) & BCDCountMask; }

}  // namespace

int bcdcmp(const void* A, const void* B, uint16_t)
{
    auto a = static_cast<const uint8_t*>(A);
    auto b = static_cast<const uint8_t*>(B);
    int signA = BcdSign(a), signB = BcdSign(b);
    // With different signs the sign of A decides: -1 when A is the negative one, otherwise 1.
    if (signA != signB)
        return signA;
    int countA = BcdCount(a), countB = BcdCount(b);
    // A key without digits counts as exponent 0, which puts zero below the positive keys whatever
    // its exponent byte holds.
    int expA = countA == 0 ? 0 : a[BCDExponentByte];
    int expB = countB == 0 ? 0 : b[BCDExponentByte];
    if (expA != expB)
        return expA < expB ? -signA : signA;
    // Covers the longer digit count rounded up to whole bytes, so counts 3 and 4 compare (4 + 1) /
    // 2 = 2 bytes. The shorter key takes part with its zero filling, and a difference in count
    // alone does not make keys unequal.
    auto bytes = static_cast<uint16_t>((std::max(countA, countB) + 1) / 2);
    // Among negative keys the larger magnitude sorts first, hence the exchanged operands.
    return signA > 0 ? memCmp(a + BCDFirstDigitByte, b + BCDFirstDigitByte, bytes)
                     : memCmp(b + BCDFirstDigitByte, a + BCDFirstDigitByte, bytes);
}

int memCmp(const void* A, const void* B, uint16_t Len)
{
    auto a = static_cast<const uint8_t*>(A);
    auto b = static_cast<const uint8_t*>(B);
    std::size_t i = 0;
    // Eight bytes at a time while they are equal; the first differing byte is then the lowest
    // one that differs in memory order.  Every key comparison of a search runs here.
    for (; i + sizeof(uint64_t) <= Len; i += sizeof(uint64_t)) {
        uint64_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) {
            const uint64_t d = x ^ y;
            // The lowest address is the low end of the word on a little-endian machine and the
            // high end on a big-endian one. With 16 equal low bits on little-endian, 16 / 8 = 2
            // makes the third byte the first to differ.
            i += static_cast<std::size_t>(std::endian::native == std::endian::little ? std::countr_zero(d)
                                                                                     : std::countl_zero(d)) /
                 8;
            return a[i] - b[i];
        }
    }
    // Handles the last Len % 8 bytes, which for keys shorter than 8 bytes is the whole comparison.
    for (; i < Len; ++i)
        if (a[i] != b[i])
            return a[i] - b[i];
    return 0;
}

int double_compare(const void* A, const void* B, uint16_t)
{
    double a, b;
    // Copying the bytes out lets a key lie at an address not aligned for a double.
    std::memcpy(&a, A, sizeof a);
    std::memcpy(&b, B, sizeof b);
    if (a == b)
        return 0;
    return a > b ? 1 : -1;
}

// ---------------------------------------------------------------- day numbers

namespace {

constexpr int32_t DaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int32_t DaysInMonthTable[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int32_t LeapDayOfYear = 60;  // 29 February

// Value of the leading digits; blanks count as zero digits (a blank date field reads as 0).
int32_t DigitsValue(std::string_view s)
{
    int32_t v = 0;
    for (char c : s) {
        if (c == ' ')
            c = '0';
        if (c < '0' || c > '9')
            break;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Leading blanks skipped, then the leading digits.
int32_t LeadingInteger(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    int32_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// The NaN test is needed because the other two comparisons are false for NaN, which would then
// reach the integer cast. BlankDate fails on the upper limit.
bool InDayRange(double v)
{
    return !(std::isnan(v) || std::trunc(v) < FirstDayNumber || v > LastDayNumber);
}

// REQUIRES: Value passed InDayRange. Sets the year, month and day of a day number, dropping its
// time-of-day fraction.
void DateOfDayNumber(double Value, int32_t& year, int32_t& month, int32_t& day)
{
    int32_t n = static_cast<int32_t>(std::trunc(Value)) - DayNumberOffset;
    // The average year length gives a first guess, and the two loops then correct it until
    // DaysBeforeYear(y) < n <= DaysBeforeYear(y + 1).
    int32_t y = static_cast<int32_t>(n / 365.2425) + 1;
    while (y > 1 && DaysBeforeYear(y) >= n)
        --y;
    while (DaysBeforeYear(y + 1) < n)
        ++y;
    int32_t r = n - DaysBeforeYear(y);
    // DaysBeforeMonth describes a common year, so 29 February is answered directly and later days
    // move back by one. For 1 March 2000, r is 61, becomes 60, and 60 - 59 gives day 1 of month 3.
    if (IsLeapYear(y)) {
        if (r == LeapDayOfYear) {
            year = y;
            month = 2;
            day = 29;
            return;
        }
        if (r > LeapDayOfYear)
            --r;
    }
    int32_t m = 12;
    while (m > 1 && DaysBeforeMonth[m - 1] >= r)
        --m;
    year = y;
    month = m;
    day = r - DaysBeforeMonth[m - 1];
}

std::string Digits(int32_t v, uint16_t width)
{
    std::string s;
    LeadingZeros(static_cast<uint16_t>(v), width, s);
    return s;
}

}  // namespace

int32_t DaysBeforeYear(int32_t Year)
{
    if (Year < 2)
        return 0;
    int32_t y = Year - 1;
    // Adds one leap day per fourth year, less centuries, plus every 400th year. For 2000 that is
    // 365 * 1999 + 499 - 19 + 4 = 730119.
    return 365 * y + y / 4 - y / 100 + y / 400;
}

bool IsLeapYear(int32_t Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int32_t DayOfYear(int32_t Year, int32_t Month, int32_t Day)
{
    if (Year < 0 || Month < 1 || Month > 12 || Day < 1)
        return -1;
    // The leap day enters twice: here as the longer February for the range check, and below as one
    // more day from March on. 1 March 2000 is thus 59 + 1 + 1 = 61.
    int32_t length = DaysInMonthTable[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
    if (Day > length)
        return -1;
    return DaysBeforeMonth[Month - 1] + Day + (Month >= 3 && IsLeapYear(Year) ? 1 : 0);
}

double IntsToInternal(int32_t Year, int32_t Month, int32_t Day)
{
    int32_t doy = DayOfYear(Year, Month, Day);
    if (doy < 0)
        return BlankDate;
    // 1 January of year 1 gives 0 + 1 + 1721425 = FirstDayNumber.
    return static_cast<double>(DaysBeforeYear(Year)) + doy + DayNumberOffset;
}

double DBFtoInternal(const char* Text)
{
    std::size_t n = 0;
    while (n < DBFDateLength && Text[n] != '\0')
        ++n;
    std::string_view t(Text, n);
    int32_t year = DigitsValue(t.substr(0, 4));
    if (year == 0 && n == DBFDateLength && t.find_first_not_of(' ') == std::string_view::npos)
        return BlankDate;
    // A text too short for month or day reads them as 0, which DayOfYear refuses, so the result is
    // BlankDate.
    int32_t month = n > 4 ? DigitsValue(t.substr(4, 2)) : 0;
    int32_t day = n > 6 ? DigitsValue(t.substr(6, 2)) : 0;
    return IntsToInternal(year, month, day);
}

std::string InternalToDate(double Value)
{
    if (!InDayRange(Value)) {
        // The blank text has the same width and separators as a real date in the style, so columns
        // keep their layout.
        std::string yb = CenturyOn ? "    " : "  ";
        switch (DateFormat) {
        case 1: return yb + ".  .  ";
        case 3: return "  -  -" + yb;
        case 4: case 5: case 6: case 7: return "  .  ." + yb;
        default: return "  /  /" + yb;
        }
    }
    int32_t y, m, d;
    DateOfDayNumber(Value, y, m, d);
    std::string ys = CenturyOn ? Digits(y, 4) : Digits(y % 100, 2);
    std::string ms = Digits(m, 2), ds = Digits(d, 2);
    switch (DateFormat) {
    case 0: return ms + "/" + ds + "/" + ys;
    case 1: return ys + "." + ms + "." + ds;
    case 3: return ds + "-" + ms + "-" + ys;
    case 4: case 5: case 6: case 7: return ds + "." + ms + "." + ys;
    default: return ds + "/" + ms + "/" + ys;  // 2 and 8
    }
}

std::string Internal2DBF(double Value)
{
    if (!InDayRange(Value))
        return std::string(DBFDateLength, ' ');
    int32_t y, m, d;
    DateOfDayNumber(Value, y, m, d);
    return Digits(y, 4) + Digits(m, 2) + Digits(d, 2);
}

namespace {

// Month, day and year of a date text in the current style, years completed to four digits.
void PartsOfDateText(std::string_view Text, int32_t& year, int32_t& month, int32_t& day)
{
    Tzcommon::String10 a(Text.substr(0, 10));
    {
        Tzcommon::TSwitchRestorer<bool> century(CenturyOn, true);
        Tzcommon::Convert2American(a);
    }
    std::string_view v = a.view();
    // The parts are read at fixed places of the converted text: month at 0, day at 3, year at 6. A
    // missing month or day becomes 0, which CtoDInternal turns into BlankDate.
    month = LeadingInteger(v.substr(0, 2));
    day = v.size() > 3 ? LeadingInteger(v.substr(3, 2)) : 0;
    year = v.size() > 6 ? LeadingInteger(v.substr(6, 4)) : 0;
}

}  // namespace

double CtoDInternal(std::string_view Text)
{
    int32_t y, m, d;
    PartsOfDateText(Text, y, m, d);
    return IntsToInternal(y, m, d);
}

std::string CtoDDBF(std::string_view Text)
{
    int32_t y, m, d;
    PartsOfDateText(Text, y, m, d);
    std::string s = Digits(y, 4) + Digits(m, 2) + Digits(d, 2);
    if (s == "00000000")
        return std::string(DBFDateLength, ' ');
    return s;
}

void LeadingZeros(uint16_t Value, uint16_t Width, std::string& Result)
{
    Result = std::to_string(Value);
    // Width is a minimum: 7 in width 2 gives "07", while 12345 in width 4 keeps its five digits.
    if (Result.size() < Width)
        Result.insert(0, Width - Result.size(), '0');
}

// ---------------------------------------------------------------- Soundex

namespace {

char SoundexCode(char upper)
{
    static const char codes[] = "01230120022455012623010202";  // A..Z
    // REQUIRES: upper is A to Z, since it indexes the table unchecked; Soundex tests IsAsciiUpper
    // first.
    return codes[upper - 'A'];
}

bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

void Soundex(std::string_view Text, std::string& Result)
{
    // Filling with '0' up front pads short codes. Result is overwritten before Text is copied, so
    // Text must not refer to it.
    Result.assign(SoundexLength, '0');
    std::string t(Text.substr(0, SoundexTextLimit));
    for (char& c : t)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (t.empty())
        return;
    // The first character is kept as it is, even when it is not a letter.
    Result[0] = t[0];
    char previous = IsAsciiUpper(t[0]) ? SoundexCode(t[0]) : '0';
    std::size_t out = 1;
    for (std::size_t i = 1; i < t.size() && out < Result.size(); ++i) {
        char c = t[i];
        if (!IsAsciiUpper(c))
            continue;
        char code = SoundexCode(c);
        // Adjacent letters with one code count once, and a letter coded '0' between them lets the
        // code appear again. "Jackson" gives J, then 2 for c with k and s absorbed, then 5 for n:
        // "J250".
        if (code != previous && code != '0')
            Result[out++] = code;
        previous = code;
    }
}

void Set_Soundex_To(uint8_t Length)
{
    SoundexLength = std::clamp(Length, DefaultSoundexLength, MaxSoundexLength);
}

// ---------------------------------------------------------------- texts and memory

uint16_t strLen(const char* P)
{
    uint16_t n = 0;
    // The count stops at 65535, the largest value the 16-bit result holds.
    while (P[n] != '\0' && n < UINT16_MAX)
        ++n;
    return n;
}

void strCpy(char* Dest, const char* Src)
{
    std::size_t n = std::strlen(Src);
    // memmove allows Dest and Src to overlap, as when a text is shifted within its own buffer; n +
    // 1 includes the zero byte.
    std::memmove(Dest, Src, n + 1);
}

void CopyC2String(std::string& S, const char* P, uint8_t Max)
{
    std::size_t n = 0;
    // Max is tested before the character is read, so a field of exactly Max bytes needs no zero
    // byte.
    while (n < Max && P[n] != '\0')
        ++n;
    S.assign(P, n);
}

void CopyString2C(char* Dest, std::string_view S)
{
    std::memcpy(Dest, S.data(), S.size());
    Dest[S.size()] = '\0';
}

void aswap(void* P, uint16_t N1, uint16_t N2)
{
    if (N1 == 0 || N2 == 0)
        return;
    auto p = static_cast<char*>(P);
    // Three reversals exchange the blocks without a buffer: "ABCde" with 3 and 2 becomes "CBAde",
    // "CBAed" and finally "deABC".
    std::reverse(p, p + N1);
    std::reverse(p + N1, p + N1 + N2);
    std::reverse(p, p + N1 + N2);
}

// ---------------------------------------------------------------- LINK lists

namespace {

// Rounds the header up to the strictest alignment so that the payload may hold any ordinary type:
// a 24-byte LINK with 16-byte alignment takes 32 bytes.
constexpr std::size_t LinkHeaderSize =
    (sizeof(LINK) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

}  // namespace

void* link_payload(PLINK Node) { return reinterpret_cast<char*>(Node) + LinkHeaderSize; }

// Inverse of link_payload; valid only for an address that link_payload or allocate_and_link
// returned.
PLINK payload_link(void* Payload) { return reinterpret_cast<PLINK>(static_cast<char*>(Payload) - LinkHeaderSize); }

void* allocate_and_link(PLINK& List, uint16_t Size)
{
    std::size_t total = LinkHeaderSize + Size;
    if (total > UINT16_MAX)
        return nullptr;
    void* raw = ::operator new(total);
    std::memset(raw, 0, total);
    auto node = static_cast<PLINK>(raw);
    node->size = static_cast<uint16_t>(total);
    add_to_llist(List, node);
    return link_payload(node);
}

void add_to_llist(PLINK& List, PLINK Node)
{
    if (!List) {
        Node->next = Node;
        Node->prev = Node;
    } else {
        // List->next is the oldest node, so the new one goes between the current and the oldest.
        // Its own links and the oldest node's prev must be set before List->next is overwritten.
        Node->next = List->next;
        Node->prev = List;
        List->next->prev = Node;
        List->next = Node;
    }
    List = Node;
}

PLINK remove_from_llist(PLINK& List)
{
    PLINK node = List;
    if (!node)
        return nullptr;
    // A node that is its own neighbour is the last one, and the list becomes empty.
    if (node->next == node) {
        List = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        List = node->prev;
    }
    node->next = node->prev = nullptr;
    return node;
}

PLINK get_next_in_llist(PLINK& List, PLINK Node)
{
    if (!List || Node == List)
        return nullptr;
    return Node ? Node->next : List->next;
}

PLINK get_prev_in_llist(PLINK& List, PLINK Node)
{
    if (!List || Node == List)
        return nullptr;
    // From nil this starts before the current node and returns the current one last: with A, B, C
    // added in that order it gives B, A, C, then nil.
    return Node ? Node->prev : List->prev;
}

// Matches the ::operator new in allocate_and_link; payload destructors are not run.
void free_link(PLINK Node) { ::operator delete(static_cast<void*>(Node)); }

void free_llist(PLINK& List)
{
    while (PLINK node = remove_from_llist(List))
        free_link(node);
}

}  // namespace Tzndxlow
