/*
 * Lays out the printed pages in device pixels, turning inches and shares of the sheet into
 * positions with the job's page measurements. The page routines draw on the canvas of a job that
 * is already running, and the log starts further pages itself. Vertical positions build on the
 * height of the current font, so the order of font changes, headings and measuring is part of the
 * layout. Rows and most pictures come in through caller-supplied functions, which keeps the form
 * and its tables out of this code.
 */
#include "app/printing/PrintedPages.h"

#include "app/printing/DibPrint.h"

namespace PrintedPages {

namespace {

using PrnUtils::CentredLeft;
using PrnUtils::InchesDown;
using PrnUtils::InchesFromLeft;

constexpr const char* kHeadingFont = "Arial";
constexpr const char* kRowFont = "Times New Roman";
constexpr int kLogTitlePoints = 20, kLogPoints = 12;
constexpr double kLogTitleTopInches = 0.5;
constexpr std::array<double, 6> kColumnInches = {0.75, 3.25, 6.0, 6.5, 7.0, 7.5};
constexpr double kRowSpacing = 1.2;             // text heights from one row to the next
constexpr double kLogBottomInches = 0.75;       // rows stop this far above the sheet's bottom
constexpr double kNextPageTopInches = 0.5;      // further pages start here
constexpr const char* kYes = "YES";
constexpr const char* kNo = "NO";

// Map page.
constexpr double kPenInches = 0.01;
constexpr double kPictureMarginInches = 0.75;  // taken off the sheet width before scaling
// The zoom map is drawn at twice the overview's size, so half of 0.95 here lets the zoom map fill
// 95% of the usable width.
constexpr double kOverviewShare = 0.95 * 0.5;
constexpr double kMapAspect = 0.75;            // height / width of both maps
constexpr double kBodyTopInches = 0.5;
constexpr double kZoomDropShare = 0.6;         // of the zoom map's height

// Glossary and text pages.
constexpr double kGlossaryPictureShare = 0.7;
constexpr double kTextSideInches = 1.0;
constexpr double kGlossaryTextGapInches = 0.4;
constexpr double kTextBottomInches = 0.5;
constexpr double kTextPageTopInches = 0.75;

void SetFont(Graphics::TCanvas& canvas, const char* face, int points, Graphics::TFontStyles style)
{
    canvas.Font.Name = face;
    canvas.Font.SetSize(points);
    canvas.Font.Style = style;
}

// Measures in whatever font the canvas has at that moment, so a call before and one after a font
// change give different heights.
int TextHeightA(const Graphics::TCanvas& canvas) { return canvas.TextHeight("A"); }

// The rectangle of rich text on a page with the heading lines: one inch in from each side of
// the sheet, from top down to half an inch above the printable area's bottom.
Types::TRect TextRect(const TPageMeasurements& m, int top)
{
    // Drawing coordinates start at the printable area's corner, hence the offset taken off the
    // sheet width. A sheet 5100 pixels wide at 600 dpi with an offset of 150 gives a right edge of
    // 5100 - 600 - 150 = 4350.
    return Types::TRect{InchesFromLeft(kTextSideInches, m), top,
                        static_cast<int>(m.PhysicalWidth - kTextSideInches * m.DpiX - m.OffsetX),
                        static_cast<int>(m.PageHeight - kTextBottomInches * m.DpiY)};
}

}  // namespace

// ---- sightings log ----------------------------------------------------------------------------

const char* SightingsTitle(bool allOn, bool sightedOn)
{
    // The first flag wins whatever the second says; with both off the log counts as unsighted.
    if (allOn)
        return kCompleteLogTitle;
    return sightedOn ? kSightedTitle : kUnsightedTitle;
}

std::array<int, 6> SightingsColumns(const TPageMeasurements& m)
{
    std::array<int, 6> columns{};
    for (std::size_t i = 0; i < columns.size(); ++i)
        columns[i] = InchesFromLeft(kColumnInches[i], m);
    return columns;
}

void PrintSightingsHeader(Graphics::TCanvas& canvas, const std::array<int, 6>& columns, int y)
{
    static constexpr std::array<const char*, 6> kHeadings = {"Common Name", "Scientific Name", "Juv.",
                                                             "Int.",        "Adult",           "Total #"};
    // Sets size and style but leaves the face to the caller. It ends with a plain style at the
    // log's point size, which PrintSightingsLog relies on for the rows that follow.
    canvas.Font.SetSize(kLogPoints);
    canvas.Font.Style |= Graphics::fsBold | Graphics::fsUnderline;
    for (std::size_t i = 0; i < columns.size(); ++i)
        canvas.TextOut(columns[i], y, kHeadings[i]);
    canvas.Font.Style = 0;
}

void PrintSightingsLog(TPrinter& printer, const TPageMeasurements& m, const std::string& title,
                       const std::function<bool(TSightingsRow&)>& next)
{
    Graphics::TCanvas& canvas = printer.Canvas();
    const std::array<int, 6> columns = SightingsColumns(m);
    SetFont(canvas, kHeadingFont, kLogTitlePoints, Graphics::fsBold);
    canvas.TextOut(CentredLeft(canvas.TextWidth(title), m), InchesDown(kLogTitleTopInches, m), title);
    // Has to be measured before PrintSightingsHeader switches to the smaller size, since the space
    // is two heights of the title font.
    int y = static_cast<int>(2 * TextHeightA(canvas) + kLogTitleTopInches * m.DpiY);
    PrintSightingsHeader(canvas, columns, y);
    // Now measured in the heading row's size: one height for the headings and one left blank.
    y += 2 * TextHeightA(canvas);
    canvas.Font.Name = kRowFont;
    // The lowest position at which a row may start. With a sheet of 6600 pixels at 600 dpi and an
    // offset of 150 it is 6600 - 150 - 450 = 6000; a row at exactly 6000 still goes on the page.
    const double limit = (m.PhysicalHeight - m.OffsetY) - kLogBottomInches * m.DpiY;

    TSightingsRow row;
    bool more = next(row);
    while (more) {
        canvas.TextOut(columns[0], y, row.CommonName);
        canvas.Font.Style |= Graphics::fsItalic;
        canvas.TextOut(columns[1], y, row.ScientificName);
        canvas.Font.Style &= ~Graphics::fsItalic;
        canvas.TextOut(columns[2], y, row.Juvenile ? kYes : kNo);
        canvas.TextOut(columns[3], y, row.Intermediate ? kYes : kNo);
        canvas.TextOut(columns[4], y, row.Adult ? kYes : kNo);
        canvas.TextOut(columns[5], y, row.Total);
        y = static_cast<int>(kRowSpacing * TextHeightA(canvas) + y);
        // The next row is fetched before the page is changed, so a log whose last row ends past
        // the limit does not add a page with headings and no rows.
        more = next(row);
        if (more && y > limit) {
            printer.NewPage();
            y = InchesDown(kNextPageTopInches, m);
            PrintSightingsHeader(canvas, columns, y);
            y += 2 * TextHeightA(canvas);
        }
    }
}

// ---- map page --------------------------------------------------------------------------------

void PrintMapPage(TPrinter& printer, const TPageMeasurements& m, const std::string& applicationTitle,
                  const Graphics::TBitmap& overview, const Graphics::TBitmap& zoom, const TMapDot& dot,
                  const TPictureFn& picture)
{
    Graphics::TCanvas& canvas = printer.Canvas();
    canvas.Pen.Width = static_cast<int>(kPenInches * m.DpiX);
    canvas.Pen.Style = Graphics::TPenStyle::psSolid;
    canvas.Pen.Color = Colors::clBlack;
    canvas.CopyMode = Graphics::cmSrcCopy;
    PrnUtils::PrintHeadingLines(canvas, m, kMapTitle, applicationTitle);

    // For a sheet 5100 wide at 600 dpi with an offset of 150: 5100 - 450 - 150 = 4500, and 0.475
    // of that gives 2137 pixels, with a height of 1602.
    const int w1 = static_cast<int>((m.PhysicalWidth - kPictureMarginInches * m.DpiX - m.OffsetX) * kOverviewShare);
    const int h1 = static_cast<int>(w1 * kMapAspect);
    const int y1 = static_cast<int>(3 * TextHeightA(canvas) + kBodyTopInches * m.DpiY);
    const int x1 = CentredLeft(w1, m);
    picture(overview, x1, y1, w1, h1);

    const int w2 = 2 * w1, h2 = 2 * h1;
    // The gap below the overview comes to a fifth of its height less one text height. With h1 =
    // 1602, a text height of 50 and 600 dpi, the overview ends at 450 + 1602 = 2052 and the zoom
    // map starts at 2322.
    const int y2 = static_cast<int>(2 * TextHeightA(canvas) + kBodyTopInches * m.DpiY + kZoomDropShare * h2);
    const int x2 = CentredLeft(w2, m);
    // The dot where the screen shows it on the overview map, in integer arithmetic, and the
    // lines from its sides to the zoom map's top corners.
    if (dot.MapWidth > 0 && dot.MapHeight > 0) {
        // Multiplying before dividing keeps the fraction that integer division would lose: a dot
        // 100 pixels into a map 400 wide lands at 100 * 2137 / 400 = 534, while 100 / 400 would be
        // 0. The enclosing test keeps both divisors above zero.
        const int left = (dot.DotLeft - dot.MapLeft) * w1 / dot.MapWidth + x1;
        const int right = (dot.DotLeft + dot.DotWidth - dot.MapLeft) * w1 / dot.MapWidth + x1;
        const int top = (dot.DotTop - dot.MapTop) * h1 / dot.MapHeight + y1;
        const int bottom = (dot.DotTop + dot.DotHeight - dot.MapTop) * h1 / dot.MapHeight + y1;
        canvas.Brush.Style = Graphics::TBrushStyle::bsSolid;
        canvas.Brush.Color = Colors::clBlack;
        canvas.Ellipse(left, top, right, bottom);
        // Drawn after the dot but before the lines, so the picture cannot cover the line ends at
        // its corners.
        picture(zoom, x2, y2, w2, h2);
        const int middle = (top + bottom) / 2;
        canvas.MoveTo(left, middle);
        canvas.LineTo(x2, y2);
        canvas.MoveTo(right, middle);
        canvas.LineTo(x2 + w2, y2);
    } else {
        // Without a usable screen size the dot cannot be placed, so dot and lines are left out and
        // the zoom map is printed alone.
        picture(zoom, x2, y2, w2, h2);
    }
    // Takes the solid black fill off again for whatever is drawn next on this canvas.
    canvas.Brush.Style = Graphics::TBrushStyle::bsClear;
}

// ---- glossary and text pages ----------------------------------------------------------------

void PrintGlossaryPage(TPrinter& printer, const TPageMeasurements& m, const std::string& applicationTitle,
                       const std::string& term, const Graphics::TBitmap& diagram, const QTextDocument& definition,
                       const TPictureFn& picture)
{
    Graphics::TCanvas& canvas = printer.Canvas();
    PrnUtils::PrintHeadingLines(canvas, m, kGlossaryTitlePrefix + term, applicationTitle);
    const int w = static_cast<int>((m.PhysicalWidth - kPictureMarginInches * m.DpiX - m.OffsetX) * kGlossaryPictureShare);
    const int h = static_cast<int>(w * kMapAspect);
    const int y = static_cast<int>(3 * TextHeightA(canvas) + kBodyTopInches * m.DpiY);
    // The picture function returns nothing, so the definition starts at the same height whether or
    // not the diagram could be drawn.
    picture(diagram, CentredLeft(w, m), y, w, h);
    const Types::TRect first = TextRect(m, static_cast<int>(kGlossaryTextGapInches * m.DpiY + (y + h)));
    PrnUtils::PrintRichText(printer, definition, first);
}

std::optional<std::string> TextPageTitle(const std::string& buttonName)
{
    if (buttonName == "ButtonPrintBibliography")
        return "Bibliography";
    if (buttonName == "ButtonPrintNomenclature")
        return "Nomenclature";
    if (buttonName == "ButtonPrintTips")
        return "Fish ID Tips and Techniques";
    // The caller takes an empty result as a sender that has no text page.
    return std::nullopt;
}

void PrintTextPage(TPrinter& printer, const TPageMeasurements& m, const std::string& applicationTitle,
                   const std::string& title, const QTextDocument& text)
{
    Graphics::TCanvas& canvas = printer.Canvas();
    PrnUtils::PrintHeadingLines(canvas, m, title, applicationTitle);
    const Types::TRect first =
        TextRect(m, static_cast<int>(3 * TextHeightA(canvas) + kTextPageTopInches * m.DpiY));
    PrnUtils::PrintRichText(printer, text, first);
}

// ---- anatomy plate ----------------------------------------------------------------------------

void PrintAnatomyPlate(TPrinter& printer, const PrnUtils::TDIBPair& plate)
{
    const DibPrint::TDeviceCaps caps = PrnUtils::PrinterCaps(printer);
    // The device only borrows the painter, so it lives no longer than this call. DibPrintFitToPage
    // refuses top-down pictures, so the plate has to be stored bottom row first; its result code
    // is dropped, and a refused plate leaves the page without a picture.
    DibPrint::TDibDevice device(*printer.Painter(), caps);
    (void)DibPrint::DibPrintFitToPage(&device, plate.Header->Span(), plate.Pixels->Span(), true, false);
}

}  // namespace PrintedPages
