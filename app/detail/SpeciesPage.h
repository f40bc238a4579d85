// Where the detail window's printed pages put things: the species page (title, the picture on
// show and the sketch side by side, the quick facts and the taxonomy between two rules, the
// description) and the family page (title, the family sketch, the description).  All values
// are printer device pixels from the top-left corner of the printable area, computed from the
// page's measurements and the height of one 11-point bold text line; every conversion
// truncates toward zero.  Plain functions; any thread.
//
// Decisions: docs/detail-window.md, section "Printed species and family pages".
#pragma once

#include <array>
#include <string>

#include "framework/visual/graphics/Printers.h"
#include "framework/visual/core/Types.h"

namespace SpeciesPage {

using Printers::TPageMeasurements;

constexpr int kFactRows = 5;
constexpr int kTaxonomyRows = 8;

struct TSpeciesPageLayout {
    int PicW = 0, PicH = 0, PicTop = 0;
    // The box of the picture on show and of the sketch; a species without photos has only
    // the centred Picture box (Sketch is empty then).
    Types::TRect Picture{}, Sketch{};
    // The box framed in black: the one printed last.
    Types::TRect Framed{};
    int RuleWidth = 0;            // pen width of the two rules
    int RuleLeft = 0, RuleRight = 0;
    std::array<int, 2> RuleY{};   // species page only
    int FactsX = 0;               // titles; values at FactsX + the width of "Scientific Name:   "
    std::array<int, kFactRows> FactRows{};
    int TaxonomyX = 0;            // titles; values at TaxonomyX + the width of "Subfamily:   "
    std::array<int, kTaxonomyRows> TaxonomyRows{};
    // The description's first-page rectangle (further pages keep its sides and bottom).
    Types::TRect Description{};
};

// The species page.  textHeight: the height of "A" in 11-point bold Arial; photos: whether
// the species has any.
TSpeciesPageLayout SpeciesLayout(const TPageMeasurements& m, int textHeight, bool photos);
// The family page: one centred box, no rules, facts or taxonomy.
TSpeciesPageLayout FamilyLayout(const TPageMeasurements& m, int textHeight);

// A page's title line, name + "  (" + bracketed + ")": "BNAME  (SNAME)" for the species page,
// "FAMILY  (CFAMILY)" for the family page (two blanks before the bracket).
std::string PageTitle(const std::string& name, const std::string& bracketed);

}  // namespace SpeciesPage
