// The printing services: the printer chooser over the printer object, DIB pairs from BMP
// streams and bitmaps, pictures fitted into a box, the heading lines, the rich-text page run,
// the job frame's guard, and jobs on a real print queue (the private cupsd that the test
// command starts; those tests skip with the reason where it could not start).
#include "app/mainwindow/Frm_main.h"
#include "app/printing/Frm_printer.h"
#include "app/printing/PrnUtils.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/graphics/Printers.h"
#include "framework/visual/text/QtText.h"
#include "framework/visual/text/RichTextPages.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PdfChecks.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace PrintingServicesTestSource {

using namespace PrnUtils;
using Printers::TPageMeasurements;
using TestCommands::RunCommand;
using TestCommands::ShellQuote;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A BMP file: file header, a header of headerSize bytes (40 or 108 as an info header, 12 as a
// core header), a colour table of tableBytes and pixelBytes of pixel data.
struct Bmp {
    uint32_t headerSize = 40;
    int32_t width = 10, height = 10;
    uint16_t bits = 24;
    uint32_t compression = 0, imageSize = 0;
    int tableBytes = 0;
    int pixelBytes = 10 * 32;
    std::string magic = "BM";

    std::string Bytes_() const
    {
        Bytes b(14 + headerSize + tableBytes + pixelBytes, 0x5A);
        b[0] = uint8_t(magic[0]);
        b[1] = uint8_t(magic[1]);
        Put32(b, 2, uint32_t(b.size()));
        Put32(b, 6, 0);
        Put32(b, 10, 14 + headerSize + tableBytes);
        std::fill(b.begin() + 14, b.begin() + 14 + headerSize + tableBytes, 0);
        Put32(b, 14, headerSize);
        if (headerSize == 12) {
            Put16(b, 18, uint16_t(width));
            Put16(b, 20, uint16_t(height));
            Put16(b, 22, 1);
            Put16(b, 24, bits);
        } else {
            Put32(b, 18, uint32_t(width));
            Put32(b, 22, uint32_t(height));
            Put16(b, 26, 1);
            Put16(b, 28, bits);
            Put32(b, 30, compression);
            Put32(b, 34, imageSize);
        }
        return std::string(b.begin(), b.end());
    }
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string PdfText(const std::string& pdf)
{
    return RunCommand("pdftotext -layout " + ShellQuote(pdf) + " - 2>/dev/null").Output;
}

int PdfPages(const std::string& pdf)
{
    const std::string info = RunCommand("pdfinfo " + ShellQuote(pdf) + " 2>/dev/null").Output;
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The printer object aimed at the PDF entry and a file of the test's own; puts the printer
// back as it found it.
class PrinterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        printer().Refresh();
        savedOutput_ = printer().OutputFileName;
        printer().OutputFileName = dir_ / "out.pdf";
        // The printer is the program's one: a job before (a landscape plate) leaves its turn.
        savedOrientation_ = printer().Orientation;
        printer().Orientation = Printers::TPrinterOrientation::poPortrait;
        printer().SetPrinterIndex(printer().Printers().IndexOf(Printers::kPdfFilePrinter));
    }
    void TearDown() override
    {
        printer().Abort();
        printer().OutputFileName = savedOutput_;
        printer().Orientation = savedOrientation_;
        printer().Refresh();
        Forms::Screen().SetCursor(Cursors::crDefault);
    }
    static Printers::TPrinter& printer() { return Printers::Printer(); }
    std::string Output() const { return dir_ / "out.pdf"; }

    TestPaths::ScratchDir dir_{"printing"};
    std::string savedOutput_;
    Printers::TPrinterOrientation savedOrientation_ = Printers::TPrinterOrientation::poPortrait;
};

// Answers the chooser, once it shows, with what act does.
void WhenChooserShows(std::function<void(Frm_printer::TFPrinter&)> act)
{
    QTimer::singleShot(0, [act] {
        if (Frm_printer::FPrinter && Frm_printer::FPrinter->isVisible())
            act(*Frm_printer::FPrinter);
    });
}

}  // namespace

// ---- the chooser ------------------------------------------------------------------------------

TEST_F(PrinterFixture, ChooserListsThePrintersWithTheCurrentOneSelectedAndOkOrDoubleClickChooses)
{
    // Two more entries to choose among, whatever the system offers.
    printer().Printers().Add("OfficeLaser");
    printer().Printers().Add("Plotter");
    const int pdf = printer().Printers().IndexOf(Printers::kPdfFilePrinter);
    ASSERT_GE(pdf, 0);
    std::vector<std::string> shown;
    int selected = -2;
    WhenChooserShows([&](Frm_printer::TFPrinter& chooser) {
        shown = chooser.ListBoxPrinters->Items();
        selected = chooser.ListBoxPrinters->ItemIndex();
        chooser.ListBoxPrinters->SetItemIndex(shown.size() - 1);  // "Plotter"
        chooser.ButtonOK->Click();
    });
    EXPECT_TRUE(ChoosePrinter());
    ASSERT_EQ(int(shown.size()), printer().Printers().Count());
    for (int i = 0; i < printer().Printers().Count(); ++i)
        EXPECT_EQ(shown[i], printer().Printers()[i]);
    EXPECT_EQ(selected, pdf);
    EXPECT_EQ(printer().PrinterName(), "Plotter");

    // Shown again: the current one is selected; a double click on another chooses it.
    WhenChooserShows([&](Frm_printer::TFPrinter& chooser) {
        selected = chooser.ListBoxPrinters->ItemIndex();
        chooser.ListBoxPrinters->SetItemIndex(chooser.ListBoxPrinters->Count() - 2);  // "OfficeLaser"
        chooser.ListBoxPrintersDblClick(chooser.ListBoxPrinters);
    });
    EXPECT_TRUE(ChoosePrinter());
    EXPECT_EQ(selected, printer().Printers().Count() - 1);
    EXPECT_EQ(printer().PrinterName(), "OfficeLaser");
}

TEST_F(PrinterFixture, CancelInTheChooserKeepsThePrinterAndPrintsNothing)
{
    printer().Printers().Add("OfficeLaser");
    for (bool byEscape : {false, true}) {
        WhenChooserShows([&](Frm_printer::TFPrinter& chooser) {
            chooser.ListBoxPrinters->SetItemIndex(chooser.ListBoxPrinters->Count() - 1);
            if (byEscape)
                chooser.Close();
            else
                chooser.ButtonCancel->Click();
        });
        EXPECT_FALSE(ChoosePrinter());
        EXPECT_EQ(printer().PrinterName(), Printers::kPdfFilePrinter);
    }
    EXPECT_FALSE(std::filesystem::exists(Output()));
}

TEST_F(PrinterFixture, PrinterListEndsWithThePdfEntryAndRefusesOtherIndexes)
{
    StringLists::TStringList& list = printer().Printers();
    ASSERT_GE(list.Count(), 1);
    EXPECT_EQ(list[list.Count() - 1], Printers::kPdfFilePrinter);
    // The system's queues come first, as the system names them.
    const QStringList queues = QPrinterInfo::availablePrinterNames();
    ASSERT_EQ(list.Count(), queues.size() + 1);
    for (int i = 0; i < queues.size(); ++i)
        EXPECT_EQ(list[i], queues[i].toStdString());
    EXPECT_THROW(printer().SetPrinterIndex(list.Count()), Printers::EPrinter);
    EXPECT_THROW(printer().SetPrinterIndex(-2), Printers::EPrinter);
    EXPECT_EQ(printer().PrinterName(), Printers::kPdfFilePrinter);
}

// ---- the PDF entry's device -------------------------------------------------------------------

TEST_F(PrinterFixture, PdfEntryMeasuresAnA4SheetAt300DpiAndWritesItsFileOnlyAtTheEnd)
{
    printer().Title = "Measured job";
    printer().BeginDoc();
    const TPageMeasurements m = printer().Measurements();
    EXPECT_EQ(m.DpiX, 300);
    EXPECT_EQ(m.DpiY, 300);
    EXPECT_NEAR(m.PhysicalWidth, 2480, 1);   // 210 mm
    EXPECT_NEAR(m.PhysicalHeight, 3508, 1);  // 297 mm
    EXPECT_EQ(m.OffsetX, 75);                // a quarter inch
    EXPECT_EQ(m.OffsetY, 75);
    EXPECT_EQ(m.PageWidth, m.PhysicalWidth - 150);
    EXPECT_EQ(m.PageHeight, m.PhysicalHeight - 150);
    EXPECT_EQ(printer().Canvas().PixelsPerInch, 300);
    // A font keeps its size in points on the printer: 20 pt are about 83 pixels at 300 dpi.
    printer().Canvas().Font.SetSize(20);
    EXPECT_NEAR(printer().Canvas().TextHeight("A"), 20 * 300 / 72 * 1.15, 20);
    EXPECT_FALSE(std::filesystem::exists(Output()));
    const mode_t mask = ::umask(022);
    printer().EndDoc();
    ::umask(mask);
    EXPECT_EQ(PdfPages(Output()), 1);
    // An ordinary file for the user, not the private temporary file it was written as.
    EXPECT_EQ(std::filesystem::status(Output()).permissions(), static_cast<std::filesystem::perms>(0644));
    const std::string info = RunCommand("pdfinfo " + ShellQuote(Output())).Output;
    EXPECT_NE(info.find("Measured job"), std::string::npos) << info;
    EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;

    // Landscape turns the sheet.
    printer().Orientation = Printers::TPrinterOrientation::poLandscape;
    printer().BeginDoc();
    EXPECT_NEAR(printer().Measurements().PhysicalWidth, 3508, 1);
    EXPECT_NEAR(printer().Measurements().PhysicalHeight, 2480, 1);
    printer().EndDoc();
    printer().Orientation = Printers::TPrinterOrientation::poPortrait;
}

// ---- the job frame's guard -------------------------------------------------------------------

TEST_F(PrinterFixture, AFailingJobIsAbortedLeavesNoFileRestoresTheCursorAndSaysWhy)
{
    // An older printout stays as it was.
    { std::ofstream(Output()) << "old printout"; }
    Forms::Screen().SetCursor(Cursors::crDrag);
    RuntimeHooks::ScriptedMessageBoxes boxes;
    const bool printed = RunPrintJob(printer(), {}, [](Printers::TPrinter& p, const TPageMeasurements&) {
        p.Canvas().TextOut(0, 0, "half a page");
        p.NewPage();
        throw Exceptions::Exception("Out of paper");
    });
    EXPECT_FALSE(printed);
    EXPECT_FALSE(printer().Printing());
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDrag);
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Printing failed: Out of paper");
    EXPECT_EQ(ReadFile(Output()), "old printout");
    // Nothing half-written is left beside it either.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);

    // A job that cannot start says why too, and leaves the cursor as it was.
    printer().OutputFileName = dir_ / "no/such/folder/out.pdf";
    EXPECT_FALSE(RunPrintJob(printer(), {}, [](Printers::TPrinter&, const TPageMeasurements&) {}));
    ASSERT_EQ(boxes.Log().size(), 2u);
    EXPECT_EQ(boxes.Log()[1].text.rfind("Printing failed: Cannot print to ", 0), 0u) << boxes.Log()[1].text;
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDrag);
    EXPECT_FALSE(printer().Printing());

    // A job that ends well: hourglass while it runs, the default cursor after; the older
    // printout is kept and the new one takes the next free name, which the user is told.
    printer().OutputFileName = Output();
    Cursors::TCursor during = Cursors::crDefault;
    EXPECT_TRUE(RunPrintJob(printer(), {}, [&](Printers::TPrinter&, const TPageMeasurements&) {
        during = Forms::Screen().Cursor();
    }));
    EXPECT_EQ(during, Cursors::crHourGlass);
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDefault);
    EXPECT_EQ(ReadFile(Output()), "old printout");
    EXPECT_EQ(PdfPages(dir_ / "out-2.pdf"), 1);
    ASSERT_EQ(boxes.Log().size(), 3u);
    EXPECT_EQ(boxes.Log()[2].text, "The printout is saved as " + (dir_ / "out-2.pdf") + ".");
}

// Prints to the PDF entry never replace a file: each takes the first free name of the
// printout's, "-2", "-3"... before the extension, also past a name another program took (a
// folder) and for a name without an extension; LastPrintout says which.  A job to a queue
// leaves it empty.
TEST_F(PrinterFixture, EveryPrintoutIsKeptUnderANameOfItsOwn)
{
    struct Case {
        std::string output;  // OutputFileName
        std::string taken;   // a folder made there before the job, or nothing
        std::string saved;   // where the job lands
    };
    const std::vector<Case> cases = {
        {dir_ / "log.pdf", "", dir_ / "log.pdf"},
        {dir_ / "log.pdf", "", dir_ / "log-2.pdf"},
        {dir_ / "log.pdf", dir_ / "log-3.pdf", dir_ / "log-4.pdf"},
        {dir_ / "log.pdf", "", dir_ / "log-5.pdf"},
        {dir_ / "plain", "", dir_ / "plain"},
        {dir_ / "plain", "", dir_ / "plain-2"},
        {dir_ / ".hidden", "", dir_ / ".hidden"},
        {dir_ / ".hidden", "", dir_ / ".hidden-2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        if (!c.taken.empty())
            std::filesystem::create_directories(c.taken);
        printer().OutputFileName = c.output;
        printer().BeginDoc();
        printer().Canvas().TextOut(0, 0, "Printout number " + std::to_string(++n));
        printer().EndDoc();
        EXPECT_EQ(printer().LastPrintout(), c.saved);
        EXPECT_NE(PdfText(c.saved).find("Printout number " + std::to_string(n)), std::string::npos);
    }
    // Every one is still there with its own text.
    n = 0;
    for (const Case& c : cases)
        EXPECT_NE(PdfText(c.saved).find("Printout number " + std::to_string(++n)), std::string::npos) << c.saved;
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "log-3.pdf"));
}

// ---- heading lines ---------------------------------------------------------------------------

TEST_F(PrinterFixture, HeadingLinesCentreTheTitleAndTheAttribution)
{
    Forms::Application().SetTitle("Pelorin Guide");
    ASSERT_TRUE(RunPrintJob(printer(), {}, [](Printers::TPrinter& p, const TPageMeasurements& m) {
        PrintHeadingLines(p.Canvas(), m, "Glossary Term: abdominal", "Pelorin Guide");
        // The body measures from the attribution line's font: Arial 11 pt bold.
        EXPECT_EQ(p.Canvas().Font.Name, "Arial");
        EXPECT_EQ(p.Canvas().Font.Size(), 11);
        EXPECT_EQ(p.Canvas().Font.Style, Graphics::fsBold);
    }));
    const std::string bbox = RunCommand("pdftotext -bbox " + ShellQuote(Output()) + " - ").Output;
    const std::string text = PdfText(Output());
    EXPECT_NE(text.find("Glossary Term: abdominal"), std::string::npos) << text;
    EXPECT_NE(text.find("Printed from Korvane's \"Pelorin Guide\""), std::string::npos) << text;
    // Centred: the title's middle is the sheet's middle (within a few points).
    const auto word = [&](const std::string& w, double& xMin, double& xMax, double& yMin) {
        const auto at = bbox.find(">" + w + "<");
        ASSERT_NE(at, std::string::npos) << w;
        const auto line = bbox.rfind("<word", at);
        ASSERT_EQ(std::sscanf(bbox.c_str() + line, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\"", &xMin, &yMin, &xMax), 3);
    };
    double gx0, gx1, gy, ax0, ax1, ay, dummy;
    word("Glossary", gx0, dummy, gy);
    word("abdominal", dummy, gx1, dummy);
    word("Printed", ax0, dummy, ay);
    word("Guide&quot;", dummy, ax1, dummy);
    const double middle = 595.276 / 2;
    EXPECT_NEAR((gx0 + gx1) / 2, middle, 3);
    EXPECT_NEAR((ax0 + ax1) / 2, middle, 3);
    // Tops at 0.3 and 0.7 inch below the printable area's top (a quarter inch down the sheet),
    // give or take the space above the letters.
    EXPECT_NEAR(gy, 72 * (0.25 + 0.3), 8);
    EXPECT_NEAR(ay, 72 * (0.25 + 0.7), 6);
}

// ---- DIB pairs -------------------------------------------------------------------------------

TEST(DibPairs, ReadDibFromStreamAcceptsAndRefusesHeadersAsTheFormatSays)
{
    struct Case {
        const char* what;
        Bmp bmp;
        int cut;  // bytes cut off the stream's end
        bool accepted;
        int width, height, pixelBytes, headerBytes;
    };
    const auto bmp = [](auto change) {
        Bmp b;
        change(b);
        return b;
    };
    const Case cases[] = {
        {"24-bit, image size 0", Bmp{}, 0, true, 10, 10, 320, 40},
        {"top-down", bmp([](Bmp& b) { b.height = -10; }), 0, true, 10, 10, 320, 40},
        {"core header, 8 bits", bmp([](Bmp& b) { b.headerSize = 12; b.bits = 8; b.tableBytes = 768; b.pixelBytes = 120; }),
         0, true, 10, 10, 120, 12 + 768},
        {"image size field with padding", bmp([](Bmp& b) { b.imageSize = 330; b.pixelBytes = 330; }), 0, true, 10, 10, 330,
         40},
        {"run-length data as long as its field",
         bmp([](Bmp& b) { b.bits = 8; b.compression = 1; b.imageSize = 40; b.tableBytes = 1024; b.pixelBytes = 40; }), 0,
         true, 10, 10, 40, 40 + 1024},
        {"108-byte header", bmp([](Bmp& b) { b.headerSize = 108; }), 0, false, 0, 0, 0, 0},
        {"not BM", bmp([](Bmp& b) { b.magic = "MB"; }), 0, false, 0, 0, 0, 0},
        {"2 x 2 (16 bytes of pixels)", bmp([](Bmp& b) { b.width = b.height = 2; b.pixelBytes = 16; }), 0, false, 0, 0, 0, 0},
        {"cut short inside the pixels", Bmp{}, 10, false, 0, 0, 0, 0},
        {"no pixel data", bmp([](Bmp& b) { b.pixelBytes = 0; }), 0, false, 0, 0, 0, 0},
        {"image size field shorter than the rows", bmp([](Bmp& b) { b.imageSize = 40; }), 0, false, 0, 0, 0, 0},
        {"width 0", bmp([](Bmp& b) { b.width = 0; }), 0, false, 0, 0, 0, 0},
        {"rows beyond any block", bmp([](Bmp& b) { b.width = 0x7FFFFFFF; b.height = -0x7FFFFFFF; b.bits = 32; }), 0, false,
         0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.bmp.Bytes_();
        bytes.resize(bytes.size() - c.cut);
        bytes = "lead" + bytes;  // read from the stream's position
        Streams::TStringStream stream(bytes);
        stream.SetPosition(4);
        HDIBMEM header = reinterpret_cast<HDIBMEM>(1), pixels = reinterpret_cast<HDIBMEM>(1);
        int w = -1, h = -1;
        const bool ok = ReadDIBFromStream(&stream, header, pixels, w, h);
        EXPECT_EQ(ok, c.accepted);
        if (ok) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            ASSERT_TRUE(header && pixels);
            EXPECT_EQ(int(pixels->Bytes.size()), c.pixelBytes);
            EXPECT_EQ(int(header->Bytes.size()), c.headerBytes);
            EXPECT_EQ(pixels->Bytes[0], 0x5A);  // the bytes that follow the header block
        } else {
            EXPECT_EQ(header, nullptr);
            EXPECT_EQ(pixels, nullptr);
        }
        DIBFreeMem(header);
        DIBFreeMem(pixels);
    }
    HDIBMEM header, pixels;
    int w, h;
    EXPECT_FALSE(ReadDIBFromStream(nullptr, header, pixels, w, h));
}

TEST(DibPairs, AShortImageSizeFieldIsRefusedRatherThanWalkedPast)
{
    // The header says 10 rows of 32 bytes; the field says 40 bytes and the stream holds just
    // those 40: the library would walk 280 bytes past the block.
    Bmp b;
    b.imageSize = 40;
    b.pixelBytes = 40;
    Streams::TStringStream stream(b.Bytes_());
    TDIBPair dib;
    EXPECT_FALSE(ReadDIBFromStream(&stream, dib));
    EXPECT_EQ(dib.Pixels, nullptr);
    // With all rows there the same header is read (and its block holds every row).
    b.pixelBytes = 320;
    b.imageSize = 0;
    Streams::TStringStream whole(b.Bytes_());
    ASSERT_TRUE(ReadDIBFromStream(&whole, dib));
    EXPECT_EQ(dib.Pixels->Bytes.size(), 320u);
    EXPECT_EQ(DibPrint::DibHeaderProblem(dib.Header->Span()), "");
}

TEST(DibPairs, BitmapToDibGivesThePicturesOwnPixels)
{
    Graphics::TBitmap bitmap;
    bitmap.SetPixelFormat(Graphics::TPixelFormat::pf24bit);
    bitmap.SetSize(37, 21);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            bitmap.Canvas().SetPixel(x, y, Colors::RGB(x * 6, y * 12, (x + y) % 2 ? 255 : 0));
    TDIBPair dib;
    ASSERT_TRUE(BitmapToDIB(bitmap, dib));
    EXPECT_EQ(dib.Width, 37);
    EXPECT_EQ(dib.Height, 21);
    const QImage back = DibPrint::DibToImage(dib.Header->Span(), dib.Pixels->Span());
    ASSERT_FALSE(back.isNull()) << DibPrint::LastProblem();
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), bitmap.ToImage().convertToFormat(QImage::Format_RGB32));

    Graphics::TBitmap empty;
    EXPECT_FALSE(BitmapToDIB(empty, dib));
    EXPECT_EQ(dib.Header, nullptr);
    EXPECT_EQ(dib.Pixels, nullptr);
}

TEST(DibPairs, BlocksAreZeroFilledAndRefusedBeyondTheLimit)
{
    HDIBMEM block = DIBAllocMem(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::count(block->Bytes.begin(), block->Bytes.end(), 0), 100);
    EXPECT_EQ(DIBFreeMem(block), nullptr);
    EXPECT_EQ(DIBFreeMem(nullptr), nullptr);
    EXPECT_EQ(DIBAllocMem(0), nullptr);
    EXPECT_EQ(DIBAllocMem(kMaxDIBBlock + 1), nullptr);
}

// ---- pictures in a box ------------------------------------------------------------------------

TEST(PrintBitmapFit, ASquareAndAWidePictureFillTheBoxFromItsTopLeftCorner)
{
    struct Case {
        int bw, bh;
        QRgb colour;
        int w, h;
    };
    for (const Case& c : {Case{400, 400, qRgb(200, 0, 0), 750, 750}, Case{800, 200, qRgb(0, 0, 200), 1000, 250}}) {
        QImage page(1300, 1000, QImage::Format_RGB32);
        page.fill(Qt::white);
        Graphics::TBitmap bitmap;
        bitmap.SetPixelFormat(Graphics::TPixelFormat::pf24bit);
        bitmap.SetSize(c.bw, c.bh);
        bitmap.Canvas().Brush.Color = Graphics::FromQColor(QColor(c.colour));
        bitmap.Canvas().FillRect(Types::Rect(0, 0, c.bw, c.bh));
        {
            QPainter painter(&page);
            DibPrint::TDibDevice device(painter, DibPrint::CapsForImage(page));
            ASSERT_TRUE(PrintBitmapInBox(device, bitmap, 100, 50, 1000, 750));
        }
        page.save(QString::fromStdString((TestPaths::OutputDir() / ("bitmap-fit-" + std::to_string(c.bw) + ".png")).string()));
        // The painted area, found by its colour.
        int minX = page.width(), minY = page.height(), maxX = -1, maxY = -1;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixel(x, y) != qRgb(255, 255, 255)) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        EXPECT_EQ(minX, 100);
        EXPECT_EQ(minY, 50);
        EXPECT_EQ(maxX - minX + 1, c.w);
        EXPECT_EQ(maxY - minY + 1, c.h);
        EXPECT_EQ(page.pixel(100 + c.w / 2, 50 + c.h / 2), c.colour);
    }
    // The arithmetic alone, at the edges of the two branches.
    EXPECT_EQ(FitBitmapBox(400, 300, 0, 0, 1000, 750), Types::Bounds(0, 0, 1000, 750));  // same ratio: height stays
    EXPECT_EQ(FitBitmapBox(3, 1, 5, 6, 100, 100), Types::Bounds(5, 6, 100, 33));
    EXPECT_EQ(FitBitmapBox(1, 3, 5, 6, 100, 100), Types::Bounds(5, 6, 33, 100));
}

class PrintBitmapFitOnMainWindow : public MainWindowOnSampleData {};

TEST_F(PrintBitmapFitOnMainWindow, SaysBitmapLoadErrorForAnEmptyPictureAndPrintsTheOthers)
{
    Printers::TPrinter& printer = Printers::Printer();
    printer.Refresh();
    const std::string saved = printer.OutputFileName;
    printer.OutputFileName = dir_ / "fit.pdf";
    printer.SetPrinterIndex(printer.Printers().IndexOf(Printers::kPdfFilePrinter));
    RuntimeHooks::ScriptedMessageBoxes boxes;
    Graphics::TBitmap empty, square;
    square.SetSize(64, 64);
    ASSERT_TRUE(RunPrintJob(printer, {}, [&](Printers::TPrinter&, const TPageMeasurements&) {
        form_->PrintBitmapFit(empty, 0, 0, 300, 300);
        form_->PrintBitmapFit(square, 0, 400, 300, 300);
    }));
    printer.OutputFileName = saved;
    ASSERT_EQ(boxes.Log().size(), 2u);
    EXPECT_EQ(boxes.Log()[0].text, "Bitmap load error");
    EXPECT_EQ(boxes.Log()[1].text, PrintoutSavedMessage(dir_ / "fit.pdf"));
    const std::string list = RunCommand("pdfimages -list " + ShellQuote(dir_ / "fit.pdf")).Output;
    EXPECT_NE(list.find("image"), std::string::npos) << list;  // the square arrived
}

// ---- the rich-text page run ---------------------------------------------------------------------

TEST(RichTextPageRun, StopsOnAPageThatAdvancesNothing)
{
    const Types::TRect first{0, 100, 500, 600}, next{0, 0, 500, 600};
    std::vector<std::pair<int, Types::TRect>> calls;
    int newPages = 0;
    // The first page takes 40 characters of 100, the next ones none: the run must end.
    int pages = RichTextPageRun(100, first, next, [&] { ++newPages; }, [&](int start, const Types::TRect& r) {
        calls.push_back({start, r});
        return start == 0 ? 40 : start;
    });
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(newPages, 1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].second, first);
    EXPECT_EQ(calls[1].first, 40);
    EXPECT_EQ(calls[1].second, next);

    // A first rectangle that takes nothing goes on to a full page.
    calls.clear();
    pages = RichTextPageRun(100, first, next, [] {}, [&](int start, const Types::TRect& r) {
        calls.push_back({start, r});
        return r == first ? 0 : 100;
    });
    EXPECT_EQ(pages, 2);
    // Empty text: one page, drawn once.
    calls.clear();
    pages = RichTextPageRun(0, first, next, [&] { ++newPages; }, [&](int start, const Types::TRect& r) {
        calls.push_back({start, r});
        return 0;
    });
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(PrinterFixture, ARichTextOfThreePagesPrintsThreePagesWithTheSameSides)
{
    // Paragraphs of one line each; as many as fill two pages and part of a third.
    constexpr int kLines = 400;
    QTextDocument all;
    {
        QTextCursor cursor(&all);
        for (int i = 0; i < kLines; ++i)
            cursor.insertText(QString("Line %1 of the run\n").arg(i, 3, 10, QChar('0')));
    }
    Types::TRect firstRect;
    int pages = 0;
    std::vector<int> starts;
    const auto body = [&](Printers::TPrinter&, const TPageMeasurements& m) {
        firstRect = Types::Rect(InchesFromLeft(1.0, m), InchesDown(3.0, m), m.PhysicalWidth - m.DpiX - m.OffsetX,
                                m.PageHeight - m.DpiY / 2);
        const Types::TRect nextRect{firstRect.Left, m.DpiY / 2 - m.OffsetY, firstRect.Right, firstRect.Bottom};
        int s = RichTextPages::MeasurePage(all, 0, QtText::ToQRect(firstRect), m.DpiX, m.DpiY);
        starts = {s};
        s = RichTextPages::MeasurePage(all, s, QtText::ToQRect(nextRect), m.DpiX, m.DpiY);
        starts.push_back(s);
    };
    ASSERT_TRUE(RunPrintJob(printer(), {}, body));
    // Lines on the first two pages, and ten more.
    const int firstTwo = all.findBlock(starts[1]).blockNumber();
    ASSERT_GT(firstTwo, 40);
    QTextDocument doc;
    {
        QTextCursor cursor(&doc);
        for (int i = 0; i < firstTwo + 10; ++i)
            cursor.insertText(QString("Line %1 of the run%2").arg(i, 3, 10, QChar('0')).arg(i + 1 < firstTwo + 10 ? "\n" : ""));
    }
    ASSERT_TRUE(RunPrintJob(printer(), {}, [&](Printers::TPrinter& p, const TPageMeasurements&) {
        pages = PrintRichText(p, doc, firstRect);
    }));
    EXPECT_EQ(pages, 3);
    // The measuring job took Output(); this one the next free name.
    EXPECT_EQ(printer().LastPrintout(), dir_ / "out-2.pdf");
    EXPECT_EQ(PdfPages(printer().LastPrintout()), 3);
    const std::string text = PdfText(printer().LastPrintout());
    const int firstOnSecond = all.findBlock(starts[0]).blockNumber();
    std::vector<std::string> sheets;
    std::stringstream ss(text);
    for (std::string sheet; std::getline(ss, sheet, '\f');)
        sheets.push_back(sheet);
    ASSERT_GE(sheets.size(), 3u);
    const auto line = [](int i) { return QString("Line %1 of the run").arg(i, 3, 10, QChar('0')).toStdString(); };
    EXPECT_NE(sheets[0].find(line(firstOnSecond - 1)), std::string::npos);
    EXPECT_EQ(sheets[0].find(line(firstOnSecond)), std::string::npos);
    EXPECT_NE(sheets[1].find(line(firstOnSecond)), std::string::npos);
    EXPECT_NE(sheets[2].find(line(firstTwo + 9)), std::string::npos);

    // An empty text prints nothing below and leaves one page.
    QTextDocument none;
    ASSERT_TRUE(RunPrintJob(printer(), {}, [&](Printers::TPrinter& p, const TPageMeasurements&) {
        pages = PrintRichText(p, none, firstRect);
    }));
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(PdfPages(printer().LastPrintout()), 1);
}

// ---- a real print queue -----------------------------------------------------------------------

namespace {

// The private print server's queue and output folder, or a skip with the reason.
#define REQUIRE_PRIVATE_QUEUE()                                                                           \
    const char* queueEnv = std::getenv("FG_TEST_CUPS_QUEUE");                                            \
    const char* outEnv = std::getenv("FG_TEST_CUPS_OUTPUT");                                             \
    if (!queueEnv || !outEnv) {                                                                          \
        const char* why = std::getenv("FG_TEST_CUPS_SKIP");                                              \
        GTEST_SKIP() << "no private print server: "                                                       \
                     << (why ? why : "run through tools/build test, which starts one");                  \
    }                                                                                                    \
    const std::string queue = queueEnv;                                                                  \
    const std::filesystem::path outDir = outEnv

// The PDF files in folder.
std::set<std::string> PdfFiles(const std::filesystem::path& folder)
{
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".pdf")
            files.insert(e.path().string());
    return files;
}

}  // namespace

TEST_F(PrinterFixture, ChooserListsThePrivateQueueBesideThePdfEntryAndItsDefaultIsCurrent)
{
    REQUIRE_PRIVATE_QUEUE();
    const int at = printer().Printers().IndexOf(queue);
    ASSERT_GE(at, 0);
    EXPECT_EQ(printer().Printers()[printer().Printers().Count() - 1], Printers::kPdfFilePrinter);
    // The system default is current until one is chosen.
    setenv("LPDEST", queue.c_str(), 1);
    printer().Refresh();
    EXPECT_EQ(printer().PrinterName(), queue);
    std::vector<std::string> shown;
    int selected = -1;
    WhenChooserShows([&](Frm_printer::TFPrinter& chooser) {
        shown = chooser.ListBoxPrinters->Items();
        selected = chooser.ListBoxPrinters->ItemIndex();
        chooser.ButtonCancel->Click();
    });
    EXPECT_FALSE(ChoosePrinter());
    unsetenv("LPDEST");
    ASSERT_EQ(int(shown.size()), printer().Printers().Count());
    EXPECT_EQ(selected, at);
    EXPECT_NE(std::find(shown.begin(), shown.end(), Printers::kPdfFilePrinter), shown.end());
}

TEST_F(PrinterFixture, AJobOnThePrivateQueueArrivesAsAPdfWithItsHeading)
{
    REQUIRE_PRIVATE_QUEUE();
    printer().SetPrinterIndex(printer().Printers().IndexOf(queue));
    const std::set<std::string> before = PdfFiles(outDir);
    Forms::Application().SetTitle("Pelorin Guide");
    TPageMeasurements seen;
    ASSERT_TRUE(RunPrintJob(printer(), {}, [&](Printers::TPrinter& p, const TPageMeasurements& m) {
        seen = m;
        PrintHeadingLines(p.Canvas(), m, "Queue Heading Test", "Pelorin Guide");
    }));
    // The page is the queue's: its resolution and sheet.
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(queue));
    QPrinter device(info, QPrinter::HighResolution);
    EXPECT_EQ(seen.DpiX, device.resolution());
    EXPECT_EQ(seen.PhysicalWidth, device.pageLayout().fullRectPixels(device.resolution()).width());
    EXPECT_EQ(seen.OffsetX, device.pageLayout().paintRectPixels(device.resolution()).x());

    std::string arrived;
    for (int i = 0; i < 600 && arrived.empty(); ++i) {
        for (const std::string& f : PdfFiles(outDir))
            if (!before.count(f) && PdfPages(f) >= 1)
                arrived = f;
        if (arrived.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(arrived.empty()) << "no PDF arrived in " << outDir;
    const std::string text = PdfText(arrived);
    EXPECT_NE(text.find("Queue Heading Test"), std::string::npos) << text;
    EXPECT_NE(text.find("Printed from Korvane's \"Pelorin Guide\""), std::string::npos) << text;
    // Nothing of the job stays in the temporary folder.
    EXPECT_TRUE(RunCommand("ls " + ShellQuote(QDir::tempPath().toStdString()) + " | grep -q pelorin-print-").Status != 0);
}

namespace {

// The names in folder.
std::set<std::string> Names(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// A home whose name holds letters beyond ASCII (Latin, CJK) or bytes that are no UTF-8 at all:
// the printout lands in it, whole, and nothing else is left beside it; a name taken by a
// folder is passed by for the next one.
TEST_F(PrinterFixture, APrintoutIsWrittenIntoAHomeOfAnyNameAndPassesANameTakenByAFolder)
{
    const TestEnv::ScopedEnv noDocuments("XDG_DOCUMENTS_DIR", std::nullopt);
    const TestEnv::ScopedEnv noConfig("XDG_CONFIG_HOME", dir_ / "no-config");
    for (const std::string name : {"\xC3\x84rger", "caf\xC3\xA9", "\xE9\xAD\x9A", "latin1-\xE9-\xFF"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path home = dir_.path() / name;
        std::filesystem::create_directories(home);
        const TestEnv::ScopedEnv homeSet("HOME", home.string());
        printer().OutputFileName = Printers::DefaultOutputFileName();
        EXPECT_EQ(printer().OutputFileName, (home / "printout.pdf").string());
        printer().Title = "Home " + name;
        printer().BeginDoc();
        printer().Canvas().TextOut(0, 0, "Printed at home");
        printer().EndDoc();
        EXPECT_NE(PdfText(printer().OutputFileName).find("Printed at home"), std::string::npos);
        EXPECT_EQ(Names(home), std::set<std::string>{"printout.pdf"});

        std::filesystem::create_directories(home / "taken.pdf" / "inside");
        printer().OutputFileName = (home / "taken.pdf").string();
        printer().BeginDoc();
        printer().EndDoc();
        EXPECT_EQ(printer().LastPrintout(), (home / "taken-2.pdf").string());
        EXPECT_EQ(Names(home), (std::set<std::string>{"printout.pdf", "taken.pdf", "taken-2.pdf"}));
    }
}

// A printout that cannot be put in place (every name it may take is taken) says why, and
// leaves neither a part file nor any change to the files that have those names; the last
// name, once free, is taken.
TEST_F(PrinterFixture, APrintoutWithNoFreeNameSaysWhyAndLeavesNoPartFile)
{
    const std::filesystem::path folder = dir_.path() / "full";
    std::filesystem::create_directories(folder);
    PdfChecks::TakeEveryPrintoutName((folder / "out.pdf").string());
    printer().OutputFileName = (folder / "out.pdf").string();
    printer().BeginDoc();
    try {
        printer().EndDoc();
        ADD_FAILURE() << "a printout was reported as written, as " << printer().LastPrintout();
    } catch (const Printers::EPrinter& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write " + (folder / "out.pdf").string() + ": every name from it to " +
                                             (folder / "out-9999.pdf").string() + " is taken");
    }
    EXPECT_EQ(printer().LastPrintout(), "");
    EXPECT_EQ(Names(folder).size(), 9999u);
    EXPECT_EQ(ReadFile((folder / "out.pdf").string()), "1");
    EXPECT_EQ(ReadFile((folder / "out-5000.pdf").string()), "5000");

    // The last name is one a printout may take: freed, the next printout has it.
    const std::string last = (folder / "out-9999.pdf").string();
    std::filesystem::remove(last);
    printer().BeginDoc();
    printer().Canvas().TextOut(0, 0, "The last name");
    printer().EndDoc();
    EXPECT_EQ(printer().LastPrintout(), last);
    EXPECT_NE(PdfText(last).find("The last name"), std::string::npos);
    EXPECT_EQ(Names(folder).size(), 9999u);
    EXPECT_EQ(ReadFile((folder / "out-9998.pdf").string()), "9998");
}

// Without HOME the printout goes to the Documents folder the session names, else to the home
// folder of the user's account, never to "/".
TEST(PrinterOutput, WithoutHomeThePrintoutGoesWhereTheSessionOrTheAccountSays)
{
    TestPaths::ScratchDir documents("documents");
    const TestEnv::ScopedEnv noHome("HOME", std::nullopt);
    const TestEnv::ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    {
        const TestEnv::ScopedEnv named("XDG_DOCUMENTS_DIR", documents.path().string());
        EXPECT_EQ(Printers::DefaultOutputFileName(), (documents.path() / "printout.pdf").string());
    }
    const TestEnv::ScopedEnv unnamed("XDG_DOCUMENTS_DIR", std::nullopt);
    const struct passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const std::string home = account->pw_dir;
    const std::string expected = std::filesystem::is_directory(home + "/Documents") ? home + "/Documents/printout.pdf"
                                                                                    : home + "/printout.pdf";
    EXPECT_EQ(Printers::DefaultOutputFileName(), expected);
    EXPECT_NE(Printers::DefaultOutputFileName(), "/printout.pdf");
}

TEST(PrinterOutput, TheDefaultFileIsInDocumentsOrInTheHomeFolderWhenThereIsNone)
{
    TestPaths::ScratchDir home("home");
    const char* saved = std::getenv("HOME");
    const std::string before = saved ? saved : "";
    setenv("HOME", home.path().c_str(), 1);
    const std::string without = Printers::DefaultOutputFileName();
    std::filesystem::create_directories(home.path() / "Documents");
    const std::string with = Printers::DefaultOutputFileName();
    if (saved)
        setenv("HOME", before.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(without, (home.path() / "printout.pdf").string());
    EXPECT_EQ(with, (home.path() / "Documents" / "printout.pdf").string());
}

}  // namespace PrintingServicesTestSource
