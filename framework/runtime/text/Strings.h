// Single-byte strings and the engine's length-limited short strings.
//
// AnsiString is a plain byte string (text is single-byte, code page 1252 or 437; no UTF-8
// assumptions anywhere in the runtime).  ShortString<N> holds at most N bytes: anything
// longer is cut on assignment, as the engine's fixed-size strings (field names of 10, aliases
// of 64, keys of 100, file names of 255) require.  The helpers here are byte-wise and
// independent of the C locale.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/core/Preconditions.h"

namespace Strings {

using AnsiString = std::string;

template <std::size_t N>
class ShortString {
    static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 bytes");

public:
    static constexpr std::size_t MaxLength = N;

    ShortString() = default;
    ShortString(std::string_view s) { assign(s); }
    ShortString(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }
    ShortString(const std::string& s) { assign(s); }
    template <std::size_t M>
    ShortString(const ShortString<M>& s) { assign(s.view()); }

    ShortString& operator=(std::string_view s) { assign(s); return *this; }
    ShortString& operator=(const char* s) { assign(s ? std::string_view(s) : std::string_view()); return *this; }
    ShortString& operator=(const std::string& s) { assign(s); return *this; }

    // Appends as much of s as fits.
    ShortString& operator+=(std::string_view s)
    {
        std::size_t n = std::min(s.size(), N - len_);
        std::copy_n(s.data(), n, buf_.data() + len_);
        len_ = static_cast<uint8_t>(len_ + n);
        return *this;
    }
    ShortString& operator+=(char c) { return *this += std::string_view(&c, 1); }

    std::size_t size() const { return len_; }
    std::size_t length() const { return len_; }
    bool empty() const { return len_ == 0; }
    const char* data() const { return buf_.data(); }
    char* data() { return buf_.data(); }
    char operator[](std::size_t i) const { return buf_[i]; }
    char& operator[](std::size_t i) { return buf_[i]; }

    // Sets the length directly (like writing the length byte); REQUIRES: n <= N.
    void SetLength(std::size_t n)
    {
        FG_REQUIRE(n <= N);
        len_ = static_cast<uint8_t>(std::min(n, N));
    }

    std::string_view view() const { return std::string_view(buf_.data(), len_); }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }

    friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
    friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
    friend auto operator<=>(const ShortString& a, const ShortString& b) { return a.view() <=> b.view(); }

private:
    void assign(std::string_view s)
    {
        len_ = static_cast<uint8_t>(std::min(s.size(), N));
        std::copy_n(s.data(), len_, buf_.data());
    }

    std::array<char, N> buf_{};
    uint8_t len_ = 0;
};

using ShortString255 = ShortString<255>;

// ASCII-only case changes (the code-page aware ones live with the code pages).
std::string UpperCaseAscii(std::string_view s);
std::string LowerCaseAscii(std::string_view s);
// Case-insensitive comparison of ASCII letters; other bytes compare as they are.
int CompareTextAscii(std::string_view a, std::string_view b);
bool SameTextAscii(std::string_view a, std::string_view b);

// Blanks and control characters (bytes <= 32) removed from the ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// One line of a text and the end that closed it: "\r\n", "\n", "\r", or empty for a last
// line without one.  Both views point into the text that was split.
struct TTextLine {
    std::string_view Text;
    std::string_view End;
};
// Splits text into lines at CR LF, LF and a lone CR (the ends of the three platforms, as
// configparser and every text editor read them), each line with its own end; a text that
// ends with a line end has no empty line after it.
std::vector<TTextLine> SplitLines(std::string_view text);

// Decimal integer text, independent of the locale.
std::string IntToStr(int64_t v);
// Parses optional blanks, sign and decimal digits (or "$" and hex digits); throws
// Exceptions::EConvertError naming the text when it is not a whole number in range.
int64_t StrToInt64(std::string_view s);
int StrToInt(std::string_view s);
// As StrToInt, but returns def on failure.
int StrToIntDef(std::string_view s, int def);
// As StrToInt, but reports failure instead of throwing.
bool TryStrToInt(std::string_view s, int& out);

}  // namespace Strings
