/*
 * Converts between byte strings in code page 1252 and Qt's UTF-16 strings, one byte to one UTF-16
 * unit. Both directions use the same table for 0x80 to 0x9F; outside that range a byte equals its
 * Unicode value.
 */
#include "framework/visual/QtText.h"

namespace QtText {

namespace {

// Unicode of the bytes 0x80 to 0x9F in code page 1252; the unassigned ones map to themselves.
constexpr char16_t kHighControlRange[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
constexpr unsigned char kRangeStart = 0x80;
constexpr unsigned char kRangeEnd = 0x9F;

}  // namespace

QString ToQString(const Strings::AnsiString& s)
{
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (unsigned char c : s)
        out.append(QChar(c >= kRangeStart && c <= kRangeEnd ? kHighControlRange[c - kRangeStart] : char16_t(c)));
    return out;
}

Strings::AnsiString FromQString(const QString& s)
{
    Strings::AnsiString out;
    out.reserve(static_cast<size_t>(s.size()));
    for (QChar qc : s) {
        char16_t u = qc.unicode();
        // Values from 0x80 to 0x9F skip this shortcut and are looked up, as are those above 0xFF:
        // 0x20AC is entry 0 and becomes byte 0x80. A unit not in the table becomes '?', so a
        // surrogate pair gives two.
        if (u < kRangeStart || (u > kRangeEnd && u <= 0xFF)) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        char found = '?';
        for (int i = 0; i < 32; ++i)
            if (kHighControlRange[i] == u) {
                found = static_cast<char>(kRangeStart + i);
                break;
            }
        out.push_back(found);
    }
    return out;
}

}  // namespace QtText
