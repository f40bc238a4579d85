/*
 * Checks device-independent bitmaps, brings them into one form and draws them through a QPainter
 * tile by tile. DibPrintFitToPage and DibPrintToRect check the header and the page, then call
 * DibPrintStretch, which prepares the picture, works out scales and tile size, and lets
 * ForEachTile call a tile routine that builds and sends each piece. Results come back as codes,
 * with the wording kept in one shared problem text. That text and the global Settings are used
 * without a lock, so calls must not overlap on several threads.
 */
#include "app/printing/DibPrint.h"
#include "app/startup/UserBoxes.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/core/RuntimeHooks.h"

namespace DibPrint {

using namespace Layout;

namespace {

// Created on first use, so it does not depend on the order in which static objects are built.
std::string& Problem()
{
    static std::string text;
    return text;
}

// An empty text means no problem; routines that succeed store one so that an older message does
// not linger.
void SetProblem(std::string text) { Problem() = std::move(text); }

// Puts the value together from single bytes, low byte first, so neither the machine's byte order
// nor the alignment of the data matters. No bounds are checked here: the caller must have made
// sure that the bytes exist.
uint16_t Get16(TByteSpan b, int at) { return uint16_t(b[at] | b[at + 1] << 8); }
// Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t Get32(TByteSpan b, int at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; }
int32_t GetI32(TByteSpan b, int at) { return int32_t(Get32(b, at)); }
void Put16(std::span<uint8_t> b, int at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::span<uint8_t> b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// True for the depths whose pixels are indices into a colour table; other depths carry the colour
// itself.
bool IsIndexed(int bits) { return bits == 1 || bits == 4 || bits == 8; }

// Bytes of a row of width pixels at bits per pixel, padded; 64-bit so that no width overflows.
int64_t StrideOf(int64_t width, int bits) { return ((width * bits + 31) & ~int64_t{31}) / 8; }

void LibraryMessage(const char* text)
{
    if (Settings.ShowMessages)
        UserBoxes::Box(text, kLibraryTitle, 0);
}

}  // namespace

// Returns a reference to the shared text, so a caller that wants to keep the message across
// another call must copy it.
const std::string& LastProblem() { return Problem(); }

// ---------------------------------------------------------------------------------------------
// Headers and layout

BOOL IsCoreHeader(TByteSpan header) { return header.size() >= 4 && Get32(header, 0) == uint32_t(kCoreSize); }

// Returns the first problem found, or an empty text, and leaves the shared problem text alone. The
// order matters: the length is proved before fields are read, and the fields are proved before
// sizes are computed from them. The other routines read headers without further checks once this
// one has passed them.
std::string DibHeaderProblem(TByteSpan header)
{
    if (header.size() < 4)
        return "The picture has no header.";
    const uint32_t size = Get32(header, 0);
    if (size != uint32_t(kCoreSize) && size != uint32_t(kInfoSize))
        return "The picture's header size is " + std::to_string(size) + "; only 12 (core) and 40 (info) headers are supported.";
    if (header.size() < size)
        return "The picture's header is cut short: " + std::to_string(header.size()) + " of " + std::to_string(size) + " bytes.";
    // Held in 64 bits so that negating a height and multiplying by the stride are exact.
    int64_t width, height;
    int bits, tableEntry, colours, masks = 0;
    if (size == uint32_t(kCoreSize)) {
        width = Get16(header, kCoreWidth);
        height = Get16(header, kCoreHeight);
        if (width == 0 || height == 0)
            return "The picture's width or height is 0.";
        if (Get16(header, kCorePlanes) != 1)
            return "The picture's plane count is not 1.";
        bits = Get16(header, kCoreBitCount);
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
            return "The picture's bit count " + std::to_string(bits) + " is not 1, 4, 8 or 24.";
        // A core header has no field for the number of colours, so the table is taken as full: 8
        // bits give 256 entries, 24 bits none.
        colours = bits == 24 ? 0 : 1 << bits;
        tableEntry = kTripleSize;
    } else {
        width = GetI32(header, kInfoWidth);
        height = GetI32(header, kInfoHeight);
        if (width < 1)
            return "The picture's width " + std::to_string(width) + " is below 1.";
        // INT32_MIN has no positive counterpart in 32 bits, and PreparePicture takes the absolute
        // value of the height as an int.
        if (height == 0 || height == INT32_MIN)
            return "The picture's height " + std::to_string(height) + " is not usable.";
        if (Get16(header, kInfoPlanes) != 1)
            return "The picture's plane count is not 1.";
        bits = Get16(header, kInfoBitCount);
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return "The picture's bit count " + std::to_string(bits) + " is not 1, 4, 8, 16, 24 or 32.";
        const uint32_t compression = Get32(header, kInfoCompression);
        // BI_RGB, BI_RLE8, BI_RLE4 and BI_BITFIELDS have rising values from 0, so one comparison
        // refuses whatever comes after them.
        if (compression > BI_BITFIELDS)
            return "The picture's compression " + std::to_string(compression) + " is not supported.";
        if (compression != BI_RGB) {
            // The length of run-length data cannot be worked out from width and height;
            // PreparePicture uses this field to limit what the decoder reads.
            if (Get32(header, kInfoImageSize) == 0)
                return "The compressed picture does not give its data size.";
            if (height < 0)
                return "A compressed picture cannot be stored top row first.";
        }
        if ((compression == BI_RLE8 && bits != 8) || (compression == BI_RLE4 && bits != 4) ||
            (compression == BI_BITFIELDS && bits != 16 && bits != 32))
            return "The picture's compression does not fit its bit count " + std::to_string(bits) + ".";
        const uint32_t used = Get32(header, kInfoClrUsed);
        // A 4-bit pixel can name 16 colours, so a table of 17 or more is refused.
        if (IsIndexed(bits) && used > (1u << bits))
            return "The picture declares " + std::to_string(used) + " colours for " + std::to_string(bits) + " bits a pixel.";
        // Applies to the deeper formats too, where a table is optional. It keeps the count small
        // enough to become an int and to be multiplied by the entry size.
        if (used > 0xFFFF)
            return "The picture declares " + std::to_string(used) + " colours.";
        // For indexed pictures a count of 0 stands for the full table; for the other depths it
        // means that there is no table.
        colours = IsIndexed(bits) && used == 0 ? 1 << bits : int(used);
        masks = compression == BI_BITFIELDS ? kMaskCount : 0;
        tableEntry = kQuadSize;
    }
    // An 8-bit picture with a full table needs 40 + 256 * 4 = 1064 bytes after an info header, and
    // 12 + 256 * 3 = 780 after a core header.
    const int64_t need = int64_t(size) + int64_t(masks) * kMaskSize + int64_t(colours) * tableEntry;
    if (int64_t(header.size()) < need)
        return "The picture's colour table is cut short: the header block holds " + std::to_string(header.size()) +
               " of " + std::to_string(need) + " bytes.";
    // Ten pixels at 24 bits are 240 bits, rounded up to 256, so the stride is 32 bytes. The stride
    // is compared by itself first, so that the product is formed from a stride already within the
    // limit. GetDibLayout depends on this check when it narrows both values to int.
    const int64_t stride = StrideOf(width, bits);
    if (stride > kMaxImageBytes || stride * (height < 0 ? -height : height) > kMaxImageBytes)
        return "The picture (" + std::to_string(width) + " x " + std::to_string(height) + ") is too large to print.";
    return {};
}

// Runs the check and replaces the shared problem text on every call, emptying it when the header
// is good.
BOOL IsValidDibHeader(TByteSpan header)
{
    std::string problem = DibHeaderProblem(header);
    // Taken before the move on the next line, after which the string's content is unspecified.
    const bool ok = problem.empty();
    SetProblem(std::move(problem));
    return ok;
}

// Returns the size of the info-header copy the picture needs, or 0 for a bad header. When out is
// given it is written in both cases, with a default layout on failure, so no old values remain in
// it.
int GetDibLayout(TByteSpan header, TDibLayout* out)
{
    TDibLayout layout;
    if (!IsValidDibHeader(header)) {
        if (out)
            *out = layout;
        return 0;
    }
    int64_t width, height;
    int bits;
    if (IsCoreHeader(header)) {
        width = Get16(header, kCoreWidth);
        height = Get16(header, kCoreHeight);
        bits = Get16(header, kCoreBitCount);
        layout.Colours = bits == 24 ? 0 : 1 << bits;
    } else {
        width = GetI32(header, kInfoWidth);
        height = GetI32(header, kInfoHeight);
        bits = Get16(header, kInfoBitCount);
        const int used = int(Get32(header, kInfoClrUsed));
        layout.Colours = IsIndexed(bits) && used == 0 ? 1 << bits : used;
        layout.Masks = Get32(header, kInfoCompression) == BI_BITFIELDS ? kMaskCount : 0;
        // A negative height marks a picture whose first stored row is its top row; the size below
        // uses the height without its sign.
        layout.TopDown = height < 0;
    }
    layout.Stride = int(StrideOf(width, bits));
    layout.ImageSize = int(layout.Stride * (height < 0 ? -height : height));
    // Describes the copy, not the source: a core header of 780 bytes with 256 colours becomes 40 +
    // 4 * 256 = 1064 bytes, because table entries grow from three bytes to four.
    layout.HeaderCopySize = kInfoSize + kQuadSize * layout.Colours + kMaskSize * layout.Masks;
    if (out)
        *out = layout;
    return layout.HeaderCopySize;
}

// Gives the offset of the top row and the distance to the row below it, so that callers reach row
// y as top + y * step in either storage order. For 96 bytes and a stride of 32, a bottom-up
// picture starts at 64 and steps by -32, visiting 64, 32 and 0.
BOOL GetRowWalk(int imageSize, int stride, BOOL topDown, std::ptrdiff_t* topRowOffset, std::ptrdiff_t* step)
{
    if (imageSize < 1 || stride < 1 || imageSize < stride || !topRowOffset || !step)
        return false;
    *topRowOffset = topDown ? 0 : imageSize - stride;
    *step = topDown ? stride : -stride;
    return true;
}

// Writes an info header with the same picture data, so that the later steps deal with a single
// header format. Nothing is written when a size does not fit.
BOOL CoreToInfoHeader(TByteSpan core, std::span<uint8_t> info, int colours, int imageSize)
{
    // The lower bound of 0 keeps a negative count from turning into a huge unsigned size before
    // the condition below refuses it.
    const size_t need = size_t(kInfoSize) + size_t(kQuadSize) * size_t(std::max(colours, 0));
    if (!IsCoreHeader(core) || core.size() < size_t(kCoreSize) + size_t(kTripleSize) * std::max(colours, 0) ||
        info.size() < need || colours < 0)
        return false;
    // Clears the fields not set below as well as the fourth byte of each colour entry, which the
    // copying loop leaves alone.
    std::fill(info.begin(), info.begin() + need, 0);
    Put32(info, 0, kInfoSize);
    Put32(info, kInfoWidth, Get16(core, kCoreWidth));
    Put32(info, kInfoHeight, Get16(core, kCoreHeight));
    Put16(info, kInfoPlanes, 1);
    Put16(info, kInfoBitCount, Get16(core, kCoreBitCount));
    Put32(info, kInfoCompression, BI_RGB);
    Put32(info, kInfoImageSize, uint32_t(imageSize));
    Put32(info, kInfoClrUsed, uint32_t(colours));
    Put32(info, kInfoClrImportant, uint32_t(colours));
    for (int i = 0; i < colours; ++i) {
        const uint8_t* from = core.data() + kCoreSize + i * kTripleSize;
        uint8_t* to = info.data() + kInfoSize + i * kQuadSize;
        to[kBlue] = from[kBlue];
        to[kGreen] = from[kGreen];
        to[kRed] = from[kRed];
    }
    return true;
}

// The header is checked first, so an invalid one gives an empty palette. A valid picture without a
// colour table gives an empty palette too; the two cases differ in the shared problem text.
std::vector<QRgb> CreateDibPalette(TByteSpan header)
{
    std::vector<QRgb> palette;
    if (!IsValidDibHeader(header))
        return palette;
    int count, entry, start;
    if (IsCoreHeader(header)) {
        const int bits = Get16(header, kCoreBitCount);
        count = bits == 24 ? 0 : 1 << bits;
        entry = kTripleSize;
        start = kCoreSize;
    } else {
        const int bits = Get16(header, kInfoBitCount);
        // The mask drops nothing, because a header declaring more than 0xFFFF colours has been
        // refused above.
        const int used = int(Get32(header, kInfoClrUsed) & 0xFFFF);
        count = IsIndexed(bits) && used == 0 ? 1 << bits : used;
        entry = kQuadSize;
        // With BI_BITFIELDS the three channel masks stand between the header and the colour table.
        start = kInfoSize + (Get32(header, kInfoCompression) == BI_BITFIELDS ? kMaskCount * kMaskSize : 0);
    }
    palette.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = header.data() + start + i * entry;
        palette.push_back(qRgb(e[kRed], e[kGreen], e[kBlue]));
    }
    return palette;
}

// ---------------------------------------------------------------------------------------------
// Run-length decoding

namespace {

// The first white entry of the colour table (at most limit entries), else 0.
int WhiteIndex(std::span<const uint8_t> headerCopy, int colours, int limit)
{
    const int masks = Get32(headerCopy, kInfoCompression) == BI_BITFIELDS ? kMaskCount * kMaskSize : 0;
    // Limited by the declared colours, by what a pixel of this depth can name and by the bytes
    // really present in the copy.
    const int entries = std::min({colours, limit, int((int64_t(headerCopy.size()) - kInfoSize - masks) / kQuadSize)});
    for (int i = 0; i < entries; ++i) {
        const uint8_t* e = headerCopy.data() + kInfoSize + masks + i * kQuadSize;
        if (e[kBlue] == 0xFF && e[kGreen] == 0xFF && e[kRed] == 0xFF)
            return i;
    }
    return 0;
}

// After an escape byte the values 0, 1 and 2 are commands; a value of 3 or more is the length of a
// run of literal pixels.
constexpr uint8_t kRleEscape = 0, kRleEndOfLine = 0, kRleEndOfBitmap = 1, kRleDelta = 2;
constexpr int kRle8Entries = 256, kRle4Entries = 16;

// One decoder for both depths: pixels are placed one at a time, clipped to the picture, so no
// code can move the write outside the output buffer.
BOOL DecodeRleBits(std::span<uint8_t> headerCopy, int colours, int stride, TByteSpan data, std::span<uint8_t> out, bool four)
{
    if (headerCopy.size() < size_t(kInfoSize) || stride < 1) {
        SetProblem("The run-length picture has no usable layout.");
        return false;
    }
    const int64_t width = GetI32(headerCopy, kInfoWidth);
    // Also limited by the whole rows that out can hold, so a buffer shorter than the picture loses
    // rows instead of being overrun.
    const int64_t rows = std::min<int64_t>(std::abs(int64_t(GetI32(headerCopy, kInfoHeight))), int64_t(out.size()) / stride);
    const int white = WhiteIndex(headerCopy, colours, four ? kRle4Entries : kRle8Entries);
    // Pixels that the data skips, by a short row or a delta, keep this background. At 4 bits the
    // index fills both halves of the byte: 15 * 0x11 = 0xFF.
    std::fill(out.begin(), out.end(), uint8_t(four ? white * 0x11 : white));
    // The header copy has to describe the output, which is uncompressed. It is changed before
    // decoding starts, so it reads BI_RGB even after a failure.
    Put32(headerCopy, kInfoCompression, BI_RGB);

    // Row 0 is the first row of the output buffer; as a compressed picture is stored bottom-up,
    // that is the picture's lowest row.
    int64_t x = 0, row = 0;
    // Writes one pixel if it lies inside the picture and moves on by one column in either case, so
    // an overlong run is clipped and does not wrap into the next row. At 4 bits an even column
    // uses the high half: column 5 is the low half of byte 2.
    auto put = [&](int value) {
        if (row < rows && x >= 0 && x < width) {
            uint8_t& b = out[size_t(row * stride + (four ? x / 2 : x))];
            if (!four)
                b = uint8_t(value);
            else if (x % 2 == 0)
                b = uint8_t((b & 0x0F) | value << 4);
            else
                b = uint8_t((b & 0xF0) | value);
        }
        ++x;
    };
    size_t i = 0;
    // Refers to i itself, so the message gives the position reached when the data ran out.
    auto cutShort = [&] {
        SetProblem("The run-length data breaks off at byte " + std::to_string(i) + " before its end-of-bitmap code.");
        return false;
    };
    while (true) {
        // Each code takes two bytes. Adding to i, not subtracting from the size, keeps the
        // unsigned comparison right for data shorter than two bytes. Since i grows in each round,
        // the loop ends even without an end-of-bitmap code.
        if (i + 2 > data.size())
            return cutShort();
        const uint8_t n = data[i], v = data[i + 1];
        i += 2;
        // A repeated run. At 4 bits the two halves of v alternate: n = 5 and v = 0x3A give 3, A,
        // 3, A, 3.
        if (n != kRleEscape) {
            for (int k = 0; k < n; ++k)
                put(four ? (k % 2 == 0 ? v >> 4 : v & 0x0F) : v);
            continue;
        }
        if (v == kRleEndOfLine) {
            ++row;
            x = 0;
        } else if (v == kRleEndOfBitmap) {
            SetProblem({});
            return true;
        } else if (v == kRleDelta) {
            // The two bytes after a delta are unsigned, so the position moves forward in the row
            // and on to later rows, not back.
            if (i + 2 > data.size())
                return cutShort();
            x += data[i];
            row += data[i + 1];
            i += 2;
        } else {
            // Five literal 4-bit pixels take (5 + 1) / 2 = 3 bytes, and the padding below makes i
            // advance by 4.
            const size_t bytes = four ? (v + 1) / 2 : v;
            if (i + bytes > data.size())
                return cutShort();
            for (int k = 0; k < v; ++k)
                put(four ? (k % 2 == 0 ? data[i + k / 2] >> 4 : data[i + k / 2] & 0x0F) : data[i + k]);
            i += bytes + bytes % 2;  // absolute runs end on a 16-bit boundary
        }
    }
}

}  // namespace

// Takes the caller's word that the data is in this format; DecodeRle is the routine that looks at
// the header.
BOOL DecodeRle8(std::span<uint8_t> headerCopy, int colours, int stride, TByteSpan data, std::span<uint8_t> out)
{
    return DecodeRleBits(headerCopy, colours, stride, data, out, false);
}

BOOL DecodeRle4(std::span<uint8_t> headerCopy, int colours, int stride, TByteSpan data, std::span<uint8_t> out)
{
    return DecodeRleBits(headerCopy, colours, stride, data, out, true);
}

// Picks the decoder by the compression in headerCopy. Decoding overwrites that field with BI_RGB,
// so a second call with the same copy is refused as not run-length encoded.
BOOL DecodeRle(std::span<uint8_t> headerCopy, int colours, int stride, TByteSpan data, std::span<uint8_t> out)
{
    if (headerCopy.size() < size_t(kInfoSize))
        return false;
    switch (Get32(headerCopy, kInfoCompression)) {
    case BI_RLE8: return DecodeRle8(headerCopy, colours, stride, data, out);
    case BI_RLE4: return DecodeRle4(headerCopy, colours, stride, data, out);
    default: SetProblem("The picture is not run-length encoded."); return false;
    }
}

// ---------------------------------------------------------------------------------------------
// A checked picture: the header copy (always an info header) and its uncompressed pixels.

namespace {

struct TPicture {
    TDibLayout layout;
    std::vector<uint8_t> header;   // info header copy with masks and colour table
    std::vector<uint8_t> decoded;  // run-length pictures only
    // A view, either into decoded or into the caller's pixel block. The caller's block must
    // therefore outlive this object, and a copied TPicture would still point into the first one's
    // buffer.
    TByteSpan pixels;
    int width = 0, height = 0;     // height positive
    int bits = 0;
};

// Checks and prepares a picture; returns a result code (kPrinted when usable).
int PreparePicture(TByteSpan header, TByteSpan pixels, TPicture& pic)
{
    if (!IsValidDibHeader(header))
        return kInvalidInput;
    if (pixels.empty()) {
        SetProblem("The picture has no pixel block.");
        return kInvalidInput;
    }
    // Fills the layout that the sizes below are taken from; the positive image size and stride are
    // also what GetRowWalk requires.
    if (GetDibLayout(header, &pic.layout) < 1 || pic.layout.ImageSize < 1 || pic.layout.Stride < 1)
        return kInvalidInput;
    try {
        pic.header.assign(size_t(pic.layout.HeaderCopySize), 0);
    } catch (const std::bad_alloc&) {
        SetProblem("Not enough memory for the picture's header.");
        return kNoMemory;
    }
    if (IsCoreHeader(header)) {
        if (!CoreToInfoHeader(header, pic.header, pic.layout.Colours, pic.layout.ImageSize)) {
            SetProblem("The picture's core header could not be converted.");
            return kDecodeFailed;
        }
    } else {
        // The header check has proved that at least this many bytes exist: header, masks and
        // colour table add up to the same sum in both places. Extra bytes behind the table are
        // left out.
        std::copy_n(header.begin(), pic.header.size(), pic.header.begin());
    }
    // Read from the copy, which is an info header by now whatever the source had.
    pic.width = GetI32(pic.header, kInfoWidth);
    pic.height = std::abs(GetI32(pic.header, kInfoHeight));
    pic.bits = Get16(pic.header, kInfoBitCount);
    // Kept in a local before decoding, which resets the field in the header copy.
    const uint32_t compression = Get32(pic.header, kInfoCompression);
    if (compression == BI_RLE8 || compression == BI_RLE4) {
        const uint32_t dataSize = Get32(pic.header, kInfoImageSize);
        try {
            pic.decoded.assign(size_t(pic.layout.ImageSize), 0);
        } catch (const std::bad_alloc&) {
            SetProblem("Not enough memory to decode the picture.");
            return kNoMemory;
        }
        // The decoder sees no more than the declared size and no more than the block really holds,
        // whichever is less.
        if (!DecodeRle(pic.header, pic.layout.Colours, pic.layout.Stride, pixels.first(std::min<size_t>(pixels.size(), dataSize)),
                       pic.decoded))
            return kDecodeFailed;
        pic.pixels = pic.decoded;
    } else {
        if (pixels.size() < size_t(pic.layout.ImageSize)) {
            SetProblem("The picture's pixel block is cut short: " + std::to_string(pixels.size()) + " of " +
                       std::to_string(pic.layout.ImageSize) + " bytes.");
            return kInvalidInput;
        }
        // Bytes beyond the computed image size are ignored, so a block with trailing data is
        // accepted.
        pic.pixels = pixels.first(size_t(pic.layout.ImageSize));
    }
    SetProblem({});
    return kPrinted;
}

// Takes one colour channel out of a pixel and scales it to 0..255. For the mask 0x03E0 the shift
// is 5 and the width 5 bits. The count of set bits equals the width of the field when those bits
// are adjacent.
struct TChannel {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit TChannel(uint32_t m) : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    // A wide field keeps its top eight bits; a narrow one is stretched with rounding, so that its
    // largest value reaches 255. With 5 bits, 16 becomes (16 * 255 + 15) / 31 = 132 and 31 becomes
    // 255.
    int operator()(uint32_t px) const
    {
        // A channel with an empty mask is 0 for every pixel; this also keeps the division below
        // from having a zero divisor.
        if (!bits)
            return 0;
        const uint32_t v = (px & mask) >> shift;
        if (bits >= 8)
            return int(v >> (bits - 8)) & 0xFF;
        const uint32_t max = (1u << bits) - 1;
        return int(std::min<uint32_t>((v * 255 + max / 2) / max, 255));
    }
};

// Rows of an info-header picture (header = info header copy with masks and colour table) as an
// image; row y of the picture starts at top + y * step.
QImage RowsToImage(std::span<const uint8_t> header, int colours, int width, int height, const uint8_t* top, std::ptrdiff_t step)
{
    const int bits = Get16(header, kInfoBitCount);
    const bool fields = Get32(header, kInfoCompression) == BI_BITFIELDS;
    if (IsIndexed(bits)) {
        QImage image(width, height, QImage::Format_Indexed8);
        if (image.isNull())
            return image;
        // As long as the depth allows and black at first, so a pixel that names a colour beyond
        // the declared ones still finds an entry.
        QList<QRgb> table(1 << bits, qRgb(0, 0, 0));
        for (int i = 0; i < std::min(colours, int(table.size())); ++i) {
            // No room for masks is needed here, since the header check accepts BI_BITFIELDS for 16
            // and 32 bits alone.
            const uint8_t* e = header.data() + kInfoSize + i * kQuadSize;
            table[i] = qRgb(e[kRed], e[kGreen], e[kBlue]);
        }
        image.setColorTable(table);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = top + y * step;
            uchar* dst = image.scanLine(y);
            // The leftmost pixel sits in the highest bits of its byte. At 1 bit, x = 10 reads bit
            // 5 of byte 1; at 4 bits an odd x reads the low half.
            for (int x = 0; x < width; ++x)
                dst[x] = bits == 8 ? src[x] : bits == 4 ? (x % 2 ? src[x / 2] & 0x0F : src[x / 2] >> 4)
                                                        : (src[x / 8] >> (7 - x % 8)) & 1;
        }
        return image;
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    uint32_t red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF;
    // Without masks of its own a 16-bit pixel holds five bits for each channel and leaves the top
    // bit unused.
    if (bits == 16) {
        red = 0x7C00;
        green = 0x03E0;
        blue = 0x001F;
    }
    // Masks stored behind the header replace the defaults set above for either depth.
    if (fields) {
        red = Get32(header, kInfoSize);
        green = Get32(header, kInfoSize + kMaskSize);
        blue = Get32(header, kInfoSize + 2 * kMaskSize);
    }
    const TChannel r(red), g(green), b(blue);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = top + y * step;
        QRgb* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (bits == 24) {
                const uint8_t* p = src + 3 * x;
                dst[x] = qRgb(p[kRed], p[kGreen], p[kBlue]);
            } else if (bits == 16) {
                const uint32_t px = uint32_t(src[2 * x] | src[2 * x + 1] << 8);
                dst[x] = qRgb(r(px), g(px), b(px));
            } else {
                // Put together as one number so that masks can pick channels anywhere in it. With
                // the default masks the fourth byte has no effect.
                const uint8_t* p = src + 4 * x;
                const uint32_t px = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                dst[x] = qRgb(r(px), g(px), b(px));
            }
        }
    }
    return image;
}

}  // namespace

// Returns a null image on failure, with the reason in LastProblem() when preparation failed. The
// rows are copied into the image, so the result does not refer to the caller's memory.
QImage DibToImage(TByteSpan header, TByteSpan pixels)
{
    TPicture pic;
    if (PreparePicture(header, pixels, pic) != kPrinted)
        return {};
    std::ptrdiff_t top, step;
    if (!GetRowWalk(pic.layout.ImageSize, pic.layout.Stride, GetI32(pic.header, kInfoHeight) < 0, &top, &step))
        return {};
    return RowsToImage(pic.header, pic.layout.Colours, pic.width, pic.height, pic.pixels.data() + top, step);
}

// Cuts a BMP file into the two blocks the other routines take. Both are views into file, which
// must stay alive while they are used, and on failure neither is written. The header block runs up
// to the pixel offset and so includes masks and colour table.
bool SplitBmpFile(TByteSpan file, TByteSpan* header, TByteSpan* pixels)
{
    // The four bytes extra make room for the size field with which the picture's own header
    // begins.
    if (file.size() < size_t(kFileHeaderSize) + 4 || Get16(file, 0) != kFileMagic)
        return false;
    const uint32_t offBits = Get32(file, 10);
    if (offBits < uint32_t(kFileHeaderSize) || offBits > file.size())
        return false;
    *header = file.subspan(kFileHeaderSize, offBits - kFileHeaderSize);
    *pixels = file.subspan(offBits);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Devices

namespace {
// The tile bound when no screen can be asked (a program without a GUI application).
constexpr int kFallbackScreenWidth = 1024, kFallbackScreenHeight = 768;
constexpr int kPaletteDeviceMaxBits = 8;
constexpr double kPointsPerInch = 72.0;
constexpr double kFramePenPoints = 0.5;
}  // namespace

// The printable area becomes the drawing surface, and its offset inside the full sheet becomes the
// physical offset, from which GetPageMetrics derives the margins.
TDeviceCaps CapsForPage(const QPageLayout& layout, int dotsPerInch)
{
    TDeviceCaps caps;
    const QRect full = layout.fullRectPixels(dotsPerInch);
    const QRect paint = layout.paintRectPixels(dotsPerInch);
    caps.HorzRes = paint.width();
    caps.VertRes = paint.height();
    caps.PhysicalWidth = full.width();
    caps.PhysicalHeight = full.height();
    caps.PhysicalOffsetX = paint.x();
    caps.PhysicalOffsetY = paint.y();
    caps.LogPixelsX = caps.LogPixelsY = dotsPerInch;
    caps.BitsPixel = 24;
    return caps;
}

// An image has no unprintable border, so physical and printable size are equal; the fields not set
// here keep the defaults of TDeviceCaps.
TDeviceCaps CapsForImage(const QImage& image)
{
    TDeviceCaps caps;
    caps.HorzRes = caps.PhysicalWidth = image.width();
    caps.VertRes = caps.PhysicalHeight = image.height();
    return caps;
}

// Works on the caller's painter, which must outlive the device. The transform found now is kept as
// the base on which each later window origin is built.
TDibDevice::TDibDevice(QPainter& painter, const TDeviceCaps& caps) : painter_(painter), caps_(caps), base_(painter.transform())
{
    FG_REQUIRE(painter.isActive());  // an inactive painter draws nothing and says nothing
    // Without smoothing an enlarged tile takes the nearest pixel, so colours are not blended along
    // the tile's edges.
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

int TDibDevice::GetDeviceCaps(TDeviceCap cap) const
{
    switch (cap) {
    case TDeviceCap::HORZRES: return caps_.HorzRes;
    case TDeviceCap::VERTRES: return caps_.VertRes;
    case TDeviceCap::PHYSICALWIDTH: return caps_.PhysicalWidth;
    case TDeviceCap::PHYSICALHEIGHT: return caps_.PhysicalHeight;
    case TDeviceCap::PHYSICALOFFSETX: return caps_.PhysicalOffsetX;
    case TDeviceCap::PHYSICALOFFSETY: return caps_.PhysicalOffsetY;
    case TDeviceCap::LOGPIXELSX: return caps_.LogPixelsX;
    case TDeviceCap::LOGPIXELSY: return caps_.LogPixelsY;
    case TDeviceCap::BITSPIXEL: return caps_.BitsPixel;
    case TDeviceCap::PLANES: return caps_.Planes;
    case TDeviceCap::RASTERCAPS: return caps_.RasterCaps;
    }
    return 0;
}

namespace {
TSize PrimaryScreenSize()
{
    // A program may have no application object or one without a GUI; the cast gives null for both,
    // and the fallback size is used.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Qt gives the size in logical pixels: 1280 x 720 at a ratio of 1.5 is 1920 x 1080
            // real ones.
            const QSize s = screen->size() * screen->devicePixelRatio();
            if (s.width() > 0 && s.height() > 0)
                return TSize{s.width(), s.height()};
        }
    }
    return TSize{kFallbackScreenWidth, kFallbackScreenHeight};
}
}  // namespace

// A screen size in the caps takes precedence when both of its sides are positive, which makes the
// tiling independent of the real screen.
TSize TDibDevice::ScreenSize() const
{
    if (caps_.ScreenWidth > 0 && caps_.ScreenHeight > 0)
        return TSize{caps_.ScreenWidth, caps_.ScreenHeight};
    return PrimaryScreenSize();
}

// Returns the number of image rows, which the tile routine compares with the rows it sent; 0 for a
// null image therefore counts as a failure.
int TDibDevice::StretchDIBits(const TRect& dest, const QImage& image)
{
    if (image.isNull())
        return 0;
    painter_.drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), image);
    return image.height();
}

// The second way of sending a tile: the image is converted to 32-bit colour first, and success is
// a plain yes or no instead of a row count.
bool TDibDevice::DeviceBitmapBlt(const TRect& dest, const QImage& image)
{
    if (image.isNull())
        return false;
    const QImage device = image.convertToFormat(QImage::Format_RGB32);
    painter_.drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), device);
    return true;
}

bool TDibDevice::Line(TPoint a, TPoint b, int penWidth)
{
    painter_.save();
    // Flat caps end the line at its end points, so that a thick pen does not reach lengthwise into
    // the neighbouring tile.
    painter_.setPen(QPen(Qt::black, penWidth, Qt::SolidLine, Qt::FlatCap));
    painter_.drawLine(a.X, a.Y, b.X, b.Y);
    painter_.restore();
    return true;
}

// The painter's state and the origin are saved as a pair: QPainter brings back its transform but
// does not know org_.
void TDibDevice::SaveDC()
{
    painter_.save();
    savedOrgs_.push_back(org_);
}

void TDibDevice::RestoreDC()
{
    // Without a matching SaveDC the call does nothing, so the painter's own stack is not popped
    // too often.
    if (savedOrgs_.empty())
        return;
    painter_.restore();
    org_ = savedOrgs_.back();
    savedOrgs_.pop_back();
}

void TDibDevice::SetWindowOrg(TPoint org)
{
    org_ = org;
    ApplyOrigin();
}

// Shifts by the negated origin and then applies the base transform, so an origin of (-10, -20)
// moves drawing right by 10 and down by 20. Starting from the base each time keeps repeated calls
// from adding up.
void TDibDevice::ApplyOrigin() { painter_.setTransform(QTransform::fromTranslate(-org_.X, -org_.Y) * base_); }

// The rectangle is in the coordinates valid at the time of the call, so a new window origin has to
// be set beforehand. Without an earlier clip there is nothing to intersect with, and the rectangle
// becomes the clip.
void TDibDevice::IntersectClipRect(const TRect& r)
{
    const QRect rect(r.Left, r.Top, r.Width(), r.Height());
    painter_.setClipRect(rect, painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

// Keeps the pointer, not the colours, so a palette must live as long as it is selected. The old
// pointer is returned so that the caller can put it back.
const TPalette* TDibDevice::SelectPalette(const TPalette* palette, BOOL)
{
    const TPalette* old = palette_;
    palette_ = palette;
    return old;
}

BOOL IsPaletteDevice(const TDibDevice* dc)
{
    if (!dc)
        return false;  // our screens are true colour
    return dc->GetDeviceCaps(TDeviceCap::BITSPIXEL) * dc->GetDeviceCaps(TDeviceCap::PLANES) <= kPaletteDeviceMaxBits &&
           (dc->GetDeviceCaps(TDeviceCap::RASTERCAPS) & RC_PALETTE) != 0;
}

// ---------------------------------------------------------------------------------------------
// Settings, tiling and the work routine

TDibPrintSettings Settings;

void ResetSettings() { Settings = TDibPrintSettings{}; }

// What the tile routine needs for one DibPrintStretch call, handed to it through TileInfo::User1.
// The pointers lead to objects of that call and must not be kept beyond it.
struct TDibPrintJob {
    TDibDevice* dc = nullptr;
    TPicture* pic = nullptr;
    const uint8_t* topRow = nullptr;
    std::ptrdiff_t step = 0;
    // Tiles cover visible, the part of dest inside clip, but source positions are measured from
    // dest, so clipping does not shift or rescale the picture.
    TRect dest, source, visible, clip;
    long double scaleX = 0, scaleY = 0, invScaleX = 0, invScaleY = 0;
    // May turn true in the middle of a job: after a first failed StretchDIBits the remaining tiles
    // go directly to the other way of sending.
    bool deviceBitmap = false;
    ProgressCallbackFn progress = nullptr;
    void* progressData = nullptr;
};

// Rounds up, so a rest counts as a tile of its own: 2500 pixels in tiles of 1024 give (2500 +
// 1023) / 1024 = 3. An area without width or height succeeds with a count of 0; a tile side below
// 1 is refused.
BOOL CountTiles(const TRect& whole, int tileWidth, int tileHeight, TileInfo* out)
{
    if (tileWidth < 1 || tileHeight < 1 || whole.Right < whole.Left || whole.Bottom < whole.Top)
        return false;
    const int64_t cols = (int64_t(whole.Right) - whole.Left + tileWidth - 1) / tileWidth;
    const int64_t rows = (int64_t(whole.Bottom) - whole.Top + tileHeight - 1) / tileHeight;
    if (out) {
        // The product is formed in 64 bits and held at INT32_MAX, so a huge count does not turn
        // negative.
        out->Count = int(std::min<int64_t>(cols * rows, INT32_MAX));
        out->Number = 0;
    }
    return true;
}

// Visits the tiles row by row from the top left and stops at the first one for which proc returns
// false. A single TileInfo is refilled for all of them, so proc must copy whatever it wants to
// keep. Number, Column and Row count from 1.
BOOL ForEachTile(const TRect& whole, int tileWidth, int tileHeight, CustomFormTileCallbackFn proc, void* user1, intptr_t user2)
{
    TileInfo info;
    if (!proc || !CountTiles(whole, tileWidth, tileHeight, &info))
        return false;
    info.Whole = whole;
    info.NominalWidth = tileWidth;
    info.NominalHeight = tileHeight;
    info.User1 = user1;
    info.User2 = user2;
    int row = 0;
    // The positions are 64-bit because the step past the last tile may go beyond INT32_MAX.
    for (int64_t top = whole.Top; top < whole.Bottom; top += tileHeight) {
        ++row;
        const int bottom = int(std::min<int64_t>(top + tileHeight, whole.Bottom));
        int col = 0;
        for (int64_t left = whole.Left; left < whole.Right; left += tileWidth) {
            ++col;
            // The last column is cut to the area: a width of 2500 gives tiles of 1024, 1024 and
            // 452.
            const int right = int(std::min<int64_t>(left + tileWidth, whole.Right));
            ++info.Number;
            info.Tile = TRect{int(left), int(top), right, bottom};
            info.Column = col;
            info.Row = row;
            info.Width = right - int(left);
            info.Height = bottom - int(top);
            if (!proc(&info))
                return false;
        }
    }
    return true;
}

namespace {

// Copies pixel sc of a source row into pixel c of a tile row.
inline void CopyPixel(int bits, const uint8_t* src, int sc, uint8_t* dst, int c)
{
    switch (bits) {
    // Sets or clears a single bit and leaves the other seven, which belong to neighbouring pixels
    // of the same byte.
    case 1: {
        const uint8_t bit = uint8_t(0x80 >> (c % 8));
        if (src[sc / 8] & (0x80 >> (sc % 8)))
            dst[c / 8] |= bit;
        else
            dst[c / 8] &= uint8_t(~bit);
        break;
    }
    case 4: {
        const int v = sc % 2 ? src[sc / 2] & 0x0F : src[sc / 2] >> 4;
        uint8_t& d = dst[c / 2];
        d = c % 2 ? uint8_t((d & 0xF0) | v) : uint8_t((d & 0x0F) | v << 4);
        break;
    }
    // From 8 bits up a pixel is made of whole bytes and can be copied as it stands.
    default: std::memcpy(dst + c * (bits / 8), src + sc * (bits / 8), size_t(bits / 8));
    }
}

// A factor of 0 or less counts as 1, which also protects the divisions in TileProc.
int Reduction(int factor) { return std::max(factor, 1); }

// Builds one tile as a small bitmap and sends it. With sourceRes the bitmap keeps the picture's
// resolution and the painter scales it; otherwise it is made in device resolution and the scaling
// happens here, by picking the nearest lower source pixel. Returning false ends the whole job.
BOOL TileProc(TileInfo* info, bool sourceRes)
{
    auto* job = static_cast<TDibPrintJob*>(info->User1);
    try {
        const TPicture& pic = *job->pic;
        const int rx = Reduction(Settings.ReduceX), ry = Reduction(Settings.ReduceY);
        if (Settings.BuildTiles) {
            int64_t tw, th;
            if (sourceRes) {
                // A tile 1000 device pixels wide with 0.25 source pixels for each of them needs
                // 250 source pixels, or 125 when ReduceX is 2.
                tw = int64_t(info->Width * job->invScaleX / rx);
                th = int64_t(info->Height * job->invScaleY / ry);
            } else {
                tw = info->Width / rx;
                th = info->Height / ry;
            }
            // A narrow rest divided by a reduction factor can come to 0, and a bitmap needs at
            // least one pixel.
            tw = std::max<int64_t>(tw, 1);
            th = std::max<int64_t>(th, 1);
            if (sourceRes) {  // a source tile never needs more pixels than the source rectangle holds
                tw = std::min<int64_t>(tw, job->source.Width());
                th = std::min<int64_t>(th, job->source.Height());
            }
            // Copied with masks and colour table, so the tile's pixels keep their meaning; only
            // the size fields are replaced below.
            std::vector<uint8_t> tileHeader(pic.header);
            const int stride = int(StrideOf(tw, pic.bits));
            Put32(tileHeader, 0, kInfoSize);
            Put32(tileHeader, kInfoWidth, uint32_t(tw));
            Put32(tileHeader, kInfoHeight, uint32_t(th));
            Put16(tileHeader, kInfoPlanes, 1);
            Put32(tileHeader, kInfoImageSize, uint32_t(stride * th));
            std::vector<uint8_t> tilePixels(size_t(stride * th), 0);

            // Source columns of the tile, clamped into the source rectangle against rounding.
            std::vector<int> cols(static_cast<size_t>(tw));
            // The tile's distance from the destination's corner, in source pixels. The fraction
            // matters at device resolution, where it is added before rounding down.
            const long double baseX = (info->Tile.Left - job->dest.Left) * job->invScaleX;
            const long double baseY = (info->Tile.Top - job->dest.Top) * job->invScaleY;
            const int64_t baseXi = int64_t(baseX), baseYi = int64_t(baseY);
            for (int64_t c = 0; c < tw; ++c) {
                // At source resolution the columns advance by whole pixels. At device resolution
                // they may repeat or skip: with 0.5 source pixels for each device pixel and a base
                // of 3, the columns are 3, 3, 4, 4.
                const int64_t sc = sourceRes ? c * rx + baseXi : int64_t(c * rx * job->invScaleX + baseX);
                cols[size_t(c)] = int(std::clamp<int64_t>(sc, 0, job->source.Width() - 1) + job->source.Left);
            }
            for (int64_t r = 0; r < th; ++r) {
                const int64_t sr = sourceRes ? r * ry + baseYi : int64_t(r * ry * job->invScaleY + baseY);
                const int64_t srow = std::clamp<int64_t>(sr, 0, job->source.Height() - 1) + job->source.Top;
                // Rows are counted from the picture's top; step carries the sign that fits the
                // storage order.
                const uint8_t* src = job->topRow + srow * job->step;
                // The tile is stored bottom-up, so its top row goes to the end of the buffer.
                // RowsToImage is therefore started at the last row with a negative step.
                uint8_t* dst = tilePixels.data() + (th - 1 - r) * stride;
                for (int64_t c = 0; c < tw; ++c)
                    CopyPixel(pic.bits, src, cols[size_t(c)], dst, int(c));
                // Row 0 qualifies too, so progress is asked at least once while a tile is being
                // built. A refusal leaves before the tile is sent.
                if (r % kProgressRowStep == 0 && job->progress && !job->progress(info->Number, info->Count, job->progressData))
                    return false;
            }

            if (Settings.SendTiles) {
                const QImage image = RowsToImage(tileHeader, pic.layout.Colours, int(tw), int(th),
                                                 tilePixels.data() + (th - 1) * stride, -stride);
                // At source resolution the bitmap is stretched over the whole tile; at device
                // resolution each of its pixels covers rx by ry device pixels.
                const TRect dest = sourceRes ? Types::Bounds(info->Tile.Left, info->Tile.Top, info->Width, info->Height)
                                             : Types::Bounds(info->Tile.Left, info->Tile.Top, int(tw * rx), int(th * ry));
                bool sent = false;
                if (!job->deviceBitmap) {
                    sent = job->dc->StretchDIBits(dest, image) == th;
                    if (!sent) {
                        if (Settings.FallBackToDeviceBitmap) {
                            // Remembered in the job and also tested just below, so this same tile
                            // is sent again the other way.
                            job->deviceBitmap = true;
                            LibraryMessage(rx == 1 && ry == 1 ? "StretchDIBits failed! Trying BitBlt"
                                                           : "StretchDIBits failed! Trying StretchBlt");
                        } else {
                            LibraryMessage("StretchDIBits failed!");
                        }
                    }
                }
                if (job->deviceBitmap) {
                    // Chooses the wording of the failure message and nothing else.
                    const bool blt = rx == 1 && ry == 1 && (!sourceRes || (info->Width == tw && info->Height == th));
                    sent = job->dc->DeviceBitmapBlt(dest, image);
                    if (!sent)
                        LibraryMessage(blt ? "BitBlt failed!" : "StretchBlt failed!");
                }
                if (Settings.TileDelayMs >= 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(Settings.TileDelayMs));
                if (!sent) {
                    // The return below skips the flush at the end of the routine, so it is done
                    // here as well.
                    if (Settings.FlushEachTile)
                        job->dc->Flush();
                    return false;
                }
            }
        }
        if (Settings.DrawTileFrames) {
            // Half a point in device pixels, at least 1: 600 dots per inch give 600 / 72 * 0.5 =
            // 4.17, so 4, while 72 would give 0 and is raised to 1.
            auto halfPoint = [](int dpi) { return std::max(int(dpi * (1.0 / kPointsPerInch) * kFramePenPoints), 1); };
            const int pen = std::max(halfPoint(job->dc->GetDeviceCaps(TDeviceCap::LOGPIXELSX)),
                                     halfPoint(job->dc->GetDeviceCaps(TDeviceCap::LOGPIXELSY)));
            const TRect& t = info->Tile;
            // The two lines cross in the middle of the tile; they do not run along its edges.
            const int midX = t.Left + info->Width / 2, midY = t.Top + info->Height / 2;
            if (!job->dc->Line({t.Left, midY}, {t.Right, midY}, pen) || !job->dc->Line({midX, t.Top}, {midX, t.Bottom}, pen))
                LibraryMessage("Frames failed");
        }
        if (Settings.FlushEachTile)
            job->dc->Flush();
        // Asked once more after the tile is finished; the answer decides whether ForEachTile goes
        // on.
        return job->progress ? job->progress(info->Number, info->Count, job->progressData) : true;
    } catch (...) {
        // An exception becomes an ordinary stop, so that DibPrintStretch still reaches the step
        // that puts the old palette back.
        LibraryMessage("CustomFormTileCallbackFn Exception");
        return false;
    }
}

// Rectangles that do not overlap give the default rectangle, not one with its sides reversed.
TRect Intersect(const TRect& a, const TRect& b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    return r.IsEmpty() ? TRect{} : r;
}

}  // namespace

BOOL TileProcDeviceRes(TileInfo* info) { return TileProc(info, false); }
BOOL TileProcSourceRes(TileInfo* info) { return TileProc(info, true); }

int DibPrintStretch(TDibDevice* dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, TByteSpan header,
                    TByteSpan pixels, const TPalette* palette, BOOL forceBackground, BOOL paletteFromDib, const TRect* clip,
                    ProgressCallbackFn progress, void* progressData)
{
    // A clip rectangle is required: a null one is refused and does not mean the whole page.
    if (!dc || !clip || sx < 0 || sy < 0 || sw < 1 || sh < 1 || dw < 1 || dh < 1) {
        SetProblem("The printing call has no device, no clip rectangle or an empty rectangle.");
        return kInvalidInput;
    }
    if (!IsValidDibHeader(header))
        return kInvalidInput;
    TPicture pic;
    TDibPrintJob job;
    if (GetDibLayout(header, &pic.layout) < 1 || pic.layout.ImageSize < 1 || pic.layout.Stride < 1)
        return kInvalidInput;
    const int64_t width = IsCoreHeader(header) ? Get16(header, kCoreWidth) : GetI32(header, kInfoWidth);
    const int64_t height = IsCoreHeader(header) ? Get16(header, kCoreHeight) : std::abs(int64_t(GetI32(header, kInfoHeight)));
    // The sums are 64-bit so that a large offset cannot wrap round and pass. Once this holds, sx +
    // sw and sy + sh fit an int as well.
    if (sw > width || sh > height || int64_t(sx) + sw > width || int64_t(sy) + sh > height) {
        SetProblem("The source rectangle lies outside the picture.");
        return kInvalidInput;
    }
    // Far edges are held at INT32_MAX: 2147483000 + 1000 becomes 2147483647.
    job.dest = TRect{dx, dy, int(std::min<int64_t>(int64_t(dx) + dw, INT32_MAX)), int(std::min<int64_t>(int64_t(dy) + dh, INT32_MAX))};
    job.clip = *clip;
    job.source = TRect{sx, sy, sx + sw, sy + sh};
    job.visible = Intersect(job.dest, job.clip);
    // Tested before the pixels are looked at, so a picture wholly outside the clip costs no
    // decoding. It has its own result code and leaves no problem text.
    if (job.dest.IsEmpty() || job.visible.IsEmpty() || job.source.IsEmpty()) {
        SetProblem({});
        return kNothingToDraw;
    }
    if (pixels.empty()) {
        SetProblem("The picture has no pixel block.");
        return kInvalidInput;
    }
    if (const int prepared = PreparePicture(header, pixels, pic); prepared != kPrinted)
        return prepared;
    std::ptrdiff_t top, step;
    if (!GetRowWalk(pic.layout.ImageSize, pic.layout.Stride, pic.layout.TopDown, &top, &step))
        return kInvalidInput;
    job.dc = dc;
    job.pic = &pic;
    job.topRow = pic.pixels.data() + top;
    job.step = step;
    job.scaleX = static_cast<long double>(job.dest.Width()) / job.source.Width();
    job.scaleY = static_cast<long double>(job.dest.Height()) / job.source.Height();
    // Source pixels for each device pixel, the direction the tile routine needs: 400 pixels
    // printed 1600 wide give 0.25.
    job.invScaleX = static_cast<long double>(job.source.Width()) / job.dest.Width();
    job.invScaleY = static_cast<long double>(job.source.Height()) / job.dest.Height();
    job.deviceBitmap = Settings.DeviceBitmapOutput;
    job.progress = progress;
    job.progressData = progressData;

    const TSize screen = dc->ScreenSize();
    int tileWidth = screen.cx, tileHeight = screen.cy;
    // Without RC_BITMAP64 a tile is limited by its bytes, counted at the picture's depth: a
    // 1024-pixel row at 24 bits takes 3072 bytes. A row longer than the limit gives a height of 0,
    // which CountTiles refuses.
    if (!(dc->GetDeviceCaps(TDeviceCap::RASTERCAPS) & RC_BITMAP64)) {
        const int64_t rowBytes = StrideOf(screen.cx, pic.bits);
        tileHeight = rowBytes > 0 ? int(kMaxTileBytesWithout64K / rowBytes) : 0;
    }

    // Mode 1 uses the caller's palette or none, and selects it even on a device without palettes.
    // Mode 2 ignores the caller's and takes the picture's own. Other values leave the choice to
    // the arguments.
    if (Settings.PaletteMode == 1)
        paletteFromDib = false;
    if (Settings.PaletteMode == 2) {
        paletteFromDib = true;
        palette = nullptr;
    }
    // Declared out here because SelectPalette keeps a pointer to it; it has to live until the
    // previous palette is back in place.
    TPalette built;
    const TPalette* previous = nullptr;
    bool selected = false;
    if (palette) {
        if (IsPaletteDevice(dc) || Settings.PaletteMode == 1) {
            previous = dc->SelectPalette(palette, forceBackground);
            selected = true;
        }
    } else if (paletteFromDib && IsPaletteDevice(dc)) {
        built = CreateDibPalette(pic.header);
        if (!built.empty()) {
            previous = dc->SelectPalette(&built, forceBackground);
            selected = true;
        }
    }

    const bool completed = ForEachTile(job.visible, tileWidth, tileHeight,
                                       Settings.TileMode == 0 ? TileProcDeviceRes : TileProcSourceRes, &job, 0);
    // Done whether or not the tiles were completed, and before built goes out of scope.
    if (selected)
        dc->SelectPalette(previous, completed ? false : forceBackground);
    if (!completed) {
        // A tile height below 1 means that no tile was started; otherwise a tile routine ended the
        // job, by an error or at the request of progress.
        SetProblem(tileHeight < 1 ? "The screen is too wide for a tile of this device." : "The tiled output stopped.");
        return kTilesStopped;
    }
    SetProblem({});
    return kPrinted;
}

// ---------------------------------------------------------------------------------------------
// Entry points

void DibPrintSetTileMode(BOOL sourceTiles) { Settings.TileMode = sourceTiles ? 1 : 0; }

// Without a device the result is still true, with default metrics; false means that there was
// nowhere to write them.
BOOL GetPageMetrics(TDibDevice* dc, PageMetrics* out)
{
    if (!out)
        return false;
    *out = PageMetrics{};
    if (!dc)
        return true;
    const int offX = dc->GetDeviceCaps(TDeviceCap::PHYSICALOFFSETX);
    const int offY = dc->GetDeviceCaps(TDeviceCap::PHYSICALOFFSETY);
    int physW = dc->GetDeviceCaps(TDeviceCap::PHYSICALWIDTH);
    int physH = dc->GetDeviceCaps(TDeviceCap::PHYSICALHEIGHT);
    const int horz = dc->GetDeviceCaps(TDeviceCap::HORZRES);
    const int vert = dc->GetDeviceCaps(TDeviceCap::VERTRES);
    // A device that reports no physical size is treated as if the printable area were the whole
    // sheet.
    if (physW == 0)
        physW = horz;
    if (physH == 0)
        physH = vert;
    out->OffsetX = offX;
    out->OffsetY = offY;
    // What is left on the far side: a sheet 2480 wide with 2400 printable and an offset of 30 has
    // a right margin of 50.
    out->RightMargin = physW - horz - offX;
    out->BottomMargin = physH - vert - offY;
    out->PhysicalWidth = physW;
    out->PhysicalHeight = physH;
    out->PrintableWidth = horz;
    out->PrintableHeight = vert;
    // The largest of the four margins is used on every side, as the smallest border that all sides
    // can keep. If it is 50 on a sheet 2480 wide, the equal width is 2380.
    const int m = std::max({out->OffsetX, out->OffsetY, out->RightMargin, out->BottomMargin});
    out->EqualLeft = out->EqualTop = out->EqualRight = out->EqualBottom = m;
    out->EqualWidth = physW - 2 * m;
    out->EqualHeight = physH - 2 * m;
    // Measured from the printable corner, where drawing starts, not from the edge of the sheet: 50
    // - 30 = 20.
    out->EqualX = m - offX;
    out->EqualY = m - offY;
    out->ResolutionX = dc->GetDeviceCaps(TDeviceCap::LOGPIXELSX);
    out->ResolutionY = dc->GetDeviceCaps(TDeviceCap::LOGPIXELSY);
    return true;
}

namespace {
// The whole picture's size.  The entry points take an info header's height as stored and so
// refuse a top-down picture (negative height); the work routine itself prints one.
bool SourceSize(TByteSpan header, int* w, int* h)
{
    if (!IsValidDibHeader(header))
        return false;
    if (IsCoreHeader(header)) {
        *w = Get16(header, kCoreWidth);
        *h = Get16(header, kCoreHeight);
        return true;
    }
    *w = GetI32(header, kInfoWidth);
    *h = GetI32(header, kInfoHeight);
    if (*h < 0) {
        SetProblem("A top-down picture (negative height) is not printed by the page entry points.");
        return false;
    }
    return true;
}

// The checks both entry points make before touching the device: a header and pixels, the
// picture's size and the page.
bool CheckEntry(TDibDevice* dc, TByteSpan header, TByteSpan pixels, int* sw, int* sh, PageMetrics* pm)
{
    if (!SourceSize(header, sw, sh))
        return false;
    if (pixels.empty() || !dc) {
        SetProblem("The picture has no pixel block or there is no device.");
        return false;
    }
    return GetPageMetrics(dc, pm);
}
}  // namespace

// Finds the largest rectangle with the picture's proportions inside aw by ah, using the smaller of
// the two ratios. A 400 x 200 picture in 1000 x 1000 has ratios 2.5 and 5, so it becomes 1000 x
// 500 and is centred at y = 250.
TRect FitRect(int sw, int sh, int aw, int ah, bool centre)
{
    if (sw < 1 || sh < 1)
        return {};
    const long double rx = static_cast<long double>(aw) / sw, ry = static_cast<long double>(ah) / sh;
    int x, y, w, h;
    if (ry <= rx) {
        h = ah;
        // Rounded down, so an extremely narrow picture can end up 0 wide; DibPrintStretch answers
        // that with kInvalidInput.
        w = int(sw * ry);
        x = aw / 2 - w / 2;
        y = 0;
    } else {
        w = aw;
        h = int(sh * rx);
        x = 0;
        y = ah / 2 - h / 2;
    }
    if (!centre)
        x = y = 0;
    return Types::Bounds(x, y, w, h);
}

int DibPrintFitToPage(TDibDevice* dc, TByteSpan header, TByteSpan pixels, BOOL centre, BOOL equalMargins)
{
    int sw, sh;
    PageMetrics pm;
    if (!CheckEntry(dc, header, pixels, &sw, &sh, &pm))
        return kInvalidInput;
    // PlainFit overrides both arguments and also leaves the device's origin and clip as they are.
    if (Settings.PlainFit)
        centre = equalMargins = false;
    const int aw = equalMargins ? pm.EqualWidth : pm.PrintableWidth;
    const int ah = equalMargins ? pm.EqualHeight : pm.PrintableHeight;
    const int ax = equalMargins ? pm.EqualX : 0;
    const int ay = equalMargins ? pm.EqualY : 0;
    const TRect clip{0, 0, aw, ah};
    const TRect place = FitRect(sw, sh, aw, ah, centre);
    if (!Settings.PlainFit) {
        dc->SaveDC();
        const TPoint org = dc->WindowOrg();
        // Moving the window origin back by the offset moves the drawing forward by it, so place
        // and clip can both start at (0, 0). The clip is set afterwards because it is read in the
        // new coordinates.
        dc->SetWindowOrg({org.X - ax, org.Y - ay});
        dc->IntersectClipRect(clip);
    }
    int result;
    // Exceptions are caught so that RestoreDC below runs in any case and the painter gets its
    // state back.
    try {
        result = DibPrintStretch(dc, place.Left, place.Top, place.Width(), place.Height(), 0, 0, sw, sh, header, pixels,
                                 nullptr, true, false, &clip, nullptr, nullptr);
    } catch (...) {
        result = kInvalidInput;
    }
    if (!Settings.PlainFit)
        dc->RestoreDC();
    return result;
}

// Prints the whole picture into the given rectangle, measured from the printable corner, without
// keeping its proportions. The device's origin and clip are not changed: whatever lies outside the
// printable area is left out when the tiles are laid.
int DibPrintToRect(TDibDevice* dc, int x, int y, int width, int height, TByteSpan header, TByteSpan pixels)
{
    int sw, sh;
    PageMetrics pm;
    if (!CheckEntry(dc, header, pixels, &sw, &sh, &pm))
        return kInvalidInput;
    const TRect clip{0, 0, pm.PrintableWidth, pm.PrintableHeight};
    try {
        return DibPrintStretch(dc, x, y, width, height, 0, 0, sw, sh, header, pixels, nullptr, true, false, &clip, nullptr,
                               nullptr);
    } catch (...) {
        return kInvalidInput;
    }
}

}  // namespace DibPrint
