/*
 * Turns timer expiries into component events. A timer object from the replaceable source ticks,
 * its TMessageWindow wraps the tick in a WM_TIMER message, and the handler installed by
 * TkitCustomTimer passes that to WndProc, then Timer, then OnTimer. Changes of interval, enabled
 * state or handler meet in UpdateTimer, which alone decides whether the window's timer runs. Since
 * a handler may free the component in the middle of this chain, the window counts its deliveries
 * and puts off its own deletion. The unit's start-up and shut-down stand at the end.
 */
#include "components/kitComponents/kitComponents.h"

#include <QTimer>

#include <exception>

#include "components/Kitsysutils/Kitsysutils.h"
#include "components/kitComponents/kitComponents_FileAssociation.h"
#include "components/kitComponents/kitComponents_FileOperation.h"
#include "components/kitComponents/kitComponents_FileStorage.h"
#include "components/kitComponents/kitComponents_Monitors.h"
#include "components/kitComponents/kitComponents_OneInstance.h"
#include "components/kitComponents/kitComponents_Session.h"
#include "components/kitComponents/kitComponents_StartButton.h"
#include "components/kitComponents/kitComponents_Threads.h"
#include "components/kitComponents/kitComponents_TrayIcon.h"
#include "components/kitComponents/kitComponents_WndProcHook.h"
#include "framework/visual/core/WindowMessages.h"

namespace kitComponents {

namespace {

class TQtMessageTimer : public TMessageTimer {
public:
    explicit TQtMessageTimer(std::function<void()> tick)
    {
        // The timer is also the context object of the connection, so the tick is disconnected when
        // the timer is destroyed.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
    }
    bool Start(uint32_t intervalMs) override
    {
        // QTimer takes a signed int, so a longer interval is cut to the largest one: 3000000000 ms
        // becomes 2147483647 ms, about 24.8 days, instead of turning negative.
        timer_.start(static_cast<int>(std::min<uint32_t>(intervalMs, INT32_MAX)));
        return timer_.isActive();
    }
    void Stop() override { timer_.stop(); }

private:
    QTimer timer_;
};

TMessageTimerSource& TimerSource()
{
    // Built on first use, so a source can be set whatever the order in which the program's statics
    // are initialised.
    static TMessageTimerSource source;
    return source;
}

std::unique_ptr<TMessageTimer> NewTimer(std::function<void()> tick)
{
    // The source is asked only when a timer is made; a window that already has its timer keeps it
    // after the source changes.
    if (TimerSource())
        return TimerSource()(std::move(tick));
    return std::make_unique<TQtMessageTimer>(std::move(tick));
}

}  // namespace

TMessageTimerSource SetMessageTimerSource(TMessageTimerSource source)
{
    TMessageTimerSource previous = std::move(TimerSource());
    TimerSource() = std::move(source);
    return previous;
}

TMessageWindow::TMessageWindow(THandler handler) : handler_(std::move(handler)) {}

TMessageWindow::~TMessageWindow() = default;

void TMessageWindow::Send(TMessage& message)
{
    if (released_)
        return;
    // The handler may release this window (a component freeing itself from its own event):
    // run a copy, and delete the window only once the delivery is over.
    THandler handler = handler_;
    // A count and not a flag, because a handler may send this window another message. With one
    // Send inside another the count is 2, and a Release in the inner one has to wait until the
    // outer one brings it back to 0.
    ++delivering_;
    try {
        if (handler)
            handler(message);
    } catch (...) {
        // The same bookkeeping as on the normal path; without it an escaping exception would leave
        // the count above 0 and a released window would never be deleted.
        --delivering_;
        if (released_ && delivering_ == 0)
            deleteLater();
        throw;
    }
    --delivering_;
    // Deletion waits for the event loop because this call may have come from the tick of timer_,
    // which the window owns and which is still on the stack.
    if (released_ && delivering_ == 0)
        deleteLater();
}

bool TMessageWindow::SetTimer(uint32_t intervalMs)
{
    // Made at the first call and reused afterwards. The tick may hold a bare this because the
    // window owns the timer.
    if (!timer_)
        timer_ = NewTimer([this] {
            TMessage m{WM_TIMER, kTimerId, 0, 0};
            Send(m);
        });
    timerRunning_ = timer_->Start(intervalMs);
    return timerRunning_;
}

void TMessageWindow::KillTimer()
{
    if (timer_)
        timer_->Stop();
    timerRunning_ = false;
}

// With no delivery running the window is deleted right here, so the caller's pointer is dead on
// return. During a delivery only the stored handler goes; Send still runs its own copy and deletes
// the window afterwards.
void TMessageWindow::Release()
{
    KillTimer();
    released_ = true;
    handler_ = nullptr;
    if (delivering_ == 0)
        delete this;
}

TMessageWindow* AllocateHWnd(TMessageWindow::THandler handler) { return new TMessageWindow(std::move(handler)); }

void DeallocateHWnd(TMessageWindow* window)
{
    if (window)
        window->Release();
}

TkitCustomTimer::TkitCustomTimer(Classes::TComponent* owner) : TkitComponent(owner)
{
    // Messages reach WndProc through the virtual call, so a descendant's override sees them.
    window_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

TkitCustomTimer::~TkitCustomTimer()
{
    // With the flag cleared first, UpdateTimer can only stop the timer, so it neither restarts it
    // nor throws out of the destructor.
    enabled_ = false;
    UpdateTimer();
    DeallocateHWnd(window_);
    window_ = nullptr;
}

void TkitCustomTimer::SetInterval(uint32_t value)
{
    // An equal value returns early so that it does not restart a countdown already under way.
    if (value == interval_)
        return;
    interval_ = value;
    UpdateTimer();
}

void TkitCustomTimer::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    UpdateTimer();
}

void TkitCustomTimer::SetOnTimer(Classes::TNotifyEvent handler)
{
    // No test for an unchanged handler, unlike the other setters: two std::function objects cannot
    // be compared.
    onTimer_ = std::move(handler);
    UpdateTimer();
}

void TkitCustomTimer::UpdateTimer()
{
    if (!window_)
        return;
    // Stopping comes first in each case, so a change from 1000 to 250 ms begins a full 250 ms
    // countdown, and a timer that fails one of the three conditions below stays stopped.
    window_->KillTimer();
    if (interval_ != 0 && enabled_ && onTimer_)
        if (!window_->SetTimer(interval_))
            throw EOutOfResources(SNoTimers);
}

void TkitCustomTimer::WndProc(TMessage& message)
{
    if (message.Msg == WM_TIMER) {
        // After Timer nothing here touches the component: the handler may have freed it.
        try {
            Timer();
        } catch (const std::exception& e) {
            Classes::HandleException(this, e);
        }
        return;
    }
    message.Result = 0;
}

void TkitCustomTimer::Timer()
{
    // Checked again here because Perform can deliver a WM_TIMER while no handler is assigned.
    if (onTimer_) {
        // A copy: the handler may free the timer, and the stored handler with it.
        Classes::TNotifyEvent handler = onTimer_;
        handler(this);
    }
}

uint32_t WM_TASKBARCREATED = 0;

void InitializeUnit()
{
    WM_TASKBARCREATED = WindowMessages::RegisterWindowMessage("TaskbarCreated");
    // The non-visual components in the library's order (a name the registry knows already is
    // skipped, so a second start-up changes nothing).
    Kitsysutils::kitRegisterClasses({
        &TkitComponent::StaticClass(),
        &TkitCustomThreadComponent::StaticClass(),
        &TkitCustomTimer::StaticClass(),
        &TkitCustomThreadTimer::StaticClass(),
        &TkitCustomWndProcHook::StaticClass(),
        &TkitCustomFileStorage::StaticClass(),
        &TkitAutoRun::StaticClass(),
        &TkitOneInstance::StaticClass(),
        &TkitShutdown::StaticClass(),
        &TkitTrayIcon::StaticClass(),
        &TkitWndProcHook::StaticClass(),
        &TkitFileStorage::StaticClass(),
        &TkitWav::StaticClass(),
        &TkitThreadComponent::StaticClass(),
        &TkitThreadTimer::StaticClass(),
        &TkitFileOperation::StaticClass(),
        &TkitFileAssociation::StaticClass(),
        &TkitCustomFolderMonitor::StaticClass(),
        &TkitFolderMonitor::StaticClass(),
        &TkitCustomRegistryMonitor::StaticClass(),
        &TkitRegistryMonitor::StaticClass(),
        &TkitStartButtonProperties::StaticClass(),
        &TkitColorPicker::StaticClass(),
    });
}

void FinalizeUnit()
{
    kitReleaseOneInstances();
    WM_TASKBARCREATED = 0;
}

}  // namespace kitComponents
