// The wipe: its band mask, frame counts and rectangles, the composition of a frame with the
// soft band, the hard edge, and its properties.
#include <gtest/gtest.h>

#include "effects/EffectsStartup.h"
#include "effects/teWipe.h"
#include "framework/runtime/core/RtlRandom.h"
#include "tests/effects/RenderFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace WipeTestSource {

using namespace teWipe;
using namespace RenderFixtures;
using TransEff::TTEEffectDirection;
using D = TTEEffectDirection;

namespace {

class Wipe : public ::testing::Test {
protected:
    // GoogleTest runs this after each test body, also when an ASSERT has ended the body early, so
    // the render unit is finalized on every path.
    void TearDown() override { teRender::FinalizeUnit(); }
};

// Opens the frame operations to the tests.
class TOpenWipe : public TWipeTransition {
public:
    explicit TOpenWipe(Classes::TComponent* owner) : TWipeTransition(owner) {}
    using TWipeTransition::FinalizeFrames;
    using TWipeTransition::InitializeFrames;
    // Checks each drawn frame with this, if set.
    std::function<void(TransEff::TTETransitionData&, int)> onFrame;

    // Overriding the virtual method lets a run started by Execute reach the hook as well as a
    // direct call. The base draws first, so onFrame looks at the finished frame rather than the
    // one before it.
    void DrawFrame(TransEff::TTETransitionData& data, int current, int step, int total, int previous) override
    {
        TWipeTransition::DrawFrame(data, current, step, total, previous);
        if (onFrame)
            onFrame(data, current);
    }
};

// Counts the mask pixels with colour index 0, the black ones, which are where the new image shows.
// The pixel is read as a palette index, so the mask must be an indexed image such as the
// monochrome band.
int BlackInRow(const Graphics::TBitmap& mask, int y)
{
    int n = 0;
    for (int x = 0; x < mask.Width(); ++x)
        n += mask.Image().pixelIndex(x, y) == 0;
    return n;
}

// Images of one colour for the frame operations.
std::unique_ptr<Graphics::TBitmap> Plain(int w, int h, Colors::TColor c)
{
    return teRender::CreateSolidBitmap(nullptr, w, h, c, {}, Graphics::TPixelFormat::pf32bit);
}

}  // namespace

// With 50 lines, line i has density 100 - i * 100 / 50. Row 0 is solid, row 25 has density 50
// (about 237 of 475 pixels) and row 49 has density 2 (about 10). The bounds leave room for the
// scatter of the random draws.
TEST_F(Wipe, BandMaskIsTheSameEveryTimeAndDenseOnTheUncoveredSide)
{
    TOpenWipe wipe(nullptr);
    wipe.SetDirection(D::tedDown);
    auto a = wipe.CreateBandBitmap(475, 50);
    // Nothing reseeds the generator between the two calls, so equal images mean that the mask sets
    // the seed itself.
    auto b = wipe.CreateBandBitmap(475, 50);
    EXPECT_TRUE(a->Monochrome());
    EXPECT_EQ(a->Image(), b->Image());
    EXPECT_EQ(BlackInRow(*a, 0), 475);  // density 100: all new
    EXPECT_LT(BlackInRow(*a, 49), 40);  // density 2
    EXPECT_GT(BlackInRow(*a, 25), 150);
    // The generator continues from the seed's sequence: 475 x 50 draws were taken.
    RtlRandom::RandSeed = 1642000;
    // Replays one draw per mask pixel, 23750 in all, to find the seed that a mask of this size
    // must leave behind.
    for (int i = 0; i < 475 * 50; ++i)
        RtlRandom::Random(100);
    // Taken before the next mask is made, because that call overwrites the shared seed.
    const int32_t expectedSeed = RtlRandom::RandSeed;
    wipe.CreateBandBitmap(475, 50);
    EXPECT_EQ(RtlRandom::RandSeed, expectedSeed);
    // Reversed down plays up: the dense row is the last.
    wipe.Reversed = true;
    EXPECT_EQ(wipe.ActualDirection(), D::tedUp);
    auto up = wipe.CreateBandBitmap(475, 50);
    // Upward the density is i * 100 / 50, so the last row reaches 98, about 465 pixels, and is not
    // solid like the first row of the downward mask. Row 0 has density 0.
    EXPECT_GT(BlackInRow(*up, 49), 400);
    EXPECT_LT(BlackInRow(*up, 0), 20);
}

TEST_F(Wipe, FrameCountsAndStartRectangles)
{
    auto src = Plain(300, 200, Colors::clRed), dst = Plain(300, 200, Colors::clBlue);
    // A straight wipe takes the length it travels plus the band: 300 + 50 to the right, 200 + 20
    // upward. The other directions leave the band out: down-right takes 300 + 200, up-left and
    // down-left 300, and in and out 150, half the width.
    const struct {
        D direction;
        int band, frames;
    } cases[] = {{D::tedRight, 0, 300},    {D::tedRight, 50, 350},   {D::tedDown, 50, 250}, {D::tedUp, 20, 220},
                 {D::tedDownRight, 50, 500}, {D::tedUpLeft, 50, 300}, {D::tedDownLeft, 50, 300},
                 {D::tedIn, 50, 150},      {D::tedOut, 50, 150}};
    for (const auto& c : cases) {
        TOpenWipe wipe(nullptr);
        wipe.SetDirection(c.direction);
        wipe.SetBandWidth(c.band);
        Graphics::TBitmap frame;
        teRender::SetupWorkBitmap(frame, {}, 300, 200, Graphics::TPixelFormat::pf32bit);
        TransEff::TTETransitionData data(300, 200, src.get(), dst.get(), &frame, nullptr, Graphics::TPixelFormat::pf32bit);
        // Starts at a value that no case expects, so a count left unset would fail.
        int total = -1;
        wipe.InitializeFrames(data, total);
        EXPECT_EQ(total, c.frames) << static_cast<int>(c.direction);
        wipe.FinalizeFrames(data);
    }
}

TEST_F(Wipe, DownwardFrameOneShowsOnlyTheSparseEndOfTheBand)
{
    TOpenWipe wipe(nullptr);
    wipe.SetDirection(D::tedDown);
    auto src = Plain(400, 300, Colors::clRed), dst = Plain(400, 300, Colors::clBlue);
    Graphics::TBitmap frame;
    teRender::SetupWorkBitmap(frame, {}, 400, 300, Graphics::TPixelFormat::pf32bit);
    TransEff::TTETransitionData data(400, 300, src.get(), dst.get(), &frame, nullptr, Graphics::TPixelFormat::pf32bit);
    int total = 0;
    wipe.InitializeFrames(data, total);
    // No band width is set here, so the default of 50 adds to the height of 300.
    EXPECT_EQ(total, 350);
    ASSERT_NE(wipe.BandBitmap(), nullptr);
    EXPECT_EQ(wipe.BandBitmap()->Width(), 475);
    EXPECT_EQ(wipe.BandBitmap()->Height(), 50);
    wipe.DrawFrame(data, 1, 1, total, 0);
    // At frame f the uncovered strip ends at f - 50 and the band covers the 50 rows from f - 49.
    // For f = 1 that gives -49 and -48 to 2, so only the band's last two rows reach the image.
    EXPECT_EQ(wipe.WipeRect, Types::Rect(0, -50, 400, -49));
    EXPECT_EQ(wipe.BandRect, Types::Rect(0, -48, 400, 2));
    // Image rows 0 and 1 hold mask rows 48 and 49 at the frame's offset: blue where the mask
    // is black, red elsewhere; row 2 is untouched.
    const Graphics::TBitmap& mask = *wipe.BandBitmap();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 400; ++x) {
            // An image row y lies in mask row y - BandRect.Top, here y + 48. The mask is 75
            // columns wider than the image, which leaves room for an offset of up to 75: 399 + 75
            // is 474, its last column.
            const bool black = mask.Image().pixelIndex(x + wipe.BandOffsetX, 48 + y) == 0;
            ASSERT_EQ(frame.Canvas().Pixel(x, y), black ? Colors::clBlue : Colors::clRed) << x << "," << y;
        }
    for (int x = 0; x < 400; ++x)
        ASSERT_EQ(frame.Canvas().Pixel(x, 2), Colors::clRed);
    // The dirty rectangle spans both rectangles and is not clipped to the image, hence the
    // negative top.
    EXPECT_EQ(wipe.DirtyRect, Types::Rect(0, -50, 400, 2));
    wipe.FinalizeFrames(data);
}

TEST_F(Wipe, FullRunComposesTheBandAheadOfTheUncoveredPart)
{
    TTestForm host(220, 160);
    auto* panel = new TSolid(host.form, 10, 10, 200, 120, Colors::clRed);
    host.Show();
    TOpenWipe wipe(nullptr);
    wipe.SetDirection(D::tedDown);
    wipe.SetBandWidth(20);
    int checked = 0;
    wipe.onFrame = [&](TransEff::TTETransitionData& data, int f) {
        ASSERT_NE(data.Bitmap, nullptr);
        // At frame 60 with a band of 20, the uncovered part ends at row 40 and the band fills rows
        // 41 to 60. Row 41 is the solid line of the mask, so every sampled column must be blue
        // there, and row 62 is still old.
        if (f != 60)
            return;
        data.Bitmap->SaveToFile((TestPaths::OutputDir() / "wipe-frame-60.bmp").string());
        // Uncovered rows are new, the band's first row is new, rows below the band are old.
        const int uncovered = f - 20;
        for (int x = 0; x < 200; x += 7) {
            ASSERT_EQ(data.Bitmap->Canvas().Pixel(x, uncovered - 1), Colors::clBlue);
            ASSERT_EQ(data.Bitmap->Canvas().Pixel(x, uncovered + 1), Colors::clBlue);
            ASSERT_EQ(data.Bitmap->Canvas().Pixel(x, f + 2), Colors::clRed);
        }
        ++checked;
    };
    // Prepare has to come before the colour change, because it takes the old look from the panel
    // while that is still red.
    ASSERT_TRUE(wipe.Prepare(panel, panel->ClientRect()));
    ASSERT_NE(wipe.OldImage(), nullptr);
    EXPECT_EQ(wipe.OldImage()->Canvas().Pixel(5, 5), Colors::clRed);
    panel->SetColor(Colors::clBlue);
    wipe.Execute();
    // An ASSERT inside the lambda leaves only the lambda, and a frame 60 that never came would
    // check nothing, so the count proves that the checks ran to their end.
    EXPECT_EQ(checked, 1);
    EXPECT_FALSE(wipe.Prepared());
    EXPECT_EQ(teRender::RenderControlToBitmap(panel, Types::Rect(0, 0, 200, 120), true, false,
                                              Graphics::TPixelFormat::pf32bit)
                  ->Canvas()
                  .Pixel(100, 100),
              Colors::clBlue);
}

TEST_F(Wipe, HardEdgeTakesNoOldImageAndDrawsStraightOnTheWindow)
{
    TTestForm host(120, 80);
    auto* panel = new TSolid(host.form, 0, 0, 100, 60, Colors::clRed);
    host.Show();
    for (int band : {0, -5}) {  // a negative band draws as a hard edge
        TOpenWipe wipe(nullptr);
        wipe.SetBandWidth(band);
        std::vector<int> frames;
        wipe.onFrame = [&](TransEff::TTETransitionData& data, int f) {
            EXPECT_EQ(data.Bitmap, nullptr);
            EXPECT_EQ(data.SrcBmp, nullptr);
            frames.push_back(f);
        };
        ASSERT_TRUE(wipe.Prepare(panel, panel->ClientRect()));
        EXPECT_EQ(wipe.OldImage(), nullptr);
        // Swaps the colour instead of setting a fixed one, since the second pass starts with the
        // colour that the first one left.
        panel->SetColor(panel->Color() == Colors::clRed ? Colors::clBlue : Colors::clRed);
        wipe.Execute();
        EXPECT_EQ(frames.size(), 99u);  // W frames; the last is the final picture
    }
}

TEST_F(Wipe, BandWiderThanTheImageEndsOnTheNewLook)
{
    TTestForm host(120, 80);
    auto* panel = new TSolid(host.form, 0, 0, 100, 60, Colors::clRed);
    host.Show();
    // Both directions have a band longer than their path, 300 against a width of 100 and a height
    // of 60.
    for (D d : {D::tedLeft, D::tedUp}) {
        TWipeTransition wipe(nullptr);
        wipe.SetDirection(d);
        wipe.SetBandWidth(300);
        wipe.Milliseconds = 200;
        ASSERT_TRUE(wipe.Prepare(panel, panel->ClientRect()));
        const Colors::TColor next = panel->Color() == Colors::clRed ? Colors::clBlue : Colors::clRed;
        panel->SetColor(next);
        wipe.Execute();
        // Reads the middle of the panel from the screen itself, so the check covers what the run
        // left visible and not only what the control would paint.
        EXPECT_EQ(teRender::CaptureScreenRect(Types::Bounds(panel->ClientToScreen(Types::TPoint{}).X + 50,
                                                            panel->ClientToScreen(Types::TPoint{}).Y + 30, 1, 1),
                                              Graphics::TPixelFormat::pf32bit)
                      ->Canvas()
                      .Pixel(0, 0),
                  next);
    }
}

TEST_F(Wipe, PropertiesFollowTheActualDirection)
{
    TWipeTransition wipe(nullptr);
    EXPECT_EQ(wipe.Direction(), D::tedRight);
    EXPECT_EQ(wipe.GetBandWidth(), 50);
    wipe.SetDirection(D::tedNone);
    // Setting tedNone is ignored and the earlier direction stays.
    EXPECT_EQ(wipe.Direction(), D::tedRight);
    wipe.SetDirection(D::tedDownLeft);
    // No band was set, yet a diagonal direction reports 0 where the default direction reported 50.
    // Without a band the old image is not needed either.
    EXPECT_EQ(wipe.GetBandWidth(), 0);
    EXPECT_FALSE(wipe.NeedsOldImage());
    EXPECT_FALSE(wipe.RenderOldImageWhenCovered());
    TWipeTransition copy(nullptr);
    copy.Assign(wipe);
    EXPECT_EQ(copy.Direction(), D::tedDownLeft);
    // The copy goes back to a straight direction, where a stored band would show again.
    copy.SetDirection(D::tedUp);
    EXPECT_EQ(copy.GetBandWidth(), 0);  // the source's band in force was 0
    EXPECT_EQ(wipe.Description(), "Wipe");
    EffectsStartup::StartEffects();
    EXPECT_EQ(Classes::GetClass("TWipeTransition"), &TWipeTransition::StaticClass());
}

}  // namespace WipeTestSource
