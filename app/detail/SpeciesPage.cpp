#include "app/detail/SpeciesPage.h"

#include "app/printing/PrnUtils.h"

namespace SpeciesPage {

namespace {

using PrnUtils::CentredLeft;
using PrnUtils::InchesDown;
using PrnUtils::InchesFromLeft;

// Inches and shares of the layout.
constexpr double kRuleThickness = 0.05;   // one twentieth of an inch
constexpr double kSpeciesPicMargins = 1.5;
constexpr double kFamilyPicMargin = 0.75;
constexpr double kPicShare = 0.95;
constexpr double kHalf = 0.5;             // a box is half the share; also half an inch
constexpr double kBoxAspect = 0.75;       // boxes are 4 wide to 3 high
constexpr double kSideMargin = 0.75;
constexpr double kFactPitch = 2.5;        // text heights between fact rows
constexpr double kSpeciesTextGap = 0.65;
constexpr double kFamilyTextGap = 0.4;
constexpr int kLinesAbovePictures = 3;
constexpr std::array<int, kTaxonomyRows> kTaxonomyLines = {0, 1, 3, 4, 6, 7, 9, 10};
constexpr int kRuleBelowFacts = 2;        // text heights below the last fact row

int Trunc(double v) { return static_cast<int>(v); }

// k inches from the sheet's right edge.
int InchesFromRight(double k, const TPageMeasurements& m) { return Trunc(m.PhysicalWidth - k * m.DpiX - m.OffsetX); }

// What both pages share: margins, picture box size and top, the description's sides and bottom.
TSpeciesPageLayout Common(const TPageMeasurements& m, int h, int picW)
{
    TSpeciesPageLayout l;
    l.PicW = picW;
    l.PicH = Trunc(picW * kBoxAspect);
    l.PicTop = Trunc(kHalf * m.DpiY + kLinesAbovePictures * h);
    l.FactsX = InchesFromLeft(kSideMargin, m);
    l.Description = Types::Rect(l.FactsX, 0, InchesFromRight(kSideMargin, m), Trunc(m.PageHeight - kHalf * m.DpiY));
    return l;
}

}  // namespace

TSpeciesPageLayout SpeciesLayout(const TPageMeasurements& m, int h, bool photos)
{
    TSpeciesPageLayout l = Common(m, h, Trunc((m.PhysicalWidth - kSpeciesPicMargins * m.DpiX) * kPicShare * kHalf));
    if (photos) {
        l.Picture = Types::Bounds(l.FactsX, l.PicTop, l.PicW, l.PicH);
        l.Sketch = Types::Bounds(Trunc(m.PhysicalWidth - kSideMargin * m.DpiX - m.OffsetX - l.PicW), l.PicTop, l.PicW,
                                 l.PicH);
        l.Framed = l.Sketch;
    } else {
        l.Picture = Types::Bounds(CentredLeft(l.PicW, m), l.PicTop, l.PicW, l.PicH);
        l.Framed = l.Picture;
    }
    l.RuleWidth = Trunc(kRuleThickness * m.DpiX);
    l.RuleLeft = InchesFromLeft(kHalf, m);
    l.RuleRight = InchesFromRight(kHalf, m);
    const int y0 = Trunc(kHalf * m.DpiY + l.PicTop + l.PicH);
    l.FactRows[0] = y0;
    for (size_t k = 1; k < l.FactRows.size(); ++k)
        l.FactRows[k] = Trunc(l.FactRows[k - 1] + kFactPitch * h);
    l.RuleY = {y0 - h, l.FactRows.back() + kRuleBelowFacts * h};
    l.TaxonomyX = m.PhysicalWidth - 2 * m.OffsetX - l.PicW;
    for (size_t k = 0; k < kTaxonomyLines.size(); ++k)
        l.TaxonomyRows[k] = y0 + kTaxonomyLines[k] * h;
    l.Description.Top = Trunc(kSpeciesTextGap * m.DpiY + y0 + kTaxonomyLines.back() * h);
    return l;
}

TSpeciesPageLayout FamilyLayout(const TPageMeasurements& m, int h)
{
    TSpeciesPageLayout l =
        Common(m, h, Trunc((m.PhysicalWidth - kFamilyPicMargin * m.DpiX - m.OffsetX) * kPicShare * kHalf));
    l.Picture = Types::Bounds(CentredLeft(l.PicW, m), l.PicTop, l.PicW, l.PicH);
    l.Framed = l.Picture;
    l.Description.Top = Trunc(kFamilyTextGap * m.DpiY + l.PicTop + l.PicH);
    return l;
}

std::string PageTitle(const std::string& name, const std::string& bracketed) { return name + "  (" + bracketed + ")"; }

}  // namespace SpeciesPage
