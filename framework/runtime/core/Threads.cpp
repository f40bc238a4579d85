#include "framework/runtime/core/Threads.h"
#include "framework/runtime/core/Preconditions.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <deque>

namespace Threads {

namespace {

// The thread that loads the runtime runs main: the user-interface thread.
const std::thread::id gMainThread = std::this_thread::get_id();

struct SyncRequest {
    const TThreadMethod* method;
    std::exception_ptr error;
    bool done = false;
};

std::mutex gSyncMutex;
std::condition_variable gSyncArrived;  // a request came, or a thread finished (WaitFor looks)
std::condition_variable gSyncDone;
std::deque<SyncRequest*> gSyncQueue;

std::mutex gWakeMutex;
std::function<void()> gWake;

// Niceness for each priority; raising above normal needs privileges and may be refused.
constexpr int kNiceness[] = {19, 10, 5, 0, -5, -10, -15};

void ApplyPriority(uint64_t tid, TThreadPriority p)
{
    if (tid != 0)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNiceness[p]);
}

// Sleeps are bounded by the system clock: a steady-clock wait goes through
// pthread_cond_clockwait, which ThreadSanitizer's runtime on this compiler mishandles (the wait
// never ends).  Callers loop on their own clock, so a jump of the system clock only shortens or
// lengthens one sleep.
std::chrono::system_clock::time_point SleepDeadline(std::chrono::steady_clock::duration span)
{
    return std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(span);
}

void NotifyWaiters()
{
    std::lock_guard<std::mutex> lock(gSyncMutex);
    gSyncArrived.notify_all();
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == gMainThread; }

bool CheckSynchronize(int timeoutMs)
{
    FG_REQUIRE(IsMainThread());
    std::deque<SyncRequest*> batch;
    {
        std::unique_lock<std::mutex> lock(gSyncMutex);
        if (gSyncQueue.empty() && timeoutMs > 0)
            gSyncArrived.wait_until(lock, SleepDeadline(std::chrono::milliseconds(timeoutMs)),
                                    [] { return !gSyncQueue.empty(); });
        batch.swap(gSyncQueue);
    }
    for (SyncRequest* r : batch) {
        try {
            (*r->method)();
        } catch (...) {
            r->error = std::current_exception();
        }
    }
    if (!batch.empty()) {
        std::lock_guard<std::mutex> lock(gSyncMutex);
        for (SyncRequest* r : batch)
            r->done = true;
        gSyncDone.notify_all();
    }
    return !batch.empty();
}

std::function<void()> SetWakeMainThread(std::function<void()> wake)
{
    std::lock_guard<std::mutex> lock(gWakeMutex);
    std::swap(gWake, wake);
    return wake;
}

// ---- Clocks and events ---------------------------------------------------------------------

namespace {
class TSteadyClock : public TWaitClock {
public:
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::duration PollSpan(std::chrono::steady_clock::duration remaining) override
    {
        return remaining;
    }
};
}  // namespace

std::shared_ptr<TWaitClock> SteadyClock()
{
    static const std::shared_ptr<TWaitClock> clock = std::make_shared<TSteadyClock>();
    return clock;
}

std::chrono::steady_clock::time_point TManualClock::Now()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

std::chrono::steady_clock::duration TManualClock::PollSpan(std::chrono::steady_clock::duration)
{
    return std::chrono::milliseconds(1);
}

void TManualClock::Advance(std::chrono::milliseconds span)
{
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += span;
}

TEvent::TEvent(bool manualReset, std::shared_ptr<TWaitClock> clock) : manualReset_(manualReset), clock_(std::move(clock)) {}

void TEvent::SetEvent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    cv_.notify_all();
}

void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The deadline is fixed before the wait counts as begun: a test that sees the waiter asleep
    // and then moves the clock moves it past this deadline's start.
    const auto deadline = ms == Infinite ? std::chrono::steady_clock::time_point::max()
                                         : clock_->Now() + std::chrono::milliseconds(ms);
    ++waiters_;
    ++waitsStarted_;
    if (ms == Infinite) {
        cv_.wait(lock, [this] { return set_; });
    } else {
        while (!set_) {
            const auto now = clock_->Now();
            if (now >= deadline)
                break;
            cv_.wait_until(lock, SleepDeadline(clock_->PollSpan(deadline - now)));
        }
    }
    const bool signaled = set_;
    if (signaled && !manualReset_)
        set_ = false;
    --waiters_;
    return signaled ? TWaitResult::wrSignaled : TWaitResult::wrTimeout;
}

// ---- TThread -------------------------------------------------------------------------------

TThread::TThread(bool createSuspended) : suspended_(createSuspended) {}

TThread::~TThread()
{
    if (!thread_.joinable())
        return;
    if (std::this_thread::get_id() == thread_.get_id()) {
        // A thread that frees itself on termination is deleted from its own last lines.
        thread_.detach();
        return;
    }
    if (!finished_.load())
        EndThread();
    thread_.join();
}

void TThread::AfterConstruction()
{
    if (!suspended_.load())
        Start();
}

void TThread::Start()
{
    bool expected = false;
    if (!started_.compare_exchange_strong(expected, true))
        return;
    // Run waits for this lock, so the worker never sees thread_ half assigned.
    std::lock_guard<std::mutex> lock(gateMutex_);
    thread_ = std::thread([this] { Run(); });
}

void TThread::Run()
{
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
    }
    threadId_.store(static_cast<uint64_t>(syscall(SYS_gettid)));
    if (priority_.load() != tpNormal)
        ApplyPriority(threadId_.load(), priority_.load());
    try {
        if (!terminated_.load())
            Execute();
    } catch (...) {
        // An exception that leaves Execute ends the thread without a report.
    }
    try {
        DoTerminate();
    } catch (...) {
    }
    threadId_.store(0);
    bool freeSelf;
    {
        // Decided together with the end, so FreeWhenEnded never loses the object.
        std::lock_guard<std::mutex> lock(gateMutex_);
        finished_.store(true);
        freeSelf = freeOnTerminate_.load();
        gate_.notify_all();
    }
    NotifyWaiters();
    if (freeSelf) {
        { std::lock_guard<std::mutex> lock(lifeMutex_); }
        delete this;
    }
}

void TThread::Terminate()
{
    std::lock_guard<std::mutex> lock(lifeMutex_);
    terminated_.store(true);
    TerminateRequested();
}

void TThread::SetSuspended(bool value)
{
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
        suspended_.store(value);
        gate_.notify_all();
    }
    if (!value)
        Start();
}

void TThread::SetPriority(TThreadPriority value)
{
    priority_.store(value);
    ApplyPriority(threadId_.load(), value);
}

void TThread::CheckPause()
{
    std::unique_lock<std::mutex> lock(gateMutex_);
    gate_.wait(lock, [this] { return !suspended_.load(); });
}

int TThread::WaitFor()
{
    if (!started_.load())
        return returnValue_.load();
    if (IsMainThread()) {
        while (!finished_.load())
            CheckSynchronize(5);
    } else if (std::this_thread::get_id() != thread_.get_id()) {
        std::unique_lock<std::mutex> lock(gateMutex_);
        gate_.wait(lock, [this] { return finished_.load(); });
    }
    return returnValue_.load();
}

void TThread::EndThread()
{
    Terminate();
    if (!started_.load())
        return;
    SetSuspended(false);
    WaitFor();
}

void TThread::DoTerminate()
{
    // The handler is looked at on the main thread only, where it is set and cleared.
    Synchronize([this] {
        if (OnTerminate)
            OnTerminate(this);
    });
}

bool TThread::FreeWhenEnded()
{
    if (!started_.load())
        return true;
    std::lock_guard<std::mutex> lock(gateMutex_);
    if (finished_.load())
        return true;
    freeOnTerminate_.store(true);
    return false;
}

void TThread::Synchronize(const TThreadMethod& method) { Synchronize(this, method); }

void TThread::Synchronize(TThread*, const TThreadMethod& method)
{
    if (IsMainThread()) {
        method();
        return;
    }
    SyncRequest request{&method, nullptr, false};
    {
        std::lock_guard<std::mutex> lock(gSyncMutex);
        gSyncQueue.push_back(&request);
        gSyncArrived.notify_all();
    }
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(gWakeMutex);
        wake = gWake;
    }
    if (wake)
        wake();
    {
        std::unique_lock<std::mutex> lock(gSyncMutex);
        gSyncDone.wait(lock, [&request] { return request.done; });
    }
    if (request.error)
        std::rethrow_exception(request.error);
}

}  // namespace Threads
