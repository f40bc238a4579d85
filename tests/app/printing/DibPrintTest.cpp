/*
 * Checks how the library reads bitmap headers, colour tables and pixel data, using bitmaps
 * assembled byte by byte in memory. Header builders fill in the fields, and the tests hand the
 * bytes to the library and compare layout, palette, decoded indices or the final image with worked
 * values. For a wider check, the same header and pixels are also written as a BMP file, read by
 * ImageMagick or Pillow through a command line, and compared as plain RGB bytes. Those comparisons
 * fail, and are not skipped, where the tools are absent. The fixture resets the library's shared
 * settings around each test.
 */
#include "app/printing/DibPrint.h"

#include "tests/common/TestPaths.h"

#include <QPdfWriter>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace DibPrintTestSource {

using namespace DibPrint;
using namespace DibPrint::Layout;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes low byte first into space that must already exist; the vector is not grown.
void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
// The top byte is made unsigned before the shift, because a byte of 0x80 or more shifted by 24
// would not fit a signed int.
uint32_t Get32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

struct Info {
    // The defaults describe a valid picture: ten 24-bit pixels take 30 bytes, padded to 32, so
    // five rows need 160. Tests change just the fields they are about.
    int32_t width = 10, height = 5;
    uint16_t bits = 24, planes = 1;
    // An image size of 0 is accepted for uncompressed pictures, but run-length cases have to set
    // it.
    uint32_t compression = BI_RGB, imageSize = 0, used = 0;
    std::vector<QRgb> colours;      // written as the colour table (none: 2^bits grey entries for indexed)
    std::vector<uint32_t> masks;    // written after the header
    int tableEntries = -1;          // entries actually written (-1: what the header needs)
};

// Lays the parts out in the order the format needs: header, then colour masks, then colour table.
// It checks nothing, so it can also build the faulty headers the tests want refused.
Bytes InfoHeader(const Info& h)
{
    Bytes b(kInfoSize, 0);
    Put32(b, 0, kInfoSize);
    Put32(b, kInfoWidth, uint32_t(h.width));
    Put32(b, kInfoHeight, uint32_t(h.height));
    Put16(b, kInfoPlanes, h.planes);
    Put16(b, kInfoBitCount, h.bits);
    Put32(b, kInfoCompression, h.compression);
    Put32(b, kInfoImageSize, h.imageSize);
    Put32(b, kInfoClrUsed, h.used);
    for (uint32_t m : h.masks) {
        b.resize(b.size() + 4);
        Put32(b, b.size() - 4, m);
    }
    // A count set by the test wins, even if it contradicts the header. Otherwise 8 bits with 20
    // colours used gives 20 entries, 4 bits with 0 used gives 16, and 24 bits with 0 used gives
    // none.
    int entries = h.tableEntries;
    if (entries < 0)
        entries = h.used ? int(h.used) : (h.bits <= 8 ? 1 << h.bits : 0);
    for (int i = 0; i < entries; ++i) {
        // Listed colours come first and a fixed pattern fills the rest, so entry 1 without a
        // listed colour is red 7, green 13, blue 29.
        const QRgb c = i < int(h.colours.size()) ? h.colours[i] : qRgb(i * 7 % 256, i * 13 % 256, i * 29 % 256);
        b.push_back(uint8_t(qBlue(c)));
        b.push_back(uint8_t(qGreen(c)));
        b.push_back(uint8_t(qRed(c)));
        b.push_back(0);
    }
    return b;
}

// The old short header has 16-bit sizes and table entries of three bytes, with no fourth byte.
// Entry 1 is blue 1, green 254, red 3; values beyond 255 wrap, so entry 100 has red 300 - 256 =
// 44.
Bytes CoreHeader(uint16_t width, uint16_t height, uint16_t bits, uint16_t planes = 1)
{
    Bytes b(kCoreSize, 0);
    Put32(b, 0, kCoreSize);
    Put16(b, kCoreWidth, width);
    Put16(b, kCoreHeight, height);
    Put16(b, kCorePlanes, planes);
    Put16(b, kCoreBitCount, bits);
    const int entries = bits <= 8 ? 1 << bits : 0;
    for (int i = 0; i < entries; ++i) {
        b.push_back(uint8_t(i));         // blue
        b.push_back(uint8_t(255 - i));   // green
        b.push_back(uint8_t(i * 3));     // red
    }
    return b;
}

// Puts the file header in front, with the total size at byte 2 and the start of the pixels at byte
// 10. For a 40-byte header and 160 pixel bytes these are 214 and 54.
Bytes BmpFile(const Bytes& header, const Bytes& pixels)
{
    Bytes f(kFileHeaderSize, 0);
    f.reserve(kFileHeaderSize + header.size() + pixels.size());
    Put16(f, 0, kFileMagic);
    Put32(f, 2, uint32_t(kFileHeaderSize + header.size() + pixels.size()));
    Put32(f, 10, uint32_t(kFileHeaderSize + header.size()));
    f.insert(f.end(), header.begin(), header.end());
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before another program is started on it.
void WriteBytes(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A file that cannot be opened gives an empty result, which callers treat as a failed conversion.
Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The picture as an independent reader (ImageMagick) sees it: RGB bytes, top row first.
Bytes MagickRgb(const std::string& bmp, const std::string& out)
{
    // Error text is thrown away and failure comes back as an empty vector, so callers must check
    // for that before comparing.
    const std::string cmd = "/usr/bin/convert '" + bmp + "' -depth 8 'rgb:" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return ReadBytes(out);
}

// The same through Pillow.
Bytes PillowRgb(const std::string& bmp, const std::string& out)
{
    const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                            "open(sys.argv[2],'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" '" +
                            bmp + "' '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return ReadBytes(out);
}

// Flattens the image to three bytes a pixel, top row first, which is the order both outside
// readers write, so the results can be compared directly.
Bytes ImageRgb(const QImage& image)
{
    Bytes rgb;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            rgb.insert(rgb.end(), {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
        }
    return rgb;
}

class DibPrintTest : public ::testing::Test {
protected:
    // The settings are shared by the whole program, so they are put back on both sides of a test.
    void SetUp() override { ResetSettings(); }
    void TearDown() override { ResetSettings(); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Headers and layout

TEST_F(DibPrintTest, HeaderAcceptanceAndLayoutTable)
{
    struct Case {
        const char* name;
        Bytes header;
        bool valid;
        // Expected numbers stay 0 for the refused headers, where the loop does not look at them.
        int colours = 0, masks = 0, copySize = 0, stride = 0, imageSize = 0;
        bool topDown = false;
    };
    auto info = [](auto edit) {
        Info h;
        edit(h);
        return InfoHeader(h);
    };
    // The copy size is 40 plus masks and table at 4 bytes an entry: 40 + 20 * 4 = 120 for 20
    // colours, 40 + 3 * 4 = 52 for three masks. A core header is counted as it will be after
    // conversion, so 256 colours give 1064. Rows are padded to 4 bytes: ten 4-bit pixels take 5
    // bytes and become 8.
    const Case cases[] = {
        {"1-bit, colours used 0", info([](Info& h) { h.bits = 1; }), true, 2, 0, 48, 4, 20, false},
        {"4-bit", info([](Info& h) { h.bits = 4; }), true, 16, 0, 104, 8, 40, false},
        {"8-bit, 20 colours used", info([](Info& h) { h.bits = 8; h.used = 20; }), true, 20, 0, 120, 12, 60, false},
        {"16-bit bitfields", info([](Info& h) { h.bits = 16; h.compression = BI_BITFIELDS; h.imageSize = 100; h.masks = {0xF800, 0x7E0, 0x1F}; }), true, 0, 3, 52, 20, 100, false},
        {"24-bit 10 x 5", info([](Info&) {}), true, 0, 0, 40, 32, 160, false},
        {"32-bit top-down", info([](Info& h) { h.bits = 32; h.height = -5; }), true, 0, 0, 40, 40, 200, true},
        {"core 8-bit", CoreHeader(10, 5, 8), true, 256, 0, 1064, 12, 60, false},
        {"core 24-bit", CoreHeader(10, 5, 24), true, 0, 0, 40, 32, 160, false},
        {"width 0", info([](Info& h) { h.width = 0; }), false},
        {"height 0", info([](Info& h) { h.height = 0; }), false},
        {"planes 2", info([](Info& h) { h.planes = 2; }), false},
        {"bit count 2", info([](Info& h) { h.bits = 2; h.tableEntries = 4; }), false},
        {"compression 4", info([](Info& h) { h.compression = 4; }), false},
        {"RLE8 top-down", info([](Info& h) { h.bits = 8; h.compression = BI_RLE8; h.imageSize = 10; h.height = -5; }), false},
        {"RLE8 image size 0", info([](Info& h) { h.bits = 8; h.compression = BI_RLE8; }), false},
        {"RLE8 on 24 bits", info([](Info& h) { h.compression = BI_RLE8; h.imageSize = 10; }), false},
        {"bitfields on 8 bits", info([](Info& h) { h.bits = 8; h.compression = BI_BITFIELDS; h.imageSize = 10; }), false},
        {"colours used beyond the depth", info([](Info& h) { h.bits = 4; h.used = 17; }), false},
        {"colour table cut short", info([](Info& h) { h.bits = 8; h.tableEntries = 255; }), false},
        {"masks missing", info([](Info& h) { h.bits = 32; h.compression = BI_BITFIELDS; h.imageSize = 200; }), false},
        {"too large", info([](Info& h) { h.width = 0x7FFFFFFF; h.height = 0x7FFFFFFF; }), false},
        {"core width 0", CoreHeader(0, 5, 8), false},
        {"core 16 bits", CoreHeader(10, 5, 16), false},
        {"header size 108", [] { Bytes b(200, 0); Put32(b, 0, 108); return b; }(), false},
        {"cut inside the header", [] { Bytes b = InfoHeader(Info{}); b.resize(20); return b; }(), false},
        {"no header", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bool(IsValidDibHeader(c.header)), c.valid);
        // A refusal must also leave a reason behind and a zeroed layout, so a caller that ignores
        // the return value does not work with leftover numbers.
        if (!c.valid) {
            EXPECT_FALSE(LastProblem().empty());
            TDibLayout layout;
            EXPECT_EQ(GetDibLayout(c.header, &layout), 0);
            EXPECT_EQ(layout.Stride, 0);
            continue;
        }
        TDibLayout layout;
        EXPECT_EQ(GetDibLayout(c.header, &layout), c.copySize);
        EXPECT_EQ(layout.Colours, c.colours);
        EXPECT_EQ(layout.Masks, c.masks);
        EXPECT_EQ(layout.Stride, c.stride);
        EXPECT_EQ(layout.ImageSize, c.imageSize);
        EXPECT_EQ(layout.TopDown, c.topDown);
    }
    EXPECT_TRUE(IsCoreHeader(CoreHeader(1, 1, 1)));
    // Two bytes are too few to hold the size field, so even a leading 12 does not make this a core
    // header.
    EXPECT_FALSE(IsCoreHeader(Bytes{12, 0}));
}

// A bottom-up block keeps its top row last, at 160 - 32 = 128, and steps back by 32. A top-down
// block starts at 0 and steps forward. An empty block, or one shorter than a row, is refused.
TEST_F(DibPrintTest, RowWalkStartsAtTheTopRow)
{
    std::ptrdiff_t top, step;
    ASSERT_TRUE(GetRowWalk(160, 32, false, &top, &step));
    EXPECT_EQ(top, 128);
    EXPECT_EQ(step, -32);
    ASSERT_TRUE(GetRowWalk(160, 32, true, &top, &step));
    EXPECT_EQ(top, 0);
    EXPECT_EQ(step, 32);
    EXPECT_FALSE(GetRowWalk(0, 32, false, &top, &step));
    EXPECT_FALSE(GetRowWalk(16, 32, false, &top, &step));
}

TEST_F(DibPrintTest, CoreHeaderConvertsToInfoHeaderWithQuads)
{
    const Bytes core = CoreHeader(300, 200, 8);
    TDibLayout layout;
    ASSERT_EQ(GetDibLayout(core, &layout), 1064);
    // Filled with 0xEE so that a field the conversion forgot to write would show up instead of
    // passing as zero.
    Bytes copy(size_t(layout.HeaderCopySize), 0xEE);
    ASSERT_TRUE(CoreToInfoHeader(core, copy, layout.Colours, layout.ImageSize));
    EXPECT_EQ(Get32(copy, 0), 40u);
    EXPECT_EQ(Get32(copy, kInfoWidth), 300u);
    EXPECT_EQ(Get32(copy, kInfoHeight), 200u);
    EXPECT_EQ(copy[kInfoPlanes], 1);
    EXPECT_EQ(copy[kInfoBitCount], 8);
    EXPECT_EQ(Get32(copy, kInfoCompression), BI_RGB);
    EXPECT_EQ(Get32(copy, kInfoImageSize), uint32_t(layout.ImageSize));
    EXPECT_EQ(Get32(copy, kInfoXPelsPerMeter), 0u);
    EXPECT_EQ(Get32(copy, kInfoClrUsed), 256u);
    EXPECT_EQ(Get32(copy, kInfoClrImportant), 256u);
    for (int i : {0, 1, 128, 255}) {
        // Table entries start after the 40 header bytes and are now 4 bytes apart. Entry 128 has
        // red 384 - 256 = 128, the same wrap as in CoreHeader.
        const uint8_t* q = copy.data() + kInfoSize + 4 * i;
        EXPECT_EQ(q[kBlue], uint8_t(i));
        EXPECT_EQ(q[kGreen], uint8_t(255 - i));
        EXPECT_EQ(q[kRed], uint8_t(i * 3));
        EXPECT_EQ(q[3], 0);
    }
    // A core width above 32767 is unsigned.
    const Bytes wide = CoreHeader(40000, 1, 1);
    // Two colours need 40 + 2 * 4 = 48 bytes. Read as signed, the width 40000 would turn into
    // -25536.
    Bytes wideCopy(48, 0);
    ASSERT_TRUE(CoreToInfoHeader(wide, wideCopy, 2, 5000));
    EXPECT_EQ(Get32(wideCopy, kInfoWidth), 40000u);
    // With 44 bytes the second table entry does not fit, and the conversion refuses instead of
    // writing past the end.
    EXPECT_FALSE(CoreToInfoHeader(wide, std::span<uint8_t>(wideCopy).first(44), 2, 5000));
}

TEST_F(DibPrintTest, PaletteComesFromTheColourTable)
{
    Info h;
    h.bits = 4;
    h.colours = {qRgb(1, 2, 3), qRgb(250, 128, 0)};
    EXPECT_EQ(CreateDibPalette(InfoHeader(h)).size(), 16u);
    EXPECT_EQ(CreateDibPalette(InfoHeader(h))[1], qRgb(250, 128, 0));
    // Limits the table to two entries; with 0 colours used, 4 bits stand for all 16.
    h.used = 2;
    EXPECT_EQ(CreateDibPalette(InfoHeader(h)), (std::vector<QRgb>{qRgb(1, 2, 3), qRgb(250, 128, 0)}));
    Info direct;
    EXPECT_TRUE(CreateDibPalette(InfoHeader(direct)).empty());
    // A 24-bit picture needs no table but may still carry one, and then the colours-used field
    // alone gives its length.
    direct.used = 2;
    direct.colours = {qRgb(9, 8, 7), qRgb(6, 5, 4)};
    EXPECT_EQ(CreateDibPalette(InfoHeader(direct)).size(), 2u);
    Info fields;  // the table starts after the masks
    fields.bits = 16;
    fields.compression = BI_BITFIELDS;
    fields.imageSize = 100;
    fields.masks = {0x7C00, 0x3E0, 0x1F};
    fields.used = 1;
    fields.colours = {qRgb(10, 20, 30)};
    EXPECT_EQ(CreateDibPalette(InfoHeader(fields)), std::vector<QRgb>{qRgb(10, 20, 30)});
    // Core entries are three bytes, so reading them four apart would give a wrong second colour.
    EXPECT_EQ(CreateDibPalette(CoreHeader(2, 2, 1)), (std::vector<QRgb>{qRgb(0, 255, 0), qRgb(3, 254, 1)}));
    EXPECT_TRUE(CreateDibPalette(CoreHeader(2, 2, 24)).empty());
    EXPECT_TRUE(CreateDibPalette(Bytes{}).empty());
}

// ---------------------------------------------------------------------------------------------
// Run-length decoding

namespace {
struct RleRun {
    Bytes header;
    Bytes out;
    // The decoder's answer; when it is false, out may hold just part of the picture.
    bool ok;
};
RleRun Decode(int bits, int width, int height, const Bytes& data, std::vector<QRgb> colours = {})
{
    Info h;
    h.bits = uint16_t(bits);
    h.width = width;
    h.height = height;
    h.compression = bits == 8 ? BI_RLE8 : BI_RLE4;
    // At least 1 even for an empty stream: a size of 0 would get the header refused, and the test
    // would no longer reach the decoder.
    h.imageSize = uint32_t(std::max<size_t>(data.size(), 1));
    h.colours = colours;
    RleRun run{InfoHeader(h), {}, false};
    TDibLayout layout;
    GetDibLayout(run.header, &layout);
    // The buffer must be as large as the decoded picture before the call, with padded rows; the
    // layout supplies that size.
    run.out.assign(size_t(layout.ImageSize), 0);
    // The header is passed for writing too: after a successful decode it is marked as
    // uncompressed.
    run.ok = DecodeRle(run.header, layout.Colours, layout.Stride, data, run.out);
    return run;
}
}  // namespace

TEST_F(DibPrintTest, Rle8RunsLineEndsAndBackground)
{
    // White at entry 9: skipped pixels are 9.
    std::vector<QRgb> colours(10, qRgb(0, 0, 0));
    colours[9] = qRgb(255, 255, 255);
    // Reads as three pixels of 5, end of line, two pixels of 7, end of bitmap. The rest of both
    // rows and the whole third row take index 9, the white entry.
    const RleRun run = Decode(8, 4, 3, {3, 5, 0, 0, 2, 7, 0, 1}, colours);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, (Bytes{5, 5, 5, 9, 7, 7, 9, 9, 9, 9, 9, 9}));
    // The header now describes the decoded bytes, so both can be used together as a plain bitmap.
    EXPECT_EQ(Get32(run.header, kInfoCompression), BI_RGB);
    // Absolute run of 3 consumes 2 + 3 + 1 bytes; a delta moves right and up.
    const RleRun abs = Decode(8, 4, 3, {0, 3, 1, 2, 3, 0xAA, 0, 2, 0, 1, 1, 4, 0, 1});
    ASSERT_TRUE(abs.ok);
    // After the absolute run the position is column 3 of the first row. The delta of 0 right and 1
    // up leads to column 3 of the second row, so the 4 lands in byte 4 + 3 = 7.
    EXPECT_EQ(abs.out, (Bytes{1, 2, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
}

TEST_F(DibPrintTest, Rle4NibblesAbsoluteRunsAndWhiteBackground)
{
    // One byte holds two alternating indices, so four pixels of 0x12 are 1, 2, 1, 2. They fill two
    // bytes, and two more pad the row to 4.
    EXPECT_EQ(Decode(4, 4, 1, {4, 0x12, 0, 1}).out, (Bytes{0x12, 0x12, 0, 0}));
    // Absolute runs of 5, 6 and 4 pixels consume 2+3+1, 2+3+1 and 2+2 bytes.
    const RleRun run = Decode(4, 16, 1, {0, 5, 0x12, 0x34, 0x50, 0xEE, 0, 6, 0x67, 0x89, 0xAB, 0xEE, 0, 4, 0xCD, 0xEF, 0, 1});
    ASSERT_TRUE(run.ok);
    // The three runs join to 15 pixels. The odd length of the first shifts everything after it by
    // a nibble, and the sixteenth pixel stays 0.
    EXPECT_EQ(run.out, (Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
    // A run starting on an odd pixel goes nibble by nibble.
    EXPECT_EQ(Decode(4, 8, 1, {1, 0x70, 3, 0xAB, 0, 1}).out, (Bytes{0x7A, 0xBA, 0, 0}));
    std::vector<QRgb> colours(16, qRgb(0, 0, 0));
    colours[3] = qRgb(255, 255, 255);
    // White is entry 3, and the background goes into both nibbles of each byte, including the row
    // padding.
    EXPECT_EQ(Decode(4, 4, 2, {0, 1}, colours).out, Bytes(8, 0x33));
}

TEST_F(DibPrintTest, RleStreamsThatLeaveThePictureAreClippedOrRefused)
{
    struct Case {
        const char* name;
        Bytes data;
        // Whether decoding succeeds. Writing outside the picture is tolerated and cut off, while a
        // stream that ends before its end-of-bitmap code is an error.
        bool ok;
    } const cases[] = {
        {"run past the row end", {200, 1, 0, 1}, true},
        {"delta far below the picture", {0, 2, 255, 255, 5, 1, 0, 1}, true},
        {"line ends past the last row", {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 0, 1}, true},
        {"no end-of-bitmap code", {2, 1, 0, 0}, false},
        {"cut inside a code", {2}, false},
        {"cut inside a delta", {0, 2, 1}, false},
        {"absolute run longer than the data", {0, 10, 1, 2, 3}, false},
        {"empty", {}, false},
    };
    for (int bits : {8, 4})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bits == 8 ? " (RLE8)" : " (RLE4)"));
            const RleRun run = Decode(bits, 3, 2, c.data);
            EXPECT_EQ(bool(run.ok), c.ok);
            if (!c.ok) {
                EXPECT_NE(LastProblem().find("breaks off"), std::string::npos);
            }
        }
    // The run past the row end fills the row and leaves the next one alone.
    EXPECT_EQ(Decode(8, 3, 2, {200, 1, 0, 1}).out, (Bytes{1, 1, 1, 0, 0, 0, 0, 0}));
    // Decodes properly first to get a valid header and buffer, then marks the header as
    // uncompressed: the decoder must refuse a header that is not run-length coded.
    RleRun wrong = Decode(8, 3, 2, {0, 1});
    Put32(wrong.header, kInfoCompression, BI_RGB);
    EXPECT_FALSE(DecodeRle(wrong.header, 256, 4, Bytes{0, 1}, wrong.out));
}

namespace {
// A varied RLE stream for a width x height picture: encoded and absolute runs, line ends and
// (withDelta) a delta, drawn from a seeded generator; every pixel skipped is index 0 (white in
// the table).
Bytes RandomRle(int bits, int width, int height, uint32_t seed, bool withDelta)
{
    std::mt19937 rng(seed);
    const int maxIndex = bits == 8 ? 255 : 15;
    // Gives 1 to the highest index and leaves out 0, so a 0 in the picture marks a skipped pixel.
    auto index = [&] { return int(rng() % uint32_t(maxIndex)) + 1; };
    Bytes d;
    for (int row = 0; row < height; ++row) {
        int x = 0;
        // The delta skips the rest of this row and two columns of the next. With 9 rows, it leaves
        // row 4 empty and goes on in row 5 at column 2. The last condition keeps the landing point
        // inside the picture.
        if (withDelta && row == height / 2 && row + 1 < height) {  // a delta: two columns right, one row up
            d.insert(d.end(), {0, 2, 2, 1});
            ++row;
            x = 2;
        }
        while (x < width) {
            // Capped at what is left of the row, so a run does not cross its end.
            const int n = std::min<int>(width - x, int(rng() % 9) + 1);
            // Absolute runs need at least 3 pixels, because after a zero byte the counts 0, 1 and
            // 2 mean end of line, end of bitmap and delta.
            if (n >= 3 && rng() % 2) {
                d.insert(d.end(), {0, uint8_t(n)});
                const int bytes = bits == 8 ? n : (n + 1) / 2;
                for (int k = 0; k < bytes; ++k)
                    d.push_back(uint8_t(bits == 8 ? index() : index() << 4 | index()));
                // An absolute run must take an even number of bytes. Five 4-bit pixels use 3 bytes
                // and so get one filler.
                if (bytes % 2)
                    d.push_back(0);
            } else {
                d.push_back(uint8_t(n));
                d.push_back(uint8_t(bits == 8 ? index() : index() << 4 | index()));
            }
            x += n;
        }
        // The last row gets no end of line, as the end-of-bitmap code follows directly.
        if (row + 1 < height)
            d.insert(d.end(), {0, 0});
    }
    d.insert(d.end(), {0, 1});
    return d;
}
}  // namespace

// Pillow 9.4 misreads deltas (it takes the bytes after them as the offsets) and disagrees with
// ImageMagick on RLE4, so it checks only RLE8 streams without a delta; ImageMagick checks all.
TEST_F(DibPrintTest, RleDecodingMatchesIndependentReaders)
{
    TestPaths::ScratchDir dir("dibrle");
    for (int bits : {8, 4})
        for (uint32_t seed : {1u, 2u, 3u, 4u}) {
            const bool withDelta = seed % 2 == 0;
            SCOPED_TRACE("RLE" + std::to_string(bits) + " seed " + std::to_string(seed));
            // Sizes run from 18 x 8 to 33 x 11, so the row padding differs between seeds.
            const int width = 13 + int(seed) * 5, height = 7 + int(seed);
            const Bytes data = RandomRle(bits, width, height, seed, withDelta);
            Info h;
            h.bits = uint16_t(bits);
            h.width = width;
            h.height = height;
            h.compression = bits == 8 ? BI_RLE8 : BI_RLE4;
            h.imageSize = uint32_t(data.size());
            // White at entry 0 makes the library's background index 0, so skipped pixels can agree
            // with a reader that leaves them at zero.
            h.colours = {qRgb(255, 255, 255)};
            const Bytes header = InfoHeader(h);
            const QImage ours = DibToImage(header, data);
            ASSERT_FALSE(ours.isNull()) << LastProblem();
            const std::string bmp = dir / "rle.bmp";
            // The file gets the same header and stream as the library, so a difference can only
            // come from the decoding.
            WriteBytes(bmp, BmpFile(header, data));
            const Bytes magick = MagickRgb(bmp, dir / "rle-magick.rgb");
            ASSERT_FALSE(magick.empty()) << "ImageMagick could not read " << bmp;
            EXPECT_EQ(ImageRgb(ours), magick);
            if (!withDelta && bits == 8) {
                const Bytes pillow = PillowRgb(bmp, dir / "rle-pillow.rgb");
                ASSERT_FALSE(pillow.empty()) << "Pillow could not read " << bmp;
                EXPECT_EQ(ImageRgb(ours), pillow);
            }
        }
}

TEST_F(DibPrintTest, UncompressedDepthsMatchPillow)
{
    TestPaths::ScratchDir dir("dibraw");
    std::mt19937 rng(7);
    struct Case {
        uint16_t bits;
        int height;
        uint32_t compression;
        std::vector<uint32_t> masks;
    } const cases[] = {
        {1, 6, BI_RGB, {}}, {4, 6, BI_RGB, {}}, {8, -6, BI_RGB, {}}, {16, 6, BI_RGB, {}},
        {24, 6, BI_RGB, {}}, {24, -6, BI_RGB, {}}, {32, 6, BI_RGB, {}},
        {32, 6, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, height " + std::to_string(c.height));
        Info h;
        h.bits = c.bits;
        h.width = 11;
        h.height = c.height;
        h.compression = c.compression;
        h.masks = c.masks;
        // Eleven pixels of 4 bytes in 6 rows, 264 bytes; 32-bit rows need no padding.
        if (c.compression == BI_BITFIELDS)
            h.imageSize = 11 * 4 * 6;
        const Bytes header = InfoHeader(h);
        TDibLayout layout;
        ASSERT_GT(GetDibLayout(header, &layout), 0);
        Bytes pixels(size_t(layout.ImageSize));
        for (auto& b : pixels)
            b = uint8_t(rng());
        // Pixels are stored low byte first, so the unused bit is the top one of each second byte.
        if (c.bits == 16)  // the top bit of a 555 pixel is unused
            for (size_t i = 1; i < pixels.size(); i += 2)
                pixels[i] &= 0x7F;
        const QImage ours = DibToImage(header, pixels);
        ASSERT_FALSE(ours.isNull()) << LastProblem();
        const std::string bmp = dir / "raw.bmp";
        WriteBytes(bmp, BmpFile(header, pixels));
        const Bytes peer = PillowRgb(bmp, dir / "raw.rgb");
        // Three bytes for each of the 11 x 6 pixels. An empty result from a failed conversion
        // stops here too, before the loop indexes into it.
        ASSERT_EQ(peer.size(), size_t(11 * 6 * 3));
        const Bytes mine = ImageRgb(ours);
        for (size_t i = 0; i < peer.size(); ++i)  // 5-bit channels may round differently by one
            ASSERT_LE(std::abs(int(mine[i]) - int(peer[i])), c.bits == 16 ? 1 : 0) << "byte " << i;
    }
    // A pixel block shorter than the picture is refused, not read past.
    Info h;
    const Bytes header = InfoHeader(h);
    // The default picture needs 5 rows of 32 bytes, 160 in all, so 159 is one byte short.
    EXPECT_TRUE(DibToImage(header, Bytes(159, 0)).isNull());
    EXPECT_NE(LastProblem().find("cut short"), std::string::npos);
}

}  // namespace DibPrintTestSource
