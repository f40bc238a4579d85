#include "framework/runtime/text/CodePages.h"

#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CodePages {

namespace {

constexpr int kHighFirst = 0x80;  // both pages are ASCII below this byte
constexpr int kHighCount = 128;

// Unicode code points of bytes 0x80 to 0xFF of code page 437.
constexpr std::array<char16_t, kHighCount> kOem437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Unicode code points of bytes 0x80 to 0xFF of code page 1252; the five bytes that name no
// character (81, 8D, 8F, 90, 9D) stand for the C1 control of the same value.
constexpr std::array<char16_t, kHighCount> kAnsi1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

struct ConversionTables {
    std::array<uint8_t, 256> ansiToOem{};
    std::array<uint8_t, 256> oemToAnsi{};
};

// Pairs each 1252 character with the same character in 437; the bytes left over on each side
// (as many on one as on the other) are then paired in ascending order.
constexpr ConversionTables BuildConversion()
{
    ConversionTables t{};
    std::array<bool, kHighCount> ansiPaired{}, oemPaired{};
    for (int i = 0; i < kHighFirst; ++i) {
        t.ansiToOem[i] = static_cast<uint8_t>(i);
        t.oemToAnsi[i] = static_cast<uint8_t>(i);
    }
    for (int a = 0; a < kHighCount; ++a)
        for (int o = 0; o < kHighCount; ++o)
            if (kAnsi1252High[a] == kOem437High[o]) {
                t.ansiToOem[kHighFirst + a] = static_cast<uint8_t>(kHighFirst + o);
                t.oemToAnsi[kHighFirst + o] = static_cast<uint8_t>(kHighFirst + a);
                ansiPaired[a] = oemPaired[o] = true;
            }
    int o = 0;
    for (int a = 0; a < kHighCount; ++a) {
        if (ansiPaired[a])
            continue;
        while (oemPaired[o])
            ++o;
        t.ansiToOem[kHighFirst + a] = static_cast<uint8_t>(kHighFirst + o);
        t.oemToAnsi[kHighFirst + o] = static_cast<uint8_t>(kHighFirst + a);
        oemPaired[o] = true;
    }
    return t;
}

constexpr ConversionTables kConversion = BuildConversion();

constexpr bool KeepsAscii(const std::array<uint8_t, 256>& table)
{
    for (int i = 0; i < kHighFirst; ++i)
        if (table[i] != i)
            return false;
    return true;
}
static_assert(KeepsAscii(kConversion.ansiToOem) && KeepsAscii(kConversion.oemToAnsi));

// Code page 1252 letters beyond ASCII, by byte.
constexpr uint8_t kScaronUpper = 0x8A, kOeUpper = 0x8C, kZcaronUpper = 0x8E, kYdiaeresisUpper = 0x9F;
constexpr uint8_t kScaronLower = 0x9A, kOeLower = 0x9C, kZcaronLower = 0x9E, kYdiaeresisLower = 0xFF;
constexpr uint8_t kFHook = 0x83, kModifierCircumflex = 0x88, kFeminineOrdinal = 0xAA, kMicro = 0xB5,
                  kMasculineOrdinal = 0xBA, kSharpS = 0xDF;
constexpr uint8_t kLatin1UpperFirst = 0xC0, kLatin1UpperLast = 0xDE, kMultiply = 0xD7;
constexpr uint8_t kLatin1LowerFirst = 0xE0, kLatin1LowerLast = 0xFE, kDivide = 0xF7;
constexpr int kCaseDistance = 0x20;  // between the two cases of ASCII and Latin-1 letters

enum : uint8_t { kAlpha = 1, kUpper = 2, kLower = 4 };

struct CaseTables {
    std::array<uint8_t, 256> classes{};
    std::array<uint8_t, 256> upper{};
    std::array<uint8_t, 256> lower{};
};

constexpr CaseTables BuildCase()
{
    CaseTables t{};
    for (int c = 0; c < 256; ++c)
        t.upper[c] = t.lower[c] = static_cast<uint8_t>(c);
    auto pair = [&t](int up, int low) {
        t.classes[up] = kAlpha | kUpper;
        t.classes[low] = kAlpha | kLower;
        t.lower[up] = static_cast<uint8_t>(low);
        t.upper[low] = static_cast<uint8_t>(up);
    };
    for (int c = 'A'; c <= 'Z'; ++c)
        pair(c, c + kCaseDistance);
    for (int c = kLatin1UpperFirst; c <= kLatin1UpperLast; ++c)
        if (c != kMultiply)
            pair(c, c + kCaseDistance);
    static_assert(kLatin1UpperLast + kCaseDistance == kLatin1LowerLast && kMultiply + kCaseDistance == kDivide);
    static_assert(kLatin1UpperFirst + kCaseDistance == kLatin1LowerFirst);
    pair(kScaronUpper, kScaronLower);
    pair(kOeUpper, kOeLower);
    pair(kZcaronUpper, kZcaronLower);
    pair(kYdiaeresisUpper, kYdiaeresisLower);
    // Lower-case letters without an upper case in the page, and a letter of neither case.
    for (uint8_t c : {kFHook, kFeminineOrdinal, kMicro, kMasculineOrdinal, kSharpS})
        t.classes[c] = kAlpha | kLower;
    t.classes[kModifierCircumflex] = kAlpha;
    return t;
}

constexpr CaseTables kCase = BuildCase();

void Map(void* buffer, std::size_t count, const std::array<uint8_t, 256>& table)
{
    auto* p = static_cast<uint8_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i)
        p[i] = table[p[i]];
}

// Map for a table that keeps ASCII as it is (the code page conversions): runs of eight ASCII
// bytes, most of a record, are passed over whole.
void MapAboveAscii(void* buffer, std::size_t count, const std::array<uint8_t, 256>& table)
{
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    auto* p = static_cast<uint8_t*>(buffer);
    // Most texts are ASCII throughout: a first pass only looks.
    if (IsAscii(buffer, count))
        return;
    std::size_t i = 0;
    for (; i + sizeof(uint64_t) <= count; i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if ((word & kHighBits) == 0)
            continue;
        for (std::size_t k = i; k < i + sizeof(uint64_t); ++k)
            p[k] = table[p[k]];
    }
    for (; i < count; ++i)
        p[i] = table[p[i]];
}

std::string MapCopy(std::string_view s, const std::array<uint8_t, 256>& table)
{
    std::string r(s);
    Map(r.data(), r.size(), table);
    return r;
}

}  // namespace

uint8_t AnsiToOemChar(uint8_t c) { return kConversion.ansiToOem[c]; }
uint8_t OemToAnsiChar(uint8_t c) { return kConversion.oemToAnsi[c]; }
void AnsiToOemBuff(void* buffer, std::size_t count) { MapAboveAscii(buffer, count, kConversion.ansiToOem); }
void OemToAnsiBuff(void* buffer, std::size_t count) { MapAboveAscii(buffer, count, kConversion.oemToAnsi); }

bool IsAscii(const void* buffer, std::size_t count)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    // 64 bytes or'ed together per step and tested once at the end, the tail in overlapping
    // words: a table's read-ahead block is tested once per 64 KB and a shared table's record
    // on every read, and a byte-wide loop cost a third of an instruction per byte.
    std::size_t i = 0;
#if defined(__SSE2__)
    if (count >= 16) {
        const auto at = [p](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
        __m128i words = at(count - 16);
        for (; i + 64 <= count; i += 64)
            words = _mm_or_si128(words, _mm_or_si128(_mm_or_si128(at(i), at(i + 16)), _mm_or_si128(at(i + 32), at(i + 48))));
        for (; i + 16 <= count; i += 16)
            words = _mm_or_si128(words, at(i));
        return _mm_movemask_epi8(words) == 0;
    }
#endif
    uint64_t words = 0;
    const auto word = [p](std::size_t k) {
        uint64_t w;
        std::memcpy(&w, p + k, sizeof w);
        return w;
    };
    for (; i + sizeof(uint64_t) <= count; i += sizeof(uint64_t))
        words |= word(i);
    if (count >= sizeof(uint64_t)) {
        words |= word(count - sizeof(uint64_t));  // the tail, with bytes already seen
    } else {
        for (; i < count; ++i)
            words |= p[i];
    }
    return (words & 0x8080808080808080ULL) == 0;
}
std::string AnsiToOem(std::string_view s) { return MapCopy(s, kConversion.ansiToOem); }
std::string OemToAnsi(std::string_view s) { return MapCopy(s, kConversion.oemToAnsi); }

char32_t AnsiToUnicode(uint8_t c) { return c < kHighFirst ? c : kAnsi1252High[c - kHighFirst]; }
char32_t OemToUnicode(uint8_t c) { return c < kHighFirst ? c : kOem437High[c - kHighFirst]; }

int UnicodeToAnsi(char32_t cp)
{
    if (cp < kHighFirst)
        return static_cast<int>(cp);
    for (std::size_t i = 0; i < kAnsi1252High.size(); ++i)
        if (kAnsi1252High[i] == cp)
            return static_cast<int>(kHighFirst + i);
    return -1;
}

bool IsAlpha(uint8_t c) { return kCase.classes[c] & kAlpha; }
bool IsUpper(uint8_t c) { return kCase.classes[c] & kUpper; }
bool IsLower(uint8_t c) { return kCase.classes[c] & kLower; }
uint8_t UpperChar(uint8_t c) { return kCase.upper[c]; }
uint8_t LowerChar(uint8_t c) { return kCase.lower[c]; }

std::string AnsiUpperCase(std::string_view s) { return MapCopy(s, kCase.upper); }
std::string AnsiLowerCase(std::string_view s) { return MapCopy(s, kCase.lower); }
void AnsiUpperBuff(void* buffer, std::size_t count) { Map(buffer, count, kCase.upper); }
void AnsiLowerBuff(void* buffer, std::size_t count) { Map(buffer, count, kCase.lower); }

}  // namespace CodePages
