/*
 * Turns bitmaps into pairs of header and pixel blocks, works out positions on the page and runs a
 * print job from start to end. A bitmap goes through its BMP file form in a memory stream, is
 * checked and split by ReadDIBFromStream, then scaled into a box and handed to the DibPrint
 * library. RunPrintJob calls the caller's drawing function between BeginDoc and EndDoc, and
 * helpers that need a running job, such as PrintRichText, belong inside that function. Blocks are
 * released through DIBFreeMem, whose null result is stored back in the handle so that a second
 * release does nothing.
 */
#include "app/printing/PrnUtils.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "app/mainwindow/Frm_main.h"
#include "app/printing/Frm_printer.h"
#include "app/startup/UserBoxes.h"
#include "framework/runtime/core/FileNameMarks.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/text/QtText.h"
#include "framework/visual/text/RichTextPages.h"

namespace PrnUtils {

TAbortDialog* AbortDialog = nullptr;

namespace {

// The Cancel button is laid out against this size: 48 + 75 leaves 51 of the 174 pixels to its
// right, so it sits nearly centred.
constexpr int kClientWidth = 174, kClientHeight = 98;

// Pixel data under this many bytes is no picture worth printing.
constexpr int64_t kMinPixelBytes = 32;

// The page heading.
constexpr const char* kHeadingFont = "Arial";
// The two tops below are 0.4 inch apart, which is 28.8 points, so one 20 pt line fits between
// them. A larger title needs the attribution moved down too.
constexpr int kTitlePoints = 20, kAttributionPoints = 11;
constexpr double kTitleTopInches = 0.3, kAttributionTopInches = 0.7;
// Continuation pages of the rich-text run start this far below the sheet's top edge.
constexpr double kNextPageTopInches = 0.5;

// BMP fields are little-endian; putting them together byte by byte works at any address and on any
// host. The bytes 0x42 0x4D give 0x4D42.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened before its shift, so that a value of 0x80 or more does not land in the
// sign bit of an int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
// The same four bytes read as signed, which the info header needs for its height: FF FF FF FF
// gives -1.
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// Reads exactly count bytes; false when the stream has fewer.
bool ReadExactly(Streams::TStream& stream, void* buffer, int64_t count)
{
    return stream.Read(buffer, count) == count;
}

}  // namespace

TAbortDialog::TAbortDialog(Classes::TComponent* owner) : TForm(owner)
{
    Frm_main::PrepareDialogWindow(*this, "AbortDialog", "Printing", Forms::TFormBorderStyle::bsDialog, Forms::biMaximize,
                                  kClientWidth, kClientHeight);
    SetFormStyle(Forms::TFormStyle::fsStayOnTop);
    btnCancel = new StdCtrls::TButton(this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->SetParent(this);
    btnCancel->SetBounds(48, 32, 75, 25);
    btnCancel->SetCaption("&Cancel");
    btnCancel->SetDefault(true);
    btnCancel->OnClick = [this](Classes::TObject* s) { btnCancelClick(s); };
}

// Only raises the flag; the job itself is not touched from here.
void TAbortDialog::btnCancelClick(Classes::TObject*) { Aborted = 1; }

// ---- DIB pairs ------------------------------------------------------------------------------

HDIBMEM DIBAllocMem(std::size_t count)
{
    if (count == 0 || count > kMaxDIBBlock)
        return nullptr;
    try {
        auto* block = new (std::nothrow) TDIBBlock;
        if (block)
            block->Bytes.assign(count, 0);
        return block;
    } catch (...) {
        return nullptr;
    }
}

HDIBMEM DIBFreeMem(HDIBMEM block)
{
    // Deleting a null pointer does nothing, and the null result lets callers write h =
    // DIBFreeMem(h), which leaves no dangling handle.
    delete block;
    return nullptr;
}

// Frees both blocks, which is why the class forbids copying: two pairs holding the same blocks
// would free them twice.
TDIBPair::~TDIBPair()
{
    Header = DIBFreeMem(Header);
    Pixels = DIBFreeMem(Pixels);
}

// Reads in file order: the file header, then everything up to the pixel offset as one header
// block, then the pixels. Each size is checked before it is used for an allocation or a read, and
// a refusal after the first allocation goes through refuse.
bool ReadDIBFromStream(Streams::TStream* stream, HDIBMEM& header, HDIBMEM& pixels, int& width, int& height)
{
    using namespace DibPrint::Layout;
    // The old handles are overwritten, not freed. A caller that already holds blocks must free
    // them first, as the TDIBPair overload does.
    header = pixels = nullptr;
    width = height = 0;
    if (!stream)
        return false;
    // Works at any stage, because a block not yet allocated is still null.
    const auto refuse = [&] {
        header = DIBFreeMem(header);
        pixels = DIBFreeMem(pixels);
        return false;
    };
    try {
        // Measured from the current position, so a picture inside a longer stream is read
        // correctly; the pixel offset below counts from the same place.
        const int64_t available = stream->Size() - stream->Position();
        uint8_t file[kFileHeaderSize];
        if (!ReadExactly(*stream, file, kFileHeaderSize))
            return false;
        constexpr int kOffBitsAt = 10;
        const uint16_t type = U16(file);
        // Held in 64 bits so that the subtractions below can go negative and be refused, where an
        // unsigned value would wrap round to a huge size.
        const int64_t offBits = U32(file + kOffBitsAt);
        // The colour table is part of this block: an offset of 1078 gives 1064 bytes, a 40-byte
        // header and 256 colours of 4 bytes.
        const int64_t headerSize = offBits - kFileHeaderSize;
        const int64_t fileBits = available - offBits;
        if (type != kFileMagic || offBits < 1 || available < 1 || headerSize < 1 || fileBits < 1)
            return false;

        // The size comes from the file; DIBAllocMem refuses one above kMaxDIBBlock, so a wild
        // offset cannot cause a huge allocation.
        header = DIBAllocMem(static_cast<std::size_t>(headerSize));
        if (!header || !ReadExactly(*stream, header->Bytes.data(), headerSize))
            return refuse();
        const uint8_t* h = header->Bytes.data();
        // The header's own size field takes four bytes, and U32 would read past a shorter block.
        if (headerSize < 4)
            return refuse();
        const uint32_t ownSize = U32(h);
        int64_t w, ht, bits, imageSize;
        bool compressed = false;
        if (ownSize == kCoreSize && headerSize >= kCoreSize) {
            w = U16(h + kCoreWidth);
            ht = U16(h + kCoreHeight);
            bits = U16(h + kCoreBitCount);
            // A core header has no image size field; -1 means that the size is worked out from the
            // rows.
            imageSize = -1;
        } else if (ownSize == kInfoSize && headerSize >= kInfoSize) {
            w = I32(h + kInfoWidth);
            // A negative height only says that the rows run from the top down. It is widened first
            // because the lowest 32-bit value has no positive counterpart in 32 bits.
            ht = std::llabs(static_cast<int64_t>(I32(h + kInfoHeight)));
            bits = U16(h + kInfoBitCount);
            const uint32_t compression = U32(h + kInfoCompression);
            compressed = compression == BI_RLE8 || compression == BI_RLE4;
            const uint32_t sizeField = U32(h + kInfoImageSize);
            // Zero counts as not given and is replaced by the computed size.
            imageSize = sizeField != 0 ? static_cast<int64_t>(sizeField) : -1;
        } else {
            return refuse();  // 108- and 124-byte headers too
        }
        if (w < 1 || ht < 1)
            return refuse();
        // Rows are padded to whole groups of four bytes. Ten pixels of 24 bits make 240 bits; 240
        // + 31 = 271, rounded down to 256, gives 32 bytes for 30 bytes of colour.
        const int64_t stride = ((w * bits + 31) & ~int64_t{31}) / 8;
        const int64_t limit = static_cast<int64_t>(kMaxDIBBlock);
        if (stride > limit || ht > limit)
            return refuse();  // no block could hold it (and the product below stays in range)
        const int64_t rows = ht * stride;
        if (imageSize < 0)
            imageSize = rows;
        // The rows the header describes must all be there: a shorter block would be walked
        // past its end.  Run-length data is as long as its size field says.
        if (!compressed && imageSize < rows)
            return refuse();
        // At 24 bits, a picture 2 wide and 4 high has 8-byte rows and 32 bytes in all, which
        // passes; at 3 high it has 24 and is refused.
        if (imageSize < kMinPixelBytes || imageSize > limit)
            return refuse();

        pixels = DIBAllocMem(static_cast<std::size_t>(imageSize));
        if (!pixels || !ReadExactly(*stream, pixels->Bytes.data(), imageSize))
            return refuse();
        // Set only once both blocks are complete, so a refused picture leaves both at 0.
        width = static_cast<int>(w);
        height = static_cast<int>(ht);
        return true;
    } catch (...) {
        return refuse();
    }
}

bool ReadDIBFromStream(Streams::TStream* stream, TDIBPair& dib)
{
    // Freed here because the other overload clears the handles without releasing what they held.
    dib.Header = DIBFreeMem(dib.Header);
    dib.Pixels = DIBFreeMem(dib.Pixels);
    return ReadDIBFromStream(stream, dib.Header, dib.Pixels, dib.Width, dib.Height);
}

bool BitmapToDIB(const Graphics::TBitmap& bitmap, HDIBMEM& header, HDIBMEM& pixels, int& width, int& height)
{
    header = pixels = nullptr;
    width = height = 0;
    try {
        Streams::TMemoryStream stream;
        bitmap.SaveToStream(stream);
        // Writing leaves the position at the end, and the reader measures from the position:
        // without this it would find nothing to read.
        stream.SetPosition(0);
        return ReadDIBFromStream(&stream, header, pixels, width, height);
    } catch (...) {
        header = DIBFreeMem(header);
        pixels = DIBFreeMem(pixels);
        return false;
    }
}

bool BitmapToDIB(const Graphics::TBitmap& bitmap, TDIBPair& dib)
{
    dib.Header = DIBFreeMem(dib.Header);
    dib.Pixels = DIBFreeMem(dib.Pixels);
    return BitmapToDIB(bitmap, dib.Header, dib.Pixels, dib.Width, dib.Height);
}

// ---- page conventions ----------------------------------------------------------------------

int InchesFromLeft(double k, const TPageMeasurements& m) { return static_cast<int>(k * m.DpiX - m.OffsetX); }

// No offset is taken off here, unlike InchesFromLeft, since the distance counts from the printable
// area: 0.3 inch at 600 dpi is 180.
int InchesDown(double k, const TPageMeasurements& m) { return static_cast<int>(k * m.DpiY); }

// The result counts from the printable area's left edge. A sheet 5100 wide with an offset of 150
// puts a width of 1000 at 1900; its middle is then 150 + 1900 + 500 = 2550, half the sheet. A
// width beyond the printable one gives a negative result.
int CentredLeft(int width, const TPageMeasurements& m) { return (m.PhysicalWidth - 2 * m.OffsetX - width) / 2; }

Types::TRect FitBitmapBox(int bw, int bh, int left, int top, int width, int height)
{
    // An empty rectangle at the box's corner; this also keeps the divisions below away from zero.
    if (bw < 1 || bh < 1 || width < 1 || height < 1)
        return Types::Bounds(left, top, 0, 0);
    // A 400 x 300 picture in a 600 x 300 box becomes 400 x 300; in a 300 x 300 box it becomes 300
    // x 225. The products are taken in double so that large sizes cannot overflow an int.
    const double box = static_cast<double>(width) / height;
    const double picture = static_cast<double>(bw) / bh;
    if (box >= picture)
        return Types::Bounds(left, top, static_cast<int>(static_cast<double>(height) * bw / bh), height);
    return Types::Bounds(left, top, width, static_cast<int>(static_cast<double>(width) * bh / bw));
}

DibPrint::TDeviceCaps PrinterCaps(const Printers::TPrinter& printer)
{
    const TPageMeasurements& m = printer.Measurements();
    DibPrint::TDeviceCaps caps;
    caps.HorzRes = m.PageWidth;
    caps.VertRes = m.PageHeight;
    caps.PhysicalWidth = m.PhysicalWidth;
    caps.PhysicalHeight = m.PhysicalHeight;
    caps.PhysicalOffsetX = m.OffsetX;
    caps.PhysicalOffsetY = m.OffsetY;
    caps.LogPixelsX = m.DpiX;
    caps.LogPixelsY = m.DpiY;
    caps.BitsPixel = 24;
    // Our printers take whole bitmaps (every job is a PDF), so a picture goes as one tile: a
    // tile may be as large as the page.
    caps.ScreenWidth = m.PageWidth;
    caps.ScreenHeight = m.PageHeight;
    return caps;
}

bool PrintBitmapInBox(DibPrint::TDibDevice& device, const Graphics::TBitmap& bitmap, int left, int top, int width,
                      int height)
{
    TDIBPair dib;
    if (!BitmapToDIB(bitmap, dib))
        return false;
    const Types::TRect place = FitBitmapBox(dib.Width, dib.Height, left, top, width, height);
    DibPrint::DibPrintSetTileMode(true);
    // A picture the library refuses leaves its box blank; the page goes on.
    (void)DibPrint::DibPrintToRect(&device, place.Left, place.Top, place.Width(), place.Height(), dib.Header->Span(),
                                   dib.Pixels->Span());
    // True says only that the DIB was made, not that the library drew it.
    return true;
}

std::string AttributionLine(const std::string& applicationTitle)
{
    return "Printed from Korvane's \"" + applicationTitle + "\"";
}

void PrintHeadingLines(Graphics::TCanvas& canvas, const TPageMeasurements& m, const std::string& title,
                       const std::string& applicationTitle)
{
    canvas.Font.Name = kHeadingFont;
    canvas.Font.SetSize(kTitlePoints);
    canvas.Font.Style = Graphics::fsBold;
    // The width is measured in the font just set; measured before that, the line would be centred
    // by another font's width.
    canvas.TextOut(CentredLeft(canvas.TextWidth(title), m), InchesDown(kTitleTopInches, m), title);
    canvas.Font.SetSize(kAttributionPoints);
    const std::string attribution = AttributionLine(applicationTitle);
    canvas.TextOut(CentredLeft(canvas.TextWidth(attribution), m), InchesDown(kAttributionTopInches, m), attribution);
}

// The first draw goes onto the page already open, and a page is started only while text remains,
// so no blank page follows. With 1000 characters and draws that end at 400, 800 and 1000 the
// result is 3. An empty text still draws once and counts one page.
int RichTextPageRun(int textLength, const Types::TRect& firstRect, const Types::TRect& nextRect,
                    const std::function<void()>& newPage, const std::function<int(int, const Types::TRect&)>& drawPage)
{
    int pages = 1;
    int start = drawPage(0, firstRect);
    while (start < textLength) {
        newPage();
        ++pages;
        const int next = drawPage(start, nextRect);
        if (next <= start)
            break;  // this rectangle takes no line: more pages would take none either
        start = next;
    }
    return pages;
}

int PrintRichText(Printers::TPrinter& printer, const QTextDocument& doc, const Types::TRect& firstRect)
{
    const TPageMeasurements& m = printer.Measurements();
    // The 0.5 inch counts from the sheet's edge, so the offset comes off, unlike in InchesDown: at
    // 600 dpi with an offset of 100 the top is 200.
    const Types::TRect nextRect{firstRect.Left, static_cast<int>(kNextPageTopInches * m.DpiY - m.OffsetY),
                                firstRect.Right, firstRect.Bottom};
    return RichTextPageRun(
        RichTextPages::TextLength(doc), firstRect, nextRect, [&] { printer.NewPage(); },
        [&](int start, const Types::TRect& r) {
            // Returning start unchanged reports no progress, which ends the run when it happens on
            // a continuation page.
            if (r.IsEmpty())
                return start;
            return RichTextPages::DrawPage(*printer.Painter(), doc, start, QtText::ToQRect(r), m.DpiX, m.DpiY);
        });
}

// ---- choosing the printer and the job frame ------------------------------------------------

bool ChoosePrinter()
{
    // Made on first use and kept for later calls, with the application object as its owner.
    if (!Frm_printer::FPrinter)
        Frm_printer::FPrinter = new Frm_printer::TFPrinter(&Forms::Application());
    return Frm_printer::FPrinter->ShowModal() != Dialogs::mrCancel;
}

std::string PrintFailedMessage(const std::string& reason) { return "Printing failed: " + reason; }

std::string PrintoutSavedMessage(const std::string& file)
{
    return "The printout is saved as " + RuntimeHooks::FileNameInText(file) + ".";
}

bool RunPrintJob(Printers::TPrinter& printer, const TJobSettings& settings,
                 const std::function<void(Printers::TPrinter&, const TPageMeasurements&)>& body)
{
    Forms::TScreen& screen = Forms::Screen();
    const Cursors::TCursor saved = screen.Cursor();
    if (settings.Cursor != TJobCursor::Unchanged)
        screen.SetCursor(Cursors::crHourGlass);
    try {
        // Orientation and title are set before BeginDoc, so that the job starts with them.
        printer.Orientation = settings.Orientation;
        if (settings.SetTitle)
            printer.Title = Forms::Application().Title();
        printer.BeginDoc();
        body(printer, printer.Measurements());
        printer.EndDoc();
    } catch (const std::exception& e) {
        // Whatever the cursor setting, a failure puts back the cursor saved at the start, and does
        // so before the message box opens, so that the user does not answer it under an hourglass.
        printer.Abort();
        screen.SetCursor(saved);
        // EAbort is the silent way to give up a job: it is cleaned up like any other failure and
        // returns false, but no box is shown.
        if (!dynamic_cast<const Exceptions::EAbort*>(&e))
            (void)UserBoxes::Box(PrintFailedMessage(e.what()), "",
                                                  RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONERROR);
        return false;
    }
    // HourglassRestore brings back the earlier cursor, HourglassDefault sets the normal one
    // whatever was there before, and Unchanged leaves it alone.
    if (settings.Cursor == TJobCursor::HourglassRestore)
        screen.SetCursor(saved);
    else if (settings.Cursor == TJobCursor::HourglassDefault)
        screen.SetCursor(Cursors::crDefault);
    // A file the user did not name: where it went is said, or it is lost to them.
    if (!printer.LastPrintout().empty())
        (void)UserBoxes::Box(PrintoutSavedMessage(printer.LastPrintout()), "",
                                              RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONINFORMATION);
    return true;
}

}  // namespace PrnUtils
