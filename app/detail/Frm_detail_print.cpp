// The detail window's printed pages: the species page (title, the picture on show and the
// sketch, the quick facts and the taxonomy between two rules, the description) and the family
// page (title, the family sketch, the description), each continuing on further pages as its
// text needs.  Where things go is SpeciesPage's affair; the printing services run the job.
#include "app/detail/Frm_detail.h"

#include <array>

#include "app/mainwindow/Frm_main.h"
#include "app/printing/PrnUtils.h"
#include "app/detail/SpeciesPage.h"
#include "framework/runtime/core/Preconditions.h"

namespace Frm_detail {

namespace {

using Frm_main::FMain;

constexpr int kBodyPoints = 11;
// The values stand this far right of their titles (measured in the bold font).
constexpr const char* kFactValueIndent = "Scientific Name:   ";
constexpr const char* kTaxonomyValueIndent = "Subfamily:   ";

struct TPrintedRow {
    const char* Title;
    const char* Field;
    bool Italic;
};
// The printed facts have no family row; the scientific names print in italics.
constexpr std::array<TPrintedRow, SpeciesPage::kFactRows> kFactRows = {{
    {"Common Name:", "CNAME", false},
    {"Scientific Name:", "SNAME", true},
    {"Maximum Size:", "SIZE", false},
    {"Depth Range:", "DEPTH", false},
    {"Abundance:", "ABUNDANCE", false},
}};
constexpr std::array<TPrintedRow, SpeciesPage::kTaxonomyRows> kTaxonomyRows = {{
    {"Class:", "CLASS", false},
    {"Subclass:", "SUBCLASS", false},
    {"Order:", "ORDER", false},
    {"Suborder:", "SUBORDER", false},
    {"Family:", "FAMILY", false},
    {"Subfamily:", "SUBFAMILY", false},
    {"Genus:", "GENUS", true},
    {"Species:", "SPECIES", true},
}};

// A one-pixel black frame round a picture's whole box.
void FrameBox(Graphics::TCanvas& canvas, const Types::TRect& box)
{
    canvas.Brush.Color = Colors::clBlack;
    canvas.FrameRect(box);
    canvas.Brush.Color = Colors::clWhite;
}

// The picture's bitmap into its box (an empty picture is reported and left out).
void PrintPicture(const Graphics::TPicture& picture, const Types::TRect& box)
{
    const auto* shown = dynamic_cast<const Graphics::TBitmap*>(picture.Graphic());
    Graphics::TBitmap copy;
    if (!shown && picture.Graphic())
        copy.Assign(*picture.Graphic());
    FMain->PrintBitmapFit(shown ? *shown : copy, box.Left, box.Top, box.Width(), box.Height());
}

}  // namespace

Types::TRect TFDetail::PrintSpeciesPage(Graphics::TCanvas& canvas, const Printers::TPageMeasurements& m, int h)
{
    FG_REQUIRE(Printers::Printer().Printing());
    const SpeciesPage::TSpeciesPageLayout l = SpeciesPage::SpeciesLayout(m, h, PhotoCount() != 0);
    PrintPicture(ImageMedium->Picture(), l.Picture);
    if (!l.Sketch.IsEmpty()) {
        LoadSketch();  // read on its tab's first showing; read now if it has not been
        PrintPicture(ImageSketch->Picture(), l.Sketch);
    }
    FrameBox(canvas, l.Framed);

    canvas.Pen = {Colors::clBlack, l.RuleWidth, Graphics::TPenStyle::psSolid};
    for (int y : l.RuleY) {
        canvas.MoveTo(l.RuleLeft, y);
        canvas.LineTo(l.RuleRight, y);
    }
    auto block = [&](int titleX, const char* indent, const auto& rows, const auto& tops) {
        canvas.Font.Style = Graphics::fsBold;
        for (size_t i = 0; i < rows.size(); ++i)
            canvas.TextOut(titleX, tops[i], rows[i].Title);
        const int valueX = titleX + canvas.TextWidth(indent);
        for (size_t i = 0; i < rows.size(); ++i) {
            canvas.Font.Style = rows[i].Italic ? Graphics::fsItalic : 0;
            canvas.TextOut(valueX, tops[i], Field(rows[i].Field));
        }
        canvas.Font.Style = 0;
    };
    block(l.FactsX, kFactValueIndent, kFactRows, l.FactRows);
    block(l.TaxonomyX, kTaxonomyValueIndent, kTaxonomyRows, l.TaxonomyRows);
    return l.Description;
}

Types::TRect TFDetail::PrintFamilyPage(Graphics::TCanvas& canvas, const Printers::TPageMeasurements& m, int h)
{
    FG_REQUIRE(Printers::Printer().Printing());
    const SpeciesPage::TSpeciesPageLayout l = SpeciesPage::FamilyLayout(m, h);
    PrintPicture(ImageMedium->Picture(), l.Picture);
    FrameBox(canvas, l.Framed);
    return l.Description;
}

void TFDetail::ButtonDescPrintClick(Classes::TObject*)
{
    if (!PrnUtils::ChoosePrinter())
        return;
    const bool family = !ShowsSpeciesText();
    if (family)
        LoadFamilyDescription();  // read on the tab's first showing; read now if it has not been
    const std::string title =
        family ? SpeciesPage::PageTitle(Field("FAMILY"), Field("CFAMILY")) : SpeciesPage::PageTitle(Field("BNAME"), Field("SNAME"));
    const RichEdit::TRichEdit& text = family ? RichEditDescFamily() : *RichEditDescSpecies;
    // A job that fails is aborted and the user told why (the printing services' guard).
    (void)PrnUtils::RunPrintJob(Printers::Printer(), {}, [&](Printers::TPrinter& printer,
                                                             const Printers::TPageMeasurements& m) {
        Graphics::TCanvas& canvas = printer.Canvas();
        PrnUtils::PrintHeadingLines(canvas, m, title, Forms::Application().Title());
        canvas.Font.SetSize(kBodyPoints);
        const int h = canvas.TextHeight("A");
        const Types::TRect description = family ? PrintFamilyPage(canvas, m, h) : PrintSpeciesPage(canvas, m, h);
        PrnUtils::PrintRichText(printer, *text.Document(), description);
    });
}

}  // namespace Frm_detail
