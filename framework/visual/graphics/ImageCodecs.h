// Readers of the photo formats: JPEG through libjpeg and GIF through giflib (first frame, with
// its transparent colour), as graphics a picture can hold.  Every reader takes untrusted bytes:
// damaged, truncated or oversized data throws Graphics::EInvalidGraphic with a message that
// names the problem, and never reads outside its input.  User-interface thread (no shared state).
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

#include "framework/visual/graphics/Graphics.h"

namespace ImageCodecs {

// The largest image the readers accept, in pixels (about 8000 x 8000).
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;
// The largest width or height.
constexpr int kMaxImageSide = 32767;

// Decodes a JPEG file image into an RGB32 image.  Throws EInvalidGraphic.
QImage DecodeJpeg(const uint8_t* data, size_t size);

// The first frame of a GIF file image, as an Indexed8 image of the logical screen's size; the
// transparent colour (if any) has alpha 0 in the colour table, and so do uncovered pixels when
// there is one.  Throws EInvalidGraphic.
QImage DecodeGif(const uint8_t* data, size_t size);

// An uncompressed 24-bit bitmap file (most of the program's own pictures) as a BGR888 image,
// each row one copy of its stored bytes; a null image for any other kind of bitmap, or one
// whose rows do not all lie in data, for Qt's reader to take as before.  Never throws.
QImage DecodePlainBitmap24(const uint8_t* data, size_t size);

// The image in Qt's 32-bit opaque format, which a painter draws without converting; a BGR888
// image is widened row by row (Qt's own conversion takes a pixel at a time), any other
// converted by Qt.
QImage ToPaintImage(const QImage& image);

// What the first bytes of data look like.
enum class TImageKind { Unknown, Bitmap, Jpeg, Gif, Icon };
TImageKind SniffImageKind(const uint8_t* data, size_t size);

class TJPEGImage : public Graphics::TGraphic {
    FG_CLASS(TJPEGImage, TGraphic)
public:
    TJPEGImage() = default;
    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    void Draw(Graphics::TCanvas& canvas, const Graphics::TRect& r) const override;
    void LoadFromStream(Streams::TStream& stream) override;
    QImage ToImage() const override { return image_; }
    std::unique_ptr<Graphics::TGraphic> Clone() const override;
    // A pf24bit bitmap.
    void CopyToBitmap(Graphics::TBitmap& dest) const override;

private:
    QImage image_;
};

class TGIFImage : public Graphics::TGraphic {
    FG_CLASS(TGIFImage, TGraphic)
public:
    TGIFImage() = default;
    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    void Draw(Graphics::TCanvas& canvas, const Graphics::TRect& r) const override;
    // Reads the first frame; Transparent follows the frame's transparent colour.
    void LoadFromStream(Streams::TStream& stream) override;
    // With Transparent off, the transparent colour is drawn as an ordinary colour.
    QImage ToImage() const override;
    std::unique_ptr<Graphics::TGraphic> Clone() const override;
    // A pf8bit bitmap with the GIF's palette; with a transparent colour, the bitmap is
    // Transparent with that colour fixed.
    void CopyToBitmap(Graphics::TBitmap& dest) const override;
    // The frame's pixels (Indexed8).
    const QImage& Image() const { return image_; }

private:
    QImage image_;
    int transparentIndex_ = -1;
};

}  // namespace ImageCodecs
