// Worker threads for the framework: TThread runs its Execute on a std::thread and hands work
// to the user-interface thread through Synchronize; TEvent is a wake-up event with a wait that
// can run on an injected clock, so that timing tests need no real waiting.
//
// Every flag that two threads share (Terminated, Suspended, FreeOnTerminate, ReturnValue) is
// atomic.  Suspension is a pause gate, not a frozen thread: a suspended thread stops at its
// next call of CheckPause (and before Execute when it was created suspended).  Synchronize
// queues a call for the user-interface thread, wakes it through the hook the visual layer
// installs, and waits; CheckSynchronize (called by that thread) runs the queue.  An exception
// raised by the call is carried back and raised again in the worker.
//
// C++ runs a derived class's destructor before its base's, so a class deriving from TThread
// ends its thread in its own destructor (EndThread) before its members go; ~TThread only
// checks that this was done.  A thread object is made by MakeThread (or by new followed by
// AfterConstruction), since the thread may not start before the object is whole.
//
// Decisions: docs/component-threads.md, section "The runtime's thread".
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Threads {

using TThreadMethod = std::function<void()>;

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// True on the thread that first loaded the runtime (the program's main, user-interface thread).
bool IsMainThread();

// Runs the Synchronize calls that wait, in the order they came, on the calling thread; waits up
// to timeoutMs for the first one when none is waiting.  Answers whether any ran.
// REQUIRES: called on the main thread.
bool CheckSynchronize(int timeoutMs = 0);

// The visual layer's way to make the main thread call CheckSynchronize soon (a queued call into
// its event loop).  Answers the previous hook; an empty hook restores "no wake" (waiting calls
// then run when the main thread next calls CheckSynchronize, as WaitFor does).
std::function<void()> SetWakeMainThread(std::function<void()> wake);

// A time source for waits.  The steady clock by default; tests use a manual one.
class TWaitClock {
public:
    virtual ~TWaitClock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // How long a waiter may sleep before it looks at Now() again while nothing signals it.
    // The steady clock answers the whole span; a manual clock answers a short real poll.
    virtual std::chrono::steady_clock::duration PollSpan(std::chrono::steady_clock::duration remaining) = 0;
};
// The process's steady clock.
std::shared_ptr<TWaitClock> SteadyClock();

// A clock that moves only when Advance is called (for tests).
class TManualClock : public TWaitClock {
public:
    std::chrono::steady_clock::time_point Now() override;
    std::chrono::steady_clock::duration PollSpan(std::chrono::steady_clock::duration remaining) override;
    void Advance(std::chrono::milliseconds span);

private:
    std::mutex mutex_;
    std::chrono::steady_clock::time_point now_{};
};

enum class TWaitResult { wrSignaled, wrTimeout };

// A wake-up event.  Auto-reset: a successful wait clears it.  Manual-reset: it stays set until
// ResetEvent.
class TEvent {
public:
    explicit TEvent(bool manualReset = false, std::shared_ptr<TWaitClock> clock = SteadyClock());
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // Waits until the event is set or ms milliseconds have passed on the event's clock;
    // ms = 0xFFFFFFFF waits for ever.
    TWaitResult WaitFor(uint32_t ms);
    // Count of waits that are under way now (tests use it to know a thread is asleep).
    int Waiters() const { return waiters_.load(); }
    // Count of waits ever begun.
    int64_t WaitsStarted() const { return waitsStarted_.load(); }

    static constexpr uint32_t Infinite = 0xFFFFFFFFu;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
    bool manualReset_;
    std::atomic<int> waiters_{0};
    std::atomic<int64_t> waitsStarted_{0};
    std::shared_ptr<TWaitClock> clock_;
};

class TThread {
public:
    explicit TThread(bool createSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread unless it was created suspended.  MakeThread calls it.
    void AfterConstruction();

    // Asks Execute to end (it looks at Terminated) and calls TerminateRequested.  A thread that
    // frees itself waits for a Terminate under way before it goes, so the caller never touches
    // a freed object (Terminate on a thread that has already freed itself is the caller's fault).
    void Terminate();
    bool Terminated() const { return terminated_.load(); }

    bool Suspended() const { return suspended_.load(); }
    void SetSuspended(bool value);
    void Suspend() { SetSuspended(true); }
    void Resume() { SetSuspended(false); }

    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_.store(value); }
    int ReturnValue() const { return returnValue_.load(); }
    void SetReturnValue(int value) { returnValue_.store(value); }

    TThreadPriority Priority() const { return priority_.load(); }
    // Stored, and applied to the running thread as a scheduling niceness where the system
    // allows it (raising priority needs privileges; a refusal is no error).
    void SetPriority(TThreadPriority value);

    // Raised on the main thread after Execute has returned (sender: the thread).  Read on the
    // main thread only, so the main thread may change it while the thread runs.
    std::function<void(TThread*)> OnTerminate;

    // Lets a running thread go: answers true when the caller must free the object now (it never
    // started, or it has ended), false when the thread will free itself when it ends.
    bool FreeWhenEnded();

    // True once Execute has returned and OnTerminate has run.
    bool Ended() const { return finished_.load(); }
    // The system's thread identifier while the thread runs, 0 before and after.
    uint64_t ThreadID() const { return threadId_.load(); }
    // Waits until the thread has ended and answers ReturnValue.  On the main thread the wait
    // runs the Synchronize calls that come meanwhile, so a worker waiting in one cannot deadlock.
    // A thread that was never started answers at once.
    int WaitFor();

    // Runs method on the main thread and waits for it; raises here what it raised there.
    // On the main thread it simply calls method.
    void Synchronize(const TThreadMethod& method);
    static void Synchronize(TThread* thread, const TThreadMethod& method);

protected:
    virtual void Execute() = 0;
    // Called by Terminate, on the calling thread, after Terminated is set: a thread asleep on a
    // notification wakes itself here.
    virtual void TerminateRequested() {}
    // Runs OnTerminate on the main thread (through Synchronize) when it is assigned there.
    virtual void DoTerminate();
    // Blocks while the thread is suspended (the pause gate); returns at once otherwise.
    void CheckPause();
    // Ends the thread before the object goes: Terminate, lift a suspension, wait.  Call it first
    // in the destructor of every class that overrides Execute.
    void EndThread();

private:
    void Start();
    void Run();

    std::atomic<bool> terminated_{false};
    std::atomic<bool> suspended_;
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> started_{false};
    std::atomic<int> returnValue_{0};
    std::atomic<TThreadPriority> priority_{tpNormal};
    std::atomic<uint64_t> threadId_{0};
    std::mutex lifeMutex_;  // held by Terminate; a self-freeing thread takes it before it goes
    std::mutex gateMutex_;
    std::condition_variable gate_;  // suspension lifted, or the thread finished
    std::thread thread_;
};

// Makes a thread object and starts it unless it was made suspended.
template <class T, class... Args>
T* MakeThread(Args&&... args)
{
    T* t = new T(std::forward<Args>(args)...);
    t->AfterConstruction();
    return t;
}

}  // namespace Threads
