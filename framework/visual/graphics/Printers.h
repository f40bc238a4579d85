// The printer: one object (Printer()) that runs print jobs on the chosen printer and draws
// their pages on a canvas in the device's own pixels.
//
// Printers lists the system's print queues (CUPS, through Qt Print Support) followed by one
// entry, kPdfFilePrinter, that writes the job to a PDF file (OutputFileName).  The list is built
// on first use and kept for the run; PrinterIndex is the system's default queue until one is
// chosen (the PDF entry when the system has no queue).  A job's page measurements (resolution,
// printable area, unprintable margins, sheet size) come from the chosen device.  The queues,
// the devices and the hand-over to a queue are the print plugin's (PrintPlugin.h), loaded when
// the printer is first used: without it, listing or printing throws EPrinter naming its file.
//
// A job that fails or is given up is aborted: nothing reaches the queue and no half-written
// PDF file is left (the PDF entry writes beside its target and puts the file in place at
// EndDoc, under a name no other file has: an earlier printout is never replaced).  AssignPrn presents the printer as a text file: each written line goes to the next
// line of the page in the canvas font in force, with new pages as needed.
// User-interface thread only.
//
// Decisions: docs/printing.md, section "The printer object".
#pragma once

#include <QPainter>

#include <memory>
#include <string>

#include "framework/runtime/text/StringLists.h"
#include "framework/runtime/files/TextFiles.h"
#include "framework/visual/graphics/Graphics.h"

namespace PrintPlugin {
class TPdfDevice;
}

namespace Printers {

// A printer refused an operation (no printer, a job already running, an unwritable output, a
// queue that has gone).
class EPrinter : public Exceptions::Exception {
public:
    using Exception::Exception;
};

enum class TPrinterOrientation { poPortrait, poLandscape };

// The name of the entry that prints to a PDF file.  Queue names cannot hold blanks, so no
// queue can take it.
inline constexpr const char* kPdfFilePrinter = "Print to PDF file";
// The PDF entry's device: a 300 dpi A4 sheet with a quarter inch that is not printed all round,
// like a common office printer.
inline constexpr int kPdfFileResolution = 300;
inline constexpr double kPdfFileMarginMm = 6.35;

// A running job's page, in device pixels (what a printer driver reports of its device).
struct TPageMeasurements {
    int DpiX = 0, DpiY = 0;                       // pixels per inch across and down
    int OffsetX = 0, OffsetY = 0;                 // printable area's corner from the sheet's corner
    int PhysicalWidth = 0, PhysicalHeight = 0;    // the whole sheet
    int PageWidth = 0, PageHeight = 0;            // the printable area
};

// The file a running job is written to: its name (bytes, as the file system has it) and,
// for the PDF entry's file, its open descriptor (-1 otherwise).
struct TPartialFile {
    std::string Name;
    int Fd = -1;
};

class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // The printers that can be chosen: the system's queues, then kPdfFilePrinter.  Built on
    // first use.
    StringLists::TStringList& Printers();
    // Lists the system's queues anew; the current printer goes back to the default.
    void Refresh();
    // The current printer's index in Printers: the system's default queue (else the PDF entry)
    // until one is set; -1 when the list is empty.
    int PrinterIndex();
    // Makes entry index current (-1: the default).  Throws EPrinter for another index, or
    // while a job runs.
    void SetPrinterIndex(int index);
    // The current printer's name ("" when there is none).
    std::string PrinterName();

    // Where the PDF entry writes its jobs (default: DefaultOutputFileName()).  A printout never
    // replaces a file: where one has that name it takes the first free one of "-2", "-3"...
    // before the extension ("printout-2.pdf").
    std::string OutputFileName;
    // The file the last job ended by EndDoc was saved as, when it went to the PDF entry; empty
    // when it went to a queue (or no job has ended yet).
    const std::string& LastPrintout() const { return lastPrintout_; }
    // The job's name in the print queue, and the PDF's title.
    std::string Title;
    // Set before BeginDoc.
    TPrinterOrientation Orientation = TPrinterOrientation::poPortrait;

    // Starts a job on its first page on the current printer.  Throws EPrinter when there is no
    // printer, a job runs already, the queue has gone or the output cannot be written.
    void BeginDoc();
    // Ends the job and hands it to the queue (or puts the PDF file in place).  Throws EPrinter
    // when the output cannot be completed; the job is then aborted.  EPrinter without a job.
    void EndDoc();
    // Gives the job up: nothing is printed, no file is left.  Nothing happens without a job.
    void Abort();
    // Starts a new page; EPrinter without a job.
    void NewPage();
    bool Printing() const { return painter_ != nullptr; }
    // 1-based number of the page being drawn.
    int PageNumber() const { return pageNumber_; }
    // The printable page in device pixels (0 without a job).
    int PageWidth() const { return measurements_.PageWidth; }
    int PageHeight() const { return measurements_.PageHeight; }
    // The running job's page measurements; EPrinter without a job.
    const TPageMeasurements& Measurements() const;
    // The canvas of the page being drawn (drawing needs a running job); its origin is the
    // printable area's corner and its PixelsPerInch the device's.
    Graphics::TCanvas& Canvas() { return canvas_; }
    // The painter of the running job (nullptr without one), for drawing the canvas cannot do.
    QPainter* Painter() const { return painter_.get(); }

private:
    void EnsureList();
    void FinishJob();

    StringLists::TStringList printers_;
    bool listed_ = false;
    int index_ = -1;  // -1: the default
    std::unique_ptr<PrintPlugin::TPdfDevice> device_;
    std::unique_ptr<QPainter> painter_;
    TPartialFile partialFile_;  // the job's PDF while it is written
    std::string jobPrinter_;   // the printer the running job goes to
    Graphics::TCanvas canvas_;
    TPageMeasurements measurements_;
    int pageNumber_ = 0;
    std::string lastPrintout_;
};

// The program's printer.
TPrinter& Printer();

// The nth name a printout of the PDF entry may take (from 1): target itself, then the same
// name with "-2", "-3"... before its extension ("printout.pdf", "printout-2.pdf"), up to
// kMostPrintoutNames; a job finding all of them taken fails.
inline constexpr int kMostPrintoutNames = 9999;
std::string PrintoutName(const std::string& target, int n);

// Where the PDF entry writes unless told otherwise: printout.pdf in the user's Documents
// folder, or in the home folder when there is no Documents folder.
std::string DefaultOutputFileName();

// Binds f to the printer: Rewrite starts a job, each written line goes to the next line of
// the page in the canvas font in force when it is written, Close ends the job.
void AssignPrn(TextFiles::TTextFile& f);

}  // namespace Printers
