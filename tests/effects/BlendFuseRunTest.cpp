// The blend and the fuse run end to end over a real panel whose look changes: prepared on
// the panel, the panel changed underneath, executed.  The screen ends on exactly what Qt
// itself draws for the panel, and every frame between lies between the two looks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <functional>

#include "effects/EffectsStartup.h"
#include "effects/teChrono.h"
#include "effects/teBlend.h"
#include "effects/teFuse.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "tests/effects/RenderFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace BlendFuseRunTestSource {

using namespace RenderFixtures;

namespace {

// Hands each drawn frame to the test.
template <class TEffect>
class TWatchedEffect : public TEffect {
public:
    explicit TWatchedEffect(Classes::TComponent* owner) : TEffect(owner) {}
    std::function<void(TransEff::TTETransitionData&, int current, int total)> onFrame;

protected:
    void DrawFrame(TransEff::TTETransitionData& data, int current, int step, int total, int previous) override
    {
        TEffect::DrawFrame(data, current, step, total, previous);
        if (onFrame)
            onFrame(data, current, total);
    }
};

// How a frame stands between an old and a new look, pixel by pixel and channel by channel.
struct TBetween {
    int outside = 0;   // a channel outside the range of the two looks
    int asOld = 0;     // a pixel that differs between the looks and shows the old one
    int asNew = 0;     // ... shows the new one
    int mixed = 0;     // ... shows neither (a blend of both)
};

TBetween Compare(const QImage& frameIn, const QImage& oldIn, const QImage& newIn)
{
    const QImage frame = frameIn.convertToFormat(QImage::Format_RGB32);
    const QImage before = oldIn.convertToFormat(QImage::Format_RGB32), after = newIn.convertToFormat(QImage::Format_RGB32);
    TBetween b;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb f = frame.pixel(x, y), o = before.pixel(x, y), n = after.pixel(x, y);
            for (int shift : {0, 8, 16}) {
                const int fc = (f >> shift) & 0xFF, oc = (o >> shift) & 0xFF, nc = (n >> shift) & 0xFF;
                if (fc < std::min(oc, nc) || fc > std::max(oc, nc))
                    ++b.outside;
            }
            if ((o & 0xFFFFFF) == (n & 0xFFFFFF))
                continue;
            if ((f & 0xFFFFFF) == (o & 0xFFFFFF))
                ++b.asOld;
            else if ((f & 0xFFFFFF) == (n & 0xFFFFFF))
                ++b.asNew;
            else
                ++b.mixed;
        }
    return b;
}

// A panel on a shown form whose look (colour and caption) the run changes.  The effects run
// over the panel's client area, inside its bevel.
struct TPanelRun {
    static constexpr int kW = 200, kH = 140;
    TTestForm host{240, 180};
    ExtCtrls::TPanel* panel = new ExtCtrls::TPanel(host.form);
    Types::TRect area;
    QImage oldLook, middleFrame, screenAtEnd;

    TPanelRun()
    {
        EffectsStartup::StartEffects();
        panel->SetParent(host.form);
        panel->SetBounds(20, 20, kW, kH);
        panel->SetColor(Colors::clYellow);
        panel->SetCaption("Old look");
        host.Show();
        area = panel->ClientRect();
        oldLook = Look();
    }

    // What Qt itself draws for the panel's client area.
    QImage Look() const { return panel->grab(QRect(area.Left, area.Top, area.Width(), area.Height())).toImage(); }
    // What the screen shows there.
    QImage Screen() const
    {
        const Types::TPoint p = panel->ClientToScreen(Types::Point(area.Left, area.Top));
        return teRender::CaptureScreenRect(Types::Bounds(p.X, p.Y, area.Width(), area.Height()), Graphics::TPixelFormat::pf32bit)
            ->Image();
    }

    // Prepares the effect on the panel, changes the panel and executes; keeps the frame drawn
    // halfway and what the screen showed as the effect ended.
    template <class TEffect>
    void Run(TWatchedEffect<TEffect>& effect)
    {
        effect.Milliseconds = 400;
        effect.onFrame = [this](TransEff::TTETransitionData& data, int current, int total) {
            if (middleFrame.isNull() && 2 * current >= total && data.Bitmap)
                middleFrame = data.Bitmap->Image().copy();
        };
        effect.OnEndTransition = [this](Classes::TObject*) { screenAtEnd = Screen(); };
        // A clock that moves one millisecond a reading: a loaded machine cannot make the run
        // skip the frames between, so the halfway frame is always drawn.
        int64_t now = 0;
        const teChrono::TClockSource previous = teChrono::SetClockSource([&now] { return now += 1'000'000; });
        struct TRestore {
            const teChrono::TClockSource& clock;
            ~TRestore() { teChrono::SetClockSource(clock); }
        } restore{previous};
        ASSERT_TRUE(effect.Prepare(panel, area));
        panel->SetColor(Colors::clNavy);
        panel->SetCaption("The new look");
        QApplication::processEvents();
        EXPECT_TRUE(SameImage(Screen(), oldLook, "run-held")) << "the screen keeps the old look until Execute";
        effect.Execute();
        EXPECT_FALSE(effect.Prepared());
    }
};

class BlendFuseRun : public ::testing::Test {
protected:
    void TearDown() override { teRender::FinalizeUnit(); }
};

}  // namespace

TEST_F(BlendFuseRun, BlendEndsOnTheNewLookThroughTrueMixtures)
{
    TPanelRun run;
    TWatchedEffect<teBlend::TBlendTransition> blend(nullptr);
    run.Run(blend);
    const QImage newLook = run.Look();
    EXPECT_TRUE(SameImage(run.screenAtEnd, newLook, "blend-end"));
    EXPECT_TRUE(SameImage(run.Screen(), newLook, "blend-after"));
    ASSERT_FALSE(run.middleFrame.isNull());
    run.middleFrame.save(QString::fromStdString((TestPaths::OutputDir() / "blend-middle.png").string()));
    const TBetween b = Compare(run.middleFrame, run.oldLook, newLook);
    EXPECT_EQ(b.outside, 0);
    // Halfway, the pixels that change are mixtures of both looks, not either one.
    EXPECT_GT(b.mixed, (b.asOld + b.asNew) * 9);
}

TEST_F(BlendFuseRun, FuseEndsOnTheNewLookThroughPixelsOfEitherLook)
{
    TPanelRun run;
    TWatchedEffect<teFuse::TFuseTransition> fuse(nullptr);
    fuse.SetStyle(1);  // 64 frames of the dither order
    run.Run(fuse);
    const QImage newLook = run.Look();
    EXPECT_TRUE(SameImage(run.screenAtEnd, newLook, "fuse-end"));
    EXPECT_TRUE(SameImage(run.Screen(), newLook, "fuse-after"));
    ASSERT_FALSE(run.middleFrame.isNull());
    run.middleFrame.save(QString::fromStdString((TestPaths::OutputDir() / "fuse-middle.png").string()));
    const TBetween b = Compare(run.middleFrame, run.oldLook, newLook);
    EXPECT_EQ(b.outside, 0);
    // Each pixel is the old or the new one; halfway both are there in about equal parts.
    EXPECT_EQ(b.mixed, 0);
    EXPECT_GT(b.asOld, (b.asOld + b.asNew) / 4);
    EXPECT_GT(b.asNew, (b.asOld + b.asNew) / 4);
}

}  // namespace BlendFuseRunTestSource
