// The OEM and ANSI code pages against Python's codecs, and the 1252 case tables.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "framework/runtime/text/CodePages.h"
#include "tests/framework/PeerProcess.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace CodePagesTestSource {

using namespace CodePages;

namespace {

// For each byte, what Python makes of it: the character of each page (or -1 when 1252 has
// none), then upper, lower (as 1252 bytes, -1 when not a single 1252 character) and the
// letter classes of the 1252 character.
const char* kCodecScript = R"(
def ch(b, cp):
    try: return bytes([b]).decode(cp)
    except UnicodeDecodeError: return None
def byte1252(s):
    if s is None or len(s) != 1: return -1
    try: return s.encode('cp1252')[0]
    except UnicodeEncodeError: return -1
for b in range(256):
    o = ch(b, 'cp437'); a = ch(b, 'cp1252')
    print(b, ord(o), ord(a) if a else -1,
          byte1252(a.upper()) if a else -1, byte1252(a.lower()) if a else -1,
          int(bool(a) and a.isalpha()), int(bool(a) and a.isupper()), int(bool(a) and a.islower()))
)";

struct PythonView {
    int oem[256], ansi[256], upper[256], lower[256], alpha[256], isUpper[256], isLower[256];
};

bool LoadPythonView(PythonView& v)
{
    int rc = 0;
    std::istringstream in(PeerProcess::RunPython(kCodecScript, "", rc));
    if (rc != 0)
        return false;
    for (int i = 0; i < 256; ++i) {
        int b;
        if (!(in >> b >> v.oem[i] >> v.ansi[i] >> v.upper[i] >> v.lower[i] >> v.alpha[i] >> v.isUpper[i] >> v.isLower[i]) || b != i)
            return false;
    }
    return true;
}

}  // namespace

TEST(CodePages, ConvertEverySharedCharacterAsPythonsCodecs)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "Debian's /usr/bin/python3 is missing";
    PythonView py{};
    ASSERT_TRUE(LoadPythonView(py));
    int shared = 0;
    for (int b = 0; b < 256; ++b) {
        auto u = static_cast<uint8_t>(b);
        EXPECT_EQ(OemToUnicode(u), static_cast<char32_t>(py.oem[b])) << b;
        if (py.ansi[b] >= 0) {
            EXPECT_EQ(AnsiToUnicode(u), static_cast<char32_t>(py.ansi[b])) << b;
        }
        // Where both pages hold the character, conversion lands on it.
        for (int o = 0; o < 256; ++o)
            if (py.ansi[b] >= 0 && py.oem[o] == py.ansi[b]) {
                ++shared;
                EXPECT_EQ(AnsiToOemChar(u), o) << "ANSI " << b;
                EXPECT_EQ(OemToAnsiChar(static_cast<uint8_t>(o)), b) << "OEM " << o;
            }
    }
    EXPECT_EQ(shared, 128 + 54);  // ASCII plus the 54 characters both upper halves hold
}

TEST(CodePages, BothRoundTripsAreTheIdentityAndBytesBelow128StayPut)
{
    std::set<int> oemImages, ansiImages;
    for (int b = 0; b < 256; ++b) {
        auto u = static_cast<uint8_t>(b);
        EXPECT_EQ(OemToAnsiChar(AnsiToOemChar(u)), u);
        EXPECT_EQ(AnsiToOemChar(OemToAnsiChar(u)), u);
        oemImages.insert(AnsiToOemChar(u));
        ansiImages.insert(OemToAnsiChar(u));
        if (b < 0x80) {
            EXPECT_EQ(AnsiToOemChar(u), u);
            EXPECT_EQ(OemToAnsiChar(u), u);
        }
    }
    EXPECT_EQ(oemImages.size(), 256u);
    EXPECT_EQ(ansiImages.size(), 256u);

    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(OemToAnsi(AnsiToOem(all)), all);
    EXPECT_EQ(AnsiToOem(OemToAnsi(all)), all);
    std::string buf = all;
    AnsiToOemBuff(buf.data(), buf.size());
    EXPECT_EQ(buf, AnsiToOem(all));
    OemToAnsiBuff(buf.data(), buf.size());
    EXPECT_EQ(buf, all);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(UnicodeToAnsi(AnsiToUnicode(static_cast<uint8_t>(b))), b);
    EXPECT_EQ(UnicodeToAnsi(0x20AC), 0x80);   // the euro sign
    EXPECT_EQ(UnicodeToAnsi(0x4E2D), -1);     // not in the page
    EXPECT_EQ(UnicodeToAnsi(0x1F600), -1);
    // A few everyday letters: "é" is 0xE9 in 1252 and 0x82 in 437, "Ñ" 0xD1 and 0xA5.
    EXPECT_EQ(AnsiToOem("\xE9\xD1"), "\x82\xA5");
    EXPECT_EQ(OemToAnsi("\x82\xA5"), "\xE9\xD1");
}

// The buffer conversions pass over ASCII in words: a high byte anywhere, at any length and
// alignment, is still converted, and the buffer is no longer ASCII.
TEST(CodePages, BufferConversionsMatchTheCharacterOnesEverywhere)
{
    for (std::size_t length = 0; length <= 140; ++length)
        EXPECT_TRUE(IsAscii(std::string(length, 'a').data(), length));
    // Past the first 64 bytes too: a high byte in a later run of them, or in the tail after.
    for (std::size_t length : {64u, 65u, 127u, 128u, 139u})
        for (std::size_t at = 0; at < length; ++at) {
            std::string text(length, '\x7F');
            text[at] = '\x80';
            ASSERT_FALSE(IsAscii(text.data(), length)) << length << " " << at;
        }
    for (std::size_t length = 1; length <= 70; ++length)
        for (std::size_t at = 0; at < length; ++at)
            for (int high : {0x80, 0x82, 0xA5, 0xE9, 0xFF}) {
                std::string text(length, 'a');
                text[at] = static_cast<char>(high);
                ASSERT_FALSE(IsAscii(text.data(), length)) << length << " " << at;
                std::string oem = text, ansi = text;
                AnsiToOemBuff(oem.data(), oem.size());
                OemToAnsiBuff(ansi.data(), ansi.size());
                for (std::size_t i = 0; i < length; ++i) {
                    auto c = static_cast<uint8_t>(text[i]);
                    ASSERT_EQ(static_cast<uint8_t>(oem[i]), AnsiToOemChar(c)) << length << " " << at;
                    ASSERT_EQ(static_cast<uint8_t>(ansi[i]), OemToAnsiChar(c)) << length << " " << at;
                }
            }
}

TEST(CodePages, CaseTablesOf1252EqualPythons)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "Debian's /usr/bin/python3 is missing";
    PythonView py{};
    ASSERT_TRUE(LoadPythonView(py));
    for (int b = 0; b < 256; ++b) {
        auto u = static_cast<uint8_t>(b);
        int expectUpper = py.upper[b] >= 0 ? py.upper[b] : b;
        int expectLower = py.lower[b] >= 0 ? py.lower[b] : b;
        EXPECT_EQ(UpperChar(u), expectUpper) << b;
        EXPECT_EQ(LowerChar(u), expectLower) << b;
        EXPECT_EQ(IsAlpha(u), py.alpha[b] == 1) << b;
        EXPECT_EQ(IsUpper(u), py.isUpper[b] == 1) << b;
        EXPECT_EQ(IsLower(u), py.isLower[b] == 1) << b;
    }
    EXPECT_EQ(AnsiUpperCase("caf\xE9 stra\xDF" "e \xFF"), "CAF\xC9 STRA\xDF" "E \x9F");
    EXPECT_EQ(AnsiLowerCase("\xC0NGEL \x8A"), "\xE0ngel \x9A");
}

}  // namespace CodePagesTestSource
