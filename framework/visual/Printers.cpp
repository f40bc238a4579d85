/*
 * Runs one print job at a time into a PDF file and lets a text file print through it. BeginDoc
 * creates the writer, then a painter on it, and hands the painter to the canvas; EndDoc takes them
 * apart in the reverse order. The existence of the writer marks a job as running. The text file
 * functions at the end drive the one shared printer: opening begins the job, output draws
 * completed lines, and closing draws what is left and ends the job.
 */
#include "framework/visual/Printers.h"

#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QStandardPaths>

#include "framework/visual/QtText.h"

namespace Printers {

namespace {

// The PDF printer draws in screen pixels, so that fonts measured for the screen keep their size.
constexpr int kPrinterResolution = Graphics::kPixelsPerInch;
constexpr double kPageMarginMm = 12.7;  // half an inch, what common printers cannot reach
constexpr const char* kPdfPrinterName = "PDF file";
constexpr const char* kDefaultOutputName = "printout.pdf";

std::string DefaultOutput()
{
    // Qt returns an empty string when it cannot determine the documents folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QtText::FromQString(QDir(folder).filePath(kDefaultOutputName));
}

}  // namespace

TPrinter::TPrinter() : OutputFileName(DefaultOutput()) { printers_.Add(kPdfPrinterName); }

TPrinter::~TPrinter()
{
    // Completes the PDF of a job still running, while the canvas and painter still exist.
    if (Printing())
        EndDoc();
}

void TPrinter::BeginDoc()
{
    if (printers_.Count() == 0)
        throw EPrinter("No printer is set up");
    if (Printing())
        throw EPrinter("Printing in progress");
    if (OutputFileName.empty())
        throw EPrinter("The printer has no output file");
    {
        // QPdfWriter reports nothing when it cannot write: try the file first.
        QFile probe(QtText::ToQString(OutputFileName));
        // Opening for writing creates the file or empties an old one, so the earlier content is
        // gone once the probe succeeds. The probe closes at the end of this block, before the
        // writer opens the same path.
        if (!probe.open(QIODevice::WriteOnly))
            throw EPrinter("Cannot print to " + OutputFileName + ": " + QtText::FromQString(probe.errorString()));
    }
    writer_ = std::make_unique<QPdfWriter>(QtText::ToQString(OutputFileName));
    // Set before the canvas is told the page size, because the writer measures its pages in dots
    // of this resolution.
    writer_->setResolution(kPrinterResolution);
    writer_->setTitle(QtText::ToQString(Title));
    writer_->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                       QMarginsF(kPageMarginMm, kPageMarginMm, kPageMarginMm, kPageMarginMm),
                                       QPageLayout::Millimeter));
    painter_ = std::make_unique<QPainter>(writer_.get());
    canvas_.BeginPaint(painter_.get(), PageWidth(), PageHeight());
    pageNumber_ = 1;
}

void TPrinter::EndDoc()
{
    if (!Printing())
        throw EPrinter("Printer is not printing");
    // The canvas lets go of the painter first, and the painter goes before the writer, since a Qt
    // paint device must outlive the painter working on it.
    canvas_.EndPaint();
    painter_->end();
    painter_.reset();
    writer_.reset();
    pageNumber_ = 0;
}

void TPrinter::NewPage()
{
    if (!Printing())
        throw EPrinter("Printer is not printing");
    writer_->newPage();
    ++pageNumber_;
}

int TPrinter::PageWidth() const { return writer_ ? writer_->width() : 0; }
int TPrinter::PageHeight() const { return writer_ ? writer_->height() : 0; }

TPrinter& Printer()
{
    static TPrinter printer;
    return printer;
}

namespace {

// What the printer text file keeps between writes.
struct TPrnState {
    std::string pending;  // the part of a line written so far
    int y = 0;            // where the next line goes
};

// The reference stays valid because UserData holds the state until PrnClose resets it.
TPrnState& StateOf(TextFiles::TTextFile& f) { return *std::any_cast<std::shared_ptr<TPrnState>>(f.UserData); }

void PrintLine(TPrnState& state, const std::string& line)
{
    TPrinter& p = Printer();
    Graphics::TCanvas& canvas = p.Canvas();
    const int height = canvas.TextHeight("X");
    if (state.y + height > p.PageHeight()) {
        p.NewPage();
        state.y = 0;
    }
    canvas.TextOut(0, state.y, line);
    state.y += height;
}

int PrnOpen(TextFiles::TTextFile& f)
{
    if (f.Mode != TextFiles::TTextMode::Output)
        return FileModel::ioAccessDenied;
    try {
        // A text file reports errors as codes, so the printer's exception stops here.
        Printer().BeginDoc();
    } catch (const EPrinter&) {
        return FileModel::ioAccessDenied;
    }
    f.UserData = std::make_shared<TPrnState>();
    return FileModel::ioOk;
}

int PrnOutput(TextFiles::TTextFile& f)
{
    TPrnState& state = StateOf(f);
    // A line may arrive in pieces: "ab" in one call and "c\r\n" in the next print as one line
    // "abc". An empty line still moves down by one line height.
    for (std::size_t i = 0; i < f.BufPos; ++i) {
        const char c = f.Buffer[i];
        if (c == '\n') {
            PrintLine(state, state.pending);
            state.pending.clear();
        } else if (c != '\r') {
            state.pending += c;
        }
    }
    f.BufPos = 0;
    return FileModel::ioOk;
}

int PrnClose(TextFiles::TTextFile& f)
{
    TPrnState& state = StateOf(f);
    // Prints a last line that was not ended by a line feed.
    if (!state.pending.empty())
        PrintLine(state, state.pending);
    f.UserData.reset();
    Printer().EndDoc();
    return FileModel::ioOk;
}

}  // namespace

void AssignPrn(TextFiles::TTextFile& f)
{
    // Closes through the functions bound so far, before they are replaced.
    if (f.Mode != TextFiles::TTextMode::Closed)
        (void)f.Close();
    f.Name = "PRN";
    f.OpenFunc = PrnOpen;
    f.InOutFunc = PrnOutput;
    f.FlushFunc = PrnOutput;  // each write is drawn in the font in force at once
    f.CloseFunc = PrnClose;
}

}  // namespace Printers
