// The runtime's worker threads: Synchronize onto the main thread with exceptions carried back,
// the pause gate, self-freeing threads, and events on a manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "framework/runtime/core/Threads.h"

using namespace std::chrono_literals;

namespace {

// Runs the main thread's side until done() or five real seconds have passed.
template <class Pred>
bool PumpUntil(Pred done)
{
    // The deadline uses real time from the steady clock, so a condition that never comes true
    // gives false after five seconds instead of hanging the test.
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        // A worker inside Synchronize stays blocked until the main thread runs its call, so each
        // turn has to serve these calls and not merely sleep.
        Threads::CheckSynchronize(2);
    }
    return true;
}

// A thread whose work is a lambda. The body receives the thread itself, and the using declarations
// make CheckPause and Synchronize public so that the lambda can call them.
class LambdaThread : public Threads::TThread {
public:
    LambdaThread(bool suspended, std::function<void(LambdaThread&)> body, std::atomic<int>* destroyed = nullptr)
        : TThread(suspended), body_(std::move(body)), destroyed_(destroyed)
    {
    }
    ~LambdaThread() override
    {
        // The worker must be finished before this destructor ends: Execute reads body_, which is
        // destroyed right after it. The count goes up only after that, so a test that sees it also
        // knows the run is over.
        EndThread();
        if (destroyed_)
            ++*destroyed_;
    }
    using TThread::CheckPause;
    using TThread::Synchronize;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(LambdaThread&)> body_;
    // May be null. Otherwise it points to a counter of the test, which must outlive the thread.
    std::atomic<int>* destroyed_;
};

}  // namespace

TEST(Threads, SynchronizeRunsOnTheMainThreadAndRaisesItsExceptionInTheWorker)
{
    ASSERT_TRUE(Threads::IsMainThread());
    std::atomic<bool> ranOnMain{false};
    std::string caught;
    std::unique_ptr<LambdaThread> t(Threads::MakeThread<LambdaThread>(false, [&](LambdaThread& self) {
        EXPECT_FALSE(Threads::IsMainThread());
        // The lambda runs on the main thread while the worker waits here, so capturing locals by
        // reference is sound.
        self.Synchronize([&] { ranOnMain = Threads::IsMainThread(); });
        try {
            self.Synchronize([] { throw std::runtime_error("refused on main"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        self.SetReturnValue(7);
    }));
    // No pump runs in this test, so WaitFor itself has to serve the two Synchronize calls while it
    // waits; a plain join on the main thread would deadlock with the worker.
    EXPECT_EQ(t->WaitFor(), 7);
    EXPECT_TRUE(ranOnMain);
    // The plain string is read only after WaitFor has returned, when the worker no longer writes
    // to it.
    EXPECT_EQ(caught, "refused on main");
    EXPECT_TRUE(t->Ended());
}

TEST(Threads, OnTerminateRunsOnTheMainThreadWithTheThreadAsSender)
{
    // Made with new and not started yet, so that OnTerminate is in place before AfterConstruction
    // and Resume let the thread run.
    std::unique_ptr<LambdaThread> t(new LambdaThread(true, [](LambdaThread&) {}));
    Threads::TThread* sender = nullptr;
    bool onMain = false;
    t->OnTerminate = [&](Threads::TThread* s) {
        sender = s;
        onMain = Threads::IsMainThread();
    };
    t->AfterConstruction();
    EXPECT_FALSE(t->Ended()) << "a thread made suspended does not run";
    t->Resume();
    t->WaitFor();
    EXPECT_EQ(sender, t.get());
    EXPECT_TRUE(onMain);
}

TEST(Threads, ASuspendedThreadStopsAtItsPauseGateUntilResumed)
{
    std::atomic<int> passes{0};
    std::unique_ptr<LambdaThread> t(Threads::MakeThread<LambdaThread>(false, [&](LambdaThread& self) {
        while (!self.Terminated()) {
            self.CheckPause();
            ++passes;
            std::this_thread::sleep_for(1ms);
        }
    }));
    // More than three passes show that the loop is running before it is suspended; otherwise a
    // count that stands still would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return passes.load() > 3; }));
    t->Suspend();
    std::this_thread::sleep_for(20ms);  // let a pass in flight finish
    // Suspend does not stop the worker in the middle of a pass. One that had already gone through
    // the gate may still add its pass after this reading, hence the tolerance: with frozen at 5, 6
    // is accepted and 7 is not.
    const int frozen = passes.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(passes.load(), frozen + 1) << "a suspended thread goes on no further than its gate";
    t->Resume();
    // Needs at least four passes beyond frozen, more than the single late pass allowed above, so
    // only a loop that really goes on again satisfies it.
    EXPECT_TRUE(PumpUntil([&] { return passes.load() > frozen + 3; }));
    t->Suspend();
    t.reset();  // ends even a suspended thread: Terminate, lift the gate, wait
}

TEST(Threads, AThreadNeverStartedEndsWithoutRunning)
{
    std::atomic<bool> ran{false};
    std::unique_ptr<LambdaThread> t(Threads::MakeThread<LambdaThread>(true, [&](LambdaThread&) { ran = true; }));
    // Waiting for a thread that was never resumed must return, with the result 0, and must not
    // start the body.
    EXPECT_EQ(t->WaitFor(), 0);
    t.reset();
    EXPECT_FALSE(ran.load());
}

TEST(Threads, AThreadThatFreesItselfIsGoneAfterItsWork)
{
    std::atomic<int> destroyed{0};
    // A raw pointer on purpose: the thread deletes itself, and a unique_ptr would delete it a
    // second time.
    auto* t = new LambdaThread(false, [](LambdaThread&) {}, &destroyed);
    // Set before AfterConstruction, since the thread may run and be gone at any time after that
    // call. From then on the test reads only its own counter and leaves t alone.
    t->SetFreeOnTerminate(true);
    t->AfterConstruction();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
}

TEST(Threads, AnExceptionLeavingExecuteEndsTheThreadQuietly)
{
    std::unique_ptr<LambdaThread> t(
        Threads::MakeThread<LambdaThread>(false, [](LambdaThread&) { throw std::runtime_error("lost"); }));
    // The exception must be caught inside the thread, as one that left a thread's entry function
    // would end the whole test process. WaitFor does not raise it again here.
    t->WaitFor();
    EXPECT_TRUE(t->Ended());
}

TEST(ThreadEvents, WaitsFollowTheManualClock)
{
    auto clock = std::make_shared<Threads::TManualClock>();
    Threads::TEvent event(false, clock);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = static_cast<int>(event.WaitFor(1000)); });
    // The waiter must be registered before the clock moves. If it began to wait after the advance,
    // its 1000 ms would count from 999 and the last millisecond would not end the wait.
    ASSERT_TRUE(PumpUntil([&] { return event.Waiters() == 1; }));
    clock->Advance(999ms);
    // A real pause, which gives a waiter that woke too early the time to store its result.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(result.load(), -1) << "one millisecond short of the time-out";
    clock->Advance(1ms);
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<int>(Threads::TWaitResult::wrTimeout));

    // Auto-reset: a set event releases one wait and is clear again.
    event.SetEvent();
    // A time-out of 0 only asks for the state, so these calls return without the clock being
    // advanced.
    EXPECT_EQ(event.WaitFor(0), Threads::TWaitResult::wrSignaled);
    EXPECT_EQ(event.WaitFor(0), Threads::TWaitResult::wrTimeout);

    Threads::TEvent manual(true, clock);
    manual.SetEvent();
    EXPECT_EQ(manual.WaitFor(0), Threads::TWaitResult::wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), Threads::TWaitResult::wrSignaled) << "manual reset stays set";
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(0), Threads::TWaitResult::wrTimeout);
}
