// Rendering control trees into bitmaps: the composition of overlapping, hidden, masked and
// partly visible children, render windows and the stop window; the repaint pass after a
// transition; and the faults the renderer must not have (markers in Tag or HelpContext,
// double buffering left off after an exception, lasting changes to a control's look).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include "effects/teRender.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/graphics/PaintRedirect.h"
#include "framework/visual/text/QtText.h"
#include "framework/visual/controls/StdCtrls.h"
#include "tests/effects/RenderFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace RenderTestSource {

using namespace teRender;
using namespace RenderFixtures;
using Graphics::TPixelFormat;

namespace {

// Registrations made by a test go into state that the renderer shares between tests, so the unit
// is finalized after each one. The trees and forms are locals of the test bodies, which means
// their windows are already destroyed when that happens.
class Render : public ::testing::Test {
protected:
    void TearDown() override { FinalizeUnit(); }
};

// The test tree, children from the bottom of the stacking order to the top.
struct TTree {
    // Members are initialized in the order of declaration, and that order matters twice: the host
    // must exist before the children use its form, and each later sibling is stacked above the
    // earlier ones. Moving a line changes what Expected has to draw.
    TTestForm host{220, 160};
    TSolid* a = new TSolid(host.form, 10, 10, 80, 60, Colors::clRed);
    TSolid* b = new TSolid(host.form, 50, 30, 80, 60, Colors::clBlue);
    TDot* dot = new TDot(b, 5, 5, 10, 10, Colors::clLime);
    TSolid* hidden = new TSolid(host.form, 20, 80, 30, 30, Colors::clGreen);
    // Laid over b's right edge, x 120 to 129 and y 30 to 49, so drawing it by mistake would show
    // as yellow on blue. Expected has no yellow at all.
    TTERenderWindow* cover = new TTERenderWindow(host.form);
    TSolid* masked = new TSolid(host.form, 160, 10, 40, 40, Colors::clOlive);
    TSolid* outside = new TSolid(host.form, 150, 100, 100, 100, Colors::clAqua);
    TSolid* stop = new TSolid(host.form, 0, 120, 40, 30, Colors::clFuchsia);
    TSolid* above = new TSolid(host.form, 100, 110, 30, 30, Colors::clMaroon);

    TTree()
    {
        hidden->SetVisible(false);
        cover->SetBounds(120, 10, 40, 40);
        cover->SetColor(Colors::clYellow);
        // Only the upper left quarter, 20 by 20 pixels, belongs to the window; the rest of its 40
        // by 40 must show the white form.
        masked->setMask(QRegion(0, 0, 20, 20));
        host.Show();
    }

    // What the screen shows of the area r of the form, drawn by hand; without the stop window
    // and what lies above it when stopped.
    QImage Expected(const QRect& r, bool stopped) const
    {
        // Black is the ground for pixels that no window covers. For r = (5, 5, 230, 170) the image
        // is 225 by 165, and columns from 215 and rows from 155 on stay black.
        QImage img(r.size(), QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        // The translation has to come before the clip, since the clip is given in form
        // coordinates: with the two swapped, it would cut at column 220 of the image instead of
        // 215 in the example above.
        p.translate(-r.topLeft());
        p.setClipRect(QRect(0, 0, 220, 160));
        // Painted from the bottom up in the stacking order of the tree, each fill covering what
        // lies under it. The hidden control and the cover window have no fill here, because the
        // renderer must skip both.
        p.fillRect(QRect(0, 0, 220, 160), Rgb(Colors::clWhite));
        p.fillRect(QRect(10, 10, 80, 60), Rgb(Colors::clRed));
        p.fillRect(QRect(50, 30, 80, 60), Rgb(Colors::clBlue));
        p.fillRect(QRect(55, 35, 10, 10), Rgb(Colors::clLime));
        p.fillRect(QRect(160, 10, 20, 20), Rgb(Colors::clOlive));
        p.fillRect(QRect(150, 100, 100, 100), Rgb(Colors::clAqua));
        if (!stopped) {
            p.fillRect(QRect(0, 120, 40, 30), Rgb(Colors::clFuchsia));
            p.fillRect(QRect(100, 110, 30, 30), Rgb(Colors::clMaroon));
        }
        return img;
    }
};

}  // namespace

TEST_F(Render, FormTreeEqualsTheExpectedCompositionPixelForPixel)
{
    TTree t;
    // The rectangle reaches beyond the form's right and bottom edges: nothing is drawn there.
    const TRect r = Types::Rect(5, 5, 230, 170);
    auto whole = RenderControlToBitmap(t.host.form, r, true, false, TPixelFormat::pf32bit);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(SameImage(whole->Image(), t.Expected(QtText::ToQRect(r), false), "render-tree"));

    // With a stop window the composition ends below it: fuchsia and the later maroon are missing,
    // while aqua, created before the stop window, is still drawn.
    auto stopped = RenderWindowToBitmap(t.host.form, t.stop, t.host.form, r, true, false, TPixelFormat::pf32bit);
    EXPECT_TRUE(SameImage(stopped->Image(), t.Expected(QtText::ToQRect(r), true), "render-tree-stopped"));

    // A window that is its own stop window draws nothing.
    auto none = RenderWindowToBitmap(t.stop, t.stop, nullptr, Types::Rect(0, 0, 10, 10), false, false, TPixelFormat::pf32bit);
    EXPECT_EQ(none->Canvas().Pixel(5, 5), Colors::clBlack);
}

TEST_F(Render, ChildPartlyOutsideTheRectangleIsDrawnAtItsPlace)
{
    TTree t;
    // Only B's corner lies inside; in bitmap coordinates it starts at (50-40, 30-20).
    const TRect r = Types::Rect(40, 20, 60, 40);
    auto bmp = RenderControlToBitmap(t.host.form, r, true, false, TPixelFormat::pf32bit);
    EXPECT_TRUE(SameImage(bmp->Image(), t.Expected(QtText::ToQRect(r), false), "render-corner"));
    // These three pixels pin the offset independently of Expected: (9, 9) is form point (49, 29),
    // still red, (10, 10) is b's first pixel at (50, 30), and (15, 15) is the dot's at (55, 35).
    EXPECT_EQ(bmp->Canvas().Pixel(9, 9), Colors::clRed);
    EXPECT_EQ(bmp->Canvas().Pixel(10, 10), Colors::clBlue);
    EXPECT_EQ(bmp->Canvas().Pixel(15, 15), Colors::clLime);
}

TEST_F(Render, RendersInEveryPixelFormat)
{
    TTree t;
    for (TPixelFormat f : {TPixelFormat::pf1bit, TPixelFormat::pf8bit, TPixelFormat::pf15bit, TPixelFormat::pf16bit,
                           TPixelFormat::pf24bit, TPixelFormat::pfDevice}) {
        auto bmp = RenderControlToBitmap(t.host.form, Types::Rect(0, 0, 220, 160), true, false, f);
        EXPECT_EQ(bmp->PixelFormat(), f == TPixelFormat::pfDevice ? Graphics::kDevicePixelFormat : f);
        EXPECT_EQ(bmp->Width(), 220);
        // Pure colours survive every format but mono, where only white stays white.
        const bool mono = f == TPixelFormat::pf1bit;
        // The three points lie in a, in b outside the cover, and on the bare form. The format's
        // number goes into the message because the loop would not otherwise tell which one failed.
        EXPECT_EQ(bmp->Canvas().Pixel(15, 15), mono ? Colors::clBlack : Colors::clRed) << static_cast<int>(f);
        EXPECT_EQ(bmp->Canvas().Pixel(100, 50), mono ? Colors::clBlack : Colors::clBlue) << static_cast<int>(f);
        EXPECT_EQ(bmp->Canvas().Pixel(2, 2), Colors::clWhite) << static_cast<int>(f);
    }
}

// The expected picture comes from Qt's grab of the same form and not from hand-drawn rectangles,
// because the look of text and bevels depends on the system. Both sides are drawn in the same run,
// so exact equality can be asked for.
TEST_F(Render, RenderOfStandardControlsEqualsQtsOwnComposition)
{
    TTestForm host(240, 140, Colors::clBtnFace);
    auto* panel = new ExtCtrls::TPanel(host.form);
    panel->SetParent(host.form);
    panel->SetBounds(10, 10, 150, 70);
    panel->SetCaption("Reef fishes");
    panel->SetBevelInner(ExtCtrls::TPanelBevel::bvLowered);
    auto* button = new StdCtrls::TButton(host.form);
    button->SetParent(panel);
    button->SetBounds(8, 40, 60, 24);
    button->SetCaption("Next");
    auto* edit = new StdCtrls::TEdit(host.form);
    edit->SetParent(host.form);
    edit->SetBounds(10, 90, 120, 24);
    edit->SetText("Gramma loreto");
    auto* label = new StdCtrls::TLabel(host.form);
    label->SetParent(host.form);
    label->SetBounds(170, 20, 60, 16);
    label->SetCaption("Basslets");
    host.Show();
    auto bmp = RenderControlToBitmap(host.form, Types::Rect(0, 0, 240, 140), true, false, TPixelFormat::pf32bit);
    const QImage qt = host.form->grab().toImage();
    EXPECT_TRUE(SameImage(bmp->Image(), qt, "render-standard-controls"));
    bmp->Image().save(QString::fromStdString((TestPaths::OutputDir() / "render-standard-controls.png").string()));
}

TEST_F(Render, TagAndHelpContextAreUntouchedAndMarkersLastUntilTheRepaintPass)
{
    TTree t;
    t.a->Tag = 1234;
    t.b->HelpContext = 77;
    t.masked->Tag = -17;  // the application's data may look like anything
    RenderControlToBitmap(t.host.form, Types::Rect(0, 0, 220, 160), true, false, TPixelFormat::pf32bit);
    TRefreshMarker m;
    // Rendering leaves a marker for the drawn child, but none for the hidden one and the cover,
    // which it skips.
    EXPECT_TRUE(FindRefreshMarker(t.a, m));
    EXPECT_FALSE(FindRefreshMarker(t.hidden, m));
    EXPECT_FALSE(FindRefreshMarker(t.cover, m));
    EXPECT_GT(RefreshMarkerCount(), 0);
    RefreshWindowTree(t.host.form);
    EXPECT_EQ(RefreshMarkerCount(), 0);
    for (Controls::TControl* c : {static_cast<Controls::TControl*>(t.a), static_cast<Controls::TControl*>(t.b),
                                  static_cast<Controls::TControl*>(t.masked), static_cast<Controls::TControl*>(t.dot)}) {
        EXPECT_EQ(c->HelpContext, c == t.b ? 77 : 0) << c->ClassName();
        EXPECT_EQ(c->Tag, c == t.a ? 1234 : c == t.masked ? -17 : 0) << c->ClassName();
    }
    // A marker does not outlive its window.
    RenderControlToBitmap(t.host.form, Types::Rect(0, 0, 220, 160), true, false, TPixelFormat::pf32bit);
    // The address is kept before the delete and afterwards serves as a lookup key only; it must
    // not be dereferenced.
    QWidget* gone = t.above;
    delete t.above;
    EXPECT_FALSE(FindRefreshMarker(gone, m));
}

namespace {

class TMarkedPanel : public TCountingPanel {
    FG_CLASS(TMarkedPanel, TCountingPanel)
public:
    using TCountingPanel::TCountingPanel;
};

}  // namespace

TEST_F(Render, RepaintPassRepaintsTheMarkedWindowsOnly)
{
    // The entry names its methods, so nothing is chosen automatically, and the last argument asks
    // for the client area to be repainted afterwards. TCountingPanel is the base of the registered
    // class, not a descendant, so the entry does not reach plain.
    RegisterControlClass("TMarkedPanel", 2, 1, false, true);
    TTestForm host(200, 100);
    auto* marked = new TMarkedPanel(host.form, 10, 10, 60, 60, Colors::clRed);
    auto* plain = new TCountingPanel(host.form, 100, 10, 60, 60, Colors::clBlue);
    host.Show();
    // Lets the paints caused by showing the form finish, so that none of them arrives late and is
    // counted as part of the pass.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    RenderControlToBitmap(host.form, Types::Rect(0, 0, 200, 100), true, false, TPixelFormat::pf32bit);
    // Taken after the render, which may itself call Paint.
    const int markedBefore = marked->paints, plainBefore = plain->paints;
    RefreshWindowTree(host.form);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_GT(marked->paints, markedBefore);
    EXPECT_EQ(plain->paints, plainBefore);
}

namespace {

class TBrokenPanel : public TSolid {
    FG_CLASS(TBrokenPanel, TSolid)
public:
    using TSolid::TSolid;

protected:
    void Paint() override { throw Exceptions::Exception("The picture file is damaged"); }
};

class TRedirectedPanel : public TSolid {
    FG_CLASS(TRedirectedPanel, TSolid)
public:
    using TSolid::TSolid;
    bool broken = false;

protected:
    void Paint() override
    {
        if (broken)
            throw Exceptions::Exception("The picture file is damaged");
        // Fills pixels 2 to 7 in both directions, leaving a border that only the erasing can have
        // coloured.
        Canvas().Brush.Color = Colors::clLime;
        Canvas().FillRect(Types::Rect(2, 2, 8, 8));
    }
};

}  // namespace

TEST_F(Render, ExceptionInPaintPassesOnWithDoubleBufferingAndHandlerRestored)
{
    TTestForm host(100, 100);
    auto* broken = new TBrokenPanel(host.form, 10, 10, 50, 50, Colors::clRed);
    broken->DoubleBuffered = true;
    host.Show();
    int handled = 0;
    // Installed after Show, so that failures of the panel's screen paints there are not counted.
    auto previous = Classes::SetExceptionHandler([&](Classes::TObject*, const std::exception&) { ++handled; });
    EXPECT_THROW(RenderControlToBitmap(broken, Types::Rect(0, 0, 50, 50), true, false, TPixelFormat::pf32bit),
                 Exceptions::Exception);
    EXPECT_TRUE(broken->DoubleBuffered);
    // The application's handler is back in place.
    Classes::SafeInvoke(nullptr, [] { throw Exceptions::Exception("later"); });
    // One exactly: 2 would mean that the render's exception had also gone to this handler, 0 that
    // the render had left another handler installed.
    EXPECT_EQ(handled, 1);
    // The lambda holds a reference to the local variable handled, so it must not stay installed
    // beyond this test.
    Classes::SetExceptionHandler(previous);
}

TEST_F(Render, RedirectedPaintDrawsIntoTheBitmapAndEndsOnEveryPath)
{
    RegisterControlClass("TRedirectedPanel", 2, 5, false, false);
    TTestForm host(100, 100);
    auto* panel = new TRedirectedPanel(host.form, 10, 10, 20, 20, Colors::clRed);
    panel->DoubleBuffered = true;
    host.Show();
    auto bmp = RenderControlToBitmap(panel, Types::Rect(0, 0, 20, 20), true, false, TPixelFormat::pf32bit);
    EXPECT_EQ(bmp->Canvas().Pixel(1, 1), Colors::clRed);  // erased with its colour
    EXPECT_EQ(bmp->Canvas().Pixel(3, 3), Colors::clLime);  // its own painting, redirected
    EXPECT_EQ(bmp->Canvas().Pixel(9, 9), Colors::clRed);
    // A target left set would take later paints away from the screen.
    EXPECT_EQ(PaintRedirect::Target(), nullptr);
    // Second round, with the exception arising while the redirection is active; the target and the
    // double buffering must be reset on this path too.
    panel->broken = true;
    EXPECT_THROW(RenderControlToBitmap(panel, Types::Rect(0, 0, 20, 20), true, false, TPixelFormat::pf32bit),
                 Exceptions::Exception);
    EXPECT_EQ(PaintRedirect::Target(), nullptr);
    EXPECT_TRUE(panel->DoubleBuffered);
    // Painting on the screen is ours again.
    panel->broken = false;
    panel->Repaint();
    EXPECT_TRUE(SameImage(panel->grab().toImage(), bmp->Image(), "redirect-screen-after"));
}

TEST_F(Render, RenderingLeavesTheControlsAsTheyWere)
{
    TTree t;
    auto* edit = new StdCtrls::TEdit(t.host.form);
    edit->SetParent(t.b);
    edit->SetBounds(20, 20, 50, 24);
    edit->DoubleBuffered = true;
    QApplication::processEvents();
    const QImage before = t.host.form->grab().toImage();
    const QRect geometry = t.b->geometry();
    const Qt::WindowFlags flags = edit->windowFlags();
    for (int i = 0; i < 3; ++i)
        RenderControlToBitmap(t.host.form, Types::Rect(0, 0, 220, 160), true, false, TPixelFormat::pf24bit);
    RefreshWindowTree(t.host.form);
    QApplication::processEvents();
    EXPECT_TRUE(SameImage(t.host.form->grab().toImage(), before, "render-no-side-effects"));
    EXPECT_EQ(t.b->geometry(), geometry);
    EXPECT_EQ(edit->windowFlags(), flags);
    EXPECT_TRUE(edit->DoubleBuffered);
    EXPECT_TRUE(t.hidden->isHidden());
    EXPECT_EQ(t.a->Tag, 0);
    EXPECT_EQ(t.a->HelpContext, 0);
}

// A dot has no window and a null pointer no control: both give null instead of a bitmap, so a
// caller that may pass either has to test the result.
TEST_F(Render, OnlyWindowedControlsRender)
{
    TTree t;
    EXPECT_EQ(RenderControlToBitmap(t.dot, Types::Rect(0, 0, 10, 10), true, false, TPixelFormat::pf32bit), nullptr);
    EXPECT_EQ(RenderControlToBitmap(nullptr, Types::Rect(0, 0, 10, 10), true, false, TPixelFormat::pf32bit), nullptr);
}

}  // namespace RenderTestSource
