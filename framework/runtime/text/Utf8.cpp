#include "framework/runtime/text/Utf8.h"
#include "framework/runtime/core/Preconditions.h"

#include <cstdint>

namespace Utf8 {

namespace {

bool Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

long NextCodePoint(std::string_view s, std::size_t& i)
{
    FG_REQUIRE(i < s.size());
    const auto lead = static_cast<uint8_t>(s[i++]);
    if (lead < 0x80)
        return lead;
    // Lead bytes and the range of their second byte (Unicode's table of well-formed
    // sequences): the tight ranges after E0, ED, F0 and F4 shut out overlong forms,
    // surrogates and code points above U+10FFFF.
    std::size_t extra;
    uint8_t low = 0x80, high = 0xBF;
    long cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return -1;  // a continuation byte, C0, C1 or F5 to FF
    }
    if (s.size() - i < extra)
        return -1;
    const auto second = static_cast<uint8_t>(s[i]);
    if (second < low || second > high)
        return -1;
    for (std::size_t k = 0; k < extra; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if (!Continuation(b))
            return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra;
    return cp;
}

bool IsValid(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();)
        if (NextCodePoint(s, i) < 0)
            return false;
    return true;
}

std::string_view HeadWithin(std::string_view s, std::size_t limit)
{
    if (s.size() <= limit)
        return s;
    std::size_t cut = limit;
    while (cut > 0 && Continuation(static_cast<uint8_t>(s[cut])))
        --cut;  // s[cut] goes on with a character: cut before the character's start
    return s.substr(0, cut);
}

}  // namespace Utf8
