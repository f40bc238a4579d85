// Drawing of the visual layer: fonts, pens and brushes, the canvas, bitmaps, icons and
// pictures.
//
// TBitmap holds a QImage whose pixel format matches the bitmap's one to one: pf1bit is
// Format_Mono (most significant bit leftmost; a new mono bitmap is white), pf8bit is
// Format_Indexed8 with a palette, pf15bit RGB555, pf16bit RGB16 (565), pf24bit BGR888 (bytes
// blue, green, red) and pf32bit RGB32; scan lines are raw rows of that layout, padded to 4
// bytes.  The device pixel ratio is always 1.
//
// TCanvas draws on a bitmap or, during a control's paint, on a window through a QPainter.  On
// bitmaps, pixels, solid fills, one-pixel lines, frames, focus rectangles and BitBlt are our
// own kernels (exact on every format, including indexed and mono targets where QPainter cannot
// work); text and other shapes are drawn by QPainter on direct-colour bitmaps, and on indexed
// and mono bitmaps through a mask that is mapped to the nearest palette entries.  Lines cover
// their start pixel and not their end pixel.
//
// BitBlt combines source, destination and pattern (the destination canvas's brush: its solid
// colour, or its 8x8 mono Bitmap anchored at the destination's origin) by any of the 256
// ternary raster operations, bit by bit on the destination's pixel values.  A source of
// another format is first converted to the destination's: colours map to the nearest palette
// entry on indexed targets; on mono targets white becomes 1 and every other colour 0.
//
// User-interface thread only.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/runtime/files/Streams.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/graphics/Colors.h"
#include "framework/visual/core/Types.h"

namespace Graphics {

using Colors::TColor;
using Types::TPoint;
using Types::TRect;
using Types::TSize;

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// The format of bitmaps made for the display (pfDevice).
constexpr TPixelFormat kDevicePixelFormat = TPixelFormat::pf32bit;
// Bits per pixel of a format (pfDevice: the display's).
int BitsPerPixel(TPixelFormat format);

using TFontStyles = uint32_t;
constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// Screen resolution that point sizes are measured against.
constexpr int kPixelsPerInch = 96;
constexpr int kPointsPerInch = 72;

struct TFont {
    std::string Name = "MS Sans Serif";
    // Character height in pixels when negative (without internal leading), cell height when positive.
    int Height = -11;
    TColor Color = Colors::clWindowText;
    TFontStyles Style = 0;

    int Size() const;
    void SetSize(int points);
    // The Qt font: common Windows family names map to the installed metric-compatible ones.
    QFont ToQFont(bool antialias = true) const;
    friend bool operator==(const TFont&, const TFont&) = default;
};

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
struct TPen {
    TColor Color = Colors::clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
};

class TBitmap;
enum class TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
struct TBrush {
    TColor Color = Colors::clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
    // A pattern bitmap (not owned) used in place of the colour by fills and BitBlt patterns.
    TBitmap* Bitmap = nullptr;
};

// Raster operation codes (the operation index is bits 16 to 23).
constexpr uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                   SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                   MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09,
                   PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
// The result of ternary operation rop for pattern, source and destination bits, each 0 or 1.
constexpr int Rop3Bit(uint32_t rop, int p, int s, int d) { return (rop >> (16 + (p << 2 | s << 1 | d))) & 1; }

using TCopyMode = uint32_t;
constexpr TCopyMode cmSrcCopy = SRCCOPY;

enum TBkMode { OPAQUE = 2, TRANSPARENT = 1 };

class TGraphic;

class TCanvas {
public:
    TCanvas() = default;
    explicit TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TFont Font;
    TPen Pen;
    TBrush Brush;
    TCopyMode CopyMode = cmSrcCopy;
    TPoint PenPos;
    // Whether text fills its cell with the brush first (the brush must be solid too).
    TBkMode BkMode = OPAQUE;
    // The resolution of what the canvas draws on.  Font sizes are kept in screen units
    // (kPixelsPerInch to the inch), so that a font keeps its size in points on any canvas; a
    // canvas of another resolution (a printer's) scales them to its own pixels.
    int PixelsPerInch = kPixelsPerInch;
    // The Qt font of Font at this canvas's resolution.
    QFont QtFont(bool antialias = true) const;

    // Window painting: the canvas draws through painter on a width x height area until EndPaint.
    void BeginPaint(QPainter* painter, int width, int height);
    void EndPaint();
    // True when the canvas has something to draw on.
    bool HandleAllocated() const;
    // Marks the canvas as in use by a long operation (nested; every Lock needs an Unlock).
    // Drawing is single-threaded here, so the count only documents and checks the pairing.
    void Lock() { ++lockCount_; }
    void Unlock() { if (lockCount_ > 0) --lockCount_; }
    int LockCount() const { return lockCount_; }
    TBitmap* Bitmap() const { return bitmap_; }
    // The painter of a window canvas during its paint, else nullptr.
    QPainter* WindowPainter() const { return painter_; }
    // The drawing area: the bitmap's or the window's.
    TRect ClipRect() const;

    // The colour of a pixel (clNone outside, or on a window canvas).
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    void MoveTo(int x, int y);
    // A line with the pen from PenPos to (x, y), the end pixel excluded; PenPos moves there.
    void LineTo(int x, int y);
    void Polyline(const std::vector<TPoint>& points);
    // Fills r with the brush (its colour or pattern bitmap).
    void FillRect(const TRect& r);
    // A one-pixel frame along the inside of r in the brush colour.
    void FrameRect(const TRect& r);
    // A rectangle outlined with the pen and filled with the brush; the right and bottom
    // coordinates are outside it.
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int x1, int y1, int x2, int y2);
    void Polygon(const std::vector<TPoint>& points);
    // The dotted frame of a focused control, drawn by inverting pixels (twice restores).
    void DrawFocusRect(const TRect& r);

    // Text with its cell's top left corner at (x, y), in Font, over a brush-filled cell unless
    // the brush is clear or BkMode is TRANSPARENT; PenPos moves to the end of the text.
    void TextOut(int x, int y, const std::string& text);
    // TextOut clipped to r (filled first when opaque).
    void TextRect(const TRect& r, int x, int y, const std::string& text);
    TSize TextExtent(const std::string& text) const;
    int TextWidth(const std::string& text) const { return TextExtent(text).cx; }
    int TextHeight(const std::string& text) const { return TextExtent(text).cy; }

    // Draws graphic at its own size with its top left corner at (x, y).
    void Draw(int x, int y, const TGraphic& graphic);
    // Draws graphic scaled into r.
    void StretchDraw(const TRect& r, const TGraphic& graphic);
    // Draws image scaled into r: with area averaging on windows and direct-colour bitmaps, by
    // nearest pixels mapped to the palette on indexed and mono bitmaps.  Alpha is respected.
    void DrawImage(const TRect& r, const QImage& image);
    // Copies srcRect of source into destRect, stretching, with CopyMode.
    void CopyRect(const TRect& destRect, TCanvas& source, const TRect& srcRect);

    // Runs draw with a QPainter set up for this canvas (font, pen and brush not applied) and
    // writes the result to the target: directly on windows and direct-colour bitmaps, through
    // a mask mapped to the palette on indexed and mono bitmaps (bounds: the area touched).
    void PaintWithQt(const TRect& bounds, const std::function<void(QPainter&)>& draw, bool antialias = true);

private:
    friend void BitBlt(TCanvas&, int, int, int, int, TCanvas&, int, int, uint32_t);
    void RequireTarget() const;
    void FillSolid(const TRect& r, TColor color);
    void FillPattern(const TRect& r);
    void BitmapLine(int x1, int y1, int x2, int y2, TColor color);

    TBitmap* bitmap_ = nullptr;
    QPainter* painter_ = nullptr;
    int paintWidth_ = 0, paintHeight_ = 0;
    int lockCount_ = 0;
};

// Copies the w x h area of source at (sx, sy) to dest at (x, y), combined by the ternary
// raster operation rop; both rectangles are clipped to their canvases.  EInvalidGraphicOperation
// when rop reads a source that is no bitmap canvas, or reads a window destination.
void BitBlt(TCanvas& dest, int x, int y, int w, int h, TCanvas& source, int sx, int sy, uint32_t rop);

// DrawText flags.
constexpr uint32_t DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                   DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                   DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_END_ELLIPSIS = 0x8000;
// Writes text into r by flags with the canvas font (transparent background); with DT_CALCRECT
// only measures, setting r's right and bottom.  '&' marks the next letter unless DT_NOPREFIX
// ("&&" is an ampersand).  Returns the text's height.
int DrawText(TCanvas& canvas, const std::string& text, TRect& r, uint32_t flags);

// Edge styles and sides of DrawEdge.
constexpr uint32_t BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8;
constexpr uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER, EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
                   EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER, EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr uint32_t BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_RECT = 0xF, BF_ADJUST = 0x2000;
// Draws a three-dimensional edge (outer then inner ring) on the chosen sides of r; with
// BF_ADJUST, r shrinks to the area inside the edge.
void DrawEdge(TCanvas& canvas, TRect& r, uint32_t edge, uint32_t sides);

// A graphic that a picture can hold.  Width and Height are 0 when empty.
class TGraphic : public Classes::TPersistent {
    FG_CLASS(TGraphic, TPersistent)
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const { return Width() <= 0 || Height() <= 0; }
    // Draws the graphic scaled into r on canvas.
    virtual void Draw(TCanvas& canvas, const TRect& r) const = 0;
    // Reads the graphic from the stream's position; throws EInvalidGraphic for damaged data.
    virtual void LoadFromStream(Streams::TStream& stream) = 0;
    void LoadFromFile(const std::string& fileName);
    // The pixels as a 32-bit image with alpha (transparent pixels have alpha 0).
    virtual QImage ToImage() const = 0;
    // A copy of this graphic, of the same class.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;
    // Makes dest a bitmap of this graphic (the base: pf32bit of ToImage, transparent pixels
    // black).
    virtual void CopyToBitmap(TBitmap& dest) const;

    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    Classes::TNotifyEvent OnChange;

protected:
    // Tells OnChange that the graphic changed.
    void Changed();
    bool transparent_ = false;
};

// Damaged or unreadable image data, or an image operation that cannot be done.
class EInvalidGraphic : public Exceptions::Exception {
public:
    using Exception::Exception;
};
class EInvalidGraphicOperation : public Exceptions::Exception {
public:
    using Exception::Exception;
};

enum class TTransparentMode { tmAuto, tmFixed };

class TBitmap : public TGraphic {
    FG_CLASS(TBitmap, TGraphic)
public:
    // An empty bitmap (0 x 0, pfDevice).
    TBitmap();
    ~TBitmap() override;

    int Width() const override { return image_.isNull() ? 0 : image_.width(); }
    int Height() const override { return image_.isNull() ? 0 : image_.height(); }
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    // Resizes keeping the pixels of the common area; new pixels are black (white in mono).
    // Throws EInvalidGraphicOperation for negative or too large sizes.
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return format_; }
    // Converts the pixels to format (colours map to the nearest palette entry).
    void SetPixelFormat(TPixelFormat format);
    bool Monochrome() const { return format_ == TPixelFormat::pf1bit; }
    void SetMonochrome(bool mono) { SetPixelFormat(mono ? TPixelFormat::pf1bit : kDevicePixelFormat); }

    // The raw bytes of row y; EInvalidGraphicOperation outside 0 .. Height - 1.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;
    // Bytes from one row to the next.
    int BytesPerScanLine() const { return static_cast<int>(image_.bytesPerLine()); }

    // The colour table of indexed and mono bitmaps (empty for direct colour).
    std::vector<TColor> Palette() const;
    // EInvalidGraphicOperation unless an indexed or mono bitmap gets 1 to 2 (mono) or 256 entries.
    void SetPalette(const std::vector<TColor>& colors);

    TCanvas& Canvas() { return *canvas_; }

    // The colour treated as transparent when Transparent is on: the bottom left pixel's
    // (tmAuto) or TransparentColor (tmFixed).
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode = TTransparentMode::tmAuto;

    void Draw(TCanvas& canvas, const TRect& r) const override;
    // Reads a bitmap file (".bmp" layout); other image files through TPicture.
    void LoadFromStream(Streams::TStream& stream) override;
    // Loads the bitmap resource of this name (a file "<name>.bmp" under the resource folders,
    // in the Qt resources first); throws EResNotFound.
    void LoadFromResourceName(const std::string& name);
    void SaveToStream(Streams::TStream& stream) const;
    void SaveToFile(const std::string& fileName) const;
    QImage ToImage() const override;
    std::unique_ptr<TGraphic> Clone() const override;
    // Copies a bitmap (format, palette and pixels) or any other graphic (its pixels as pf32bit).
    void Assign(const Classes::TPersistent& source) override;

    // The pixels in their own format.
    const QImage& Image() const { return image_; }
    // Replaces the pixels (the format follows the image's: Mono, Indexed8, RGB555, RGB16,
    // BGR888, RGB32; others convert to pf32bit).
    void SetImage(const QImage& image);
    // Tells OnChange that the pixels changed (after writing through ScanLine).
    void Modified() { Changed(); }
    // The pixels as painting takes them fastest: a 24-bit bitmap's in 32 bits, made at its
    // first drawing and kept until the pixels change (drawing a 24-bit image makes Qt convert
    // every pixel at each paint); other formats as they are.
    const QImage& PaintImage() const;
    // SetImage with the same pixels already in 32 bits (a decoder's output), kept as the
    // paint image.  REQUIRES: paintImage holds image's pixels, format RGB32.
    void SetImage(const QImage& image, const QImage& paintImage);

private:
    friend class TCanvas;
    friend void BitBlt(TCanvas&, int, int, int, int, TCanvas&, int, int, uint32_t);
    QImage& MutableImage() { return image_; }

    QImage image_;
    TPixelFormat format_ = kDevicePixelFormat;
    TColor transparentColor_ = Colors::clDefault;
    std::unique_ptr<TCanvas> canvas_;
    // PaintImage's copy, valid while image_'s cache key (which changes with every write to
    // the pixels) is paintKey_.
    mutable QImage paintImage_;
    mutable qint64 paintKey_ = 0;
};

// A resource that is not there.
class EResNotFound : public Exceptions::Exception {
public:
    using Exception::Exception;
};

// Adds a folder where LoadFromResourceName looks (after the Qt resources ":/bitmaps").
void AddResourceFolder(const std::string& folder);

// An icon: 32-bit pixels with alpha.
class TIcon : public TGraphic {
    FG_CLASS(TIcon, TGraphic)
public:
    TIcon() { transparent_ = true; }
    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    void Draw(TCanvas& canvas, const TRect& r) const override;
    void LoadFromStream(Streams::TStream& stream) override;
    QImage ToImage() const override { return image_; }
    std::unique_ptr<TGraphic> Clone() const override;
    void Assign(const Classes::TPersistent& source) override;
    void SetImage(const QImage& image);

private:
    QImage image_;
};

// A picture holds one graphic of any class (or none) and tells OnChange when it changes.
class TPicture : public Classes::TPersistent {
    FG_CLASS(TPicture, TPersistent)
public:
    TPicture() = default;
    TGraphic* Graphic() const { return graphic_.get(); }
    // Takes a copy of graphic (nullptr empties the picture).
    void SetGraphic(const TGraphic* graphic);
    // Takes graphic over.
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    // The graphic as a bitmap; a picture holding something else is first emptied into a new
    // empty bitmap.
    TBitmap& Bitmap();
    void SetBitmap(const TBitmap& bitmap) { SetGraphic(&bitmap); }
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    // Loads a file by its extension (.bmp, .jpg, .jpeg, .gif, .ico); throws EInvalidGraphic for
    // unknown extensions and damaged files, EFOpenError when it cannot be read.
    void LoadFromFile(const std::string& fileName);
    // Loads image data of any known kind, recognised by its first bytes.
    void LoadFromStream(Streams::TStream& stream);
    void Assign(const Classes::TPersistent& source) override;

    Classes::TNotifyEvent OnChange;
    // Runs OnChange with this picture as sender.
    void Changed();

private:
    void Adopt(std::unique_ptr<TGraphic> graphic);
    std::unique_ptr<TGraphic> graphic_;
};

// Qt's colour of a plain or system colour.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

}  // namespace Graphics
