// The canvas over bitmaps of every pixel format: raw layouts, pixels, fills, lines, the
// raster operations against the ternary truth table, clipping, text and stretching.
#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include <functional>
#include <random>

#include "framework/visual/graphics/Graphics.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace CanvasTestSource {

using namespace Graphics;

namespace {

// The raster operation test masks raw pixels with colourBits before comparing, so bits that carry
// no colour, such as the top bit of pf15bit or the fourth byte of pf32bit, cannot fail it.
struct FormatCase {
    TPixelFormat format;
    uint32_t colourBits;  // bits of a raw pixel that carry colour
    const char* name;
};

// Tests that loop over this table build a fresh bitmap for each row and put the name in their
// failure messages, since the loop itself would not tell which format failed.
const FormatCase kFormats[] = {
    {TPixelFormat::pf1bit, 0x1, "pf1bit"},       {TPixelFormat::pf8bit, 0xFF, "pf8bit"},
    {TPixelFormat::pf15bit, 0x7FFF, "pf15bit"},  {TPixelFormat::pf16bit, 0xFFFF, "pf16bit"},
    {TPixelFormat::pf24bit, 0xFFFFFF, "pf24bit"}, {TPixelFormat::pf32bit, 0xFFFFFF, "pf32bit"},
};

// An independent reading of the documented scan-line layouts.
uint32_t RawAt(TBitmap& b, int x, int y)
{
    // Reading through the scan line bypasses the canvas, so the result is the stored value, a
    // palette index on pf8bit, and not a colour converted on the way.
    const uint8_t* row = b.ScanLine(y);
    switch (b.PixelFormat()) {
    // The leftmost pixel sits in the highest bit: x = 9 is in byte 1, shifted right by 7 - 1 = 6.
    case TPixelFormat::pf1bit: return (row[x / 8] >> (7 - x % 8)) & 1;
    case TPixelFormat::pf8bit: return row[x];
    case TPixelFormat::pf15bit:
    // The low byte comes first, so the bytes 0x21 0x08 read as 0x0821.
    case TPixelFormat::pf16bit: return static_cast<uint32_t>(row[2 * x] | row[2 * x + 1] << 8);
    case TPixelFormat::pf24bit: return static_cast<uint32_t>(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
    default: return static_cast<uint32_t>(row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 | row[4 * x + 3] << 24);
    }
}

// The inverse of RawAt, with the same byte order, so a value written here reads back unchanged as
// long as it fits the pixel. Higher bits are dropped.
void SetRawAt(TBitmap& b, int x, int y, uint32_t v)
{
    uint8_t* row = b.ScanLine(y);
    switch (b.PixelFormat()) {
    case TPixelFormat::pf1bit:
        // Eight pixels share the byte, so only one bit may change: for x = 9 the mask is 0x80 >> 1
        // = 0x40 in byte 1, and the other seven bits are kept.
        row[x / 8] = static_cast<uint8_t>((v & 1) ? row[x / 8] | (0x80 >> (x % 8)) : row[x / 8] & ~(0x80 >> (x % 8)));
        break;
    case TPixelFormat::pf8bit: row[x] = static_cast<uint8_t>(v); break;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: row[2 * x] = v & 0xFF; row[2 * x + 1] = (v >> 8) & 0xFF; break;
    case TPixelFormat::pf24bit: row[3 * x] = v & 0xFF; row[3 * x + 1] = (v >> 8) & 0xFF; row[3 * x + 2] = (v >> 16) & 0xFF; break;
    default: for (int i = 0; i < 4; ++i) row[4 * x + i] = (v >> (8 * i)) & 0xFF; break;
    }
}

// A palette of 256 distinct colours with black at 0 and white at 255.
std::vector<Colors::TColor> DistinctPalette()
{
    std::vector<Colors::TColor> p(256);
    // The first channel is the index itself, which alone keeps the entries distinct; entry 1, for
    // example, is (1, 7, 13).
    for (int i = 0; i < 256; ++i)
        p[static_cast<size_t>(i)] = Colors::RGB(i, (i * 7) & 0xFF, 255 - i == i ? 0 : (i * 13) & 0xFF);
    // The formula would give (255, 249, 243) at index 255, so the ends are set by hand. White must
    // be index 255 and black index 0 for all-one and all-zero raw values to mean those colours.
    p[0] = Colors::clBlack;
    p[255] = Colors::clWhite;
    return p;
}

// The caller owns the bitmap. Without distinctPalette a pf8bit bitmap keeps its default palette;
// with it, two bitmaps made here share equal palettes, so a raw index means the same colour in
// both. The flag has no effect on other formats.
std::unique_ptr<TBitmap> MakeBitmap(TPixelFormat format, int w, int h, bool distinctPalette = false)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(format);
    b->SetSize(w, h);
    if (format == TPixelFormat::pf8bit && distinctPalette)
        b->SetPalette(DistinctPalette());
    return b;
}

}  // namespace

TEST(BitmapFormat, ScanLinesFollowTheDocumentedLayouts)
{
    struct Case {
        TPixelFormat format;
        Colors::TColor colour;
        std::vector<uint8_t> bytes;
    };
    // Bytes are listed from the lowest address, blue first. The third case sets the lowest bit of
    // each channel: red 1 << 11, green 1 << 5 and blue 1 make 0x0821, stored as 0x21, 0x08. In
    // pf15bit full red is 31 << 10 = 0x7C00. The fourth byte of pf32bit is not listed and so not
    // checked.
    const Case cases[] = {
        {TPixelFormat::pf24bit, Colors::RGB(0x11, 0x22, 0x33), {0x33, 0x22, 0x11}},
        {TPixelFormat::pf32bit, Colors::RGB(0x11, 0x22, 0x33), {0x33, 0x22, 0x11}},
        {TPixelFormat::pf16bit, Colors::RGB(0xF8, 0xFC, 0xF8), {0xFF, 0xFF}},
        {TPixelFormat::pf16bit, Colors::RGB(0x08, 0x04, 0x08), {0x21, 0x08}},
        {TPixelFormat::pf15bit, Colors::RGB(0xF8, 0, 0), {0x00, 0x7C}},
        {TPixelFormat::pf15bit, Colors::RGB(0, 0, 0xF8), {0x1F, 0x00}},
    };
    for (const Case& c : cases) {
        TBitmap b;
        b.SetPixelFormat(c.format);
        b.SetSize(3, 2);
        // Pixel (1, 1) instead of (0, 0), so that a wrong pixel width or a wrong row shows up in
        // the bytes.
        b.Canvas().SetPixel(1, 1, c.colour);
        // A 15-bit pixel fills two bytes, but 15 / 8 would give 1. As the pixel is at x = 1, this
        // width is also its offset in the row.
        const int bpp = BitsPerPixel(c.format) == 15 ? 2 : BitsPerPixel(c.format) / 8;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(b.ScanLine(1)[bpp + static_cast<int>(i)], c.bytes[i]) << BitsPerPixel(c.format) << " byte " << i;
        // The narrower formats hold fewer than eight bits a channel and need not give the exact
        // colour back, so the round trip is asked only of 24 and 32 bits.
        if (BitsPerPixel(c.format) >= 24) {
            EXPECT_EQ(b.Canvas().Pixel(1, 1), c.colour);
        }
        // Rows are padded to whole 32-bit words: three 24-bit pixels take 9 bytes, so the row
        // needs at least 12.
        EXPECT_EQ(b.BytesPerScanLine() % 4, 0);
    }
}

TEST(BitmapFormat, NewMonoBitmapIsWhiteAndOthersBlack)
{
    TBitmap mono;
    mono.SetMonochrome(true);
    mono.SetSize(9, 3);
    EXPECT_EQ(mono.PixelFormat(), TPixelFormat::pf1bit);
    // With a width of 9, pixel 8 is the first one of the row's second byte, so the white must
    // reach past the first byte and down to the last row.
    EXPECT_EQ(mono.Canvas().Pixel(8, 2), Colors::clWhite);
    EXPECT_EQ(RawAt(mono, 8, 2), 1u);
    for (const FormatCase& f : kFormats) {
        if (f.format == TPixelFormat::pf1bit)
            continue;
        TBitmap b;
        b.SetPixelFormat(f.format);
        b.SetSize(4, 4);
        EXPECT_EQ(b.Canvas().Pixel(3, 3), Colors::clBlack) << f.name;
    }
    TBitmap eight;
    eight.SetPixelFormat(TPixelFormat::pf8bit);
    eight.SetSize(1, 1);
    ASSERT_EQ(eight.Palette().size(), 256u);
    EXPECT_EQ(eight.Palette()[0], Colors::clBlack);
    EXPECT_EQ(eight.Palette()[255], Colors::clWhite);
}

TEST(BitmapFormat, ResizeKeepsCommonPixelsAndRejectsBadSizes)
{
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(4, 4);
    b.Canvas().SetPixel(2, 3, Colors::clRed);
    // Growing in both directions changes the row length, so the old rows must be copied one by one
    // to keep (2, 3) in place. The added area, here (9, 4), is black.
    b.SetSize(10, 5);
    EXPECT_EQ(b.Canvas().Pixel(2, 3), Colors::clRed);
    EXPECT_EQ(b.Canvas().Pixel(9, 4), Colors::clBlack);
    EXPECT_THROW(b.SetSize(-1, 4), EInvalidGraphicOperation);
    // With a height of 5 the valid rows are 0 to 4, so 5 is the first one past the end.
    EXPECT_THROW(b.ScanLine(5), EInvalidGraphicOperation);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
    // Changing the format converts the pixels instead of clearing them. Red survives exactly
    // because its channels are either full or zero, which fewer bits still hold.
    b.SetPixelFormat(TPixelFormat::pf16bit);
    EXPECT_EQ(b.Canvas().Pixel(2, 3), Colors::clRed);
}

TEST(Canvas, FillAndPixelsAreExactOnEveryFormat)
{
    for (const FormatCase& f : kFormats) {
        auto b = MakeBitmap(f.format, 20, 10);
        TCanvas& c = b->Canvas();
        c.Brush.Color = Colors::clWhite;
        // The rectangle overhangs on all four sides, so the fill has to be clipped and still reach
        // the border pixels.
        c.FillRect(Types::Rect(-5, -5, 100, 100));
        c.Brush.Color = Colors::clBlack;
        c.FillRect(Types::Rect(3, 2, 7, 5));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                // Right and bottom are exclusive: the black block covers columns 3 to 6 and rows 2
                // to 4.
                const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
                EXPECT_EQ(c.Pixel(x, y), inside ? Colors::clBlack : Colors::clWhite) << f.name << " " << x << "," << y;
            }
        c.SetPixel(-1, 0, Colors::clBlack);  // outside: ignored
        // Reading outside the bitmap answers clNone instead of throwing, unlike ScanLine with a
        // row out of range.
        EXPECT_EQ(c.Pixel(25, 0), Colors::clNone);
    }
}

TEST(Canvas, LinesCoverTheStartPixelAndNotTheEndPixel)
{
    struct Line {
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> on, off;
    };
    // The points listed as off sit at the excluded end and, for the first two lines, also one step
    // before the start. The second line runs upwards, so its open end is the top one, (2, 3). A
    // line from a point to itself draws nothing.
    const Line lines[] = {
        {1, 1, 6, 1, {{1, 1}, {5, 1}}, {{6, 1}, {0, 1}}},
        {2, 7, 2, 3, {{2, 7}, {2, 4}}, {{2, 3}, {2, 8}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {3, 3}}, {{4, 4}}},
        {5, 5, 5, 5, {}, {{5, 5}}},
    };
    for (const FormatCase& f : kFormats)
        for (const Line& l : lines) {
            auto b = MakeBitmap(f.format, 10, 10);
            TCanvas& c = b->Canvas();
            c.Brush.Color = Colors::clWhite;
            c.FillRect(Types::Rect(0, 0, 10, 10));
            c.Pen.Color = Colors::clBlack;
            c.MoveTo(l.x1, l.y1);
            c.LineTo(l.x2, l.y2);
            // The pen stops on the end point although that pixel is not drawn, so a following
            // LineTo starts there and draws it exactly once.
            EXPECT_EQ(c.PenPos, Types::Point(l.x2, l.y2));
            for (auto [x, y] : l.on)
                EXPECT_EQ(c.Pixel(x, y), Colors::clBlack) << f.name << " " << x << "," << y;
            for (auto [x, y] : l.off)
                EXPECT_EQ(c.Pixel(x, y), Colors::clWhite) << f.name << " " << x << "," << y;
        }
}

// Every one of the 256 ternary raster operations, on each target format, equals the truth
// table bit by bit: pattern from an 8x8 mono brush anchored at the destination's origin.
TEST(Canvas, EveryRasterOperationFollowsTheTruthTable)
{
    // Both rectangles lie inside the 40 x 9 bitmaps (3 + 32 = 35 and 5 + 32 = 37 columns), so
    // clipping plays no part and a margin is left to prove that nothing outside is touched. DX and
    // SX differ, so on pf1bit the source bits do not line up with the target bits.
    constexpr int W = 40, H = 9, DX = 3, DY = 1, SX = 5, SY = 2, BW = 32, BH = 6;
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (const FormatCase& f : kFormats) {
        auto pattern = MakeBitmap(TPixelFormat::pf1bit, 8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                SetRawAt(*pattern, x, y, rng() & 1);
        auto src = MakeBitmap(f.format, W, H, true);
        const uint32_t white = f.format == TPixelFormat::pf1bit ? 1 : f.colourBits;
        // The first row of pixels runs through the eight (p, s, d) combinations of all-zero
        // and all-one values; the rest are random.
        std::vector<uint32_t> srcRaw(W * H), dstRaw(W * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t v = rng() & f.colourBits;
                // Source values change every two pixels and the destination's, set below, every
                // pixel. From the rectangle's left edge the (s, d) pairs therefore run 00, 01, 10,
                // 11 and repeat eight times over the 32 columns, against the random bits of the
                // pattern.
                if (y == SY)
                    v = ((x - SX) >> 1) & 1 ? white : 0;
                if (f.format == TPixelFormat::pf32bit)
                    v |= 0xFF000000u;
                SetRawAt(*src, x, y, v);
                srcRaw[y * W + x] = v;
            }
        // The source is only read and serves all 256 codes, but each operation overwrites its
        // destination, so that one is built anew every time and recorded in dstRaw first.
        for (uint32_t rop8 = 0; rop8 < 256; ++rop8) {
            auto dst = MakeBitmap(f.format, W, H, true);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    uint32_t v = rng() & f.colourBits;
                    if (y == DY)
                        v = (x - DX) & 1 ? white : 0;
                    if (f.format == TPixelFormat::pf32bit)
                        v |= 0xFF000000u;
                    SetRawAt(*dst, x, y, v);
                    dstRaw[y * W + x] = v;
                }
            // The brush is handed a plain pointer while the unique_ptr keeps ownership, so the
            // pattern has to outlive the BitBlt call.
            dst->Canvas().Brush.Bitmap = pattern.get();
            // The operation's index sits in bits 16 to 23 of the code; the low word is left zero
            // here.
            BitBlt(dst->Canvas(), DX, DY, BW, BH, src->Canvas(), SX, SY, rop8 << 16);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint32_t d = dstRaw[y * W + x];
                    // Pixels outside the rectangle must keep the recorded destination value.
                    uint32_t want = d;
                    if (x >= DX && x < DX + BW && y >= DY && y < DY + BH) {
                        // Moves from target to source coordinates: the rectangle's first pixel (3,
                        // 1) reads the source at (5, 2).
                        const uint32_t s = srcRaw[(y - DY + SY) * W + (x - DX + SX)];
                        // The pattern column comes from x itself and not from x - DX, so the first
                        // target column, 3, uses pattern column 3. A set bit stands for all ones
                        // and a clear bit for zero.
                        const uint32_t p = RawAt(*pattern, x % 8, y % 8) ? white : 0;
                        want = 0;
                        // Each bit of the pixel is looked up on its own. With code 0xCC, for
                        // example, the result is s whatever p and d are.
                        for (int bit = 0; bit < 32; ++bit)
                            want |= static_cast<uint32_t>(Rop3Bit(rop8 << 16, (p >> bit) & 1, (s >> bit) & 1, (d >> bit) & 1)) << bit;
                    }
                    // One wrong code could spoil thousands of the 6 * 256 * 360 comparisons, so
                    // the first mismatch ends the test.
                    ASSERT_EQ(RawAt(*dst, x, y) & f.colourBits, want & f.colourBits)
                        << f.name << " rop " << std::hex << rop8 << std::dec << " at " << x << "," << y;
                }
        }
    }
}

TEST(Canvas, SolidBrushIsThePatternOfDirectColourTargets)
{
    for (TPixelFormat fmt : {TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        auto dst = MakeBitmap(fmt, 4, 1);
        auto src = MakeBitmap(fmt, 4, 1);
        src->Canvas().Brush.Color = Colors::clWhite;
        src->Canvas().FillRect(Types::Rect(0, 0, 2, 1));
        dst->Canvas().Brush.Color = Colors::clRed;
        // 0xAC: the source where the pattern is clear, the destination where it is set.
        dst->Canvas().Brush.Color = Colors::clBlack;
        // The black brush is an all-zero pattern, so the operation takes the source everywhere:
        // white for pixel 0, and black for pixel 3, which the source fill of columns 0 and 1 left
        // alone.
        BitBlt(dst->Canvas(), 0, 0, 4, 1, src->Canvas(), 0, 0, 0x00AC0744);
        EXPECT_EQ(dst->Canvas().Pixel(0, 0), Colors::clWhite);
        EXPECT_EQ(dst->Canvas().Pixel(3, 0), Colors::clBlack);
        dst->Canvas().Brush.Color = Colors::clRed;
        // PATCOPY takes the brush alone, so red must appear even where the source is black.
        BitBlt(dst->Canvas(), 0, 0, 4, 1, src->Canvas(), 0, 0, PATCOPY);
        EXPECT_EQ(dst->Canvas().Pixel(2, 0), Colors::clRed);
    }
}

TEST(Canvas, BitBltClipsBothRectangles)
{
    auto src = MakeBitmap(TPixelFormat::pf24bit, 4, 4);
    src->Canvas().Brush.Color = Colors::clRed;
    src->Canvas().FillRect(Types::Rect(0, 0, 4, 4));
    auto dst = MakeBitmap(TPixelFormat::pf24bit, 6, 6);
    // Source starting at (-2, -1): only its real pixels arrive, shifted accordingly.
    BitBlt(dst->Canvas(), 0, 0, 10, 10, src->Canvas(), -2, -1, SRCCOPY);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool red = x >= 2 && y >= 1 && x < 6 && y < 5;
            EXPECT_EQ(dst->Canvas().Pixel(x, y), red ? Colors::clRed : Colors::clBlack) << x << "," << y;
        }
    // A destination partly off the bitmap: no crash, the visible part arrives.
    auto dst2 = MakeBitmap(TPixelFormat::pf8bit, 3, 3);
    // The target covers columns -2 to 1 and rows 1 to 4, of which columns 0 and 1 in rows 1 and 2
    // exist. Pixels (2, 1) and (0, 0) lie just beyond that part and must stay black. The copy also
    // converts 24-bit red to a palette index.
    BitBlt(dst2->Canvas(), -2, 1, 4, 4, src->Canvas(), 0, 0, SRCCOPY);
    EXPECT_EQ(dst2->Canvas().Pixel(0, 1), Colors::clRed);
    EXPECT_EQ(dst2->Canvas().Pixel(2, 1), Colors::clBlack);
    EXPECT_EQ(dst2->Canvas().Pixel(0, 0), Colors::clBlack);
    BitBlt(dst2->Canvas(), 5, 5, 4, 4, src->Canvas(), 0, 0, SRCCOPY);  // wholly outside
}

TEST(Canvas, OverlappingCopyWithinOneBitmapUsesTheOldPixels)
{
    auto b = MakeBitmap(TPixelFormat::pf8bit, 8, 1);
    for (int x = 0; x < 8; ++x)
        SetRawAt(*b, x, 0, static_cast<uint32_t>(x + 1));
    // Shifts the row right by one inside the same bitmap. A plain left-to-right copy would read
    // pixels it had just written and spread the first value, 1, over the whole row.
    BitBlt(b->Canvas(), 1, 0, 7, 1, b->Canvas(), 0, 0, SRCCOPY);
    // Pixel x now holds what x - 1 held, and that was (x - 1) + 1 = x.
    for (int x = 1; x < 8; ++x)
        EXPECT_EQ(RawAt(*b, x, 0), static_cast<uint32_t>(x));
}

TEST(Canvas, ConvertingSourcesFollowsTheTargetsRules)
{
    auto colour = MakeBitmap(TPixelFormat::pf24bit, 3, 1);
    colour->Canvas().SetPixel(0, 0, Colors::clWhite);
    // Nearly white on purpose: a conversion by brightness would turn it into 1, the rule tested
    // here must give 0.
    colour->Canvas().SetPixel(1, 0, Colors::RGB(250, 250, 250));
    colour->Canvas().SetPixel(2, 0, Colors::clBlack);
    auto mono = MakeBitmap(TPixelFormat::pf1bit, 3, 1);
    BitBlt(mono->Canvas(), 0, 0, 3, 1, colour->Canvas(), 0, 0, SRCCOPY);
    // On mono targets only white becomes 1.
    EXPECT_EQ(RawAt(*mono, 0, 0), 1u);
    EXPECT_EQ(RawAt(*mono, 1, 0), 0u);
    EXPECT_EQ(RawAt(*mono, 2, 0), 0u);
    // Mono masks on colour targets: SRCAND blacks out where the mask is black.
    auto photo = MakeBitmap(TPixelFormat::pf32bit, 3, 1);
    photo->Canvas().Brush.Color = Colors::clRed;
    photo->Canvas().FillRect(Types::Rect(0, 0, 3, 1));
    // The mask made above is 1, 0, 0. A 1 widens to all ones and leaves the red as it was, a 0
    // clears the pixel.
    BitBlt(photo->Canvas(), 0, 0, 3, 1, mono->Canvas(), 0, 0, SRCAND);
    EXPECT_EQ(photo->Canvas().Pixel(0, 0), Colors::clRed);
    EXPECT_EQ(photo->Canvas().Pixel(1, 0), Colors::clBlack);
}

TEST(Canvas, TextOnPaletteAndMonoTargetsStaysInsideItsExtent)
{
    for (TPixelFormat fmt : {TPixelFormat::pf1bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit}) {
        auto b = MakeBitmap(fmt, 120, 40);
        TCanvas& c = b->Canvas();
        c.Brush.Color = Colors::clWhite;
        c.FillRect(Types::Rect(0, 0, 120, 40));
        c.Font.Color = Colors::clBlack;
        // Set after the fill, which needs a solid brush. From here on the text draws only its
        // glyphs and no background box.
        c.Brush.Style = TBrushStyle::bsClear;
        TSize ext = c.TextExtent("Reef 42");
        // Fatal checks, because an empty extent would make the bounds below meaningless.
        ASSERT_GT(ext.cx, 10);
        ASSERT_GT(ext.cy, 5);
        c.TextOut(10, 5, "Reef 42");
        int black = 0, outside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                if (c.Pixel(x, y) != Colors::clWhite) {
                    ++black;
                    // One column of slack is allowed on either side for glyph edges: with a width
                    // of 50, columns 9 to 60 pass. The rows get none and must stay within 5 to 5 +
                    // cy - 1.
                    if (x < 9 || x > 10 + ext.cx || y < 5 || y >= 5 + ext.cy)
                        ++outside;
                }
        EXPECT_GT(black, 20) << BitsPerPixel(fmt);
        EXPECT_EQ(outside, 0) << BitsPerPixel(fmt);
        // TextOut moves the pen to the end of the text, by the same width that TextExtent
        // measured.
        EXPECT_EQ(c.PenPos.X, 10 + ext.cx);
    }
}

TEST(Canvas, StretchDrawScalesIntoTheRectangleOnEveryTarget)
{
    TBitmap red;
    red.SetPixelFormat(TPixelFormat::pf24bit);
    red.SetSize(4, 3);
    red.Canvas().Brush.Color = Colors::clRed;
    red.Canvas().FillRect(Types::Rect(0, 0, 4, 3));
    for (const FormatCase& f : kFormats) {
        // A mono bitmap can hold only black and white, so the red expected below could not appear.
        if (f.format == TPixelFormat::pf1bit)
            continue;
        // The default palette of pf8bit holds red.
        TBitmap target;
        target.SetPixelFormat(f.format);
        target.SetSize(30, 20);
        TBitmap* b = &target;
        // Stretches 4 x 3 pixels to 20 x 10, five times across and 3 1/3 times down. With a single
        // source colour the scaling cannot alter the inside, so what is tested is that the border
        // is sharp and not blended with the black around it.
        b->Canvas().StretchDraw(Types::Rect(5, 4, 25, 14), red);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) {
                const bool inside = x >= 5 && x < 25 && y >= 4 && y < 14;
                EXPECT_EQ(b->Canvas().Pixel(x, y), inside ? Colors::clRed : Colors::clBlack) << f.name << " " << x << "," << y;
            }
    }
}

TEST(Canvas, FramesEdgesAndFocusRectangles)
{
    auto b = MakeBitmap(TPixelFormat::pf32bit, 10, 10);
    TCanvas& c = b->Canvas();
    c.Brush.Color = Colors::clRed;
    // The frame takes the brush's colour, not the pen's, and is one pixel wide inside the
    // rectangle: (8, 8) is its last corner, while (2, 2) within and (9, 9) outside stay black.
    c.FrameRect(Types::Rect(1, 1, 9, 9));
    EXPECT_EQ(c.Pixel(1, 1), Colors::clRed);
    EXPECT_EQ(c.Pixel(8, 8), Colors::clRed);
    EXPECT_EQ(c.Pixel(2, 2), Colors::clBlack);
    EXPECT_EQ(c.Pixel(9, 9), Colors::clBlack);
    // A focus rectangle drawn twice leaves the pixels as they were.
    c.DrawFocusRect(Types::Rect(0, 0, 10, 10));
    // Without this check a DrawFocusRect that drew nothing would pass the comparison after the
    // second call.
    EXPECT_NE(c.Pixel(0, 0), Colors::clBlack);
    c.DrawFocusRect(Types::Rect(0, 0, 10, 10));
    EXPECT_EQ(c.Pixel(0, 0), Colors::clBlack);
    EXPECT_EQ(c.Pixel(1, 1), Colors::clRed);
    // A sunken edge: shadow on top and left, highlight at the bottom and right; BF_ADJUST
    // leaves the inside.
    TRect r = Types::Rect(0, 0, 10, 10);
    DrawEdge(c, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    // DrawEdge shrinks r itself by the two lines of the edge on each side, which is why the
    // rectangle is passed as a variable.
    EXPECT_EQ(r, Types::Rect(2, 2, 8, 8));
    // Pixel answers plain RGB values while the button colours are system colour names, so they are
    // resolved before comparing. Column 0 is the outer line of the edge and column 1 the inner
    // one.
    EXPECT_EQ(c.Pixel(0, 5), Colors::ColorToRGB(Colors::clBtnShadow));
    EXPECT_EQ(c.Pixel(9, 5), Colors::ColorToRGB(Colors::clBtnHighlight));
    EXPECT_EQ(c.Pixel(1, 5), Colors::ColorToRGB(Colors::cl3DDkShadow));
}

TEST(Canvas, DrawingWithoutATargetFails)
{
    // A canvas made on its own, with neither a bitmap nor BeginPaint behind it, has nothing to
    // draw on and must throw instead of ignoring the call.
    TCanvas c;
    EXPECT_THROW(c.FillRect(Types::Rect(0, 0, 1, 1)), EInvalidGraphicOperation);
    EXPECT_FALSE(c.HandleAllocated());
}

TEST(Canvas, RendersAReadableSampleForInspection)
{
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(160, 60);
    TCanvas& c = b.Canvas();
    c.Brush.Color = Colors::clWhite;
    c.FillRect(Types::Rect(0, 0, 160, 60));
    c.Font.Color = Colors::clNavy;
    c.TextOut(4, 4, "Queen angelfish");
    c.Pen.Color = Colors::clRed;
    c.MoveTo(4, 30);
    c.LineTo(150, 50);
    TRect r = Types::Rect(100, 4, 150, 24);
    DrawEdge(c, r, EDGE_RAISED, BF_RECT);
    b.SaveToFile((TestPaths::OutputDir() / "canvas-sample.bmp").string());
    // The PNG is only for looking at; the checks below read the BMP back.
    b.Image().save(QString::fromStdString((TestPaths::OutputDir() / "canvas-sample.png").string()));
    TBitmap back;
    back.LoadFromFile((TestPaths::OutputDir() / "canvas-sample.bmp").string());
    EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf24bit);
    // The starting pixel of the red line, which LineTo includes. Neither the text nor the raised
    // edge reaches it, so its colour is known exactly.
    EXPECT_EQ(back.Canvas().Pixel(4, 30), Colors::clRed);
}

TEST(Canvas, ShrinkingAPictureAveragesInsteadOfAliasing)
{
    // One-pixel checks: a shrunk copy must come out grey, not black or white.
    TBitmap checks;
    checks.SetPixelFormat(TPixelFormat::pf24bit);
    checks.SetSize(200, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            checks.Canvas().SetPixel(x, y, (x + y) % 2 ? Colors::clWhite : Colors::clBlack);
    TBitmap thumb;
    thumb.SetPixelFormat(TPixelFormat::pf24bit);
    thumb.SetSize(50, 50);
    // At 4 to 1 each thumbnail pixel covers 16 checks, eight white and eight black, whose mean is
    // about 127. Picking single pixels would give 0 or 255, and both lie outside the bounds of 90
    // and 170 below.
    thumb.Canvas().StretchDraw(Types::Rect(0, 0, 50, 50), checks);
    for (int y = 5; y < 45; y += 7)
        for (int x = 5; x < 45; x += 7) {
            // One channel is enough to judge by, as black and white mix to equal channels.
            const int grey = Colors::GetRValue(thumb.Canvas().Pixel(x, y));
            EXPECT_GT(grey, 90) << x << "," << y;
            EXPECT_LT(grey, 170) << x << "," << y;
        }
}

namespace {

// What painting a bitmap at its size on a window shows (a canvas over the painter of a
// 32-bit surface, as a control's paint has), and what Qt shows for the bitmap's own pixels.
QImage PaintedOnAWindow(const TGraphic& b)
{
    // The border of two pixels on each side stays black, so a paint that is shifted or too large
    // shows when the images are compared.
    QImage surface(b.Width() + 4, b.Height() + 4, QImage::Format_RGB32);
    surface.fill(Qt::black);
    QPainter p(&surface);
    TCanvas c;
    c.BeginPaint(&p, surface.width(), surface.height());
    c.Draw(2, 2, b);
    c.EndPaint();
    return surface;
}

QImage QtPaintOf(const TBitmap& b)
{
    QImage surface(b.Width() + 4, b.Height() + 4, QImage::Format_RGB32);
    surface.fill(Qt::black);
    // The temporary painter is destroyed at the end of this statement, which finishes the painting
    // before the surface is returned.
    QPainter(&surface).drawImage(2, 2, b.Image());
    return surface;
}

}  // namespace

// A 24-bit bitmap is painted from a 32-bit copy of its pixels, made once: every way of
// changing the pixels must show at the next paint, and the copy of a bitmap must not follow
// the writes to the other.
TEST(Canvas, A24BitBitmapPaintsItsCurrentPixelsAfterEveryChange)
{
    std::mt19937 random(7);
    QImage noise(23, 17, QImage::Format_BGR888);
    // A row of 23 pixels is 69 bytes padded to 72; bytesPerLine counts the padding too, so the
    // loop fills the whole row.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.bytesPerLine(); ++x)
            noise.scanLine(y)[x] = static_cast<uint8_t>(random());
    TBitmap b;
    b.SetImage(noise);
    // The kept 32-bit copy belongs to 24-bit bitmaps, so with another format the rest of the test
    // would prove nothing.
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    struct Change {
        const char* name;
        std::function<void(TBitmap&)> apply;
    };
    // The changes are applied in order to one bitmap and add up. "none" comes first to paint the
    // untouched pixels and give the next step something to differ from; the new size enlarges the
    // bitmap to 30 x 20 and the last step brings back 23 x 17.
    const std::vector<Change> changes = {
        {"none", [](TBitmap&) {}},
        {"a scan line written", [](TBitmap& t) { t.ScanLine(3)[6] ^= 0xFF; t.Modified(); }},
        {"a pixel set", [](TBitmap& t) { t.Canvas().SetPixel(0, 0, Colors::clRed); }},
        {"a fill", [](TBitmap& t) { t.Canvas().Brush.Color = Colors::clLime; t.Canvas().FillRect(Types::Rect(5, 5, 9, 8)); }},
        {"a line", [](TBitmap& t) { t.Canvas().Pen.Color = Colors::clBlue; t.Canvas().MoveTo(0, 16); t.Canvas().LineTo(22, 0); }},
        {"text", [](TBitmap& t) { t.Canvas().Font.Color = Colors::clYellow; t.Canvas().TextOut(1, 1, "Ab"); }},
        {"a new size", [](TBitmap& t) { t.SetSize(30, 20); }},
        {"new pixels", [&noise](TBitmap& t) { t.SetImage(noise.mirrored()); }},
    };
    QImage last;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(b);
        const QImage shown = PaintedOnAWindow(b);
        EXPECT_EQ(shown, QtPaintOf(b));
        // Comparing with the previous picture proves that the change was visible at all. The first
        // round has no previous picture and is left out.
        if (change.name != std::string("none")) {
            EXPECT_NE(shown, last);
        }
        EXPECT_EQ(PaintedOnAWindow(b), shown);  // painted again from the kept copy
        last = shown;
    }
    // A clone and an assigned copy keep their pixels while the first bitmap changes, and
    // show their own changes.
    auto clone = b.Clone();
    TBitmap assigned;
    assigned.Assign(b);
    const QImage before = PaintedOnAWindow(b);
    b.ScanLine(0)[0] ^= 0xFF;
    b.Modified();
    EXPECT_EQ(PaintedOnAWindow(b), QtPaintOf(b));
    EXPECT_NE(PaintedOnAWindow(b), before);
    EXPECT_EQ(PaintedOnAWindow(*clone), before);
    EXPECT_EQ(PaintedOnAWindow(assigned), before);
    // Modified is not called this time: asking for the scan line and writing to it has to be
    // enough for the next paint to show the new byte.
    assigned.ScanLine(1)[1] ^= 0xFF;
    EXPECT_EQ(PaintedOnAWindow(assigned), QtPaintOf(assigned));
    EXPECT_NE(PaintedOnAWindow(assigned), before);
}

// A window's paint takes the text's extent from the drawing: what it draws and the height it
// answers must be what a 32-bit bitmap's canvas, which measures first, draws and answers.
TEST(Canvas, TextOnAWindowDrawsAndMeasuresAsOnABitmap)
{
    struct Case {
        const char* text;
        uint32_t flags;
    };
    // The cases cover the ways the height and position are found: plain, wrapped within the 120
    // pixel box, several lines with an empty one, centred vertically in one line, running past the
    // box, and with tabs expanded.
    const std::vector<Case> cases = {
        {"Queen angelfish", DT_LEFT},
        {"Holacanthus ciliaris, the queen angelfish of the western Atlantic reefs", DT_WORDBREAK},
        {"Family\nGenus\n\nSpecies", DT_CENTER},
        {"&Print the page", DT_RIGHT | DT_SINGLELINE | DT_VCENTER},
        {"A caption far wider than its box, drawn past it", DT_NOCLIP | DT_SINGLELINE},
        {"Tabs\tstand\tapart", DT_EXPANDTABS | DT_NOPREFIX},
    };
    // Drawing from a real paintEvent gives the canvas the painter of a widget, which a canvas over
    // a bitmap never sees.
    class TextWidget : public QWidget {
    public:
        Case c{};
        // Stays -1 if the paint never runs, and then cannot equal the measured height, which must
        // be above 5.
        int answer = -1;
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            TCanvas canvas;
            canvas.BeginPaint(&p, width(), height());
            canvas.Brush.Color = Colors::clWhite;
            canvas.FillRect(Types::Rect(0, 0, width(), height()));
            canvas.Font.Color = Colors::clNavy;
            TRect r = Types::Rect(4, 3, 124, 60);
            answer = DrawText(canvas, c.text, r, c.flags);
            canvas.EndPaint();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextWidget w;
        w.c = c;
        w.resize(160, 70);
        QImage window(w.size(), QImage::Format_RGB32);
        window.fill(Qt::black);  // a render leaves what no paint covers as it was
        // Runs paintEvent at once and into the image, without showing the widget.
        w.render(&window);
        TBitmap b;
        b.SetPixelFormat(TPixelFormat::pf32bit);
        b.SetSize(160, 70);
        b.Canvas().Brush.Color = Colors::clWhite;
        b.Canvas().FillRect(Types::Rect(0, 0, 160, 70));
        b.Canvas().Font.Color = Colors::clNavy;
        // The same box, colours and size as in paintEvent. The two drawings are compared pixel by
        // pixel, so a change to one has to be made in the other.
        TRect r = Types::Rect(4, 3, 124, 60);
        const int measured = DrawText(b.Canvas(), c.text, r, c.flags);
        EXPECT_GT(measured, 5);
        EXPECT_EQ(w.answer, measured);
        // Images of different formats do not compare equal, so the bitmap's image is first brought
        // to the format of the window's.
        EXPECT_EQ(window, b.Image().convertToFormat(QImage::Format_RGB32));
    }
}

}  // namespace CanvasTestSource
