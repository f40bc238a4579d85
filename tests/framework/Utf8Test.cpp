// The strict UTF-8 check: well-formed sequences of every length pass; surrogates, overlong
// forms, code points above U+10FFFF, stray continuation bytes and cut sequences do not.
#include <gtest/gtest.h>

#include <string>

#include "framework/runtime/text/Utf8.h"

namespace {

// The encoding of a code point by the rule of the standard, written independently of the
// decoder under test.
std::string Encode(long cp)
{
    // The range picks the length, the lead byte takes the top bits and each continuation byte
    // takes six more. U+20AC gives E2 (0xE0 | 2), 82 (0x80 | 0x02) and AC (0x80 | 0x2C).
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Surrogates are not singled out: 0xD800 becomes ED A0 80. The full scan below relies on
        // this to get the sequences that must be refused.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // There is no upper check here; callers stay at or below 0x10FFFF, which gives F4 8F BF
        // BF.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

TEST(Utf8, TellsWellFormedTextFromEveryKindOfMalformedSequence)
{
    struct Case {
        const char* what;
        // Filled from plain literals, which end at the first NUL, so a case with a raw NUL would
        // need an explicit length. A hex escape also takes in every hex digit after it: a letter
        // from a to f right behind one needs a split literal.
        std::string bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII with controls", "a\tb\n\x7F", true},
        {"two bytes, lowest", "\xC2\x80", true},
        {"three bytes, lowest", "\xE0\xA0\x80", true},
        {"last before the surrogates", "\xED\x9F\xBF", true},
        {"first after the surrogates", "\xEE\x80\x80", true},
        {"four bytes, lowest", "\xF0\x90\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"mixed text", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x9F", true},
        {"high surrogate", "\xED\xA0\x80", false},
        {"low surrogate", "\xED\xBF\xBF", false},
        {"surrogate pair as CESU", "\xED\xA0\xBD\xED\xB0\x9F", false},
        {"overlong slash in two bytes", "\xC0\xAF", false},
        {"overlong NUL", "\xC0\x80", false},
        {"overlong in two bytes, C1", "\xC1\xBF", false},
        {"overlong in three bytes", "\xE0\x80\xAF", false},
        {"overlong in three bytes, highest", "\xE0\x9F\xBF", false},
        {"overlong in four bytes", "\xF0\x8F\xBF\xBF", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead byte F5", "\xF5\x80\x80\x80", false},
        {"lead byte FF", "\xFF", false},
        {"lone continuation", "a\x80z", false},
        {"cut two-byte sequence", "a\xC3", false},
        {"cut three-byte sequence", "\xE2\x82", false},
        {"cut four-byte sequence", "\xF0\x9F\x90", false},
        {"continuation missing in the middle", "\xE2\x28\xA1", false},
        {"code page 1252 text", "Caf\xE9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8::IsValid(c.bytes), c.valid) << c.what;
}

TEST(Utf8, DecodesEveryScalarValueAndRefusesEverySurrogate)
{
    // Covers 1,114,112 values, of which the 2,048 from D800 to DFFF are surrogates. ASSERT stops
    // at the first mismatch, so a broken decoder does not print a message for every value.
    for (long cp = 0; cp <= 0x10FFFF; ++cp) {
        // For cp 0 this is a string of one NUL byte, not an empty one, so the decoder has a byte
        // to read.
        const std::string bytes = Encode(cp);
        size_t i = 0;
        const long decoded = Utf8::NextCodePoint(bytes, i);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (surrogate) {
            ASSERT_EQ(decoded, -1) << std::hex << cp;
            ASSERT_FALSE(Utf8::IsValid(bytes)) << std::hex << cp;
        } else {
            ASSERT_EQ(decoded, cp) << std::hex << cp;
            // Besides giving the value, the decoder must move i past exactly the bytes it used, or
            // a scan would lose its place.
            ASSERT_EQ(i, bytes.size()) << std::hex << cp;
        }
    }
}

TEST(Utf8, AScanStepsOverABadByteAndGoesOn)
{
    // Three pieces: C3 A9 at 0, the bad FF at 2 and E2 82 AC at 3. The index goes from 0 to 2, 3
    // and 6.
    const std::string text = "\xC3\xA9\xFF\xE2\x82\xAC";
    size_t i = 0;
    EXPECT_EQ(Utf8::NextCodePoint(text, i), 0xE9);
    EXPECT_EQ(Utf8::NextCodePoint(text, i), -1);
    // The refused byte moves the index by exactly one. Without a move a scan would never end, and
    // with a longer one it would lose the good character that follows.
    EXPECT_EQ(i, 3u);
    EXPECT_EQ(Utf8::NextCodePoint(text, i), 0x20AC);
    EXPECT_EQ(i, text.size());
}
