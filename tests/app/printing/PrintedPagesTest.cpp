// The main window's printed pages, printed by their buttons to the PDF entry and read back as a
// user's tools read them: pdftotext for the words, pdfinfo for pages and orientation,
// pdfimages for the pictures.  The chooser is answered as a user would.
#include "app/printing/Frm_printer.h"
#include "app/printing/PrintedPages.h"
#include "app/media/ImageLoader.h"
#include "app/printing/PrnUtils.h"
#include "app/reference/ReferencePages.h"
#include "app/sightings/SightingsLog.h"
#include "app/lookup/DivePlaces.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/graphics/Printers.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PdfChecks.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>

using TestCommands::RunCommand;
using TestCommands::ShellQuote;

namespace {

// How far a picture may drift from its source through the PDF's JPEG compression (mean per
// channel, 0 to 255).
constexpr double kJpegTolerance = 8;

class PrintedPages : public MainWindowOnSampleData {
protected:
    void SetUp() override
    {
        MainWindowOnSampleData::SetUp();
        Forms::Application().SetTitle("Pelorin Guide");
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
        MainWindowOnSampleData::TearDown();
    }
    static Printers::TPrinter& printer() { return Printers::Printer(); }
    std::string Output() const { return dir_ / "page.pdf"; }

    // Clicks with the chooser answered by OK (or Cancel); true when a PDF was written.
    bool Print(const std::function<void()>& click, bool ok = true)
    {
        std::filesystem::remove(Output());
        // The answer is for this click's chooser only (none may show).
        auto pending = std::make_shared<bool>(true);
        QTimer::singleShot(0, [ok, pending] {
            if (auto* chooser = Frm_printer::FPrinter; *pending && chooser && chooser->isVisible())
                (ok ? chooser->ButtonOK : chooser->ButtonCancel)->Click();
        });
        click();
        *pending = false;
        return std::filesystem::exists(Output());
    }
    // Keeps a copy of the last page for a person to look at.
    void Keep(const std::string& name)
    {
        std::filesystem::copy_file(Output(), TestPaths::OutputDir() / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::string Text() { return RunCommand("pdftotext -layout " + ShellQuote(Output()) + " -").Output; }
    std::string Info() { return RunCommand("pdfinfo " + ShellQuote(Output())).Output; }
    int Pages()
    {
        std::smatch m;
        const std::string info = Info();
        return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
    }
    // The images pdfimages lists, per page.
    std::vector<int> ImagesPerPage()
    {
        std::vector<int> pages(std::max(0, Pages()), 0);
        std::stringstream list(RunCommand("pdfimages -list " + ShellQuote(Output())).Output);
        std::string line;
        std::getline(list, line);
        std::getline(list, line);
        while (std::getline(list, line)) {
            int page = 0;
            if (std::sscanf(line.c_str(), "%d", &page) == 1 && page >= 1 && page <= int(pages.size()))
                ++pages[page - 1];
        }
        return pages;
    }
    // Chooses a place on the maps page as a user does; the page's own first choice, made
    // silently, is not reported later to undo this one.
    void ChoosePlace(const std::string& place)
    {
        for (ComCtrls::TTreeNode* n = form_->Reference().TreeMapsByAlpha->Items()->GetFirstNode(); n; n = n->GetNext())
            if (n->Text().rfind(place, 0) == 0) {
                form_->Reference().TreeMapsChange(form_->Reference().TreeMapsByAlpha, n);
                return;
            }
        FAIL() << place;
    }

    std::string savedOutput_;
};

std::vector<std::string> Sheets(const std::string& text)
{
    std::vector<std::string> sheets;
    std::stringstream ss(text);
    for (std::string s; std::getline(ss, s, '\f');)
        sheets.push_back(s);
    return sheets;
}

}  // namespace

// ---- sightings log ------------------------------------------------------------------------------

TEST_F(PrintedPages, TheSightingsLogIsTitledByTheViewAndRunsOverPagesWithItsHeadingRow)
{
    // A full checklist: one row per species of the alphabetical tree.
    {
        RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDYES});
        form_->MenuItemClearSightings->OnClick(form_->MenuItemClearSightings);
    }
    Utzfds::TTzDbf& species = form_->TableSightingSpecies();
    ASSERT_EQ(species.RecordCount(), 827);
    // One row with sightings: "NO", "YES", "NO", 3.
    species.First();
    species.Next();
    const std::string sighted = species.FieldByName(SightingsLog::kName)->AsString();
    species.Edit();
    species.FieldByName(SightingsLog::kIntermediate)->SetAsBoolean(true);
    species.FieldByName(SightingsLog::kTotal)->SetAsInteger(3);
    species.Post();

    ASSERT_TRUE(Print([&] { form_->PrintSightings(form_->Sightings().ButtonPrintSightings); }));
    Keep("print-sightings-all.pdf");
    const std::string text = Text();
    const std::vector<std::string> sheets = Sheets(text);
    EXPECT_NE(text.find("COMPLETE SIGHTINGS LOG"), std::string::npos);
    const int pages = Pages();
    EXPECT_GT(pages, 10);
    // The heading row on every page, the title on the first only, no empty last page.
    ASSERT_GE(int(sheets.size()), pages);
    for (int p = 0; p < pages; ++p) {
        SCOPED_TRACE(p);
        EXPECT_NE(sheets[p].find("Common Name"), std::string::npos);
        EXPECT_NE(sheets[p].find("Total #"), std::string::npos);
        EXPECT_EQ(sheets[p].find("SIGHTINGS LOG") != std::string::npos, p == 0);
        EXPECT_NE(sheets[p].find(" NO "), std::string::npos);  // rows on every page
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(std::regex_replace(sighted, std::regex("[^A-Za-z ]"), ".") +
                                                      ".*NO\\s+YES\\s+NO\\s+3")))
        << sighted;
    // Every species is there once: 827 rows of flags.
    int rows = 0;
    const std::regex flags("(YES|NO)\\s+(YES|NO)\\s+(YES|NO)\\s+\\d+");
    for (std::sregex_iterator it(text.begin(), text.end(), flags), end;
         it != end; ++it)
        ++rows;
    EXPECT_EQ(rows, 827);
    // After printing, the list stands on its first species.
    EXPECT_TRUE(species.Bof() || species.RecNo() == 1);

    // The other two views give their titles and rows.
    form_->Sightings().RadioSightingSeen->SetChecked(true);
    form_->Sightings().SetSightingFilter(form_->Sightings().RadioSightingSeen);
    ASSERT_TRUE(Print([&] { form_->PrintSightings(form_->Sightings().ButtonPrintSightings); }));
    EXPECT_NE(Text().find("SIGHTED SPECIES LIST"), std::string::npos);
    EXPECT_NE(Text().find("YES"), std::string::npos);
    EXPECT_EQ(Pages(), 1);
    form_->Sightings().RadioSightingUnseen->SetChecked(true);
    form_->Sightings().SetSightingFilter(form_->Sightings().RadioSightingUnseen);
    ASSERT_TRUE(Print([&] { form_->PrintSightings(form_->Sightings().ButtonPrintSightings); }));
    EXPECT_NE(Text().find("UNSIGHTED SPECIES LIST"), std::string::npos);
    EXPECT_EQ(Text().find("YES"), std::string::npos);

    // Cancel in the chooser prints nothing.
    EXPECT_FALSE(Print([&] { form_->PrintSightings(form_->Sightings().ButtonPrintSightings); }, false));
}

TEST(SightingsLogLayout, NoEmptyPageFollowsARowThatEndsExactlyAtTheLimit)
{
    // Rows counted on a page-sized canvas: whatever number of rows fills the first page
    // exactly, the next row count gives two pages and that one gives one.
    TestPaths::ScratchDir dir("log");
    Printers::TPrinter& printer = Printers::Printer();
    printer.Refresh();
    const std::string saved = printer.OutputFileName;
    printer.OutputFileName = dir / "log.pdf";
    printer.SetPrinterIndex(printer.Printers().IndexOf(Printers::kPdfFilePrinter));
    const auto print = [&](int rows) {
        int pages = 0;
        EXPECT_TRUE(PrnUtils::RunPrintJob(printer, {}, [&](Printers::TPrinter& p, const Printers::TPageMeasurements& m) {
            int i = 0;
            ::PrintedPages::PrintSightingsLog(p, m, "COMPLETE SIGHTINGS LOG", [&](::PrintedPages::TSightingsRow& r) {
                r = {"Fish " + std::to_string(i), "Piscis", false, false, false, "0"};
                return i++ < rows;
            });
            pages = p.PageNumber();
        }));
        return pages;
    };
    int perPage = 1;
    while (print(perPage + 1) == 1)
        ++perPage;
    EXPECT_GT(perPage, 30);
    EXPECT_EQ(print(perPage), 1);
    EXPECT_EQ(print(perPage + 1), 2);
    EXPECT_EQ(print(0), 1);  // an empty list: title and heading row
    printer.OutputFileName = saved;
}

// ---- maps, glossary, anatomy, text pages ----------------------------------------------------------

// The map page: the overview map with the chosen place's dot where the place lies on it, the
// place's zoom map below, and two lines from the dot's sides to the zoom map's top corners.
TEST_F(PrintedPages, TheMapPageShowsThePlacesDotItsZoomMapAndTheTwoLines)
{
    constexpr int kDpi = 150;
    constexpr int kOverviewWidth = 280, kOverviewHeight = 210;  // the overview map as shown
    const std::string place = "Guanaja (Honduras)";
    int x = 0, y = 0, map = 0;
    DivePlaces::LocatePlace(place, x, y, map);
    ASSERT_EQ(map, 53);
    ChoosePlace(place);
    ASSERT_EQ(form_->Reference().ImageMapZoom->Tag, map);
    ASSERT_TRUE(form_->Reference().ButtonMapsPrint->Enabled());
    const Cursors::TCursor before = Forms::Screen().Cursor();
    ASSERT_TRUE(Print([&] { form_->Reference().ButtonMapsPrint->Click(); }));
    Keep("print-map.pdf");
    EXPECT_EQ(Forms::Screen().Cursor(), before);
    EXPECT_NE(Text().find("The Caribbean Region"), std::string::npos) << Text();
    EXPECT_NE(Text().find("Printed from Korvane's \"Pelorin Guide\""), std::string::npos);
    EXPECT_EQ(Pages(), 1);

    // The two pictures: the overview map and the place's zoom map (not another place's).
    const std::vector<QImage> pictures = PdfChecks::Pictures(Output(), dir_ / "pictures");
    ASSERT_EQ(pictures.size(), 2u);
    const QImage zoomMap = ImageLoader::NViewLibLoad(ReferencePages::ZoomMapPath(form_->DataPaths, map))->ToImage();
    const QImage otherMap = ImageLoader::NViewLibLoad(ReferencePages::ZoomMapPath(form_->DataPaths, 39))->ToImage();
    const QImage overviewMap = form_->Reference().ImageMapFixed->Picture().Bitmap().ToImage();
    EXPECT_LT(PdfChecks::MeanDifference(pictures[0], overviewMap), kJpegTolerance);
    EXPECT_LT(PdfChecks::MeanDifference(pictures[1], zoomMap), kJpegTolerance);
    EXPECT_GT(PdfChecks::MeanDifference(pictures[1], otherMap), 2 * kJpegTolerance);

    // The dot: a filled black circle centred where the place lies on the printed overview map.
    const std::vector<QRect> boxes = PdfChecks::PictureBoxes(Output(), dir_ / "boxes", kDpi);
    ASSERT_EQ(boxes.size(), 2u);
    const QRect overview = boxes[0], zoom = boxes[1];
    const QImage page = PdfChecks::Render(Output(), dir_ / "render", kDpi);
    ASSERT_FALSE(page.isNull());
    page.save(QString::fromStdString((TestPaths::OutputDir() / "print-map.png").string()));
    const QPoint dot(overview.left() + static_cast<int>((x + 0.5) * overview.width() / kOverviewWidth),
                     overview.top() + static_cast<int>((y + 0.5) * overview.height() / kOverviewHeight));
    const double scale = double(overview.width()) / kOverviewWidth;  // page pixels per map pixel
    const int radius = static_cast<int>(ReferencePages::kMapDotSize * scale / 2);
    ASSERT_GE(radius, 3);
    for (int dy = -radius / 2; dy <= radius / 2; ++dy)
        for (int dx = -radius / 2; dx <= radius / 2; ++dx)
            EXPECT_TRUE(PdfChecks::Dark(page, dot + QPoint(dx, dy))) << "inside the dot at " << dx << ", " << dy;
    // Its height, down the middle column (no line crosses there), is the dot's.
    int top = dot.y(), bottom = dot.y();
    while (PdfChecks::Dark(page, QPoint(dot.x(), top - 1)))
        --top;
    while (PdfChecks::Dark(page, QPoint(dot.x(), bottom + 1)))
        ++bottom;
    EXPECT_NEAR(bottom - top + 1, 2 * radius, 3);
    EXPECT_NEAR((top + bottom) / 2.0, dot.y(), 2);

    // The lines: from the dot's left and right sides to the zoom map's top corners, seen where
    // they cross the paper between the two maps; the paper between them stays white.
    const QPoint left(dot.x() - radius, dot.y()), right(dot.x() + radius, dot.y());
    int crossed = 0;
    for (int row = overview.bottom() + 3; row < zoom.top() - 2; row += 4) {
        const double t = double(row - dot.y()) / (zoom.top() - dot.y());
        const int onLeft = static_cast<int>(left.x() + t * (zoom.left() - left.x()));
        const int onRight = static_cast<int>(right.x() + t * (zoom.right() + 1 - right.x()));
        const auto inkNear = [&](int col) {
            for (int d = -2; d <= 2; ++d)
                if (PdfChecks::Dark(page, QPoint(col + d, row)))
                    return true;
            return false;
        };
        EXPECT_TRUE(inkNear(onLeft)) << "left line at row " << row;
        EXPECT_TRUE(inkNear(onRight)) << "right line at row " << row;
        EXPECT_FALSE(inkNear((onLeft + onRight) / 2)) << "between the lines at row " << row;
        ++crossed;
    }
    EXPECT_GT(crossed, 3);
}

TEST_F(PrintedPages, TheGlossaryPageShowsTheTermAndRefusesWithoutOne)
{
    // No term selected: a message, no chooser, no job.
    {
        RuntimeHooks::ScriptedMessageBoxes boxes;
        form_->Reference().TreeGlossary->SetSelected(nullptr);
        EXPECT_FALSE(Print([&] { form_->Reference().ButtonGlossaryPrint->Click(); }));
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].text, "Choose a term in the list to print its page.");
    }
    ComCtrls::TTreeNode* term = form_->Reference().TreeGlossary->Items()->GetFirstNode();
    ASSERT_NE(term, nullptr);
    form_->Reference().TreeGlossary->SetSelected(term);
    form_->Reference().TreeGlossaryChange(form_->Reference().TreeGlossary, term);
    ASSERT_TRUE(Print([&] { form_->Reference().ButtonGlossaryPrint->Click(); }));
    Keep("print-glossary.pdf");
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDefault);
    const std::string text = Text();
    EXPECT_NE(text.find("Glossary Term: " + term->Text()), std::string::npos) << text;
    // The definition's first words follow.
    const std::string definition = form_->Reference().RichEditGlossary->Lines().Count() ? form_->Reference().RichEditGlossary->Lines()[0] : "";
    ASSERT_FALSE(definition.empty());
    const std::string firstWord = definition.substr(0, definition.find(' '));
    EXPECT_NE(text.find(firstWord), std::string::npos) << firstWord;
    EXPECT_EQ(ImagesPerPage().at(0), 1);
}

TEST_F(PrintedPages, TheAnatomyPlateIsOnePictureOnALandscapePageAndAFailedConversionSaysSo)
{
    ASSERT_TRUE(Print([&] { form_->Reference().ButtonPrintAnatomy->Click(); }));
    Keep("print-anatomy.pdf");
    std::smatch m;
    const std::string info = Info();
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Page size:\\s+([\\d.]+) x ([\\d.]+)"))) << info;
    EXPECT_GT(std::stod(m[1]), std::stod(m[2]));  // landscape
    EXPECT_EQ(ImagesPerPage(), std::vector<int>{1});
    EXPECT_TRUE(Text().find_first_not_of(" \n\f") == std::string::npos);  // no heading lines

    // A plate that cannot be converted: "Bitmap load error" and no job at all.
    form_->Reference().ImageAnatomy->Picture().SetGraphic(static_cast<const Graphics::TGraphic*>(nullptr));
    RuntimeHooks::ScriptedMessageBoxes boxes;
    EXPECT_FALSE(Print([&] { form_->Reference().ButtonPrintAnatomy->Click(); }));
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Bitmap load error");
    EXPECT_FALSE(printer().Printing());
}

TEST_F(PrintedPages, TheTextPagesPrintTheirHeadingsAndTheirTextOverPages)
{
    struct Case {
        StdCtrls::TButton* button;
        const char* heading;
        RichEdit::TRichEdit* text;
    };
    for (const Case& c : {Case{form_->Reference().ButtonPrintNomenclature, "Nomenclature", form_->Reference().RichEditNomenclature},
                          Case{form_->Reference().ButtonPrintBibliography, "Bibliography", form_->Reference().RichEditBibliography},
                          Case{form_->Supplements().ButtonPrintTips, "Fish ID Tips and Techniques", form_->Supplements().RichEditIDTips}}) {
        SCOPED_TRACE(c.heading);
        ASSERT_TRUE(Print([&] { c.button->Click(); }));
        Keep(std::string("print-") + c.button->Name() + ".pdf");
        const std::string text = Text();
        EXPECT_NE(text.find(c.heading), std::string::npos);
        EXPECT_NE(text.find("Printed from Korvane's \"Pelorin Guide\""), std::string::npos);
        // The text's last paragraph arrives, on however many pages.
        std::string last;
        for (int i = c.text->Lines().Count() - 1; i >= 0 && last.empty(); --i)
            last = c.text->Lines()[i].substr(0, 20);
        const std::string lastWord = last.substr(0, last.find(' '));
        EXPECT_NE(text.find(lastWord), std::string::npos) << lastWord;
    }
    // An empty text prints the heading lines on one page.
    form_->Reference().RichEditBibliography->Clear();
    ASSERT_TRUE(Print([&] { form_->Reference().ButtonPrintBibliography->Click(); }));
    EXPECT_EQ(Pages(), 1);
    EXPECT_NE(Text().find("Bibliography"), std::string::npos);

    // A sender that names no page: nothing, not even the chooser.
    EXPECT_FALSE(Print([&] { form_->ButtonPrintTextualPage(form_->Reference().ButtonGlossaryPrint); }));
    EXPECT_FALSE(Print([&] { form_->ButtonPrintTextualPage(nullptr); }));
}

TEST_F(PrintedPages, APrintListThatFailsSaysWhyAndLeavesTheListWorking)
{
    // The job is drawn and then cannot be put in place: every name it may take is taken.
    std::filesystem::create_directories(dir_.path() / "taken");
    PdfChecks::TakeEveryPrintoutName(dir_ / "taken/taken.pdf");
    printer().OutputFileName = dir_ / "taken/taken.pdf";
    Forms::Screen().SetCursor(Cursors::crDrag);
    RuntimeHooks::ScriptedMessageBoxes boxes;
    QTimer::singleShot(0, [] {
        if (auto* chooser = Frm_printer::FPrinter; chooser && chooser->isVisible())
            chooser->ButtonOK->Click();
    });
    form_->PrintSightings(form_->Sightings().ButtonPrintSightings);
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text.rfind("Printing failed: Cannot write " + (dir_ / "taken/taken.pdf"), 0), 0u)
        << boxes.Log()[0].text;
    EXPECT_FALSE(printer().Printing());
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDrag);
    EXPECT_FALSE(form_->TableSightingSpecies().ControlsDisabled());
    EXPECT_FALSE(form_->TableSightingDetails().ControlsDisabled());
    // Nothing half-written beside it.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "taken"))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    EXPECT_TRUE(form_->TableSightingSpecies().Bof() || form_->TableSightingSpecies().RecNo() == 1);
    Forms::Screen().SetCursor(Cursors::crDefault);
}
