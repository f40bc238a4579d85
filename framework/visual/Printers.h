// The printer: one object (Printer()) that runs print jobs on the chosen printer and draws
// their pages on a canvas.  On this system a printer writes its job to a PDF file
// (OutputFileName); Printers lists the printers that can be chosen, and an empty list means
// that none is set up.  AssignPrn presents the printer as a text file: each written line
// goes to the next line of the page in the canvas font in force, with new pages as needed.
// User-interface thread only.
#pragma once

#include <QPainter>
#include <QPdfWriter>

#include <memory>
#include <string>

#include "framework/runtime/StringLists.h"
#include "framework/runtime/TextFiles.h"
#include "framework/visual/Graphics.h"

namespace Printers {

// A printer refused an operation (no printer, a job already running, an unwritable output).
class EPrinter : public Exceptions::Exception {
public:
    using Exception::Exception;
};

class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // The printers that can be chosen (one PDF printer at start).
    StringLists::TStringList& Printers() { return printers_; }
    // Where the PDF printer writes its jobs.
    std::string OutputFileName;
    // The job's name.
    std::string Title;

    // Starts a job on its first page.  Throws EPrinter when there is no printer, a job runs
    // already or the output cannot be written.
    void BeginDoc();
    // Ends the job and writes it out.  REQUIRES: Printing().
    void EndDoc();
    // Starts a new page.  REQUIRES: Printing().
    void NewPage();
    bool Printing() const { return writer_ != nullptr; }
    // 1-based number of the page being drawn.
    int PageNumber() const { return pageNumber_; }
    // The printable page in canvas pixels.
    int PageWidth() const;
    int PageHeight() const;
    // The canvas of the page being drawn (drawing needs a running job).
    Graphics::TCanvas& Canvas() { return canvas_; }

private:
    StringLists::TStringList printers_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
    Graphics::TCanvas canvas_;
    int pageNumber_ = 0;
};

// The program's printer.
TPrinter& Printer();

// Binds f to the printer: Rewrite starts a job, each written line goes to the next line of
// the page in the canvas font in force when it is written, Close ends the job.
void AssignPrn(TextFiles::TTextFile& f);

}  // namespace Printers
