// Feeds arbitrary .bmp files to the bitmap printing library: the header checks, the layout,
// run-length decoding and the tiled stretch onto a small image; and to the printing services'
// BMP stream reader, whose DIB pair then goes to the library.  Nothing may read or write
// outside the blocks it is given, whatever the header says.
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/printing/DibPrint.h"
#include "app/printing/PrnUtils.h"
#include "framework/runtime/files/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace DibPrint;
    {
        Streams::TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
        PrnUtils::TDIBPair dib;
        if (PrnUtils::ReadDIBFromStream(&stream, dib) && dib.Pixels->Bytes.size() <= (4u << 20)) {
            const QImage read = DibToImage(dib.Header->Span(), dib.Pixels->Span());
            if (!read.isNull())
                (void)read.pixel(read.width() - 1, read.height() - 1);
        }
    }
    DibPrint::TByteSpan file(data, size), header, pixels;
    if (!SplitBmpFile(file, &header, &pixels)) {
        // Also try the bytes as a bare header block followed by pixels.
        header = file.first(std::min<size_t>(size, 1064));
        pixels = file.subspan(header.size());
    }
    // Exact-size copies, so that the sanitizers see any read past a block.
    const std::vector<uint8_t> headerCopy(header.begin(), header.end());
    const std::vector<uint8_t> pixelCopy(pixels.begin(), pixels.end());
    TDibLayout layout;
    // Pictures past a few megabytes only cost time here: their arithmetic is the same.
    constexpr int kMaxFuzzImageBytes = 4 << 20;
    if (GetDibLayout(headerCopy, &layout) == 0 || layout.ImageSize > kMaxFuzzImageBytes)
        return 0;
    (void)CreateDibPalette(headerCopy);
    const QImage image = DibToImage(headerCopy, pixelCopy);
    if (!image.isNull())
        (void)image.pixel(image.width() - 1, image.height() - 1);

    QImage page(64, 48, QImage::Format_RGB32);
    QPainter painter(&page);
    TDeviceCaps caps = CapsForImage(page);
    caps.ScreenWidth = 24;
    caps.ScreenHeight = 16;
    caps.RasterCaps = size % 2 ? 0 : RC_BITMAP64;
    TDibDevice dc(painter, caps);
    Settings.TileMode = int(size % 3 == 0);
    (void)DibPrintFitToPage(&dc, headerCopy, pixelCopy, true, true);
    (void)DibPrintToRect(&dc, -5, 7, 50, 30, headerCopy, pixelCopy);
    painter.end();
    return 0;
}
