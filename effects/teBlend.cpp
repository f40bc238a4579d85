/*
 * Renders the frames of a transition that turns an old image step by step into a new one. Images
 * of more than 8 bits per pixel have their colour channels mixed; palette images instead receive
 * the new pixels through a dither pattern that fills up cell by cell. InitializeFrames sets the
 * number of frames and makes the frame bitmap start as the old image, DrawFrame passes the frame
 * number on as the blend level, and RenderBlendFrame picks the renderer. The vector loops handle
 * whole blocks and return how many bytes they did, and scalar loops finish the rest. EqualPercent
 * and dither_ carry the choices made in InitializeFrames to each frame.
 */
#include "effects/teBlend.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TE_BLEND_X86 1
#endif

#include "effects/teRender.h"
#include "framework/runtime/core/Exceptions.h"

namespace teBlend {

using TPF = TPixelFormat;

// Rank r of the dither order lives at kDitherOrder[r - 1].
const uint8_t kDitherOrder[64][2] = {
    {4, 4}, {0, 0}, {4, 0}, {0, 4}, {6, 6}, {2, 2}, {6, 2}, {2, 6}, {6, 4}, {2, 0}, {6, 0}, {2, 4}, {4, 6}, {0, 2},
    {4, 2}, {0, 6}, {5, 7}, {1, 3}, {5, 3}, {1, 7}, {7, 5}, {3, 1}, {7, 1}, {3, 5}, {7, 7}, {3, 3}, {7, 3}, {3, 7},
    {5, 5}, {1, 1}, {5, 1}, {1, 5}, {5, 4}, {1, 0}, {5, 0}, {1, 4}, {7, 6}, {3, 2}, {7, 2}, {3, 6}, {7, 4}, {3, 0},
    {7, 0}, {3, 4}, {5, 6}, {1, 2}, {5, 2}, {1, 6}, {6, 7}, {2, 3}, {6, 3}, {2, 7}, {4, 5}, {0, 1}, {4, 1}, {0, 5},
    {4, 7}, {0, 3}, {4, 3}, {0, 7}, {6, 5}, {2, 1}, {6, 1}, {2, 5}};

namespace {

constexpr int kFull = 256;         // the factor of the whole way
constexpr int kHalf = 128;         // above it the integer renderer exchanges the images
constexpr int kHighColorScale = 8; // 15- and 16-bit frames step the level by 8
// The unit in which equal image parts are found and skipped: one 32-bit pixel or two 16-bit
// pixels. At 24 bits a word straddles pixels, which does no harm because bytes are mixed
// independently.
constexpr int kWordBytes = 4;
constexpr int kBitsPerByte = 8;
constexpr uint8_t kTopBit = 0x80;

bool IsHighColor16(TPF pf) { return pf == TPF::pf15bit || pf == TPF::pf16bit; }

// a + floor((b - a) * f / 256), written as (a * (256 - f) + b * f) / 256: the same number, as
// a * 256 is a whole multiple of 256, and it never leaves 16 unsigned bits.
inline unsigned Mix(unsigned a, unsigned b, unsigned f) { return (a * (kFull - f) + b * f) >> kBitsPerByte; }

void MixBytesScalar(uint8_t* d, const uint8_t* a, const uint8_t* b, unsigned f, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>(Mix(a[i], b[i], f));
}

#ifdef TE_BLEND_X86
// Sixteen bytes at a time: widen to 16-bit lanes, a * (256 - f) + b * f, take the high byte.
inline __m128i Mix16(__m128i a, __m128i b, __m128i fa, __m128i fb)
{
    // Interleaving with zero turns each byte into a 16-bit lane, so 0xC8 becomes 0x00C8 and leaves
    // room for the product.
    const __m128i z = _mm_setzero_si128();
    // The largest sum is 255 * 256 = 65280, which still fits an unsigned 16-bit lane, so keeping
    // only the low half of each product loses nothing.
    const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, z), fa), _mm_mullo_epi16(_mm_unpacklo_epi8(b, z), fb));
    const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, z), fa), _mm_mullo_epi16(_mm_unpackhi_epi8(b, z), fb));
    // The shift is logical, so a sum above 32767 is not taken as negative. It leaves 0 to 255 in
    // each lane, and the saturating pack therefore changes no value.
    return _mm_packus_epi16(_mm_srli_epi16(lo, kBitsPerByte), _mm_srli_epi16(hi, kBitsPerByte));
}

// r, except that the 32-bit words equal in a and b keep what d holds.
inline __m128i KeepEqualWords(__m128i r, __m128i a, __m128i b, const uint8_t* d)
{
    // Each 32-bit lane becomes all ones where the images agree and all zeros elsewhere, so the
    // mask selects whole words from either d or r.
    const __m128i same = _mm_cmpeq_epi32(a, b);
    const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    return _mm_or_si128(_mm_and_si128(same, held), _mm_andnot_si128(same, r));
}

// skip: words equal in a and b keep d's word.
size_t MixBytesSse2(uint8_t* d, const uint8_t* a, const uint8_t* b, unsigned f, size_t n, bool skip)
{
    // f must lie in 0 to 256. Both ends work: at 0 the result is exactly a, at 256 exactly b.
    const __m128i fa = _mm_set1_epi16(static_cast<short>(kFull - f)), fb = _mm_set1_epi16(static_cast<short>(f));
    size_t i = 0;
    // Stops before a block that would run past n; the caller mixes the bytes from the returned
    // count onwards.
    for (; i + sizeof(__m128i) <= n; i += sizeof(__m128i)) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i r = Mix16(va, vb, fa, fb);
        if (skip)
            r = KeepEqualWords(r, va, vb, d + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
    return i;
}

// The target attribute lets the compiler use AVX2 instructions in this function alone, so it may
// be called only after HasAvx2 has returned true; elsewhere the processor would fault. Lane by
// lane it computes the same numbers as MixBytesSse2.
__attribute__((target("avx2"))) size_t MixBytesAvx2(uint8_t* d, const uint8_t* a, const uint8_t* b, unsigned f,
                                                    size_t n, bool skip)
{
    const __m256i fa = _mm256_set1_epi16(static_cast<short>(kFull - f)), fb = _mm256_set1_epi16(static_cast<short>(f));
    const __m256i z = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + sizeof(__m256i) <= n; i += sizeof(__m256i)) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        // Unpack and pack both work within 128-bit lanes, so the order comes back unchanged.
        const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, z), fa),
                                            _mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, z), fb));
        const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, z), fa),
                                            _mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, z), fb));
        __m256i r = _mm256_packus_epi16(_mm256_srli_epi16(lo, kBitsPerByte), _mm256_srli_epi16(hi, kBitsPerByte));
        if (skip) {
            // The compare sets every byte of an equal word to 0xFF, which makes the bytewise blend
            // take that whole word from d.
            const __m256i same = _mm256_cmpeq_epi32(va, vb);
            r = _mm256_blendv_epi8(r, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i)), same);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), r);
    }
    return i;
}

bool HasAvx2()
{
    // The processor is asked once, on the first call, and the answer is kept, since MixBytes needs
    // it for every frame.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// d := Mix(a, b, f) bytewise; with skip, words equal in a and b are left alone.
void MixBytes(uint8_t* d, const uint8_t* a, const uint8_t* b, unsigned f, size_t n, bool skip)
{
    size_t done = 0;
#ifdef TE_BLEND_X86
    done = HasAvx2() ? MixBytesAvx2(d, a, b, f, n, skip) : MixBytesSse2(d, a, b, f, n, skip);
#endif
    // Finishes what the vector loop left. With n = 70 the vector loop does 64 bytes, then this
    // loop does one word of 4 and a last piece of 2. A piece shorter than a word is mixed even
    // with skip set.
    for (size_t i = done; i < n; i += kWordBytes) {
        const size_t len = std::min<size_t>(kWordBytes, n - i);
        if (skip && len == kWordBytes && std::memcmp(a + i, b + i, kWordBytes) == 0)
            continue;
        MixBytesScalar(d + i, a + i, b + i, f, len);
    }
}

// One 16-bit pixel's channels blended: shifts and widths of blue, green and red.
struct TChannels {
    // Blue has no shift because it starts at bit 0, and blue and red are both kFiveBits wide, so
    // only green's width differs between the layouts.
    int greenShift, greenBits, redShift;
    uint16_t keepMask;  // bits that are channels
};
constexpr int kFiveBits = 5;
// Bit 15 belongs to no channel in this layout, and the mask writes it as 0.
constexpr TChannels kLayout15{kFiveBits, 5, 10, 0x7FFF};
constexpr TChannels kLayout16{kFiveBits, 6, 11, 0xFFFF};

// Each channel is moved down to bit 0, mixed and put back, so no carry can reach its neighbour. In
// the 16-bit layout, 0x0000 and 0xFFFF at f = 128 give blue 15, green 31 and red 15, together
// 0x7BEF.
inline uint16_t MixPixel16(uint16_t a, uint16_t b, unsigned f, const TChannels& c)
{
    const unsigned blueMask = (1u << kFiveBits) - 1, greenMask = (1u << c.greenBits) - 1;
    const unsigned blue = Mix(a & blueMask, b & blueMask, f);
    const unsigned green = Mix((a >> c.greenShift) & greenMask, (b >> c.greenShift) & greenMask, f);
    const unsigned red = Mix((a >> c.redShift) & blueMask, (b >> c.redShift) & blueMask, f);
    return static_cast<uint16_t>((blue | (green << c.greenShift) | (red << c.redShift)) & c.keepMask);
}

#ifdef TE_BLEND_X86
// Eight 16-bit pixels at a time, each channel in its own 16-bit lane.
size_t MixPixels16Sse2(uint8_t* d, const uint8_t* a, const uint8_t* b, unsigned f, size_t n, const TChannels& c,
                       bool skip)
{
    const __m128i fa = _mm_set1_epi16(static_cast<short>(kFull - f)), fb = _mm_set1_epi16(static_cast<short>(f));
    const __m128i five = _mm_set1_epi16((1 << kFiveBits) - 1), green = _mm_set1_epi16(static_cast<short>((1 << c.greenBits) - 1));
    const __m128i keep = _mm_set1_epi16(static_cast<short>(c.keepMask));
    // The shift counts depend on the layout and so are passed in registers rather than as
    // constants.
    const __m128i gs = _mm_cvtsi32_si128(c.greenShift), rs = _mm_cvtsi32_si128(c.redShift), s8 = _mm_cvtsi32_si128(kBitsPerByte);
    auto mix = [&](__m128i x, __m128i y) {
        return _mm_srl_epi16(_mm_add_epi16(_mm_mullo_epi16(x, fa), _mm_mullo_epi16(y, fb)), s8);
    };
    size_t i = 0;
    for (; i + sizeof(__m128i) <= n; i += sizeof(__m128i)) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i bl = mix(_mm_and_si128(va, five), _mm_and_si128(vb, five));
        const __m128i gr = mix(_mm_and_si128(_mm_srl_epi16(va, gs), green), _mm_and_si128(_mm_srl_epi16(vb, gs), green));
        const __m128i rd = mix(_mm_and_si128(_mm_srl_epi16(va, rs), five), _mm_and_si128(_mm_srl_epi16(vb, rs), five));
        __m128i r = _mm_and_si128(_mm_or_si128(bl, _mm_or_si128(_mm_sll_epi16(gr, gs), _mm_sll_epi16(rd, rs))), keep);
        // Equality is tested on pairs of pixels, as in the scalar loop, so a pixel is kept only
        // when its neighbour in the word is equal too.
        if (skip)
            r = KeepEqualWords(r, va, vb, d + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
    return i;
}
#endif

void MixPixels16(uint8_t* d, const uint8_t* a, const uint8_t* b, unsigned f, size_t n, const TChannels& c, bool skip)
{
    size_t done = 0;
#ifdef TE_BLEND_X86
    done = MixPixels16Sse2(d, a, b, f, n, c, skip);
#endif
    // Only whole words are handled; up to 3 bytes at the end of n would stay untouched, which is
    // why BlendWords rounds its length down first.
    for (size_t i = done; i + kWordBytes <= n; i += kWordBytes) {
        if (skip && std::memcmp(a + i, b + i, kWordBytes) == 0)
            continue;
        for (size_t h = 0; h < kWordBytes; h += sizeof(uint16_t)) {
            // The pixels go through memcpy because the byte pointers promise no 16-bit alignment.
            uint16_t pa, pb;
            std::memcpy(&pa, a + i + h, sizeof pa);
            std::memcpy(&pb, b + i + h, sizeof pb);
            const uint16_t r = MixPixel16(pa, pb, f, c);
            std::memcpy(d + i + h, &r, sizeof r);
        }
    }
}

// The pixel memory of an image as one block, when its rows follow one another without gaps.
struct TBlock {
    const uint8_t* start = nullptr;
    size_t bytes = 0;
};
// Lets the blend run over all rows in one loop. An image without area gives a null start and 0
// bytes, which callers must test before using the pointer. A row length that does not fit pf
// throws, since the loops would otherwise mix bytes of different pixels.
TBlock BlockOf(const TBitmap& b, TPF pf)
{
    if (b.Width() <= 0 || b.Height() <= 0)
        return {};
    const size_t rowBytes = static_cast<size_t>(teRender::ScanlineBytes(b, pf, 32));
    if (static_cast<size_t>(b.BytesPerScanLine()) != rowBytes)
        throw Exceptions::Exception("The blend needs images of the pixel format it renders");
    return {b.ScanLine(0), rowBytes * static_cast<size_t>(b.Height())};
}

bool PatternBlack(const TBitmap& pattern, int x, int y)
{
    // The leftmost pixel is the top bit of its byte, and a clear bit means black. For x = 3 the
    // tested bit is 0x80 >> 3 = 0x10.
    return (pattern.ScanLine(y)[x / kBitsPerByte] & (kTopBit >> (x % kBitsPerByte))) == 0;
}

}  // namespace

// Blackens one cell by clearing its bit. Nothing here turns a cell white again, and a position
// outside the pattern is ignored.
void SetPatternCell(TBitmap& Pattern, int x, int y)
{
    if (x < 0 || y < 0 || x >= Pattern.Width() || y >= Pattern.Height())
        return;
    Pattern.ScanLine(y)[x / kBitsPerByte] &= static_cast<uint8_t>(~(kTopBit >> (x % kBitsPerByte)));
    Pattern.Modified();
}

void SetDitherCell(TBitmap& Pattern, int Rank)
{
    if (Rank < 1 || Rank > kPatternCells)
        return;
    // The table stores x first, then y.
    SetPatternCell(Pattern, kDitherOrder[Rank - 1][0], kDitherOrder[Rank - 1][1]);
}

// Copies the source pixels that lie under black cells, with the pattern tiled from the top left
// corner; the other pixels of Dest keep what they hold. Only the area common to both images is
// touched. Pattern must be at least kPatternSize cells wide and high.
void PatternCopy(TBitmap& Dest, const TBitmap& Source, const TBitmap& Pattern)
{
    const int w = std::min(Dest.Width(), Source.Width()), h = std::min(Dest.Height(), Source.Height());
    if (w <= 0 || h <= 0)
        return;
    // The pattern is unpacked once, so the pixel loops need no bit arithmetic.
    bool black[kPatternSize][kPatternSize];
    for (int y = 0; y < kPatternSize; ++y)
        for (int x = 0; x < kPatternSize; ++x)
            black[y][x] = PatternBlack(Pattern, x, y);
    const int bits = Graphics::BitsPerPixel(Dest.PixelFormat());
    // Differing formats need a colour conversion, and below 8 bits a pixel has no byte of its own,
    // so both cases go pixel by pixel through the canvas.
    if (Dest.PixelFormat() != Source.PixelFormat() || bits < kBitsPerByte) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (black[y % kPatternSize][x % kPatternSize]) {
                    const QRgb q = Source.Image().pixel(x, y);
                    Dest.Canvas().SetPixel(x, y, Colors::RGB(qRed(q), qGreen(q), qBlue(q)));
                }
        return;
    }
    const size_t px = static_cast<size_t>(bits / kBitsPerByte);
    for (int y = 0; y < h; ++y) {
        uint8_t* d = Dest.ScanLine(y);
        const uint8_t* s = Source.ScanLine(y);
        const bool* row = black[y % kPatternSize];
        // The raw pixel bytes are copied without conversion, so 8-bit images must share one
        // palette for the colours to stay right.
        for (int x = 0; x < w; ++x)
            if (row[x % kPatternSize])
                std::memcpy(d + px * static_cast<size_t>(x), s + px * static_cast<size_t>(x), px);
    }
    Dest.Modified();
}

void BlendBytes(uint8_t* Dest, const uint8_t* New, const uint8_t* Old, int Level, size_t Bytes)
{
    // Old comes first, so the level is the share of the new image. Old 100 and new 200 at level 64
    // give (100 * 192 + 200 * 64) / 256 = 125.
    MixBytes(Dest, Old, New, static_cast<unsigned>(std::clamp(Level, 0, kFull)), Bytes, false);
}

void BlendWords(uint8_t* Dest, const uint8_t* New, const uint8_t* Old, int Level, size_t Bytes, TPF PixelFormat,
                bool SkipEqual)
{
    const bool packed16 = IsHighColor16(PixelFormat);
    // Level 32 of a packed format becomes 256, the whole way, while other formats take the level
    // as it comes.
    const int level = packed16 ? kHighColorScale * Level : Level;
    // Past halfway the images change roles and the complement is used (255 - L on whole
    // bytes, 256 - L on packed channels), so the factor stays small.
    const bool exchange = level > kHalf;
    // At level 200 on whole bytes the old image gets the factor 55; new 200 and old 100 then give
    // (200 * 201 + 100 * 55) / 256 = 178. At 255 the factor is 0 and the new image comes out
    // exactly, whereas BlendBytes turns old 0 and new 255 into 254 there. On packed channels the
    // exchange does not alter the result.
    const unsigned f = static_cast<unsigned>(std::clamp(exchange ? (packed16 ? kFull : kFull - 1) - level : level, 0, kFull));
    const uint8_t* a = exchange ? New : Old;
    const uint8_t* b = exchange ? Old : New;
    Bytes -= Bytes % kWordBytes;
    if (packed16)
        MixPixels16(Dest, a, b, f, Bytes, PixelFormat == TPF::pf15bit ? kLayout15 : kLayout16, SkipEqual);
    else
        MixBytes(Dest, a, b, f, Bytes, SkipEqual);
}

void RenderDither(TBitmap& Dest, const TBitmap& NewImage, int Level, TBitmap& DitherBitmap)
{
    // Starts from rank 1 each time, so a run that jumps over frames still gets all the cells up to
    // Level. Blackening a cell twice changes nothing.
    for (int r = 1; r <= std::min(Level, kPatternCells); ++r)
        SetDitherCell(DitherBitmap, r);
    PatternCopy(Dest, NewImage, DitherBitmap);
}

void RenderBlendFrame(TBitmap& Dest, const TBitmap& NewImage, const TBitmap& OldImage, int EqualPercent, int Level,
                      TPF PixelFormat, TBitmap* DitherBitmap)
{
    // A pattern given by the caller decides for dithering, whatever the pixel format; neither
    // OldImage nor EqualPercent is read then.
    if (DitherBitmap) {
        RenderDither(Dest, NewImage, Level, *DitherBitmap);
        return;
    }
    const TBlock d = BlockOf(Dest, PixelFormat), n = BlockOf(NewImage, PixelFormat), o = BlockOf(OldImage, PixelFormat);
    // The shortest block bounds the loops, so images of unequal size cannot be read or written
    // past their end.
    const size_t bytes = std::min({d.bytes, n.bytes, o.bytes});
    if (bytes == 0)
        return;  // nothing to blend; the run still ends with the final picture
    uint8_t* dest = Dest.ScanLine(0);
    // EqualPercent counts only on the BlendWords path. From 10 percent on, equal words are
    // skipped, and that gives the right picture only if Dest already holds them from the old
    // image.
    if (!IsHighColor16(PixelFormat) && teRender::CpuHasMmx)
        BlendBytes(dest, n.start, o.start, Level, bytes);
    else
        BlendWords(dest, n.start, o.start, Level, bytes, PixelFormat, EqualPercent >= 10);
    Dest.Modified();
}

int ComputeEqualPercent(const TBitmap& NewImage, const TBitmap& OldImage, TPF PixelFormat)
{
    const TBlock n = BlockOf(NewImage, PixelFormat), o = BlockOf(OldImage, PixelFormat);
    const size_t words = std::min(n.bytes, o.bytes) / kWordBytes;
    // Also keeps the division below from dividing by zero when an image is empty.
    if (words == 0)
        return 0;
    size_t equal = 0;
    for (size_t i = 0; i < words; ++i)
        equal += std::memcmp(n.start + i * kWordBytes, o.start + i * kWordBytes, kWordBytes) == 0;
    constexpr size_t kPercent = 100;
    // Rounds down: 199 equal words of 2000 give 9, which stays below the limit of 10 for skipping.
    return static_cast<int>(equal * kPercent / words);
}

TBlendTransition::TBlendTransition(Classes::TComponent* owner) : TTimedTransitionEffect(owner) {}

void InitializeUnit() { TransEff::RegisterTransition<TBlendTransition>(); }

TPF TBlendTransition::GetPixelFormat() const
{
    const TPF pf = teRender::ScreenPixelFormat(false);
    // Without CpuHasMmx a 32-bit screen is rendered with 24 bits, leaving fewer bytes to mix per
    // pixel.
    return pf == TPF::pf32bit && !teRender::CpuHasMmx ? TPF::pf24bit : pf;
}

bool TBlendTransition::WorkOnOldImage() const
{
    // Dithering only lays new pixels over the old ones and never reads the old image, so on
    // palette screens the old image can itself be the frame bitmap.
    return teRender::PixelFormatBits(teRender::ScreenPixelFormat(false)) <= kBitsPerByte;
}

void TBlendTransition::InitializeFrames(teTimed::TTETransitionData& data, int& totalFrames)
{
    // The base runs first because the frame count set below has to replace whatever it stores in
    // totalFrames.
    TTimedTransitionEffect::InitializeFrames(data, totalFrames);
    constexpr int kTrueColorFrames = 255, kHighColorFrames = 32;
    if (data.HighColor) {
        // The counts match the levels: 32 frames of 8 reach 256, and 255 frames step the byte
        // level by 1.
        totalFrames = IsHighColor16(data.PixelFormat) ? kHighColorFrames : kTrueColorFrames;
        // This is the condition under which RenderBlendFrame takes the BlendWords path; otherwise
        // the comparison of the two images would be wasted.
        if ((IsHighColor16(data.PixelFormat) || !teRender::CpuHasMmx) && data.SrcBmp && data.DstBmp)
            EqualPercent = ComputeEqualPercent(*data.DstBmp, *data.SrcBmp, data.PixelFormat);
    } else {
        // Each run needs a fresh pattern, because the frames only add black cells.
        dither_ = std::make_unique<TBitmap>();
        dither_->SetMonochrome(true);
        dither_->SetSize(kPatternSize, kPatternSize);
        // One frame per cell, so the last frame has the whole pattern black and copies every
        // pixel.
        totalFrames = kPatternCells;
    }
    // Both the dither and the skipping of equal words leave pixels of the frame bitmap alone and
    // count on finding the old image there. No copy is needed when the frame bitmap is the old
    // image.
    if (data.Bitmap && data.SrcBmp && data.Bitmap != data.SrcBmp)
        Graphics::BitBlt(data.Bitmap->Canvas(), 0, 0, data.Width, data.Height, data.SrcBmp->Canvas(), 0, 0, Graphics::SRCCOPY);
}

void TBlendTransition::FinalizeFrames(teTimed::TTETransitionData& data)
{
    // RenderBlendFrame dithers whenever it gets a pattern, so one left over from a palette run
    // would make a later high-colour run dither as well.
    dither_.reset();
    TTimedTransitionEffect::FinalizeFrames(data);
}

void TBlendTransition::DrawFrame(teTimed::TTETransitionData& data, int currentFrame, int step, int totalFrames,
                                 int previousFrame)
{
    TTimedTransitionEffect::DrawFrame(data, currentFrame, step, totalFrames, previousFrame);
    // The picture depends on currentFrame alone, not on step or previousFrame, so frames may be
    // left out. If one of the three images is absent, nothing is drawn.
    if (data.Bitmap && data.DstBmp && data.SrcBmp)
        RenderBlendFrame(*data.Bitmap, *data.DstBmp, *data.SrcBmp, EqualPercent, currentFrame, data.PixelFormat, dither_.get());
    // A blend can change pixels anywhere, so the whole frame is marked for flushing.
    DirtyRect = Types::Rect(0, 0, data.Width, data.Height);
}

}  // namespace teBlend
