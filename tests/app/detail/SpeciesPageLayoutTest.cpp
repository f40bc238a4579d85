// Where the detail window's printed pages put their parts, on printers of several
// resolutions and margins: boxes on the margins or centred, 4 to 3, the rules' thickness, the
// rows' pitch and the description's distance below them.
#include "app/detail/SpeciesPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SpeciesPageLayoutTestSource {

using namespace SpeciesPage;

namespace {

struct Printer {
    const char* name;
    TPageMeasurements m;
    int h;  // height of "A" in 11-point bold
};

// Letter paper at 600 and 300 dpi with a quarter-inch printable offset, and a PDF page
// without offsets.
const std::vector<Printer> kPrinters = {
    {"600 dpi", {600, 600, 150, 150, 5100, 6600, 4800, 6300}, 76},
    {"300 dpi", {300, 300, 75, 75, 2550, 3300, 2400, 3150}, 38},
    {"A4 at 1200 dpi, no offset", {1200, 1200, 0, 0, 9921, 14031, 9921, 14031}, 153},
};

int Inches(double inches, int dpi) { return static_cast<int>(inches * dpi); }

}  // namespace

TEST(SpeciesPageLayout, SpeciesPagePlacesPicturesRulesFactsAndText)
{
    for (const Printer& p : kPrinters) {
        SCOPED_TRACE(p.name);
        const TPageMeasurements& m = p.m;
        const int x0 = Inches(0.75, m.DpiX) - m.OffsetX, xR = m.PhysicalWidth - Inches(0.75, m.DpiX) - m.OffsetX;
        const TSpeciesPageLayout l = SpeciesLayout(m, p.h, true);
        EXPECT_EQ(l.RuleWidth, Inches(0.05, m.DpiX));
        EXPECT_NEAR(l.PicW, (m.PhysicalWidth - 1.5 * m.DpiX) * 0.95 / 2, 1.0);
        EXPECT_NEAR(l.PicH, l.PicW * 0.75, 1.0);
        EXPECT_EQ(l.Picture.Left, x0);
        EXPECT_EQ(l.Sketch.Right, xR);
        EXPECT_EQ(l.Picture.Top, l.Sketch.Top);
        EXPECT_EQ(l.Picture.Width(), l.PicW);
        EXPECT_EQ(l.Sketch.Height(), l.PicH);
        EXPECT_EQ(l.Framed, l.Sketch);
        EXPECT_LT(l.Picture.Right, l.Sketch.Left);
        EXPECT_EQ(l.PicTop, Inches(0.5, m.DpiY) + 3 * p.h);
        // Facts half an inch below the boxes, between two rules half an inch from the edges.
        const int y0 = l.FactRows[0];
        EXPECT_NEAR(y0, l.PicTop + l.PicH + 0.5 * m.DpiY, 1.0);
        EXPECT_EQ(l.RuleY[0], y0 - p.h);
        EXPECT_EQ(l.RuleY[1], l.FactRows[4] + 2 * p.h);
        EXPECT_EQ(l.RuleLeft, Inches(0.5, m.DpiX) - m.OffsetX);
        EXPECT_EQ(l.RuleRight, m.PhysicalWidth - Inches(0.5, m.DpiX) - m.OffsetX);
        for (int k = 1; k < kFactRows; ++k)
            EXPECT_NEAR(l.FactRows[k] - l.FactRows[k - 1], 2.5 * p.h, 1.0);
        EXPECT_EQ(l.FactsX, x0);
        // The taxonomy column ends at the printable area's right edge; ranks in pairs.
        EXPECT_EQ(l.TaxonomyX + l.PicW, m.PhysicalWidth - 2 * m.OffsetX);
        const std::vector<int> lines = {0, 1, 3, 4, 6, 7, 9, 10};
        for (size_t k = 0; k < lines.size(); ++k)
            EXPECT_EQ(l.TaxonomyRows[k], y0 + lines[k] * p.h);
        // The description 0.65 inch below the "Species:" row, on the margins, half an inch
        // above the bottom.
        EXPECT_NEAR(l.Description.Top, l.TaxonomyRows[7] + 0.65 * m.DpiY, 1.0);
        EXPECT_EQ(l.Description.Left, x0);
        EXPECT_EQ(l.Description.Right, xR);
        EXPECT_EQ(l.Description.Bottom, m.PageHeight - Inches(0.5, m.DpiY));
        EXPECT_LT(l.Description.Top, l.Description.Bottom);
    }
}

TEST(SpeciesPageLayout, WithoutPhotosOneCentredFramedBoxAndTheSameBlocks)
{
    for (const Printer& p : kPrinters) {
        SCOPED_TRACE(p.name);
        const TSpeciesPageLayout with = SpeciesLayout(p.m, p.h, true), without = SpeciesLayout(p.m, p.h, false);
        EXPECT_TRUE(without.Sketch.IsEmpty());
        EXPECT_EQ(without.Framed, without.Picture);
        const int printable = p.m.PhysicalWidth - 2 * p.m.OffsetX;
        EXPECT_LE(std::abs(without.Picture.Left - (printable - without.Picture.Right)), 1);
        EXPECT_EQ(without.FactRows, with.FactRows);
        EXPECT_EQ(without.TaxonomyRows, with.TaxonomyRows);
        EXPECT_EQ(without.Description, with.Description);
    }
}

TEST(SpeciesPageLayout, FamilyPageHasOneCentredBoxAndTheTextBelowIt)
{
    for (const Printer& p : kPrinters) {
        SCOPED_TRACE(p.name);
        const TPageMeasurements& m = p.m;
        const TSpeciesPageLayout l = FamilyLayout(m, p.h);
        EXPECT_NEAR(l.PicW, (m.PhysicalWidth - 0.75 * m.DpiX - m.OffsetX) * 0.95 / 2, 1.0);
        EXPECT_EQ(l.Picture.Top, Inches(0.5, m.DpiY) + 3 * p.h);
        const int printable = m.PhysicalWidth - 2 * m.OffsetX;
        EXPECT_LE(std::abs(l.Picture.Left - (printable - l.Picture.Right)), 1);
        EXPECT_EQ(l.Framed, l.Picture);
        EXPECT_NEAR(l.Description.Top, l.Picture.Bottom + 0.4 * m.DpiY, 1.0);
        EXPECT_EQ(l.Description.Left, Inches(0.75, m.DpiX) - m.OffsetX);
    }
}

TEST(SpeciesPageLayout, TitlesHaveTwoBlanksBeforeTheBracket)
{
    EXPECT_EQ(PageTitle("Doctorfish", "Acanthurus chirurgus"), "Doctorfish  (Acanthurus chirurgus)");
    EXPECT_EQ(PageTitle("Acanthuridae", "Surgeonfishes"), "Acanthuridae  (Surgeonfishes)");
}

}  // namespace SpeciesPageLayoutTestSource
