// The detail window's print button on the sample data, printed to PDF files and read back with
// poppler-utils: the species page (title with its two blanks, facts, taxonomy, the pictures
// told by their content),
// the family page, a description over several pages, Cancel in the chooser, and a job that
// fails.
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PdfChecks.h"

#include "app/detail/Frm_detail.h"
#include "app/printing/Frm_printer.h"
#include "app/printing/PrnUtils.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/graphics/Printers.h"
#include "tests/common/RecordingMediaBackend.h"
#include "tests/common/TestCommands.h"

#include <QCoreApplication>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace DetailPrintTestSource {

using namespace Frm_main;
using Frm_detail::TFDetail;
using TestCommands::RunCommand;
using TestCommands::ShellQuote;

namespace {

constexpr const char* kDoctorfish = "001-01";  // 10 photos
constexpr const char* kHogfish = "020-01";     // 3 photos
constexpr const char* kEagleRay = "022-01";    // no photo
constexpr double kTitleBlank = 20 * 0.278;     // a blank of 20-point Arial, in points

std::string PdfText(const std::string& pdf, const char* mode = "-layout")
{
    return RunCommand(std::string("pdftotext ") + mode + " " + ShellQuote(pdf) + " - 2>/dev/null").Output;
}

int PdfPages(const std::string& pdf)
{
    const std::string info = RunCommand("pdfinfo " + ShellQuote(pdf) + " 2>/dev/null").Output;
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// How far a printed picture may drift from its source through the PDF's JPEG compression
// (mean per channel, 0 to 255); another picture of the same species lies well beyond.
constexpr double kJpegTolerance = 8;

// A picture file as Qt reads it, independently of the program's loader.
QImage FileImage(const std::string& path)
{
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// The gaps between the first words of the first line (pdftotext's word boxes), in points.
std::vector<double> TitleGaps(const std::string& pdf)
{
    const std::string boxes = RunCommand("pdftotext -bbox " + ShellQuote(pdf) + " - 2>/dev/null").Output;
    std::vector<double> gaps;
    double lastRight = -1, lineTop = -1;
    for (std::size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
        const double left = std::atof(boxes.c_str() + boxes.find("xMin=\"", at) + 6);
        const double top = std::atof(boxes.c_str() + boxes.find("yMin=\"", at) + 6);
        const double right = std::atof(boxes.c_str() + boxes.find("xMax=\"", at) + 6);
        if (lineTop >= 0 && top != lineTop)
            break;
        if (lastRight >= 0)
            gaps.push_back(left - lastRight);
        lastRight = right;
        lineTop = top;
    }
    return gaps;
}

class DetailPrint : public MainWindowOnSampleData {
protected:
    void SetUp() override
    {
        MainWindowOnSampleData::SetUp();
        if (!Frm_printer::FPrinter)
            Frm_printer::FPrinter = new Frm_printer::TFPrinter(nullptr);
        printer().Refresh();
        savedOutput_ = printer().OutputFileName;
        printer().OutputFileName = Output();
        printer().SetPrinterIndex(printer().Printers().IndexOf(Printers::kPdfFilePrinter));
    }
    void TearDown() override
    {
        printer().Abort();
        printer().OutputFileName = savedOutput_;
        printer().Refresh();
        Forms::Screen().SetCursor(Cursors::crDefault);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int i = Forms::Screen().FormCount() - 1; i >= 0; --i)
            if (Forms::Screen().Forms(i)->ClassName() == "TFDetail")
                delete Forms::Screen().Forms(i);
        MainWindowOnSampleData::TearDown();
    }
    static Printers::TPrinter& printer() { return Printers::Printer(); }
    std::string Output() const { return dir_ / "detail.pdf"; }

    TFDetail* Open(const std::string& code)
    {
        OpenSpeciesDetail(form_, code);
        TFDetail* found = nullptr;
        for (int i = 0; i < Forms::Screen().FormCount(); ++i)
            if (Forms::Screen().Forms(i)->ClassName() == "TFDetail")
                found = static_cast<TFDetail*>(Forms::Screen().Forms(i));
        QCoreApplication::processEvents();
        return found;
    }
    std::string Media(const std::string& code, const char* kind, int index) const
    {
        return ZELPmedia(*form_, code, kind, index);
    }
    std::string Record(const std::string& code, const char* field)
    {
        EXPECT_TRUE(FindSpeciesByCode(form_, code)) << code;
        return form_->TableFish().FieldByName(field)->AsString();
    }

    // Presses the print button with the chooser answered by OK (or Cancel); the printout goes
    // to Output(), which is cleared first (a printout never replaces a file).
    void Print(TFDetail* d, bool ok = true) const
    {
        std::filesystem::remove(Output());
        QTimer::singleShot(0, [ok] {
            if (Frm_printer::FPrinter && Frm_printer::FPrinter->isVisible())
                (ok ? Frm_printer::FPrinter->ButtonOK : Frm_printer::FPrinter->ButtonCancel)->Click();
        });
        d->ButtonDescPrint->Click();
    }

    // The one box a print to the PDF entry brings: the file it went to.
    void ExpectOnlyTheSavedBox(const RuntimeHooks::ScriptedMessageBoxes& boxes) const
    {
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].text, PrnUtils::PrintoutSavedMessage(Output()));
    }

    // Keeps the printed file in the test output folder for a person to look at.
    void Keep(const std::string& name) const
    {
        std::filesystem::copy_file(Output(), TestPaths::OutputDir() / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    RecordingMediaBackends media_;
    std::string savedOutput_;
};

}  // namespace

TEST_F(DetailPrint, SpeciesPageHasTitleFactsTaxonomyThePhotoOnShowAndTheSketch)
{
    TFDetail* d = Open(kHogfish);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->ButtonDescPrint->Enabled());
    d->UpDownImages->DownButton()->click();  // the third photo
    ASSERT_EQ(d->ImageIndex, 2);
    RuntimeHooks::ScriptedMessageBoxes boxes;
    Print(d);
    ExpectOnlyTheSavedBox(boxes);
    ASSERT_TRUE(std::filesystem::exists(Output()));
    Keep("detail-species-page.pdf");
    const std::string text = PdfText(Output(), "-raw");
    EXPECT_EQ(text.rfind("Hogfish (Lachnolaimus maximus)\nPrinted from Korvane's", 0), 0u) << text;
    // "BNAME  (SNAME)": the gap before the bracket is two blanks wide, the others one.
    const std::vector<double> gaps = TitleGaps(Output());
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_NEAR(gaps[0], 2 * gaps[1], 0.5);
    const std::string layout = PdfText(Output());
    for (const char* title : {"Common Name:", "Scientific Name:", "Maximum Size:", "Depth Range:", "Abundance:",
                              "Class:", "Subclass:", "Order:", "Suborder:", "Family:", "Subfamily:", "Genus:",
                              "Species:"})
        EXPECT_NE(layout.find(title), std::string::npos) << title;
    for (const char* field : {"CNAME", "SNAME", "SIZE", "DEPTH", "ABUNDANCE", "CLASS", "SUBCLASS", "ORDER",
                              "SUBORDER", "FAMILY", "GENUS", "SPECIES"})
        EXPECT_NE(layout.find(Record(kHogfish, field)), std::string::npos) << field;
    // The description follows the blocks on the same page.
    const QString description = d->RichEditDescSpecies->Document()->toPlainText().trimmed();
    const std::string lastLine = description.section('\n', -1).left(40).toStdString();
    ASSERT_FALSE(lastLine.empty());
    EXPECT_GT(layout.find(lastLine), layout.find("Species:")) << lastLine;
    EXPECT_EQ(PdfPages(Output()), 1);
    // Two pictures, told by what they show: the photo on show (the third; the other two have
    // the same size), then the sketch in its framed box.
    const std::vector<QImage> pictures = PdfChecks::Pictures(Output(), dir_ / "pictures");
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_LT(PdfChecks::MeanDifference(pictures[0], FileImage(Media(kHogfish, "jpg", 3))), kJpegTolerance);
    for (int other : {1, 2})
        EXPECT_GT(PdfChecks::MeanDifference(pictures[0], FileImage(Media(kHogfish, "jpg", other))), 2 * kJpegTolerance)
            << "photo " << other;
    EXPECT_LT(PdfChecks::MeanDifference(pictures[0], d->ImageMedium->Picture().Graphic()->ToImage()), kJpegTolerance);
    EXPECT_LT(PdfChecks::MeanDifference(pictures[1], FileImage(Media(kHogfish, "gif", 1))), kJpegTolerance);
    EXPECT_GT(PdfChecks::MeanDifference(pictures[1], FileImage(Media(kEagleRay, "gif", 1))), 2 * kJpegTolerance);
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDefault);
}

TEST_F(DetailPrint, ASpeciesWithoutPhotosPrintsOnlyItsSketchAndTheSameBlocks)
{
    TFDetail* d = Open(kEagleRay);
    ASSERT_NE(d, nullptr);
    Print(d);
    Keep("detail-species-page-sketch-only.pdf");
    const std::string text = PdfText(Output(), "-raw");
    EXPECT_EQ(text.rfind("Eagle Ray, Spotted (Aetobatus narinari)\n", 0), 0u) << text;
    EXPECT_NE(text.find("Class:"), std::string::npos);
    EXPECT_NE(text.find("Abundance:"), std::string::npos);
    const std::vector<QImage> pictures = PdfChecks::Pictures(Output(), dir_ / "pictures");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_LT(PdfChecks::MeanDifference(pictures[0], FileImage(Media(kEagleRay, "gif", 1))), kJpegTolerance);
}

TEST_F(DetailPrint, FamilyPageHasTheFamilyTitleOnePictureAndNoFacts)
{
    TFDetail* d = Open(kDoctorfish);
    ASSERT_NE(d, nullptr);
    d->PCDescText->findChild<QTabBar*>()->setCurrentIndex(1);
    ASSERT_EQ(d->PCDescText->ActivePage(), d->TSDescFamily);
    Print(d);
    Keep("detail-family-page.pdf");
    const std::string text = PdfText(Output(), "-raw");
    EXPECT_EQ(text.rfind("Acanthuridae (Surgeonfishes)\n", 0), 0u) << text;
    const std::vector<double> gaps = TitleGaps(Output());
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_NEAR(gaps[0], 2 * kTitleBlank, 1.0);
    for (const char* title : {"Common Name:", "Scientific Name:", "Class:", "Genus:"})
        EXPECT_EQ(text.find(title), std::string::npos) << title;
    const std::string family = d->RichEditDescFamily().Document()->toPlainText().toStdString();
    EXPECT_NE(PdfText(Output()).find(family.substr(0, family.find('\n'))), std::string::npos);
    // The family's sketch (not another family's).
    const std::vector<QImage> pictures = PdfChecks::Pictures(Output(), dir_ / "pictures");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_LT(PdfChecks::MeanDifference(pictures[0], FileImage(Media(kDoctorfish, "gif", 0))), kJpegTolerance);
    EXPECT_GT(PdfChecks::MeanDifference(pictures[0], FileImage(Media(kHogfish, "gif", 0))), 2 * kJpegTolerance);
}

TEST_F(DetailPrint, ALongDescriptionContinuesOnFurtherPages)
{
    TFDetail* d = Open(kHogfish);
    ASSERT_NE(d, nullptr);
    d->RichEditDescSpecies->Clear();
    for (int i = 1; i <= 150; ++i)
        d->RichEditDescSpecies->Lines().Add("Paragraph " + std::to_string(i) + " of a long description.");
    Print(d);
    const int pages = PdfPages(Output());
    EXPECT_GE(pages, 3);
    const std::string text = PdfText(Output());
    EXPECT_NE(text.find("Paragraph 1 of"), std::string::npos);
    EXPECT_NE(text.find("Paragraph 150 of"), std::string::npos);
    // The last page holds text: no empty page at the end.
    const std::string last =
        RunCommand("pdftotext -f " + std::to_string(pages) + " -l " + std::to_string(pages) + " " + ShellQuote(Output()) + " -").Output;
    EXPECT_NE(last.find("Paragraph"), std::string::npos);
}

TEST_F(DetailPrint, PrintingLeavesTheBrowsersSpeciesWhereItWas)
{
    const std::string sname = Record(kHogfish, "SNAME"), family = Record(kHogfish, "FAMILY");
    TFDetail* d = Open(kHogfish);
    ASSERT_NE(d, nullptr);
    ShowThumbnail(form_, 99, kDoctorfish);  // the user goes on browsing while the window is open
    ASSERT_EQ(form_->TableFish().FieldByName("ID")->AsString(), kDoctorfish);
    const int browsed = form_->TableFish().RecNo();
    for (int tab : {0, 1}) {
        SCOPED_TRACE(tab);
        d->PCDescText->findChild<QTabBar*>()->setCurrentIndex(tab);
        RuntimeHooks::ScriptedMessageBoxes boxes;
        Print(d);
        ExpectOnlyTheSavedBox(boxes);
        ASSERT_TRUE(std::filesystem::exists(Output()));
        EXPECT_EQ(form_->TableFish().FieldByName("ID")->AsString(), kDoctorfish);
        EXPECT_EQ(form_->TableFish().RecNo(), browsed);
        // The page printed is still the Hogfish's.
        EXPECT_NE(PdfText(Output(), "-raw").find(tab == 0 ? sname : family), std::string::npos);
    }
}

TEST_F(DetailPrint, CancelInTheChooserPrintsNothing)
{
    TFDetail* d = Open(kHogfish);
    ASSERT_NE(d, nullptr);
    Forms::Screen().SetCursor(Cursors::crHandPoint);
    Print(d, false);
    EXPECT_FALSE(std::filesystem::exists(Output()));
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crHandPoint);
}

TEST_F(DetailPrint, AFailingJobIsAbortedRestoresTheCursorAndSaysWhy)
{
    TFDetail* d = Open(kHogfish);
    ASSERT_NE(d, nullptr);
    printer().OutputFileName = dir_ / "no/such/folder/detail.pdf";
    RuntimeHooks::ScriptedMessageBoxes boxes;
    Print(d);
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text.rfind("Printing failed: ", 0), 0u) << boxes.Log()[0].text;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no/such/folder/detail.pdf"));
    EXPECT_NE(Forms::Screen().Cursor(), Cursors::crHourGlass);
}

}  // namespace DetailPrintTestSource
