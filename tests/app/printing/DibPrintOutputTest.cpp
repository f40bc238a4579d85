// The tiled stretch and the page placement of the bitmap printing library, on images and PDF.
#include "app/printing/DibPrint.h"

#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/common/TestPaths.h"

#include <QPdfWriter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace DibPrintOutputTestSource {

using namespace DibPrint;
using namespace DibPrint::Layout;

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the value low byte first, so 0x0102 becomes 02 01 00 00. The vector is not grown: the
// four bytes from "at" on must already exist.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A bottom-up 24-bit picture whose every pixel has its own colour (x in red, y in green).
struct Picture {
    // The header block also carries the colour table of a 4-bit picture. The pixel block holds
    // padded rows, the bottom row of the picture first.
    Bytes header, pixels;
    int width, height;
    // Builds the header first, because GetDibLayout works out the row length and block size from
    // it, and only then sizes and paints the pixels. A depth other than 24 is painted as 4-bit
    // nibbles, so 24 and 4 are the depths that work here.
    Picture(int w, int h, int bits = 24) : header(kInfoSize, 0), width(w), height(h)
    {
        Put32(header, 0, kInfoSize);
        Put32(header, kInfoWidth, uint32_t(w));
        Put32(header, kInfoHeight, uint32_t(h));
        header[kInfoPlanes] = 1;
        header[kInfoBitCount] = uint8_t(bits);
        // The colours-used field stays 0, which for 4 bits means a full table of 16 entries. Each
        // is stored blue, green, red, zero: entry 1 is blue 16, green 239, red 8.
        if (bits == 4)
            for (int i = 0; i < 16; ++i)
                header.insert(header.end(), {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 8), 0});
        TDibLayout layout;
        GetDibLayout(header, &layout);
        pixels.assign(size_t(layout.ImageSize), 0);
        for (int y = 0; y < h; ++y) {
            // Row y of the picture lies h - 1 - y rows into the block. With 10 rows of 32 bytes,
            // the top row starts at byte 288 and the bottom row at byte 0.
            uint8_t* row = pixels.data() + size_t(h - 1 - y) * size_t(layout.Stride);
            for (int x = 0; x < w; ++x) {
                if (bits == 24) {
                    // Blue depends on both coordinates, while green and red carry y and x alone,
                    // so a pixel taken from a wrong row or column shows up as a wrong colour.
                    row[3 * x + kBlue] = uint8_t((x * 7 + y * 3) % 256);
                    row[3 * x + kGreen] = uint8_t(y % 256);
                    row[3 * x + kRed] = uint8_t(x % 256);
                } else {
                    const int v = (x + 3 * y) % 16;
                    // Two pixels share a byte: an even x goes into the high nibble and an odd x
                    // into the low one, and the mask keeps the neighbour already written. Pixel 3
                    // is the low nibble of byte 1.
                    row[x / 2] = uint8_t(x % 2 ? (row[x / 2] & 0xF0) | v : (row[x / 2] & 0x0F) | v << 4);
                }
            }
        }
    }
    // Converts through the library itself, so the tests below compare printed output with the
    // library's own reading of the picture.
    QImage Image() const { return DibToImage(header, pixels); }
};

// A device over an image that records what it is asked to draw and can refuse a call.
class RecordingDevice : public TDibDevice {
public:
    RecordingDevice(QPainter& painter, const TDeviceCaps& caps) : TDibDevice(painter, caps) {}
    // Counts the call before deciding, so a refused call shows in stretchCalls but not in
    // stretched. The base class then really draws, which lets tests check pixels as well as
    // rectangles.
    int StretchDIBits(const TRect& dest, const QImage& image) override
    {
        ++stretchCalls;
        // The counter is at least 1 here, so a failStretchAt of 0 refuses nothing. Returning 0 is
        // how the device reports that the stretch failed.
        if (stretchCalls == failStretchAt)
            return 0;
        stretched.push_back(DeviceRect(dest));
        stretchedSizes.push_back({image.width(), image.height()});
        return TDibDevice::StretchDIBits(dest, image);
    }
    bool DeviceBitmapBlt(const TRect& dest, const QImage& image) override
    {
        blitted.push_back(DeviceRect(dest));
        return TDibDevice::DeviceBitmapBlt(dest, image);
    }
    // Maps through the painter's current transform, so the recorded rectangles are in device
    // pixels even if the caller has moved the origin. It has to run during the drawing call, while
    // that transform is still in force.
    TRect DeviceRect(const TRect& r)
    {
        const QRect m = Painter().transform().mapRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
        return Types::Bounds(m.x(), m.y(), m.width(), m.height());
    }
    // Number of the StretchDIBits call to refuse, counted from 1. Only that one call is refused; a
    // later one would go through again.
    int failStretchAt = 0;
    int stretchCalls = 0;
    std::vector<TRect> stretched, blitted;
    std::vector<TSize> stretchedSizes;
};

// Physical and printable size are equal, so the page has no margins unless a test adds them. The
// screen size sets the tile size: a 96 x 96 page with a 32 x 32 screen is printed in 9 tiles.
TDeviceCaps SmallScreenCaps(int w, int h, int screenW, int screenH)
{
    TDeviceCaps caps;
    caps.HorzRes = caps.PhysicalWidth = w;
    caps.VertRes = caps.PhysicalHeight = h;
    caps.ScreenWidth = screenW;
    caps.ScreenHeight = screenH;
    return caps;
}

class DibOutputTest : public ::testing::Test {
protected:
    // Settings is shared by the whole program and several tests change it. Resetting before and
    // after keeps a test from inheriting values and from passing its own on, even when an ASSERT
    // leaves it early.
    void SetUp() override { ResetSettings(); }
    void TearDown() override { ResetSettings(); }
};

// Destination pixel X of a dw-wide destination shows source column X * sw / dw (nearest).
QRgb NearestSource(const QImage& src, int X, int Y, int dw, int dh)
{
    // The product is taken in 64 bits so that large sizes cannot overflow. For a 37-pixel source
    // shown 150 wide, X = 149 gives 5513 / 150 = 36, the last column; X must stay below dw.
    return src.pixel(int(int64_t(X) * src.width() / dw), int(int64_t(Y) * src.height() / dh));
}

}  // namespace

// A 2500 x 1600 rectangle cut into 1024 x 768 tiles gives columns of 1024, 1024 and 452 and rows
// of 768, 768 and 64. The numbering starts at 1 and runs along a row before moving down.
TEST_F(DibOutputTest, TilesCoverTheRectangleRowByRow)
{
    struct Seen {
        std::vector<TileInfo> tiles;
    } seen;
    // The callback is a plain function pointer, so the lambda may not capture anything. A static
    // pointer is reachable without a capture; it is set on each run because it points at a local
    // of this test.
    static Seen* current;
    current = &seen;
    auto proc = [](TileInfo* t) -> BOOL {
        // Stores a copy of the tile description, so the checks after the walk do not depend on the
        // object the callback was handed.
        current->tiles.push_back(*t);
        return true;
    };
    ASSERT_TRUE(ForEachTile(Types::Rect(0, 0, 2500, 1600), 1024, 768, proc, nullptr, 0));
    ASSERT_EQ(seen.tiles.size(), 9u);
    // Index 5, for example, is tile 6: column 5 % 3 + 1 = 3 and row 5 / 3 + 1 = 2.
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(seen.tiles[i].Number, int(i) + 1);
        EXPECT_EQ(seen.tiles[i].Count, 9);
        EXPECT_EQ(seen.tiles[i].Column, int(i % 3) + 1);
        EXPECT_EQ(seen.tiles[i].Row, int(i / 3) + 1);
    }
    // The last column and row hold what is left over: 2500 - 2048 = 452 and 1600 - 1536 = 64.
    EXPECT_EQ(seen.tiles[2].Width, 452);
    EXPECT_EQ(seen.tiles[8].Height, 64);
    EXPECT_EQ(seen.tiles[8].Tile, Types::Rect(2048, 1536, 2500, 1600));
    TileInfo count;
    // A tile width of 0, a rectangle whose right edge lies left of its left edge, and a missing
    // callback are each refused with false.
    EXPECT_FALSE(CountTiles(Types::Rect(0, 0, 10, 10), 0, 5, &count));
    EXPECT_FALSE(CountTiles(Types::Rect(10, 0, 0, 10), 5, 5, &count));
    EXPECT_FALSE(ForEachTile(Types::Rect(0, 0, 10, 10), 5, 5, nullptr, nullptr, 0));
}

// Rebuilds each page pixel from the nearest-source rule and demands an exact match, so a seam, a
// shift between tiles or a stroke outside the clip fails.
TEST_F(DibOutputTest, DeviceTilesShowTheNearestSourcePixelExactly)
{
    const Picture pic(37, 23);
    const QImage src = pic.Image();
    struct Case {
        const char* name;
        int dx, dy, dw, dh;
        TRect clip;
    } const cases[] = {
        {"enlarged", 0, 0, 150, 90, Types::Rect(0, 0, 160, 100)},
        {"reduced", 5, 3, 20, 11, Types::Rect(0, 0, 160, 100)},
        {"partly clipped", -30, -20, 150, 90, Types::Rect(0, 0, 100, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage page(160, 100, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        RecordingDevice dc(painter, SmallScreenCaps(160, 100, 32, 24));  // many small tiles
        ASSERT_EQ(DibPrintStretch(&dc, c.dx, c.dy, c.dw, c.dh, 0, 0, pic.width, pic.height, pic.header, pic.pixels,
                                  nullptr, true, false, &c.clip, nullptr, nullptr),
                  kPrinted);
        painter.end();
        // The two 150-wide cases must really be split for the seams to be tested. The 20 x 11 case
        // may fit in one tile, so there one stretch is enough.
        EXPECT_GT(dc.stretched.size(), c.dw > 100 ? 4u : 0u);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                // A pixel belongs to the picture when it lies in both the destination and the
                // clip. The partly clipped case runs from -30 to 120 across, and the clip cuts
                // that to 0 to 100.
                const bool inside = x >= std::max(c.dx, c.clip.Left) && x < std::min(c.dx + c.dw, c.clip.Right) &&
                                    y >= std::max(c.dy, c.clip.Top) && y < std::min(c.dy + c.dh, c.clip.Bottom);
                // The source position counts from the destination's own corner, not from the clip.
                // With dx = -30, page column 0 is destination column 30 and shows source column 30
                // * 37 / 150 = 7.
                const QRgb want = inside ? NearestSource(src, x - c.dx, y - c.dy, c.dw, c.dh) : qRgb(255, 255, 255);
                ASSERT_EQ(page.pixel(x, y), want) << "at " << x << "," << y;
            }
    }
}

TEST_F(DibOutputTest, SourceTilesMatchAScaledReference)
{
    const Picture pic(40, 30, 4);  // 4 bits: odd source columns land in even tile columns
    // Selects tiles cut from the source picture and stretched by the device. It must be set before
    // the print call; TearDown puts the default back.
    Settings.TileMode = 1;
    QImage page(200, 150, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    // The 200 x 150 page falls into 4 x 5 tiles of 50 x 30. The picture is enlarged five times
    // both ways, so tile edges land on whole source pixels.
    RecordingDevice dc(painter, SmallScreenCaps(200, 150, 50, 30));
    const TRect clip = Types::Rect(0, 0, 200, 150);
    ASSERT_EQ(DibPrintStretch(&dc, 0, 0, 200, 150, 0, 0, 40, 30, pic.header, pic.pixels, nullptr, true, false, &clip,
                              nullptr, nullptr),
              kPrinted);
    painter.end();
    // Tile bitmaps hold the source pixels under the tile: 50 x 30 device pixels = 10 x 6 source.
    ASSERT_FALSE(dc.stretchedSizes.empty());
    EXPECT_EQ(dc.stretchedSizes[0], (TSize{10, 6}));
    EXPECT_EQ(dc.stretched[0], Types::Rect(0, 0, 50, 30));
    EXPECT_EQ(dc.stretched[1].Left, 50);
    // The device stretches each tile; its rounding may differ from a whole-picture scale at tile
    // seams, so allow a few pixels there.
    const QImage reference = pic.Image().convertToFormat(QImage::Format_RGB32).scaled(200, 150);
    // Counts mismatching pixels: each comparison adds 0 or 1. The limit below is 1500 of the 30000
    // pixels, or 5 percent.
    int differing = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            differing += page.pixel(x, y) != reference.pixel(x, y);
    EXPECT_LT(differing, 200 * 150 / 20);
    // Leaves the page in the output folder for viewing. The result of the save is not checked, so
    // it does not affect the test.
    page.save(QString::fromStdString((TestPaths::OutputDir() / "dibprint-source-tiles.png").string()));
}

TEST_F(DibOutputTest, SixtyFourKilobyteDevicesGetShortTiles)
{
    const Picture pic(50, 50);
    // The page is not filled, so its pixels have no defined values; this test looks at the
    // recorded rectangles and return codes alone.
    QImage page(2000, 100, QImage::Format_RGB32);
    QPainter painter(&page);
    TDeviceCaps caps = SmallScreenCaps(2000, 100, 1024, 768);
    // With no raster capability bits set, the library keeps a tile within 64 KB. A 1024-pixel row
    // takes 3072 bytes, so 21 rows come to 64512 bytes and a 22nd would pass 65536.
    caps.RasterCaps = 0;
    RecordingDevice dc(painter, caps);
    const TRect clip = Types::Rect(0, 0, 2000, 100);
    ASSERT_EQ(DibPrintStretch(&dc, 0, 0, 2000, 50, 0, 0, 50, 50, pic.header, pic.pixels, nullptr, true, false, &clip,
                              nullptr, nullptr),
              kPrinted);
    ASSERT_GE(dc.stretched.size(), 2u);
    EXPECT_EQ(dc.stretched[0], Types::Rect(0, 0, 1024, 21));  // 65503 / 3072 rows
    // A screen row wider than 64 KB leaves no tile height: the output stops.
    TDeviceCaps wide = caps;
    // The tile height follows from the screen width, not from the 100-pixel destination: one row
    // of 30000 pixels takes 90000 bytes, so not even a single row fits.
    wide.ScreenWidth = 30000;
    RecordingDevice dcWide(painter, wide);
    EXPECT_EQ(DibPrintStretch(&dcWide, 0, 0, 100, 50, 0, 0, 50, 50, pic.header, pic.pixels, nullptr, true, false, &clip,
                              nullptr, nullptr),
              kTilesStopped);
    painter.end();
}

TEST_F(DibOutputTest, RefusedStretchFallsBackToDeviceBitmapsForTheRestOfTheCall)
{
    const Picture pic(30, 30);
    QImage page(96, 96, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    RecordingDevice dc(painter, SmallScreenCaps(96, 96, 32, 32));  // 9 tiles
    // Tile 3 is the right-hand one in the top row, so two tiles are already on the page when the
    // refusal comes.
    dc.failStretchAt = 3;
    const TRect clip = Types::Rect(0, 0, 96, 96);
    ASSERT_EQ(DibPrintStretch(&dc, 0, 0, 96, 96, 0, 0, 30, 30, pic.header, pic.pixels, nullptr, true, false, &clip,
                              nullptr, nullptr),
              kPrinted);
    painter.end();
    // Two stretches succeeded and one was refused. Still being at 3 at the end shows that the
    // later tiles went straight to the device bitmap without trying StretchDIBits again.
    EXPECT_EQ(dc.stretchCalls, 3);
    EXPECT_EQ(dc.stretched.size(), 2u);
    // The refused tile is drawn again by the other route, followed by tiles 4 to 9. With the two
    // stretched ones that makes 9, so no tile is lost or doubled.
    ASSERT_EQ(dc.blitted.size(), 7u);
    EXPECT_EQ(dc.blitted[0], Types::Rect(64, 0, 96, 32));
    // This pixel lies in the refused tile, so it proves the fallback painted the right part:
    // source column 80 * 30 / 96 = 25 and row 10 * 30 / 96 = 3.
    EXPECT_EQ(page.pixel(80, 10), NearestSource(pic.Image(), 80, 10, 96, 96));

    // Without the fallback the call stops at the refused tile; with messages on, the user is told.
    Settings.FallBackToDeviceBitmap = false;
    Settings.ShowMessages = true;
    // Must be in place before the print call, since its log is what shows that the message was
    // raised.
    RuntimeHooks::ScriptedMessageBoxes boxes;
    // Qt allows one active painter on an image at a time, so this works only because the first
    // painter was ended above.
    QPainter again(&page);
    RecordingDevice strict(again, SmallScreenCaps(96, 96, 32, 32));
    strict.failStretchAt = 3;
    EXPECT_EQ(DibPrintStretch(&strict, 0, 0, 96, 96, 0, 0, 30, 30, pic.header, pic.pixels, nullptr, true, false, &clip,
                              nullptr, nullptr),
              kTilesStopped);
    EXPECT_TRUE(strict.blitted.empty());
    // One message for the whole call: the output stops at the refused tile, so the remaining tiles
    // raise none.
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "StretchDIBits failed!");
    EXPECT_EQ(boxes.Log()[0].caption, kLibraryTitle);
}

namespace {
struct Progress {
    std::vector<std::pair<int, int>> calls;
    size_t stopAt = 0;  // 1-based call that answers false (0: never)
};
// The data pointer must be a Progress, as it is cast unchecked. The call is recorded before the
// answer is worked out, so the list includes the call that stopped the output.
BOOL RecordProgress(int number, int count, void* data)
{
    auto* p = static_cast<Progress*>(data);
    p->calls.push_back({number, count});
    return !(p->stopAt && p->calls.size() == p->stopAt);
}
}  // namespace

TEST_F(DibOutputTest, ProgressRunsEverySixtyFourRowsAndCanStop)
{
    const Picture pic(20, 20);
    QImage page(200, 150, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    RecordingDevice dc(painter, SmallScreenCaps(200, 150, 100, 150));  // 2 tiles of 150 rows
    const TRect clip = Types::Rect(0, 0, 200, 150);
    Progress all;
    ASSERT_EQ(DibPrintStretch(&dc, 0, 0, 200, 150, 0, 0, 20, 20, pic.header, pic.pixels, nullptr, true, false, &clip,
                              RecordProgress, &all),
              kPrinted);
    // Rows 0, 64 and 128 of each tile, then the tile's end.
    const std::vector<std::pair<int, int>> expected = {{1, 2}, {1, 2}, {1, 2}, {1, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}};
    // Four reports for each of the two tiles make eight pairs of tile number and tile count. The
    // row itself is not passed on, which is why the pairs repeat.
    EXPECT_EQ(all.calls, expected);

    Progress stop;
    stop.stopAt = 5;  // the first row of tile 2
    RecordingDevice dc2(painter, SmallScreenCaps(200, 150, 100, 150));
    // Tile 1 uses up the first four reports. The fifth answers false while tile 2 is still being
    // prepared, so tile 2 never reaches the device.
    EXPECT_EQ(DibPrintStretch(&dc2, 0, 0, 200, 150, 0, 0, 20, 20, pic.header, pic.pixels, nullptr, true, false, &clip,
                              RecordProgress, &stop),
              kTilesStopped);
    EXPECT_EQ(dc2.stretched.size(), 1u);  // tile 1 stays on the page
    painter.end();
}

TEST_F(DibOutputTest, StretchRefusesBadCallsAndDrawsNothingOutsideTheClip)
{
    const Picture pic(10, 10);
    QImage page(50, 50, QImage::Format_RGB32);
    QPainter painter(&page);
    RecordingDevice dc(painter, SmallScreenCaps(50, 50, 32, 32));
    const TRect clip = Types::Rect(0, 0, 50, 50);
    // Header and clip stay fixed, so each line below changes just the rectangle or the pixel block
    // it is testing.
    auto stretch = [&](int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, const Bytes& pixels) {
        return DibPrintStretch(&dc, dx, dy, dw, dh, sx, sy, sw, sh, pic.header, pixels, nullptr, true, false, &clip,
                               nullptr, nullptr);
    };
    EXPECT_EQ(stretch(0, 0, 0, 10, 0, 0, 10, 10, pic.pixels), kInvalidInput);   // dw 0 is invalid, not empty
    EXPECT_EQ(stretch(0, 0, 10, 10, 0, 0, 11, 10, pic.pixels), kInvalidInput);  // wider than the picture
    // Each number is within range by itself, but column 5 plus a width of 6 ends at 11, one past
    // the 10-pixel picture.
    EXPECT_EQ(stretch(0, 0, 10, 10, 5, 0, 6, 10, pic.pixels), kInvalidInput);
    EXPECT_EQ(stretch(0, 0, 10, 10, -1, 0, 5, 10, pic.pixels), kInvalidInput);
    // Ten 24-bit pixels take 30 bytes, padded to 32, so the picture needs 320 bytes; 319 are
    // passed here.
    EXPECT_EQ(stretch(0, 0, 10, 10, 0, 0, 10, 10, Bytes(pic.pixels.size() - 1)), kInvalidInput);  // short pixel block
    // The arguments are valid but the destination starts beyond the 50 x 50 clip, so the result is
    // a separate code and not an error.
    EXPECT_EQ(stretch(60, 60, 10, 10, 0, 0, 10, 10, pic.pixels), kNothingToDraw);
    EXPECT_TRUE(dc.stretched.empty());
    // The clip rectangle is required: the same call that would otherwise be valid is refused when
    // the pointer is null.
    EXPECT_EQ(DibPrintStretch(&dc, 0, 0, 10, 10, 0, 0, 10, 10, pic.header, pic.pixels, nullptr, true, false, nullptr,
                              nullptr, nullptr),
              kInvalidInput);
    // A broken run-length picture is a decoding failure.
    Bytes rle(kInfoSize, 0);
    Put32(rle, 0, kInfoSize);
    Put32(rle, kInfoWidth, 4);
    Put32(rle, kInfoHeight, 4);
    rle[kInfoPlanes] = 1;
    rle[kInfoBitCount] = 8;
    Put32(rle, kInfoCompression, BI_RLE8);
    // The image size must not be 0 for a run-length picture, or the header would be refused before
    // any decoding starts.
    Put32(rle, kInfoImageSize, 4);
    // The colours-used field is 0, so an 8-bit header needs the full table of 256 entries of 4
    // bytes each.
    rle.resize(rle.size() + 256 * 4, 0);
    // The stream is a run of four pixels and an end of line (0, 0), but no end of bitmap. Changing
    // the last byte to 1 in the next call turns it into the closing code, and the picture prints.
    EXPECT_EQ(DibPrintStretch(&dc, 0, 0, 10, 10, 0, 0, 4, 4, rle, Bytes{4, 1, 0, 0}, nullptr, true, false, &clip,
                              nullptr, nullptr),
              kDecodeFailed);
    EXPECT_EQ(DibPrintStretch(&dc, 0, 0, 10, 10, 0, 0, 4, 4, rle, Bytes{4, 1, 0, 1}, nullptr, true, false, &clip,
                              nullptr, nullptr),
              kPrinted);
    painter.end();
}

// ---------------------------------------------------------------------------------------------
// Page placement

TEST_F(DibOutputTest, PageMetricsTable)
{
    struct Case {
        const char* name;
        TDeviceCaps caps;
        PageMetrics want;
    };
    // The two resolutions differ on purpose, 600 across and 300 down, so a mix-up of the axes
    // shows in the result.
    auto caps = [](int offX, int offY, int physW, int physH, int horz, int vert) {
        TDeviceCaps c;
        c.PhysicalOffsetX = offX;
        c.PhysicalOffsetY = offY;
        c.PhysicalWidth = physW;
        c.PhysicalHeight = physH;
        c.HorzRes = horz;
        c.VertRes = vert;
        c.LogPixelsX = 600;
        c.LogPixelsY = 300;
        return c;
    };
    // In the first case the right margin is 4960 - 100 - 4760 = 100 and the bottom one 7016 - 150
    // - 6716 = 150. The largest margin, 150, is applied on all sides, leaving 4960 - 300 = 4660
    // across, starting 150 - 100 = 50 from the printable edge. Without a physical size the
    // printable size stands in for it, so those two margins come out negative.
    const Case cases[] = {
        {"A4 at 600 dpi", caps(100, 150, 4960, 7016, 4760, 6716),
         {100, 150, 100, 150, 4960, 7016, 4760, 6716, 150, 150, 150, 150, 4660, 6716, 50, 0, 600, 300}},
        {"no physical size", caps(30, 20, 0, 0, 1000, 800),
         {30, 20, -30, -20, 1000, 800, 1000, 800, 30, 30, 30, 30, 940, 740, 0, 10, 600, 300}},
        {"wide right margin", caps(10, 10, 1200, 900, 1000, 880),
         {10, 10, 190, 10, 1200, 900, 1000, 880, 190, 190, 190, 190, 820, 520, 180, 180, 600, 300}},
    };
    // One pixel is enough, because the metrics come from the capabilities and nothing is drawn.
    QImage image(1, 1, QImage::Format_RGB32);
    QPainter painter(&image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDibDevice dc(painter, c.caps);
        PageMetrics pm;
        ASSERT_TRUE(GetPageMetrics(&dc, &pm));
        // Compares the whole structure as raw bytes, so it relies on there being no padding
        // between fields. A field added to PageMetrics needs a value in the table too.
        EXPECT_EQ(std::memcmp(&pm, &c.want, sizeof pm), 0)
            << pm.RightMargin << " " << pm.BottomMargin << " " << pm.EqualWidth << " " << pm.EqualHeight << " "
            << pm.EqualX << " " << pm.EqualY;
    }
    TDibDevice dc(painter, caps(0, 0, 1, 1, 1, 1));
    EXPECT_FALSE(GetPageMetrics(&dc, nullptr));
    painter.end();
}

// The side that fills the area first sets the scale. 1000 x 500 into 4800 x 6600 grows 4.8 times
// to 4800 x 2400, and centring leaves (6600 - 2400) / 2 = 2100 above it.
TEST_F(DibOutputTest, FittedPlacementTable)
{
    struct Case {
        int sw, sh, aw, ah;
        bool centre;
        TRect want;
    } const cases[] = {
        {1000, 500, 2000, 1000, true, Types::Bounds(0, 0, 2000, 1000)},   // equal ratios: first branch
        {1000, 500, 4800, 6600, true, Types::Bounds(0, 2100, 4800, 2400)},
        {500, 1000, 4800, 6600, true, Types::Bounds(750, 0, 3300, 6600)},
        {1000, 500, 4800, 6600, false, Types::Bounds(0, 0, 4800, 2400)},
        {3, 7, 10, 10, true, Types::Bounds(3, 0, 4, 10)},                 // trunc(3 * 10/7) = 4, 5 - 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitRect(c.sw, c.sh, c.aw, c.ah, c.centre), c.want) << c.sw << "x" << c.sh << " into " << c.aw << "x" << c.ah;
}

// In the centred case the 100 x 50 picture grows 4.8 times to 480 x 240 on a 480 x 660 area,
// leaving 420 rows, half of them above. Plain fit gives the same size but stays in the corner.
TEST_F(DibOutputTest, FitToPagePlacesThePictureInItsArea)
{
    const Picture pic(100, 50);
    struct Case {
        const char* name;
        bool centre, equalMargins, plain;
        TRect want;  // device rectangle of the whole picture
    } const cases[] = {
        {"printable area, centred", true, false, false, Types::Bounds(0, 210, 480, 240)},
        {"printable area, corner", false, false, false, Types::Bounds(0, 0, 480, 240)},
        // Equal margins 15: area 470 x 650 at (15 - 10, 15 - 5) from the printable corner; the
        // height is 50 x (470 / 100) in extended precision, truncated: 234.
        {"equal margins, centred", true, true, false, Types::Bounds(5, 10 + 208, 470, 234)},
        {"plain fit ignores both", true, true, true, Types::Bounds(0, 0, 480, 240)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the defaults, so PlainFit is the one setting that differs between
        // them.
        ResetSettings();
        Settings.PlainFit = c.plain;
        QImage page(480, 660, QImage::Format_RGB32);
        QPainter painter(&page);
        TDeviceCaps caps = SmallScreenCaps(480, 660, 1024, 768);
        caps.PhysicalOffsetX = 10;
        caps.PhysicalOffsetY = 5;
        caps.PhysicalWidth = 500;
        caps.PhysicalHeight = 680;  // margins: left 10, top 5, right 10, bottom 15
        RecordingDevice dc(painter, caps);
        ASSERT_EQ(DibPrintFitToPage(&dc, pic.header, pic.pixels, c.centre, c.equalMargins), kPrinted);
        // The page is smaller than the 1024 x 768 tile, so the whole picture comes as one stretch
        // and its rectangle can be compared directly.
        ASSERT_EQ(dc.stretched.size(), 1u);
        EXPECT_EQ(dc.stretched[0], c.want);
        EXPECT_EQ(dc.WindowOrg(), (TPoint{0, 0}));  // the device context is put back
        EXPECT_FALSE(painter.hasClipping());
        painter.end();
    }
}

TEST_F(DibOutputTest, ToRectAndEntryPointChecks)
{
    const Picture pic(16, 8);
    QImage page(100, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    // The printable area is 80 x 80 on an image of 100 x 100, so a stretch that ignored the limit
    // would have room to show.
    RecordingDevice dc(painter, SmallScreenCaps(80, 80, 1024, 768));
    EXPECT_EQ(DibPrintToRect(&dc, 40, 40, 64, 32, pic.header, pic.pixels), kPrinted);
    ASSERT_EQ(dc.stretched.size(), 1u);
    EXPECT_EQ(dc.stretched[0], Types::Rect(40, 40, 80, 72));  // clipped to the printable area
    EXPECT_EQ(DibPrintToRect(&dc, 0, 0, 10, 10, pic.header, {}), kInvalidInput);
    // Thirty bytes cannot hold the 40-byte header, so the call must be refused without reading on.
    EXPECT_EQ(DibPrintToRect(&dc, 0, 0, 10, 10, Bytes(30, 0), pic.pixels), kInvalidInput);
    EXPECT_EQ(DibPrintFitToPage(&dc, Bytes(30, 0), pic.pixels, true, false), kInvalidInput);
    // A top-down picture: the entry points refuse it and draw nothing; the work routine prints
    // it the right way up.
    Bytes topDown = pic.header;
    // A negative height marks a picture stored top row first. The cast keeps its bit pattern,
    // which Put32 then writes out byte by byte.
    Put32(topDown, kInfoHeight, uint32_t(-8));
    Bytes flipped;
    // Sixteen 24-bit pixels take exactly 48 bytes, so rows have no padding. The last stored row is
    // the top of the picture, and copying from there backwards puts it first.
    for (int y = 7; y >= 0; --y)
        flipped.insert(flipped.end(), pic.pixels.begin() + y * 48, pic.pixels.begin() + (y + 1) * 48);
    // Taken before the refused calls, so the comparison after them proves that neither reached the
    // device.
    const size_t drawn = dc.stretched.size();
    EXPECT_EQ(DibPrintToRect(&dc, 0, 0, 16, 8, topDown, flipped), kInvalidInput);
    EXPECT_NE(LastProblem().find("top-down"), std::string::npos) << LastProblem();
    EXPECT_EQ(DibPrintFitToPage(&dc, topDown, flipped, true, false), kInvalidInput);
    EXPECT_EQ(dc.stretched.size(), drawn);
    const TRect clip{0, 0, 80, 80};
    EXPECT_EQ(DibPrintStretch(&dc, 0, 0, 16, 8, 0, 0, 16, 8, topDown, flipped, nullptr, true, false, &clip, nullptr,
                              nullptr),
              kPrinted);
    painter.end();
    // Green holds the row number, so an upside-down print would show 1 here instead of 6.
    EXPECT_EQ(page.pixel(3, 6), pic.Image().pixel(3, 6));
    DibPrintSetTileMode(5);
    // The setter stores 5 as 1, so the setting does not simply take over the number passed in.
    EXPECT_EQ(Settings.TileMode, 1);
    DibPrintSetTileMode(0);
    EXPECT_EQ(Settings.TileMode, 0);
}

TEST_F(DibOutputTest, PrintsFittedOnAPdfPage)
{
    TestPaths::ScratchDir dir("dibpdf");
    const std::string pdf = dir / "page.pdf";
    // A picture red on the left half, blue on the right.
    Picture pic(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // Forty pixels of 3 bytes make 120 bytes a row with no padding. All rows are alike, so
            // their bottom-up order does not matter.
            uint8_t* p = pic.pixels.data() + y * 120 + 3 * x;
            p[kRed] = x < 20 ? 255 : 0;
            p[kGreen] = 0;
            p[kBlue] = x < 20 ? 0 : 255;
        }
    {
        // The writer and painter live in this inner block because the PDF is complete only once
        // both are destroyed, the painter first. The converter below needs the finished file.
        QPdfWriter writer(QString::fromStdString(pdf));
        writer.setResolution(150);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                         QPageLayout::Millimeter));
        QPainter painter(&writer);
        // The capabilities are taken from the writer after its resolution and layout are set; read
        // earlier, they would describe another page.
        TDibDevice dc(painter, CapsForPage(writer.pageLayout(), writer.resolution()));
        ASSERT_EQ(DibPrintFitToPage(&dc, pic.header, pic.pixels, true, false), kPrinted);
    }
    // No file ending here: pdftoppm adds ".png" to the name itself.
    const std::string png = dir / "page";
    // Needs pdftoppm on the machine; if it is missing or fails, the test fails and is not skipped.
    ASSERT_EQ(std::system(("pdftoppm -r 30 -png -singlefile '" + pdf + "' '" + png + "'").c_str()), 0);
    const QImage page(QString::fromStdString(png + ".png"));
    ASSERT_FALSE(page.isNull());
    page.save(QString::fromStdString((TestPaths::OutputDir() / "dibprint-fitted-page.png").string()));
    EXPECT_GT(page.width(), page.height());
    // At mid-height, a quarter and three quarters of the way across fall well inside the red and
    // the blue half, away from the edge between them.
    const QRgb left = page.pixel(page.width() / 4, page.height() / 2);
    const QRgb right = page.pixel(page.width() * 3 / 4, page.height() / 2);
    // Limits instead of exact values, as the colours have gone through the PDF and been drawn
    // again at 30 dpi.
    EXPECT_GT(qRed(left), 200);
    EXPECT_LT(qBlue(left), 60);
    EXPECT_GT(qBlue(right), 200);
    EXPECT_LT(qRed(right), 60);
    // The centred picture leaves white above and below (a 2:1 picture on a landscape A4 page).
    EXPECT_EQ(page.pixel(page.width() / 4, 2), qRgb(255, 255, 255));
}

}  // namespace DibPrintOutputTestSource
