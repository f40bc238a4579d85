#include "components/kitClasses/kitClasses_Threads.h"

namespace kitClasses {

// ---- TkitThread ----------------------------------------------------------------------------

TkitThread::TkitThread(bool createSuspended) : Threads::TThread(createSuspended) {}

TkitThread::~TkitThread() { EndThread(); }

void TkitThread::Finish()
{
    Terminate();
    finished_.store(true);
    // OnFinish is looked at on the main thread, where it is set and cleared.
    Synchronize([this] { DoFinish(); });
}

void TkitThread::DoFinish()
{
    if (OnFinish)
        OnFinish(this);
}

// ---- TkitEventThread -----------------------------------------------------------------------

TkitEventThread::TkitEventThread(bool createSuspended) : TkitThread(createSuspended) {}

TkitEventThread::~TkitEventThread() { EndThread(); }

void TkitEventThread::SetOnExecute(Classes::TNotifyEvent handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex_);
    onExecute_ = std::move(handler);
}

Classes::TNotifyEvent TkitEventThread::OnExecute() const
{
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return onExecute_;
}

void TkitEventThread::DoExecute()
{
    if (Terminated())
        return;
    if (Classes::TNotifyEvent handler = OnExecute())
        handler(this);
}

void TkitEventThread::RunOnce()
{
    if (Terminated())
        return;
    if (Synchronized())
        Synchronize([this] { DoExecute(); });
    else
        DoExecute();
}

void TkitEventThread::Execute() { RunOnce(); }

// ---- TkitTimerThread -----------------------------------------------------------------------

TkitTimerThread::TkitTimerThread(bool createSuspended, std::shared_ptr<Threads::TWaitClock> clock)
    : TkitEventThread(createSuspended), wake_(false, std::move(clock))
{
}

TkitTimerThread::~TkitTimerThread()
{
    // No tick may reach the owner any more; the termination request comes before the wake, so
    // the woken thread leaves its loop at once.
    SetOnExecute(nullptr);
    Terminate();
    try {
        Stop();
    } catch (...) {
    }
    EndThread();
}

void TkitTimerThread::Stop()
{
    try {
        if (armed_.load())
            wake_.SetEvent();
        Resume();
    } catch (...) {
    }
}

void TkitTimerThread::SetInterval(uint32_t value)
{
    if (value == interval_.load())
        return;
    try {
        const bool wasSuspended = Suspended();
        interval_.store(value);
        if (armed_.load())
            Stop();
        SetSuspended(wasSuspended);
    } catch (...) {
    }
}

void TkitTimerThread::Execute()
{
    if (Terminated())
        return;
    armed_.store(true);
    while (!Terminated()) {
        if (wake_.WaitFor(interval_.load()) == Threads::TWaitResult::wrTimeout && !Terminated()) {
            // A tick that fell due while the timer was suspended comes when it is resumed.
            CheckPause();
            RunOnce();
        }
    }
}

}  // namespace kitClasses
