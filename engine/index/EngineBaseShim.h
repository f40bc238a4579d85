// TEMPORARY stand-ins for engine-base routines (error word, routine interfaces, date
// settings, date texts) that the expression units call by their usual names
// until the engine's base units are in the tree.  Private to engine/index: nothing outside
// Tzndxlow and Tzparser may include it, and it goes away when those units switch to the real
// ones.  Kept deliberately small: English day and month names only, no error policy (an error
// is only recorded).
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/runtime/Strings.h"

namespace EngineBaseShim {

// --- error word ---
inline uint16_t DBFError = 0;
inline std::string ErrorMessage;
inline bool AutoHalt = true;

// Each call overwrites the previous code and context, so only the latest error can be read back.
// Being inline variables, both have one copy for the whole program, shared by the units that
// include this header.
inline void SetError(int code, const std::string& context)
{
    DBFError = static_cast<uint16_t>(code);
    ErrorMessage = context;
}

// --- routine interfaces registered at start-up ---
struct ExpressionOps {
    virtual ~ExpressionOps() = default;
    virtual void* Compile(std::string_view text) = 0;
    virtual void Dispose(void*& handle) = 0;
    virtual const void* Evaluate(void* handle) = 0;
};
// Null until a parser registers itself, so it has to be set before an expression is compiled
// through it.
inline ExpressionOps* ParserRoutines = nullptr;
inline bool TzPARSERPresent = false;

// --- date settings ---
inline uint8_t DateFormat = 0;
inline bool CenturyOn = false;
inline uint16_t Epoch = 1956;

// Skips leading blanks and stops at the first character that is no digit; no digits give 0. The
// bound is tested before each step, so the result never exceeds 999999 and cannot overflow.
inline int LeadingNumber(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000)
        v = v * 10 + (s[i++] - '0');
    return v;
}

// Returns the first year of the century, not the full year. With Epoch 1956, "55" gives 2000 and
// "56" gives 1900.
inline uint16_t ThisCentury(std::string_view yy)
{
    int n = LeadingNumber(yy) & 0xFF;
    int base = (Epoch / 100) * 100;
    return static_cast<uint16_t>(n < Epoch % 100 ? base + 100 : base);
}

inline std::string EmptyDate(uint8_t style)
{
    std::string yb = CenturyOn ? "    " : "  ";
    switch (style) {
    case 1: return yb + ".  .  ";
    case 3: return "  -  -" + yb;
    case 4: case 5: case 6: case 7: case 8: return "  .  ." + yb;
    default: return "  /  /" + yb;
    }
}

inline std::string PadZero2(std::string s)
{
    while (s.size() < 2)
        s.insert(s.begin(), '0');
    return s;
}

// Without CenturyOn the year stays as typed. With it, "24" becomes "2024" under Epoch 1956, and
// "123" is only zero-filled to "0123".
inline std::string ExpandYear(std::string y)
{
    if (!CenturyOn)
        return y;
    if (y.size() == 2)
        y = std::to_string(ThisCentury(y) / 100) + y;
    while (y.size() < 4)
        y.insert(y.begin(), '0');
    return y;
}

// Current style -> mm/dd/yy(yy).
inline std::string Convert2American(std::string d)
{
    char sep = 0;
    if (d.find('/') != std::string::npos) sep = '/';
    else if (d.find('-') != std::string::npos) sep = '-';
    else if (d.find('.') != std::string::npos) sep = '.';
    if (!sep)
        return d;
    // The cut at a NUL can remove the separator found above, which is why p1 is tested for npos
    // again below.
    if (auto z = d.find('\0'); z != std::string::npos)
        d.resize(z);
    std::string part[3];
    size_t p1 = d.find(sep);
    size_t p2 = p1 == std::string::npos ? std::string::npos : d.find(sep, p1 + 1);
    if (p1 == std::string::npos) part[2] = d;
    else if (p2 == std::string::npos) { part[0] = d.substr(0, p1); part[2] = d.substr(p1 + 1); }
    else { part[0] = d.substr(0, p1); part[1] = d.substr(p1 + 1, p2 - p1 - 1); part[2] = d.substr(p2 + 1); }
    for (auto& p : part)
        p = Strings::Trim(p).substr(0, 4);
    // Must come before the padding, which would turn an empty date into "00/00/00".
    if (part[0].empty() && part[1].empty() && part[2].empty())
        return EmptyDate(0);
    for (auto& p : part)
        p = PadZero2(p);
    std::string m, dd, y;
    // With DateFormat 1 and CenturyOn, "56.3.7" splits into year, month and day and comes out as
    // "03/07/1956".
    if (DateFormat == 0) { m = part[0]; dd = part[1]; y = part[2]; }
    else if (DateFormat == 1) { y = part[0]; m = part[1]; dd = part[2]; }
    else { dd = part[0]; m = part[1]; y = part[2]; }
    return (m + "/" + dd + "/" + ExpandYear(y)).substr(0, 10);
}

// --- date-text parts (month-first copy of the current style) ---
inline int NumberOrZero(std::string_view s)
{
    std::string t = Strings::Trim(s);
    if (t.empty()) return 0;
    // Unlike LeadingNumber, one stray character makes the whole text 0: "1a" gives 0, not 1.
    for (char c : t) if (c < '0' || c > '9') return 0;
    return LeadingNumber(t);
}
inline uint8_t Month(const std::string& date) { return static_cast<uint8_t>(LeadingNumber(Convert2American(date).substr(0, 2))); }
// The size test keeps substr from throwing on a text too short to hold a day.
inline uint8_t Day(const std::string& date) { std::string a = Convert2American(date); return static_cast<uint8_t>(a.size() >= 5 ? NumberOrZero(a.substr(3, 2)) : 0); }
inline int Year(const std::string& date) { std::string a = Convert2American(date); return a.size() > 6 ? NumberOrZero(a.substr(6)) : 0; }
// Zeller's congruence, renumbered so that 1 is Sunday and 7 is Saturday.
inline uint8_t DOW(const std::string& date)
{
    std::string a = Convert2American(date);
    int m = LeadingNumber(a.substr(0, 2)), d = a.size() >= 5 ? LeadingNumber(a.substr(3, 2)) : 0;
    std::string ys = a.size() > 6 ? a.substr(6) : "";
    int year = LeadingNumber(ys);
    if (ys.size() <= 2) year += ThisCentury(ys);
    int c = year / 100, y = year % 100;
    // January and February count as months 13 and 14 of the year before, borrowing from the
    // century when needed: 01/01/2000 uses m 13, y 99, c 19, sums to 126 and gives 7, Saturday.
    if (m <= 2) { m += 12; if (y == 0) { y = 99; --c; } else --y; }
    int w = d + ((m + 1) * 26) / 10 + y + y / 4 + c / 4 - 2 * c;
    // The century term can make the sum negative, and % keeps the sign, so 7 is added before the
    // second remainder.
    w = ((w % 7) + 7) % 7;
    return static_cast<uint8_t>(w == 0 ? 7 : w);
}
// Trimming the right end lets one comparison cover both the two-blank and the four-blank year.
inline bool IsBlankAmerican(const std::string& date) { return Strings::TrimRight(Convert2American(date)) == "  /  /"; }
inline std::string CDOW(const std::string& date)
{
    static const char* names[] = {"Sunday   ", "Monday   ", "Tuesday  ", "Wednesday", "Thursday ", "Friday   ", "Saturday "};
    if (IsBlankAmerican(date)) return std::string(10, ' ');
    return names[(DOW(date) + 6) % 7];
}
inline std::string CMonth(const std::string& date)
{
    static const char* names[] = {"January  ", "February ", "March    ", "April    ", "May      ", "June     ",
                                  "July     ", "August   ", "September", "October  ", "November ", "December "};
    if (IsBlankAmerican(date)) return std::string(9, ' ');
    int m = Month(date);
    // A month outside 1 to 12 gives nine blanks, the width of the padded names.
    return m >= 1 && m <= 12 ? names[m - 1] : std::string(9, ' ');
}

}  // namespace EngineBaseShim
