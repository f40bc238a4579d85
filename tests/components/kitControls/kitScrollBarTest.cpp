// The graphic scroll bar: the buttons' geometry (the documented examples), a press, hold and
// release with the repeat timer ticking by hand, the range setters, the kind, the look of a
// held button, and window resources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "components/kitControls/kitControls.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"
#include "tests/components/FakeMessageTimer.h"

using kitControls::TkitScrollBar;
using kitControls::TScrollBarKind;

// Checks the geometry functions kitScrollButtonSize and kitScrollButtonRect with plain numbers,
// then the bar itself through synthetic mouse events, its setters and its window resource text.
// The size that the first function computes is the input of the second, so the cases of one feed
// the expectations of the other. The mouse tests share a fixture with a bar on a visible form, and
// turn a point of a button into Qt events sent straight to the bar. Each test that makes a bar has
// its TFakeTimers in place first, so a repeat happens when the test calls Tick and nothing waits
// for real time.
TEST(kitScrollBarGeometry, ButtonsShareTheSpaceBetweenTheMargins)
{
    using kitControls::kitScrollButtonRect, kitControls::kitScrollButtonSize;
    // The size is measured from the bar's end, not from the margin, so it counts the margin in:
    // margin 5 and button 16 give 21.
    struct Case {
        int length, margin, buttonLength, size;
    };
    const Case sizes[] = {
        {30, 0, 16, 15},   // too short for two full buttons: half each
        {100, 5, 16, 21},  // a full button, plus the margin
        {100, 0, 16, 16},
        {32, 0, 16, 16},   // exactly two: half each (not more than twice)
        {33, 0, 16, 16},
        {10, 5, 16, 0},    // no space between the margins
        {1, 0, 16, 0},     // half of one pixel is nothing
    };
    for (const Case& c : sizes)
        EXPECT_EQ(kitScrollButtonSize(c.length, c.margin, c.buttonLength), c.size) << c.length << "/" << c.margin;

    // The second button mirrors the first. With length 100, margin 5 and size 21 the first runs
    // from 5 to 21 and the second from 100 - 21 = 79 to 100 - 5 = 95; both are 16 long and span
    // the whole width of 17.
    const int w = 17;
    EXPECT_EQ(kitScrollButtonRect(true, TScrollBarKind::sbVertical, w, 30, 0, 15), Types::Rect(0, 0, w, 15));
    EXPECT_EQ(kitScrollButtonRect(false, TScrollBarKind::sbVertical, w, 30, 0, 15), Types::Rect(0, 15, w, 30));
    EXPECT_EQ(kitScrollButtonRect(true, TScrollBarKind::sbVertical, w, 100, 5, 21), Types::Rect(0, 5, w, 21));
    EXPECT_EQ(kitScrollButtonRect(false, TScrollBarKind::sbVertical, w, 100, 5, 21), Types::Rect(0, 79, w, 95));
    EXPECT_EQ(kitScrollButtonRect(true, TScrollBarKind::sbHorizontal, 100, w, 5, 21), Types::Rect(5, 0, 21, w));
    EXPECT_EQ(kitScrollButtonRect(false, TScrollBarKind::sbHorizontal, 100, w, 5, 21), Types::Rect(79, 0, 95, w));
    // Size 0 gives an entirely empty rectangle: neither the margin nor the bar's width is left in
    // it.
    EXPECT_EQ(kitScrollButtonRect(true, TScrollBarKind::sbVertical, w, 10, 5, 0), Types::Rect(0, 0, 0, 0));
}

namespace {

// Holds a vertical bar of 17 by 100 at position 10, away from both ends of its range, so both
// buttons can be pressed. Changes are counted through OnChange.
class kitScrollBarMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_ = new Forms::TForm(nullptr);
        form_->SetBounds(0, 0, 120, 140);
        form_->SetColor(Colors::clWhite);
        bar_ = new TkitScrollBar(form_);
        bar_->SetParent(form_);
        bar_->SetBounds(10, 10, 17, 100);
        // Set before OnChange is assigned, so this change is not counted and changes_ starts from
        // 0 in each test.
        bar_->SetPosition(10);
        bar_->OnChange = [this](Classes::TObject*) { ++changes_; };
        form_->Show();
    }
    // The form owns the bar, so this frees both, while timers_ is still alive because fixture
    // members are destroyed after TearDown.
    void TearDown() override { delete form_; }
    // Coordinates are the bar's own and may lie outside it, as y = -20 does. sendEvent delivers at
    // once, so a test can check the result on the next line.
    void Mouse(QEvent::Type type, int x, int y)
    {
        // Qt's convention: buttons() is the state after the event, so a release reports none held,
        // while a move reports the left button held but names no button as its cause.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(x, y), bar_->mapToGlobal(QPointF(x, y)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
        QApplication::sendEvent(bar_, &e);
    }
    // The midpoint of the button's rectangle in the bar's coordinates, taken from GetButtonRect so
    // that the tests need not know the button's size.
    Types::TPoint Inside(bool first) const
    {
        const Types::TRect r = bar_->GetButtonRect(first);
        return Types::Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    TFakeTimers timers_;
    Forms::TForm* form_ = nullptr;
    TkitScrollBar* bar_ = nullptr;
    int changes_ = 0;
};

}  // namespace

TEST_F(kitScrollBarMouse, AClickStepsOnceAndHoldingRepeatsWhileThePointerStaysOverTheButton)
{
    const Types::TPoint p = Inside(false);
    Mouse(QEvent::MouseButtonPress, p.X, p.Y);
    EXPECT_EQ(bar_->Position(), 10) << "the press itself does not step";
    Mouse(QEvent::MouseButtonRelease, p.X, p.Y);
    EXPECT_EQ(bar_->Position(), 11);
    EXPECT_EQ(changes_, 1);

    // Press, hold for three ticks, leave the button for one, come back for one, release.
    TFakeTimer* repeat = timers_.Live().front();
    Mouse(QEvent::MouseButtonPress, p.X, p.Y);
    ASSERT_TRUE(repeat->Running);
    EXPECT_EQ(repeat->Interval, 100u);
    EXPECT_TRUE(bar_->ShownPressed());
    for (int i = 0; i < 3; ++i)
        repeat->Tick();
    EXPECT_EQ(bar_->Position(), 14);
    Mouse(QEvent::MouseMove, p.X, -20);
    EXPECT_FALSE(bar_->ShownPressed());
    // A tick with the pointer off the button must not step, though the press has not ended.
    repeat->Tick();
    EXPECT_EQ(bar_->Position(), 14);
    Mouse(QEvent::MouseMove, p.X, p.Y);
    EXPECT_TRUE(bar_->ShownPressed());
    repeat->Tick();
    Mouse(QEvent::MouseButtonRelease, p.X, p.Y);
    // From 11: three ticks make 14, the tick after the return 15 and the release 16.
    EXPECT_EQ(bar_->Position(), 16) << "the release adds one more";
    EXPECT_FALSE(repeat->Running);
    // One change from the first click, three from the held ticks, one after the return and one
    // from the release.
    EXPECT_EQ(changes_, 6);

    // Releasing outside the button does not step.
    Mouse(QEvent::MouseButtonPress, p.X, p.Y);
    Mouse(QEvent::MouseButtonRelease, p.X, -20);
    EXPECT_EQ(bar_->Position(), 16);

    // The first button steps down.
    const Types::TPoint q = Inside(true);
    Mouse(QEvent::MouseButtonPress, q.X, q.Y);
    Mouse(QEvent::MouseButtonRelease, q.X, q.Y);
    EXPECT_EQ(bar_->Position(), 15);
}

TEST_F(kitScrollBarMouse, AHiddenButtonAtTheEndOfTheRangeDoesNothing)
{
    // At the minimum the first button has nowhere to step, so the press must not even start:
    // Pressing stays false.
    bar_->SetPosition(0);
    const Types::TPoint q = Inside(true);
    Mouse(QEvent::MouseButtonPress, q.X, q.Y);
    EXPECT_FALSE(bar_->Pressing());
    Mouse(QEvent::MouseButtonRelease, q.X, q.Y);
    EXPECT_EQ(bar_->Position(), 0);
    // The first button is not drawn: its area shows the bar's colour.
    QImage shot = form_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromStdString((TestPaths::OutputDir() / "kitscrollbar-at-min.png").string()));
    // The system colour is resolved to plain RGB, since the pixels of the picture hold only real
    // colours.
    const Colors::TColor face = Colors::ColorToRGB(Colors::clBtnFace);
    int faceCount = 0, total = 0;
    const Types::TRect r = bar_->GetButtonRect(true);
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x, ++total)
            faceCount += shot.pixel(bar_->Left() + x, bar_->Top() + y) ==
                         qRgb(Colors::GetRValue(face), Colors::GetGValue(face), Colors::GetBValue(face));
    // Each pixel of the area must be the face colour; a stray edge or arrow pixel fails the test.
    // The button rectangle is relative to the bar and the picture to the form, hence the added
    // Left and Top.
    EXPECT_EQ(faceCount, total);
    const Types::TRect second = bar_->GetButtonRect(false);
    int ink = 0;
    for (int y = second.Top; y < second.Bottom; ++y)
        for (int x = second.Left; x < second.Right; ++x)
            ink += shot.pixel(bar_->Left() + x, bar_->Top() + y) !=
                   qRgb(Colors::GetRValue(face), Colors::GetGValue(face), Colors::GetBValue(face));
    EXPECT_GT(ink, 10) << "the second button and its arrow are drawn";

    // Held, the second button is drawn differently.
    bar_->SetPosition(50);
    const Types::TPoint p = Inside(false);
    QImage before = form_->grab().toImage();
    Mouse(QEvent::MouseButtonPress, p.X, p.Y);
    QImage held = form_->grab().toImage();
    held.save(QString::fromStdString((TestPaths::OutputDir() / "kitscrollbar-held.png").string()));
    EXPECT_NE(before, held);
    Mouse(QEvent::MouseButtonRelease, p.X, p.Y);
}

// Works on a bar without owner or parent. The timers are declared first and so outlive the bar.
TEST(kitScrollBarRange, SettersKeepPositionWithinMinAndMax)
{
    TFakeTimers timers;
    TkitScrollBar bar(nullptr);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Width(), kitControls::kitScrollBarExtent()) << "AutoSize takes the system's width";
    bar.SetMax(20);
    bar.SetMin(50);
    // Min cannot pass Max: 50 is cut to 20, and the position is carried up with it.
    EXPECT_EQ(bar.Min(), 20);
    EXPECT_GE(bar.Position(), 20);
    bar.SetMax(10);
    // Lowering Max below Min pulls Min down too, and the position follows both to 10.
    EXPECT_EQ(bar.Min(), 10);
    EXPECT_EQ(bar.Position(), 10);
    bar.SetMax(100);
    bar.SetPosition(500);
    EXPECT_EQ(bar.Position(), 100);
    bar.SetPosition(-5);
    // Min is still 10 after Max went back to 100, so -5 stops at 10 and not at 0.
    EXPECT_EQ(bar.Position(), 10);

    // A vertical 17 by 100 bar turned horizontal is 100 by 17, its height the system's.
    bar.SetAutoSize(false);
    bar.SetBounds(0, 0, 17, 100);
    bar.SetAutoSize(true);
    bar.SetKind(TScrollBarKind::sbHorizontal);
    EXPECT_EQ(bar.Width(), 100);
    EXPECT_EQ(bar.Height(), kitControls::kitScrollBarExtent());
}

TEST(kitScrollBarResource, ReadsAndWritesWindowResourcesUnchanged)
{
    TFakeTimers timers;
    kitControls::InitializeUnit();
    Forms::TForm form(nullptr);
    form.SetName("FormBars");
    auto* bar = new TkitScrollBar(&form);
    bar->SetName("BarZoom");
    bar->SetParent(&form);
    bar->SetKind(TScrollBarKind::sbHorizontal);
    // Set after the kind, because turning the bar exchanges its width and height.
    bar->SetBounds(4, 8, 120, bar->Height());
    bar->SetMin(-10);
    bar->SetMax(-5);
    // Set after the range, because SetPosition cuts its value to Min and Max.
    bar->SetPosition(-7);
    bar->SetMargin(3);
    bar->SetHideButtons(false);
    bar->SetTimerInterval(40);
    bar->SetTransparent(true);
    const std::string text = Classes::WriteComponentResText(form);
    Forms::TForm copy(nullptr);
    Classes::ReadComponentResText(text, copy, "bars");
    // Equal texts would also result if both left a property out, so values are read back from the
    // copy below as well.
    EXPECT_EQ(Classes::WriteComponentResText(copy), text);
    auto& rb = Classes::FindComponentAs<TkitScrollBar>(copy, "BarZoom");
    EXPECT_EQ(rb.Kind(), TScrollBarKind::sbHorizontal);
    EXPECT_EQ(rb.BoundsRect(), bar->BoundsRect());
    EXPECT_EQ(rb.Min(), -10);
    EXPECT_EQ(rb.Max(), -5);
    EXPECT_EQ(rb.Position(), -7);
    EXPECT_EQ(rb.TimerInterval(), 40u);
    EXPECT_TRUE(rb.Transparent());
}
