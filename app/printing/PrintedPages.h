// The printed pages of the main window: the sightings log, the map page, the glossary term
// page, the anatomy plate and the text pages.  Each function lays out one page (or run of
// pages) on the printer's running job from plain inputs, so a test prints them without the
// window; the window's handlers read their controls, choose the printer and run the job
// (PrnUtils::RunPrintJob).  Pictures are placed through the caller's picture function (the main
// window's PrintBitmapFit).  User-interface thread only.
//
// Decisions: docs/printing.md, section "Printed pages".
#pragma once

#include <QTextDocument>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/printing/PrnUtils.h"
#include "framework/visual/graphics/Graphics.h"
#include "framework/visual/graphics/Printers.h"

namespace PrintedPages {

using Printers::TPageMeasurements;
using Printers::TPrinter;

// Places a bitmap into a box of the page (left, top, width, height in printer pixels).
using TPictureFn = std::function<void(const Graphics::TBitmap&, int, int, int, int)>;

// ---- sightings log ----------------------------------------------------------------------------

constexpr const char* kCompleteLogTitle = "COMPLETE SIGHTINGS LOG";
constexpr const char* kSightedTitle = "SIGHTED SPECIES LIST";
constexpr const char* kUnsightedTitle = "UNSIGHTED SPECIES LIST";

// The title by the view's radio buttons: the first that is on wins (all, then sighted).
const char* SightingsTitle(bool allOn, bool sightedOn);

// One line of the log.
struct TSightingsRow {
    std::string CommonName, ScientificName;
    bool Juvenile = false, Intermediate = false, Adult = false;
    std::string Total;
};

// The six columns' left edges: 0.75, 3.25, 6.0, 6.5, 7.0 and 7.5 inches from the sheet's edge.
std::array<int, 6> SightingsColumns(const TPageMeasurements& m);
// The heading row at y in 12 pt bold underlined (the face in force); leaves the style empty.
void PrintSightingsHeader(Graphics::TCanvas& canvas, const std::array<int, 6>& columns, int y);
// The log: title, heading row, then the rows that next() hands out one by one (false at the
// end), over as many pages as they need, the heading row on each; no page after the last row.
void PrintSightingsLog(TPrinter& printer, const TPageMeasurements& m, const std::string& title,
                       const std::function<bool(TSightingsRow&)>& next);

// ---- map page --------------------------------------------------------------------------------

constexpr const char* kMapTitle = "The Caribbean Region";

// The chosen place's dot and the overview map as the screen shows them (window pixels).
struct TMapDot {
    int DotLeft, DotTop, DotWidth, DotHeight;
    int MapLeft, MapTop, MapWidth, MapHeight;
};
// The overview map with the dot, the zoom map twice as large below it, and the two lines from
// the dot's sides to the zoom map's top corners.
void PrintMapPage(TPrinter& printer, const TPageMeasurements& m, const std::string& applicationTitle,
                  const Graphics::TBitmap& overview, const Graphics::TBitmap& zoom, const TMapDot& dot,
                  const TPictureFn& picture);

// ---- glossary and text pages ----------------------------------------------------------------

constexpr const char* kGlossaryTitlePrefix = "Glossary Term: ";

// The term's picture and definition under the heading lines.
void PrintGlossaryPage(TPrinter& printer, const TPageMeasurements& m, const std::string& applicationTitle,
                       const std::string& term, const Graphics::TBitmap& diagram, const QTextDocument& definition,
                       const TPictureFn& picture);

// The title of the text page printed by the button of this name; nullopt for another name.
std::optional<std::string> TextPageTitle(const std::string& buttonName);
// The rich text under the heading lines.
void PrintTextPage(TPrinter& printer, const TPageMeasurements& m, const std::string& applicationTitle,
                   const std::string& title, const QTextDocument& text);

// ---- anatomy plate ----------------------------------------------------------------------------

// The plate as large as the printable page allows, centred: laid out for the landscape job
// the window starts (in a portrait one it is only smaller).  Printers::EPrinter without a
// running job.
void PrintAnatomyPlate(TPrinter& printer, const PrnUtils::TDIBPair& plate);

}  // namespace PrintedPages
