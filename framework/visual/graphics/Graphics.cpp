/*
 * Draws on bitmaps and windows, and holds the pictures that are drawn. A canvas works on a
 * window's painter between BeginPaint and EndPaint, otherwise on its bitmap; simple lines, fills
 * and block copies on a bitmap go through raw pixel code (Encode, Decode, RopImage), the rest
 * through PaintWithQt. Raw pixel values have a meaning only together with the format and palette
 * of their image, so pixels that move between unlike images are decoded and encoded again. TBitmap
 * keeps its format name in step with its image, and TPicture owns one graphic and passes its
 * change notices on. The raw helpers do no clipping: callers cut areas to the image first.
 */
#include "framework/visual/graphics/Graphics.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetrics>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "framework/runtime/core/Preconditions.h"
#include "framework/visual/graphics/ImageCodecs.h"
#include "framework/visual/text/QtText.h"

namespace Graphics {

namespace {

// ---- Pixel formats and raw pixel values ---------------------------------------------------

constexpr QRgb kOpaque = 0xFF000000u;
// Bitmaps larger than this on a side are refused.
constexpr int kMaxBitmapSide = 32767;

// Also serves as the check that a format is supported: it throws for the others, and
// SetPixelFormat calls it before it changes anything.
QImage::Format QtFormatOf(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return QImage::Format_Mono;
    case TPixelFormat::pf8bit: return QImage::Format_Indexed8;
    case TPixelFormat::pf15bit: return QImage::Format_RGB555;
    case TPixelFormat::pf16bit: return QImage::Format_RGB16;
    case TPixelFormat::pf24bit: return QImage::Format_BGR888;
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice: return QImage::Format_RGB32;
    default: throw EInvalidGraphicOperation("Bitmaps of this pixel format (4-bit or custom) are not supported");
    }
}

bool IsIndexed(const QImage& img) { return img.format() == QImage::Format_Mono || img.format() == QImage::Format_Indexed8; }

// The storage size of a pixel, which the raw readers and writers go by. RGB555 counts as 16 here,
// whereas BitsPerPixel reports 15 for pf15bit.
int BitsOf(const QImage& img)
{
    switch (img.format()) {
    case QImage::Format_Mono: return 1;
    case QImage::Format_Indexed8: return 8;
    case QImage::Format_RGB555:
    case QImage::Format_RGB16: return 16;
    case QImage::Format_BGR888: return 24;
    default: return 32;
    }
}

// The palette a new pf8bit bitmap gets: the eight dark standard colours, a 6x6x6 colour cube
// without the eight colours that are already standard, 32 greys, then the eight bright
// standard colours with white last.  Every colour appears once, so black is index 0 and white
// index 255 (all bits set), which keeps mono patterns bitwise on palette targets.
QVector<QRgb> DefaultPalette8()
{
    // The count comes out at exactly 256: 8 first colours, 216 - 8 = 208 of the cube, 32 greys and
    // 8 last colours. Changing one part shifts white away from index 255, on which DrawFocusRect's
    // inversion of palette indexes also leans.
    QVector<QRgb> t;
    const TColor first[8] = {Colors::clBlack, Colors::clMaroon, Colors::clGreen, Colors::clOlive,
                             Colors::clNavy, Colors::clPurple, Colors::clTeal, Colors::clSilver};
    const TColor last[8] = {Colors::clGray, Colors::clRed, Colors::clLime, Colors::clYellow,
                            Colors::clBlue, Colors::clFuchsia, Colors::clAqua, Colors::clWhite};
    auto rgb = [](TColor c) { return qRgb(Colors::GetRValue(c), Colors::GetGValue(c), Colors::GetBValue(c)); };
    for (TColor c : first) t.push_back(rgb(c));
    constexpr int kCubeSteps = 6, kCubeStep = 51, kGreys = 32;
    auto isCorner = [](int v) { return v == 0 || v == 255; };
    for (int r = 0; r < kCubeSteps; ++r)
        for (int g = 0; g < kCubeSteps; ++g)
            for (int b = 0; b < kCubeSteps; ++b) {
                const int R = r * kCubeStep, G = g * kCubeStep, B = b * kCubeStep;
                if (isCorner(R) && isCorner(G) && isCorner(B))
                    continue;
                t.push_back(qRgb(R, G, B));
            }
    // Greys between the cube's steps (multiples of 51 are in the cube already).
    for (int v = 8, added = 0; added < kGreys; v += 7)
        if (v % kCubeStep != 0 && v != 0x80 && v != 0xC0) {
            // The greys run 8, 15, 22 and so on up to 232; of that row 204 is left out, being 4 x
            // 51 and so in the cube.
            t.push_back(qRgb(v, v, v));
            ++added;
        }
    for (TColor c : last) t.push_back(rgb(c));
    return t;
}

// Index 0 is black and 1 is white; NewImage relies on this when it fills a new mono image with 1
// to make it white.
QVector<QRgb> MonoPalette() { return {qRgb(0, 0, 0), qRgb(255, 255, 255)}; }

QRgb ToRgb(TColor c)
{
    c = Colors::ColorToRGB(c);
    return qRgb(Colors::GetRValue(c), Colors::GetGValue(c), Colors::GetBValue(c));
}
TColor FromRgb(QRgb c) { return Colors::RGB(qRed(c), qGreen(c), qBlue(c)); }

// The entry with the smallest squared distance in red, green and blue. On a tie the lower index
// stays, and an empty table gives 0. With black and white as the table, grey 128 goes to white (3
// x 127 x 127 = 48387 against 3 x 128 x 128 = 49152) and grey 127 to black.
int NearestIndex(const QVector<QRgb>& table, QRgb c)
{
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < table.size(); ++i) {
        long dr = qRed(table[i]) - qRed(c), dg = qGreen(table[i]) - qGreen(c), db = qBlue(table[i]) - qBlue(c);
        long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            best = i;
            bestDist = d;
            if (d == 0)
                break;
        }
    }
    return best;
}

// The raw value of a colour in img's format; of the image only the format and the palette are
// read. The 16-bit formats drop the low bits, so white becomes 0x7FFF in RGB555 and 0xFFFF in
// RGB16. 32-bit pixels get their top byte set.
uint32_t Encode(const QImage& img, QRgb c)
{
    int r = qRed(c), g = qGreen(c), b = qBlue(c);
    switch (img.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8: return static_cast<uint32_t>(NearestIndex(img.colorTable(), c));
    case QImage::Format_RGB555: return static_cast<uint32_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    case QImage::Format_RGB16: return static_cast<uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    case QImage::Format_BGR888: return static_cast<uint32_t>(r << 16 | g << 8 | b);
    default: return kOpaque | static_cast<uint32_t>(r << 16 | g << 8 | b);
    }
}

QRgb Decode(const QImage& img, uint32_t v)
{
    // The high bits are repeated in the freed low bits, so the full range is reached: 31 becomes
    // 248 + 7 = 255, and 16 becomes 128 + 4 = 132. Encode shifts those low bits out again, so a
    // raw value survives the way to a colour and back.
    auto expand5 = [](uint32_t x) { return static_cast<int>((x << 3) | (x >> 2)); };
    auto expand6 = [](uint32_t x) { return static_cast<int>((x << 2) | (x >> 4)); };
    switch (img.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8: {
        const QVector<QRgb> t = img.colorTable();
        // A palette may be shorter than the index range; an index past its end reads as black.
        return v < static_cast<uint32_t>(t.size()) ? (t[static_cast<int>(v)] | kOpaque) : kOpaque;
    }
    case QImage::Format_RGB555: return qRgb(expand5(v >> 10 & 0x1F), expand5(v >> 5 & 0x1F), expand5(v & 0x1F));
    case QImage::Format_RGB16: return qRgb(expand5(v >> 11 & 0x1F), expand6(v >> 5 & 0x3F), expand5(v & 0x1F));
    default: return kOpaque | (v & 0xFFFFFF);
    }
}

// Encodes and decodes many pixels of one image: the colour table is read once and nearest-
// entry searches are remembered.
class PixelCodec {
public:
    // The palette is taken over here, so a codec must be made after the image has its final colour
    // table; later palette changes are not seen.
    explicit PixelCodec(const QImage& img) : format_(img.format()), indexed_(IsIndexed(img))
    {
        if (indexed_)
            table_ = img.colorTable();
        probe_ = QImage(1, 1, format_);
        if (indexed_)
            probe_.setColorTable(table_);
    }
    uint32_t Encode(QRgb c)
    {
        if (!indexed_)
            return Graphics::Encode(probe_, c);
        // Pictures repeat their colours, and a search through up to 256 entries for every pixel
        // would dominate a conversion, so each colour is searched once and looked up afterwards.
        auto it = nearest_.find(c);
        if (it != nearest_.end())
            return it->second;
        const uint32_t v = static_cast<uint32_t>(NearestIndex(table_, c));
        nearest_.emplace(c, v);
        return v;
    }
    QRgb Decode(uint32_t v) const
    {
        if (!indexed_)
            return Graphics::Decode(probe_, v);
        return v < static_cast<uint32_t>(table_.size()) ? (table_[static_cast<int>(v)] | kOpaque) : kOpaque;
    }

private:
    QImage::Format format_;
    bool indexed_;
    QVector<QRgb> table_;
    QImage probe_;  // a one-pixel image of the format, for the direct-colour rules
    std::unordered_map<QRgb, uint32_t> nearest_;
};

// The pixel as it is stored, without a bounds check. In mono rows the leftmost pixel is the
// highest bit: x = 10 lies in byte 1, bit 5. 24-bit pixels are stored blue first and come out as
// 0xRRGGBB, as Encode makes them.
uint32_t ReadRaw(const QImage& img, int x, int y)
{
    const uint8_t* row = img.constScanLine(y);
    switch (BitsOf(img)) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 8: return row[x];
    // Copied bytewise, as a row pointer may not be read through another integer type.
    case 16: { uint16_t v; std::memcpy(&v, row + 2 * x, 2); return v; }
    case 24: return static_cast<uint32_t>(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
    default: { uint32_t v; std::memcpy(&v, row + 4 * x, 4); return v; }
    }
}

// The counterpart of ReadRaw, with the same layout and likewise no bounds check. The non-const
// scanLine first gives img its own pixels when it shares them with a copy, so clones stay as they
// were.
void WriteRaw(QImage& img, int x, int y, uint32_t v)
{
    uint8_t* row = img.scanLine(y);
    switch (BitsOf(img)) {
    case 1: {
        // For x = 10 the mask is 0x20 in byte 1. Of v only the lowest bit counts, and the other
        // seven pixels of the byte are kept.
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = (v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
        break;
    }
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 16: { uint16_t w = static_cast<uint16_t>(v); std::memcpy(row + 2 * x, &w, 2); break; }
    case 24: row[3 * x] = v & 0xFF; row[3 * x + 1] = (v >> 8) & 0xFF; row[3 * x + 2] = (v >> 16) & 0xFF; break;
    default: std::memcpy(row + 4 * x, &v, 4); break;
    }
}

// New pixels are white in a mono image and black in the others. A width or height of 0 also gives
// a null image and would end in the memory error, so callers deal with empty sizes beforehand.
QImage NewImage(int w, int h, QImage::Format f)
{
    QImage img(w, h, f);
    if (img.isNull())
        throw EInvalidGraphicOperation("Not enough memory for a bitmap of " + std::to_string(w) + " x " + std::to_string(h));
    if (f == QImage::Format_Mono) {
        img.setColorTable(MonoPalette());
        img.fill(1);
    } else {
        if (f == QImage::Format_Indexed8)
            img.setColorTable(DefaultPalette8());
        img.fill(0);
        if (f == QImage::Format_RGB32)
            img.fill(kOpaque);
    }
    return img;
}

// The w x h area of src at (sx, sy) as raw pixels of dst's format.  Mono targets take white
// as 1 and every other colour as 0; indexed targets the nearest entry of their palette.
QImage ConvertArea(const QImage& src, int sx, int sy, int w, int h, const QImage& dst)
{
    // Equal formats are not enough for palette images: index 5 may be another colour in the other
    // table. Only with equal tables can the raw values be copied as they are.
    const bool samePalette = !IsIndexed(src) || src.colorTable() == dst.colorTable();
    if (src.format() == dst.format() && samePalette)
        return src.copy(sx, sy, w, h);
    QImage out(w, h, dst.format());
    if (IsIndexed(dst))
        out.setColorTable(dst.colorTable());
    if (!IsIndexed(src) && !IsIndexed(dst)) {
        // Direct colour to direct colour: through 32 bits, by our own encoding.
        PixelCodec from(src), to(dst);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                WriteRaw(out, x, y, to.Encode(from.Decode(ReadRaw(src, sx + x, sy + y))));
        return out;
    }
    const bool mono = dst.format() == QImage::Format_Mono;
    // White need not be index 1: with a palette of white then black it is 0, and the other colours
    // get 0 ^ 1 = 1.
    const uint32_t white = mono ? static_cast<uint32_t>(NearestIndex(dst.colorTable(), qRgb(255, 255, 255))) : 0;
    PixelCodec from(src), to(dst);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // No nearest search for mono targets: a near-white such as 0xFEFEFE goes to the other
            // entry, not to white. Masks made from pictures depend on this exact test.
            QRgb c = from.Decode(ReadRaw(src, sx + x, sy + y));
            uint32_t v = mono ? ((c & 0xFFFFFF) == 0xFFFFFF ? white : white ^ 1) : to.Encode(c);
            WriteRaw(out, x, y, v);
        }
    return out;
}

// ---- The raster-operation kernel ----------------------------------------------------------

// The pattern of an operation, as raw pixels of the destination's format, repeating from the
// destination's origin.
struct Pattern {
    int w = 1, h = 1;
    std::vector<uint32_t> raw{0};
    // The coordinates must not be negative, since % would then give a negative index. RopImage's
    // precondition and the clipping in BitBlt see to that.
    uint32_t At(int x, int y) const { return raw[static_cast<size_t>((y % h) * w + (x % w))]; }
};

// A brush bitmap with pixels takes precedence over the brush colour. Its colours are encoded for
// dst here, once, so the kernel can combine raw values without knowing about formats or palettes.
Pattern MakePattern(const TBrush& brush, const QImage& dst)
{
    Pattern p;
    if (brush.Bitmap && !brush.Bitmap->Image().isNull()) {
        const QImage& b = brush.Bitmap->Image();
        p.w = b.width();
        p.h = b.height();
        p.raw.resize(static_cast<size_t>(p.w) * static_cast<size_t>(p.h));
        PixelCodec from(b), to(dst);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                p.raw[static_cast<size_t>(y * p.w + x)] = to.Encode(from.Decode(ReadRaw(b, x, y)));
    } else {
        p.raw[0] = Encode(dst, ToRgb(brush.Color));
    }
    return p;
}

// Works out a raster operation from its truth table: bit i of rop is the result where the pattern
// bit is (i & 4), the source bit (i & 2) and the destination bit (i & 1). For 0x66 the bits 1, 2,
// 5 and 6 are set, the cases where source and destination differ, so it is their exclusive or.
inline uint8_t Rop3Byte(uint8_t rop, uint8_t p, uint8_t s, uint8_t d)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if ((rop >> i) & 1)
            r |= static_cast<uint8_t>(((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d));
    return r;
}

template <class Op>
void ApplyBytes(uint8_t* d, const uint8_t* s, const uint8_t* p, size_t n, Op op)
{
    for (size_t i = 0; i < n; ++i)
        d[i] = op(p[i], s[i], d[i]);
}

// The frequent operations have short forms that give what the truth table would; the rest go
// through Rop3Byte, which is slower but covers all 256 codes.
void ApplyRow(uint8_t rop, uint8_t* d, const uint8_t* s, const uint8_t* p, size_t n)
{
    switch (rop) {
    // memcpy needs rows that do not overlap; BitBlt ensures it by copying the source first when it
    // is the destination itself.
    case 0xCC: std::memcpy(d, s, n); break;
    case 0xF0: std::memcpy(d, p, n); break;
    case 0x88: ApplyBytes(d, s, p, n, [](uint8_t, uint8_t S, uint8_t D) { return uint8_t(S & D); }); break;
    case 0xEE: ApplyBytes(d, s, p, n, [](uint8_t, uint8_t S, uint8_t D) { return uint8_t(S | D); }); break;
    case 0x22: ApplyBytes(d, s, p, n, [](uint8_t, uint8_t S, uint8_t D) { return uint8_t(D & ~S); }); break;
    case 0x66: ApplyBytes(d, s, p, n, [](uint8_t, uint8_t S, uint8_t D) { return uint8_t(S ^ D); }); break;
    // Chooses bit by bit: where the pattern is 1 the destination stays, where it is 0 the source
    // is taken.
    case 0xAC: ApplyBytes(d, s, p, n, [](uint8_t P, uint8_t S, uint8_t D) { return uint8_t(S ^ (P & (D ^ S))); }); break;
    default: ApplyBytes(d, s, p, n, [rop](uint8_t P, uint8_t S, uint8_t D) { return Rop3Byte(rop, P, S, D); }); break;
    }
}

// Shifting by 2 lays the cases with source 1 over those with source 0, and 0x33 keeps one of each
// pair; a difference means the source matters. 0xF0 gives 0x3C ^ 0xF0 = 0xCC, and with 0x33
// nothing remains: no source needed. RopUsesDest does the same with neighbouring bits and 0x55.
bool RopUsesSource(uint8_t rop) { return ((rop >> 2) ^ rop) & 0x33; }
bool RopUsesDest(uint8_t rop) { return ((rop >> 1) ^ rop) & 0x55; }

// dst(x.., y..) := rop(pattern, src(sx.., sy..), dst) over w x h.  REQUIRES: the areas lie
// inside both images; src (may be null when rop does not read it) has dst's pixel size.  The
// rows are walked with raw pointers, so an area past an edge would write outside the image.
void RopImage(QImage& dst, int x, int y, int w, int h, const QImage* src, int sx, int sy, const Pattern& pat, uint8_t rop)
{
    // Written as w <= width - x rather than x + w <= width, so that a huge w cannot overflow the
    // sum. Empty areas pass, as the loops then do nothing.
    FG_REQUIRE(w <= 0 || h <= 0 || (x >= 0 && y >= 0 && w <= dst.width() - x && h <= dst.height() - y));
    FG_REQUIRE(w <= 0 || h <= 0 || !src ||
               (sx >= 0 && sy >= 0 && w <= src->width() - sx && h <= src->height() - sy && BitsOf(*src) == BitsOf(dst)));
    const int bits = BitsOf(dst);
    // Mono pixels go one by one, because the areas may begin at different bits of their bytes.
    // Rop3Bit gets the code in its full form, with the operation in bits 16 to 23.
    if (bits == 1) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                int d = static_cast<int>(ReadRaw(dst, x + i, y + j));
                int s = src ? static_cast<int>(ReadRaw(*src, sx + i, sy + j)) : 0;
                int p = static_cast<int>(pat.At(x + i, y + j) & 1);
                WriteRaw(dst, x + i, y + j, static_cast<uint32_t>(Rop3Bit(static_cast<uint32_t>(rop) << 16, p, s, d)));
            }
        return;
    }
    const int bpp = bits / 8;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(bpp);
    std::vector<uint8_t> patRow(n), zeroRow;
    // ApplyRow is always given a source row; zeros stand in where there is none, and the result
    // does not depend on them as long as src is null only for operations that do not read it.
    if (!src)
        zeroRow.assign(n, 0);
    const bool solid = pat.w == 1 && pat.h == 1;
    // Builds the pattern for one destination row from absolute image coordinates, so that
    // neighbouring fills with the same pattern join without a seam. A one-pixel pattern is the
    // same in each row and is built once before the loop.
    auto fillPatRow = [&](int row) {
        for (int i = 0; i < w; ++i) {
            uint32_t v = pat.At(x + i, row);
            // Takes the low bytes of the value, which on a little-endian machine are blue, green,
            // red, the order in which WriteRaw stores a 24-bit pixel.
            std::memcpy(&patRow[static_cast<size_t>(i * bpp)], &v, static_cast<size_t>(bpp));
        }
    };
    if (solid)
        fillPatRow(0);
    for (int j = 0; j < h; ++j) {
        if (!solid)
            fillPatRow(y + j);
        uint8_t* d = dst.scanLine(y + j) + static_cast<size_t>(x * bpp);
        const uint8_t* s = src ? src->constScanLine(sy + j) + static_cast<size_t>(sx * bpp) : zeroRow.data();
        ApplyRow(rop, d, s, patRow.data(), n);
        // The operation ran over the fourth byte too: an exclusive or of two opaque pixels leaves
        // 0xFF ^ 0xFF = 0 there. RGB32 pixels are kept with 0xFF in that byte, so it is set again.
        if (dst.format() == QImage::Format_RGB32)
            for (int i = 0; i < w; ++i)
                d[i * 4 + 3] = 0xFF;
    }
}

// Nearest-neighbour scaling of raw pixels (any format) to w x h.
QImage ScaleNearest(const QImage& src, int w, int h)
{
    // Picks source pixel floor(x * source width / w), and likewise for rows: two pixels widened to
    // four are taken as 0, 0, 1, 1. Raw values are copied unmixed, so no colour appears that the
    // palette lacks. The products are formed in 64 bits.
    if (src.width() == w && src.height() == h)
        return src;
    QImage out(w, h, src.format());
    if (IsIndexed(src))
        out.setColorTable(src.colorTable());
    for (int y = 0; y < h; ++y) {
        int sy = static_cast<int>(static_cast<int64_t>(y) * src.height() / h);
        for (int x = 0; x < w; ++x)
            WriteRaw(out, x, y, ReadRaw(src, static_cast<int>(static_cast<int64_t>(x) * src.width() / w), sy));
    }
    return out;
}

std::vector<std::string>& ResourceFolders()
{
    static std::vector<std::string> folders;
    return folders;
}

std::string Lower(std::string s)
{
    // std::tolower must not get a negative value, which a plain char above 127 may be, hence the
    // cast.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

QRect ImageRect(const QImage& img) { return QRect(0, 0, img.width(), img.height()); }

}  // namespace

int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit: return 15;
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    default: return 32;
    }
}

QColor ToQColor(TColor color)
{
    // clNone has no system flag and would otherwise come out as an ordinary colour; here it means
    // that nothing is painted.
    if (color == Colors::clNone)
        return QColor(Qt::transparent);
    return QColor(ToRgb(color));
}

TColor FromQColor(const QColor& color) { return Colors::RGB(color.red(), color.green(), color.blue()); }

// ---- Fonts --------------------------------------------------------------------------------

int TFont::Size() const
{
    // The sign of Height tells which measure it is, not a direction, so it is dropped. Adding half
    // the divisor rounds to the nearest point.
    int h = Height < 0 ? -Height : Height;
    return (h * kPointsPerInch + kPixelsPerInch / 2) / kPixelsPerInch;
}

// Stores a negative Height, which ToQFont takes as the pixel size of the em directly.
void TFont::SetSize(int points) { Height = -((points * kPixelsPerInch + kPointsPerInch / 2) / kPointsPerInch); }

QFont TFont::ToQFont(bool antialias) const
{
    static const std::pair<const char*, const char*> kFamilies[] = {
        {"ms sans serif", "Liberation Sans"}, {"arial", "Liberation Sans"}, {"tahoma", "Liberation Sans"},
        {"verdana", "Liberation Sans"}, {"ms shell dlg", "Liberation Sans"}, {"ms shell dlg 2", "Liberation Sans"},
        {"times new roman", "Liberation Serif"}, {"ms serif", "Liberation Serif"},
        {"courier new", "Liberation Mono"}, {"courier", "Liberation Mono"}};
    QString family = QtText::ToQString(Name);
    // Family names are compared in lower case; a name that is not in the table goes to Qt as it
    // stands.
    std::string lower = Lower(Name);
    for (auto& [from, to] : kFamilies)
        if (lower == from)
            family = to;
    QFont f(family);
    // A positive height counts the internal leading too; the em is about seven eighths of it.
    constexpr int kEmEighths = 7, kEighths = 8;
    // A Height of -13 gives 13 pixels, a Height of 16 gives 16 x 7 / 8 = 14, and a Height of 0
    // ends at 1, since Qt needs a positive pixel size.
    int px = Height < 0 ? -Height : std::max(1, Height * kEmEighths / kEighths);
    f.setPixelSize(std::max(1, px));
    f.setBold(Style & fsBold);
    f.setItalic(Style & fsItalic);
    f.setUnderline(Style & fsUnderline);
    f.setStrikeOut(Style & fsStrikeOut);
    if (!antialias)
        f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// ---- Canvas -------------------------------------------------------------------------------

QFont TCanvas::QtFont(bool antialias) const
{
    // An unset resolution (0 or less) counts as the standard one, and the font is used unscaled.
    if (PixelsPerInch == kPixelsPerInch || PixelsPerInch <= 0)
        return Font.ToQFont(antialias);
    TFont scaled = Font;
    const int64_t h = static_cast<int64_t>(Font.Height) * PixelsPerInch;
    // Integer division cuts towards zero, so half the divisor is added away from zero to round
    // negative heights too: -15 at 1.25 times the standard resolution is -18.75 and becomes -19.
    scaled.Height = static_cast<int>((h + (h < 0 ? -kPixelsPerInch / 2 : kPixelsPerInch / 2)) / kPixelsPerInch);
    // A small font rounded down to 0 would lose the sign that tells its measure, so it is held at
    // one pixel with the sign of the original.
    if (scaled.Height == 0)
        scaled.Height = Font.Height < 0 ? -1 : 1;
    return scaled.ToQFont(antialias);
}

void TCanvas::BeginPaint(QPainter* painter, int width, int height)
{
    // From here to EndPaint the painter takes precedence over a bitmap the canvas may have. The
    // canvas merely borrows it: the painter must stay alive until EndPaint, which forgets the
    // pointer and does not delete it.
    painter_ = painter;
    paintWidth_ = width;
    paintHeight_ = height;
}

void TCanvas::EndPaint() { painter_ = nullptr; }

bool TCanvas::HandleAllocated() const { return painter_ || (bitmap_ && !bitmap_->Image().isNull()); }

void TCanvas::RequireTarget() const
{
    if (!painter_ && !bitmap_)
        throw EInvalidGraphicOperation("Canvas does not allow drawing");
}

TRect TCanvas::ClipRect() const
{
    // On a window this is the size given to BeginPaint, whatever clipping the painter itself has.
    // BitBlt cuts its area to it.
    if (painter_)
        return Types::Rect(0, 0, paintWidth_, paintHeight_);
    return bitmap_ ? Types::Rect(0, 0, bitmap_->Width(), bitmap_->Height()) : TRect{};
}

TColor TCanvas::Pixel(int x, int y) const
{
    // A painter's pixels cannot be read back, so a canvas that paints a window answers clNone, as
    // for a point outside the bitmap.
    if (!bitmap_ || painter_)
        return Colors::clNone;
    const QImage& img = bitmap_->Image();
    if (img.isNull() || x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return Colors::clNone;
    return FromRgb(Decode(img, ReadRaw(img, x, y)));
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    RequireTarget();
    if (painter_) {
        painter_->fillRect(x, y, 1, 1, ToQColor(color));
        return;
    }
    // MutableImage is asked for before the bounds test; a point outside changes no pixel and sends
    // no notice.
    QImage& img = bitmap_->MutableImage();
    if (img.isNull() || x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return;
    WriteRaw(img, x, y, Encode(img, ToRgb(color)));
    bitmap_->Modified();
}

void TCanvas::MoveTo(int x, int y) { PenPos = Types::Point(x, y); }

namespace {

// The points of a line from (x1, y1) towards (x2, y2), the end point excluded.
template <class Plot>
void LinePoints(int x1, int y1, int x2, int y2, Plot plot)
{
    // Bresenham's line for all directions: dy is kept negative, and err tells which axis steps
    // next. From (0, 0) to (3, 1) it plots (0, 0), (1, 0) and (2, 1) and stops before (3, 1).
    // Equal ends plot nothing.
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    int stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    while (x1 != x2 || y1 != y2) {
        plot(x1, y1);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += stepY;
        }
    }
}

}  // namespace

void TCanvas::BitmapLine(int x1, int y1, int x2, int y2, TColor color)
{
    QImage& img = bitmap_->MutableImage();
    const uint32_t v = Encode(img, ToRgb(color));
    const int w = img.width(), h = img.height();
    // The line is clipped point by point, so its visible part has the same pixels as the whole
    // line would.
    LinePoints(x1, y1, x2, y2, [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            WriteRaw(img, x, y, v);
    });
}

void TCanvas::LineTo(int x, int y)
{
    RequireTarget();
    const TPoint from = PenPos;
    // The pen moves even when it is clear and nothing is drawn, so the next LineTo starts from
    // here.
    PenPos = Types::Point(x, y);
    if (Pen.Style == TPenStyle::psClear)
        return;
    const bool thin = Pen.Width <= 1 && (Pen.Style == TPenStyle::psSolid || Pen.Style == TPenStyle::psInsideFrame);
    if (thin && bitmap_ && !painter_) {
        BitmapLine(from.X, from.Y, x, y, Pen.Color);
        bitmap_->Modified();
        return;
    }
    if (thin) {
        // On a window the thin line is drawn as the same points BitmapLine would set, so both
        // kinds of target show identical pixels and leave out the end point.
        QVector<QPoint> pts;
        LinePoints(from.X, from.Y, x, y, [&](int px, int py) { pts.push_back(QPoint(px, py)); });
        painter_->save();
        painter_->setPen(QPen(ToQColor(Pen.Color), 1));
        painter_->drawPoints(pts.data(), static_cast<int>(pts.size()));
        painter_->restore();
        return;
    }
    // Half of a wide pen lies on either side of the line. On a palette bitmap PaintWithQt drops
    // what falls outside the bounds, so they are widened by more than that.
    const int pad = Pen.Width + 1;
    TRect bounds = Types::Rect(std::min(from.X, x) - pad, std::min(from.Y, y) - pad, std::max(from.X, x) + pad,
                               std::max(from.Y, y) + pad);
    PaintWithQt(bounds, [&](QPainter& p) {
        QPen pen(ToQColor(Pen.Color), std::max(1, Pen.Width));
        // Indexed by the pen style's number, so the entries must follow the order of the TPenStyle
        // values.
        static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                               Qt::DashDotDotLine, Qt::NoPen, Qt::SolidLine};
        pen.setStyle(kStyles[static_cast<int>(Pen.Style)]);
        p.setPen(pen);
        p.drawLine(from.X, from.Y, x, y);
    }, false);
}

void TCanvas::Polyline(const std::vector<TPoint>& points)
{
    if (points.empty())
        return;
    // The first point is only moved to: a single point draws nothing, and PenPos ends at the last
    // one.
    MoveTo(points[0].X, points[0].Y);
    for (size_t i = 1; i < points.size(); ++i)
        LineTo(points[i].X, points[i].Y);
}

void TCanvas::FillSolid(const TRect& r, TColor color)
{
    if (painter_) {
        painter_->fillRect(QtText::ToQRect(r), ToQColor(color));
        return;
    }
    // The area is cut to the image because RopImage accepts nothing outside it. No change notice
    // is sent from here; FillRect and FrameRect send one after their last fill.
    QImage& img = bitmap_->MutableImage();
    QRect area = QtText::ToQRect(r).intersected(ImageRect(img));
    if (area.isEmpty())
        return;
    Pattern pat;
    pat.raw[0] = Encode(img, ToRgb(color));
    RopImage(img, area.x(), area.y(), area.width(), area.height(), nullptr, 0, 0, pat, PATCOPY >> 16);
}

void TCanvas::FillPattern(const TRect& r)
{
    // Both ways tile from the origin of the target, not from the corner of r, so fills of adjacent
    // rectangles continue one pattern.
    if (painter_) {
        QImage tile = Brush.Bitmap->ToImage();
        painter_->fillRect(QtText::ToQRect(r), QBrush(tile));
        return;
    }
    QImage& img = bitmap_->MutableImage();
    QRect area = QtText::ToQRect(r).intersected(ImageRect(img));
    if (area.isEmpty())
        return;
    RopImage(img, area.x(), area.y(), area.width(), area.height(), nullptr, 0, 0, MakePattern(Brush, img), PATCOPY >> 16);
}

void TCanvas::FillRect(const TRect& r)
{
    RequireTarget();
    if (Brush.Style == TBrushStyle::bsClear)
        return;
    // A brush bitmap is tried before the style, so it is used whatever style other than clear is
    // set. The Empty test guarantees FillPattern a tile with pixels.
    if (Brush.Bitmap && !Brush.Bitmap->Empty())
        FillPattern(r);
    else if (Brush.Style == TBrushStyle::bsSolid)
        FillSolid(r, Brush.Color);
    else {
        // Indexed by the brush style's number and so bound to the order of TBrushStyle; the solid
        // and clear styles have been dealt with above.
        static const Qt::BrushStyle kHatches[] = {Qt::SolidPattern, Qt::NoBrush, Qt::HorPattern, Qt::VerPattern,
                                                  Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        PaintWithQt(r, [&](QPainter& p) {
            p.fillRect(QtText::ToQRect(r), QBrush(ToQColor(Brush.Color), kHatches[static_cast<int>(Brush.Style)]));
        }, false);
    }
    if (bitmap_ && !painter_)
        bitmap_->Modified();
}

void TCanvas::FrameRect(const TRect& r)
{
    RequireTarget();
    if (r.IsEmpty())
        return;
    // A frame one pixel wide in the brush's colour, not the pen's. Right and Bottom lie just
    // outside the rectangle, hence the - 1. The corners are filled twice, which changes nothing
    // with a plain fill.
    FillSolid(Types::Rect(r.Left, r.Top, r.Right, r.Top + 1), Brush.Color);
    FillSolid(Types::Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), Brush.Color);
    FillSolid(Types::Rect(r.Left, r.Top, r.Left + 1, r.Bottom), Brush.Color);
    FillSolid(Types::Rect(r.Right - 1, r.Top, r.Right, r.Bottom), Brush.Color);
    if (bitmap_ && !painter_)
        bitmap_->Modified();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    RequireTarget();
    TRect r = Types::Rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    const bool penOn = Pen.Style != TPenStyle::psClear;
    // The filling is shrunk by the outline's width so that it stays inside the outline; without a
    // pen it covers the whole rectangle.
    const int inset = penOn ? std::max(1, Pen.Width) : 0;
    if (Brush.Style != TBrushStyle::bsClear) {
        TRect inner = r;
        Types::InflateRect(inner, -inset, -inset);
        if (!penOn)
            inner = r;
        FillRect(inner);
    }
    if (!penOn)
        return;
    if (Pen.Width <= 1 && Pen.Style == TPenStyle::psSolid) {
        // FrameRect paints in the brush's colour, so the pen's colour is lent to the brush for
        // this call and the old one put back.
        const TColor keep = Brush.Color;
        Brush.Color = Pen.Color;
        FrameRect(r);
        Brush.Color = keep;
        return;
    }
    PaintWithQt(r, [&](QPainter& p) {
        p.setPen(QPen(ToQColor(Pen.Color), Pen.Width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // Qt centres the pen on the rectangle it strokes, so that rectangle moves in by half the
        // pen and shrinks by its full width: with a pen of 3 and r 10 wide it starts at 1 and is 7
        // wide, and the stroke keeps within r.
        int half = Pen.Width / 2;
        p.drawRect(QRect(r.Left + half, r.Top + half, r.Width() - Pen.Width, r.Height() - Pen.Width));
    }, false);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    TRect r = Types::Rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    PaintWithQt(r, [&](QPainter& p) {
        p.setPen(Pen.Style == TPenStyle::psClear ? QPen(Qt::NoPen) : QPen(ToQColor(Pen.Color), std::max(1, Pen.Width)));
        p.setBrush(Brush.Style == TBrushStyle::bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color)));
        // Qt's outline reaches one pixel beyond the width and height given, so one is taken off
        // each to stay inside r.
        p.drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    }, false);
}

void TCanvas::Polygon(const std::vector<TPoint>& points)
{
    if (points.empty())
        return;
    QPolygon poly;
    TRect bounds{points[0].X, points[0].Y, points[0].X, points[0].Y};
    for (const TPoint& pt : points) {
        poly << QPoint(pt.X, pt.Y);
        bounds.Left = std::min(bounds.Left, pt.X);
        bounds.Top = std::min(bounds.Top, pt.Y);
        // The bounds exclude their right and bottom edges, so one is added for a corner point to
        // lie inside. The pen's width is added on all sides afterwards.
        bounds.Right = std::max(bounds.Right, pt.X + 1);
        bounds.Bottom = std::max(bounds.Bottom, pt.Y + 1);
    }
    Types::InflateRect(bounds, Pen.Width, Pen.Width);
    PaintWithQt(bounds, [&](QPainter& p) {
        p.setPen(Pen.Style == TPenStyle::psClear ? QPen(Qt::NoPen) : QPen(ToQColor(Pen.Color), std::max(1, Pen.Width)));
        p.setBrush(Brush.Style == TBrushStyle::bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color)));
        p.drawPolygon(poly);
    }, false);
}

void TCanvas::DrawFocusRect(const TRect& r)
{
    RequireTarget();
    if (r.IsEmpty())
        return;
    // Every other pixel along the frame, starting at the top left corner.
    std::vector<QPoint> pts;
    // A dot is set where the distance from the top left corner, counted along the sides, is even,
    // so the dotting runs on around the corners. No point may be listed twice, as a second
    // inversion would undo the first: hence the tests for a height or width of 1 and the side loop
    // that leaves out the top and bottom rows.
    for (int x = r.Left; x < r.Right; ++x) {
        if ((x - r.Left) % 2 == 0) pts.emplace_back(x, r.Top);
        if ((x - r.Left + r.Height() - 1) % 2 == 0 && r.Height() > 1) pts.emplace_back(x, r.Bottom - 1);
    }
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
        if ((y - r.Top) % 2 == 0) pts.emplace_back(r.Left, y);
        if ((y - r.Top + r.Width() - 1) % 2 == 0 && r.Width() > 1) pts.emplace_back(r.Right - 1, y);
    }
    if (painter_) {
        painter_->save();
        // Exclusive or with white inverts the pixels, so drawing the same rectangle a second time
        // removes it.
        painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter_->setPen(QPen(Qt::white, 1));
        painter_->drawPoints(pts.data(), static_cast<int>(pts.size()));
        painter_->restore();
        return;
    }
    QImage& img = bitmap_->MutableImage();
    // The mask inverts a raw value: one bit in mono, the whole index in 8 bits (0 and 255, black
    // and white in the default palette, change places), white's own bits elsewhere. The top byte
    // of a 32-bit pixel is masked out so that it stays opaque.
    const uint32_t mask = BitsOf(img) == 1 ? 1u : BitsOf(img) == 8 ? 0xFFu : Encode(img, qRgb(255, 255, 255)) & 0xFFFFFFu;
    for (const QPoint& p : pts)
        if (ImageRect(img).contains(p))
            WriteRaw(img, p.x(), p.y(), ReadRaw(img, p.x(), p.y()) ^ mask);
    bitmap_->Modified();
}

void TCanvas::PaintWithQt(const TRect& bounds, const std::function<void(QPainter&)>& draw, bool antialias)
{
    RequireTarget();
    // The painter belongs to the window's paint, so the state that draw changes (pen, font,
    // clipping) is put back afterwards.
    if (painter_) {
        painter_->save();
        painter_->setRenderHint(QPainter::Antialiasing, antialias);
        painter_->setRenderHint(QPainter::TextAntialiasing, antialias);
        draw(*painter_);
        painter_->restore();
        return;
    }
    QImage& img = bitmap_->MutableImage();
    if (img.isNull())
        return;
    // Direct-colour bitmaps are painted on in place, and bounds is not used. The painter is ended
    // before Modified, so a listener may already read or paint the bitmap.
    if (!IsIndexed(img)) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, antialias);
        p.setRenderHint(QPainter::TextAntialiasing, antialias);
        draw(p);
        p.end();
        bitmap_->Modified();
        return;
    }
    // Palette bitmaps take a detour: draw works on a transparent overlay the size of bounds, and
    // the covered pixels are then carried over. What draw puts outside bounds is lost, so callers
    // must pass bounds that are large enough.
    QRect area = QtText::ToQRect(bounds).intersected(ImageRect(img));
    if (area.isEmpty())
        return;
    // In this format a pixel's colour is not multiplied by its alpha, so a partly covered pixel is
    // matched by its real colour and not by a darkened one.
    QImage overlay(area.size(), QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    {
        QPainter p(&overlay);
        // Lets draw use the bitmap's own coordinates, although the overlay starts at the corner of
        // area.
        p.translate(-area.x(), -area.y());
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        draw(p);
    }
    // Map each covered pixel to the nearest palette entry.
    constexpr int kCoverageThreshold = 128;
    // A palette pixel is either replaced or kept: an alpha of 128 or more counts as covered and is
    // taken as opaque, less leaves the bitmap's pixel alone.
    PixelCodec to(img);
    for (int y = 0; y < area.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(overlay.constScanLine(y));
        for (int x = 0; x < area.width(); ++x)
            if (qAlpha(row[x]) >= kCoverageThreshold)
                WriteRaw(img, area.x() + x, area.y() + y, to.Encode(row[x] | kOpaque));
    }
    bitmap_->Modified();
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    RequireTarget();
    // Text is smoothed only where its blended edge colours can be stored; on a palette bitmap they
    // would be forced onto other palette entries.
    const bool direct = painter_ || (bitmap_ && !IsIndexed(bitmap_->Image()));
    QFont f = QtFont(direct);
    QFontMetrics fm(f);
    QString qs = QtText::ToQString(text);
    const int w = fm.horizontalAdvance(qs), h = fm.height();
    if (Brush.Style != TBrushStyle::bsClear && BkMode == OPAQUE)
        FillSolid(Types::Bounds(x, y, w, h), Brush.Color);
    // Letters may reach beyond their advance width, slanted ones above all, so the bounds get a
    // text height of room on either side.
    TRect bounds = Types::Bounds(x - h, y, w + 2 * h, h);
    PaintWithQt(bounds, [&](QPainter& p) {
        // The caller's y is the top of the text, while Qt draws from the baseline, hence the added
        // ascent.
        p.setFont(f);
        p.setPen(ToQColor(Font.Color));
        p.drawText(x, y + fm.ascent(), qs);
    }, direct);
    // The pen ends behind the text, so that a following TextOut at PenPos continues the line.
    PenPos = Types::Point(x + w, y);
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text)
{
    RequireTarget();
    const bool direct = painter_ || (bitmap_ && !IsIndexed(bitmap_->Image()));
    QFont f = QtFont(direct);
    QFontMetrics fm(f);
    // Unlike TextOut, the background fills the whole of r, however short the text is; the text is
    // clipped to r, and PenPos stays where it was.
    if (Brush.Style != TBrushStyle::bsClear && BkMode == OPAQUE)
        FillSolid(r, Brush.Color);
    PaintWithQt(r, [&](QPainter& p) {
        p.setClipRect(QtText::ToQRect(r));
        p.setFont(f);
        p.setPen(ToQColor(Font.Color));
        p.drawText(x, y + fm.ascent(), QtText::ToQString(text));
    }, direct);
}

TSize TCanvas::TextExtent(const std::string& text) const
{
    // The height is that of a line in the current font and does not depend on the text: empty text
    // measures 0 wide and one line high.
    QFontMetrics fm(QtFont());
    return TSize{fm.horizontalAdvance(QtText::ToQString(text)), fm.height()};
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic)
{
    if (!graphic.Empty())
        graphic.Draw(*this, Types::Bounds(x, y, graphic.Width(), graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic& graphic)
{
    if (!graphic.Empty())
        graphic.Draw(*this, r);
}

void TCanvas::DrawImage(const TRect& r, const QImage& image)
{
    RequireTarget();
    if (image.isNull() || r.IsEmpty())
        return;
    // Smooth scaling mixes new colours, which suits a window or direct-colour bitmap. For a
    // palette bitmap the image is left unscaled here, and the painter stretches it without
    // smoothing.
    const bool direct = painter_ || (bitmap_ && !IsIndexed(bitmap_->Image()));
    const bool sameSize = r.Width() == image.width() && r.Height() == image.height();
    // Qt's smooth scaling averages areas when shrinking, so photos keep their detail.
    const QImage src = direct && !sameSize ? image.scaled(r.Width(), r.Height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                           : image;
    PaintWithQt(r, [&](QPainter& p) { p.drawImage(QtText::ToQRect(r), src); }, false);
}

void TCanvas::CopyRect(const TRect& destRect, TCanvas& source, const TRect& srcRect)
{
    // Areas of equal size need no stretching and go straight to BitBlt, which does its own
    // clipping.
    if (destRect.Width() == srcRect.Width() && destRect.Height() == srcRect.Height()) {
        BitBlt(*this, destRect.Left, destRect.Top, destRect.Width(), destRect.Height(), source, srcRect.Left,
               srcRect.Top, CopyMode);
        return;
    }
    if (!source.bitmap_ || source.painter_)
        throw EInvalidGraphicOperation("Only a bitmap canvas can be the source of a copy");
    if (destRect.IsEmpty() || srcRect.IsEmpty())
        return;
    // Stretch the source area into a temporary bitmap of the target's size, then copy that.
    const QImage& s = source.bitmap_->Image();
    QRect sr = QtText::ToQRect(srcRect).intersected(ImageRect(s));
    if (sr.isEmpty())
        return;
    // The temporary takes the source's format and palette, so the stretched raw values keep their
    // meaning; BitBlt then does the conversion and applies CopyMode. As the pixels were copied
    // out, source and target may be the same bitmap.
    TBitmap temp;
    temp.SetImage(ScaleNearest(s.copy(sr), destRect.Width(), destRect.Height()));
    BitBlt(*this, destRect.Left, destRect.Top, destRect.Width(), destRect.Height(), temp.Canvas(), 0, 0, CopyMode);
}

void BitBlt(TCanvas& dest, int x, int y, int w, int h, TCanvas& source, int sx, int sy, uint32_t ropCode)
{
    dest.RequireTarget();
    // The operation's truth table lies in bits 16 to 23 of the code; the other bits are not looked
    // at.
    const uint8_t rop = static_cast<uint8_t>(ropCode >> 16);
    const bool usesSource = RopUsesSource(rop);
    const QImage* srcImg = nullptr;
    // A source is demanded only by operations that read it: a pattern fill works with whatever
    // canvas is passed as source.
    if (usesSource) {
        if (!source.bitmap_ || source.painter_)
            throw EInvalidGraphicOperation("Only a bitmap canvas can be the source of a copy");
        srcImg = &source.bitmap_->Image();
        if (srcImg->isNull())
            return;
        // Clip against the source.
        if (sx < 0) { x -= sx; w += sx; sx = 0; }
        // What is cut from the source's edge moves the destination too: sy = -3, h = 10, y = 5
        // becomes sy = 0, h = 7, y = 8. Without this the picture would slide.
        if (sy < 0) { y -= sy; h += sy; sy = 0; }
        w = std::min(w, srcImg->width() - sx);
        h = std::min(h, srcImg->height() - sy);
    }
    // Clip against the destination.
    const TRect clip = dest.ClipRect();
    // The same the other way round: x = -4, sx = 0, w = 10 becomes x = 0, sx = 4, w = 6. Sizes may
    // turn negative on the way; the test after the clipping catches that.
    if (x < clip.Left) { sx += clip.Left - x; w -= clip.Left - x; x = clip.Left; }
    if (y < clip.Top) { sy += clip.Top - y; h -= clip.Top - y; y = clip.Top; }
    w = std::min(w, clip.Right - x);
    h = std::min(h, clip.Bottom - y);
    if (w <= 0 || h <= 0)
        return;

    if (dest.painter_) {
        // A window's pixels cannot be read back, so operations that combine with them are refused.
        // The others are worked out in a 32-bit temporary, which is then painted.
        if (RopUsesDest(rop))
            throw EInvalidGraphicOperation("This raster operation needs a bitmap destination");
        QImage temp = NewImage(w, h, QImage::Format_RGB32);
        QImage conv = srcImg ? ConvertArea(*srcImg, sx, sy, w, h, temp) : QImage();
        Pattern pat = MakePattern(dest.Brush, temp);
        // The pattern repeats from the window's origin, not the temporary's.
        Pattern shifted = pat;
        // Pixel (0, 0) of the temporary is the window's (x, y), so the pattern is turned by that
        // much: with a pattern 8 wide and x = 10, column 0 takes the pattern's column 2.
        for (int py = 0; py < pat.h; ++py)
            for (int px = 0; px < pat.w; ++px)
                shifted.raw[static_cast<size_t>(py * pat.w + px)] = pat.At(px + x, py + y);
        RopImage(temp, 0, 0, w, h, srcImg ? &conv : nullptr, 0, 0, shifted, rop);
        dest.painter_->drawImage(x, y, temp);
        return;
    }
    QImage& dstImg = dest.bitmap_->MutableImage();
    QImage conv;
    const QImage* s = nullptr;
    int ssx = 0, ssy = 0;
    if (srcImg) {
        // Raw values may be used unconverted only when format and, for palette images, colour
        // tables agree.
        const bool direct = srcImg->format() == dstImg.format() && (!IsIndexed(dstImg) || srcImg->colorTable() == dstImg.colorTable());
        // A copy within one bitmap goes through a separate image, since with overlapping areas the
        // kernel would read rows it has already overwritten.
        if (direct && srcImg != &dstImg) {
            s = srcImg;
            ssx = sx;
            ssy = sy;
        } else {
            conv = ConvertArea(*srcImg, sx, sy, w, h, dstImg);
            s = &conv;
        }
    }
    RopImage(dstImg, x, y, w, h, s, ssx, ssy, MakePattern(dest.Brush, dstImg), rop);
    dest.bitmap_->Modified();
}

// ---- Text and edges -----------------------------------------------------------------------

int DrawText(TCanvas& canvas, const std::string& text, TRect& r, uint32_t flags)
{
    const bool direct = canvas.WindowPainter() || (canvas.Bitmap() && !IsIndexed(canvas.Bitmap()->Image()));
    QFont f = canvas.QtFont(direct);
    QFontMetrics fm(f);
    // Centring wins over right alignment when both flags are set. Vertical alignment is honoured
    // for a single line only; other text starts at the top.
    int qflags = (flags & DT_CENTER) ? Qt::AlignHCenter : (flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (flags & DT_SINGLELINE) {
        qflags |= Qt::TextSingleLine;
        qflags |= (flags & DT_VCENTER) ? Qt::AlignVCenter : (flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    } else {
        qflags |= Qt::AlignTop;
    }
    if (flags & DT_WORDBREAK)
        qflags |= Qt::TextWordWrap;
    if (flags & DT_EXPANDTABS)
        qflags |= Qt::TextExpandTabs;
    // Unless DT_NOPREFIX is given, "&" marks the following letter as the access key and is not
    // shown itself.
    qflags |= (flags & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic;
    QString qs = QtText::ToQString(text);
    QRect qr = QtText::ToQRect(r);
    // Shortened before the measuring below, so DT_CALCRECT reports the size of the shortened text.
    if ((flags & DT_END_ELLIPSIS) && (flags & DT_SINGLELINE))
        qs = fm.elidedText(qs, Qt::ElideRight, qr.width(), qflags);
    // Measures without drawing and changes only r's right and bottom. Alignment is taken out,
    // since the box must start at r's corner; wrapped text keeps r's width, other text gets a
    // width of 1048576 pixels so that nothing bounds it.
    if (flags & DT_CALCRECT) {
        constexpr int kUnbounded = 1 << 20;
        QRect limit(qr.x(), qr.y(), (flags & DT_WORDBREAK) ? std::max(1, qr.width()) : kUnbounded, kUnbounded);
        QRect b = fm.boundingRect(limit, qflags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), qs);
        r.Right = r.Left + b.width();
        r.Bottom = r.Top + b.height();
        return b.height();
    }
    // A window's paint takes the text's extent from the drawing itself, so the text is laid
    // out once.  A palette bitmap needs the extent first (the area it maps to the palette), and
    // a printer's or bitmap's canvas keeps reporting the screen's measure, which its callers
    // lay their pages out by.
    QRect used;
    const QPainter* painter = canvas.WindowPainter();
    const bool measureFirst = !painter || !painter->device() || painter->device()->devType() != QInternal::Widget;
    if (measureFirst)
        used = fm.boundingRect(qr, qflags, qs);
    // Unclipped text may leave r, and on a palette bitmap only what lies in bounds is carried
    // over, so bounds then covers the measured text as well as r.
    TRect bounds = measureFirst && (flags & DT_NOCLIP) ? QtText::FromQRect(used.united(qr)) : r;
    canvas.PaintWithQt(bounds, [&](QPainter& p) {
        if (!(flags & DT_NOCLIP))
            p.setClipRect(qr);
        p.setFont(f);
        p.setPen(ToQColor(canvas.Font.Color));
        p.drawText(qr, qflags, qs, measureFirst ? nullptr : &used);
    }, direct);
    return used.height();
}

// Paints up to two rings, each one pixel wide and the inner one inside the outer. The light and
// dark sides change places between raised and sunken, which gives the impression of depth.
void DrawEdge(TCanvas& canvas, TRect& r, uint32_t edge, uint32_t sides)
{
    struct Ring {
        uint32_t raised, sunken;
        TColor raisedTopLeft, raisedBottomRight, sunkenTopLeft, sunkenBottomRight;
    };
    // Outer ring, then inner ring.
    const Ring rings[2] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, Colors::cl3DLight, Colors::cl3DDkShadow, Colors::clBtnShadow, Colors::clBtnHighlight},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, Colors::clBtnHighlight, Colors::clBtnShadow, Colors::cl3DDkShadow, Colors::cl3DLight}};
    const TColor keep = canvas.Brush.Color;
    const TBrushStyle keepStyle = canvas.Brush.Style;
    // FillRect would paint nothing with a clear brush and lines with a hatched one, so the style
    // is forced to solid; colour and style are put back at the end.
    canvas.Brush.Style = TBrushStyle::bsSolid;
    TRect cur = r;
    for (const Ring& ring : rings) {
        // A ring that is not asked for takes no room: the next one is drawn at the same place.
        if (!(edge & (ring.raised | ring.sunken)))
            continue;
        // If both flags of a ring are set, raised wins.
        const bool raised = edge & ring.raised;
        const TColor tl = raised ? ring.raisedTopLeft : ring.sunkenTopLeft;
        const TColor br = raised ? ring.raisedBottomRight : ring.sunkenBottomRight;
        auto fill = [&](const TRect& band, TColor c) {
            canvas.Brush.Color = c;
            canvas.FillRect(band);
        };
        if (sides & BF_TOP) fill(Types::Rect(cur.Left, cur.Top, cur.Right, cur.Top + 1), tl);
        if (sides & BF_LEFT) fill(Types::Rect(cur.Left, cur.Top, cur.Left + 1, cur.Bottom), tl);
        // Bottom and right come after top and left and so own the two corner pixels they share
        // with them.
        if (sides & BF_BOTTOM) fill(Types::Rect(cur.Left, cur.Bottom - 1, cur.Right, cur.Bottom), br);
        if (sides & BF_RIGHT) fill(Types::Rect(cur.Right - 1, cur.Top, cur.Right, cur.Bottom), br);
        // Only sides that were drawn move inwards, so the inner ring stays flush with a side that
        // was left out.
        if (sides & BF_TOP) ++cur.Top;
        if (sides & BF_LEFT) ++cur.Left;
        if (sides & BF_BOTTOM) --cur.Bottom;
        if (sides & BF_RIGHT) --cur.Right;
    }
    canvas.Brush.Color = keep;
    canvas.Brush.Style = keepStyle;
    // Hands back the space inside the edge: with both rings on all four sides, a rectangle from
    // (0, 0) to (100, 20) becomes (2, 2) to (98, 18).
    if (sides & BF_ADJUST)
        r = cur;
}

// ---- Graphics -----------------------------------------------------------------------------

void TGraphic::SetTransparent(bool value)
{
    // Setting the same value again sends no change notice and so causes no needless work in
    // listeners.
    if (value == transparent_)
        return;
    transparent_ = value;
    Changed();
}

void TGraphic::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TGraphic::LoadFromFile(const std::string& fileName)
{
    Streams::TFileStream stream(fileName, Streams::fmOpenRead);
    // Adds the file's name to a decoding error. Errors in opening the file come from the stream,
    // outside this block, and pass unchanged.
    try {
        LoadFromStream(stream);
    } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic("Cannot load picture " + fileName + ": " + e.Message);
    }
}

void TGraphic::CopyToBitmap(TBitmap& dest) const
{
    // The general way for graphics that are no bitmaps: the image is painted over black, so
    // transparent parts become black, and the result is a 32-bit bitmap without transparency.
    QImage img = ToImage().convertToFormat(QImage::Format_ARGB32);
    QImage out(img.size(), QImage::Format_RGB32);
    out.fill(kOpaque);
    {
        QPainter p(&out);
        p.drawImage(0, 0, img);
    }
    dest.SetImage(out);
}

TBitmap::TBitmap() : canvas_(std::make_unique<TCanvas>(this)) {}
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height)
{
    if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        throw EInvalidGraphicOperation("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
    // The same size leaves the pixels alone and sends no notice.
    if (width == Width() && height == Height() && !image_.isNull())
        return;
    // An empty bitmap has no image but keeps its format_, which a later SetSize uses for the new
    // pixels.
    if (width == 0 || height == 0) {
        image_ = QImage();
        Changed();
        return;
    }
    QImage next = NewImage(width, height, QtFormatOf(format_));
    if (!image_.isNull()) {
        // The palette is taken over before the pixels, as they are copied as raw indexes. The part
        // that is new holds index 0, or 1 in a mono bitmap, and so shows that entry's colour in
        // this palette. The old picture stays at the top left.
        if (IsIndexed(next))
            next.setColorTable(image_.colorTable());
        const int w = std::min(width, image_.width()), h = std::min(height, image_.height());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                WriteRaw(next, x, y, ReadRaw(image_, x, y));
    }
    image_ = next;
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == TPixelFormat::pfDevice)
        format = kDevicePixelFormat;
    // Throws for an unsupported format while the bitmap is still unchanged.
    QImage::Format qf = QtFormatOf(format);
    if (format == format_)
        return;
    format_ = format;
    if (!image_.isNull() && image_.format() != qf) {
        QImage next = NewImage(image_.width(), image_.height(), qf);
        // Goes by colour, since raw values mean something else in the new format. A palette target
        // gets the default palette and the nearest entry, for mono as well: grey 128 becomes white
        // here, whereas BitBlt's conversion makes everything but pure white black.
        PixelCodec from(image_), to(next);
        for (int y = 0; y < next.height(); ++y)
            for (int x = 0; x < next.width(); ++x)
                WriteRaw(next, x, y, to.Encode(from.Decode(ReadRaw(image_, x, y))));
        image_ = next;
    }
    Changed();
}

// Gives direct access to a row in the raw layout of the format. Asking for it detaches the pixels
// from those of clones; the pointer is good only until the image is replaced or detached again. No
// change notice is sent, as the writes happen after the return.
uint8_t* TBitmap::ScanLine(int y)
{
    if (image_.isNull() || y < 0 || y >= image_.height())
        throw EInvalidGraphicOperation("Scan line index out of range");
    return image_.scanLine(y);
}

const uint8_t* TBitmap::ScanLine(int y) const
{
    if (image_.isNull() || y < 0 || y >= image_.height())
        throw EInvalidGraphicOperation("Scan line index out of range");
    return image_.constScanLine(y);
}

std::vector<TColor> TBitmap::Palette() const
{
    std::vector<TColor> out;
    if (format_ == TPixelFormat::pf1bit || format_ == TPixelFormat::pf8bit) {
        // A bitmap without pixels reports the palette its first pixels would get; direct-colour
        // formats have an empty palette.
        QVector<QRgb> t = image_.isNull() ? (format_ == TPixelFormat::pf1bit ? MonoPalette() : DefaultPalette8()) : image_.colorTable();
        for (QRgb c : t)
            out.push_back(FromRgb(c));
    }
    return out;
}

void TBitmap::SetPalette(const std::vector<TColor>& colors)
{
    const size_t limit = format_ == TPixelFormat::pf1bit ? 2 : format_ == TPixelFormat::pf8bit ? 256 : 0;
    if (limit == 0)
        throw EInvalidGraphicOperation("Only 1-bit and 8-bit bitmaps have a palette");
    if (colors.empty() || colors.size() > limit)
        throw EInvalidGraphicOperation("A palette of " + std::to_string(colors.size()) + " colours does not fit this bitmap");
    if (image_.isNull())
        return;
    // The pixels keep their indexes and change their look with the table. A palette shorter than
    // the limit is accepted, and Decode reads indexes beyond it as black.
    QVector<QRgb> t;
    for (TColor c : colors)
        t.push_back(ToRgb(c));
    image_.setColorTable(t);
    Changed();
}

TColor TBitmap::TransparentColor() const
{
    if (TransparentMode == TTransparentMode::tmFixed)
        return transparentColor_;
    if (image_.isNull())
        return Colors::clDefault;
    // Unless a fixed colour is set, the pixel in the bottom left corner names the transparent
    // colour, so drawing over that corner changes what is transparent.
    return FromRgb(Decode(image_, ReadRaw(image_, 0, image_.height() - 1)));
}

void TBitmap::SetTransparentColor(TColor color)
{
    transparentColor_ = color;
    // Setting a colour also ends the automatic choice; otherwise the corner pixel would still
    // decide.
    TransparentMode = TTransparentMode::tmFixed;
    Changed();
}

void TBitmap::Draw(TCanvas& canvas, const TRect& r) const
{
    if (image_.isNull() || r.IsEmpty())
        return;
    const bool sameSize = r.Width() == Width() && r.Height() == Height();
    // The raw copy is possible only for an opaque picture at its own size on another bitmap, and
    // it alone honours the canvas's CopyMode. The other cases go through DrawImage.
    if (!transparent_ && sameSize && canvas.Bitmap() && !canvas.WindowPainter()) {
        BitBlt(canvas, r.Left, r.Top, r.Width(), r.Height(), *canvas_, 0, 0, canvas.CopyMode);
        return;
    }
    // Scaled, the 24-bit pixels go to Qt as they are: its smooth scaling of a 32-bit image
    // may round otherwise.
    canvas.DrawImage(r, transparent_ ? ToImage() : sameSize ? PaintImage() : image_);
}

const QImage& TBitmap::PaintImage() const
{
    if (image_.format() != QImage::Format_BGR888)
        return image_;
    // The 32-bit copy is made on first use and kept. QImage's cache key changes when its pixels
    // are altered, so a differing key shows that the copy is out of date.
    if (paintImage_.isNull() || paintKey_ != image_.cacheKey()) {
        paintImage_ = ImageCodecs::ToPaintImage(image_);
        paintKey_ = image_.cacheKey();
    }
    return paintImage_;
}

void TBitmap::SetImage(const QImage& image, const QImage& paintImage)
{
    // Takes a 32-bit copy the caller already has, which saves PaintImage the conversion. Both
    // images must show the same picture; only format and size are checked.
    FG_REQUIRE(paintImage.format() == QImage::Format_RGB32 && paintImage.size() == image.size());
    SetImage(image);
    if (image_.format() == QImage::Format_BGR888) {
        paintImage_ = paintImage;
        // Read after the image is stored, because the key must be the one PaintImage will compare
        // with.
        paintKey_ = image_.cacheKey();
    }
}

QImage TBitmap::ToImage() const
{
    if (image_.isNull())
        return QImage();
    QImage img = image_.convertToFormat(QImage::Format_ARGB32);
    if (transparent_) {
        // System colours are resolved and the top byte is dropped on both sides, so that only red,
        // green and blue decide. Matching pixels become fully transparent.
        const QRgb key = ToRgb(TransparentColor()) & 0xFFFFFF;
        for (int y = 0; y < img.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((row[x] & 0xFFFFFF) == key)
                    row[x] = 0;
        }
    }
    return img;
}

// The pixel format follows from the image: known layouts are kept as they are and the rest become
// 32-bit, which drops their alpha. A null image empties the bitmap and resets its format to the
// device's.
void TBitmap::SetImage(const QImage& image)
{
    QImage img = image;
    switch (img.format()) {
    case QImage::Format_Invalid: format_ = kDevicePixelFormat; break;
    case QImage::Format_Mono: format_ = TPixelFormat::pf1bit; break;
    // ReadRaw expects the leftmost pixel in the highest bit, and this layout has it in the lowest.
    case QImage::Format_MonoLSB: img = img.convertToFormat(QImage::Format_Mono); format_ = TPixelFormat::pf1bit; break;
    case QImage::Format_Indexed8: format_ = TPixelFormat::pf8bit; break;
    case QImage::Format_RGB555: format_ = TPixelFormat::pf15bit; break;
    case QImage::Format_RGB16: format_ = TPixelFormat::pf16bit; break;
    case QImage::Format_BGR888: format_ = TPixelFormat::pf24bit; break;
    case QImage::Format_RGB32: format_ = TPixelFormat::pf32bit; break;
    default: img = img.convertToFormat(QImage::Format_RGB32); format_ = TPixelFormat::pf32bit; break;
    }
    // With another ratio Qt would paint the image at a size other than its pixel count, while the
    // code here reckons in pixels.
    img.setDevicePixelRatio(1);
    image_ = img;
    Changed();
}

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    // The images share their pixels until one side writes, so a clone is cheap. The copy has its
    // own canvas, and the listener in OnChange is not carried over.
    auto copy = std::make_unique<TBitmap>();
    copy->image_ = image_;
    copy->paintImage_ = paintImage_;
    copy->paintKey_ = paintKey_;
    copy->format_ = format_;
    copy->transparent_ = transparent_;
    copy->transparentColor_ = transparentColor_;
    copy->TransparentMode = TransparentMode;
    return copy;
}

void TBitmap::Assign(const Classes::TPersistent& source)
{
    // Tested before TGraphic, which a bitmap is too: this way format, palette and transparency are
    // kept, where CopyToBitmap would give a 32-bit picture.
    if (auto* b = dynamic_cast<const TBitmap*>(&source)) {
        if (b == this)
            return;
        image_ = b->image_;
        paintImage_ = b->paintImage_;
        paintKey_ = b->paintKey_;
        format_ = b->format_;
        transparent_ = b->transparent_;
        transparentColor_ = b->transparentColor_;
        TransparentMode = b->TransparentMode;
        Changed();
        return;
    }
    if (auto* g = dynamic_cast<const TGraphic*>(&source)) {
        g->CopyToBitmap(*this);
        return;
    }
    // A picture stands for the graphic inside it; one without a graphic empties the bitmap.
    if (auto* p = dynamic_cast<const TPicture*>(&source)) {
        if (p->Graphic())
            Assign(*p->Graphic());
        else
            SetSize(0, 0);
        return;
    }
    TGraphic::Assign(source);
}

void TBitmap::LoadFromStream(Streams::TStream& stream)
{
    std::string bytes = stream.ReadAll();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (ImageCodecs::SniffImageKind(data, bytes.size()) != ImageCodecs::TImageKind::Bitmap)
        throw EInvalidGraphic("Bitmap image is not valid");
    // The bit count sits at offset 28 of a bitmap file (file header 14 + info header 14).
    constexpr size_t kBitCountOffset = 28;
    // The count is stored low byte first. A file too short to hold it gives 0, which asks for no
    // conversion below.
    int bitCount = bytes.size() >= kBitCountOffset + 2 ? data[kBitCountOffset] | data[kBitCountOffset + 1] << 8 : 0;
    if (bitCount == 24) {
        // Most pictures are plain 24-bit bitmaps: their rows are copied as they lie, where Qt's
        // reader converted every pixel and the result was converted back.
        QImage plain = ImageCodecs::DecodePlainBitmap24(data, bytes.size());
        if (!plain.isNull()) {
            SetImage(plain);
            return;
        }
    }
    QImage img;
    if (!img.loadFromData(data, static_cast<int>(bytes.size()), "BMP"))
        throw EInvalidGraphic("Bitmap image is not valid");
    // Qt may deliver another layout than the file's, and SetImage takes the bitmap's format from
    // the image, so the depth of the file is restored first. 16 bits become RGB555 and so pf15bit.
    if (bitCount == 24 && img.format() != QImage::Format_BGR888)
        img = img.convertToFormat(QImage::Format_BGR888);
    else if (bitCount == 16 && img.format() != QImage::Format_RGB555)
        img = img.convertToFormat(QImage::Format_RGB555);
    else if (bitCount == 32 && img.format() != QImage::Format_RGB32)
        img = img.convertToFormat(QImage::Format_RGB32);
    SetImage(img);
}

void AddResourceFolder(const std::string& folder) { ResourceFolders().push_back(folder); }

void TBitmap::LoadFromResourceName(const std::string& name)
{
    // The places in order of preference: the built-in pictures, then the folders as they were
    // added, each with the name as given and then in lower case, since both kinds of path
    // distinguish case.
    std::vector<QString> candidates;
    for (const std::string& n : {name, Lower(name)})
        candidates.push_back(":/bitmaps/" + QtText::ToQString(n) + ".bmp");
    for (const std::string& dir : ResourceFolders())
        for (const std::string& n : {name, Lower(name)})
            candidates.push_back(QtText::ToQString(dir + "/" + n + ".bmp"));
    // The program's built-in pictures never change while it runs: each is decoded once (the
    // windows show several of them more than once, and decoding a run-length coded bitmap
    // is slow).  Pictures from resource folders on disk are read each time.
    static std::map<QString, QImage> builtIn;
    for (const QString& path : candidates) {
        const bool isBuiltIn = path.startsWith(QLatin1String(":/"));
        if (isBuiltIn) {
            const auto found = builtIn.find(path);
            if (found != builtIn.end()) {
                // The cached image shares its pixels with the bitmap; a later write to the bitmap
                // detaches it and leaves the cache intact.
                SetImage(found->second);
                return;
            }
        }
        QFile f(path);
        // A missing file leads on to the next place, but one that opens and cannot be decoded ends
        // the search with LoadFromStream's error.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = f.readAll();
        Streams::TStringStream s(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
        LoadFromStream(s);
        if (isBuiltIn)
            builtIn.emplace(path, image_);
        return;
    }
    throw EResNotFound("Resource " + name + " not found");
}

void TBitmap::SaveToStream(Streams::TStream& stream) const
{
    // The file is put together in memory first, so that a failed encoding leaves the caller's
    // stream untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image_.isNull() || !image_.save(&buffer, "BMP"))
        throw EInvalidGraphicOperation("Cannot write an empty bitmap");
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

void TBitmap::SaveToFile(const std::string& fileName) const
{
    Streams::TFileStream stream(fileName, Streams::fmCreate);
    SaveToStream(stream);
}

void TIcon::Draw(TCanvas& canvas, const TRect& r) const { canvas.DrawImage(r, image_); }

void TIcon::LoadFromStream(Streams::TStream& stream)
{
    std::string bytes = stream.ReadAll();
    QImage img;
    if (!img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "ICO"))
        throw EInvalidGraphic("Icon image is not valid");
    SetImage(img);
}

std::unique_ptr<TGraphic> TIcon::Clone() const
{
    auto copy = std::make_unique<TIcon>();
    copy->image_ = image_;
    return copy;
}

void TIcon::Assign(const Classes::TPersistent& source)
{
    if (auto* g = dynamic_cast<const TGraphic*>(&source)) {
        // ToImage turns a bitmap's transparent colour into alpha, which the icon keeps.
        SetImage(g->ToImage());
        return;
    }
    TGraphic::Assign(source);
}

void TIcon::SetImage(const QImage& image)
{
    // One format with alpha for icons from whatever source, so that drawing blends their edges.
    image_ = image.convertToFormat(QImage::Format_ARGB32);
    image_.setDevicePixelRatio(1);
    Changed();
}

// ---- Picture ------------------------------------------------------------------------------

void TPicture::Adopt(std::unique_ptr<TGraphic> graphic)
{
    // The hook takes the place of a listener the graphic may have had. It holds this picture's
    // address, which is sound because the picture owns the graphic. A null graphic empties the
    // picture and is reported as well.
    graphic_ = std::move(graphic);
    if (graphic_)
        graphic_->OnChange = [this](Classes::TObject*) { Changed(); };
    Changed();
}

// The pointer form clones and leaves the caller its graphic; the other form takes it over without
// copying.
void TPicture::SetGraphic(const TGraphic* graphic) { Adopt(graphic ? graphic->Clone() : nullptr); }
void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) { Adopt(std::move(graphic)); }

TBitmap& TPicture::Bitmap()
{
    // Other content, such as an icon or a JPEG, is replaced by an empty bitmap and lost. The
    // reference holds until the picture gets another graphic.
    if (!dynamic_cast<TBitmap*>(graphic_.get()))
        Adopt(std::make_unique<TBitmap>());
    return *static_cast<TBitmap*>(graphic_.get());
}

void TPicture::LoadFromFile(const std::string& fileName)
{
    // Searching for "/" together with "." keeps a dot in a folder's name from being taken for an
    // extension: "a.b/pic" gives "/pic", which is refused as unknown.
    std::string ext = Lower(fileName.substr(fileName.find_last_of("./") == std::string::npos ? fileName.size()
                                                                                                : fileName.find_last_of("./")));
    std::unique_ptr<TGraphic> g;
    if (ext == ".bmp" || ext == ".dib")
        g = std::make_unique<TBitmap>();
    else if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif")
        g = std::make_unique<ImageCodecs::TJPEGImage>();
    else if (ext == ".gif")
        g = std::make_unique<ImageCodecs::TGIFImage>();
    else if (ext == ".ico")
        g = std::make_unique<TIcon>();
    else
        throw EInvalidGraphic("Unknown picture file extension (" + ext + ") of " + fileName);
    // Loaded before it is adopted, so a failing file leaves the picture with its former graphic.
    g->LoadFromFile(fileName);
    Adopt(std::move(g));
}

void TPicture::LoadFromStream(Streams::TStream& stream)
{
    // The kind is told by the first bytes, not by a name. The position is put back since the
    // graphic reads from the start, so the stream must allow seeking. A stream shorter than 8
    // bytes passes the smaller count on.
    const int64_t start = stream.Position();
    uint8_t head[8] = {};
    const int64_t got = stream.Read(head, sizeof head);
    stream.SetPosition(start);
    std::unique_ptr<TGraphic> g;
    switch (ImageCodecs::SniffImageKind(head, static_cast<size_t>(got))) {
    case ImageCodecs::TImageKind::Bitmap: g = std::make_unique<TBitmap>(); break;
    case ImageCodecs::TImageKind::Jpeg: g = std::make_unique<ImageCodecs::TJPEGImage>(); break;
    case ImageCodecs::TImageKind::Gif: g = std::make_unique<ImageCodecs::TGIFImage>(); break;
    case ImageCodecs::TImageKind::Icon: g = std::make_unique<TIcon>(); break;
    default: throw EInvalidGraphic("Unknown picture format");
    }
    g->LoadFromStream(stream);
    Adopt(std::move(g));
}

void TPicture::Assign(const Classes::TPersistent& source)
{
    if (auto* p = dynamic_cast<const TPicture*>(&source)) {
        // Assigning a picture to itself must do nothing; otherwise the graphic is cloned, so the
        // two pictures stay independent.
        if (p != this)
            SetGraphic(p->Graphic());
        return;
    }
    if (auto* g = dynamic_cast<const TGraphic*>(&source)) {
        SetGraphic(g);
        return;
    }
    TPersistent::Assign(source);
}

void TPicture::Changed()
{
    if (OnChange)
        OnChange(this);
}

}  // namespace Graphics
