#include "framework/visual/graphics/ImageCodecs.h"


#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>

#if defined(__x86_64__)
#include <immintrin.h>
#define FG_PACK_BY_SHUFFLE 1
#endif

namespace ImageCodecs {

using Graphics::EInvalidGraphic;

namespace {

void CheckSize(int64_t width, int64_t height, const char* kind)
{
    if (width <= 0 || height <= 0)
        throw EInvalidGraphic(std::string("The ") + kind + " image has no pixels (damaged file?)");
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
        throw EInvalidGraphic(std::string("The ") + kind + " image is too large (" + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels)");
}

// A picture whose header claims more pixels than its compressed data could ever give is
// refused before anything is allocated for it (a damaged or hostile file would otherwise cost
// the memory and time of the size it claims).
std::string ClaimTooLarge(const char* kind, int64_t width, int64_t height, std::size_t dataBytes)
{
    return std::string("The ") + kind + " image claims " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than its " + std::to_string(dataBytes) + " bytes of data can hold (damaged file?)";
}

// The first three bytes of each of a row's w four-byte pixels, packed: four bytes copied a
// pixel, the fourth overwritten by the next pixel; the last pixel takes three, so nothing is
// written past the row.
void PackRow(const uint8_t* from, uint8_t* to, int w)
{
    for (int x = 0; x + 1 < w; ++x, from += 4, to += 3)
        std::memcpy(to, from, 4);
    if (w > 0)
        std::memcpy(to, from, 3);
}

#ifdef FG_PACK_BY_SHUFFLE
// The same, four pixels a step by one byte shuffle (a photo's row in a fifth of the
// instructions).  Each 16-byte store runs four bytes into the next step's place, so the steps
// stop six pixels before the row's end and PackRow does the rest.
__attribute__((target("ssse3"))) void PackRowShuffled(const uint8_t* from, uint8_t* to, int w)
{
    const __m128i keep = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= w; x += 4, from += 16, to += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), keep));
    PackRow(from, to, w - x);
}
#endif

// The reverse: each of a row's w three-byte pixels widened to four, the fourth byte opaque
// (what Qt's 32-bit pixel holds), as a painter takes them without converting.
void UnpackRow(const uint8_t* from, uint8_t* to, int w)
{
    for (int x = 0; x < w; ++x, from += 3, to += 4) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = 0xFF;
    }
}

#ifdef FG_PACK_BY_SHUFFLE
// Four pixels a step; each 16-byte load reads four bytes past the step's twelve, so the steps
// stop six pixels before the row's end and UnpackRow does the rest.
__attribute__((target("ssse3"))) void UnpackRowShuffled(const uint8_t* from, uint8_t* to, int w)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 6 <= w; x += 4, from += 12, to += 16) {
        const __m128i pixels = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), spread);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(pixels, opaque));
    }
    UnpackRow(from, to, w - x);
}
#endif

// ---- JPEG ---------------------------------------------------------------------------------

// Huffman-coded data spend at least one bit on each 8 x 8 block of each component (the code
// of its first DC value, in a sequential and in a progressive file alike).  Arithmetic coding
// has no such floor: there only the size limits hold.
bool JpegDataCanHoldBlocks(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.arith_code || !cinfo.src)
        return true;
    int64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += int64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    return blocks <= int64_t{8} * static_cast<int64_t>(cinfo.src->bytes_in_buffer);
}

struct JpegContext {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errorMgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    const uint8_t* data;
    size_t size;
    QImage* out;
    bool failed;
    std::string sizeError;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    auto* ctx = reinterpret_cast<JpegContext*>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, ctx->message);
    std::longjmp(ctx->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    // A file that ends early or whose compressed data is cut would decode to grey filler;
    // we call such a file damaged instead of showing half a photo.
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        JpegErrorExit(cinfo);
}

void JpegOutputMessage(j_common_ptr) {}

// Runs the whole decode; every libjpeg call happens between the setjmp and its return, and no
// object with a destructor lives in this frame.
bool RunJpegDecode(JpegContext* ctx)
{
    if (setjmp(ctx->jump)) {
        jpeg_destroy_decompress(&ctx->cinfo);
        return false;
    }
    jpeg_create_decompress(&ctx->cinfo);
    ctx->cinfo.client_data = ctx;
    jpeg_mem_src(&ctx->cinfo, ctx->data, static_cast<unsigned long>(ctx->size));
    jpeg_read_header(&ctx->cinfo, TRUE);
    const int64_t w = ctx->cinfo.image_width, h = ctx->cinfo.image_height;
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
        std::snprintf(ctx->message, sizeof ctx->message, "image of %lld x %lld pixels is too large", (long long)w, (long long)h);
        jpeg_destroy_decompress(&ctx->cinfo);
        return false;
    }
    if (!JpegDataCanHoldBlocks(ctx->cinfo)) {
        std::snprintf(ctx->message, sizeof ctx->message, "%s",
                      ClaimTooLarge("JPEG", w, h, ctx->cinfo.src->bytes_in_buffer).c_str());
        jpeg_destroy_decompress(&ctx->cinfo);
        return false;
    }
    const bool cmyk = ctx->cinfo.jpeg_color_space == JCS_CMYK || ctx->cinfo.jpeg_color_space == JCS_YCCK;
    ctx->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&ctx->cinfo);
    *ctx->out = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
    if (ctx->out->isNull()) {
        std::snprintf(ctx->message, sizeof ctx->message, "not enough memory for the image");
        jpeg_destroy_decompress(&ctx->cinfo);
        return false;
    }
    while (ctx->cinfo.output_scanline < ctx->cinfo.output_height) {
        uint8_t* row = ctx->out->scanLine(static_cast<int>(ctx->cinfo.output_scanline));
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&ctx->cinfo, rows, 1);
        if (cmyk) {
            // Adobe writes CMYK inverted; each channel is scaled by K.
            for (int64_t x = 0; x < w; ++x) {
                uint8_t* p = row + x * 4;
                int c = p[0], m = p[1], y = p[2], k = p[3];
                uint8_t r = static_cast<uint8_t>(c * k / 255), g = static_cast<uint8_t>(m * k / 255),
                        b = static_cast<uint8_t>(y * k / 255);
                p[0] = b;
                p[1] = g;
                p[2] = r;
                p[3] = 0xFF;
            }
        }
    }
    jpeg_finish_decompress(&ctx->cinfo);
    jpeg_destroy_decompress(&ctx->cinfo);
    return true;
}

// ---- GIF ----------------------------------------------------------------------------------

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int GifRead(GifFileType* gif, GifByteType* buf, int len)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(len < 0 ? 0 : len), src->size - src->pos);
    std::memcpy(buf, src->data + src->pos, n);
    src->pos += n;
    return static_cast<int>(n);
}

// giflib's text for an error code; it has none for some codes.
std::string GifError(int code)
{
    const char* text = GifErrorString(code);
    return text ? text : "error " + std::to_string(code);
}

class GifHandle {
public:
    explicit GifHandle(GifSource* src)
    {
        int error = 0;
        gif_ = DGifOpen(src, GifRead, &error);
        if (!gif_)
            throw EInvalidGraphic("Not a readable GIF image: " + GifError(error));
    }
    ~GifHandle()
    {
        int error = 0;
        DGifCloseFile(gif_, &error);
    }
    GifHandle(const GifHandle&) = delete;
    GifHandle& operator=(const GifHandle&) = delete;
    GifFileType* get() const { return gif_; }
    [[noreturn]] void Fail(const char* what) const
    {
        throw EInvalidGraphic(std::string("Damaged GIF image (") + what + "): " + GifError(gif_->Error));
    }

private:
    GifFileType* gif_;
};

// Pixels that dataBytes of LZW data give at most: every code takes two bits or more and
// stands for at most 4,096 pixels (the size of the code table).
int64_t MostGifPixels(std::size_t dataBytes)
{
    constexpr int64_t kShortestCodeBits = 2;
    constexpr int64_t kLongestString = 4096;
    return static_cast<int64_t>(dataBytes) * 8 / kShortestCodeBits * kLongestString;
}

// Rows of an interlaced frame arrive in four passes: start row and step of each.
constexpr int kInterlaceStart[4] = {0, 4, 2, 1};
constexpr int kInterlaceStep[4] = {8, 8, 4, 2};

}  // namespace

QImage DecodeJpeg(const uint8_t* data, size_t size)
{
    if (size == 0)
        throw EInvalidGraphic("The JPEG image is empty");
    QImage image;
    auto ctx = std::make_unique<JpegContext>();
    ctx->cinfo.err = jpeg_std_error(&ctx->errorMgr);
    ctx->errorMgr.error_exit = JpegErrorExit;
    ctx->errorMgr.emit_message = JpegEmitMessage;
    ctx->errorMgr.output_message = JpegOutputMessage;
    ctx->data = data;
    ctx->size = size;
    ctx->out = &image;
    ctx->message[0] = '\0';
    if (!RunJpegDecode(ctx.get()))
        throw EInvalidGraphic(std::string("Damaged JPEG image: ") + ctx->message);
    return image;
}

QImage DecodeGif(const uint8_t* data, size_t size)
{
    GifSource src{data, size, 0};
    GifHandle handle(&src);
    GifFileType* gif = handle.get();
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            handle.Fail("record");
        if (type == TERMINATE_RECORD_TYPE)
            throw EInvalidGraphic("The GIF file holds no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                handle.Fail("extension");
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    handle.Fail("extension");
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            handle.Fail("image descriptor");
        const GifImageDesc& desc = gif->Image;
        CheckSize(desc.Width, desc.Height, "GIF");
        int screenW = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
        int screenH = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
        CheckSize(screenW, screenH, "GIF");
        const std::size_t dataBytes = src.size - src.pos;
        const int64_t most = MostGifPixels(dataBytes);
        if (int64_t{desc.Width} * desc.Height > most)
            throw EInvalidGraphic(ClaimTooLarge("GIF", desc.Width, desc.Height, dataBytes));
        if (int64_t{screenW} * screenH > most)
            throw EInvalidGraphic(ClaimTooLarge("GIF", screenW, screenH, dataBytes));
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map || map->ColorCount <= 0)
            throw EInvalidGraphic("The GIF image has no colour table");
        const int colors = map->ColorCount;
        std::vector<GifPixelType> frame(static_cast<size_t>(desc.Width) * static_cast<size_t>(desc.Height));
        auto readRow = [&](int row) {
            if (DGifGetLine(gif, frame.data() + static_cast<size_t>(row) * desc.Width, desc.Width) == GIF_ERROR)
                handle.Fail("pixel data");
        };
        if (desc.Interlace) {
            for (int pass = 0; pass < 4; ++pass)
                for (int row = kInterlaceStart[pass]; row < desc.Height; row += kInterlaceStep[pass])
                    readRow(row);
        } else {
            for (int row = 0; row < desc.Height; ++row)
                readRow(row);
        }
        const int transparent =
            gcb.TransparentColor >= 0 && gcb.TransparentColor < colors ? gcb.TransparentColor : NO_TRANSPARENT_COLOR;
        QVector<QRgb> table(colors);
        for (int i = 0; i < colors; ++i) {
            const GifColorType& c = map->Colors[i];
            table[i] = qRgba(c.Red, c.Green, c.Blue, i == transparent ? 0 : 0xFF);
        }
        // Pixels the frame does not cover show through when there is a transparent colour,
        // else they take the screen's background colour.
        const int background = transparent != NO_TRANSPARENT_COLOR ? transparent
                               : gif->SBackGroundColor < colors ? gif->SBackGroundColor : 0;
        QImage image(screenW, screenH, QImage::Format_Indexed8);
        if (image.isNull())
            throw EInvalidGraphic("Not enough memory for the GIF image");
        image.setColorTable(table);
        image.fill(background);
        for (int y = 0; y < desc.Height; ++y) {
            int ty = desc.Top + y;
            if (ty < 0 || ty >= screenH)
                continue;
            uint8_t* dst = image.scanLine(ty);
            const GifPixelType* srcRow = frame.data() + static_cast<size_t>(y) * desc.Width;
            for (int x = 0; x < desc.Width; ++x) {
                int tx = desc.Left + x;
                if (tx >= 0 && tx < screenW)
                    dst[tx] = srcRow[x] < colors ? srcRow[x] : static_cast<uint8_t>(background);
            }
        }
        return image;
    }
}

QImage DecodePlainBitmap24(const uint8_t* data, size_t size)
{
    constexpr size_t kFileHeader = 14, kInfoHeader = 40;
    if (size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M')
        return {};
    const auto u16 = [data](size_t at) { return static_cast<uint32_t>(data[at] | data[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const uint32_t offset = u32(10), infoSize = u32(14), compression = u32(30);
    const auto width = static_cast<int32_t>(u32(18)), height = static_cast<int32_t>(u32(22));
    // The Windows headers (the core header of OS/2 is laid out otherwise), no compression.
    const bool windowsHeader = infoSize == 40 || infoSize == 108 || infoSize == 124;
    if (!windowsHeader || u16(26) != 1 || u16(28) != 24 || compression != 0)
        return {};
    const int64_t w = width, h = height < 0 ? -int64_t(height) : height;
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels)
        return {};
    // Qt's reader starts at the pixel offset only when it lies past the headers.
    const size_t start = std::max<size_t>(offset, kFileHeader + infoSize);
    const size_t rowBytes = static_cast<size_t>((w * 3 + 3) & ~int64_t(3));
    if (start > size || (size - start) / rowBytes < static_cast<size_t>(h))
        return {};
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_BGR888);
    if (image.isNull())
        return {};
    // Rows are stored bottom up unless the height is negative; blue, green, red as BGR888 holds them.
    for (int64_t y = 0; y < h; ++y) {
        const int64_t stored = height < 0 ? y : h - 1 - y;
        std::memcpy(image.scanLine(static_cast<int>(y)), data + start + static_cast<size_t>(stored) * rowBytes,
                    static_cast<size_t>(w) * 3);
    }
    image.setDotsPerMeterX(static_cast<int32_t>(u32(38)));
    image.setDotsPerMeterY(static_cast<int32_t>(u32(42)));
    return image;
}

QImage ToPaintImage(const QImage& image)
{
    if (image.format() != QImage::Format_BGR888)
        return image.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return image.convertToFormat(QImage::Format_RGB32);  // reports as Qt does
#ifdef FG_PACK_BY_SHUFFLE
    static const bool shuffle = __builtin_cpu_supports("ssse3");
#endif
    for (int y = 0; y < h; ++y) {
#ifdef FG_PACK_BY_SHUFFLE
        if (shuffle) {
            UnpackRowShuffled(image.constScanLine(y), out.scanLine(y), w);
            continue;
        }
#endif
        UnpackRow(image.constScanLine(y), out.scanLine(y), w);
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    return out;
}

TImageKind SniffImageKind(const uint8_t* data, size_t size)
{
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return TImageKind::Bitmap;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return TImageKind::Jpeg;
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return TImageKind::Gif;
    if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0)
        return TImageKind::Icon;
    return TImageKind::Unknown;
}

void TJPEGImage::Draw(Graphics::TCanvas& canvas, const Graphics::TRect& r) const { canvas.DrawImage(r, image_); }

void TJPEGImage::LoadFromStream(Streams::TStream& stream)
{
    std::string bytes = stream.ReadAll();
    image_ = DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    Changed();
}

std::unique_ptr<Graphics::TGraphic> TJPEGImage::Clone() const
{
    auto copy = std::make_unique<TJPEGImage>();
    copy->image_ = image_;
    return copy;
}

void TJPEGImage::CopyToBitmap(Graphics::TBitmap& dest) const
{
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN || image_.format() != QImage::Format_RGB32) {
        dest.SetImage(image_.convertToFormat(QImage::Format_BGR888));
        return;
    }
    // A decoded photo's 32-bit pixels lie in memory as blue, green, red, unused: the 24-bit
    // bitmap's bytes are the first three of each (Qt's general conversion takes a pixel at a
    // time, a third of choosing a species).
    const int w = image_.width(), h = image_.height();
    QImage bgr(w, h, QImage::Format_BGR888);
    if (bgr.isNull()) {
        dest.SetImage(image_.convertToFormat(QImage::Format_BGR888));  // reports as Qt does
        return;
    }
#ifdef FG_PACK_BY_SHUFFLE
    static const bool shuffle = __builtin_cpu_supports("ssse3");
#endif
    for (int y = 0; y < h; ++y) {
        const uchar* from = image_.constScanLine(y);
        uchar* to = bgr.scanLine(y);
#ifdef FG_PACK_BY_SHUFFLE
        if (shuffle) {
            PackRowShuffled(from, to, w);
            continue;
        }
#endif
        PackRow(from, to, w);
    }
    // The decoded pixels are what painting the bitmap wants: they go along, shared.
    dest.SetImage(bgr, image_);
}

void TGIFImage::Draw(Graphics::TCanvas& canvas, const Graphics::TRect& r) const { canvas.DrawImage(r, ToImage()); }

void TGIFImage::LoadFromStream(Streams::TStream& stream)
{
    std::string bytes = stream.ReadAll();
    image_ = DecodeGif(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    transparentIndex_ = -1;
    const QVector<QRgb> table = image_.colorTable();
    for (int i = 0; i < table.size(); ++i)
        if (qAlpha(table[i]) == 0) {
            transparentIndex_ = i;
            break;
        }
    transparent_ = transparentIndex_ >= 0;
    Changed();
}

QImage TGIFImage::ToImage() const
{
    if (transparent_ || transparentIndex_ < 0)
        return image_.convertToFormat(QImage::Format_ARGB32);
    // Transparency switched off: the transparent colour shows as the colour it is.
    QImage opaque = image_;
    QVector<QRgb> table = opaque.colorTable();
    for (QRgb& c : table)
        c |= 0xFF000000u;
    opaque.setColorTable(table);
    return opaque.convertToFormat(QImage::Format_ARGB32);
}

std::unique_ptr<Graphics::TGraphic> TGIFImage::Clone() const
{
    auto copy = std::make_unique<TGIFImage>();
    copy->image_ = image_;
    copy->transparentIndex_ = transparentIndex_;
    copy->transparent_ = transparent_;
    return copy;
}

void TGIFImage::CopyToBitmap(Graphics::TBitmap& dest) const
{
    QImage opaque = image_;
    QVector<QRgb> table = opaque.colorTable();
    for (QRgb& c : table)
        c = qRgb(qRed(c), qGreen(c), qBlue(c));
    opaque.setColorTable(table);
    dest.SetImage(opaque);
    if (transparentIndex_ >= 0) {
        QRgb t = table[transparentIndex_];
        dest.TransparentMode = Graphics::TTransparentMode::tmFixed;
        dest.SetTransparentColor(Colors::RGB(qRed(t), qGreen(t), qBlue(t)));
    }
    dest.SetTransparent(transparent_ && transparentIndex_ >= 0);
}

}  // namespace ImageCodecs
