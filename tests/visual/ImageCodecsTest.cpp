// JPEG and GIF reading against ImageMagick: files that ImageMagick writes decode to the
// pixels of ImageMagick's own decode; damaged files give an exception.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "framework/runtime/core/Exceptions.h"
#include "framework/visual/graphics/Graphics.h"
#include "framework/visual/graphics/ImageCodecs.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ImageCodecsTestSource {

using namespace Graphics;
using ImageCodecs::DecodeGif;
using ImageCodecs::DecodeJpeg;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// A test picture: smooth gradients with a few hard edges, as a binary PPM.
void WriteSourcePpm(const std::string& path, int w, int h)
{
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x < 6 && y < 6) {  // a black corner, for the transparent colour
                ppm.append(3, '\0');
                continue;
            }
            ppm.push_back(static_cast<char>(x * 255 / (w - 1)));
            ppm.push_back(static_cast<char>(y * 255 / (h - 1)));
            ppm.push_back(static_cast<char>((x / 8 + y / 8) % 2 ? 200 : 40));
        }
    WriteFile(path, ppm);
}

QImage Decode(const std::string& bytes, bool gif)
{
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    return gif ? DecodeGif(d, bytes.size()) : DecodeJpeg(d, bytes.size());
}

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Shell("convert -version >/dev/null"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        WriteSourcePpm(dir_ / "src.ppm", 67, 45);
    }
    // ImageMagick's decode of file as RGBA bytes.
    std::string MagickRgba(const std::string& file)
    {
        const std::string out = dir_ / "magick.rgba";
        EXPECT_TRUE(Shell("convert '" + file + "[0]' -depth 8 rgba:'" + out + "'"));
        return ReadFile(out);
    }
    TestPaths::ScratchDir dir_{"codecs"};
};

}  // namespace

TEST_F(ImageFiles, JpegMatchesImageMagicksDecode)
{
    struct Case {
        const char* options;
        const char* name;
    };
    const Case cases[] = {{"-quality 90", "baseline"},
                          {"-quality 75 -interlace JPEG", "progressive"},
                          {"-quality 85 -colorspace Gray", "grey"},
                          {"-quality 92 -sampling-factor 2x2", "subsampled"}};
    for (const Case& c : cases) {
        const std::string file = dir_ / (std::string(c.name) + ".jpg");
        ASSERT_TRUE(Shell("convert '" + (dir_ / "src.ppm") + "' " + c.options + " '" + file + "'")) << c.name;
        QImage ours = Decode(ReadFile(file), false);
        std::string theirs = MagickRgba(file);
        ASSERT_EQ(ours.width(), 67);
        ASSERT_EQ(ours.height(), 45);
        ASSERT_EQ(theirs.size(), size_t(67 * 45 * 4));
        int worst = 0;
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 67; ++x) {
                QRgb p = ours.pixel(x, y);
                const auto* t = reinterpret_cast<const uint8_t*>(theirs.data()) + (y * 67 + x) * 4;
                worst = std::max({worst, std::abs(qRed(p) - t[0]), std::abs(qGreen(p) - t[1]), std::abs(qBlue(p) - t[2])});
            }
        EXPECT_LE(worst, 3) << c.name;
    }
}

TEST_F(ImageFiles, GifMatchesImageMagicksDecodeExactly)
{
    struct Case {
        const char* options;
        const char* name;
        bool transparent;
    };
    const Case cases[] = {{"-colors 64", "plain", false},
                          {"-colors 32 -interlace GIF", "interlaced", false},
                          {"-transparent '#000000' -colors 16", "transparent", true},
                          {"-colors 2", "two-colour", false}};
    for (const Case& c : cases) {
        const std::string file = dir_ / (std::string(c.name) + ".gif");
        ASSERT_TRUE(Shell("convert '" + (dir_ / "src.ppm") + "' " + c.options + " '" + file + "'")) << c.name;
        QImage ours = Decode(ReadFile(file), true).convertToFormat(QImage::Format_ARGB32);
        std::string theirs = MagickRgba(file);
        ASSERT_EQ(theirs.size(), size_t(ours.width() * ours.height() * 4)) << c.name;
        int transparentPixels = 0, mismatches = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                QRgb p = ours.pixel(x, y);
                const auto* t = reinterpret_cast<const uint8_t*>(theirs.data()) + (y * ours.width() + x) * 4;
                if (t[3] == 0) {
                    ++transparentPixels;
                    mismatches += qAlpha(p) != 0;
                    continue;
                }
                mismatches += qRed(p) != t[0] || qGreen(p) != t[1] || qBlue(p) != t[2] || qAlpha(p) != t[3];
            }
        EXPECT_EQ(mismatches, 0) << c.name;
        EXPECT_EQ(transparentPixels > 0, c.transparent) << c.name;
    }
}

TEST_F(ImageFiles, DamagedFilesGiveAnExceptionNeverACrash)
{
    const std::string jpg = dir_ / "a.jpg", gif = dir_ / "a.gif";
    ASSERT_TRUE(Shell("convert '" + (dir_ / "src.ppm") + "' -quality 90 '" + jpg + "'"));
    ASSERT_TRUE(Shell("convert '" + (dir_ / "src.ppm") + "' -colors 64 '" + gif + "'"));
    for (bool isGif : {false, true}) {
        const std::string good = ReadFile(isGif ? gif : jpg);
        // Cut at several points, including inside the header and inside the pixel data.
        for (size_t cut : {size_t(0), size_t(3), size_t(20), good.size() / 3, good.size() / 2, good.size() - 3})
            EXPECT_THROW(Decode(good.substr(0, cut), isGif), EInvalidGraphic) << (isGif ? "gif" : "jpg") << " cut " << cut;
        std::string corrupt = good;
        for (size_t i = 2; i < 40 && i < corrupt.size(); ++i)
            corrupt[i] = static_cast<char>(0xFF - i);
        EXPECT_THROW(Decode(corrupt, isGif), EInvalidGraphic) << (isGif ? "gif" : "jpg");
        EXPECT_THROW(Decode(std::string(), isGif), EInvalidGraphic);
    }
}

// A header claiming far more pixels than the file's compressed data could give (a 157-byte GIF
// that says 23,312 x 2,816) is refused before the pixels are allocated, with the claim in the
// message; a large picture of one colour, whose data are small, still decodes.
TEST_F(ImageFiles, PicturesClaimingMoreThanTheirDataCanHoldAreRefused)
{
    const std::string jpg = dir_ / "b.jpg", gif = dir_ / "b.gif";
    ASSERT_TRUE(Shell("convert '" + (dir_ / "src.ppm") + "' -quality 90 '" + jpg + "'"));
    ASSERT_TRUE(Shell("convert '" + (dir_ / "src.ppm") + "' -colors 64 '" + gif + "'"));
    auto put16 = [](std::string& s, std::size_t at, int v, bool bigEndian) {
        s[at + (bigEndian ? 1 : 0)] = static_cast<char>(v & 0xFF);
        s[at + (bigEndian ? 0 : 1)] = static_cast<char>(v >> 8);
    };
    constexpr int kWide = 23312, kHigh = 2816;
    // The GIF's screen and its image descriptor (after the global colour table) claim the size.
    std::string bigGif = ReadFile(gif);
    put16(bigGif, 6, kWide, false);
    put16(bigGif, 8, kHigh, false);
    const std::size_t descriptor = bigGif.find(',', 13 + 3 * (2 << (bigGif[10] & 7)));
    ASSERT_NE(descriptor, std::string::npos);
    put16(bigGif, descriptor + 5, kWide, false);
    put16(bigGif, descriptor + 7, kHigh, false);
    // The JPEG's frame header (SOF0 or SOF2) claims it.
    std::string bigJpg = ReadFile(jpg);
    std::size_t sof = bigJpg.find("\xFF\xC0");
    if (sof == std::string::npos)
        sof = bigJpg.find("\xFF\xC2");
    ASSERT_NE(sof, std::string::npos);
    put16(bigJpg, sof + 5, kHigh, true);
    put16(bigJpg, sof + 7, kWide, true);
    // A hand-made GIF of 157 bytes: two colours, one frame, a little LZW data.
    std::string tiny = std::string("GIF89a") + std::string(4, '\0') + std::string("\x80\x00\x00", 3) +
                       std::string("\x00\x00\x00\xFF\xFF\xFF", 6) + std::string(",\0\0\0\0", 5) + std::string(4, '\0') +
                       std::string("\x00\x02", 2);
    put16(tiny, 6, kWide, false);
    put16(tiny, 8, kHigh, false);
    put16(tiny, 24, kWide, false);
    put16(tiny, 26, kHigh, false);
    while (tiny.size() < 155) {
        const std::size_t block = std::min<std::size_t>(100, 155 - tiny.size() - 1);
        tiny += static_cast<char>(block);
        tiny += std::string(block, '\x55');
    }
    tiny += std::string("\x00;", 2);
    ASSERT_EQ(tiny.size(), 157u);
    const std::string claim = "claims " + std::to_string(kWide) + " x " + std::to_string(kHigh) + " pixels";
    for (const auto& [name, bytes, isGif] : {std::tuple{"GIF", bigGif, true}, std::tuple{"JPEG", bigJpg, false},
                                             std::tuple{"157-byte GIF", tiny, true}}) {
        SCOPED_TRACE(name);
        try {
            Decode(bytes, isGif);
            ADD_FAILURE() << "decoded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(std::string(e.what()).find(claim), std::string::npos) << e.what();
        }
    }
    // One colour over 2,000 x 1,500 pixels: little data, a picture all the same.
    for (const char* ext : {"gif", "jpg"}) {
        const std::string plain = dir_ / (std::string("plain.") + ext);
        ASSERT_TRUE(Shell("convert -size 2000x1500 xc:'#3366cc' '" + plain + "'"));
        const std::string bytes = ReadFile(plain);
        QImage image;
        ASSERT_NO_THROW(image = Decode(bytes, std::string(ext) == "gif")) << ext;
        EXPECT_EQ(image.width(), 2000) << ext;
        EXPECT_EQ(image.height(), 1500) << ext;
        EXPECT_LT(bytes.size(), 40000u) << ext << ": the picture is meant to be one whose data are small";
    }
}

TEST_F(ImageFiles, PictureLoadsByExtensionAndConvertsToBitmaps)
{
    const std::string jpg = dir_ / "photo.JPG", gif = dir_ / "photo.gif", bmp = dir_ / "photo.bmp";
    ASSERT_TRUE(Shell("convert '" + (dir_ / "src.ppm") + "' -quality 90 'jpg:" + jpg + "'"));
    ASSERT_TRUE(Shell("convert '" + (dir_ / "src.ppm") + "' -transparent '#000000' -colors 16 '" + gif + "'"));
    ASSERT_TRUE(Shell("convert '" + (dir_ / "src.ppm") + "' -type TrueColor 'bmp3:" + bmp + "'"));
    TPicture pic;
    int changes = 0;
    pic.OnChange = [&](Classes::TObject*) { ++changes; };
    pic.LoadFromFile(jpg);
    EXPECT_EQ(pic.Graphic()->ClassName(), "TJPEGImage");
    EXPECT_EQ(pic.Width(), 67);
    EXPECT_GT(changes, 0);
    TBitmap fromJpeg;
    fromJpeg.Assign(*pic.Graphic());
    EXPECT_EQ(fromJpeg.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(fromJpeg.Height(), 45);
    // The same pixels as Qt's own conversion of the decoded photo (67 wide: rows of 24-bit
    // pixels end in padding).
    EXPECT_EQ(fromJpeg.Image(), pic.Graphic()->ToImage().convertToFormat(QImage::Format_BGR888));
    // Painted on a window, it shows its own pixels (the decoder's 32-bit ones, which go along
    // for painting), also once they were written to.
    for (int pass = 0; pass < 2; ++pass) {
        QImage shown(67, 45, QImage::Format_RGB32);
        {
            QPainter p(&shown);
            TCanvas c;
            c.BeginPaint(&p, shown.width(), shown.height());
            c.Draw(0, 0, fromJpeg);
            c.EndPaint();
        }
        EXPECT_EQ(shown, fromJpeg.Image().convertToFormat(QImage::Format_RGB32)) << pass;
        fromJpeg.ScanLine(20)[30] ^= 0xFF;
        fromJpeg.Modified();
    }

    pic.LoadFromFile(gif);
    EXPECT_EQ(pic.Graphic()->ClassName(), "TGIFImage");
    EXPECT_TRUE(pic.Graphic()->Transparent());
    TBitmap fromGif;
    fromGif.Assign(*pic.Graphic());
    EXPECT_EQ(fromGif.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_TRUE(fromGif.Transparent());
    // The black corner is the transparent colour: see-through only while Transparent is on.
    EXPECT_EQ(qAlpha(pic.Graphic()->ToImage().pixel(1, 1)), 0);
    pic.Graphic()->SetTransparent(false);
    EXPECT_EQ(qAlpha(pic.Graphic()->ToImage().pixel(1, 1)), 255);
    TBitmap opaqueGif;
    opaqueGif.Assign(*pic.Graphic());
    EXPECT_FALSE(opaqueGif.Transparent());

    pic.LoadFromFile(bmp);
    ASSERT_EQ(pic.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(pic.Bitmap().PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(pic.Bitmap().Canvas().Pixel(66, 44), Colors::RGB(255, 255, 200));

    EXPECT_THROW(pic.LoadFromFile(dir_ / "photo.png"), EInvalidGraphic);
    EXPECT_THROW(pic.LoadFromFile(dir_ / "missing.jpg"), Exceptions::EFOpenError);
    const std::string cut = dir_ / "cut.jpg";
    WriteFile(cut, ReadFile(jpg).substr(0, 300));
    try {
        pic.LoadFromFile(cut);
        FAIL() << "a truncated file loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(e.Message.find("cut.jpg"), std::string::npos) << e.Message;
    }
    // The picture keeps what it had.
    EXPECT_EQ(pic.Graphic()->ClassName(), "TBitmap");
}

// Inputs the fuzzer found: each must give an exception.
TEST(ImageCodecFixtures, FuzzerFindingsGiveExceptions)
{
    const std::string gifLineErrorWithoutText = std::string(
        "GIF89a\020\000\013\000\362\000\0008B7\273DKB\306<\277\306LDD\264\307C\271;\306\265\301\306\266!\371\004\000\000"
        "\000\000\000,\000\000\000\000\020\000\001\000;", 55);
    EXPECT_THROW(DecodeGif(reinterpret_cast<const uint8_t*>(gifLineErrorWithoutText.data()), gifLineErrorWithoutText.size()),
                 EInvalidGraphic);
}

// A decoded photo's 24-bit copy is packed several pixels a step with the rest of the row one
// at a time: at every width around those steps it holds the photo's pixels (and, the last
// row shows under the address checker, writes nothing past a row).
TEST_F(ImageFiles, TheBitmapOfAPhotoHasItsPixelsAtEveryWidth)
{
    for (int width : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 64, 67}) {
        SCOPED_TRACE(width);
        const std::string ppm = dir_ / "narrow.ppm", jpg = dir_ / "narrow.jpg";
        WriteSourcePpm(ppm, width, 3);
        ASSERT_TRUE(Shell("convert '" + ppm + "' -quality 95 'jpg:" + jpg + "'"));
        TPicture pic;
        pic.LoadFromFile(jpg);
        TBitmap bitmap;
        bitmap.Assign(*pic.Graphic());
        ASSERT_EQ(bitmap.Width(), width);
        EXPECT_EQ(bitmap.Image(), pic.Graphic()->ToImage().convertToFormat(QImage::Format_BGR888));
    }
}

namespace {

// A 24-bit bitmap file of w x h pixels with a pixel pattern that tells rows, columns and
// channels apart: the header size, the sign of the stored height (negative: rows top down), a
// gap of unused bytes before the pixels, and the bytes left off the end are the case's.
std::string Bitmap24(int w, int h, uint32_t infoSize, int gap = 0, size_t cut = 0, int dotsPerMeter = 2835)
{
    const int rows = h < 0 ? -h : h;
    const int rowBytes = (w * 3 + 3) & ~3;
    const uint32_t offset = 14 + infoSize + static_cast<uint32_t>(gap);
    std::string b;
    const auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<char>(v >> (8 * i)));
    };
    b += "BM";
    put(offset + static_cast<uint32_t>(rowBytes * rows), 4);
    put(0, 4);
    put(offset, 4);
    put(infoSize, 4);
    put(static_cast<uint32_t>(w), 4);
    put(static_cast<uint32_t>(h), 4);
    put(1, 2);   // planes
    put(24, 2);  // bits per pixel
    put(0, 4);   // no compression
    put(static_cast<uint32_t>(rowBytes * rows), 4);
    put(static_cast<uint32_t>(dotsPerMeter), 4);
    put(static_cast<uint32_t>(dotsPerMeter), 4);
    put(0, 4);
    put(0, 4);
    b.append(infoSize - 40 + static_cast<uint32_t>(gap), '\x5a');  // the newer headers' fields, then the gap
    for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                b.push_back(static_cast<char>((r * 37 + x * 11 + c * 85) & 0xFF));
        b.append(static_cast<size_t>(rowBytes - w * 3), '\x7f');  // padding, never shown
    }
    b.resize(b.size() - cut);
    return b;
}

}  // namespace

// Plain 24-bit bitmaps are read by copying their rows; whatever their shape, the picture is
// the one Qt's reader makes of the same bytes (and what it cannot read is still refused).
TEST(BitmapReading, Plain24BitBitmapsReadAsQtReadsThem)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool copied;  // read by the row copy rather than handed to Qt
        int unsetRows = 0;  // rows at the top whose bytes are missing: Qt leaves them unset
    };
    const Case cases[] = {
        {"1 x 1", Bitmap24(1, 1, 40), true},
        {"widths needing each padding", Bitmap24(2, 3, 40), true},
        {"3 wide", Bitmap24(3, 2, 40), true},
        {"4 wide, no padding", Bitmap24(4, 5, 40), true},
        {"5 wide", Bitmap24(5, 4, 40), true},
        {"stored top down", Bitmap24(7, -6, 40), true},
        {"version 4 header", Bitmap24(6, 5, 108), true},
        {"version 5 header, top down", Bitmap24(6, -5, 124), true},
        {"pixels after a gap", Bitmap24(5, 3, 40, 10), true},
        {"no resolution", Bitmap24(5, 3, 40, 0, 0, 0), true},
        {"last row cut short", Bitmap24(5, 3, 40, 0, 4), false, 1},
        {"the program's cover picture", ReadFile(TestPaths::SourceDir() / "app/resources/splash.bmp"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(!ImageCodecs::DecodePlainBitmap24(data, c.bytes.size()).isNull(), c.copied);
        QImage qt;
        const bool qtReads = qt.loadFromData(data, static_cast<int>(c.bytes.size()), "BMP");
        TBitmap bitmap;
        Streams::TStringStream stream(c.bytes);
        if (!qtReads) {
            EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
            continue;
        }
        ASSERT_NO_THROW(bitmap.LoadFromStream(stream));
        const QImage ours = bitmap.Image();
        EXPECT_EQ(ours.format(), QImage::Format_BGR888);
        const QRect set(0, c.unsetRows, ours.width(), ours.height() - c.unsetRows);
        EXPECT_EQ(ours.copy(set), qt.convertToFormat(QImage::Format_BGR888).copy(set));
        EXPECT_EQ(ours.dotsPerMeterX(), qt.dotsPerMeterX());
        EXPECT_EQ(ours.dotsPerMeterY(), qt.dotsPerMeterY());
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    }
}

// A 24-bit picture is widened for painting several pixels a step with the rest of the row one
// at a time: at every width around those steps it is Qt's own conversion (and, under the
// address checker, reads nothing past a row).  Other formats go to Qt's conversion.
TEST(BitmapReading, APaintImageIsQtsConversionAtEveryWidth)
{
    for (int width = 1; width <= 67; ++width) {
        SCOPED_TRACE(width);
        QImage source(width, 3, QImage::Format_BGR888);
        for (int y = 0; y < source.height(); ++y) {
            uchar* row = source.scanLine(y);
            for (int i = 0; i < width * 3; ++i)
                row[i] = static_cast<uchar>(y * 101 + i * 7 + 13);
        }
        source.setDotsPerMeterX(2835);
        const QImage painted = ImageCodecs::ToPaintImage(source);
        ASSERT_EQ(painted.format(), QImage::Format_RGB32);
        EXPECT_EQ(painted, source.convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(painted.dotsPerMeterX(), 2835);
    }
    QImage indexed(5, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(200, 100, 50)});
    indexed.fill(1);
    EXPECT_EQ(ImageCodecs::ToPaintImage(indexed), indexed.convertToFormat(QImage::Format_RGB32));
}

}  // namespace ImageCodecsTestSource
