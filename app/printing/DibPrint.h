// The bitmap printing library: puts a device-independent bitmap (DIB), given as a header block
// and a separate pixel block, onto a drawing device (a printer or PDF page, or an image), cut
// into screen-sized tiles that every driver accepts.
//
// Three layers, bottom up:
// - the DIB format routines: which headers are accepted, the layout derived from them, the
//   conversion of the old 12-byte core header, colour tables and run-length decoding;
// - the work routine DibPrintStretch with its tiling and tile procedures;
// - the entry points DibPrintToRect and DibPrintFitToPage with the page placement.
//
// DIB blocks are untrusted: every routine takes them as spans, checks every field against the
// block's real length, and never reads or writes outside a block.  A refused picture gives a
// result code and a text in LastProblem() that says what is wrong with it.
//
// Plain functions over the process-wide Settings; each call allocates and frees its own working
// memory and never changes the caller's blocks.  User-interface thread only.
//
// Decisions: docs/printing.md, section "Printing services".
#pragma once

#include <QImage>
#include <QPageLayout>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/visual/core/Types.h"

namespace DibPrint {

using BOOL = int32_t;
using TByteSpan = std::span<const uint8_t>;
using Types::TPoint;
using Types::TRect;
using Types::TSize;

// ---------------------------------------------------------------------------------------------
// The DIB format: byte layout of the two header forms.
namespace Layout {
// Info header (BITMAPINFOHEADER), little-endian.
constexpr int kInfoSize = 40;
constexpr int kInfoWidth = 4, kInfoHeight = 8, kInfoPlanes = 12, kInfoBitCount = 14, kInfoCompression = 16,
              kInfoImageSize = 20, kInfoXPelsPerMeter = 24, kInfoYPelsPerMeter = 28, kInfoClrUsed = 32,
              kInfoClrImportant = 36;
// Core header (BITMAPCOREHEADER).
constexpr int kCoreSize = 12;
constexpr int kCoreWidth = 4, kCoreHeight = 6, kCorePlanes = 8, kCoreBitCount = 10;
// Colour entries: RGBQUAD after an info header, RGBTRIPLE after a core header (blue, green, red).
constexpr int kQuadSize = 4, kTripleSize = 3;
constexpr int kBlue = 0, kGreen = 1, kRed = 2;
// BI_BITFIELDS: three 32-bit masks (red, green, blue) follow the info header.
constexpr int kMaskCount = 3, kMaskSize = 4;
// Compressions.
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
// Rows are padded to this many bytes.
constexpr int kRowAlign = 4;
// The BMP file header in front of a DIB in a .bmp file.
constexpr int kFileHeaderSize = 14;
constexpr uint16_t kFileMagic = 0x4D42;  // "BM"
}  // namespace Layout

// The largest uncompressed image this library handles (bytes); larger headers are refused so
// that a forged size cannot make it allocate gigabytes or overflow its arithmetic.
constexpr int64_t kMaxImageBytes = int64_t{256} << 20;

// The layout of a picture, as GetDibLayout derives it.
struct TDibLayout {
    int HeaderCopySize = 0;  // info header + masks + colour table, as the library copies it
    int Colours = 0;
    int Masks = 0;
    int ImageSize = 0;  // uncompressed, bytes
    int Stride = 0;     // bytes per row, padded
    bool TopDown = false;
};

// What is wrong with the last picture a routine of this library refused (empty after success).
const std::string& LastProblem();

// True when the header is present and its size field says core header.
BOOL IsCoreHeader(TByteSpan header);
// True when the library accepts the header: a known form whose fields are consistent and whose
// masks and colour table lie inside the block.
BOOL IsValidDibHeader(TByteSpan header);
// Why the header is refused, or empty when it is accepted.
std::string DibHeaderProblem(TByteSpan header);
// Fills out with the picture's layout and returns the header copy size; 0 (and a zeroed out)
// for a refused header.
int GetDibLayout(TByteSpan header, TDibLayout* out);
// Where the picture's top row starts in the pixel block and how far apart rows are (negative
// for bottom-up pictures).  False when the layout cannot be walked.
BOOL GetRowWalk(int imageSize, int stride, BOOL topDown, std::ptrdiff_t* topRowOffset, std::ptrdiff_t* step);
// Writes the info-header form of a core header, with its colour table, into the first
// 40 + 4 * colours bytes of info.  False, nothing written, when core is not a core header or
// holds fewer colours, when colours is negative, or when info is shorter.
BOOL CoreToInfoHeader(TByteSpan core, std::span<uint8_t> info, int colours, int imageSize);
// The picture's colour table as a palette (empty when it has none).
std::vector<QRgb> CreateDibPalette(TByteSpan header);

// Run-length decoding into a zero-filled uncompressed buffer.  headerCopy is the library's info
// header copy (its colour table chooses the background; its compression becomes BI_RGB);
// out holds the uncompressed image, bottom row first.  False for another compression, and for
// data that breaks off before its end-of-bitmap code (LastProblem() says where).
BOOL DecodeRle(std::span<uint8_t> headerCopy, int colours, int stride, TByteSpan data, std::span<uint8_t> out);
BOOL DecodeRle8(std::span<uint8_t> headerCopy, int colours, int stride, TByteSpan data, std::span<uint8_t> out);
BOOL DecodeRle4(std::span<uint8_t> headerCopy, int colours, int stride, TByteSpan data, std::span<uint8_t> out);

// The whole picture as an image (RGB32, or Indexed8 for palette pictures), top row first.
// A null image for a refused picture (LastProblem() says why).
QImage DibToImage(TByteSpan header, TByteSpan pixels);
// Splits a .bmp file into its header and pixel blocks; false when it is not one.
bool SplitBmpFile(TByteSpan file, TByteSpan* header, TByteSpan* pixels);

// ---------------------------------------------------------------------------------------------
// The drawing device.

enum class TDeviceCap {
    HORZRES, VERTRES, PHYSICALWIDTH, PHYSICALHEIGHT, PHYSICALOFFSETX, PHYSICALOFFSETY,
    LOGPIXELSX, LOGPIXELSY, BITSPIXEL, PLANES, RASTERCAPS
};
constexpr int RC_BITMAP64 = 0x0008, RC_PALETTE = 0x0100;

// What a device reports of itself, in device pixels.
struct TDeviceCaps {
    int HorzRes = 0, VertRes = 0;                // printable area
    int PhysicalWidth = 0, PhysicalHeight = 0;   // whole sheet (0: the printable size)
    int PhysicalOffsetX = 0, PhysicalOffsetY = 0;  // printable area's corner on the sheet
    int LogPixelsX = 96, LogPixelsY = 96;
    int BitsPixel = 32, Planes = 1;
    int RasterCaps = RC_BITMAP64;
    // The screen whose size bounds a tile; 0 reads the primary screen at each call.
    int ScreenWidth = 0, ScreenHeight = 0;
};
// The caps of a page (a PDF writer's or printer's layout at its resolution).
TDeviceCaps CapsForPage(const QPageLayout& layout, int dotsPerInch);
// The caps of an image painted on at full size.
TDeviceCaps CapsForImage(const QImage& image);

using TPalette = std::vector<QRgb>;

// A device context: a painter with the device's caps, a window origin and a clip region.
// Tests derive from it to make a call fail where a driver would.
class TDibDevice {
public:
    // REQUIRES: painter is active for the whole life of the device.
    TDibDevice(QPainter& painter, const TDeviceCaps& caps);
    virtual ~TDibDevice() = default;
    TDibDevice(const TDibDevice&) = delete;
    TDibDevice& operator=(const TDibDevice&) = delete;

    virtual int GetDeviceCaps(TDeviceCap cap) const;
    // The screen's size (tile size bound).
    virtual TSize ScreenSize() const;

    // Draws image stretched into dest (logical units); returns the image's height when drawn,
    // 0 when the device refused it.
    virtual int StretchDIBits(const TRect& dest, const QImage& image);
    // Draws image through a device-format copy; false when the device refused it.
    virtual bool DeviceBitmapBlt(const TRect& dest, const QImage& image);
    // A line of the given pen width from a to b; false when it failed.
    virtual bool Line(TPoint a, TPoint b, int penWidth);
    virtual void Flush() {}

    void SaveDC();
    void RestoreDC();
    TPoint WindowOrg() const { return org_; }
    // Logical point org falls on the device's (0, 0).
    void SetWindowOrg(TPoint org);
    // Narrows the clip region to r (logical units).
    void IntersectClipRect(const TRect& r);

    // The selected palette (none on true-colour devices).  Returns the previous one.
    const TPalette* SelectPalette(const TPalette* palette, BOOL forceBackground);
    const TPalette* SelectedPalette() const { return palette_; }

    QPainter& Painter() { return painter_; }
    const TDeviceCaps& Caps() const { return caps_; }

private:
    void ApplyOrigin();

    QPainter& painter_;
    TDeviceCaps caps_;
    QTransform base_;
    TPoint org_;
    std::vector<TPoint> savedOrgs_;
    const TPalette* palette_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Settings and the work routine.

struct TDibPrintSettings {
    int TileMode = 0;  // 0: device-resolution tiles; else source-resolution tiles
    bool ShowMessages = false;
    void* MessageOwner = nullptr;
    bool BuildTiles = true;
    bool SendTiles = true;
    bool DeviceBitmapOutput = false;
    bool FallBackToDeviceBitmap = true;
    int TileDelayMs = -1;
    bool DrawTileFrames = false;
    bool FlushEachTile = false;
    int PaletteMode = 0;  // 0: palettes on palette devices; 1: always the caller's; 2: built from the DIB
    bool PlainFit = false;
    int ReduceX = 1, ReduceY = 1;
};
// The process-wide settings; ResetSettings puts back the values above (tests).
extern TDibPrintSettings Settings;
void ResetSettings();

// Result codes.
constexpr int kPrinted = 1, kNothingToDraw = 0, kInvalidInput = -1, kNoMemory = -2, kDecodeFailed = -3,
              kTilesStopped = -5;

// The message boxes' caption.
inline constexpr const char* kLibraryTitle = "Bitmap printing";

// Largest tile block on devices without RC_BITMAP64.
constexpr int kMaxTileBytesWithout64K = 65503;
// The progress callback runs after every this many tile rows.
constexpr int kProgressRowStep = 64;

using ProgressCallbackFn = BOOL (*)(int tileNumber, int tileCount, void* userData);

struct TDibPrintJob;

// One tile handed to a tile procedure.
struct TileInfo {
    TRect Whole;
    TRect Tile;
    int Column = 0, Row = 0;  // from 1
    int Width = 0, Height = 0;
    int NominalWidth = 0, NominalHeight = 0;
    int Number = 0;  // from 1 over the non-empty tiles
    int Count = 0;
    void* User1 = nullptr;
    intptr_t User2 = 0;
};
using CustomFormTileCallbackFn = BOOL (*)(TileInfo* info);

// Sends source rectangle (sx, sy, sw, sh) of the picture (rows from its top row) to destination
// (dx, dy, dw, dh) of dc, only where it meets *clip, tile by tile.  Returns kPrinted,
// kNothingToDraw, kInvalidInput, kNoMemory, kDecodeFailed or kTilesStopped.
int DibPrintStretch(TDibDevice* dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                    TByteSpan header, TByteSpan pixels, const TPalette* palette, BOOL forceBackground,
                    BOOL paletteFromDib, const TRect* clip, ProgressCallbackFn progress, void* progressData);

// Fills the tile count of out (tile number 0); false for a tile size below 1 or a reversed rect.
BOOL CountTiles(const TRect& whole, int tileWidth, int tileHeight, TileInfo* out);
// Calls proc for every non-empty tile of whole, rows from the top; false when proc stopped it.
BOOL ForEachTile(const TRect& whole, int tileWidth, int tileHeight, CustomFormTileCallbackFn proc, void* user1,
                 intptr_t user2);
BOOL TileProcDeviceRes(TileInfo* info);
BOOL TileProcSourceRes(TileInfo* info);
// True on 8-bit palette devices; a null device means the screen.
BOOL IsPaletteDevice(const TDibDevice* dc);

// ---------------------------------------------------------------------------------------------
// Entry points and page placement.

struct PageMetrics {
    int32_t OffsetX, OffsetY, RightMargin, BottomMargin;
    int32_t PhysicalWidth, PhysicalHeight, PrintableWidth, PrintableHeight;
    int32_t EqualLeft, EqualTop, EqualRight, EqualBottom;
    int32_t EqualWidth, EqualHeight, EqualX, EqualY;
    int32_t ResolutionX, ResolutionY;
};

// TileMode = 1 for any nonzero argument, else 0.
void DibPrintSetTileMode(BOOL sourceTiles);
// The two entry points refuse a top-down picture (negative height in an info header): -1,
// nothing drawn.  DibPrintStretch prints one.
// Prints the whole picture stretched into (x, y, width, height), clipped to the printable area.
int DibPrintToRect(TDibDevice* dc, int x, int y, int width, int height, TByteSpan header, TByteSpan pixels);
// Prints the whole picture as large as the page area allows, aspect kept; centred when centre,
// inside equal margins when equalMargins.
int DibPrintFitToPage(TDibDevice* dc, TByteSpan header, TByteSpan pixels, BOOL centre, BOOL equalMargins);
// False only when out is null.
BOOL GetPageMetrics(TDibDevice* dc, PageMetrics* out);

// Where a source of sw x sh lands when fitted into an area of aw x ah (centred or at (0, 0)).
TRect FitRect(int sw, int sh, int aw, int ah, bool centre);

}  // namespace DibPrint
