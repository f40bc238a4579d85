// Colour names and conversions, and the drawing helpers' bands, borders and offsets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

#include <memory>
#include <vector>

#include "components/ComponentsStartup.h"
#include "components/kitControls/Kitgraphics.h"
#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/visual/graphics/Colors.h"
#include "framework/visual/forms/Forms.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitgraphicsTestSource {

using namespace Kitgraphics;
using Types::Rect;
using Types::TRect;

namespace {

// The unit's start-up and shut-down, which register and drop the colour names of stored forms
// for the whole program: whatever the test leaves, the names are registered again exactly
// when the library runs, as the tests after it expect.
class KitgraphicsUnit : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well. Either call may repeat one already made, since the test
    // ends with FinalizeUnit and the library may have registered the names before, so both must
    // bear being called twice.
    void TearDown() override
    {
        if (ComponentsStartup::ComponentsRunning())
            InitializeUnit();
        else
            FinalizeUnit();
    }
};

}  // namespace

TEST_F(KitgraphicsUnit, TheThirtyExtraNamesRoundTripAndStoredFormsUseThem)
{
    InitializeUnit();
    int count = 0;
    for (const TColorName& c : ExtraColorNames) {
        ++count;
        EXPECT_EQ(kitColorToString(c.Value), c.Name);
        EXPECT_EQ(kitStringToColor(c.Name), c.Value);
        std::string upper = c.Name;
        // Names are matched without regard to case. The cast to unsigned char is needed because
        // toupper is undefined for negative char values.
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(kitStringToColor(upper), c.Value);
        // Stored forms write and read them like the standard names.
        EXPECT_EQ(Colors::ColorToPropertyText(c.Value), c.Name);
        EXPECT_EQ(Colors::PropertyTextToColor(c.Name), c.Value);
    }
    EXPECT_EQ(count, 30);
    // The value's low byte is red and the third is blue, so 0x00FFC800 is blue FF, green C8, red
    // 00.
    EXPECT_EQ(kitColorToString(0x00FFC800), "clSkyBlue");
    EXPECT_EQ(kitStringToColor("CLCREAM"), 0x00A6CAF0);
    EXPECT_EQ(kitColorToString(Colors::clRed), "clRed");
    // A value without a name becomes a dollar sign and eight hex digits, which the reverse
    // conversion accepts.
    EXPECT_EQ(kitColorToString(0x00123456), "$00123456");
    EXPECT_EQ(kitStringToColor("$00123456"), 0x00123456);
    EXPECT_EQ(kitStringToColor("clBtnFace"), Colors::clBtnFace);
    EXPECT_THROW(kitStringToColor("clNoSuchColour"), Exceptions::EConvertError);
    // A value shared with a standard name: the extra table names it first.
    EXPECT_EQ(kitColorToString(Colors::clDefault), "clDefault");
    std::vector<std::string> names;
    kitGetColorValues([&](const std::string& n) { names.push_back(n); });
    // Stops the test here if there are too few names; the unsigned subtraction below would
    // otherwise wrap to a huge index.
    ASSERT_GE(names.size(), 30u);
    // The standard names come first and the thirty extra ones last, in table order, so the first
    // extra name sits thirty places from the end.
    EXPECT_EQ(names[names.size() - 30], "clHotLight");
    EXPECT_EQ(names.back(), "clCream");
    EXPECT_EQ(names.front(), "clBlack");
    FinalizeUnit();
    // Once the names are dropped, the same value is written as hex and the name can no longer be
    // read.
    EXPECT_EQ(Colors::ColorToPropertyText(0x00A6CAF0), "$00A6CAF0");
    EXPECT_THROW(Colors::PropertyTextToColor("clCream"), Exceptions::EConvertError);
}

// The input has red 11, green 22 and blue 33. Each function's name lists the bytes from the
// highest to the lowest, so RGBA gives 11 22 33 00. The alpha byte stays zero, and ABGR equals the
// input for a plain colour.
TEST(Kitgraphics, PackedByteOrders)
{
    EXPECT_EQ(kitColorToRGBA(0x00332211), 0x11223300u);
    EXPECT_EQ(kitColorToARGB(0x00332211), 0x00112233u);
    EXPECT_EQ(kitColorToBGRA(0x00332211), 0x33221100u);
    EXPECT_EQ(kitColorToABGR(0x00332211), 0x00332211u);
    // System colours are resolved first.
    EXPECT_EQ(kitColorToABGR(Colors::clWindow), static_cast<uint32_t>(Colors::ColorToRGB(Colors::clWindow)));
}

TEST(Kitgraphics, DialogUnitsAndCharacterSizes)
{
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height: 7 units across give 7*8/4 = 14 pixels, and 7 pixels back give 7*4/8 = 3.5, cut to 3.
    const Types::TSize base{8, 16};
    EXPECT_EQ(kitDialogUnitsToPixelsX(4, base), 8);
    EXPECT_EQ(kitDialogUnitsToPixelsY(8, base), 16);
    EXPECT_EQ(kitPixelsToDialogUnitsX(8, base), 4);
    EXPECT_EQ(kitPixelsToDialogUnitsY(16, base), 8);
    EXPECT_EQ(kitDialogUnitsToPixelsX(7, base), 14);
    EXPECT_EQ(kitPixelsToDialogUnitsX(7, base), 3);  // truncates
    EXPECT_GT(GetDialogBaseUnits().cx, 0);
    Graphics::TBitmap b;
    b.SetSize(1, 1);
    const Types::TSize avg = kitGetAverageCharSize(b.Canvas());
    const Types::TSize all = b.Canvas().TextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average is the width of the 52 upper and lower case letters divided by 52 with
    // truncation, measured on the canvas's current font; the height is that of the whole line.
    EXPECT_EQ(avg.cx, all.cx / 52);
    EXPECT_EQ(avg.cy, all.cy);
    EXPECT_GT(kitGetCurrentBPP(), 0);
    EXPECT_FALSE(kitSetLayeredWindowAttributes(nullptr, 0, 128, LWA_ALPHA));
}

TEST(Kitgraphics, TheColourUnderTheCursorIsThePixelOfTheWindowThere)
{
    // Two windows of known colours side by side; the cursor goes over each in turn.
    struct TCase {
        int left;
        Colors::TColor color;
    };
    // The three channels differ within each colour, so a swap of red and blue would show. The
    // windows span x 0 to 100 and 120 to 220 and do not overlap.
    const TCase cases[] = {{0, Colors::RGB(0x12, 0x80, 0xE0)}, {120, Colors::RGB(0xF0, 0x40, 0x08)}};
    std::vector<std::unique_ptr<Forms::TForm>> forms;
    for (const TCase& c : cases) {
        auto form = std::make_unique<Forms::TForm>(nullptr);
        // Without a border or title bar the whole of the bounds shows the form's colour.
        form->SetBorderStyle(Forms::TFormBorderStyle::bsNone);
        form->SetBounds(c.left, 0, 100, 80);
        form->SetColor(c.color);
        form->Show();
        forms.push_back(std::move(form));
    }
    // The windows have to be shown and painted before a pixel is read from them.
    QApplication::processEvents();
    const QPoint before = QCursor::pos();
    for (const TCase& c : cases) {
        // The middle of a window 100 wide and 80 high, well away from its edges.
        QCursor::setPos(c.left + 50, 40);
        EXPECT_EQ(kitGetColorUnderCursor(), c.color) << "at x " << c.left + 50;
    }
    // Put back: other tests' windows would see the mouse over them.
    QCursor::setPos(before);
}

TEST(Kitgraphics, GradientBandsFollowTheTableAndStayInsideTheRectangle)
{
    // Black to white over 100 pixels: 256 possible bands of 1 pixel; band i has i*255 div 100.
    const auto bw = kitGradientBands(Rect(0, 0, 100, 10), Colors::clBlack, Colors::clWhite, true);
    ASSERT_EQ(bw.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(bw[static_cast<size_t>(i)].first, Rect(i, 0, i + 1, 10));
        const int v = i * 255 / 100;
        EXPECT_EQ(bw[static_cast<size_t>(i)].second, Colors::RGB(v, v, v));
    }
    // Equal colours: one band, cut to the rectangle (it would be W + 1 wide).
    const auto same = kitGradientBands(Rect(5, 5, 25, 15), Colors::clRed, Colors::clRed, true);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].first, Rect(5, 5, 25, 15));
    // Four colour steps over 10 pixels: bands of 3, the last cut from 3 to 1.
    const auto steps = kitGradientBands(Rect(0, 0, 4, 10), Colors::RGB(0, 0, 0), Colors::RGB(3, 0, 0), false);
    ASSERT_EQ(steps.size(), 4u);
    const TRect wantRects[] = {Rect(0, 0, 4, 3), Rect(0, 3, 4, 6), Rect(0, 6, 4, 9), Rect(0, 9, 4, 10)};
    // A band's colour is taken at its start: i*3*3 div 10 gives 0, 0, 1 and 2 for i from 0 to 3.
    // The end colour, red 3, is therefore not reached.
    const int wantRed[] = {0, 0, 1, 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(steps[i].first, wantRects[i]);
        EXPECT_EQ(steps[i].second, Colors::RGB(wantRed[i], 0, 0));
    }
    // Falling channels divide toward zero.
    const auto down = kitGradientBands(Rect(0, 0, 10, 1), Colors::RGB(3, 0, 0), Colors::RGB(0, 0, 0), true);
    ASSERT_EQ(down.size(), 4u);
    EXPECT_EQ(down[1].second, Colors::RGB(3, 0, 0));  // 3 + (1*3*-3) div 10 = 3 + 0
    EXPECT_EQ(down[2].second, Colors::RGB(2, 0, 0));  // 3 + (-18 div 10) = 3 - 1
    // A rectangle without width or height gives no bands, rather than a division by zero.
    EXPECT_TRUE(kitGradientBands(Rect(0, 0, 0, 10), Colors::clBlack, Colors::clWhite, true).empty());
    EXPECT_TRUE(kitGradientBands(Rect(0, 0, 10, 0), Colors::clBlack, Colors::clWhite, false).empty());

    // Drawn: nothing beyond the rectangle.
    Graphics::TBitmap b;
    b.SetPixelFormat(Graphics::TPixelFormat::pf24bit);
    // Two pixels wider than the gradient: the single band would be 11 wide if it were not cut, and
    // would then paint x = 10.
    b.SetSize(12, 3);
    kitDrawGradient(b.Canvas(), Rect(0, 0, 10, 3), Colors::clRed, Colors::clRed, true);
    EXPECT_EQ(b.Canvas().Pixel(9, 1), Colors::clRed);
    EXPECT_EQ(b.Canvas().Pixel(10, 1), Colors::clBlack);
}

TEST(Kitgraphics, WideBordersFramesAndFills)
{
    Graphics::TBitmap b;
    b.SetPixelFormat(Graphics::TPixelFormat::pf24bit);
    b.SetSize(120, 80);
    Graphics::TCanvas& c = b.Canvas();
    kitDrawWideBorder(c, Rect(10, 20, 110, 70), Colors::clRed, 5);
    // Unlike the fill and frame helpers below, the wide border leaves its colour in the canvas's
    // brush.
    EXPECT_EQ(c.Brush.Color, Colors::clRed);
    auto red = [&](int x, int y) { return c.Pixel(x, y) == Colors::clRed; };
    // Right and bottom are exclusive, so the border's pixels run from x 10 to 109 and y 20 to 69,
    // five deep on each side. These points lie on its corners and inner edges.
    EXPECT_TRUE(red(10, 20) && red(109, 24) && red(10, 65) && red(109, 69) && red(14, 40) && red(105, 40));
    // The first two points are opposite corners of the untouched inside, which starts at (15, 25)
    // and ends at (104, 64); the others lie one pixel outside the rectangle.
    EXPECT_FALSE(red(15, 25) || red(104, 64) || red(9, 20) || red(110, 40) || red(50, 70) || red(50, 19));
    // A colour neither helper is given, so a brush they changed and did not restore would be
    // noticed.
    c.Brush.Color = Colors::clBlue;
    kitFillRect(c, Rect(0, 0, 3, 3), Colors::clLime);
    kitFrameRect(c, Rect(40, 30, 50, 40), Colors::clBtnFace);
    EXPECT_EQ(c.Brush.Color, Colors::clBlue);  // the canvas's brush is untouched
    EXPECT_EQ(c.Pixel(2, 2), Colors::clLime);
    // The bitmap holds resolved colours, so the system colour has to be resolved before it is
    // compared.
    EXPECT_EQ(c.Pixel(40, 35), Colors::ColorToRGB(Colors::clBtnFace));
    // Inside the frame the bitmap keeps its black: only the outline is drawn.
    EXPECT_EQ(c.Pixel(45, 35), Colors::clBlack);
}

TEST(Kitgraphics, TextBorderOffsetsAndShadow)
{
    using Types::Point;
    EXPECT_EQ(kitTextBorderOffsets(1, 1),
              (std::vector<Types::TPoint>{Point(-1, -1), Point(-1, 1), Point(1, -1), Point(1, 1)}));
    // With a zero extent the rows at -0 and +0 coincide, so each offset is listed twice. The order
    // goes by x first, then y.
    EXPECT_EQ(kitTextBorderOffsets(2, 0), (std::vector<Types::TPoint>{Point(-2, 0), Point(-2, 0), Point(-1, 0), Point(-1, 0),
                                                                      Point(1, 0), Point(1, 0), Point(2, 0), Point(2, 0)}));
    EXPECT_EQ(kitTextBorderOffsets(0, 1), (std::vector<Types::TPoint>{Point(0, -1), Point(0, -1), Point(0, 1), Point(0, 1)}));
    const auto two = kitTextBorderOffsets(2, 2);
    // Four x values on two rows make 8, and two x values on the two rows between them make 4 more.
    EXPECT_EQ(two.size(), 12u);  // x -2..2 without 0 at y = +-2, then y = -1, 1 at x = +-2
    for (const auto& p : two)
        EXPECT_FALSE(p.X == 0 || p.Y == 0) << p.X << "," << p.Y;
    EXPECT_TRUE(kitTextBorderOffsets(0, 0).empty());

    Graphics::TBitmap b;
    b.SetPixelFormat(Graphics::TPixelFormat::pf24bit);
    b.SetSize(100, 30);
    TRect r = Rect(5, 5, 95, 25);
    kitDrawTextShadow(b.Canvas(), "Grunt", r, Colors::clBlack, Colors::clGray, 0, 0, Graphics::DT_SINGLELINE);
    EXPECT_EQ(r, Rect(5, 5, 95, 25));
    // The rectangle is moved in place by the offset, from (5, 5) to (7, 6), so a caller that still
    // needs the original must keep a copy. The zero offset above left it alone.
    kitDrawTextShadow(b.Canvas(), "Grunt", r, Colors::clBlack, Colors::clGray, 2, 1, Graphics::DT_SINGLELINE);
    EXPECT_EQ(r, Rect(7, 6, 97, 26));
    EXPECT_EQ(b.Canvas().Font.Color, Colors::clGray);
    // Embossed text: the shadow colour is the last one used.
    TRect calc = Rect(0, 0, 100, 30);
    // Passing false selects the embossed look: the red given is not what remains in the font.
    kitDrawText(b.Canvas(), "Grunt", calc, Colors::clRed, false, Graphics::DT_CALCRECT | Graphics::DT_SINGLELINE);
    EXPECT_EQ(b.Canvas().Font.Color, Colors::clBtnShadow);
    EXPECT_GT(calc.Width(), 10);
}

TEST(Kitsysutils, NumbersRectanglesAndRecords)
{
    using namespace Kitsysutils;
    EXPECT_EQ(Max(3, 3), 3);
    EXPECT_EQ(Min(3, 3), 3);
    EXPECT_EQ(Max(-1, 0), 0);
    EXPECT_EQ(Min(-1, 0), -1);
    EXPECT_EQ(Power(0, 0), 1);
    EXPECT_EQ(Power(0, 2), 0);
    EXPECT_EQ(Power(2, 10), 1024);
    EXPECT_EQ(Power(8, 3), 512);
    EXPECT_NEAR(static_cast<double>(Power(2, 0.5L)), 1.41421356237309505, 1e-15);
    // A negative exponent gives the reciprocal, 1/4 here, so a zero base has to raise the division
    // error below.
    EXPECT_EQ(IntPower(2, -2), 0.25L);
    EXPECT_EQ(IntPower(3, 5), 243);
    EXPECT_THROW(IntPower(0, -1), Exceptions::EZeroDivide);
    // A negative base is accepted only with a whole exponent: -2 to the third is -8, while its
    // square root has no real value.
    EXPECT_THROW(Power(-2, 0.5L), Exceptions::EInvalidOp);
    EXPECT_EQ(Power(-2, 3), -8);
    // Centring halves the spare room toward zero: (15 - 10) div 2 = 2, and in the smaller
    // rectangle below (5 - 10) div 2 = -2, not -3, so the result sticks out on both sides.
    EXPECT_EQ(kitAlignRectInRect(Rect(0, 0, 10, 10), Rect(0, 0, 15, 15), kitClasses::haCenter, kitClasses::vaCenter),
              Rect(2, 2, 12, 12));
    EXPECT_EQ(kitAlignRectInRect(Rect(0, 0, 10, 10), Rect(0, 0, 5, 5), kitClasses::haCenter, kitClasses::vaCenter),
              Rect(-2, -2, 8, 8));
    // Only the size of the first rectangle counts, not its position: 10 by 4 set against the right
    // and bottom edges starts at 50 - 10 = 40 and 40 - 4 = 36.
    EXPECT_EQ(kitAlignRectInRect(Rect(100, 100, 110, 104), Rect(0, 0, 50, 40), kitClasses::haRight, kitClasses::vaBottom),
              Rect(40, 36, 50, 40));
    EXPECT_EQ(kitAlignRectInRect(Rect(7, 7, 17, 11), Rect(3, 4, 50, 40), kitClasses::haLeft, kitClasses::vaTop),
              Rect(3, 4, 13, 8));
    unsigned char rec[68];
    // Filled with a nonzero byte first, so that any byte kitInitRecord failed to clear would show.
    std::fill(std::begin(rec), std::end(rec), 0xAB);
    kitInitRecord(rec, 68);
    int32_t first;
    // Copied out because a byte array need not be aligned for an int32_t and must not be read
    // through a pointer to one. The record's size goes in its first four bytes and the rest is
    // zeroed.
    std::memcpy(&first, rec, 4);
    EXPECT_EQ(first, 68);
    for (int i = 4; i < 68; ++i)
        EXPECT_EQ(rec[i], 0) << i;
}

}  // namespace KitgraphicsTestSource
