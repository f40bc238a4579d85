/*
 * Works on byte strings without the C locale: ASCII case folding, trimming, line splitting, and
 * integers to and from text. Case folding leaves bytes above 127 alone, so UTF-8 text stays
 * intact. Integer reading goes through ParseInt64; its callers either report failure by their
 * result or throw EConvertError quoting the text.
 */
#include "framework/runtime/text/Strings.h"

#include <charconv>
#include <limits>

#include "framework/runtime/core/Exceptions.h"

namespace Strings {

namespace {
char UpAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// The cast keeps bytes above 127 from counting as negative, and so as blanks, where char is
// signed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Drops spaces at both ends, then takes one sign and a "$" or "0x" prefix for hexadecimal: "-$10"
// gives -16. out is written only on success.
bool ParseInt64(std::string_view s, int64_t& out)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    std::size_t end = s.size();
    while (end > i && s[end - 1] == ' ')
        --end;
    bool neg = false;
    if (i < end && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < end && s[i] == '$') {
        base = 16;
        ++i;
    } else if (end - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= end)
        return false;
    // An unsigned target makes from_chars refuse a second sign, as in "--5", and has room for
    // 2^63, the magnitude of the lowest int64_t.
    uint64_t mag = 0;
    auto [p, ec] = std::from_chars(s.data() + i, s.data() + end, mag, base);
    if (ec != std::errc() || p != s.data() + end)
        return false;
    if (neg) {
        if (mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1)
            return false;
        out = static_cast<int64_t>(0 - mag);
    } else {
        if (mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return false;
        out = static_cast<int64_t>(mag);
    }
    return true;
}
}  // namespace

std::string UpperCaseAscii(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = UpAscii(c);
    return r;
}

std::string LowerCaseAscii(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = LowAscii(c);
    return r;
}

// Folding to lower case matters for the order: "_" (95) comes before "b" (98), but would follow
// "B" (66). A text that is a prefix of the other sorts first.
int CompareTextAscii(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(LowAscii(a[i]));
        auto y = static_cast<unsigned char>(LowAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// A break at the very end adds no empty line: "a\n" is one line, while "a\n\nb" is three. A last
// line without a break gets an empty ending.
std::vector<TTextLine> SplitLines(std::string_view text)
{
    std::vector<TTextLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back({text.substr(pos), {}});
            break;
        }
        const std::size_t endLength = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
        lines.push_back({text.substr(pos, end - pos), text.substr(end, endLength)});
        pos = end + endLength;
    }
    return lines;
}

std::string TrimLeft(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsTrimmed(s[i]))
        ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s)
{
    std::size_t n = s.size();
    while (n > 0 && IsTrimmed(s[n - 1]))
        --n;
    return std::string(s.substr(0, n));
}

std::string IntToStr(int64_t v)
{
    // The longest value, the lowest int64_t, takes 20 characters, so to_chars cannot run out of
    // room.
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return std::string(buf, p);
}

int64_t StrToInt64(std::string_view s)
{
    int64_t v = 0;
    if (!ParseInt64(s, v))
        throw Exceptions::EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

bool TryStrToInt(std::string_view s, int& out)
{
    int64_t v = 0;
    if (!ParseInt64(s, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view s)
{
    int v = 0;
    if (!TryStrToInt(s, v))
        throw Exceptions::EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

// def also replaces a well-formed number that does not fit an int.
int StrToIntDef(std::string_view s, int def)
{
    int v = 0;
    return TryStrToInt(s, v) ? v : def;
}

}  // namespace Strings
