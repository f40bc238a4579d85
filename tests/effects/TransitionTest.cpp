// Transitions: the stopwatch, preparing and executing (events, images, the render window), the
// flicker-free cut, aborts, two passes, the frame loops and the transition list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>

#include "effects/EffectsStartup.h"
#include "effects/TransEff.h"
#include "effects/teChrono.h"
#include "effects/teTimed.h"
#include "effects/teWipe.h"
#include "tests/effects/RenderFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TransitionTestSource {

using namespace TransEff;
using namespace RenderFixtures;

namespace {

class Transition : public ::testing::Test {
protected:
    void TearDown() override { teRender::FinalizeUnit(); }
};

// The transitions' cover windows among w's children.
int RenderWindowsIn(QWidget* w)
{
    int n = 0;
    for (QWidget* c : w->findChildren<QWidget*>())
        n += dynamic_cast<TransEff::TTERenderWindow*>(c) != nullptr;
    return n;
}

// The colour the screen shows at (x, y) of the form (offscreen: our windows, rendered).
Colors::TColor ScreenPixel(Controls::TControl* form, int x, int y)
{
    const Types::TPoint p = form->ClientToScreen(Types::Point(x, y));
    return teRender::CaptureScreenRect(Types::Bounds(p.X, p.Y, 1, 1), Graphics::TPixelFormat::pf32bit)->Canvas().Pixel(0, 0);
}

}  // namespace

TEST(Chrono, PauseResumesResetStartsFromZero)
{
    int64_t now = 0;
    auto previous = teChrono::SetClockSource([&] { return now; });
    teChrono::TTEChrono c;
    EXPECT_EQ(c.Milliseconds(), 0);
    c.Start();
    now += 5'000'000;
    EXPECT_DOUBLE_EQ(c.Milliseconds(), 5.0);
    c.Start();  // running: unchanged
    now += 1'000'000;
    EXPECT_DOUBLE_EQ(c.Milliseconds(), 6.0);
    c.Pause();
    now += 10'000'000;
    EXPECT_DOUBLE_EQ(c.Milliseconds(), 6.0);
    c.Start();
    now += 2'000'000;
    EXPECT_DOUBLE_EQ(c.Milliseconds(), 8.0);
    c.Reset();
    EXPECT_EQ(c.Milliseconds(), 0);
    EXPECT_TRUE(c.Stopped());
    teChrono::SetClockSource(previous);
}

TEST_F(Transition, PreparePlacesTheRenderWindowOnTheNearestVisibleWindowedHost)
{
    TTestForm host(200, 150);
    auto* panel = new TSolid(host.form, 20, 20, 120, 100, Colors::clRed);
    auto* dot = new TDot(panel, 10, 15, 30, 20, Colors::clLime);
    auto* hiddenPanel = new TSolid(panel, 50, 50, 40, 40, Colors::clBlue);
    hiddenPanel->SetVisible(false);
    host.Show();
    TFlickerFreeTransition cut(nullptr);
    // A non-windowed control: its parent hosts the window over the control's rectangle.
    ASSERT_TRUE(cut.Prepare(dot, Types::Rect(0, 0, 30, 20)));
    EXPECT_EQ(cut.Control(), panel);
    EXPECT_EQ(cut.ControlRect(), Types::Rect(10, 15, 40, 35));
    ASSERT_NE(cut.RenderWindow(), nullptr);
    EXPECT_EQ(cut.RenderWindow()->parentWidget(), panel);
    EXPECT_EQ(cut.RenderWindow()->geometry(), QRect(10, 15, 30, 20));
    EXPECT_EQ(cut.ScreenRect().Left, panel->ClientToScreen(Types::TPoint{}).X + 10);
    EXPECT_TRUE(TransitionPrepared());
    // Another transition cannot prepare meanwhile; the first stays as it is.
    TFlickerFreeTransition other(nullptr);
    EXPECT_FALSE(other.Prepare(panel, Types::Rect(0, 0, 10, 10)));
    EXPECT_TRUE(cut.Prepared());
    // Preparing again releases the first preparation.
    ASSERT_TRUE(cut.Prepare(hiddenPanel, Types::Rect(0, 0, 40, 40)));
    EXPECT_EQ(cut.Control(), panel);  // the hidden panel's visible parent
    EXPECT_EQ(cut.ControlRect(), Types::Rect(50, 50, 90, 90));
    EXPECT_EQ(RenderWindowsIn(panel), 1);
    cut.UnPrepare();
    EXPECT_FALSE(TransitionPrepared());
    EXPECT_EQ(cut.RenderWindow(), nullptr);
    EXPECT_EQ(RenderWindowsIn(panel), 0);
    // Nothing visible at all: no preparation.
    host.form->Hide();
    EXPECT_FALSE(cut.Prepare(panel, Types::Rect(0, 0, 10, 10)));
    // Not active.
    host.Show();
    cut.SetEnabled(false);
    EXPECT_FALSE(cut.Prepare(panel, Types::Rect(0, 0, 10, 10)));
    cut.FlickerFreeWhenDisabled = true;
    EXPECT_TRUE(cut.Prepare(panel, Types::Rect(0, 0, 10, 10)));
    EXPECT_EQ(cut.OldImage(), nullptr);
    cut.SetEnabled(true);
    cut.SetEnabled(false);  // unprepares at once
    EXPECT_FALSE(cut.Prepared());
    EXPECT_EQ(cut.RenderWindow(), nullptr);
}

TEST_F(Transition, TheScreenKeepsTheOldLookUntilTheCutShowsTheNewOne)
{
    TTestForm host(200, 150);
    auto* panel = new TSolid(host.form, 20, 20, 120, 100, Colors::clRed);
    host.Show();
    TFlickerFreeTransition cut(nullptr);
    std::vector<std::string> events;
    Colors::TColor duringEffect = Colors::clNone;
    cut.OnBeforeTransition = [&](Classes::TObject*) { events.push_back("before"); };
    cut.OnStartTransition = [&](Classes::TObject*) { events.push_back("start"); };
    cut.OnEndTransition = [&](Classes::TObject*) {
        events.push_back("end");
        duringEffect = ScreenPixel(host.form, 60, 60);
    };
    cut.OnAfterTransition = [&](Classes::TObject*) { events.push_back("after"); };
    ASSERT_TRUE(cut.Prepare(panel, panel->ClientRect()));
    EXPECT_EQ(cut.OldImage(), nullptr);  // the cut takes no old image
    panel->SetColor(Colors::clBlue);
    QApplication::processEvents();
    EXPECT_EQ(ScreenPixel(host.form, 60, 60), Colors::clRed);
    cut.Execute();
    EXPECT_EQ(duringEffect, Colors::clBlue);
    EXPECT_EQ(events, (std::vector<std::string>{"before", "start", "end", "after"}));
    EXPECT_FALSE(cut.Prepared());
    EXPECT_EQ(cut.RenderWindow(), nullptr);
    EXPECT_EQ(ScreenPixel(host.form, 60, 60), Colors::clBlue);
    // Disabled but flicker-free: the plain cut, with only the outer events.
    cut.SetEnabled(false);
    cut.FlickerFreeWhenDisabled = true;
    ASSERT_TRUE(cut.Prepare(panel, panel->ClientRect()));
    panel->SetColor(Colors::clRed);
    events.clear();
    cut.Execute();
    EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(ScreenPixel(host.form, 60, 60), Colors::clRed);
    EXPECT_FALSE(cut.Prepared());
    // Without a preparation only the outer events run.
    events.clear();
    cut.Execute();
    EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
}

namespace {

// An effect that records its passes and can fail or ask for an abort.
class TProbeEffect : public teTimed::TTimedTransitionEffect {
    FG_CLASS(TProbeEffect, TTimedTransitionEffect)
public:
    explicit TProbeEffect(Classes::TComponent* owner) : TTimedTransitionEffect(owner) {}
    int frames = 10;
    bool fail = false;
    int drawMs = 0;
    std::function<void()> onDraw;
    std::vector<int> drawn;
    std::vector<int> passMilliseconds;
    int finalized = 0;
    bool sawOldImage = false;

protected:
    void InitializeFrames(TTETransitionData& data, int& totalFrames) override
    {
        TTimedTransitionEffect::InitializeFrames(data, totalFrames);
        totalFrames = frames;
        passMilliseconds.push_back(Milliseconds);
        sawOldImage = sawOldImage || data.SrcBmp != nullptr;
    }
    void FinalizeFrames(TTETransitionData& data) override
    {
        ++finalized;
        TTimedTransitionEffect::FinalizeFrames(data);
    }
    void DrawFrame(TTETransitionData& data, int current, int step, int total, int previous) override
    {
        TTimedTransitionEffect::DrawFrame(data, current, step, total, previous);
        if (fail)
            throw Exceptions::Exception("The effect failed");
        drawn.push_back(current);
        if (drawMs > 0)
            QThread::msleep(static_cast<unsigned long>(drawMs));
        if (onDraw)
            onDraw();
    }
};

struct TProbeRun {
    TTestForm host{160, 120};
    TSolid* panel = new TSolid(host.form, 10, 10, 100, 80, Colors::clRed);
    TProbeEffect effect{nullptr};
    std::vector<std::string> events;
    TProbeRun()
    {
        host.Show();
        effect.OnBeforeTransition = [this](Classes::TObject*) { events.push_back("before"); };
        effect.OnStartTransition = [this](Classes::TObject*) { events.push_back("start"); };
        effect.OnEndTransition = [this](Classes::TObject*) { events.push_back("end"); };
        effect.OnAfterTransition = [this](Classes::TObject*) { events.push_back("after"); };
    }
    void Run()
    {
        ASSERT_TRUE(effect.Prepare(panel, panel->ClientRect()));
        panel->SetColor(Colors::clBlue);
        effect.Execute();
    }
};

}  // namespace

TEST_F(Transition, UntimedLoopDrawsEveryFrameThenTheFinalPicture)
{
    TProbeRun run;
    run.Run();
    EXPECT_EQ(run.effect.drawn, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(run.effect.sawOldImage);
    EXPECT_EQ(run.effect.finalized, 1);
    EXPECT_EQ(run.events, (std::vector<std::string>{"before", "start", "end", "after"}));
    EXPECT_EQ(ScreenPixel(run.host.form, 50, 50), Colors::clBlue);
}

TEST_F(Transition, AnExceptionInTheEffectUnpreparesAndPassesOn)
{
    TProbeRun run;
    run.effect.fail = true;
    EXPECT_THROW(run.Run(), Exceptions::Exception);
    EXPECT_EQ(run.events, (std::vector<std::string>{"before", "start", "after"}));
    EXPECT_FALSE(run.effect.Prepared());
    EXPECT_FALSE(TransitionPrepared());
    EXPECT_EQ(run.effect.finalized, 1);
    EXPECT_EQ(RenderWindowsIn(run.panel), 0);
    // No frames at all: the silent abort, with the frames finalised.
    TProbeRun none;
    none.effect.frames = 0;
    EXPECT_THROW(none.Run(), Exceptions::EAbort);
    EXPECT_EQ(none.effect.finalized, 1);
    EXPECT_FALSE(none.effect.Prepared());
}

TEST_F(Transition, ClickOnTheRenderWindowOrEscapeEndsTheEffectEarly)
{
    for (bool byClick : {true, false}) {
        TProbeRun run;
        run.effect.frames = 1000;
        run.effect.AbortOnClick = byClick;
        run.effect.AbortOnEscape = !byClick;
        run.effect.OnStartTransition = [&](Classes::TObject*) {
            QWidget* target = run.effect.RenderWindow();
            if (byClick)
                QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3),
                                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            else
                QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        };
        run.Run();
        EXPECT_TRUE(run.effect.drawn.empty()) << byClick;  // found by the check before the first frame
        EXPECT_TRUE(run.effect.Aborted());
        EXPECT_EQ(run.events.back(), "after");
        EXPECT_EQ(ScreenPixel(run.host.form, 50, 50), Colors::clBlue);
    }
    // An abort query during the frames: the loop stops, the end event still comes.
    TProbeRun run;
    run.effect.frames = 100;
    run.effect.OnAbortQuery = [&](Classes::TObject*, TTransitionEffect*, bool& abort) {
        abort = run.effect.drawn.size() >= 3;
    };
    run.effect.drawMs = 0;
    run.Run();
    EXPECT_LT(run.effect.drawn.size(), 100u);
    EXPECT_EQ(run.events, (std::vector<std::string>{"before", "start", "end", "after"}));
}

namespace {

// A clock for the frame loops that moves 1 microsecond per reading, plus what the test adds.
struct TFakeClock {
    int64_t now = 0;
    teChrono::TClockSource previous;
    TFakeClock()
    {
        previous = teChrono::SetClockSource([this] { return now += 1000; });
    }
    ~TFakeClock() { teChrono::SetClockSource(previous); }
    TFakeClock(const TFakeClock&) = delete;
    TFakeClock& operator=(const TFakeClock&) = delete;
    double Ms() const { return static_cast<double>(now) / 1e6; }
};

}  // namespace

TEST_F(Transition, TimedLoopKeepsTheRunningTimeAndSkipsFramesWhenSlow)
{
    {
        TFakeClock clock;
        TProbeRun fast;
        fast.effect.frames = 50;
        fast.effect.Milliseconds = 300;
        double startedAt = 0, endedAt = 0;
        fast.effect.OnStartTransition = [&](Classes::TObject*) { startedAt = clock.Ms(); };
        fast.effect.OnEndTransition = [&](Classes::TObject*) { endedAt = clock.Ms(); };
        fast.Run();
        // Every frame drawn, with waits between them, for about the running time.
        EXPECT_EQ(fast.effect.drawn.size(), 49u);
        EXPECT_NEAR(endedAt - startedAt, 300, 15);
    }
    TFakeClock clock;
    TProbeRun slow;
    slow.effect.frames = 200;
    slow.effect.Milliseconds = 200;
    slow.effect.onDraw = [&] { clock.now += 5'000'000; };  // each frame takes 5 ms
    double startedAt = 0, endedAt = 0;
    slow.effect.OnStartTransition = [&](Classes::TObject*) { startedAt = clock.Ms(); };
    slow.effect.OnEndTransition = [&](Classes::TObject*) { endedAt = clock.Ms(); };
    slow.Run();
    EXPECT_LT(slow.effect.drawn.size(), 60u);  // frames skipped
    EXPECT_TRUE(std::is_sorted(slow.effect.drawn.begin(), slow.effect.drawn.end()));
    EXPECT_NEAR(endedAt - startedAt, 200, 15);
    // Running past the time: the next step goes to the final picture.
    TProbeRun late;
    late.effect.frames = 100;
    late.effect.Milliseconds = 20;
    late.effect.onDraw = [&] { clock.now += 30'000'000; };
    late.Run();
    EXPECT_EQ(late.effect.drawn.size(), 1u);
}

TEST_F(Transition, TwoPassesShareTheTimeAndPassThroughTheControlsColour)
{
    TProbeRun run;
    run.effect.PassSetting = TTEPassSettingType::teTwoPasses;
    run.effect.Pass2Options().DistributedTime = true;
    run.effect.Milliseconds = 41;
    run.effect.frames = 3;
    Colors::TColor middle = Colors::clNone;
    run.effect.OnStartTransition = [&](Classes::TObject*) {
        middle = run.effect.Pass2Image() ? run.effect.Pass2Image()->Canvas().Pixel(5, 5) : Colors::clNone;
    };
    run.panel->SetColor(Colors::clYellow);
    ASSERT_TRUE(run.effect.Prepare(run.panel, run.panel->ClientRect()));
    run.panel->SetColor(Colors::clBlue);
    run.effect.Execute();
    EXPECT_EQ(run.effect.passMilliseconds, (std::vector<int>{20, 20}));
    EXPECT_EQ(run.effect.Milliseconds, 41);
    // Taken when the run starts: the control's colour then (already blue).
    EXPECT_EQ(middle, Colors::clBlue);
    // Palette-dependent: one pass on this display, two on an 8-bit one.
    run.effect.PassSetting = TTEPassSettingType::tePaletteDependent;
    EXPECT_EQ(run.effect.PassCount(), teRender::IsPaletteDisplay(false) ? 2 : 1);
    teRender::SetScreenBitsPerPixelOverride(8);
    teRender::ScreenBitsPerPixel(true);
    EXPECT_EQ(run.effect.PassCount(), 2);
}

namespace {
class TPageControl : public Controls::TWinControl {
    FG_CLASS(TPageControl, TWinControl)
public:
    using TWinControl::TWinControl;
};
}  // namespace

TEST_F(Transition, ATabSheetIsReplacedByItsPageControl)
{
    TTestForm host(200, 150);
    auto* pages = new TPageControl(host.form);
    pages->SetParent(host.form);
    pages->SetBounds(10, 10, 180, 130);
    auto* sheet = new TSolid(pages, 4, 24, 172, 102, Colors::clTeal);
    host.Show();
    TFlickerFreeTransition cut(nullptr);
    ASSERT_TRUE(cut.Prepare(sheet, sheet->ClientRect()));
    EXPECT_EQ(cut.Control(), pages);
    EXPECT_EQ(cut.ControlRect(), Types::Rect(4, 24, 176, 126));
    cut.UnPrepare();
}

TEST_F(Transition, CoveredAreaIsRenderedFromTheControlAndAFreedHostIsSurvived)
{
    TProbeRun run;
    auto* over = new TSolid(run.host.form, 50, 50, 40, 40, Colors::clLime);  // a sibling over the panel
    (void)over;
    QApplication::processEvents();
    ASSERT_TRUE(run.effect.Prepare(run.panel, run.panel->ClientRect()));
    ASSERT_NE(run.effect.OldImage(), nullptr);
    // Rendered from the panel: the sibling lying over it is not in the old look.
    EXPECT_EQ(run.effect.OldImage()->Canvas().Pixel(50, 50), Colors::clRed);
    delete run.panel;  // callers must not, but nothing may crash
    EXPECT_EQ(run.effect.Control(), nullptr);
    EXPECT_FALSE(run.effect.Prepared());
    EXPECT_FALSE(TransitionPrepared());  // others may prepare again
    run.effect.Execute();
    EXPECT_FALSE(run.effect.Prepared());
    EXPECT_FALSE(TransitionPrepared());
}

TEST_F(Transition, DirectionsAssignAndVersion)
{
    TFlickerFreeTransition a(nullptr);
    EXPECT_EQ(a.Direction(), TTEEffectDirection::tedNone);
    a.SetDirection(TTEEffectDirection::tedDown);  // not allowed for the cut
    EXPECT_EQ(a.Direction(), TTEEffectDirection::tedNone);
    EXPECT_EQ(a.ReversedDirection(), TTEEffectDirection::tedNone);
    EXPECT_EQ(a.Description(), "Flicker free cut");
    EXPECT_EQ(a.Version(), "Version 3.3");
    a.SetVersion("Version 9");
    EXPECT_EQ(a.Version(), "Version 3.3");
    TFlickerFreeTransition b(nullptr);
    b.Milliseconds = 700;
    b.AbortOnEscape = true;
    b.Reversed = true;
    b.Pass2Options().SolidColor = Colors::clRed;
    b.SetEnabled(false);
    a.Assign(b);
    EXPECT_EQ(a.Milliseconds, 700);
    EXPECT_TRUE(a.AbortOnEscape);
    EXPECT_TRUE(a.Reversed);
    EXPECT_FALSE(a.Enabled());
    EXPECT_EQ(a.Pass2Options().SolidColor, Colors::clRed);
    Classes::TComponent plain(nullptr);
    EXPECT_THROW(a.Assign(plain), Classes::EConvertError);
    EffectsStartup::StartEffects();
    EXPECT_NE(std::find(TransitionClasses().begin(), TransitionClasses().end(), &TFlickerFreeTransition::StaticClass()),
              TransitionClasses().end());
    EXPECT_EQ(Classes::GetClass("TFlickerFreeTransition"), &TFlickerFreeTransition::StaticClass());
}

TEST_F(Transition, ListOrderRemovalAndOwnership)
{
    Classes::TComponent owner(nullptr);
    auto* list = new TTransitionList(&owner);
    auto* cut = new TFlickerFreeTransition(&owner);
    auto* second = new TFlickerFreeTransition(&owner);
    auto* third = new TFlickerFreeTransition(&owner);
    for (auto* t : {cut, second, third})
        t->SetTransitionList(list);
    EXPECT_EQ(list->GetTransition(0), cut);
    EXPECT_EQ(list->GetTransition(2), third);
    EXPECT_THROW(list->GetTransition(3), EListError);
    EXPECT_THROW(list->GetTransition(-1), EListError);
    EXPECT_EQ(list->Version(), "Version 3.3");
    EXPECT_TRUE(cut->HasParent());
    EXPECT_EQ(cut->GetParentComponent(), list);
    std::vector<Classes::TComponent*> children;
    list->GetChildren([&](Classes::TComponent* c) { children.push_back(c); }, &owner);
    EXPECT_EQ(children.size(), 3u);
    delete second;  // the others move down
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetTransition(1), third);
    TFlickerFreeTransition stranger(nullptr);
    TTransitionList otherList(nullptr);
    stranger.SetTransitionList(&otherList);
    list->RemoveTransition(&stranger);  // not a member: untouched
    EXPECT_EQ(stranger.TransitionList(), &otherList);
    stranger.SetTransitionList(nullptr);
    delete list;  // frees the remaining transitions
    EXPECT_EQ(owner.ComponentCount(), 0);
}

namespace {

// Counts the key presses a widget receives.
class TKeyCounter : public QObject {
public:
    std::vector<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

}  // namespace

TEST_F(Transition, KeysTypedDuringARunAreHandedBackOnlyEscapeIsTaken)
{
    for (bool abortOnEscape : {true, false}) {
        TProbeRun run;
        run.effect.frames = 40;
        run.effect.AbortOnEscape = abortOnEscape;
        run.effect.AbortOnClick = !abortOnEscape;
        TKeyCounter counter;
        run.panel->installEventFilter(&counter);
        run.effect.OnStartTransition = [&](Classes::TObject*) {
            QCoreApplication::postEvent(run.panel, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
            QCoreApplication::postEvent(run.panel, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            QCoreApplication::postEvent(run.panel, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
        };
        run.Run();
        EXPECT_TRUE(counter.keys.empty()) << "no key reaches the program during the run";
        EXPECT_EQ(run.effect.Aborted(), abortOnEscape);
        QApplication::processEvents();
        const std::vector<int> expected = abortOnEscape ? std::vector<int>{Qt::Key_A, Qt::Key_B}
                                                        : std::vector<int>{Qt::Key_A, Qt::Key_Escape, Qt::Key_B};
        EXPECT_EQ(counter.keys, expected) << abortOnEscape;
        run.panel->removeEventFilter(&counter);
    }
}

namespace {

// The user's input a widget receives, by kind, in order.
class TInputLog : public QObject {
public:
    std::vector<QEvent::Type> seen;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            seen.push_back(event->type());
            break;
        default:
            break;
        }
        return false;
    }
};

QMouseEvent* LeftButton(QEvent::Type type, QPointF at)
{
    return new QMouseEvent(type, at, at, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                           Qt::NoModifier);
}

}  // namespace

// Something in the caller's change or in the run lets the event loop turn (the abort check
// does): a click, a wheel turn and a key that come meanwhile reach no handler before the
// transition is over, and then reach it in the order they came, the click through the window
// as the system delivers it.
TEST_F(Transition, InputWhileATransitionIsPreparedReachesItsTargetOnlyAfterTheRun)
{
    for (bool abortChecks : {false, true}) {
        SCOPED_TRACE(abortChecks ? "the run polls for an abort" : "the caller turns the event loop");
        TProbeRun run;
        run.effect.frames = 20;
        run.effect.AbortOnEscape = abortChecks;
        TInputLog log;
        run.panel->installEventFilter(&log);
        QWindow* window = run.host.form->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPointF onPanel(run.panel->Left() + 5, run.panel->Top() + 5);
        ASSERT_TRUE(run.effect.Prepare(run.panel, run.panel->ClientRect()));
        // While the caller changes the control beneath the render window.
        QCoreApplication::postEvent(run.panel, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        QApplication::processEvents();
        run.panel->SetColor(Colors::clBlue);
        // During the run.
        run.effect.OnStartTransition = [&](Classes::TObject*) {
            QCoreApplication::postEvent(run.panel, new QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120),
                                                                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
            QCoreApplication::postEvent(run.host.form, LeftButton(QEvent::MouseButtonPress, QPointF(1, 1)));
            if (!abortChecks)
                QApplication::processEvents();
        };
        run.effect.OnEndTransition = [&](Classes::TObject*) {
            QCoreApplication::postEvent(window, LeftButton(QEvent::MouseButtonPress, onPanel));
            QCoreApplication::postEvent(window, LeftButton(QEvent::MouseButtonRelease, onPanel));
            QApplication::processEvents();
            EXPECT_TRUE(log.seen.empty()) << log.seen.size() << " events reached the control during the run";
        };
        run.effect.Execute();
        EXPECT_FALSE(run.effect.Aborted()) << "a click beside the render window is no abort";
        EXPECT_TRUE(log.seen.empty());
        QApplication::processEvents();
        EXPECT_EQ(log.seen, (std::vector<QEvent::Type>{QEvent::KeyPress, QEvent::Wheel, QEvent::MouseButtonPress,
                                                       QEvent::MouseButtonRelease}));
        run.panel->removeEventFilter(&log);
    }
}

// A click reaches the window first, from the system: found on the render window there, it ends
// the run, and neither it nor its release reaches the control beneath.
TEST_F(Transition, AClickThroughTheWindowOnTheRenderWindowEndsTheRun)
{
    TProbeRun run;
    run.effect.frames = 1000;
    run.effect.AbortOnClick = true;
    TInputLog log;
    run.panel->installEventFilter(&log);
    run.effect.OnStartTransition = [&](Classes::TObject*) {
        QWindow* window = run.host.form->windowHandle();
        const QPointF onIt(run.panel->Left() + 5, run.panel->Top() + 5);
        QCoreApplication::postEvent(window, LeftButton(QEvent::MouseButtonPress, onIt));
        QCoreApplication::postEvent(window, LeftButton(QEvent::MouseButtonRelease, onIt));
    };
    run.Run();
    EXPECT_TRUE(run.effect.Aborted());
    EXPECT_TRUE(run.effect.drawn.empty());
    QApplication::processEvents();
    EXPECT_TRUE(log.seen.empty());
    run.panel->removeEventFilter(&log);
}

TEST_F(Transition, ARunAlwaysEndsUnpreparedAndAnEarlyAbortShowsTheNewLook)
{
    // Prepared, then made inactive: Execute still unprepares.
    TProbeRun run;
    ASSERT_TRUE(run.effect.Prepare(run.panel, run.panel->ClientRect()));
    run.effect.SetEnabled(false);
    run.effect.FlickerFreeWhenDisabled = false;
    run.effect.Execute();
    EXPECT_FALSE(run.effect.Prepared());
    EXPECT_FALSE(TransitionPrepared());
    EXPECT_EQ(RenderWindowsIn(run.panel), 0);
    // An abort found before the first frame: the render window's surface is the new look.
    TProbeRun early;
    early.effect.frames = 30;
    early.effect.OnAbortQuery = [](Classes::TObject*, TTransitionEffect*, bool& abort) { abort = true; };
    Colors::TColor shown = Colors::clBlack;
    early.effect.OnEndTransition = [&](Classes::TObject*) {
        shown = early.effect.RenderWindow()->Surface().Canvas().Pixel(50, 40);
    };
    early.Run();
    EXPECT_TRUE(early.effect.drawn.empty());
    EXPECT_EQ(shown, Colors::clBlue);
}

namespace {

// A wipe that records the frames it draws.
class TRecordingWipe : public teWipe::TWipeTransition {
public:
    TRecordingWipe() : TWipeTransition(nullptr) {}
    std::vector<int> frames;

protected:
    void DrawFrame(TTETransitionData& data, int current, int step, int total, int previous) override
    {
        TWipeTransition::DrawFrame(data, current, step, total, previous);
        frames.push_back(current);
    }
};

// True when the screen shows colour c over every pixel of the form's area r.
::testing::AssertionResult ScreenShows(Controls::TControl* form, const Types::TRect& r, Colors::TColor c)
{
    const Types::TPoint p = form->ClientToScreen(Types::Point(r.Left, r.Top));
    auto shot = teRender::CaptureScreenRect(Types::Bounds(p.X, p.Y, r.Width(), r.Height()), Graphics::TPixelFormat::pf32bit);
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x)
            if (shot->Canvas().Pixel(x, y) != c)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << shot->Canvas().Pixel(x, y);
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(Transition, TabSheetRunsEndToEndOnlyOnePreparedAtATime)
{
    for (bool wipeRun : {false, true}) {
        TTestForm host(360, 300);
        auto* pages = new TPageControl(host.form);
        pages->SetParent(host.form);
        pages->SetBounds(10, 10, 340, 280);
        auto* sheet = new TSolid(pages, 4, 24, 320, 240, Colors::clTeal);
        host.Show();
        TFlickerFreeTransition cut(nullptr);
        TRecordingWipe wipe;
        wipe.SetDirection(TTEEffectDirection::tedDown);
        wipe.Milliseconds = 1000;
        TTransitionEffect& t = wipeRun ? static_cast<TTransitionEffect&>(wipe) : cut;
        std::vector<std::string> events;
        t.OnBeforeTransition = [&](Classes::TObject*) { events.push_back("before"); };
        t.OnStartTransition = [&](Classes::TObject*) { events.push_back("start"); };
        t.OnEndTransition = [&](Classes::TObject*) { events.push_back("end"); };
        t.OnAfterTransition = [&](Classes::TObject*) { events.push_back("after"); };
        ASSERT_TRUE(t.Prepare(sheet, sheet->ClientRect()));
        // The overlay stands on the page control over exactly the sheet.
        ASSERT_NE(t.RenderWindow(), nullptr);
        EXPECT_EQ(t.Control(), pages);
        EXPECT_EQ(t.RenderWindow()->parentWidget(), static_cast<QWidget*>(pages));
        EXPECT_EQ(t.RenderWindow()->geometry(), QRect(4, 24, 320, 240));
        // Another transition cannot prepare while this one is.
        TFlickerFreeTransition other(nullptr);
        EXPECT_FALSE(other.Prepare(sheet, sheet->ClientRect()));
        EXPECT_TRUE(t.Prepared());
        sheet->SetColor(Colors::clMaroon);
        t.Execute();
        EXPECT_EQ(events, (std::vector<std::string>{"before", "start", "end", "after"})) << wipeRun;
        EXPECT_FALSE(t.Prepared());
        QApplication::processEvents();
        EXPECT_TRUE(ScreenShows(host.form, Types::Rect(14, 34, 334, 274), Colors::clMaroon)) << wipeRun;
        if (wipeRun) {
            // Its pace is TimedLoopFollowsThePaceRule's, on a clock of the test's own: on a loaded
            // machine the rule may end a step early, so the wall clock proves nothing here.
            EXPECT_FALSE(wipe.frames.empty());
            EXPECT_TRUE(std::is_sorted(wipe.frames.begin(), wipe.frames.end()));
            EXPECT_EQ(std::adjacent_find(wipe.frames.begin(), wipe.frames.end()), wipe.frames.end());
            EXPECT_LT(wipe.frames.back(), 290);
        }
    }
}

namespace {

// The pace rule in single precision over a clock that moves kTickNs at every reading plus the
// cost of each drawn frame (in nanoseconds): the readings happen where the rule takes them
// (the frame clock's start, T0, the flush time, T1, the waiting stopwatch, the time waited,
// the frame's end and now).  Returns the frame numbers drawn.
constexpr int64_t kTickNs = 1000;
std::vector<int> PaceModel(int totalFrames, int ms, const std::function<int64_t(int)>& cost)
{
    int64_t clockNs = 0;
    auto read = [&] { return clockNs += kTickNs; };
    auto since = [&](int64_t start) { return static_cast<double>(read() - start) / 1e6; };
    const float fms = static_cast<float>(ms), total = static_cast<float>(totalFrames);
    float msPerFrame = fms / total;
    float fps = total / (fms / msPerFrame);
    fps = std::min(std::max(fps, 1.0f), total);
    const int64_t start = read();
    float flush = 0, lastEnd = 0;
    std::vector<int> frames;
    int frame = static_cast<int>(std::nearbyint(fps)), n = 0;
    while (frame < totalFrames) {
        frames.push_back(frame);
        clockNs += cost(n++);
        const float t0 = static_cast<float>(since(start));
        const float previousFlush = flush;
        flush = static_cast<float>(since(start) - t0);
        const float t1 = static_cast<float>(since(start));
        const float wait = (msPerFrame - previousFlush) - (t1 - lastEnd);
        if (wait > 0) {
            const int64_t waitStart = read();
            while (since(waitStart) < wait) {
            }
            read();  // the waiting stopwatch is stopped
        }
        const float waited = static_cast<float>(since(start) - t1);
        const float oldEnd = lastEnd;
        lastEnd = static_cast<float>(since(start));
        const float now = static_cast<float>(since(start));
        const float busy = now - oldEnd - waited;
        const int remaining = totalFrames - frame;
        const float remainingTime = fms - now;
        if (remainingTime <= 0) {
            fps = static_cast<float>(remaining);
        } else {
            fps = static_cast<float>(remaining) / (remainingTime / busy);
            if (fps < 1.0f)
                fps = 1.0f;
            fps = std::min(fps, static_cast<float>(remaining));
        }
        msPerFrame = remainingTime / (static_cast<float>(remaining) / fps);
        frame = static_cast<int>(std::nearbyint(static_cast<float>(frame) + fps));
    }
    return frames;
}

}  // namespace

TEST_F(Transition, TimedLoopFollowsThePaceRule)
{
    struct TCase {
        int frames, ms;
        std::function<int64_t(int)> cost;
    };
    const std::vector<TCase> cases = {
        {50, 300, [](int) { return int64_t{0}; }},                      // fast: waits between frames
        {200, 100, [](int n) { return int64_t{1'000'000} + 250'000 * n; }},  // slower and slower
        {255, 1000, [](int n) { return int64_t{6'000'000} + (n % 5) * 1'300'000; }},
        {350, 1000, [](int n) { return n % 3 == 0 ? int64_t{12'500'000} : int64_t{1'250'000}; }},
        {100, 30, [](int) { return int64_t{40'000'000}; }},  // past the time at once: straight to the end
    };
    for (const auto& c : cases) {
        const std::vector<int> want = PaceModel(c.frames, c.ms, c.cost);
        int64_t now = 0;
        auto previous = teChrono::SetClockSource([&] { return now += kTickNs; });
        TProbeRun run;
        run.effect.frames = c.frames;
        run.effect.Milliseconds = c.ms;
        int n = 0;
        run.effect.onDraw = [&] { now += c.cost(n++); };
        run.Run();
        teChrono::SetClockSource(previous);
        EXPECT_EQ(run.effect.drawn, want) << c.frames << " frames in " << c.ms << " ms";
    }
}

}  // namespace TransitionTestSource
