// The library's message timer: when the window's timer runs (interval, handler, enabling),
// what a tick does (the handler, an escaping exception, a handler that frees the timer), a
// descendant's window procedure, and one run on the real Qt timer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/kitComponents/kitComponents.h"
#include "tests/components/FakeMessageTimer.h"

using kitComponents::TkitCustomTimer;
using kitComponents::TMessage;

namespace {

class kitTimer : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousHandler_ = Classes::SetExceptionHandler(
            [this](Classes::TObject* sender, const std::exception& e) { reported_.push_back({sender, e.what()}); });
    }
    void TearDown() override { Classes::SetExceptionHandler(std::move(previousHandler_)); }
    // The fake behind the timer's window (made when the timer first ran).
    TFakeTimer* FakeOf() { return timers_.Last(); }

    TFakeTimers timers_;
    std::vector<std::pair<Classes::TObject*, std::string>> reported_;
    Classes::TExceptionHandler previousHandler_;
};

}  // namespace

TEST_F(kitTimer, RunsExactlyWhileIntervalEnabledAndHandlerAreSet)
{
    TkitCustomTimer timer(nullptr);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.WindowHandle()->TimerRunning()) << "no handler yet: no timer";

    int ticks = 0;
    Classes::TObject* sender = nullptr;
    timer.SetOnTimer([&](Classes::TObject* s) {
        ++ticks;
        sender = s;
    });
    TFakeTimer* fake = FakeOf();
    ASSERT_NE(fake, nullptr);
    EXPECT_TRUE(fake->Running);
    EXPECT_EQ(fake->Interval, 1000u);
    fake->Tick();
    fake->Tick();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(sender, &timer);

    // Interval 0 stops the timer while Enabled stays true; a new interval starts it again.
    timer.SetInterval(0);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(fake->Running);
    fake->Tick();
    EXPECT_EQ(ticks, 2);
    timer.SetInterval(250);
    EXPECT_TRUE(fake->Running);
    EXPECT_EQ(fake->Interval, 250u);

    // The same value again neither stops nor restarts the countdown.
    const int starts = fake->Starts;
    timer.SetEnabled(true);
    timer.SetInterval(250);
    EXPECT_EQ(fake->Starts, starts);

    // An empty handler stops it; assigning a handler, even the same one, restarts the count.
    Classes::TNotifyEvent handler = timer.OnTimer();
    timer.SetOnTimer(nullptr);
    EXPECT_FALSE(fake->Running);
    timer.SetOnTimer(handler);
    EXPECT_TRUE(fake->Running);
    timer.SetOnTimer(handler);
    EXPECT_EQ(fake->Starts, starts + 2);

    timer.SetEnabled(false);
    EXPECT_FALSE(fake->Running);
    fake->Tick();
    EXPECT_EQ(ticks, 2);
}

TEST_F(kitTimer, AHandlerThatRaisesIsReportedAndTheTimerGoesOn)
{
    TkitCustomTimer timer(nullptr);
    int ticks = 0;
    timer.SetOnTimer([&](Classes::TObject*) {
        if (++ticks == 1)
            throw Exceptions::Exception("the handler failed");
    });
    FakeOf()->Tick();
    FakeOf()->Tick();
    EXPECT_EQ(ticks, 2);
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_EQ(reported_[0].first, &timer);
    EXPECT_EQ(reported_[0].second, "the handler failed");
    EXPECT_TRUE(FakeOf()->Running);
}

TEST_F(kitTimer, AHandlerMayFreeItsOwnTimer)
{
    auto* timer = new TkitCustomTimer(nullptr);
    int ticks = 0;
    timer->SetOnTimer([&](Classes::TObject* sender) {
        ++ticks;
        delete static_cast<TkitCustomTimer*>(sender);
    });
    TFakeTimer* fake = FakeOf();
    fake->Tick();
    EXPECT_EQ(ticks, 1);
    // The window is gone once the delivery is over; its timer was stopped at once.
    EXPECT_FALSE(fake->Running);
    fake->Tick();
    EXPECT_EQ(ticks, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(timers_.Live().empty()) << "the window and its timer were freed";
}

TEST_F(kitTimer, NoTimerToBeHadRaisesAndKeepsTheValue)
{
    TkitCustomTimer timer(nullptr);
    TFakeTimer::Refuse = true;
    try {
        timer.SetOnTimer([](Classes::TObject*) {});
        FAIL() << "expected EOutOfResources";
    } catch (const kitComponents::EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "Not enough timers available");
    }
    EXPECT_TRUE(static_cast<bool>(timer.OnTimer()));
    EXPECT_FALSE(timer.WindowHandle()->TimerRunning());
    TFakeTimer::Refuse = false;
    timer.SetInterval(50);
    EXPECT_TRUE(timer.WindowHandle()->TimerRunning());
}

namespace {

// A component with a window of its own that watches every message.
class TWatchingTimer : public TkitCustomTimer {
public:
    using TkitCustomTimer::TkitCustomTimer;
    std::vector<uint32_t> seen;

protected:
    void WndProc(TMessage& message) override
    {
        seen.push_back(message.Msg);
        if (message.Msg == kitComponents::WM_USER + 1) {
            message.Result = 42;
            return;
        }
        TkitCustomTimer::WndProc(message);
    }
};

}  // namespace

TEST_F(kitTimer, ADescendantsWindowProcedureSeesEveryMessage)
{
    TWatchingTimer timer(nullptr);
    int ticks = 0;
    timer.SetOnTimer([&](Classes::TObject*) { ++ticks; });
    TMessage own{kitComponents::WM_USER + 1, 0, 0, 0};
    timer.Perform(own);
    TMessage other{kitComponents::WM_USER + 2, 0, 0, 7};
    timer.Perform(other);
    FakeOf()->Tick();
    EXPECT_EQ(timer.seen, (std::vector<uint32_t>{kitComponents::WM_USER + 1, kitComponents::WM_USER + 2,
                                                 kitComponents::WM_TIMER}));
    EXPECT_EQ(own.Result, 42);
    EXPECT_EQ(other.Result, 0) << "the default answer";
    EXPECT_EQ(ticks, 1);
}

TEST(kitTimerQt, TicksOnTheRealTimerUntilDisabled)
{
    TkitCustomTimer timer(nullptr);
    int ticks = 0;
    timer.SetInterval(5);
    timer.SetOnTimer([&](Classes::TObject*) {
        if (++ticks == 3)
            timer.SetEnabled(false);
    });
    QElapsedTimer clock;
    clock.start();
    while (ticks < 3 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.WindowHandle()->TimerRunning());
}
