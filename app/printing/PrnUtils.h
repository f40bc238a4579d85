// Printing services shared by every print command of the guide:
// - the abort window of a print job (TAbortDialog, made once at start-up as AbortDialog);
// - DIB pairs: a picture as a header block and a pixel block, read from a BMP stream or made
//   from a bitmap, for the bitmap printing library (DibPrint);
// - the page conventions: choosing the printer, the job frame (orientation, title, cursor,
//   and an aborted job with the user told why when anything fails), positions from the page
//   measurements, the heading lines, pictures fitted into a box, and the rich-text page run.
// What a page looks like is decided here and in the printed pages' own functions; the windows'
// handlers only read their controls and call them.  User-interface thread only.
//
// Decisions: docs/printing.md, section "Printing services".
#pragma once

#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/printing/DibPrint.h"
#include "framework/runtime/files/Streams.h"
#include "framework/visual/core/Cursors.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/graphics/Graphics.h"
#include "framework/visual/graphics/Printers.h"
#include "framework/visual/controls/StdCtrls.h"

namespace PrnUtils {

class TAbortDialog : public Forms::TForm {
    FG_CLASS(TAbortDialog, TForm)
public:
    explicit TAbortDialog(Classes::TComponent* owner);

    // Asks the running job to stop.
    void btnCancelClick(Classes::TObject* sender);

    StdCtrls::TButton* btnCancel;
    int32_t Aborted = 0;  // 1 once Cancel was pressed
};

extern TAbortDialog* AbortDialog;

// ---- DIB pairs ------------------------------------------------------------------------------

// A block of zero-filled memory that knows its length, so that nothing walks past its end.
struct TDIBBlock {
    std::vector<uint8_t> Bytes;
    std::span<const uint8_t> Span() const { return Bytes; }
};
using HDIBMEM = TDIBBlock*;

// The largest block handed out (the bitmap library refuses larger pictures anyway).
constexpr std::size_t kMaxDIBBlock = static_cast<std::size_t>(DibPrint::kMaxImageBytes);

// A new zero-filled block of count bytes; nullptr when it cannot be had (also for 0 or more
// than kMaxDIBBlock bytes).
HDIBMEM DIBAllocMem(std::size_t count);
// Frees block (nothing for nullptr); returns nullptr.
HDIBMEM DIBFreeMem(HDIBMEM block);

// A DIB pair owned by the caller: frees both blocks when it goes.
struct TDIBPair {
    HDIBMEM Header = nullptr;
    HDIBMEM Pixels = nullptr;
    int Width = 0, Height = 0;
    TDIBPair() = default;
    ~TDIBPair();
    TDIBPair(const TDIBPair&) = delete;
    TDIBPair& operator=(const TDIBPair&) = delete;
};

// Reads one BMP file image from the stream's position: the header block (info or core header
// with its colour table) and the pixel block.  True with both blocks, the width and the height
// (always positive) set; false with no block held for anything else: no stream, not "BM", a
// header of another size than 12 or 40 bytes, no pixel data, a picture under 32 bytes of
// pixels, an uncompressed picture whose pixel data (its image size field, or the stream) is
// shorter than its rows, or a stream cut short.
bool ReadDIBFromStream(Streams::TStream* stream, HDIBMEM& header, HDIBMEM& pixels, int& width, int& height);
bool ReadDIBFromStream(Streams::TStream* stream, TDIBPair& dib);
// The bitmap as a DIB pair, through its BMP file form; false (no blocks) when it cannot be
// written or read back (an empty bitmap).
bool BitmapToDIB(const Graphics::TBitmap& bitmap, HDIBMEM& header, HDIBMEM& pixels, int& width, int& height);
bool BitmapToDIB(const Graphics::TBitmap& bitmap, TDIBPair& dib);

// ---- page conventions ----------------------------------------------------------------------

using Printers::TPageMeasurements;

// trunc(k x dpiX - offX): k inches from the sheet's left edge.
int InchesFromLeft(double k, const TPageMeasurements& m);
// trunc(k x dpiY): k inches down from the printable area's top.
int InchesDown(double k, const TPageMeasurements& m);
// The left edge that centres width in the printable width (physW - 2 x offX).
int CentredLeft(int width, const TPageMeasurements& m);

// Where a bw x bh picture goes in a box of width x height at its top-left corner, aspect kept:
// the height stays when the box is relatively wider (or as wide), else the width.
Types::TRect FitBitmapBox(int bw, int bh, int left, int top, int width, int height);

// A drawing device for the bitmap library over the printer's running job; Printers::EPrinter
// without one.
DibPrint::TDeviceCaps PrinterCaps(const Printers::TPrinter& printer);

// Prints the bitmap shrunk or stretched into the box (FitBitmapBox) on device in source tiles.
// False, with nothing drawn, when the bitmap cannot be made into a DIB.
bool PrintBitmapInBox(DibPrint::TDibDevice& device, const Graphics::TBitmap& bitmap, int left, int top, int width,
                      int height);

// The page heading: the title line (Arial 20 pt bold, centred, top at 0.3 inch) and the
// attribution line (11 pt, top at 0.7 inch) "Printed from Korvane's "<applicationTitle>"".
// Leaves the canvas font at Arial 11 pt bold, the font in which bodies measure their start.
void PrintHeadingLines(Graphics::TCanvas& canvas, const TPageMeasurements& m, const std::string& title,
                       const std::string& applicationTitle);
// The attribution line's text.
std::string AttributionLine(const std::string& applicationTitle);

// The rich-text page run.  Draws text from its start into firstRect and, while text remains,
// starts a page (newPage) and draws the rest into nextRect.  drawPage(start, rect) draws what
// fits from start and returns where the next page starts.  The run ends when the text is done
// or a page advances nothing (a rectangle too small for a line); returns the pages drawn on
// (at least 1).
int RichTextPageRun(int textLength, const Types::TRect& firstRect, const Types::TRect& nextRect,
                    const std::function<void()>& newPage, const std::function<int(int, const Types::TRect&)>& drawPage);
// The run of doc on the printer's running job: nextRect keeps firstRect's sides and bottom
// and starts 0.5 inch below the sheet's top edge.  Printers::EPrinter without a running job.
int PrintRichText(Printers::TPrinter& printer, const QTextDocument& doc, const Types::TRect& firstRect);

// ---- choosing the printer and the job frame ------------------------------------------------

// Shows the printer chooser (Frm_printer::FPrinter) modally: true unless it was cancelled.
bool ChoosePrinter();

// What a command does with the screen cursor while its job runs.
enum class TJobCursor { Unchanged, HourglassRestore, HourglassDefault };

struct TJobSettings {
    Printers::TPrinterOrientation Orientation = Printers::TPrinterOrientation::poPortrait;
    bool SetTitle = true;  // the job is named by the application's title
    TJobCursor Cursor = TJobCursor::HourglassDefault;
};

// The message shown when a job fails.
std::string PrintFailedMessage(const std::string& reason);
// The message shown when a job to the PDF entry is done: the file it was saved as, marked
// (RuntimeHooks::FileNameInText) so that the box spells it as the file system does.
std::string PrintoutSavedMessage(const std::string& file);

// Runs one print job on the printer: cursor, orientation, title and BeginDoc; then body (which
// draws the pages; NewPage as needed); then EndDoc and the cursor as settings say; a job to the
// PDF entry then tells the user the file it was saved as (PrintoutSavedMessage).  When
// anything fails the job is aborted (nothing printed, no file left), the cursor is put back and
// the user is shown why; false then.  Framework exceptions of body are reported the same way.
bool RunPrintJob(Printers::TPrinter& printer, const TJobSettings& settings,
                 const std::function<void(Printers::TPrinter&, const TPageMeasurements&)>& body);

}  // namespace PrnUtils
