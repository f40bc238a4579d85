// The main window's printing: pictures placed on a printed page, and the print buttons of the
// sightings log, the maps, the glossary, the anatomy plates and the text pages.  What the
// pages look like is PrintedPages'; the handlers read the controls and run the job.
#include "app/mainwindow/Frm_main.h"

#include "app/printing/PrintedPages.h"
#include "app/printing/PrnUtils.h"
#include "app/sightings/SightingsLog.h"
#include "app/startup/UserBoxes.h"
#include "engine/dataset/Utzfds.h"
#include "framework/visual/forms/Dialogs.h"

namespace Frm_main {

namespace {

constexpr const char* kBitmapLoadError = "Bitmap load error";
constexpr const char* kNoGlossaryTerm = "Choose a term in the list to print its page.";

// Holds a dataset's data-aware controls still while it lives.
class TControlsStill {
public:
    explicit TControlsStill(DB::TDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
    ~TControlsStill() { ds_.EnableControls(); }
    // A copy would call EnableControls a second time for one DisableControls.
    TControlsStill(const TControlsStill&) = delete;
    TControlsStill& operator=(const TControlsStill&) = delete;

private:
    DB::TDataSet& ds_;
};

}  // namespace

// Wraps the running job's painter in a DibPrint device for this one picture. When PrintBitmapInBox
// returns false, the load error is shown and the method returns normally, so the page routine goes
// on with the rest of the page.
void TFMain::PrintBitmapFit(const Graphics::TBitmap& bitmap, int left, int top, int width, int height)
{
    Printers::TPrinter& printer = Printers::Printer();
    const DibPrint::TDeviceCaps caps = PrnUtils::PrinterCaps(printer);  // throws without a job
    DibPrint::TDibDevice device(*printer.Painter(), caps);
    if (!PrnUtils::PrintBitmapInBox(device, bitmap, left, top, width, height))
        UserBoxes::Message(kBitmapLoadError);
}

// Gives the PrintedPages routines their picture drawing, which keeps them free of the form and its
// message box. The function holds a bare this pointer, so it must not outlive the form; the
// handlers use it only inside the job body.
std::function<void(const Graphics::TBitmap&, int, int, int, int)> TFMain::PictureOnPage()
{
    return [this](const Graphics::TBitmap& b, int l, int t, int w, int h) { PrintBitmapFit(b, l, t, w, h); };
}

void TFMain::PrintSightings(Classes::TObject*)
{
    // The tables are tested first, so the printer chooser does not open when there is nothing to
    // read.
    if (!Sightings().SightingTablesOpen() || !PrnUtils::ChoosePrinter())
        return;
    const std::string title = PrintedPages::SightingsTitle(Sightings().RadioSightingAll->Checked(), Sightings().RadioSightingSeen->Checked());
    Utzfds::TTzDbf& species = TableSightingSpecies();
    (void)PrnUtils::RunPrintJob(Printers::Printer(), {}, [&](Printers::TPrinter& printer, const auto& m) {
        // Printing walks the live tables, and without the guards the data-aware controls would
        // follow every step. As locals of the job body they are also released when a page routine
        // throws.
        TControlsStill holdSpecies(species), holdDetails(TableSightingDetails());
        species.First();
        bool first = true;
        // PrintSightingsLog asks for one row ahead; this function steps the table just before
        // reading, except on the first call. With three species the calls read records 1, 2 and 3,
        // and the fourth steps to Eof and ends the log. An empty table is at Eof on the first
        // call, so only the title and headings are printed.
        PrintedPages::PrintSightingsLog(printer, m, title, [&](PrintedPages::TSightingsRow& row) {
            if (!first)
                species.Next();
            first = false;
            if (species.Eof())
                return false;
            row.CommonName = species.FieldByName(SightingsLog::kName)->AsString();
            row.ScientificName = species.FieldByName(SightingsLog::kScientificName)->AsString();
            row.Juvenile = species.GetLField(SightingsLog::kJuvenile);
            row.Intermediate = species.GetLField(SightingsLog::kIntermediate);
            row.Adult = species.GetLField(SightingsLog::kAdult);
            row.Total = species.FieldByName(SightingsLog::kTotal)->AsString();
            return true;
        });
        // Runs while the guards still hold, so the controls wake up on the first record and not at
        // the table's end.
        species.First();
    });
}

void TFMain::ButtonMapsPrintClick(Classes::TObject*)
{
    LoadPageContent(TSMaps);  // the page may not have been shown
    if (!PrnUtils::ChoosePrinter())
        return;
    // Screen positions of the dot and the overview map. PrintMapPage subtracts one from the other,
    // so both controls have to be measured from the same origin.
    const PrintedPages::TMapDot dot{Reference().ShapeMapDot->Left(),   Reference().ShapeMapDot->Top(),   Reference().ShapeMapDot->Width(),
                                    Reference().ShapeMapDot->Height(), Reference().ImageMapFixed->Left(), Reference().ImageMapFixed->Top(),
                                    Reference().ImageMapFixed->Width(), Reference().ImageMapFixed->Height()};
    PrnUtils::TJobSettings settings;
    settings.Cursor = PrnUtils::TJobCursor::HourglassRestore;
    (void)PrnUtils::RunPrintJob(Printers::Printer(), settings, [&](Printers::TPrinter& printer, const auto& m) {
        PrintedPages::PrintMapPage(printer, m, Forms::Application().Title(), Reference().ImageMapFixed->Picture().Bitmap(),
                                   Reference().ImageMapZoom->Picture().Bitmap(), dot, PictureOnPage());
    });
}

void TFMain::ButtonGlossaryPrintClick(Classes::TObject*)
{
    // The term becomes part of the page title, so a missing one is settled before the chooser
    // opens.
    TTreeNode* term = Reference().TreeGlossary->Selected();
    if (!term) {
        UserBoxes::Message(kNoGlossaryTerm);
        return;
    }
    LoadPageContent(TSGlossary);  // the page may not have been shown
    if (!PrnUtils::ChoosePrinter())
        return;
    (void)PrnUtils::RunPrintJob(Printers::Printer(), {}, [&](Printers::TPrinter& printer, const auto& m) {
        PrintedPages::PrintGlossaryPage(printer, m, Forms::Application().Title(), term->Text(),
                                        Reference().ImageGlossary->Picture().Bitmap(), *Reference().RichEditGlossary->Document(),
                                        PictureOnPage());
    });
}

void TFMain::ButtonPrintAnatomyClick(Classes::TObject*)
{
    LoadPageContent(TSAnatomy);  // the page may not have been shown
    if (!PrnUtils::ChoosePrinter())
        return;
    // Converted before the job starts, so a picture that fails to convert ends in a message and
    // not in a started job. It is declared outside the block because the job body still needs it
    // after the busy cursor has gone.
    PrnUtils::TDIBPair plate;
    {
        Forms::TBusyCursor busy;
        if (!PrnUtils::BitmapToDIB(Reference().ImageAnatomy->Picture().Bitmap(), plate)) {
            UserBoxes::Message(kBitmapLoadError);
            return;
        }
    }
    PrnUtils::TJobSettings settings;
    settings.Orientation = Printers::TPrinterOrientation::poLandscape;
    settings.SetTitle = false;
    (void)PrnUtils::RunPrintJob(Printers::Printer(), settings, [&](Printers::TPrinter& printer, const auto&) {
        PrintedPages::PrintAnatomyPlate(printer, plate);
    });
}

// One handler serves several buttons and tells them apart by component name. A new text page needs
// an entry in PrintedPages::TextPageTitle, in the choice of text control and in the choice of page
// to load; left out of the last, it would load TSIDTips.
void TFMain::ButtonPrintTextualPage(Classes::TObject* sender)
{
    // A null sender, or one that is not a TComponent, gives null here and prints nothing.
    const auto* button = dynamic_cast<Classes::TComponent*>(sender);
    if (!button)
        return;
    const std::string& name = button->Name();
    const std::optional<std::string> title = PrintedPages::TextPageTitle(name);
    RichEdit::TRichEdit* text = name == "ButtonPrintBibliography"   ? Reference().RichEditBibliography
                                : name == "ButtonPrintNomenclature" ? Reference().RichEditNomenclature
                                : name == "ButtonPrintTips"         ? Supplements().RichEditIDTips
                                                                    : nullptr;
    if (!title || !text)
        return;  // a sender that names no page prints nothing
    LoadPageContent(text == Reference().RichEditBibliography    ? TSBibliography
                    : text == Reference().RichEditNomenclature ? TSNomenclature
                                                   : TSIDTips);  // the page may not have been shown
    if (!PrnUtils::ChoosePrinter())
        return;
    (void)PrnUtils::RunPrintJob(Printers::Printer(), {}, [&](Printers::TPrinter& printer, const auto& m) {
        PrintedPages::PrintTextPage(printer, m, Forms::Application().Title(), *title, *text->Document());
    });
}

}  // namespace Frm_main
