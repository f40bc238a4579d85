// The library's worker threads on top of the framework's TThread:
//  - TkitThread, a base that can announce the end of its work (Finish, OnFinish);
//  - TkitEventThread, which runs OnExecute once, in the worker or (Synchronized) in the main
//    thread;
//  - TkitTimerThread, which runs OnExecute after every Interval of quiet until it is ended.
// Handlers raised "in the main thread" go through Synchronize; the worker waits for them.
// Make them with Threads::MakeThread (the thread may start only once the object is whole).
//
// Decisions: docs/component-threads.md, section "The library's thread classes".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/runtime/core/Threads.h"
#include "framework/visual/core/Classes.h"

namespace kitClasses {

class TkitThread : public Classes::TObject, public Threads::TThread {
    FG_CLASS(TkitThread, Classes::TObject)
public:
    explicit TkitThread(bool createSuspended);
    ~TkitThread() override;

    // Raised in the main thread by Finish; read on the main thread only.
    Classes::TNotifyEvent OnFinish;
    // Set by Finish; nothing clears it.
    bool Finished() const { return finished_.load(); }

    // Ends the thread's work from inside the thread: Terminate, Finished, then DoFinish in the
    // main thread when OnFinish is assigned.
    virtual void Finish();

protected:
    void Execute() override {}
    // Main thread: raises OnFinish.
    virtual void DoFinish();

private:
    std::atomic<bool> finished_{false};
};

class TkitEventThread : public TkitThread {
    FG_CLASS(TkitEventThread, TkitThread)
public:
    explicit TkitEventThread(bool createSuspended);
    ~TkitEventThread() override;

    // The work, called with the thread as sender.  Guarded, so it may be changed while the thread
    // runs (a destructor clears it so that no further call reaches its owner).
    void SetOnExecute(Classes::TNotifyEvent handler);
    Classes::TNotifyEvent OnExecute() const;
    // Run OnExecute in the main thread.
    bool Synchronized() const { return synchronized_.load(); }
    void SetSynchronized(bool value) { synchronized_.store(value); }

protected:
    void Execute() override;
    // Unless Terminated, calls OnExecute when it is assigned.
    virtual void DoExecute();
    // One run: DoExecute here, or through Synchronize when Synchronized.
    void RunOnce();

private:
    mutable std::mutex handlerMutex_;
    Classes::TNotifyEvent onExecute_;
    std::atomic<bool> synchronized_{false};
};

class TkitTimerThread : public TkitEventThread {
    FG_CLASS(TkitTimerThread, TkitEventThread)
public:
    // clock: the time source of the waits (tests pass a manual one).
    explicit TkitTimerThread(bool createSuspended,
                             std::shared_ptr<Threads::TWaitClock> clock = Threads::SteadyClock());
    ~TkitTimerThread() override;

    static constexpr uint32_t kDefaultInterval = 1000;

    // Milliseconds of quiet before each tick; 0 ticks back to back, all ones never ticks.
    uint32_t Interval() const { return interval_.load(); }
    // A new interval cuts the running wait short; the next tick comes one new interval later.
    // A suspended timer stays suspended.
    void SetInterval(uint32_t value);
    // Wakes the wait (it starts again with the interval then in force) and resumes the thread.
    virtual void Stop();

    // Waits under way now, and waits ever begun (tests use them to know the timer sleeps).
    int Sleepers() const { return wake_.Waiters(); }
    int64_t Sleeps() const { return wake_.WaitsStarted(); }

protected:
    void Execute() override;

private:
    std::atomic<uint32_t> interval_{kDefaultInterval};
    std::atomic<bool> armed_{false};  // the wake event exists once Execute has started
    Threads::TEvent wake_;
};

}  // namespace kitClasses
